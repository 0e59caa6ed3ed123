/*
 * Checks and converts the numbers that the block codecs read and write. scaledU16 and fixed29 both
 * go through integerPart, so NaN or a huge value throws before any narrowing cast.
 */
#include "calibration/codec/CodecBytes.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "logic/ByteHelpers.h"

namespace qora_oxc {
namespace codec {

void requireSize(size_t size, size_t needed) {
    if (size < needed) {
        oxc::throw_oxerror_r(oxc::kWrongSize);
    }
}

int64_t integerPart(double value) {
    // 2^63 is the first double outside int64_t; the lower bound -2^63 itself fits.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        oxc::throw_oxerror_r(oxc::kBadArgument);
    }
    return static_cast<int64_t>(value);
}

uint16_t scaledU16(double value, double scale) {
    // Larger results wrap to the low 16 bits: 7.0 at scale 10000 gives 70000, stored as 4464.
    return static_cast<uint16_t>(static_cast<uint64_t>(integerPart(value * scale + 0.5)));
}

int32_t fixed29(double value, bool round) {
    // The factor is 2^29, so 1.0 becomes 536870912 and the range runs from -4 to just below 4.
    const int64_t n = integerPart(value * 536870912.0 + (round ? 0.5 : 0.0));
    if (n < INT32_MIN || n > INT32_MAX) {
        oxc::throw_oxerror_r(oxc::kBadArgument);
    }
    return static_cast<int32_t>(n);
}

double fromFixed29(int32_t number) {
    return number / 536870912.0;
}

void putFloat(unsigned char* out, double value) {
    // Tested before the cast, because converting an out-of-range double to float is undefined.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
        oxc::throw_oxerror_r(oxc::kBadArgument);
    }
    memcpy_float(out, static_cast<float>(value));
}

double getFloat(const unsigned char* in) {
    const uint32_t bits = lebytes_to_uint32(in);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace codec
}  // namespace qora_oxc
