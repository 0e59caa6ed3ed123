// Self-calibration targets V1 to V3 as the monitor's blocks: item 0xFF030020 (V1, 64 bytes)
// and item 0xFF030026 (V2 and V3, 26 bytes). All fields little-endian; chromaticities as
// 1/10000 units (value x 10000 + 0.5, kept to 16 bits).
//
// Decoders fill only the fields their block carries and leave the other members of the colour
// records as they were; a block shorter than its fields is refused with 0x80000003. Encoders
// refuse values that cannot be written (NaN, out of range, a gamma index no byte reads back as)
// with 0x80000001. Failures are thrown as oxc::OxErrorException.
#ifndef OXC_CALIBRATION_CODEC_SELFTARGETCODEC_H
#define OXC_CALIBRATION_CODEC_SELFTARGETCODEC_H

#include <cstddef>

#include "calibration/codec/CodecBytes.h"
#include "oxctrl_selfcal_types.h"

namespace qora_oxc {

constexpr size_t kSelfTargetV1Size = 64;
constexpr size_t kSelfTargetV2Size = 26;

// V1 block, bytes 24 to 63 zero. The caller writes min(item size, 64) of it.
CodecBytes EncodeSelfTargetV1(const OxCtrlSelfCalibrationTarget& target);
void DecodeSelfTargetV1(const unsigned char* block, size_t size, OxCtrlSelfCalibrationTarget& out);

// V2 block. A target with `enable` 0 carries fixed values in place of the caller's: luminance
// 80, white 0.3127/0.3290, gamma byte 8, gamut byte 0, enable byte 0; id, colour temperature,
// primaries and gamut clipping still come from the record.
CodecBytes EncodeSelfTargetV2(const OxCtrlSelfCalibrationTargetV2& target);
// The whole record from the block (white and primaries: x and y only).
void DecodeSelfTargetV2(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationTargetV2& out);

// The V2 record of a monitor that keeps only V1 targets, and back (luminance rounded).
OxCtrlSelfCalibrationTargetV2 SelfTargetV2FromV1(const OxCtrlSelfCalibrationTarget& v1);
OxCtrlSelfCalibrationTarget SelfTargetV1FromV2(const OxCtrlSelfCalibrationTargetV2& v2);

// V3 in the 26-byte block: colour temperature, gamut and gamma converted by their code tables;
// no fixed values replace a disabled target.
CodecBytes EncodeSelfTargetV3(const OxCtrlSelfCalibrationTargetV3& target);
void DecodeSelfTargetV3(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationTargetV3& out);
// V3 in the 64-byte V1 block (monitors without the V2 item): bytes 24 to 63 zero; reading
// gives gamut clipping 0 and enable 1.
CodecBytes EncodeSelfTargetV3AsV1Block(const OxCtrlSelfCalibrationTargetV3& target);
void DecodeSelfTargetV3FromV1Block(const unsigned char* block, size_t size,
                                   OxCtrlSelfCalibrationTargetV3& out);

}  // namespace qora_oxc

#endif
