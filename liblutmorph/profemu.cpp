// Emulation data from two ICC profiles: a Little CMS transform sampled at every node of the
// monitor's 3D LUT grid, either alone (media-emulation stage) or pushed on through the
// calibration the monitor's single 3D LUT stage carries, with 1D LUTs that keep a stepped or
// clipped tone response of the emulated device.
#include <cmath>
#include <memory>
#include <vector>

#include "CMMUtilsLin.h"
#include "lutmorph_internal.h"
#include "oxctrl.h"
#include "profsmith.h"

namespace {

using Lut256 = double[256];

// Owns a transform of the colour-management layer for the length of one builder.
struct TransformHolder {
    // Stays null until a transform has been made, so the destructor does nothing when
    // makeTransform throws.
    void* handle = nullptr;
    ~TransformHolder() {
        if (handle != nullptr)
            qora::CMMDeleteTransform(handle);
    }
};

// Stores the new transform in the holder, or throws. It must therefore run inside lutmorph_guard,
// as it does in build. The intent is cast unchecked; build has limited it to 0 to 3 before.
void makeTransform(TransformHolder& t, LIBLUTMORPH_EMULATIONMODE mode, const char* first, const char* second,
                   int intent, unsigned cmm) {
    const auto proofIntent = static_cast<qora::CMMRenderingIntent>(intent);
    if (mode == LIBLUTMORPH_EMULATIONMODE_SOFTPROOF) {
        // The first profile fills both leading places and the second is the one proofed; the
        // caller's intent goes with the proofing and the other stays perceptual.
        t.handle = qora::CMMCreateProofingTransform(cmm, first, first, second, qora::Perceptual, proofIntent);
    } else if (mode == LIBLUTMORPH_EMULATIONMODE_TWOPROFILES) {
        // The chain runs from the second profile to the first. Paths and intents are paired by
        // index, so the caller's intent belongs to the second profile.
        const char* paths[2] = {second, first};
        const qora::CMMRenderingIntent intents[2] = {proofIntent, qora::Perceptual};
        t.handle = qora::CMMCreateTransform(cmm, paths, intents, 2);
    }
    // Catches a failed creation as well as a mode that neither branch handles.
    if (t.handle == nullptr)
        throw oxerror_exception(lutmorph::kFailed);
}

// One colour through the transform, back on the 0..65535 scale and clamped.
void transform16(void* transform, double r, double g, double b, double out[3]) {
    // The transform takes channels on 0..1 while the results here are on 0..65535; callers must
    // scale the input themselves.
    colour in{};
    in.R = r;
    in.G = g;
    in.B = b;
    colour o{};
    throw_oxerror(qora::CMMTransformColors(transform, &in, &o, 1), true);
    const double v[3] = {o.R, o.G, o.B};
    for (int c = 0; c < 3; ++c)
        CheckRange(v[c] * 65535.0, 0.0, 65535.0, out[c]);
}

// True for a colour at either end of the 0..65535 scale, within 0.0001 on every channel. A mix
// such as full red is neither.
bool blackOrWhite(const double v[3]) {
    const bool black = v[0] <= 0.0001 && v[1] <= 0.0001 && v[2] <= 0.0001;
    const bool white = v[0] >= 65535 - 0.0001 && v[1] >= 65535 - 0.0001 && v[2] >= 65535 - 0.0001;
    return black || white;
}

// Used when no tone curve has to be kept: the 1D tables pass each code through as i / 255.
void identity1D(_LIBLUTMORPH_MONITORPARAM& out) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            out.lut1d[c][i] = i / 255.0;
}

}  // namespace

// The calibration that a monitor's single 3D LUT stage carries: 1D tables, matrix, 3D LUT.
struct lutmorph_BasePipeline {
    // The stages in the order apply() runs them: 16-bit 1D tables, then the matrix, then the 3D
    // LUT.
    unsigned short table[3][256];
    double matrix[3][3];
    C3D lut;

    // From the base record, or, when it has no nodes, the monitor's current 3D LUT (whose
    // read is not judged: an empty LUT makes the first lookup fail).
    lutmorph_BasePipeline(const char* serial, const char* product, const _LIBLUTMORPH_MONITORPARAM& base,
                          unsigned short n, const std::vector<unsigned char>& levels) {
        // n and levels must describe the same grid as base.nodes when the record has nodes; both
        // callers get them from lutmorph_gridCount and lutmorph_gridLevels with the record's own
        // count.
        lutmorph_tablesOf(base.lut1d, table);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix[r][c] = base.matrix[r][c];
        if (base.nodes != nullptr && base.gridCount != 0) {
            lutmorph_lutOfNodes(base.nodes, n, levels.data(), lut);
        } else {
            // The call needs room for the level bytes, but they are not used afterwards; only the
            // LUT is kept.
            std::vector<unsigned char> read(n);
            LIBLUTMORPH_GetMonitor3DLUT(serial, product, read.data(), lut);
        }
    }

    // A colour on the 0..65535 scale through the 1D tables, the matrix and the 3D LUT;
    // the result is not clamped.
    void apply(double v[3]) {
        // v is input and output. The stages in between write to a and b, so v is overwritten only
        // by the last lookup.
        unsigned short low = 0, high = 65280;
        double a[3], b[3];
        throw_oxerror(ApplyPrecise1DLUT(v[0], v[1], v[2], table[0], table[1], table[2], low, high, a[0], a[1], a[2]),
                      true);
        // Each stage is brought back to 0..65535 before the next one.
        for (double& x : a)
            CheckRange(x, 0.0, 65535.0, x);
        throw_oxerror(ApplyMatrix(a[0], a[1], a[2], matrix, b[0], b[1], b[2]), true);
        // Matrix coefficients can push a channel below 0 or above 65535, so the clamp has to come
        // before the 3D LUT lookup.
        for (double& x : b)
            CheckRange(x, 0.0, 65535.0, x);
        throw_oxerror(Apply3DLUT(b[0], b[1], b[2], lut, v[0], v[1], v[2]), true);
    }
};

namespace {

}  // namespace

// Turns the tone curves of a profile into made-up measurements in the order of the tone patch
// list, so that the analysis for real measurements can be used on them. Any return other than kOk
// before the last line leaves the features untouched.
OxError LIBLUTMORPH_CreateEmulationDataByCMM_GetToneFeatureFromICCProfile(const char* profilePath,
                                                                         _LIBLUTMORPH_DEVEMU_TONEFEATURE* features) {
    int handle = 0;
    if (profilePath == nullptr || features == nullptr || IccProfOpen(profilePath, &handle) != 0)
        return lutmorph::kBadArgument;
    // Made only after the open has succeeded, so a handle that was never opened is not closed;
    // from here on every return closes it.
    struct Closer {
        int h;
        ~Closer() { IccProfClose(h); }
    } closer{handle};
    using Info = int (*)(int, int*, uint32_t*);
    using Entry = int (*)(int, int, double*);
    const Info infos[3] = {IccProfGetRedTRCtagInfo, IccProfGetGreenTRCtagInfo, IccProfGetBlueTRCtagInfo};
    const Entry entries[3] = {IccProfGetRedTRCtagEntry, IccProfGetGreenTRCtagEntry, IccProfGetBlueTRCtagEntry};
    // All three channels must have a table of the one accepted type with 256 entries, because the
    // 8-bit patch code is used directly as the entry index below. Anything else is a model
    // mismatch, not a read error.
    for (Info info : infos) {
        int count = 0;
        uint32_t type = 0;
        if (info(handle, &count, &type) != 0 || type != 0x63757276u || count != 256)
            return lutmorph::kModelMismatch;
    }
    int count = 0;
    // The ten white entries are written without a further check, so the list must have at least
    // ten.
    if (LIBLUTMORPH_DevEmu_GetNumToneMeasurePatch(&count) != lutmorph::kOk || count <= 9)
        return lutmorph::kFailed;
    std::vector<RGBColour> patches(count);
    if (LIBLUTMORPH_DevEmu_GetToneMeasurePatchList(patches.data(), count) != lutmorph::kOk)
        return lutmorph::kFailed;
    std::vector<XYZColour> pseudo(count, XYZColour{0, 0, 0, 0, 0});
    // The ten leading whites of the patch list stand at 100, the scale to which the curve entries
    // are brought below.
    for (int k = 0; k < 10; ++k)
        pseudo[k] = XYZColour{100, 100, 100, 0, 0};
    // Codes per channel: (154 - 10) / 3 = 48. For k = 10 the three positions are 10, 58 and 106,
    // which are code 208 of red, green and blue.
    const int d = (count - 10) / 3;
    for (int k = 10; k < 10 + d; ++k) {
        const int index[3] = {k, d + k, 2 * d + k};
        for (int c = 0; c < 3; ++c) {
            const RGBColour& p = patches[index[c]];
            const double code = c == 0 ? p.R : c == 1 ? p.G : p.B;
            int i = static_cast<int>(code);
            // The code becomes a table index, so it must lie in 0 to 255.
            if (i < 0 || i > 255)
                return lutmorph::kFailed;
            double value = 0;
            if (entries[c](handle, i, &value) != 0)
                return lutmorph::kFailed;
            // An entry of 1.0 becomes 100, level with the white patches. The same value goes into
            // the first three fields, so it does not matter which of them the analysis reads.
            pseudo[index[c]] = XYZColour{value * 100, value * 100, value * 100, 0, 0};
        }
    }
    return LIBLUTMORPH_DevEmu_GetToneFeature(pseudo.data(), count, features);
}

// True when at least one channel has a 5-bit or 6-bit stepped curve or saturated highlights. A
// profile whose curves cannot be read gives false, so the builder falls back to identity tables
// instead of failing.
bool LIBLUTMORPH_CreateEmulationDataByCMM_checkUse1DLUT(const char* profilePath,
                                                        _LIBLUTMORPH_DEVEMU_TONEFEATURE* features) {
    if (LIBLUTMORPH_CreateEmulationDataByCMM_GetToneFeatureFromICCProfile(profilePath, features) != lutmorph::kOk)
        return false;
    for (int c = 0; c < 3; ++c)
        if (features->toneCurveType[c] == LIBLUTMORPH_TONECURVE_5BIT ||
            features->toneCurveType[c] == LIBLUTMORPH_TONECURVE_6BIT ||
            features->highlightType[c] == LIBLUTMORPH_HIGHLIGHT_SATURATED)
            return true;
    return false;
}

// Makes a 1D table that carries the shape of the curve between the grid nodes. Within each
// interval a code gets the fraction of the rise the curve has made by then, laid on the straight
// line between the nodes; the nodes themselves stay in place. With nodes 32 and 64 and curve
// values 0.1, 0.15 and 0.3 at codes 32, 48 and 64, code 48 has t = 0.25 and gets 40/255 instead of
// 48/255.
void LIBLUTMORPH_CreateEmulationDataByCMM_Normalize1DLUT(LIBLUTMORPH_TONECURVETYPE type, int /*stepStart*/,
                                                         LIBLUTMORPH_HIGHLIGHTTYPE /*highlightType*/,
                                                         int /*highlightStart*/, int gridCount,
                                                         const unsigned char* levels, const double* curve,
                                                         double (&lut)[256]) {
    // Codes per tone step: 256 / 32 = 8 for 5 bits, 256 / 64 = 4 for 6 bits, 1 for a curve without
    // steps.
    const int a = type == LIBLUTMORPH_TONECURVE_5BIT ? 8 : type == LIBLUTMORPH_TONECURVE_6BIT ? 4 : 1;
    double table[256] = {};
    for (int i = 0; i + 1 < gridCount; ++i) {
        const int c = levels[i];
        // Equal or falling neighbours make no interval; skipping them also keeps e - c above zero
        // for the division below.
        const int e = levels[i + 1];
        if (e <= c)
            continue;
        const double span = e / 255.0 - c / 255.0;
        const double offset = i == 0 ? 0.0 : c / 255.0;
        const double diff = curve[e] - curve[c];
        for (int j = c; j < e; ++j) {
            double t;
            // On a flat stretch the rise is close to zero and cannot be divided by, so the
            // fraction comes from the code itself.
            if (std::fabs(diff) > 0.000001) {
                t = (curve[j] - curve[c]) / diff;
            } else {
                // Moves the code back to the start of its tone step, so the whole step shares one
                // value. With nodes 32 and 64 and 8 codes per step, code 45 has m = 13, less 45 %
                // 8 = 5 gives 8 and t = 0.25, the same as for codes 40 to 47.
                int m = j - c;
                if (m % a != 0)
                    m -= j % a;
                t = static_cast<double>(m) / (e - c);
            }
            // A curve that is not monotonic can leave 0..1, and so can a node off a step boundary:
            // c = 35 and j = 38 with 8 codes per step give m = 3 - 6 = -3. The clamp keeps the
            // value inside its interval.
            CheckRange(t, 0.0, 1.0, t);
            table[j] = t * span + offset;
        }
    }
    // No interval writes code 255, since each stops before its upper node. A stepped curve repeats
    // code 254 so that its last step stays flat; otherwise the table ends at 1.
    table[255] = a == 1 ? 1.0 : table[254];
    lut[0] = table[0];
    // Keeps the result from falling: an entry that is negative or does not rise takes its
    // predecessor plus 1e-24. That amount shows only close to 0; next to a value like 0.5 it is
    // lost in a double, so neighbours can still be equal.
    for (int i = 1; i < 256; ++i) {
        const double v = table[i];
        lut[i] = (v < 0 || v - lut[i - 1] < 1e-24) ? lut[i - 1] + 1e-24 : v;
    }
}

namespace {

// The 256 greys through the transform (and the calibration, when given), per channel on 0..1.
void greyCurves(void* transform, lutmorph_BasePipeline* pipeline, std::vector<double> (&curves)[3]) {
    // Samples one curve per output channel. Without a pipeline this is the bare transform, with
    // one it is what comes out behind the calibration. A failing stage throws, so callers run this
    // inside lutmorph_guard.
    for (auto& c : curves)
        c.assign(256, 0.0);
    for (int i = 0; i < 256; ++i) {
        double v[3];
        // The same as i / 255, as 255 * 257 = 65535.
        const double in = i * 257 / 65535.0;
        transform16(transform, in, in, in, v);
        if (pipeline != nullptr)
            pipeline->apply(v);
        for (int c = 0; c < 3; ++c) {
            // The pipeline does not clamp its result, so it is done here before the division to
            // 0..1.
            CheckRange(v[c], 0.0, 65535.0, v[c]);
            curves[c][i] = v[c] / 65535.0;
        }
    }
}

// The channels share the grid levels, but each has its own curve and tone type, so one can be
// stepped while another is not.
void normalizeAll(const _LIBLUTMORPH_DEVEMU_TONEFEATURE& f, int n, const unsigned char* levels,
                  const std::vector<double> (&curves)[3], Lut256& r, Lut256& g, Lut256& b) {
    Lut256* outs[3] = {&r, &g, &b};
    for (int c = 0; c < 3; ++c)
        LIBLUTMORPH_CreateEmulationDataByCMM_Normalize1DLUT(f.toneCurveType[c], f.toneStepStart[c], f.highlightType[c],
                                                            f.highlightStart[c], n, levels, curves[c].data(),
                                                            *outs[c]);
}

}  // namespace

// Tables for the case where the transform alone fills the 3D LUT. The transform stays the
// caller's, and levels must hold gridCount bytes, the same ones at which the nodes were sampled.
OxError LIBLUTMORPH_CreateEmulationDataByCMM_Create1DLUTData_EmuLUT(void* transform,
                                                                   _LIBLUTMORPH_DEVEMU_TONEFEATURE features,
                                                                   int gridCount, const unsigned char* levels,
                                                                   double (&lutR)[256], double (&lutG)[256],
                                                                   double (&lutB)[256]) {
    if (levels == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // Allocation and the transform can throw, which is why the work sits inside the guard.
        std::vector<double> curves[3];
        greyCurves(transform, nullptr, curves);
        normalizeAll(features, gridCount, levels, curves, lutR, lutG, lutB);
        return lutmorph::kOk;
    });
}

// Counterpart for the single 3D LUT stage: the greys also pass the calibration, so the curves
// match nodes that were sampled through it. It sets up its own pipeline from base and does not
// take the one build used.
OxError LIBLUTMORPH_CreateEmulationDataByCMM_Create1DLUTData_BaseLUT(const char* serial, const char* product,
                                                                    void* transform,
                                                                    _LIBLUTMORPH_DEVEMU_TONEFEATURE features,
                                                                    _LIBLUTMORPH_MONITORPARAM base,
                                                                    double (&lutR)[256], double (&lutG)[256],
                                                                    double (&lutB)[256]) {
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // Must be the same test as in build for the Single form. If grid count or levels differed,
        // the curve intervals would no longer meet the nodes of the 3D LUT.
        const bool fromBase = base.nodes != nullptr && base.gridCount != 0;
        const unsigned short n = lutmorph_gridCount(serial, product, fromBase, base.gridCount);
        const std::vector<unsigned char> levels = lutmorph_gridLevels(serial, product, n);
        lutmorph_BasePipeline pipeline(serial, product, base, n, levels);
        std::vector<double> curves[3];
        greyCurves(transform, &pipeline, curves);
        normalizeAll(features, n, levels.data(), curves, lutR, lutG, lutB);
        return lutmorph::kOk;
    });
}

namespace {

enum class Form { Double, Single };

// Common builder of both forms: samples every grid node, then adds the 1D tables and an identity
// matrix. Double stores the transform's result alone, Single sends it on through the calibration.
// out->nodes belongs to the caller and must have room for n^3 nodes. A failure after the sampling
// has begun leaves nodes already overwritten.
OxError build(Form form, LIBLUTMORPH_EMULATIONMODE mode, const char* serial, const char* product,
              const _LIBLUTMORPH_MONITORPARAM& base, const char* first, const char* second, int intent, unsigned cmm,
              _LIBLUTMORPH_MONITORPARAM* out) {
    if (serial == nullptr || product == nullptr || out == nullptr || out->nodes == nullptr)
        return lutmorph::kBadArgument;
    // A missing profile path is reported with a different code by each form; callers may tell them
    // apart.
    if (first == nullptr || second == nullptr)
        return form == Form::Double ? lutmorph::kFailed : lutmorph::kBadArgument;
    if (intent < 0 || intent > 3)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // Declared before everything that can throw after it, so the transform is released on
        // every way out.
        TransformHolder transform;
        makeTransform(transform, mode, first, second, intent, cmm);
        const bool fromBase = base.nodes != nullptr && base.gridCount != 0;
        // The wanted nodes per axis: Double takes the count the caller has put into out, Single
        // that of a base record with nodes. With 0 the count is left to lutmorph_gridCount.
        const unsigned short preset = form == Form::Double ? out->gridCount : fromBase ? base.gridCount : 0;
        const unsigned short n = lutmorph_gridCount(serial, product, preset != 0, preset);
        const std::vector<unsigned char> levels = lutmorph_gridLevels(serial, product, n);
        std::unique_ptr<lutmorph_BasePipeline> pipeline;
        // A null pipeline is what marks the Double form in the sampling loop.
        if (form == Form::Single)
            pipeline.reset(new lutmorph_BasePipeline(serial, product, base, n, levels));
        bool onlyBlackOrWhite = true;
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b) {
                    double v[3];
                    // The level bytes, not the node numbers, are what is sampled: level 128 goes
                    // in as 128 / 255, about 0.502.
                    transform16(transform.handle, levels[r] * 257 / 65535.0, levels[g] * 257 / 65535.0,
                                levels[b] * 257 / 65535.0, v);
                    if (pipeline)
                        pipeline->apply(v);
                    // Looks at the final value, behind the calibration when there is one.
                    if (!blackOrWhite(v))
                        onlyBlackOrWhite = false;
                    // Red is the slowest axis and blue the fastest. With 17 nodes per axis, node
                    // (1, 2, 3) is stored at (1 * 17 + 2) * 17 + 3 = 326.
                    lutmorph_storeNode(out->nodes[(static_cast<std::size_t>(r) * n + g) * n + b], v);
                }
        // A LUT whose nodes are all pure black or pure white holds no usable emulation; one node
        // of another colour is enough to pass.
        if (onlyBlackOrWhite)
            return lutmorph::kFailed;
        // Begins with the default features; checkUse1DLUT replaces them with those read from the
        // second profile.
        _LIBLUTMORPH_DEVEMU_TONEFEATURE features = lutmorph_defaultToneFeature();
        double lut[3][256];
        bool built = false;
        // The mode is tested first, so the profile is not opened for a soft proof. Only the second
        // profile, the first in the two-profile chain, is examined for steps and clipping.
        if (mode == LIBLUTMORPH_EMULATIONMODE_TWOPROFILES &&
            LIBLUTMORPH_CreateEmulationDataByCMM_checkUse1DLUT(second, &features)) {
            const OxError rc = form == Form::Double
                                   ? LIBLUTMORPH_CreateEmulationDataByCMM_Create1DLUTData_EmuLUT(
                                         transform.handle, features, n, levels.data(), lut[0], lut[1], lut[2])
                                   : LIBLUTMORPH_CreateEmulationDataByCMM_Create1DLUTData_BaseLUT(
                                         serial, product, transform.handle, features, base, lut[0], lut[1], lut[2]);
            // A failure here ends the whole build; it does not fall back to identity tables, as an
            // unreadable curve does.
            throw_oxerror(rc, true);
            built = true;
        }
        // lut has no initial values, so it may be read only when the tables were built.
        if (built) {
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 256; ++i)
                    out->lut1d[c][i] = lut[c][i];
        } else {
            identity1D(*out);
        }
        // In the Single form the base matrix is already contained in the sampled nodes; writing it
        // out again would apply it twice.
        lutmorph_identity(out->matrix);
        // Overwrites the count that the Double form took as its input, so that the record
        // describes the grid actually stored.
        out->gridCount = n;
        return lutmorph::kOk;
    });
}

}  // namespace

OxError LIBLUTMORPH_CreateEmulationDataByCMM_Double3DLUT(LIBLUTMORPH_EMULATIONMODE mode, const char* serial,
                                                         const char* product, _LIBLUTMORPH_MONITORPARAM base,
                                                         const char* firstProfile, const char* secondProfile,
                                                         int intent, unsigned int cmm,
                                                         _LIBLUTMORPH_MONITORPARAM* out) {
    // In this form base has no effect on the result; set out->gridCount before the call to ask for
    // a grid size, or to 0 to have it chosen.
    return build(Form::Double, mode, serial, product, base, firstProfile, secondProfile, intent, cmm, out);
}

OxError LIBLUTMORPH_CreateEmulationDataByCMM_Single3DLUT(LIBLUTMORPH_EMULATIONMODE mode, const char* serial,
                                                         const char* product, _LIBLUTMORPH_MONITORPARAM base,
                                                         const char* firstProfile, const char* secondProfile,
                                                         int intent, unsigned int cmm,
                                                         _LIBLUTMORPH_MONITORPARAM* out) {
    // Here the incoming out->gridCount is ignored; the grid comes from base, or from the monitor
    // when base has no nodes.
    return build(Form::Single, mode, serial, product, base, firstProfile, secondProfile, intent, cmm, out);
}

// The entries of both families: which builder the monitor's hardware takes.
static OxError lutmorph_emulationEntry(LIBLUTMORPH_EMULATIONMODE mode, int road, const char* serial, const char* product,
                                const char* first, const char* second, int intent, unsigned cmm,
                                const _LIBLUTMORPH_MONITORPARAM* base, int option,
                                _LIBLUTMORPH_MONITORPARAM* out) {
    // Only the strings are checked here; out and the intent are left to build.
    if (serial == nullptr || product == nullptr)
        return lutmorph::kBadArgument;
    if (first == nullptr || second == nullptr)
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        // Stands in when no base is given: null nodes and a zero count, the state that the
        // builders read as no base record.
        _LIBLUTMORPH_MONITORPARAM none{};
        const _LIBLUTMORPH_MONITORPARAM& b = base != nullptr ? *base : none;
        int type = 0;
        // Road 0 asks the monitor for its type; roads 1 and 2 name the form themselves and leave
        // type at 0, so the type tests below cannot match for them.
        if (road == 0) {
            if (LIBLUTMORPH_GetEmulationType(serial, product, &type) != lutmorph::kOk)
                return lutmorph::kBadArgument;
            if (type == 0)
                return lutmorph::kFailed;
        }
        // Without 3D LUT nodes there is nothing to fill, whichever road was taken.
        if (LIBLUTMORPH_GetNum3DLUTPoints(serial, product) == 0)
            return lutmorph::kFailed;
        // A fixed road needs the matching hardware support and option 0; anything else is
        // kNotSupported rather than a failure.
        if (road == 2 && (!OxCtrlSupportedMediaEmu(serial, product) || option != 0))
            return lutmorph::kNotSupported;
        if (road == 1 && (!OxCtrlSupported3DLUT(serial, product) || option != 0))
            return lutmorph::kNotSupported;
        // The two-stage form is tested first. On road 0 type 2 leads here, type 1 to the single
        // form, and any other type ends in kFailed.
        if (road == 2 || type == 2)
            return LIBLUTMORPH_CreateEmulationDataByCMM_Double3DLUT(mode, serial, product, b, first, second, intent,
                                                                    cmm, out);
        if (road == 1 || type == 1)
            return LIBLUTMORPH_CreateEmulationDataByCMM_Single3DLUT(mode, serial, product, b, first, second, intent,
                                                                    cmm, out);
        return lutmorph::kFailed;
    });
}

OxError LIBLUTMORPH_ProfEmu_CreateEmulationData(const char* serial, const char* product, const char* firstProfile,
                                                const char* secondProfile, int intent, unsigned int cmm,
                                                _LIBLUTMORPH_MONITORPARAM base, _LIBLUTMORPH_MONITORPARAM* out) {
    // Road 0: the monitor's emulation type selects the form. Soft proofing always ends with
    // identity 1D tables.
    return lutmorph_emulationEntry(LIBLUTMORPH_EMULATIONMODE_SOFTPROOF, 0, serial, product, firstProfile,
                                   secondProfile, intent, cmm, &base, 0, out);
}

OxError LIBLUTMORPH_ProfEmu_CreateEmulationDataForEmuLUT(const char* serial, const char* product,
                                                         const char* firstProfile, const char* secondProfile,
                                                         int intent, unsigned int cmm, int option,
                                                         _LIBLUTMORPH_MONITORPARAM* out) {
    // Road 2 forces the separate emulation stage, so there is no calibration to pass on and base
    // is null.
    return lutmorph_emulationEntry(LIBLUTMORPH_EMULATIONMODE_SOFTPROOF, 2, serial, product, firstProfile,
                                   secondProfile, intent, cmm, nullptr, option, out);
}

OxError LIBLUTMORPH_ProfEmu_CreateEmulationDataForBasicLUT(const char* serial, const char* product,
                                                           const char* firstProfile, const char* secondProfile,
                                                           int intent, unsigned int cmm,
                                                           _LIBLUTMORPH_MONITORPARAM base, int option,
                                                           _LIBLUTMORPH_MONITORPARAM* out) {
    // Road 1 forces the single stage, so base supplies the calibration that is folded into the
    // nodes.
    return lutmorph_emulationEntry(LIBLUTMORPH_EMULATIONMODE_SOFTPROOF, 1, serial, product, firstProfile,
                                   secondProfile, intent, cmm, &base, option, out);
}

OxError LIBLUTMORPH_DevEmu_CreateEmulationData(const char* serial, const char* product, const char* firstProfile,
                                               const char* secondProfile, int intent, unsigned cmm,
                                               _LIBLUTMORPH_MONITORPARAM param, _LIBLUTMORPH_MONITORPARAM* data) {
    // The two-profile mode is the one in which build may add 1D tables for a stepped or clipped
    // tone response.
    return lutmorph_emulationEntry(LIBLUTMORPH_EMULATIONMODE_TWOPROFILES, 0, serial, product, firstProfile,
                                   secondProfile, intent, cmm, &param, 0, data);
}

OxError LIBLUTMORPH_DevEmu_CreateEmulationDataForEmuLUT(const char* serial, const char* product,
                                                        const char* firstProfile, const char* secondProfile,
                                                        int intent, unsigned cmm, int option,
                                                        _LIBLUTMORPH_MONITORPARAM* data) {
    // Two-profile counterpart on road 2: the 1D tables, if needed, come from the transform alone.
    return lutmorph_emulationEntry(LIBLUTMORPH_EMULATIONMODE_TWOPROFILES, 2, serial, product, firstProfile,
                                   secondProfile, intent, cmm, nullptr, option, data);
}

OxError LIBLUTMORPH_DevEmu_CreateEmulationDataForBasicLUT(const char* serial, const char* product,
                                                          const char* firstProfile, const char* secondProfile,
                                                          int intent, unsigned cmm, _LIBLUTMORPH_MONITORPARAM param,
                                                          int option, _LIBLUTMORPH_MONITORPARAM* data) {
    // Two-profile counterpart on road 1: nodes and 1D tables are both sampled through the
    // calibration in param.
    return lutmorph_emulationEntry(LIBLUTMORPH_EMULATIONMODE_TWOPROFILES, 1, serial, product, firstProfile,
                                   secondProfile, intent, cmm, &param, option, data);
}
