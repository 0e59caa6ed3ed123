// Self-correction as the monitor's blocks: the target of item 0xFF030025 (15 bytes), the result
// of item 0xFF030056 (14 bytes), the factory target record of the file INI192 and the gain
// records of BAK193 and PRM193 (12 bytes each).
//
// P, Q and R travel as IEEE-754 binary32, little-endian, copied bit for bit: -0, subnormals,
// infinities and NaN read back as themselves. Writing rounds to single precision and stores -0
// as four zero bytes. Gains are signed 32-bit numbers x 2^29, written rounded. A block shorter
// than its fields is refused with 0x80000003, a value that cannot be written with 0x80000001;
// failures are thrown as oxc::OxErrorException.
#ifndef OXC_CALIBRATION_CODEC_SELFCORRECTIONCODEC_H
#define OXC_CALIBRATION_CODEC_SELFCORRECTIONCODEC_H

#include <cstddef>

#include "calibration/codec/CodecBytes.h"
#include "oxctrl_selfcal_types.h"

namespace qora_oxc {

constexpr size_t kSelfCorrectionTargetSize = 15;
constexpr size_t kSelfCorrectionResultSize = 14;
constexpr size_t kSelfCorrectionRecordSize = 12;  // INI192, BAK193, PRM193

// id, enable byte (1 or 0), P, Q, R.
CodecBytes EncodeSelfCorrectionTarget(const OxCtrlSelfCorrectionTarget& target);
void DecodeSelfCorrectionTarget(const unsigned char* block, size_t size,
                                OxCtrlSelfCorrectionTarget& out);

// error, P, Q, R.
CodecBytes EncodeSelfCorrectionResult(const OxCtrlSelfCorrectionResult& result);
void DecodeSelfCorrectionResult(const unsigned char* block, size_t size,
                                OxCtrlSelfCorrectionResult& out);

// The factory target of a record of INI192 (P, Q, R floats): enable 0, id 0.
OxCtrlSelfCorrectionTarget DecodeFactorySelfCorrectionTarget(const unsigned char* record,
                                                             size_t size);

// The red, green and blue gains of a record of BAK193 or PRM193.
struct SelfCorrectionGains {
    double red = 0;
    double green = 0;
    double blue = 0;
};
CodecBytes EncodeSelfCorrectionGains(const SelfCorrectionGains& gains);
SelfCorrectionGains DecodeSelfCorrectionGains(const unsigned char* record, size_t size);

}  // namespace qora_oxc

#endif
