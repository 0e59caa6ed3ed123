// Self-calibration results V1 to V4 and the result setting as the monitor's blocks: item
// 0xFF030050 (V1, 64 bytes), 0xFF030058 (V2 and V3, 27 bytes), 0xFF03005E (V4, the item size,
// above 32 bytes) and 0xFF030057 (result setting, 76 bytes).
//
// Decoders of results complete X, Y and Z of their colours as a reader of the record expects
// (V1 blocks through the primaries' matrix, the others from each colour's own Y, x, y); that
// completion never fails a decode. A block shorter than its fields is refused with 0x80000003;
// a value that cannot be written with 0x80000001. Failures are thrown as oxc::OxErrorException.
#ifndef OXC_CALIBRATION_CODEC_SELFRESULTCODEC_H
#define OXC_CALIBRATION_CODEC_SELFRESULTCODEC_H

#include <cstddef>

#include "calibration/codec/CodecBytes.h"
#include "oxctrl_selfcal_types.h"

namespace qora_oxc {

constexpr size_t kSelfResultV1Size = 64;
constexpr size_t kSelfResultV2Size = 27;
constexpr size_t kSelfResultV4MinSize = 33;  // the V4 item must be larger than 32 bytes
constexpr size_t kSelfResultSettingSize = 76;

// V1: bytes 20-21 hold 255 for a failed run (error not 0), else the low 16 bits of `gamma`.
// The caller writes min(item size, 64) of the block.
CodecBytes EncodeSelfResultV1(const OxCtrlSelfCalibrationResult& result);
void DecodeSelfResultV1(const unsigned char* block, size_t size, OxCtrlSelfCalibrationResult& out);

// V2: luminance and each Y x 10, gamma byte 0xFF for a failed run.
CodecBytes EncodeSelfResultV2(const OxCtrlSelfCalibrationResultV2& result);
void DecodeSelfResultV2(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationResultV2& out);
// The V2 record of a monitor that keeps only V1 results, and back (luminance truncated).
OxCtrlSelfCalibrationResultV2 SelfResultV2FromV1(const OxCtrlSelfCalibrationResult& v1);
OxCtrlSelfCalibrationResult SelfResultV1FromV2(const OxCtrlSelfCalibrationResultV2& v2);

// V3: as V2 with the gamma index converted; the error leaves the gamma byte alone.
CodecBytes EncodeSelfResultV3(const OxCtrlSelfCalibrationResultV3& result);
void DecodeSelfResultV3(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationResultV3& out);

// V4 in its own block of `size` bytes (above 32, else 0x80000003): black Y x 1000 and its
// chromaticity at 26, the gamma byte at 32, the rest zero.
CodecBytes EncodeSelfResultV4(const OxCtrlSelfCalibrationResultV4& result, size_t size);
void DecodeSelfResultV4(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationResultV4& out);
// V4 in the 27-byte V3 block (a V4 item of 32 bytes or less, or none): black is neither
// written nor read.
CodecBytes EncodeSelfResultV4AsV3Block(const OxCtrlSelfCalibrationResultV4& result);
void DecodeSelfResultV4FromV3Block(const unsigned char* block, size_t size,
                                   OxCtrlSelfCalibrationResultV4& out);
// V4 in the 64-byte V1 block: luminance unscaled (written rounded); gamma the table index of
// byte 20, else the 16-bit value of bytes 20-21 plus 1; written as the index's byte.
CodecBytes EncodeSelfResultV4AsV1Block(const OxCtrlSelfCalibrationResultV4& result);
void DecodeSelfResultV4FromV1Block(const unsigned char* block, size_t size,
                                   OxCtrlSelfCalibrationResultV4& out);

// Result setting: brightness and contrast as their low 16 bits, the two 3 x 3 matrices as
// signed 32-bit numbers x 2^29 (written as the integer part, without rounding).
CodecBytes EncodeSelfResultSetting(const OxCtrlSelfCalibrationResultSetting& setting);
void DecodeSelfResultSetting(const unsigned char* block, size_t size,
                             OxCtrlSelfCalibrationResultSetting& out);

}  // namespace qora_oxc

#endif
