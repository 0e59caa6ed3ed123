// RGB/XYZ matrices and the matrixtmp template, judged by the published sRGB (IEC 61966-2-1),
// BT.709 and BT.2020 matrices and luma coefficients, and by Little CMS building the colorants of
// an RGB profile from the same chromaticities.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "MatrixTmp.h"
#include "colour_test_support.h"

using namespace colour_test;

namespace {

using Matrix = matrixtmp<double>;

struct Primaries {
    colour red, green, blue, white;
};

const Primaries kSrgb = {xy(0.64, 0.33), xy(0.30, 0.60), xy(0.15, 0.06), xy(0.3127, 0.329)};

// Owns a handle made by the library.
struct Handle {
    // Null until a call fills it. Release accepts null, so a test that stops at a failed ASSERT
    // still cleans up correctly. Do not copy a Handle: both copies would release the same matrix.
    HMATRIX h = nullptr;
    ~Handle() { Colour_ReleaseMatrix(&h); }
};

double value(HMATRIX m, int row, int col) {
    // A failed read is recorded as a test failure and returns 0, and the caller carries on.
    double v = 0.0;
    EXPECT_EQ(Colour_GetMatrixValue(&v, m, row, col), kSuccess);
    return v;
}

void expectMatrix(HMATRIX m, const double (&expected)[3][3], double tolerance) {
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(value(m, i, k), expected[i][k], tolerance) << i << k;
    }
}

TEST(ColourMatrix, SrgbInBothDirections) {
    Handle toXYZ, toRGB, alsoToXYZ;
    ASSERT_EQ(Colour_GetMatrix(&toXYZ.h, COLOUR_RGB_TO_XYZ, kSrgb.red, kSrgb.green, kSrgb.blue,
                               kSrgb.white),
              kSuccess);
    expectMatrix(toXYZ.h,
                 {{0.412391, 0.357584, 0.180481},
                  {0.212639, 0.715169, 0.072192},
                  {0.019331, 0.119195, 0.950532}},
                 1e-6);
    // IEC 61966-2-1 gives the matrix to four decimals.
    expectMatrix(toXYZ.h,
                 {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}},
                 1e-4);
    // RGB (1, 1, 1) must give a white with Y = 1, so the middle row has to sum to 1.
    EXPECT_NEAR(value(toXYZ.h, 1, 0) + value(toXYZ.h, 1, 1) + value(toXYZ.h, 1, 2), 1.0, 1e-15);

    ASSERT_EQ(Colour_GetMatrix(&toRGB.h, COLOUR_XYZ_TO_RGB, kSrgb.red, kSrgb.green, kSrgb.blue,
                               kSrgb.white),
              kSuccess);
    expectMatrix(toRGB.h,
                 {{3.240970, -1.537383, -0.498611},
                  {-0.969244, 1.875968, 0.041555},
                  {0.055630, -0.203977, 1.056972}},
                 1e-6);

    // Every direction other than 1 builds RGB to XYZ.
    ASSERT_EQ(Colour_GetMatrix(&alsoToXYZ.h, static_cast<direction>(2), kSrgb.red, kSrgb.green,
                               kSrgb.blue, kSrgb.white),
              kSuccess);
    // Compared bit for bit, since both calls should run the same arithmetic on the same input.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(value(alsoToXYZ.h, i, k), value(toXYZ.h, i, k));
    }
}

TEST(ColourMatrix, YRowsAreThePublishedLumaCoefficients) {
    struct Case {
        Primaries p;
        double luma[3];
    };
    const Case cases[] = {
        {kSrgb, {0.2126, 0.7152, 0.0722}},  // ITU-R BT.709
        {{xy(0.708, 0.292), xy(0.170, 0.797), xy(0.131, 0.046), xy(0.3127, 0.329)},
         {0.2627, 0.6780, 0.0593}},  // ITU-R BT.2020
    };
    for (const Case& c : cases) {
        Handle m;
        ASSERT_EQ(
            Colour_GetMatrix(&m.h, COLOUR_RGB_TO_XYZ, c.p.red, c.p.green, c.p.blue, c.p.white),
            kSuccess);
        // Row 1 is Y and k runs over red, green and blue. The tolerance is half of the fourth
        // published decimal.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(value(m.h, 1, k), c.luma[k], 5e-5);
    }
}

// With the ICC D50 white, Little CMS keeps the colorants of an RGB profile unadapted: they are
// the columns of the RGB-to-XYZ matrix.
TEST(ColourMatrix, ColumnsAreTheColorantsLittleCmsBuilds) {
    // These are the chromaticities of XYZ (0.9642, 1, 0.8249): x = 0.9642 / 2.7891 and y = 1 /
    // 2.7891. They are given in full because a rounded white would shift the colorants.
    const cmsCIExyY white = {0.3457029149170422, 0.35853859774641987, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // All three channels share one curve, so it is freed once. The profile keeps its own copy,
    // which is why freeing it before the profile is used does no harm.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    ASSERT_NE(profile, nullptr);
    Handle m;
    ASSERT_EQ(Colour_GetMatrix(&m.h, COLOUR_RGB_TO_XYZ, xy(0.64, 0.33), xy(0.21, 0.71),
                               xy(0.15, 0.06), xy(white.x, white.y)),
              kSuccess);
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    for (int k = 0; k < 3; ++k) {
        // The profile owns the returned colorant, so it must be read before cmsCloseProfile.
        const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[k]));
        ASSERT_NE(colorant, nullptr);
        EXPECT_NEAR(value(m.h, 0, k), colorant->X, 1e-6) << k;
        EXPECT_NEAR(value(m.h, 1, k), colorant->Y, 1e-6) << k;
        EXPECT_NEAR(value(m.h, 2, k), colorant->Z, 1e-6) << k;
    }
    cmsCloseProfile(profile);
}

TEST(ColourMatrix, ProductAppliesTheFirstArgumentFirst) {
    Handle toXYZ, toRGB, adobeToXYZ, identity, chained;
    ASSERT_EQ(Colour_GetMatrix(&toXYZ.h, COLOUR_RGB_TO_XYZ, kSrgb.red, kSrgb.green, kSrgb.blue,
                               kSrgb.white),
              kSuccess);
    ASSERT_EQ(Colour_GetMatrix(&toRGB.h, COLOUR_XYZ_TO_RGB, kSrgb.red, kSrgb.green, kSrgb.blue,
                               kSrgb.white),
              kSuccess);
    ASSERT_EQ(Colour_GetMultiMatrix(&identity.h, toXYZ.h, toRGB.h), kSuccess);
    // A matrix and its inverse give the identity in either order, so this part cannot tell which
    // argument is applied first. The Adobe RGB chain below can.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(value(identity.h, i, k), i == k ? 1.0 : 0.0, 1e-12);
    }

    // Adobe RGB to XYZ, then XYZ to sRGB: applying the product equals applying the two in turn.
    ASSERT_EQ(Colour_GetMatrix(&adobeToXYZ.h, COLOUR_RGB_TO_XYZ, xy(0.64, 0.33), xy(0.21, 0.71),
                               xy(0.15, 0.06), kSrgb.white),
              kSuccess);
    ASSERT_EQ(Colour_GetMultiMatrix(&chained.h, adobeToXYZ.h, toRGB.h), kSuccess);
    double X, Y, Z, r1, g1, b1, r2, g2, b2;
    ASSERT_EQ(Colour_ConvUsingMatrix(&X, &Y, &Z, adobeToXYZ.h, 0.1, 0.9, 0.2), kSuccess);
    ASSERT_EQ(Colour_ConvUsingMatrix(&r1, &g1, &b1, toRGB.h, X, Y, Z), kSuccess);
    ASSERT_EQ(Colour_ConvUsingMatrix(&r2, &g2, &b2, chained.h, 0.1, 0.9, 0.2), kSuccess);
    EXPECT_NEAR(r2, r1, 1e-12);
    EXPECT_NEAR(g2, g1, 1e-12);
    EXPECT_NEAR(b2, b1, 1e-12);
    // Adobe RGB green lies outside sRGB: a negative red.
    EXPECT_LT(r2, 0.0);
}

TEST(ColourMatrix, WhiteOfRgbOneHasLuminanceOne) {
    Handle m;
    ASSERT_EQ(
        Colour_GetMatrix(&m.h, COLOUR_RGB_TO_XYZ, kSrgb.red, kSrgb.green, kSrgb.blue, kSrgb.white),
        kSuccess);
    double X, Y, Z;
    ASSERT_EQ(Colour_ConvUsingMatrix(&X, &Y, &Z, m.h, 1.0, 1.0, 1.0), kSuccess);
    // The white has Y = 1, so X = x / y, about 0.9505, and Z = (1 - x - y) / y, about 1.0891.
    EXPECT_NEAR(X, 0.3127 / 0.329, 1e-12);
    EXPECT_NEAR(Y, 1.0, 1e-12);
    EXPECT_NEAR(Z, (1 - 0.3127 - 0.329) / 0.329, 1e-12);
}

TEST(ColourMatrix, ElementIndexesOutsideTheMatrixFail) {
    Handle m;
    ASSERT_EQ(
        Colour_GetMatrix(&m.h, COLOUR_RGB_TO_XYZ, kSrgb.red, kSrgb.green, kSrgb.blue, kSrgb.white),
        kSuccess);
    // Valid indexes run from 0 to 2. The first four pairs step just outside at each end, one index
    // at a time, so a check missing on either index shows up.
    for (const auto& [row, col] : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, -1},
                                   std::pair{0, 3}, std::pair{100, 100}}) {
        double v = 7.0;
        EXPECT_EQ(Colour_GetMatrixValue(&v, m.h, row, col), kFailure);
        EXPECT_EQ(v, 7.0);
    }
}

TEST(ColourMatrix, SingularChromaticitiesAreRefused) {
    // Each case leaves the equations for the primaries without a usable solution. In the second,
    // (0.47, 0.465) is the midpoint of red (0.64, 0.33) and green (0.30, 0.60), so the triangle
    // has no area although the three points differ.
    const Primaries cases[] = {
        {kSrgb.red, kSrgb.red, kSrgb.blue, kSrgb.white},         // two equal primaries
        {kSrgb.red, kSrgb.green, xy(0.47, 0.465), kSrgb.white},  // collinear primaries
        {kSrgb.red, kSrgb.green, kSrgb.blue, xy(0.3127, 0.0)},   // white without y
        {xy(0, 0), xy(0, 0), xy(0, 0), xy(0, 0)},                // nothing set
    };
    for (const Primaries& p : cases) {
        for (direction d : {COLOUR_RGB_TO_XYZ, COLOUR_XYZ_TO_RGB}) {
            // A made-up value that must come back unchanged, which shows that a failed call leaves
            // the output alone. It is a bare HMATRIX and not a Handle, whose destructor would try
            // to release it.
            HMATRIX h = reinterpret_cast<HMATRIX>(0x1);
            EXPECT_EQ(Colour_GetMatrix(&h, d, p.red, p.green, p.blue, p.white), kFailure);
            EXPECT_EQ(h, reinterpret_cast<HMATRIX>(0x1));
        }
    }
}

TEST(ColourMatrix, NormalisingByRowSumsAndByY) {
    Matrix m(3, 3);
    const double rows[3][3] = {{1, 2, 3}, {0.5, 0.5, 1}, {-1, 4, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            m(i, k) = rows[i][k];
    }
    // Copied before the first call, because normalising changes the matrix in place and both
    // methods need the same starting values.
    Matrix byY = m;
    // A handle is the address of a matrixtmp<double>, so a local matrix can stand behind one. Such
    // a handle must not go to Colour_ReleaseMatrix, as the library did not allocate the matrix.
    HMATRIX h = &m;
    ASSERT_EQ(Colour_NormalizeMatrix_byAllRow(&h), kSuccess);
    // The rows sum to 6, 2 and 4, and one divisor serves the whole matrix, so the 3 becomes 3 / 6.
    EXPECT_DOUBLE_EQ(m(0, 2), 0.5);  // the largest row sum is 6
    EXPECT_DOUBLE_EQ(m(2, 0), -1.0 / 6.0);
    HMATRIX hy = &byY;
    ASSERT_EQ(Colour_NormalizeMatrix_byY(&hy), kSuccess);
    // Here the divisor is the sum of row 1, 0.5 + 0.5 + 1 = 2, so the same 3 becomes 3 / 2.
    EXPECT_DOUBLE_EQ(byY(0, 2), 1.5);  // the Y row sums to 2
    EXPECT_DOUBLE_EQ(byY(1, 0) + byY(1, 1) + byY(1, 2), 1.0);

    // Nothing to normalise by: both fail and leave the matrix as it was.
    Matrix zero(3, 3);
    HMATRIX hz = &zero;
    EXPECT_EQ(Colour_NormalizeMatrix_byAllRow(&hz), kFailure);
    EXPECT_EQ(Colour_NormalizeMatrix_byY(&hz), kFailure);
    // The Y row sums to -1, which shows that a negative sum is refused as well as zero. The 2 in
    // the corner would become -2 if the division went ahead.
    Matrix negativeY = zero;
    negativeY(0, 0) = 2.0;
    negativeY(1, 1) = -1.0;
    HMATRIX hn = &negativeY;
    EXPECT_EQ(Colour_NormalizeMatrix_byY(&hn), kFailure);
    EXPECT_EQ(negativeY(0, 0), 2.0);
}

TEST(ColourMatrix, ReleaseClearsTheHandleAndAcceptsNull) {
    HMATRIX h = nullptr;
    EXPECT_EQ(Colour_ReleaseMatrix(&h), kSuccess);
    ASSERT_EQ(
        Colour_GetMatrix(&h, COLOUR_RGB_TO_XYZ, kSrgb.red, kSrgb.green, kSrgb.blue, kSrgb.white),
        kSuccess);
    EXPECT_EQ(Colour_ReleaseMatrix(&h), kSuccess);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Colour_ReleaseMatrix(&h), kSuccess);  // a second release is harmless
    // This variant also accepts a null handle, but reports success as 1.
    EXPECT_EQ(COLOUR_Release_hMatrix(&h), 1);
    EXPECT_EQ(Colour_ReleaseMatrix(nullptr), kBadArgument);
}

TEST(ColourMatrix, NullHandlesAndOutputsAreRefused) {
    HMATRIX none = nullptr;
    double a, b, c;
    EXPECT_EQ(Colour_GetMatrix(nullptr, COLOUR_RGB_TO_XYZ, kSrgb.red, kSrgb.green, kSrgb.blue,
                               kSrgb.white),
              kBadArgument);
    EXPECT_EQ(Colour_GetMultiMatrix(&none, none, none), kBadArgument);
    EXPECT_EQ(Colour_ConvUsingMatrix(&a, &b, &c, none, 1, 1, 1), kBadArgument);
    EXPECT_EQ(Colour_GetMatrixValue(&a, none, 0, 0), kBadArgument);
    // Two levels of null are covered: here the pointer is valid and the handle it points to is
    // null, while the last call passes a null pointer.
    EXPECT_EQ(Colour_NormalizeMatrix_byAllRow(&none), kBadArgument);
    EXPECT_EQ(Colour_NormalizeMatrix_byY(&none), kBadArgument);
    EXPECT_EQ(Colour_NormalizeMatrix_byY(nullptr), kBadArgument);
}

// --- matrixtmp ---

Matrix filled(short rows, short cols, std::initializer_list<double> values) {
    Matrix m(rows, cols);
    // Values are read row by row. The iterator is not checked against the end, so the list must
    // hold at least rows x cols numbers.
    auto it = values.begin();
    for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < cols; ++k)
            m(i, k) = *it++;
    }
    return m;
}

void expectEqual(const Matrix& a, const Matrix& b, double tolerance) {
    // Sizes come first, because indexing the smaller matrix out of range would throw. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.cols(), b.cols());
    for (int i = 0; i < a.rows(); ++i) {
        for (int k = 0; k < a.cols(); ++k)
            EXPECT_NEAR(a(i, k), b(i, k), tolerance) << i << k;
    }
}

TEST(ColourMatrixTmp, StartsAtZeroAndCopiesAreIndependent) {
    Matrix m(2, 3);
    EXPECT_EQ(m.rows(), 2);
    EXPECT_EQ(m.cols(), 3);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m(i, k), 0.0);
    }
    Matrix copy = m;
    // Writing to the copy must not reach the original, which would happen if the two shared
    // storage.
    copy(1, 2) = 5.0;
    EXPECT_EQ(m(1, 2), 0.0);
    Matrix assigned(1, 1);
    assigned = copy;
    // Self-assignment has to keep size and contents. An operator that dropped its old storage
    // before copying would lose them.
    assigned = assigned;
    EXPECT_EQ(assigned.rows(), 2);
    EXPECT_EQ(assigned(1, 2), 5.0);
    // Valid rows are 0 and 1, so 2 is the first one past the end.
    EXPECT_THROW(m(2, 0), std::out_of_range);
    EXPECT_THROW(m(0, -1), std::out_of_range);
}

TEST(ColourMatrixTmp, ArithmeticAndMismatchedSizes) {
    const Matrix a = filled(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix b = filled(3, 1, {1, 0, -1});
    // The inner sizes agree, 2x3 by 3x1, so this is a true product: 1 - 3 = -2 and 4 - 6 = -2.
    expectEqual(a * b, filled(2, 1, {-2, -2}), 0.0);
    expectEqual(a * a, a, 0.0);  // inner sizes differ: a copy of the left operand
    expectEqual(a + a, filled(2, 3, {2, 4, 6, 8, 10, 12}), 0.0);
    expectEqual(a - a * 2.0, filled(2, 3, {-1, -2, -3, -4, -5, -6}), 0.0);
    // Sums follow the same rule as products: with unequal sizes the left operand comes back
    // unchanged and nothing is thrown.
    expectEqual(a + b, a, 0.0);
    Matrix c = a;
    c *= filled(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    expectEqual(c, a, 0.0);
}

TEST(ColourMatrixTmp, InverseWithPartialPivoting) {
    // The first pivot is 0, so elimination without an exchange would divide by zero. Partial
    // pivoting takes the largest entry of the column, the 4 in the last row.
    const Matrix a = filled(3, 3, {0, 2, 1, 1, 0, 3, 4, -1, 0});  // needs a row exchange
    const Matrix inverse = ~a;
    expectEqual(a * inverse, filled(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 1e-15);
    const Matrix singular = filled(3, 3, {1, 2, 3, 2, 4, 6, 0, 0, 1});
    // The second row is twice the first, so no inverse exists and ~ returns a copy of its operand.
    // The result alone does not say whether the inversion worked; a caller who needs to know must
    // check it, for instance by multiplying back.
    expectEqual(~singular, singular, 0.0);
    const Matrix wide = filled(2, 3, {1, 2, 3, 4, 5, 6});
    expectEqual(~wide, wide, 0.0);
    // The diagonal holds powers of two, whose reciprocals are exact in binary, so the comparison
    // can use a tolerance of 0.
    const Matrix diagonal = filled(3, 3, {2, 0, 0, 0, 4, 0, 0, 0, 0.5});
    expectEqual(~diagonal, filled(3, 3, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 2}), 0.0);
}

}  // namespace
