// What the loader scenarios stand on: a folder of libraries (our real ones over the simulated
// bus beside the stand-ins of outside SDKs), the stand-ins' scripting functions, the simulated
// devices, and another user of a monitor.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "usbsim/usbsim.h"

namespace scenario {

inline std::string folder(const char* name) {
    const char* stubs = std::getenv("METERSTUBS_DIR");
    return std::string(stubs ? stubs : "") + "/" + name;
}

// A function of a library in the folder, opened as the loaders open it (same path).
template <typename Fn>
Fn function(const std::string& dir, const char* library, const char* name) {
    void* handle = dlopen((dir + "/" + library).c_str(), RTLD_LAZY);
    return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

// Whether the loaders opened a library from the folder (and not one of that name elsewhere).
inline bool openedFrom(const std::string& dir, const char* library) {
    return dlopen((dir + "/" + library).c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

constexpr uint16_t kMaker = 0x32A8;

// Monitors with their identity report, the USB sensor and i1Display Pro devices.
inline std::vector<int> plugDevices(bool twoI1DisplayPros = true) {
    using namespace usbsim;
    std::vector<DeviceSpec> devices;
    devices.push_back(monitorDevice(kMaker, 0x4001,
                                    makeMonitor(MonitorModel::Model::Plain, "12345678", "CG2700X")));
    devices.push_back(monitorDevice(kMaker, 0x4002,
                                    makeMonitor(MonitorModel::Model::Plain, "87654321", "CS2400S")));
    devices.push_back(monitorDevice(kMaker, 0x8000,
                                    makeMonitor(MonitorModel::Model::Plain, "TZ200001", "TZ2")));
    DeviceSpec i1;
    i1.vendor = 0x0765;
    i1.product = 0x5020;
    i1.bus = "002";
    i1.file = "009";
    devices.push_back(i1);
    if (twoI1DisplayPros) {
        i1.file = "003";
        devices.push_back(i1);
    }
    DeviceSpec other = i1;
    other.product = 0x5021;
    other.file = "001";
    devices.push_back(other);
    return usbsim::load(devices);
}

// HID handles of the maker's monitors as the real libpanelio in the folder lists them, by
// the serial of their identity report.
struct Monitors {
    void* registered = nullptr;  // 12345678 CG2700X
    void* identityOnly = nullptr;  // 87654321 CS2400S
};

// Runs f on a thread of its own and tells whether it ended within ten seconds: a call left
// counted or a monitor left locked makes the monitor library wait for ever, so a test gives up
// after a bound instead of hanging with it.
template <typename F>
bool endsSoon(F f) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([f, done] {
        f();
        *done = true;
    }).detach();
    for (int i = 0; i < 1000 && !*done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return *done;
}

using MonitorLockFn = uint32_t (*)(const char*, const char*);

// Holds one monitor through the monitor library on a thread of its own until let go, as another
// user of the monitor would.
class Holder {
public:
    Holder(MonitorLockFn lock, MonitorLockFn unlock, std::string serial, std::string product)
        : thread_([=] {
              held_ = lock(serial.c_str(), product.c_str()) == 0;
              taken_ = true;
              while (!go_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (held_)
                  unlock(serial.c_str(), product.c_str());
          }) {
        while (!taken_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Holder() { letGo(); }
    bool held() const { return held_; }
    void letGo() {
        go_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> held_{false}, taken_{false}, go_{false};
    std::thread thread_;
};

// Whether another user can take the monitor at once: nothing left it held.
inline bool monitorIsFree(MonitorLockFn lock, MonitorLockFn unlock, const char* serial, const char* product) {
    return endsSoon([=] {
        Holder other(lock, unlock, serial, product);
        EXPECT_TRUE(other.held());
    });
}

// The HID handles of one device family as the real libpanelio in the folder lists them, by the
// serial of their identity reports (devices without one are left out).
inline std::map<std::string, void*> handlesBySerial(const std::string& dir, uint32_t family) {
    using FindEx = int (*)(uint32_t);
    using RetrieveEx = uint32_t (*)(uint32_t, int, void**);
    using GetFeatureArray = uint32_t (*)(void*, int, int, void*, uint64_t);
    auto find = function<FindEx>(dir, "libpanelio_x64.so", "OxFindEx");
    auto retrieve = function<RetrieveEx>(dir, "libpanelio_x64.so", "OxRetrieveEx");
    auto read = function<GetFeatureArray>(dir, "libpanelio_x64.so", "OxGetFeatureArray");
    std::map<std::string, void*> handles;
    if (!find || !retrieve || !read)
        return handles;
    const int n = find(family);
    for (int i = 0; i < n; ++i) {
        void* h = nullptr;
        char identity[24] = {};
        if (retrieve(family, i, &h) == 0 && read(h, 0xFF00, 0x35, identity, sizeof identity) == 0)
            handles[std::string(identity, 8)] = h;
    }
    return handles;
}

inline Monitors findMonitors(const std::string& dir) {
    auto handles = handlesBySerial(dir, 1);  // the monitor family
    Monitors m;
    m.registered = handles["12345678"];
    m.identityOnly = handles["87654321"];
    return m;
}

inline int countLines(const std::string& file, const std::string& text) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace scenario
