// Standard gamuts, white points and tone curves, judged by the published primaries of the
// standards, Little CMS's tone curves, the PQ and HLG definitions of SMPTE ST 2084 and ITU-R
// BT.2100, and Little CMS's CIELAB for the L* curve.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour_test_support.h"

using namespace colour_test;

namespace {

struct Gamut {
    unsigned index;
    double r[2], g[2], b[2], w[2];
};

// Published chromaticities: Adobe RGB (1998), sRGB (IEC 61966-2-1), EBU Tech. 3213, ITU-R BT.709,
// BT.1886 (BT.709 primaries), BT.2020, SMPTE RP 145, DCI-P3 (SMPTE RP 431-2).
const Gamut kGamuts[] = {
    {0, {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, {0.3127, 0.329}},
    {1, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}},
    {2, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, {0.3127, 0.329}},
    {3, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}},
    {4, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}},
    {5, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.3127, 0.329}},
    {6, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {0.3127, 0.329}},
    {7, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}},
};

void expectOnlyxy(const colour& c, const double (&expected)[2]) {
    colour only{};
    only.x = expected[0];
    only.y = expected[1];
    EXPECT_TRUE(sameBytes(c, only)) << expected[0];
}

TEST(ColourStandard, GamutsAreThePublishedPrimaries) {
    for (const Gamut& g : kGamuts) {
        PrimaryColours out;
        std::memset(&out, 0x5a, sizeof out);
        ASSERT_EQ(Colour_getStandardRGBWgamutValue(&out, g.index), kSuccess);
        expectOnlyxy(out.red, g.r);
        expectOnlyxy(out.green, g.g);
        expectOnlyxy(out.blue, g.b);
        expectOnlyxy(out.white, g.w);
        expectOnlyxy(out.black, {0.0, 0.0});
    }
    for (unsigned index : {8u, 11u, 0xffffffffu}) {
        PrimaryColours out;
        std::memset(&out, 0x5a, sizeof out);
        EXPECT_EQ(Colour_getStandardRGBWgamutValue(&out, index), kFailure);
        const PrimaryColours zero{};
        EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
    }
    EXPECT_EQ(Colour_getStandardRGBWgamutValue(nullptr, 1), kBadArgument);
}

TEST(ColourStandard, WhitePoints) {
    for (const Gamut& g : kGamuts) {
        colour out = marked();
        ASSERT_EQ(Colour_getStandardWhitePointValue(&out, g.index), kSuccess);
        expectOnlyxy(out, g.w);
    }
    colour out = marked();
    ASSERT_EQ(Colour_getStandardWhitePointValue(&out, 8), kSuccess);
    expectOnlyxy(out, {0.3457, 0.3585});  // D50
    ASSERT_EQ(Colour_getStandardWhitePointValue(&out, 9), kSuccess);
    expectOnlyxy(out, {0.3127, 0.329});  // D65
    out = marked();
    EXPECT_EQ(Colour_getStandardWhitePointValue(&out, 10), kFailure);
    expectOnlyxy(out, {0.0, 0.0});
}

// --- Tone curves ---

// Little CMS's curve for a type: power laws, sRGB and the BT.709 inverse OETF (IEC 61966-2-1 and
// BT.709 as parametric type 4). The BT.709 inverse switches at 0.0812 here where the standard's
// 4.5 x 0.018 is 0.081; entry 83 of 1024 (V = 0.08113) lies between and takes the linear part.
cmsToneCurve* lcmsCurve(unsigned type) {
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const double bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.0812};
    const double gammas[8] = {2.2, 0, 2.35, 0, 2.4, 0, 2.2, 2.6};
    if (type == 1)
        return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    if (type == 3 || type == 5)
        return cmsBuildParametricToneCurve(nullptr, 4, bt709);
    return cmsBuildGamma(nullptr, gammas[type]);
}

class ColourToneCurve : public ::testing::TestWithParam<unsigned> {};

TEST_P(ColourToneCurve, BothSizesFollowLittleCmsOnTheirGrids) {
    const unsigned type = GetParam();
    cmsToneCurve* curve = lcmsCurve(type);
    for (const auto& [size, grid] : {std::pair{256, 65280.0}, std::pair{1024, 67043328.0}}) {
        std::vector<double> lut(size, -1.0);
        ASSERT_EQ(Colour_getStandardLut(lut.data(), size, type), kSuccess);
        EXPECT_EQ(lut.front(), 0.0);
        EXPECT_EQ(lut.back(), 1.0);
        for (int i = 1; i + 1 < size; ++i) {
            // A whole number of grid steps.
            ASSERT_EQ(lut[i], std::round(lut[i] * grid) / grid) << i;
            const double ref = cmsEvalToneCurveFloat(curve, static_cast<float>(i) / (size - 1));
            // Half a grid step plus Little CMS's single-precision evaluation.
            ASSERT_NEAR(lut[i], ref, 0.5 / grid + 2e-7) << size << " " << i;
        }
    }
    cmsFreeToneCurve(curve);
}

INSTANTIATE_TEST_SUITE_P(Types, ColourToneCurve, ::testing::Range(0u, 8u));

TEST(ColourStandard, TableDetails) {
    std::array<double, 256> srgb{};
    ASSERT_EQ(Colour_getStandardLutValue(srgb.data(), 1), kSuccess);
    EXPECT_EQ(srgb[1], 20.0 / 65280.0);
    EXPECT_EQ(srgb[10], 198.0 / 65280.0);

    // REC2020 uses the BT.709 curve in both sizes.
    for (int size : {256, 1024}) {
        std::vector<double> rec709(size), rec2020(size);
        ASSERT_EQ(Colour_getStandardLut(rec709.data(), size, 3), kSuccess);
        ASSERT_EQ(Colour_getStandardLut(rec2020.data(), size, 5), kSuccess);
        EXPECT_EQ(rec709, rec2020);
    }
    std::vector<double> rec709(1024);
    ASSERT_EQ(Colour_getStandardLut(rec709.data(), 1024, 3), kSuccess);
    EXPECT_NEAR(rec709[83], 83.0 / 1023.0 / 4.5, 1e-8);
}

TEST(ColourStandard, TypesAndSizesWithoutATable) {
    struct Case {
        int size;
        unsigned type;
        OxError expected;
    };
    const Case cases[] = {{256, 8, kFailure},      {256, 9, kFailure},      {256, 12, kFailure},
                          {256, 10, kBadArgument}, {256, 11, kBadArgument}, {1024, 8, kBadArgument},
                          {1024, 9, kBadArgument}, {1024, 12, kBadArgument}};
    for (const Case& c : cases) {
        std::vector<double> out(c.size, 7.0);
        EXPECT_EQ(Colour_getStandardLut(out.data(), c.size, c.type), c.expected) << c.type;
        EXPECT_EQ(out, std::vector<double>(c.size, 7.0));
    }
    std::array<double, 256> out;
    out.fill(7.0);
    EXPECT_EQ(Colour_getStandardLutValue(out.data(), 9), kFailure);
    EXPECT_EQ(Colour_getStandardLutValue(out.data(), 11), kBadArgument);
    EXPECT_EQ(out[5], 7.0);
    for (unsigned type = 0; type < 13; ++type) {
        EXPECT_EQ(Colour_getStandardLut(out.data(), 512, type), kBadLength);
        EXPECT_EQ(Colour_getStandardLut(nullptr, 0, type), kBadLength);
    }
    EXPECT_EQ(Colour_getStandardLut(nullptr, 256, 1), kBadArgument);
    EXPECT_EQ(Colour_getStandardLutValue(nullptr, 1), kBadArgument);
}

// Each entry is the published curve at i / 1023 to half a grid step (1/67043328), give or take
// the rounding of the published constants; the ends are exactly 0 and 1 (the published HLG
// constants give 1 + 2.4e-8 at the top).
void expectOnGrid(const std::vector<double>& lut, double (*curve)(double)) {
    const double tolerance = 0.5 / 67043328.0 + 1e-8;
    for (int i = 0; i + 1 < 1024; ++i)
        ASSERT_NEAR(lut[i], curve(i / 1023.0), tolerance) << i;
    EXPECT_EQ(lut.front(), 0.0);
    EXPECT_EQ(lut.back(), 1.0);
}

// SMPTE ST 2084 EOTF, normalised to 10000 cd/m2.
double st2084(double V) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double p = std::pow(V, 1.0 / m2);
    return std::pow(std::fmax(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// ITU-R BT.2100 HLG inverse OETF with the published constants.
double bt2100Hlg(double V) {
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return V <= 0.5 ? V * V / 3.0 : (std::exp((V - c) / a) + b) / 12.0;
}

TEST(ColourStandard, PqTableIsTheSt2084Eotf) {
    std::vector<double> pq(1024);
    ASSERT_EQ(Colour_getStandardLut(pq.data(), 1024, 10), kSuccess);
    expectOnGrid(pq, st2084);
    // 100 cd/m2 is signal 0.508078: between entries 519 and 520.
    EXPECT_LT(pq[519], 0.01);
    EXPECT_GT(pq[520], 0.01);
}

TEST(ColourStandard, HlgTableIsTheBt2100InverseOetf) {
    std::vector<double> hlg(1024);
    ASSERT_EQ(Colour_getStandardLut(hlg.data(), 1024, 11), kSuccess);
    expectOnGrid(hlg, bt2100Hlg);
    EXPECT_NEAR(hlg[511], (511.0 / 1023) * (511.0 / 1023) / 3.0, 1e-8);
}

// --- L* curve ---

TEST(ColourLStar, EntriesAreEqualStepsOfLightness) {
    struct Case {
        double white, black;
        unsigned count;
        double entry128, Lblack;
    };
    const Case cases[] = {{100.0, 0.0, 256, 0.185833, 0.0},
                          {120.0, 0.2, 256, 0.190871, 1.50549},
                          {250.0, 0.5, 1024, -1, -1}};
    for (const Case& c : cases) {
        std::vector<double> lut(c.count, -1.0);
        ASSERT_EQ(Colour_getLSTARLut(lut.data(), c.count, c.white, c.black), kSuccess);
        EXPECT_EQ(lut.front(), 0.0);
        EXPECT_EQ(lut.back(), 1.0);
        if (c.entry128 >= 0) {
            EXPECT_NEAR(lut[128], c.entry128, 1e-6);
        }
        // Little CMS's L* of each entry's luminance rises in equal steps from L*(black) to 100.
        const cmsCIEXYZ blackXYZ = {0.9642 * c.black / c.white, c.black / c.white,
                                    0.8249 * c.black / c.white};
        cmsCIELab blackLab;
        cmsXYZ2Lab(nullptr, &blackLab, &blackXYZ);
        if (c.Lblack >= 0) {
            EXPECT_NEAR(blackLab.L, c.Lblack, 2e-4);
        }
        for (unsigned i = 1; i < c.count; ++i) {
            EXPECT_GT(lut[i], lut[i - 1]);
            const double Y = (lut[i] * (c.white - c.black) + c.black) / c.white;
            const cmsCIEXYZ xyz = {0.9642 * Y, Y, 0.8249 * Y};
            cmsCIELab lab;
            cmsXYZ2Lab(nullptr, &lab, &xyz);
            const double expected = blackLab.L + (100.0 - blackLab.L) * i / (c.count - 1);
            ASSERT_NEAR(lab.L, expected, 2e-3) << i;
        }
    }
    std::array<double, 256> viaValue{};
    std::vector<double> viaCount(256);
    ASSERT_EQ(Colour_getLSTARLutValue(viaValue.data(), 120.0, 0.2), kSuccess);
    ASSERT_EQ(Colour_getLSTARLut(viaCount.data(), 256, 120.0, 0.2), kSuccess);
    EXPECT_TRUE(std::equal(viaCount.begin(), viaCount.end(), viaValue.begin()));
}

TEST(ColourLStar, RefusedArguments) {
    std::array<double, 256> lut;
    lut.fill(7.0);
    EXPECT_EQ(Colour_getLSTARLut(lut.data(), 100, 100.0, 0.0), kBadLength);
    EXPECT_EQ(Colour_getLSTARLut(nullptr, 100, 100.0, 0.0), kBadLength);
    EXPECT_EQ(Colour_getLSTARLut(nullptr, 256, 100.0, 0.0), kBadArgument);
    EXPECT_EQ(Colour_getLSTARLutValue(nullptr, 100.0, 0.0), kBadArgument);
    EXPECT_EQ(Colour_getLSTARLutValue(lut.data(), 0.0, 0.0), kFailure);
    // Equal luminances would give entries that are not numbers.
    EXPECT_EQ(Colour_getLSTARLutValue(lut.data(), 80.0, 80.0), kBadArgument);
    for (double v : lut)
        EXPECT_EQ(v, 7.0);
}

}  // namespace
