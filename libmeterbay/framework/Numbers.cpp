/*
 * Checks that colours hold finite numbers and derives chromaticity from X, Y and Z, so that no
 * infinity or NaN from a driver passes as a reading.
 */
#include "Numbers.h"

#include <cstring>

namespace md {

bool SetChromaticity(colour* c) {
    const double sum = c->X + c->Y + c->Z;
    if (!std::isfinite(sum) || sum < 0)
        return false;
    Colour_XYZ2xy(c, *c);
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
        // Compares bytes because NaN never equals itself: a NaN the caller already held passes if
        // untouched, while 0.3 turned into NaN is refused.
        if (!std::isfinite(now) && std::memcmp(&was, &now, sizeof now) != 0)
            return false;
    }
    return true;
}

}  // namespace md
