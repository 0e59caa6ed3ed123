// Numbers that come from outside the library (instrument replies, readings of the SDKs and
// sensor libraries, settings files) are used only when they are numbers and in range. Every
// reader of such a number, and every conversion of a floating value to an integer, goes
// through these checks.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include <libcolour.h>

namespace md {

// A decimal number at the start of the text (leading white space skipped, trailing text
// ignored): false for a text without digits, for "nan" and "inf", and for a number beyond the
// range of a double (such as 1e999).
bool ReadDecimal(const char* text, double* value);
inline bool ReadDecimal(const std::string& text, double* value) {
    return ReadDecimal(text.c_str(), value);
}

// A tristimulus or luminance reading: finite and not negative.
inline bool IsReading(double v) {
    return std::isfinite(v) && v >= 0;
}

// Whether every member of a measured colour that a driver writes (X, Y, Z, x, y) is finite.
bool IsFiniteColour(const colour& c);
// Whether every one of those members that a driver changed from `before` is finite: what the
// caller's colour held already (a driver leaves x and y of a black reading as they were) is the
// caller's own.
bool WroteFiniteColour(const colour& before, const colour& after);

// The conversion of a floating value to the integer type I as the language does it (toward
// zero): false, with `*out` untouched, when the value is not finite or its integer part does not
// fit the type.
template <typename I>
bool ToInteger(double v, I* out) {
    static_assert(std::is_integral<I>::value, "an integer type");
    if (!std::isfinite(v))
        return false;
    const double t = std::trunc(v);
    // Both bounds are powers of two, exact in a double.
    const double low = std::is_signed<I>::value
                           ? -std::ldexp(1.0, std::numeric_limits<I>::digits)
                           : 0.0;
    const double high = std::ldexp(1.0, std::numeric_limits<I>::digits);  // exclusive
    if (t < low || t >= high)
        return false;
    *out = static_cast<I>(t);
    return true;
}

}  // namespace md
