// A MonitorControl over one simulated monitor at a time, reached through the real monitor
// control library, with the agent's log captured at debug level.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include <oxctrl.h>

#include "TestSupport.h"
#include "device/MonitorControl.h"
#include "oxsim/oxsim.h"

namespace fleetlink_test {

// The base class with the monitor kind given; every other operation is the base class's.
class SimMonitorControl : public hg::fleetlink::device::MonitorControl {
public:
    SimMonitorControl(const std::string& serial, const std::string& model, std::string type)
        : MonitorControl(serial, model), type_(std::move(type)) {}
    std::string monitorType() const override { return type_; }
    OxError getSelfCalibrationResultData(hg::fleetlink::data::SelfCalibrationResult&) override {
        return 0x80000007;
    }

private:
    std::string type_;
};

class SimMonitorControlTest : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }

    // Loads a model (a name in the models folder or JSON text), finds it and clears the
    // transcript; the monitor loaded before is released and unplugged.
    oxsim::Monitor& load(const std::string& model, const std::string& type = "UnsupportSelf") {
        drop();
        m = model.front() == '{' ? &bus.loadText(model) : &bus.load(model);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        mc = std::make_unique<SimMonitorControl>(m->serial(), m->product(), type);
        bus.clearTranscript();
        m->clearTranscript();
        return *m;
    }

    // The monitor's writes since the last call, one "S item bytes" line each.
    std::string writes() {
        std::istringstream in(m->transcriptText());
        m->clearTranscript();
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("S ", 0) == 0) out += line + "\n";
        return out;
    }

    bool loggedErrorAt() const { return log.text().find("[Debug]\tError at: ") != std::string::npos; }

    LogCapture log{"debug"};
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::unique_ptr<SimMonitorControl> mc;

private:
    void drop() {
        mc.reset();
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
            m = nullptr;
        }
    }
};

}  // namespace fleetlink_test
