// The reading and checking of numbers from outside (numbers.h).
#include "numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <hgsys/Numbers.h>

namespace lutmorph {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The slow, exact path: strtod on a terminated copy, as it reads in the C locale (a program that
// loads the library may have set a locale with a decimal comma). Taken for hexadecimal numbers,
// words that strtod reads as infinity or not-a-number, and values that overflow or underflow.
Number readWithStrtod(const char* p, const char* end, double& value, const char** stop) {
    const std::string copy(p, end);
    char* after = nullptr;
    const double v = hgsys::StrtodC(copy.c_str(), &after);
    if (after == copy.c_str())
        return Number::None;
    if (stop != nullptr)
        *stop = p + (after - copy.c_str());
    if (!std::isfinite(v))
        return Number::Refused;
    value = v;
    return Number::Ok;
}

} // namespace

Number readNumber(const char* p, const char* end, double& value, const char** stop) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* start = p;
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    if (q == end)
        return Number::None;
    const bool decimal = isDigit(*q) || (*q == '.' && q + 1 < end && isDigit(q[1]));
    if (!decimal) {
        // Only "inf", "infinity" and "nan" start with a letter among strtod's numbers.
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
        return c == 'i' || c == 'n' ? readWithStrtod(start, end, value, stop) : Number::None;
    }
    // from_chars takes no '+'; it reads the same decimal numbers as strtod otherwise.
    const char* digits = *start == '+' ? q : start;
    double v = 0;
    const auto result = std::from_chars(digits, end, v, std::chars_format::general);
    if (result.ec != std::errc() ||
        (result.ptr < end && (*result.ptr == 'x' || *result.ptr == 'X')))
        return readWithStrtod(start, end, value, stop);
    if (stop != nullptr)
        *stop = result.ptr;
    if (!std::isfinite(v))
        return Number::Refused;
    value = v;
    return Number::Ok;
}

bool integerPart(double v, long long low, long long high, long long& out) {
    if (!std::isfinite(v))
        return false;
    const double t = std::trunc(v);
    // Inside the range of long long first: -2^63 <= t < 2^63.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        return false;
    const long long whole = static_cast<long long>(t);
    if (whole < low || whole > high)
        return false;
    out = whole;
    return true;
}

} // namespace lutmorph
