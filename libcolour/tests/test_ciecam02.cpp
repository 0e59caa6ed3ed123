// CIECAM02, judged by the worked example of CIE 159:2004 and by Little CMS's cmsCIECAM02Forward
// and cmsCIECAM02Reverse. The inverse here deliberately uses post-adaptation coefficients
// rounded to five decimals, so it reproduces XYZ to about 1e-5 relative where Little CMS is
// exact.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "colour_test_support.h"

using namespace colour_test;

namespace {

const colour kWhite = XYZ(95.05, 100.0, 108.88);
const colour kSample = XYZ(19.01, 20.0, 21.78);
constexpr double kYb = 20.0;
constexpr double kLa = 318.31;

ciecam02_surround surround(int value) {
    ciecam02_surround s;
    s.surround = static_cast<ciecam02_surround_type>(value);
    return s;
}

struct LcmsModel {
    cmsHANDLE handle;
    explicit LcmsModel(int lcmsSurround, double La = kLa) {
        cmsViewingConditions vc;
        vc.whitePoint = {kWhite.X, kWhite.Y, kWhite.Z};
        vc.Yb = kYb;
        vc.La = La;
        vc.surround = lcmsSurround;
        vc.D_value = D_CALCULATE;
        handle = cmsCIECAM02Init(nullptr, &vc);
    }
    ~LcmsModel() { cmsCIECAM02Done(handle); }
};

TEST(ColourCiecam02, WorkedExampleOfTheStandard) {
    double J, C, h, Q, M, s, H;
    ASSERT_EQ(
        Colour_XYZ2JChQMsH(&J, &C, &h, &Q, &M, &s, &H, kSample, kWhite, kYb, kLa, surround(0)),
        kSuccess);
    // CIE 159:2004 gives J 41.73, C 0.10, h 219.0, Q 195.37, M 0.11, s 2.36, H 278.1.
    EXPECT_NEAR(J, 41.7311, 1e-4);
    EXPECT_NEAR(C, 0.1047, 1e-4);
    EXPECT_NEAR(h, 219.0484, 1e-4);
    EXPECT_NEAR(Q, 195.3713, 1e-4);
    EXPECT_NEAR(M, 0.1088, 1e-4);
    EXPECT_NEAR(s, 2.3603, 1e-4);
    EXPECT_NEAR(H, 278.0607, 1e-4);

    double J2, C2, h2;
    ASSERT_EQ(Colour_XYZ2JCh(&J2, &C2, &h2, kSample, kWhite, kYb, kLa, surround(0)), kSuccess);
    EXPECT_EQ(J2, J);
    EXPECT_EQ(C2, C);
    EXPECT_EQ(h2, h);

    colour back = marked();
    ASSERT_EQ(Colour_JCh2XYZ(&back, J, C, h, kWhite, kYb, kLa, surround(0)), kSuccess);
    EXPECT_NEAR(back.X, 19.0102, 1e-4);
    EXPECT_NEAR(back.Y, 20.0002, 1e-4);
    EXPECT_NEAR(back.Z, 21.7802, 1e-4);
    EXPECT_EQ(back.x, marked().x);
}

const colour kSamples[] = {kSample,
                           XYZ(41.24, 21.26, 1.93),
                           XYZ(35.76, 71.52, 11.92),
                           XYZ(18.05, 7.22, 95.05),
                           XYZ(60.0, 50.0, 10.0),
                           XYZ(5.0, 6.0, 30.0),
                           kWhite};

// In the average surround Little CMS follows CIE 159 (to 1e-7, its matrices being rounded
// differently). (Its dim surround uses
// Nc = 0.95 where CIE 159 gives 0.9, so dim and dark are judged by the round trip below.)
TEST(ColourCiecam02, ForwardEqualsLittleCmsInTheAverageSurround) {
    LcmsModel model(AVG_SURROUND);
    ASSERT_NE(model.handle, nullptr);
    for (const colour& c : kSamples) {
        double J, C, h;
        ASSERT_EQ(Colour_XYZ2JCh(&J, &C, &h, c, kWhite, kYb, kLa, surround(0)), kSuccess);
        const cmsCIEXYZ in = {c.X, c.Y, c.Z};
        cmsJCh ref;
        cmsCIECAM02Forward(model.handle, &in, &ref);
        EXPECT_NEAR(J, ref.J, 1e-6 * ref.J) << c.X;
        EXPECT_NEAR(C, ref.C, 1e-6 * ref.C) << c.X;
        EXPECT_NEAR(h, ref.h, 1e-6 * ref.h) << c.X;
    }
}

class ColourCiecam02RoundTrip : public ::testing::TestWithParam<int> {};

// The inverse's coefficients are rounded to five decimals: XYZ comes back within 2e-5 of the
// white's luminance.
TEST_P(ColourCiecam02RoundTrip, BackwardReturnsTheSample) {
    for (const colour& c : kSamples) {
        double J, C, h;
        ASSERT_EQ(Colour_XYZ2JCh(&J, &C, &h, c, kWhite, kYb, kLa, surround(GetParam())), kSuccess);
        colour back{};
        ASSERT_EQ(Colour_JCh2XYZ(&back, J, C, h, kWhite, kYb, kLa, surround(GetParam())), kSuccess);
        EXPECT_NEAR(back.X, c.X, 2e-5 * kWhite.Y) << c.X;
        EXPECT_NEAR(back.Y, c.Y, 2e-5 * kWhite.Y) << c.X;
        EXPECT_NEAR(back.Z, c.Z, 2e-5 * kWhite.Y) << c.X;
    }
}

INSTANTIATE_TEST_SUITE_P(Surrounds, ColourCiecam02RoundTrip, ::testing::Values(0, 1, 2));

TEST(ColourCiecam02, TheWhiteHasLightness100) {
    double J, C, h;
    ASSERT_EQ(Colour_XYZ2JCh(&J, &C, &h, kWhite, kWhite, kYb, kLa, surround(0)), kSuccess);
    EXPECT_NEAR(J, 100.0, 1e-9);
}

TEST(ColourCiecam02, MissingViewingConditionsFailWithoutWriting) {
    struct Case {
        colour white;
        double Yb, La;
    };
    const Case cases[] = {
        {kWhite, 0.0, kLa}, {kWhite, kYb, 0.0}, {XYZ(95.05, 0.0, 108.88), kYb, kLa}};
    for (const Case& c : cases) {
        double J = 7, C = 7, h = 7, Q = 7, M = 7, s = 7, H = 7;
        EXPECT_EQ(Colour_XYZ2JCh(&J, &C, &h, kSample, c.white, c.Yb, c.La, surround(0)), kFailure);
        EXPECT_EQ(Colour_XYZ2JChQMsH(&J, &C, &h, &Q, &M, &s, &H, kSample, c.white, c.Yb, c.La,
                                     surround(0)),
                  kFailure);
        colour out = marked();
        EXPECT_EQ(Colour_JCh2XYZ(&out, 41.73, 0.1, 219.0, c.white, c.Yb, c.La, surround(0)),
                  kFailure);
        for (double v : {J, C, h, Q, M, s, H})
            EXPECT_EQ(v, 7.0);
        EXPECT_TRUE(sameBytes(out, marked()));
    }
    // A white whose CAT02 red response is 0.
    double J = 7, C = 7, h = 7;
    EXPECT_EQ(Colour_XYZ2JCh(&J, &C, &h, kSample, XYZ(0.0, 0.0, 0.0), kYb, kLa, surround(0)),
              kFailure);
    EXPECT_EQ(J, 7.0);
}

// Inputs that drive a cone response negative, or J = C = 0 on the way back, give values that are
// not numbers; they are reported as failures and nothing is written.
TEST(ColourCiecam02, ResultsThatAreNotNumbersAreFailures) {
    double J = 7, C = 7, h = 7;
    EXPECT_EQ(Colour_XYZ2JCh(&J, &C, &h, XYZ(-30.0, 10.0, 10.0), kWhite, kYb, kLa, surround(0)),
              kFailure);
    EXPECT_EQ(J, 7.0);
    colour out = marked();
    EXPECT_EQ(Colour_JCh2XYZ(&out, 0.0, 0.0, 120.0, kWhite, kYb, kLa, surround(0)), kFailure);
    EXPECT_TRUE(sameBytes(out, marked()));
}

// A surround outside 0 to 2 runs with F = c = Nc = 0: D = 0 and J is 100 for every sample; the
// brightness is then infinite, so the full forward model fails.
TEST(ColourCiecam02, UnknownSurroundRunsWithZeroParameters) {
    double J, C, h;
    ASSERT_EQ(Colour_XYZ2JCh(&J, &C, &h, kSample, kWhite, kYb, kLa, surround(3)), kSuccess);
    EXPECT_EQ(J, 100.0);
    double Q = 7, M, s, H;
    EXPECT_EQ(
        Colour_XYZ2JChQMsH(&J, &C, &h, &Q, &M, &s, &H, kSample, kWhite, kYb, kLa, surround(3)),
        kFailure);
    EXPECT_EQ(Q, 7.0);
}

}  // namespace
