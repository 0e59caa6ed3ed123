// Clock times, the V1, V2 and self-QC schedules and the next-run query, byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "CodecTestSupport.h"
#include "calibration/codec/ScheduleCodec.h"

namespace {

using namespace qora_oxc;
using codec_test::bytes;
using codec_test::hex;
using codec_test::thrown;

// Each byte brings its own leading space, so the result can be appended directly to a hex string.
std::string zeros(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += " 00";
    }
    return out;
}

TEST(ClockTime, BlockAndBack) {
    const OxCtrlSelfCalibrationClockTime t{2023, 12, 31, 23, 59};
    const CodecBytes block = EncodeClockTime(t);
    // Hour and minute come first, then day, month and the year with its low byte first: 0x07E7 is
    // 2023.
    EXPECT_EQ(hex(block), "17 3b 1f 0c e7 07");
    const OxCtrlSelfCalibrationClockTime back = DecodeClockTime(block.data(), block.size());
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    // Five bytes would cut off the high byte of the year.
    EXPECT_EQ(thrown([&] { DecodeClockTime(block.data(), 5); }), oxc::kWrongSize);
}

TEST(ScheduleV2, OnceAtADate) {
    OxCtrlSelfCalibrationScheduleV2 s{};
    s.timing = 1;
    s.type = 17;
    s.year = 2024;
    s.month = 5;
    s.day = 6;
    s.hour = 7;
    s.minute = 8;
    s.week = 3;       // not a field of type 17
    s.interval = 99;  // nor this
    const CodecBytes block = EncodeScheduleV2(s);
    // Bytes 2 to 4 belong to fields that type 17 does not use and stay zero. The eleven bytes
    // shown and 53 zeros make up the 64-byte block.
    EXPECT_EQ(hex(block), "01 11 00 00 00 07 08 06 05 e8 07" + zeros(53));
}

// Each type writes the fields it uses and reads back those fields, the rest all ones.
TEST(ScheduleV2, FieldsPerType) {
    // Every field gets a distinct value, so one that a type should not write would show up in the
    // block.
    OxCtrlSelfCalibrationScheduleV2 s{};
    s.timing = 2;
    s.year = 2025;
    s.month = 2;
    s.day = 14;
    s.week = 3;
    s.weekday = 4;
    s.hour = 22;
    s.minute = 30;
    s.interval = 0x1234;
    struct Case {
        int type;
        const char* fields;  // bytes 2 to 10
        // One digit per field in the order of the checks below. Types 0 and 51, for example, read
        // back week, weekday, hour and minute.
        const char* read;    // y m d w wd h mi iv: 1 = read back, 0 = all ones
    } cases[] = {
        {0, "02 03 04 16 1e 00 00 00 00", "01011110"},
        {51, "02 03 04 16 1e 00 00 00 00", "01011110"},
        {1, "03 00 04 16 1e 00 00 00 00", "00011110"},
        {50, "00 03 04 16 1e 00 00 00 00", "00011110"},
        {33, "00 00 04 16 1e 00 00 00 00", "00001110"},
        {32, "00 00 00 16 1e 00 00 00 00", "00000110"},
        {17, "00 00 00 16 1e 0e 02 e9 07", "11100110"},
        {2, "34 12 00 00 00 00 00 00 00", "00000001"},
        {31, "34 12 00 00 00 00 00 00 00", "00000001"},
        {16, "34 12 00 00 00 00 00 00 00", "00000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        s.type = c.type;
        const CodecBytes block = EncodeScheduleV2(s);
        EXPECT_EQ(hex(block, 11),
                  "02 " + hex(CodecBytes{static_cast<unsigned char>(c.type)}) + " " + c.fields);
        // The block just encoded is decoded again, so bytes left at zero must come back as unused
        // and not as the value 0.
        const OxCtrlSelfCalibrationScheduleV2 r = DecodeScheduleV2(block.data(), block.size());
        EXPECT_EQ(r.timing, 2u);
        EXPECT_EQ(r.type, c.type);
        const std::string f = c.read;
        // All ones at the width of each field: 0xFFFF for the year, 0xFF for single bytes,
        // 0xFFFFFFFF for weekday and interval.
        EXPECT_EQ(r.year, f[0] == '1' ? 2025 : 0xFFFF);
        EXPECT_EQ(r.month, f[1] == '1' ? 2 : 0xFF);
        EXPECT_EQ(r.day, f[2] == '1' ? 14 : 0xFF);
        EXPECT_EQ(r.week, f[3] == '1' ? 3 : 0xFF);
        EXPECT_EQ(r.weekday, f[4] == '1' ? 4u : 0xFFFFFFFFu);
        EXPECT_EQ(r.hour, f[5] == '1' ? 22 : 0xFF);
        EXPECT_EQ(r.minute, f[6] == '1' ? 30 : 0xFF);
        EXPECT_EQ(r.interval, f[7] == '1' ? 0x1234u : 0xFFFFFFFFu);
    }
    // Types without fields in this form, or beyond it, are written as the two header bytes and
    // zeros; an interval its 16 bits cannot hold is refused.
    for (int type : {60, 54, 34, 37, 3, 15}) {
        // The fields still hold the values set above, so the zeros show that these types ignore
        // them.
        s.type = type;
        const CodecBytes block = EncodeScheduleV2(s);
        EXPECT_EQ(block[1], type) << type;
        EXPECT_EQ(std::count(block.begin() + 2, block.end(), 0), static_cast<long>(block.size() - 2)) << type;
    }
    s.type = 2;
    s.interval = 0x10000;
    EXPECT_EQ(thrown([&] { EncodeScheduleV2(s); }), oxc::kBadArgument);
    // Type 16 stores the interval in 32 bits, so the 0x10000 that type 2 has just refused fits
    // here.
    s.type = 16;
    EXPECT_EQ(hex(EncodeScheduleV2(s), 6), "02 10 00 00 01 00");
}

// The bytes after the type depend on it: five single-byte fields for type 0, four for type 1, a
// 16-bit interval for type 2.
TEST(ScheduleV1, TypesZeroToTwo) {
    OxCtrlSelfCalibrationSchedule s{};
    s.timing = 1;
    s.type = 0;
    s.byType.months = {2, 3, 4, 5, 6};
    s.year = 2024;  // the date is never written
    EXPECT_EQ(hex(EncodeScheduleV1(s)), "01 00 02 03 04 05 06" + zeros(57));
    s.type = 1;
    // Type 1 has one field fewer, and byte 3 stays zero so that the last three keep the places
    // they have in type 0.
    s.byType.weeks = {2, 4, 5, 6};
    EXPECT_EQ(hex(EncodeScheduleV1(s), 7), "01 01 02 00 04 05 06");
    s.type = 2;
    // 500 is 0x01F4, low byte first. Bytes 4 to 6 are zero although the weekly values were set
    // before.
    s.byType.hours.interval = 500;
    EXPECT_EQ(hex(EncodeScheduleV1(s), 7), "01 02 f4 01 00 00 00");
    // V1 refuses a type it does not know, where the V2 encoder writes the header and zeros.
    s.type = 3;
    EXPECT_EQ(thrown([&] { EncodeScheduleV1(s); }), oxc::kBadArgument);

    // Day, month and year are in bytes 7 to 10. They are read here even though the encoder leaves
    // them zero.
    const CodecBytes stored = bytes("02 01 03 00 05 06 07 1f 0c e8 07");
    const OxCtrlSelfCalibrationSchedule r = DecodeScheduleV1(stored.data(), stored.size());
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.byType.weeks.interval, 3);
    EXPECT_EQ(r.byType.weeks.minute, 7);
    EXPECT_EQ(r.day, 31);
    EXPECT_EQ(r.month, 12);
    EXPECT_EQ(r.year, 2024);
}

// Each block is decoded and encoded again. Equality over all 64 bytes shows that no field was lost
// or moved and that unused bytes return as zero.
TEST(SelfQCSchedule, LayoutsPerType) {
    struct Case {
        uint32_t type;
        // Type 16 has a 32-bit interval and type 31 a 16-bit one, although both start at byte 2.
        const char* fields;  // bytes 2 to 10
    } cases[] = {
        {16, "78 56 34 12 00 00 00 00 00"}, {31, "34 12 00 00 00 00 00 00 00"},
        {17, "00 00 00 07 08 06 05 e8 07"}, {32, "00 00 00 07 08 00 00 00 00"},
        {33, "00 00 03 07 08 00 00 00 00"}, {34, "00 00 00 07 08 06 00 00 00"},
        {35, "02 00 00 07 08 06 00 00 00"}, {37, "02 00 00 07 08 06 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const CodecBytes block =
            bytes("00 " + hex(CodecBytes{static_cast<unsigned char>(c.type)}) + " " + c.fields);
        CodecBytes full = block;
        // The table lists the first eleven bytes only; the encoder returns 64, so the rest is
        // filled up for the comparison.
        full.resize(64, 0);
        const OxCtrlSelfQCSchedule s = DecodeSelfQCSchedule(full.data(), full.size());
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(EncodeSelfQCSchedule(s), full) << "written back unchanged";
    }
    OxCtrlSelfQCSchedule s{};
    s.type = 17;
    s.byType.time = {2024, 5, 6, 7, 8};
    EXPECT_EQ(hex(EncodeSelfQCSchedule(s), 11), "00 11 00 00 00 07 08 06 05 e8 07");
    // These lie outside the set with a layout. Types 0, 2 and 50 have one in V2 but not here.
    for (uint32_t type : {0u, 2u, 18u, 38u, 50u}) {
        s.type = type;
        EXPECT_EQ(thrown([&] { EncodeSelfQCSchedule(s); }), oxc::kBadArgument) << type;
    }
}

TEST(NextSchedule, QueryAndAnswers) {
    // The two arguments come first, and zeros fill the block to nine bytes, the length of the
    // answers below.
    EXPECT_EQ(hex(EncodeNextScheduleRequest(1, 3)), "01 03 00 00 00 00 00 00 00");
    EXPECT_EQ(thrown([] { EncodeNextScheduleRequest(2, 2); }), oxc::kBadArgument);

    // Bytes 0 and 1 repeat the request and byte 2 is the kind. Kind 1 holds operating time:
    // 0x00002710 is 10000 hours and 0x002d is 45 minutes.
    const CodecBytes usage = bytes("00 00 01 10 27 00 00 2d 00");
    OxCtrlSelfNextSchedule n = DecodeNextScheduleAnswer(0, 0, usage.data(), usage.size());
    EXPECT_EQ(n.kind, 1);
    EXPECT_EQ(n.at.usage.hours, 10000u);
    EXPECT_EQ(n.at.usage.minutes, 45);

    // Kind 2 holds a clock time in the same six-byte form that EncodeClockTime writes.
    const CodecBytes clock = bytes("01 00 02 17 3b 1f 0c e7 07");
    n = DecodeNextScheduleAnswer(1, 0, clock.data(), clock.size());
    EXPECT_EQ(n.kind, 2);
    EXPECT_EQ(n.at.time.year, 2023);
    EXPECT_EQ(n.at.time.minute, 59);
    // The answer starts with 01 00 while 0, 0 was asked. It is refused even though its contents
    // are well formed.
    EXPECT_EQ(thrown([&] { DecodeNextScheduleAnswer(0, 0, clock.data(), clock.size()); }),
              oxc::kFailed)
        << "an answer to another request";

    const CodecBytes unknown = bytes("00 00 03 01 02 03 04 05 06");
    n = DecodeNextScheduleAnswer(0, 0, unknown.data(), unknown.size());
    // Compared byte by byte, so that the kind is covered as well: for an unknown kind it is all
    // ones too, not 3.
    const CodecBytes record(reinterpret_cast<const unsigned char*>(&n),
                            reinterpret_cast<const unsigned char*>(&n) + sizeof n);
    EXPECT_EQ(record, CodecBytes(sizeof n, 0xFF));

    // Type 0x21 is 33, whose V2 form reads no date. Here bytes 5 to 10 are taken as the next run:
    // 07:08 on 6 May 2024.
    CodecBytes stored = bytes("00 21 00 00 02 07 08 06 05 e8 07");
    n = NextScheduleFromScheduleBlock(stored.data(), stored.size());
    EXPECT_EQ(n.kind, 2);
    EXPECT_EQ(n.at.time.day, 6);
    EXPECT_EQ(n.at.time.year, 2024);
    // Only the type changes, so the refusal depends on the type and not on the time stored.
    stored[1] = 17;
    EXPECT_EQ(thrown([&] { NextScheduleFromScheduleBlock(stored.data(), stored.size()); }),
              oxc::kFailed);
}

}  // namespace
