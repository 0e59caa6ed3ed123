// Settings of a mode that is not shown (six colours on the live scale, colour matrices), the mode
// profile's flavours and features, the mode-skip row of one input port, the calibration colour
// mode of the shown input, the panel revision and the automatic-brightness switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimMonitorTest.h"

namespace {

using ModeSettings = SimMonitorTest;
using Bytes = oxsim::Bytes;

// ZB101's colour mode 4 keeps saturation 10-15, hue 50-55 and three matrices in MOD355; the
// live hue (items 0x25-0x2A) runs 0..63 and saturation (0x2B-0x30) 0..100 here, so the values
// come back centred on the middle of those ranges: offsets -31 and -50.
std::string zb101WithRanges(bool ranges) {
    std::string items = R"({"code": "0x7b", "bits": 8, "min": 0, "max": 255, "value": 2})";
    if (ranges) {
        for (int c = 0; c < 6; ++c) {
            items += R"(, {"code": ")" + std::to_string(0x25 + c) + R"(", "bits": 8, "min": 0, "max": 63, "value": 0})";
            items += R"(, {"code": ")" + std::to_string(0x2B + c) + R"(", "bits": 8, "min": 0, "max": 100, "value": 0})";
        }
    }
    return R"({"extends": "zb101-modes", "items": [)" + items + "]}";
}

TEST_F(ModeSettings, SixColoursOfAColourModeOnTheLiveScale) {
    loadText(zb101WithRanges(true));
    OXC_6COLORS_VALUE values{};
    EXPECT_EQ(OxCtrlGet6ColorsAllSaturationAtMode(s(), p(), 4, &values), 0u);
    EXPECT_EQ(values.value[0], 10 - 50);
    EXPECT_EQ(values.value[5], 15 - 50);
    EXPECT_EQ(OxCtrlGet6ColorsAllHueAtMode(s(), p(), 4, &values), 0u);
    EXPECT_EQ(values.value[0], 50 - 31);
    EXPECT_EQ(values.value[5], 55 - 31);
    EXPECT_EQ(OxCtrlGet6ColorsAllLightnessAtMode(s(), p(), 4, &values), 0x80000007u) << "colour modes keep none";
    EXPECT_EQ(OxCtrlGet6ColorsAllHueAtMode(s(), p(), 4, nullptr), 0x80000002u);
    EXPECT_EQ(OxCtrlGet6ColorsAllHueAtMode(s(), p(), 5, &values), 0x80000000u) << "no MOD356";

    // Without the live ranges the failure is reported and the file's values are left as read.
    loadText(zb101WithRanges(false));
    values = {};
    EXPECT_TRUE(oxc::negative(OxCtrlGet6ColorsAllHueAtMode(s(), p(), 4, &values)));
    EXPECT_EQ(values.value[0], 50);

    load("base");  // neither numbered modes nor a model that keeps them in files
    EXPECT_EQ(OxCtrlGet6ColorsAllHueAtMode(s(), p(), 0, &values), 0x80000007u);
    EXPECT_EQ(OxCtrlGet6ColorsAllLightnessAtMode(s(), p(), 0, nullptr), 0x80000007u);
    double matrix[9];
    EXPECT_EQ(OxCtrlGetColorMatrix32AtMode(s(), p(), 0, 0, &matrix), 0x80000007u);
    EXPECT_EQ(bus.takeTranscript(), "");
}

// Matrix n of MOD355 at 50 + 36 n: signed 32-bit values x 2^-29; the number must be below the
// monitor's matrix count and at most 2.
TEST_F(ModeSettings, ColourMatrixOfAColourMode) {
    loadText(zb101WithRanges(true));
    double matrix[9] = {};
    ASSERT_EQ(OxCtrlGetColorMatrix32AtMode(s(), p(), 4, 0, &matrix), 0u);
    EXPECT_DOUBLE_EQ(matrix[0], 1.0);
    EXPECT_DOUBLE_EQ(matrix[4], 1.0);
    EXPECT_DOUBLE_EQ(matrix[8], 1.0);
    EXPECT_DOUBLE_EQ(matrix[1], 0.0);
    const struct {
        uint64_t count;
        unsigned short n;
        OxError rc;
    } cases[] = {{2, 1, 0}, {2, 2, 0x80000001u}, {4, 3, 0x80000001u}, {4, 2, 0}, {0, 0, 0x80000001u}};
    for (const auto& c : cases) {
        m->setValue(0x7b, c.count);
        EXPECT_EQ(OxCtrlGetColorMatrix32AtMode(s(), p(), 4, c.n, &matrix), c.rc) << c.count << " " << c.n;
    }
    EXPECT_EQ(OxCtrlGetColorMatrix32AtMode(s(), p(), 4, 0, nullptr), 0x80000002u);
}

// Numbered modes keep one record per mode (record mode + 1): PRM182/183/197 six bytes, PRM186
// the three matrices of 36 bytes.
TEST_F(ModeSettings, NumberedModesReadTheirParameterFiles) {
    std::string matrixRecord;  // record 3: matrix 1, element 0 = 0xF0000000 x 2^-29 = -0.5
    for (int i = 0; i < 108; ++i) matrixRecord += i == 39 ? "f0 " : "00 ";
    loadText(R"({"extends": "za134",
        "items": [{"code": "0x7b", "bits": 8, "min": 0, "max": 255, "value": 3},
                  {"code": "0xff00007f", "size": 6, "min": 0, "max": 63, "bytes": "00 00 00 00 00 00"}],
        "modules": [{"module": "file-store", "page": 512, "atomic": true, "files": {
            "PRM182": {"size": 6, "count": 4, "records": {"3": "01 02 03 04 05 06"}},
            "PRM183": {"size": 6, "count": 4, "records": {"3": "11 12 13 14 15 16"}},
            "PRM197": {"size": 6, "count": 4, "records": {"3": "20 21 22 23 24 25"}},
            "PRM186": {"size": 108, "count": 4, "records": {"3": ")" + matrixRecord + R"("}}}}]})");
    OXC_6COLORS_VALUE values{};
    // No live hue or saturation items: the range read fails after the values were read.
    EXPECT_TRUE(oxc::negative(OxCtrlGet6ColorsAllSaturationAtMode(s(), p(), 2, &values)));
    EXPECT_EQ(values.value[0], 1);
    EXPECT_EQ(values.value[5], 6);
    EXPECT_EQ(OxCtrlGet6ColorsAllHueAtMode(s(), p(), 9, &values), 0x80000007u) << "past the records";
    // Lightness moves by the minimum of the live lightness range as callers see it.
    long maximum = 0, minimum = 0;
    ASSERT_EQ(OxCtrlGetRange6ColorsLightness(s(), p(), &maximum, &minimum), 0u);
    ASSERT_NE(minimum, 0);
    EXPECT_EQ(OxCtrlGet6ColorsAllLightnessAtMode(s(), p(), 2, &values), 0u);
    EXPECT_EQ(values.value[0], 0x20 + minimum);
    EXPECT_EQ(values.value[5], 0x25 + minimum);
    EXPECT_EQ(OxCtrlGet6ColorsAllLightnessAtMode(s(), p(), 3, &values), 0x80000007u) << "PRM197 has 4 records";
    double matrix[9] = {};
    ASSERT_EQ(OxCtrlGetColorMatrix32AtMode(s(), p(), 2, 1, &matrix), 0u);
    EXPECT_DOUBLE_EQ(matrix[0], -0.5);
    EXPECT_DOUBLE_EQ(matrix[1], 0.0);
    EXPECT_EQ(OxCtrlGetColorMatrix32AtMode(s(), p(), 3, 1, &matrix), 0x80000007u) << "past the records";
}

// The base monitor's modes: flavours 0x03, 0x06 and 0x10, presets 0, 1 and 4, features 1, 3, 0.
TEST_F(ModeSettings, FlavoursAndFeaturesOfTheModes) {
    load("base");
    const struct {
        unsigned int mode;
        std::vector<OxCtrlFlavor> flavours;
        OxCtrlFlavor preset;
        std::vector<signed char> features;  // flags 0 to 2
    } modes[] = {{0, {1, 2}, 1, {1, 0, 0}}, {1, {2, 3}, 2, {1, 1, 0}}, {2, {5}, 5, {0, 0, 0}}};
    for (const auto& c : modes) {
        SCOPED_TRACE(c.mode);
        std::vector<OxCtrlFlavor> flavours;
        OxCtrlFlavor f = 0;
        unsigned long index = 0;
        OxError rc = 0;
        while ((rc = OxCtrlEnumSupportedFlavor(s(), p(), c.mode, index++, &f)) == 0) flavours.push_back(f);
        EXPECT_EQ(rc, 0x8000000bu);
        EXPECT_EQ(flavours, c.flavours);
        EXPECT_EQ(OxCtrlGetPresetFlavor(s(), p(), c.mode, &f), 0u);
        EXPECT_EQ(f, c.preset);
        OXC_MODE_FEATURE feature{};
        EXPECT_EQ(OxCtrlGetSupportedFeature(s(), p(), c.mode, &feature), 0u);
        EXPECT_EQ(std::vector<signed char>(feature.flag, feature.flag + 3), c.features);
        EXPECT_EQ(feature.flag[31], 0);
    }
    OxCtrlFlavor f = 0;
    OXC_MODE_FEATURE feature{};
    EXPECT_EQ(OxCtrlEnumSupportedFlavor(s(), p(), 3, 0, &f), 0x8000000bu);
    EXPECT_EQ(OxCtrlGetPresetFlavor(s(), p(), 3, &f), 0x80000001u);
    EXPECT_EQ(OxCtrlGetSupportedFeature(s(), p(), 3, &feature), 0x80000001u);
    load("no-profile");
    EXPECT_EQ(OxCtrlEnumSupportedFlavor(s(), p(), 0, 0, &f), 0x80000007u);
    EXPECT_EQ(OxCtrlGetPresetFlavor(s(), p(), 0, &f), 0x80000007u);
    EXPECT_EQ(OxCtrlGetSupportedFeature(s(), p(), 0, &feature), 0x80000007u);
    EXPECT_EQ(bus.takeTranscript(), "") << "the mode profile answers without traffic";
}

// ZA115 at firmware 10004 keeps one skip row per port in its mode files; the ports are DP1,
// DVI1 and HDMI1 (30, 10, 20) here. Only the named port's row changes.
TEST_F(ModeSettings, ModeSkipRowOfOnePort) {
    loadText(R"({"extends": "za115-10004", "capability": {"tags": [{"tag": 66, "u32s": [768, 256, 512]}]}})");
    signed char before[3][12] = {};
    signed char* rows[3] = {before[0], before[1], before[2]};
    ASSERT_EQ(OxCtrlGetModeSkipAll(s(), p(), rows, 3, 12), 0u);
    signed char row[12] = {};
    ASSERT_EQ(OxCtrlGetModeSkipAtPort(s(), p(), 10, row, 12), 0u);
    EXPECT_EQ(std::vector<signed char>(row, row + 12), std::vector<signed char>(before[1], before[1] + 12));

    signed char skip[12] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    ASSERT_EQ(OxCtrlSetModeSkipAtPort(s(), p(), 10, skip, 12), 0u);
    signed char after[3][12] = {};
    signed char* out[3] = {after[0], after[1], after[2]};
    ASSERT_EQ(OxCtrlGetModeSkipAll(s(), p(), out, 3, 12), 0u);
    for (int port = 0; port < 3; ++port) {
        const signed char* expected = port == 1 ? skip : before[port];
        EXPECT_EQ(std::vector<signed char>(after[port], after[port] + 12), std::vector<signed char>(expected, expected + 12))
            << port;
    }

    m->clearTranscript();
    EXPECT_EQ(OxCtrlSetModeSkipAtPort(s(), p(), 40, skip, 12), 0x80000001u) << "not one of the ports";
    EXPECT_EQ(OxCtrlGetModeSkipAtPort(s(), p(), 10, nullptr, 12), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");

    // A table that cannot be read is not written.
    const Bytes record = m->fileRecord("MON613", 0);
    oxsim::Injection fault;
    fault.code = 0xff0200c3;
    fault.outcome = oxsim::Outcome::TransferFailure;
    fault.times = -1;
    m->inject(fault);
    signed char none[12] = {};
    EXPECT_TRUE(oxc::negative(OxCtrlSetModeSkipAtPort(s(), p(), 30, none, 12)));
    m->clearInjections();
    EXPECT_EQ(m->fileRecord("MON613", 0), record);
}

// The calibration colour mode of the shown input on ZA134 (modes 8 and 9 are colour modes 28
// and 29): by the port's position without a port-to-mode table, else by the table.
TEST_F(ModeSettings, CurrentCalibrationColourMode) {
    const struct {
        const char* capability;
        const char* port;
        OxError rc;
        OxCtrlLumaform mode;
    } cases[] = {
        {"", "00 00", 0, 28},
        {R"(, "capability": [{"tag": 66, "u32s": [768, 256, 512]}])", "00 01", 0, 29},
        {R"(, "capability": [{"tag": 66, "u32s": [768, 256, 512]}])", "00 02", 0, 30},
        {R"(, "capability": [{"tag": 83, "u32s": ["0x80300", "0x90100"]}])", "00 01", 0, 29},
        {R"(, "capability": [{"tag": 83, "u32s": ["0x80300", "0x90100"]}])", "00 03", 0, 28},
        {R"(, "capability": [{"tag": 83, "u32s": ["0x80300", "0x90100"]}])", "00 04", 0, 28},  // not listed: first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.capability) + c.port);
        loadText(std::string(R"({"extends": "za134", "items": [{"code": "0x71", "size": 2, "bytes": ")") + c.port +
                 R"("}])" + c.capability + "}");
        OxCtrlLumaform mode = -1;
        EXPECT_EQ(OxCtrlGetCurrentCalibrationFC(s(), p(), &mode), c.rc);
        EXPECT_EQ(mode, c.mode);
    }
    loadText(R"({"extends": "za134", "items": [{"code": "0x71", "size": 2, "bytes": "00 03"}]})");
    oxsim::Injection fault;
    fault.code = 0x71;
    fault.outcome = oxsim::Outcome::TransferFailure;
    m->inject(fault);
    OxCtrlLumaform mode = -1;
    EXPECT_TRUE(oxc::negative(OxCtrlGetCurrentCalibrationFC(s(), p(), &mode)));
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(OxCtrlGetCurrentCalibrationFC(s(), p(), nullptr), 0x80000001u);
}

TEST_F(ModeSettings, PanelRevisionFromTheProfile) {
    loadText(R"({"extends": "base", "capability": [{"tag": 3, "u16": "0x0204"}]})");
    EXPECT_EQ(OxCtrlGetPanelRevision(s(), p()), 0x0204);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(OxCtrlGetPanelRevision("NOSUCH01", p()), 0);
}

// The switch is item 0x4B, unless the current flavour is 2: then byte 0 of MON625 and, once that
// took it, of MON340.
TEST_F(ModeSettings, AutomaticBrightnessFollowsTheFlavour) {
    const std::string glowsteer = R"({"code": "0x4b", "bits": 8, "min": 0, "max": 1, "value": 0})";
    loadText(R"({"extends": "base", "items": [)" + glowsteer + "]}");
    EXPECT_EQ(OxCtrlSetGlowsteer(s(), p(), 5), 0u);
    EXPECT_EQ(m->value(0x4b), 1u);

    const auto za134 = [&](int flavour, const char* files) {
        loadText(R"({"extends": "za134", "items": [)" + glowsteer +
                 R"(, {"code": "0xff0000f2", "bits": 8, "min": 0, "max": 1, "value": )" + std::to_string(flavour - 1) +
                 R"(}], "modules": [{"module": "file-store", "page": 512, "atomic": true, "files": {)" + files + "}}]}");
    };
    const char* both = R"("MON625": {"size": 4, "count": 1, "fill": 0}, "MON340": {"size": 4, "count": 1, "fill": 0})";
    za134(2, both);
    EXPECT_EQ(OxCtrlSetGlowsteer(s(), p(), 1), 0u);
    EXPECT_EQ(m->fileRecord("MON625", 0), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(m->fileRecord("MON340", 0), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(m->sets(0x4b), 0u);

    za134(2, R"("MON340": {"size": 4, "count": 1, "fill": 0})");
    EXPECT_TRUE(oxc::negative(OxCtrlSetGlowsteer(s(), p(), 1)));
    EXPECT_EQ(m->fileRecord("MON340", 0), (Bytes{0, 0, 0, 0})) << "the second file waits for the first";

    za134(1, both);
    EXPECT_EQ(OxCtrlSetGlowsteer(s(), p(), 1), 0u);
    EXPECT_EQ(m->value(0x4b), 1u);
    EXPECT_EQ(m->fileRecord("MON625", 0), (Bytes{0, 0, 0, 0}));
}

}  // namespace

namespace {

// The corrected write hands back the base matrix's inverse as written to the last multi-matrix
// (ZA113: base diag(2, 1, 0.5), four matrices); other models write the matrix as given and hand
// back nothing.
TEST_F(ModeSettings, CorrectedMatrixWriteHandsBackTheWrittenInverse) {
    const double wanted[9] = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.75};
    const int untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    const struct {
        const char* model;
        unsigned short n;
        std::vector<int> written;
    } cases[] = {
        {"za113", 2, {1 << 28, 0, 0, 0, 1 << 29, 0, 0, 0, 1 << 30}},
        {"za113", 3, std::vector<int>(untouched, untouched + 9)},  // the last matrix carries it itself
        {"za112", 2, std::vector<int>(untouched, untouched + 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.n));
        load(c.model);
        int written[9];
        std::copy_n(untouched, 9, written);
        EXPECT_EQ(OxCtrlSetColorMatrixAdjustedForG5Bug32_c1(s(), p(), c.n, &wanted, &written), 0u);
        EXPECT_EQ(std::vector<int>(written, written + 9), c.written);
    }
}

}  // namespace
