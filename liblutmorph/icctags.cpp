// LUT-type and matrix-based ICC tags of a measured device, written into a profile that the
// profile-building library holds open; and the device-emulation entries that append them.
#include <cmath>
#include <algorithm>
#include <memory>
#include <type_traits>

#include "lutmorph_internal.h"
#include "profsmith.h"

namespace {

// Writes a measured device into an open profile in one of two forms. The LUT path adapts the
// measurements to D50, has the A2B and B2A tables computed, and stores the same tables under all
// three tag numbers of each direction, plus a gamut tag; a later step can replace the device-side
// curves with tone tables. The matrix path first gathers white, black, primaries and tone curves
// into a device feature, then writes colorants, tone curves, white point, adaptation matrix and
// luminance. Tags go in one after another, so a failure partway leaves the earlier ones in the
// profile.
constexpr uint32_t kLut16 = 0x6D667432;     // "mft2"
constexpr uint32_t kXYZSpace = 0x58595A20;  // "XYZ "
constexpr uint32_t kRGBSpace = 0x52474220;  // "RGB "
// Bounds the checks in both SetDevFeature functions and sizes the buffers of the matrix append, so
// the two sides must change together.
constexpr int kMaxCurve = 256;              // entries of the tone-curve buffers

// The setters for one tag, which let setTagData write any of the six tags with the same code. It
// calls them in the order they are declared here: basic first, then matrix, input curves, table
// and output curves.
struct LutTypeFuncs {
    int (*basic)(int, int, const int*, int, uint32_t, int);
    int (*matrix)(int, const double*);
    int (*input)(int, int, int, const double*);
    int (*clut)(int, uint32_t, int, const double*);
    int (*output)(int, int, int, const double*);
};

// The entries must follow the struct's order. Input and output setters have the same signature, so
// swapping them would still compile and put the curves at the wrong end of the table.
const LutTypeFuncs kAToB[3] = {
    {IccProfSetAToB0TagBasic, IccProfSetAToB0TagMatrixInLutType, IccProfSetAToB0TagInputChannelInLutType,
     IccProfSetAToB0TagCLUTInLutType, IccProfSetAToB0TagOutputChannelInLutType},
    {IccProfSetAToB1TagBasic, IccProfSetAToB1TagMatrixInLutType, IccProfSetAToB1TagInputChannelInLutType,
     IccProfSetAToB1TagCLUTInLutType, IccProfSetAToB1TagOutputChannelInLutType},
    {IccProfSetAToB2TagBasic, IccProfSetAToB2TagMatrixInLutType, IccProfSetAToB2TagInputChannelInLutType,
     IccProfSetAToB2TagCLUTInLutType, IccProfSetAToB2TagOutputChannelInLutType}};
const LutTypeFuncs kBToA[3] = {
    {IccProfSetBToA0TagBasic, IccProfSetBToA0TagMatrixInLutType, IccProfSetBToA0TagInputChannelInLutType,
     IccProfSetBToA0TagCLUTInLutType, IccProfSetBToA0TagOutputChannelInLutType},
    {IccProfSetBToA1TagBasic, IccProfSetBToA1TagMatrixInLutType, IccProfSetBToA1TagInputChannelInLutType,
     IccProfSetBToA1TagCLUTInLutType, IccProfSetBToA1TagOutputChannelInLutType},
    {IccProfSetBToA2TagBasic, IccProfSetBToA2TagMatrixInLutType, IccProfSetBToA2TagInputChannelInLutType,
     IccProfSetBToA2TagCLUTInLutType, IccProfSetBToA2TagOutputChannelInLutType}};

// One lut16Type tag; 1 at the first operation that fails.
template <class Entry>
int setTagData(int profile, const double* matrix, const double* inputCurve, int inputCount, int grid,
               const Entry* clut, uint32_t space, const double* outputCurve, const LutTypeFuncs& f) {
    // The tag has the same number of grid points on each of its three inputs.
    const int points[3] = {grid, grid, grid};
    if (f.basic(profile, 3, points, 3, kLut16, 2) != 0 || f.matrix(profile, matrix) != 0)
        return 1;
    // All three channels share one curve.
    for (int c = 0; c < 3; ++c)
        if (f.input(profile, c, inputCount, inputCurve) != 0)
            return 1;
    // Fits an int because validGrid stops at 255 per axis: 255^3 is 16,581,375. The threefold size
    // is computed as size_t.
    const int total = grid * grid * grid;
    std::vector<double> table(3 * static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        double* v = &table[3 * static_cast<std::size_t>(i)];
        // Decided at compile time, because an entry type has either X, Y, Z or R, G, B and an
        // ordinary if would have to compile both branches.
        if constexpr (std::is_same<Entry, XYZColour>::value) {
            v[0] = clut[i].X, v[1] = clut[i].Y, v[2] = clut[i].Z;
        } else {
            v[0] = clut[i].R, v[1] = clut[i].G, v[2] = clut[i].B;
        }
    }
    // total counts table entries, not doubles: the array holds three values for each.
    if (f.clut(profile, space, total, table.data()) != 0)
        return 1;
    for (int c = 0; c < 3; ++c)
        if (f.output(profile, c, 2, outputCurve) != 0)
            return 1;
    return 0;
}

// Two points are the fewest that give a grid a step, and the upper end keeps the cube of the grid
// within int.
bool validGrid(int g) { return g >= 2 && g <= 255; }

} // namespace

// inputCurve and outputCurve must each hold 2 entries, as CalcA2B0TagData is asked to fill.
int SetA2BTagData(int profile, double* matrix, double* inputCurve, int grid, XYZColour* clut, double* outputCurve,
                  const LutTypeFuncs& funcs) {
    return setTagData(profile, matrix, inputCurve, 2, grid, clut, kXYZSpace, outputCurve, funcs);
}

// inputCurve must hold 4096 entries here; the length has to match the inCount given to
// CalcB2A0TagData, or the curve is read at the wrong scale or past its end.
int SetB2ATagData(int profile, double* matrix, double* inputCurve, int grid, RGBColour* clut, double* outputCurve,
                  const LutTypeFuncs& funcs) {
    return setTagData(profile, matrix, inputCurve, 4096, grid, clut, kRGBSpace, outputCurve, funcs);
}

// measured must hold gridCount^3 colours in the order of the STANDARDFOR3DLUT patch list, with
// white last. The patches are regenerated from the grid size rather than passed in, so a different
// order would pair colours with the wrong RGB. gridA2B and gridB2A size the two tables
// independently of the measurement grid.
OxError LIBLUTMORPH_SetIccProfileLUTBasedTagInLutType(int profile, int gridCount, const XYZColour* measured,
                                                     int gridA2B, int gridB2A) {
    if (measured == nullptr || !validGrid(gridCount) || !validGrid(gridA2B) || !validGrid(gridB2A))
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        const int grid[3] = {gridCount, gridCount, gridCount};
        int count = 0;
        if (LIBLUTMORPH_DevEmu_GetNumPatch(grid, STANDARDFOR3DLUT, &count) != lutmorph::kOk || count <= 0)
            return lutmorph::kFailed;
        std::vector<RGBColour> patches(count);
        if (LIBLUTMORPH_DevEmu_GetPatchList(grid, STANDARDFOR3DLUT, patches.data(), count) != lutmorph::kOk)
            return lutmorph::kFailed;
        // Every colour is adapted from the white to D50 and scaled by the white's Y, as
        // IccProfMeasuredXYZToAdaptedXYZByBradford does with a black of 0: one matrix for all.
        const XYZColour& white = measured[count - 1];
        double bradford[9];
        if (IccProfGetChromaticAdaptationTransformsByBradford(bradford, white.X, white.Y, white.Z) != 0)
            return lutmorph::kFailed;
        std::vector<XYZColour> adapted(count, XYZColour{0, 0, 0, 0, 0});
        for (int i = 0; i < count; ++i) {
            // Makes white's Y equal to 1 before the matrix is applied: with white at Y = 80, a
            // patch of Y = 40 becomes 0.5. The backward matrix and curve rely on this scale.
            const double v[3] = {measured[i].X / white.Y, measured[i].Y / white.Y, measured[i].Z / white.Y};
            double* out[3] = {&adapted[i].X, &adapted[i].Y, &adapted[i].Z};
            for (int r = 0; r < 3; ++r)
                *out[r] = bradford[3 * r] * v[0] + bradford[3 * r + 1] * v[1] + bradford[3 * r + 2] * v[2];
        }

        // Two entries are enough for the curves on this side because they are straight lines.
        double a2bMatrix[9] = {0}, a2bIn[2] = {0}, a2bOut[2] = {0};
        std::vector<XYZColour> a2bClut(static_cast<std::size_t>(gridA2B) * gridA2B * gridA2B);
        if (CalcA2B0TagData(gridCount, patches.data(), adapted.data(), 2, gridA2B, 2, a2bMatrix, a2bIn,
                            a2bClut.data(), a2bOut) != 0)
            return lutmorph::kFailed;
        // The three A2B tags receive identical data, so the rendering intent makes no difference.
        for (const auto& funcs : kAToB)
            if (SetA2BTagData(profile, a2bMatrix, a2bIn, gridA2B, a2bClut.data(), a2bOut, funcs) != 0)
                return lutmorph::kFailed;

        // The backward input curve is a power function, hence its 4096 entries, while its output
        // stays a two-entry line.
        double b2aMatrix[9] = {0}, b2aOut[2] = {0};
        std::vector<double> b2aIn(4096, 0.0);
        std::vector<RGBColour> b2aClut(static_cast<std::size_t>(gridB2A) * gridB2A * gridB2A);
        if (CalcB2A0TagData(gridCount, patches.data(), adapted.data(), 4096, gridB2A, 2, b2aMatrix, b2aIn.data(),
                            b2aClut.data(), b2aOut) != 0)
            return lutmorph::kFailed;
        for (const auto& funcs : kBToA)
            if (SetB2ATagData(profile, b2aMatrix, b2aIn.data(), gridB2A, b2aClut.data(), b2aOut, funcs) != 0)
                return lutmorph::kFailed;

        // The gamut tag: every colour in gamut.
        const int points[3] = {gridB2A, gridB2A, gridB2A};
        // The gamut tag has a single output, where the B2A tags have three. It takes the same
        // matrix and input curve as they do.
        if (IccProfSetGamutTagBasic(profile, 3, points, 1, kLut16, 2) != 0 ||
            IccProfSetGamutTagMatrixInLutType(profile, b2aMatrix) != 0)
            return lutmorph::kFailed;
        for (int c = 0; c < 3; ++c)
            if (IccProfSetGamutTagInputChannelInLutType(profile, c, 4096, b2aIn.data()) != 0)
                return lutmorph::kFailed;
        const int total = gridB2A * gridB2A * gridB2A;
        // With zeros throughout and a straight output line, the result is 0 whatever colour goes
        // in.
        const std::vector<double> inGamut(3 * static_cast<std::size_t>(total), 0.0);
        if (IccProfSetGamutTagCLUTInLutType(profile, kRGBSpace, total, inGamut.data()) != 0)
            return lutmorph::kFailed;
        // Only channel 0 exists on the output side of this tag.
        if (IccProfSetGamutTagOutputChannelInLutType(profile, 0, 2, b2aOut) != 0)
            return lutmorph::kFailed;
        return lutmorph::kOk;
    });
}

// Builds the curve from an 8-bit device level to a position between 0 and 1 in the A2B grid. Each
// grid interval covers a run of levels, and T follows the device's tone steps C within that run,
// so levels the device shows alike share a grid position. When the highlight start falls in an
// interval, the interval's end is reached there already. highlightStart matters only for the
// interval or intervals that contain it.
void lutmorph_channelTable(LIBLUTMORPH_TONECURVETYPE type, int stepStart, int highlightStart, int gridA2B,
                           double T[256]) {
    // Levels per tone step: 8 leaves 32 steps over the 256 levels, 4 leaves 64, and any other type
    // keeps every level apart.
    int e = 1;
    if (type == LIBLUTMORPH_TONECURVE_5BIT)
        e = 8;
    else if (type == LIBLUTMORPH_TONECURVE_6BIT)
        e = 4;
    double C[256];
    const int g = stepStart % e;
    for (int i = 0; i < 256; ++i) {
        if (e == 1) {
            C[i] = i / 255.0;
        } else if (i < g) {
            C[i] = 0;
        } else {
            // With stepStart a multiple of 8 in the 5-bit case, levels 8 to 15 all become 8/255.
            const int d = (e + i - g) % e == 0 ? i : i - (i % e);
            C[i] = d / 255.0;
        }
    }
    // Levels that no interval covers stay at 0. With fewer than two grid points the loop below
    // does not run at all.
    for (int i = 0; i < 256; ++i)
        T[i] = 0;
    const int h = gridA2B - 1;
    for (int k = 0; k < h; ++k) {
        // The levels nearest to grid points k and k + 1: for 17 points and k = 1, 15.94 and 31.88
        // round to 16 and 32. The interval's hi is the next one's lo, so no level is written
        // twice.
        const int lo = std::max(0, static_cast<int>(255.0 / h * k + 0.5));
        const int hi = std::min(255, static_cast<int>(255.0 / h * (k + 1) + 0.5));
        const double base = static_cast<double>(k) / h;
        // A grid with more intervals than levels rounds some of them to nothing, and hi - lo is a
        // divisor below.
        if (!(lo < hi))
            continue;
        const double diff = C[hi] - C[lo];
        for (int j = lo; j < hi; ++j) {
            double v;
            // Both ends lie on the same tone step, so there is no rise to follow and the position
            // runs evenly. With 52 points in the 5-bit case and stepStart 0, levels 0 to 5 have C
            // = 0, and level 2 gets 0.4/51.
            if (std::fabs(diff) <= 1e-11) {
                v = static_cast<double>(j - lo) / (hi - lo);
            } else if (highlightStart < lo || highlightStart > hi) {
                // Stretches the tone steps so the interval's two ends map to 0 and 1. With no
                // stepping, 17 points and level 20, v is (20 - 16)/(32 - 16) = 0.25 and T is
                // 0.25/16 + 1/16 = 0.078125.
                v = (C[j] - C[lo]) / diff;
            } else {
                const int idx = (j + e - stepStart % e) % e == 0 ? j : j - (j % e);
                // highlightStart lies between lo and hi here, so the index is valid. With no
                // stepping, 17 points and a highlight at 247, the last interval runs from 239 to
                // 255: level 243 gives v = 4/8 = 0.5, and levels from 247 on give 1.
                const double span = C[highlightStart] - C[lo];
                if (idx >= highlightStart)
                    v = 1;
                else
                    // A highlight that starts where the interval starts leaves nothing to scale.
                    v = span != 0 ? std::max(0.0, (C[idx] - C[lo]) / span) : 0.0;
            }
            T[j] = v / h + base;
        }
    }
    // The loop stops before hi, which is at most 255, so the last level has to be set here.
    T[255] = 1;
}

// Writes one channel's tone table at the device side of the six LUT tags: the input curve of A2B
// and the output curve of B2A. The tags must already be in the profile. The B2A grid size and the
// highlight type have no influence on the table.
OxError LIBLUTMORPH_DevEmu_SetIccProfile1DLUTInLutType(int profile, int gridA2B, int /*gridB2A*/, int channel,
                                                      LIBLUTMORPH_TONECURVETYPE type, int stepStart,
                                                      LIBLUTMORPH_HIGHLIGHTTYPE /*highlightType*/,
                                                      int highlightStart) {
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        double T[256];
        lutmorph_channelTable(type, stepStart, highlightStart, gridA2B, T);
        bool ok = true;
        // The call stands before "&& ok" in each line, so the remaining tags are still written
        // after one has failed.
        ok = IccProfSetAToB0TagInputChannelInLutType(profile, channel, 256, T) == 0 && ok;
        ok = IccProfSetAToB1TagInputChannelInLutType(profile, channel, 256, T) == 0 && ok;
        ok = IccProfSetAToB2TagInputChannelInLutType(profile, channel, 256, T) == 0 && ok;
        ok = IccProfSetBToA0TagOutputChannelInLutType(profile, channel, 256, T) == 0 && ok;
        ok = IccProfSetBToA1TagOutputChannelInLutType(profile, channel, 256, T) == 0 && ok;
        ok = IccProfSetBToA2TagOutputChannelInLutType(profile, channel, 256, T) == 0 && ok;
        return ok ? lutmorph::kOk : lutmorph::kFailed;
    });
}

namespace {
// The clamp is used for black alone, where measurement noise can leave small negative values.
void setXYZ(double* out, const XYZColour& c, bool noNegatives = false) {
    out[0] = c.X, out[1] = c.Y, out[2] = c.Z;
    if (noNegatives)
        for (int i = 0; i < 3; ++i)
            out[i] = std::max(out[i], 0.0);
}
bool curveBuffers(const LIBLUTMORPH_TONECURVE& t) { return t.levels != nullptr && t.values != nullptr; }
// Level i of c steps; levels above 255 are held at 255.
int matrixLevel(int i, int c) { return std::min(255, i * static_cast<int>(255.0 / (c - 1) + 0.5)); }
} // namespace

// The curves have 256 entries of room: a grid of more levels, or of fewer than two (no
// spacing), is refused.
OxError LIBLUTMORPH_SetDevFeatureFromLUTBaseData(int gridCount, const XYZColour* measured,
                                                LIBLUTMORPH_DEVICE_FEATURE* feature) {
    // The curve buffers belong to the caller and must be in place beforehand; this function fills
    // them and allocates nothing. measured must hold gridCount^3 colours.
    if (measured == nullptr || feature == nullptr || gridCount < 2 || gridCount > kMaxCurve ||
        !curveBuffers(feature->redTone) || !curveBuffers(feature->greenTone) || !curveBuffers(feature->blueTone))
        return lutmorph::kBadArgument;
    const int n = gridCount;
    const std::size_t n2 = static_cast<std::size_t>(n) * n;
    // Red is the slowest index and blue the fastest. With n = 3 white is entry 26, black 0, full
    // red 18, full green 6 and full blue 2.
    setXYZ(feature->whiteXYZ, measured[n2 * n - 1]);
    setXYZ(feature->blackXYZ, measured[0], true);
    setXYZ(feature->redXYZ, measured[(n - 1) * n2]);
    setXYZ(feature->greenXYZ, measured[static_cast<std::size_t>(n - 1) * n]);
    setXYZ(feature->blueXYZ, measured[n - 1]);
    for (int i = 0; i < n; ++i) {
        // Rounded to the nearest level: 17 steps give 15.94 for the second, stored as 16.
        const int level = static_cast<int>(255.0 / (n - 1) * i + 0.5);
        feature->redTone.levels[i] = feature->greenTone.levels[i] = feature->blueTone.levels[i] = level;
        // Walks each primary's ramp from black with its own stride: n2 for red, n for green, 1 for
        // blue. The three ramps share entry 0. Y alone serves as the tone value.
        feature->redTone.values[i] = std::max(measured[i * n2].Y, 0.0);
        feature->greenTone.values[i] = std::max(measured[static_cast<std::size_t>(i) * n].Y, 0.0);
        feature->blueTone.values[i] = std::max(measured[i].Y, 0.0);
    }
    feature->redTone.count = feature->greenTone.count = feature->blueTone.count = n;
    return lutmorph::kOk;
}

// The level step divides by the number of steps less one: fewer than two steps, or more than
// the 256 the curves hold, are refused.
OxError LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(const XYZColour* measured, int count,
                                                   LIBLUTMORPH_PATCHLISTTYPE type,
                                                   LIBLUTMORPH_DEVICE_FEATURE* feature) {
    if (feature == nullptr || measured == nullptr || (type != MATRIX_GAMMA_GRAY && type != MATRIX_GAMMA_RGB))
        return lutmorph::kBadArgument;
    // The grey list starts with full red, green and blue, followed by c greys from black to white.
    // 20 results therefore give 17 grey steps, with black at 3 and white at 19.
    if (type == MATRIX_GAMMA_GRAY) {
        const int c = count - 3;
        if (c < 2 || c > kMaxCurve || !curveBuffers(feature->grayTone))
            return lutmorph::kBadArgument;
        setXYZ(feature->whiteXYZ, measured[count - 1]);
        setXYZ(feature->blackXYZ, measured[3], true);
        setXYZ(feature->redXYZ, measured[0]);
        setXYZ(feature->greenXYZ, measured[1]);
        setXYZ(feature->blueXYZ, measured[2]);
        for (int i = 0; i < c; ++i) {
            // The spacing is rounded before it is multiplied: 17 steps have a spacing of 16, so
            // the last would be 256 and is held at 255.
            feature->grayTone.levels[i] = matrixLevel(i, c);
            feature->grayTone.values[i] = std::max(measured[3 + i].Y, 0.0);
        }
        feature->grayTone.count = c;
        return lutmorph::kOk;
    }
    if (count < 5)
        return lutmorph::kBadArgument;
    // The RGB list has white, black, then c - 1 steps for each primary, with black serving as the
    // first step of all three ramps. 50 results give c = 17, which puts full red at 17, full green
    // at 33 and full blue at 49.
    const int c = (count - 2) / 3 + 1;
    if (c < 2 || c > kMaxCurve || 3 * c - 2 >= count || !curveBuffers(feature->redTone) ||
        !curveBuffers(feature->greenTone) || !curveBuffers(feature->blueTone))
        return lutmorph::kBadArgument;
    setXYZ(feature->whiteXYZ, measured[0]);
    setXYZ(feature->blackXYZ, measured[1], true);
    setXYZ(feature->redXYZ, measured[c]);
    setXYZ(feature->greenXYZ, measured[2 * c - 1]);
    setXYZ(feature->blueXYZ, measured[3 * c - 2]);
    for (int i = 0; i < c; ++i) {
        const int level = matrixLevel(i, c);
        feature->redTone.levels[i] = feature->greenTone.levels[i] = feature->blueTone.levels[i] = level;
        // For red, entry 1 + i already yields black at i = 0. Green and blue lie further on, so
        // they have to fetch black from entry 1 separately: with c = 17 their first own steps are
        // entries 18 and 34.
        feature->redTone.values[i] = std::max(measured[1 + i].Y, 0.0);
        feature->greenTone.values[i] = std::max(measured[i == 0 ? 1 : c + i].Y, 0.0);
        feature->blueTone.values[i] = std::max(measured[i == 0 ? 1 : 2 * c - 1 + i].Y, 0.0);
    }
    feature->redTone.count = feature->greenTone.count = feature->blueTone.count = c;
    return lutmorph::kOk;
}

// feature is passed by value, but its curves still point to the caller's level and value buffers,
// which must stay alive during the call. Most setters run even after an earlier one failed, and
// the failure shows in the final result; a failed additivity check or tone table ends the call at
// once.
OxError LIBLUTMORPH_SetIccProfileMatrixBasedTag(int profile, LIBLUTMORPH_DEVICE_FEATURE feature,
                                               _LIBLUTMORPH_DEVEMU_TONEFEATURE tone) {
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        auto toColour = [](const double* v) {
            colour c{};
            c.X = v[0], c.Y = v[1], c.Z = v[2];
            return c;
        };
        colour red = toColour(feature.redXYZ), green = toColour(feature.greenXYZ), blue = toColour(feature.blueXYZ);
        const colour white = toColour(feature.whiteXYZ);
        signed char additive = 0;
        if (OxErrorIsNegative(CheckAdditiveColorMixing(red, green, blue, white, &additive)))
            return lutmorph::kFailed;
        // Colorants in a matrix profile are summed, so primaries that miss the measured white are
        // scaled until they reach it.
        if (additive == 0)
            CompensateRGBForWhite(red, green, blue, white, &red, &green, &blue);
        // Black as a fraction of white, used both for the colorants and for the tone curves.
        const double k = feature.blackXYZ[1] / white.Y;
        bool ok = true;
        const colour* primaries[3] = {&red, &green, &blue};
        int (*setColorant[3])(int, double, double, double) = {IccProfSetRedXYZtag, IccProfSetGreenXYZtag,
                                                              IccProfSetBlueXYZtag};
        for (int c = 0; c < 3; ++c) {
            const colour& o1 = *primaries[(c + 1) % 3];
            const colour& o2 = *primaries[(c + 2) % 3];
            double X = 0, Y = 0, Z = 0;
            // The black handed over for a primary is the light of the other two at fraction k, as
            // if their channels still glowed at level 0. With k = 0.005 and green and blue at Y =
            // 70 and 8, red gets a black of Y = 0.39.
            ok = IccProfMeasuredXYZToAdaptedXYZByBradford(&X, &Y, &Z, primaries[c]->X, primaries[c]->Y,
                                                          primaries[c]->Z, (o1.X + o2.X) * k, (o1.Y + o2.Y) * k,
                                                          (o1.Z + o2.Z) * k, white.X, white.Y, white.Z) == 0 &&
                 ok;
            ok = setColorant[c](profile, X, Y, Z) == 0 && ok;
        }
        const LIBLUTMORPH_TONECURVE* own[3] = {&feature.redTone, &feature.greenTone, &feature.blueTone};
        const LIBLUTMORPH_TONECURVE* source[3] = {nullptr, nullptr, nullptr};
        // Either three separate curves or one grey curve for all channels. When both kinds hold
        // exactly two points the separate ones win. A mixed set leaves source empty: no tone curve
        // is written and the result is a failure, though the tags further down are still set.
        if (own[0]->count > 1 && own[1]->count > 1 && own[2]->count > 1 && feature.grayTone.count <= 2) {
            for (int c = 0; c < 3; ++c)
                source[c] = own[c];
        } else if (own[0]->count <= 2 && own[1]->count <= 2 && own[2]->count <= 2 && feature.grayTone.count >= 2) {
            for (int c = 0; c < 3; ++c)
                source[c] = &feature.grayTone;
        } else {
            ok = false;
        }
        int (*setTRC[3])(int, int, const double*) = {IccProfSetRedTRCtagEntries, IccProfSetGreenTRCtagEntries,
                                                     IccProfSetBlueTRCtagEntries};
        if (source[0] != nullptr)
            for (int c = 0; c < 3; ++c) {
                // The highest index depends on the channel's own tone type and highlight, so
                // channels sharing the grey curve can still end up with different tables.
                const int maxIndex = LIBLUTMORPH_DevEmu_GetToneMaxIndex(tone.toneCurveType[c], tone.toneStepStart[c],
                                                                        tone.highlightType[c], tone.highlightStart[c]);
                double table[256];
                if (OxErrorIsNegative(LIBLUTMORPH_DevEmu_GetTRCDataInMatrixtType(
                        source[c]->count, source[c]->levels, source[c]->values, maxIndex, tone.toneCurveType[c],
                        tone.toneStepStart[c], k, table)))
                    return lutmorph::kFailed;
                ok = setTRC[c](profile, 256, table) == 0 && ok;
            }
        // The media white is written as D50, since the colorants were adapted to it. The measured
        // white survives only in the two tags below.
        ok = IccProfSetWTPTtag(profile, 0.9642, 1.0, 0.8249) == 0 && ok;
        double chad[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        IccProfGetChromaticAdaptationTransformsByBradford(chad, white.X, white.Y, white.Z);
        ok = IccProfSetCHADtag(profile, chad) == 0 && ok;
        // The luminance tag takes white's Y unscaled, unlike the colorants, which are relative to
        // white.
        ok = IccProfSetLUMItag(profile, 0, white.Y, 0) == 0 && ok;
        return ok ? lutmorph::kOk : lutmorph::kFailed;
    });
}

// Checks the caller's grids before handing over a single size for each: all three must be cubes,
// because the table code has one grid size for all axes. count must match the measured grid
// exactly.
OxError LIBLUTMORPH_DevEmu_AppendLUTBaseTag_STANDARDFOR3DLUT(int profile, const int* a2bGrid, const int* b2aGrid,
                                                            const int* measuredGrid, const XYZColour* results,
                                                            int count) {
    if (a2bGrid == nullptr || b2aGrid == nullptr || measuredGrid == nullptr || results == nullptr)
        return lutmorph::kBadArgument;
    for (const int* g : {a2bGrid, b2aGrid, measuredGrid})
        if (g[0] != g[1] || g[0] != g[2])
            return lutmorph::kBadArgument;
    // Multiplied in 64 bits, as a grid of 2000 per axis would already exceed int.
    const long long product = static_cast<long long>(measuredGrid[0]) * measuredGrid[1] * measuredGrid[2];
    if (count == 0 || product != count)
        return lutmorph::kBadArgument;
    return LIBLUTMORPH_SetIccProfileLUTBasedTagInLutType(profile, measuredGrid[0], results, a2bGrid[0], b2aGrid[0]);
}

// Accepts only the STANDARDFOR3DLUT list and reports any other type as a bad argument.
OxError LIBLUTMORPH_DevEmu_AppendLUTBaseTag(int profile, const int* a2bGrid, const int* b2aGrid,
                                           LIBLUTMORPH_PATCHLISTTYPE type, const int* measuredGrid,
                                           const XYZColour* results, int count) {
    if (a2bGrid == nullptr || b2aGrid == nullptr || measuredGrid == nullptr || results == nullptr || count == 0 ||
        type != STANDARDFOR3DLUT)
        return lutmorph::kBadArgument;
    return LIBLUTMORPH_DevEmu_AppendLUTBaseTag_STANDARDFOR3DLUT(profile, a2bGrid, b2aGrid, measuredGrid, results,
                                                               count);
}

// Derives the tone behaviour from the tone measurements, then writes one table per channel, using
// that channel's own A2B grid size. A failing channel does not stop the others.
OxError LIBLUTMORPH_DevEmu_Append1DLUTInLutType(int profile, const int* a2bGrid, const int* b2aGrid,
                                               const XYZColour* toneResults, int toneCount) {
    if (a2bGrid == nullptr || b2aGrid == nullptr)
        return lutmorph::kBadArgument;
    _LIBLUTMORPH_DEVEMU_TONEFEATURE f{};
    const OxError rc = LIBLUTMORPH_DevEmu_GetToneFeature(toneResults, toneCount, &f);
    if (rc != lutmorph::kOk)
        return rc;
    bool ok = true;
    for (int c = 0; c < 3; ++c)
        ok = LIBLUTMORPH_DevEmu_SetIccProfile1DLUTInLutType(profile, a2bGrid[c], b2aGrid[c], c, f.toneCurveType[c],
                                                            f.toneStepStart[c], f.highlightType[c],
                                                            f.highlightStart[c]) == lutmorph::kOk &&
             ok;
    return ok ? lutmorph::kOk : lutmorph::kFailed;
}

OxError LIBLUTMORPH_DevEmu_AppendLUTBaseTagUseToneData(int profile, const int* a2bGrid, const int* b2aGrid,
                                                      LIBLUTMORPH_PATCHLISTTYPE type, const int* measuredGrid,
                                                      const XYZColour* results, int count,
                                                      const XYZColour* toneResults, int toneCount) {
    if (a2bGrid == nullptr || b2aGrid == nullptr || measuredGrid == nullptr || results == nullptr)
        return lutmorph::kBadArgument;
    // Tested before the call below, which would report the same case as a bad argument.
    if (type != STANDARDFOR3DLUT)
        return lutmorph::kUnhandledListType;
    // The LUT tags have to come first: the tone step sets their device-side curves again, with 256
    // entries in place of the two-entry lines.
    const OxError rc = LIBLUTMORPH_DevEmu_AppendLUTBaseTag(profile, a2bGrid, b2aGrid, type, measuredGrid, results,
                                                           count);
    if (rc != lutmorph::kOk)
        return rc;
    // Tone data is optional; without it the straight lines remain and the result of the LUT step
    // is returned.
    if (toneResults != nullptr && toneCount != 0)
        return LIBLUTMORPH_DevEmu_Append1DLUTInLutType(profile, a2bGrid, b2aGrid, toneResults, toneCount);
    return rc;
}

// Gathers a device feature from either kind of measurement and writes the matrix tags from it. Bad
// input found while filling the feature is reported as kFailed, not as kBadArgument.
OxError LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(int profile, LIBLUTMORPH_PATCHLISTTYPE type,
                                                         const int* measuredGrid, const XYZColour* results, int count,
                                                         const XYZColour* toneResults, int toneCount) {
    if (results == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // One block each for levels and values, cut into four runs of 256: red starts at 0, green
        // at 256, blue at 512, grey at 768. They live to the end of the lambda, because the
        // feature only points into them.
        std::vector<int32_t> levels(4 * kMaxCurve, 0);
        std::vector<double> values(4 * kMaxCurve, 0.0);
        LIBLUTMORPH_DEVICE_FEATURE feature{};
        LIBLUTMORPH_TONECURVE* curves[4] = {&feature.redTone, &feature.greenTone, &feature.blueTone,
                                            &feature.grayTone};
        // Counts start at 0 and the filling functions set only the curves they have, which is how
        // LIBLUTMORPH_SetIccProfileMatrixBasedTag tells grey from separate curves.
        for (int c = 0; c < 4; ++c)
            *curves[c] = LIBLUTMORPH_TONECURVE{0, levels.data() + c * kMaxCurve, values.data() + c * kMaxCurve};
        OxError rc;
        if (type == STANDARDFOR3DLUT) {
            // The grid gives the number of results read: a count that does not hold them is refused.
            if (measuredGrid == nullptr)
                return lutmorph::kBadArgument;
            // Only the first grid size is read, so the grid is taken to be a cube. Results beyond
            // n^3 are ignored.
            const long long n = measuredGrid[0];
            if (n < 2 || n * n * n > count)
                return lutmorph::kBadArgument;
            rc = LIBLUTMORPH_SetDevFeatureFromLUTBaseData(measuredGrid[0], results, &feature);
        } else if (type == MATRIX_GAMMA_GRAY || type == MATRIX_GAMMA_RGB) {
            rc = LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(results, count, type, &feature);
        } else {
            return lutmorph::kUnhandledListType;
        }
        if (rc != lutmorph::kOk)
            return lutmorph::kFailed;
        // The default stays in force when no tone measurements are given.
        _LIBLUTMORPH_DEVEMU_TONEFEATURE tone = lutmorph_defaultToneFeature();
        if (toneResults != nullptr && toneCount > 0 &&
            LIBLUTMORPH_DevEmu_GetToneFeature(toneResults, toneCount, &tone) != lutmorph::kOk)
            return lutmorph::kFailed;
        return LIBLUTMORPH_SetIccProfileMatrixBasedTag(profile, feature, tone);
    });
}
