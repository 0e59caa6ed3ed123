// Conversions between real values and the scaled integers the records store, so that the
// XML never holds a decimal fraction. Values that do not fit the 32-bit field saturate.
#pragma once

#include <cstdint>
#include <vector>

#include <hg/property.h>

namespace hg {
namespace scaled {

// Unsigned field: a negative value stores 0; otherwise value * scale + 0.5, truncated.
inline uint32_t toUnsigned(double value, double scale) {
    double v = value * scale + 0.5;
    if (!(value >= 0.0)) {
        return 0;  // negative and NaN
    }
    if (v >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

// Signed field: value * scale + 0.5, truncated toward zero; no clamping at zero.
inline int32_t toSigned(double value, double scale) {
    double v = value * scale + 0.5;
    if (v != v) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

template <typename I>
inline double toReal(I stored, double scale) {
    return static_cast<double>(stored) / scale;
}

inline std::vector<uint32_t> toUnsigned(const std::vector<double>& values, double scale) {
    std::vector<uint32_t> out;
    out.reserve(values.size());
    for (double v : values)
        out.push_back(toUnsigned(v, scale));
    return out;
}

inline std::vector<int32_t> toSigned(const std::vector<double>& values, double scale) {
    std::vector<int32_t> out;
    out.reserve(values.size());
    for (double v : values)
        out.push_back(toSigned(v, scale));
    return out;
}

template <typename I>
inline std::vector<double> toReal(const std::vector<I>& stored, double scale) {
    std::vector<double> out;
    out.reserve(stored.size());
    for (I v : stored)
        out.push_back(toReal(v, scale));
    return out;
}

}  // namespace scaled
}  // namespace hg
