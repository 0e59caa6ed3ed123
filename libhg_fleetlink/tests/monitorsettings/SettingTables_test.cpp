// The conversions between the data model and the monitor's setting codes and record forms,
// as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/CalibrationResults.h"
#include "device/MonitorSettings.h"
#include "device/SelfCalibrationTargets.h"

using namespace hg::fleetlink::device;

namespace {

// Runs the conversion functions on tables of inputs and expected codes, without loading a monitor.
// The first tests map names and small numbers to setting codes and back. The middle ones turn
// data-model targets and schedules, built by the helpers Target and Schedule, into fixed-layout
// records, where the type of the setting decides which source fields are used. The last ones cover
// LUT checks and resampling, result records in both directions, and colour arithmetic. Tests share
// no state, and much of their value lies in the rows with unknown, out-of-range or oversized
// input.
TEST(SettingCodes, ColourTemperatureNames) {
    struct Case {
        const char* name;
        OxCtrlColorTemperatureIndex code;
    } cases[] = {
        {"Adobe RGB", 0x1000ffd0}, {"sRGB", 0x1000ffd1}, {"EBU", 0x1000ffd2},
        {"REC709", 0x1000ffd3},    {"REC1886", 0x1000ffd4}, {"SMPTE-C", 0x1000ffd5},
        {"DCI", 0x1000ffd6},       {"REC2020", 0x1000ffd7}, {"D50", 0x1000ffd8},
        {"D65", 0x1000ffd9},       {"D65_CRT", 0x1000ffda}, {"Native", 0x10000000},
        {"User", 0x1000fffd},      {"Standard", 0x1000fffe},
        // Exact comparison: other letter case, blanks and unknown names give no code.
        {"D93", 0},                {"srgb", 0},             {"sRGB ", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorTemperatureIndexFromString(c.name), c.code) << c.name;
}

// The clipping name matters only for PQ, where it picks one of five codes, and PQ without a known
// PQ step gives 0. Other curves ignore it: sRGB with PQ_300 is still 257, and HLG with PQ_1000
// still 273.
TEST(SettingCodes, CurveNamesWithClipping) {
    struct Case {
        const char* fixed;
        const char* clipping;
        OxCtrlGammaIndex code;
    } cases[] = {
        {"Adobe RGB", "", 256}, {"sRGB", "PQ_300", 257}, {"EBU", "", 258},
        {"REC709", "", 259},    {"REC1886", "", 260},    {"SMPTE-C", "", 261},
        {"DCI", "", 262},       {"Paper", "", 263},      {"REC2020", "", 264},
        {"User", "", 254},      {"Standard", "", 253},   {"PQ", "PQ_300", 268},
        {"PQ", "PQ_500", 269},  {"PQ", "PQ_1000", 270},  {"PQ", "PQ_4000", 271},
        {"PQ", "PQ_10000", 272}, {"PQ", "HLG_On", 0},    {"PQ", "", 0},
        {"HLG", "HLG_On", 273}, {"HLG", "PQ_1000", 273}, {"hlg", "", 0},
        {"Gamma 2.2", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GammaIndexFromString(c.fixed, c.clipping), c.code) << c.fixed << "/" << c.clipping;
}

TEST(SettingCodes, GamutNames) {
    const char* names[] = {"Native", "Adobe RGB", "sRGB", "EBU", "REC709",
                           "REC1886", "SMPTE-C", "DCI", "REC2020"};
    // The code is the position in the list plus one, because 0 is kept for unknown names. The
    // order of the list is therefore part of the check.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(GamutIndexFromString(names[i]), i + 1) << names[i];
    EXPECT_EQ(GamutIndexFromString("P3"), 0);
    EXPECT_EQ(GamutIndexFromString("native"), 0);
}

TEST(SettingCodes, SmallNumberTables) {
    const unsigned int systemGammas[] = {100, 110, 120, 130, 140, 150};
    for (int code = 0; code < 6; ++code) {
        // The codes count steps of ten from 100, so 100 is 0 and 150 is 5. Values between steps,
        // such as 125, are not rounded but give kNoHLGSystemGamma.
        EXPECT_EQ(GetHLGSystemGammaEnum(systemGammas[code]), code);
        EXPECT_EQ(GetHLGSystemGammaValue(code), systemGammas[code]);
    }
    for (unsigned int v : {0u, 90u, 125u, 160u, 0xffffffffu})
        EXPECT_EQ(GetHLGSystemGammaEnum(v), kNoHLGSystemGamma) << v;
    for (OxCtrlHLGSystemGamma code : {-1, 6, kNoHLGSystemGamma})
        EXPECT_EQ(GetHLGSystemGammaValue(code), 0u) << code;

    struct Lock {
        unsigned int value;
        // Only 1 and 2 keep their value; anything else, even 0xffffffff, falls back to state 0.
        OxCtrlKeyLockState state;
    } locks[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {0xffffffffu, 0}};
    for (const Lock& l : locks) EXPECT_EQ(KeyLockStateFromValue(l.value), l.state) << l.value;

    struct Gamma {
        unsigned int code;
        // The two numberings are one step apart. The index form starts at 1.4 for code 0 and ends
        // at 2.7 for code 13; the enum form keeps 0 for no value, starts at 1.4 for code 1 and
        // ends at 3.0 for code 17. Code 9 is thus 2.3 in one and 2.2 in the other. Codes past the
        // end give 0.0.
        double index, value;  // GammaFromSelfCalibrationGammaIndex, ...Enum
    } gammas[] = {{0, 1.4, 0.0}, {1, 1.5, 1.4}, {9, 2.3, 2.2}, {13, 2.7, 2.6},
                  {14, 0.0, 2.7}, {17, 0.0, 3.0}, {18, 0.0, 0.0}};
    for (const Gamma& g : gammas) {
        EXPECT_DOUBLE_EQ(GammaFromSelfCalibrationGammaIndex(g.code), g.index) << g.code;
        // Exactly the decimal value, not an accumulated sum.
        EXPECT_EQ(GammaFromSelfCalibrationGammaEnum(g.code), g.value) << g.code;
    }
}

// Builds a complete target in which only the red gamma varies. Coordinates are integers in
// ten-thousandths, so 3127 stands for 0.3127. No colour temperature is set, so the white
// coordinates decide unless a test adds one.
hg::TargetSetting Target(const std::string& gammaType, uint32_t formula = 0,
                         const std::string& standard = "") {
    hg::TargetSetting t;
    hg::TargetSetting::brightness_t brightness;
    brightness.type = "Max";
    brightness.value = 120;
    t.brightness = brightness;
    hg::TargetSetting::white_point_t white;
    white.type = "Temperature";
    white.coordinate.x = 3127;
    white.coordinate.y = 3290;
    t.whitePoint = white;
    hg::TargetSetting::gamut_t gamut;
    gamut.red = {6400, 3300};
    gamut.green = {3000, 6000};
    gamut.blue = {1500, 600};
    gamut.clipping = 1;
    t.gamut = gamut;
    hg::TargetSetting::gamma_t gamma;
    gamma.red.type = gammaType;
    gamma.red.formula = formula;
    gamma.red.standard = standard;
    t.gamma = gamma;
    return t;
}

TEST(SelfCalibrationTargets, V3Records) {
    struct Case {
        const char* type;
        uint32_t formula;
        const char* standard;
        // A formula is in hundredths and must hit a step of ten from 140 to 300: 220 gives (220 -
        // 140) / 10 + 1 = 9, while 225 and 310 give 255. Standard names use the curve codes,
        // except DCI, which goes by its formula: 180 gives 5 and 0 gives 255. PQ and Lut give 0.
        OxCtrlGammaIndex gamma;
    } cases[] = {
        {"Formula", 220, "", 9},   {"Formula", 140, "", 1},      {"Formula", 300, "", 17},
        {"Formula", 225, "", 255}, {"Formula", 310, "", 255},    {"LStar", 0, "", 240},
        {"Standard", 0, "sRGB", 257}, {"Standard", 0, "EBU", 258},
        {"Standard", 180, "DCI", 5}, {"Standard", 0, "DCI", 255}, {"PQ", 220, "", 0},
        {"Lut", 0, "", 0},
    };
    for (const Case& c : cases) {
        OxCtrlSelfCalibrationTargetV3 v = TargetV3WithTargetSetting(Target(c.type, c.formula, c.standard));
        EXPECT_EQ(v.gamma, c.gamma) << c.type << " " << c.formula << " " << c.standard;
    }
    // The other fields of one record; enable and id stay 0.
    OxCtrlSelfCalibrationTargetV3 v = TargetV3WithTargetSetting(Target("Formula", 220));
    EXPECT_EQ(v.enable, 0);
    EXPECT_EQ(v.id, 0);
    EXPECT_EQ(v.luminance, 120.0) << "the Value field whatever the type";
    EXPECT_DOUBLE_EQ(v.white.x, 0.3127);
    EXPECT_DOUBLE_EQ(v.white.y, 0.329);
    EXPECT_EQ(v.colorTemperature, 0x1000fffdu) << "no kelvin: the user white";
    // 255 says that the primaries in the record apply; the other outcome, 1 below, is the code of
    // the Native gamut.
    EXPECT_EQ(v.colorGamut, 255u);
    EXPECT_DOUBLE_EQ(v.red.x, 0.64);
    EXPECT_DOUBLE_EQ(v.blue.y, 0.06);
    EXPECT_EQ(v.gamutClipping, 1);

    hg::TargetSetting t = Target("Formula", 220);
    // A temperature takes precedence over the coordinates: the kelvin number itself is stored in
    // place of the user-white code.
    t.whitePoint.value.temperature = 6500;
    t.gamut.value.green.y = 0;  // one coordinate 0: the monitor's own gamut
    t.gamut.value.clipping = 0;
    v = TargetV3WithTargetSetting(t);
    EXPECT_EQ(v.colorTemperature, 6500u);
    EXPECT_EQ(v.colorGamut, 1u);
    EXPECT_EQ(v.gamutClipping, 0);
}

// Fills every timing field whatever the type, so a conversion that copies a field its type does
// not use shows up as a non-zero value in the tables below.
hg::SelfCalibrationSchedule Schedule(uint32_t type, const char* timing = "") {
    hg::SelfCalibrationSchedule s;
    s.type = type;
    s.intervalMonth = 0x102;  // values wider than a byte keep their low 8 bits
    s.intervalWeek = 3;
    s.intervalHour = 300;
    s.thWeek = 2;
    s.weekday = 0x105;
    s.hour = 23;
    s.minute = 59;
    s.year = 0x107e9;  // low 16 bits: 2025
    s.month = 11;
    s.day = 30;
    s.monthOfQuarter = 1;
    s.monthOfBiannual = 4;
    s.timing = std::string(timing);
    return s;
}

TEST(SelfCalibrationSchedules, V1Records) {
    struct Case {
        uint32_t type;
        const char* timing;
        uint32_t wantTiming;
        // The type less one, in an unsigned byte: 31 becomes 30, and 0 wraps to 0xff.
        uint8_t kind;
        // The layout depends on the type. Monthly is month interval, week, weekday, hour, minute;
        // weekly is week interval, weekday, hour, minute; hourly is a 16-bit interval with its low
        // byte first, so 300 = 0x012c appears as 0x2c, 0x01. Other types leave the bytes zero.
        uint8_t bytes[5];
    } cases[] = {
        {1, "PowerSave", 1, 0, {0x02, 2, 0x05, 23, 59}},
        {2, "Immediate", 2, 1, {3, 0x05, 23, 59, 0}},
        {3, "", 0, 2, {0x2c, 0x01, 0, 0, 0}},
        {0, "Later", 0, 0xff, {0, 0, 0, 0, 0}},
        {31, "", 0, 30, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        OxCtrlSelfCalibrationSchedule v = ScheduleWithSelfCalibrationSchedule(Schedule(c.type, c.timing));
        EXPECT_EQ(v.timing, c.wantTiming) << c.type;
        EXPECT_EQ(v.type, c.kind) << c.type;
        uint8_t bytes[5];
        // Copies the raw bytes instead of reading members, so bytes the chosen layout does not use
        // are also checked to be zero.
        std::memcpy(bytes, &v.byType, 5);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), std::vector<uint8_t>(c.bytes, c.bytes + 5))
            << c.type;
        EXPECT_EQ(v.year, 0);
        EXPECT_EQ(v.month, 0);
    }
}

TEST(SelfCalibrationSchedules, V2Records) {
    struct Case {
        uint32_t type;
        // Types up to 16 are stored less one, so 16 gives 15 and 0 gives -1, as the field is
        // signed here. The rows from 17 on keep their number.
        int32_t kind;
        uint16_t year;
        // The month has four sources: the month interval for type 1, the calendar month for 17 and
        // 53, the month of the quarter for 51 and the month of the half-year for 52. Type 40 fills
        // nothing but type and timing.
        uint8_t month, day, week;
        uint32_t weekday;
        uint8_t hour, minute;
        uint32_t hours;
    } cases[] = {
        {1, 0, 0, 0x02, 0, 2, 5, 23, 59, 0},  {2, 1, 0, 0, 0, 3, 5, 23, 59, 0},
        {3, 2, 0, 0, 0, 0, 0, 0, 0, 300},     {0, -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {17, 17, 2025, 11, 30, 0, 0, 23, 59, 0}, {32, 32, 0, 0, 0, 0, 0, 23, 59, 0},
        {33, 33, 0, 0, 0, 0, 5, 23, 59, 0},   {50, 50, 0, 0, 0, 2, 5, 23, 59, 0},
        {51, 51, 0, 1, 0, 2, 5, 23, 59, 0},   {52, 52, 0, 4, 0, 2, 5, 23, 59, 0},
        {53, 53, 0, 11, 0, 2, 5, 23, 59, 0},  {16, 15, 0, 0, 0, 0, 0, 0, 0, 0},
        {40, 40, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        OxCtrlSelfCalibrationScheduleV2 v = ScheduleWithSelfCalibrationScheduleV2(Schedule(c.type, "Immediate"));
        EXPECT_EQ(v.timing, 2u) << c.type;
        EXPECT_EQ(v.type, c.kind) << c.type;
        EXPECT_EQ(v.year, c.year) << c.type;
        EXPECT_EQ(v.month, c.month) << c.type;
        EXPECT_EQ(v.day, c.day) << c.type;
        EXPECT_EQ(v.week, c.week) << c.type;
        EXPECT_EQ(v.weekday, c.weekday) << c.type;
        EXPECT_EQ(v.hour, c.hour) << c.type;
        EXPECT_EQ(v.minute, c.minute) << c.type;
        EXPECT_EQ(v.interval, c.hours) << c.type;
    }
    hg::SelfCalibrationSchedule wide = Schedule(31);
    // Needs more than 16 bits, to show that type 31 keeps the full interval while type 3 keeps
    // only the low half: 70000 - 65536 = 4464.
    wide.intervalHour = 70000;
    EXPECT_EQ(ScheduleWithSelfCalibrationScheduleV2(wide).interval, 70000u);
    wide.type = 3u;
    EXPECT_EQ(ScheduleWithSelfCalibrationScheduleV2(wide).interval, 70000u & 0xffff);
}

TEST(SelfCalibrationTargets, EnableMask) {
    struct Case {
        std::vector<signed char> flags;
        // Flags 0 to 9 map to the bits of the same number, but flag 10 maps to bit 15, so flags 0,
        // 2 and 10 give 0x8005. Only a flag of exactly 1 counts, which is why 2 and -1 leave their
        // bits clear. Entries after the eleventh are ignored: thirteen ones give 0x83ff.
        uint16_t mask;
    } cases[] = {
        {{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0x8005},
        {{}, 0},
        {{2, -1, 1}, 0x0004},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x83ff},
    };
    for (const Case& c : cases) EXPECT_EQ(CreateSelfTargetEnableFlagsCombination(c.flags), c.mask);

    // Must start out zeroed, because the function below sets flags for set bits but does not clear
    // the others.
    signed char flags[11] = {};
    GetTargetEnablesSettingWithSelfTargetEnableFlagsCombination(0x8005, flags);
    EXPECT_EQ(std::vector<signed char>(flags, flags + 11),
              (std::vector<signed char>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Bits 10 to 14 name no target; clear bits leave a flag as it was.
    signed char kept[11] = {0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    GetTargetEnablesSettingWithSelfTargetEnableFlagsCombination(0x7c00, kept);
    EXPECT_EQ(std::vector<signed char>(kept, kept + 11),
              (std::vector<signed char>{0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LutValues, ChecksAndScales) {
    struct Case {
        std::vector<unsigned int> values;
        // The limits are the largest 16-bit and 24-bit numbers, so 65536 fails only the first
        // check and 16777216 fails both. A table that is empty, constant or falls anywhere is
        // refused by both.
        bool lut16, lut24;
    } cases[] = {
        {{0, 100, 65535}, true, true},   {{0, 65536}, false, true},
        {{10, 10, 10}, false, false},    {{0, 500, 400}, false, false},
        {{0, 16777215}, false, true},    {{0, 16777216}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidLUTValueLut16(c.values), c.lut16) << c.values.size();
        EXPECT_EQ(isValidLUTValueLut24(c.values), c.lut24) << c.values.size();
    }
    // Scaling divides by the largest value of the width, not by the power of two, so full scale
    // comes out as exactly 1.0.
    EXPECT_EQ(GetNormalizedLut24({16777215}), std::vector<double>{1.0});
    EXPECT_EQ(GetNormalizedLut16({0, 65535}), (std::vector<double>{0.0, 1.0}));
}

TEST(LutValues, ClippingGamutColour) {
    colour reference{};
    // Only the luminance of the reference is set; the chromaticity comes from the target. X is
    // 0.64 / 0.33 * 50 = 96.97 and Z is (1 - 0.64 - 0.33) / 0.33 * 50 = 4.55.
    reference.Y = 50;
    colour target{};
    target.x = 0.64;
    target.y = 0.33;
    colour c = GetClippingGamutColour(reference, target);
    EXPECT_NEAR(c.X, 96.97, 0.005);
    EXPECT_DOUBLE_EQ(c.Y, 50);
    EXPECT_NEAR(c.Z, 4.55, 0.005);
    // With y at 0 the division is impossible. The result is then the bare chromaticity x, y and 1
    // - x - y, here 0.64, 0 and 0.36, without the reference luminance.
    target.y = 0;
    c = GetClippingGamutColour(reference, target);
    EXPECT_DOUBLE_EQ(c.X, 0.64);
    EXPECT_DOUBLE_EQ(c.Y, 0);
    EXPECT_DOUBLE_EQ(c.Z, 0.36);
}

TEST(LutValues, ResamplingKeepsTheCurve) {
    // A 256-point curve spread over the 1024 entries of a 10-bit front LUT: both ends kept,
    // every entry on the curve (here a straight line, so interpolation is exact), no zero tail.
    std::vector<double> line(256);
    for (int i = 0; i < 256; ++i) line[i] = i / 255.0;
    std::vector<double> out = ResampleCurve(line.data(), 256, 1024);
    ASSERT_EQ(out.size(), 1024u);
    for (int i = 0; i < 1024; ++i) EXPECT_NEAR(out[i], i / 1023.0, 1e-12) << i;
    // A power curve keeps its points where the grids meet (0, 1/3, 2/3, 1 of the range).
    std::vector<double> power(256);
    for (int i = 0; i < 256; ++i) power[i] = std::pow(i / 255.0, 2.2);
    out = ResampleCurve(power.data(), 256, 1024);
    // Output entry i lies at input position i * 255 / 1023. Since 1023 is 3 * 341 and 255 is 3 *
    // 85, entry 341 falls exactly on point 85, so no interpolation error enters even on a curved
    // line.
    EXPECT_NEAR(out[341], power[85], 1e-12);
    EXPECT_NEAR(out[682], power[170], 1e-12);
    EXPECT_EQ(out[1023], 1.0);
    // Same length: unchanged.
    EXPECT_EQ(ResampleCurve(power.data(), 256, 256), power);
}

TEST(ResultRecords, BothWays) {
    OxCtrlSelfCalibrationResultSetting rs{};
    rs.brightness = 123;
    rs.contrast = 45;
    rs.gainMatrix[0] = 0.9;
    rs.gainMatrix[4] = 1.0;
    rs.gainMatrix[8] = 0.75;
    const double e[9] = {0.9, 0.05, 0.05, 0, 1, 0, 0.125, 0.125, 0.75};
    std::memcpy(rs.emulationMatrix, e, sizeof e);
    hg::MonitorParameter p = MonitorParameterWithResultSetting(rs);
    EXPECT_EQ(p.brightness.value, 123u);
    EXPECT_EQ(p.contrast.value, 45u);
    // Gains come from the diagonal of the gain matrix, red at 0, green at 4 and blue at 8, and are
    // stored in millionths: 0.75 becomes 750000.
    EXPECT_EQ(p.blueGain.value, 750000u);
    EXPECT_FALSE(p.redLUT.isSet);
    OxCtrlSelfCalibrationResultSetting back = ResultSettingWithMonitorParameter(p);
    EXPECT_EQ(back.brightness, 123u);
    EXPECT_DOUBLE_EQ(back.gainMatrix[4], 1.0);
    // The data model holds only three gains, so on the way back the entries off the diagonal are
    // zero.
    EXPECT_EQ(back.gainMatrix[1], 0.0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.emulationMatrix[i], e[i], 1e-6) << i;
    // Without nine matrix values the emulation matrix is the identity.
    p.emulationMatrix.value.resize(4);
    // An incomplete matrix is replaced as a whole; the four values that remain are not used to
    // fill part of it.
    back = ResultSettingWithMonitorParameter(p);
    EXPECT_EQ(std::vector<double>(back.emulationMatrix, back.emulationMatrix + 9),
              (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(Measurements, EntriesAreScaledAndRounded) {
    // The last value is 0.4 millionths and rounds down to 0, while the 0.0000005 given to
    // MeasurementsWithPQR below is half a millionth and rounds up to 1. Truncation would give 0
    // for both.
    hg::MeasurementDataObject o = MeasurementsWithXYZ(255, 0, 234, 95.047, 100.0, 0.0000004);
    EXPECT_EQ(o.RGB, (std::vector<uint32_t>{255, 0, 234}));
    EXPECT_EQ(o.XYZ, (std::vector<int32_t>{95047000, 100000000, 0}));
    EXPECT_TRUE(o.PQR.empty());
    EXPECT_TRUE(o.CMYK.empty());
    o = MeasurementsWithPQR(1, 2, 3, 0.0000005, 1.5, 2);
    EXPECT_EQ(o.PQR, (std::vector<int32_t>{1, 1500000, 2000000}));
    EXPECT_TRUE(o.XYZ.empty());
}

// The published BT.709 luminance row: Y = 0.2126 R + 0.7152 G + 0.0722 B for the BT.709
// primaries and D65.
TEST(Measurements, ChromaticitiesGiveTheBT709Row) {
    PrimaryColours p{};
    p.red.x = 0.64, p.red.y = 0.33;
    p.green.x = 0.30, p.green.y = 0.60;
    p.blue.x = 0.15, p.blue.y = 0.06;
    p.white.x = 0.3127, p.white.y = 0.3290;
    // The input luminance of 80 must not affect the result: the output is scaled to a white of Y =
    // 1, and the three primaries share that 1 between them.
    p.white.Y = 80;
    p.black.Y = 0.25;
    PrimaryColours out = CalculateChromaticityXYZ(p);
    EXPECT_EQ(out.white.Y, 1.0);
    EXPECT_NEAR(out.red.Y, 0.2126, 5e-5);
    EXPECT_NEAR(out.green.Y, 0.7152, 5e-5);
    EXPECT_NEAR(out.blue.Y, 0.0722, 5e-5);
    // Follows from the white chromaticity alone: 0.3127 / 0.3290 is 0.9505, and (1 - 0.3127 -
    // 0.3290) / 0.3290 gives the Z of 1.0891.
    EXPECT_NEAR(out.white.X, 0.9505, 5e-5);
    EXPECT_NEAR(out.white.Z, 1.0891, 5e-5);
    EXPECT_NEAR(out.red.X, 0.4124, 5e-5);
    EXPECT_EQ(out.black.Y, 0.25) << "black stays as given";
}

}  // namespace
