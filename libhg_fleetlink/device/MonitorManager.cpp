#include "device/MonitorManager.h"

#include <fleetlink/MonitorManagement.h>

#include "device/ManagerSupport.h"
#include "device/MonitorList.h"
#include "device/ScreenManager.h"
#include "task/Sleeper.h"

namespace hg {
namespace fleetlink {
namespace {

constexpr int kSearchTries = 10;
constexpr std::chrono::milliseconds kSearchPause{200};
const char* const kTag = "<MonitorManager>";

}  // namespace

MonitorManager* MonitorManager::Inst() {
    static MonitorManager instance;
    return &instance;
}

// At exit only the monitors are let go: the screen library frees its screens itself, and its
// state may be gone before this object's.
MonitorManager::~MonitorManager() {
    try {
        if (found_)
            device::ReleaseMonitors();
    } catch (...) {
        // Nothing may leave a destructor that runs at process exit.
    }
}

int MonitorManager::detect(bool retry) {
    Locked locked(lock_);
    release();
    ScreenManager::Inst()->detect();
    int found = static_cast<int>(device::GetMonitors(true).size());
    for (int tries = 1; retry && found == 0 && tries < kSearchTries; ++tries) {
        task::Sleep(kSearchPause);
        found = static_cast<int>(device::GetMonitors(true).size());
    }
    if (found != 0)
        found_ = true;
    return found;
}

void MonitorManager::release() {
    Locked locked(lock_);
    if (!found_)
        return;
    ScreenManager::Inst()->release();
    device::ReleaseMonitors();
    found_ = false;
}

int MonitorManager::getCount() {
    return static_cast<int>(device::GetMonitors(false).size());
}

void MonitorManager::enablecompatibilitymode() {
    Locked locked(lock_);
    // Compatibility mode is a setting of the monitor control library, which this build does
    // not drive yet: the search is made and released so that the monitors start clean.
    device::GetMonitors(true);
    device::ReleaseMonitors();
}

}  // namespace fleetlink
}  // namespace hg

void EnableCompatibilityMode(void) {
    using hg::fleetlink::MonitorManager;
    hg::fleetlink::GuardedExport(
        hg::fleetlink::kTag, "EnableCompatibilityMode",
        [] {
            MonitorManager::Inst()->enablecompatibilitymode();
            return 0;
        },
        0);
}

int InitializeMonitors(void) {
    using hg::fleetlink::MonitorManager;
    return hg::fleetlink::GuardedExport(
        hg::fleetlink::kTag, "InitializeMonitors",
        [] { return MonitorManager::Inst()->detect(true); }, 0);
}

int UpdateMonitors(void) {
    using hg::fleetlink::MonitorManager;
    return hg::fleetlink::GuardedExport(
        hg::fleetlink::kTag, "UpdateMonitors",
        [] { return MonitorManager::Inst()->detect(false); }, 0);
}

int GetMonitorCount(void) {
    using hg::fleetlink::MonitorManager;
    return hg::fleetlink::GuardedExport(
        hg::fleetlink::kTag, "GetMonitorCount",
        [] { return MonitorManager::Inst()->getCount(); }, 0);
}

void ReleaseMonitors(void) {
    using hg::fleetlink::MonitorManager;
    hg::fleetlink::GuardedExport(
        hg::fleetlink::kTag, "ReleaseMonitors",
        [] {
            MonitorManager::Inst()->release();
            return 0;
        },
        0);
}
