// The V5 wire form: the code tables, whole records through category blocks, the LUT tables and
// the writer's refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration/codec/v5_wire.h"
#include "calibration/codec/wire_numbers.h"
#include "core/OxResult.h"
#include "hex_bytes.h"

using namespace qora_oxc;
using codec_test::Thrown;
using codec_test::ToHex;

namespace {

// Reads a two-byte entry, low byte first. The at calls throw when the category, the id or either
// byte is missing, so an absent field fails the test and is not taken for 0.
uint16_t U16At(const CategoryData& d, uint64_t category, uint64_t id) {
    const ByteVector& v = d.at(category).at(id);
    return static_cast<uint16_t>(v.at(0) | (v.at(1) << 8));
}

// Category maps through real blocks of the item's size, as the monitor would keep them.
CategoryData ThroughBlocks(const CategoryData& data, unsigned size) {
    CategoryData back;
    // Each category gets a block of its own and is parsed alone, so the ids need to be unique just
    // within their category.
    for (const auto& [category, entries] : data)
        back[category] = ParseIDData(RevertIDData(size, static_cast<unsigned char>(category), 55, entries));
    return back;
}

TEST(V5Codes, GammaCodes) {
    struct Case {
        uint32_t type;
        int32_t index;
        // The first three members go into the encoder, wire is the expected code, and the last
        // three are what the decoder makes of it. They differ where several inputs share one code,
        // such as 263 and 0, which both come back as 255.
        double value;
        uint16_t wire;
        uint32_t readType;
        int32_t readIndex;
        double readValue;
    } cases[] = {
        {1, 0, 2.2, 220, 1, 9, 2.2},
        {1, 0, 2.25, 225, 1, 0, 2.25},   // a value with no index
        {0, 17, 0, 300, 1, 17, 3.0},     // an index 1 to 17 comes back as a value
        {0, 1, 0, 140, 1, 1, 1.4},
        {1, 0, 1.0, 100, 1, 0, 1.0},
        {0, 264, 0, 0xD700, 0, 264, 0},
        {0, 273, 0, 0xE500, 0, 273, 0},
        {0, 240, 0, 0xF000, 0, 240, 0},
        {0, 254, 0, 0xFA00, 0, 254, 0},
        {0, 263, 0, 0xFFFF, 0, 255, 0},  // no 263 on the wire
        {0, 0, 0, 0xFFFF, 0, 255, 0},
        {7, 9, 0, 220, 1, 9, 2.2},       // any type but 1 is an index
    };
    // A value goes out in hundredths, so 2.2 is 220. Indexes 1 to 17 are the values 1.4 to 3.0 in
    // steps of 0.1, which makes 220 read as index 9 and 300 as index 17, while 225 falls between
    // two and gets index 0. Other indexes use the high byte: 264 is 0xD700.
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeGammaCode(c.type, c.index, c.value), c.wire) << c.wire;
        const GammaSetting g = DecodeGammaCode(c.wire);
        EXPECT_EQ(g.type, c.readType) << c.wire;
        EXPECT_EQ(g.index, c.readIndex) << c.wire;
        EXPECT_NEAR(g.value, c.readValue, 1e-12) << c.wire;
    }
    // Neither code has a meaning: 301 lies past 3.00 and 0xD800 belongs to no index. Both read as
    // index 0 without an error.
    EXPECT_EQ(DecodeGammaCode(301).index, 0);
    EXPECT_EQ(DecodeGammaCode(0xD800).index, 0);
    // Values the wire would read back as another gamma are not sent.
    for (double v : {0.99, 3.01, -1.0, double(NAN), 655.36})
        EXPECT_EQ(Thrown([&] { EncodeGammaCode(1, 0, v); }), kOutOfRange) << v;
}

TEST(V5Codes, ColourTemperatureGamutHLGAndGammaArea) {
    // The read column is separate because codes may collapse. 0x10000000, 0x1000ffdb and 0 are all
    // written as 0, and 0 reads as 0x1000fffd, the white-point code.
    struct Temperature {
        uint32_t code;
        uint16_t wire;
        uint32_t read;
    } temperatures[] = {
        {0x10000000, 0, 0x1000fffd},
        {0x1000fffd, 0, 0x1000fffd},
        {6500, 6500, 6500},
        {3500, 3500, 3500},  // kelvin below 4000 keeps its round trip
        {255, 255, 255},
        {65535, 65535, 65535},
        {0x1000ffd3, 211, 0x1000ffd3},
        {0x1000ffd0, 208, 0x1000ffd0},
        {0x1000ffda, 218, 0x1000ffda},
        {0x1000ffdb, 0, 0x1000fffd},
        {0, 0, 0x1000fffd},
    };
    for (const auto& t : temperatures) {
        EXPECT_EQ(EncodeColorTemperature(t.code), t.wire) << t.code;
        EXPECT_EQ(DecodeColorTemperature(t.wire), t.read) << t.code;
    }
    // Wire values between the presets and 255 that name no preset read as 0, and the caller has to
    // treat that as unknown.
    EXPECT_EQ(DecodeColorTemperature(207), 0u);
    EXPECT_EQ(DecodeColorTemperature(254), 0u);
    // 65536 would wrap to 0 and come back as the white-point code, so it is refused. 255 and 65535
    // are still accepted, as the table above shows.
    for (uint32_t kelvin : {100u, 254u, 65536u, 0x0FFFFFFFu})  // would wrap or read back as a preset
        EXPECT_EQ(Thrown([&] { EncodeColorTemperature(kelvin); }), kOutOfRange) << kelvin;

    const struct {
        uint32_t code;
        unsigned char wire;
        uint32_t read;
    } gamuts[] = {{1, 0, 1}, {255, 1, 255}, {3, 209, 3}, {2, 208, 2}, {9, 215, 9}, {10, 0, 1}, {0, 0, 1}};
    for (const auto& g : gamuts) {
        EXPECT_EQ(EncodeGamut(g.code), g.wire) << g.code;
        EXPECT_EQ(DecodeGamut(g.wire), g.read) << g.code;
    }
    // On reading, an unknown byte such as 216 gives 0, not the fallback code 1.
    EXPECT_EQ(DecodeGamut(216), 0u);

    const struct {
        int32_t gamma;
        unsigned char clipping;
        unsigned char wire;
        int32_t readGamma;
        unsigned char readClipping;
    } hlgs[] = {
        {2, 1, 0x13, 2, 1},
        {0, 0, 0x01, 0, 0},
        {5, 2, 0x06, 5, 0},  // clipping only when exactly 1
        {kHLGNotGiven, 1, 0x00, kHLGNotGiven, 0},
        {6, 1, 0x00, kHLGNotGiven, 0},
    };
    for (const auto& h : hlgs) {
        EXPECT_EQ(EncodeHLGByte(h.gamma, h.clipping), h.wire);
        // Both outputs start at 99, a value the decoder does not return here, so an output it
        // failed to set would show.
        int32_t gamma = 99;
        unsigned char clipping = 99;
        DecodeHLGByte(h.wire, &gamma, &clipping);
        EXPECT_EQ(gamma, h.readGamma);
        EXPECT_EQ(clipping, h.readClipping);
    }
    int32_t gamma = 0;
    unsigned char clipping = 0;
    // Low bits of 7 are beyond the largest gamma and read as unknown, which is different from not
    // given. The 0x20 is not the clipping mark, so clipping stays 0.
    DecodeHLGByte(0x27, &gamma, &clipping);
    EXPECT_EQ(gamma, kHLGUnknown);
    EXPECT_EQ(clipping, 0);

    // Areas 1 and 17 go out one lower, as 0 and 16, but 18 is written as 18. Area 0 shares wire
    // value 0 with area 1 and so reads back as 1.
    for (const auto& [area, wire] : {std::pair<uint32_t, uint16_t>{1, 0}, {17, 16}, {18, 18}, {0, 0}}) {
        EXPECT_EQ(EncodeGammaArea(area), wire);
        EXPECT_EQ(DecodeGammaArea(wire), area == 0 ? 1u : area);
    }
}

TEST(V5Codes, MatrixElementsAndTheTenBitScale) {
    // 1.0 is 2^29, and negative elements use two's complement: -0.5 is -0x10000000, stored as
    // 0xF0000000.
    EXPECT_EQ(static_cast<uint32_t>(EncodeMatrixElement(1.0)), 0x20000000u);
    EXPECT_EQ(static_cast<uint32_t>(EncodeMatrixElement(-0.5)), 0xF0000000u);
    // 2^-30 is half a step and is cut to 0. EncodeSelfCorrectionGains turns the same value into 1.
    EXPECT_EQ(EncodeMatrixElement(1.0 / (1 << 30)), 0);  // truncated, no rounding
    EXPECT_DOUBLE_EQ(DecodeMatrixElement(EncodeMatrixElement(-1.25)), -1.25);
    EXPECT_EQ(Thrown([] { EncodeMatrixElement(4.0); }), kOutOfRange);  // would wrap to -4
    EXPECT_EQ(Thrown([] { EncodeMatrixElement(NAN); }), kOutOfRange);

    // The shift moves the highest set bit of the maximum level to the top of 24 bits: 1023 has 10
    // bits and moves by 14, 65535 has 16 and moves by 8. A level already wider than 24 bits, or 0,
    // is returned unchanged.
    EXPECT_EQ(CheckShift24bit(1023), 1023u << 14);
    EXPECT_EQ(CheckShift24bit(4095), 4095u << 12);
    EXPECT_EQ(CheckShift24bit(65535), 65535u << 8);
    EXPECT_EQ(CheckShift24bit(0x1000000), 0x1000000u);
    EXPECT_EQ(CheckShift24bit(0), 0u);
}

// Sets every support byte and leaves the LUT vectors empty. Some fields hold more than the wire
// does, so they come back changed: clipping 5 and limited109Optimization 7 as 1, calPriority 0x102
// as 2, luminance 119.6 as 120.
SelfCalTargetV5Values SampleTarget() {
    SelfCalTargetV5Values t;
    t.support.fill(1);
    t.setIDInt16(-2);
    t.luminance = 119.6;
    t.white.x = 0.3127;
    t.white.y = 0.329;
    t.colorTemperature = 3500;
    t.blackLuminance = 0.25;
    t.colorGamut = 3;
    t.red.x = 0.64;
    t.red.y = 0.33;
    t.gamutClipping = 5;
    t.gammaType = 1;
    t.gammaValue = 2.2;
    t.calPriority = 0x102;
    t.hlgSystemGamma = 2;
    t.hlgClipping = 1;
    t.limited109Optimization = 7;
    return t;
}

TEST(V5Target, CategoryZeroRoundTrip) {
    const SelfCalTargetV5Values t = SampleTarget();
    const CategoryData data = SerializeSelfCalTargetV5(t, 8, 1023);
    ASSERT_EQ(data.size(), 1u);  // no LUT vectors, no LUT categories
    // The block header is included in this length; the round trip below uses a 128-byte block,
    // which leaves room for the 101.
    EXPECT_EQ(CategoryBlockLength(data.at(0)), 101u);
    EXPECT_EQ(U16At(data, 0, 14), 220);
    EXPECT_EQ(U16At(data, 0, 2), 120);
    // Black luminance is stored in hundredths, so 0.25 is 25, while the luminance in id 2 is in
    // whole units.
    EXPECT_EQ(U16At(data, 0, 6), 25);
    EXPECT_EQ(data.at(0).at(7), ByteVector{209});
    EXPECT_EQ(data.at(0).at(15), ByteVector{1});
    // Just the low byte of 0x102 is sent, which is why the priority reads back as 2.
    EXPECT_EQ(data.at(0).at(16), ByteVector{2});
    EXPECT_EQ(data.at(0).at(17), ByteVector{0x13});
    EXPECT_EQ(data.at(0).at(51), ByteVector{1});

    SelfCalTargetV5Values back;
    ParseSelfCalTargetV5(ThroughBlocks(data, 128), &back, 8, 1023);
    EXPECT_EQ(back.idInt16(), -2);
    EXPECT_EQ(back.luminance, 120.0);
    EXPECT_DOUBLE_EQ(back.white.x, 0.3127);
    EXPECT_EQ(back.colorTemperature, 3500u);
    EXPECT_DOUBLE_EQ(back.blackLuminance, 0.25);
    EXPECT_EQ(back.colorGamut, 3u);
    EXPECT_DOUBLE_EQ(back.red.y, 0.33);
    EXPECT_EQ(back.green.x, 0.0);
    EXPECT_EQ(back.gamutClipping, 1);
    EXPECT_EQ(back.gammaType, 1u);
    // The sample never sets an index; reading finds 9 because 2.2 is one of the values that has
    // one.
    EXPECT_EQ(back.gammaIndex, 9);
    EXPECT_DOUBLE_EQ(back.gammaValue, 2.2);
    EXPECT_EQ(back.calPriority, 2u);
    EXPECT_EQ(back.hlgSystemGamma, 2);
    EXPECT_EQ(back.hlgClipping, 1);
    EXPECT_EQ(back.limited109Optimization, 1);

    // Without the Limited109 support byte id 51 stays out; an absent entry leaves its field.
    SelfCalTargetV5Values noL109 = t;
    noL109.support[kTargetLimited109Optimization] = 0;
    EXPECT_EQ(SerializeSelfCalTargetV5(noL109, 8, 1023).at(0).count(51), 0u);
    SelfCalTargetV5Values keep;
    keep.limited109Optimization = 9;
    keep.colorTemperature = 6500;
    CategoryData partial{{0, {{5, {0x01}}, {51, {}}}}};  // id 5 too short, id 51 empty
    ParseSelfCalTargetV5(partial, &keep, 8, 1023);
    EXPECT_EQ(keep.colorTemperature, 6500u);
    EXPECT_EQ(keep.limited109Optimization, 9);
}

// Runs from 0 to exactly 1.0, so the last entry hits the maximum level. The length must be at
// least 2, since a length of 1 would divide by zero.
std::vector<double> Ramp(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    return v;
}

TEST(V5Target, LUTTablesByDepth) {
    struct Case {
        unsigned depth;
        size_t points;
        uint64_t adjustableCategory, adjustableId, thresholdCategory, valueCategory, valueId;
        // Categories hold up to 256 table bytes. At 8 bits the flags need 1 category, the two-byte
        // thresholds 2 and the two-byte values 2, plus category 0: 6. At 10 bits there are 1024
        // points and four-byte values, so 4 + 8 + 16 + 1 gives 29.
        size_t categories;
        ByteVector lastValue;  // value 1.0 on the wire
    } cases[] = {
        {8, 256, 1, 18, 2, 4, 21, 6, {0xff, 0x03}},
        {10, 1024, 6, 23, 10, 18, 35, 29, {0x00, 0xc0, 0xff, 0x00}},  // 1023 x 2^14
    };
    for (const Case& c : cases) {
        SelfCalTargetV5Values t = SampleTarget();
        t.lutAdjustable.assign(c.points, 1);
        t.lutAdjustable[1] = 2;  // only 1 is a set flag
        t.lutThreshold.assign(c.points, 0.5);
        t.lutValue = Ramp(c.points);
        // The maximum level 1023 scales the values. At 8 bits 1.0 is stored as 1023 itself, ff 03;
        // at 10 bits it is also shifted by CheckShift24bit to 0xFFC000, hence 00 c0 ff 00.
        const CategoryData data = SerializeSelfCalTargetV5(t, c.depth, 1023);
        EXPECT_EQ(data.size(), c.categories);
        EXPECT_EQ(data.at(c.adjustableCategory).at(c.adjustableId).at(1), 0);
        // Thresholds are in thousandths, so 0.5 is 500. Their first id follows the flag ids, of
        // which there is one at 8 bits and four at 10 bits.
        EXPECT_EQ(U16At(data, c.thresholdCategory, c.adjustableId + (c.depth == 8 ? 1 : 4)), 500);
        // The map is sorted, so its last category holds the end of the value table. The ids keep
        // counting across categories, which puts the last part 1 or 15 ids after the first.
        const ByteVector& lastPart = data.rbegin()->second.at(c.valueId + (c.depth == 8 ? 1 : 15));
        EXPECT_EQ(ToHex(ByteVector(lastPart.end() - static_cast<long>(c.lastValue.size()), lastPart.end())),
                  ToHex(c.lastValue));
        // Category 0 must stay within 101 bytes and the LUT categories within 261, room for 256
        // table bytes and the block's own framing.
        for (const auto& [category, entries] : data)
            EXPECT_LE(CategoryBlockLength(entries), category == 0 ? 101u : 261u);

        SelfCalTargetV5Values back;
        back.lutLength = 7;
        ParseSelfCalTargetV5(ThroughBlocks(data, 261), &back, c.depth, 1023);
        ASSERT_EQ(back.lutValue.size(), c.points);
        EXPECT_EQ(back.lutAdjustable[1], 0);
        EXPECT_EQ(back.lutAdjustable[2], 1);
        EXPECT_DOUBLE_EQ(back.lutThreshold[5], 0.5);
        EXPECT_DOUBLE_EQ(back.lutValue.back(), 1.0);
        // A value is rounded to a level of 1023, so it may return up to half a level away. The
        // ends of the ramp are exact.
        for (size_t i = 0; i < c.points; ++i)
            ASSERT_NEAR(back.lutValue[i], t.lutValue[i], 0.5 / 1023) << i;

        // A depth without LUTs writes and reads none.
        EXPECT_EQ(SerializeSelfCalTargetV5(t, 12, 1023).size(), 1u);
    }
}

TEST(V5Target, LUTWritesRefuseWhatTheWireCannotCarry) {
    // Each row alters one thing in a target that otherwise fits, and the last row proves that the
    // unaltered one is accepted. A threshold of 66.0 is 66000 thousandths, more than the 65535
    // that two bytes hold.
    struct Case {
        const char* what;
        unsigned depth;
        unsigned maxLevel;
        void (*change)(SelfCalTargetV5Values&);
        OxError expected;
    } cases[] = {
        {"8-bit value above 1 would wrap", 8, 1023, [](SelfCalTargetV5Values& t) { t.lutValue[3] = 1.01; }, kOutOfRange},
        {"10-bit value above 1", 10, 1023, [](SelfCalTargetV5Values& t) { t.lutValue.assign(1024, 1.5); }, kOutOfRange},
        {"negative value", 8, 1023, [](SelfCalTargetV5Values& t) { t.lutValue[0] = -0.01; }, kOutOfRange},
        {"threshold past 16 bits", 8, 1023, [](SelfCalTargetV5Values& t) { t.lutThreshold.assign(256, 66.0); }, kOutOfRange},
        {"256 values on a 10-bit monitor", 10, 1023, [](SelfCalTargetV5Values&) {}, oxc::kWrongSize},
        {"short flags", 8, 1023, [](SelfCalTargetV5Values& t) { t.lutAdjustable.assign(255, 1); }, oxc::kWrongSize},
        {"no LUT maximum level", 8, 0, [](SelfCalTargetV5Values&) {}, oxc::kNotSupported},
        {"fits", 8, 1023, [](SelfCalTargetV5Values&) {}, 0},
    };
    for (const Case& c : cases) {
        SelfCalTargetV5Values t = SampleTarget();
        // Must run before the change, because some rows write to lutValue[0] or lutValue[3]
        // directly and the sample's vector is empty.
        t.lutValue.assign(256, 1.0);
        c.change(t);
        EXPECT_EQ(Thrown([&] { SerializeSelfCalTargetV5(t, c.depth, c.maxLevel); }), c.expected) << c.what;
    }
}

TEST(V5Target, WriteChecksAndTheOlderFormatsGamma) {
    struct Case {
        const char* what;
        void (*change)(SelfCalTargetV5Values&);
        OxError expected;
    } cases[] = {
        {"white point without a white", [](SelfCalTargetV5Values& t) {
             // The by-white code takes its colour from the white, so a white with x and y of 0 is
             // refused. The next row keeps the sample's white and passes.
             t.colorTemperature = kColorTemperatureByWhite;
             t.white = colour{};
         }, oxc::kBadArgument},
        {"white point with x", [](SelfCalTargetV5Values& t) { t.colorTemperature = kColorTemperatureByWhite; }, 0},
        {"primaries gamut without primaries", [](SelfCalTargetV5Values& t) {
             // The sample sets no green or blue, so clearing red leaves no primary at all for the
             // gamut to be built from.
             t.colorGamut = kGamutByPrimaries;
             t.red = colour{};
         }, oxc::kBadArgument},
        {"the same without the gamut support byte", [](SelfCalTargetV5Values& t) {
             t.colorGamut = kGamutByPrimaries;
             t.red = colour{};
             // With this support byte off the gamut is not checked, and the same missing primaries
             // pass.
             t.support[kTargetColorGamut] = 0;
         }, 0},
        {"LUT gamma with 256 values for 1024 points", [](SelfCalTargetV5Values& t) {
             t.gammaType = 0;
             t.gammaIndex = kGammaIndexLUT;
             // With the LUT gamma, the values have to match the announced length: 256 are given
             // for 1024 points.
             t.lutLength = 1024;
             t.lutValue.assign(256, 0.0);
         }, oxc::kBadArgument},
        {"LUT gamma, category 0 only, no values", [](SelfCalTargetV5Values& t) {
             t.gammaType = 0;
             t.gammaIndex = kGammaIndexLUT;
             t.lutLength = 1024;
             // A write limited to category 0 sends no table, so the missing values are allowed
             // even though the length says 1024.
             t.category0Only = 1;
         }, 0},
        {"flags and thresholds of different lengths", [](SelfCalTargetV5Values& t) {
             // The thresholds stay empty while there are 256 flags; the two tables have to be
             // given with the same length.
             t.lutAdjustable.assign(256, 1);
         }, oxc::kBadArgument},
    };
    for (const Case& c : cases) {
        SelfCalTargetV5Values t = SampleTarget();
        c.change(t);
        EXPECT_EQ(Thrown([&] { CheckSelfCalTargetV5ForWrite(t); }), c.expected) << c.what;
    }

    SelfCalTargetV5Values t = SampleTarget();
    EXPECT_EQ(GammaIndexForOlderTarget(t), 9);  // value 2.2
    t.gammaValue = 2.25;
    // The older formats carry an index and no free value. 2.25 has no index, and rounding it to a
    // neighbour would set another gamma, so it is refused.
    EXPECT_EQ(Thrown([&] { GammaIndexForOlderTarget(t); }), oxc::kBadArgument);
    // From here the type says index, so the 2.25 still in gammaValue is ignored and 257 is
    // returned as it is.
    t.gammaType = 0;
    t.gammaIndex = 257;
    EXPECT_EQ(GammaIndexForOlderTarget(t), 257);
}

colour Yxy(double Y, double x, double y) {
    colour c{};
    c.Y = Y;
    c.x = x;
    c.y = y;
    return c;
}

TEST(V5Result, RoundTripAndDefaults) {
    SelfCalResultV5Values r;
    r.support.fill(1);
    // The error is a signed four-byte entry, so -5 is fb ff ff ff.
    r.error = -5;
    r.luminance = 119.84;
    r.white.x = 0.3127;
    r.white.y = 0.329;
    r.white.Y = 999;  // not carried: the white's Y is the luminance
    r.red = Yxy(25.53, 0.64, 0.33);
    r.black = Yxy(0.123, 0.31, 0.32);
    r.hasMeasuredBlack = 0;
    r.limited109White = Yxy(100.0, 0.3, 0.31);
    const CategoryData data = SerializeSelfCalResultV5(r);
    EXPECT_EQ(ToHex(data.at(0).at(1)), "fb ff ff ff");
    // Luminance is in tenths and so is red's Y: 119.84 is 1198 and 25.53 is 255. The black in id
    // 14 is in thousandths, which keeps 0.123 exact.
    EXPECT_EQ(U16At(data, 0, 2), 1198);
    EXPECT_EQ(U16At(data, 0, 5), 255);
    EXPECT_EQ(U16At(data, 0, 14), 123);
    EXPECT_LE(CategoryBlockLength(data.at(0)), 148u);

    SelfCalResultV5Values back;
    ParseSelfCalResultV5(ThroughBlocks(data, 148), &back);
    EXPECT_EQ(back.error, -5);
    EXPECT_DOUBLE_EQ(back.luminance, 119.8);
    EXPECT_DOUBLE_EQ(back.white.Y, 119.8);
    // X is computed from the luminance that was read, 119.8, and not from the 999 set before
    // writing.
    EXPECT_NEAR(back.white.X, 0.3127 * 119.8 / 0.329, 1e-9);
    EXPECT_DOUBLE_EQ(back.red.Y, 25.5);
    EXPECT_DOUBLE_EQ(back.black.Y, 0.123);
    EXPECT_EQ(back.hasMeasuredBlack, 0);
    EXPECT_DOUBLE_EQ(back.limited109White.Y, 100.0);

    // Without the support bytes ids 17 to 29 stay out; reading without id 17 gives 1, and a
    // Limited109 colour with only two of its entries keeps its value.
    r.support[kResultHasMeasuredBlack] = 0;
    r.support[kResultLimited109] = 0;
    CategoryData bare = SerializeSelfCalResultV5(r);
    EXPECT_EQ(bare.at(0).rbegin()->first, 16u);
    // Adds two entries of a Limited109 colour by hand, as a partly filled block would have them.
    bare[0][18] = U16Entry(1000);
    bare[0][19] = U16Entry(3000);
    SelfCalResultV5Values kept;
    // Both fields are preset to tell the two rules apart: a missing id 17 overwrites the 0 with
    // the default 1, but an incomplete colour leaves the 42 untouched.
    kept.hasMeasuredBlack = 0;
    kept.limited109White.Y = 42;
    ParseSelfCalResultV5(bare, &kept);
    EXPECT_EQ(kept.hasMeasuredBlack, 1);
    EXPECT_EQ(kept.limited109White.Y, 42.0);
}

TEST(V5ResultSetting, RoundTripAndLUTs) {
    for (unsigned depth : {8u, 10u}) {
        const size_t points = depth == 8 ? 256 : 1024;
        SelfCalResultSettingV5Values s;
        s.support.fill(1);
        // Brightness and limited109Setting hold more than their entries do. 0x12345 comes back as
        // 0x2345, its low 16 bits, and 0x103 comes back as 3, its low byte.
        s.brightness = 0x12345;
        s.contrast = 900;
        s.gainMatrix = {1.0, 0, 0, 0, -0.5, 0, 0, 0, 0.75};
        s.emulationMatrix[8] = 3.999;
        s.gammaArea = 17;
        s.targetGammaIndex = 258;
        s.hlgSystemGamma = 0;
        s.limited109Setting = 0x103;
        s.lutRed = Ramp(points);
        s.lutGreen.assign(points, 0.5);
        s.lutBlue.assign(points, 1.0);
        const CategoryData data = SerializeSelfCalResultSettingV5(s, depth, 1023);
        // Three channels need 2 categories each at 8 bits and 16 each at 10 bits, plus category 0:
        // 7 and 49.
        EXPECT_EQ(data.size(), depth == 8 ? 7u : 49u);
        // Matrix element 4 starts at byte 16 of its entry, and -0.5 is 0xF0000000, low byte first.
        EXPECT_EQ(ToHex(ByteVector(data.at(0).at(3).begin() + 16, data.at(0).at(3).begin() + 20)), "00 00 00 f0");
        EXPECT_LE(CategoryBlockLength(data.at(0)), 108u);

        SelfCalResultSettingV5Values back;
        ParseSelfCalResultSettingV5(ThroughBlocks(data, 261), &back, depth, 1023);
        EXPECT_EQ(back.brightness, 0x2345u);
        EXPECT_EQ(back.contrast, 900u);
        // These gains are whole multiples of 2^-29 and survive exactly. 3.999 in the next check is
        // not, so it may lose up to one step, about 2e-9.
        EXPECT_EQ(back.gainMatrix, s.gainMatrix);
        EXPECT_NEAR(back.emulationMatrix[8], 3.999, 1e-8);
        EXPECT_EQ(back.gammaArea, 17u);
        EXPECT_EQ(back.targetGammaIndex, 258);
        EXPECT_EQ(back.hlgSystemGamma, 0);
        EXPECT_EQ(back.limited109Setting, 3u);
        ASSERT_EQ(back.lutRed.size(), points);
        EXPECT_DOUBLE_EQ(back.lutBlue.back(), 1.0);
        // 0.5 of 1023 is 511.5, which lies between two levels, so half a level of error is
        // allowed.
        EXPECT_NEAR(back.lutGreen[0], 0.5, 0.5 / 1023);
    }
}

TEST(V5ResultSetting, WriterRefusesLUTsItCannotRead) {
    SelfCalResultSettingV5Values s;  // a setting read from the oldest item: no LUTs
    // Unlike a target, where empty LUT vectors just leave their categories out, a setting for a
    // depth with LUTs must bring all three tables.
    EXPECT_EQ(Thrown([&] { SerializeSelfCalResultSettingV5(s, 8, 1023); }), oxc::kWrongSize);
    s.lutRed.assign(1024, 0);
    s.lutGreen.assign(1024, 0);
    s.lutBlue.assign(1024, 0);
    // 1024 points do not fit the 8-bit layout of 256; the next check writes the same tables at 10
    // bits without complaint.
    EXPECT_EQ(Thrown([&] { SerializeSelfCalResultSettingV5(s, 8, 1023); }), oxc::kWrongSize);
    EXPECT_EQ(Thrown([&] { SerializeSelfCalResultSettingV5(s, 10, 1023); }), 0u);
    // The size is now right and one value at the very end of the last table is too high, so the
    // range check has to reach every entry.
    s.lutBlue[1023] = 1.01;
    EXPECT_EQ(Thrown([&] { SerializeSelfCalResultSettingV5(s, 10, 1023); }), kOutOfRange);
    // Another depth carries no LUT, so nothing is read from them.
    SelfCalResultSettingV5Values empty;
    // Category 0 alone is written. The maximum level of 0 does no harm here, though a target with
    // LUT values at depth 8 is refused for it.
    EXPECT_EQ(SerializeSelfCalResultSettingV5(empty, 0, 0).size(), 1u);
}

}  // namespace
