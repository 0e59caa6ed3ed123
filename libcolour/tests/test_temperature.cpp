// Correlated colour temperature: the black body below 3500 K, the CIE daylight locus from 4000 K
// to 25000 K, and the cubic estimate back. Judged by Little CMS's daylight locus, the CIE 15
// chromaticities of the D illuminants and of illuminant A, and the boundaries of the ranges.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "colour_test_support.h"

using namespace colour_test;

namespace {

struct Locus {
    double T, x, y, xTolerance, yTolerance;
};

class ColourTemperatureLocus : public ::testing::TestWithParam<Locus> {};

TEST_P(ColourTemperatureLocus, GivesThePoint) {
    const Locus& p = GetParam();
    double x, y;
    ASSERT_EQ(COLOUR_tmp2xy(&x, &y, p.T), 1) << p.T;
    EXPECT_NEAR(x, p.x, p.xTolerance) << p.T;
    EXPECT_NEAR(y, p.y, p.yTolerance) << p.T;
}

INSTANTIATE_TEST_SUITE_P(
    Points, ColourTemperatureLocus,
    ::testing::Values(
        // Black-body points: the exitance in air summed over the CIE 1 nm observer table,
        // recomputed apart from the library in double precision (x 0.5266131, y 0.4133104 at
        // 2000 K; x 0.4368753, y 0.4040632 at 3000 K); then the daylight points.
        Locus{2000, 0.5266131, 0.4133104, 1e-6, 1e-6},
        Locus{3000, 0.4368753, 0.4040632, 1e-6, 1e-6}, Locus{4000, 0.382344, 0.383766, 5e-7, 5e-7},
        Locus{6500, 0.312779, 0.329183, 5e-7, 5e-7}, Locus{25000, 0.249854, 0.254799, 5e-7, 5e-7},
        // CIE 15 chromaticities of D50, D55, D65 and D75 at their nominal temperatures. The
        // locus formula and the tabulated spectra of the D illuminants differ by about 1e-4 in y.
        Locus{5003, 0.34567, 0.35851, 2e-5, 1.2e-4}, Locus{5503, 0.33243, 0.34744, 2e-5, 1.2e-4},
        Locus{6504, 0.31272, 0.32903, 2e-5, 1.2e-4}, Locus{7504, 0.29903, 0.31488, 2e-5, 1.2e-4},
        // CIE illuminant A: a black body of 2856 K with c2 = 1.4388e-2 m K; with this library's
        // c2 / n = 1.4383746e-2 m K (n the refractive index of air) the same curve belongs to
        // 2856 x 1.4383746 / 1.4388 K.
        Locus{2856.0 * 1.4383746 / 1.4388, 0.44757, 0.40745, 3e-5, 3e-5}));

// The black-body locus judged by colord's copy of the published CIE 1931 table at 5 nm
// (360 nm to 830 nm): the exitance in air with this library's constants, summed from 380 nm to
// 780 nm over that table, lands within 4e-6 of the sum over the 1 nm table.
TEST(ColourTemperature, BlackBodyAgreesWithThePublishedFiveNanometreTable) {
    std::ifstream file("/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf");
    if (!file)
        GTEST_SKIP() << "colord's colour-matching table is not installed";
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream data(text.substr(text.find("BEGIN_DATA\n") + 11));
    std::vector<double> bar[3];
    for (std::vector<double>& row : bar) {
        row.resize(95);
        for (double& v : row)
            data >> v;
    }
    ASSERT_TRUE(data) << "unexpected table layout";
    const double c2 = 1.9864458571489286e-25 / (1.00028 * 1.38064903e-23);  // h c / (n k)
    for (int T = 2000; T < 3500; T += 50) {
        double sum[3] = {0, 0, 0};
        for (int i = 4; i <= 84; ++i) {  // 380 nm to 780 nm
            const double lambda = (360.0 + 5.0 * i) * 1e-9;
            const double S = 1.0 / (std::pow(lambda, 5) * (std::exp(c2 / (lambda * T)) - 1.0));
            for (int k = 0; k < 3; ++k)
                sum[k] += bar[k][i] * S;
        }
        const double total = sum[0] + sum[1] + sum[2];
        double x, y;
        ASSERT_EQ(COLOUR_tmp2xy(&x, &y, T), 1);
        EXPECT_NEAR(x, sum[0] / total, 5e-6) << T;
        EXPECT_NEAR(y, sum[1] / total, 5e-6) << T;
    }
}

TEST(ColourTemperature, DaylightLocusEqualsLittleCmsFrom4000To25000Kelvin) {
    for (int T = 4000; T <= 25000; T += 7) {
        double x, y;
        ASSERT_EQ(COLOUR_tmp2xy(&x, &y, T), 1);
        cmsCIExyY ref;
        ASSERT_TRUE(cmsWhitePointFromTemp(&ref, T));
        ASSERT_NEAR(x, ref.x, 1e-12) << T;
        ASSERT_NEAR(y, ref.y, 1e-12) << T;
    }
    // Both sides of the change of polynomial.
    for (double T : {7000.0, 7001.0}) {
        double x, y;
        cmsCIExyY ref;
        ASSERT_EQ(COLOUR_tmp2xy(&x, &y, T), 1);
        ASSERT_TRUE(cmsWhitePointFromTemp(&ref, T));
        EXPECT_NEAR(x, ref.x, 1e-12) << T;
    }
}

TEST(ColourTemperature, RangeBoundaries) {
    struct Case {
        uint64_t T;
        OxError expected;
    };
    const Case cases[] = {{0, kOutOfRange},         {1999, kOutOfRange}, {2000, kSuccess},
                          {3499, kSuccess},         {3500, kOutOfRange}, {3999, kOutOfRange},
                          {4000, kSuccess},         {25000, kSuccess},   {25001, kOutOfRange},
                          {UINT64_MAX, kOutOfRange}};
    for (const Case& c : cases) {
        colour out = marked();
        EXPECT_EQ(Colour_tmp2xy(&out, temperature(c.T)), c.expected) << c.T;
        if (c.expected == kOutOfRange) {
            EXPECT_EQ(out.x, 0.0) << c.T;
            EXPECT_EQ(out.y, 0.0) << c.T;
        } else {
            EXPECT_GT(out.x, 0.24) << c.T;
        }
        EXPECT_EQ(out.X, marked().X);
        EXPECT_EQ(out.T, marked().T);
    }
    // 3499 K is still on the black-body locus, between its 3000 K and 4000 K neighbours.
    colour warm{};
    ASSERT_EQ(Colour_tmp2xy(&warm, temperature(3499)), kSuccess);
    EXPECT_LT(warm.x, 0.43687);
    EXPECT_GT(warm.x, 0.382344);
    double x, y;
    EXPECT_EQ(COLOUR_tmp2xy(&x, &y, std::nan("")), -2);
}

TEST(ColourTemperature, EstimateFromChromaticity) {
    double T;
    ASSERT_EQ(COLOUR_xy2tmp(&T, 0.3127, 0.329), 1);
    EXPECT_NEAR(T, 6505.49, 0.01);
    colour out = marked();
    ASSERT_EQ(Colour_xy2tmp(&out, xy(0.3127, 0.329)), kSuccess);
    EXPECT_EQ(out.T, 6505u);
    EXPECT_EQ(out.x, marked().x);
}

// Little CMS finds the temperature by Robertson's method; the cubic estimate stays within 0.5 %
// of it along the daylight locus from 4000 K to 8000 K (above, the cubic falls behind).
TEST(ColourTemperature, EstimateAgreesWithRobertsonAlongTheDaylightLocus) {
    for (int T = 4000; T <= 8000; T += 250) {
        double x, y, estimate, robertson;
        ASSERT_EQ(COLOUR_tmp2xy(&x, &y, T), 1);
        ASSERT_EQ(COLOUR_xy2tmp(&estimate, x, y), 1);
        const cmsCIExyY white = {x, y, 1.0};
        ASSERT_TRUE(cmsTempFromWhitePoint(&robertson, &white));
        EXPECT_NEAR(estimate, robertson, 0.005 * robertson) << T;
    }
}

TEST(ColourTemperature, SingularOrMeaninglessEstimatesAreRefused) {
    colour out = marked();
    EXPECT_EQ(Colour_xy2tmp(&out, xy(0.3, 0.1858)), kFailure);
    EXPECT_EQ(out.T, 0u);
    // Far off the locus the cubic turns negative; it must not wrap around to 1.8e19 K.
    out = marked();
    EXPECT_EQ(Colour_xy2tmp(&out, xy(0.7, 0.19)), kOutOfRange);
    EXPECT_EQ(out.T, 0u);
    EXPECT_EQ(Colour_xy2tmp(nullptr, xy(0.3, 0.3)), kBadArgument);
    EXPECT_EQ(Colour_tmp2xy(nullptr, temperature(6500)), kBadArgument);
}

}  // namespace
