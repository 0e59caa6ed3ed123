// Monitor objects over the real monitor control library and simulated monitors: the base
// class's own operations with a fixed monitor kind, so that everything this folder tests (CAL
// data, profiles, the sub-polling task) runs the agent's and the library's real code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <oxctrl.h>

#include "config/DetailConfig.h"
#include "device/MonitorControl.h"
#include "oxsim/oxsim.h"
#include "tests/unit/TestSupport.h"

namespace monitordata_test {

constexpr OxError kUnsupported = 0x80000007u;

// Letters that do not compress, for texts larger than a slot.
inline std::string Noise(size_t length) {
    std::string noise;
    uint32_t state = 12345;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>('A' + (state >> 16) % 26);
    }
    return noise;
}

class LibraryMonitorControl : public hg::fleetlink::device::MonitorControl {
public:
    using MonitorControl::MonitorControl;

    std::string monitorType() const override { return "SelfCalibrationSelfV5"; }
    OxError getSelfCalibrationResultData(hg::fleetlink::data::SelfCalibrationResult&) override {
        return kUnsupported;
    }
};

// Simulated monitors on the bus, found by the library, and the agent's folders in a
// temporary folder. GetMonitorControl hands out a LibraryMonitorControl for every monitor.
class SimulatedMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        auto* config = hg::fleetlink::config::DetailConfig::Inst();
        config->reset();
        config->AdjustmentDataPath = folder.path() + "/adjustment";
        config->ProfileDirectory = folder.path() + "/profiles";
        std::filesystem::create_directories(config->AdjustmentDataPath.value);
        std::filesystem::create_directories(config->ProfileDirectory.value);
        hg::fleetlink::device::MonitorControl::SetFactory(
            [](const std::string& serial, const std::string& model) {
                return hg::fleetlink::device::MonitorControl::Ptr(
                    new LibraryMonitorControl(serial, model));
            });
    }
    void TearDown() override {
        hg::fleetlink::device::MonitorControl::SetFactory(nullptr);
        OxCtrlRelease();
        hg::fleetlink::config::DetailConfig::Inst()->reset();
    }
    // Loads the models (names in the models folder) and lets the library find them.
    void find(std::initializer_list<const char*> models) {
        for (const char* model : models)
            bus.load(model);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), models.size());
        bus.clearTranscript();
    }
    hg::fleetlink::device::MonitorControl::Ptr control(size_t i) {
        oxsim::Monitor& m = bus.monitor(i);
        return hg::fleetlink::device::MonitorControl::GetMonitorControl(m.serial(), m.product());
    }

    fleetlink_test::TempFolder folder;
    oxsim::Bus bus;
};

}  // namespace monitordata_test
