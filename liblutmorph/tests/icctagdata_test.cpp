// ICC LUT tag data from measured patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include <lcms2.h>

#include "MatrixTmp.h"
#include "lutmorph_internal.h"
#include "search_fixtures.h"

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
        // The input curve is read through the 16-bit XYZ encoding, whose top is 1 + 32767/32768,
        // so its entries stand 0.03% off the power they were sampled at, and the entries with it.
        for (int i = 0; i < g; ++i)
            for (int j = 0; j < g; ++j)
                for (int k = 0; k < g; ++k) {
                    const RGBColour& e = clut[(i * g + j) * g + k];
                    EXPECT_NEAR(e.R, i / 4.0, 1e-4) << variant;
                    EXPECT_NEAR(e.G, j / 4.0, 1e-4) << variant;
                    EXPECT_NEAR(e.B, k / 4.0, 1e-4) << variant;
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

// An HLG display (inverse OETF, then the OOTF with system gamma 1.2) on the primaries above,
// its black lifted by k: the backward table's guard grid is strongly curved there.
XYZColour hlgDisplay(const RGBColour& p, double k) {
    auto inverseOetf = [](double e) {
        const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
        return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
    };
    double e[3] = {inverseOetf(p.R / 255), inverseOetf(p.G / 255), inverseOetf(p.B / 255)};
    for (double& v : e)
        v = v * (1 - k) + k;
    const double ys = 0.2627 * e[0] + 0.678 * e[1] + 0.0593 * e[2];
    RGBColour linear{e[0] * std::pow(ys, 0.2), e[1] * std::pow(ys, 0.2), e[2] * std::pow(ys, 0.2)};
    XYZColour out{0, 0, 0, 0, 0};
    const double v[3] = {linear.R, linear.G, linear.B};
    out.X = kM[0][0] * v[0] + kM[0][1] * v[1] + kM[0][2] * v[2];
    out.Y = kM[1][0] * v[0] + kM[1][1] * v[1] + kM[1][2] * v[2];
    out.Z = kM[2][0] * v[0] + kM[2][1] * v[1] + kM[2][2] * v[2];
    return out;
}

// Every backward-table entry whose target some unit box of the guard grid holds is the colour
// of one such box: of the box the search chooses where it finds one, never of a larger box
// when the search's descent misses the holders (as it does here for a few targets near the
// corners).
TEST(IccTagData, BackwardEntriesComeFromABoxThatHoldsTheTarget) {
    const int n = 9, g = 9;
    const int grid[3] = {n, n, n};
    PatchSet s;
    s.patches.resize(static_cast<std::size_t>(n) * n * n);
    ASSERT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(grid, s.patches.data()), 0u);
    for (const auto& p : s.patches)
        s.measured.push_back(hlgDisplay(p, 0.001));
    C3D lut;
    lut.resize(n, n, n);
    for (int p = 0; p < n * n * n; ++p) {
        const int i = p / (n * n), j = p / n % n, k = p % n;
        lut.Rin(i, j, k) = s.patches[p].R, lut.Gin(i, j, k) = s.patches[p].G, lut.Bin(i, j, k) = s.patches[p].B;
        lut.Rout(i, j, k) = s.measured[p].X, lut.Gout(i, j, k) = s.measured[p].Y, lut.Bout(i, j, k) = s.measured[p].Z;
    }
    matrixtmp<double> m(3, 3), inverse(3, 3);
    GetB2AMatrix2(n, &lut, m, inverse);

    for (int algorithm : {0, 1}) {
        Algorithm use(algorithm);
        const SearchFunction search = algorithm == 0 ? f1v3 : f1v4;
        double matrix[9], out[2];
        std::vector<double> in(4096);
        std::vector<RGBColour> clut(g * g * g);
        ASSERT_EQ(CalcB2A0TagDataSearched(n, s.patches.data(), s.measured.data(), 4096, g, 2, matrix, in.data(),
                                          clut.data(), out),
                  0);
        // The guard grid as the table computation builds it, through the table's input curve.
        C3D guard;
        guard.resize(n + 2, n + 2, n + 2);
        CreateTmpB2A(n, s.patches.data(), inverse, GetB2AGamma(n, &lut), s.measured.data(), &guard, in.data(), 4096);
        const UnitBoxes boxes(guard);
        int held = 0, several = 0;
        for (int i = 0; i < g; ++i)
            for (int j = 0; j < g; ++j)
                for (int k = 0; k < g; ++k) {
                    if (i + j + k == 0)
                        continue;
                    const _tagCIEColour t{i / 8.0, j / 8.0, k / 8.0};
                    const std::vector<_tagCIEColour> holders = boxes.colours(t);
                    if (holders.empty())
                        continue;
                    ++held;
                    several += holders.size() > 1;
                    const RGBColour& e = clut[(i * g + j) * g + k];
                    _tagCIEColour chosen;
                    if (unitStepSearch(search, chosen, t, guard)) {
                        // The search's own choice, to the last bit.
                        EXPECT_EQ(e.R, chosen.c1 / 255);
                        EXPECT_EQ(e.G, chosen.c2 / 255);
                        EXPECT_EQ(e.B, chosen.c3 / 255);
                    }
                    EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                                            [&](const _tagCIEColour& h) {
                                                return e.R == h.c1 / 255 && e.G == h.c2 / 255 && e.B == h.c3 / 255;
                                            }))
                        << "algorithm " << algorithm << " target " << i << " " << j << " " << k << ": " << e.R * 255
                        << " " << e.G * 255 << " " << e.B * 255;
                }
        EXPECT_GT(held, 600);
        EXPECT_GT(several, 0);
    }
}

// The device-to-PCS and PCS-to-device tables as Little CMS reads them from a lut16 tag pair.
struct TablePair {
    cmsPipeline* forward = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipeline* backward = cmsPipelineAlloc(nullptr, 3, 3);
    TablePair(int g, const std::vector<XYZColour>& a2b, const double matrix[9], const std::vector<double>& inCurve,
              const std::vector<RGBColour>& b2a) {
        const auto word = [](double v) { return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
        std::vector<cmsUInt16Number> table;
        for (const XYZColour& c : a2b)
            for (double v : {c.X, c.Y, c.Z})
                table.push_back(word(v * 32768 / 65535)); // the lut16 XYZ encoding
        cmsPipelineInsertStage(forward, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 3, 3, table.data()));
        cmsPipelineInsertStage(backward, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, nullptr));
        std::vector<cmsUInt16Number> curve;
        for (double v : inCurve)
            curve.push_back(word(v));
        cmsToneCurve* one = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(curve.size()), curve.data());
        cmsToneCurve* curves[3] = {one, one, one};
        cmsPipelineInsertStage(backward, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
        cmsFreeToneCurve(one);
        table.clear();
        for (const RGBColour& c : b2a)
            for (double v : {c.R, c.G, c.B})
                table.push_back(word(v));
        cmsPipelineInsertStage(backward, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 3, 3, table.data()));
    }
    ~TablePair() {
        cmsPipelineFree(forward);
        cmsPipelineFree(backward);
    }
    // Each channel's error, in 8-bit codes, of a device colour sent forward and back.
    std::array<double, 3> roundTrip(const float in[3]) const {
        float xyz[3], back[3];
        cmsPipelineEvalFloat(in, xyz, forward);
        cmsPipelineEvalFloat(xyz, back, backward);
        std::array<double, 3> e{};
        for (int c = 0; c < 3; ++c)
            e[c] = std::fabs(static_cast<double>(back[c]) - in[c]) * 255;
        return e;
    }
};

// Where the gamut surface of a display crosses the backward table's cells (an HLG display's
// faces are curved), the entries of those cells are refitted, judged by Little CMS: colours on a
// full-signal face come back less short of full signal than from the bare search, the worst
// colour with every channel at 0.1 or more comes back no worse, and every entry away from the
// surface keeps the search's colour to the bit. A display whose faces lie on the table's planes
// keeps every entry. Black comes back as black.
TEST(IccTagData, BackwardEntriesAtTheGamutSurfaceAreFittedToTheRoundTrip) {
    const int n = 17, g = 17;
    const int grid[3] = {n, n, n};
    for (bool hlg : {true, false}) {
        SCOPED_TRACE(hlg ? "HLG display" : "power display");
        PatchSet s;
        s.patches.resize(static_cast<std::size_t>(n) * n * n);
        ASSERT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(grid, s.patches.data()), 0u);
        for (const auto& p : s.patches) {
            // The HLG display's black is lifted, as a reflected black lifts it.
            XYZColour c = hlg ? hlgDisplay(p, 0.001) : powerDisplay(p, 2.2);
            c.X /= 95.05, c.Y /= 95.05, c.Z /= 95.05; // white at Y = 1 and below the encoding's top
            s.measured.push_back(c);
        }
        double a2bMatrix[9], a2bIn[2], a2bOut[2], matrix[9], out[2];
        std::vector<XYZColour> a2b(static_cast<std::size_t>(g) * g * g);
        ASSERT_EQ(CalcA2B0TagData(n, s.patches.data(), s.measured.data(), 2, g, 2, a2bMatrix, a2bIn, a2b.data(), a2bOut),
                  0);
        std::vector<double> in(4096);
        std::vector<RGBColour> searched(a2b.size()), fitted(a2b.size());
        ASSERT_EQ(CalcB2A0TagDataSearched(n, s.patches.data(), s.measured.data(), 4096, g, 2, matrix, in.data(),
                                          searched.data(), out),
                  0);
        ASSERT_EQ(CalcB2A0TagData(n, s.patches.data(), s.measured.data(), 4096, g, 2, matrix, in.data(), fitted.data(),
                                  out),
                  0);

        int changed = 0;
        for (int i = 0; i < g; ++i)
            for (int j = 0; j < g; ++j)
                for (int k = 0; k < g; ++k) {
                    const std::size_t at = (static_cast<std::size_t>(i) * g + j) * g + k;
                    const RGBColour &a = searched[at], &b = fitted[at];
                    const double was[3] = {a.R, a.G, a.B}, is[3] = {b.R, b.G, b.B};
                    for (int c = 0; c < 3; ++c) {
                        if (was[c] == is[c])
                            continue;
                        ++changed;
                        EXPECT_TRUE(is[c] >= 0 && is[c] <= 1) << is[c];
                        // Only the corners of cells with an entry that holds this channel at a
                        // limit change.
                        bool nearLimit = false;
                        for (int d = 0; d < 27; ++d) {
                            const int ni = i + d / 9 - 1, nj = j + d / 3 % 3 - 1, nk = k + d % 3 - 1;
                            if (ni < 0 || nj < 0 || nk < 0 || ni >= g || nj >= g || nk >= g)
                                continue;
                            const RGBColour& n = searched[(static_cast<std::size_t>(ni) * g + nj) * g + nk];
                            const double v = c == 0 ? n.R : c == 1 ? n.G : n.B;
                            nearLimit = nearLimit || v <= 1e-9 || v >= 1 - 1e-9;
                        }
                        EXPECT_TRUE(nearLimit) << i << " " << j << " " << k << " channel " << c;
                    }
                }
        if (!hlg) {
            EXPECT_EQ(changed, 0);
            continue;
        }
        EXPECT_GT(changed, 0);

        const TablePair before(g, a2b, matrix, in, searched), after(g, a2b, matrix, in, fitted);
        // Colours with every channel at 0.1 or more, and on each full-signal face the error of
        // the channel at full signal.
        double worstBefore = 0, worstAfter = 0, shortBefore = 0, shortAfter = 0;
        for (int r = 26; r <= 255; r += 5)
            for (int gr = 26; gr <= 255; gr += 5)
                for (int b = 26; b <= 260; b += 5) {
                    const float c[3] = {r / 255.0f, gr / 255.0f, std::min(b, 255) / 255.0f};
                    for (int turn = 0; turn < 3; ++turn) {
                        // The same colours with full signal on red, on green, on blue.
                        const float t[3] = {c[(3 - turn) % 3], c[(4 - turn) % 3], c[(5 - turn) % 3]};
                        const std::array<double, 3> e0 = before.roundTrip(t), e1 = after.roundTrip(t);
                        worstBefore = std::max({worstBefore, e0[0], e0[1], e0[2]});
                        worstAfter = std::max({worstAfter, e1[0], e1[1], e1[2]});
                        if (b > 255) {
                            shortBefore = std::max(shortBefore, e0[(2 + turn) % 3]);
                            shortAfter = std::max(shortAfter, e1[(2 + turn) % 3]);
                        }
                    }
                }
        const float black[3] = {0, 0, 0};
        const std::array<double, 3> e = after.roundTrip(black), e0 = before.roundTrip(black);
        std::cout << "black: " << std::max({e0[0], e0[1], e0[2]}) << " -> " << std::max({e[0], e[1], e[2]}) << " codes\n";
        EXPECT_LT(std::max({e[0], e[1], e[2]}), 0.01);
        std::cout << "full-signal channel on its face: worst " << shortBefore << " -> " << shortAfter
                  << " codes; every channel at 0.1 or more: worst " << worstBefore << " -> " << worstAfter << "\n";
        EXPECT_LT(shortAfter, shortBefore - 0.5);
        EXPECT_LE(worstAfter, worstBefore + 1e-9);
    }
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
