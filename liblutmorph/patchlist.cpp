// Device emulation: which patches to measure, how many, and in which order. Later steps find
// each result by its position, so the order is part of the interface.
#include <cmath>

#include "lutmorph_internal.h"

namespace {

// This must equal what the ahead list writes: nine red levels including black, then six ramps of
// eight, 9 + 6 * 8 = 57.
constexpr int kAheadCount = 57;
// Ten whites and 48 codes (208 to 255) for each of three channels: 10 + 3 * 48 = 154.
constexpr int kToneCount = 154;
constexpr int kMatrixStep = 32;

// Appends one patch and moves the index on. There is no bounds check, so the caller's array must
// hold the number of patches that the matching count function reports.
void put(RGBColour* p, int& at, double r, double g, double b) { p[at++] = RGBColour{r, g, b}; }

// Nine levels from 0 to 255 in steps of 31.875, rounded half up: 0, 32, 64, 96, 128, 159, 191,
// 223, 255.
int aheadLevel(int i) { return static_cast<int>(i * 31.875 + 0.5); }

// Level i of an n-level axis under the current interval rule; -1 for an unknown rule.
int level(int n, int i) {
    // Both rules divide by n - 1, so n must be at least 2; the list builders turn smaller grids
    // away before they come here.
    if (g_3DLUTPatchInterval == LIBLUTMORPH_3DLUT_PATCHINTERVAL_ROUNDED)
        return static_cast<int>(255.0 / (n - 1) * i + 0.5);
    if (g_3DLUTPatchInterval == LIBLUTMORPH_3DLUT_PATCHINTERVAL_WHOLESTEP)
        return LIBLUTMORPH_DevEmu_GetPatchList_Get3DLUTINDEX(n, i);
    return -1;
}

// The builders ask this before they write, so an unknown rule fails with the patch array untouched
// instead of putting -1 levels into it.
bool knownInterval() {
    return g_3DLUTPatchInterval == LIBLUTMORPH_3DLUT_PATCHINTERVAL_ROUNDED ||
           g_3DLUTPatchInterval == LIBLUTMORPH_3DLUT_PATCHINTERVAL_WHOLESTEP;
}

// Counts of values 0, s, 2s, ... that do not exceed s + 254.
int matrixValues(int step) { return (step + 254) / step + 1; }

// Shared by the four grid-based counts, which differ only in the formula. A null pointer, a
// negative size or a count too large leaves *count as it was; unequal axes set it to 0, and all of
// these return kBadArgument.
OxError gridCount(const int* grid, int* count, long long (*formula)(long long)) {
    if (grid == nullptr || count == nullptr)
        return lutmorph::kBadArgument;
    if (grid[0] < 0 || grid[1] < 0 || grid[2] < 0)
        return lutmorph::kBadArgument;
    if (grid[0] != grid[1] || grid[0] != grid[2]) {
        *count = 0;
        return lutmorph::kBadArgument;
    }
    // The formula works in 64 bits so that a count beyond int is seen before the cast: 1290 nodes
    // per axis still fit, while 1291 give 2151685171 and are refused.
    const long long c = formula(grid[0]);
    if (c > 0x7FFFFFFF)
        return lutmorph::kBadArgument;
    *count = static_cast<int>(c);
    return lutmorph::kOk;
}

long long standardCount(long long n) { return n * n * n; }
// One ramp of n levels with black in it and six ramps of n - 1 without: n + 6 * (n - 1). For n = 9
// that is 57, the size of the ahead list.
long long modelACount(long long n) { return 7 * n - 6; }
// The nodes with at least one zero index, n^3 - (n - 1)^3 = 3n^2 - 3n + 1, plus the white corner.
// For n = 3 that is 19 + 1 = 20.
long long modelBCount(long long n) { return 3 * n * n - 3 * n + 2; }
// Above 16 nodes the axis is halved, an odd one so that both ends stay: 17 gives 9 and so 729
// patches, 32 gives 16. The thinning in the INTERPOLATE list must follow the same rule, or the
// count check in GetPatchList no longer matches what is written.
long long interpolateCount(long long n) {
    const long long m = n <= 16 ? n : (n % 2 ? (n + 1) / 2 : n / 2);
    return m * m * m;
}

// Writes the full grid with blue running fastest, so node (i, j, k) stands at (i * ng + j) * nb +
// k. An empty red axis is a success that writes nothing; an axis of one node fails because no
// interval can be formed.
OxError standardList(int nr, int ng, int nb, RGBColour* patches) {
    if (nr <= 0)
        return lutmorph::kOk;
    if (nr == 1)
        return lutmorph::kFailed;
    if (!knownInterval())
        return lutmorph::kFailed;
    for (int n : {nr, ng, nb})
        if (n < 2)
            return lutmorph::kFailed;
    int at = 0;
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < ng; ++j)
            for (int k = 0; k < nb; ++k) {
                const int r = level(nr, i), g = level(ng, j), b = level(nb, k);
                // A negative level is how level() reports an unknown interval rule.
                if (r < 0 || g < 0 || b < 0)
                    return lutmorph::kFailed;
                put(patches, at, r, g, b);
            }
    return lutmorph::kOk;
}

} // namespace

// Spaces n levels by one whole-number step and spreads the rounding remainder over the last
// intervals, so that the last node lands on 255. Needs n of at least 2.
int LIBLUTMORPH_DevEmu_GetPatchList_Get3DLUTINDEX(int n, int i) {
    if (i > n)
        return 255;
    if (i < 0)
        return 0;
    const int step = static_cast<int>(255.0 / (n - 1) + 0.5);
    // How far n - 1 whole steps overshoot (positive) or miss (negative) 255; that many intervals
    // at the end become one code shorter or longer.
    const int over = (n - 1) * step - 255;
    int l = i * step;
    // With n = 14 the step is 20 and the overshoot 5: from i = 9 on the intervals are 19 wide,
    // giving 160, 179, 198, 217, 236, 255.
    if (over >= 0 && i >= n - over)
        l = i * step - (i - (n - over)) - 1;
    else if (over < 0 && i >= n + over)
        l = i * step + (i - (n + over)) + 1;
    // With n = 10 the step is 28 and the remainder -3: the levels run 0, 28, ... 168 and then 197,
    // 226, 255, the last three intervals being 29 wide.
    return l;
}

OxError LIBLUTMORPH_DevEmu_GetNumAheadMeasurePatch(int* count) {
    if (count == nullptr)
        return lutmorph::kBadArgument;
    *count = kAheadCount;
    return lutmorph::kOk;
}

// Black and the red ramp come first, then green, blue, cyan, magenta, yellow and grey, eight
// patches each. GetPatchListType finds its measurements by exactly this layout, so the two must
// change together.
OxError LIBLUTMORPH_DevEmu_GetAheadMeasurePatchList(RGBColour* patches, int count) {
    if (patches == nullptr)
        return lutmorph::kBadArgument;
    if (count != kAheadCount)
        return lutmorph::kFailed;
    int at = 0;
    for (int i = 0; i <= 8; ++i)
        put(patches, at, aheadLevel(i), 0, 0);
    // Each row switches channels on or off for one ramp. These ramps start at level 1 because
    // black is already at position 0.
    const int ramps[6][3] = {{0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    for (const auto& ramp : ramps)
        for (int i = 1; i <= 8; ++i)
            put(patches, at, ramp[0] * aheadLevel(i), ramp[1] * aheadLevel(i), ramp[2] * aheadLevel(i));
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_GetNumToneMeasurePatch(int* count) {
    if (count == nullptr)
        return lutmorph::kBadArgument;
    *count = kToneCount;
    return lutmorph::kOk;
}

// Ten whites at positions 0 to 9, then codes 208 to 255 of red (10 to 57), green (58 to 105) and
// blue (106 to 153). The tone-feature reading from an ICC profile rebuilds these positions by
// arithmetic.
OxError LIBLUTMORPH_DevEmu_GetToneMeasurePatchList(RGBColour* patches, int count) {
    if (patches == nullptr)
        return lutmorph::kBadArgument;
    if (count != kToneCount)
        return lutmorph::kFailed;
    int at = 0;
    for (int i = 0; i < 10; ++i)
        put(patches, at, 255, 255, 255);
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 208; v <= 255; ++v)
            put(patches, at, ch == 0 ? v : 0, ch == 1 ? v : 0, ch == 2 ? v : 0);
    return lutmorph::kOk;
}

// Picks the patch list by how additive the display is: the luminance of each mixed ramp is
// compared with the sum of its primaries. The results must be in ahead-list order and hold all 57
// entries, since the count is not looked at.
OxError LIBLUTMORPH_DevEmu_GetPatchListType(const XYZColour* results, int /*count*/, LIBLUTMORPH_PATCHLISTTYPE* type) {
    if (results == nullptr || type == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // Black is taken off every reading, so that its luminance is not counted two or three
        // times in the sums. fmax turns a negative or not-a-number reading into 0.
        const double black = std::fmax(0.0, results[0].Y);
        // Ramps are 0 to 6 and k is 1 to 8; full white is ramp 6, k = 8, at position 1 + 48 + 7 =
        // 56.
        auto y = [&](int ramp, int k) { return std::fmax(0.0, results[1 + ramp * 8 + (k - 1)].Y - black); };
        // Relative error of the sum against the mixture: G + B = 80 against C = 100 gives 0.2. A
        // mixture no brighter than black counts as no error, which also avoids the division by
        // zero.
        auto term = [](double num, double den) { return den > 2.220446049250313e-16 ? std::fabs(1 - num / den) : 0.0; };
        double c = 0, m = 0, ye = 0, w = 0;
        for (int k = 1; k <= 8; ++k) {
            const double R = y(0, k), G = y(1, k), B = y(2, k), C = y(3, k), M = y(4, k), Y = y(5, k), W = y(6, k);
            c += term(G + B, C) * 0.125;
            m += term(R + B, M) * 0.125;
            ye += term(R + G, Y) * 0.125;
            w += term(R + G + B, W) * 0.125;
        }
        // The mean of four ramp averages, so every one of the 32 comparisons weighs 1/32.
        const double e = (c + m + ye + w) * 0.25;
        // The thresholds are tested in this order, so the first one must be the smaller for
        // COLORMODEL_B to be reachable. An error equal to a threshold falls to the next choice.
        const auto& param = LIBLUTMORPH_ManageParam::Instance();
        if (e < param.GetAdditiveMixtureErrorThreshold_00())
            *type = MATRIX_GAMMA_RGB;
        else if (e < param.GetAdditiveMixtureErrorThreshold_10())
            *type = COLORMODEL_B;
        else
            *type = INTERPOLATE;
        return lutmorph::kOk;
    });
}

OxError LIBLUTMORPH_DevEmu_GetNumPatch_STANDARDFOR3DLUT(const int* grid, int* count) {
    return gridCount(grid, count, standardCount);
}
OxError LIBLUTMORPH_DevEmu_GetNumPatch_COLORMODEL_A(const int* grid, int* count) {
    return gridCount(grid, count, modelACount);
}
OxError LIBLUTMORPH_DevEmu_GetNumPatch_COLORMODEL_B(const int* grid, int* count) {
    return gridCount(grid, count, modelBCount);
}
OxError LIBLUTMORPH_DevEmu_GetNumPatch_INTERPOLATE(const int* grid, int* count) {
    return gridCount(grid, count, interpolateCount);
}

// A step of 0 or less never advances through the values: it is a bad argument.
OxError LIBLUTMORPH_DevEmu_GetNumPatch_MATRIX_GAMMA_GRAY(int step, int* count) {
    // For step 32 the values are 0, 32, ... 256, nine of them; with the three primaries that makes
    // 12.
    if (count == nullptr || step <= 0)
        return lutmorph::kBadArgument;
    *count = matrixValues(step) + 3;
    return lutmorph::kOk;
}
OxError LIBLUTMORPH_DevEmu_GetNumPatch_MATRIX_GAMMA_RGB(int step, int* count) {
    // White, one ramp with black and two without: 1 + 9 + 8 + 8 = 26 for step 32.
    if (count == nullptr || step <= 0)
        return lutmorph::kBadArgument;
    *count = 3 * matrixValues(step) - 1;
    return lutmorph::kOk;
}

// The two matrix types ignore the grid, which may then be null, and use the fixed step.
// GetPatchList relies on this count, so both must pass the same step.
OxError LIBLUTMORPH_DevEmu_GetNumPatch(const int* grid, LIBLUTMORPH_PATCHLISTTYPE type, int* count) {
    switch (type) {
    case STANDARDFOR3DLUT:
        return LIBLUTMORPH_DevEmu_GetNumPatch_STANDARDFOR3DLUT(grid, count);
    case COLORMODEL_A:
        return LIBLUTMORPH_DevEmu_GetNumPatch_COLORMODEL_A(grid, count);
    case COLORMODEL_B:
        return LIBLUTMORPH_DevEmu_GetNumPatch_COLORMODEL_B(grid, count);
    case INTERPOLATE:
        return LIBLUTMORPH_DevEmu_GetNumPatch_INTERPOLATE(grid, count);
    case MATRIX_GAMMA_GRAY:
        return LIBLUTMORPH_DevEmu_GetNumPatch_MATRIX_GAMMA_GRAY(kMatrixStep, count);
    case MATRIX_GAMMA_RGB:
        return LIBLUTMORPH_DevEmu_GetNumPatch_MATRIX_GAMMA_RGB(kMatrixStep, count);
    default:
        return lutmorph::kFailed;
    }
}

OxError LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(const int* grid, RGBColour* patches) {
    if (grid == nullptr || patches == nullptr)
        return lutmorph::kBadArgument;
    return standardList(grid[0], grid[1], grid[2], patches);
}

// Same ramp order as the ahead list, but with the n levels of the grid on each ramp.
OxError LIBLUTMORPH_DevEmu_GetPatchList_COLORMODEL_A(const int* grid, RGBColour* patches) {
    if (grid == nullptr || patches == nullptr)
        return lutmorph::kBadArgument;
    if (grid[0] != grid[1] || grid[0] != grid[2])
        return lutmorph::kBadArgument;
    const int n = grid[0];
    if (n <= 0)
        return lutmorph::kOk;
    if (n == 1 || !knownInterval())
        return lutmorph::kFailed;
    int at = 0;
    for (int i = 0; i < n; ++i)
        put(patches, at, level(n, i), 0, 0);
    const int ramps[6][3] = {{0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    for (const auto& ramp : ramps)
        for (int i = 1; i < n; ++i) {
            const int l = level(n, i);
            put(patches, at, ramp[0] * l, ramp[1] * l, ramp[2] * l);
        }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_GetPatchList_COLORMODEL_B(const int* grid, RGBColour* patches) {
    if (grid == nullptr || patches == nullptr)
        return lutmorph::kBadArgument;
    if (grid[0] != grid[1] || grid[0] != grid[2])
        return lutmorph::kBadArgument;
    const int n = grid[0];
    if (n <= 0)
        return lutmorph::kOk;
    if (n == 1 || !knownInterval())
        return lutmorph::kFailed;
    int at = 0;
    // Walks the whole grid in standard order and keeps only the three faces that touch zero, plus
    // white. Positions therefore cannot be computed as for the full grid; a reader must repeat
    // this walk.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                if (i == 0 || j == 0 || k == 0)
                    put(patches, at, level(n, i), level(n, j), level(n, k));
                else if (i == n - 1 && j == n - 1 && k == n - 1)
                    put(patches, at, 255, 255, 255);
            }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_GetPatchList_INTERPOLATE(const int* grid, RGBColour* patches) {
    if (grid == nullptr || patches == nullptr)
        return lutmorph::kBadArgument;
    int g[3] = {grid[0], grid[1], grid[2]};
    // The red axis alone decides whether and how all three axes are thinned.
    if (g[0] > 16) {
        const bool odd = g[0] % 2 != 0;
        for (int& c : g)
            c = odd ? (c + 1) / 2 : c / 2;
    }
    return standardList(g[0], g[1], g[2], patches);
}

OxError LIBLUTMORPH_DevEmu_GetPatchList_MATRIX_GAMMA_GRAY(int step, RGBColour* patches) {
    if (patches == nullptr || step <= 0)
        return lutmorph::kBadArgument;
    int at = 0;
    // The full primaries stand at positions 0 to 2, before the grey ramp.
    put(patches, at, 255, 0, 0);
    put(patches, at, 0, 255, 0);
    put(patches, at, 0, 0, 255);
    // The bound step + 254 lets exactly one value of 255 or more through, and it is cut to 255.
    // Full white is thus reached once for any step: 32 ends with 224, 255 and 51 with 204, 255.
    for (int v = 0; v <= step + 254; v += step)
        put(patches, at, v > 255 ? 255 : v, v > 255 ? 255 : v, v > 255 ? 255 : v);
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_GetPatchList_MATRIX_GAMMA_RGB(int step, RGBColour* patches) {
    if (patches == nullptr || step <= 0)
        return lutmorph::kBadArgument;
    int at = 0;
    put(patches, at, 255, 255, 255);
    for (int ch = 0; ch < 3; ++ch)
        for (int v = ch == 0 ? 0 : step; v <= step + 254; v += step) {
            const int c = v > 255 ? 255 : v;
            put(patches, at, ch == 0 ? c : 0, ch == 1 ? c : 0, ch == 2 ? c : 0);
        }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_GetPatchList(const int* grid, LIBLUTMORPH_PATCHLISTTYPE type, RGBColour* patches,
                                       int count) {
    if (patches == nullptr)
        return lutmorph::kBadArgument;
    int expected = 0;
    // The caller's count stands for the size of its array, so it must match before anything is
    // written. An unknown type also ends here, as kBadArgument.
    if (LIBLUTMORPH_DevEmu_GetNumPatch(grid, type, &expected) != lutmorph::kOk || expected != count)
        return lutmorph::kBadArgument;
    switch (type) {
    case STANDARDFOR3DLUT:
        return LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(grid, patches);
    case COLORMODEL_A:
        return LIBLUTMORPH_DevEmu_GetPatchList_COLORMODEL_A(grid, patches);
    case COLORMODEL_B:
        return LIBLUTMORPH_DevEmu_GetPatchList_COLORMODEL_B(grid, patches);
    case INTERPOLATE:
        return LIBLUTMORPH_DevEmu_GetPatchList_INTERPOLATE(grid, patches);
    case MATRIX_GAMMA_GRAY:
        return LIBLUTMORPH_DevEmu_GetPatchList_MATRIX_GAMMA_GRAY(kMatrixStep, patches);
    // Only MATRIX_GAMMA_RGB can get here, since the count above has already failed for any other
    // type.
    default:
        return LIBLUTMORPH_DevEmu_GetPatchList_MATRIX_GAMMA_RGB(kMatrixStep, patches);
    }
}
