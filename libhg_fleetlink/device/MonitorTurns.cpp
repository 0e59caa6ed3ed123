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
    int works = 0;           // threads that hold a turn of work
    bool searching = false;  // a search holds its turn, or waits for the work to end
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
        return !turns.searching || (endsAtStop && task::WaitsStopped());
    });
    // A stop ends only a wait for a search: work that meets none goes on (what ran before the
    // stop is still reported).
    if (turns.searching)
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
    // One search at a time, and its wait keeps new work out.
    turns.changed.wait(guard, [&turns] { return !turns.searching || task::WaitsStopped(); });
    if (turns.searching)
        return;
    turns.searching = true;
    const int own = tWork > 0 ? 1 : 0;
    turns.changed.wait(guard, [&turns, own] { return turns.works == own || task::WaitsStopped(); });
    if (turns.works != own) {
        turns.searching = false;
        guard.unlock();
        turns.changed.notify_all();
        return;
    }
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
        turns.searching = false;
    }
    turns.changed.notify_all();
}

void WakeMonitorTurns() {
    Turns& turns = State();
    { std::lock_guard<std::mutex> guard(turns.lock); }
    turns.changed.notify_all();
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
