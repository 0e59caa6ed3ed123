// A test over one simulated monitor at a time, reached through the exports and through its
// first interface object.
#ifndef OXC_TESTS_SIMMONITORTEST_H
#define OXC_TESTS_SIMMONITORTEST_H

#include <gtest/gtest.h>

#include <string>

#include "core/QORAMonitor.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

class SimMonitorTest : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    // Loads a model (the monitor loaded before is released and unplugged), finds it and clears
    // the transcript.
    void load(const std::string& model) {
        drop();
        found(&bus.load(model));
    }
    void loadText(const std::string& json) {
        drop();
        found(&bus.loadText(json));
    }
    QORAMonitor& monitor() { return *QORAMonitor::GetAllMonitor().begin()->second; }
    QORAMonitorInterface& object() { return *monitor().interfaces().front(); }
    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }

    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::string serial;
    std::string product;

private:
    void drop() {
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
            m = nullptr;
        }
    }
    void found(oxsim::Monitor* monitor) {
        m = monitor;
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m->serial();
        product = m->product();
        bus.clearTranscript();
    }
};

#endif
