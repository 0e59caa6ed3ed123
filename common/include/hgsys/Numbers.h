// Numbers that come from outside a library (device replies, instrument lines, settings files)
// are used only when they are numbers: a decimal reader that refuses what strtod alone would
// take ("nan", "inf", hexadecimal forms, values beyond a double, text after the number), and
// the conversion of a floating value to an integer that refuses what the language leaves
// undefined.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

namespace hgsys {

namespace detail {
// Whether only blanks, then at most one line ending ("\r\n", "\r" or "\n"), follow `p`.
inline bool EndsField(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\r')
        ++p;
    if (*p == '\n')
        ++p;
    return *p == '\0';
}
}  // namespace detail

// A field that holds one decimal number (sign, digits with an optional point, an optional
// exponent), after white space. The number is the whole field: after it only blanks and line
// endings may follow, so a field cut at the wrong place or holding two values never passes for
// its leading number. False, with `*value` untouched, for a text without digits, for anything
// else after the number (letters, a second number, a carriage return inside the field, the "x"
// of a hexadecimal form, an exponent without digits), for "nan" and "inf", and for a number
// beyond the range of a double (such as 1e999).
inline bool ReadDecimal(const char* text, double* value) {
    if (!text || !value)
        return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        ++digits;
    if (*p == '.') {
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            while (std::isdigit(static_cast<unsigned char>(*e)))
                ++e;
            p = e;
        }
    }
    const char* end = p;
    if (!detail::EndsField(p))
        return false;
    // Beyond the range of a double strtod gives infinity; below it, 0 or a tiny number.
    const double v = std::strtod(std::string(start, end).c_str(), nullptr);
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

inline bool ReadDecimal(const std::string& text, double* value) {
    return ReadDecimal(text.c_str(), value);
}

// A field that holds one whole number of the integer type I in decimal (an optional sign, then
// digits; leading zeros allowed), after white space, with the same end of field as ReadDecimal.
// False, with `*value` untouched, for a text without digits, for anything else after the digits
// (a point or an exponent included: an integer field holds no fraction), and for a number beyond
// the range of I (a minus sign before an unsigned number other than 0 included).
template <typename I>
bool ReadInteger(const char* text, I* value) {
    static_assert(std::is_integral<I>::value, "an integer type");
    if (!text || !value)
        return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    // A run of digits beyond the widest integer is out of range for every type, never wrapped.
    const unsigned long long widest = std::numeric_limits<unsigned long long>::max();
    unsigned long long magnitude = 0;
    bool beyond = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (magnitude > (widest - digit) / 10)
            beyond = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (!detail::EndsField(p) || beyond)
        return false;
    const unsigned long long high = static_cast<unsigned long long>(std::numeric_limits<I>::max());
    if (negative) {
        if (magnitude == 0) {
            *value = 0;
            return true;
        }
        if (!std::is_signed<I>::value)
            return false;
        // The most negative value is one further from 0 than the largest.
        if (magnitude > high + 1)
            return false;
        *value = static_cast<I>(-static_cast<long long>(magnitude - 1) - 1);
        return true;
    }
    if (magnitude > high)
        return false;
    *value = static_cast<I>(magnitude);
    return true;
}

template <typename I>
bool ReadInteger(const std::string& text, I* value) {
    return ReadInteger(text.c_str(), value);
}

// ReadInteger over the field [begin, end), read where it lies (the field need not end the text
// it sits in: a piece of a list, say), with the same rules: white space before the number,
// then an optional sign and digits, then at most blanks and one line ending up to `end`. White
// space is told by its bytes, whatever the process's locale.
template <typename I>
bool ReadInteger(const char* begin, const char* end, I* value) {
    static_assert(std::is_integral<I>::value, "an integer type");
    if (!begin || !end || begin > end || !value)
        return false;
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = begin;
    while (p != end && space(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !digit(*p))
        return false;
    // Records hold numbers by the hundred thousand: no division per digit. A run of digits
    // beyond the widest integer is out of range for every type, never wrapped.
    constexpr unsigned long long kTenth = std::numeric_limits<unsigned long long>::max() / 10;
    constexpr unsigned kLastDigit = std::numeric_limits<unsigned long long>::max() % 10;
    unsigned long long magnitude = 0;
    bool beyond = false;
    for (; p != end; ++p) {
        const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
        if (d > 9)
            break;
        if (magnitude >= kTenth && (magnitude > kTenth || d > kLastDigit))
            beyond = true;
        else
            magnitude = magnitude * 10 + d;
    }
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p != end && *p == '\r')
        ++p;
    if (p != end && *p == '\n')
        ++p;
    if (p != end || beyond)
        return false;
    const unsigned long long high = static_cast<unsigned long long>(std::numeric_limits<I>::max());
    if (negative && magnitude != 0) {
        if (!std::is_signed<I>::value || magnitude > high + 1)
            return false;
        *value = static_cast<I>(-static_cast<long long>(magnitude - 1) - 1);
        return true;
    }
    if (magnitude > high)
        return false;
    *value = static_cast<I>(magnitude);
    return true;
}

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
    const double low =
        std::is_signed<I>::value ? -std::ldexp(1.0, std::numeric_limits<I>::digits) : 0.0;
    const double high = std::ldexp(1.0, std::numeric_limits<I>::digits);  // exclusive
    if (t < low || t >= high)
        return false;
    *out = static_cast<I>(t);
    return true;
}

}  // namespace hgsys
