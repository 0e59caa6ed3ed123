// Chromaticity, CIELAB, u'v' and CIELUV conversions, judged by Little CMS and published CIE
// values. CIELAB here deliberately keeps the rounded constants 0.008856 and 7.787 where Little CMS
// uses the exact (6/29)^3 and 841/108; the tolerances below say where that shows.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <string>

#include "colour_internal.h"
#include "colour_test_support.h"

using namespace colour_test;

namespace {

// Feeds colour conversions known inputs, compares the results with Little CMS or fixed numbers,
// and checks which fields of the output record a call may touch. Outputs mostly start as marked(),
// so a stray write shows up as a lost marker value. Colour_ functions return an OxError, while the
// COLOUR_ functions called directly return the core's own code, where 1 is success;
// ResultCode::convert links the two. The white here is on a Y = 100 scale but Little CMS is given
// whites of Y = 1, so its XYZ results are multiplied by 100 before comparing. The tests share only
// constants and can run in any order.
const colour kD50 = XYZ(96.42, 100.0, 82.49);

// Every null pointer the C interface is handed is a bad argument (0x80000001), also where the
// call goes through the core; the outputs that are there stay untouched.
TEST(ColourResultCode, EveryNullPointerIsABadArgument) {
    // The sevens are sentinels: all the double outputs passed below point into this array through
    // o, so one loop at the end can show that no refused call wrote to an output it did have.
    double v[7] = {7, 7, 7, 7, 7, 7, 7};
    double* const o = v;
    const colour w = kD50, a = XYZ(20, 21, 22), b = XYZ(30, 31, 32);
    const ciecam02_surround avg{CIECAM02_SURROUND_AVERAGE};
    // A real matrix is needed so that, in the calls with two handles or with a handle and an
    // output, exactly one argument is null and the refusal can only come from that one.
    HMATRIX m = nullptr;
    ASSERT_EQ(Colour_GetMatrix(&m, COLOUR_RGB_TO_XYZ, Yxy(0, 0.64, 0.33), Yxy(0, 0.3, 0.6),
                               Yxy(0, 0.15, 0.06), Yxy(1, 0.3127, 0.329)),
              kSuccess);
    // Serves both as the null handle passed in and as the output slot of two GetMultiMatrix calls.
    // It has to stay null throughout, or the later entries would no longer be testing a null
    // handle.
    HMATRIX none = nullptr;
    // The calls are stored as lambdas and run only in the loop below, so a failure can be reported
    // with its label. They capture by reference, so v, m and none must outlive the table.
    const std::pair<const char*, std::function<OxError()>> calls[] = {
        {"cieDeltaE dE", [&] { return Colour_cieDeltaE(nullptr, o, o, o, a, b, w); }},
        {"cieDeltaE dH", [&] { return Colour_cieDeltaE(o, o, o, nullptr, a, b, w); }},
        {"cieDeltaE94", [&] { return Colour_cieDeltaE94(nullptr, a, b, w, 1, 1, 1); }},
        {"cieDeltaE2000", [&] { return Colour_cieDeltaE2000(nullptr, a, b, w); }},
        {"CIEDeltaEuv", [&] { return Colour_CIEDeltaEuv(nullptr, a, b, w); }},
        {"XYZ2JCh", [&] { return Colour_XYZ2JCh(o, nullptr, o, a, w, 20, 64, avg); }},
        {"XYZ2JChQMsH",
         [&] { return Colour_XYZ2JChQMsH(o, o, o, o, o, o, nullptr, a, w, 20, 64, avg); }},
        {"JCh2XYZ", [&] { return Colour_JCh2XYZ(nullptr, 40, 10, 120, w, 20, 64, avg); }},
        {"GetMultiMatrix out", [&] { return Colour_GetMultiMatrix(nullptr, m, m); }},
        {"GetMultiMatrix a", [&] { return Colour_GetMultiMatrix(&none, none, m); }},
        {"GetMultiMatrix b", [&] { return Colour_GetMultiMatrix(&none, m, none); }},
        {"ConvUsingMatrix out", [&] { return Colour_ConvUsingMatrix(o, o, nullptr, m, 1, 1, 1); }},
        {"ConvUsingMatrix m", [&] { return Colour_ConvUsingMatrix(o, o, o, none, 1, 1, 1); }},
        {"GetMatrixValue out", [&] { return Colour_GetMatrixValue(nullptr, m, 0, 0); }},
        {"GetMatrixValue m", [&] { return Colour_GetMatrixValue(o, none, 0, 0); }},
        {"NormalizeMatrix_byAllRow", [&] { return Colour_NormalizeMatrix_byAllRow(&none); }},
        {"NormalizeMatrix_byY", [&] { return Colour_NormalizeMatrix_byY(&none); }},
        {"tmp2xy", [&] { return Colour_tmp2xy(nullptr, a); }},
        {"xy2tmp", [&] { return Colour_xy2tmp(nullptr, a); }},
        {"XYZ2Lab", [&] { return Colour_XYZ2Lab(nullptr, a, w); }},
        {"JuddVosCorrection", [&] { return Colour_JuddVosCorrection(nullptr, a); }},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call.second(), kBadArgument) << call.first;
        // Checked after every call, not once at the end, so that a handle written by a refused
        // GetMultiMatrix is blamed on the right entry.
        EXPECT_EQ(none, nullptr) << call.first;
    }
    for (double value : v)
        EXPECT_EQ(value, 7.0);
    EXPECT_EQ(Colour_ReleaseMatrix(&m), kSuccess);
}

// Fixes the translation from core codes to interface codes. Only 1 means success in the core: a
// core result of 0 becomes 0x80000006, although 0 is the success value on the interface side.
TEST(ColourResultCode, CoreResultsMapToOneCodeEach) {
    EXPECT_EQ(ResultCode::convert(1), 0u);
    EXPECT_EQ(ResultCode::convert(-1), 0x80000000u);
    EXPECT_EQ(ResultCode::convert(-2), 0x8000000du);
    for (int other : {0, 2, -3, 100})
        EXPECT_EQ(ResultCode::convert(other), 0x80000006u) << other;
}

// D65 (ASTM E308 tristimulus values) against its CIE 15 chromaticity.
TEST(ColourChromaticity, XYZ2xyOfD65GivesItsPublishedChromaticity) {
    colour out = marked();
    const colour before = out;
    // The sum is 95.047 + 100 + 108.883 = 303.93, so x = 95.047 / 303.93 = 0.312727 and y = 100 /
    // 303.93 = 0.329023, both within 1e-5 of the published pair.
    ASSERT_EQ(Colour_XYZ2xy(&out, XYZ(95.047, 100.0, 108.883)), kSuccess);
    EXPECT_NEAR(out.x, 0.31272, 1e-5);
    EXPECT_NEAR(out.y, 0.32903, 1e-5);
    // Only x and y change.
    out.x = before.x;
    // With x and y put back to their markers, a byte comparison covers all the remaining fields at
    // once, including any added to the record later.
    out.y = before.y;
    EXPECT_TRUE(sameBytes(out, before));
}

// Both failures are divisions by zero: X + Y + Z in the first call, y in the second. They use the
// same record, so the single comparison afterwards covers both.
TEST(ColourChromaticity, ZeroSumOrZeroYFailsAndLeavesTheOutput) {
    colour out = marked();
    const colour before = out;
    EXPECT_EQ(Colour_XYZ2xy(&out, XYZ(0, 0, 0)), kFailure);
    EXPECT_EQ(Colour_Yxy2XZ(&out, Yxy(20, 0.3, 0.0)), kFailure);
    EXPECT_TRUE(sameBytes(out, before));
    EXPECT_EQ(Colour_XYZ2xy(nullptr, XYZ(1, 1, 1)), kBadArgument);
}

// Unlike XYZ2xy, this conversion changes its output even when it fails: X, Z, x and y become 0 and
// Y takes the input's value, while L keeps its marker. Callers cannot count on the old contents
// after a failure.
TEST(ColourChromaticity, Yxy2XYZClearsItsGroupAndCopiesYEvenOnFailure) {
    colour out = marked();
    ASSERT_EQ(Colour_Yxy2XYZ(&out, Yxy(20.0, 0.3, 0.0)), kFailure);
    EXPECT_EQ(out.X, 0.0);
    EXPECT_EQ(out.Y, 20.0);
    EXPECT_EQ(out.Z, 0.0);
    EXPECT_EQ(out.x, 0.0);
    EXPECT_EQ(out.y, 0.0);
    EXPECT_EQ(out.L, marked().L);

    // X = 100 * 0.3127 / 0.329 = 95.0456 and Z = 100 * (1 - 0.3127 - 0.329) / 0.329 = 108.9058.
    // The output's x and y stay cleared on success too; they are not copied from the input.
    ASSERT_EQ(Colour_Yxy2XYZ(&out, Yxy(100.0, 0.3127, 0.329)), kSuccess);
    EXPECT_NEAR(out.X, 95.0456, 1e-4);
    EXPECT_NEAR(out.Z, 108.9058, 1e-4);
    EXPECT_EQ(out.x, 0.0);
}

TEST(ColourChromaticity, InPlaceConversionsRoundTrip) {
    colour c = XYZ(41.24, 21.26, 1.93);
    ASSERT_EQ(Colour_XYZ2Yxy_UsingOneStruct(&c), kSuccess);
    // X and Z are wiped so that the way back must rebuild them from Y, x and y; otherwise the old
    // values would pass the check by themselves. Y is kept because both forms share it.
    c.X = c.Z = 0.0;
    ASSERT_EQ(Colour_Yxy2XYZ_UsingOneStruct(&c), kSuccess);
    EXPECT_NEAR(c.X, 41.24, 1e-12);
    EXPECT_NEAR(c.Z, 1.93, 1e-12);
}

// --- CIELAB ---

struct LabCase {
    double X, Y, Z;  // relative to the D50 white of Y = 1
};

class ColourLabAgainstLcms : public ::testing::TestWithParam<LabCase> {};

// CIELAB depends only on the ratios to the white, so the two libraries can be given different
// scales: for p.X = 0.5 one sees 48.21 / 96.42 and the other 0.4821 / 0.9642.
TEST_P(ColourLabAgainstLcms, MatchesCmsXYZ2Lab) {
    const LabCase& p = GetParam();
    colour lab = marked();
    ASSERT_EQ(Colour_XYZ2Lab(&lab, XYZ(p.X * 96.42, p.Y * 100.0, p.Z * 82.49), kD50), kSuccess);

    const cmsCIEXYZ xyz = {p.X * 0.9642, p.Y, p.Z * 0.8249};
    const cmsCIEXYZ white = {0.9642, 1.0, 0.8249};
    cmsCIELab ref;
    cmsXYZ2Lab(&white, &ref, &xyz);
    // Above 0.008856 both take the cube root; below it the rounded slope differs by 4e-5 in L*.
    const bool linear = p.X <= 0.008856 || p.Y <= 0.008856 || p.Z <= 0.008856;
    // One ratio on the linear branch is enough to loosen the limits. a* is 500 times a difference
    // of two cube-root terms where L* is 116 times one, so the same error grows about 4.3 times,
    // hence the factor 5 below.
    const double tolerance = linear ? 2e-4 : 1e-9;
    EXPECT_NEAR(lab.L, ref.L, tolerance);
    EXPECT_NEAR(lab.a, ref.a, 5 * tolerance);
    EXPECT_NEAR(lab.b, ref.b, 5 * tolerance);
    cmsCIELCh lch;
    cmsLab2LCh(&lch, &ref);
    EXPECT_NEAR(lab.Cab, lch.C, 5 * tolerance);
    // The hue is the arctangent of b*/a* in radians: Little CMS's hue angle modulo 180 degrees.
    EXPECT_GE(lab.h, -M_PI / 2);
    EXPECT_LE(lab.h, M_PI / 2);
    // Adding 360 first keeps fmod's result from going negative: -45 degrees becomes 315 and then
    // 135, which is also what a Little CMS hue of 135 or 315 folds to.
    const double folded = std::fmod(lab.h * 180.0 / M_PI + 360.0, 180.0);
    EXPECT_NEAR(folded, std::fmod(lch.h, 180.0), 1e-3);
    // Fields outside the five outputs stay.
    EXPECT_EQ(lab.X, marked().X);
    EXPECT_EQ(lab.x, marked().x);
    EXPECT_EQ(lab.T, marked().T);
}

// The samples put all three ratios on the cube-root branch, all three on the linear one, and, with
// 0.3, 0.006, 0.2, only Y on the linear one. The last two go beyond the white, where nothing may
// be clipped.
INSTANTIATE_TEST_SUITE_P(Samples, ColourLabAgainstLcms,
                         ::testing::Values(LabCase{0.5, 0.4, 0.3}, LabCase{0.2, 0.5, 0.9},
                                           LabCase{1.0, 1.0, 1.0}, LabCase{0.9, 0.2, 0.05},
                                           LabCase{0.05, 0.1, 0.6}, LabCase{0.004, 0.005, 0.002},
                                           LabCase{0.3, 0.006, 0.2}, LabCase{1.5, 1.2, 0.9},
                                           LabCase{1e6, 2e5, 3e4}));

TEST(ColourLab, WhiteGivesL100AndNothingElse) {
    colour lab = marked();
    ASSERT_EQ(Colour_XYZ2Lab(&lab, kD50, kD50), kSuccess);
    EXPECT_DOUBLE_EQ(lab.L, 100.0);
    EXPECT_EQ(lab.a, 0.0);
    EXPECT_EQ(lab.b, 0.0);
    EXPECT_EQ(lab.Cab, 0.0);
    EXPECT_EQ(lab.h, 0.0);
}

// For a* = -1 and b* = 1 the quadrant angle would be 3π/4, but the arctangent of -1 is -π/4.
// Opposite hues therefore share one value of h, and the signs of a* and b* are needed to tell them
// apart.
TEST(ColourLab, HueIsThePrincipalArctangentNotTheQuadrantAngle) {
    double X, Y, Z;
    ASSERT_EQ(COLOUR_Lab2XYZ(&X, &Y, &Z, 50.0, -1.0, 1.0, 96.42, 100.0, 82.49), 1);
    double L, a, b, C, h;
    ASSERT_EQ(COLOUR_XYZ2Lab(&L, &a, &b, &C, &h, X, Y, Z, 96.42, 100.0, 82.49), 1);
    EXPECT_NEAR(a, -1.0, 1e-12);
    EXPECT_NEAR(b, 1.0, 1e-12);
    EXPECT_NEAR(h, -M_PI / 4, 1e-12);
}

TEST(ColourLab, ThresholdRatioTakesTheLinearBranch) {
    double L, a, b, C, h;
    const double Y = 0.008856;
    ASSERT_EQ(COLOUR_XYZ2Lab(&L, &a, &b, &C, &h, Y, Y, Y, 1.0, 1.0, 1.0), 1);
    // On the linear branch L* = 116 * (7.787 t + 16/116) - 16 = 903.292 t, since 116 * 7.787 =
    // 903.292. At t = 0.008856 this is 7.999553952, the lightness threshold used in the backward
    // test.
    EXPECT_NEAR(L, 903.292 * 0.008856, 1e-12);  // the cube root would give 7.99959
}

// Each white component is zeroed in turn, as each is a divisor. On this failure the five CIELAB
// outputs are cleared, not left alone, and the other fields stay.
TEST(ColourLab, ZeroWhiteComponentFailsWithZeroedOutputs) {
    for (const colour& white : {XYZ(0, 100, 82), XYZ(96, 0, 82), XYZ(96, 100, 0)}) {
        colour lab = marked();
        EXPECT_EQ(Colour_XYZ2Lab(&lab, XYZ(50, 50, 50), white), kFailure);
        EXPECT_EQ(lab.L, 0.0);
        EXPECT_EQ(lab.a, 0.0);
        EXPECT_EQ(lab.b, 0.0);
        EXPECT_EQ(lab.Cab, 0.0);
        EXPECT_EQ(lab.h, 0.0);
        EXPECT_EQ(lab.X, marked().X);
    }
}

TEST(ColourLab, BackwardMatchesCmsLab2XYZOnBothSidesOfTheThreshold) {
    // Either side of the lightness threshold 7.999553951999999 and of 8.
    const double samples[][3] = {{100, 0, 0},
                                 {50, 20, -30},
                                 {8.5, 3, 2},
                                 {7.9995, 0, 0},
                                 {2, -1, 1.5},
                                 {75, -60, 70},
                                 {30, 10, -80},
                                 {0, 0, 0},
                                 {7.999553951999999, 1, 1},
                                 {7.99955395200001, 1, 1},
                                 {8, 1, 1}};
    const cmsCIEXYZ white = {0.9642, 1.0, 0.8249};
    for (const auto& s : samples) {
        // Only L, a and b are given real values; the input's other fields keep their markers, so a
        // conversion that read one of them would miss the reference.
        colour in = marked();
        in.L = s[0];
        in.a = s[1];
        in.b = s[2];
        colour out = marked();
        ASSERT_EQ(Colour_Lab2XYZ(&out, in, kD50), kSuccess);
        const cmsCIELab lab = {s[0], s[1], s[2]};
        cmsCIEXYZ ref;
        cmsLab2XYZ(&white, &ref, &lab);
        EXPECT_NEAR(out.X, ref.X * 100.0, 2e-4) << s[0];
        EXPECT_NEAR(out.Y, ref.Y * 100.0, 2e-4) << s[0];
        EXPECT_NEAR(out.Z, ref.Z * 100.0, 2e-4) << s[0];
        EXPECT_EQ(out.L, marked().L);
    }
    colour out{};
    colour white100 = marked();
    white100.L = 100.0;
    white100.a = white100.b = 0.0;
    // For L* = 100 the cube-root term is (100 + 16) / 116 = 1, so the white itself must come back.
    ASSERT_EQ(Colour_Lab2XYZ(&out, white100, kD50), kSuccess);
    EXPECT_DOUBLE_EQ(out.X, 96.42);
    EXPECT_DOUBLE_EQ(out.Y, 100.0);
    EXPECT_DOUBLE_EQ(out.Z, 82.49);
}

TEST(ColourJuddVos, CorrectsAChromaticityAndRefusesAZeroDenominator) {
    colour out = marked();
    ASSERT_EQ(Colour_JuddVosCorrection(&out, xy(0.3127, 0.329)), kSuccess);
    EXPECT_NEAR(out.x, 0.315708, 1e-6);
    EXPECT_NEAR(out.y, 0.334516, 1e-6);
    EXPECT_EQ(out.X, marked().X);
    double x2 = 7, y2 = 7;
    // 0.03845 x + 0.01496 y + 1 is exactly 0 for this x and y = 0.
    EXPECT_EQ(COLOUR_JuddVosCorrection(&x2, &y2, -26.007802340702213, 0.0), -1);
    EXPECT_EQ(x2, 7.0);
    EXPECT_EQ(y2, 7.0);
}

// --- u'v' and CIELUV ---

TEST(ColourUcs, D65HasItsPublishedUV) {
    CIEUCSColour fromxy{}, fromXYZ{};
    // The denominator is -2x + 12y + 3 = 6.3226, giving u' = 1.2508 / 6.3226 = 0.19783 and v' =
    // 2.961 / 6.3226 = 0.46832.
    ASSERT_EQ(Colour_xy2uv_CIE1976(&fromxy, xy(0.3127, 0.329)), kSuccess);
    ASSERT_EQ(Colour_XYZ2uv_CIE1976(&fromXYZ, XYZ(95.047, 100.0, 108.883)), kSuccess);
    for (const CIEUCSColour& uv : {fromxy, fromXYZ}) {
        EXPECT_NEAR(uv.u, 0.1978, 5e-5);
        EXPECT_NEAR(uv.v, 0.4683, 5e-5);
    }
    colour back = marked();
    ASSERT_EQ(Colour_uv2xy_CIE1976(&back, fromxy), kSuccess);
    EXPECT_NEAR(back.x, 0.3127, 1e-12);
    EXPECT_NEAR(back.y, 0.329, 1e-12);
    EXPECT_EQ(back.Y, marked().Y);
}

TEST(ColourUcs, NearZeroDenominatorsAndNullOutputsAreRefused) {
    CIEUCSColour uv = {7, 7};
    // Each input makes its denominator 0: -2 * 1.5 + 12 * 0 + 3 here, X + 15Y + 3Z for black, and
    // 6 * (-2) - 16 * 0 + 12 on the way back.
    EXPECT_EQ(Colour_xy2uv_CIE1976(&uv, xy(1.5, 0.0)), kDenominatorTooSmall);
    EXPECT_EQ(Colour_XYZ2uv_CIE1976(&uv, XYZ(0, 0, 0)), kDenominatorTooSmall);
    EXPECT_EQ(uv.u, 7.0);
    colour out = marked();
    EXPECT_EQ(Colour_uv2xy_CIE1976(&out, CIEUCSColour{-2.0, 0.0}), kDenominatorTooSmall);
    EXPECT_TRUE(sameBytes(out, marked()));
    EXPECT_EQ(Colour_xy2uv_CIE1976(nullptr, xy(0.3, 0.3)), kBadArgument);
    EXPECT_EQ(Colour_XYZ2uv_CIE1976(nullptr, XYZ(1, 1, 1)), kBadArgument);
    EXPECT_EQ(Colour_uv2xy_CIE1976(nullptr, uv), kBadArgument);
    EXPECT_EQ(Colour_XYZ2Luv(nullptr, XYZ(1, 1, 1), kD50), kBadArgument);
    EXPECT_EQ(Colour_Luv2XYZ(nullptr, CIELUVColour{50, 1, 1}, kD50), kBadArgument);
}

// Y = 0.9 lies just above the threshold ratio, 0.5 and 0.1 below it. At 0.5 the rounded CIELAB
// slope 903.292 would be off by about 2e-5, far outside the 1e-9 allowed, so the two sets of
// constants must not be merged.
TEST(ColourLuv, LightnessUsesTheExactCieConstantsLikeLittleCms) {
    for (double Y : {100.0, 50.0, 18.0, 0.9, 0.5, 0.1}) {
        CIELUVColour luv{};
        ASSERT_EQ(Colour_XYZ2Luv(&luv, XYZ(0.9642 * Y, Y, 0.8249 * Y), kD50), kSuccess);
        const cmsCIEXYZ xyz = {0.009642 * Y, 0.01 * Y, 0.008249 * Y};
        cmsCIELab ref;
        cmsXYZ2Lab(nullptr, &ref, &xyz);
        EXPECT_NEAR(luv.L, ref.L, 1e-9) << Y;
        // A neutral has u* = v* = 0.
        EXPECT_NEAR(luv.u, 0.0, 1e-12);
        EXPECT_NEAR(luv.v, 0.0, 1e-12);
    }
}

TEST(ColourLuv, RoundTripsThroughXYZAndYxy) {
    const colour samples[] = {XYZ(41.24, 21.26, 1.93), XYZ(35.76, 71.52, 11.92),
                              XYZ(18.05, 7.22, 95.05), XYZ(0.5, 0.6, 0.4)};
    for (const colour& s : samples) {
        CIELUVColour luv{};
        ASSERT_EQ(Colour_XYZ2Luv(&luv, s, kD50), kSuccess);
        colour back = marked();
        ASSERT_EQ(Colour_Luv2XYZ(&back, luv, kD50), kSuccess);
        EXPECT_NEAR(back.X, s.X, 1e-9 * (1 + s.X));
        EXPECT_NEAR(back.Y, s.Y, 1e-9 * (1 + s.Y));
        EXPECT_NEAR(back.Z, s.Z, 1e-9 * (1 + s.Z));

        colour withxy = s;
        // Yxy2Luv reads chromaticity, which s does not hold yet, so x and y are filled in first.
        ASSERT_EQ(Colour_XYZ2Yxy_UsingOneStruct(&withxy), kSuccess);
        CIELUVColour luv2{};
        ASSERT_EQ(Colour_Yxy2Luv(&luv2, withxy, kD50), kSuccess);
        EXPECT_NEAR(luv2.u, luv.u, 1e-9);
        colour Yxyback = marked();
        ASSERT_EQ(Colour_Luv2Yxy(&Yxyback, luv2, kD50), kSuccess);
        EXPECT_NEAR(Yxyback.Y, s.Y, 1e-9 * (1 + s.Y));
        EXPECT_NEAR(Yxyback.x, withxy.x, 1e-12);
        EXPECT_NEAR(Yxyback.y, withxy.y, 1e-12);
        EXPECT_EQ(Yxyback.X, marked().X);
    }
}

// The way back switches at L* = 8 exactly; on both sides Y is the CIE lightness inverse that
// Little CMS computes for CIELAB.
TEST(ColourLuv, LightnessInverseAroundEight) {
    // At L* = 8 both branches meet: ((8 + 16) / 116)^3 = (6/29)^3. The u* and v* are non-zero
    // because a neutral would be refused; they do not affect Y, so the reference can use a* = b* =
    // 0.
    for (double L : {7.9999999, 8.0, 8.0000001, 2.0, 60.0}) {
        colour out = marked();
        ASSERT_EQ(Colour_Luv2XYZ(&out, CIELUVColour{L, 3.0, -4.0}, kD50), kSuccess);
        const cmsCIELab lab = {L, 0.0, 0.0};
        cmsCIEXYZ ref;
        cmsLab2XYZ(nullptr, &ref, &lab);
        EXPECT_NEAR(out.Y, ref.Y * 100.0, 1e-12 * out.Y) << L;
    }
}

// A grey converts to CIELUV with u* = v* = 0, but that result is refused on the way back even at
// L* = 50, so callers must handle greys themselves. L* = 0 is refused whatever its u* and v*, here
// 1 and 1.
TEST(ColourLuv, NeutralOrBlackColoursAreRefusedOnTheWayBack) {
    colour out = marked();
    EXPECT_EQ(Colour_Luv2XYZ(&out, CIELUVColour{50.0, 0.0, 0.0}, kD50), kBadArgument);
    EXPECT_EQ(Colour_Luv2Yxy(&out, CIELUVColour{50.0, 0.0, 0.0}, kD50), kBadArgument);
    EXPECT_EQ(Colour_Luv2XYZ(&out, CIELUVColour{0.0, 1.0, 1.0}, kD50), kBadArgument);
    EXPECT_TRUE(sameBytes(out, marked()));
    CIELUVColour luv{};
    // A white with Y = 0 is a bad argument here, whereas XYZ2Lab reports the same white as a
    // general failure.
    EXPECT_EQ(Colour_XYZ2Luv(&luv, XYZ(10, 10, 10), XYZ(95, 0, 108)), kBadArgument);
}

}  // namespace
