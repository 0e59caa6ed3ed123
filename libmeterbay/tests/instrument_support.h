// What the instrument driver tests share: a virtual line clock that pumps the simulated
// instruments whenever a driver pauses, and a settings file that points each driver's port list
// at pseudo-terminals (so no test ever writes to a real port of the machine).
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "LineClock.h"
#include "meterbay.h"
#include "serialsim.h"

namespace drivertest {

class VirtualClock : public md::LineClock {
public:
    double nowMs() override { return t; }
    long wallSeconds() override { return 1000000 + static_cast<long>(std::floor(t / 1000.0)); }
    void sleepMs(double ms) override {
        if (ms > 0)
            t += ms;
        slept += ms;
        for (serialsim::PtySim* s : sims)
            s->pump(t);
    }
    // Lets the simulators take what a driver wrote last, without a pause of the driver's.
    void settle() {
        usleep(5000);
        for (serialsim::PtySim* s : sims)
            s->pump(t);
    }
    double t = 0;
    double slept = 0;
    std::vector<serialsim::PtySim*> sims;
};

// Installs a virtual clock for the test's lifetime.
class ClockScope {
public:
    ClockScope() { md::SetLineClock(&clock); }
    ~ClockScope() { md::SetLineClock(nullptr); }
    VirtualClock clock;
};

// A settings file whose blocks give the port lists of the named instrument ids.
class PortSettings {
public:
    PortSettings()
        : path_(::testing::TempDir() + "instrument_ports_" + std::to_string(getpid()) + ".json") {}
    ~PortSettings() {
        MDSetDeviceSettingsFilePath(nullptr);
        std::remove(path_.c_str());
    }
    void set(MDDeviceID id, const std::vector<std::string>& ports) {
        lists_[id] = ports;
        std::string doc = "{";
        for (const auto& l : lists_) {
            if (doc.size() > 1)
                doc += ",";
            doc += "\"" + std::to_string(l.first) + "\":{\"serial_ports\":[";
            for (size_t i = 0; i < l.second.size(); ++i)
                doc += (i ? ",\"" : "\"") + l.second[i] + "\"";
            doc += "]}";
        }
        doc += "}";
        std::ofstream(path_) << doc;
        MDSetDeviceSettingsFilePath(path_.c_str());
    }

private:
    std::string path_;
    std::map<MDDeviceID, std::vector<std::string>> lists_;
};

// A port path that does not exist.
inline std::string MissingPort() {
    return ::testing::TempDir() + "no-such-port-" + std::to_string(getpid());
}

// The number of open descriptors of this process.
inline int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

}  // namespace drivertest
