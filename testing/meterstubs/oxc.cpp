// Scripted stand-in of an older monitor control library that lacks the per-monitor lock names
// (OxCtrlLockMonitor, OxCtrlUnlockMonitor): a registry of monitors (serial, product, HID
// handle) and the global lock with its calls counted. Our own liboxc has the per-monitor
// names; the scenarios that use them load it.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "standin.h"

namespace {
struct Monitor {
    std::string serial, product;
    void* hid;
};
std::mutex m;
std::vector<Monitor> monitors;
int globalHeld = 0;
int lockCalls = 0, unlockCalls = 0;
}  // namespace

STANDIN_EXPORT void standin_oxc_register(const char* serial, const char* product, void* hid) {
    std::lock_guard<std::mutex> hold(m);
    monitors.push_back({serial, product, hid});
}
STANDIN_EXPORT int standin_oxc_lock_calls() { return lockCalls; }
STANDIN_EXPORT int standin_oxc_unlock_calls() { return unlockCalls; }
// Global locks held now.
STANDIN_EXPORT int standin_oxc_held() { return globalHeld; }

STANDIN_EXPORT uint32_t OxCtrlGetSerialProduct(int index, char* serial, char* product) {
    std::lock_guard<std::mutex> hold(m);
    if (index < 0 || static_cast<size_t>(index) >= monitors.size() || !serial || !product)
        return 0x80000000u;
    std::strncpy(serial, monitors[index].serial.c_str(), 8);
    std::strncpy(product, monitors[index].product.c_str(), 16);
    return 0;
}

STANDIN_EXPORT uint32_t OxCtrlGetHIDHandle(const char* serial, const char* product, void** hid) {
    std::lock_guard<std::mutex> hold(m);
    for (const auto& mon : monitors)
        if (mon.serial == serial && mon.product == product && hid) {
            *hid = mon.hid;
            return 0;
        }
    return 0x80000000u;
}

STANDIN_EXPORT void OxCtrlLock() {
    ++lockCalls;
    ++globalHeld;
}
STANDIN_EXPORT void OxCtrlUnlock() {
    ++unlockCalls;
    --globalHeld;
}
