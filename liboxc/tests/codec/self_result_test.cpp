// Self-calibration results V1 to V4 and the result setting, byte for byte.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "calibration/codec/SelfResultCodec.h"

namespace {

using namespace qora_oxc;
using codec_test::bytes;
using codec_test::hex;
using codec_test::thrown;

// X and Z stay 0 here. The decoders derive them from Y, x and y, so a test can check that they
// were filled in.
colour Yxy(double Y, double x, double y) {
    colour c{};
    c.Y = Y;
    c.x = x;
    c.y = y;
    return c;
}

// Several numbers have more digits than the block keeps, so the tests show the rounding: 120.04 is
// stored as 1200 tenths, 25.51 as 255 tenths and the black's 0.1234 as 123 thousandths.
OxCtrlSelfCalibrationResultV4 sampleV4() {
    OxCtrlSelfCalibrationResultV4 r{};
    r.luminance = 120.04;
    r.white = Yxy(120.04, 0.3127, 0.3290);
    r.red = Yxy(25.51, 0.64, 0.33);
    r.green = Yxy(85.0, 0.30, 0.60);
    r.blue = Yxy(9.5, 0.15, 0.06);
    r.black = Yxy(0.1234, 0.3127, 0.3290);
    r.gamma = 264;
    return r;
}

// 26 bytes, low byte first: two for the error, the luminance in tenths (0x04b0 is 1200), white x
// and y in ten-thousandths, then Y, x, y for red, green and blue. The byte after them, at offset
// 26, is where a V3 block keeps its gamma.
constexpr const char* kMeasured =
    "00 00 b0 04 37 0c da 0c ff 00 00 19 e4 0c 52 03 b8 0b 70 17 5f 00 dc 05 58 02";

TEST(SelfResultV4, OwnBlockOfTheItemSize) {
    // V4 puts the black's six bytes at offset 26 and the gamma byte at 32, then fills with zeros
    // up to the item size. A 32-byte item ends just before the gamma, which is why that size is
    // refused below.
    const CodecBytes block = EncodeSelfResultV4(sampleV4(), 40);
    ASSERT_EQ(block.size(), 40u);
    EXPECT_EQ(hex(block), std::string(kMeasured) + " 7b 00 37 0c da 0c d7 00 00 00 00 00 00 00");

    OxCtrlSelfCalibrationResultV4 back{};
    DecodeSelfResultV4(block.data(), block.size(), back);
    EXPECT_DOUBLE_EQ(back.luminance, 120.0);
    EXPECT_DOUBLE_EQ(back.white.Y, 120.0);
    EXPECT_DOUBLE_EQ(back.red.Y, 25.5);
    EXPECT_DOUBLE_EQ(back.black.Y, 0.123);
    EXPECT_EQ(back.gamma, 264);
    // X and Z completed from each colour's own Y, x, y.
    EXPECT_DOUBLE_EQ(back.green.X, 0.30 * 85.0 / 0.60);
    // Z comes from 1 - x - y and uses the stored 0.123, not the 0.1234 that was encoded.
    EXPECT_DOUBLE_EQ(back.black.Z, (1 - 0.3127 - 0.3290) * 0.123 / 0.3290);

    // An item of 32 bytes is no V4 item; the V3 block serves, without black.
    EXPECT_EQ(thrown([] { EncodeSelfResultV4(sampleV4(), 32); }), oxc::kWrongSize);
    EXPECT_EQ(thrown([&] { DecodeSelfResultV4(block.data(), 32, back); }), oxc::kWrongSize);
    // The V3 block is the same 26 bytes plus the gamma byte d7, 27 in all.
    const CodecBytes v3 = EncodeSelfResultV4AsV3Block(sampleV4());
    EXPECT_EQ(hex(v3), std::string(kMeasured) + " d7");
    OxCtrlSelfCalibrationResultV4 fromV3{};
    // The V3 block carries no black, so decoding has to leave the caller's black alone; the 7
    // shows that it does.
    fromV3.black.Y = 7;
    DecodeSelfResultV4FromV3Block(v3.data(), v3.size(), fromV3);
    EXPECT_EQ(fromV3.black.Y, 7.0);
    EXPECT_EQ(fromV3.gamma, 264);
}

TEST(SelfResultV4, InTheV1Block) {
    OxCtrlSelfCalibrationResultV4 r = sampleV4();
    r.gamma = 9;
    // The V1 form has whole luminance units (120 is 0x78), chromaticities without the primaries'
    // Y, and the gamma at offset 20. Gamma index 9 is written as byte 8.
    const CodecBytes block = EncodeSelfResultV4AsV1Block(r);
    EXPECT_EQ(hex(block, 22), "00 00 78 00 37 0c da 0c 00 19 e4 0c b8 0b 70 17 dc 05 58 02 08 00");
    // Index 263 has no byte that reads back as it, so encoding refuses it instead of storing
    // another gamma.
    r.gamma = 263;
    EXPECT_EQ(thrown([&] { EncodeSelfResultV4AsV1Block(r); }), oxc::kBadArgument);

    struct Case {
        uint8_t low, high;
        // The low byte goes through the usual gamma table: 215 is 264 and 8 is 9. A high byte of 1
        // adds 0x100 to the latter, giving 0x109, but for low byte 240 the high byte 7 changes
        // nothing.
        OxCtrlGammaIndex gamma;
    } cases[] = {{215, 0, 264}, {8, 0, 9}, {8, 1, 0x109}, {240, 7, 240}};
    for (const Case& c : cases) {
        CodecBytes b = block;
        b[20] = c.low;
        b[21] = c.high;
        OxCtrlSelfCalibrationResultV4 back{};
        DecodeSelfResultV4FromV1Block(b.data(), b.size(), back);
        EXPECT_EQ(back.gamma, c.gamma) << int(c.low) << " " << int(c.high);
        EXPECT_EQ(back.luminance, 120.0);
        EXPECT_EQ(back.white.Y, 120.0);
    }
}

TEST(SelfResultV2V3, FailedRunsAndGammaBytes) {
    OxCtrlSelfCalibrationResultV2 v2{};
    v2.luminance = 80;
    v2.gamma = 8;
    v2.error = 5;
    EXPECT_EQ(EncodeSelfResultV2(v2)[26], 0xFF) << "a failed run carries no gamma";
    v2.error = 0;
    EXPECT_EQ(EncodeSelfResultV2(v2)[26], 8);

    // Here the error does not blank the gamma: index 257 is stored as byte 209 and comes back as
    // 257 beside error 5. V2 above writes 0xFF for the same error.
    OxCtrlSelfCalibrationResultV3 v3{};
    v3.error = 5;
    v3.gamma = 257;
    const CodecBytes block = EncodeSelfResultV3(v3);
    EXPECT_EQ(block[26], 209) << "the V3 form keeps the gamma whatever the error";
    OxCtrlSelfCalibrationResultV3 back{};
    DecodeSelfResultV3(block.data(), block.size(), back);
    EXPECT_EQ(back.gamma, 257);
    EXPECT_EQ(back.error, 5);

    // V1-only monitors: the V2 luminance is truncated on the way down.
    v2.luminance = 119.9;
    EXPECT_EQ(SelfResultV1FromV2(v2).luminance, 119);
}

TEST(SelfResultV1, GammaWordAndPrimariesFromTheirMatrix) {
    OxCtrlSelfCalibrationResult r{};
    r.error = 0;
    r.luminance = 120;
    r.white = Yxy(0, 0.3127, 0.3290);
    r.red = Yxy(0, 0.64, 0.33);
    r.green = Yxy(0, 0.30, 0.60);
    r.blue = Yxy(0, 0.15, 0.06);
    // V1 stores this word as it stands, low byte first, without the index-to-byte step used for V4
    // in a V1 block.
    r.gamma = 0x1234;
    CodecBytes block = EncodeSelfResultV1(r);
    ASSERT_EQ(block.size(), 64u);
    EXPECT_EQ(hex(block, 22), "00 00 78 00 37 0c da 0c 00 19 e4 0c b8 0b 70 17 dc 05 58 02 34 12");
    r.error = 3;
    // Each byte takes three characters in the hex text, so position 60 is byte 20. A failed run
    // stores ff 00 there instead of the gamma.
    EXPECT_EQ(hex(EncodeSelfResultV1(r), 22).substr(60), "ff 00");

    OxCtrlSelfCalibrationResult back{};
    DecodeSelfResultV1(block.data(), block.size(), back);
    EXPECT_EQ(back.gamma, 0x1234u);
    // The colours went in with Y of 0; the white gets its Y from the luminance field.
    EXPECT_EQ(back.white.Y, 120.0);
    // The primaries' Y are their shares of the white from the primaries' matrix.
    EXPECT_NEAR(back.red.Y + back.green.Y + back.blue.Y, 1.0, 1e-9);
    // The shares add up to 1 and are not scaled by the 120 of the white, so red's Y here is a
    // fraction, unlike the measured Y of the V4 form.
    EXPECT_NEAR(back.red.Y, 0.2126, 0.0005);
    EXPECT_DOUBLE_EQ(back.white.X, 0.3127 * 120.0 / 0.3290);
    // The gamma word ends at byte 22, so 21 bytes cut it in half.
    EXPECT_EQ(thrown([&] { DecodeSelfResultV1(block.data(), 21, back); }), oxc::kWrongSize);
}

TEST(SelfResultSetting, MatricesInFixedPoint) {
    OxCtrlSelfCalibrationResultSetting s{};
    // Brightness has 16 bits in the block: 0x10078 keeps its low word and reads back as 0x78.
    s.brightness = 0x10078;
    s.contrast = 50;
    const double gains[9] = {1.0, 0, 0, 0, 0.5, 0, 0, 0, -1.0};
    for (int i = 0; i < 9; ++i) {
        s.gainMatrix[i] = gains[i];
    }
    // Times 2^29 this is 536870911.75. Cutting gives 0x1fffffff, where rounding would give
    // 0x20000000, a full 1.0. The gain records of the self-correction codec do round.
    s.emulationMatrix[0] = 1.0 - 1.0 / (1u << 31);  // truncated, not rounded
    const CodecBytes block = EncodeSelfResultSetting(s);
    // Two words of two bytes, then two matrices of nine four-byte numbers: 4 + 36 + 36. Gain i
    // sits at 4 + 4i, so gain 4 is at 20, gain 8 at 36, and the emulation matrix starts at 40.
    ASSERT_EQ(block.size(), 76u);
    EXPECT_EQ(hex(block, 8), "78 00 32 00 00 00 00 20");
    EXPECT_EQ(hex(CodecBytes(block.begin() + 20, block.begin() + 24)), "00 00 00 10");
    EXPECT_EQ(hex(CodecBytes(block.begin() + 36, block.begin() + 44)), "00 00 00 e0 ff ff ff 1f");

    OxCtrlSelfCalibrationResultSetting back{};
    DecodeSelfResultSetting(block.data(), block.size(), back);
    EXPECT_EQ(back.brightness, 0x78u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(back.gainMatrix[i], gains[i]);
    }

    s.gainMatrix[4] = 4.0;  // beyond the 32-bit number
    EXPECT_EQ(thrown([&] { EncodeSelfResultSetting(s); }), oxc::kBadArgument);
    EXPECT_EQ(thrown([&] { DecodeSelfResultSetting(block.data(), 75, back); }), oxc::kWrongSize);
}

}  // namespace
