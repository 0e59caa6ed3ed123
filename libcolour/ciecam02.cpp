// CIECAM02 with the CAT02 adaptation, the Hunt-Pointer-Estevez space and the published unique
// hues. The inverse uses the post-adaptation coefficients rounded to five decimals, so a round
// trip reproduces XYZ to about 1e-5 relative. D is not clamped to 0..1.
#include "ciecam02.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// The IEEE quotient, without dividing by zero. The model's steps can meet a zero divisor (J = 0,
// c = 0, a response at the compression's limit); the infinite or undefined value that follows is
// refused where the outputs are checked.
double quotient(double n, double d) {
    if (d != 0.0)
        return n / d;
    if (n == 0.0 || std::isnan(n))
        return std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return std::signbit(n) != std::signbit(d) ? -inf : inf;
}

using Matrix3 = double[3][3];

struct Vec3 {
    double v[3];
};

constexpr Matrix3 kCat02 = {
    {0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.003, 0.0136, 0.9834}};
constexpr Matrix3 kCat02Inverse = {{1.096124, -0.278869, 0.182745},
                                   {0.454369, 0.473533, 0.072098},
                                   {-0.009628, -0.005698, 1.015326}};
// M_HPE times the inverse of M_CAT02.
constexpr Matrix3 kHpeFromCat02 = {{0.7409792, 0.218025, 0.0410058},
                                   {0.2853532, 0.6242014, 0.0904454},
                                   {-0.009628, -0.005698, 1.015326}};
constexpr Matrix3 kHpeInverse = {
    {1.910197, -1.112124, 0.201908}, {0.37095, 0.629054, -0.000008}, {0.0, 0.0, 1.0}};

constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double k50000Over13 = 3846.153846153846;

Vec3 multiply(const Matrix3& m, const Vec3& x) {
    Vec3 r;
    for (int i = 0; i < 3; ++i)
        r.v[i] = m[i][0] * x.v[0] + m[i][1] * x.v[1] + m[i][2] * x.v[2];
    return r;
}

struct Conditions {
    double Yw, F, c, Nc, n, z, FL, FL4, Nbb, Ncb, D, Aw;
    Vec3 RGBw;  // CAT02 responses of the white
};

// Post-adaptation compression. The response is raised to 0.42 as it is, so a negative
// response gives a value that is not a number (caught where the outputs are checked).
double compress(double FL, double response) {
    const double q = std::pow(FL * response / 100.0, 0.42);
    return 400.0 * q / (q + 27.13) + 0.1;
}

double decompress(double FL, double Ra) {
    const double u = std::abs(Ra - 0.1);
    return quotient(100.0, FL) * std::pow(quotient(27.13 * u, 400.0 - u), 1.0 / 0.42);
}

// Post-adaptation cone responses R'a, G'a, B'a of an XYZ.
Vec3 adaptedResponses(const Conditions& k, const Vec3& XYZ) {
    const Vec3 RGB = multiply(kCat02, XYZ);
    Vec3 RGBc;
    for (int i = 0; i < 3; ++i)
        RGBc.v[i] = (k.Yw * k.D / k.RGBw.v[i] + 1.0 - k.D) * RGB.v[i];
    const Vec3 RGBp = multiply(kHpeFromCat02, RGBc);
    Vec3 RGBa;
    for (int i = 0; i < 3; ++i)
        RGBa.v[i] = compress(k.FL, RGBp.v[i]);
    return RGBa;
}

double achromatic(const Conditions& k, const Vec3& a) {
    return (2.0 * a.v[0] + a.v[1] + 0.05 * a.v[2] - 0.305) * k.Nbb;
}

// Checks and derives the viewing conditions in the model's order; false at the first failure.
bool prepare(Conditions& k, double Xw, double Yw, double Zw, double Yb, double La, double F,
             double c, double Nc) {
    if (Yw == 0.0)
        return false;
    k.Yw = Yw;
    k.F = F;
    k.c = c;
    k.Nc = Nc;
    k.n = Yb / Yw;
    k.z = 1.48 + std::sqrt(k.n);
    if (La == 0.0)
        return false;
    const double kk = quotient(1.0, 5.0 * La + 1.0);
    const double k4 = kk * kk * kk * kk;
    k.FL = 0.2 * k4 * (5.0 * La) + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * La);
    k.FL4 = std::pow(k.FL, 0.25);
    if (k.n == 0.0)
        return false;
    k.Nbb = k.Ncb = 0.725 * std::pow(1.0 / k.n, 0.2);
    k.D = F * (1.0 - std::exp((-La - 42.0) / 92.0) / 3.6);
    k.RGBw = multiply(kCat02, Vec3{{Xw, Yw, Zw}});
    if (k.RGBw.v[0] == 0.0 || k.RGBw.v[1] == 0.0 || k.RGBw.v[2] == 0.0)
        return false;
    k.Aw = achromatic(k, adaptedResponses(k, Vec3{{Xw, Yw, Zw}}));
    return true;
}

double eccentricity(double h) {
    return (std::cos(h * kPi / 180.0 + 2.0) + 3.8) / 4.0;
}

// Hue quadrature from the unique hues red, yellow, green, blue and red again.
double hueQuadrature(double h) {
    static constexpr double hue[5] = {20.14, 90.0, 164.25, 237.53, 380.14};
    static constexpr double e[5] = {0.8, 0.7, 1.0, 1.2, 0.8};
    const double hp = h < hue[0] ? h + 360.0 : h;
    int i = 0;
    while (i < 3 && hp >= hue[i + 1])
        ++i;
    const double toLower = (hp - hue[i]) / e[i];
    const double toUpper = (hue[i + 1] - hp) / e[i + 1];
    return 100.0 * i + 100.0 * toLower / (toLower + toUpper);
}

struct Appearance {
    double J, C, h, Q, M, s, H;
};

bool forward(Appearance& out, double X, double Y, double Z, double Xw, double Yw, double Zw,
             double Yb, double La, double F, double c, double Nc) {
    Conditions k;
    if (!prepare(k, Xw, Yw, Zw, Yb, La, F, c, Nc))
        return false;
    const Vec3 RGBa = adaptedResponses(k, Vec3{{X, Y, Z}});
    const double Ra = RGBa.v[0], Ga = RGBa.v[1], Ba = RGBa.v[2];
    const double a = Ra - 12.0 * Ga / 11.0 + Ba / 11.0;
    const double b = (Ra + Ga - 2.0 * Ba) / 9.0;
    double h = kDegreesPerRadian * std::atan2(b, a);
    if (h < 0.0)
        h += 360.0;
    const double A = achromatic(k, RGBa);
    out.J = 100.0 * std::pow(quotient(A, k.Aw), k.c * k.z);
    const double t =
        quotient(k50000Over13 * k.Nc * k.Ncb * eccentricity(h) * std::sqrt(a * a + b * b),
                 Ra + Ga + 1.05 * Ba);
    out.C =
        std::pow(t, 0.9) * std::sqrt(out.J / 100.0) * std::pow(1.64 - std::pow(0.29, k.n), 0.73);
    out.h = h;
    out.Q = quotient(4.0, k.c) * std::sqrt(out.J / 100.0) * (k.Aw + 4.0) * k.FL4;
    out.M = out.C * k.FL4;
    out.s = 100.0 * std::sqrt(quotient(out.M, out.Q));
    out.H = hueQuadrature(h);
    return true;
}

bool allFinite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

}  // namespace

int xyz2jch_ciecam02(double* J, double* C, double* h, double X, double Y, double Z, double Xw,
                     double Yw, double Zw, double Yb, double La, double F, double c, double Nc) {
    Appearance a;
    if (J == nullptr || C == nullptr || h == nullptr ||
        !forward(a, X, Y, Z, Xw, Yw, Zw, Yb, La, F, c, Nc) || !allFinite({a.J, a.C, a.h})) {
        return -1;
    }
    *J = a.J;
    *C = a.C;
    *h = a.h;
    return 0;
}

int xyz2jchqmsh_ciecam02(double* J, double* C, double* h, double* Q, double* M, double* s,
                         double* H, double X, double Y, double Z, double Xw, double Yw, double Zw,
                         double Yb, double La, double F, double c, double Nc) {
    Appearance a;
    if (J == nullptr || C == nullptr || h == nullptr || Q == nullptr || M == nullptr ||
        s == nullptr || H == nullptr || !forward(a, X, Y, Z, Xw, Yw, Zw, Yb, La, F, c, Nc) ||
        !allFinite({a.J, a.C, a.h, a.Q, a.M, a.s, a.H})) {
        return -1;
    }
    *J = a.J;
    *C = a.C;
    *h = a.h;
    *Q = a.Q;
    *M = a.M;
    *s = a.s;
    *H = a.H;
    return 0;
}

int jch2xyz_ciecam02(double* X, double* Y, double* Z, double J, double C, double h, double Xw,
                     double Yw, double Zw, double Yb, double La, double F, double c, double Nc) {
    Conditions k;
    if (X == nullptr || Y == nullptr || Z == nullptr || !prepare(k, Xw, Yw, Zw, Yb, La, F, c, Nc)) {
        return -1;
    }
    const double t = std::pow(
        quotient(C, std::sqrt(J / 100.0) * std::pow(1.64 - std::pow(0.29, k.n), 0.73)), 1.0 / 0.9);
    const double A = k.Aw * std::pow(J / 100.0, quotient(1.0, k.c * k.z));
    const double p2 = A / k.Nbb + 0.305;
    const double p1 = quotient(k50000Over13 * k.Nc * k.Ncb * eccentricity(h), t);
    const double hr = h * kPi / 180.0;
    const double sh = std::sin(hr), ch = std::cos(hr);
    double a, b;
    // The standard's (2 + p3) 220/1403, 27/1403 and p3 6300/1403 with p3 = 21/20; the numerator
    // p2 (2 + p3) 460/1403 is p2 itself.
    if (std::abs(sh) >= std::abs(ch)) {
        b = quotient(p2, quotient(p1, sh) + quotient(0.47826086956521735 * ch, sh) -
                             0.01924447612259444 + 4.714896650035638);
        a = quotient(b * ch, sh);
    } else {
        a = quotient(p2, quotient(p1, ch) + 0.47826086956521735 +
                             quotient(4.695652173913044 * sh, ch));
        b = quotient(a * sh, ch);
    }
    const Vec3 RGBa = {{0.32787 * p2 + 0.32145 * a + 0.20527 * b,
                        0.32787 * p2 - 0.63507 * a - 0.18603 * b,
                        0.32787 * p2 - 0.15681 * a - 4.49038 * b}};
    Vec3 RGBp;
    for (int i = 0; i < 3; ++i)
        RGBp.v[i] = decompress(k.FL, RGBa.v[i]);
    const Vec3 RGBc = multiply(kCat02, multiply(kHpeInverse, RGBp));
    Vec3 RGB;
    for (int i = 0; i < 3; ++i)
        RGB.v[i] = quotient(RGBc.v[i], k.Yw * k.D / k.RGBw.v[i] + 1.0 - k.D);
    const Vec3 XYZ = multiply(kCat02Inverse, RGB);
    if (!allFinite({XYZ.v[0], XYZ.v[1], XYZ.v[2]}))
        return -1;
    *X = XYZ.v[0];
    *Y = XYZ.v[1];
    *Z = XYZ.v[2];
    return 0;
}
