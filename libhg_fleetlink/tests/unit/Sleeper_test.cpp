#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <hg/testing/HangGuard.h>

#include "task/Sleeper.h"

using namespace hg::fleetlink;
using Clock = std::chrono::steady_clock;

namespace {

// The calling thread's voluntary context switches: how often it went to sleep and was woken.
long Wakeups() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

class SleeperTest : public ::testing::Test {
protected:
    void TearDown() override { task::ResumeWaits(); }
};

// The real wait sleeps its whole time through in one go: an idle agent wakes once a tick, not
// every few milliseconds to look at the stop.
TEST_F(SleeperTest, ARealWaitSleepsThroughWithoutWakingUp) {
    const long before = Wakeups();
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(task::SleepUnlessStopped(std::chrono::milliseconds(300)));
    const Clock::duration took = Clock::now() - start;
    const long wakeups = Wakeups() - before;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LE(wakeups, 2) << "woken " << wakeups << " times";
}

// A stop ends the waits under way on every thread at once (waits of an hour: only the stop
// ends them before the hang limit), and later waits do not start; after ResumeWaits they last
// their time again.
TEST_F(SleeperTest, StopWaitsEndsTheWaitsOfEveryThread) {
    std::atomic<int> started{0};
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] {
            ++started;
            return task::SleepUnlessStopped(std::chrono::hours(1));
        }));
    }
    while (started < 3)
        std::this_thread::yield();
    task::StopWaits();
    std::vector<int> results;
    for (std::future<bool>& waiter : waiters) {
        if (!hg::testing::ReadyBeforeHang(waiter)) {
            ADD_FAILURE() << "hung: the stop did not end a wait";
            std::fflush(nullptr);
            std::abort();  // the wait would hold the test for an hour
        }
        results.push_back(waiter.get());
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));

    EXPECT_TRUE(task::WaitsStopped());
    EXPECT_FALSE(task::SleepUnlessStopped(std::chrono::hours(1)));
    task::ResumeWaits();
    EXPECT_FALSE(task::WaitsStopped());
    EXPECT_TRUE(task::SleepUnlessStopped(std::chrono::milliseconds(1)));
}

}  // namespace
