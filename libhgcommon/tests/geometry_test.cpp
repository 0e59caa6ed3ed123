// Matrices and chromaticity geometry against published values and hand-checked cases.
#include <gtest/gtest.h>

#include <cmath>

#include "Internal.h"

namespace {

// XYZ stays zero on purpose of the tests below: the gamut functions are handed chromaticities
// alone.
colour xy(double x, double y) {
    colour c{};
    c.x = x;
    c.y = y;
    return c;
}

// These are the sRGB primaries, listed as red, green, blue; the gamut test depends on that order
// for its area numbers.
const colour kRed = xy(0.64, 0.33), kGreen = xy(0.30, 0.60), kBlue = xy(0.15, 0.06);

}  // namespace

TEST(MatrixInverse, NonSquareAndSingularComeBackUnchangedPivotByMagnitude) {
    // The operator ~ inverts a matrix. For a shape without an inverse it must return the input,
    // which the size and one set element show.
    matrixtmp<double> wide(2, 3);
    wide(0, 0) = 1;
    wide(1, 2) = 4;
    const matrixtmp<double> same = ~wide;
    ASSERT_EQ(same.rows(), 2);
    EXPECT_EQ(same(1, 2), 4);
    matrixtmp<double> singular = hg::Colour_IdentityMatrix();
    singular(1, 1) = 0;  // a zero column
    const matrixtmp<double> copy = ~singular;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(copy(i / 3, i % 3), singular(i / 3, i % 3));
    // -5 is the pivot of column 0 over 4; the inverse is exact either way, but only a
    // magnitude pivot keeps [[4,1],[-5,0]] solvable without a zero division later.
    matrixtmp<double> m(2, 2);
    m(0, 0) = 4;
    m(0, 1) = 1;
    m(1, 0) = -5;
    m(1, 1) = 0;
    // By hand: the determinant is 4 * 0 - 1 * (-5) = 5, so the inverse is [[0, -1], [5, 4]] / 5.
    const matrixtmp<double> inv = ~m;
    EXPECT_NEAR(inv(0, 0), 0, 1e-15);
    EXPECT_NEAR(inv(0, 1), -0.2, 1e-15);
    EXPECT_NEAR(inv(1, 0), 1, 1e-15);
    EXPECT_NEAR(inv(1, 1), 0.8, 1e-15);
}

TEST(ChromaticAdaptation, BradfordFromD65ToD50MatchesThePublishedMatrix) {
    colour d65{}, d50{};
    d65.X = 0.95047;
    d65.Y = 1.0;
    d65.Z = 1.08883;
    d50.X = 0.96422;
    d50.Y = 1.0;
    d50.Z = 0.82521;
    // Bruce Lindbloom's Bradford matrix from D65 to D50.
    const double published[9] = {1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                                 -0.0170491, -0.0092345, 0.0150436,  0.7521316};
    // The white to reach comes first and the white to start from second; swapping them would give
    // the inverse matrix.
    const matrixtmp<double> chad = hg::Colour_CalcChadMatrix(d50, d65, hg::Colour_BradfordMatrix());
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(chad(i / 3, i % 3), published[i], 1e-6) << i;
    const colour white = hg::Colour_ConvertXYZ(chad, d65);
    EXPECT_NEAR(white.X, d50.X, 1e-6);
    EXPECT_NEAR(white.Z, d50.Z, 1e-6);
    const matrixtmp<double> same = hg::Colour_CalcChadMatrix(d65, d65, hg::Colour_BradfordMatrix());
    // Equal whites need no adaptation, so the result must be the identity; i % 4 == 0 picks the
    // diagonal elements 0, 4 and 8.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(same(i / 3, i % 3), i % 4 == 0 ? 1.0 : 0.0, 1e-12);
}

TEST(Gamut, TargetsArePulledIntoThePrimariesTriangle) {
    struct Case {
        double x, y;
        // Area 0 is inside, and the point is kept. 1, 2 and 3 pull it to the red, green or blue
        // corner; 4 and 6 drop it at a right angle onto the green-blue or the red-green side. For
        // 0.50, 0.55 the foot lies 0.5676 of the way from red to green: x = 0.64 - 0.5676 * 0.34 =
        // 0.447.
        int area;
        double wantX, wantY;
    } cases[] = {
        {0.3127, 0.3290, 0, 0.3127, 0.3290},
        {0.20, 0.90, 2, 0.30, 0.60},
        {0.95, 0.10, 1, 0.64, 0.33},
        {0.50, 0.55, 6, 0.44700, 0.48326},
        {0.10, 0.30, 4, 0.20831, 0.26991},
        {0.64, 0.33, 0, 0.64, 0.33},
        // The lowest vertex lies on no counted edge of the winding test: it counts as nearest
        // to blue, which gives the same point.
        {0.15, 0.06, 3, 0.15, 0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(hg::GetAreaForChromaticity(xy(c.x, c.y), kRed, kGreen, kBlue), c.area);
        const colour out = hg::Colour_RecalcTargetxy(xy(c.x, c.y), kRed, kGreen, kBlue);
        EXPECT_NEAR(out.x, c.wantX, 1e-5);
        EXPECT_NEAR(out.y, c.wantY, 1e-5);
        // The result carries only a chromaticity; no XYZ is made up for it.
        EXPECT_EQ(out.X, 0);
    }
}

TEST(Gamut, LinesAndZeroTests) {
    // Both lines are vertical, so they have no finite slope, and they are parallel. The
    // intersection must report false and leave the caller's p.x at 7.
    const hg::AStraightLine v1 = hg::CalcStraightLinePassesByTwoPoints({0.2, 0}, {0.2, 1});
    const hg::AStraightLine v2 = hg::CalcStraightLinePassesByTwoPoints({0.4, 0}, {0.4, 1});
    hg::APoint p{7, 7};
    EXPECT_FALSE(hg::GetIntersectionOfTwoLines(v1, v2, &p));
    EXPECT_EQ(p.x, 7);
    const hg::AStraightLine diagonal = hg::CalcStraightLinePassesByTwoPoints({0, 0}, {1, 1});
    ASSERT_TRUE(hg::GetIntersectionOfTwoLines(v1, diagonal, &p));
    EXPECT_DOUBLE_EQ(p.x, 0.2);
    EXPECT_DOUBLE_EQ(p.y, 0.2);
    // The result is 1 for a point above the line y = x, 2 for one below it and 0 for one on it.
    EXPECT_EQ(hg::ComparePointAndExpression({0.5, 0.9}, diagonal), 1);
    EXPECT_EQ(hg::ComparePointAndExpression({0.5, 0.1}, diagonal), 2);
    EXPECT_EQ(hg::ComparePointAndExpression({0.5, 0.5}, diagonal), 0);
    // With no corners there is nothing to be inside of, not even for the origin.
    hg::APolygon empty{};
    EXPECT_FALSE(hg::IsInPolygon({0, 0}, empty));

    colour tiny{};
    // The zero test goes by magnitude with a limit between 1e-17 and 1e-15, so a tiny negative
    // value also counts as zero.
    tiny.X = 1e-17;
    tiny.Z = -1e-17;
    EXPECT_TRUE(hg::IsZeroXYZ(tiny));
    colour small{};
    small.Z = 1e-15;
    EXPECT_FALSE(hg::IsZeroXYZ(small));
    const colour d50 = hg::Colour_D50(100);
    EXPECT_DOUBLE_EQ(d50.X, 96.42);
    // The argument sets the level of Y and scales XYZ, while x depends on proportions only: 0.9642
    // / 2.7891, about 0.3457, at any level.
    EXPECT_DOUBLE_EQ(d50.x, 0.9642 / (0.9642 + 1 + 0.8249));
}
