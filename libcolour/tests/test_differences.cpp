// Colour differences, judged by the CIEDE2000 test data of Sharma, Wu and Dalal (2005) and by
// Little CMS's cmsDeltaE, cmsCIE94DeltaE and cmsCIE2000DeltaE on the same CIELAB values.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "colour_test_support.h"

using namespace colour_test;

namespace {

// The same white is held twice: as plain doubles for COLOUR_Lab2XYZ and as a record for the
// difference functions. The two must keep equal numbers. If only one changes, the functions no
// longer get back the L, a and b that Little CMS is given, and the comparisons drift apart.
const double kWhite[3] = {96.42, 100.0, 82.49};
const colour kWhiteRecord = XYZ(96.42, 100.0, 82.49);

// XYZ of a CIELAB colour against the test white, by this library's own inverse so that the
// difference functions see the CIELAB values again.
colour fromLab(const cmsCIELab& lab) {
    // Zero the record first, because the inverse below fills X, Y and Z only.
    colour c{};
    // This function reports success as 1, not as kSuccess. The check is EXPECT_EQ because
    // GoogleTest's ASSERT macros return without a value and so cannot be used in a function that
    // returns a colour.
    EXPECT_EQ(
        COLOUR_Lab2XYZ(&c.X, &c.Y, &c.Z, lab.L, lab.a, lab.b, kWhite[0], kWhite[1], kWhite[2]), 1);
    return c;
}

// The CIE 1976 and CIE 1994 tests use these pairs as samples too, but read dE2000 nowhere. The
// order of a pair does not change CIEDE2000: rows seven and eight swap the same two colours and
// both expect 2.3669. It does matter for the signs of dL and dC and for CIE94.
struct SharmaPair {
    cmsCIELab first, second;
    double dE2000;
};

// Table 1 of the paper: 34 pairs with their CIEDE2000 difference to four decimals.
const SharmaPair kSharma[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

class ColourDeltaE2000Sharma : public ::testing::TestWithParam<SharmaPair> {};

TEST_P(ColourDeltaE2000Sharma, MatchesThePublishedDifferenceAndLittleCms) {
    const SharmaPair& p = GetParam();
    // No difference can be negative, so an output left unwritten fails the comparisons below.
    double dE = -1;
    ASSERT_EQ(Colour_cieDeltaE2000(&dE, fromLab(p.first), fromLab(p.second), kWhiteRecord),
              kSuccess);
    // Four published decimals; pi to ten decimals in the hue arithmetic adds nothing visible.
    EXPECT_NEAR(dE, p.dE2000, 5e-5);
    cmsCIELab a = p.first, b = p.second;
    // The three ones are the weights kL, kC and kH. Colour_cieDeltaE2000 takes no weights, so only
    // unit weights make the two comparable.
    EXPECT_NEAR(dE, cmsCIE2000DeltaE(&a, &b, 1, 1, 1), 5e-5);
}

// Each row becomes a test of its own, so a failure names the row by its index, counted from 0.
INSTANTIATE_TEST_SUITE_P(Table1, ColourDeltaE2000Sharma, ::testing::ValuesIn(kSharma));

TEST(ColourDeltaE, Cie1976MatchesLittleCmsWithSignedParts) {
    for (const SharmaPair& p : kSharma) {
        double dE, dL, dC, dH;
        ASSERT_EQ(
            Colour_cieDeltaE(&dE, &dL, &dC, &dH, fromLab(p.first), fromLab(p.second), kWhiteRecord),
            kSuccess);
        cmsCIELab a = p.first, b = p.second;
        EXPECT_NEAR(dE, cmsDeltaE(&a, &b), 1e-9);
        // Differences are first minus second, so a lighter second sample gives a negative dL. dC
        // below has the same sense.
        EXPECT_NEAR(dL, p.first.L - p.second.L, 1e-9);
        cmsCIELCh l1, l2;
        cmsLab2LCh(&l1, &a);
        cmsLab2LCh(&l2, &b);
        EXPECT_NEAR(dC, l1.C - l2.C, 1e-9);
        // Hue difference is what remains of dE once lightness and chroma are taken out. For (50,
        // 0, 0) against (50, -1, 2), dE is the square root of 5 and dC is minus that root, which
        // leaves dH at 0.
        EXPECT_NEAR(dE * dE, dL * dL + dC * dC + dH * dH, 1e-8);
        // dH is a magnitude and has no sign, unlike dL and dC. The check also fails on a NaN,
        // which a square root would give if rounding took the remainder just below zero, as can
        // happen for pairs that differ in chroma alone.
        EXPECT_GE(dH, 0.0);
    }
}

// CIE 116 weights CIE94 with the chroma of the reference sample: SC = 1 + 0.045 C1 and
// SH = 1 + 0.015 C1. Little CMS's cmsCIE94DeltaE takes 0.048, 0.014 and the geometric mean of the
// two chromas instead, so the reference here is CIE 116 built on Little CMS's dE*ab and C*.
TEST(ColourDeltaE, Cie1994FollowsCie116WithTheFirstSampleAsReference) {
    for (const SharmaPair& p : kSharma) {
        double dE94;
        ASSERT_EQ(
            Colour_cieDeltaE94(&dE94, fromLab(p.first), fromLab(p.second), kWhiteRecord, 1, 1, 1),
            kSuccess);
        cmsCIELab a = p.first, b = p.second;
        cmsCIELCh l1, l2;
        cmsLab2LCh(&l1, &a);
        cmsLab2LCh(&l2, &b);
        const double dE = cmsDeltaE(&a, &b), dL = a.L - b.L, dC = l1.C - l2.C;
        // Where the hues agree the remainder is zero but for rounding and may come out slightly
        // negative. The clamp keeps the square root from returning NaN.
        const double dH = std::sqrt(std::fmax(dE * dE - dL * dL - dC * dC, 0.0));
        const double SC = 1 + 0.045 * l1.C, SH = 1 + 0.015 * l1.C;
        const double reference = std::sqrt(dL * dL + (dC / SC) * (dC / SC) + (dH / SH) * (dH / SH));
        EXPECT_NEAR(dE94, reference, 1e-6);
    }
    // Swapping the samples must change the result. The vivid colour has a chroma of about 63.2, so
    // as reference it gives SC = 3.85 and SH = 1.95. The dull one has about 11.2, giving 1.50 and
    // 1.17. The same differences are divided by larger numbers in the forward call, so it is the
    // smaller.
    const colour vivid = fromLab({50, 60, 20}), dull = fromLab({52, 10, 5});
    double forward, backward;
    ASSERT_EQ(Colour_cieDeltaE94(&forward, vivid, dull, kWhiteRecord, 1, 1, 1), kSuccess);
    ASSERT_EQ(Colour_cieDeltaE94(&backward, dull, vivid, kWhiteRecord, 1, 1, 1), kSuccess);
    EXPECT_LT(forward, backward);
    // Weights divide their parts.
    double weighted;
    const colour light = fromLab({45, 0, 0}), dark = fromLab({55, 0, 0});
    // Both samples are neutral, so only the lightness difference of 10 is left, and a lightness
    // weight of 2 halves it to 5.
    ASSERT_EQ(Colour_cieDeltaE94(&weighted, light, dark, kWhiteRecord, 2, 1, 1), kSuccess);
    EXPECT_NEAR(weighted, 5.0, 1e-9);
}

TEST(ColourDeltaE, IdenticalAndNeutralSamples) {
    const colour sample = fromLab({40, 20, -30});
    // Starting from 1 makes sure that each zero checked below was written by a call.
    double dE = 1, dL = 1, dC = 1, dH = 1, dE94 = 1, dE00 = 1, dEuv = 1;
    ASSERT_EQ(Colour_cieDeltaE(&dE, &dL, &dC, &dH, sample, sample, kWhiteRecord), kSuccess);
    ASSERT_EQ(Colour_cieDeltaE94(&dE94, sample, sample, kWhiteRecord, 1, 1, 1), kSuccess);
    ASSERT_EQ(Colour_cieDeltaE2000(&dE00, sample, sample, kWhiteRecord), kSuccess);
    ASSERT_EQ(Colour_CIEDeltaEuv(&dEuv, sample, sample, kWhiteRecord), kSuccess);
    // Exact zeros are asked for: equal inputs go through equal arithmetic, so their differences
    // cancel without a rounding residue.
    for (double v : {dE, dL, dC, dH, dE94, dE00, dEuv})
        EXPECT_EQ(v, 0.0);

    const colour l45 = fromLab({45, 0, 0}), l55 = fromLab({55, 0, 0});
    ASSERT_EQ(Colour_cieDeltaE(&dE, &dL, &dC, &dH, l45, l55, kWhiteRecord), kSuccess);
    EXPECT_NEAR(dE, 10.0, 1e-9);
    EXPECT_NEAR(dL, -10.0, 1e-9);
    EXPECT_NEAR(dC, 0.0, 1e-9);
    // This tolerance is wider than the others because dH comes from a square root: a rounding
    // error of 1e-14 in the squares grows to 1e-7.
    EXPECT_NEAR(dH, 0.0, 1e-6);
    ASSERT_EQ(Colour_cieDeltaE94(&dE94, l45, l55, kWhiteRecord, 1, 1, 1), kSuccess);
    EXPECT_NEAR(dE94, 10.0, 1e-9);
    // CIEDE2000 gives 10 here only because the mean lightness is 50, where its lightness weight SL
    // is 1. With 55 and 65 the mean is 60, SL is about 1.137 and the result would be about 8.8.
    ASSERT_EQ(Colour_cieDeltaE2000(&dE00, l45, l55, kWhiteRecord), kSuccess);
    EXPECT_NEAR(dE00, 10.0, 1e-9);
    // Neutrals have u* = v* = 0, so dE*uv is the difference of the CIELUV lightness.
    ASSERT_EQ(Colour_CIEDeltaEuv(&dEuv, l45, l55, kWhiteRecord), kSuccess);
    CIELUVColour a, b;
    ASSERT_EQ(Colour_XYZ2Luv(&a, l45, kWhiteRecord), kSuccess);
    ASSERT_EQ(Colour_XYZ2Luv(&b, l55, kWhiteRecord), kSuccess);
    EXPECT_NEAR(dEuv, b.L - a.L, 1e-9);
    EXPECT_NEAR(dEuv, 10.0, 1e-3);
}

TEST(ColourDeltaE, AWhiteWithoutLuminanceOrAZeroWeightFails) {
    const colour noY = XYZ(95.0, 0.0, 108.0);
    const colour a = fromLab({50, 10, 10}), b = fromLab({60, -10, 5});
    // The outputs start at 7 so that the loop below can show that the refused calls wrote nothing.
    double dE = 7, dL = 7, dC = 7, dH = 7, dE94 = 7, dE00 = 7, dEuv = 7;
    EXPECT_EQ(Colour_cieDeltaE(&dE, &dL, &dC, &dH, a, b, noY), kFailure);
    EXPECT_EQ(Colour_cieDeltaE94(&dE94, a, b, noY, 1, 1, 1), kFailure);
    EXPECT_EQ(Colour_cieDeltaE2000(&dE00, a, b, noY), kFailure);
    // The same white gets a different code here: kBadArgument, where the other three functions
    // return kFailure.
    EXPECT_EQ(Colour_CIEDeltaEuv(&dEuv, a, b, noY), kBadArgument);
    // The weights are divisors, so a zero among them is refused even with a usable white.
    EXPECT_EQ(Colour_cieDeltaE94(&dE94, a, b, kWhiteRecord, 1, 0, 1), kFailure);
    for (double v : {dE, dL, dC, dH, dE94, dE00, dEuv})
        EXPECT_EQ(v, 7.0);
    // Black has X + 15Y + 3Z = 0, the divisor of u' and v'. The call comes after the loop over the
    // outputs, so the test makes no claim about what dEuv holds afterwards.
    EXPECT_EQ(Colour_CIEDeltaEuv(&dEuv, XYZ(0, 0, 0), b, kWhiteRecord), kDenominatorTooSmall);
    EXPECT_EQ(Colour_CIEDeltaEuv(nullptr, a, b, kWhiteRecord), kBadArgument);
    EXPECT_EQ(Colour_cieDeltaE2000(nullptr, a, b, kWhiteRecord), kBadArgument);
}

}  // namespace
