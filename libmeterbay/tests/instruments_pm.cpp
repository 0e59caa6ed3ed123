// The PM5639 over its simulated instrument: open with the set-up check on the first port,
// measurement with its closing command, and a reply longer than the buffer.
#include <vector>

#include "MDPM5639.h"
#include "instrument_support.h"

namespace {

using drivertest::ClockScope;
using drivertest::PortSettings;
using serialsim::Whole;

struct PmBench {
    PmBench() { scope.clock.sims.push_back(&sim); }
    ClockScope scope;
    PortSettings settings;
    serialsim::PmInstrument instrument;
    serialsim::PtySim sim{instrument};
};

TEST(PM5639, OpenMeasureClose) {
    PmBench bench;
    bench.settings.set(106, {bench.sim.path()});
    void* h = nullptr;
    ASSERT_EQ(MDOpen(106, &h), 0u);
    EXPECT_EQ(bench.instrument.commands(),
              (std::vector<std::string>{"MS\r", "I?\r", "SI 250\r", "F?\r"}));
    EXPECT_STREQ(MDGetSerialNumber(h), "PM-7788");
    EXPECT_EQ(MDSetMode(h, 0, 1), 0x80000007u);
    EXPECT_EQ(MDSetMode(h, 0, 0), 0u);
    bench.instrument.clearCommands();
    colour c{};
    ASSERT_EQ(MDMeasureXYZ(h, &c), 0u);
    bench.scope.clock.settle();
    EXPECT_EQ(bench.instrument.commands(),
              (std::vector<std::string>{"MS\r", "XY\r", "TM\r", "MS\r"}));
    EXPECT_DOUBLE_EQ(c.X, 12.5);
    EXPECT_DOUBLE_EQ(c.Y, 13.25);
    EXPECT_NEAR(c.x, 12.5 / 39.75, 1e-12);

    // No reading within the deadline: the closing command is sent all the same.
    bench.instrument.script("TM\r", serialsim::Silence());
    bench.instrument.clearCommands();
    EXPECT_EQ(MDMeasureXYZ(h, &c), 0x80000000u);
    bench.scope.clock.settle();
    EXPECT_EQ(bench.instrument.commands().back(), "MS\r");
    bench.sim.clearReceived();
    EXPECT_EQ(MDClose(&h), 0u);
    bench.scope.clock.settle();
    EXPECT_EQ(bench.sim.received(), "MS\r");
}

TEST(PM5639, SetUpCheckOnTheFirstPortOnly) {
    const struct {
        const char* name;
        serialsim::Reply check;
        bool firstIsInstrument;
        OxError rc;
    } cases[] = {
        {"25.0 and more", Whole("25.0 ms\r"), true, 0},
        {"25 alone", Whole("25\r"), true, 0x80000000u},
        {"no answer", serialsim::Silence(), true, 0x80000000u},
        {"second port", Whole("25\r"), false, 0},  // no check there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PmBench bench;
        bench.instrument.always("F?\r", c.check);
        if (c.firstIsInstrument)
            bench.settings.set(106, {bench.sim.path(), drivertest::MissingPort()});
        else
            bench.settings.set(106, {drivertest::MissingPort(), bench.sim.path()});
        MDPM5639 pm;
        EXPECT_EQ(pm.open(0), c.rc);
        pm.close();
        const int before = drivertest::OpenDescriptors();
        pm.open(0);  // a port a failed open kept is closed first
        pm.close();
        EXPECT_LE(drivertest::OpenDescriptors(), before);
    }
}

TEST(PM5639, RepliesAreBoundedByTheBuffer) {
    PmBench bench;
    bench.settings.set(106, {bench.sim.path()});
    MDPM5639 pm;
    ASSERT_EQ(pm.open(0), 0u);
    colour c{};
    // A reading in several pieces of less than 8 bytes is gathered up to its end of line.
    bench.instrument.script("TM\r", {{0, "1.0,"}, {1500, "2.0,"}, {800, "3.0\r"}});
    ASSERT_EQ(pm.measureXYZ(&c), 0u);
    EXPECT_DOUBLE_EQ(c.Z, 3.0);
    // 600 bytes without an end of line: the read stops at the buffer's last byte.
    bench.instrument.script("TM\r", Whole(std::string(600, '7')));
    EXPECT_EQ(pm.measureXYZ(&c), 0x80000000u);
    std::string serial = "kept";
    EXPECT_EQ(pm.parseSerialNo("a,b", serial), 0x80000000u);
    EXPECT_EQ(serial, "kept");
    EXPECT_EQ(pm.parseMeasurementData("1,2", &c), 0x80000000u);
    pm.close();
}

}  // namespace
