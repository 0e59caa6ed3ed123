// Self-calibration schedules, clock times and next runs as the monitor's blocks: the clock
// (items 0xFF030023 and 0xFF030051, 6 bytes), the schedules (items 0xFF030022 and 0xFF030030,
// 64 bytes; V1, V2 and self-QC forms) and the next-schedule query (item 0xFF030029, 9 bytes).
//
// A block shorter than its fields is refused with 0x80000003; a schedule that its form cannot
// carry with 0x80000001. Failures are thrown as oxc::OxErrorException.
#ifndef OXC_CALIBRATION_CODEC_SCHEDULECODEC_H
#define OXC_CALIBRATION_CODEC_SCHEDULECODEC_H

#include <cstddef>

#include "calibration/codec/CodecBytes.h"
#include "oxctrl_selfcal_types.h"

namespace qora_oxc {

constexpr size_t kClockTimeSize = 6;
constexpr size_t kScheduleSize = 64;
constexpr size_t kNextScheduleSize = 9;

// hour, minute, day, month, year (16-bit).
CodecBytes EncodeClockTime(const OxCtrlSelfCalibrationClockTime& time);
OxCtrlSelfCalibrationClockTime DecodeClockTime(const unsigned char* block, size_t size);

// V1 schedule, types 0 to 2 (others 0x80000001). The date fields are read but never written;
// the caller writes min(item size, 64) of the block.
CodecBytes EncodeScheduleV1(const OxCtrlSelfCalibrationSchedule& schedule);
OxCtrlSelfCalibrationSchedule DecodeScheduleV1(const unsigned char* block, size_t size);

// V2 schedule: the fields its type uses. Types 0, 1, 2, 16, 17, 31, 32, 33 and 50 to 53 are
// written; any other type (above 53, or one without fields) is refused with 0x80000001 rather
// than written as a bare header. A 16-bit interval (types 2 and 31) above 0xFFFF is refused.
// Reading leaves every field the type does not use at all ones.
CodecBytes EncodeScheduleV2(const OxCtrlSelfCalibrationScheduleV2& schedule);
OxCtrlSelfCalibrationScheduleV2 DecodeScheduleV2(const unsigned char* block, size_t size);

// Self-QC schedule, types 16, 17 and 31 to 37 (others 0x80000001 on writing; on reading only
// timing and type are set).
CodecBytes EncodeSelfQCSchedule(const OxCtrlSelfQCSchedule& schedule);
OxCtrlSelfQCSchedule DecodeSelfQCSchedule(const unsigned char* block, size_t size);

// Next-schedule query: the request {feature, type, 0 x 7}; feature 2 (LEA) with type 2 is
// refused with 0x80000001. Whether a feature other than 0 may be asked at all depends on the
// monitor (its LEA state item) and is the caller's test.
CodecBytes EncodeNextScheduleRequest(OxCtrlSelfQCFeature feature, OxCtrlSelfNextScheduleType type);
// The answer to that request: an echo of other feature or type bytes gives 0x80000000; kind 1
// hours and minutes, kind 2 a clock time, any other kind every byte of the record 0xFF.
OxCtrlSelfNextSchedule DecodeNextScheduleAnswer(OxCtrlSelfQCFeature feature,
                                                OxCtrlSelfNextScheduleType type,
                                                const unsigned char* block, size_t size);
// The next run from a stored schedule block (monitors without the query item): types 32 to 37
// give kind 2 and the block's time; any other type 0x80000000.
OxCtrlSelfNextSchedule NextScheduleFromScheduleBlock(const unsigned char* block, size_t size);

}  // namespace qora_oxc

#endif
