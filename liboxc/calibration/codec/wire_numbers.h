// Scaled numbers of the calibration blocks: a value times a scale, rounded or truncated, cut to
// the field's width. Doubles that do not fit a 64-bit integer (or are not numbers) never reach
// an integer conversion.
#ifndef OXC_CALIBRATION_CODEC_WIRE_NUMBERS_H
#define OXC_CALIBRATION_CODEC_WIRE_NUMBERS_H

#include <cmath>
#include <cstdint>

#include <oxerror.h>

namespace qora_oxc {

// A value outside its range (a LUT entry outside 0 to 1).
constexpr OxError kOutOfRange = 0x8000000au;

// The integer part of `v` as a 64-bit number; 0 for a value that is not a number, the nearest
// end of the range for one beyond it.
inline int64_t IntegerPart(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Integer part of (scale x value + 0.5), cut to the low 16 or 32 bits.
inline uint16_t ScaledU16(double value, double scale) {
    return static_cast<uint16_t>(static_cast<uint64_t>(IntegerPart(scale * value + 0.5)));
}
inline uint32_t ScaledU32(double value, double scale) {
    return static_cast<uint32_t>(static_cast<uint64_t>(IntegerPart(scale * value + 0.5)));
}

}  // namespace qora_oxc

#endif
