// Applying 1D LUTs, matrices and 3D LUTs to colours, and chaining 3D LUTs.
#include <cmath>
#include <limits>

#include "lutmorph_internal.h"

namespace {
// Truncation toward zero that stays defined for values outside the int range.
int truncToInt(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

using Search = SearchFunction;

// Runs one search and copies its result out only on success, so a failure leaves the caller's
// outputs untouched.
OxError apply3D(Search search, double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB) {
    const _tagCIEColour target{r, g, b};
    _tagCIEColour result{};
    if (!search(result, target, lut))
        return lutmorph::kFailed;
    oR = result.c1;
    oG = result.c2;
    oB = result.c3;
    return lutmorph::kOk;
}
} // namespace

OxError Apply1DLUT(int r, int g, int b, unsigned short* lutR, unsigned short* lutG, unsigned short* lutB,
                   int& outR, int& outG, int& outB) {
    // The channels are used directly as indices, so each must lie within its table.
    outR = lutR[r];
    outG = lutG[g];
    outB = lutB[b];
    return lutmorph::kOk;
}

OxError ApplyPrecise1DLUT(double r, double g, double b, unsigned short* lutR, unsigned short* lutG,
                          unsigned short* lutB, unsigned short& /*low*/, unsigned short& high, double& outR,
                          double& outG, double& outB) {
    auto lookup = [](double v, const unsigned short* t) {
        // Dividing by 257 maps 0..65535 onto the 256 entries, as 65535 / 257 is 255. An input of
        // 385.5 gives position 1.5, halfway between t[1] and t[2].
        const double pos = v / 257.0;
        int i = truncToInt(pos);
        // The callers clip into 0..65535 first; an index outside the table is held at its ends.
        if (i < 0)
            i = 0;
        if (i > 255)
            i = 255;
        const double f = pos - i;
        double out = t[i] * (1.0 - f);
        // There is no t[256] to read. At 65535 the fraction is 0, so the last entry already has
        // full weight.
        if (i != 255)
            out += t[i + 1] * f;
        return out;
    };
    // Stretches the result so that a table value equal to high becomes 65535; high must not be 0.
    const double scale = 65535.0 / high;
    outR = lookup(r, lutR) * scale;
    outG = lookup(g, lutG) * scale;
    outB = lookup(b, lutB) * scale;
    return lutmorph::kOk;
}

OxError ApplyMatrix(int r, int g, int b, double m[3][3], int& o1, int& o2, int& o3) {
    double d1, d2, d3;
    // The casts pick the overload for doubles; with plain ints this function would call itself.
    ApplyMatrix(static_cast<double>(r), static_cast<double>(g), static_cast<double>(b), m, d1, d2, d3);
    // Fractions are dropped toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    o1 = truncToInt(d1);
    o2 = truncToInt(d2);
    o3 = truncToInt(d3);
    return lutmorph::kOk;
}

OxError ApplyMatrix(double r, double g, double b, double m[3][3], double& o1, double& o2, double& o3) {
    // Each row of m gives one output. The inputs are copies, so a caller may pass the same
    // variables as inputs and outputs.
    const double a1 = m[0][0] * r + m[0][1] * g + m[0][2] * b;
    const double a2 = m[1][0] * r + m[1][1] * g + m[1][2] * b;
    const double a3 = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    o1 = a1;
    o2 = a2;
    o3 = a3;
    return lutmorph::kOk;
}

// Sets out on every path. The return value 4 tells that v was moved to a limit, so out is usable
// even though the result is not kOk.
OxError CheckRange(double v, double low, double high, double& out) {
    if (v < low) {
        out = low;
        return 4;
    }
    if (v > high) {
        out = high;
        return 4;
    }
    out = v;
    return lutmorph::kOk;
}

OxError Apply3DLUT(int r, int g, int b, C3D& lut, int& oR, int& oG, int& oB) {
    double dR, dG, dB;
    const OxError rc = apply3D(f1, r, g, b, lut, dR, dG, dB);
    // Returning here leaves oR, oG and oB unchanged and skips converting values that were never
    // set.
    if (rc != lutmorph::kOk)
        return rc;
    oR = truncToInt(dR);
    oG = truncToInt(dG);
    oB = truncToInt(dB);
    return rc;
}

OxError Apply3DLUT(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB) {
    return apply3D(f1, r, g, b, lut, oR, oG, oB);
}
OxError Apply3DLUT2(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB) {
    // The variants differ only in the search they use, and the numbers don't line up: 2 uses f1v3,
    // 3 uses f1v4 and 4 uses f1v5.
    return apply3D(f1v3, r, g, b, lut, oR, oG, oB);
}
OxError Apply3DLUT3(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB) {
    return apply3D(f1v4, r, g, b, lut, oR, oG, oB);
}
OxError Apply3DLUT4(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB) {
    return apply3D(f1v5, r, g, b, lut, oR, oG, oB);
}

// Fills each node of target by sending its input colour through the LUTs in order, each taking the
// previous one's output. Colours are cut to whole numbers at the start and after each LUT. With no
// LUTs the outputs are the truncated inputs.
OxError Merge3DLUT(C3D& target, std::vector<C3D> luts) {
    int nr, ng, nb;
    target.getsize(nr, ng, nb);
    if (nr <= 0)
        return lutmorph::kFailed;
    // Stays a failure if the loops never reach a node, as when ng or nb is 0.
    OxError rc = lutmorph::kFailed;
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < ng; ++j)
            for (int k = 0; k < nb; ++k) {
                int v[3] = {truncToInt(target.Rin(i, j, k)), truncToInt(target.Gin(i, j, k)),
                            truncToInt(target.Bin(i, j, k))};
                for (C3D& lut : luts) {
                    int o[3];
                    // When a LUT fails for a colour, v keeps its value and goes on to the next LUT
                    // as it was.
                    if (Apply3DLUT(v[0], v[1], v[2], lut, o[0], o[1], o[2]) == lutmorph::kOk) {
                        v[0] = o[0];
                        v[1] = o[1];
                        v[2] = o[2];
                    }
                }
                target.Rout(i, j, k) = v[0];
                target.Gout(i, j, k) = v[1];
                target.Bout(i, j, k) = v[2];
                // Records only that a node was written; LUTs skipped on the way do not show in the
                // result.
                rc = lutmorph::kOk;
            }
    return rc;
}
