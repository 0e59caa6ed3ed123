/*
 * Pins down the equality helpers for screen data: doubles match within a fixed gap, primaries by
 * the x and y of red, green, blue and white, and manufacture dates by all their numbers.
 */
#include "utils/ScreenComparison.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hg::fleetlink {
namespace {

TEST(ScreenComparison, DEqualsIsAnAbsoluteEpsilon) {
    EXPECT_TRUE(dEquals(0.1 + 0.2, 0.3));
    // The two differ by about 1e-7, one part in 1e13. A tolerance scaled to their size could let
    // that through; as an absolute gap it is too large.
    EXPECT_FALSE(dEquals(1000000.0, 1000000.0000001));
    EXPECT_FALSE(dEquals(NAN, NAN));
    EXPECT_FALSE(dEquals(0.0, NAN));
    EXPECT_TRUE(dEquals(-2.5, -2.5));
}

TEST(ScreenComparison, ChromaticityComparesRgbwXyOnly) {
    PrimaryColours p{};
    p.red.x = 0.64;
    p.red.y = 0.33;
    p.white.x = 0.3127;
    p.white.y = 0.329;
    PrimaryColours q = p;
    q.black.x = 0.2;  // black is not compared
    q.red.X = 41.2;   // nor any other representation
    EXPECT_TRUE(isSameChromaticity(p, q));
    const struct {
        const char* what;
        double colour::*field;
        colour PrimaryColours::*primary;
    } differences[] = {{"red x", &colour::x, &PrimaryColours::red},
                       {"green y", &colour::y, &PrimaryColours::green},
                       {"blue x", &colour::x, &PrimaryColours::blue},
                       {"white y", &colour::y, &PrimaryColours::white}};
    for (const auto& d : differences) {
        SCOPED_TRACE(d.what);
        // A fresh copy each turn, so only one coordinate is off. The 1e-9 step must stay above the
        // tolerance of the comparison.
        PrimaryColours r = p;
        (r.*d.primary).*d.field += 1e-9;
        EXPECT_FALSE(isSameChromaticity(p, r));
    }
}

TEST(ScreenComparison, ManufactureYearComparesEveryField) {
    const MiManufactureYear a{1, 2019, 12};
    EXPECT_TRUE(isSameMiManufactureYear(a, MiManufactureYear{1, 2019, 12}));
    EXPECT_FALSE(isSameMiManufactureYear(a, MiManufactureYear{2, 2019, 12}));
    EXPECT_FALSE(isSameMiManufactureYear(a, MiManufactureYear{1, 2020, 12}));
    EXPECT_FALSE(isSameMiManufactureYear(a, MiManufactureYear{1, 2019, 13}));
}

}  // namespace
}  // namespace hg::fleetlink
