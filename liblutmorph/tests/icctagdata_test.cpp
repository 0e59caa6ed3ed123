// ICC LUT tag data from measured patches.
#include <gtest/gtest.h>

#include <cmath>

#include "MatrixTmp.h"
#include "lutmorph_internal.h"

namespace {

const double kM[3][3] = {{41.24, 35.76, 18.05}, {21.26, 71.52, 7.22}, {1.93, 11.92, 95.05}};

// A display with the primaries above and one power law on every channel.
XYZColour powerDisplay(const RGBColour& p, double gamma) {
    const double v[3] = {std::pow(p.R / 255, gamma), std::pow(p.G / 255, gamma), std::pow(p.B / 255, gamma)};
    XYZColour out{0, 0, 0, 0, 0};
    out.X = kM[0][0] * v[0] + kM[0][1] * v[1] + kM[0][2] * v[2];
    out.Y = kM[1][0] * v[0] + kM[1][1] * v[1] + kM[1][2] * v[2];
    out.Z = kM[2][0] * v[0] + kM[2][1] * v[1] + kM[2][2] * v[2];
    return out;
}

struct PatchSet {
    std::vector<RGBColour> patches;
    std::vector<XYZColour> measured;
};

PatchSet measure(int n, double gamma) {
    const int grid[3] = {n, n, n};
    PatchSet s;
    s.patches.resize(static_cast<size_t>(n) * n * n);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(grid, s.patches.data()), 0u);
    for (const auto& p : s.patches)
        s.measured.push_back(powerDisplay(p, gamma));
    return s;
}

colour xyz(double X, double Y, double Z) {
    colour c{};
    c.X = X, c.Y = Y, c.Z = Z;
    return c;
}

struct Algorithm {
    explicit Algorithm(int v) { LIBLUTMORPH_Set3DLUTAlgorithm(static_cast<LIBLUTMORPH_3DLUT_ALGORITHM>(v)); }
    ~Algorithm() { LIBLUTMORPH_Set3DLUTAlgorithm(LIBLUTMORPH_3DLUT_ALGORITHM_DESCENT); }
};

TEST(IccTagData, AdditiveMixingAndWhiteCompensation) {
    const colour r = xyz(41.24, 21.26, 1.93), g = xyz(35.76, 71.52, 11.92), b = xyz(18.05, 7.22, 95.05);
    const colour white = xyz(95.05, 100, 108.9);
    signed char ok = -1;
    ASSERT_EQ(CheckAdditiveColorMixing(r, g, b, white, &ok), 0u);
    EXPECT_EQ(ok, 1);
    ok = -1;
    ASSERT_EQ(CheckAdditiveColorMixing(r, g, b, xyz(95.05 * 0.8, 80, 108.9 * 0.8), &ok), 0u);
    EXPECT_EQ(ok, 1); // a difference in L* alone
    ASSERT_EQ(CheckAdditiveColorMixing(r, g, b, xyz(90, 100, 108.9), &ok), 0u);
    EXPECT_EQ(ok, 0);
    ok = -1;
    EXPECT_TRUE(OxErrorIsNegative(CheckAdditiveColorMixing(r, g, b, xyz(0, 100, 100), &ok)));
    EXPECT_EQ(ok, -1);

    colour outR = r, outG = g, outB = b;
    const colour target = xyz(90, 100, 110);
    CompensateRGBForWhite(r, g, b, target, &outR, &outG, &outB);
    EXPECT_NEAR(outR.X + outG.X + outB.X, 90, 1e-9);
    EXPECT_NEAR(outR.Y + outG.Y + outB.Y, 100, 1e-9);
    EXPECT_NEAR(outR.Z + outG.Z + outB.Z, 110, 1e-9);
}

TEST(IccTagData, ForwardTablesOfALinearDisplayAreExact) {
    const auto s = measure(5, 1.0);
    for (int algorithm : {0, 1}) {
        Algorithm use(algorithm);
        const int g = 6;
        double matrix[9], in[2], out[2] = {-1, -1};
        std::vector<XYZColour> clut(g * g * g);
        ASSERT_EQ(CalcA2B0TagData(5, s.patches.data(), s.measured.data(), 2, g, 2, matrix, in, clut.data(), out), 0);
        EXPECT_EQ(matrix[0], 1);
        EXPECT_EQ(matrix[1], 0);
        EXPECT_EQ(out[1], 1);
        for (int i = 0; i < g; ++i)
            for (int j = 0; j < g; ++j)
                for (int k = 0; k < g; ++k) {
                    const XYZColour want = powerDisplay(RGBColour{i * 51.0, j * 51.0, k * 51.0}, 1.0);
                    const XYZColour& got = clut[(i * g + j) * g + k];
                    EXPECT_NEAR(got.X, want.X, 1e-9);
                    EXPECT_NEAR(got.Y, want.Y, 1e-9);
                    EXPECT_NEAR(got.Z, want.Z, 1e-9);
                }
    }
}

TEST(IccTagData, InverseTablesOfAPowerDisplay) {
    const auto s = measure(5, 2.2);
    const int g = 5;
    for (int variant = 0; variant < 3; ++variant) {
        Algorithm use(variant == 1 ? 0 : 1);
        double matrix[9], out[2] = {-1, -1};
        std::vector<double> in(4096);
        std::vector<RGBColour> clut(g * g * g, RGBColour{-1, -1, -1});
        const int rc = variant == 2 ? CalcB2A0TagData2(5, s.patches.data(), s.measured.data(), 4096, g, 2, matrix,
                                                       in.data(), clut.data(), out)
                                    : CalcB2A0TagData(5, s.patches.data(), s.measured.data(), 4096, g, 2, matrix,
                                                      in.data(), clut.data(), out);
        ASSERT_EQ(rc, 0) << variant;
        EXPECT_EQ(in[0], 0);
        EXPECT_NEAR(in[2046], std::pow(2046.0 / 2047, 1 / 2.2), 1e-9);
        EXPECT_EQ(in[2047], 1.0);
        EXPECT_EQ(in[4095], 1.0);
        // The matrix is the inverse of the primaries: it takes the white to (1, 1, 1).
        const double white[3] = {kM[0][0] + kM[0][1] + kM[0][2], kM[1][0] + kM[1][1] + kM[1][2],
                                 kM[2][0] + kM[2][1] + kM[2][2]};
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(matrix[r * 3] * white[0] + matrix[r * 3 + 1] * white[1] + matrix[r * 3 + 2] * white[2], 1.0,
                        1e-9);
        for (int i = 0; i < g; ++i)
            for (int j = 0; j < g; ++j)
                for (int k = 0; k < g; ++k) {
                    const RGBColour& e = clut[(i * g + j) * g + k];
                    EXPECT_NEAR(e.R, i / 4.0, 1e-6) << variant;
                    EXPECT_NEAR(e.G, j / 4.0, 1e-6) << variant;
                    EXPECT_NEAR(e.B, k / 4.0, 1e-6) << variant;
                }
    }
    Algorithm unknown(7);
    double matrix[9], out[2] = {-1, -1};
    std::vector<double> in(4096);
    std::vector<RGBColour> clut(8);
    EXPECT_EQ(CalcB2A0TagData(5, s.patches.data(), s.measured.data(), 4096, 2, 2, matrix, in.data(), clut.data(), out),
              1);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(clut[7].R, 0);
    std::vector<XYZColour> a2b(8);
    EXPECT_EQ(CalcA2B0TagData(5, s.patches.data(), s.measured.data(), 2, 2, 2, matrix, in.data(), a2b.data(), out), 1);
}

TEST(IccTagData, GuardGridRing) {
    const auto s = measure(2, 2.2);
    C3D grid;
    grid.resize(4, 4, 4);
    matrixtmp<double> identity(3, 3);
    for (int i = 0; i < 3; ++i)
        identity(i, i) = 0.01;
    CreateTmpB2A(2, s.patches.data(), identity, 1.0, s.measured.data(), &grid);
    EXPECT_EQ(grid.Rin(3, 3, 3), 2.0);
    EXPECT_EQ(grid.Rout(3, 3, 3), grid.Rout(2, 2, 2));
    EXPECT_EQ(grid.Rin(0, 0, 3), -1.0);
    EXPECT_EQ(grid.Bin(0, 0, 3), 2.0);
    EXPECT_EQ(grid.Gout(0, 0, 3), grid.Gout(1, 1, 2));
    EXPECT_EQ(grid.Rin(1, 2, 0), grid.Rin(1, 2, 1));
}

} // namespace
