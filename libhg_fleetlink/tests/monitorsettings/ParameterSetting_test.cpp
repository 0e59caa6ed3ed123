// A colour mode's parameter record and the brightness percentage written to simulated monitors
// through the monitor control library, judged by the item transcript.
#include <gtest/gtest.h>

#include <string>

#include "SimMonitorControl.h"

using fleetlink_test::SimMonitorControlTest;

namespace {

// Flat form of a parameter record, so that a table row can be written as one brace list. Rows are
// positional and leave out trailing members, which keep their defaults; a member inserted in the
// middle would shift the values of the existing rows.
struct Record {
    const char* white = "";
    uint32_t kelvin = 0;
    const char* whiteName = "";
    const char* gamma = "";
    uint32_t gammaValue = 0;
    const char* curve = "";
    const char* clipping = "";
    const char* gamut = "";
    const char* gamutName = "";
    const char* brightness = "";
    uint32_t level = 0;
};

// Assigns all four parts, including those whose type is the empty string. The tables rely on a
// part with an empty type causing no write of its value. Limited109, HLG system gamma and gamut
// clipping are not taken from the record; the HDR test sets them afterwards.
hg::ParameterSetting Setting(const Record& r) {
    hg::ParameterSetting p;
    hg::ParameterSetting::white_point_t white;
    white.type = r.white;
    white.temperature = r.kelvin;
    white.fixed = r.whiteName;
    p.whitePoint = white;
    hg::ParameterSetting::gamma_t gamma;
    gamma.type = r.gamma;
    gamma.value = r.gammaValue;
    gamma.fixed = r.curve;
    gamma.pqhlgClipping = r.clipping;
    p.gamma = gamma;
    hg::ParameterSetting::gamut_t gamut;
    gamut.type = r.gamut;
    gamut.fixed = r.gamutName;
    p.gamut = gamut;
    hg::ParameterSetting::brightness_t brightness;
    brightness.type = r.brightness;
    brightness.value = r.level;
    p.brightness = brightness;
    return p;
}

// A monitor that takes its brightness only as a percentage: its built-in uniformity map puts
// 147.8 cd/m2 at 40 %, and with BT.709 primaries and the identity matrix nothing of its
// luminance decays, so 148 cd/m2 is step 40 of its 100.
constexpr const char* kPercentCandela = R"({"extends": "agent-csflat",
    "identity": {"product": "ZB106"},
    "items": [{"code": "0xff010050", "size": 16,
               "bytes": "00 19 e4 0c b8 0b 70 17 dc 05 58 02 37 0c da 0c"},
              {"code": "0xff0100d8", "size": 36, "bytes":
               "00 00 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20"},
              {"code": "0xff010069", "bits": 8, "min": 0, "max": 2, "value": 0}]})";

// Monitors without colour-mode support (current colour-mode code 1) and with it; candela range
// 50 to 500 cd/m2, brightness steps 0 to 100.
TEST_F(SimMonitorControlTest, ParameterRecordAsTable) {
    // Expected writes show the item code and then its bytes, low byte first: 5000 K is 0x1388 and
    // appears as 88 13. Candela values are clamped to the monitor's range, so 1000 becomes 500 (f4
    // 01) or, on the HDR list, 700 (bc 02), and 20 becomes 50 (32). A name or type that does not
    // apply leaves an empty transcript but still returns 0.
    struct Case {
        const char* what;
        const char* model;
        Record record;
        const char* writes;
    } cases[] = {
        {"kelvin", "agent-settings", {"Temperature", 5000}, "S 0xff0100df 88 13\n"},
        {"standard white without modes", "agent-settings", {"Fixed", 0, "Standard"},
         "S 0xff0100df fe ff\n"},
        {"standard white with modes", "agent-settings-modes", {"Fixed", 0, "Standard"}, ""},
        {"native white", "agent-settings-modes", {"Fixed", 0, "Native"}, "S 0xff0100df 00 00\n"},
        {"unknown white", "agent-settings", {"Fixed", 0, "D93"}, ""},
        {"gamma value", "agent-settings", {"", 0, "", "Value", 220}, "S 0x00000070 04 00\n"},
        {"named curve without modes", "agent-settings", {"", 0, "", "Fixed", 0, "sRGB"},
         "S 0x00000070 01 01\n"},
        {"standard curve with modes", "agent-settings-modes", {"", 0, "", "Fixed", 0, "Standard"},
         ""},
        {"PQ 1000 with modes", "agent-settings-modes",
         {"", 0, "", "Fixed", 0, "PQ", "PQ_1000"}, "S 0x00000070 0e 01\n"},
        {"PQ without a clipping level", "agent-settings-modes",
         {"", 0, "", "Fixed", 0, "PQ", "HLG_On"}, ""},
        {"gamut", "agent-settings", {"", 0, "", "", 0, "", "", "Fixed", "sRGB"},
         "S 0xff01004f 02\n"},
        {"unknown gamut", "agent-settings", {"", 0, "", "", 0, "", "", "Fixed", "P3"}, ""},
        {"candela above the range", "agent-settings",
         {"", 0, "", "", 0, "", "", "", "", "Candela", 1000}, "S 0xff010065 f4 01 00 00\n"},
        {"candela below the range", "agent-settings",
         {"", 0, "", "", 0, "", "", "", "", "Candela", 20}, "S 0xff010065 32 00 00 00\n"},
        {"candela beyond the range on an HDR list", "agent-settings-hdr",
         {"", 0, "", "", 0, "", "", "", "", "Candela", 1000}, "S 0xff010065 bc 02 00 00\n"},
        {"candela as a percentage", kPercentCandela,
         {"", 0, "", "", 0, "", "", "", "", "Candela", 148}, "S 0x00000088 28 00\n"},
        {"candela on a monitor that takes neither", "agent-csflat",
         {"", 0, "", "", 0, "", "", "", "", "Candela", 148}, ""},
        {"percent", "agent-settings", {"", 0, "", "", 0, "", "", "", "", "Percent", 51},
         "S 0x00000088 33 00\n"},
        {"sync signal brightness", "agent-settings",
         {"", 0, "", "", 0, "", "", "", "", "SyncSignal", 51}, ""},
        {"all in order", "agent-settings",
         {"Temperature", 6500, "", "Value", 240, "", "", "Fixed", "REC2020", "Percent", 100},
         "S 0xff0100df 64 19\nS 0x00000070 05 00\nS 0xff01004f 08\nS 0x00000088 64 00\n"},
    };
    for (const Case& c : cases) {
        // A fresh monitor for each row, so that the writes of one row cannot appear in the next.
        load(c.model);
        hg::ParameterSetting setting = Setting(c.record);
        EXPECT_EQ(mc->setParameterSetting(setting, false), 0u) << c.what;
        // Compared as one string, which also fixes the order: white point, gamma, gamut,
        // brightness.
        EXPECT_EQ(writes(), c.writes) << c.what;
    }
}

TEST_F(SimMonitorControlTest, ParameterRecordStopsAtTheFirstFailure) {
    oxsim::Monitor& monitor = load("agent-settings");
    // The gamma code is the second of the four writes, so the failure has one write before it and
    // two after it.
    monitor.inject({0x70, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Set});
    // All four parts must be filled in. With gamut or brightness left empty, the zero counts below
    // would hold even if the call carried on after the failure.
    hg::ParameterSetting setting =
        Setting({"Temperature", 6500, "", "Value", 220, "", "", "Fixed", "sRGB", "Percent", 10});
    const OxError rc = mc->setParameterSetting(setting, false);
    EXPECT_TRUE(static_cast<int32_t>(rc) < 0) << std::hex << rc;
    // The white point before it stays written; gamut and brightness after it are not sent.
    EXPECT_EQ(monitor.value(0xff0100df), 6500u);
    EXPECT_EQ(monitor.sets(0xff01004f), 0u);
    EXPECT_EQ(monitor.sets(0x88), 0u);
    EXPECT_TRUE(loggedErrorAt());
}

// A candela value is normally clamped into the monitor's range. Here there is no range to clamp
// into, so the brightness is left alone and the call still succeeds.
TEST_F(SimMonitorControlTest, CandelaRecordOnAMonitorWhoseRangeIsEmpty) {
    load(R"({"extends": "agent-settings",
             "items": [{"code": "0xff010066", "size": 6, "bytes": "00 00 f4 01 01 00"}]})");
    hg::ParameterSetting setting = Setting({"", 0, "", "", 0, "", "", "", "", "Candela", 100});
    EXPECT_EQ(mc->setParameterSetting(setting, false), 0u);
    EXPECT_EQ(writes(), "");
}

// The same sRGB record writes 01 01 to item 0x70 in the table above. With code 34 in item 0x04 the
// gamma write is left out, and the call reports success.
TEST_F(SimMonitorControlTest, NoGammaCodeOnColourModeCode34) {
    oxsim::Monitor& monitor = load("agent-settings");
    // Set on the simulated monitor itself, not through the library, so the preparation adds
    // nothing to the writes checked below.
    monitor.setValue(0x04, 34);
    hg::ParameterSetting setting = Setting({"", 0, "", "Fixed", 0, "sRGB"});
    EXPECT_EQ(mc->setParameterSetting(setting, false), 0u);
    EXPECT_EQ(writes(), "");
}

// The shown percentage is the step over the maximum, truncated. Steps that no percentage maps
// onto exactly (fewer than 100 steps, or 29 % of 100 steps through rounding) end at the
// nearer step; percentages above 100 count as 100.
TEST_F(SimMonitorControlTest, BrightnessPercentageAsTable) {
    // With 7 steps and 50 %, step 3 shows 42 and step 4 shows 57; 57 is closer, so 4 is written.
    // With 50 steps and 51 %, steps 25 and 26 show 50 and 52, equally far away, and the lower step
    // is taken. With a single step, 1 % ends at 0. A maximum of 0 has no percentage at all and
    // gives an error.
    struct Case {
        int maximum;
        unsigned int percent;
        OxError rc;
        int step;  // -1: nothing written
    } cases[] = {
        {200, 51, 0, 102}, {100, 100, 0, 100}, {100, 0, 0, 0},    {100, 29, 0, 29},
        {100, 58, 0, 58},  {50, 51, 0, 25},    {50, 99, 0, 49},   {7, 50, 0, 4},
        {100, 250, 0, 100}, {100, 0xffffffffu, 0, 100}, {1, 1, 0, 0},
        {0, 50, 0x80000000u, -1},
    };
    for (const Case& c : cases) {
        // The start value 1 is not the expected step of any row, so the value check cannot pass
        // without a write.
        oxsim::Monitor& monitor =
            load(R"({"extends": "agent-settings", "items": [{"code": "0x88", "bits": 16, "min": 0, "max": )" +
                 std::to_string(c.maximum) + R"(, "value": 1}]})");
        EXPECT_EQ(mc->setBrightnessWithPercentage(c.percent), c.rc) << c.maximum << " " << c.percent;
        if (c.step < 0) {
            EXPECT_EQ(monitor.sets(0x88), 0u) << c.maximum << " " << c.percent;
        } else {
            // Exactly one write: the neighbouring steps are weighed up without being tried out on
            // the monitor, where the brightness would visibly jump.
            EXPECT_EQ(monitor.sets(0x88), 1u) << c.maximum << " " << c.percent;
            EXPECT_EQ(monitor.value(0x88), static_cast<uint64_t>(c.step)) << c.maximum << " " << c.percent;
        }
    }
}

// Differs from setParameterSetting, which logs a failed transfer as well as returning it. Here the
// code is the only sign of the failure, so a caller that ignores it loses the error.
TEST_F(SimMonitorControlTest, BrightnessPercentageReturnsTheLibraryCode) {
    oxsim::Monitor& monitor = load("agent-settings");
    monitor.inject({0x88, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Set});
    const OxError rc = mc->setBrightnessWithPercentage(40);
    EXPECT_TRUE(static_cast<int32_t>(rc) < 0);
    EXPECT_FALSE(loggedErrorAt()) << "returned directly, not through the result check";
}

TEST_F(SimMonitorControlTest, SmallSettingOperations) {
    // Without the automatic brightness regulator nothing is sent.
    load(R"({"extends": "agent-settings", "items": [{"code": "0x4b", "remove": true}]})");
    // The whole transcript is checked, not just the writes, so with the item removed not even a
    // read may reach the monitor.
    EXPECT_EQ(mc->disableAutoGreenGlance(), 0u);
    EXPECT_EQ(m->transcriptText(), "");
    // Only writes are ruled out here; reading the monitor first would be allowed.
    EXPECT_EQ(mc->switchOffGamutWarning(m->serial(), m->product()), 0u);
    EXPECT_EQ(writes(), "");
    // This monitor was loaded without a self-calibration type, and the request is refused with an
    // error code instead of being passed over with 0.
    EXPECT_EQ(mc->executeSelfCalibrationImmediately(), 0x80000007u);

    // The same call on a self-calibrating monitor starts the calibration with a single write.
    oxsim::Monitor& self = load("self-v3", "SelfCalibrationG5Plus");
    EXPECT_EQ(mc->executeSelfCalibrationImmediately(), 0u);
    EXPECT_EQ(self.sets(0xff030001), 1u);
}

}  // namespace

namespace {

// HLG system gamma, HLG clipping, gamut clipping and Limited109 on a monitor with colour modes
// and the HDR tone items.
TEST_F(SimMonitorControlTest, HdrToneSettingsAsTable) {
    // Item 0xff010114 takes three bytes. The last is the HLG clipping, 01 for HLG_On and cleared
    // by PQ. The middle one is the system gamma, where 120 is sent as 02, and the first enables
    // it. That gamma is written in one step and enabled in a second. Gamut clipping is sent in all
    // four rows, even as 0. Limited109 is sent in the HLG and PQ rows, as 00 when unset, but not
    // in the SyncSignal rows, although one of them sets it to 2.
    struct Case {
        const char* what;
        Record record;
        bool withHLG;
        uint32_t systemGamma;
        int limited109;  // -1: unset
        uint32_t gamutClipping;
        const char* writes;
    } cases[] = {
        {"HLG with clipping", {"", 0, "", "Fixed", 0, "HLG", "HLG_On"}, false, 0, -1, 0,
         "S 0x00000070 11 01\nS 0xff010114 00 00 01\nS 0xff010064 00\nS 0xff01011a 00\n"},
        {"PQ clears the HLG clipping", {"", 0, "", "Fixed", 0, "PQ", "PQ_1000"}, false, 0, 2, 1,
         "S 0x00000070 0e 01\nS 0xff010114 00 00 00\nS 0xff010064 01\nS 0xff01011a 02\n"},
        {"system gamma 1.2 written, then enabled", {"", 0, "", "SyncSignal"}, true, 120, 2, 0,
         "S 0xff010114 00 02 00\nS 0xff010114 01 02 00\nS 0xff010064 00\n"},
        {"no system gamma switches it off", {"", 0, "", "SyncSignal"}, true, 0, -1, 0,
         "S 0xff010114 00 00 00\nS 0xff010064 00\n"},
    };
    for (const Case& c : cases) {
        load("agent-settings-hdrtone");
        hg::ParameterSetting setting = Setting(c.record);
        // Set on the finished setting, since Record has no members for these values.
        setting.gamma.value.hlgSystemGamma = c.systemGamma;
        setting.gamut.value.clipping = c.gamutClipping;
        // Minus one leaves the field unset, which is not the same as assigning 0.
        if (c.limited109 >= 0) setting.limited109Setting = static_cast<uint32_t>(c.limited109);
        EXPECT_EQ(mc->setParameterSetting(setting, c.withHLG), 0u) << c.what;
        EXPECT_EQ(writes(), c.writes) << c.what;
    }
    // The regulator switched off.
    load("agent-settings");
    // Counterpart to the test with item 0x4b removed: where the monitor has the item, switching
    // off is one write of 00.
    EXPECT_EQ(mc->disableAutoGreenGlance(), 0u);
    EXPECT_EQ(writes(), "S 0x0000004b 00\n");
}

}  // namespace
