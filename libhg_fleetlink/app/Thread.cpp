/*
 * Runs a delegate's body on a POSIX thread and joins it at the end. Thread forwards to a
 * ThreadImpl, which handles the delegate's callbacks and leaves creating and joining to
 * ThreadImplUnix. The new thread enters at RootProc, which gets the object back from the untyped
 * argument and calls proc(). The delegate pointer is the state both threads share, hence atomic.
 */
#include "app/Thread.h"

#include <errno.h>
#include <unistd.h>

namespace hg {
namespace fleetlink {

namespace {

// A fixed stack size, so the body's needs do not depend on the system's default.
constexpr size_t kStackSize = 0xA00000;
constexpr useconds_t kJoinRetryMicroseconds = 100000;

class ThreadImplUnix : public ThreadImpl {
public:
    unsigned long getId() const override { return static_cast<unsigned long>(thread_); }

protected:
    bool doBegin() override {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kStackSize);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
        pthread_t created;
        const bool ok = pthread_create(&created, &attr, &ThreadImpl::RootProc, this) == 0;
        pthread_attr_destroy(&attr);
        // Stored only on success, because a failed pthread_create leaves the id undefined; thread_
        // then keeps 0, which doEnd() takes for "nothing to join".
        if (ok)
            thread_ = created;
        return ok;
    }

    bool doEnd() override {
        if (thread_ == 0)
            return true;
        // A refused join other than "no such thread" is a passing condition; keep trying.
        while (true) {
            const int rc = pthread_join(thread_, nullptr);
            if (rc == 0 || rc == ESRCH)
                break;
            usleep(kJoinRetryMicroseconds);
        }
        thread_ = 0;
        return true;
    }

private:
    pthread_t thread_ = 0;
};

}  // namespace

bool ThreadImpl::begin(ThreadDelegateInterface* delegate) {
    // Set before doBegin(), since the new thread may read it at once.
    delegate_ = delegate;
    if (delegate)
        delegate->willBegin();
    return doBegin();
}

bool ThreadImpl::end() {
    if (ThreadDelegateInterface* delegate = delegate_.load()) {
        delegate->willEnd();
        delegate_ = nullptr;
    }
    return doEnd();
}

void* ThreadImpl::proc() {
    // Loaded once, so that end() clearing the pointer cannot come between the test and the call.
    ThreadDelegateInterface* delegate = delegate_.load();
    return delegate ? delegate->proc() : nullptr;
}

void* ThreadImpl::RootProc(void* arg) {
    return static_cast<ThreadImpl*>(arg)->proc();
}

Thread::Thread() : impl_(new ThreadImplUnix) {}

Thread::~Thread() {
    delete impl_;
}

bool Thread::begin(ThreadDelegateInterface* delegate) {
    return impl_->begin(delegate);
}

bool Thread::end() {
    return impl_->end();
}

unsigned long Thread::getID() const {
    return impl_->getId();
}

unsigned long GetCurrentThreadID() {
    return static_cast<unsigned long>(pthread_self());
}

}  // namespace fleetlink
}  // namespace hg
