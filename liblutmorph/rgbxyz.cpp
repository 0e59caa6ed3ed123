// An additive display modelled by primaries, white and a power-law gamma; RGB to XYZ and back.
#include <cmath>

#include "MatrixTmp.h"
#include "lutmorph_internal.h"

namespace {
// Builds the matrix whose columns are the primaries' xyz, each scaled so that RGB (1, 1, 1) gives
// the white: solving P * S = W yields one scale per primary. yw must not be 0, and P must be
// invertible.
void primariesTimesScale(const double v[10], double c[9]) {
    const double xw = v[0], yw = v[1], xr = v[2], yr = v[3], xg = v[4], yg = v[5], xb = v[6], yb = v[7],
                 Yw = v[8];
    matrixtmp<double> P(3, 3);
    const double cols[3][3] = {{xr, yr, 1 - xr - yr}, {xg, yg, 1 - xg - yg}, {xb, yb, 1 - xb - yb}};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            P(row, col) = cols[col][row];
    matrixtmp<double> W(3, 1);
    // White chromaticity to XYZ at luminance Yw: xw 0.3127, yw 0.3290 and Yw 100 give X of about
    // 95.05.
    W(0, 0) = xw * Yw / yw;
    W(1, 0) = Yw;
    W(2, 0) = (1 - xw - yw) * Yw / yw;
    const matrixtmp<double> S = (~P) * W;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            c[row * 3 + col] = P(row, col) * S(col, 0);
}

// Clamps at use, so the stored matrices keep their negative coefficients. in and out must not
// overlap, since later rows still read in.
void multiplyClamped(const double c[9], const double in[3], double out[3]) {
    for (int row = 0; row < 3; ++row) {
        double sum = 0;
        for (int col = 0; col < 3; ++col) {
            const double k = c[row * 3 + col] < 0 ? 0.0 : c[row * 3 + col];
            sum += k * in[col];
        }
        out[row] = sum;
    }
}
} // namespace

RGBXYZTransforms::RGBXYZTransforms() {
    for (double& v : v_)
        v = 0;
    Init_coff(toXYZ_);
    Init_coff(toRGB_);
}

RGBXYZTransforms::RGBXYZTransforms(double xw, double yw, double xr, double yr, double xg, double yg, double xb,
                                   double yb, double Yw, double gamma) {
    // The parameters go in first, because both matrices are computed from v_.
    setValue(xw, yw, xr, yr, xg, yg, xb, yb, Yw, gamma);
    GetRGBtoXYZCoff(toXYZ_);
    GetXYZtoRGBCoff(toRGB_);
}

// Stores the parameters without rebuilding toXYZ_ and toRGB_. The transforms read gamma from v_ at
// each call, but see new primaries or white only once the matrices are recomputed.
void RGBXYZTransforms::setValue(double xw, double yw, double xr, double yr, double xg, double yg, double xb,
                                double yb, double Yw, double gamma) {
    const double v[10] = {xw, yw, xr, yr, xg, yg, xb, yb, Yw, gamma};
    for (int i = 0; i < 10; ++i)
        v_[i] = v[i];
}

void RGBXYZTransforms::Init_coff(double* c) {
    if (c == nullptr)
        return;
    for (int i = 0; i < 9; ++i)
        c[i] = 0;
}

// v needs room for nine doubles; gamma, the tenth value, goes to g.
void RGBXYZTransforms::getValue_all(double* v, double* g) const {
    for (int i = 0; i < 9; ++i)
        v[i] = v_[i];
    *g = v_[9];
}

void RGBXYZTransforms::GetRGBtoXYZCoff(double* c) const { primariesTimesScale(v_, c); }

// Inverts the unclamped RGB to XYZ matrix, row-major, so index 5 is row 1, column 2.
void RGBXYZTransforms::GetXYZtoRGBCoff(double* c) const {
    double m[9];
    primariesTimesScale(v_, m);
    matrixtmp<double> M(3, 3);
    for (int i = 0; i < 9; ++i)
        M(i / 3, i % 3) = m[i];
    const matrixtmp<double> inverse = ~M;
    for (int i = 0; i < 9; ++i)
        c[i] = inverse(i / 3, i % 3);
}

void RGBXYZTransforms::TransformRGBtoXYZ(double r, double g, double b, double& X, double& Y, double& Z) const {
    const double gamma = v_[9];
    const double in[3] = {std::pow(r, gamma), std::pow(g, gamma), std::pow(b, gamma)};
    double out[3];
    multiplyClamped(toXYZ_, in, out);
    X = out[0];
    Y = out[1];
    Z = out[2];
}

// The power is taken on the XYZ inputs before the matrix, and negative coefficients count as
// 0; this is the conversion the film-emulation files were made with.
void RGBXYZTransforms::TransformXYZtoRGB(double X, double Y, double Z, double& r, double& g, double& b) const {
    const double e = 1.0 / v_[9];
    const double in[3] = {std::pow(X, e), std::pow(Y, e), std::pow(Z, e)};
    double out[3];
    multiplyClamped(toRGB_, in, out);
    r = out[0];
    g = out[1];
    b = out[2];
}

// Fits p in (level / top level)^p by a shrinking step search. If the first and last values are
// equal, every error is NaN, no trial is accepted, and power is 0 with a true return.
bool EstimatePower(int n, const int* levels, const double* values, double* power) {
    if (n < 1 || levels == nullptr || values == nullptr || power == nullptr)
        return false;
    const double first = values[0], last = values[n - 1];
    const double topLevel = static_cast<double>(levels[n - 1]);
    auto err = [&](double p) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            // Stretches the values so the first becomes 0 and the last stays put: 10, 60, 110
            // become 0, 55, 110.
            const double target = (values[i] - first) / (last - first) * last;
            const double model = std::pow(static_cast<double>(levels[i]), p) / std::pow(topLevel, p) * last;
            sum += (model - target) * (model - target);
        }
        return sum;
    };
    double p = 0, f = 3, g = 0, h = last * last * n;
    for (;;) {
        const double e = err(p);
        if (e < h) {
            if (e == 0) {
                g = p;
                break;
            }
            h = e;
            g = p;
        } else {
            // A failed trial turns the search round from the best power g. With g 0, a miss at 3
            // leaves f at 1.5, so the next trial is -2.25, then 1.6875. The step shrinks either
            // way, which ends the loop.
            f = -1.5 * f;
        }
        p = g + f;
        f = f / 2;
        if (std::fabs(f) <= 1e-10)
            break;
    }
    *power = g;
    return true;
}
