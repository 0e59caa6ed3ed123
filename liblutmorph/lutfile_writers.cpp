// Film emulation: the 3D LUT text file of the maker's monitors and the ideal measurement CSV,
// both made from a LUT file of any kind the readers take. Write and close errors are failures:
// a file that did not reach the disk whole is never reported as written.
#include <cmath>
#include <cstdio>
#include <limits>

#include <hgsys/Numbers.h>

#include "lutfile_text.h"
#include "lutmorph_internal.h"
#include "numbers.h"

namespace {

OxError finish(FILE* file, bool written) {
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed ? lutmorph::kOk : lutmorph::kFailed;
}

} // namespace

OxError lutmorph_readLUTFile(const char* path, std::vector<unsigned char>& bytes, LIBLUTMORPH_LUTMODE& mode) {
    if (path == nullptr)
        return lutmorph::kFailed;
    // Opened and read once: the kind of a .cube file comes from the bytes read.
    bool cube = false;
    mode = lutmorph_kindOfName(path, cube);
    long long size = 0;
    FILE* file = lutfile::openRegular(path, size);
    if (file == nullptr)
        return lutmorph::kFailed;
    bool read = false;
    try {
        read = lutmorph_readStream(file, size, bytes);
    } catch (...) {
        LIBLUTMORPH_FilmEmu_FileClose(file);
        throw;
    }
    const OxError closed = LIBLUTMORPH_FilmEmu_FileClose(file);
    if (!read)
        return lutmorph::kFailed;
    if (cube)
        mode = lutmorph_cubeFlavour(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return closed;
}

OxError lutmorph_loadNormalised(const char* path, int gridCount, C3D& normalised) {
    std::vector<unsigned char> bytes;
    LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
    const OxError read = lutmorph_readLUTFile(path, bytes, mode);
    if (read != lutmorph::kOk)
        return read == lutmorph::kBadArgument ? lutmorph::kFailed : read;
    LIBLUTMORPH_FILMEMU_LUTDATA lut;
    const OxError parsed = LIBLUTMORPH_FilmEmu_Get3DLUTValue(bytes.data(), static_cast<int>(bytes.size()), mode, lut);
    if (OxErrorIsNegative(parsed))
        return parsed;
    const OxError normal = LIBLUTMORPH_FilmEmu_Normalize3DLUT(lut, mode, gridCount, normalised);
    if (OxErrorIsNegative(normal))
        return normal;
    return lutmorph::kOk;
}

OxError lutmorph_loadDisplayXYZ(const char* path, int gridCount, LIBLUTMORPH_DISPTYPE type, C3D& xyz) {
    C3D grid;
    const OxError rc = lutmorph_loadNormalised(path, gridCount, grid);
    if (rc != lutmorph::kOk)
        return rc;
    const OxError converted = LIBLUTMORPH_FilmEmu_Get3DLUT_RGBtoXYZ(grid, type, xyz);
    return OxErrorIsNegative(converted) ? converted : lutmorph::kOk;
}

OxError LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(const char* sourcePath, int gridCount,
                                                            const char* targetPath) {
    if (sourcePath == nullptr || targetPath == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        C3D grid;
        const OxError rc = lutmorph_loadNormalised(sourcePath, gridCount, grid);
        if (rc != lutmorph::kOk)
            return rc;
        // Every node is converted before the target is touched: an output whose integer part
        // is no int (far outside 0..1, as a .3dl file allows) leaves no file behind.
        const int n = gridCount;
        std::vector<int> codes;
        codes.reserve(static_cast<std::size_t>(n > 0 ? n : 0) * n * n * 3);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    for (double v : {grid.Rout(i, j, k), grid.Gout(i, j, k), grid.Bout(i, j, k)}) {
                        int code = 0;
                        if (!lutmorph::integerPart(65535.0 * v + 0.5, code))
                            return lutmorph::kFailed;
                        codes.push_back(code);
                    }
        FILE* out = std::fopen(targetPath, "we");
        if (out == nullptr)
            return lutmorph::kFailed;
        bool written = std::fprintf(out, "%d\n", n) > 0;
        const int* node = codes.data();
        for (int line = 0; line < n * n && written; ++line)
            for (int k = 0; k < n && written; ++k, node += 3)
                written = std::fprintf(out, "%d,%d,%d%c", node[0], node[1], node[2], k == n - 1 ? '\n' : '|') > 0;
        return finish(out, written);
    });
}

OxError LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(const char* sourcePath, int gridCount,
                                                      LIBLUTMORPH_DISPTYPE type, double luminance, int steps,
                                                      int pattern, const char* targetPath) {
    if (targetPath == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        C3D xyz;
        const OxError rc = lutmorph_loadDisplayXYZ(sourcePath, gridCount, type, xyz);
        if (rc != lutmorph::kOk)
            return rc;
        FILE* out = std::fopen(targetPath, "we");
        if (out == nullptr)
            return lutmorph::kFailed;
        // The commas part the values: the numbers keep their point whatever the program's
        // locale.
        const hgsys::CLocaleScope cLocale;
        bool written = std::fputs("Lv, x, y, Xout, Yout, Zout\n", out) >= 0;
        auto line = [&](double r, double g, double b) {
            double X = 0, Y = 0, Z = 0;
            Apply3DLUT2(r, g, b, xyz, X, Y, Z);
            X *= luminance;
            Y *= luminance;
            Z *= luminance;
            // Black has no chromaticity: its x and y print as not-a-number, as 0 / 0 gives on
            // this platform, without dividing by zero.
            const double sum = X + Y + Z;
            const double x = sum != 0.0 ? X / sum : -std::numeric_limits<double>::quiet_NaN();
            const double y = sum != 0.0 ? Y / sum : -std::numeric_limits<double>::quiet_NaN();
            written = written && std::fprintf(out, "%f,%f,%f,%f,%f,%f\n", Y, x, y, X, Y, Z) > 0;
        };
        // One step has no spacing; its only colour is 0.
        const double spacing = steps > 1 ? steps - 1 : 1;
        if (pattern == 1) {
            for (int i = 0; i < steps; ++i)
                line(i / spacing, i / spacing, i / spacing);
        } else if (pattern == 0) {
            for (int i = 0; i < steps; ++i)
                for (int j = 0; j < steps; ++j)
                    for (int k = 0; k < steps; ++k)
                        line(i / spacing, j / spacing, k / spacing);
        } else {
            finish(out, written);
            return lutmorph::kFailed;
        }
        return finish(out, written);
    });
}
