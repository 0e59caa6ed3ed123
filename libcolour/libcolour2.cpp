// The C interface of the colour library: the Colour_* functions on `colour` records. Most unpack
// fields and call one core function; u'v', CIELUV, the standard tables, the tone curves and the
// L* curve do their own arithmetic.
#include <algorithm>
#include <array>
#include <cmath>

#include "MatrixTmp.h"
#include "colour_internal.h"

using namespace colour_codes;

namespace {

// Denominators, L*, v* and white Y whose magnitude is below 2^-52 count as zero in the u'v' and
// CIELUV conversions.
constexpr double kTiny = 2.220446049250313e-16;

// --- CIE 1976 u'v' and CIELUV ---

constexpr double kLuvThreshold = 0.008856451679035631;      // (6/29)^3
// Slope of L* for dark colours. Times the threshold it gives exactly 8, the L* at which luvInverse
// changes pieces.
constexpr double kLuvKappa = 903.2962962962961;             // (29/3)^3
// The reciprocal of kLuvKappa, for the way back from L* to Y.
constexpr double kLuvInverseKappa = 0.0011070564598794539;  // (3/29)^3

// u'v' from x and y. For x = 0.3127, y = 0.329: d = 6.3226, u = 0.19783, v = 0.46832. uv is
// written only on success.
OxError uvFromxy(CIEUCSColour& uv, double x, double y) {
    const double d = -2.0 * x + 12.0 * y + 3.0;
    if (std::abs(d) < kTiny)
        return kDenominatorTooSmall;
    uv.u = 4.0 * x / d;
    uv.v = 9.0 * y / d;
    return kSuccess;
}

// The same projection taken directly from XYZ. Black (0, 0, 0) has d = 0 and is refused, as it has
// no chromaticity.
OxError uvFromXYZ(CIEUCSColour& uv, double X, double Y, double Z) {
    const double d = X + 15.0 * Y + 3.0 * Z;
    if (std::abs(d) < kTiny)
        return kDenominatorTooSmall;
    uv.u = 4.0 * X / d;
    uv.v = 9.0 * Y / d;
    return kSuccess;
}

// Inverse of uvFromxy: 0.19783 and 0.46832 give d = 5.6939 and lead back to 0.3127 and 0.329.
OxError xyFromuv(double& x, double& y, double u, double v) {
    const double d = 6.0 * u - 16.0 * v + 12.0;
    if (std::abs(d) < kTiny)
        return kDenominatorTooSmall;
    x = 9.0 * u / d;
    y = 4.0 * v / d;
    return kSuccess;
}

// L*u*v* of a sample given by its Y and u'v' against the white.
OxError luvFrom(CIELUVColour& out, double Y, const CIEUCSColour& uv, const colour& white) {
    // The white is tested first for its chromaticity and then for its Y; out is written only after
    // both tests have passed.
    CIEUCSColour uvn;
    if (const OxError r = uvFromXYZ(uvn, white.X, white.Y, white.Z); r != kSuccess)
        return r;
    if (std::abs(white.Y) < kTiny)
        return kBadArgument;
    // A ratio of 0.5 gives L = 116 x 0.7937 - 16 = 76.07. A zero or negative ratio takes the
    // straight piece, and L = 0 makes u and v zero too.
    const double r = Y / white.Y;
    const double L = r > kLuvThreshold ? 116.0 * std::cbrt(r) - 16.0 : kLuvKappa * r;
    out.L = L;
    out.u = 13.0 * L * (uv.u - uvn.u);
    out.v = 13.0 * L * (uv.v - uvn.v);
    return kSuccess;
}

// Intermediate result shared by Colour_Luv2XYZ and Colour_Luv2Yxy, which differ only in how they
// leave u'v'.
struct LuvInverse {
    double Y;
    CIEUCSColour uv;
};

// Y and u'v' of an L*u*v* against the white. A colour with v* of 0 is refused, as one with L*
// of 0 is.
OxError luvInverse(LuvInverse& out, const CIELUVColour& luv, const colour& white) {
    // L* is a divisor below. Black therefore cannot be converted back, although luvFrom gives it
    // an L* of 0.
    if (std::abs(luv.v) < kTiny || std::abs(luv.L) < kTiny)
        return kBadArgument;
    CIEUCSColour uvn;
    if (const OxError r = uvFromXYZ(uvn, white.X, white.Y, white.Z); r != kSuccess)
        return r;
    // Undoes u = 13 L (u' - u'n), so the white must be the one used for the forward conversion.
    out.uv.u = luv.u / (13.0 * luv.L) + uvn.u;
    out.uv.v = luv.v / (13.0 * luv.L) + uvn.v;
    const double f = (luv.L + 16.0) / 116.0;
    // Both pieces give a ratio of 0.0088565 at L* = 8. For L* = 50, f = 0.568966 and Y is 0.18419
    // of the white's.
    out.Y = luv.L > 8.0 ? f * f * f * white.Y : luv.L * white.Y * kLuvInverseKappa;
    return kSuccess;
}

// --- Standard gamuts and white points ---

constexpr unsigned kGamutCount = 8;
// Two more than the gamuts: indices 8 and 9 are white points without primaries.
constexpr unsigned kWhitePointCount = 10;

struct Chromaticity {
    double x, y;
};

constexpr Chromaticity kD65 = {0.3127, 0.329};
constexpr Chromaticity kDciWhite = {0.314, 0.351};
constexpr Chromaticity kD50 = {0.3457, 0.3585};

// The first eight entries are paired by index with kPrimaries, so neither table may be reordered
// alone.
constexpr Chromaticity kWhitePoints[kWhitePointCount] = {kD65, kD65, kD65,      kD65, kD65,
                                                         kD65, kD65, kDciWhite, kD50, kD65};

// Red, green, blue; the white is that of the same index.
constexpr Chromaticity kPrimaries[kGamutCount][3] = {
    {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}},        // Adobe RGB (1998)
    {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}},        // sRGB
    {{0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}},        // EBU Tech. 3213
    {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}},        // ITU-R BT.709
    {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}},        // ITU-R BT.1886 (BT.709 primaries)
    {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}},  // ITU-R BT.2020
    {{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}},  // SMPTE RP 145 (SMPTE-C)
    {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}},  // DCI-P3
};

// Touches x and y only; the callers clear the rest of the record beforehand.
void setxy(colour& c, const Chromaticity& xy) {
    c.x = xy.x;
    c.y = xy.y;
}

// --- Tone curves ---

constexpr unsigned kPQ = 10;
// This type and kPQ lie outside the gamut indices and exist only as 1024-entry tables. Types 8 and
// 9 select no curve at all.
constexpr unsigned kHLG = 11;

double powerCurve(double V, double gamma) {
    return std::pow(V, gamma);
}

// The straight piece ends at 0.04045 / 12.92 = 0.0031308, where the power piece takes over. An
// input of 0.5 gives 0.2140.
double srgbCurve(double V) {
    return V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
}

// Inverse of the BT.709 camera curve; the two pieces meet at about 0.018.
double bt709Curve(double V) {
    return V < 0.0812 ? V / 4.5 : std::pow((V + 0.099) / 1.099, 1.0 / 0.45);
}

// SMPTE ST 2084 EOTF divided by 10000 cd/m2.
double pqCurve(double V) {
    // The denominators are powers of two, so these constants are exact in a double. c1 equals c3 -
    // c2 + 1, which makes the curve reach 1 at V = 1.
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double e = std::pow(V, 1.0 / m2);
    // Where e falls below c1, as for V = 0, the clamp gives 0; a negative base under a fractional
    // exponent would give NaN.
    return std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1.0 / m1);
}

// Inverse OETF of Hybrid Log-Gamma (ITU-R BT.2100), scene light without system gamma.
double hlgCurve(double V) {
    // b and c follow from a so that the pieces join: at V = 0.5 the exponential equals 4a, and (4a
    // + b) / 12 = 1/12, the same as 0.25 / 3.
    const double a = 0.17883277, b = 1.0 - 4.0 * a, c = 0.5 - a * std::log(4.0 * a);
    return V <= 0.5 ? V * V / 3.0 : (std::exp((V - c) / a) + b) / 12.0;
}

template <std::size_t N>
using Lut = std::array<double, N>;

// Entry i = f(i / (N - 1)) rounded to a multiple of 1/grid; the ends are exactly 0 and 1.
template <std::size_t N, class F>
Lut<N> quantised(F f, double grid) {
    // Starts out all zero, which already sets entry 0. The loop skips both ends, so their values
    // do not depend on the rounding of f.
    Lut<N> lut{};
    for (std::size_t i = 1; i + 1 < N; ++i) {
        // Example on the sRGB curve with 256 entries and grid 65280: i = 10 gives 0.0030353, times
        // the grid 198.14, rounded 198, stored as 198 / 65280 = 0.0030331.
        lut[i] = std::round(f(static_cast<double>(i) / (N - 1)) * grid) / grid;
    }
    lut[N - 1] = 1.0;
    return lut;
}

// There is no table for BT.2020, which shares the BT.709 one, and no 256-entry table for PQ or
// HLG.
struct StandardLuts {
    Lut<256> LutADOBE_RGB, LutSRGB, LutEBU, LutREC709, LutREC1886, LutSMPTE_C, LutDCI;
    Lut<1024> LutADOBE_RGB_10bit, LutSRGB_10bit, LutEBU_10bit, LutREC709_10bit, LutREC1886_10bit,
        LutSMPTE_C_10bit, LutDCI_10bit, LutPQ_10bit, LutHLG_10bit;
};

template <std::size_t N>
void makeCurves(Lut<N>& adobe, Lut<N>& srgb, Lut<N>& ebu, Lut<N>& rec709, Lut<N>& rec1886,
                Lut<N>& smpteC, Lut<N>& dci, double grid) {
    // All seven targets have the same type, so a swapped argument would still compile. Both calls
    // in standardLuts must keep the order of the parameter list.
    adobe = quantised<N>([](double V) { return powerCurve(V, 2.2); }, grid);
    srgb = quantised<N>(srgbCurve, grid);
    ebu = quantised<N>([](double V) { return powerCurve(V, 2.35); }, grid);
    rec709 = quantised<N>(bt709Curve, grid);
    rec1886 = quantised<N>([](double V) { return powerCurve(V, 2.4); }, grid);
    smpteC = quantised<N>([](double V) { return powerCurve(V, 2.2); }, grid);
    dci = quantised<N>([](double V) { return powerCurve(V, 2.6); }, grid);
}

// The tables are made once, on first use, and never change afterwards.
const StandardLuts& standardLuts() {
    // The language guarantees that a local static is initialised once even when several threads
    // arrive together, so no lock is needed here.
    static const StandardLuts luts = [] {
        constexpr double kGrid8 = 65280.0;      // 255 x 256
        constexpr double kGrid10 = 67043328.0;  // 1023 x 65536
        // Left uninitialised on purpose of being filled below: the two makeCurves calls set seven
        // tables each and the last two lines the remaining two. A table added to the struct must
        // be filled here as well.
        StandardLuts l;
        makeCurves(l.LutADOBE_RGB, l.LutSRGB, l.LutEBU, l.LutREC709, l.LutREC1886, l.LutSMPTE_C,
                   l.LutDCI, kGrid8);
        makeCurves(l.LutADOBE_RGB_10bit, l.LutSRGB_10bit, l.LutEBU_10bit, l.LutREC709_10bit,
                   l.LutREC1886_10bit, l.LutSMPTE_C_10bit, l.LutDCI_10bit, kGrid10);
        l.LutPQ_10bit = quantised<1024>(pqCurve, kGrid10);
        l.LutHLG_10bit = quantised<1024>(hlgCurve, kGrid10);
        return l;
    }();
    return luts;
}

// The 256-entry table of a type, or null; REC2020 uses the BT.709 curve.
const double* lut256(unsigned type) {
    // The order is that of kPrimaries, so one index selects the gamut and its curve. Index 5
    // points at the BT.709 table again.
    const StandardLuts& l = standardLuts();
    const Lut<256>* tables[kGamutCount] = {&l.LutADOBE_RGB, &l.LutSRGB,    &l.LutEBU,
                                           &l.LutREC709,    &l.LutREC1886, &l.LutREC709,
                                           &l.LutSMPTE_C,   &l.LutDCI};
    // The range test guards the array access. The pointer leads into the static tables and stays
    // valid while the program runs; the caller must not free it.
    return type < kGamutCount ? tables[type]->data() : nullptr;
}

const double* lut1024(unsigned type) {
    const StandardLuts& l = standardLuts();
    // PQ and HLG are handled before the array because their numbers lie beyond its end.
    if (type == kPQ)
        return l.LutPQ_10bit.data();
    if (type == kHLG)
        return l.LutHLG_10bit.data();
    const Lut<1024>* tables[kGamutCount] = {
        &l.LutADOBE_RGB_10bit, &l.LutSRGB_10bit,   &l.LutEBU_10bit,     &l.LutREC709_10bit,
        &l.LutREC1886_10bit,   &l.LutREC709_10bit, &l.LutSMPTE_C_10bit, &l.LutDCI_10bit};
    return type < kGamutCount ? tables[type]->data() : nullptr;
}

// --- L* curve ---

namespace LSTAR {

// Size of the work array in getLSTARLut. N must not exceed it; the two public callers pass only
// 256 or 1024.
constexpr unsigned kMaxEntries = 1024;
constexpr double kKappa = 903.3;
constexpr double kThreshold = 7.9996247999999985;  // 903.3 x 0.008856

// A curve of N entries linear in L* from the black luminance to the white luminance: entry i is
// the relative luminance (Yi - Yblack) / (Ywhite - Yblack) of the i-th equal L* step. Nothing
// is written on failure.
OxError getLSTARLut(double* values, unsigned N, double Ywhite, double Yblack) {
    // Reused for both conversions below, so the white's L* has to be copied out before the second
    // one.
    colour lab{};
    const colour white = Colour_D50(Ywhite);
    // The white measured against itself gives L* = 100. A luminance of 0 makes its components 0
    // and fails here.
    if (const OxError r = Colour_XYZ2Lab(&lab, white, white); r != kSuccess)
        return r;
    const double Lw = lab.L;
    // Uses the white that has just been accepted, so both L* values are on the same scale. The
    // code is kept and returned at the end.
    const OxError result = Colour_XYZ2Lab(&lab, Colour_D50(Yblack), white);
    const double Lb = lab.L;
    // Equal luminances would divide by zero.
    if (Ywhite == Yblack)
        return kBadArgument;

    // The curve is built here, so an entry that is not finite can stop the work before the
    // caller's buffer is touched. Entry 0 stays 0, the black end.
    std::array<double, kMaxEntries> curve{};
    for (unsigned i = 1; i + 1 < N; ++i) {
        // Interpolates in L*. With N = 256, white 100 and black 0, i = 128 gives L = 50.196, Y =
        // 18.58 and an entry of 0.1858.
        const double L = ((N - 1 - i) * Lb + i * Lw) / (N - 1);
        const double f = (L + 16.0) / 116.0;
        const double Y = L > kThreshold ? f * f * f * Ywhite : L * Ywhite / kKappa;
        curve[i] = (Y - Yblack) / (Ywhite - Yblack);
        if (!std::isfinite(curve[i]))
            return kBadArgument;
    }
    // Set directly, so that the white end is exactly 1 whatever the rounding of the formula.
    curve[N - 1] = 1.0;
    // The first write to the caller's memory, which must have room for N values.
    std::copy(curve.begin(), curve.begin() + N, values);
    return result;
}

}  // namespace LSTAR

}  // namespace

namespace {

// Whether any of the pointers is null: a bad argument (0x80000001) for every function of the
// C interface, whether or not the core it calls would catch it too.
template <typename... Pointers>
bool anyNull(const Pointers*... pointers) {
    return ((pointers == nullptr) || ...);
}

}  // namespace

// XYZ of the D50 white at luminance Y, with x and y filled in. The result code of the conversion
// is not needed: at Y = 0 it fails and leaves x and y at the 0 they were given here.
colour Colour_D50(double Y) {
    colour c{};
    c.X = 0.9642 * Y;
    c.Y = Y;
    c.Z = 0.8249 * Y;
    Colour_XYZ2xy(&c, c);
    return c;
}

extern "C" {

// --- Chromaticity and CIE conversions ---

OxError Colour_XYZ2xy(pcolour outxy, colour c) {
    // Must be tested before the member addresses are formed: the address of a field behind a null
    // record need not be null, and the core's own test could miss it.
    if (outxy == nullptr)
        return kBadArgument;
    return ResultCode::convert(COLOUR_XYZ2xy(&outxy->x, &outxy->y, c.X, c.Y, c.Z));
}

OxError Colour_XYZ2Yxy_UsingOneStruct(pcolour c) {
    if (c == nullptr)
        return kBadArgument;
    // *c is copied into the by-value parameter before x and y are written to the same record.
    return Colour_XYZ2xy(c, *c);
}

OxError Colour_Yxy2XZ(pcolour outXZ, colour c) {
    if (outXZ == nullptr)
        return kBadArgument;
    // Writes X and Z only; the Y of the output record keeps its old value.
    return ResultCode::convert(COLOUR_Yxy2XZ(&outXZ->X, &outXZ->Z, c.Y, c.x, c.y));
}

OxError Colour_Yxy2XYZ(pcolour outXYZ, colour c) {
    if (outXYZ == nullptr)
        return kBadArgument;
    // c is a copy, so clearing is harmless even if outXYZ is the record it was copied from. x and
    // y of the output end up 0.
    outXYZ->X = outXYZ->Y = outXYZ->Z = outXYZ->x = outXYZ->y = 0.0;
    const OxError r = Colour_Yxy2XZ(outXYZ, c);
    // Set whether or not the conversion succeeded; after a failure X and Z are 0 and Y still holds
    // the input.
    outXYZ->Y = c.Y;
    return r;
}

OxError Colour_Yxy2XYZ_UsingOneStruct(pcolour c) {
    if (c == nullptr)
        return kBadArgument;
    // Y is already in the record, and x and y survive, unlike in Colour_Yxy2XYZ.
    return Colour_Yxy2XZ(c, *c);
}

OxError Colour_XYZ2Lab(pcolour outLab, colour c, colour white) {
    if (outLab == nullptr)
        return kBadArgument;
    // The core clears its outputs before it reads its inputs. That works here even if outLab is
    // the sample's own record, because c and white are copies. The hue is in radians.
    return ResultCode::convert(COLOUR_XYZ2Lab(&outLab->L, &outLab->a, &outLab->b, &outLab->Cab,
                                              &outLab->h, c.X, c.Y, c.Z, white.X, white.Y,
                                              white.Z));
}

OxError Colour_Lab2XYZ(pcolour outXYZ, colour c, colour white) {
    if (outXYZ == nullptr)
        return kBadArgument;
    // The same copying lets a record be converted in place here too.
    return ResultCode::convert(COLOUR_Lab2XYZ(&outXYZ->X, &outXYZ->Y, &outXYZ->Z, c.L, c.a, c.b,
                                              white.X, white.Y, white.Z));
}

OxError Colour_JuddVosCorrection(pcolour c2, colour c) {
    if (c2 == nullptr)
        return kBadArgument;
    // c being a copy also matters here, since the core stores the new x before it computes y.
    return ResultCode::convert(COLOUR_JuddVosCorrection(&c2->x, &c2->y, c.x, c.y));
}

OxError Colour_xy2uv_CIE1976(CIEUCSColour* uv, colour c) {
    if (uv == nullptr)
        return kBadArgument;
    return uvFromxy(*uv, c.x, c.y);
}

OxError Colour_XYZ2uv_CIE1976(CIEUCSColour* uv, colour c) {
    if (uv == nullptr)
        return kBadArgument;
    return uvFromXYZ(*uv, c.X, c.Y, c.Z);
}

OxError Colour_uv2xy_CIE1976(pcolour out, CIEUCSColour uv) {
    if (out == nullptr)
        return kBadArgument;
    // Locals keep out unchanged on failure; on success only its x and y change.
    double x, y;
    if (const OxError r = xyFromuv(x, y, uv.u, uv.v); r != kSuccess)
        return r;
    out->x = x;
    out->y = y;
    return kSuccess;
}

OxError Colour_XYZ2Luv(CIELUVColour* out, colour c, colour white) {
    if (out == nullptr)
        return kBadArgument;
    CIEUCSColour uv;
    // A black sample given as XYZ stops here with kDenominatorTooSmall.
    if (const OxError r = uvFromXYZ(uv, c.X, c.Y, c.Z); r != kSuccess)
        return r;
    return luvFrom(*out, c.Y, uv, white);
}

OxError Colour_Yxy2Luv(CIELUVColour* out, colour c, colour white) {
    if (out == nullptr)
        return kBadArgument;
    CIEUCSColour uv;
    // Here black works, as the chromaticity is given: Y = 0 with a valid x and y results in L*, u*
    // and v* of 0.
    if (const OxError r = uvFromxy(uv, c.x, c.y); r != kSuccess)
        return r;
    return luvFrom(*out, c.Y, uv, white);
}

OxError Colour_Luv2XYZ(pcolour out, CIELUVColour luv, colour white) {
    if (out == nullptr)
        return kBadArgument;
    LuvInverse s;
    if (const OxError r = luvInverse(s, luv, white); r != kSuccess)
        return r;
    // v' divides both results below, and a sample may reach 0 here although the white did not.
    if (std::abs(s.uv.v) < kTiny)
        return kDenominatorTooSmall;
    // Inverts the u'v' projection for a known Y. u' = 0.19783, v' = 0.46832 and Y = 1 give X =
    // 0.9505 and, two lines on, Z = 1.0891.
    out->X = 9.0 * s.uv.u * s.Y / (4.0 * s.uv.v);
    out->Y = s.Y;
    out->Z = (12.0 - 3.0 * s.uv.u - 20.0 * s.uv.v) * s.Y / (4.0 * s.uv.v);
    return kSuccess;
}

OxError Colour_Luv2Yxy(pcolour out, CIELUVColour luv, colour white) {
    if (out == nullptr)
        return kBadArgument;
    LuvInverse s;
    double x, y;
    // Both steps must succeed before out is touched. X and Z of the record are left as they are.
    if (const OxError r = luvInverse(s, luv, white); r != kSuccess)
        return r;
    if (const OxError r = xyFromuv(x, y, s.uv.u, s.uv.v); r != kSuccess)
        return r;
    out->Y = s.Y;
    out->x = x;
    out->y = y;
    return kSuccess;
}

// --- Correlated colour temperature ---

OxError Colour_tmp2xy(pcolour outxy, colour c) {
    if (outxy == nullptr)
        return kBadArgument;
    // Outside the ranges the core covers, x and y come back as 0 together with the out of range
    // code.
    return ResultCode::convert(COLOUR_tmp2xy(&outxy->x, &outxy->y, static_cast<double>(c.T)));
}

OxError Colour_xy2tmp(pcolour outtmp, colour c) {
    if (outtmp == nullptr)
        return kBadArgument;
    // The core works on a double, so its result goes into a local that can be checked before it is
    // narrowed to an integer.
    double T = 0.0;
    const int r = COLOUR_xy2tmp(&T, c.x, c.y);
    // Far from the Planckian locus the cubic gives negative (or huge) values, which are no
    // temperature and must not wrap around in the unsigned field.
    if (r == core_result::kSuccess && !(T > -1.0 && T < 9223372036854775808.0)) {
        outtmp->T = 0;
        return kOutOfRange;
    }
    // The fraction is cut off: 6505.5 becomes 6505 and -0.5 becomes 0, which is why the test above
    // admits values down to -1. Converting a double outside the integer's range is undefined, so
    // the test must come first. If the core failed, T is 0 here.
    outtmp->T = static_cast<uint64_t>(static_cast<int64_t>(T));
    return ResultCode::convert(r);
}

// --- Colour differences ---

OxError Colour_cieDeltaE(double* dE, double* dL, double* dC, double* dH, colour c1, colour c2,
                         colour white) {
    if (anyNull(dE, dL, dC, dH))
        return kBadArgument;
    // dL and dC are c1 minus c2 and carry a sign; dE and dH do not. Only X, Y and Z of the records
    // are read, so they must be filled in.
    return ResultCode::convert(COLOUR_cieDeltaE(dE, dL, dC, dH, c1.X, c1.Y, c1.Z, c2.X, c2.Y, c2.Z,
                                                white.X, white.Y, white.Z));
}

OxError Colour_cieDeltaE94(double* dE94, colour c1, colour c2, colour white, double kL, double kC,
                           double kH) {
    if (anyNull(dE94))
        return kBadArgument;
    // c1 is the reference sample, so c1 and c2 are not interchangeable. A zero kL, kC or kH is
    // refused by the core.
    return ResultCode::convert(COLOUR_cieDeltaE94(dE94, c1.X, c1.Y, c1.Z, c2.X, c2.Y, c2.Z, white.X,
                                                  white.Y, white.Z, kL, kC, kH));
}

OxError Colour_cieDeltaE2000(double* dE2000, colour c1, colour c2, colour white) {
    if (anyNull(dE2000))
        return kBadArgument;
    // Here the two samples may be swapped without changing the result.
    return ResultCode::convert(COLOUR_cieDeltaE2000(dE2000, c1.X, c1.Y, c1.Z, c2.X, c2.Y, c2.Z,
                                                    white.X, white.Y, white.Z));
}

OxError Colour_CIEDeltaEuv(double* dEuv, colour c1, colour c2, colour white) {
    if (dEuv == nullptr)
        return kBadArgument;
    // Both samples go through the XYZ route, so a black one ends in kDenominatorTooSmall, and
    // *dEuv is not written.
    CIELUVColour luv1, luv2;
    if (const OxError r = Colour_XYZ2Luv(&luv1, c1, white); r != kSuccess)
        return r;
    if (const OxError r = Colour_XYZ2Luv(&luv2, c2, white); r != kSuccess)
        return r;
    // Plain Euclidean distance; squaring drops the sign of each difference.
    const double dL = luv1.L - luv2.L, du = luv1.u - luv2.u, dv = luv1.v - luv2.v;
    *dEuv = std::sqrt(dL * dL + du * du + dv * dv);
    return kSuccess;
}

// --- CIECAM02 ---

OxError Colour_XYZ2JCh(double* J, double* C, double* h, colour sample, colour white, double Yb,
                       double La, ciecam02_surround surround) {
    if (anyNull(J, C, h))
        return kBadArgument;
    // Each failure of the model arrives as the same code, so the caller cannot tell the causes
    // apart.
    return ResultCode::convert(COLOUR_XYZ2JCh(J, C, h, sample.X, sample.Y, sample.Z, white.X,
                                              white.Y, white.Z, Yb, La, surround));
}

OxError Colour_JCh2XYZ(pcolour outXYZ, double J, double C, double h, colour white, double Yb,
                       double La, ciecam02_surround surround) {
    if (outXYZ == nullptr)
        return kBadArgument;
    // Fills X, Y and Z only; x and y of the record are not updated and need Colour_XYZ2xy.
    return ResultCode::convert(COLOUR_JCh2XYZ(&outXYZ->X, &outXYZ->Y, &outXYZ->Z, J, C, h, white.X,
                                              white.Y, white.Z, Yb, La, surround));
}

OxError Colour_XYZ2JChQMsH(double* J, double* C, double* h, double* Q, double* M, double* s,
                           double* H, colour sample, colour white, double Yb, double La,
                           ciecam02_surround surround) {
    if (anyNull(J, C, h, Q, M, s, H))
        return kBadArgument;
    // Seven pointers of one type in a row: a swapped pair would compile, so the order must match
    // the core's parameter list.
    return ResultCode::convert(COLOUR_XYZ2JChQMsH(J, C, h, Q, M, s, H, sample.X, sample.Y, sample.Z,
                                                  white.X, white.Y, white.Z, Yb, La, surround));
}

// --- RGB/XYZ matrices ---

OxError Colour_GetMatrix(HMATRIX* h, direction d, colour red, colour green, colour blue,
                         colour white) {
    if (h == nullptr)
        return kBadArgument;
    // Reads only x and y of the four records. The handle stored in *h has to be released with
    // Colour_ReleaseMatrix.
    return ResultCode::convert(
        COLOUR_Get_hMatrix(h, d, red.x, red.y, green.x, green.y, blue.x, blue.y, white.x, white.y));
}

OxError Colour_GetMultiMatrix(HMATRIX* out, HMATRIX a, HMATRIX b) {
    if (anyNull(out, a, b))
        return kBadArgument;
    // a is the conversion applied first and b the second. The result is a separate matrix with its
    // own release.
    return ResultCode::convert(COLOUR_Get_hMultiMatrix(out, a, b));
}

OxError Colour_ConvUsingMatrix(double* vo1, double* vo2, double* vo3, HMATRIX m, double c1,
                               double c2, double c3) {
    if (anyNull(vo1, vo2, vo3, m))
        return kBadArgument;
    // c1, c2 and c3 are copies, so vo1, vo2 and vo3 may point at the caller's input variables.
    return ResultCode::convert(COLOUR_ConvUsingMatrix(vo1, vo2, vo3, m, c1, c2, c3));
}

OxError Colour_GetMatrixValue(double* d, HMATRIX m, int row, int col) {
    if (anyNull(d, m))
        return kBadArgument;
    // Indices run from 0 to 2; others come back as the core's failure.
    return ResultCode::convert(COLOUR_Get_MatrixValue(d, m, row, col));
}

OxError Colour_NormalizeMatrix_byAllRow(HMATRIX* h) {
    if (h == nullptr || *h == nullptr)
        return kBadArgument;
    // Scales by the largest row sum, so that no channel exceeds 1 for the input (1, 1, 1).
    // Colour_NormalizeMatrix_byY scales by the middle row instead. Both change the matrix in
    // place.
    return ResultCode::convert(COLOUR_Normalize_hMatrix(h));
}

OxError Colour_NormalizeMatrix_byY(HMATRIX* h) {
    if (h == nullptr || *h == nullptr)
        return kBadArgument;
    auto* m = static_cast<matrixtmp<double>*>(*h);
    // The shape has to be checked before the fixed indices below are used.
    if (m == nullptr || m->rows() != 3 || m->cols() != 3)
        return kFailure;
    // The Y of RGB (1, 1, 1); a matrix without a positive one cannot be normalised.
    const double d = (*m)(1, 0) + (*m)(1, 1) + (*m)(1, 2);
    // The negated comparison also refuses NaN, and the matrix is still unchanged at this point.
    if (!(d > 0.0))
        return kFailure;
    // d was taken beforehand, so changing the elements does not disturb it. Afterwards the middle
    // row adds up to 1.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            (*m)(i, k) /= d;
    }
    return kSuccess;
}

OxError Colour_ReleaseMatrix(HMATRIX* h) {
    if (h == nullptr)
        return kBadArgument;
    // A handle that is already null is accepted, so releasing the same variable twice succeeds.
    return ResultCode::convert(COLOUR_Release_hMatrix(h));
}

// --- Standard gamuts, white points and tone curves ---

OxError Colour_getStandardRGBWgamutValue(PrimaryColours* out, unsigned int index) {
    if (out == nullptr)
        return kBadArgument;
    *out = PrimaryColours{};
    // The record has already been cleared, so an unknown index leaves zeros and not the caller's
    // old values.
    if (index >= kGamutCount)
        return kFailure;
    setxy(out->red, kPrimaries[index][0]);
    setxy(out->green, kPrimaries[index][1]);
    setxy(out->blue, kPrimaries[index][2]);
    // Relies on the shared index order of the two tables; index 7 therefore gets the DCI white and
    // the other gamuts D65.
    setxy(out->white, kWhitePoints[index]);
    return kSuccess;
}

OxError Colour_getStandardWhitePointValue(pcolour out, unsigned int index) {
    if (out == nullptr)
        return kBadArgument;
    *out = colour{};
    // Allows 8 and 9 as well, which Colour_getStandardRGBWgamutValue refuses.
    if (index >= kWhitePointCount)
        return kFailure;
    setxy(*out, kWhitePoints[index]);
    return kSuccess;
}

OxError Colour_getStandardLutValue(double* out, unsigned int type) {
    if (out == nullptr)
        return kBadArgument;
    // Both types exist, but not with 256 entries, so they get another code than an unknown type,
    // which ends in kFailure below.
    if (type == kPQ || type == kHLG)
        return kBadArgument;
    const double* lut = lut256(type);
    if (lut == nullptr)
        return kFailure;
    // Copies all 256 entries, so out must have room for them; the shared table itself stays out of
    // the caller's reach.
    std::copy(lut, lut + 256, out);
    return kSuccess;
}

OxError Colour_getStandardLut(double* out, int size, unsigned int type) {
    // The size is tested before the pointer, so a wrong size with a null buffer reports
    // kBadLength.
    if (size != 256 && size != 1024)
        return kBadLength;
    if (out == nullptr)
        return kBadArgument;
    if (size == 256) {
        // Filled first and copied only on success, so out keeps its contents when the type is
        // refused.
        std::array<double, 256> temporary{};
        const OxError r = Colour_getStandardLutValue(temporary.data(), type);
        if (r == kSuccess)
            std::copy(temporary.begin(), temporary.end(), out);
        return r;
    }
    const double* lut = lut1024(type);
    // An unknown type gives kBadArgument with 1024 entries, but kFailure with 256.
    if (lut == nullptr)
        return kBadArgument;
    std::copy(lut, lut + 1024, out);
    return kSuccess;
}

OxError Colour_getLSTARLutValue(double* out, double Ywhite, double Yblack) {
    if (out == nullptr)
        return kBadArgument;
    // Fixed at 256 entries; the buffer must hold that many.
    return LSTAR::getLSTARLut(out, 256, Ywhite, Yblack);
}

OxError Colour_getLSTARLut(double* out, unsigned int count, double Ywhite, double Yblack) {
    // Besides naming the supported sizes, this keeps the count within the work array of
    // getLSTARLut and above the 2 entries its division needs.
    if (count != 256 && count != 1024)
        return kBadLength;
    if (out == nullptr)
        return kBadArgument;
    return LSTAR::getLSTARLut(out, count, Ywhite, Yblack);
}

}  // extern "C"
