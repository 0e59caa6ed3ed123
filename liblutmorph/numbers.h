// Numbers that come from outside the engine: LUT files, the parameter file, the outputs of a
// LUT that end up in a monitor's 16-bit tables. Every reading of such a number and every
// conversion of a floating value to an integer goes through here, so that a text that is not a
// number, not-a-number, infinity or a value out of range is refused in one way everywhere.
#ifndef LUTMORPH_NUMBERS_H
#define LUTMORPH_NUMBERS_H

#include <limits>

namespace lutmorph {

enum class Number {
    None,    // the text does not start with a number
    Refused, // it starts with one that is not finite: "nan", "inf", "1e999"
    Ok
};

// The number at the start of [p, end) as the standard string-to-double conversion reads it:
// leading white space skipped, an optional sign, the longest leading decimal (or hexadecimal)
// number; what follows is left. Works on text that is not NUL-terminated. With Ok, value is
// set; with Ok and Refused *stop (when given) points after the number. Otherwise value and
// *stop are untouched.
Number readNumber(const char* p, const char* end, double& value, const char** stop = nullptr);

// The integer part of v when v is finite and that part lies in low .. high; false otherwise,
// with out untouched.
bool integerPart(double v, long long low, long long high, long long& out);

template <class Int>
bool integerPart(double v, Int& out) {
    long long whole = 0;
    if (!integerPart(v, static_cast<long long>(std::numeric_limits<Int>::min()),
                     static_cast<long long>(std::numeric_limits<Int>::max()), whole))
        return false;
    out = static_cast<Int>(whole);
    return true;
}

// A value from outside is usable when it is finite and lies in low .. high.
inline bool usable(double v, double low, double high) { return v >= low && v <= high; }

} // namespace lutmorph

#endif // LUTMORPH_NUMBERS_H
