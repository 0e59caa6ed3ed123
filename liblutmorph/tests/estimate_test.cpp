// Device-emulation 3D LUT estimation from the results of each patch-list type.
#include <gtest/gtest.h>

#include <cmath>

#include "lutmorph_internal.h"

namespace {

// An additive display: X, Y and Z are sums of one curve per channel.
XYZColour additive(const RGBColour& p) {
    // Each channel has its own exponent, so estimates that mixed up two channels would not match.
    // The constants 0.2, 0.2 and 0.3 are the black level: patch (0, 0, 0) measures as them, and a
    // model that adds up single-channel results has to count them once, not three times.
    const double r = std::pow(p.R / 255, 2.2), g = std::pow(p.G / 255, 2.0), b = std::pow(p.B / 255, 2.4);
    return XYZColour{41 * r + 36 * g + 18 * b + 0.2, 21 * r + 72 * g + 7 * b + 0.2, 2 * r + 12 * g + 95 * b + 0.3, 0, 0};
}

// Sizes the buffer by asking for the patch count first, then fills it and runs the display on each
// patch. Results keep the order of the patch list, which is how the estimator matches them to
// nodes. The checks are EXPECT rather than ASSERT because ASSERT can't be used in a function that
// returns a value.
std::vector<XYZColour> measure(int n, LIBLUTMORPH_PATCHLISTTYPE type, XYZColour (*display)(const RGBColour&)) {
    const int grid[3] = {n, n, n};
    int count = 0;
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetNumPatch(grid, type, &count), 0u);
    std::vector<RGBColour> patches(count);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList(grid, type, patches.data(), count), 0u);
    std::vector<XYZColour> results(count);
    for (int i = 0; i < count; ++i)
        results[i] = display(patches[i]);
    return results;
}

std::vector<XYZColour> estimate(int n, LIBLUTMORPH_PATCHLISTTYPE type, const std::vector<XYZColour>& results,
                                OxError expected = 0) {
    const int grid[3] = {n, n, n};
    // The display never yields -7, so a node the estimator leaves unwritten stands out in a later
    // comparison.
    std::vector<XYZColour> lut(static_cast<size_t>(n) * n * n, XYZColour{-7, -7, -7, 0, 0});
    int status = -1, nodes = -1;
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT(grid, type, results.data(), static_cast<int>(results.size()), &status,
                                               lut.data(), &nodes),
              expected);
    // On an expected refusal only the return code is checked; status and node count are left open.
    if (expected == 0) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(nodes, n * n * n);
    }
    return lut;
}

TEST(Estimate, ColourModelsReproduceAnAdditiveDisplay) {
    const int n = 9;
    // The standard list for 9 levels has 729 patches, one per node, so its table is the reference
    // for the two models, which must rebuild the nodes from their own lists.
    const auto full = estimate(n, STANDARDFOR3DLUT, measure(n, STANDARDFOR3DLUT, additive));
    for (LIBLUTMORPH_PATCHLISTTYPE type : {COLORMODEL_A, COLORMODEL_B}) {
        const auto lut = estimate(n, type, measure(n, type, additive));
        for (size_t i = 0; i < full.size(); ++i) {
            EXPECT_NEAR(lut[i].X, full[i].X, 1e-9) << type << " node " << i;
            EXPECT_NEAR(lut[i].Y, full[i].Y, 1e-9) << type << " node " << i;
            EXPECT_NEAR(lut[i].Z, full[i].Z, 1e-9) << type << " node " << i;
        }
    }
}

TEST(Estimate, ModelBTakesTheMeasuredWhiteAndClampsAtZero) {
    const int n = 3;
    auto results = measure(n, COLORMODEL_B, additive);
    results.back().Y = 500;       // a white brighter than the faces add up to
    results[1].X = -40;           // a face node measured below zero
    const auto lut = estimate(n, COLORMODEL_B, results);
    // The expected 500 is exact: the last node takes the last result as it stands, not a sum of
    // the other measurements.
    EXPECT_EQ(lut.back().Y, 500);
    EXPECT_EQ(lut[1].X, 0);
    for (const auto& c : lut)
        EXPECT_GE(c.X, 0);
}

TEST(Estimate, InterpolationKeepsTheMeasuredNodes) {
    const auto half = measure(33, INTERPOLATE, additive);
    ASSERT_EQ(half.size(), 4913u);
    const auto lut = estimate(33, INTERPOLATE, half);
    for (int i = 0; i < 17; i += 4)
        for (int j = 0; j < 17; j += 3)
            for (int k = 0; k < 17; k += 5) {
                // Measured level i is table level 2i: 17 levels cover 33, and i = 16 lands on the
                // last one, 32. Red varies slowest and blue fastest in both arrays.
                const XYZColour& want = half[(i * 17 + j) * 17 + k];
                const XYZColour& got = lut[((2 * i) * 33 + 2 * j) * 33 + 2 * k];
                EXPECT_NEAR(got.X, want.X, 1e-9);
                EXPECT_NEAR(got.Z, want.Z, 1e-9);
            }
    // Between the nodes the cubic follows the smooth display closely.
    const XYZColour mid = lut[(17 * 33 + 9) * 33 + 31];
    // Node (17, 9, 31) at 8 codes per level is (136, 72, 248). All three indices are odd, so this
    // node was not measured on any axis.
    const XYZColour truth = additive(RGBColour{136, 72, 248});
    EXPECT_NEAR(mid.Y, truth.Y, 0.05 * truth.Y);
    // Sixteen levels are measured in full and copied.
    const auto sixteen = measure(16, INTERPOLATE, additive);
    // With equal sizes, result and node share an index, so 1234, node (4, 13, 2), must match
    // exactly.
    const auto copied = estimate(16, INTERPOLATE, sixteen);
    EXPECT_EQ(copied[1234].Y, sixteen[1234].Y);
}

TEST(Estimate, Refusals) {
    const auto results = measure(9, STANDARDFOR3DLUT, additive);
    // The patch list for this type can be had, since measure() succeeds, but a table can't be
    // estimated from it.
    estimate(9, MATRIX_GAMMA_GRAY, measure(9, MATRIX_GAMMA_GRAY, additive), 0x80000016);
    std::vector<XYZColour> shortList(results.begin(), results.end() - 1);
    estimate(9, STANDARDFOR3DLUT, shortList, 0x80000001);
    const int grid[3] = {9, 9, 9}, uneven[3] = {9, 9, 8};
    int status, nodes;
    // A null table is accepted, while null results are refused.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT(grid, STANDARDFOR3DLUT, results.data(), 729, &status, nullptr, &nodes), 0u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT(grid, STANDARDFOR3DLUT, nullptr, 729, &status, nullptr, &nodes),
              0x80000001u);
    std::vector<XYZColour> lut(729);
    // The two models answer an uneven grid with different codes, and model A uses a different code
    // again for a wrong result count on an even grid. Callers can't read one cause from the code
    // alone.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_A(uneven, results.data(), 57, lut.data()), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_B(uneven, results.data(), 194, lut.data()), 0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_A(grid, results.data(), 20, lut.data()), 0x80000000u);
    const int zero[3] = {0, 0, 0};
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_B(zero, results.data(), 2, lut.data()), 0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_Estimate3DLUT_INTERPOLATE(grid, results.data(), 100, lut.data()), 0x80000001u);
}

} // namespace
