#include "Numbers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace md {

bool ReadDecimal(const char* text, double* value) {
    if (!text || !value)
        return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // Only the decimal form counts: sign, digits with an optional point, an optional exponent.
    // strtod alone would also take "nan", "inf" and hexadecimal forms.
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            ++digits;
        }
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
    const std::string number(start, p);
    // Beyond the range of a double strtod gives infinity; below it, 0 or a tiny number.
    const double v = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool IsFiniteColour(const colour& c) {
    return std::isfinite(c.X) && std::isfinite(c.Y) && std::isfinite(c.Z) && std::isfinite(c.x) &&
           std::isfinite(c.y);
}

bool WroteFiniteColour(const colour& before, const colour& after) {
    const double colour::*members[] = {&colour::X, &colour::Y, &colour::Z, &colour::x, &colour::y};
    for (const auto m : members) {
        const double was = before.*m, now = after.*m;
        if (!std::isfinite(now) && std::memcmp(&was, &now, sizeof now) != 0)
            return false;
    }
    return true;
}

}  // namespace md
