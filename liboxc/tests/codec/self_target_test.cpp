// Self-calibration targets V1 to V3 and the codes they carry: gamma bytes against indexes, the
// V3 colour-temperature and gamut codes, and the blocks byte for byte.
#include <gtest/gtest.h>

#include <cmath>

#include "CodecTestSupport.h"
#include "calibration/codec/SelfGammaCodec.h"
#include "calibration/codec/SelfTargetCodec.h"

namespace {

using namespace qora_oxc;
using codec_test::bytes;
using codec_test::hex;
using codec_test::thrown;

// Targets carry chromaticities without a Y, so the other members stay 0.
colour xy(double x, double y) {
    colour c{};
    c.x = x;
    c.y = y;
    return c;
}

TEST(SelfGamma, BytesAndIndexes) {
    struct Case {
        uint8_t byte;
        OxCtrlGammaIndex index;
    } reads[] = {{215, 264}, {208, 256}, {209, 257}, {210, 258}, {240, 240}, {255, 255},
                 {0, 1},     {8, 9},     {16, 17},   {100, 101}, {216, 217}};
    for (const Case& c : reads) {
        EXPECT_EQ(SelfGammaByteToIndex(c.byte), c.index) << int(c.byte);
        EXPECT_EQ(SelfGammaIndexToByte(c.index), c.byte) << c.index;
    }
    // Index 0 shares byte 255 with index 255 and therefore cannot come back as 0. That is why the
    // round-trip loop below starts at 1.
    EXPECT_EQ(SelfGammaIndexToByte(0), 255) << "no gamma";
    // The two map lookups report a miss as 0 and do not throw; byte 8 and index 263 are not in the
    // map of ten.
    EXPECT_EQ(SpecificSelfGammaByteToGammaIndex(8), 0);
    EXPECT_EQ(SpecificGammaIndexToSelfGammaByte(263), 0);
    EXPECT_EQ(GetSpecificGammaMap().size(), 10u);

    // An index that no byte reads back as is refused, not written as some other gamma.
    for (OxCtrlGammaIndex refused : {263, 241, 209, 216, 265, 300, -1}) {
        EXPECT_EQ(thrown([&] { SelfGammaIndexToByte(refused); }), oxc::kBadArgument) << refused;
    }
    // Every index that is written reads back as itself.
    for (OxCtrlGammaIndex i = 1; i <= 300; ++i) {
        uint8_t byte = 0;
        // A result of 0 from thrown means that nothing was thrown. Refused indexes are skipped, so
        // the loop checks just those that really get written.
        if (thrown([&] { byte = SelfGammaIndexToByte(i); }) == 0) {
            EXPECT_EQ(SelfGammaByteToIndex(byte), i);
        }
    }
}

TEST(SelfTargetCodes, ColourTemperatureAndGamut) {
    struct Temperature {
        uint16_t raw;
        uint32_t code;
        bool back;  // the code writes the raw value again
    } temperatures[] = {{0, 0x1000FFFD, true},  {208, 0x1000FFD0, true},  {252, 0x1000FFFC, true},
                        {5, 0x1000FF05, false}, {254, 0x1000FFFE, false}, {255, 255, true},
                        {6500, 6500, true},     {65535, 65535, true}};
    for (const Temperature& t : temperatures) {
        EXPECT_EQ(SelfColorTemperatureFromRaw(t.raw), t.code) << t.raw;
        // The comparison is itself compared with the flag, so the rows marked false insist that
        // codes made from 5 and 254 do not write those raw values again.
        EXPECT_EQ(SelfColorTemperatureToRaw(t.code) == t.raw, t.back) << t.raw;
    }
    struct Gamut {
        uint8_t raw;
        // The native gamut is 0 on the wire and code 1 in the record, while wire 1 is code 255.
        // Swapping raw values and codes would therefore give a valid but different gamut.
        uint32_t code;
    } gamuts[] = {{0, 1}, {1, 255}, {208, 2}, {209, 3}};
    for (const Gamut& g : gamuts) {
        EXPECT_EQ(SelfGamutFromRaw(g.raw), g.code) << int(g.raw);
        EXPECT_EQ(SelfGamutToRaw(g.code), g.raw) << g.code;
    }
}

OxCtrlSelfCalibrationTargetV3 sampleV3() {
    OxCtrlSelfCalibrationTargetV3 t{};
    t.enable = 1;
    t.id = 0x0102;
    t.luminance = 119.5;
    t.white = xy(0.3127, 0.3290);
    t.colorTemperature = 0x1000FFFD;
    t.colorGamut = 1;
    t.red = xy(0.64, 0.33);
    t.green = xy(0.30, 0.60);
    t.blue = xy(0.15, 0.06);
    t.gamma = 9;
    t.gamutClipping = 1;
    return t;
}

// The white-point target with native gamut and gamma 2.2: raw code 0, gamut byte 0, gamma
// byte 8, and the same three codes back.
TEST(SelfTargetV3, BlockAndBack) {
    // 24 bytes: id 0x0102 low byte first, luminance 119.5 rounded to 120, white, two bytes of
    // colour temperature, one of gamut, three primaries, and the gamma at offset 23. V3 then adds
    // a clipping byte and an enable byte, 26 in all.
    const std::string common =
        "02 01 78 00 37 0c da 0c 00 00 00 00 19 e4 0c b8 0b 70 17 dc 05 58 02 08";
    const CodecBytes block = EncodeSelfTargetV3(sampleV3());
    EXPECT_EQ(hex(block), common + " 01 01");

    OxCtrlSelfCalibrationTargetV3 back{};
    DecodeSelfTargetV3(block.data(), block.size(), back);
    EXPECT_EQ(back.colorTemperature, 0x1000FFFDu);
    EXPECT_EQ(back.colorGamut, 1u);
    EXPECT_EQ(back.gamma, 9);
    EXPECT_EQ(back.luminance, 120.0);
    EXPECT_DOUBLE_EQ(back.white.y, 0.3290);
    EXPECT_DOUBLE_EQ(back.blue.x, 0.15);
    EXPECT_EQ(back.enable, 1);
    EXPECT_EQ(back.gamutClipping, 1);

    // The same target where only the V1 item exists.
    const CodecBytes v1 = EncodeSelfTargetV3AsV1Block(sampleV3());
    ASSERT_EQ(v1.size(), 64u);
    EXPECT_EQ(hex(v1, 24), common);
    EXPECT_EQ(v1, [&] {
        CodecBytes z = bytes(common);
        z.resize(64, 0);
        return z;
    }());
    OxCtrlSelfCalibrationTargetV3 fromV1{};
    DecodeSelfTargetV3FromV1Block(v1.data(), v1.size(), fromV1);
    EXPECT_EQ(fromV1.gamma, 9);
    EXPECT_EQ(fromV1.enable, 1);
    EXPECT_EQ(fromV1.gamutClipping, 0);

    OxCtrlSelfCalibrationTargetV3 bad = sampleV3();
    bad.gamma = 263;
    EXPECT_EQ(thrown([&] { EncodeSelfTargetV3(bad); }), oxc::kBadArgument);
    // The enable flag is the last of the 26 bytes, so a block of 25 is refused.
    EXPECT_EQ(thrown([&] { DecodeSelfTargetV3(block.data(), 25, back); }), oxc::kWrongSize);
}

TEST(SelfTargetV2, DisabledTargetCarriesTheNeutralDefault) {
    OxCtrlSelfCalibrationTargetV2 t{};
    t.id = 7;
    t.luminance = 250.4;
    t.white = xy(0.28, 0.29);
    t.colorTemperature = 6500;
    t.colorGamut = 1;
    t.red = xy(0.64, 0.33);
    t.green = xy(0.30, 0.60);
    t.blue = xy(0.15, 0.06);
    t.gamma = 3;
    t.gamutClipping = 1;

    // A disabled target is not written with its own values throughout. Luminance 250.4 becomes 80
    // (0x50), the white becomes 0.3127, 0.3290 and gamma 3 becomes 8. Id, colour temperature,
    // gamut, primaries and clipping are kept, and the last byte is 0.
    t.enable = 0;
    EXPECT_EQ(hex(EncodeSelfTargetV2(t)),
              "07 00 50 00 37 0c da 0c 64 19 00 00 19 e4 0c b8 0b 70 17 dc 05 58 02 08 01 00");
    // Any non-zero enable is written as 1, and now the record's own luminance, white and gamma go
    // out. Gamut 1 and gamma 3 are stored unchanged, whereas V3 would translate its codes, writing
    // gamut 1 as 0.
    t.enable = 9;
    const CodecBytes enabled = EncodeSelfTargetV2(t);
    EXPECT_EQ(hex(enabled),
              "07 00 fa 00 f0 0a 54 0b 64 19 01 00 19 e4 0c b8 0b 70 17 dc 05 58 02 03 01 01");

    OxCtrlSelfCalibrationTargetV2 back{};
    DecodeSelfTargetV2(enabled.data(), enabled.size(), back);
    EXPECT_EQ(back.enable, 1);
    EXPECT_EQ(back.luminance, 250.0);
    EXPECT_EQ(back.gamma, 3u);
    EXPECT_EQ(back.colorTemperature, 6500);
}

TEST(SelfTargetV1, BlockFieldsAndFallbacks) {
    OxCtrlSelfCalibrationTarget t{};
    t.id = 60000;
    t.luminance = 120;
    t.white = xy(0.3127, 0.3290);
    t.colorTemperature = 6500;
    // V1 takes gamut and gamma as raw wire bytes, so 0xD0 and 0xD1 appear in the block as given.
    // Green and blue are left unset and go out as zeros.
    t.colorGamut = 0xD0;
    t.red = xy(0.64, 0.33);
    t.gamma = 0xD1;
    const CodecBytes block = EncodeSelfTargetV1(t);
    ASSERT_EQ(block.size(), 64u);
    EXPECT_EQ(hex(block, 24),
              "60 ea 78 00 37 0c da 0c 64 19 d0 00 19 e4 0c 00 00 00 00 00 00 00 00 d1");

    // Only the carried fields change: the colours' other members stay.
    OxCtrlSelfCalibrationTarget back{};
    back.white.Y = 42.0;
    DecodeSelfTargetV1(block.data(), block.size(), back);
    EXPECT_EQ(back.white.Y, 42.0);
    EXPECT_EQ(back.id, 60000);
    EXPECT_EQ(back.gamma, 0xD1u);

    // A V1-only monitor: the V2 record reads enabled without clipping; writing rounds.
    const OxCtrlSelfCalibrationTargetV2 v2 = SelfTargetV2FromV1(back);
    // A V1 block has no enable flag, so one that could be read counts as enabled.
    EXPECT_EQ(v2.enable, 1);
    EXPECT_EQ(v2.gamutClipping, 0);
    OxCtrlSelfCalibrationTargetV2 up = v2;
    up.luminance = 119.5;
    EXPECT_EQ(SelfTargetV1FromV2(up).luminance, 120);

    OxCtrlSelfCalibrationTargetV2 nan = v2;
    // v2 is enabled, so this luminance would be written itself, not the 80 of a disabled target.
    // NaN has no integer form and must be refused before conversion.
    nan.luminance = std::nan("");
    EXPECT_EQ(thrown([&] { EncodeSelfTargetV2(nan); }), oxc::kBadArgument);
}

}  // namespace
