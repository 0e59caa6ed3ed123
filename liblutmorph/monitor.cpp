// The engine's side of a real monitor: which emulation hardware it has, its 3D LUT grid, its
// current 3D LUT, and writing finished emulation data into its 3D LUT stage or its
// media-emulation stage through the monitor control library.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lutmorph_internal.h"
#include "numbers.h"
#include "oxctrl.h"

namespace {

// A monitor result counts as done when it is not negative, a warning or "not supported".
void done(OxError rc) { throw_oxerror(rc, true); }

// Doubles as a gate on the colour mode: seven codes answer false, 10 answers true, and every other
// code throws 0x80000000. The mode starts at 0, so a read that is tolerated as a warning or "not
// supported" without filling it ends in the throwing branch too.
bool modeUsesSecondLUTSet(const char* serial, const char* product) {
    OxCtrlLumaform mode = 0;
    done(OxCtrlGetLumaform(serial, product, &mode));
    switch (mode) {
    case 7: case 11: case 12: case 13: case 28: case 29: case 30:
        return false;
    case 10:
        return true;
    default:
        throw oxerror_exception(lutmorph::kFailed);
    }
}

// Throws 0x80000001 unless the nodes exist and their grid count equals the monitor's. The setters
// receive a bare pointer and a count, so this has to run before the first write.
void checkNodes(const char* serial, const char* product, const _LIBLUTMORPH_MONITORPARAM& data) {
    if (data.nodes == nullptr)
        throw oxerror_exception(lutmorph::kBadArgument);
    if (LIBLUTMORPH_GetNum3DLUTPoints(serial, product) != data.gridCount)
        throw oxerror_exception(lutmorph::kBadArgument);
}

}  // namespace

void lutmorph_identity(double m[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = r == c ? 1.0 : 0.0;
}

// A count of 0 is how LIBLUTMORPH_GetNum3DLUTPoints reports any failure, null names included, so
// it is refused even without a preset. `count` is ignored unless `preset` is set.
unsigned short lutmorph_gridCount(const char* serial, const char* product, bool preset, unsigned short count) {
    const unsigned short n = LIBLUTMORPH_GetNum3DLUTPoints(serial, product);
    if (n == 0 || (preset && count != n))
        throw oxerror_exception(lutmorph::kFailed);
    return n;
}

std::vector<unsigned char> lutmorph_gridLevels(const char* serial, const char* product, unsigned short n) {
    std::vector<unsigned short> wide(n, 0);
    done(LIBLUTMORPH_Get3DLUTGridLevels(serial, product, wide.data(), n));
    std::vector<unsigned char> levels(n);
    // The control library delivers 16-bit levels, but only the low byte is kept, so this relies on
    // levels within 0..255.
    for (unsigned short i = 0; i < n; ++i)
        levels[i] = static_cast<unsigned char>(wide[i] & 0xFF);
    return levels;
}

void lutmorph_lutOfNodes(const OXC_3DLUT_VALUE_DIRECT* nodes, int n, const unsigned char* levels, C3D& lut) {
    lut.resize(n, n, n);
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) {
                // Blue runs fastest and red slowest: with n = 3, node (1, 2, 0) is at (1 x 3 + 2)
                // x 3 + 0 = 15. Record and monitor nodes must both be in this order.
                const OXC_3DLUT_VALUE_DIRECT& v = nodes[(static_cast<std::size_t>(r) * n + g) * n + b];
                // 257 is 65535 / 255, so level 255 becomes 65535 and the inputs lie on the full
                // 16-bit scale.
                lut.Rin(r, g, b) = levels[r] * 257.0;
                lut.Gin(r, g, b) = levels[g] * 257.0;
                lut.Bin(r, g, b) = levels[b] * 257.0;
                lut.Rout(r, g, b) = v.R;
                lut.Gout(r, g, b) = v.G;
                lut.Bout(r, g, b) = v.B;
            }
}

namespace {
// A 16-bit code from a value on the 0..65535 scale: clipped into it and truncated. Not-a-number
// has no code; it fails the operation instead of reaching a monitor.
unsigned short code16(double v) {
    double clipped = 0;
    CheckRange(v, 0.0, 65535.0, clipped);
    unsigned short code = 0;
    if (!lutmorph::integerPart(clipped, code))
        throw oxerror_exception(lutmorph::kFailed);
    return code;
}
}  // namespace

// 65280 is 255 x 256, so 1.0 becomes 0xFF00 and 0.5 becomes 32640. An exception from code16 leaves
// the table partly filled.
void lutmorph_tablesOf(const double (&lut1d)[3][256], unsigned short (&table)[3][256]) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            table[c][i] = code16(lut1d[c][i] * 65280.0);  // a value outside 0..1 cannot wrap
}

// The channels are stored one after another, so when a later value throws, the earlier ones are
// already in the node.
void lutmorph_storeNode(OXC_3DLUT_VALUE_DIRECT& node, const double v[3]) {
    node.R = code16(v[0]);
    node.G = code16(v[1]);
    node.B = code16(v[2]);
}

OxError LIBLUTMORPH_GetEmulationType(const char* serial, const char* product, int* type) {
    if (type == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // Media emulation is asked about first, so a monitor that supports both stages reports 2.
        // `type` is written only once the support queries have answered.
        if (OxCtrlSupportedMediaEmu(serial, product))
            *type = 2;
        else if (OxCtrlSupported3DLUT(serial, product))
            *type = 1;
        else
            *type = 0;
        return lutmorph::kOk;
    });
}

// Takes the count from the stage that LIBLUTMORPH_GetEmulationType chose. Null names, a failed
// query and a monitor without emulation all give 0, so callers must treat 0 as failure.
unsigned short LIBLUTMORPH_GetNum3DLUTPoints(const char* serial, const char* product) {
    if (serial == nullptr || product == nullptr)
        return 0;
    int type = 0;
    if (LIBLUTMORPH_GetEmulationType(serial, product, &type) != lutmorph::kOk)
        return 0;
    if (type == 1)
        return OxCtrlGet3DLUTGridCount(serial, product);
    if (type == 2)
        return OxCtrlGetMediaEmu3DLUTGridCount(serial, product);
    return 0;
}

// `levels` needs room for `count` entries. The control library's code is returned as it is,
// warnings included, so the caller has to judge it, as lutmorph_gridLevels does through done().
OxError LIBLUTMORPH_Get3DLUTGridLevels(const char* serial, const char* product, unsigned short* levels,
                                      unsigned short count) {
    int type = 0;
    if (LIBLUTMORPH_GetEmulationType(serial, product, &type) != lutmorph::kOk || type == 0)
        return lutmorph::kFailed;
    // The levels of the 3D LUT stage serve the media-emulation stage too.
    return OxCtrlGet3DLUTGridLevels(serial, product, levels, count);
}

// Reads the 3D LUT stage, whatever type the monitor reports. Everything is collected in local
// buffers first, so a failed read leaves `levels` and `lut` untouched. `levels` may be null;
// otherwise it must hold one byte per grid point.
OxError LIBLUTMORPH_GetMonitor3DLUT(const char* serial, const char* product, unsigned char* levels, C3D& lut) {
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        const unsigned short n = OxCtrlGet3DLUTGridCount(serial, product);
        if (n == 0)
            return lutmorph::kFailed;
        std::vector<unsigned short> wide(n, 0);
        done(OxCtrlGet3DLUTGridLevels(serial, product, wide.data(), n));
        const std::size_t count = static_cast<std::size_t>(n) * n * n;
        std::vector<OXC_3DLUT_VALUE_DIRECT> nodes(count, OXC_3DLUT_VALUE_DIRECT{0, 0, 0});
        done(OxCtrlGet3DLUTDirect(serial, product, nodes.data(), n));
        std::vector<unsigned char> bytes(n);
        for (unsigned short i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(wide[i] & 0xFF);
        if (levels != nullptr)
            std::copy(bytes.begin(), bytes.end(), levels);
        lutmorph_lutOfNodes(nodes.data(), n, bytes.data(), lut);
        return lutmorph::kOk;
    });
}

// Support, colour mode and nodes are checked before anything is written. After that there is no
// rollback: a failing step returns its code and leaves the earlier writes in the monitor.
OxError LIBLUTMORPH_ApplyEmulationData_Single3DLUT(const char* serial, const char* product,
                                                  _LIBLUTMORPH_MONITORPARAM data) {
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        if (!OxCtrlSupported3DLUT(serial, product))
            return lutmorph::kNotSupported;
        OxCtrlLUTKind kinds[3] = {1, 2, 3};
        // The colour mode is read only when OxCtrlSupportedMode says no; otherwise kinds 1, 2 and
        // 3 stand. Mode 10 switches to 5, 6 and 7, and an unlisted mode ends the call here.
        if (!OxCtrlSupportedMode(serial, product) && modeUsesSecondLUTSet(serial, product))
            kinds[0] = 5, kinds[1] = 6, kinds[2] = 7;
        checkNodes(serial, product, data);
        // All three tone LUTs are sent before any result is judged.
        OxError rc[3];
        for (int c = 0; c < 3; ++c)
            rc[c] = OxCtrlSetLUT(serial, product, kinds[c], &data.lut1d[c], 0);
        for (OxError r : rc)
            done(r);
        unsigned short slots = 0;
        done(OxCtrlGetColorMatrixCount(serial, product, &slots));
        double identity[3][3];
        lutmorph_identity(identity);
        for (unsigned short i = 0; i < slots; ++i) {
            double m[9];
            // The record's matrix goes into the middle slot, the lower one for an even count: slot
            // 1 of 3, slot 0 of 2. The others get the identity, which replaces whatever matrix
            // they held. With no slots, no matrix is sent.
            std::memcpy(m, i == (slots - 1) / 2 ? &data.matrix[0][0] : &identity[0][0], sizeof m);
            done(OxCtrlSetColorMatrix(serial, product, i, &m));
        }
        done(OxCtrlSet3DLUTDirect(serial, product, data.nodes, data.gridCount));
        // Enabled last, once the tone LUTs, matrices and nodes have all been accepted.
        done(OxCtrlEnable3DLUT(serial, product, 1));
        return lutmorph::kOk;
    });
}

// With `enable` nonzero the stage is switched on and `selection` is ignored; with 0 only the
// selection is set. Either happens before the curves and nodes are sent. The record's matrix is
// not used on this path.
OxError LIBLUTMORPH_ApplyEmulationData_Double3DLUT(const char* serial, const char* product, unsigned int selection,
                                                  _LIBLUTMORPH_MONITORPARAM data, signed char enable) {
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        if (!OxCtrlSupportedMediaEmu(serial, product))
            return lutmorph::kNotSupported;
        if (!OxCtrlSupportedMode(serial, product))
            modeUsesSecondLUTSet(serial, product);  // refuses the colour modes without emulation
        checkNodes(serial, product, data);
        std::vector<double> curves(3 * 1021);
        for (int c = 0; c < 3; ++c) {
            const double* L = data.lut1d[c];
            double* E = &curves[c * 1021];
            // Stretches 256 points to 1021 = 255 x 4 + 1 by linear interpolation. If L[0] = 0 and
            // L[1] = 0.004, E[0] to E[3] are 0, 0.001, 0.002 and 0.003, and E[4] is L[1]. The last
            // point is set apart because k = 255 would read L[256].
            for (int k = 0; k < 255; ++k)
                for (int m = 0; m < 4; ++m)
                    E[4 * k + m] = L[k] + m * 0.25 * (L[k + 1] - L[k]);
            E[1020] = L[255];
        }
        if (enable != 0)
            done(OxCtrlSetMediaEmuEnable(serial, product, 1, 1));
        else
            done(OxCtrlSetMediaEmuSelection(serial, product, selection, selection));
        using Curve = const double(*)[1021];
        // The three curves lie back to back in one vector, starting at 0, 1021 and 2042, and each
        // is passed as a pointer to an array of 1021.
        done(OxCtrlSetMediaEmu1DLUT(serial, product, reinterpret_cast<Curve>(&curves[0]),
                                    reinterpret_cast<Curve>(&curves[1021]), reinterpret_cast<Curve>(&curves[2042])));
        done(OxCtrlSetMediaEmu3DLUTDirect(serial, product, data.nodes, data.gridCount));
        return lutmorph::kOk;
    });
}

// A failed type query is reported as "not supported", like a monitor without emulation. For type 2
// the selection of 0 has no effect, because `enable` is 1.
OxError LIBLUTMORPH_ApplyEmulationData(const char* serial, const char* product, _LIBLUTMORPH_MONITORPARAM data) {
    int type = 0;
    if (LIBLUTMORPH_GetEmulationType(serial, product, &type) != lutmorph::kOk || type == 0)
        return lutmorph::kNotSupported;
    if (type == 1)
        return LIBLUTMORPH_ApplyEmulationData_Single3DLUT(serial, product, data);
    if (type == 2)
        return LIBLUTMORPH_ApplyEmulationData_Double3DLUT(serial, product, 0, data, 1);
    return lutmorph::kFailed;
}

// Passes `enable` as 0, so `selection` takes effect here.
OxError LIBLUTMORPH_ApplyEmulationDataToEmuLUT(const char* serial, const char* product, unsigned int selection,
                                               _LIBLUTMORPH_MONITORPARAM data) {
    return LIBLUTMORPH_ApplyEmulationData_Double3DLUT(serial, product, selection, data, 0);
}

// Addresses the 3D LUT stage directly, even on a monitor whose reported type is 2; the callee
// makes its own support check.
OxError LIBLUTMORPH_ApplyEmulationDataToBasicLUT(const char* serial, const char* product,
                                                 _LIBLUTMORPH_MONITORPARAM data) {
    return LIBLUTMORPH_ApplyEmulationData_Single3DLUT(serial, product, data);
}
