// Device-emulation patch lists: counts, order and the choice of list type.
#include <gtest/gtest.h>

#include "lutmorph_internal.h"

namespace {

// Sets the library's process-wide patch interval for one scope. The destructor runs even when a
// failed ASSERT leaves the test early, so later tests don't inherit the setting. It goes back to
// WHOLESTEP, not to the value found before, so these scopes must not be nested.
struct Interval {
    explicit Interval(LIBLUTMORPH_3DLUT_PATCHINTERVAL v) { LIBLUTMORPH_Set3DLUTPatchInterval(v); }
    ~Interval() { LIBLUTMORPH_Set3DLUTPatchInterval(LIBLUTMORPH_3DLUT_PATCHINTERVAL_WHOLESTEP); }
};

// Asks for the count first and then fills a buffer of exactly that size, so a count that disagrees
// with the list shows up as a refusal. The checks are EXPECT because gtest's ASSERT needs a
// function returning void. The -1 fill matches no real level, so an entry left unwritten cannot
// pass.
std::vector<RGBColour> list(int n, LIBLUTMORPH_PATCHLISTTYPE type) {
    const int grid[3] = {n, n, n};
    int count = 0;
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetNumPatch(grid, type, &count), 0u);
    std::vector<RGBColour> patches(count, RGBColour{-1, -1, -1});
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList(grid, type, patches.data(), count), 0u);
    return patches;
}

bool same(const RGBColour& p, double r, double g, double b) { return p.R == r && p.G == g && p.B == b; }

// Steps are whole codes and differ by at most one: 10 levels take 28 six times and then 29 three
// times (168 + 87 = 255), while 7 levels take 43 three times and then 42 three times (129 + 126 =
// 255).
TEST(PatchLists, LevelRuleExamples) {
    struct Case {
        int n;
        std::vector<int> levels;
    } cases[] = {{10, {0, 28, 56, 84, 112, 140, 168, 197, 226, 255}}, {7, {0, 43, 86, 129, 171, 213, 255}}};
    for (const auto& c : cases)
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_Get3DLUTINDEX(c.n, i), c.levels[i]) << c.n << " " << i;
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_Get3DLUTINDEX(33, 32), 255);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_Get3DLUTINDEX(17, 15), 240);
}

TEST(PatchLists, CountsAndOrderOfEveryType) {
    // For 33 levels, 35937 is 33³, 225 is 7 ramps of 32 non-black levels plus black, and 4913 is
    // 17³, every second level. The two MATRIX_GAMMA lists keep their size whatever the grid.
    struct Case {
        LIBLUTMORPH_PATCHLISTTYPE type;
        int count33;
        int count2;
    } cases[] = {{STANDARDFOR3DLUT, 35937, 8}, {COLORMODEL_A, 225, 8}, {COLORMODEL_B, 3170, 8},
                 {INTERPOLATE, 4913, 8},       {MATRIX_GAMMA_GRAY, 12, 12}, {MATRIX_GAMMA_RGB, 26, 26}};
    for (const auto& c : cases) {
        EXPECT_EQ(list(33, c.type).size(), static_cast<size_t>(c.count33)) << c.type;
        EXPECT_EQ(list(2, c.type).size(), static_cast<size_t>(c.count2)) << c.type;
    }
    const auto standard = list(33, STANDARDFOR3DLUT);
    // Blue runs fastest, then green, then red, so index 33 is the first step of green.
    EXPECT_TRUE(same(standard[1], 0, 0, 8));
    EXPECT_TRUE(same(standard[32], 0, 0, 255));
    EXPECT_TRUE(same(standard[33], 0, 8, 0));
    EXPECT_TRUE(same(standard.back(), 255, 255, 255));
    EXPECT_TRUE(same(list(33, COLORMODEL_B).back(), 255, 255, 255));
    EXPECT_TRUE(same(list(33, INTERPOLATE)[1], 0, 0, 16));
    const auto gray = list(9, MATRIX_GAMMA_GRAY);
    EXPECT_TRUE(same(gray[3], 0, 0, 0));
    EXPECT_TRUE(same(gray[11], 255, 255, 255));
    {
        Interval rounded(LIBLUTMORPH_3DLUT_PATCHINTERVAL_ROUNDED);
        // 17 * 255 / 32 is 135.47, which rounds to 135; whole steps of 8 would give 136.
        EXPECT_EQ(list(33, STANDARDFOR3DLUT)[17].B, 135);
        // Colour model A on 9 rounded levels is the ahead-measure list.
        const auto a9 = list(9, COLORMODEL_A);
        std::vector<RGBColour> ahead(57);
        ASSERT_EQ(LIBLUTMORPH_DevEmu_GetAheadMeasurePatchList(ahead.data(), 57), 0u);
        for (int i = 0; i < 57; ++i)
            EXPECT_TRUE(same(a9[i], ahead[i].R, ahead[i].G, ahead[i].B)) << i;
    }
    std::vector<RGBColour> tone(154);
    ASSERT_EQ(LIBLUTMORPH_DevEmu_GetToneMeasurePatchList(tone.data(), 154), 0u);
    EXPECT_TRUE(same(tone[9], 255, 255, 255));
    EXPECT_TRUE(same(tone[10], 208, 0, 0));
    EXPECT_TRUE(same(tone[153], 0, 0, 255));
}

TEST(PatchLists, Refusals) {
    const int uneven[3] = {9, 9, 8}, one[3] = {1, 1, 1}, negative[3] = {-1, -1, -1}, nine[3] = {9, 9, 9};
    // 77 is a marker: uneven sizes reset the count to 0, whereas a negative size leaves it
    // untouched.
    int count = 77;
    RGBColour buffer[800];
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetNumPatch(uneven, STANDARDFOR3DLUT, &count), 0x80000001u);
    EXPECT_EQ(count, 0);
    count = 77;
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetNumPatch(negative, COLORMODEL_A, &count), 0x80000001u);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetNumPatch(nine, static_cast<LIBLUTMORPH_PATCHLISTTYPE>(6), &count), 0x80000000u);
    // Nine levels need 729 patches, so a capacity of 728 is one short.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList(nine, STANDARDFOR3DLUT, buffer, 728), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(one, buffer), 0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_COLORMODEL_A(uneven, buffer), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetNumPatch_MATRIX_GAMMA_GRAY(0, &count), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetAheadMeasurePatchList(buffer, 56), 0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetNumPatch(nullptr, STANDARDFOR3DLUT, &count), 0x80000001u);
    // Stays last, since the unknown interval holds until the end of the test.
    Interval unknown(static_cast<LIBLUTMORPH_3DLUT_PATCHINTERVAL>(5));
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(nine, buffer), 0x80000000u);
}

// Ahead-measure results of a display whose secondaries are e times off their sum.
std::vector<XYZColour> aheadResults(double e) {
    // Entry 0 is black; ramp r at step k sits at 1 + r * 8 + k - 1, so the seventh ramp ends at
    // 56. The 0.5 of black is added to every entry, so the sums hold only once it is subtracted.
    std::vector<XYZColour> r(57, XYZColour{0, 0, 0, 0, 0});
    r[0].Y = 0.5;
    for (int k = 1; k <= 8; ++k) {
        const double R = 10 * k, G = 20 * k, B = 5 * k;
        const double ys[7] = {R, G, B, (G + B) * (1 + e), (R + B) * (1 + e), (R + G) * (1 + e), (R + G + B) * (1 + e)};
        for (int ramp = 0; ramp < 7; ++ramp)
            r[1 + ramp * 8 + k - 1].Y = ys[ramp] + 0.5;
    }
    return r;
}

TEST(PatchLists, TypeFromAheadMeasurement) {
    // Default thresholds 0.03 and 0.05 (the test runs without a parameter file).
    struct Case {
        // 0 lies below both thresholds, 0.04 between them and 0.2 above both, one case for each
        // outcome.
        double e;
        LIBLUTMORPH_PATCHLISTTYPE type;
    } cases[] = {{0, MATRIX_GAMMA_RGB}, {0.04, COLORMODEL_B}, {0.2, INTERPOLATE}};
    for (const auto& c : cases) {
        // Starts as a type that no case expects, so an output left unset fails.
        LIBLUTMORPH_PATCHLISTTYPE type = STANDARDFOR3DLUT;
        ASSERT_EQ(LIBLUTMORPH_DevEmu_GetPatchListType(aheadResults(c.e).data(), 57, &type), 0u);
        EXPECT_EQ(type, c.type) << c.e;
    }
}

} // namespace
