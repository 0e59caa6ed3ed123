// Self-QC records from parameter maps and the two targets back into maps: ids, widths,
// scales and the values of missing parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "calibration/codec/qc_targets.h"
#include "core/OxResult.h"
#include "hex_bytes.h"

using namespace qora_oxc;
using codec_test::Hex;
using codec_test::Thrown;

namespace {

// A record full of 0xAB shows which fields a conversion sets, since a field it forgot cannot pass
// for a cleared one. It suits plain data types only, as the bytes are overwritten directly.
template <typename T>
T Filled() {
    T r;
    std::memset(&r, 0xAB, sizeof r);
    return r;
}

// Builds parameter values of four bytes each, low byte first. The shift works on the unsigned
// form, so negative numbers give their two's complement bytes.
ByteVector S32s(std::initializer_list<int32_t> values) {
    ByteVector out;
    for (int32_t v : values)
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k)));
    return out;
}

// The white coordinates are in both maps in every case, yet they are taken over only when id 5
// holds the white point code. With 6500 K or no code they are ignored and the white is cleared.
TEST(SelfQCTargets, CalTargetWhitePointOnlyForTheWhiteCode) {
    struct Case {
        const char* what;
        ByteVector temperature;  // id 5 of the target, 5 of the last target
        int32_t expected;
        double whiteX;
    } cases[] = {
        {"white point code", Hex("19 00"), 0x1000FFFD, 0.3127},
        {"6500 K keeps the white at 0", Hex("06 00"), 6500, 0.0},
        {"missing", {}, 0, 0.0},
    };
    for (const Case& c : cases) {
        // The two maps number the same fields differently: the white is id 10 in the target and 6
        // in the last target, and gamma is id 6 and 8. Coordinates are in units of 1/100000, so
        // 31270 reads 0.3127.
        SelfQCParameterMap target = {{10, S32s({31270, 32900})}, {6, Hex("b4")}, {1, Hex("03")}};
        SelfQCParameterMap last = {{6, S32s({31270, 32900})}, {8, Hex("b4")}};
        if (!c.temperature.empty())
            target[5] = last[5] = c.temperature;
        auto t = Filled<OxCtrlSelfQCCalTarget>();
        ConvertSelfQCParameterMapToCalTarget(target, &t);
        EXPECT_EQ(t.colorTemperature, c.expected) << c.what;
        EXPECT_DOUBLE_EQ(t.white.x, c.whiteX) << c.what;
        // The parameter holds only x and y, so Y is set to 0 even when the white is used.
        EXPECT_EQ(t.white.Y, 0.0) << c.what;
        EXPECT_EQ(t.gamma, 5) << c.what;
        EXPECT_EQ(t.number1, 3);
        // A missing number reads as -1 and not 0, so it can be told from a stored 0 and is left
        // out again when the target is written back.
        EXPECT_EQ(t.number2, -1);
        EXPECT_STREQ(t.text1, "");
        EXPECT_EQ(t.curves[3][63], 0.0) << "a missing curve is cleared";
        auto l = Filled<OxCtrlSelfQCCalLastTarget>();
        ConvertSelfQCParameterMapToCalLastTarget(last, &l);
        EXPECT_EQ(l.colorTemperature, c.expected) << c.what;
        EXPECT_DOUBLE_EQ(l.white.y, c.whiteX == 0 ? 0.0 : 0.329) << c.what;
        EXPECT_EQ(l.gamma, 5) << c.what;
        EXPECT_EQ(l.values[17], 0.0);
    }
}

// Fields with a keep value are left out of the map, so the write does not touch what the monitor
// has. The others are encoded and must survive the way back.
TEST(SelfQCTargets, CalTargetRoundTripAndWhatStaysOut) {
    auto t = Filled<OxCtrlSelfQCCalTarget>();
    std::memset(&t, 0, sizeof t);
    t.number1 = -1;
    t.value1 = 1.5;
    // A flag is written as 0 or 1, so this 3 comes back as 1.
    t.flag1 = 3;
    t.value2 = -0.25;
    t.colorTemperature = 0x1000FFFD;
    t.white.x = 0.3127;
    t.white.y = 0.329;
    t.number2 = 7;
    t.gamma = 0;
    // Sixteen characters fill the parameter completely, so no terminator is sent and the reader
    // has to add it.
    std::strcpy(t.text1, "0123456789abcdef");
    t.curves[2][5] = 0.75;
    const SelfQCParameterMap map = ConvertSelfQCCalTargetToParameterMap(t);
    EXPECT_EQ(map.count(1), 0u) << "number1 -1 keeps the monitor's value";
    EXPECT_EQ(map.count(6), 0u) << "gamma 0 keeps the monitor's value";
    // 1.5 at a scale of 100000 is 150000.
    EXPECT_EQ(map.at(2), S32s({150000}));
    EXPECT_EQ(map.at(3), Hex("01"));
    EXPECT_EQ(map.at(5), Hex("19 00"));
    EXPECT_EQ(map.at(7).size(), 16u);
    // 64 curve values of four bytes each.
    EXPECT_EQ(map.at(17).size(), 256u);

    auto back = Filled<OxCtrlSelfQCCalTarget>();
    ConvertSelfQCParameterMapToCalTarget(map, &back);
    // Id 1 was left out of the map, and its absence turns into -1 again.
    EXPECT_EQ(back.number1, -1);
    EXPECT_DOUBLE_EQ(back.value1, 1.5);
    EXPECT_EQ(back.flag1, 1);
    EXPECT_DOUBLE_EQ(back.value2, -0.25);
    EXPECT_DOUBLE_EQ(back.white.x, 0.3127);
    EXPECT_EQ(back.number2, 7);
    EXPECT_STREQ(back.text1, "0123456789abcdef");
    EXPECT_DOUBLE_EQ(back.curves[2][5], 0.75);

    auto g = Filled<OxCtrlSelfQCGSCTarget>();
    g.flag1 = 1;
    g.number1 = -1;
    g.value1 = 2.2;
    g.value2 = 0;
    const SelfQCParameterMap gsc = ConvertSelfQCGSCTargetToParameterMap(g);
    // The same rule as for the calibration target: number1 -1 sends no parameter.
    EXPECT_EQ(gsc.count(2), 0u);
    auto gb = Filled<OxCtrlSelfQCGSCTarget>();
    ConvertSelfQCParameterMapToGSCTarget(gsc, &gb);
    EXPECT_EQ(gb.flag1, 1);
    EXPECT_EQ(gb.number1, -1);
    EXPECT_DOUBLE_EQ(gb.value1, 2.2);
}

// One map holds both last targets under separate ids: number1 is id 3 for the first and id 10 for
// the second.
TEST(SelfQCTargets, GSCLastTargetsSkipANullSecond) {
    const SelfQCParameterMap map = {{3, Hex("04")}, {5, Hex("41 42")}, {10, Hex("09")}, {13, Hex("01")}};
    auto first = Filled<OxCtrlSelfQCGSCLastTarget>();
    auto second = Filled<OxCtrlSelfQCGSCLastTarget>();
    ConvertSelfQCParameterMapToGSCLastTarget(map, &first, &second);
    EXPECT_EQ(first.number1, 4);
    // Two bytes arrive for a longer field; the text must end after them and not run on into the
    // fill.
    EXPECT_STREQ(first.text1, "AB");
    EXPECT_EQ(second.number1, 9);
    EXPECT_EQ(second.flag1, 1);
    EXPECT_EQ(second.value1, 0.0);
    auto only = Filled<OxCtrlSelfQCGSCLastTarget>();
    // With no second record its parameters are passed over, and the first is converted as before.
    ConvertSelfQCParameterMapToGSCLastTarget(map, &only, nullptr);
    EXPECT_EQ(only.number1, 4);
}

TEST(SelfQCResults, SummariesPatchesCurvesAndTheDivisor) {
    SelfQCParameterMap map = {
        {1, Hex("0c 1e 0b 0c ea 07")},  // 12:30, 11 December 2026
        {2, S32s({125000})},
        {3, Hex("34 12")},               // a 2-byte error code
        {6, Hex("78 56 34 12")},         // a 4-byte one
        {16, Hex("ff 10")},
        {17, S32s({31270, 30000})},
        {18, S32s({32900, 31000})},
        {19, S32s({10000000, 0})},       // patch 1 has Y 0
        {28, Hex("05")},
        {29, S32s({0x20000000, -0x10000000, 0})},
        {33, Hex("ff 03 00 02")},
        {39, Hex("2c 01 32 00")},
        {41, S32s({-150})},
    };
    auto r = Filled<OxCtrlSelfQCCalResult>();
    const auto untouched = r;
    // The curve values are divided by this maximum, so 0 is refused, and before the record is
    // changed.
    EXPECT_EQ(Thrown([&] { ConvertSelfQCParameterMapToCalResult(map, &r, 0); }), oxc::kNotSupported);
    EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);

    ConvertSelfQCParameterMapToCalResult(map, &r, 1023);
    EXPECT_EQ(r.summaries[0].date.year, 2026);
    EXPECT_EQ(r.summaries[0].date.month, 12);
    EXPECT_EQ(r.summaries[0].date.hour, 12);
    EXPECT_DOUBLE_EQ(r.summaries[0].value1, 1.25);
    // The width of an error code follows the length of its parameter: two bytes give 0x1234, four
    // give 0x12345678.
    EXPECT_EQ(r.summaries[0].errorCode, 0x1234u);
    EXPECT_EQ(r.summaries[1].errorCode, 0x12345678u);
    EXPECT_EQ(r.summaries[2].errorCode, 0xFFFFu) << "missing";
    EXPECT_EQ(r.summaries[4].date.year, 0);
    EXPECT_EQ(r.patches[0].level, 0xFFu);
    // The level parameter holds two bytes, so patches from the third on have no level and read 0.
    EXPECT_EQ(r.patches[2].level, 0u);
    EXPECT_DOUBLE_EQ(r.patches[0].measured.Y, 100.0);
    // X is computed from the chromaticity as x * Y / y, about 95.05 here. Patch 1 has Y 0 and
    // keeps its x of 0.3, but its X stays 0.
    EXPECT_NEAR(r.patches[0].measured.X, 0.3127 * 100 / 0.329, 1e-9);
    EXPECT_EQ(r.patches[1].measured.X, 0.0) << "Y 0 leaves X and Z";
    EXPECT_DOUBLE_EQ(r.patches[1].measured.x, 0.3);
    EXPECT_EQ(r.number1, 5u);
    // The gains are fixed-point numbers with 0x20000000 as 1.0, so -0x10000000 is -0.5.
    EXPECT_DOUBLE_EQ(r.gains[0], 1.0);
    EXPECT_DOUBLE_EQ(r.gains[1], -0.5);
    EXPECT_EQ(r.number2, -1);
    EXPECT_DOUBLE_EQ(r.curves[0][0], 1.0);
    // Curve values are 16 bits, low byte first: 00 02 is 512, divided by the 1023 passed in.
    EXPECT_DOUBLE_EQ(r.curves[0][1], 512.0 / 1023);
    EXPECT_EQ(r.curves[5][127], 0.0);
    // Whole part and hundredths are separate 16-bit words: 300 and 50 give 300.5.
    EXPECT_DOUBLE_EQ(r.value4, 300.5);
    // This signed value is in hundredths, unlike summary value1, where 125000 stands for 1.25.
    EXPECT_DOUBLE_EQ(r.values[0], -1.5);
    EXPECT_EQ(r.table[16][4], 0.0);

    // The grey-scale-check result: its summaries' number, and the second block at id 43 + j.
    const SelfQCParameterMap gscMap = {{2, Hex("07")}, {43 + 15, Hex("01")}, {43 + 17, Hex("47 53 43")},
                                       {43 + 19, Hex("02 00 05 00")}, {16 + 5, S32s({0, 200000})}};
    auto g = Filled<OxCtrlSelfQCGSCResult>();
    ConvertSelfQCParameterMapToGSCResult(gscMap, &g);
    EXPECT_EQ(g.summaries[0].number1, 7u);
    // A missing summary number reads as all ones, so it cannot be taken for a count of 0.
    EXPECT_EQ(g.summaries[1].number1, 0xFFFFFFFFu);
    // The flag at id 58 belongs to the second block alone; the first block has no parameter here
    // and is cleared.
    EXPECT_EQ(g.blocks[0].flag1, 0);
    EXPECT_EQ(g.blocks[1].flag1, 1);
    EXPECT_STREQ(g.blocks[1].text1, "GSC");
    // Two words again: 2 and 5 hundredths make 2.05.
    EXPECT_DOUBLE_EQ(g.blocks[1].value6, 2.05);
    EXPECT_DOUBLE_EQ(g.blocks[0].values1[1], 2.0);
    EXPECT_EQ(g.blocks[1].values1[1], 0.0);
}

}  // namespace
