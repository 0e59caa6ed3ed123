// Picture settings over simulated monitors: brightness and contrast as steps and fractions,
// colour temperature and gamma chosen from the profile's tables, the chromaticity of the
// primaries (items or EDID, judged by edid-decode), system chromaticity, luminance and the
// colour switches around a luminance update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "core/Timing.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

// Error codes have the top bit set, so they turn negative as a signed 32-bit number: 0x80000007
// does, 0 does not. Used where a test asks for a failure without fixing its code.
bool oxc_negative(OxError e) { return static_cast<int32_t>(e) < 0; }

// Fixture for one simulated monitor at a time. load describes it in JSON and lets the library find
// it, s and p address it in the calls, and next removes it before another is loaded. Tests compare
// what the library returns with the raw item values held by the monitor.
class Picture : public ::testing::Test {
protected:
    // Runs before the bus member is destroyed, so the library gives up its monitors while they
    // still exist.
    void TearDown() override { OxCtrlRelease(); }
    // The base monitor with extra items and capability tags (a tag given replaces its base tag).
    oxsim::Monitor& load(const std::string& items, const std::string& tags = "",
                         const std::string& more = "") {
        // The arguments are raw JSON pieces. The capability list is written only when tags are
        // given, and more is appended as further members of the top object, as the EDID test does
        // with "modules".
        std::string text = R"({"extends": "base", "items": [)" + items + "]";
        if (!tags.empty()) text += R"(, "capability": [)" + tags + "]";
        if (!more.empty()) text += ", " + more;
        oxsim::Monitor& m = bus.loadText(text + "}");
        // Exactly one monitor may be plugged in, which is why table-driven tests call next()
        // before loading again. The transcript is cleared after the search so that it holds just
        // the traffic of the calls under test.
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        bus.clearTranscript();
        return m;
    }
    // Release comes first, then the unplugging of what the bus holds; otherwise the next load
    // would not find a single monitor.
    void next() {
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
    }
    oxsim::Bus bus;
    const char* s = "OX000001";
    const char* p = "ZA000";
};

// The fraction is scaled to the item's 0 to 100 and rounded to the nearest step: 0.256 becomes 26.
// The negative fraction is refused without traffic and leaves the 100 of the case before it, so
// the order of the cases matters.
TEST_F(Picture, BrightnessAsFractionAndStep) {
    oxsim::Monitor& m = load("");
    struct Case {
        double fraction;
        OxError rc;
        uint64_t step;  // item 0x88 afterwards
    } cases[] = {{0.256, 0, 26}, {0.5, 0, 50}, {1.0, 0, 100}, {-0.1, 0x80000001u, 100}};
    for (const Case& c : cases) {
        bus.clearTranscript();
        EXPECT_EQ(OxCtrlSetBrightnessForPercentage(s, p, c.fraction), c.rc) << c.fraction;
        EXPECT_EQ(m.value(0x88), c.step) << c.fraction;
        if (c.rc != 0) {
            EXPECT_EQ(bus.takeTranscript(), "") << c.fraction;
        }
    }
    // Rounding is visible on the way back: 0.256 is stored as step 26 and read as 0.26.
    EXPECT_EQ(OxCtrlSetBrightnessForPercentage(s, p, 0.256), 0u);
    double fraction = 0;
    EXPECT_EQ(OxCtrlGetBrightnessForPercentage(s, p, &fraction), 0u);
    EXPECT_DOUBLE_EQ(fraction, 0.26);
    EXPECT_EQ(OxCtrlSetBrightnessForStep(s, p, 77), 0u);
    unsigned long step = 0;
    EXPECT_EQ(OxCtrlGetBrightnessForStep(s, p, &step), 0u);
    EXPECT_EQ(step, 77u);
    // The range calls hand out the maximum before the minimum.
    long max = -1, min = -1;
    EXPECT_EQ(OxCtrlGetRangeBrightnessForStep(s, p, &max, &min), 0u);
    EXPECT_EQ(max, 100);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(OxCtrlSupportedBrightness(s, p), 1);
    EXPECT_EQ(OxCtrlGetBrightnessForStep("NOPE0000", p, &step), 0x80000000u);
}

// The default is half the maximum, rounded down, as 255 gives 127. The exception is a maximum of
// 100, where the default is 100 itself.
TEST_F(Picture, ContrastDefaultStepWithoutProfileDefault) {
    struct Case {
        int max;
        long def;
    } cases[] = {{140, 70}, {100, 100}, {80, 40}, {255, 127}};
    for (const Case& c : cases) {
        load(R"({"code": "0x89", "bits": 16, "min": 0, "max": )" + std::to_string(c.max) +
             R"(, "value": 10})");
        long max = -1, min = -1, def = 0;
        EXPECT_EQ(OxCtrlGetRangeContrastForStep(s, p, &max, &min, &def), 0u) << c.max;
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(def, c.def) << c.max;
        EXPECT_EQ(OxCtrlSupportedContrast(s, p), 1);
        next();
    }
    // With the item removed from the base profile the range is unsupported and the support flag is
    // 0.
    load(R"({"code": "0x89", "remove": true})");
    long max = -1, min = -1, def = 0;
    EXPECT_EQ(OxCtrlGetRangeContrastForStep(s, p, &max, &min, &def), 0x80000007u);
    EXPECT_EQ(OxCtrlSupportedContrast(s, p), 0);
}

// Blue (0x8c) has limits of its own, 2 to 250, while the other two items have 0 to 255, so the
// result tells which item the range was taken from.
TEST_F(Picture, GainRangeIsTheBlueItemsAndSupportKeepsTheFlag) {
    const std::string gains = R"({"code": "0x8a", "bits": 16, "min": 0, "max": 255, "value": 1},
        {"code": "0x8b", "bits": 16, "min": 0, "max": 255, "value": 1},
        {"code": "0x8c", "bits": 16, "min": 2, "max": 250, "value": 1})";
    load(gains);
    long max = -1, min = -1;
    EXPECT_EQ(OxCtrlGetRangeGain(s, p, &max, &min), 0u);
    EXPECT_EQ(max, 250);
    EXPECT_EQ(min, 2);
    EXPECT_EQ(OxCtrlSetGain(s, p, 99, 1), 0u);
    unsigned long value = 0;
    EXPECT_EQ(OxCtrlGetGain(s, p, &value, 1), 0u);
    EXPECT_EQ(value, 99u);
    // The colour argument 3 is refused, while 1 was written and read back above.
    EXPECT_EQ(OxCtrlGetGain(s, p, &value, 3), 0x80000000u);
    next();
    // Without blue gain the range fails while the support flag stays as green left it.
    load(R"({"code": "0x8a", "bits": 16, "min": 0, "max": 255, "value": 1},
            {"code": "0x8b", "bits": 16, "min": 0, "max": 255, "value": 1})");
    EXPECT_EQ(OxCtrlGetRangeGain(s, p, &max, &min), 0x80000000u);
    EXPECT_EQ(OxCtrlSupportedGain(s, p), 0);
}

// Colour-temperature mask 0x0F: native, 4000, 4500 and 5000 K as codes 0 to 3.
TEST_F(Picture, ColourTemperatureNearestTableCode) {
    // The code is the position in the table. 4600 goes to 4500 K (code 2), and 4750, halfway
    // between 4500 and 5000, takes the lower one. 9000 ends at the last entry, 0 picks native, and
    // 3000 goes to 4000 K because that is nearer than native's 0.
    oxsim::Monitor& m = load(R"({"code": "0x00", "bits": 16, "min": 0, "max": 3, "value": 1})",
                             R"({"tag": 6, "u32": "0x0f"})");
    struct Case {
        unsigned long kelvin;
        uint64_t code;
    } cases[] = {{4600, 2}, {4750, 2}, {9000, 3}, {0, 0}, {3000, 1}, {4000, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlSetColorTemperature(s, p, c.kelvin), 0u) << c.kelvin;
        EXPECT_EQ(m.value(0x00), c.code) << c.kelvin;
    }
    // The code is put into the monitor directly, so the read is checked apart from the write: code
    // 2 is 4500 K.
    m.setValue(0x00, 2);
    unsigned long kelvin = 0;
    EXPECT_EQ(OxCtrlGetColorTemperature(s, p, &kelvin), 0u);
    EXPECT_EQ(kelvin, 4500u);
    unsigned long listed = 0;
    // The list is numbered from 0, so index 1 is 4000 K and index 4 is just past the four entries.
    EXPECT_EQ(OxCtrlEnumColorTemperature(s, p, 1, &listed), 0u);
    EXPECT_EQ(listed, 4000u);
    EXPECT_EQ(OxCtrlEnumColorTemperature(s, p, 4, &listed), 0x8000000bu);
    // The index calls are unsupported on this monitor; ColourTemperatureIndexInKelvin loads
    // 0xff0100df, through which they work.
    OxCtrlColorTemperatureIndex index = 7;
    EXPECT_EQ(OxCtrlGetColorTemperatureIndex(s, p, &index), 0x80000007u);
    EXPECT_EQ(OxCtrlSetColorTemperatureIndex(s, p, 6500), 0x80000007u);
}

// An empty table leaves nothing to choose: a clear refusal and no traffic.
TEST_F(Picture, EmptyTablesSendNothing) {
    // Both items exist, so the refusals can come only from the tables, whose masks are all set to
    // zero here.
    load(R"({"code": "0x00", "bits": 16, "min": 0, "max": 3, "value": 1},
            {"code": "0x70", "bits": 8, "min": 0, "max": 255, "value": 1})",
         R"({"tag": 6, "u32": 0}, {"tag": 14, "u16": 0}, {"tag": 42, "u32": 0})");
    EXPECT_EQ(OxCtrlSetColorTemperature(s, p, 6500), 0x80000007u);
    EXPECT_EQ(OxCtrlSetGamma(s, p, 2.2), 0x80000007u);
    EXPECT_EQ(bus.takeTranscript(), "");
}

// Raw values 0 and 0xfffd are no temperatures and are told apart by adding 0x10000000: 0xfffd
// reads as 0x1000fffd. Other values pass as plain Kelvin, such as 6500 or 9300.
TEST_F(Picture, ColourTemperatureIndexInKelvin) {
    oxsim::Monitor& m =
        load(R"({"code": "0xff0100df", "bits": 16, "min": 0, "max": 65535, "value": 6500})");
    struct Case {
        uint64_t raw;
        OxCtrlColorTemperatureIndex index;
    } reads[] = {{6500, 6500}, {0, 0x10000000}, {0xfffd, 0x1000fffd}};
    for (const Case& c : reads) {
        m.setValue(0xff0100df, c.raw);
        OxCtrlColorTemperatureIndex index = 0;
        EXPECT_EQ(OxCtrlGetColorTemperatureIndex(s, p, &index), 0u);
        EXPECT_EQ(index, c.index) << c.raw;
    }
    // The same mapping backwards: the marker is taken off before the value is stored.
    const Case writes[] = {{0, 0x10000000}, {0xfffd, 0x1000fffd}, {9300, 9300}};
    for (const Case& c : writes) {
        EXPECT_EQ(OxCtrlSetColorTemperatureIndex(s, p, c.index), 0u);
        EXPECT_EQ(m.value(0xff0100df), c.raw) << c.index;
    }
    bus.clearTranscript();
    // A plain 0 is refused before any traffic; raw 0 is reached through 0x10000000.
    EXPECT_EQ(OxCtrlSetColorTemperatureIndex(s, p, 0), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
    // Kelvin directly, no table involved.
    EXPECT_EQ(OxCtrlSetColorTemperature(s, p, 5100), 0u);
    EXPECT_EQ(m.value(0xff0100df), 5100u);
}

// Gamma mask 0x803C: 1.8, 2.0, 2.2, 2.4 (codes 2 to 5) and the fixed curve (255, -1).
TEST_F(Picture, GammaChosenFromTheTable) {
    // The nearest entry wins: 2.25 goes to 2.2 (code 4), 2.1 between two entries goes to 2.0 (code
    // 3), and values outside the table end at 1.8 or 2.4. The request -1.0 selects the fixed curve
    // rather than the lowest gamma.
    oxsim::Monitor& m = load(R"({"code": "0x70", "bits": 8, "min": 0, "max": 255, "value": 0})",
                             R"({"tag": 14, "u16": "0x803c"})");
    struct Case {
        double gamma;
        uint64_t code;
    } cases[] = {{2.25, 4}, {3.0, 5}, {-1.0, 255}, {1.0, 2}, {2.1, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlSetGamma(s, p, c.gamma), 0u) << c.gamma;
        EXPECT_EQ(m.value(0x70), c.code) << c.gamma;
    }
    // Reading is not limited to the profile's mask: code 10 is outside it and still gives -4.0.
    // Code 99 has no gamma, and the call succeeds while leaving the 7.0 that was put in
    // beforehand.
    struct Read {
        uint64_t code;
        OxError rc;
        double gamma;
    } reads[] = {{4, 0, 2.2}, {255, 0, -1.0}, {10, 0, -4.0}, {99, 0, 7.0}};
    for (const Read& r : reads) {
        m.setValue(0x70, r.code);
        double gamma = 7.0;
        EXPECT_EQ(OxCtrlGetGamma(s, p, &gamma), r.rc) << r.code;
        EXPECT_NEAR(gamma, r.gamma, 1e-12) << r.code;
    }
    // In the low range the index is the code plus one: the first entry, code 2, is listed as index
    // 3, and index 5 is stored as 4. The values 255 and 208 are the same on both sides. Index 0
    // would lie below code 0 and is refused.
    OxCtrlGammaIndex index = 0;
    EXPECT_EQ(OxCtrlEnumGammaIndex(s, p, 0, &index), 0u);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(OxCtrlEnumGammaIndex(s, p, 4, &index), 0u);
    EXPECT_EQ(index, 255);
    EXPECT_EQ(OxCtrlSetGammaIndex(s, p, 208), 0u);
    EXPECT_EQ(m.value(0x70), 208u);
    EXPECT_EQ(OxCtrlSetGammaIndex(s, p, 5), 0u);
    EXPECT_EQ(m.value(0x70), 4u);
    EXPECT_EQ(OxCtrlGetGammaIndex(s, p, &index), 0u);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(OxCtrlSetGammaIndex(s, p, 0), 0x80000001u);
}

// Red, green, blue and white in this order, each as two little-endian words x and y in units of
// 1/10000: 00 19 is 6400, so red x = 0.64, and e4 0c is 3300, so red y = 0.33.
const char* const kChromaticityItems = R"(
    {"code": "0x44", "size": 4, "bytes": "00 19 e4 0c"},
    {"code": "0x45", "size": 4, "bytes": "b8 0b 70 17"},
    {"code": "0x46", "size": 4, "bytes": "dc 05 58 02"},
    {"code": "0x47", "size": 4, "bytes": "37 0c da 0c"})";

// With the chromaticity items all four reads must pass; a failing one is the answer.
TEST_F(Picture, RGBWChromaticitiesFromTheItems) {
    load(kChromaticityItems);
    PrimaryColours colours{};
    EXPECT_EQ(OxCtrlGetRGBWChromaticities(s, p, &colours), 0u);
    EXPECT_DOUBLE_EQ(colours.red.x, 0.64);
    EXPECT_DOUBLE_EQ(colours.green.y, 0.6);
    EXPECT_DOUBLE_EQ(colours.blue.x, 0.15);
    EXPECT_DOUBLE_EQ(colours.white.y, 0.329);
    // One transfer failure on the blue item. The call must report it, and white, which comes after
    // blue, stays at the zero it was initialised with.
    bus.monitor(0).inject({0x46, oxsim::Outcome::TransferFailure, 1});
    PrimaryColours partial{};
    EXPECT_TRUE(oxc_negative(OxCtrlGetRGBWChromaticities(s, p, &partial)));
    EXPECT_EQ(partial.white.x, 0.0);
}

// Without the chromaticity items the four points come from the EDID; edid-decode judges them.
TEST_F(Picture, RGBWChromaticitiesFromTheEdidAgreeWithEdidDecode) {
    // Each EDID file of the simulator is decoded by the external tool and loaded as block 0 of a
    // monitor, and the library's four points are compared with the tool's printed ones.
    const std::string dir = oxsim::Bus::edidDir();
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") files.push_back(name);
        }
        closedir(d);
    }
    // Without any file the loop below would judge nothing.
    ASSERT_FALSE(files.empty());
    // Matches lines such as "Red : 0.6396, 0.3300" with leading blanks and captures the colour
    // name and both coordinates.
    const std::regex chroma(R"(^\s+(Red|Green|Blue|White)\s*: ([\d.]+), ([\d.]+)$)");
    int judged = 0;
    for (const std::string& file : files) {
        // The tool's error output is dropped; a file it cannot decode simply yields fewer than
        // four matching lines.
        std::istringstream lines(runCommand("edid-decode '" + dir + "/" + file + "' 2>/dev/null"));
        double expect[4][2] = {};
        int seen = 0;
        std::string line;
        std::smatch mt;
        while (std::getline(lines, line)) {
            // The base block's colour characteristics come first; later blocks may repeat them.
            if (seen == 4 || !std::regex_match(line, mt, chroma)) continue;
            // The row follows the printed name and not the order of the lines; it has to agree
            // with the order of the pointers in got.
            const int k = mt[1] == "Red" ? 0 : mt[1] == "Green" ? 1 : mt[1] == "Blue" ? 2 : 3;
            expect[k][0] = std::stod(mt[2]);
            expect[k][1] = std::stod(mt[3]);
            ++seen;
        }
        // No full set of points from the tool means nothing to compare. Nothing has been loaded
        // yet for this file, so next() is not needed before going on.
        if (seen != 4) continue;
        load("", "", R"("modules": [{"module": "edid", "blocks": {"0": ")" + file + R"("}}])");
        PrimaryColours colours{};
        ASSERT_EQ(OxCtrlGetRGBWChromaticities(s, p, &colours), 0u) << file;
        const colour* got[] = {&colours.red, &colours.green, &colours.blue, &colours.white};
        // edid-decode prints the 10-bit coordinates cut to four decimals.
        auto four = [](double v) { return static_cast<long>(std::floor(v * 10000 + 1e-9)); };
        // The tool's number is already cut, so it is only brought back to a whole number; lround
        // absorbs the error of parsing the decimal text. For example 655/1024 = 0.63964... is cut
        // to 6396 by the one lambda, and the printed 0.6396 becomes 6396 by the other.
        auto printed = [](double v) { return std::lround(v * 10000); };
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(four(got[k]->x), printed(expect[k][0])) << file << " point " << k;
            EXPECT_EQ(four(got[k]->y), printed(expect[k][1])) << file << " point " << k;
        }
        ++judged;
        next();
    }
    // Counts the files really compared, so the test fails when the tool is absent or its output no
    // longer matches the pattern.
    EXPECT_GT(judged, 10);
}

// A record is 16 bytes: four points of two little-endian words in 1/10000. The 48-byte item holds
// three of them, which gives the count of 3.
TEST_F(Picture, SystemChromaticityRecords) {
    const std::string record = "00 19 e4 0c b8 0b 70 17 dc 05 58 02 37 0c da 0c";
    oxsim::Monitor& m = load(R"({"code": "0xff010050", "size": 16, "bytes": ")" + record + R"("},
        {"code": "0xff01011f", "size": 48, "bytes": ")" + record + " " + record + " " + record +
                             R"("})");
    PrimaryColours one{};
    EXPECT_EQ(OxCtrlGetSystemChromaticity(s, p, &one), 0u);
    EXPECT_DOUBLE_EQ(one.red.x, 0.64);
    EXPECT_DOUBLE_EQ(one.white.x, 0.3127);
    EXPECT_EQ(OxCtrlGetSystemChromaticityAllCount(s, p), 3u);
    PrimaryColours all[3] = {};
    EXPECT_EQ(OxCtrlGetSystemChromaticityAll(s, p, all, 3), 0u);
    EXPECT_DOUBLE_EQ(all[2].blue.y, 0.06);
    bus.clearTranscript();
    // Room for two records is too little for three. The call is refused before the item is read,
    // as the read count shows.
    EXPECT_EQ(OxCtrlGetSystemChromaticityAll(s, p, all, 2), 0x80000001u);
    EXPECT_EQ(bus.monitor(0).gets(0xff01011f), 0u);
    // Coordinates are rounded to the nearest 1/10000 and not cut: 0.31276 is stored as 3128.
    struct Case {
        double x;
        uint16_t word;
    } rounding[] = {{0.31271, 3127}, {0.31276, 3128}};
    for (const Case& c : rounding) {
        one.white.x = c.x;
        EXPECT_EQ(OxCtrlSetSystemChromaticity(s, p, one), 0u);
        // White is the fourth point, so its x is the word at bytes 12 and 13, low byte first.
        const oxsim::Bytes b = m.bytes(0xff010050);
        EXPECT_EQ(b[12] | b[13] << 8, c.word) << c.x;
    }
}

// The first word is the luminance, 78 00 for 120 and 50 00 for 80. The four-byte form has the
// status in its second word; the eight-byte form takes it from 0xff01010c and leaves it alone
// without that item. A size of 6 is neither form and is unsupported.
TEST_F(Picture, CandelaInBothBlockForms) {
    struct Case {
        const char* items;
        OxError rc;
        double value;
        OxCtrlStatus status;
    } cases[] = {
        {R"({"code": "0xff010065", "size": 4, "bytes": "78 00 01 00"})", 0, 120, 0x80000000u},
        {R"({"code": "0xff010065", "size": 4, "bytes": "78 00 ff ff"})", 0, 120, 0x80000009u},
        {R"({"code": "0xff010065", "size": 4, "bytes": "78 00 02 00"})", 0, 120, 0x12345678u},
        {R"({"code": "0xff010065", "size": 8, "bytes": "50 00 20 00 58 02"},
            {"code": "0xff01010c", "bits": 8, "min": 0, "max": 255, "value": 0})", 0, 80, 0},
        {R"({"code": "0xff010065", "size": 8, "bytes": "50 00 20 00 58 02"})", 0, 80, 0x12345678u},
        {R"({"code": "0xff010065", "size": 6, "bytes": "50 00"})", 0x80000007u, -1, 0x12345678u},
    };
    for (const Case& c : cases) {
        load(c.items);
        double value = -1;
        // A value that no status has, so that the cases expecting it prove the output was not
        // written: the second word 2, for instance, maps to no status.
        OxCtrlStatus status = 0x12345678u;
        EXPECT_EQ(OxCtrlGetCandela(s, p, &value, &status), c.rc) << c.items;
        EXPECT_EQ(value, c.value) << c.items;
        EXPECT_EQ(status, c.status) << c.items;
        next();
    }
    // 119.5 is rounded to 120, and the write sends zeros in the rest of the block.
    oxsim::Monitor& m = load(R"({"code": "0xff010065", "size": 8, "bytes": "50 00 00 00 20 00 58 02"})");
    EXPECT_EQ(OxCtrlSetCandela(s, p, 119.5), 0u);
    EXPECT_EQ(m.bytes(0xff010065), (oxsim::Bytes{0x78, 0, 0, 0, 0, 0, 0, 0}));
    // The simulated block now holds the zeros just written, so the limits are put back before the
    // range is read: 0x20 = 32 at byte 4 is the minimum and 0x0258 = 600 at byte 6 the maximum.
    m.setBytes(0xff010065, {0x50, 0, 0, 0, 0x20, 0, 0x58, 0x02});
    double max = 0, min = 0, step = 0;
    EXPECT_EQ(OxCtrlGetRangeCandela(s, p, &max, &min, &step), 0u);
    EXPECT_EQ(max, 600);
    EXPECT_EQ(min, 32);
    EXPECT_EQ(step, 1);
    next();
    // With the four-byte form the range has an item of its own, three words for minimum, maximum
    // and step: 32, 600 and 1.
    load(R"({"code": "0xff010065", "size": 4, "bytes": "78 00 00 00"},
            {"code": "0xff010066", "size": 6, "bytes": "20 00 58 02 01 00"})");
    // Cleared because the expected range equals the previous one and old values would pass
    // unnoticed.
    max = min = step = 0;
    EXPECT_EQ(OxCtrlGetRangeCandela(s, p, &max, &min, &step), 0u);
    EXPECT_EQ(max, 600);
    EXPECT_EQ(min, 32);
    EXPECT_EQ(step, 1);
}

// The start values of 0xff010052 and 0xff0100b0 are the opposite of what disabling leaves behind,
// so a switch that was not written shows in the tests below.
const char* const kSwitches = R"(
    {"code": "0xff010052", "bits": 8, "min": 0, "max": 1, "value": 0},
    {"code": "0xff020049", "bits": 8, "min": 0, "max": 1, "value": 0},
    {"code": "0xff0100b0", "bits": 8, "min": 0, "max": 1, "value": 1})";

// Disabling hands out an opaque record that is then passed to the restore call. In between
// 0xff010052 is 1 and 0xff0100b0 is 0; afterwards both have their loaded values again.
TEST_F(Picture, CandelaUpdateSwitchesColourOffAndBack) {
    oxsim::Monitor& m = load(kSwitches);
    void* state = nullptr;
    ASSERT_EQ(OxCtrlDisableColorForCandelaUpdate(s, p, &state), 0u);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(m.value(0xff010052), 1u);
    EXPECT_EQ(m.value(0xff0100b0), 0u);
    EXPECT_EQ(OxCtrlRestoreDisableColorForCandelaUpdate(s, p, state), 0u);
    EXPECT_EQ(m.value(0xff010052), 0u);
    EXPECT_EQ(m.value(0xff0100b0), 1u);
}

// A 3D LUT that cannot be switched off ends the update: colour disabling is put back and the
// failure returned, with no record left to the caller.
TEST_F(Picture, CandelaUpdateStopsWhenTheLutSwitchFails) {
    oxsim::Monitor& m = load(kSwitches);
    // Refuses one write of the LUT switch; the direction keeps the fault from being used up by a
    // read.
    m.inject({0xff0100b0, oxsim::Outcome::Refused, 1, -1, oxsim::Direction::Set});
    void* state = nullptr;
    EXPECT_TRUE(oxc_negative(OxCtrlDisableColorForCandelaUpdate(s, p, &state)));
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(m.value(0xff010052), 0u);
    EXPECT_EQ(m.value(0xff0100b0), 1u);
}

// The paced models wait 6000 ms after switching colour processing off; others do not wait.
TEST_F(Picture, CandelaUpdateWaitsOnPacedModels) {
    std::vector<long long> waits;
    // Replaces the library's waiting by a recorder of the requested microseconds, so the six
    // seconds are checked without being spent.
    oxc::timing::install([&](std::chrono::microseconds d) { waits.push_back(d.count()); }, nullptr);
    struct Case {
        const char* model;
        const char* serial;
        const char* product;
        std::vector<long long> waits;
    } cases[] = {{"za117", "ZA117001", "ZA117", {6000000}}, {"base", "OX000001", "ZA000", {}}};
    // Loaded directly instead of through load(), because the model, serial and product change from
    // case to case.
    for (const Case& c : cases) {
        bus.loadText(std::string(R"({"extends": ")") + c.model + R"(", "items": [)" + kSwitches + "]}");
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        // Drops any wait requested while the monitor was being found, so the list holds those of
        // the disable call alone.
        waits.clear();
        void* state = nullptr;
        EXPECT_EQ(OxCtrlDisableColorForCandelaUpdate(c.serial, c.product, &state), 0u) << c.model;
        EXPECT_EQ(waits, c.waits) << c.model;
        EXPECT_EQ(OxCtrlRestoreDisableColorForCandelaUpdate(c.serial, c.product, state), 0u) << c.model;
        next();
    }
    // The recorder refers to the local vector and must be taken out before that goes out of scope.
    oxc::timing::install(nullptr, nullptr);
}

// The gamut index is the stored value plus one: 2 reads as 3, index 1 is stored as 0, and index 0
// has nothing to map to and is refused.
TEST_F(Picture, GamutMenuLuminancesAndCalibrationCopy) {
    oxsim::Monitor& m = load(R"({"code": "0xff01004f", "bits": 8, "min": 0, "max": 5, "value": 2},
        {"code": "0xff01010b", "size": 6, "bytes": "64 00 e8 03 10 27"},
        {"code": "0xff0100a5", "size": 2, "bytes": "ff ff"})");
    OxCtrlGamutIndex gamut = 0;
    EXPECT_EQ(OxCtrlGetGamutIndex(s, p, &gamut), 0u);
    EXPECT_EQ(gamut, 3);
    EXPECT_EQ(OxCtrlSetGamutIndex(s, p, 1), 0u);
    EXPECT_EQ(m.value(0xff01004f), 0u);
    EXPECT_EQ(OxCtrlSetGamutIndex(s, p, 0), 0x80000001u);
    // Six bytes make three little-endian words: 100, 1000 and 10000. The caller's array may be
    // larger, and the entries past the third keep their zeros.
    EXPECT_EQ(OxCtrlGetCandelaOSDRangeHDRCount(s, p), 3u);
    double values[10] = {};
    EXPECT_EQ(OxCtrlGetCandelaOSDRangeHDR(s, p, values, 10), 0u);
    EXPECT_EQ(values[2], 10000.0);
    EXPECT_EQ(values[3], 0.0);
    EXPECT_EQ(OxCtrlGetCandelaOSDRangeHDR(s, p, nullptr, 10), 0x80000001u);
    // The pair of ports is turned into two bytes: 20 to 52 gives 00 02 and 11 to 21 gives 01 00.
    // Port 30 is unsupported as a source, and the block must still hold the bytes of the copy
    // before it.
    struct Case {
        OxCtrlInputPort from, to;
        OxError rc;
        oxsim::Bytes block;
    } copies[] = {{20, 52, 0, {0, 2}}, {11, 21, 0, {1, 0}}, {30, 20, 0x80000007u, {1, 0}}};
    for (const Case& c : copies) {
        EXPECT_EQ(OxCtrlCopyCalibrationData(s, p, c.from, c.to), c.rc) << c.from << " " << c.to;
        EXPECT_EQ(m.bytes(0xff0100a5), c.block) << c.from << " " << c.to;
    }
}

TEST_F(Picture, SwitchesSharpnessAndBrightnessTable) {
    oxsim::Monitor& m = load(R"({"code": "0x6a", "bits": 8, "min": 0, "max": 6, "value": 3},
        {"code": "0xff010056", "bits": 8, "min": 0, "max": 1, "value": 0},
        {"code": "0xff010077", "bits": 8, "min": 0, "max": 1, "value": 0},
        {"code": "0xff0100fd", "bits": 8, "min": 0, "max": 1, "value": 0},
        {"code": "0xff01012c", "size": 40, "bytes": "01 00 02 00 03 00"})");
    // The setters share one signature, so a table can drive them. Argument 2 shows how they
    // differ: hybrid gamma stores 1 for it, whereas the sub-pixel drive stores 0 for 2 and 1 for
    // 1.
    struct Case {
        OxError (*set)(const char*, const char*, signed char);
        oxsim::ItemCode item;
        signed char argument;
        uint64_t written;
    } switches[] = {
        {OxCtrlSetHybridGammaTXM, 0xff010077, 2, 1},
        {OxCtrlSetSubPixelDriveSetting, 0xff010056, 2, 0},
        {OxCtrlSetSubPixelDriveSetting, 0xff010056, 1, 1},
        {OxCtrlSetMonochromeConversion, 0xff0100fd, 1, 1},
    };
    for (const Case& c : switches) {
        EXPECT_EQ(c.set(s, p, c.argument), 0u) << c.item;
        EXPECT_EQ(m.value(c.item), c.written) << c.item << " " << int(c.argument);
    }
    // The item's 0 to 6 is centred on 3, so -3 is stored as 0 and reads back as -3. The value 4
    // would need 7 and is refused.
    EXPECT_EQ(OxCtrlSetSharpnessNC2(s, p, -3), 0u);
    EXPECT_EQ(m.value(0x6a), 0u);
    EXPECT_EQ(OxCtrlSetSharpnessNC2(s, p, 4), 0x80000001u);
    int sharpness = 9;
    EXPECT_EQ(OxCtrlGetSharpnessNC2(s, p, &sharpness), 0u);
    EXPECT_EQ(sharpness, -3);
    unsigned int count = 0;
    bus.clearTranscript();
    // A null array asks for the size alone: 40 bytes of two-byte words are 20 entries, answered
    // without traffic.
    EXPECT_EQ(OxCtrlGetBrightnessTable(s, p, nullptr, &count), 0u);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(bus.takeTranscript(), "");
    unsigned int values[2] = {};
    // On input count is the room in the array. Two entries are filled although the monitor has 20,
    // and the second word is 2.
    count = 2;
    EXPECT_EQ(OxCtrlGetBrightnessTable(s, p, values, &count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[1], 2u);
}

// Kinds 0, 1 and 2 are the three little-endian words of 0xb7: 16, 32 and 48. Kind 4 is refused and
// leaves the -1.
TEST_F(Picture, BlackLevelOfEachKind) {
    oxsim::Monitor& m = load(R"({"code": "0xb7", "size": 6, "bytes": "10 00 20 00 30 00"},
        {"code": "0xff0100cd", "bits": 16, "min": 0, "max": 4095, "value": 1023})");
    struct Case {
        OxCtrlBlackLevelKind kind;
        OxError rc;
        long value;
    } reads[] = {{0, 0, 16}, {1, 0, 32}, {2, 0, 48}, {4, 0x80000000u, -1}};
    for (const Case& c : reads) {
        long value = -1;
        EXPECT_EQ(OxCtrlGetBlackLevel(s, p, &value, c.kind), c.rc) << c.kind;
        EXPECT_EQ(value, c.value) << c.kind;
    }
    // Writing one kind replaces its word and keeps the other two: 0x1234 lands as 34 12 in the
    // last two bytes.
    EXPECT_EQ(OxCtrlSetBlackLevel(s, p, 0x1234, 2), 0u);
    EXPECT_EQ(m.bytes(0xb7), (oxsim::Bytes{0x10, 0, 0x20, 0, 0x34, 0x12}));
    long max = 0, min = -1;
    EXPECT_EQ(OxCtrlGetRangeBlackLevel(s, p, 1, &max, &min), 0u);
    EXPECT_EQ(max, 1023);
    EXPECT_EQ(OxCtrlSupportedBlackLevel(s, p, 1), 1);
    EXPECT_EQ(OxCtrlSupportedBlackLevel(s, p, 5), 0);
}

// Lightness 0..100 on the monitor, -50..50 for the caller.
TEST_F(Picture, SixColourLightnessCentred) {
    // The centre is 50: the red byte 0x3c = 60 reads as 10, and yellow -20 is stored as 30 in the
    // last byte while the other colours keep theirs.
    oxsim::Monitor& m = load(R"({"code": "0xff00007f", "size": 6, "min": 0, "max": 100, "bytes": "3c 32 32 32 32 32"})");
    long max = 0, min = 0;
    EXPECT_EQ(OxCtrlGetRange6ColorsLightness(s, p, &max, &min), 0u);
    EXPECT_EQ(max, 50);
    EXPECT_EQ(min, -50);
    long red = 0;
    EXPECT_EQ(OxCtrlGetRedLightness(s, p, &red), 0u);
    EXPECT_EQ(red, 10);
    EXPECT_EQ(OxCtrlSetYellowLightness(s, p, -20), 0u);
    EXPECT_EQ(m.bytes(0xff00007f), (oxsim::Bytes{60, 50, 50, 50, 50, 30}));
    OXC_6COLORS_VALUE all{};
    EXPECT_EQ(OxCtrlGet6ColorsAllLightness(s, p, &all), 0u);
    // Yellow was written earlier in this test; after clearing, the count of writes must stay at 0.
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSet6ColorsAllLightness(s, p, all), 0u);  // the monitor's own values: not sent
    EXPECT_EQ(m.sets(0xff00007f), 0u);
    EXPECT_EQ(OxCtrlSupported6ColorsLightness(s, p), 1);
}

// Hue 0..100 and saturation 0..255 on the monitor; the seventh hue item 0..20.
constexpr const char* kSixColourItems = R"({"code": "0x25", "bits": 8, "min": 0, "max": 100, "value": 60},
        {"code": "0x2b", "bits": 8, "min": 0, "max": 255, "value": 100},
        {"code": "0x26", "bits": 8, "min": 0, "max": 100, "value": 60},
        {"code": "0x2c", "bits": 8, "min": 0, "max": 255, "value": 100},
        {"code": "0x27", "bits": 8, "min": 0, "max": 100, "value": 60},
        {"code": "0x2d", "bits": 8, "min": 0, "max": 255, "value": 100},
        {"code": "0x28", "bits": 8, "min": 0, "max": 100, "value": 60},
        {"code": "0x2e", "bits": 8, "min": 0, "max": 255, "value": 100},
        {"code": "0x29", "bits": 8, "min": 0, "max": 100, "value": 60},
        {"code": "0x2f", "bits": 8, "min": 0, "max": 255, "value": 100},
        {"code": "0x2a", "bits": 8, "min": 0, "max": 100, "value": 60},
        {"code": "0x30", "bits": 8, "min": 0, "max": 255, "value": 100},
        {"code": "0x49", "bits": 8, "min": 0, "max": 20, "value": 5})";

// Hue is centred on 50 and saturation on 128, so raw 100 reads as -28 and the range is -128 to
// 127. The seventh hue item is centred on 10, so its raw 5 reads as -5.
TEST_F(Picture, SixColourHueAndSaturationCentred) {
    oxsim::Monitor& m = load(kSixColourItems);
    // The last argument of the range calls chooses the seventh item instead of the six colours;
    // the calls for values reach the same item through index 6.
    struct Range {
        OxError (*get)(const char*, const char*, long*, long*, signed char);
        signed char seventh;
        long max, min;
    } ranges[] = {{OxCtrlGetRange6ColorsHue, 0, 50, -50},
                  {OxCtrlGetRange6ColorsSaturation, 0, 127, -128},
                  {OxCtrlGetRange6ColorsHue, 1, 10, -10}};
    for (const Range& r : ranges) {
        long max = 0, min = 0;
        EXPECT_EQ(r.get(s, p, &max, &min, r.seventh), 0u);
        EXPECT_EQ(max, r.max);
        EXPECT_EQ(min, r.min);
    }
    long value = 0;
    EXPECT_EQ(OxCtrlGet6ColorsHue(s, p, &value, 2), 0u);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(OxCtrlGet6ColorsHue(s, p, &value, 6), 0u);  // the seventh item
    EXPECT_EQ(value, -5);
    EXPECT_EQ(OxCtrlGet6ColorsSaturation(s, p, &value, 0), 0u);
    EXPECT_EQ(value, -28);
    // Index 5 is the sixth hue item, 0x2a: 50 - 20 = 30. Index 1 of the saturation is 0x2c: 128 +
    // 27 = 155.
    EXPECT_EQ(OxCtrlSet6ColorsHue(s, p, -20, 5), 0u);
    EXPECT_EQ(m.value(0x2a), 30u);
    EXPECT_EQ(OxCtrlSet6ColorsSaturation(s, p, 27, 1), 0u);
    EXPECT_EQ(m.value(0x2c), 155u);
    // Index 6 was the last one, so 7 is refused.
    EXPECT_EQ(OxCtrlGet6ColorsHue(s, p, &value, 7), 0x80000000u);
    EXPECT_EQ(OxCtrlSupported6ColorsHue(s, p, 0), 1);
    EXPECT_EQ(OxCtrlSupported6ColorsSaturation(s, p, 1), 0);  // no seventh saturation item
}

// Each named colour reaches its own item; the centre is half the raw span, (max - min) / 2.
TEST_F(Picture, SixColourHue2AndSaturation2PerColour) {
    // This form differs from the indexed one in the saturation centre: 255 / 2 rounded down is 127
    // and not 128.
    oxsim::Monitor& m = load(kSixColourItems);
    long value = 0;
    EXPECT_EQ(OxCtrlGetGreenHue2(s, p, &value), 0u);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(OxCtrlSetYellowHue2(s, p, -20), 0u);
    EXPECT_EQ(m.value(0x2a), 30u);
    // 127 + 27 = 154, where the indexed call stores 155 for the same argument.
    EXPECT_EQ(OxCtrlSetCyanSaturation2(s, p, 27), 0u);
    EXPECT_EQ(m.value(0x2e), 154u);
    // Six different values, so a colour sent to another one's item shows: each is stored as 50
    // plus its own number, 51 to 56.
    const OXC_6COLORS_VALUE hues{{1, 2, 3, 4, 5, 6}};  // red, green, blue, cyan, magenta, yellow
    EXPECT_EQ(OxCtrlSet6ColorsAllHue2(s, p, hues), 0u);
    const struct {
        oxsim::ItemCode code;
        uint64_t raw;
    } written[] = {{0x25, 51}, {0x26, 52}, {0x27, 53}, {0x28, 54}, {0x29, 55}, {0x2a, 56}};
    for (const auto& w : written) EXPECT_EQ(m.value(w.code), w.raw) << std::hex << w.code;
    // Red still has its loaded 100, which is -27 about the centre 127; cyan returns the 27 set
    // above.
    OXC_6COLORS_VALUE saturations{};
    EXPECT_EQ(OxCtrlGet6ColorsAllSaturation2(s, p, &saturations), 0u);
    EXPECT_EQ(saturations.value[0], -27);
    EXPECT_EQ(saturations.value[3], 27);
}

TEST_F(Picture, BacklightBoosterAndFactoryLuminance) {
    // Levels are stored in units of 1/100000 as 32 bits: 1.5 is 150000. 50000.0 would need
    // 5000000000, more than 32 bits hold, so 0xFFFFFFFF is stored, and that value reads back as
    // 1000000.0.
    oxsim::Monitor& m = load(R"({"code": "0xff010121", "size": 24,
            "bytes": "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 11 22 33 44 55 66 77 88"},
        {"code": "0xff020055", "size": 8, "bytes": "e8 03 10 27 20 4e 30 75"})");
    struct Case {
        double first;
        uint32_t stored;
        double readBack;
    } cases[] = {{50000.0, 0xFFFFFFFFu, 1000000.0}, {1.5, 150000, 1.5}};
    for (const Case& c : cases) {
        OxCtrlInstantBacklightBooster in{};
        in.mode = 1;
        in.first.level = c.first;
        in.secondLevel = 0.25;
        in.colorTemperature = 6500;
        in.gamma = 7;
        EXPECT_EQ(OxCtrlSetInstantBacklightBooster(s, p, in), 0u) << c.first;
        const oxsim::Bytes b = m.bytes(0xff010121);
        // The level is little-endian in bytes 2 to 5. The top byte is made unsigned before the
        // shift because 0xFF << 24 does not fit a signed int.
        EXPECT_EQ(b[2] | b[3] << 8 | b[4] << 16 | static_cast<uint32_t>(b[5]) << 24, c.stored) << c.first;
        EXPECT_EQ(b[10], 6);    // 6500 K in the self-QC code
        EXPECT_EQ(b[12], 200);  // gamma 2.0
        EXPECT_EQ(b[16], 0x11);  // the usage counters as they were
        OxCtrlInstantBacklightBooster out{};
        EXPECT_EQ(OxCtrlGetInstantBacklightBooster(s, p, &out), 0u);
        EXPECT_EQ(out.first.level, c.readBack) << c.first;
        EXPECT_EQ(out.colorTemperature, 6500);
        EXPECT_EQ(out.gamma, 7);
    }
    // The counters follow the settings in the same block: the first is the four bytes from 16 on,
    // low byte first, and the third the last two bytes, 77 88.
    OxCtrlInstantBacklightBoosterUsageTime usage{};
    EXPECT_EQ(OxCtrlGetInstantBacklightBoosterUsageTime(s, p, &usage), 0u);
    EXPECT_EQ(usage.first, 0x44332211u);
    EXPECT_EQ(usage.third, 0x8877);
    OxCtrlFactoryPanelLuminance panel{};
    EXPECT_EQ(OxCtrlGetFactoryPanelLuminance(s, p, &panel), 0u);
    EXPECT_EQ(panel.value[0], 1000.0);
    EXPECT_EQ(panel.value[3], 100.0);
}

// Operation 3 is the item's maximum and differs from the loaded 2, so the write is visible; it is
// stored and read back without conversion.
TEST_F(Picture, AutomaticBrightnessRegulator) {
    oxsim::Monitor& m = load(R"({"code": "0x4b", "bits": 8, "min": 0, "max": 1, "value": 1},
        {"code": "0x59", "bits": 8, "min": 0, "max": 3, "value": 2})");
    EXPECT_EQ(OxCtrlSupportedGlowsteer(s, p), 1);
    signed char on = 0;
    EXPECT_EQ(OxCtrlGetGlowsteer(s, p, &on), 0u);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(OxCtrlSetGlowstOperation(s, p, 3), 0u);
    EXPECT_EQ(m.value(0x59), 3u);
    OxCtrlGlowstOperation operation = 0;
    EXPECT_EQ(OxCtrlGetGlowstOperation(s, p, &operation), 0u);
    EXPECT_EQ(operation, 3);
}

TEST_F(Picture, GainDefinitions) {
    // 25 entries of three bytes for red, green and blue. Entry i is i, i + 1, i + 2, so a table
    // read with a wrong offset gives other numbers.
    const std::string definitions = R"({"code": "0xff0200dd", "size": 75, "bytes": "00 01 02 01 02 03 02 03 04 03 04 05 04 05 06 05 06 07 06 07 08 07 08 09 08 09 0a 09 0a 0b 0a 0b 0c 0b 0c 0d 0c 0d 0e 0d 0e 0f 0e 0f 10 0f 10 11 10 11 12 11 12 13 12 13 14 13 14 15 14 15 16 15 16 17 16 17 18 17 18 19 18 19 1a"})";
    struct Case {
        std::string items;
        // The expected start of the traffic: with 0xff0200dc present, 04 00 is written there
        // before the table is read; without it the read comes first.
        const char* firstLine;
    } cases[] = {
        {definitions, "G 0xff0200dd"},
        {definitions + R"(, {"code": "0xff0200dc", "size": 2, "bytes": "00 00"})", "S 0xff0200dc 04 00"},
    };
    for (const Case& c : cases) {
        oxsim::Monitor& m = load(c.items);
        OxCtrlGainDefinition table[25] = {};
        EXPECT_EQ(OxCtrlGetGainDefinition(s, p, &table), 0u);
        // A reverse search limited to position 0 can match only at the start, so this checks the
        // first message and not merely that it occurs.
        EXPECT_EQ(m.transcriptText().rfind(c.firstLine, 0), 0u) << m.transcriptText();
        // Entry 12 starts at byte 36 with 0c 0d 0e, hence red 12 and blue 14.
        EXPECT_EQ(table[12].kelvin, 9300u);
        EXPECT_EQ(table[12].red, 12);
        EXPECT_EQ(table[12].blue, 14);
        next();
    }
}

// Profile source data over sRGB system chromaticity: the colours follow from the chromaticity and
// the monitor's own matrix, scaled so that white has Y = 1.
TEST_F(Picture, ProfileSourceData) {
    // Red (0.64, 0.33), green (0.3, 0.6), blue (0.15, 0.06) and white (0.3127, 0.329), as
    // little-endian words in 1/10000.
    const std::string chroma =
        R"({"code": "0xff010050", "size": 16,
            "bytes": "00 19 e4 0c b8 0b 70 17 dc 05 58 02 37 0c da 0c"})";
    // Nine little-endian 32-bit words in which 0x20000000 stands for 1, so the diagonal is 1 and
    // the rest 0.
    const std::string identity = "00 00 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 "
                                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20";
    std::string zero = "00";
    for (int i = 1; i < 36; ++i) zero += " 00";
    // The status behind this pair of items is 0, so the luminance of 80 is passed on to the
    // profile data.
    const std::string candelaReached =
        R"({"code": "0xff010065", "size": 8, "bytes": "50 00 20 00 58 02"},
           {"code": "0xff01010c", "bits": 8, "min": 0, "max": 255, "value": 0})";
    // Here the status word is 1, and the profile data gets 0 even though the block itself says
    // 120.
    const std::string candelaMissed = R"({"code": "0xff010065", "size": 4, "bytes": "78 00 01 00"})";
    // The piece starts with a comma because it is appended to the luminance items. The raw value
    // is one below the gamma index: 8 is index 9, which gives curve type 1 with 2.2, and 17 is
    // index 18, which gives type 2 with 0.
    auto gamma = [](int raw) {
        return R"(, {"code": "0x70", "bits": 8, "min": 0, "max": 255, "value": )" +
               std::to_string(raw) + "}";
    };
    struct Case {
        const char* what;
        std::string asic, more;
        OxError rc;
        double candela;
        int32_t type;
        double gamma;
    } cases[] = {
        {"gamma index 9", identity, candelaReached + gamma(8), 0, 80, 1, 2.2},
        {"gamma index 18", identity, candelaMissed + gamma(17), 0, 0, 2, 0},
        {"no gamma index", identity, candelaReached, 0, 80, 2, 0},
        // a matrix that leaves no luminance cannot be scaled to a white of Y = 1
        {"zero matrix", zero, candelaReached + gamma(8), 0x80000000u, 0,
         0, 0},
    };
    for (const Case& c : cases) {
        load(chroma + R"(, {"code": "0xff0100d8", "size": 36, "bytes": ")" + c.asic + R"("}, )" +
             c.more);
        auto data = std::make_unique<OxCtrlProfData>();
        // No successful case expects -1, so it tells whether the structure was written.
        data->candela = -1;
        EXPECT_EQ(OxCtrlProfGetData(s, p, data.get()), c.rc) << c.what;
        // A refused case ends here, but its monitor still has to go before the next one is loaded.
        if (c.rc != 0) {
            EXPECT_EQ(data->candela, -1) << c.what << ": nothing written";
            next();
            continue;
        }
        EXPECT_EQ(data->candela, c.candela) << c.what;
        EXPECT_NEAR(data->white.Y, 1, 1e-12) << c.what;
        // White is the sum of the three primaries, so with white at Y = 1 their Y values must add
        // up to 1 as well.
        EXPECT_NEAR(data->red.Y + data->green.Y + data->blue.Y, 1, 1e-12) << c.what;
        EXPECT_NEAR(data->white.x, 0.3127, 1e-9) << c.what;
        EXPECT_NEAR(data->white.y, 0.329, 1e-9) << c.what;
        EXPECT_NEAR(data->red.x, 0.64, 1e-9) << c.what;  // the identity keeps the primaries
        EXPECT_NEAR(data->blue.y, 0.06, 1e-9) << c.what;
        EXPECT_EQ(data->black.X + data->black.Y + data->black.Z, 0) << c.what;
        // The gamma holds for the whole monitor, so the three channels must carry the same curve.
        for (const OxCtrlProfToneCurve* t : {&data->toneR, &data->toneG, &data->toneB}) {
            EXPECT_EQ(t->type, c.type) << c.what;
            EXPECT_NEAR(t->values[0], c.gamma, 1e-12) << c.what;
        }
        next();
    }
    // The last next() has removed the monitor, so this answer shows that the null pointer is
    // checked ahead of the search for the monitor.
    EXPECT_EQ(OxCtrlProfGetData(s, p, nullptr), 0x80000001u);
}

}  // namespace
