// Sensor calibration matrices: user proof, linear correction and luminance rescaling.
#include "libsencal.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kNotSet = SENCAL_NOT_SET;
// Serves as the least difference between patches, the least height above black and the floor of
// the correction factors, so a change moves these limits together. notSet and clearOfZero carry
// their own literals.
constexpr double kTiny = 1e-9;

// A value that is not a number, or infinite, is no value either: the inputs are checked for it
// with the not-set value, and every result before it is handed out.
bool notSet(double v) { return !std::isfinite(v) || v + 1e12 < 1e-9; }

// Run over computed results, where an overflow can produce an infinity or NaN even though the
// inputs passed notSet.
bool allFinite(const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Whether each coordinate of a white in the basis of the primaries stands clear of 0: a white in
// the plane of two primaries gives no ratio for the third.
bool clearOfZero(const double v[3]) {
    // The limit is relative, so it does not depend on the unit of the readings: {1, 1, 1e-10} has
    // a scale of about 2 and a limit of about 2e-9, and its third value fails.
    const double scale = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
    // Written as a negated "greater than" so that NaN fails too, as does an all-zero vector, whose
    // limit is 0.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(v[i]) > 1e-9 * scale)) return false;
    return true;
}

using M3 = double[3][3];
using V3 = double[3];

// 3x3 inverse by the adjugate; -2 for a determinant of exactly 0.
int Matrix_calc_func(const M3 m, M3 out) {
    const double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // out is not written in this case, so a caller has to leave before it reads the inverse.
    if (d == 0.0) return -2;
    // Each element is a transposed cofactor over the determinant. m is still read while out is
    // being filled, so the two must be different arrays.
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d;
    return 0;
}

// out must not be the same array as v, because out[0] is written before the second row reads v[0].
void mat_multiply31(const M3 m, const V3 v, V3 out) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

void vec(const SENCAL_StdXYZ& p, V3 out) {
    out[0] = p.X;
    out[1] = p.Y;
    out[2] = p.Z;
}

// Columns a - k, b - k, c - k (rows X, Y, Z).
void columns(const SENCAL_StdXYZ& a, const SENCAL_StdXYZ& b, const SENCAL_StdXYZ& c,
             const SENCAL_StdXYZ& k, M3 out) {
    const SENCAL_StdXYZ* p[3] = {&a, &b, &c};
    // Taking black off each primary leaves its own light, so the matrix maps amounts of the three
    // primaries to XYZ above black.
    for (int col = 0; col < 3; ++col) {
        out[0][col] = p[col]->X - k.X;
        out[1][col] = p[col]->Y - k.Y;
        out[2][col] = p[col]->Z - k.Z;
    }
}

// Returns true for a bad triplet: red must have the largest X, green the largest Y and blue the
// largest Z. Ties pass, so equal patches have to be caught by distinct.
bool is_invalidateRGB_triplet(const SENCAL_StdXYZ& r, const SENCAL_StdXYZ& g,
                              const SENCAL_StdXYZ& b) {
    return r.X < g.X || r.X < b.X || g.Y < r.Y || g.Y < b.Y || b.Z < r.Z || b.Z < g.Z;
}

// A gap of 1e-9 in a single coordinate is enough to count as different.
bool differs(const SENCAL_StdXYZ& a, const SENCAL_StdXYZ& b) {
    return std::fabs(a.X - b.X) >= kTiny || std::fabs(a.Y - b.Y) >= kTiny ||
           std::fabs(a.Z - b.Z) >= kTiny;
}

bool distinct(const SENCAL_StdXYZ& r, const SENCAL_StdXYZ& g, const SENCAL_StdXYZ& b) {
    return differs(r, g) && differs(r, b) && differs(g, b);
}

// -3 for a not-set component, -1 for a negative one, 0 otherwise.
int checkPatch(const SENCAL_StdXYZ& p) {
    // The not-set test comes first because the marker is itself negative and would otherwise be
    // reported as -1.
    if (notSet(p.X) || notSet(p.Y) || notSet(p.Z)) return -3;
    if (p.X < 0 || p.Y < 0 || p.Z < 0) return -1;
    return 0;
}

// Checks the whole record, including values 3-5 and 15-23, which matrixCalib does not use in its
// computation.
int chkMatrixCalibData(const SENCAL_CALDATA_USERPROOF& c) {
    for (double v : c.value)
        if (notSet(v)) return -3;
    return 0;
}

// White has to exceed black in X, Y and Z alike; one coordinate that falls short refuses the set.
bool aboveBy(const SENCAL_StdXYZ& w, const SENCAL_StdXYZ& k) {
    return w.X - k.X >= kTiny && w.Y - k.Y >= kTiny && w.Z - k.Z >= kTiny;
}

void fillNotSet(double* values, size_t n) {
    for (size_t i = 0; i < n; ++i) values[i] = kNotSet;
}

// Derives the new record from two readings of the same patches. Each white is split into amounts
// of its own set's primaries, the inverse of set 2's matrix is scaled so that both whites give the
// same amounts, and the current matrix 1 is then divided out. The order of the checks decides
// which code a record with several faults gets, and the error mapper relies on these codes.
int matrixCalib(SENCAL_CALDATA_USERPROOF& out, const SENCAL_MEASDATA_USERPROOF& m,
                const SENCAL_CALDATA_USERPROOF& c) {
    const SENCAL_StdXYZ* p = m.patch;
    // Must run before the comparisons below: NaN makes them false, and is_invalidateRGB_triplet
    // would then accept the set.
    for (int i = 0; i < 10; ++i)
        if (int e = checkPatch(p[i])) return e;
    // Equal primaries are sorted out before the order test, which lets ties through.
    if (!distinct(p[0], p[1], p[2]) || !distinct(p[5], p[6], p[7])) return -2;
    if (is_invalidateRGB_triplet(p[0], p[1], p[2]) || is_invalidateRGB_triplet(p[5], p[6], p[7]))
        return -4;
    if (!aboveBy(p[4], p[3]) || !aboveBy(p[9], p[8])) return -5;
    if (chkMatrixCalibData(c)) return -3;
    M3 A, B, Ai, Bi;
    // A is built from set 2 and B from set 1, the reverse of their order in the record.
    columns(p[5], p[6], p[7], p[8], A);
    columns(p[0], p[1], p[2], p[3], B);
    if (Matrix_calc_func(A, Ai) || Matrix_calc_func(B, Bi)) return -2;
    V3 wb, wa, a, b;
    wb[0] = p[9].X - p[8].X, wb[1] = p[9].Y - p[8].Y, wb[2] = p[9].Z - p[8].Z;
    wa[0] = p[4].X - p[3].X, wa[1] = p[4].Y - p[3].Y, wa[2] = p[4].Z - p[3].Z;
    // a holds the amounts of set 2's primaries that make up its white over black, b the same for
    // set 1. If white is exactly the sum of its primaries, the amounts are 1, 1, 1.
    mat_multiply31(Ai, wb, a);
    mat_multiply31(Bi, wa, b);
    // a[i] is a divisor below, and a b[i] of 0 would wipe out a row of Ap.
    if (!clearOfZero(a) || !clearOfZero(b)) return -2;
    M3 Ap;
    // Scales row i so that Ap times set 2's white gives b, which B then turns into set 1's white.
    // With a[i] = 0.5 and b[i] = 1 the row is doubled.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Ap[i][j] = Ai[i][j] * (b[i] / a[i]);
    M3 C1, C1i;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) C1[i][j] = c.value[6 + 3 * i + j];
    // The current matrix 1 has to be invertible, since the new one is Ap times its inverse; the
    // new matrix times the old one gives Ap again.
    if (Matrix_calc_func(C1, C1i)) return -2;
    M3 M;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            M[i][j] = Ap[i][0] * C1i[0][j] + Ap[i][1] * C1i[1][j] + Ap[i][2] * C1i[2][j];
    V3 g, kb;
    const V3 c0 = {c.value[0], c.value[1], c.value[2]};
    mat_multiply31(Ap, c0, g);
    vec(p[8], kb);
    // Set 2's black times the mapped current gains, over the current gain. A gain below 1e-15,
    // negative ones included, yields 0 and is never divided by.
    for (int i = 0; i < 3; ++i)
        out.value[i] = c.value[i] < 1e-15 ? 0.0 : kb[i] * g[i] / c.value[i];
    out.value[3] = p[3].X, out.value[4] = p[3].Y, out.value[5] = p[3].Z;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Row order: i = 1, j = 2 goes to value 11 of the record for matrix 1 and to value 20
            // for matrix 2, which is set 1's primaries matrix as it stands.
            out.value[6 + 3 * i + j] = M[i][j];
            out.value[15 + 3 * i + j] = B[i][j];
        }
    // Finite inputs can still overflow on the way.
    return allFinite(out.value, 24) ? 0 : -2;
}

// For each of nine gray levels, turns set 1's reading over black into amounts of the three
// primaries and divides these by set 2's reading. Entries 0-8 take set 2 unchanged and entries
// 9-17 the factors, level by level in the same order.
int linerCalib(SENCAL_CALDATA_CORRECT& out, const SENCAL_MEASDATA_CORRECT_RGBK& rgbk,
               const SENCAL_MEASDATA_CORRECT_GRAY& gray) {
    const SENCAL_StdXYZ &R = rgbk.patch[0], &G = rgbk.patch[1], &B = rgbk.patch[2],
                        &K = rgbk.patch[3];
    for (const auto& p : rgbk.patch)
        if (int e = checkPatch(p)) return e;
    const SENCAL_StdXYZ* s1 = gray.level;
    const SENCAL_StdXYZ* s2 = gray.level + 9;
    for (int i = 0; i < 9; ++i) {
        if (notSet(s2[i].X) || notSet(s2[i].Y) || notSet(s2[i].Z)) return -3;
        // Set 2 is the divisor of the factors, so it needs at least 1e-9, while set 1 may be 0.
        if (s2[i].X < kTiny || s2[i].Y < kTiny || s2[i].Z < kTiny) return -1;
        if (int e = checkPatch(s1[i])) return e;
    }
    if (!distinct(R, G, B)) return -2;
    if (is_invalidateRGB_triplet(R, G, B)) return -4;
    // Only a primary's own coordinate must rise above black here: X for red, Y for green, Z for
    // blue.
    if (R.X - K.X < kTiny || G.Y - K.Y < kTiny || B.Z - K.Z < kTiny) return -5;
    // A level may be at most 20 times the next one. This runs over all pairs before the test for
    // falling levels, so a step that is too steep is reported as -6 even if another pair does not
    // fall.
    for (int i = 0; i < 8; ++i)
        if (s2[i].X > 20 * s2[i + 1].X || s2[i].Y > 20 * s2[i + 1].Y || s2[i].Z > 20 * s2[i + 1].Z)
            return -6;
    // Neighbouring levels must fall by at least 1e-9 in each coordinate; two equal levels give -2.
    for (int i = 0; i < 8; ++i)
        if (s2[i].X - s2[i + 1].X < kTiny || s2[i].Y - s2[i + 1].Y < kTiny ||
            s2[i].Z - s2[i + 1].Z < kTiny)
            return -2;
    M3 A, Ai;
    columns(R, G, B, K, A);
    if (Matrix_calc_func(A, Ai)) return -2;
    for (int i = 0; i < 9; ++i) {
        // A level darker than black makes d negative, which can give a negative factor for the
        // floor to raise.
        const V3 d = {s1[i].X - K.X, s1[i].Y - K.Y, s1[i].Z - K.Z};
        V3 v;
        mat_multiply31(Ai, d, v);
        out.entry[i] = s2[i];
        // A factor below the floor is raised to it; one that is not a number stays one and is
        // refused below, never turned into the floor.
        const auto floor = [](double f) { return f < kTiny ? kTiny : f; };
        // Amounts of red, green and blue are divided by X, Y and Z in that order: an amount of 0.5
        // against an X of 50 gives 0.01.
        out.entry[9 + i] = {floor(v[0] / s2[i].X), floor(v[1] / s2[i].Y), floor(v[2] / s2[i].Z)};
    }
    for (const SENCAL_StdXYZ& e : out.entry) {
        const double v[3] = {e.X, e.Y, e.Z};
        if (!allFinite(v, 3)) return -2;
    }
    return 0;
}

// Multiplies the black offset and matrix 2 by k and divides matrix 1 by k, so the product of the
// two matrices stays the same; the gains are kept. With k = 2 an offset of 0.1 becomes 0.2 and a
// matrix 1 value of 1.1 becomes 0.55.
int remake(SENCAL_CALDATA_USERPROOF& out, double k, const SENCAL_CALDATA_USERPROOF& c) {
    if (notSet(k)) return -3;
    // Refuses zero and negative factors before k is used as a divisor.
    if (k < 1e-15) return -1;
    if (chkMatrixCalibData(c)) return -3;
    for (int i = 0; i < 3; ++i) out.value[i] = c.value[i];
    for (int i = 3; i < 6; ++i) out.value[i] = c.value[i] * k;
    for (int i = 6; i < 15; ++i) out.value[i] = c.value[i] / k;
    for (int i = 15; i < 24; ++i) out.value[i] = c.value[i] * k;
    // A factor so large (or small) that the record overflows is out of range like a negative one.
    return allFinite(out.value, 24) ? 0 : -1;
}

const char kProduct[] = "libsencal_x64 version 1.1.0";
const char kCopyright[] = "Copyright 2026 Fleetlink.";
// The getters copy exactly these sizes, terminator included, and the header promises them to
// callers, so a changed text has to change both.
static_assert(sizeof kProduct == 28 && sizeof kCopyright == 26, "fixed text sizes");

}  // namespace

extern "C" {

// The header's extern declaration gives these constants external linkage, which a const would
// otherwise lack in C++. The text repeats kProduct, from which the size is taken, so the two must
// stay alike.
const char SCAL_PRODUCTINFO[64] = "libsencal_x64 version 1.1.0";
const uint32_t SCAL_PRODUCTINFO_SIZE = sizeof kProduct;
const char SCAL_COPYRIGHT[64] = "Copyright 2026 Fleetlink.";
const uint32_t SCAL_COPYRIGHT_SIZE = sizeof kCopyright;

int getVerNumber_sub(void) { return 1100000; }

int getMatrixCalib_sub(SENCAL_CALDATA_USERPROOF* result, const SENCAL_MEASDATA_USERPROOF* meas,
                       const SENCAL_CALDATA_USERPROOF* current) {
    // Works in a local record, so result receives either a complete calibration or one filled with
    // not-set values, never a partial one.
    SENCAL_CALDATA_USERPROOF r;
    const int e = matrixCalib(r, *meas, *current);
    if (e) fillNotSet(r.value, 24);
    *result = r;
    return e;
}

int getLinerCalib_sub(SENCAL_CALDATA_CORRECT* result, const SENCAL_MEASDATA_CORRECT_RGBK* rgbk,
                      const SENCAL_MEASDATA_CORRECT_GRAY* gray) {
    SENCAL_CALDATA_CORRECT r;
    // linerCalib may have filled some entries before it failed; the loop below overwrites them
    // all.
    const int e = linerCalib(r, *rgbk, *gray);
    if (e)
        for (auto& t : r.entry) t = {kNotSet, kNotSet, kNotSet};
    *result = r;
    return e;
}

int remakeMatrixCalib_sub(SENCAL_CALDATA_USERPROOF* result, double factor,
                          const SENCAL_CALDATA_USERPROOF* current) {
    SENCAL_CALDATA_USERPROOF r;
    const int e = remake(r, factor, *current);
    if (e) fillNotSet(r.value, 24);
    *result = r;
    return e;
}

// The records are this function's own copies, so handing their addresses on cannot alter the
// caller's inputs.
int scal_getMatrixCalib(SENCAL_CALDATA_USERPROOF* result, SENCAL_MEASDATA_USERPROOF meas,
                        SENCAL_CALDATA_USERPROOF current) {
    return getMatrixCalib_sub(result, &meas, &current);
}

int scal_getLinerCalib(SENCAL_CALDATA_CORRECT* result, SENCAL_MEASDATA_CORRECT_RGBK rgbk,
                       SENCAL_MEASDATA_CORRECT_GRAY gray) {
    return getLinerCalib_sub(result, &rgbk, &gray);
}

int scal_remakeMatrixCalib(SENCAL_CALDATA_USERPROOF* result, double factor,
                           SENCAL_CALDATA_USERPROOF current) {
    return remakeMatrixCalib_sub(result, factor, &current);
}

int scal_getVerNumber(void) { return getVerNumber_sub(); }
// Copies the terminator too and does not test the pointer; the public getter does that before it
// calls.
void scal_getCopyright(char* text) { std::memcpy(text, kCopyright, sizeof kCopyright); }
void scal_getProductinfo(char* text) { std::memcpy(text, kProduct, sizeof kProduct); }

int SENCALGetVersionNumber(void) { return scal_getVerNumber(); }

void SENCALGetProductInfo(char* text) {
    if (text) scal_getProductinfo(text);
}

void SENCALGetCopyright(char* text) {
    if (text) scal_getCopyright(text);
}

OxError SENCALCalculateUserProof(const SENCAL_MEASDATA_USERPROOF* meas,
                                 const SENCAL_CALDATA_USERPROOF* current,
                                 SENCAL_CALDATA_USERPROOF* result) {
    // The pointers have to be tested before the call copies the records and before the error
    // mapper reads meas.
    if (!meas || !current || !result) return 0x8000000a;
    SENCAL_CALDATA_USERPROOF r;
    const int e = scal_getMatrixCalib(&r, *meas, *current);
    // On failure the caller's record stays as it was; the not-set values remain in r.
    if (e == 0) *result = r;
    return GetUserProofError(e, meas);
}

OxError SENCALCalculateCorrect(const SENCAL_MEASDATA_CORRECT_RGBK* rgbk,
                               const SENCAL_MEASDATA_CORRECT_GRAY* gray,
                               SENCAL_CALDATA_CORRECT* result) {
    if (!gray) return 0x8000000a;
    // Set 2 is tested before the other pointers, so a level that is too dark is reported even when
    // rgbk is null. The limit itself is refused. NaN compares false, passes here and is answered
    // later as not set.
    for (int i = 9; i < 18; ++i)
        if (gray->level[i].X <= 1e-4 || gray->level[i].Y <= 1e-4 || gray->level[i].Z <= 1e-4)
            return 0x8000000d;
    if (!rgbk || !result) return 0x8000000a;
    SENCAL_CALDATA_CORRECT r;
    const int e = scal_getLinerCalib(&r, *rgbk, *gray);
    if (e == 0) {
        // The caller's tables run from the darkest level up.
        for (int j = 0; j < 9; ++j) {
            // j = 0 takes entry 8 and factor 17, both of the darkest level, so level and factor
            // stay paired.
            result->entry[j] = r.entry[8 - j];
            result->entry[9 + j] = r.entry[17 - j];
        }
    }
    return GetCorrectError(e, rgbk, gray);
}

OxError SENCALRemakeUserProofWithAdjustLumi(const SENCAL_CALDATA_USERPROOF* current,
                                            SENCAL_CALDATA_USERPROOF* result, double numerator,
                                            double denominator) {
    // Tested ahead of the pointers, and by magnitude, so small negative values are refused as
    // well. A NaN gets through, makes the quotient NaN and is answered as not set.
    if (std::fabs(denominator) < 1e-12) return 0x8000000c;
    if (!current || !result) return 0x8000000a;
    SENCAL_CALDATA_USERPROOF r;
    const int e = scal_remakeMatrixCalib(&r, numerator / denominator, *current);
    if (e == 0) *result = r;
    return GetRemakeUserProofError(e);
}

}  // extern "C"

// Splits some codes further by looking at the set 2 readings again, so it needs the same record
// the computation saw.
OxError GetUserProofError(int code, const SENCAL_MEASDATA_USERPROOF* meas) {
    const SENCAL_StdXYZ* p = meas->patch;
    switch (code) {
    case 0: return 0;
    case -1: return 0x80000008;
    case -2:
        // 0x80000000 is for two set 2 primaries with exactly equal X; other causes of -2, such as
        // equal primaries in set 1 or a white in the plane of two primaries, give 0x80000001.
        return (p[5].X == p[6].X || p[5].X == p[7].X || p[6].X == p[7].X) ? 0x80000000
                                                                          : 0x80000001;
    case -3: return 0x80000009;
    // If both sets are out of order, set 2 decides the answer.
    case -4: return is_invalidateRGB_triplet(p[5], p[6], p[7]) ? 0x80000002 : 0x8000000b;
    case -5:
        // Separates a set 2 black above white in some coordinate from the remaining cases, such as
        // a white equal to black.
        return (p[8].X > p[9].X || p[8].Y > p[9].Y || p[8].Z > p[9].Z) ? 0x80000003 : 0x80000004;
    default: return 0x8000000e;
    }
}

// The code alone decides the answer here; the two records are not looked at.
OxError GetCorrectError(int code, const SENCAL_MEASDATA_CORRECT_RGBK*,
                        const SENCAL_MEASDATA_CORRECT_GRAY*) {
    switch (code) {
    case 0: return 0;
    case -1: return 0x80000008;
    case -2: return 0x80000005;
    case -3: return 0x80000009;
    case -4: return 0x8000000b;
    case -5: return 0x80000007;
    case -6: return 0x80000006;
    default: return 0x8000000e;
    }
}

// remake itself yields 0, -1 or -3; the other codes are mapped as well, so the switch covers the
// whole range the computing functions use.
OxError GetRemakeUserProofError(int code) {
    switch (code) {
    case 0: return 0;
    case -1: return 0x80000008;
    case -3: return 0x80000009;
    case -2: case -4: case -5: case -6: return 0x8000000c;
    default: return 0x8000000e;
    }
}
