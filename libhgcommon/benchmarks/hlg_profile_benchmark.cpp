// The profile of an HLG colour mode (system gamma 1.2, 33-level grid, file saved) made by
// profile creation, beside Little CMS building the equivalent LUT-based tags in the same run:
// A2B0-2 sampled from the same HLG function, B2A0-2 by reverse evaluation of A2B0, gamt. The
// emulation engine's share (its LUT-based tags alone) is measured on its own too.
//
// HG_BENCH_OUT=<path> keeps the profile creation's file there, so that two builds can be
// compared byte for byte (SOURCE_DATE_EPOCH fixes the header date).
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <hg/ParameterSetting.h>
#include <hg/ProfileData.h>
#include <hg/ProfilePolicy.h>
#include <hgcommon.h>
#include <libcolour.h>
#include <liblutmorph.h>
#include <profsmith.h>

namespace {

constexpr int kGrid = 33;
constexpr double kSystemGamma = 1.2;

colour xyz(double X, double Y, double Z) {
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

// A monitor near BT.709 primaries at 1000 cd/m2.
PrimaryColours monitor() {
    PrimaryColours p{};
    p.red = xyz(412.4, 212.6, 19.3);
    p.green = xyz(357.6, 715.2, 119.2);
    p.blue = xyz(180.5, 72.2, 950.5);
    p.white = xyz(950.5, 1000.0, 1089.0);
    p.black = xyz(0.05, 0.05, 0.06);
    return p;
}

struct Inputs {
    std::string data, policy, setting;
    Inputs() {
        hg::ProfileData d;
        d.description = "HLG benchmark";
        d.measuredXYZ_x(monitor());
        hg::ProfileData::target_curve curve;
        curve.type = "Formula";
        curve.formula_x(2.2);
        d.redTargetCurve = curve;
        d.greenTargetCurve = curve;
        d.blueTargetCurve = curve;
        data = d.toXMLString(true, true);
        hg::ProfilePolicy p;
        p.profileVersion = "2.2";
        p.toneCurve = "LUT";
        p.reflectBlackLevels = false;
        p.create3DLut = false;
        p.createLuminanceTag = true;
        policy = p.toXMLString(true, true);
        hg::ParameterSetting s;
        hg::ParameterSetting::gamma_t g;
        g.type = "Fixed";
        g.fixed = "HLG";
        g.hlgSystemGamma_x(kSystemGamma);
        s.gamma = g;
        s.hdrSupported = true;
        setting = s.toXMLString(true, true);
    }
};

std::string tempPath(const char* name) {
    return "/tmp/hgcommon_bench_" + std::to_string(getpid()) + name;
}

void BM_ProfileCreationHlg(benchmark::State& state) {
    const Inputs in;
    const char* keep = std::getenv("HG_BENCH_OUT");
    const std::string path = keep ? keep : tempPath("_creation.icc");
    for (auto _ : state) {
        if (hg::profile::CreateICCProfileForSTD(path.c_str(), in.data.c_str(), in.policy.c_str(),
                                                in.setting.c_str(), 0) != 0)
            state.SkipWithError("profile creation failed");
    }
    if (!keep)
        unlink(path.c_str());
}

// The emulation engine's part alone: the LUT-based tags of the same 33-level HLG samples
// written into a bare profile and saved.
void BM_EngineTagsHlg(benchmark::State& state) {
    const int grid[3] = {kGrid, kGrid, kGrid};
    int count = 0;
    LIBLUTMORPH_DevEmu_GetNumPatch(grid, STANDARDFOR3DLUT, &count);
    std::vector<RGBColour> patches(static_cast<std::size_t>(count));
    std::vector<XYZColour> xyz(static_cast<std::size_t>(count));
    LIBLUTMORPH_DevEmu_GetPatchList(grid, STANDARDFOR3DLUT, patches.data(), count);
    hg::profile::GetIccProf3DLUTFromHLGSystemGamma(monitor(), kSystemGamma, patches.data(), count,
                                                   false, xyz.data());
    const std::string path = tempPath("_engine.icc");
    for (auto _ : state) {
        int profile = 0;
        IccProfV2CreateQoraProfile(&profile);
        IccProfV2SetDESCtag(profile, "HLG benchmark");
        if (LIBLUTMORPH_DevEmu_AppendLUTBaseTag(profile, grid, grid, STANDARDFOR3DLUT, grid,
                                                xyz.data(), count) != 0 ||
            LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(profile, STANDARDFOR3DLUT, grid,
                                                              xyz.data(), count, nullptr, 0) != 0 ||
            IccProfSave(profile, path.c_str()) != 0)
            state.SkipWithError("the engine could not make the profile");
        IccProfClose(profile);
    }
    unlink(path.c_str());
}

// The same HLG function as profile creation: the monitor's primaries and white, the
// 1024-entry inverse-OETF table, the OOTF with the system gamma.
struct HlgFunction {
    void* matrix = nullptr;
    std::vector<double> table;
    double white[3] = {1, 1, 1};
    HlgFunction() : table(1024) {
        PrimaryColours p = monitor();
        colour* c[4] = {&p.red, &p.green, &p.blue, &p.white};
        for (colour* one : c)
            Colour_XYZ2Yxy_UsingOneStruct(one);
        COLOUR_Get_hMatrix(&matrix, COLOUR_RGB_TO_XYZ, p.red.x, p.red.y, p.green.x, p.green.y,
                           p.blue.x, p.blue.y, p.white.x, p.white.y);
        const double a = 0.17883277, b = 1 - 4 * a, cc = 0.5 - a * std::log(4 * a);
        for (int i = 0; i < 1024; ++i) {
            const double e = i / 1023.0;
            table[i] = e <= 0.5 ? e * e / 3 : (std::exp((e - cc) / a) + b) / 12;
        }
        table[0] = 0;
        table[1023] = 1;
        eval(1, 1, 1, white);
    }
    ~HlgFunction() { COLOUR_Release_hMatrix(&matrix); }
    void eval(double r, double g, double b, double out[3]) const {
        hg::profile::RGBtoXYZForHLG(matrix, kSystemGamma, table.data(), r, g, b, &out[0], &out[1],
                                    &out[2]);
    }
};

// A2B0 in the PCS encoding: the display XYZ relative to its white, seen as D50.
int sampleA2B(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* f = static_cast<const HlgFunction*>(cargo);
    double v[3];
    f->eval(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, v);
    const double d50[3] = {0.9642, 1.0, 0.8249};
    cmsCIEXYZ x{v[0] / f->white[0] * d50[0], v[1] / f->white[1] * d50[1],
                v[2] / f->white[2] * d50[2]};
    cmsFloat2XYZEncoded(out, &x);
    return 1;
}

int sampleB2A(const cmsFloat32Number in[], cmsFloat32Number out[], void* cargo) {
    cmsFloat32Number target[3] = {in[0], in[1], in[2]};
    cmsFloat32Number result[3] = {0.5f, 0.5f, 0.5f};
    cmsPipelineEvalReverseFloat(target, result, result, static_cast<cmsPipeline*>(cargo));
    for (int i = 0; i < 3; ++i)
        out[i] = result[i] < 0 ? 0 : (result[i] > 1 ? 1 : result[i]);
    return 1;
}

// The tag set profile creation writes: A2B0-2 from the same samples, B2A0-2 by reverse
// evaluation of A2B0, and a gamut tag that calls every colour in gamut.
void BM_LittleCmsHlg(benchmark::State& state) {
    const std::string path = tempPath("_lcms.icc");
    for (auto _ : state) {
        const HlgFunction hlg;
        cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
        cmsSetProfileVersion(p, 2.2);
        cmsSetDeviceClass(p, cmsSigDisplayClass);
        cmsSetColorSpace(p, cmsSigRgbData);
        cmsSetPCS(p, cmsSigXYZData);
        cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, kGrid, 3, 3, nullptr);
        cmsStageSampleCLut16bit(clut, sampleA2B, const_cast<HlgFunction*>(&hlg), 0);
        cmsPipelineInsertStage(a2b, cmsAT_END, clut);
        cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* inverse = cmsStageAllocCLutFloat(nullptr, kGrid, 3, 3, nullptr);
        cmsStageSampleCLutFloat(inverse, sampleB2A, a2b, 0);
        cmsPipelineInsertStage(b2a, cmsAT_END, inverse);
        cmsPipeline* gamut = cmsPipelineAlloc(nullptr, 3, 1);
        cmsPipelineInsertStage(gamut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, kGrid, 3, 1, nullptr));
        for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag})
            cmsWriteTag(p, tag, a2b);
        for (cmsTagSignature tag : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag})
            cmsWriteTag(p, tag, b2a);
        cmsWriteTag(p, cmsSigGamutTag, gamut);
        if (!cmsSaveProfileToFile(p, path.c_str()))
            state.SkipWithError("Little CMS could not save the profile");
        cmsPipelineFree(a2b);
        cmsPipelineFree(b2a);
        cmsPipelineFree(gamut);
        cmsCloseProfile(p);
    }
    unlink(path.c_str());
}

BENCHMARK(BM_ProfileCreationHlg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EngineTagsHlg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LittleCmsHlg)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
