#include "device/MonitorManager.h"

#include <fleetlink/MonitorManagement.h>

#include "app/Logger.h"
#include "device/MonitorList.h"
#include "task/Sleeper.h"

namespace hg {
namespace fleetlink {
namespace {

constexpr int kSearchTries = 10;
constexpr std::chrono::milliseconds kSearchPause{200};

class Locked {
public:
    explicit Locked(CriticalSection& lock) : lock_(lock) { lock_.lock(); }
    ~Locked() { lock_.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CriticalSection& lock_;
};

template <typename Body>
auto Guarded(const char* what, Body body, decltype(body()) failed) {
    try {
        return body();
    } catch (const std::exception& e) {
        GetLogStream().error() << "<MonitorManager> " << what << ": " << e.what() << std::endl;
    } catch (...) {
        GetLogStream().error() << "<MonitorManager> " << what << " failed." << std::endl;
    }
    return failed;
}

}  // namespace

MonitorManager* MonitorManager::Inst() {
    static MonitorManager instance;
    return &instance;
}

MonitorManager::~MonitorManager() {
    release();
}

int MonitorManager::detect(bool retry) {
    Locked locked(lock_);
    release();
    int found = static_cast<int>(device::GetMonitors(true).size());
    for (int tries = 1; retry && found == 0 && tries < kSearchTries; ++tries) {
        task::Sleep(kSearchPause);
        found = static_cast<int>(device::GetMonitors(true).size());
    }
    return found;
}

void MonitorManager::release() {
    Locked locked(lock_);
    device::ReleaseMonitors();
}

void MonitorManager::enablecompatibilitymode() {
    Locked locked(lock_);
    // Compatibility mode is a setting of the monitor control library, which this build does
    // not drive yet: the search is made and released so that the monitors start clean.
    device::GetMonitors(true);
    release();
}

}  // namespace fleetlink
}  // namespace hg

// Nothing may be thrown across the library's boundary.
void EnableCompatibilityMode(void) {
    using hg::fleetlink::MonitorManager;
    hg::fleetlink::Guarded(
        "EnableCompatibilityMode",
        [] {
            MonitorManager::Inst()->enablecompatibilitymode();
            return 0;
        },
        0);
}

int InitializeMonitors(void) {
    using hg::fleetlink::MonitorManager;
    return hg::fleetlink::Guarded(
        "InitializeMonitors", [] { return MonitorManager::Inst()->detect(true); }, 0);
}

int UpdateMonitors(void) {
    using hg::fleetlink::MonitorManager;
    return hg::fleetlink::Guarded(
        "UpdateMonitors", [] { return MonitorManager::Inst()->detect(false); }, 0);
}
