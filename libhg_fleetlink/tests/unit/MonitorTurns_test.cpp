// The turns that the hot-plug searches and the polling thread's work on monitors take: a search
// waits for the work in progress, work waits for a search that runs or waits to run (within its
// limit), a thread never waits for its own turns, and a stop ends every wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <hg/testing/Gate.h>
#include <hg/testing/HangGuard.h>

#include "device/MonitorList.h"
#include "device/MonitorTurns.h"
#include <fleetlink/MonitorManagement.h>
#include "task/Sleeper.h"
#include "task/TaskBase.h"

namespace {

using hg::fleetlink::device::MonitorSearch;
using hg::fleetlink::device::MonitorWork;
using std::chrono::milliseconds;

using hg::testing::Gate;

// Work held on a thread of its own until release().
class HeldWork {
public:
    HeldWork() : thread_([this] {
        MonitorWork work;
        held_ = work.held();
        taken_.open();
        EXPECT_TRUE(release_.wait());
        ended_ = true;
    }) {
        EXPECT_TRUE(taken_.wait());
    }
    ~HeldWork() {
        release();
        thread_.join();
    }
    bool held() const { return held_; }
    // Set just before the work's turn ends.
    bool ended() const { return ended_; }
    void release() { release_.open(); }

private:
    bool held_ = false;
    std::atomic<bool> ended_{false};
    Gate taken_, release_;
    std::thread thread_;
};

// Until a search waits for its turn: new work is then refused at once. Probed from a thread
// that holds no turn of its own.
void UntilASearchWaits() {
    std::thread([] {
        while (MonitorWork(milliseconds(0)).held())
            std::this_thread::yield();
    }).join();
}

// Work and a search on other threads: the search starts only once the work has ended, work
// that comes meanwhile gives up after its limit, and work after the search has its turn.
TEST(MonitorTurns, ASearchWaitsForTheWorkInProgressAndNewWorkWaitsForTheSearch) {
    auto work = std::make_unique<HeldWork>();
    ASSERT_TRUE(work->held());
    bool searchHeld = false;
    bool workEndedFirst = false;
    std::thread search([&] {
        MonitorSearch turn;
        searchHeld = turn.held();
        workEndedFirst = work->ended();
    });
    UntilASearchWaits();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MonitorWork(milliseconds(20)).held());
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));

    work->release();
    search.join();
    EXPECT_TRUE(searchHeld);
    EXPECT_TRUE(workEndedFirst);
    EXPECT_TRUE(MonitorWork(milliseconds(0)).held());
    work.reset();
}

// A thread that holds a turn takes more inside it without waiting, even while another thread's
// search waits: work inside work, a release inside a search, and work inside a search.
TEST(MonitorTurns, ATurnInsideTheThreadsOwnTurnDoesNotWait) {
    std::optional<MonitorWork> outer;
    outer.emplace();
    ASSERT_TRUE(outer->held());
    std::atomic<bool> searchHeld{false};
    std::thread search([&] { searchHeld = MonitorSearch().held(); });
    UntilASearchWaits();
    EXPECT_TRUE(MonitorWork(milliseconds(0)).held());
    // The search waits for this thread's outer turn only.
    EXPECT_FALSE(searchHeld.load());
    outer.reset();
    search.join();
    EXPECT_TRUE(searchHeld.load());

    MonitorSearch turn;
    ASSERT_TRUE(turn.held());
    EXPECT_TRUE(MonitorSearch().held());
    EXPECT_TRUE(MonitorWork(milliseconds(0)).held());
}

// A stop ends the waits at once: a search waiting for work is not made, and work waiting for
// a search does not wait out its limit. Work that must still be done at a stop (reporting what
// ran) waits for the search instead, which the stop ends, and so has its turn.
TEST(MonitorTurns, AStopEndsEveryWait) {
    auto work = std::make_unique<HeldWork>();
    bool searchHeld = true;
    std::thread search([&] { searchHeld = MonitorSearch().held(); });
    UntilASearchWaits();
    std::atomic<bool> laterReturned{false};
    std::thread later([&] {
        MonitorWork(std::chrono::hours(1));
        laterReturned = true;
    });
    bool reportHeld = false;
    std::thread report([&] { reportHeld = MonitorWork(std::chrono::hours(1), false).held(); });

    hg::fleetlink::task::StopWaits();
    hg::fleetlink::device::WakeMonitorTurns();
    search.join();
    const auto deadline = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    while (!laterReturned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (!laterReturned) {
        ADD_FAILURE() << "hung: work still waits for a search after the stop";
        std::fflush(nullptr);
        std::abort();
    }
    later.join();
    report.join();
    hg::fleetlink::task::ResumeWaits();
    EXPECT_FALSE(searchHeld);
    EXPECT_TRUE(reportHeld);
    EXPECT_FALSE(work->ended());
    work.reset();
    // Nothing is left waiting or held.
    EXPECT_TRUE(MonitorSearch().held());
    EXPECT_TRUE(MonitorWork(milliseconds(0)).held());
}

// The agent's stop as the application makes it, undone afterwards for the next test.
class AgentStop {
public:
    void request() { hg::fleetlink::task::TaskBase::requestExit(); }
    ~AgentStop() {
        struct Clearer : hg::fleetlink::task::TaskBase {
            Clearer() : TaskBase("Clearer") {}
            bool runTask() override { return true; }
        } clearer;
        clearer.setWillExit(false);
        hg::fleetlink::task::ResumeWaits();
    }
};

// The application's stop wakes the waits for a turn: a search that waits for the work in
// progress returns without its turn, and work that waits for that search returns (with its
// turn when it sees the search given up first).
TEST(MonitorTurns, TheAgentsStopWakesTheWaitsForATurn) {
    auto work = std::make_unique<HeldWork>();
    Gate searchReturned, laterWaits, laterReturned;
    bool searchHeld = true;
    std::thread search([&] {
        searchHeld = MonitorSearch().held();
        searchReturned.open();
    });
    // From here the search blocks until the work ends or the stop wakes it.
    UntilASearchWaits();
    std::thread later([&] {
        laterWaits.open();
        MonitorWork(std::chrono::hours(1));
        laterReturned.open();
    });
    ASSERT_TRUE(laterWaits.wait());
    AgentStop stop;
    stop.request();
    const bool searchWoke = searchReturned.wait();
    const bool laterWoke = laterReturned.wait();
    if (!searchWoke || !laterWoke) {
        ADD_FAILURE() << (searchWoke ? "work" : "a search") << " still waits after the stop";
        std::fflush(nullptr);
        std::abort();
    }
    search.join();
    later.join();
    EXPECT_FALSE(searchHeld);
    EXPECT_FALSE(work->ended());
    work.reset();
}

// A search that the thread starts inside its own work waits for no turn of its own: it has its
// turn at once, also while another thread's search waits for that very work (which then has
// its turn after the work). A search that waited instead would wait until the stop.
TEST(MonitorTurns, ASearchInsideTheThreadsOwnWorkHasItsTurnAtOnce) {
    for (const bool otherSearchWaits : {false, true}) {
        SCOPED_TRACE(otherSearchWaits ? "another thread's search waits" : "no other search");
        Gate working, searching, done;
        bool held = false;
        std::thread own([&] {
            MonitorWork work;
            EXPECT_TRUE(work.held());
            working.open();
            EXPECT_TRUE(searching.wait());
            held = MonitorSearch().held();
            done.open();
        });
        ASSERT_TRUE(working.wait());
        bool otherHeld = false;
        std::thread other;
        if (otherSearchWaits) {
            other = std::thread([&] { otherHeld = MonitorSearch().held(); });
            UntilASearchWaits();
        }
        searching.open();
        AgentStop stop;
        if (!done.wait()) {
            ADD_FAILURE() << "the search waits for the thread's own work";
            stop.request();
        }
        own.join();
        if (other.joinable())
            other.join();
        EXPECT_TRUE(held);
        EXPECT_EQ(otherSearchWaits, otherHeld);
    }
    // Nothing is left waiting or held.
    EXPECT_TRUE(MonitorSearch().held());
    EXPECT_TRUE(MonitorWork(milliseconds(0)).held());
}

// A search holds its turn only for its bus work: work has its turn during each of its pauses
// (here: a start-up search that finds no monitor, ten tries 200 ms apart, and, without a
// display, the waits for screens that appear late). Over the monitor control library (an empty
// simulated bus) each search also waits the random pause that the transport draws for it, which
// a monitor source has none of; so does the search that switches the compatibility mode on.
TEST(MonitorTurns, ASearchPausesWithoutItsTurn) {
    using hg::fleetlink::device::monitor_t;
    const struct {
        const char* name;
        std::function<void()> search;
        hg::fleetlink::device::MonitorSource source;
        size_t pauses;  // at least
    } cases[] = {
        {"start-up search, a monitor source", [] { EXPECT_EQ(InitializeMonitors(), 0); },
         [](bool) { return std::vector<monitor_t>(); }, 9},
        // Ten drawn pauses and the nine between the tries.
        {"start-up search, the monitor control library",
         [] { EXPECT_EQ(InitializeMonitors(), 0); }, nullptr, 19},
        {"compatibility-mode search, the monitor control library", [] { EnableCompatibilityMode(); },
         nullptr, 1},
    };
    ::unsetenv("DISPLAY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hg::fleetlink::device::SetMonitorSource(c.source);
        std::vector<bool> workHadItsTurn;
        hg::fleetlink::task::SetSleeper([&](std::chrono::microseconds) {
            bool held = false;
            std::thread([&] { held = MonitorWork(milliseconds(0)).held(); }).join();
            workHadItsTurn.push_back(held);
        });
        c.search();
        hg::fleetlink::task::SetSleeper(nullptr);
        hg::fleetlink::device::SetMonitorSource(nullptr);
        EXPECT_GE(workHadItsTurn.size(), c.pauses);
        EXPECT_EQ(workHadItsTurn, std::vector<bool>(workHadItsTurn.size(), true));
    }
}

// Work that met a monitor which left the bus for a moment waits, after its turn, for the next
// search to find it again: the count of searches read in its turn cannot pass a search by (one
// that waited for that turn ends after it and wakes the wait), a search that ended before the
// count leaves the wait to its limit, a stop ends the wait, and inside a turn of the thread's
// own (which a search would wait for) it does not wait at all.
TEST(MonitorTurns, WorkWaitsForTheNextSearchToEnd) {
    using hg::fleetlink::device::SearchesEnded;
    using hg::fleetlink::device::WaitForSearch;

    // A search waits for this turn; the count read in it is the one before that search.
    unsigned long seen = 0;
    std::thread search;
    {
        MonitorWork turn;
        ASSERT_TRUE(turn.held());
        search = std::thread([] { EXPECT_TRUE(MonitorSearch().held()); });
        UntilASearchWaits();
        seen = SearchesEnded();
    }
    EXPECT_TRUE(WaitForSearch(seen, std::chrono::hours(1)));
    search.join();
    EXPECT_EQ(SearchesEnded(), seen + 1);

    // Only searches after the count wake the wait: just inside and just outside.
    EXPECT_TRUE(WaitForSearch(seen, milliseconds(0)));
    EXPECT_FALSE(WaitForSearch(seen + 1, milliseconds(20)));

    // A stop ends the wait without a search.
    Gate waits, returned;
    bool woken = true;
    std::thread waiter([&] {
        waits.open();
        woken = WaitForSearch(SearchesEnded(), std::chrono::hours(1));
        returned.open();
    });
    ASSERT_TRUE(waits.wait());
    AgentStop stop;
    stop.request();
    if (!returned.wait()) {
        ADD_FAILURE() << "the wait for a search goes on after the stop";
        std::fflush(nullptr);
        std::abort();
    }
    waiter.join();
    EXPECT_FALSE(woken);
}

TEST(MonitorTurns, NoWaitForASearchInsideTheThreadsOwnTurn) {
    using hg::fleetlink::device::SearchesEnded;
    using hg::fleetlink::device::WaitForSearch;
    for (const bool search : {false, true}) {
        SCOPED_TRACE(search ? "inside a search" : "inside work");
        Gate returned;
        bool woken = true;
        std::thread own([&] {
            std::optional<MonitorWork> work;
            std::optional<MonitorSearch> turn;
            if (search)
                turn.emplace();
            else
                work.emplace();
            woken = WaitForSearch(SearchesEnded(), std::chrono::hours(1));
            returned.open();
        });
        AgentStop stop;
        if (!returned.wait()) {
            ADD_FAILURE() << "the thread waits for a search inside its own turn";
            stop.request();
        }
        own.join();
        EXPECT_FALSE(woken);
    }
}

}  // namespace
