// Byte-level helpers of the built-in sensor drivers, on inputs as a monitor sends them.
#include <gtest/gtest.h>

#include <cstring>

#include "SensorRecords.h"

namespace {

TEST(SensorBytes, CapabilityBlockWalk) {
    struct Case {
        std::vector<uint8_t> block;
        uint16_t want;  // the value starts as 0xABCD
    };
    const Case cases[] = {
        {{0x05, 0x01, 0x07, 0x03, 0x02, 0x34, 0x12}, 0x1234},
        {{0x05, 0x01, 0x07}, 0xABCD},              // the walk ends exactly at the end
        {{0x05, 0x01, 0x07, 0x03}, 0x0000},        // an entry without its length byte
        {{0x03}, 0x0000},
        {{}, 0xABCD},
        {{0x03, 0x01, 0x42}, 0xAB42},              // one byte: only the low byte
        {{0x03, 0x03, 0x01, 0x02, 0x03, 0x03, 0x02, 0x10, 0x20}, 0x2010},  // too long: skipped
        {{0x03, 0x00}, 0xABCD},                    // no value bytes at all
        {{0x09, 0xFF, 0x03, 0x02, 0x01, 0x02}, 0xABCD},  // a length past the end ends the walk
        // The value runs past the block's end: only the byte that is there is taken.
        {{0x05, 0x01, 0x07, 0x03, 0x02, 0x34}, 0xAB34},
        {{0x03, 0x02}, 0xABCD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.block));
        uint16_t value = 0xABCD;
        sensorio::walkCapabilityBlock(c.block, &value);
        EXPECT_EQ(value, c.want);
    }
}

TEST(SensorBytes, UniformityFactorBytes) {
    struct Case {
        uint8_t bytes[4];
        double want;
        bool usable;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x80, 0x3F}, 1.0, true},
        {{0x00, 0x00, 0x00, 0x00}, 0.0, true},
        {{0x00, 0x00, 0xC0, 0x3F}, 1.5, true},
        {{0x00, 0x00, 0x80, 0xBF}, -1.0, false},
        {{0x00, 0x00, 0x80, 0x7F}, 3.402823669209385e38, false},  // exponent 255
        {{0xFF, 0xFF, 0xFF, 0x7F}, 6.805646932770577e38, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_DOUBLE_EQ(sensorio::decodeSingle(c.bytes), c.want);
        EXPECT_EQ(sensorio::usableSingle(c.bytes), c.usable);
    }
}

TEST(SensorBytes, LuminanceInTenths) {
    EXPECT_EQ(sensorio::luminanceTenths(119.6), 1200);  // sent as B0 04
    EXPECT_EQ(sensorio::luminanceTenths(119.4), 1190);
    EXPECT_EQ(sensorio::luminanceTenths(-5), 0);
    EXPECT_EQ(sensorio::luminanceTenths(1e9), 65530);
}

TEST(SensorBytes, NameCopyIsAlwaysTerminated) {
    char source[33];
    std::memset(source, 'A', sizeof source);  // no terminator anywhere
    char to[33];
    sensorio::copyName33(to, source, sizeof source);
    EXPECT_EQ(std::strlen(to), 32u);
    sensorio::copyName33(to, "short", 6);
    EXPECT_STREQ(to, "short");
    EXPECT_EQ(to[32], 0);
    sensorio::copyName33(to, nullptr, 0);
    EXPECT_STREQ(to, "");
}

}  // namespace
