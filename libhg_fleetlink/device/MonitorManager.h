// The process-wide monitor search that the agent executable drives in hot-plug mode (the
// agent's loop then searches no monitors itself).
#pragma once

#include "app/CriticalSection.h"

namespace hg {
namespace fleetlink {

class MonitorManager {
public:
    static MonitorManager* Inst();

    // Lets go of the monitors and searches anew; with retry, up to ten searches 200 ms apart
    // while none is found. The number found.
    int detect(bool retry);
    void release();
    // Searches the monitors once to switch their compatibility mode on, and lets go of them.
    void enablecompatibilitymode();

private:
    MonitorManager() = default;
    ~MonitorManager();

    CriticalSection lock_;
};

}  // namespace fleetlink
}  // namespace hg
