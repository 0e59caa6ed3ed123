// The call guards on their own: a release waits for guarded calls in flight, a report
// callback fails fast during a release, and explicit holds give back exactly what they took.
// Built twice: under AddressSanitizer with the rest, and alone under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/QORAMonitorLock.h"

namespace {

using namespace qora_oxc;

// A one-shot gate a thread waits at until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> hold(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(m_);
        cv_.wait(hold, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

uint64_t noMonitors() {
    return 0;
}

// Until another thread holds the release lock; yields, never sleeps.
void untilReleaseLockHeldElsewhere() {
    while (ReleaseTryLock()) {
        ReleaseUnlock();
        std::this_thread::yield();
    }
}

TEST(Guards, ReleaseWaitsForTheCallInFlight) {
    Gate inside;
    Gate finish;
    std::atomic<bool> releaseDone{false};
    bool releaseDoneWhenCallEnded = true;
    std::thread call([&] {
        CallAdmission admission;
        ASSERT_TRUE(admission.admitted());
        inside.open();
        finish.wait();
        releaseDoneWhenCallEnded = releaseDone.load();
    });
    inside.wait();
    std::thread release([&] {
        ReleaseProcessing guard(noMonitors);
        releaseDone = true;
    });
    untilReleaseLockHeldElsewhere();  // the release is now waiting for the call
    EXPECT_TRUE(IsReleaseProcessing());
    EXPECT_FALSE(releaseDone.load());
    finish.open();
    call.join();
    release.join();
    EXPECT_FALSE(releaseDoneWhenCallEnded);
    EXPECT_TRUE(releaseDone.load());
    EXPECT_EQ(GetRunningFunctionCounter(), 0);
    EXPECT_FALSE(IsReleaseProcessing());
}

TEST(Guards, ReportThreadFailsFastDuringARelease) {
    Gate inside;
    Gate finish;
    std::thread call([&] {
        CallAdmission admission;
        inside.open();
        finish.wait();
    });
    inside.wait();
    std::thread release([&] { ReleaseProcessing guard(noMonitors); });
    untilReleaseLockHeldElsewhere();

    bool admitted = true;
    bool held = true;
    bool counted = true;
    std::thread report([&] {
        QORAMonitorReport::ReportThreadProcessing delivering;
        admitted = CallAdmission().admitted();
        held = AdmitExplicitHold(&counted);
    });
    report.join();  // returns while the release still waits: no dead-lock
    EXPECT_FALSE(admitted);
    EXPECT_FALSE(held);
    EXPECT_FALSE(counted);
    EXPECT_EQ(GetRunningFunctionCounter(), 1);  // only the call in flight

    finish.open();
    call.join();
    release.join();

    // Without a pending release the report thread is admitted like any other.
    std::thread later([&] {
        QORAMonitorReport::ReportThreadProcessing delivering;
        admitted = CallAdmission().admitted();
    });
    later.join();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(GetRunningFunctionCounter(), 0);
}

TEST(Guards, CountersAndThreadUnsafeOption) {
    EXPECT_FALSE(DecrementRunningFunctionCounter());
    EXPECT_EQ(GetRunningFunctionCounter(), 0);
    AtomicCounter limited(2);
    EXPECT_TRUE(limited.increment());
    EXPECT_TRUE(limited.increment());
    EXPECT_FALSE(limited.increment());
    EXPECT_EQ(limited.get(), 2);

    RunningFunctionCounter::enableMonitorLock(false);
    bool counted = true;
    EXPECT_TRUE(AdmitExplicitHold(&counted));
    EXPECT_FALSE(counted);
    {
        CallAdmission admission;
        EXPECT_EQ(GetRunningFunctionCounter(), 0);
        ReleaseProcessing guard(noMonitors);  // does not wait for an uncounted call
    }
    RunningFunctionCounter::enableMonitorLock(true);
    EXPECT_TRUE(AdmitExplicitHold(&counted));
    EXPECT_TRUE(counted);
    EXPECT_TRUE(DecrementRunningFunctionCounter());
}

TEST(Guards, ReportOnCounterFollowsTheMonitorCount) {
    ResizeReportOnCounter(1);
    EXPECT_TRUE(IncrementReportOnCounter());
    EXPECT_FALSE(IncrementReportOnCounter());  // limited to the number of monitors
    std::atomic<bool> releaseDone{false};
    std::thread release([&] {
        ReleaseProcessing guard(noMonitors);
        releaseDone = true;
    });
    untilReleaseLockHeldElsewhere();
    EXPECT_FALSE(releaseDone.load());
    EXPECT_TRUE(DecrementReportOnCounter());
    release.join();
    EXPECT_EQ(GetReportOnCounter(), 0);
    EXPECT_FALSE(IncrementReportOnCounter());  // no monitors: no counter
}

}  // namespace
