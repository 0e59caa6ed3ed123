/*
 * Compares screen descriptions field by field, with a tolerance for chromaticities and exactly for
 * the manufacture date.
 */
#include "utils/ScreenComparison.h"

#include <cmath>
#include <limits>

namespace hg {
namespace fleetlink {

bool dEquals(double a, double b) {
    return std::fabs(a - b) < std::numeric_limits<double>::epsilon();
}

bool isSameChromaticity(const PrimaryColours& p, const PrimaryColours& q) {
    // Both arrays list the colours in the same order, so one index always pairs like with like.
    const colour* const ps[] = {&p.red, &p.green, &p.blue, &p.white};
    const colour* const qs[] = {&q.red, &q.green, &q.blue, &q.white};
    for (int i = 0; i < 4; ++i) {
        if (!dEquals(ps[i]->x, qs[i]->x) || !dEquals(ps[i]->y, qs[i]->y))
            return false;
    }
    return true;
}

// The week has to agree whatever the kind is.
bool isSameMiManufactureYear(const MiManufactureYear& p, const MiManufactureYear& q) {
    return p.kind == q.kind && p.year == q.year && p.week == q.week;
}

}  // namespace fleetlink
}  // namespace hg
