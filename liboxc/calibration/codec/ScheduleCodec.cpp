/*
 * Converts schedule, clock-time and next-run records to byte blocks and back. The type byte
 * decides which offsets hold fields, so an encoder and its decoder carry parallel switches over
 * the same offsets, and a layout change has to be made in both. Encoders fill a zeroed block;
 * decoders check the length before the first read, so later offsets need no checks. A next run
 * comes from the answer to a query, which must echo the request, or from a stored schedule block.
 */
#include "calibration/codec/ScheduleCodec.h"

#include <cstring>

#include "logic/ByteHelpers.h"

namespace qora_oxc {

namespace {

// Offsets of the schedule block.
enum : size_t {
    kTiming = 0,
    kType = 1,
    // Also the start of the interval in the interval types: two bytes, or four for type 16, which
    // then cover kWeek, kWeekday and kHour as well.
    kMonth = 2,
    kWeek = 3,
    kWeekday = 4,
    kHour = 5,
    kMinute = 6,
    kDay = 7,
    kDateMonth = 8,
    kYear = 9,
    // The year fills bytes 9 and 10, so 11 bytes are enough to read every field; decoders ask for
    // this length, not for the full 64.
    kFieldsEnd = 11
};

// Throws instead of dropping the high half, which would store 65536 as 0.
uint16_t interval16(uint32_t interval) {
    if (interval > 0xFFFF) {
        oxc::throw_oxerror_r(oxc::kBadArgument);
    }
    return static_cast<uint16_t>(interval);
}

// Holds the same five fields as EncodeClockTime but at the schedule's offsets, with the hour at 5
// and the year at 9, so the two layouts cannot stand in for each other.
void putDate(unsigned char* b, const OxCtrlSelfCalibrationClockTime& t) {
    b[kHour] = t.hour;
    b[kMinute] = t.minute;
    b[kDay] = t.day;
    b[kDateMonth] = t.month;
    write_lebytes_uint16(b + kYear, t.year);
}

// Reads what putDate stores, without a calendar check: a month of 0 or 255 passes through. The
// caller must already have checked for kFieldsEnd bytes.
OxCtrlSelfCalibrationClockTime getDate(const unsigned char* b) {
    OxCtrlSelfCalibrationClockTime t{};
    t.hour = b[kHour];
    t.minute = b[kMinute];
    t.day = b[kDay];
    t.month = b[kDateMonth];
    t.year = lebytes_to_uint16(b + kYear);
    return t;
}

}  // namespace

CodecBytes EncodeClockTime(const OxCtrlSelfCalibrationClockTime& t) {
    CodecBytes block(kClockTimeSize, 0);
    block[0] = t.hour;
    block[1] = t.minute;
    block[2] = t.day;
    block[3] = t.month;
    write_lebytes_uint16(block.data() + 4, t.year);
    return block;
}

OxCtrlSelfCalibrationClockTime DecodeClockTime(const unsigned char* block, size_t size) {
    codec::requireSize(size, kClockTimeSize);
    OxCtrlSelfCalibrationClockTime t{};
    t.hour = block[0];
    t.minute = block[1];
    t.day = block[2];
    t.month = block[3];
    t.year = lebytes_to_uint16(block + 4);
    return t;
}

CodecBytes EncodeScheduleV1(const OxCtrlSelfCalibrationSchedule& s) {
    // With larger types refused here, the default branch of the switch below serves type 2.
    if (s.type > 2) {
        oxc::throw_oxerror_r(oxc::kBadArgument);
    }
    CodecBytes block(kScheduleSize, 0);
    unsigned char* b = block.data();
    b[kTiming] = static_cast<uint8_t>(s.timing);
    b[kType] = s.type;
    switch (s.type) {
        case 0:
            b[kMonth] = s.byType.months.interval;
            b[kWeek] = s.byType.months.week;
            b[kWeekday] = s.byType.months.weekday;
            b[kHour] = s.byType.months.hour;
            b[kMinute] = s.byType.months.minute;
            break;
        case 1:
            b[kMonth] = s.byType.weeks.interval;
            b[kWeekday] = s.byType.weeks.weekday;
            b[kHour] = s.byType.weeks.hour;
            b[kMinute] = s.byType.weeks.minute;
            break;
        default:
            // Little-endian over offsets 2 and 3: an interval of 300 is stored as 0x2C, 0x01.
            write_lebytes_uint16(b + kMonth, s.byType.hours.interval);
            break;
    }
    return block;
}

OxCtrlSelfCalibrationSchedule DecodeScheduleV1(const unsigned char* b, size_t size) {
    codec::requireSize(size, kFieldsEnd);
    // A type above 2 is kept in the record rather than refused, and byType then stays as
    // initialised here.
    OxCtrlSelfCalibrationSchedule s{};
    s.timing = b[kTiming];
    s.type = b[kType];
    if (s.type == 0) {
        s.byType.months.interval = b[kMonth];
        s.byType.months.week = b[kWeek];
        s.byType.months.weekday = b[kWeekday];
        s.byType.months.hour = b[kHour];
        s.byType.months.minute = b[kMinute];
    } else if (s.type == 1) {
        s.byType.weeks.interval = b[kMonth];
        s.byType.weeks.weekday = b[kWeekday];
        s.byType.weeks.hour = b[kHour];
        s.byType.weeks.minute = b[kMinute];
    } else if (s.type == 2) {
        s.byType.hours.interval = lebytes_to_uint16(b + kMonth);
    }
    // Taken from the block for every type. EncodeScheduleV1 leaves these bytes zero, so a record
    // that is encoded and decoded again comes back with day, month and year 0.
    s.day = b[kDay];
    s.month = b[kDateMonth];
    s.year = lebytes_to_uint16(b + kYear);
    return s;
}

CodecBytes EncodeScheduleV2(const OxCtrlSelfCalibrationScheduleV2& s) {
    CodecBytes block(kScheduleSize, 0);
    unsigned char* b = block.data();
    b[kTiming] = static_cast<uint8_t>(s.timing);
    b[kType] = static_cast<uint8_t>(s.type);
    switch (s.type) {
        case 0:
        case 51:
        case 52:
        case 53:
            b[kMonth] = s.month;
            b[kWeek] = s.week;
            b[kWeekday] = static_cast<uint8_t>(s.weekday);
            break;
        case 1:
            // Type 1 keeps its week number at the offset where types 0 and 51 to 53 keep the
            // month; DecodeScheduleV2 reads it back from there.
            b[kMonth] = s.week;
            b[kWeekday] = static_cast<uint8_t>(s.weekday);
            break;
        case 50:
            b[kWeek] = s.week;
            b[kWeekday] = static_cast<uint8_t>(s.weekday);
            break;
        case 33:
            b[kWeekday] = static_cast<uint8_t>(s.weekday);
            break;
        // Needs nothing but the hour and minute written after the switch.
        case 32:
            break;
        case 17:
            // The date goes to offsets 7 to 10, with the month at kDateMonth and not at kMonth;
            // the time of day follows after the switch.
            b[kDay] = s.day;
            b[kDateMonth] = s.month;
            write_lebytes_uint16(b + kYear, s.year);
            break;
        case 2:
        case 31:
            write_lebytes_uint16(b + kMonth, interval16(s.interval));
            return block;
        case 16:
            // Fills offsets 2 to 5. The return is needed because writing the hour at offset 5
            // would overwrite the top byte of the interval.
            write_lebytes_uint32(b + kMonth, s.interval);
            return block;
        default:
            // A type with no fields of its own (any type past 53 among them): the timing and
            // type bytes alone, the rest zeros.
            return block;
    }
    // Reached by the types that break out of the switch, which all have a time of day.
    b[kHour] = s.hour;
    b[kMinute] = s.minute;
    return block;
}

OxCtrlSelfCalibrationScheduleV2 DecodeScheduleV2(const unsigned char* b, size_t size) {
    codec::requireSize(size, kFieldsEnd);
    OxCtrlSelfCalibrationScheduleV2 s{};
    // The fields are preset to all ones so that each case below sets just its own, and a caller
    // can tell an unused weekday from weekday 0. A weekday widened from one byte is at most 255,
    // so it cannot be mistaken for the 32-bit mark.
    s.year = 0xFFFF;
    s.month = s.day = s.week = 0xFF;
    s.weekday = 0xFFFFFFFFu;
    s.hour = s.minute = 0xFF;
    s.interval = 0xFFFFFFFFu;
    s.timing = b[kTiming];
    s.type = b[kType];
    // Cleared by the cases without a time of day, whose hour and minute must keep the all-ones
    // mark; for type 16 the byte at kHour is part of the interval.
    bool time = true;
    switch (s.type) {
        case 0:
        case 51:
        case 52:
        case 53:
            s.month = b[kMonth];
            s.week = b[kWeek];
            s.weekday = b[kWeekday];
            break;
        case 1:
            s.week = b[kMonth];
            s.weekday = b[kWeekday];
            break;
        case 50:
            s.week = b[kWeek];
            s.weekday = b[kWeekday];
            break;
        case 33:
            s.weekday = b[kWeekday];
            break;
        case 32:
            break;
        case 17:
            s.day = b[kDay];
            s.month = b[kDateMonth];
            s.year = lebytes_to_uint16(b + kYear);
            break;
        case 2:
        case 31:
            s.interval = lebytes_to_uint16(b + kMonth);
            time = false;
            break;
        case 16:
            s.interval = lebytes_to_uint32(b + kMonth);
            time = false;
            break;
        default:
            time = false;
            break;
    }
    if (time) {
        s.hour = b[kHour];
        s.minute = b[kMinute];
    }
    return s;
}

CodecBytes EncodeSelfQCSchedule(const OxCtrlSelfQCSchedule& s) {
    CodecBytes block(kScheduleSize, 0);
    unsigned char* b = block.data();
    b[kTiming] = static_cast<uint8_t>(s.timing);
    b[kType] = static_cast<uint8_t>(s.type);
    const auto& u = s.byType;
    switch (s.type) {
        case 16:
            write_lebytes_uint32(b + kMonth, u.interval);
            break;
        case 31:
            // Type 31 has two bytes for the interval where type 16 has four, so the same field
            // needs the range check here and not there.
            write_lebytes_uint16(b + kMonth, interval16(u.interval));
            break;
        case 17:
            putDate(b, u.time);
            break;
        case 32:
            b[kHour] = u.daily.hour;
            b[kMinute] = u.daily.minute;
            break;
        case 33:
            b[kWeekday] = static_cast<uint8_t>(u.weekly.weekday);
            b[kHour] = u.weekly.hour;
            b[kMinute] = u.weekly.minute;
            break;
        case 34:
            b[kDay] = u.monthly.day;
            b[kHour] = u.monthly.hour;
            b[kMinute] = u.monthly.minute;
            break;
        case 35:
        case 36:
            // The month of types 35 to 37 goes to kMonth, offset 2, while their day goes to kDay
            // in the date part; kDateMonth stays 0.
            b[kMonth] = static_cast<uint8_t>(u.period.month);
            b[kDay] = u.period.day;
            b[kHour] = u.period.hour;
            b[kMinute] = u.period.minute;
            break;
        case 37:
            b[kMonth] = u.yearly.month;
            b[kDay] = u.yearly.day;
            b[kHour] = u.yearly.hour;
            b[kMinute] = u.yearly.minute;
            break;
        default:
            // The exception discards the block begun above, so a caller never receives one with a
            // type but no fields.
            oxc::throw_oxerror_r(oxc::kBadArgument);
    }
    return block;
}

OxCtrlSelfQCSchedule DecodeSelfQCSchedule(const unsigned char* b, size_t size) {
    codec::requireSize(size, kFieldsEnd);
    OxCtrlSelfQCSchedule s{};
    s.timing = b[kTiming];
    s.type = b[kType];
    auto& u = s.byType;
    switch (s.type) {
        case 16:
            u.interval = lebytes_to_uint32(b + kMonth);
            break;
        case 31:
            u.interval = lebytes_to_uint16(b + kMonth);
            break;
        case 17:
            u.time = getDate(b);
            break;
        case 32:
            u.daily.hour = b[kHour];
            u.daily.minute = b[kMinute];
            break;
        case 33:
            u.weekly.weekday = b[kWeekday];
            u.weekly.hour = b[kHour];
            u.weekly.minute = b[kMinute];
            break;
        case 34:
            u.monthly.day = b[kDay];
            u.monthly.hour = b[kHour];
            u.monthly.minute = b[kMinute];
            break;
        case 35:
        case 36:
            u.period.month = b[kMonth];
            u.period.day = b[kDay];
            u.period.hour = b[kHour];
            u.period.minute = b[kMinute];
            break;
        case 37:
            u.yearly.month = b[kMonth];
            u.yearly.day = b[kDay];
            u.yearly.hour = b[kHour];
            u.yearly.minute = b[kMinute];
            break;
        default:
            break;
    }
    return s;
}

CodecBytes EncodeNextScheduleRequest(OxCtrlSelfQCFeature feature, OxCtrlSelfNextScheduleType type) {
    if (feature == 2 && type == 2) {
        oxc::throw_oxerror_r(oxc::kBadArgument);
    }
    CodecBytes block(kNextScheduleSize, 0);
    // The other seven bytes stay zero. In the answer the same places hold the kind at offset 2 and
    // its data from offset 3.
    block[0] = static_cast<uint8_t>(feature);
    block[1] = static_cast<uint8_t>(type);
    return block;
}

OxCtrlSelfNextSchedule DecodeNextScheduleAnswer(OxCtrlSelfQCFeature feature,
                                                OxCtrlSelfNextScheduleType type,
                                                const unsigned char* b, size_t size) {
    codec::requireSize(size, kNextScheduleSize);
    // Both values are narrowed as the request narrowed them, so each is compared with the byte
    // that was sent. The echo ties the answer to this query; a block left from another feature or
    // type is refused.
    if (b[0] != static_cast<uint8_t>(feature) || b[1] != static_cast<uint8_t>(type)) {
        oxc::throw_oxerror_r(oxc::kFailed);
    }
    OxCtrlSelfNextSchedule next;
    // Clears the whole record, including the parts of `at` that the kind does not use.
    std::memset(&next, 0, sizeof next);
    if (b[2] == 1) {
        next.kind = 1;
        // The hours fill offsets 3 to 6 and the minutes offset 7; the last byte is not read for
        // this kind.
        next.at.usage.hours = lebytes_to_uint32(b + 3);
        next.at.usage.minutes = b[7];
    } else if (b[2] == 2) {
        next.kind = 2;
        // The six clock bytes from offset 3 end exactly at the ninth byte, so the length checked
        // above covers them.
        next.at.time = DecodeClockTime(b + 3, kClockTimeSize);
    } else {
        // This sets kind to all ones too, so it matches neither 1 nor 2.
        std::memset(&next, 0xFF, sizeof next);
    }
    return next;
}

OxCtrlSelfNextSchedule NextScheduleFromScheduleBlock(const unsigned char* b, size_t size) {
    codec::requireSize(size, kFieldsEnd);
    // Types 16, 17 and 31 are valid self-QC schedules but are refused here.
    if (b[kType] < 32 || b[kType] > 37) {
        oxc::throw_oxerror_r(oxc::kFailed);
    }
    OxCtrlSelfNextSchedule next;
    std::memset(&next, 0, sizeof next);
    next.kind = 2;
    // Takes the date from offsets 5 to 10 as the stored block holds them. A block fresh from
    // EncodeSelfQCSchedule has month and year 0 there for these types, so it does not yield a full
    // date.
    next.at.time = getDate(b);
    return next;
}

}  // namespace qora_oxc
