// The core of the colour library: the COLOUR_* functions on plain doubles.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "MatrixTmp.h"
#include "ciecam02.h"
#include "colour_internal.h"

namespace {

using Matrix = matrixtmp<double>;

// --- CIELAB ---

constexpr double kLabThreshold = 0.008856;
// Slope of the straight piece of f for small ratios. It meets the cube root at the threshold:
// 7.787 x 0.008856 + 16/116 = 0.20689, and the cube of that is 0.008856 again.
constexpr double kLabSlope = 7.787;
constexpr double kLabOffset = 16.0 / 116.0;
// 116 x 7.787, so that undoing the straight piece through L* and through f gives the same result.
// It must change together with kLabSlope.
constexpr double kLabKappa = 903.292;
// The L* at which the two pieces meet: 903.292 x 0.008856.
constexpr double kLabLightnessThreshold = 7.999553951999999;

// Cube root for CIELAB: a first guess from the bits of x, two Halley steps and a Newton step
// give the root to a few units in the last place, in half the time of the C library's cbrt.
inline double cubeRoot(double x) {
    // Infinities, NaN and roots whose cube would overflow go to the C library.
    if (!(x > 0.0 && x < 1e300))
        return std::cbrt(x);
    // Read as an integer, a double is roughly a scaled logarithm of its value, so dividing the
    // bits by 3 divides the exponent by 3. The added constant restores the exponent bias. memcpy
    // moves the bits without breaking the aliasing rules.
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = bits / 3 + 0x2a9f7893782da1ceULL;  // within 4 % of the root
    double t;
    std::memcpy(&t, &bits, sizeof t);
    // A Halley step turns a relative error e into about 2/3 e^3: 0.04 becomes 4e-5 and then 5e-14.
    // Two steps therefore leave so little that a single Newton step reaches the precision of a
    // double.
    for (int step = 0; step < 2; ++step) {
        const double t3 = t * t * t;
        t *= (t3 + 2.0 * x) / (2.0 * t3 + x);
    }
    // Written as t plus a small correction, so that rounding inside the correction hardly touches
    // the result.
    return t + (x / (t * t) - t) / 3.0;
}

// A ratio at the threshold, zero or negative takes the straight piece, so cubeRoot gets only
// ratios above the threshold from here.
inline double labF(double r) {
    return r > kLabThreshold ? cubeRoot(r) : kLabSlope * r + kLabOffset;
}

// The inverse of labF times the white component. The piece is chosen by f cubed, which is the
// ratio itself on the cube root side. On the straight side f = 16/116 gives 0, as labF(0)
// requires.
inline double labFInverse(double f, double white) {
    const double f3 = f * f * f;
    return f3 > kLabThreshold ? f3 * white : (116.0 * f - 16.0) * white / kLabKappa;
}

// Working form shared by the conversion and the three colour differences. C is the chroma of a and
// b, kept because each difference formula needs it.
struct Lab {
    double L, a, b, C;
};

// CIELAB of (X, Y, Z) against the white without hue; false for a white component of 0.
inline bool toLab(Lab& lab, double X, double Y, double Z, double Xn, double Yn, double Zn) {
    // Only an exact zero is refused, since it would be a divisor below. lab is not written in that
    // case, so callers must not read it after false.
    if (Xn == 0.0 || Yn == 0.0 || Zn == 0.0)
        return false;
    const double fx = labF(X / Xn);
    const double fy = labF(Y / Yn);
    const double fz = labF(Z / Zn);
    // The white itself has all three ratios 1, hence f = 1 three times, which gives L = 100 and a
    // = b = 0.
    lab.L = 116.0 * fy - 16.0;
    lab.a = 500.0 * (fx - fy);
    lab.b = 200.0 * (fy - fz);
    lab.C = std::sqrt(lab.a * lab.a + lab.b * lab.b);
    return true;
}

// --- Correlated colour temperature ---

namespace planck {

constexpr double kC1 = 3.741771852192758e-16;   // 2 pi h c^2, W m^2
constexpr double kHC = 1.9864458571489286e-25;  // h c, J m
constexpr double kBoltzmann = 1.38064903e-23;   // J/K
constexpr double kAirIndex = 1.00028;           // refractive index of air
constexpr double kAirIndex2 = kAirIndex * kAirIndex;

// Spectral exitance of a black body in air at the wavelength lambda (m) and temperature T (K).
inline double s(double lambda, double T) {
    // The product below is lambda to the fifth power, made of l2 twice and lambda once. The
    // refractive index enters squared in front and once in the exponent.
    const double l2 = lambda * lambda;
    return kC1 / (kAirIndex2 * l2 * l2 * lambda *
                  (std::exp(kHC / (lambda * kAirIndex * kBoltzmann * T)) - 1.0));
}

// Chromaticity of a black body: the observer summed against its exitance from 380 nm upward
// (the wavelength step cancels).
void t2xy(double& x, double& y, double T) {
    // Column 0 of the observer table is the wavelength in nanometres, hence the 1e-9 to metres;
    // columns 1 to 3 weight X, Y and Z.
    double X = 0.0, Y = 0.0, Z = 0.0;
    for (const auto& row : kCie1931Observer) {
        const double S = s(1e-9 * row[0], T);
        X += row[1] * S;
        Y += row[2] * S;
        Z += row[3] * S;
    }
    // Dividing by the sum removes every common factor, so only the shape of the spectrum matters,
    // not its absolute level.
    x = X / (X + Y + Z);
    y = Y / (X + Y + Z);
}

}  // namespace planck

// CIE daylight locus polynomial in nested form.
inline double daylightX(double T, double a, double b, double c, double d) {
    // Equals a/T^3 + b/T^2 + c/T + d. With T = 5000 and the coefficients used up to 7000 K:
    // -0.036856 + 0.118712 + 0.019822 + 0.244063 = 0.345741.
    return ((a / T + b) / T + c) / T + d;
}

// --- CIEDE2000 ---

namespace dE2k {

// The degree/radian conversions of this formula use pi to ten decimals.
constexpr double kPi = 3.1415926535;
// 25 to the seventh power, the chroma at which the two saturating square roots in deltaE2000 have
// a radicand of one half.
constexpr double k25Pow7 = 6103515625.0;

inline double Radian(double degrees) {
    return degrees * kPi / 180.0;
}
inline double Degree(double radians) {
    return radians * 180.0 / kPi;
}

inline double Chroma(double a, double b) {
    return std::sqrt(a * a + b * b);
}

// Four multiplications instead of a call to std::pow.
inline double pow7(double v) {
    const double v2 = v * v;
    return v2 * v2 * v2 * v;
}

// C' of a sample whose a* is stretched by 1 + G.
inline double culcC(double aPrime, double b) {
    return Chroma(aPrime, b);
}

// h' in degrees, 0 to 360; 0 for a neutral sample.
inline double culch(double aPrime, double b) {
    // atan2 of two zeros depends on their signs and can give 180 degrees, so a neutral sample is
    // pinned to 0. culcMeanh relies on that value.
    if (aPrime == 0.0 && b == 0.0)
        return 0.0;
    // atan2 gives -180 to 180 degrees; negative angles move up by a full turn. (1, -1) gives -45
    // and so 315.
    const double h = Degree(std::atan2(b, aPrime));
    return b < 0.0 ? h + 360.0 : h;
}

// The turn from h1 to h2 by the shorter way, between -180 and 180. From 350 to 10 the plain
// difference is -340, which becomes 20. A neutral sample needs no case here, because deltaE2000
// multiplies the sine by a zero chroma.
inline double culcDeltah(double h1, double h2) {
    double dh = h2 - h1;
    if (dh > 180.0)
        dh -= 360.0;
    if (dh < -180.0)
        dh += 360.0;
    return dh;
}

// Mean hue; with a neutral sample the sum of the two hues.
inline double culcMeanh(double h1, double h2, double C1C2) {
    // culch gives a neutral sample hue 0, so the sum is simply the hue of the other sample.
    if (C1C2 == 0.0)
        return h1 + h2;
    // When the hues lie on both sides of 0 the plain mean points the opposite way and is turned by
    // 180, in the direction that stays within 0 to 360. 340 and 10: 175 + 180 = 355. 350 and 20:
    // 185 - 180 = 5.
    if (std::abs(h1 - h2) > 180.0) {
        return h1 + h2 < 360.0 ? (h1 + h2) / 2.0 + 180.0 : (h1 + h2) / 2.0 - 180.0;
    }
    return (h1 + h2) / 2.0;
}

// CIEDE2000 with the three parametric weights taken as 1. Swapping the samples flips the sign of
// all three differences, which leaves both the squares and the cross term unchanged, so the order
// does not matter.
double deltaE2000(const Lab& s1, const Lab& s2) {
    const double dLp = s2.L - s1.L;
    const double Lbar = (s1.L + s2.L) / 2.0;
    const double Lbar50 = (Lbar - 50.0) * (Lbar - 50.0);
    // The lightness weight is 1 at a mean L* of 50 and grows to both sides: at 100 it is 1 + 0.015
    // x 2500 / sqrt(2520) = 1.747.
    const double SL = 1.0 + 0.015 * Lbar50 / std::sqrt(20.0 + Lbar50);

    const double Cbar7 = pow7((s1.C + s2.C) / 2.0);
    // Stretches a* for weakly coloured pairs: G is 0.5 at zero chroma, 0.146 at a mean chroma of
    // 25 and goes to 0 for strong colours. It comes from the unstretched chroma of both samples,
    // so it must be known before a1p and a2p.
    const double G = 0.5 * (1.0 - std::sqrt(Cbar7 / (Cbar7 + k25Pow7)));
    const double a1p = s1.a * (1.0 + G);
    const double a2p = s2.a * (1.0 + G);
    const double C1p = culcC(a1p, s1.b);
    const double C2p = culcC(a2p, s2.b);
    const double dCp = C2p - C1p;
    const double Cbarp = (C1p + C2p) / 2.0;
    const double SC = 1.0 + 0.045 * Cbarp;

    const double h1p = culch(a1p, s1.b);
    const double h2p = culch(a2p, s2.b);
    const double C1C2 = C1p * C2p;
    // The hue difference as a chord length, with the geometric mean of the two chromas as radius.
    // It keeps the sign of the hue turn, which the cross term at the end needs.
    const double dHp = 2.0 * std::sqrt(C1C2) * std::sin(Radian(culcDeltah(h1p, h2p) / 2.0));
    const double hbar = culcMeanh(h1p, h2p, C1C2);

    // Hue dependence of the hue weight SH; hbar is in degrees and each argument is converted only
    // after its multiple and offset have been applied.
    const double T =
        1.0 - 0.17 * std::cos(Radian(hbar - 30.0)) + 0.24 * std::cos(Radian(2.0 * hbar)) +
        0.32 * std::cos(Radian(3.0 * hbar + 6.0)) - 0.20 * std::cos(Radian(4.0 * hbar - 63.0));
    const double SH = 1.0 + 0.015 * Cbarp * T;
    // A bell curve around hue 275, the blue region: 30 degrees at its peak, falling to 30/e at 25
    // degrees to either side.
    const double dTheta = 30.0 * std::exp(-((hbar - 275.0) / 25.0) * ((hbar - 275.0) / 25.0));
    const double Cbarp7 = pow7(Cbarp);
    const double RC = 2.0 * std::sqrt(Cbarp7 / (Cbarp7 + k25Pow7));
    // The rotation term is negative and noticeable only for strongly coloured blues. At hue 275 it
    // is -sin(60) x RC = -0.866 RC.
    const double RT = -std::sin(Radian(2.0 * dTheta)) * RC;

    const double l = dLp / SL, c = dCp / SC, h = dHp / SH;
    // RC stays below 2 and the sine at or below 0.866, so the size of RT is under 2 and the cross
    // term cannot outweigh c^2 + h^2. The radicand is therefore not negative, apart from rounding.
    return std::sqrt(l * l + c * c + h * h + RT * c * h);
}

}  // namespace dE2k

// --- CIECAM02 surround ---

struct SurroundParameters {
    double F, c, Nc;
};

// Turns the selector into the three numbers that the model functions take. A value outside the
// three cases gives zeros instead of an error, and the wrappers hand them on as they are.
SurroundParameters surroundParameters(const ciecam02_surround& surround) {
    switch (surround.surround) {
        case CIECAM02_SURROUND_AVERAGE:
            return {1.0, 0.69, 1.0};
        case CIECAM02_SURROUND_DIM:
            return {0.9, 0.59, 0.9};
        case CIECAM02_SURROUND_DARK:
            return {0.8, 0.525, 0.8};
        default:
            return {0.0, 0.0, 0.0};
    }
}

// The model reports success as 0; all its other codes fold into one failure, so the reason is lost
// to the caller.
inline int fromModel(int modelResult) {
    return modelResult == 0 ? core_result::kSuccess : core_result::kFailure;
}

// --- Matrices ---

// The inverse the matrix builder uses: Gauss-Jordan elimination without row exchanges. A pivot
// that is zero, or negligible against the largest element, means the matrix is singular (or
// cannot be inverted without exchanges): false, and out is untouched.
bool invertWithoutExchange(const Matrix& a, Matrix& out) {
    // out is filled element by element at the end, so the caller must pass it already sized n by
    // n.
    const int n = a.rows();
    if (n != a.cols())
        return false;
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            largest = std::fmax(largest, std::abs(a(i, k)));
    }
    // The limit scales with the matrix, so multiplying all elements by a factor does not change
    // the verdict. For an all-zero matrix it is 0, and the strict comparison below still refuses
    // the pivot.
    const double negligible = largest * 1e-12;
    // Holds a on the left and the identity on the right. Only the ones are written, so this relies
    // on a new matrix starting at zero.
    Matrix rows(static_cast<short>(n), static_cast<short>(2 * n));
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            rows(i, k) = a(i, k);
        rows(i, n + i) = 1.0;
    }
    for (int c = 0; c < n; ++c) {
        // A copy, because the division below changes rows(c, c) itself in its first pass.
        const double p = rows(c, c);
        // Written as a negated comparison so that a NaN pivot is refused as well.
        if (!(std::abs(p) > negligible))
            return false;
        // Columns left of c are already zero in this row, so the work can start at the pivot.
        for (int k = c; k < 2 * n; ++k)
            rows(c, k) /= p;
        for (int r = 0; r < n; ++r) {
            if (r == c)
                continue;
            // Copied for the same reason as the pivot: the first subtraction sets rows(r, c) to
            // zero.
            const double factor = rows(r, c);
            for (int k = c; k < 2 * n; ++k)
                rows(r, k) -= rows(c, k) * factor;
        }
    }
    // The left half is now the identity and the right half the inverse. Writing only here keeps
    // out untouched on each failure above.
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            out(i, k) = rows(i, n + k);
    }
    return true;
}

bool allFinite(const Matrix& m) {
    for (int i = 0; i < m.rows(); ++i) {
        for (int k = 0; k < m.cols(); ++k) {
            if (!std::isfinite(m(i, k)))
                return false;
        }
    }
    return true;
}

// Handles are untyped, so this checks null and shape only. The pointer must really come from one
// of the matrix functions; the cast cannot tell.
bool is3x3(const void* handle) {
    const auto* m = static_cast<const Matrix*>(handle);
    return m != nullptr && m->rows() == 3 && m->cols() == 3;
}

// Runs a matrix operation that allocates; memory exhaustion (or any other throw) becomes a
// failure after the matrices built so far have been freed by their owners.
template <class F>
int guarded(F f) {
    // Catching everything here keeps exceptions from passing through the C interface, whose matrix
    // functions call into this one.
    try {
        return f();
    } catch (...) {
        return core_result::kFailure;
    }
}

}  // namespace

unsigned int COLOUR_GetVersion() {
    return 0x01070000;
}

// --- Chromaticity and CIE conversions ---

int COLOUR_XYZ2xy(double* x, double* y, double X, double Y, double Z) {
    // The inputs are copies, so x and y may point at the caller's own X and Y. A sum of 0, such as
    // black, has no chromaticity; the outputs then keep their old values, which Colour_D50 relies
    // on.
    const double sum = X + Y + Z;
    if (x == nullptr || y == nullptr || sum == 0.0)
        return core_result::kFailure;
    *x = X / sum;
    *y = Y / sum;
    return core_result::kSuccess;
}

int COLOUR_Yxy2XZ(double* X, double* Z, double Y, double x, double y) {
    // Y / y is the sum X + Y + Z, and x and 1 - x - y are the shares of X and Z in it. Y is not
    // returned, since the caller already has it.
    if (X == nullptr || Z == nullptr || y == 0.0)
        return core_result::kFailure;
    *X = x * Y / y;
    *Z = (1.0 - x - y) * Y / y;
    return core_result::kSuccess;
}

// The outputs are set to zero before the inputs are read, so the references must not refer to the
// output variables. After a zero white component all five outputs are 0. The hue also stays 0 when
// a is exactly 0, and opposite colours share a hue: (1, 1) and (-1, -1) both give pi/4.
int COLOUR_XYZ2Lab(double* L, double* a, double* b, double* C, double* h, const double& X,
                   const double& Y, const double& Z, const double& Xn, const double& Yn,
                   const double& Zn) {
    if (L == nullptr || a == nullptr || b == nullptr || C == nullptr || h == nullptr) {
        return core_result::kFailure;
    }
    *L = *a = *b = *C = *h = 0.0;
    Lab lab;
    if (!toLab(lab, X, Y, Z, Xn, Yn, Zn))
        return core_result::kFailure;
    *L = lab.L;
    *a = lab.a;
    *b = lab.b;
    *C = lab.C;
    // The arctangent of the ratio in radians, not the four-quadrant angle.
    if (lab.a != 0.0)
        *h = std::atan(lab.b / lab.a);
    return core_result::kSuccess;
}

int COLOUR_Lab2XYZ(double* X, double* Y, double* Z, const double& L, const double& a,
                   const double& b, const double& Xn, const double& Yn, const double& Zn) {
    if (X == nullptr || Y == nullptr || Z == nullptr)
        return core_result::kFailure;
    *X = *Y = *Z = 0.0;
    // Inverts L = 116 fy - 16, then the a and b equations. Y picks its piece by L, while X and Z
    // pick theirs by the cube of f. L = 5 gives fy = 0.181034 and a ratio of 0.0055353, which is 5
    // / 903.292.
    const double fy = (L + 16.0) / 116.0;
    const double fx = a / 500.0 + fy;
    const double fz = fy - b / 200.0;
    *Y = L > kLabLightnessThreshold ? fy * fy * fy * Yn : (fy - kLabOffset) * Yn / kLabSlope;
    *X = labFInverse(fx, Xn);
    *Z = labFInverse(fz, Zn);
    return core_result::kSuccess;
}

// Both results share the denominator d. x is read again after *x2 has been stored, so x and y must
// not refer to the outputs.
int COLOUR_JuddVosCorrection(double* x2, double* y2, const double& x, const double& y) {
    const double d = 0.03845 * x + 0.01496 * y + 1.0;
    if (x2 == nullptr || y2 == nullptr || d == 0.0)
        return core_result::kFailure;
    *x2 = (1.0271 * x - 0.00008 * y - 0.00009) / d;
    *y2 = (0.00376 * x + 1.0072 * y + 0.00764) / d;
    return core_result::kSuccess;
}

// --- Correlated colour temperature ---

int COLOUR_tmp2xy(double* x, double* y, const double& T) {
    if (x == nullptr || y == nullptr)
        return core_result::kFailure;
    // Daylight locus, with another set of coefficients above 7000 K. y is a parabola in x: at 5000
    // K x = 0.34574 gives y = 0.35867.
    if (T >= 4000.0 && T <= 25000.0) {
        const double xd = T <= 7000.0 ? daylightX(T, -4.607e9, 2.9678e6, 99.11, 0.244063)
                                      : daylightX(T, -2.0064e9, 1.9018e6, 247.48, 0.23704);
        *x = xd;
        *y = -3.0 * xd * xd + 2.87 * xd - 0.275;
        return core_result::kSuccess;
    }
    // Low temperatures follow the black body locus, summed anew on each call. NaN fails both range
    // tests and ends in the out of range result.
    if (T >= 2000.0 && T < 3500.0) {
        planck::t2xy(*x, *y, T);
        return core_result::kSuccess;
    }
    // Below 2000 K, from 3500 K up to 4000 K (covered by neither locus) and above 25000 K.
    *x = *y = 0.0;
    return core_result::kOutOfRange;
}

int COLOUR_xy2tmp(double* T, const double& x, const double& y) {
    if (T == nullptr)
        return core_result::kFailure;
    // Only the exact value would divide by zero. A y close to it is let through and can give a
    // huge temperature, which Colour_xy2tmp filters.
    if (y == 0.1858) {
        *T = 0.0;
        return core_result::kFailure;
    }
    // Slope of the line from the point (0.332, 0.1858), put into a cubic. For x = 0.3127, y =
    // 0.329: n = -0.13478 and T is about 6505.
    const double n = (x - 0.332) / (y - 0.1858);
    *T = ((-437.0 * n + 3601.0) * n - 6861.0) * n + 5514.31;
    return core_result::kSuccess;
}

// --- Colour differences ---

int COLOUR_cieDeltaE(double* dE, double* dL, double* dC, double* dH, double X1, double Y1,
                     double Z1, double X2, double Y2, double Z2, const double& Xn, const double& Yn,
                     const double& Zn) {
    // The null tests come first and stop the evaluation, and both conversions must succeed before
    // s1 and s2 are read. On failure no output is written.
    Lab s1, s2;
    if (dE == nullptr || dL == nullptr || dC == nullptr || dH == nullptr ||
        !toLab(s1, X1, Y1, Z1, Xn, Yn, Zn) || !toLab(s2, X2, Y2, Z2, Xn, Yn, Zn)) {
        return core_result::kFailure;
    }
    const double deltaL = s1.L - s2.L, deltaA = s1.a - s2.a, deltaB = s1.b - s2.b;
    const double e = std::sqrt(deltaL * deltaL + deltaA * deltaA + deltaB * deltaB);
    const double deltaC = s1.C - s2.C;
    // The hue difference is what remains of the total after lightness and chroma. For (a, b) = (3,
    // 0) and (0, 4) at equal L*: 25 - 0 - 1 = 24, so dH = 4.899. Rounding can push it just below
    // 0, which counts as 0.
    const double radicand = e * e - deltaL * deltaL - deltaC * deltaC;
    *dE = e;
    *dL = deltaL;
    *dC = deltaC;
    *dH = radicand >= 0.0 ? std::sqrt(radicand) : 0.0;
    return core_result::kSuccess;
}

int COLOUR_cieDeltaE94(double* dE94, double X1, double Y1, double Z1, double X2, double Y2,
                       double Z2, const double& Xn, const double& Yn, const double& Zn,
                       const double& kL, const double& kC, const double& kH) {
    Lab s1, s2;
    // A weight of 0 would divide by zero.
    if (dE94 == nullptr || kL == 0.0 || kC == 0.0 || kH == 0.0 ||
        !toLab(s1, X1, Y1, Z1, Xn, Yn, Zn) || !toLab(s2, X2, Y2, Z2, Xn, Yn, Zn)) {
        return core_result::kFailure;
    }
    const double deltaL = s1.L - s2.L, deltaA = s1.a - s2.a, deltaB = s1.b - s2.b;
    const double e2 = deltaL * deltaL + deltaA * deltaA + deltaB * deltaB;
    const double deltaC = s1.C - s2.C;
    const double radicand = e2 - deltaL * deltaL - deltaC * deltaC;
    const double deltaH = radicand > 0.0 ? std::sqrt(radicand) : 0.0;
    // The first sample is the reference: its chroma weights.
    const double SC = 1.0 + 0.045 * s1.C;
    // With a reference chroma of 20 the weights are SC = 1.9 and SH = 1.3. Because only s1 counts,
    // swapping the samples can change the result.
    const double SH = 1.0 + 0.015 * s1.C;
    const double l = deltaL / kL, c = deltaC / (SC * kC), h = deltaH / (SH * kH);
    *dE94 = std::sqrt(l * l + c * c + h * h);
    return core_result::kSuccess;
}

int COLOUR_cieDeltaE2000(double* dE2000, double X1, double Y1, double Z1, double X2, double Y2,
                         double Z2, const double& Xn, const double& Yn, const double& Zn) {
    // Same conversion and failure rules as COLOUR_cieDeltaE; the formula itself is in
    // dE2k::deltaE2000.
    Lab s1, s2;
    if (dE2000 == nullptr || !toLab(s1, X1, Y1, Z1, Xn, Yn, Zn) ||
        !toLab(s2, X2, Y2, Z2, Xn, Yn, Zn)) {
        return core_result::kFailure;
    }
    *dE2000 = dE2k::deltaE2000(s1, s2);
    return core_result::kSuccess;
}

// --- CIECAM02 ---

int COLOUR_XYZ2JCh(double* J, double* C, double* h, const double& X, const double& Y,
                   const double& Z, const double& Xw, const double& Yw, const double& Zw,
                   const double& Yb, const double& La, const ciecam02_surround& surround) {
    // The output pointers go to the model untested; the C interface checks them for null before
    // calling.
    const SurroundParameters p = surroundParameters(surround);
    return fromModel(xyz2jch_ciecam02(J, C, h, X, Y, Z, Xw, Yw, Zw, Yb, La, p.F, p.c, p.Nc));
}

int COLOUR_JCh2XYZ(double* X, double* Y, double* Z, const double& J, const double& C,
                   const double& h, const double& Xw, const double& Yw, const double& Zw,
                   const double& Yb, const double& La, const ciecam02_surround& surround) {
    // Must use the same surround, white, Yb and La as the forward call, or the colour does not
    // come back.
    const SurroundParameters p = surroundParameters(surround);
    return fromModel(jch2xyz_ciecam02(X, Y, Z, J, C, h, Xw, Yw, Zw, Yb, La, p.F, p.c, p.Nc));
}

int COLOUR_XYZ2JChQMsH(double* J, double* C, double* h, double* Q, double* M, double* s, double* H,
                       const double& X, const double& Y, const double& Z, const double& Xw,
                       const double& Yw, const double& Zw, const double& Yb, const double& La,
                       const ciecam02_surround& surround) {
    // Same viewing parameters as COLOUR_XYZ2JCh, with four more outputs.
    const SurroundParameters p = surroundParameters(surround);
    return fromModel(
        xyz2jchqmsh_ciecam02(J, C, h, Q, M, s, H, X, Y, Z, Xw, Yw, Zw, Yb, La, p.F, p.c, p.Nc));
}

// --- RGB/XYZ matrices ---

int COLOUR_Get_hMatrix(void** h, const direction& d, const double& xr, const double& yr,
                       const double& xg, const double& yg, const double& xb, const double& yb,
                       const double& xw, const double& yw) {
    // *h is assigned only on success. The new matrix then belongs to the caller and has to go back
    // through COLOUR_Release_hMatrix.
    if (h == nullptr)
        return core_result::kFailure;
    return guarded([&] {
        // Columns: the primaries' (x, y, 1 - x - y).
        Matrix P(3, 3);
        const double primaries[3][2] = {{xr, yr}, {xg, yg}, {xb, yb}};
        for (int j = 0; j < 3; ++j) {
            P(0, j) = primaries[j][0];
            P(1, j) = primaries[j][1];
            P(2, j) = 1.0 - primaries[j][0] - primaries[j][1];
        }
        // A white with y = 0 has no XYZ.
        if (yw == 0.0)
            return core_result::kFailure;
        Matrix W(3, 1);
        // XYZ of the white scaled to Y = 1, which fixes the scale of the whole matrix.
        W(0, 0) = xw / yw;
        W(1, 0) = 1.0;
        W(2, 0) = (1.0 - xw - yw) / yw;

        Matrix Pinv(3, 3);
        // Without row exchanges a zero pivot already ends here: a red primary with x = 0 puts 0 in
        // the first pivot and is refused.
        if (!invertWithoutExchange(P, Pinv))
            return core_result::kFailure;
        // S holds how much of each primary is needed for the three to add up to the white.
        const Matrix S = Pinv * W;
        // RGB to XYZ: each primary's column scaled by its amount, so RGB (1, 1, 1) gives exactly
        // the white, up to rounding.
        Matrix M(3, 3);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                M(i, j) = S(j, 0) * P(i, j);
        }
        // The owner frees the matrix on the failure returns below; release hands it over at the
        // very end.
        auto result = std::make_unique<Matrix>(3, 3);
        // Any other direction value gives the RGB to XYZ matrix.
        if (d == COLOUR_XYZ_TO_RGB) {
            if (!invertWithoutExchange(M, *result))
                return core_result::kFailure;
        } else {
            *result = M;
        }
        // Chromaticities the matrices cannot place leave elements that are not numbers.
        if (!allFinite(*result))
            return core_result::kFailure;
        *h = result.release();
        return core_result::kSuccess;
    });
}

int COLOUR_Get_hMultiMatrix(void** out, void* const& a, void* const& b) {
    if (out == nullptr || !is3x3(a) || !is3x3(b))
        return core_result::kFailure;
    // b stands on the left, so a converted vector goes through a first and then through b. The
    // product is a new matrix for the caller to release; a and b remain the caller's, and a handle
    // already in *out is overwritten, not freed.
    return guarded([&] {
        *out = new Matrix(*static_cast<const Matrix*>(b) * *static_cast<const Matrix*>(a));
        return core_result::kSuccess;
    });
}

int COLOUR_ConvUsingMatrix(double* vo1, double* vo2, double* vo3, void* const& m, const double& c1,
                           const double& c2, const double& c3) {
    if (vo1 == nullptr || vo2 == nullptr || vo3 == nullptr || !is3x3(m)) {
        return core_result::kFailure;
    }
    const Matrix& matrix = *static_cast<const Matrix*>(m);
    const double in[3] = {c1, c2, c3};
    // The sums are collected here first, so the outputs may be the same variables as c1, c2 and
    // c3.
    double out[3];
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int l = 0; l < 3; ++l)
            sum += matrix(i, l) * in[l];
        out[i] = sum;
    }
    *vo1 = out[0];
    *vo2 = out[1];
    *vo3 = out[2];
    return core_result::kSuccess;
}

int COLOUR_Get_MatrixValue(double* out, void* const& m, const int& row, const int& col) {
    // Row and column count from 0. A bad handle and a bad index give the same failure code.
    if (out == nullptr || !is3x3(m) || row < 0 || row > 2 || col < 0 || col > 2) {
        return core_result::kFailure;
    }
    *out = (*static_cast<const Matrix*>(m))(row, col);
    return core_result::kSuccess;
}

int COLOUR_Normalize_hMatrix(void** h) {
    if (h == nullptr || !is3x3(*h))
        return core_result::kFailure;
    Matrix& m = *static_cast<Matrix*>(*h);
    // A row sum is what that output channel gives for the input (1, 1, 1). Sums of 0.95, 1 and
    // 1.09 divide all elements by 1.09, so that the largest channel becomes 1 and the ratios stay.
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double sum = m(i, 0) + m(i, 1) + m(i, 2);
        if (sum > largest)
            largest = sum;
    }
    // Without a positive row sum the matrix is left as it was.
    if (!(largest > 0.0))
        return core_result::kFailure;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            m(i, k) /= largest;
    }
    return core_result::kSuccess;
}

int COLOUR_Release_hMatrix(void** h) {
    if (h == nullptr)
        return core_result::kFailure;
    // The cast is needed because deleting through void* is undefined. Deleting null does nothing,
    // and the handle is set to null afterwards, so a second release of the same variable succeeds
    // too.
    delete static_cast<Matrix*>(*h);
    *h = nullptr;
    return core_result::kSuccess;
}
