// Field helpers shared by the calibration codecs: length checks and the fixed-point and
// floating-point numbers the monitor's blocks carry. Failures throw the library's exception.
#ifndef OXC_CALIBRATION_CODEC_CODECBYTES_H
#define OXC_CALIBRATION_CODEC_CODECBYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/OxResult.h"

namespace qora_oxc {

using CodecBytes = std::vector<unsigned char>;

namespace codec {

// A block shorter than the fields a decoder reads is refused (0x80000003).
void requireSize(size_t size, size_t needed);

// The integer part of a double, for values that fit 64 bits; NaN, infinities and values beyond
// that range are refused (0x80000001) rather than converted with undefined results.
int64_t integerPart(double value);

// value x scale + 0.5, integer part, kept to 16 bits (chromaticity x 10000, Y x 10 or x 1000,
// luminance x 1).
uint16_t scaledU16(double value, double scale);

// Signed 32-bit fixed point with 29 fraction bits (gain and emulation matrices, gains).
// `round` adds 0.5 before the integer part is taken; a value whose number does not fit 32 bits
// is refused (0x80000001).
int32_t fixed29(double value, bool round);
double fromFixed29(int32_t number);

// IEEE-754 binary32, little-endian, copied bit for bit in both directions. Writing rounds to
// single precision and stores -0 as 0; NaN, the infinities and a value beyond the range of a
// single are refused (0x80000001): a monitor would aim at them as at any other target.
void putFloat(unsigned char* out, double value);
double getFloat(const unsigned char* in);

}  // namespace codec
}  // namespace qora_oxc

#endif
