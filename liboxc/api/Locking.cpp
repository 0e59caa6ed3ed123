// The explicit locks of the flat interface: the map lock (OxCtrlLock) and holding one monitor
// (OxCtrlLockMonitor).
#include <string>
#include <vector>

#include "api/Dispatch.h"

using namespace oxc::api;

namespace {

// What this thread's OxCtrlLockMonitor calls took, so that each OxCtrlUnlockMonitor gives back
// exactly that: a refused or failed lock counts nothing and its unlock takes nothing away.
struct HeldMonitor {
    std::string serial;
    std::string product;
    QORAMonitor* monitor;
    bool counted;
};
thread_local std::vector<HeldMonitor> tHeld;
thread_local unsigned long tMapLocks = 0;

OxError unlockHeld(const char* serial, const char* product);

}  // namespace

bool oxc::api::ThisThreadHoldsMonitor() {
    return !tHeld.empty();
}

void OxCtrlLock(void) {
    try {
        MonitorManager& mm = mapAllQORAMonitor();
        if (!mm.threadUnsafe.load()) {
            mm.mapLock.lock();
            ++tMapLocks;
        }
    } catch (...) {
    }
}

void OxCtrlUnlock(void) {
    MonitorManager& mm = mapAllQORAMonitor();
    // Only a lock this thread took is given back.
    if (!mm.threadUnsafe.load() && tMapLocks > 0) {
        --tMapLocks;
        mm.mapLock.unlock();
    }
}

void OxCtrlSetThreadUnsafeOption(bool unsafe) {
    mapAllQORAMonitor().threadUnsafe.store(unsafe);
    qora_oxc::RunningFunctionCounter::enableMonitorLock(!unsafe);
}

OxError OxCtrlLockMonitor(const char* serial, const char* product) {
    try {
        bool counted = false;
        if (!qora_oxc::AdmitExplicitHold(&counted)) {
            return oxc::kFailed;
        }
        QORAMonitor* monitor = GetMonitor(serial, product);
        if (monitor == nullptr) {
            qora_oxc::EndExplicitHold(counted);
            return oxc::kFailed;
        }
        monitor->lock();
        tHeld.push_back({serial, product, monitor, counted});
        return 0;
    } catch (...) {
        return oxc::kFailed;
    }
}

OxError OxCtrlUnlockMonitor(const char* serial, const char* product) {
    if (serial == nullptr || product == nullptr) {
        return oxc::kFailed;
    }
    try {
        return unlockHeld(serial, product);
    } catch (...) {
        return oxc::kFailed;
    }
}

namespace {

OxError unlockHeld(const char* serial, const char* product) {
    for (auto it = tHeld.rbegin(); it != tHeld.rend(); ++it) {
        if (it->serial != serial || it->product != product) {
            continue;
        }
        const HeldMonitor held = *it;
        tHeld.erase(std::next(it).base());
        // The monitor is given back only while it is still the one registered under its name.
        const bool present = GetMonitor(serial, product) == held.monitor;
        if (present) {
            held.monitor->unlock();
        }
        qora_oxc::EndExplicitHold(held.counted);
        return present ? 0 : oxc::kFailed;
    }
    return oxc::kFailed;
}

}  // namespace
