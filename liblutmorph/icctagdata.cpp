// ICC LUT tag data from a measured STANDARDFOR3DLUT patch set: the device-to-PCS tables (A2B)
// by a forward lookup of the measured LUT, the PCS-to-device tables (B2A) by an inverse lookup
// of the measurements through a guard grid that widens them to -1..2.
#include <algorithm>
#include <cmath>

#include "MatrixTmp.h"
#include "libcolour.h"
#include "lutmorph_internal.h"

namespace {

// Computes the matrix, curves and colour tables of both directions from a cube of patches and
// their measured XYZ. The forward table samples the measured LUT on a regular grid, while calcB2A
// first derives a matrix and gamma from the LUT's corners and grey diagonal, then places the
// patches at their matrixed, curved XYZ and searches that irregular grid. Both fill their tables
// through fillFromGrid, which takes the search, the storing step and the preset entries as
// arguments. The backward matrix and input curve must be ready before the guard grid is built,
// because the patches are positioned through them.
void buildMeasuredLut(int n, const RGBColour* patches, const XYZColour* measured, C3D& lut) {
    lut.resize(n, n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                // Blue runs fastest and red slowest: with n = 3, node (1, 0, 2) reads patch (1 x 3
                // + 0) x 3 + 2 = 11. The measurements must be in the same order.
                const std::size_t p = (static_cast<std::size_t>(i) * n + j) * n + k;
                lut.Rin(i, j, k) = patches[p].R;
                lut.Gin(i, j, k) = patches[p].G;
                lut.Bin(i, j, k) = patches[p].B;
                lut.Rout(i, j, k) = measured[p].X;
                lut.Gout(i, j, k) = measured[p].Y;
                lut.Bout(i, j, k) = measured[p].Z;
            }
}

// The inverse search the switch chooses; null (every entry fails) for an unknown switch value.
SearchFunction switchedSearch() {
    switch (g_3DLUTAlgorithm) {
    case LIBLUTMORPH_3DLUT_ALGORITHM_SCANBOXES:
        return f1v3;
    case LIBLUTMORPH_3DLUT_ALGORITHM_DESCENT:
        return f1v4;
    default:
        return nullptr;
    }
}

// Fills a table of g^3 entries from the grid: entry (i x g + j) x g + k is the colour the search
// gives for target (i, j, k) x step, handed to store, or (0, 0, 0) when it finds none. Entries
// for which fixed(i, j, k, index) is true are the caller's. False when a search failed.
//
// A target that one unit box alone holds takes that box's colour without a search: any search
// that finds a unit box finds that one. Where several hold it, the search chooses among them;
// when it would go on to larger boxes instead (its descent missed them all), the first of them
// stays.
template <class Store, class Fixed>
bool fillFromGrid(C3D& grid, int g, double step, SearchFunction search, Store store, Fixed fixed) {
    // Neighbouring entries descend alike: the searches reuse what they found.
    DescentMemoScope memo(grid);
    // Stays empty without a search, so held is 0 below and every entry that is not fixed is marked
    // as failed.
    std::vector<unsigned char> holders;
    // Stores colours straight into the table and returns the holder count of each entry, which the
    // loop uses to decide what is left to do.
    if (search != nullptr)
        holders = latticeHolders(grid, g, step, [&](std::size_t at, const _tagCIEColour& c) { store(at, c); });
    bool failed = false;
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j)
            for (int k = 0; k < g; ++k) {
                const std::size_t at = (static_cast<std::size_t>(i) * g + j) * g + k;
                const int held = holders.empty() ? 0 : holders[at];
                // fixed has to be asked first: it writes the preset colour itself, over anything
                // latticeHolders stored there. A count of 1 needs no more work because the stored
                // colour is final.
                if (fixed(i, j, k, at) || held == 1)
                    continue;
                const _tagCIEColour t{i * step, j * step, k * step};
                _tagCIEColour c{0, 0, 0};
                if (held >= 2) {
                    if (unitStepSearch(search, c, t, grid))
                        store(at, c);
                    continue;
                }
                // A miss stores zeros and is remembered, but the remaining entries are still
                // filled. The caller learns of it from the return value.
                if (search == nullptr || !search(c, t, grid)) {
                    c = _tagCIEColour{0, 0, 0};
                    failed = true;
                }
                store(at, c);
            }
    return !failed;
}

colour xyzColour(double X, double Y, double Z) {
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

// Two entries give 0 and 1, a straight line through the whole range. A single entry is set to 0 to
// avoid dividing by zero.
void linearCurve(double* curve, int count) {
    for (int l = 0; l < count; ++l)
        curve[l] = count > 1 ? static_cast<double>(l) / (count - 1) : 0.0;
}

int calcB2A(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g, int outCount,
            double* matrix, double* inCurve, RGBColour* clut, double* outCurve, SearchFunction search,
            bool fitSurface);

} // namespace

// Reads the curve at v by linear interpolation, with v = 1 landing near the middle of the table:
// for 4096 entries that is position 2047.53, where the curve built by calcB2A has already reached
// 1. Values outside the table are held at its ends, and count must be at least 2.
double BackwardInputCurveAt(double v, const double* curve, int count) {
    const double at = std::fmin(std::fmax(v * (32768.0 / 65535.0), 0.0), 1.0) * (count - 1);
    // Stopping at count - 2 keeps curve[l + 1] inside the table when the position is exactly the
    // last entry.
    const int l = std::min(static_cast<int>(at), count - 2);
    return curve[l] + (at - l) * (curve[l + 1] - curve[l]);
}

// Adds the three primaries and looks at the sum in Lab relative to the measured white. Only a and
// b decide, each allowed up to 2.5, so a pure lightness difference passes. ok is left unwritten
// when the conversion fails.
OxError CheckAdditiveColorMixing(colour red, colour green, colour blue, colour white, signed char* ok) {
    const colour mix = xyzColour(red.X + green.X + blue.X, red.Y + green.Y + blue.Y, red.Z + green.Z + blue.Z);
    colour lab{};
    const OxError rc = Colour_XYZ2Lab(&lab, mix, white);
    if (OxErrorIsNegative(rc))
        return rc;
    *ok = (std::fabs(lab.a) > 2.5 || std::fabs(lab.b) > 2.5) ? 0 : 1;
    return rc;
}

// Solves for three factors that make the scaled primaries add up to white, then multiplies the
// outputs in place. The outputs must therefore already hold the primaries. The inputs are copies,
// so callers can pass the same variables as both. If the primaries add up to exactly half of
// white, each factor is 2.
void CompensateRGBForWhite(colour red, colour green, colour blue, colour white, colour* outRed, colour* outGreen,
                           colour* outBlue) {
    matrixtmp<double> P(3, 3), W(3, 1);
    const colour* primaries[3] = {&red, &green, &blue};
    for (int c = 0; c < 3; ++c) {
        P(0, c) = primaries[c]->X;
        P(1, c) = primaries[c]->Y;
        P(2, c) = primaries[c]->Z;
    }
    W(0, 0) = white.X;
    W(1, 0) = white.Y;
    W(2, 0) = white.Z;
    const matrixtmp<double> S = (~P) * W;
    colour* outs[3] = {outRed, outGreen, outBlue};
    for (int c = 0; c < 3; ++c) {
        outs[c]->X *= S(c, 0);
        outs[c]->Y *= S(c, 0);
        outs[c]->Z *= S(c, 0);
    }
}

// Reads the full red, green, blue and white corners and puts the primaries into the columns of m,
// so m takes linear RGB to XYZ and the inverse takes XYZ back. Primaries that do not add up to
// white are rescaled first, so that white maps to RGB (1, 1, 1).
void GetB2AMatrix2(int n, C3D* lut, matrixtmp<double>& m, matrixtmp<double>& inverse) {
    const int a = n - 1;
    colour red = xyzColour(lut->Rout(a, 0, 0), lut->Gout(a, 0, 0), lut->Bout(a, 0, 0));
    colour green = xyzColour(lut->Rout(0, a, 0), lut->Gout(0, a, 0), lut->Bout(0, a, 0));
    colour blue = xyzColour(lut->Rout(0, 0, a), lut->Gout(0, 0, a), lut->Bout(0, 0, a));
    const colour white = xyzColour(lut->Rout(a, a, a), lut->Gout(a, a, a), lut->Bout(a, a, a));
    signed char ok = 0;
    if (OxErrorIsNegative(CheckAdditiveColorMixing(red, green, blue, white, &ok)))
        return;
    if (ok == 0)
        CompensateRGBForWhite(red, green, blue, white, &red, &green, &blue);
    const colour* columns[3] = {&red, &green, &blue};
    for (int c = 0; c < 3; ++c) {
        m(0, c) = columns[c]->X;
        m(1, c) = columns[c]->Y;
        m(2, c) = columns[c]->Z;
    }
    inverse = ~m;
}

// Fits one exponent to the grey diagonal, pairing the green input level with the measured Y.
double GetB2AGamma(int n, C3D* lut) {
    std::vector<int> level(n);
    std::vector<double> value(n);
    for (int i = 0; i < n; ++i) {
        const double in = lut->Gin(i, i, i);
        // Converting a non-finite or too large double to int is undefined, so such a level becomes
        // 0. Others lose their fraction.
        level[i] = std::isfinite(in) && std::fabs(in) < 2147483647.0 ? static_cast<int>(in) : 0;
        value[i] = lut->Gout(i, i, i);
    }
    double power = 0;
    EstimatePower(n, level.data(), value.data(), &power);
    return power;
}

// Builds the guard grid with the roles swapped: a node's input is the position its measurement
// takes after the matrix and curve, and its output is the patch RGB. The grid must have n + 2
// nodes per axis, with the patches at 1..n and a ring around them. Without a curve of at least two
// entries the plain power is used.
void CreateTmpB2A(int n, const RGBColour* patches, matrixtmp<double> toRGB, double gamma, const XYZColour* measured,
                  C3D* grid, const double* inCurve, int inCount) {
    const bool throughCurve = inCurve != nullptr && inCount >= 2;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k) {
                const std::size_t p = (static_cast<std::size_t>(i - 1) * n + (j - 1)) * n + (k - 1);
                grid->Rout(i, j, k) = patches[p].R;
                grid->Gout(i, j, k) = patches[p].G;
                grid->Bout(i, j, k) = patches[p].B;
                const double xyz[3] = {measured[p].X, measured[p].Y, measured[p].Z};
                double in[3];
                for (int c = 0; c < 3; ++c) {
                    const double v = toRGB(c, 0) * xyz[0] + toRGB(c, 1) * xyz[1] + toRGB(c, 2) * xyz[2];
                    // Negative results are raised to 0 before pow, which would give NaN for a
                    // negative base with a fractional exponent.
                    in[c] = throughCurve ? BackwardInputCurveAt(v, inCurve, inCount)
                                         : std::fmin(std::pow(std::fmax(v, 0.0), 1.0 / gamma), 1.0);
                }
                grid->Rin(i, j, k) = in[0];
                grid->Gin(i, j, k) = in[1];
                grid->Bin(i, j, k) = in[2];
            }
    const int last = n + 1;
    auto clampIndex = [&](int v) { return v < 1 ? 1 : (v > n ? n : v); };
    // Runs after the inner nodes are complete, because each ring node copies from its nearest
    // inner node.
    for (int i = 0; i <= last; ++i)
        for (int j = 0; j <= last; ++j)
            for (int k = 0; k <= last; ++k) {
                if (i != 0 && i != last && j != 0 && j != last && k != 0 && k != last)
                    continue;
                const int ci = clampIndex(i), cj = clampIndex(j), ck = clampIndex(k);
                grid->Rout(i, j, k) = grid->Rout(ci, cj, ck);
                grid->Gout(i, j, k) = grid->Gout(ci, cj, ck);
                grid->Bout(i, j, k) = grid->Bout(ci, cj, ck);
                // Only the coordinate on an outer face moves to -1 or 2; the others keep the inner
                // node's position. With n = 3, node (0, 2, 4) copies node (1, 2, 3) but gets Rin =
                // -1 and Bin = 2.
                auto ring = [&](int idx, double inner) { return idx == 0 ? -1.0 : idx == last ? 2.0 : inner; };
                grid->Rin(i, j, k) = ring(i, grid->Rin(ci, cj, ck));
                grid->Gin(i, j, k) = ring(j, grid->Gin(ci, cj, ck));
                grid->Bin(i, j, k) = ring(k, grid->Bin(ci, cj, ck));
            }
}

// The matrix is the identity and both curves are straight lines, so the colour table alone carries
// the device's behaviour. clut needs room for g^3 entries. Returns 1 before outCurve is written
// when any entry was not found.
int CalcA2B0TagData(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g, int outCount,
                    double* matrix, double* inCurve, XYZColour* clut, double* outCurve) {
    for (int r = 0; r < 9; ++r)
        matrix[r] = (r % 4 == 0) ? 1.0 : 0.0;
    linearCurve(inCurve, inCount);
    C3D lut;
    buildMeasuredLut(n, patches, measured, lut);
    bool failed = false;
    if (g > 0) {
        // Targets are in patch units: g = 3 gives 0, 127.5 and 255.
        const double step = g > 1 ? 255.0 / (g - 1) : 0.0;
        failed = !fillFromGrid(
            lut, g, step, switchedSearch(),
            [&](std::size_t at, const _tagCIEColour& c) { clut[at].X = c.c1, clut[at].Y = c.c2, clut[at].Z = c.c3; },
            [](int, int, int, std::size_t) { return false; });
    }
    if (failed)
        return 1;
    linearCurve(outCurve, outCount);
    return 0;
}

namespace {

// Order matters here: the matrix and gamma come from the LUT, the curve from the gamma, the guard
// grid from all of them, and the table from the guard grid.
int calcB2A(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g, int outCount,
            double* matrix, double* inCurve, RGBColour* clut, double* outCurve, SearchFunction search,
            bool fitSurface) {
    C3D lut;
    buildMeasuredLut(n, patches, measured, lut);
    matrixtmp<double> m(3, 3), inverse(3, 3);
    GetB2AMatrix2(n, &lut, m, inverse);
    for (int r = 0; r < 9; ++r)
        matrix[r] = inverse(r / 3, r % 3);
    const double gamma = GetB2AGamma(n, &lut);
    // The curve reaches 1 at entry h and stays there: for 4096 entries h is 2047, so the upper
    // half is flat. With gamma 2, entry 1 is the square root of 1/2047, about 0.022.
    const int h = inCount / 2 - 1;
    for (int l = 0; l < inCount; ++l) {
        const double x = h > 0 ? static_cast<double>(l) / h : 1.0;
        inCurve[l] = x < 1 ? std::pow(x, 1.0 / gamma) : 1.0;
    }
    C3D guard;
    guard.resize(n + 2, n + 2, n + 2);
    // The patches go where the table will find them: through the input curve as written, whose
    // first segment is a straight line over about a quarter of the table, not through the power
    // it samples.
    CreateTmpB2A(n, patches, inverse, gamma, measured, &guard, inCurve, inCount);
    bool failed = false;
    if (g > 0) {
        const double step = g > 1 ? 1.0 / (g - 1) : 0.0;
        // The guard grid holds patch values up to 255, while the table is stored on a scale of 0
        // to 1.
        failed = !fillFromGrid(
            guard, g, step, search,
            [&](std::size_t at, const _tagCIEColour& c) { clut[at] = RGBColour{c.c1 / 255, c.c2 / 255, c.c3 / 255}; },
            [&](int i, int j, int k, std::size_t at) {
                if (i == 0 && j == 0 && k == 0) {
                    clut[at] = RGBColour{0, 0, 0}; // black without a search
                    return true;
                }
                if (i * step > 1 || j * step > 1 || k * step > 1) {
                    clut[at] = RGBColour{1, 1, 1};
                    return true;
                }
                return false;
            });
    }
    if (failed)
        return 1;
    // Takes the filled table together with the matrix and curve, so it has to follow the fill and
    // is not reached when a search failed.
    if (fitSurface)
        FitBackwardTableAtGamutSurface(n, lut, matrix, inCurve, inCount, g, clut);
    linearCurve(outCurve, outCount);
    return 0;
}

} // namespace

// Uses the search selected by g_3DLUTAlgorithm and then fits the table at the gamut surface.
int CalcB2A0TagData(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g, int outCount,
                    double* matrix, double* inCurve, RGBColour* clut, double* outCurve) {
    return calcB2A(n, patches, measured, inCount, g, outCount, matrix, inCurve, clut, outCurve, switchedSearch(),
                   true);
}

// Gives the table as the search left it, without the surface fit.
int CalcB2A0TagDataSearched(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g,
                            int outCount, double* matrix, double* inCurve, RGBColour* clut, double* outCurve) {
    return calcB2A(n, patches, measured, inCount, g, outCount, matrix, inCurve, clut, outCurve, switchedSearch(),
                   false);
}

// Always searches with f1v5, whatever g_3DLUTAlgorithm says.
int CalcB2A0TagData2(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g, int outCount,
                     double* matrix, double* inCurve, RGBColour* clut, double* outCurve) {
    return calcB2A(n, patches, measured, inCount, g, outCount, matrix, inCurve, clut, outCurve, f1v5, true);
}
