#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>

#include "app/CriticalSection.h"
#include "app/Thread.h"

using hg::fleetlink::CriticalSection;
using hg::fleetlink::GetCurrentThreadID;
using hg::fleetlink::Thread;
using hg::fleetlink::ThreadDelegateInterface;

namespace {

bool TryLockElsewhere(CriticalSection& section) {
    return std::async(std::launch::async,
                      [&] {
                          const bool taken = section.tryLock();
                          if (taken)
                              section.unlock();
                          return taken;
                      })
        .get();
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection section;
    EXPECT_TRUE(TryLockElsewhere(section));
    EXPECT_EQ(section.lock(), 0);
    EXPECT_TRUE(section.tryLock());  // the holder enters again
    EXPECT_FALSE(TryLockElsewhere(section));
    EXPECT_EQ(section.unlock(), 0);
    EXPECT_FALSE(TryLockElsewhere(section));  // one level still held
    EXPECT_EQ(section.unlock(), 0);
    EXPECT_TRUE(TryLockElsewhere(section));
}

// Records where and in which order its operations ran, and what stack the body had.
class Recorder : public ThreadDelegateInterface {
public:
    void willBegin() override { beganOn = GetCurrentThreadID(), order += "b"; }
    void* proc() override {
        ranOn = GetCurrentThreadID();
        started = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stackSize);
            pthread_attr_destroy(&attr);
        }
        while (!stop)
            sched_yield();
        order += "p";
        return nullptr;
    }
    void willEnd() override {
        endedOn = GetCurrentThreadID(), order += "e";
        stop = true;
    }

    // end() forgets the delegate first, so a body that had not started by then never runs:
    // tests that want the body wait for it to start.
    void waitUntilStarted() const {
        while (!started)
            sched_yield();
    }

    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    unsigned long beganOn = 0, ranOn = 0, endedOn = 0;
    size_t stackSize = 0;
    std::string order;
};

TEST(Thread, RunsTheBodyOnItsOwnThreadWithATenMebibyteStack) {
    Recorder recorder;
    Thread thread;
    EXPECT_EQ(thread.getID(), 0u);
    ASSERT_TRUE(thread.begin(&recorder));
    const unsigned long id = thread.getID();
    EXPECT_NE(id, 0u);
    recorder.waitUntilStarted();
    EXPECT_TRUE(thread.end());  // willEnd sets the stop flag the body waits for
    EXPECT_EQ(thread.getID(), 0u);

    EXPECT_EQ(recorder.order, "bep");
    EXPECT_EQ(recorder.beganOn, GetCurrentThreadID());
    EXPECT_EQ(recorder.endedOn, GetCurrentThreadID());
    EXPECT_EQ(recorder.ranOn, id);
    EXPECT_EQ(recorder.stackSize, 10u * 1024 * 1024);
}

TEST(Thread, EndWithoutBeginAndTwiceAndANullDelegateAreHarmless) {
    Thread idle;
    EXPECT_TRUE(idle.end());

    Thread empty;
    ASSERT_TRUE(empty.begin(nullptr));
    EXPECT_TRUE(empty.end());
    EXPECT_TRUE(empty.end());
    EXPECT_EQ(empty.getID(), 0u);

    // A thread can be begun again after it ended.
    Recorder recorder;
    ASSERT_TRUE(empty.begin(&recorder));
    recorder.waitUntilStarted();
    EXPECT_TRUE(empty.end());
    EXPECT_EQ(recorder.order, "bep");
}

}  // namespace
