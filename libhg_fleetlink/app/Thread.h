// A joinable thread that runs an object's body. The owner starts it with begin() and ends it
// with end(), which waits for the body to return: the body has to return by itself, usually
// by watching a stop flag that the owner (or willEnd()) sets.
#pragma once

#include <pthread.h>

#include <atomic>

namespace hg {
namespace fleetlink {

// Implemented by the user of a Thread; the Thread never owns it.
class ThreadDelegateInterface {
public:
    virtual ~ThreadDelegateInterface() = default;
    // Runs on the thread calling begin(), before the new thread exists.
    virtual void willBegin() {}
    // The thread's body; its result becomes the thread's exit value, which nobody reads.
    virtual void* proc() = 0;
    // Runs on the thread calling end(), before it waits for the body.
    virtual void willEnd() {}
};

class ThreadImpl {
public:
    virtual ~ThreadImpl() = default;
    virtual bool begin(ThreadDelegateInterface* delegate);
    virtual bool end();
    virtual unsigned long getId() const = 0;

    void* proc();
    static void* RootProc(void* arg);

protected:
    virtual bool doBegin() = 0;
    virtual bool doEnd() = 0;

    // Read by the new thread while end() may clear it.
    std::atomic<ThreadDelegateInterface*> delegate_{nullptr};
};

class Thread {
public:
    Thread();
    // Neither ends nor joins the thread: the owner calls end() first.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a thread with a 10 MiB stack that runs delegate->proc(); true when it was created.
    bool begin(ThreadDelegateInterface* delegate);
    // Tells the delegate that the thread is to end, then waits for it; always true. Never call
    // it from the thread being ended.
    bool end();
    // The started thread's id; 0 before begin() and after end().
    unsigned long getID() const;

private:
    ThreadImpl* impl_;
};

// The id of the calling thread (its pthread_t).
unsigned long GetCurrentThreadID();

}  // namespace fleetlink
}  // namespace hg
