// Settings of a mode read from the monitor's files: the colour-parameter record of a colour
// mode (MOD followed by 351 + code), the brightness steps of MOD300, and the tone LUT of a mode
// through the flash-number table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QORAMonitor.h"
#include "core/facade/modefiles.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"
#include "SimMonitorTest.h"

namespace {

using ModeFiles = SimMonitorTest;

std::vector<std::string> names(const char* prefix, int first, int last) {
    std::vector<std::string> out;
    oxc::detail::AppendFileName(&out, prefix, static_cast<unsigned long>(first), static_cast<unsigned long>(last));
    return out;
}

TEST_F(ModeFiles, FlashNumberTables) {
    std::vector<std::string> expected = {"LUT003", "LUT005", "LUT104"};
    for (const auto& range : {names("LUT", 50, 59), names("LUT", 75, 84)})
        expected.insert(expected.end(), range.begin(), range.end());
    std::vector<std::string> table;
    oxc::detail::AppendGammaFlashNumbers({4, 267, 6, 270}, &table);  // 267 has no file
    EXPECT_EQ(table, expected);
    EXPECT_TRUE(names("LUT", 5, 4).empty());

    load("zb101-modes");
    table.clear();
    EXPECT_EQ(monitor().CreateFrontGammaFlashNumberTableForLumaform(&table), 0u);
    ASSERT_EQ(table.size(), 17u);
    EXPECT_EQ(table[0], "AIC302");
    EXPECT_EQ(table[12], "AIC354");
    EXPECT_EQ(table[16], "AIC358");
    load("za113-tone");
    EXPECT_EQ(monitor().CreateFrontGammaFlashNumberTableForLumaform(&table), 0x80000007u);
    double c[256];
    EXPECT_EQ(OxCtrlGetFrontLUTAtMode(s(), p(), 4, 8, c, c, c, 256), 0x80000007u) << "no stored settings";
}

// ZB101's colour mode 4: contrast 42, table number 13 (AIC354, flash number 12), brightness step
// 0x03E8 / 4 in MOD300; the table's words are fractions of the 8-bit front LUT's 0xFF00, and
// 0xFFFF is the warning mark on this monitor with the luminance warning.
TEST_F(ModeFiles, SettingsOfAColourMode) {
    load("zb101-modes");
    unsigned long step = 0;
    EXPECT_EQ(OxCtrlGetContrastForStepAtMode(s(), p(), 4, &step), 0u);
    EXPECT_EQ(step, 42u);
    EXPECT_EQ(OxCtrlGetBrightnessForStepAtMode(s(), p(), 4, &step), 0u);
    EXPECT_EQ(step, 250u);
    EXPECT_EQ(OxCtrlGetBrightnessForStepAtMode(s(), p(), 4, nullptr), 0x80000002u);
    EXPECT_EQ(OxCtrlGetContrastForStepAtMode(s(), p(), 5, &step), 0x80000000u) << "no MOD356";

    QORAMonitorInterface::LumaformColorParameter parameter;
    ASSERT_EQ(object().GetLumaformColorParameter(4, &parameter), 0u);
    EXPECT_EQ(parameter.saturation[5], 15);
    EXPECT_EQ(parameter.hue[0], 50);
    EXPECT_EQ(parameter.matrix[0][8], 1.0);
    EXPECT_EQ(parameter.matrix[1][0], -0.5);
    OXC_6COLORS_VALUE six{};
    ASSERT_EQ(object().Get6ColorsHueAtMode(4, &six), 0u);
    EXPECT_EQ(six.value[5], 55);
    EXPECT_EQ(object().Get6ColorsLightnessAtMode(4, &six), 0x80000007u) << "not kept for colour modes";

    double r[256], g[256], b[256];
    ASSERT_EQ(OxCtrlGetLUTAtMode(s(), p(), 4, &r, &g, &b), 0u);
    EXPECT_DOUBLE_EQ(r[0], 0x7f80 / 65280.0);
    EXPECT_EQ(r[1], 1.0) << "entry 4 of the 1,024";
    EXPECT_EQ(g[0], 32768.0);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(OxCtrlGetFrontLUTAtMode(s(), p(), 4, 12, r, g, b, 256), 0x80000007u);

    // A table record holds 1,024 entries: a longer count is refused before any read.
    std::vector<unsigned int> raw(2048);
    bus.clearTranscript();
    EXPECT_EQ(object().GetLUTFromFileSystem("AIC354", 0, raw.data(), 2048, 16), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
    ASSERT_EQ(object().GetLUTFromFileSystem("AIC354", 0, raw.data(), 256, 16), 0u);
    EXPECT_EQ(raw[1], 0xff00u);

    unsigned long value = 0;
    EXPECT_EQ(object().GetValueFromFileSystem("MOD300", 5, &value, 0, -1), 0u);
    EXPECT_EQ(value, 0x03e8u) << "a 10-byte record gives its first four bytes";
    EXPECT_EQ(object().GetValueFromFileSystem("MOD300", 5, &value, 9, 2), 0x80000007u);
}

TEST_F(ModeFiles, AssignLUTData) {
    const unsigned int raw[] = {0, 1023, 1024};
    double out[3];
    oxc::detail::AssignLUTData(out, raw, 1023, 3, true);
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[2], 32768.0);
    oxc::detail::AssignLUTData(out, raw, 1023, 3, false);
    EXPECT_EQ(out[2], 1024.0 / 1023);
}

}  // namespace

namespace {

TEST_F(ModeFiles, FlavourOfTheCurrentMode) {
    load("za134");
    EXPECT_EQ(OxCtrlSetFlavor(s(), p(), 2), 0u);
    OxCtrlFlavor flavour = 0;
    EXPECT_EQ(OxCtrlGetFlavor(s(), p(), &flavour), 0u);
    EXPECT_EQ(flavour, 2);
}

}  // namespace
