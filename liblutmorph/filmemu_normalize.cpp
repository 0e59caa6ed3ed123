// Film emulation: a LUT file's contents on a regular grid, and conversions between display RGB
// and XYZ for the ITU709 and DCI reference displays.
#include "lutmorph_internal.h"

namespace {

// A NaN fails both comparisons and is returned unchanged.
double clamp01(double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); }

// Visits each node of a regular grid, stores its input colour and asks node for the output. The
// first code other than kOk ends the walk and is returned, leaving out resized but only partly
// filled.
template <class Node>
OxError overGrid(int gridCount, C3D& out, Node node) {
    out.resize(gridCount, gridCount, gridCount);
    if (gridCount <= 0)
        return lutmorph::kOk;
    // One point per axis has no spacing; it stands for the colour 0.
    const double spacing = gridCount > 1 ? gridCount - 1 : 1;
    for (int i = 0; i < gridCount; ++i)
        for (int j = 0; j < gridCount; ++j)
            for (int k = 0; k < gridCount; ++k) {
                // Inputs run from 0 to 1 including both ends: with 17 points, index 4 is 4 / 16 =
                // 0.25.
                const double c[3] = {i / spacing, j / spacing, k / spacing};
                out.Rin(i, j, k) = c[0];
                out.Gin(i, j, k) = c[1];
                out.Bin(i, j, k) = c[2];
                double o[3];
                const OxError rc = node(c, o);
                if (rc != lutmorph::kOk)
                    return rc;
                out.Rout(i, j, k) = o[0];
                out.Gout(i, j, k) = o[1];
                out.Bout(i, j, k) = o[2];
            }
    return lutmorph::kOk;
}

} // namespace

// Uses the 3D LUT alone. Curves in lut are not consulted and the outputs are not clamped, unlike
// the Cub variant.
OxError LIBLUTMORPH_FilmEmu_Normalize3DLUT_3dl(LIBLUTMORPH_FILMEMU_LUTDATA lut, int gridCount, C3D& out) {
    return overGrid(gridCount, out, [&](const double c[3], double o[3]) {
        return Apply3DLUT3(c[0], c[1], c[2], lut.lut3d, o[0], o[1], o[2]);
    });
}

// Applies the 1D curves first, then the 3D LUT, and clamps the result to 0 to 1. Either part may
// be missing; with both missing the grid becomes an identity.
OxError LIBLUTMORPH_FilmEmu_Normalize3DLUT_Cub(LIBLUTMORPH_FILMEMU_LUTDATA lut, int gridCount, C3D& out) {
    return overGrid(gridCount, out, [&](const double c[3], double o[3]) -> OxError {
        double v[3] = {c[0], c[1], c[2]};
        L1D* curves[3] = {&lut.lut1dRed, &lut.lut1dGreen, &lut.lut1dBlue};
        // Each channel is decided separately: one without a curve keeps its input, which v already
        // holds. This differs from CreateEmulationMonitorParam, where one empty curve switches off
        // all three.
        for (int ch = 0; ch < 3; ++ch)
            if (curves[ch]->size() > 0 && !curves[ch]->Apply1DLUT(c[ch], v[ch]))
                return lutmorph::kFailed;
        if (!lut.lut3d.empty()) {
            const OxError rc = Apply3DLUT3(v[0], v[1], v[2], lut.lut3d, o[0], o[1], o[2]);
            if (rc != lutmorph::kOk)
                return rc;
        } else {
            o[0] = v[0];
            o[1] = v[1];
            o[2] = v[2];
        }
        for (int ch = 0; ch < 3; ++ch)
            o[ch] = clamp01(o[ch]);
        return lutmorph::kOk;
    });
}

OxError LIBLUTMORPH_FilmEmu_Normalize3DLUT_Cube(LIBLUTMORPH_FILMEMU_LUTDATA lut, int gridCount, C3D& out) {
    return LIBLUTMORPH_FilmEmu_Normalize3DLUT_Cub(lut, gridCount, out);
}

// Picks the conversion by file mode. Both cube modes share the path that folds in curves; an
// unknown mode fails.
OxError LIBLUTMORPH_FilmEmu_Normalize3DLUT(LIBLUTMORPH_FILMEMU_LUTDATA lut, LIBLUTMORPH_LUTMODE mode, int gridCount,
                                          C3D& out) {
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // Done before the mode is examined, so out loses its old size even when the mode is
        // refused.
        out.resize(gridCount, gridCount, gridCount);
        switch (mode) {
        case LIBLUTMORPH_LUTMODE_3DL:
            return LIBLUTMORPH_FilmEmu_Normalize3DLUT_3dl(lut, gridCount, out);
        case LIBLUTMORPH_LUTMODE_CUB:
            return LIBLUTMORPH_FilmEmu_Normalize3DLUT_Cub(lut, gridCount, out);
        case LIBLUTMORPH_LUTMODE_ADOBE_CUBE:
        case LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE:
            return LIBLUTMORPH_FilmEmu_Normalize3DLUT_Cube(lut, gridCount, out);
        default:
            return lutmorph::kFailed;
        }
    });
}

namespace {

// The arguments begin with the x, y pairs of white, red, green and blue. Every type other than
// ITU709 gets the DCI values, so callers must ask knownDisplay first.
RGBXYZTransforms displayOf(LIBLUTMORPH_DISPTYPE type) {
    if (type == LIBLUTMORPH_DISPTYPE_ITU709)
        return RGBXYZTransforms(0.313, 0.329, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 1.0, 2.4);
    return RGBXYZTransforms(0.314, 0.351, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 1.0, 2.6);
}

bool knownDisplay(LIBLUTMORPH_DISPTYPE type) {
    return type == LIBLUTMORPH_DISPTYPE_ITU709 || type == LIBLUTMORPH_DISPTYPE_DCI;
}

// Gives out the dimensions of in, copies the input coordinates unchanged and converts only the
// output colours. convert writes straight into the cells of out through references.
template <class Convert>
OxError convertGrid(C3D& in, C3D& out, Convert convert) {
    int nr, ng, nb;
    in.getsize(nr, ng, nb);
    out.resize(nr, ng, nb);
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < ng; ++j)
            for (int k = 0; k < nb; ++k) {
                out.Rin(i, j, k) = in.Rin(i, j, k);
                out.Gin(i, j, k) = in.Gin(i, j, k);
                out.Bin(i, j, k) = in.Bin(i, j, k);
                convert(in.Rout(i, j, k), in.Gout(i, j, k), in.Bout(i, j, k), out.Rout(i, j, k), out.Gout(i, j, k),
                        out.Bout(i, j, k));
            }
    return lutmorph::kOk;
}

} // namespace

// An unknown display is refused before anything is written, so xyz keeps its value. The transform
// is built anew for each call; for many colours the grid versions below build it just once.
OxError LIBLUTMORPH_FilmEmu_GetPoint_RGBtoXYZ(RGBColour rgb, LIBLUTMORPH_DISPTYPE type, XYZColour& xyz) {
    if (!knownDisplay(type))
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        displayOf(type).TransformRGBtoXYZ(rgb.R, rgb.G, rgb.B, xyz.X, xyz.Y, xyz.Z);
        return lutmorph::kOk;
    });
}

OxError LIBLUTMORPH_FilmEmu_GetPoint_XYZtoRGB(XYZColour xyz, LIBLUTMORPH_DISPTYPE type, RGBColour& rgb) {
    if (!knownDisplay(type))
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        displayOf(type).TransformXYZtoRGB(xyz.X, xyz.Y, xyz.Z, rgb.R, rgb.G, rgb.B);
        return lutmorph::kOk;
    });
}

// Reads the output colours of in as RGB and stores XYZ in out. The display check precedes the
// resize, so an unknown type leaves out as it was.
OxError LIBLUTMORPH_FilmEmu_Get3DLUT_RGBtoXYZ(C3D& in, LIBLUTMORPH_DISPTYPE type, C3D& out) {
    if (!knownDisplay(type))
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        const RGBXYZTransforms display = displayOf(type);
        return convertGrid(in, out, [&](double r, double g, double b, double& X, double& Y, double& Z) {
            display.TransformRGBtoXYZ(r, g, b, X, Y, Z);
        });
    });
}

// The reverse direction: the output colours of in must be XYZ for the same display type. No range
// limit is applied here to the resulting RGB.
OxError LIBLUTMORPH_FilmEmu_Get3DLUT_XYZtoRGB(C3D& in, LIBLUTMORPH_DISPTYPE type, C3D& out) {
    if (!knownDisplay(type))
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        const RGBXYZTransforms display = displayOf(type);
        return convertGrid(in, out, [&](double X, double Y, double Z, double& r, double& g, double& b) {
            display.TransformXYZtoRGB(X, Y, Z, r, g, b);
        });
    });
}
