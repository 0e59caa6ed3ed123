// The small self-calibration controls: mutex, control colour mode, self index, pairing,
// enable mask, ambient light, usage time with clock, aging time.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "calibration/codec/SelfControlCodec.h"

namespace {

using namespace qora_oxc;
using codec_test::bytes;
using codec_test::hex;
using codec_test::thrown;

// Owner 2 may lock the free block 00 00 but not unlock it. With 03 01, owner 3 gets both rights
// and owner 2 neither, so a match with the first byte decides, whatever the second holds.
TEST(SelfMutex, OwnerDecides) {
    struct Case {
        const char* block;
        uint8_t owner;
        bool lock, unlock;
    } cases[] = {
        {"00 00", 2, true, false},
        {"02 02", 2, true, true},
        {"03 01", 2, false, false},
        {"03 01", 3, true, true},
    };
    for (const Case& c : cases) {
        const CodecBytes b = bytes(c.block);
        EXPECT_EQ(SelfMutexMayLock(b.data(), b.size(), c.owner), c.lock) << c.block;
        EXPECT_EQ(SelfMutexMayUnlock(b.data(), b.size(), c.owner), c.unlock) << c.block;
    }
    EXPECT_EQ(hex(EncodeSelfMutex(2, 2)), "02 02");
    // One byte is half a mutex block, and the size is refused before any owner question is
    // answered.
    const CodecBytes one = bytes("00");
    EXPECT_EQ(thrown([&] { SelfMutexMayLock(one.data(), one.size(), 2); }), oxc::kWrongSize);
}

TEST(SelfControl, ColourModeAndSelfIndex) {
    struct Case {
        long raw;
        unsigned int code;
        // Raw n stands for the single bit 1 << n: raw 2 is code 4, raw 15 is code 0x8000. The
        // modes run 28, 29, 30 for the first three, while the top bit pairs with -1.
        OxCtrlLumaform mode;
    } cases[] = {{0, 1, 28}, {1, 2, 29}, {2, 4, 30}, {15, 0x8000, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(SelfControlCodeFromRaw(c.raw), c.code);
        EXPECT_EQ(SelfControlCodeToRaw(c.code), c.raw);
        EXPECT_EQ(SelfControlCodeToMode(c.code), c.mode);
        EXPECT_EQ(SelfControlModeToCode(c.mode), c.code);
    }
    // Raw 3 gives code 0. Going the other way, code 8 yields raw 0, which is also the raw value of
    // code 1, so an unknown code cannot be told apart after conversion.
    EXPECT_FALSE(SelfControlCodeFromRaw(3));
    EXPECT_EQ(SelfControlCodeToRaw(8), 0);
    EXPECT_FALSE(SelfControlModeToCode(31));

    EXPECT_EQ(hex(EncodeSelfIndex(29, 1)), "1d 01");
    // The mode travels in one signed byte: -1 is written as ff and must read back as -1, not 255.
    EXPECT_EQ(hex(EncodeSelfIndex(-1, 0)), "ff 00");
    OxCtrlLumaform mode = 0;
    int index = 0;
    const CodecBytes b = bytes("ff 03");
    DecodeSelfIndex(b.data(), b.size(), mode, index);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(index, 3);
}

TEST(SelfControl, PairingAndEnableMask) {
    const CodecBytes stored = bytes("1c 1d ff");
    EXPECT_EQ(DecodeSelfPairing(stored.data(), stored.size()),
              (std::vector<unsigned int>{28, 29, 0xFFFFFFFFu}));
    // Starts true so that the call has to clear it. Two indexes are given for three stored bytes,
    // and the third byte, ff, is kept.
    bool changed = true;
    const unsigned int same[] = {28, 29};
    EXPECT_EQ(UpdateSelfPairing(stored.data(), stored.size(), same, 2, changed), stored);
    EXPECT_FALSE(changed);
    const unsigned int other[] = {28, 0xFFFFFFFFu, 30, 31};  // the fourth has no target
    EXPECT_EQ(hex(UpdateSelfPairing(stored.data(), stored.size(), other, 4, changed)), "1c ff 1e");
    EXPECT_TRUE(changed);

    // 0x18005 has bits 0, 2, 15 and 16 set. Twenty flags are asked for but sixteen come back, so
    // bit 16 is lost; the mask below drops entries 16 and 17 in the same way.
    EXPECT_EQ(SelfEnableFlags(0x18005, 20),
              (std::vector<signed char>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(SelfEnableMask({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}), 0x8005u);
}

TEST(SelfControl, AmbientLightUsageTimeAndAging) {
    const CodecBytes block = bytes("3a 01 37 0c da 0c");
    double lux = 0;
    colour c{};
    // X is preset because decoding fills Y, x and y but must leave X as it was.
    c.X = 5;
    DecodeAmbientLight(block.data(), block.size(), &lux, &c);
    EXPECT_EQ(lux, 314.0);
    // 0x013a is 314 lux, and Y is lux divided by pi. The comparison is tight enough that the codec
    // has to use this ten-decimal constant; a more precise pi would fail here.
    EXPECT_DOUBLE_EQ(c.Y, 314 / 3.1415926535);
    EXPECT_NEAR(c.Y, 99.9493, 1e-4);
    EXPECT_DOUBLE_EQ(c.x, 0.3127);
    EXPECT_EQ(c.X, 5.0);
    // 99.9 lux is cut to 99, 0x63, not rounded to 100.
    EXPECT_EQ(hex(EncodeAmbientLight(99.9, c)), "63 00 37 0c da 0c");

    // Four bytes of hours (0x2710 is 10000), one of minutes (0x2d is 45) and two of clock, low
    // byte first, so six bytes are too short.
    const CodecBytes rtc = bytes("10 27 00 00 2d 34 12");
    const OxCtrlUsageTimeWithRTC t = DecodeUsageTimeWithRTC(rtc.data(), rtc.size());
    EXPECT_EQ(t.hours, 10000u);
    EXPECT_EQ(t.minutes, 45u);
    EXPECT_EQ(t.clockValue, 0x1234u);
    EXPECT_EQ(thrown([&] { DecodeUsageTimeWithRTC(rtc.data(), 6); }), oxc::kWrongSize);

    // The value must fit one byte: 300 is held at 255 instead of wrapping to 44.
    EXPECT_EQ(SelfAgingTimeByte(300), 255);
    EXPECT_EQ(SelfAgingTimeByte(30), 30);
}

}  // namespace
