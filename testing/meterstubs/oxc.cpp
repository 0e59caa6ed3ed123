// Scripted stand-in of the monitor control library: a registry of monitors (serial, product,
// HID handle), the lock functions with the library's count of running calls, and OxCtrlRelease.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "standin.h"

namespace {
struct Monitor {
    std::string serial, product;
    void* hid;
    int held;
};
std::mutex m;
std::vector<Monitor> monitors;
int running = 0;
int globalHeld = 0;
int lockCalls = 0, unlockCalls = 0;

Monitor* find(const char* serial, const char* product) {
    for (auto& mon : monitors)
        if (mon.serial == serial && mon.product == product)
            return &mon;
    return nullptr;
}
}  // namespace

STANDIN_EXPORT void standin_oxc_reset() {
    std::lock_guard<std::mutex> hold(m);
    monitors.clear();
    running = globalHeld = lockCalls = unlockCalls = 0;
}
STANDIN_EXPORT void standin_oxc_register(const char* serial, const char* product, void* hid) {
    std::lock_guard<std::mutex> hold(m);
    monitors.push_back({serial, product, hid, 0});
}
STANDIN_EXPORT int standin_oxc_running() { return running; }
STANDIN_EXPORT int standin_oxc_lock_calls() { return lockCalls; }
STANDIN_EXPORT int standin_oxc_unlock_calls() { return unlockCalls; }
// Locks held now: monitor locks plus the global lock.
STANDIN_EXPORT int standin_oxc_held() {
    int held = globalHeld;
    for (const auto& mon : monitors)
        held += mon.held;
    return held;
}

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
    Monitor* mon = find(serial, product);
    if (!mon || !hid)
        return 0x80000000u;
    *hid = mon->hid;
    return 0;
}

STANDIN_EXPORT void OxCtrlLock() {
    ++lockCalls;
    ++globalHeld;
}
STANDIN_EXPORT void OxCtrlUnlock() {
    ++unlockCalls;
    --globalHeld;
}

#ifndef OXC_GLOBAL_LOCK_ONLY
// As the monitor library does: the running call is counted before the monitor is looked up,
// so a refused unknown monitor leaves it counted until the unlock.
STANDIN_EXPORT uint32_t OxCtrlLockMonitor(const char* serial, const char* product) {
    std::lock_guard<std::mutex> hold(m);
    ++lockCalls;
    ++running;
    Monitor* mon = find(serial, product);
    if (!mon)
        return 0x80000000u;
    ++mon->held;
    return 0;
}

STANDIN_EXPORT uint32_t OxCtrlUnlockMonitor(const char* serial, const char* product) {
    std::lock_guard<std::mutex> hold(m);
    ++unlockCalls;
    Monitor* mon = find(serial, product);
    uint32_t rc = 0x80000000u;
    if (mon) {
        --mon->held;
        rc = 0;
    }
    if (running > 0)
        --running;
    return rc;
}
#endif

// Waits for running calls in the real library; here it answers 0x8000000c (busy) instead.
STANDIN_EXPORT uint32_t OxCtrlRelease() { return running == 0 ? 0 : 0x8000000cu; }
