#include "device/MonitorManager.h"

#include <fleetlink/MonitorManagement.h>
#include <oxctrl.h>

#include "device/ManagerSupport.h"
#include "device/MonitorList.h"
#include "device/MonitorTurns.h"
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

// Nothing is let go at exit: this object outlives the monitor control library's own state
// (made at the first search, after this object), so a release here would work on freed
// memory. The process's end closes the monitors' devices.
MonitorManager::~MonitorManager() = default;

int MonitorManager::detect(bool retry) {
    // The command or report in progress on the polling thread ends first: a search lets go of
    // every monitor, and one that never left would have no control object meanwhile.
    device::MonitorSearch turn;
    Locked locked(lock_);
    // A process that stops starts no search: the device layer pauses before each one.
    if (!turn.held() || task::WaitsStopped())
        return getCount();
    releaseHeld();
    ScreenManager::Inst()->detect();
    int found = static_cast<int>(device::FindMonitors());
    // A stop of the process ends the retries: no monitor is worth its wait then.
    for (int tries = 1; retry && found == 0 && tries < kSearchTries; ++tries) {
        if (!task::SleepUnlessStopped(kSearchPause))
            break;
        found = static_cast<int>(device::FindMonitors());
    }
    if (found != 0)
        found_ = true;
    return found;
}

void MonitorManager::release() {
    device::MonitorSearch turn;
    if (turn.held())
        releaseHeld();
}

void MonitorManager::releaseHeld() {
    Locked locked(lock_);
    if (!found_)
        return;
    ScreenManager::Inst()->release();
    device::ReleaseMonitors();
    found_ = false;
}

int MonitorManager::getCount() {
    return static_cast<int>(device::CountMonitors());
}

void MonitorManager::enablecompatibilitymode() {
    device::MonitorSearch turn;
    if (!turn.held())
        return;
    Locked locked(lock_);
    if (device::HasMonitorSource()) {
        // The stand-in has no monitor settings: the search is made and released.
        device::FindMonitors();
        device::ReleaseMonitors();
        return;
    }
    const unsigned long count = OxCtrlFind(nullptr, 0);
    for (unsigned long i = 0; i < count; ++i) {
        char serial[9] = {};
        char product[17] = {};
        if (static_cast<int32_t>(OxCtrlGetSerialProduct(i, serial, product)) < 0)
            continue;
        serial[sizeof serial - 1] = '\0';
        product[sizeof product - 1] = '\0';
        if (!OxCtrlSupportedCompatibilityMode(serial, product))
            continue;
        // Written only where it is off (a mode that cannot be read counts as off).
        signed char mode = 0;
        OxCtrlGetCompatibilityMode(serial, product, &mode);
        if (mode == 0)
            OxCtrlSetCompatibilityMode(serial, product, 1);
    }
    OxCtrlRelease();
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
