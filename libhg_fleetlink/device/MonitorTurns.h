// The monitor searches of the hot-plug thread and the work of the polling thread on monitors
// take turns. A search lets go of every monitor and finds them anew; while it runs, the monitor
// control library holds no monitor, and a monitor that never left has no control object. So a
// search waits until the work on a monitor in progress (a command of a command set, a monitor's
// report) has ended, and work that is about to start waits while a search runs or waits to run,
// then looks its monitor up again.
//
// A search holds its turn only while it works on the bus and rebuilds the monitor list: its
// pauses are taken before or after it. Work that met a monitor which had left the bus for a
// moment may wait, after its turn, for the next search to end (WaitForSearch) and look again.
//
// A turn is held for a scope. The same thread may take turns inside its own turns (work inside
// work, a release inside a search, a search inside work) without waiting for itself. Take a turn before any other
// lock: a search takes its turn before the monitor and screen managers' locks, and work holds
// its turn while it takes theirs.
#pragma once

#include <chrono>

namespace hg {
namespace fleetlink {
namespace device {

// How long work waits at most for a search to end: a search lets go of the monitors and the
// screens, reads the screens (a few tries half a second apart while none is found) and finds
// the monitors, which ends well within this.
constexpr std::chrono::seconds kSearchWaitLimit{30};

// The turn of work on monitors.
class MonitorWork {
public:
    // Waits while a search runs or waits to run, at most `limit`. A stop of the agent ends the
    // wait at once, unless the work must still be done at a stop (reporting or undoing what
    // ran): it then waits for the search, which a stop cuts short.
    explicit MonitorWork(std::chrono::milliseconds limit = kSearchWaitLimit,
                         bool endsAtStop = true);
    ~MonitorWork();
    MonitorWork(const MonitorWork&) = delete;
    MonitorWork& operator=(const MonitorWork&) = delete;

    // Whether the turn is held; false when the search did not end within the limit, or the
    // agent is stopping.
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// The turn of a search: from its start no new work starts, and it waits until the work in
// progress has ended (inside the thread's own work: the other threads' work). A stop of the
// agent ends the wait; the search is then not to be made.
class MonitorSearch {
public:
    MonitorSearch();
    ~MonitorSearch();
    MonitorSearch(const MonitorSearch&) = delete;
    MonitorSearch& operator=(const MonitorSearch&) = delete;

    bool held() const { return held_; }

private:
    bool held_ = false;
};

// The number of searches that have held their turn and ended. Read in the thread's own turn of
// work, it cannot grow until that turn ends (a search waits for the work).
unsigned long SearchesEnded();

// Waits until more than `seen` searches have ended (a search that ends meanwhile found the
// monitors anew), at most `limit`; a stop of the agent ends the wait at once. Whether one did.
// Inside a turn of the thread's own the search would wait for this very thread: false at once.
bool WaitForSearch(unsigned long seen, std::chrono::milliseconds limit);

// Ends the waits for a turn, at the stop of the agent (after the stop of its waits).
void WakeMonitorTurns();

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
