// What the sensor tests stand on: the simulated monitors of testing/oxsim behind the real HID
// transport, the registry of the library, and a virtual clock in place of the sleeper.
#ifndef SNX2_TESTS_FIXTURE_H
#define SNX2_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "clock.h"
#include "libSNX2.h"
#include "libpanelio.h"
#include "manage.h"
#include "oxsim/oxsim.h"

namespace snx2test {

// Milliseconds slept since the test began; sleeping costs no real time.
inline std::atomic<uint64_t>& slept() {
    static std::atomic<uint64_t> ms{0};
    return ms;
}
inline void virtualSleep(unsigned ms) { slept() += ms; }

// Item code of a raw sensor item, as the simulated monitor files it.
inline oxsim::ItemCode code(uint16_t page, uint16_t usage) { return oxsim::codeOrRaw(page, usage); }

class SensorTest : public ::testing::Test {
protected:
    void SetUp() override {
        slept() = 0;
        snx2::setSleeper(&virtualSleep);
    }
    void TearDown() override {
        deviceManage().DeleteAllHandle();
        deviceManage().DeleteInfo();
        OxReleaseEx(OX_FAMILY_ALL);
        snx2::setSleeper(nullptr);
    }

    // The monitor-link handle of the only monitor on the bus.
    OxHandle listMonitor() {
        EXPECT_GE(OxFindEx(OX_FAMILY_MONITOR), 1);
        OxHandle h = nullptr;
        EXPECT_EQ(OxRetrieveEx(OX_FAMILY_MONITOR, 0, &h), 0u);
        return h;
    }
    // Loads a model (a name or JSON text), registers its monitor and answers its index.
    int registerMonitor(const std::string& model) {
        monitor_ = model.front() == '{' ? &bus_.loadText(model) : &bus_.load(model);
        handle_ = listMonitor();
        EXPECT_EQ(deviceManage().AddHandle(handle_), 0u);
        bus_.clearTranscript();
        slept() = 0;
        return deviceManage().GetHandleIndex(handle_);
    }
    // Loads the clip-on sensor and finds it as stand-alone device 0.
    int findClipOn() {
        monitor_ = &bus_.load("sensor-clip-on");
        EXPECT_EQ(deviceManage().Find(1), 1);
        bus_.clearTranscript();
        slept() = 0;
        return 0;
    }

    oxsim::Bus bus_;
    oxsim::Monitor* monitor_ = nullptr;
    OxHandle handle_ = nullptr;
};

}  // namespace snx2test

#endif  // SNX2_TESTS_FIXTURE_H
