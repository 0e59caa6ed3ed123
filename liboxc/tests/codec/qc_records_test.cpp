// LEA records of the self-QC run: the four kinds by their exact lengths, the shifted tail of
// the ambient kinds, and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "calibration/codec/qc_records.h"
#include "core/OxResult.h"
#include "hex_bytes.h"

using namespace qora_oxc;
using codec_test::Thrown;

namespace {

// Appends values in wire order, low byte first. Each call returns the builder, so a chain reads
// like the record layout.
struct Builder {
    ByteVector bytes;
    Builder& u16(unsigned v) {
        bytes.push_back(static_cast<unsigned char>(v));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
        return *this;
    }
    Builder& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Builder& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Builder& f32(float f) {
        uint32_t bits;
        // Copies the bit pattern; a cast would convert the number, and reading it through another
        // pointer type is undefined.
        std::memcpy(&bits, &f, sizeof bits);
        return u32(bits);
    }
    Builder& raw(const ByteVector& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Builder& xyz(int32_t X, int32_t Y, int32_t Z) { return s32(X).s32(Y).s32(Z); }
};

// A record block: index, kind, the kind's fields with recognisable values.
ByteVector Record(unsigned char index, int kind, size_t padTo = 0) {
    // Kinds 1 and 3 share the mono layout with one measurement, 0 and 2 the colour layout with
    // four. Kinds 2 and 3 add the ambient part.
    const bool mono = kind == 1 || kind == 3;
    const bool ambient = kind >= 2;
    Builder b;
    b.bytes = {index, static_cast<unsigned char>(kind)};
    // The text fills its 16 bytes without a terminator, so the parser has to supply one for the
    // string comparisons to hold.
    b.u16(0x1234).raw(ByteVector{'P', 'A', 'N', 'E', 'L', '-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    // X grows by one unit per entry, so a parser that repeats the first measurement fails. At a
    // scale of 100000 the fourth reads 95.05003.
    for (int k = 0; k < (mono ? 1 : 4); ++k)
        b.xyz(9505000 + k, 10000000, 10890000);
    for (int k = 0; k < 9; ++k)
        b.f32(0.5f * k);
    for (int k = 0; k < (mono ? 7 : 4); ++k)
        b.s32(-100000 * (k + 1));
    if (mono) {
        b.u16(1023).u16(1).u16(2).u16(3);
    } else {
        // Ratios have a fixed scale, 10000 being 1.0, while the levels below are divided by the
        // caller's LUT maximum.
        b.u16(10000).u16(5000).u16(1);     // ratios
        b.u16(1023).u16(0).u16(511);       // levels
        b.u16(7).u16(8);                   // words
    }
    for (int k = 0; k < (mono ? 1 : 4); ++k)
        b.xyz(0, 500000, 0);
    // The count takes four bytes in ambient kinds and two in the others, which moves every later
    // field by two. 70000 does not fit in 16 bits, so reading the narrow form would show.
    if (ambient)
        b.u32(70000);
    else
        b.u16(700);
    b.u16(42).u16(2026).u16(12).u16(12).u16(3).u16(4).s32(150000).s32(-250000).u16(5).u16(6);
    b.bytes.push_back(1);  // flag
    // The first value is split into whole and hundredths: 0x012C is 300 and 0x0032 is 50, giving
    // 300.5. The signed values are in hundredths too, so -150 reads -1.5.
    if (ambient)
        b.raw(Builder{}.u16(0x012C).u16(0x0032).s32(-150).s32(2).s32(100).bytes);
    b.bytes.push_back(0xEE);  // the last byte of every kind is not read
    if (padTo)
        b.bytes.resize(padTo, 0);
    return b.bytes;
}

// The ambient kinds are 18 bytes longer than their plain counterparts: two for the wider count and
// 16 for the tail, as in 144 + 18 = 162.
TEST(SelfQCLEARecords, EveryKindAtItsLength) {
    struct Case {
        int kind;
        size_t block;
    } cases[] = {{0, 212}, {1, 144}, {2, 230}, {3, 162}};
    for (const Case& c : cases) {
        const ByteVector block = Record(4, c.kind);
        ASSERT_EQ(block.size(), c.block) << c.kind;
        OxCtrlSelfQCLEAData d;
        // The fill makes fields that the parser leaves alone visible, both those it must clear and
        // those it must not touch.
        std::memset(&d, 0xAB, sizeof d);
        ParseSelfQCLEARecord(block, 1023, &d);
        EXPECT_EQ(d.kind, c.kind);
        const bool mono = c.kind == 1 || c.kind == 3;
        // The ambient part lies behind the data inside each union member, so its place depends on
        // the layout in use.
        const OxCtrlSelfQCLEADataAmb& amb = mono ? d.u.mono.amb : d.u.color.amb;
        if (mono) {
            const OxCtrlSelfQCLEADataMono& m = d.u.mono.data;
            EXPECT_EQ(m.number1, 0x1234);
            EXPECT_STREQ(m.text1, "PANEL-0123456789");
            EXPECT_DOUBLE_EQ(m.measured1.Y, 100.0);
            // x is derived from the three stored values: 9505000 / (9505000 + 10000000 + 10890000)
            // is about 0.3127.
            EXPECT_NEAR(m.measured1.x, 0.3127, 1e-4);
            EXPECT_EQ(m.measured1.T, 0u);
            EXPECT_DOUBLE_EQ(m.floats[8], 4.0);
            EXPECT_DOUBLE_EQ(m.values[6], -7.0);
            EXPECT_DOUBLE_EQ(m.level, 1.0);
            EXPECT_EQ(m.words[2], 3);
            EXPECT_DOUBLE_EQ(m.measured2.Y, 5.0);
            EXPECT_EQ(m.count, c.kind == 3 ? 70000u : 700u);
            EXPECT_EQ(m.number2, 42);
            EXPECT_EQ(m.date.year, 2026);
            EXPECT_EQ(m.date.month, 12);
            // The record carries no time of day, so the hour must be cleared and not left at the
            // fill value.
            EXPECT_EQ(m.date.hour, 0);
            EXPECT_EQ(m.number4, 4);
            EXPECT_DOUBLE_EQ(m.value2, -2.5);
            EXPECT_EQ(m.number6, 6);
            EXPECT_EQ(m.flag1, 1);
        } else {
            const OxCtrlSelfQCLEADataColor& col = d.u.color.data;
            EXPECT_STREQ(col.text1, "PANEL-0123456789");
            EXPECT_DOUBLE_EQ(col.measured1[3].X, 95.05003);
            EXPECT_DOUBLE_EQ(col.values[3], -4.0);
            EXPECT_DOUBLE_EQ(col.ratios[0], 1.0);
            EXPECT_DOUBLE_EQ(col.levels[2], 511.0 / 1023);
            EXPECT_EQ(col.words[1], 8);
            EXPECT_DOUBLE_EQ(col.measured2[3].Y, 5.0);
            EXPECT_EQ(col.count, c.kind == 2 ? 70000u : 700u);
            EXPECT_DOUBLE_EQ(col.value1, 1.5);
            EXPECT_EQ(col.flag1, 1);
        }
        if (c.kind >= 2) {
            EXPECT_DOUBLE_EQ(amb.value1, 300.5);
            EXPECT_DOUBLE_EQ(amb.value2, -1.5);
            EXPECT_DOUBLE_EQ(amb.value4, 1.0);
        } else {
            unsigned char untouched[sizeof amb];
            std::memset(untouched, 0xAB, sizeof untouched);
            EXPECT_EQ(std::memcmp(&amb, untouched, sizeof amb), 0) << "no ambient part for kind " << c.kind;
        }
    }
}

// The 145-byte block is two header bytes plus 143, one more than kind 1 has. A longer block is
// refused as well as a shorter one, because the length decides whether a layout applies.
TEST(SelfQCLEARecords, RefusalsTouchOnlyTheKind) {
    struct Case {
        const char* what;
        ByteVector block;
        unsigned long divisor;
        OxError expected;
    } cases[] = {
        {"kind 1 with 143 data bytes", Record(0, 1, 145), 1023, oxc::kNotSupported},
        {"kind 0 at the length of kind 2", Record(0, 0, 230), 1023, oxc::kNotSupported},
        {"unknown kind", ByteVector(144, 4), 1023, oxc::kNotSupported},
        {"no LUT maximum level", Record(0, 1), 0, oxc::kNotSupported},
        {"no header", ByteVector{1}, 1023, oxc::kWrongSize},
    };
    for (const Case& c : cases) {
        OxCtrlSelfQCLEAData d;
        std::memset(&d, 0xAB, sizeof d);
        EXPECT_EQ(Thrown([&] { ParseSelfQCLEARecord(c.block, c.divisor, &d); }), c.expected) << c.what;
        // Still the fill pattern: length, kind and divisor are checked before any data field is
        // written.
        EXPECT_EQ(d.u.mono.data.number1, 0xABAB) << c.what;
        // A one-byte block has no kind byte, so there is nothing to compare.
        if (c.block.size() >= 2) {
            EXPECT_EQ(d.kind, c.block[1]) << c.what;
        }
    }
}

TEST(SelfQCLEARecords, RawCopiesUpTo228Bytes) {
    OxCtrlSelfQCLEADataRaw raw;
    std::memset(&raw, 0, sizeof raw);
    // The 230-byte block less its two header bytes fills the 228-byte array exactly. Its last
    // element is the 0xEE that the typed parser skips.
    ParseSelfQCLEARecordRaw(Record(3, 2), &raw);
    EXPECT_EQ(raw.kind, 2);
    EXPECT_EQ(raw.data[0], 0x34);
    EXPECT_EQ(raw.data[227], 0xEE);
    ParseSelfQCLEARecordRaw(Record(3, 5, 20), &raw);  // any kind; the bytes as they are
    EXPECT_EQ(raw.kind, 5);
    // 231 bytes leave 229 after the header, one more than the array holds, so the copy is refused.
    EXPECT_EQ(Thrown([&] { ParseSelfQCLEARecordRaw(ByteVector(231, 0), &raw); }), oxc::kNotSupported);
    // The first byte of the given block is replaced by the record index 7, and the others are
    // passed on.
    EXPECT_EQ(codec_test::ToHex(SelfQCLEARequestBlock({9, 1, 2}, 7)), "07 01 02");
}

}  // namespace
