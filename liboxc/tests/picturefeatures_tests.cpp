// Picture-processing switches whose values the library converts: the JRV priority, the screen
// size, the uniformity switch and the GreenGlance optimiser's block forms.
#include <gtest/gtest.h>

#include <string>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

// Each test describes a simulated monitor as item text, drives it through the exported functions,
// and compares what they return with the raw values the simulator holds, so both sides of every
// conversion are checked. The fixed serial and product must match what the base description gives
// the monitor.
class PictureFeatures : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& items) {
        // The library lets go first, then earlier monitors are unplugged; otherwise a second load
        // in one test would find more than the one monitor expected below.
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
        oxsim::Monitor& m = bus.loadText(R"({"extends": "base", "items": [)" + items + "]}");
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        return m;
    }
    oxsim::Bus bus;
    const char* s = "OX000001";
    const char* p = "ZA000";
};

TEST_F(PictureFeatures, ConvertedValues) {
    oxsim::Monitor& m = load(
        R"({"code": "0xff010069", "bits": 8, "min": 0, "max": 3, "value": 0},
           {"code": "0x40", "bits": 8, "min": 0, "max": 9, "value": 0},
           {"code": "0xff01009d", "bits": 8, "min": 0, "max": 2, "value": 0})");
    // Priority 2 comes first so that the item leaves its initial 0 and writing 1 visibly brings it
    // back; 5 and 0 are accepted and store 0 as well.
    const struct {
        OxCtrlJRVPriority set;
        uint64_t raw;
    } writes[] = {{2, 1}, {1, 0}, {5, 0}, {0, 0}};
    for (const auto& w : writes) {
        ASSERT_EQ(OxCtrlSetJRVPriority(s, p, w.set), 0u);
        EXPECT_EQ(m.value(0xff010069), w.raw) << w.set;
    }
    // Reading adds one to raw 0 and 1, while raw 3, within the item's range but no known priority,
    // reads as 0.
    const struct {
        uint64_t raw;
        OxCtrlJRVPriority read;
    } reads[] = {{0, 1}, {1, 2}, {3, 0}};
    for (const auto& r : reads) {
        m.setValue(0xff010069, r.raw);
        OxCtrlJRVPriority priority = 9;
        ASSERT_EQ(OxCtrlGetJRVPriority(s, p, &priority), 0u);
        EXPECT_EQ(priority, r.read) << r.raw;
    }
    // Sizes count from 1 outside and from 0 in the item: 3 is stored as 2, and raw 0 reads as 1.
    ASSERT_EQ(OxCtrlSetScreenSize(s, p, 3), 0u);
    EXPECT_EQ(m.value(0x40), 2u);
    m.setValue(0x40, 0);
    OxCtrlScreenSize size = 0;
    ASSERT_EQ(OxCtrlGetScreenSize(s, p, &size), 0u);
    EXPECT_EQ(size, 1u);
    ASSERT_EQ(OxCtrlSetUniformityEnable(s, p, 2), 0u);
    EXPECT_EQ(m.value(0xff01009d), 0u);
}

TEST_F(PictureFeatures, OptimizerBlockForms) {
    load(R"({"code": "0xbd", "size": 2, "bytes": "01 00"})");
    signed char status = -1, on = -1;
    ASSERT_EQ(OxCtrlGetGreenGlanceOptimizerStatus(s, p, &status), 0u);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(OxCtrlGetGreenGlanceOptimizerEnable(s, p, &on), 0u);
    EXPECT_EQ(on, 1);
    // A one-byte block is too short: the call is refused and the caller's -1 stays untouched.
    load(R"({"code": "0xbd", "size": 1, "bytes": "01"})");
    status = -1;
    EXPECT_EQ(OxCtrlGetGreenGlanceOptimizerStatus(s, p, &status), 0x80000007u);
    EXPECT_EQ(status, -1);
}

}  // namespace
