// V5 target objects filled from the server's targets, the first target's ID and the V5 result
// setting, through the monitor control library's V5 objects over the simulated monitors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SimMonitorControl.h"
#include "device/MonitorSettings.h"
#include "device/SelfCalibrationTargets.h"
#include "tests/procedures/ProcedureSupport.h"

using fleetlink_test::SimMonitorControlTest;
using hg::fleetlink::device::TargetV5WithTargetSetting;

namespace {

// The deleter hands the library's target object back at the end of each loop pass, also when a
// fatal assertion returns early, and so before the next load() releases the library. A unique_ptr
// holding null does not call it.
struct Released {
    void operator()(OxCtrlSelfCalTargetV5* t) const { OxCtrlReleaseSelfCalTargetV5(t); }
};
using Target = std::unique_ptr<OxCtrlSelfCalTargetV5, Released>;

// The V5 target the procedures' tests use, with a grey balance.
hg::TargetSetting BaseTarget() {
    // The raw values are scaled on the way into the target object: a black level of 5 is expected
    // back as 0.5, a formula of 220 as gamma 2.2 and a system gamma of 120 as 2.
    hg::TargetSetting t = fleetlink_test::V5BaseTarget();
    t.grayBalance = 2u;
    return t;
}

// Spreads n values evenly from 0 to top, both ends included, rounded to the nearest integer. Needs
// n of at least 2, as it divides by n - 1. Rising(1024, 65535) gives 64 at index 1 and 32800 at
// index 512.
std::vector<uint32_t> Rising(size_t n, uint32_t top) {
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint32_t>(std::lround(double(i) / (n - 1) * top));
    return v;
}

TEST_F(SimMonitorControlTest, V5TargetsFromTheServersTargets) {
    struct Case {
        const char* what;
        // Applied to a fresh BaseTarget, so a row states just its difference from that target. The
        // lambdas capture nothing, which lets them convert to this plain function pointer.
        void (*change)(hg::TargetSetting&);
        OxError rc;
        double luminance, black;
        int temperature, gammaIndex, priority, hlg;
        double gammaValue;  // -1: not checked
    } cases[] = {
        {"formula", [](hg::TargetSetting&) {}, 0, 120, 0.5, 0x1000fffd, -1, 2, 2, 2.2},
        {"maximum and minimum",
         [](hg::TargetSetting& t) {
             // The numbers 120 and 5 stay in the setting; the types Max and Min override them,
             // giving 65535 and 0. The white point keeps its Coordinate type, yet the temperature
             // set here is expected back instead of 0x1000fffd.
             t.brightness.value.type = "Max";
             t.blackLevel.value.type = "Min";
             t.whitePoint.value.temperature = 6500;
         },
         0, 65535, 0, 6500, -1, 2, 2, 2.2},
        {"CRT white", [](hg::TargetSetting& t) { t.whitePoint.value.type = "D65_CRT"; }, 0, 120, 0.5,
         0x1000ffda, -1, 2, 2, 2.2},
        {"PQ 10000",
         [](hg::TargetSetting& t) {
             t.gamma.value.red.type = "PQ";
             t.gamma.value.pqhlgClipping = "PQ_10000";
         },
         0, 120, 0.5, 0x1000fffd, 272, 2, 2, -1},
        {"HLG", [](hg::TargetSetting& t) { t.gamma.value.red.type = "HLG"; }, 0, 120, 0.5, 0x1000fffd,
         273, 2, 2, -1},
        {"DCI standard curve",
         [](hg::TargetSetting& t) {
             // The expected index here is 0, a real value, which is why the table marks an
             // unchecked index with -1 and the check below tests for >= 0.
             t.gamma.value.red.type = "Standard";
             t.gamma.value.red.standard = "DCI";
         },
         0, 120, 0.5, 0x1000fffd, 0, 2, 2, -1},
        {"gray balance 3", [](hg::TargetSetting& t) { t.grayBalance = 3u; }, 0, 120, 0.5, 0x1000fffd,
         -1, 0, 2, 2.2},
        {"no HLG system gamma", [](hg::TargetSetting& t) { t.gamma.value.hlgSystemGamma = 125; }, 0, 120,
         0.5, 0x1000fffd, -1, 2, static_cast<int>(0x80000000u), 2.2},
    };
    // Each case gets a newly loaded monitor and a new target object, so no value can carry over
    // from the case before.
    for (const Case& c : cases) {
        load("selfcal-v5-10bit", "SelfCalibrationSelfV5");
        Target target(OxCtrlCreateSelfCalTargetV5(m->serial().c_str(), m->product().c_str()));
        ASSERT_TRUE(target) << c.what;
        hg::TargetSetting t = BaseTarget();
        c.change(t);
        EXPECT_EQ(TargetV5WithTargetSetting(t, target.get()), c.rc) << c.what;
        // The later getters' return codes are not checked. These start values stand in for that:
        // -1 matches no expected value that is compared, so a getter that writes nothing fails its
        // comparison.
        double luminance = -1, black = -1, gamma = -1;
        int temperature = -1, index = -1, priority = -1, hlg = -1;
        EXPECT_EQ(OxCtrlSelfCalTargetV5GetLuminance(target.get(), &luminance), 0u);
        EXPECT_EQ(luminance, c.luminance) << c.what;
        OxCtrlSelfCalTargetV5GetBlackLuminance(target.get(), &black);
        EXPECT_EQ(black, c.black) << c.what;
        OxCtrlSelfCalTargetV5GetColorTemperature(target.get(), &temperature);
        EXPECT_EQ(temperature, c.temperature) << c.what;
        if (c.gammaIndex >= 0) {
            OxCtrlSelfCalTargetV5GetGammaIndex(target.get(), &index);
            EXPECT_EQ(index, c.gammaIndex) << c.what;
        }
        if (c.gammaValue >= 0) {
            OxCtrlSelfCalTargetV5GetGammaValue(target.get(), &gamma);
            EXPECT_DOUBLE_EQ(gamma, c.gammaValue) << c.what;
        }
        OxCtrlSelfCalTargetV5GetCalPriority(target.get(), &priority);
        EXPECT_EQ(priority, c.priority) << c.what;
        // A system gamma of 125 still returns 0 from the conversion; the unsupported value shows
        // up just here, as 0x80000000 read as a negative int.
        OxCtrlSelfCalTargetV5GetHLGSystemGamma(target.get(), &hlg);
        EXPECT_EQ(hlg, c.hlg) << c.what;
        // No case changes the primaries, so the expected gamut is the same throughout and has no
        // column in the table.
        int gamut = -1;
        OxCtrlSelfCalTargetV5GetColorGamut(target.get(), &gamut);
        EXPECT_EQ(gamut, 255) << c.what;
    }
}

TEST_F(SimMonitorControlTest, V5TargetLuts) {
    struct Case {
        const char* what;
        const char* type;
        std::vector<uint32_t> lut, lut24;
        OxError rc;
    } cases[] = {
        {"1024 rising values", "Lut", Rising(1024, 65535), {}, 0},
        {"24-bit values", "Lut24", {}, Rising(1024, 16777215), 0},
        {"a filled 16-bit list under the 24-bit type", "Lut24", Rising(1024, 65535), {}, 0},
        {"1000 values", "Lut", Rising(1000, 65535), {}, 0x80000001u},
        {"a value above full scale", "Lut",
         [] {
             // Entry 10 would be 641; 70000 exceeds the 16-bit full scale of 65535 while the
             // length stays at a valid 1024, so the value alone causes the refusal.
             auto v = Rising(1024, 65535);
             v[10] = 70000;
             return v;
         }(),
         {}, 0x80000001u},
        {"no values", "Lut", {}, {}, 0x80000001u},
        {"256 values on a 1024-point object", "Lut", Rising(256, 65535), {}, 0x80000003u},
    };
    for (const Case& c : cases) {
        load("selfcal-v5-10bit", "SelfCalibrationSelfV5");
        Target target(OxCtrlCreateSelfCalTargetV5(m->serial().c_str(), m->product().c_str()));
        hg::TargetSetting t = BaseTarget();
        // Both lists are assigned whatever the type. In the third case Lut24 finds its own list
        // empty and the 16-bit one is used, scaled by 65535: scaled by 16777215 its last value
        // would read about 0.004 instead of 1.
        t.gamma.value.red.type = c.type;
        t.gamma.value.red.lut = c.lut;
        t.gamma.value.red.lut24 = c.lut24;
        EXPECT_EQ(TargetV5WithTargetSetting(t, target.get()), c.rc) << c.what;
        int index = -1;
        OxCtrlSelfCalTargetV5GetGammaIndex(target.get(), &index);
        // Holds for refused lists too, so index 254 does not show that a curve arrived; the return
        // code does.
        EXPECT_EQ(index, 254) << c.what;
        if (c.rc == 0) {
            // Filled with -1 so that entries the getter leaves alone are noticed. Values come back
            // as fractions of full scale: 32800 / 65535 is about 0.500496 against 512 / 1023,
            // about 0.500489, well within the tolerance.
            std::vector<double> values(1024, -1);
            EXPECT_EQ(OxCtrlSelfCalTargetV5GetLUTValue(target.get(), values.data(), 1024), 0u);
            EXPECT_EQ(values.front(), 0.0) << c.what;
            EXPECT_EQ(values.back(), 1.0) << c.what;
            EXPECT_NEAR(values[512], 512.0 / 1023, 1e-4) << c.what;
        } else if (c.rc == 0x80000001u) {
            EXPECT_TRUE(loggedErrorAt()) << c.what;
        }
    }
}

// The first target's ID tells whether a calibration was cancelled at the monitor.
TEST_F(SimMonitorControlTest, CancelledAtTheMonitor) {
    struct Case {
        int id;
        bool cancelled;
    } cases[] = {{60000, true}, {61000, false}, {1, false}};
    for (const Case& c : cases) {
        // Colour mode 29, self index 3 selected: colour mode 28, index 0 is chosen first.
        load("agent-settings-v5", "SelfCalibrationSelfV5");
        const std::string serial = m->serial(), product = m->product();
        const char* s = serial.c_str();
        const char* p = product.c_str();
        Target target(OxCtrlGetCurrentSelfCalTargetV5(s, p));
        ASSERT_TRUE(target);
        // 60000 and 61000 lie above 32767, the signed 16-bit limit, so the ID is read back and
        // compared as an unsigned short.
        ASSERT_EQ(OxCtrlSelfCalTargetV5SetIDInt16(target.get(), c.id), 0u);
        ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s, p, target.get()), 0u);
        unsigned short id = 0;
        EXPECT_EQ(mc->getSelfCalTargetIdOfFirstTarget(&id), 0u) << c.id;
        EXPECT_EQ(id, static_cast<unsigned short>(c.id));
        EXPECT_EQ(mc->isMonitorCancel(), c.cancelled) << c.id;
        OxCtrlLumaform mode = -1;
        int index = -1;
        // The queries leave colour mode 28, index 0 selected and do not restore the earlier
        // selection; a caller that depends on it has to select it again.
        EXPECT_EQ(OxCtrlGetSelfIndex(s, p, &mode, &index), 0u);
        EXPECT_EQ(mode, 28);
        EXPECT_EQ(index, 0);
    }
}

}  // namespace

namespace {

// Without a result setting object nothing is written; without a readable first target the
// calibration counts as not cancelled and the ID stays as it was.
TEST_F(SimMonitorControlTest, NoV5ObjectsOnTheMonitor) {
    load("agent-settings");
    EXPECT_EQ(mc->setMonitorParameterWithResultSettingV5(), 0x80000000u);
    EXPECT_EQ(writes(), "");
    EXPECT_TRUE(loggedErrorAt());
    // A marker that differs from 0, to show that the failed read neither overwrites nor clears the
    // caller's variable.
    unsigned short id = 7;
    EXPECT_NE(mc->getSelfCalTargetIdOfFirstTarget(&id), 0u);
    EXPECT_EQ(id, 7);
    // A failed read and a target that was not cancelled give the same answer, so a caller that
    // must tell them apart needs the return code of the ID query.
    EXPECT_FALSE(mc->isMonitorCancel());
}

}  // namespace

namespace {

// A monitor whose self-calibration LUT has 256 entries: the result setting's curves reach the
// 10-bit front LUT spread over its 1024 entries, up to the curve's own end, not followed by
// zeros.
TEST_F(SimMonitorControlTest, ResultSettingV5CurvesSpreadOverTheFrontLut) {
    oxsim::Monitor& monitor = load("agent-settings-v5-8bit", "SelfCalibrationSelfV5");
    const std::string serial = monitor.serial(), product = monitor.product();
    const char* s = serial.c_str();
    const char* p = product.c_str();
    // The premise of the test: with a LUT as long as the front LUT there would be nothing to
    // spread.
    ASSERT_EQ(OxCtrlGetSelfCalLUTSize(s, p), 256u);
    // Green gets a curve of half the height, so swapped channels or a curve stretched to full
    // scale would show.
    std::vector<double> curve(256), half(256);
    for (int i = 0; i < 256; ++i) {
        curve[i] = std::pow(i / 255.0, 2.2);
        half[i] = curve[i] / 2;
    }
    OxCtrlSelfCalResultSettingV5* setting = OxCtrlCreateSelfCalResultSettingV5(s, p);
    ASSERT_NE(setting, nullptr);
    // The gains differ by channel, yet green is expected below at half the curve, ending near 0.5
    // and not 0.375: the 0.75 gain must not be folded into the front LUT.
    const double gains[9] = {1, 0, 0, 0, 0.75, 0, 0, 0, 0.5};
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetBrightness(setting, 40), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetContrast(setting, 60), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetGainMatrix(setting, gains), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetEmulationMatrix(setting, identity), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetHLGSystemGamma(setting, 2), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetHLGClipping(setting, 1), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetLUT(setting, curve.data(), half.data(), curve.data(), 256), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalResultSettingV5(s, p, setting), 0u);
    // The setting is already stored on the monitor, and the call below takes no setting object, so
    // this one can go first.
    OxCtrlReleaseSelfCalResultSettingV5(setting);

    EXPECT_EQ(mc->setMonitorParameterWithResultSettingV5(), 0u);
    EXPECT_EQ(monitor.value(0x88), 40u);
    EXPECT_EQ(monitor.value(0x89), 60u);
    EXPECT_EQ(monitor.bytes(0xff010114), (oxsim::Bytes{1, 2, 1})) << "enabled, system gamma 1.2, clipping";
    std::vector<double> red(1024), green(1024), blue(1024);
    ASSERT_EQ(OxCtrlGetFrontLUT(s, p, 10, red.data(), green.data(), blue.data(), 1024), 0u);
    const std::vector<double> spread = hg::fleetlink::device::ResampleCurve(curve.data(), 256, 1024);
    // Covers both ends and points between. With the ends aligned, entry 341 falls on curve entry
    // 85 (341 * 255 / 1023), while entry 100 falls between 24 and 25. The tolerance is about two
    // steps of a 10-bit value.
    for (int i : {0, 100, 341, 700, 1000, 1023}) {
        EXPECT_NEAR(red[i], spread[i], 2e-3) << i;
        EXPECT_NEAR(green[i], spread[i] / 2, 2e-3) << i;
    }
    EXPECT_NEAR(red[1023], 1.0, 2e-3) << "the curve's end, not a zero";
    // Compared with the formula itself, about 0.582, because the loop above relies on
    // ResampleCurve for its expected values. Entry 800 also lies past the 256 source entries,
    // where an unspread copy would have no data.
    EXPECT_NEAR(red[800], std::pow(800 / 1023.0, 2.2), 5e-3);
}

}  // namespace
