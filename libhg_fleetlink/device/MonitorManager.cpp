#include "device/MonitorManager.h"

#include <dlfcn.h>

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

// The random pause that the transport takes before it searches the bus, taken here, before the
// search takes its turn (the monitor control library lets go of the monitors before it
// searches, so its own pause would keep the polling thread's work waiting). A transport that
// cannot hand it out keeps it.
void PauseBeforeSearch() {
    if (device::HasMonitorSource())
        return;
    using Draw = unsigned (*)();
    static const Draw draw = reinterpret_cast<Draw>(dlsym(RTLD_DEFAULT, "OxDrawSearchPause"));
    if (draw)
        task::SleepUnlessStopped(std::chrono::milliseconds(draw()));
}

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
    // A search holds its turn only while it lets go of the monitors, reads the screens and
    // finds the monitors anew: its pauses (the random one before each search, the pauses
    // between retries, the waits for screens that appear late) are taken without the turn, so
    // that the command or report on the polling thread waits for the bus work alone.
    bool screensFound = true;
    bool searched = false;
    int found = 0;
    for (int tries = 0; tries < (retry ? kSearchTries : 1); ++tries) {
        // A stop of the process ends the retries: no monitor is worth its wait then.
        if (tries > 0 && !task::SleepUnlessStopped(kSearchPause))
            break;
        PauseBeforeSearch();
        // The command or report in progress on the polling thread ends first: a search lets
        // go of every monitor, and one that never left would have no control object meanwhile.
        device::MonitorSearch turn;
        Locked locked(lock_);
        // A process that stops starts no search.
        if (!turn.held() || task::WaitsStopped())
            break;
        if (tries == 0) {
            releaseHeld();
            // Screens read at once are compared before the monitors are found; while none is
            // found, the search goes on and more readings follow it.
            screensFound = ScreenManager::Inst()->readScreens();
            if (screensFound)
                ScreenManager::Inst()->settle(true);
        } else if (getCount() != 0) {
            // Another thread's search found them meanwhile.
            found = getCount();
            break;
        }
        found = static_cast<int>(device::FindMonitors());
        searched = true;
        if (found != 0) {
            found_ = true;
            break;
        }
    }
    if (!searched)
        return getCount();
    if (!screensFound)
        ScreenManager::Inst()->settle(false);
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
    PauseBeforeSearch();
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
