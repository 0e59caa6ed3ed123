// The LUT-based tags of an HLG colour mode: the BT.2100 HLG system (inverse OETF, then the OOTF
// with the mode's system gamma) sampled on a 33-level grid and handed to the emulation engine,
// which writes the device-to-PCS and PCS-to-device tables and the gamut tag.
#include <cmath>
#include <limits>
#include <vector>

#include <libcolour.h>
#include <liblutmorph.h>

#include "Internal.h"

namespace hg {

namespace {

constexpr int kHlgEntries = 1024;

// The HLG inverse OETF at E' = i / 1023: E'^2 / 3 up to 0.5, (exp((E' - c) / a) + b) / 12 above;
// the ends are exact so that black stays black and full signal reaches 1.
struct HlgTable {
    double v[kHlgEntries];
    HlgTable() {
        const double a = 0.17883277;
        const double b = 1.0 - 4.0 * a;
        const double c = 0.5 - a * std::log(4.0 * a);
        for (int i = 0; i < kHlgEntries; ++i) {
            const double e = static_cast<double>(i) / (kHlgEntries - 1);
            v[i] = e <= 0.5 ? e * e / 3.0 : (std::exp((e - c) / a) + b) / 12.0;
        }
        v[0] = 0.0;
        v[kHlgEntries - 1] = 1.0;
    }
};

const double* lutHLG() {
    static const HlgTable table;
    return table.v;
}

// A colour-library matrix handle released when the holder goes.
struct OwnedMatrix {
    void* handle = nullptr;
    OwnedMatrix() = default;
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    ~OwnedMatrix() {
        if (handle)
            COLOUR_Release_hMatrix(&handle);
    }
};

// scale12 is 12 to the power of the system gamma, the same for every colour of a profile.
void hlgToXYZ(void* matrix, double systemGamma, double scale12, const double* table, double r, double g,
              double b, double* X, double* Y, double* Z) {
    if (!matrix || !table || !X || !Y || !Z)
        throw IccProfError{5};
    const double signal[3] = {r, g, b};
    double e[3];
    for (int c = 0; c < 3; ++c) {
        // The signal picks a table entry: anything outside 0..1 (or not a number) would
        // read outside the table.
        if (!(signal[c] >= 0.0 && signal[c] <= 1.0))
            throw IccProfError{5};
        e[c] = 12.0 * table[static_cast<int>(signal[c] * (kHlgEntries - 1) + 0.5)];
    }
    const double ys = 0.2627 * e[0] + 0.678 * e[1] + 0.0593 * e[2];
    double rgb[3] = {0.0, 0.0, 0.0};
    if (ys != 0.0) {
        const double lifted = std::pow(ys, systemGamma);
        for (int c = 0; c < 3; ++c)
            rgb[c] = e[c] * lifted / ys / scale12;
    }
    if (COLOUR_ConvUsingMatrix(X, Y, Z, matrix, rgb[0], rgb[1], rgb[2]) < 0)
        throw IccProfError{5};
}

void hlgLut(const PrimaryColours& primaries, double systemGamma, const RGBColour* patches,
            int count, bool reflectBlack, XYZColour* out) {
    if (!patches || !out || count < 0 || !std::isfinite(systemGamma))
        throw IccProfError{5};
    colour c[4] = {primaries.red, primaries.green, primaries.blue, primaries.white};
    for (colour& one : c)
        Colour_XYZ2Yxy_UsingOneStruct(&one);
    OwnedMatrix matrix;
    if (COLOUR_Get_hMatrix(&matrix.handle, COLOUR_RGB_TO_XYZ, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y,
                           c[3].x, c[3].y) < 0 ||
        !matrix.handle)
        throw IccProfError{5};

    const double whiteY = primaries.white.Y;
    double k = 0.0;
    if (reflectBlack) {
        if (!(whiteY > 0.0))
            throw IccProfError{5};
        k = primaries.black.Y / whiteY;
    }
    const double* hlg = lutHLG();
    std::vector<double> table(kHlgEntries);
    for (int j = 0; j < kHlgEntries; ++j)
        table[j] = hlg[j] * (1.0 - k) + k;

    const double scale12 = std::pow(12.0, systemGamma);
    for (int i = 0; i < count; ++i) {
        const RGBColour& p = patches[i];
        if (!(p.R >= 0.0 && p.R <= 255.0 && p.G >= 0.0 && p.G <= 255.0 && p.B >= 0.0 &&
              p.B <= 255.0))
            throw IccProfError{5};
        double X = 0, Y = 0, Z = 0;
        hlgToXYZ(matrix.handle, systemGamma, scale12, table.data(), p.R / 255, p.G / 255, p.B / 255,
                 &X, &Y, &Z);
        XYZColour& o = out[i];
        o.X = X * whiteY;
        o.Y = Y * whiteY;
        o.Z = Z * whiteY;
        // Black has no chromaticity.
        const double sum = X + Y + Z;
        o.x = sum != 0.0 ? X / sum : std::numeric_limits<double>::quiet_NaN();
        o.y = sum != 0.0 ? Y / sum : std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace

namespace profile {

int RGBtoXYZForHLG(void* matrix, double systemGamma, const double* table, double r, double g,
                   double b, double* X, double* Y, double* Z) {
    try {
        hlgToXYZ(matrix, systemGamma, std::pow(12.0, systemGamma), table, r, g, b, X, Y, Z);
        return 0;
    } catch (const IccProfError& e) {
        return e.code;
    } catch (...) {
        return 1;
    }
}

int GetIccProf3DLUTFromHLGSystemGamma(const PrimaryColours& primaries, double systemGamma,
                                      const RGBColour* patches, int count, bool reflectBlack,
                                      XYZColour* out) {
    try {
        hlgLut(primaries, systemGamma, patches, count, reflectBlack, out);
        return 0;
    } catch (const IccProfError& e) {
        return e.code;
    } catch (...) {
        return 1;
    }
}

}  // namespace profile

void IccProf_AddHLGTags(int handle, const PrimaryColours& colorants, double systemGamma,
                        bool reflectBlack) {
    const int grid[3] = {33, 33, 33};
    int count = 0;
    if (LIBLUTMORPH_DevEmu_GetNumPatch(grid, STANDARDFOR3DLUT, &count) != 0 || count <= 0)
        throw IccProfError{1};
    std::vector<RGBColour> patches(static_cast<std::size_t>(count));
    if (LIBLUTMORPH_DevEmu_GetPatchList(grid, STANDARDFOR3DLUT, patches.data(), count) != 0)
        throw IccProfError{1};
    std::vector<XYZColour> xyz(static_cast<std::size_t>(count));
    throw_proferror(profile::GetIccProf3DLUTFromHLGSystemGamma(colorants, systemGamma, patches.data(),
                                                               count, reflectBlack, xyz.data()));
    // A profile with some of these tags missing would describe a different display: a failure
    // ends the creation before anything is saved.
    if (LIBLUTMORPH_DevEmu_AppendLUTBaseTag(handle, grid, grid, STANDARDFOR3DLUT, grid, xyz.data(),
                                            count) != 0 ||
        LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(handle, STANDARDFOR3DLUT, grid, xyz.data(),
                                                          count, nullptr, 0) != 0)
        throw IccProfError{1};
}

}  // namespace hg
