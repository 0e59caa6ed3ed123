// Numbers that come from outside a library (device replies, instrument lines, settings files)
// are used only when they are numbers: a decimal reader that refuses what strtod alone would
// take ("nan", "inf", hexadecimal forms, values beyond a double, text after the number), and
// the conversion of a floating value to an integer that refuses what the language leaves
// undefined. Every reader here reads the same in every locale: the libraries are loaded by
// programs that set a locale of their own (a decimal comma, other blanks), and a number from a
// device or a file means the same whatever that locale is.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <type_traits>

namespace hgsys {

namespace detail {
// The blanks and digits of the C locale, whatever locale the process has set.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether only blanks, then at most one line ending ("\r\n", "\r" or "\n"), stand in
// [p, end): what may follow a number in its field.
inline bool EndsField(const char* p, const char* end) {
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p != end && *p == '\r')
        ++p;
    if (p != end && *p == '\n')
        ++p;
    return p == end;
}

// The same up to the text's terminating zero.
inline bool EndsField(const char* p) {
    return EndsField(p, p + std::strlen(p));
}

// The end of the decimal number that starts at `p` (sign, digits with an optional point, an
// optional exponent with digits), or null when no digit stands there. An "e" without digits
// after it is not part of the number.
inline const char* ScanDecimal(const char* p) {
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    for (; IsDigit(*p); ++p)
        ++digits;
    if (*p == '.') {
        for (++p; IsDigit(*p); ++p)
            ++digits;
    }
    if (digits == 0)
        return nullptr;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            p = e;
        }
    }
    return p;
}

// Whether a decimal number as ScanDecimal takes it (without its sign) that lies beyond the range
// of a double lies below it, toward 0, rather than above it: the power of ten of its first
// significant digit is negative. Only asked for numbers the conversion could not hold, whose
// power of ten is far from 0 either way.
inline bool BelowDoubleRange(const char* p, const char* last) {
    long long integerDigits = 0;  // of the integer part, leading zeros not counted
    long long fractionZeros = 0;  // zeros after the point before its first other digit
    bool significant = false;
    for (; p < last && IsDigit(*p); ++p) {
        significant = significant || *p != '0';
        if (significant)
            ++integerDigits;
    }
    if (p < last && *p == '.') {
        for (++p; p < last && IsDigit(*p); ++p) {
            if (!significant && *p == '0')
                ++fractionZeros;
            else
                significant = true;
        }
    }
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < last && *p == '-';
        if (p < last && (*p == '+' || *p == '-'))
            ++p;
        // Far beyond any double's exponent, the count stops growing: only its sign matters.
        for (; p < last && IsDigit(*p); ++p)
            if (exponent < (1LL << 40))
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    const long long lead = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);
    return lead + exponent < 0;
}

// The double of the decimal number [first, last) as ScanDecimal found it, read as the C locale
// reads it and rounded to the nearest: false, with `*value` untouched, when the conversion does
// not take the whole range or the number lies beyond the range of a double. A number below it
// reads as 0 of its sign, as strtod gives it.
inline bool ConvertDecimal(const char* first, const char* last, double* value) {
    const bool negative = *first == '-';
    const char* digits = *first == '+' || *first == '-' ? first + 1 : first;
    double v = 0;
    // from_chars takes a minus sign but no plus sign.
    const auto result = std::from_chars(negative ? first : digits, last, v,
                                        std::chars_format::general);
    if (result.ptr != last)
        return false;
    if (result.ec == std::errc::result_out_of_range) {
        if (!BelowDoubleRange(digits, last))
            return false;
        v = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// The C library's "C" locale, made once: what strtod reads under it is the same in every
// process, whatever locale the process has set. Null only when it cannot be made at all.
inline locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}
}  // namespace detail

// strtod as it reads in the C locale, whatever locale the process has set (the point is the
// decimal point, never a comma): for readers that take what strtod takes (hexadecimal forms,
// "inf", the end of the number left to the caller). Reads nothing (`*end` = `text`, 0) in the
// one case where the C locale cannot be had.
inline double StrtodC(const char* text, char** end) {
    const locale_t c = detail::CLocale();
    if (c == static_cast<locale_t>(0)) {
        if (end)
            *end = const_cast<char*>(text);
        return 0;
    }
    return strtod_l(text, end, c);
}

// While it lives, the calling thread writes numbers as the C locale does (printf's "%f" with a
// point, never a comma), whatever locale the process has set: for numbers that go to a device
// or into a file. The thread's earlier locale comes back at its end.
class CLocaleScope {
public:
    CLocaleScope()
        : previous_(detail::CLocale() != static_cast<locale_t>(0) ? uselocale(detail::CLocale())
                                                                  : static_cast<locale_t>(0)) {}
    ~CLocaleScope() {
        if (previous_ != static_cast<locale_t>(0))
            uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// A field that holds one decimal number (sign, digits with an optional point, an optional
// exponent), after white space. The number is the whole field: after it only blanks and line
// endings may follow, so a field cut at the wrong place or holding two values never passes for
// its leading number. False, with `*value` untouched, for a text without digits, for anything
// else after the number (letters, a second number, a carriage return inside the field, the "x"
// of a hexadecimal form, an exponent without digits), for "nan" and "inf", and for a number
// beyond the range of a double (such as 1e999); a number below that range reads as 0. The point
// is the decimal point in every locale; a comma is text after the number.
inline bool ReadDecimal(const char* text, double* value) {
    if (!text || !value)
        return false;
    const char* p = text;
    while (detail::IsBlank(*p))
        ++p;
    const char* end = detail::ScanDecimal(p);
    if (!end || !detail::EndsField(end))
        return false;
    return detail::ConvertDecimal(p, end, value);
}

inline bool ReadDecimal(const std::string& text, double* value) {
    return ReadDecimal(text.c_str(), value);
}

// A field that holds one whole number of the integer type I in decimal (an optional sign, then
// digits; leading zeros allowed), after white space, with the same end of field as ReadDecimal.
// False, with `*value` untouched, for a text without digits, for anything else after the digits
// (a point or an exponent included: an integer field holds no fraction), and for a number beyond
// the range of I (a minus sign before an unsigned number other than 0 included).
// This form reads the field [begin, end) where it lies: the field need not end the text it sits
// in (a piece of a list, say), and nothing is copied.
template <typename I>
bool ReadInteger(const char* begin, const char* end, I* value) {
    static_assert(std::is_integral<I>::value, "an integer type");
    if (!begin || !end || begin > end || !value)
        return false;
    const char* p = begin;
    while (p != end && detail::IsBlank(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !detail::IsDigit(*p))
        return false;
    // A run of digits beyond the widest integer is out of range for every type, never wrapped.
    // Records hold numbers by the hundred thousand: each digit is compared with the widest
    // integer's tenth rather than divided.
    constexpr unsigned long long kTenth = std::numeric_limits<unsigned long long>::max() / 10;
    constexpr unsigned kLastDigit = std::numeric_limits<unsigned long long>::max() % 10;
    unsigned long long magnitude = 0;
    bool beyond = false;
    for (; p != end; ++p) {
        // Below '0' the difference wraps to a large number: one test for both ends.
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
        if (digit > 9)
            break;
        if (magnitude >= kTenth && (magnitude > kTenth || digit > kLastDigit))
            beyond = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (!detail::EndsField(p, end) || beyond)
        return false;
    const unsigned long long high = static_cast<unsigned long long>(std::numeric_limits<I>::max());
    if (negative && magnitude != 0) {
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

// The field is the whole text, up to its terminating zero.
template <typename I>
bool ReadInteger(const char* text, I* value) {
    return text && ReadInteger(text, text + std::strlen(text), value);
}

template <typename I>
bool ReadInteger(const std::string& text, I* value) {
    return ReadInteger(text.c_str(), value);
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

// The value of a hexadecimal digit in either case, or -1 for any other character.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace hgsys
