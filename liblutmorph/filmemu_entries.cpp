// Film emulation for a monitor: a LUT file's LUTs sampled on the monitor's 3D LUT grid, either
// as they are (media-emulation stage) or merged with the monitor's current 1D LUT, matrix and
// 3D LUT into one 3D LUT (single 3D LUT stage).
#include <vector>

#include "lutmorph_internal.h"
#include "oxctrl.h"

namespace {

// Every failure of the monitor-parameter builders that is not a lookup's own code.
struct BuilderFailure {};

// Lets a builder leave its nested loops from any depth. builderGuard catches the exception and
// turns it into kFailed, so this must only be called inside a builderGuard body.
void check(bool ok) {
    if (!ok)
        throw BuilderFailure{};
}

// Clears the flag for a node that is neither all black nor all white (before the clip).
void noteNode(bool& onlyBlackOrWhite, const double v[3]) {
    // Values are on the 0 to 65535 scale. Black has no channel above the lower margin and white
    // has none below the upper one, so (65535, 0, 0) sets both marks and clears the flag. The flag
    // is never set back to true, so one such node is enough for the whole LUT.
    bool anyAbove = false, anyBelow = false;
    for (int c = 0; c < 3; ++c) {
        anyAbove = anyAbove || v[c] > 1e-4;
        anyBelow = anyBelow || v[c] < 65535 - 1e-4;
    }
    if (anyAbove && anyBelow)
        onlyBlackOrWhite = false;
}

// Non-negative codes pass, and so do kWarning and kNotSupported; any other code ends the build as
// kFailed and its own value is lost.
void tolerate(OxError rc) {
    check(!OxErrorIsNegative(rc) || rc == lutmorph::kWarning || rc == lutmorph::kNotSupported);
}

// Runs a builder: its own code, 0x80000000 for every failure of its steps.
template <class F>
OxError builderGuard(F&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return lutmorph::kFailed;
    }
}

}  // namespace

// Writes the file's curves to the 1D tables and its 3D LUT to the nodes, without merging in the
// current monitor state. out is read as well as written: nodes must already point to room for n *
// n * n nodes, and a non-zero gridCount is handed to lutmorph_gridCount. A failure can leave
// tables and nodes partly overwritten, while matrix and gridCount change only on success.
OxError LIBLUTMORPH_FilmEmu_CreateEmulationMonitorParam(const char* serial, const char* product,
                                                       LIBLUTMORPH_LUTMODE /*mode*/, LIBLUTMORPH_FILMEMU_LUTDATA lut,
                                                       _LIBLUTMORPH_MONITORPARAM& out) {
    if (serial == nullptr || product == nullptr || out.nodes == nullptr)
        return lutmorph::kBadArgument;
    return builderGuard([&]() -> OxError {
        const unsigned short n = lutmorph_gridCount(serial, product, out.gridCount != 0, out.gridCount);
        const std::vector<unsigned char> levels = lutmorph_gridLevels(serial, product, n);
        L1D* curves[3] = {&lut.lut1dRed, &lut.lut1dGreen, &lut.lut1dBlue};
        // The curves are used only as a set of three. If one is empty, all channels get a straight
        // line.
        const bool with1D = curves[0]->size() > 0 && curves[1]->size() > 0 && curves[2]->size() > 0;
        for (int k = 0; k < 256; ++k) {
            const double v = k / 255.0;
            for (int c = 0; c < 3; ++c) {
                double value = v;
                // Without curves the test stops at !with1D, Apply1DLUT is not called, and value
                // stays v.
                check(!with1D || curves[c]->Apply1DLUT(v, value));
                CheckRange(value, 0.0, 1.0, out.lut1d[c][k]);
            }
        }
        bool onlyBlackOrWhite = true;
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b) {
                    // The nodes sit at the 8-bit levels of the monitor's grid, so their spacing
                    // comes from that table rather than from r / (n - 1).
                    double c[3] = {levels[r] / 255.0, levels[g] / 255.0, levels[b] / 255.0};
                    // The 1D curves are not applied here, because they already went into out.lut1d
                    // and would count twice. Without a 3D LUT the node keeps its own level, which
                    // makes an identity grid.
                    if (!lut.lut3d.empty()) {
                        double o[3];
                        const OxError rc = Apply3DLUT3(c[0], c[1], c[2], lut.lut3d, o[0], o[1], o[2]);
                        if (rc != lutmorph::kOk)
                            return rc;  // the lookup's own code
                        c[0] = o[0], c[1] = o[1], c[2] = o[2];
                    }
                    const double v[3] = {c[0] * 65535.0, c[1] * 65535.0, c[2] * 65535.0};
                    noteNode(onlyBlackOrWhite, v);
                    lutmorph_storeNode(out.nodes[(static_cast<std::size_t>(r) * n + g) * n + b], v);
                }
        // A LUT whose nodes are all black or all white is treated as a failed build. The test
        // needs the whole grid, so it comes after the nodes have been written.
        check(!onlyBlackOrWhite);
        lutmorph_identity(out.matrix);
        out.gridCount = n;
        return lutmorph::kOk;
    });
}

// Bakes the film LUT and the monitor's current state into one set of nodes. Each grid colour
// passes through the film LUT, the current 1D tables, the matrix and the monitor's 3D LUT, in that
// order. current is a copy, but its nodes pointer still refers to the caller's data. As in the
// other builder, out.nodes must have room for n * n * n nodes and may be partly written on
// failure.
OxError LIBLUTMORPH_FilmEmu_MargeMonitorParam(const char* serial, const char* product,
                                             _LIBLUTMORPH_MONITORPARAM current, C3D film,
                                             _LIBLUTMORPH_MONITORPARAM& out) {
    if (serial == nullptr || product == nullptr || out.nodes == nullptr)
        return lutmorph::kBadArgument;
    return builderGuard([&]() -> OxError {
        unsigned short table[3][256];
        lutmorph_tablesOf(current.lut1d, table);
        double matrix[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix[r][c] = current.matrix[r][c];
        // The current grid size counts only when nodes come with it; lutmorph_gridCount gets this
        // as a flag.
        const bool fromCurrent = current.nodes != nullptr && current.gridCount != 0;
        const unsigned short n = lutmorph_gridCount(serial, product, fromCurrent, current.gridCount);
        const std::vector<unsigned char> levels = lutmorph_gridLevels(serial, product, n);
        C3D monitor;
        // Nodes held in current take precedence; without them the monitor's 3D LUT is fetched by
        // serial and product.
        if (current.nodes != nullptr) {
            lutmorph_lutOfNodes(current.nodes, n, levels.data(), monitor);
        } else {
            std::vector<unsigned char> read(n);
            LIBLUTMORPH_GetMonitor3DLUT(serial, product, read.data(), monitor);
        }
        bool onlyBlackOrWhite = true;
        unsigned short low = 0, high = 65280;
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b) {
                    // One array for each stage: v after the film LUT, a after the 1D tables, m
                    // after the matrix, o after the monitor's 3D LUT.
                    double v[3], a[3], m[3], o[3];
                    tolerate(Apply3DLUT2(levels[r] / 255.0, levels[g] / 255.0, levels[b] / 255.0, film, v[0], v[1],
                                         v[2]));
                    // The film LUT works on 0 to 1 and the later stages on 0 to 65535, so the
                    // value is limited first and then scaled: a film output of 0.5 goes on as
                    // 32767.5.
                    for (double& x : v) {
                        CheckRange(x, 0.0, 1.0, x);
                        x *= 65535.0;
                    }
                    tolerate(ApplyPrecise1DLUT(v[0], v[1], v[2], table[0], table[1], table[2], low, high, a[0], a[1],
                                               a[2]));
                    for (double& x : a)
                        CheckRange(x, 0.0, 65535.0, x);
                    tolerate(ApplyMatrix(a[0], a[1], a[2], matrix, m[0], m[1], m[2]));
                    // A matrix can push a channel out of range, so the values are brought back to
                    // 0 to 65535 before they address the monitor's LUT, which is looked up on that
                    // scale and not on 0 to 1.
                    for (double& x : m)
                        CheckRange(x, 0.0, 65535.0, x);
                    tolerate(Apply3DLUT2(m[0], m[1], m[2], monitor, o[0], o[1], o[2]));
                    noteNode(onlyBlackOrWhite, o);
                    lutmorph_storeNode(out.nodes[(static_cast<std::size_t>(r) * n + g) * n + b], o);
                }
        check(!onlyBlackOrWhite);
        // The current curves and matrix are already contained in the nodes. Straight tables (entry
        // 51 is 0.2) and an identity matrix keep them from being applied a second time.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                out.lut1d[c][i] = i / 255.0;
        lutmorph_identity(out.matrix);
        out.gridCount = n;
        return lutmorph::kOk;
    });
}

namespace {

// Both roads: the file's bytes parsed, the monitor's grid checked, then the road's own step.
template <class Road>
OxError filmRoad(const char* serial, const char* product, const unsigned char* data, int length,
                 LIBLUTMORPH_LUTMODE mode, Road&& road) {
    if (serial == nullptr || product == nullptr || data == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        LIBLUTMORPH_FILMEMU_LUTDATA lut;
        // Only negative codes stop the work here; a parser result that is non-negative but not kOk
        // still goes on to the builder.
        OxError rc = LIBLUTMORPH_FilmEmu_Get3DLUTValue(data, length, mode, lut);
        if (OxErrorIsNegative(rc))
            return rc;
        // Zero grid points means the monitor has no 3D LUT to fill. This is asked after parsing,
        // so a bad file is reported first.
        if (LIBLUTMORPH_GetNum3DLUTPoints(serial, product) == 0)
            return lutmorph::kFailed;
        rc = road(lut);
        // Non-negative codes from the road are folded into kOk, so callers see either a failure or
        // plain success.
        return OxErrorIsNegative(rc) ? rc : lutmorph::kOk;
    });
}

}  // namespace

// The current state is accepted only to match the other road and is not used: the file's LUT is
// stored alone, on the monitor's grid.
OxError LIBLUTMORPH_FilmEmu_CreateEmulationData_Double3DLUT(const char* serial, const char* product,
                                                           _LIBLUTMORPH_MONITORPARAM /*current*/,
                                                           const unsigned char* data, int length,
                                                           LIBLUTMORPH_LUTMODE mode, _LIBLUTMORPH_MONITORPARAM& out) {
    return filmRoad(serial, product, data, length, mode, [&](LIBLUTMORPH_FILMEMU_LUTDATA& lut) {
        return LIBLUTMORPH_FilmEmu_CreateEmulationMonitorParam(serial, product, mode, lut, out);
    });
}

// The film LUT is first brought to a regular grid of 17 points per axis, with any curves the mode
// uses folded in, so that the merge needs only one lookup for it. This size is independent of the
// monitor's grid, whose levels are looked up within it.
OxError LIBLUTMORPH_FilmEmu_CreateEmulationData_Single3DLUT(const char* serial, const char* product,
                                                           _LIBLUTMORPH_MONITORPARAM current,
                                                           const unsigned char* data, int length,
                                                           LIBLUTMORPH_LUTMODE mode, _LIBLUTMORPH_MONITORPARAM& out) {
    return filmRoad(serial, product, data, length, mode, [&](LIBLUTMORPH_FILMEMU_LUTDATA& lut) {
        C3D film;
        const OxError rc = LIBLUTMORPH_FilmEmu_Normalize3DLUT(lut, mode, 17, film);
        if (OxErrorIsNegative(rc))
            return rc;
        return LIBLUTMORPH_FilmEmu_MargeMonitorParam(serial, product, current, film, out);
    });
}

// The monitor's emulation type chooses the road: 2 stores the film LUT by itself, 1 merges it with
// the current state, and any other value fails. If the type cannot be read, the answer is
// kBadArgument and not the query's own code.
OxError LIBLUTMORPH_FilmEmu_CreateEmulationData(const char* serial, const char* product, const unsigned char* data,
                                                int length, LIBLUTMORPH_LUTMODE mode,
                                                _LIBLUTMORPH_MONITORPARAM current, _LIBLUTMORPH_MONITORPARAM* out) {
    if (serial == nullptr || product == nullptr || data == nullptr || out == nullptr)
        return lutmorph::kBadArgument;
    int type = 0;
    if (LIBLUTMORPH_GetEmulationType(serial, product, &type) != lutmorph::kOk)
        return lutmorph::kBadArgument;
    if (type == 2)
        return LIBLUTMORPH_FilmEmu_CreateEmulationData_Double3DLUT(serial, product, current, data, length, mode, *out);
    if (type == 1)
        return LIBLUTMORPH_FilmEmu_CreateEmulationData_Single3DLUT(serial, product, current, data, length, mode, *out);
    return lutmorph::kFailed;
}

// Takes the separate-LUT road without asking for the emulation type; support for media emulation
// is the condition instead. Any option other than 0 is refused as not supported. The empty
// parameter set is sufficient because that road ignores the current state.
OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUT(const char* serial, const char* product,
                                                         const unsigned char* data, int length,
                                                         LIBLUTMORPH_LUTMODE mode, int option,
                                                         _LIBLUTMORPH_MONITORPARAM* out) {
    if (serial == nullptr || product == nullptr || data == nullptr || out == nullptr)
        return lutmorph::kBadArgument;
    if (!OxCtrlSupportedMediaEmu(serial, product) || option != 0)
        return lutmorph::kNotSupported;
    return LIBLUTMORPH_FilmEmu_CreateEmulationData_Double3DLUT(serial, product, _LIBLUTMORPH_MONITORPARAM{}, data,
                                                              length, mode, *out);
}

// The counterpart for the merged road: it needs 3D LUT support, and current matters here because
// its curves, matrix and nodes are baked into the result.
OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForBasicLUT(const char* serial, const char* product,
                                                           const unsigned char* data, int length,
                                                           LIBLUTMORPH_LUTMODE mode,
                                                           _LIBLUTMORPH_MONITORPARAM current, int option,
                                                           _LIBLUTMORPH_MONITORPARAM* out) {
    if (serial == nullptr || product == nullptr || data == nullptr || out == nullptr)
        return lutmorph::kBadArgument;
    if (!OxCtrlSupported3DLUT(serial, product) || option != 0)
        return lutmorph::kNotSupported;
    return LIBLUTMORPH_FilmEmu_CreateEmulationData_Single3DLUT(serial, product, current, data, length, mode, *out);
}

namespace {

// Loads the file and passes its bytes, their length and the detected mode to entry. The bytes
// belong to this call and are gone once it returns, so entry must not keep the pointer.
template <class Entry>
OxError fromFile(const char* serial, const char* product, const char* path, Entry&& entry) {
    if (serial == nullptr || product == nullptr || path == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        std::vector<unsigned char> bytes;
        LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
        const OxError rc = lutmorph_readLUTFile(path, bytes, mode);
        // Stricter than filmRoad: any code but kOk ends the call, warnings included.
        if (rc != lutmorph::kOk)
            return rc;
        return entry(bytes.data(), static_cast<int>(bytes.size()), mode);
    });
}

}  // namespace

// A null out is noticed by the entry called inside, thus only after the file has been read. The
// same holds for the two file variants below.
OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(const char* serial, const char* product,
                                                             const char* path, _LIBLUTMORPH_MONITORPARAM current,
                                                             _LIBLUTMORPH_MONITORPARAM* out) {
    return fromFile(serial, product, path, [&](const unsigned char* d, int n, LIBLUTMORPH_LUTMODE mode) {
        return LIBLUTMORPH_FilmEmu_CreateEmulationData(serial, product, d, n, mode, current, out);
    });
}

OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUTFrom3DLUTFile(const char* serial, const char* product,
                                                                      const char* path, int option,
                                                                      _LIBLUTMORPH_MONITORPARAM* out) {
    return fromFile(serial, product, path, [&](const unsigned char* d, int n, LIBLUTMORPH_LUTMODE mode) {
        return LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUT(serial, product, d, n, mode, option, out);
    });
}

OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForBasicLUTFrom3DLUTFile(const char* serial, const char* product,
                                                                        const char* path,
                                                                        _LIBLUTMORPH_MONITORPARAM current, int option,
                                                                        _LIBLUTMORPH_MONITORPARAM* out) {
    return fromFile(serial, product, path, [&](const unsigned char* d, int n, LIBLUTMORPH_LUTMODE mode) {
        return LIBLUTMORPH_FilmEmu_CreateEmulationDataForBasicLUT(serial, product, d, n, mode, current, option, out);
    });
}
