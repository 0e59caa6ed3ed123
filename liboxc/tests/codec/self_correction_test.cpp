// Self-correction targets, results, the factory target record and the gain records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CodecTestSupport.h"
#include "calibration/codec/SelfCorrectionCodec.h"

namespace {

using namespace qora_oxc;
using codec_test::bytes;
using codec_test::hex;
using codec_test::thrown;

// The block is 15 bytes: a two-byte id, one enable byte and three four-byte floats, low byte
// first. Id 60000 is 0xEA60, hence 60 ea, and any non-zero enable such as 5 is written as 1.
TEST(SelfCorrectionTarget, BlockAndBack) {
    OxCtrlSelfCorrectionTarget t{};
    t.enable = 5;
    t.id = 60000;
    t.p = 1.0;
    t.q = 0.5;
    t.r = -2.0;
    const CodecBytes block = EncodeSelfCorrectionTarget(t);
    EXPECT_EQ(hex(block), "60 ea 01 00 00 80 3f 00 00 00 3f 00 00 00 c0");

    OxCtrlSelfCorrectionTarget back{};
    DecodeSelfCorrectionTarget(block.data(), block.size(), back);
    EXPECT_EQ(back.enable, 1);
    EXPECT_EQ(back.id, 60000);
    EXPECT_EQ(back.p, 1.0);
    EXPECT_EQ(back.r, -2.0);
    // Fourteen bytes would cut the last float, so the block is refused.
    EXPECT_EQ(thrown([&] { DecodeSelfCorrectionTarget(block.data(), 14, back); }), oxc::kWrongSize);

    t.p = 1e39;  // no single-precision number comes near
    EXPECT_EQ(thrown([&] { EncodeSelfCorrectionTarget(t); }), oxc::kBadArgument);
    // Negative zero is written as plain zero: the seventh byte is 00, where the sign bit would
    // have made it 80. Reading a result, tested below, does keep that sign.
    t.p = -0.0;
    EXPECT_EQ(hex(EncodeSelfCorrectionTarget(t), 7), "60 ea 01 00 00 00 00");
}

// The P, Q, R fields read bit for bit, including the values a sign-exponent-fraction formula
// gets wrong.
TEST(SelfCorrectionResult, FloatsReadByTheirBits) {
    struct Case {
        const char* bits;  // little-endian
        double value;
    } cases[] = {
        {"00 00 00 00", 0.0},
        {"00 00 80 3f", 1.0},
        {"00 00 20 c1", -10.0},
        {"01 00 00 00", std::numeric_limits<float>::denorm_min()},
        {"00 00 80 7f", std::numeric_limits<double>::infinity()},
        {"00 00 80 ff", -std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        // Two error bytes come first, so the bits under test land in p at offset 2, with q and r
        // zero.
        CodecBytes block = bytes("00 00 " + std::string(c.bits) + " 00 00 00 00 00 00 00 00");
        OxCtrlSelfCorrectionResult r{};
        DecodeSelfCorrectionResult(block.data(), block.size(), r);
        EXPECT_EQ(r.p, c.value) << c.bits;
    }
    OxCtrlSelfCorrectionResult r{};
    // p holds 0x80000000 and q holds 0x7fc00000. Negative zero equals 0.0 and a NaN equals
    // nothing, so signbit and isnan are needed to see them.
    CodecBytes negativeZero = bytes("07 00 00 00 00 80 00 00 c0 7f 00 00 00 00");
    DecodeSelfCorrectionResult(negativeZero.data(), negativeZero.size(), r);
    EXPECT_EQ(r.error, 7);
    EXPECT_TRUE(r.p == 0.0 && std::signbit(r.p));
    EXPECT_TRUE(std::isnan(r.q));

    // The error is still 7 from the decode above, which is why the block begins 07 00. 0.1 has no
    // exact float and goes out as the nearest one, 0x3dcccccd.
    r.p = 0.25;
    r.q = 3.0;
    r.r = 0.1;
    EXPECT_EQ(hex(EncodeSelfCorrectionResult(r)), "07 00 00 00 80 3e 00 00 40 40 cd cc cc 3d");
}

TEST(SelfCorrectionRecords, FactoryTargetAndGains) {
    // Three floats take 12 bytes; the trailing ff is ignored, while 11 bytes are refused. The
    // record has no id or enable, so both read as 0.
    const CodecBytes ini = bytes("00 00 80 3f 00 00 00 40 00 00 40 40 ff");
    const OxCtrlSelfCorrectionTarget factory =
        DecodeFactorySelfCorrectionTarget(ini.data(), ini.size());
    EXPECT_EQ(factory.enable, 0);
    EXPECT_EQ(factory.id, 0);
    EXPECT_EQ(factory.p, 1.0);
    EXPECT_EQ(factory.q, 2.0);
    EXPECT_EQ(factory.r, 3.0);
    EXPECT_EQ(thrown([&] { DecodeFactorySelfCorrectionTarget(ini.data(), 11); }), oxc::kWrongSize);

    SelfCorrectionGains g;
    // Gains are signed 32-bit numbers in which 1.0 is 2^29, or 0x20000000. Thus 0.5 is 0x10000000,
    // and 2^-30 is half a step, which becomes 1.
    g.red = 0.5;
    g.green = 1.0;
    g.blue = 1.0 / (1u << 30);  // half a step: rounded up
    EXPECT_EQ(hex(EncodeSelfCorrectionGains(g)), "00 00 00 10 00 00 00 20 01 00 00 00");
    // The second word, 0xe0000000, is negative as a signed number: -2^29, which is -1.0.
    const CodecBytes stored = bytes("00 00 00 20 00 00 00 e0 00 00 00 10");
    const SelfCorrectionGains back = DecodeSelfCorrectionGains(stored.data(), stored.size());
    EXPECT_EQ(back.red, 1.0);
    EXPECT_EQ(back.green, -1.0);
    EXPECT_EQ(back.blue, 0.5);
    // 4.0 times 2^29 is 2^31, one more than the largest signed 32-bit number, so it is refused
    // rather than wrapped to a negative gain.
    g.red = 4.0;
    EXPECT_EQ(thrown([&] { EncodeSelfCorrectionGains(g); }), oxc::kBadArgument);
}

}  // namespace
