// A caller's real number becomes a monitor's integer only through these: a value that is not a
// number, is infinite or whose integer part the field cannot hold is refused before anything is
// sent, instead of becoming whatever the conversion happens to give.
#ifndef OXC_CORE_NUMBERS_H
#define OXC_CORE_NUMBERS_H

#include <cstddef>

namespace oxc {

// The integer part of `v` (truncated toward zero) when it lies within [lo, hi]; false, with
// `out` untouched, for NaN, infinities and anything outside.
template <typename T>
bool integerPartIn(double v, T lo, T hi, T* out) {
    // Comparisons with NaN are false, so a NaN fails the test too.
    if (!(v > static_cast<double>(lo) - 1.0 && v < static_cast<double>(hi) + 1.0)) {
        return false;
    }
    const double whole = static_cast<double>(static_cast<long long>(v));
    if (whole < static_cast<double>(lo) || whole > static_cast<double>(hi)) {
        return false;
    }
    *out = static_cast<T>(static_cast<long long>(v));
    return true;
}

// Rounded half up: the integer part of v + 0.5 within [lo, hi].
template <typename T>
bool roundedIn(double v, T lo, T hi, T* out) {
    return integerPartIn(v + 0.5, lo, hi, out);
}

// True when every value is a finite number within [lo, hi].
inline bool allWithin(const double* values, size_t count, double lo, double hi) {
    for (size_t i = 0; i < count; ++i) {
        if (!(values[i] >= lo && values[i] <= hi)) {
            return false;
        }
    }
    return true;
}

// True when no value is NaN. Tables whose entries are held to 0 and the maximum take
// infinities as those ends; a NaN has no place in them and is refused.
inline bool noneIsNaN(const double* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (values[i] != values[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace oxc

#endif
