// A 33-point HLG display profile (system gamma 1.2) made two ways in the same run: through the
// engine's LUT tag writers (inverse tetrahedral search for B2A0) and the profile-building
// library, and through Little CMS (A2B0 sampled directly, B2A0 by reverse evaluation).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "liblutmorph.h"
#include "profsmith.h"

namespace {

constexpr int kGrid = 33;
constexpr double kPeak = 1000.0; // cd/m2 of the display white

// BT.2100 HLG: inverse OETF, then the OOTF with system gamma 1.2, on BT.2020 primaries.
double hlgInverseOetf(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

// Takes R'G'B' signal values, clamped to 0..1, and returns absolute XYZ in cd/m2. For grey at 0.5,
// each s is 1/12, scale is (1/12)^0.2 = 0.608, and Y is 1000 * 0.608 / 12, about 50.7.
void hlgDisplayXYZ(const double rgb[3], double xyz[3]) {
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = hlgInverseOetf(std::fmin(std::fmax(rgb[i], 0.0), 1.0));
    const double ys = 0.2627 * s[0] + 0.6780 * s[1] + 0.0593 * s[2];
    // The exponent is the system gamma minus one. One factor taken from luminance multiplies all
    // three channels, which keeps their ratios; raising each channel to 1.2 would shift saturated
    // colours.
    const double scale = ys > 0 ? std::pow(ys, 0.2) : 0.0;
    const double M[3][3] = {{0.636958, 0.144617, 0.168881}, {0.262700, 0.677998, 0.059302}, {0.0, 0.028073, 1.060985}};
    for (int r = 0; r < 3; ++r)
        xyz[r] = kPeak * scale * (M[r][0] * s[0] + M[r][1] * s[1] + M[r][2] * s[2]);
}

// LUTMORPH_BENCH_OUT keeps the engine's profile under that path, so that two builds can be
// compared byte for byte (with SOURCE_DATE_EPOCH fixing the header date).
std::string tempPath(const char* name) {
    // Only the engine's profile can be redirected. The other name stays under /tmp, with the
    // process id keeping simultaneous runs apart.
    const char* keep = std::getenv("LUTMORPH_BENCH_OUT");
    if (keep && std::string(name) == "_engine.icc")
        return keep;
    return "/tmp/lutmorph_bench_" + std::to_string(getpid()) + name;
}
bool keepFile() { return std::getenv("LUTMORPH_BENCH_OUT") != nullptr; }

void BM_EngineHlgProfile(benchmark::State& state) {
    const int grid[3] = {kGrid, kGrid, kGrid};
    int count = 0;
    // The count has to come first, because it sizes both the patch list and the results, which are
    // matched by index.
    LIBLUTMORPH_DevEmu_GetNumPatch(grid, STANDARDFOR3DLUT, &count);
    std::vector<RGBColour> patches(count);
    LIBLUTMORPH_DevEmu_GetPatchList(grid, STANDARDFOR3DLUT, patches.data(), count);
    const std::string path = tempPath("_engine.icc");
    for (auto _ : state) {
        // The display model runs inside the timed loop, as it does in the Little CMS samplers, so
        // both timings include its cost.
        std::vector<XYZColour> results(count);
        for (int i = 0; i < count; ++i) {
            const double rgb[3] = {patches[i].R / 255, patches[i].G / 255, patches[i].B / 255};
            double xyz[3];
            hlgDisplayXYZ(rgb, xyz);
            results[i] = XYZColour{xyz[0], xyz[1], xyz[2], 0, 0};
        }
        int profile = 0;
        IccProfV2CreateQoraProfile(&profile);
        IccProfV2SetDESCtag(profile, "HLG benchmark");
        // The calls stop at the first nonzero return, so a profile is saved only after both groups
        // of tags were added. The handle is closed either way.
        if (LIBLUTMORPH_DevEmu_AppendLUTBaseTag(profile, grid, grid, STANDARDFOR3DLUT, grid, results.data(), count) != 0 ||
            LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(profile, STANDARDFOR3DLUT, grid, results.data(), count,
                                                              nullptr, 0) != 0 ||
            IccProfSave(profile, path.c_str()) != 0)
            state.SkipWithError("the engine could not make the profile");
        IccProfClose(profile);
    }
    if (!keepFile())
        unlink(path.c_str());
}

// A2B0 in the PCS encoding: the display XYZ relative to its white, seen as D50.
int sampleA2B(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double rgb[3] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
    double xyz[3], white[3];
    const double one[3] = {1, 1, 1};
    hlgDisplayXYZ(rgb, xyz);
    hlgDisplayXYZ(one, white);
    const double d50[3] = {0.9642, 1.0, 0.8249};
    cmsCIEXYZ v;
    // Dividing by the display white and multiplying by D50 sends device white to exactly 0.9642,
    // 1, 0.8249, whatever kPeak is.
    v.X = xyz[0] / white[0] * d50[0];
    v.Y = xyz[1] / white[1] * d50[1];
    v.Z = xyz[2] / white[2] * d50[2];
    cmsFloat2XYZEncoded(out, &v);
    return 1;
}

// Borrows the pipeline, which must stay alive until sampling ends.
struct ReverseCargo {
    cmsPipeline* forward;
};

int sampleB2A(const cmsFloat32Number in[], cmsFloat32Number out[], void* cargo) {
    cmsFloat32Number target[3] = {in[0], in[1], in[2]};
    cmsPipeline* forward = static_cast<ReverseCargo*>(cargo)->forward;
    cmsFloat32Number result[3] = {0.5f, 0.5f, 0.5f};
    // The search is iterative and starts from mid grey; result serves as both starting point and
    // output.
    cmsPipelineEvalReverseFloat(target, result, result, forward);
    // The grid covers the whole XYZ encoding, including colours the display cannot produce, so a
    // solution may fall outside the device range: -0.02 becomes 0.
    for (int i = 0; i < 3; ++i)
        out[i] = result[i] < 0 ? 0 : (result[i] > 1 ? 1 : result[i]);
    return 1;
}

void BM_LittleCmsHlgProfile(benchmark::State& state) {
    const std::string path = tempPath("_lcms.icc");
    for (auto _ : state) {
        cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
        // The version is set before the tags are written because Little CMS picks the LUT tag type
        // from it.
        cmsSetProfileVersion(p, 2.2);
        cmsSetDeviceClass(p, cmsSigDisplayClass);
        cmsSetColorSpace(p, cmsSigRgbData);
        cmsSetPCS(p, cmsSigXYZData);
        cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, kGrid, 3, 3, nullptr);
        cmsStageSampleCLut16bit(clut, sampleA2B, nullptr, 0);
        // From here the pipeline owns the stage, so only the pipeline is freed below.
        cmsPipelineInsertStage(a2b, cmsAT_END, clut);
        cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* inverse = cmsStageAllocCLutFloat(nullptr, kGrid, 3, 3, nullptr);
        ReverseCargo cargo{a2b};
        // The forward table must already be filled and inserted, since every node here is solved
        // by evaluating a2b.
        cmsStageSampleCLutFloat(inverse, sampleB2A, &cargo, 0);
        cmsPipelineInsertStage(b2a, cmsAT_END, inverse);
        cmsWriteTag(p, cmsSigAToB0Tag, a2b);
        cmsWriteTag(p, cmsSigBToA0Tag, b2a);
        if (!cmsSaveProfileToFile(p, path.c_str()))
            state.SkipWithError("Little CMS could not save the profile");
        // cmsWriteTag stores its own copy, so both pipelines still belong to this function.
        cmsPipelineFree(a2b);
        cmsPipelineFree(b2a);
        cmsCloseProfile(p);
    }
    unlink(path.c_str());
}

// One iteration each, so a reported time is a single build, not an average.
BENCHMARK(BM_EngineHlgProfile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LittleCmsHlgProfile)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
