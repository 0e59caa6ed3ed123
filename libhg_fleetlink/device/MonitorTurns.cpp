#include "device/MonitorTurns.h"

#include <condition_variable>
#include <mutex>

#include "task/Sleeper.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

struct Turns {
    std::mutex lock;
    std::condition_variable changed;
    int works = 0;             // threads that hold a turn of work
    int searchesWaiting = 0;   // searches that wait for the work in progress to end
    bool searchHeld = false;   // a search holds its turn
    unsigned long searchesEnded = 0;  // searches that held their turn and gave it back

    // New work waits while a search runs or waits to run.
    bool searching() const { return searchHeld || searchesWaiting > 0; }
};

Turns& State() {
    // Never destroyed: a thread may still end its turn while the process exits.
    static Turns* turns = new Turns;
    return *turns;
}

// This thread's turns, counted to let it take turns inside its own.
thread_local int tWork = 0;
thread_local int tSearch = 0;

}  // namespace

MonitorWork::MonitorWork(std::chrono::milliseconds limit, bool endsAtStop) {
    if (tWork > 0 || tSearch > 0) {
        ++tWork;
        held_ = true;
        return;
    }
    Turns& turns = State();
    std::unique_lock<std::mutex> guard(turns.lock);
    turns.changed.wait_for(guard, limit, [&turns, endsAtStop] {
        return !turns.searching() || (endsAtStop && task::WaitsStopped());
    });
    // A stop ends only a wait for a search: work that meets none goes on (what ran before the
    // stop is still reported).
    if (turns.searching())
        return;
    ++turns.works;
    ++tWork;
    held_ = true;
}

MonitorWork::~MonitorWork() {
    if (!held_)
        return;
    if (--tWork > 0 || tSearch > 0)
        return;
    Turns& turns = State();
    {
        std::lock_guard<std::mutex> guard(turns.lock);
        --turns.works;
    }
    turns.changed.notify_all();
}

MonitorSearch::MonitorSearch() {
    if (tSearch > 0) {
        ++tSearch;
        held_ = true;
        return;
    }
    Turns& turns = State();
    std::unique_lock<std::mutex> guard(turns.lock);
    // A search inside the thread's own work waits for the other threads' work only, and goes
    // before a search of another thread that waits for this very work to end. One search holds
    // its turn at a time; while searches wait, no new work starts.
    const int own = tWork > 0 ? 1 : 0;
    ++turns.searchesWaiting;
    turns.changed.wait(guard, [&turns, own] {
        return (!turns.searchHeld && turns.works == own) || task::WaitsStopped();
    });
    --turns.searchesWaiting;
    if (turns.searchHeld || turns.works != own) {
        // Stopped: work that waited for this search may go on.
        guard.unlock();
        turns.changed.notify_all();
        return;
    }
    turns.searchHeld = true;
    ++tSearch;
    held_ = true;
}

MonitorSearch::~MonitorSearch() {
    if (!held_)
        return;
    // A search inside the thread's own search leaves the turn to the outer one.
    if (--tSearch > 0)
        return;
    Turns& turns = State();
    {
        std::lock_guard<std::mutex> guard(turns.lock);
        turns.searchHeld = false;
        ++turns.searchesEnded;
    }
    turns.changed.notify_all();
}

unsigned long SearchesEnded() {
    Turns& turns = State();
    std::lock_guard<std::mutex> guard(turns.lock);
    return turns.searchesEnded;
}

bool WaitForSearch(unsigned long seen, std::chrono::milliseconds limit) {
    if (tWork > 0 || tSearch > 0)
        return false;
    Turns& turns = State();
    std::unique_lock<std::mutex> guard(turns.lock);
    turns.changed.wait_for(guard, limit, [&turns, seen] {
        return turns.searchesEnded != seen || task::WaitsStopped();
    });
    return turns.searchesEnded != seen;
}

void WakeMonitorTurns() {
    Turns& turns = State();
    { std::lock_guard<std::mutex> guard(turns.lock); }
    turns.changed.notify_all();
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
