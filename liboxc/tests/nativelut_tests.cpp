// The native LUT depth: the set bits of the capability profile's LUT maximum level, and the
// unknown depth of a profile without one.
#include <gtest/gtest.h>

#include <string>

#include "SimMonitorTest.h"

namespace {

class NativeLUT : public SimMonitorTest {};

TEST_F(NativeLUT, DepthFollowsTheLUTMaximumLevel) {
    struct Case {
        const char* level;
        OxError rc;
        OxCtrlBitDepth depth;
    } cases[] = {
        {"4095", 0, 12}, {"1023", 0, 10}, {"1020", 0, 8}, {"255", 0, 8}, {"0", 0x80000007u, -1},
    };
    for (const Case& c : cases) {
        loadText(std::string(R"({"extends": "base", "capability": [{"tag": 2, "u16": )") + c.level + "}]}");
        OxCtrlBitDepth depth = 99;
        EXPECT_EQ(OxCtrlGetNativeLUTBitDepth(s(), p(), &depth), c.rc) << c.level;
        EXPECT_EQ(depth, c.depth) << c.level;
    }
    EXPECT_EQ(OxCtrlGetNativeLUTBitDepth(s(), p(), nullptr), 0x80000001u);
    OxCtrlBitDepth depth = 99;
    EXPECT_EQ(OxCtrlGetNativeLUTBitDepth("NOSUCH01", p(), &depth), 0x80000000u);
    EXPECT_EQ(depth, 99);
}

}  // namespace
