// Monitor objects over the real monitor control library and simulated monitors. The members
// of MonitorControl that these tests do not exercise answer "not supported"; everything this
// folder tests (CAL data, profiles, the sub-polling task) runs the library's own code.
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

class LibraryMonitorControl : public hg::fleetlink::device::MonitorControl {
public:
    using MonitorControl::MonitorControl;
    using Response = hg::fleetlink::data::RemoteCommand::Response;

    std::string monitorType() const override { return "SelfCalibrationSelfV5"; }
    OxError setSelfCalibrationClockTimeNow() override { return kUnsupported; }
    OxError getSelfCalibrationStatus(bool*) override { return kUnsupported; }
    OxError lockSelfCalibration() override { return kUnsupported; }
    OxError unlockSelfCalibration() override { return kUnsupported; }
    OxError getSelfCalibrationResultData(hg::fleetlink::data::SelfCalibrationResult&) override {
        return kUnsupported;
    }
    OxError executePreProcess(Response*, unsigned int*) override { return kUnsupported; }
    OxError executePostProcess(Response*) override { return kUnsupported; }
    OxError executeCancelProcess(Response*, unsigned int*) override { return kUnsupported; }
    OxError getStandardModeSelfCalibrationStatus(hg::fleetlink::ResultCode*, unsigned int*,
                                                 unsigned int*) override {
        return kUnsupported;
    }
    OxError getSelfCalibrationStatus(hg::fleetlink::ResultCode*, unsigned int*,
                                     unsigned int*) override {
        return kUnsupported;
    }
    OxError getCalibrationModeResult(hg::MonitorConfiguration&, const hg::CorrelationInfo&,
                                     hg::CalibrationModeResult&, unsigned int*) override {
        return kUnsupported;
    }
    bool existsTargetWithIndex(unsigned int, bool) override { return false; }
    OxError getPower(bool*) override { return kUnsupported; }
    OxError getUsageTimeHours(unsigned int*) override { return kUnsupported; }
    OxError getColorModeIndex(unsigned int*) override { return kUnsupported; }
    OxError getFirmwareVersion(hg::fleetlink::data::Monitor&) override { return kUnsupported; }
    OxError getDetailMonitorInfo(hg::fleetlink::data::Monitor&) override { return kUnsupported; }
    OxError getInputPort(hg::fleetlink::data::Monitor&) override { return kUnsupported; }
    OxError setCandelaMaps(hg::CandelaMap&) override { return kUnsupported; }
    OxError disableAutoGreenGlance() override { return kUnsupported; }
    OxError getCorrelationInfo(hg::CorrelationInfo&) const override { return kUnsupported; }
    OxError getStandardModeResult(const hg::StandardModeResult&, const hg::CorrelationInfo&,
                                  hg::StandardModeResult&) const override {
        return kUnsupported;
    }
    OxError executeSelfCalibrationImmediately() override { return kUnsupported; }
    bool supportedSelfCalibrationV5() override { return true; }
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
