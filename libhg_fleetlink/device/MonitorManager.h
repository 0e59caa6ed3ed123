// The process-wide monitor search that the agent executable drives in hot-plug mode (the
// agent's loop then searches no monitors itself). Every search first lets go of the monitors
// (and, after a search that found some, of the screens) and reads the screens anew. Searches
// and releases take their turn with the polling thread's work on monitors (MonitorTurns.h).
#pragma once

#include "app/CriticalSection.h"

namespace hg {
namespace fleetlink {

class MonitorManager {
public:
    static MonitorManager* Inst();

    // Lets go of the monitors, reads the screens and searches anew; with retry, up to ten
    // searches 200 ms apart while none is found. The number found.
    int detect(bool retry);
    // After a search that found monitors: lets go of the screens (which raises the
    // screen-updated flag) and of the monitors.
    void release();
    // The number of monitors held now.
    int getCount();
    // Searches the monitors once to switch their compatibility mode on, and lets go of them.
    void enablecompatibilitymode();

private:
    MonitorManager() = default;
    ~MonitorManager();
    // release() once the search's turn is held.
    void releaseHeld();

    bool found_ = false;
    CriticalSection lock_;
};

}  // namespace fleetlink
}  // namespace hg
