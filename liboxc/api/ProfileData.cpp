// What a monitor profile is built from, gathered in one call over the other exports: the white
// luminance, the modelled colours of white, black and the primaries after the monitor's own
// colour matrix, and the three tone curves.
#include <libcolour.h>

#include "core/OxResult.h"
#include "oxctrl.h"

namespace {

using Matrix3 = double[3][3];

void require(OxError rc) {
    if (!oxc::done(rc)) {
        oxc::throw_oxerror_r(rc);
    }
}

// Frees the working matrix on every path.
struct MatrixHandle {
    HMATRIX h = nullptr;
    ~MatrixHandle() { Colour_ReleaseMatrix(&h); }
};

colour CalcXYZFromMatrix(const Matrix3& m, double r, double g, double b) {
    colour c{};
    c.X = m[0][0] * r + m[0][1] * g + m[0][2] * b;
    c.Y = m[1][0] * r + m[1][1] * g + m[1][2] * b;
    c.Z = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    (void)Colour_XYZ2xy(&c, c);  // black has no chromaticity; x, y stay 0
    return c;
}

void toneCurves(const char* serial, const char* product, OxCtrlProfData* out) {
    OxCtrlProfToneCurve* curves[3] = {&out->toneR, &out->toneG, &out->toneB};
    OxCtrlGammaIndex index = 0;
    (void)OxCtrlGetGammaIndex(serial, product, &index);
    for (int k = 0; k < 3; ++k) {
        if (index >= 1 && index <= 17) {
            curves[k]->type = 1;
            curves[k]->values[0] = index * 0.1 + 1.3;
        } else {
            curves[k]->type = 2;
            (void)OxCtrlGetLUT(serial, product, k + 1, &curves[k]->values, 0);
        }
    }
}

OxError profileData(const char* serial, const char* product, OxCtrlProfData* data) {
    if (data == nullptr) {
        return oxc::kBadArgument;
    }
    PrimaryColours primaries{};
    require(OxCtrlGetSystemChromaticity(serial, product, &primaries));
    Matrix3 c{};
    {
        MatrixHandle h;
        require(Colour_GetMatrix(&h.h, COLOUR_RGB_TO_XYZ, primaries.red, primaries.green,
                                 primaries.blue, primaries.white));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) require(Colour_GetMatrixValue(&c[i][j], h.h, i, j));
    }
    double asic[9] = {};
    require(OxCtrlGetAsicMatrix32(serial, product, &asic));
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += c[i][k] * asic[3 * k + j];
    // A colour matrix that sends every colour to Y = 0 cannot be scaled to a white of Y = 1;
    // dividing by it would hand back infinities as colours.
    const double s = m[1][0] + m[1][1] + m[1][2];
    if (s == 0) {
        return oxc::kFailed;
    }
    for (auto& row : m)
        for (double& v : row) v /= s;

    OxCtrlProfData out{};
    double value = 0;
    OxCtrlStatus status = 0x80000009u;
    const OxError rc = OxCtrlGetCandela(serial, product, &value, &status);
    out.candela = !oxc::negative(rc) && status == 0 ? value : 0;
    toneCurves(serial, product, &out);
    out.white = CalcXYZFromMatrix(m, 1, 1, 1);
    out.black = CalcXYZFromMatrix(m, 0, 0, 0);
    out.red = CalcXYZFromMatrix(m, 1, 0, 0);
    out.green = CalcXYZFromMatrix(m, 0, 1, 0);
    out.blue = CalcXYZFromMatrix(m, 0, 0, 1);
    *data = out;
    return oxc::kOk;
}

}  // namespace

extern "C" OXCTRL_API OxError OxCtrlProfGetData(const char* serial, const char* product,
                                                OxCtrlProfData* data) {
    try {
        return profileData(serial, product, data);
    } catch (const oxc::OxErrorException& e) {
        return e.code;
    } catch (...) {
        return oxc::kFailed;
    }
}
