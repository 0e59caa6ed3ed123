// The call guards on their own: a release waits for guarded calls in flight, a report
// callback fails fast during a release, and explicit holds give back exactly what they took.
// Built twice: under AddressSanitizer with the rest, and alone under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <hg/testing/Gate.h>

#include "core/QORAMonitorLock.h"

namespace {

using namespace qora_oxc;

using hg::testing::Gate;

// How long a test waits for something that, with the guards working, happens at once: a broken
// guard fails the test in seconds instead of hanging it. Nothing waits this long when they work.
constexpr auto kPatience = Gate::kPatience;

uint64_t noMonitors() {
    return 0;
}

// Until another thread holds the release lock; yields, never sleeps. False when no thread took
// it within kPatience (a release that did not wait has come and gone).
bool untilReleaseLockHeldElsewhere() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (ReleaseTryLock()) {
        ReleaseUnlock();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Joins a thread that should end at once; a thread still blocked after kPatience fails the test
// and ends the program, since it could never be joined.
void joinSoon(std::thread& t, std::atomic<bool>& ended) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!ended.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!ended.load()) {
        ADD_FAILURE() << "a thread that should not wait is still blocked";
        std::fflush(nullptr);
        std::abort();
    }
    t.join();
}

// A guarded call in flight on a thread of its own until end(): it keeps a release waiting.
class CallInFlight {
public:
    CallInFlight()
        : thread_([this] {
              CallAdmission admission;
              inside_.open();
              EXPECT_TRUE(finish_.wait());
          }) {
        EXPECT_TRUE(inside_.wait());
    }
    ~CallInFlight() { end(); }
    void end() {
        finish_.open();
        if (thread_.joinable()) thread_.join();
    }

private:
    Gate inside_, finish_;
    std::thread thread_;
};

TEST(Guards, ReleaseWaitsForTheCallInFlight) {
    Gate inside;
    Gate finish;
    std::atomic<bool> releaseDone{false};
    bool releaseDoneWhenCallEnded = true;
    std::thread call([&] {
        CallAdmission admission;
        inside.open();
        EXPECT_TRUE(admission.admitted());
        EXPECT_TRUE(finish.wait());
        releaseDoneWhenCallEnded = releaseDone.load();
    });
    EXPECT_TRUE(inside.wait());
    std::thread release([&] {
        ReleaseProcessing guard(noMonitors);
        releaseDone = true;
    });
    EXPECT_TRUE(untilReleaseLockHeldElsewhere());  // the release is now waiting for the call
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
    CallInFlight call;
    std::thread release([&] { ReleaseProcessing guard(noMonitors); });
    EXPECT_TRUE(untilReleaseLockHeldElsewhere());

    bool admitted = true;
    bool held = true;
    bool counted = true;
    std::atomic<bool> reported{false};
    std::thread report([&] {
        QORAMonitorReport::ReportThreadProcessing delivering;
        admitted = CallAdmission().admitted();
        held = AdmitExplicitHold(&counted);
        reported = true;
    });
    joinSoon(report, reported);  // returns while the release still waits: no dead-lock
    EXPECT_FALSE(admitted);
    EXPECT_FALSE(held);
    EXPECT_FALSE(counted);
    EXPECT_EQ(GetRunningFunctionCounter(), 1);  // only the call in flight

    call.end();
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

// A thread whose holds have all ended is a thread like any other: during a release its calls
// and holds go through the release lock again (the report thread fails fast there). Each case
// runs on a thread of its own, since a thread keeps what it holds for its whole life.
TEST(Guards, AThreadWhoseHoldsEndedPassesTheReleaseLockAgain) {
    const struct Case {
        const char* name;
        int holds;      // taken, then ended in reverse order
        bool counting;  // holds count as running calls
    } cases[] = {
        {"one counted hold", 1, true},
        {"two counted holds, one inside the other", 2, true},
        {"an uncounted hold", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallInFlight call;

        Gate ended;
        Gate releasing;
        bool admitted = true;
        bool held = true;
        std::atomic<bool> done{false};
        std::thread holder([&] {
            RunningFunctionCounter::enableMonitorLock(c.counting);
            std::vector<bool> counted(c.holds);
            for (int i = 0; i < c.holds; ++i) {
                bool was = false;
                EXPECT_TRUE(AdmitExplicitHold(&was));
                counted[i] = was;
            }
            for (int i = c.holds - 1; i >= 0; --i) EndExplicitHold(counted[i]);
            RunningFunctionCounter::enableMonitorLock(true);
            ended.open();
            EXPECT_TRUE(releasing.wait());
            QORAMonitorReport::ReportThreadProcessing delivering;
            admitted = CallAdmission().admitted();
            bool counted2 = false;
            held = AdmitExplicitHold(&counted2);
            if (held) EndExplicitHold(counted2);
            done = true;
        });
        EXPECT_TRUE(ended.wait());
        std::thread release([&] { ReleaseProcessing guard(noMonitors); });
        EXPECT_TRUE(untilReleaseLockHeldElsewhere());
        releasing.open();
        joinSoon(holder, done);  // refused at once, as any report thread during a release
        EXPECT_FALSE(admitted);
        EXPECT_FALSE(held);
        EXPECT_EQ(GetRunningFunctionCounter(), 1);  // only the call in flight

        call.end();
        release.join();
        EXPECT_EQ(GetRunningFunctionCounter(), 0);
    }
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
    EndExplicitHold(counted);
    RunningFunctionCounter::enableMonitorLock(true);
    EXPECT_TRUE(AdmitExplicitHold(&counted));
    EXPECT_TRUE(counted);
    EXPECT_EQ(GetRunningFunctionCounter(), 1);
    EndExplicitHold(counted);
    EXPECT_EQ(GetRunningFunctionCounter(), 0);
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
    EXPECT_TRUE(untilReleaseLockHeldElsewhere());
    EXPECT_FALSE(releaseDone.load());
    EXPECT_TRUE(DecrementReportOnCounter());
    release.join();
    EXPECT_EQ(GetReportOnCounter(), 0);
    EXPECT_FALSE(IncrementReportOnCounter());  // no monitors: no counter
}

}  // namespace
