// Emulation data on simulated monitors, through the real monitor control library: the queries,
// the emulation data of two profiles against Little CMS sampling the same transform, film
// emulation, and what the writers put into the monitor's stages.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "liblutmorph.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

namespace fs = std::filesystem;
using Nodes = std::vector<OXC_3DLUT_VALUE_DIRECT>;

const char* kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

bool failed(OxError e) { return static_cast<int32_t>(e) < 0; }

// A record whose node buffer holds a grid of n points per axis.
struct Param {
    explicit Param(unsigned short n = 0, unsigned short preset = 0) : nodes(std::size_t(n) * n * n) {
        rec.gridCount = preset;
        rec.nodes = nodes.empty() ? nullptr : nodes.data();
    }
    _LIBLUTMORPH_MONITORPARAM rec{};
    Nodes nodes;
};

void identityRecord(_LIBLUTMORPH_MONITORPARAM& r) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            r.lut1d[c][i] = i / 255.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.matrix[i][j] = i == j ? 1.0 : 0.0;
}

class EmulationMonitor : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& model) {
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
        }
        m = model[0] == '{' ? &bus.loadText(model) : &bus.load(model);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m->serial();
        product = m->product();
        bus.clearTranscript();
        return *m;
    }
    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }
    std::vector<unsigned short> levels(unsigned short n) {
        std::vector<unsigned short> l(n);
        EXPECT_EQ(LIBLUTMORPH_Get3DLUTGridLevels(s(), p(), l.data(), n), 0u);
        return l;
    }
    // Little CMS's own transform sampled at the grid: the judge of the profile-based data.
    Nodes harness(cmsHTRANSFORM t, const std::vector<unsigned short>& l) {
        const std::size_t n = l.size();
        Nodes out(n * n * n);
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t g = 0; g < n; ++g)
                for (std::size_t b = 0; b < n; ++b) {
                    // The engine hands 16-bit codes over as level / 255 scaled and truncated.
                    auto code = [&](std::size_t i) {
                        return static_cast<cmsUInt16Number>(((l[i] & 0xFF) * 257 / 65535.0) * 65535.0);
                    };
                    const cmsUInt16Number in[3] = {code(r), code(g), code(b)};
                    cmsUInt16Number o[3];
                    cmsDoTransform(t, in, o, 1);
                    out[(r * n + g) * n + b] = {o[0], o[1], o[2]};
                }
        return out;
    }
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::string serial, product;
};

// The identity of a grid: node (r, g, b) holds the 16-bit inputs of its levels.
Nodes identityNodes(const std::vector<unsigned short>& l) {
    const std::size_t n = l.size();
    Nodes out(n * n * n);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t b = 0; b < n; ++b)
                out[(r * n + g) * n + b] = {uint16_t((l[r] & 0xFF) * 257), uint16_t((l[g] & 0xFF) * 257),
                                            uint16_t((l[b] & 0xFF) * 257)};
    return out;
}

int maxDiff(const Nodes& a, const Nodes& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max({worst, std::abs(a[i].R - b[i].R), std::abs(a[i].G - b[i].G), std::abs(a[i].B - b[i].B)});
    return a.size() == b.size() ? worst : 65535;
}

TEST_F(EmulationMonitor, QueriesTellTheStagesApart) {
    struct Case {
        const char* model;
        int type;
        unsigned short points;
    } cases[] = {{"za112", 2, 17}, {"emu-3dlut-stage", 1, 10}, {"za113", 2, 10}, {"za128-ab", 2, 17}, {"emu-none", 0, 0}};
    for (const Case& c : cases) {
        load(c.model);
        int type = -1;
        EXPECT_EQ(LIBLUTMORPH_GetEmulationType(s(), p(), &type), 0u) << c.model;
        EXPECT_EQ(type, c.type) << c.model;
        EXPECT_EQ(LIBLUTMORPH_GetNum3DLUTPoints(s(), p()), c.points) << c.model;
    }
    unsigned short l[17];
    EXPECT_EQ(LIBLUTMORPH_Get3DLUTGridLevels(s(), p(), l, 17), 0x80000000u);  // no emulation hardware
    EXPECT_EQ(LIBLUTMORPH_GetEmulationType(s(), p(), nullptr), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_GetNum3DLUTPoints(nullptr, p()), 0);
}

// colord's sRGB soft-proofed on its AdobeRGB1998, on both kinds of hardware, node for node as
// Little CMS samples the same proofing transform.
TEST_F(EmulationMonitor, ProfileEmulationEqualsLittleCMS) {
    cmsHPROFILE adobe = cmsOpenProfileFromFile(kAdobe, "r");
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb, "r");
    ASSERT_TRUE(adobe && srgb);
    for (int intent : {0, 1, 3}) {
        cmsHTRANSFORM proof = cmsCreateProofingTransform(adobe, TYPE_RGB_16, adobe, TYPE_RGB_16, srgb,
                                                         INTENT_PERCEPTUAL, intent, cmsFLAGS_SOFTPROOFING);
        ASSERT_NE(proof, nullptr);
        struct Deleter {
            cmsHTRANSFORM t;
            ~Deleter() { cmsDeleteTransform(t); }
        } deleter{proof};
        // Media emulation: the transform alone.
        load("za112");
        Param out(17);
        out.rec.matrix[0][1] = 5;
        ASSERT_EQ(LIBLUTMORPH_ProfEmu_CreateEmulationData(s(), p(), kAdobe, kSrgb, intent, 0, Param().rec, &out.rec),
                  0u);
        const Nodes expected = harness(proof, levels(17));
        EXPECT_EQ(maxDiff(out.nodes, expected), 0) << intent;
        EXPECT_EQ(out.rec.gridCount, 17);
        EXPECT_EQ(out.rec.matrix[0][1], 0.0);
        EXPECT_EQ(out.rec.matrix[2][2], 1.0);
        EXPECT_DOUBLE_EQ(out.rec.lut1d[1][128], 128 / 255.0);
        // A single 3D LUT stage with an identity calibration: the same within the interpolation.
        if (intent != 1)
            continue;
        load("emu-3dlut-stage");
        const std::vector<unsigned short> l = levels(10);
        Param base(10, 10);
        identityRecord(base.rec);
        base.nodes = identityNodes(l);
        base.rec.nodes = base.nodes.data();
        Param single(10);
        ASSERT_EQ(LIBLUTMORPH_ProfEmu_CreateEmulationData(s(), p(), kAdobe, kSrgb, intent, 0, base.rec, &single.rec),
                  0u);
        EXPECT_LE(maxDiff(single.nodes, harness(proof, l)), 1);  // truncated interpolation
    }
    // Two profiles (the device's to the monitor's): Little CMS's two-profile transform.
    cmsHPROFILE chain[2] = {srgb, adobe};
    cmsUInt32Number intents[2] = {INTENT_RELATIVE_COLORIMETRIC, INTENT_PERCEPTUAL};
    cmsBool bpc[2] = {0, 0};
    cmsFloat64Number adapt[2] = {1, 1};
    cmsHTRANSFORM two = cmsCreateExtendedTransform(cmsGetProfileContextID(srgb), 2, chain, bpc, intents, adapt,
                                                   nullptr, 0, TYPE_RGB_16, TYPE_RGB_16, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(two, nullptr);
    load("za112");
    Param dev(17);
    ASSERT_EQ(LIBLUTMORPH_DevEmu_CreateEmulationDataForEmuLUT(s(), p(), kAdobe, kSrgb, 1, 0, 0, &dev.rec), 0u);
    EXPECT_EQ(maxDiff(dev.nodes, harness(two, levels(17))), 0);
    EXPECT_DOUBLE_EQ(dev.rec.lut1d[0][51], 51 / 255.0);  // sRGB's curve is no stepped 256-entry table
    cmsDeleteTransform(two);
    cmsCloseProfile(adobe);
    cmsCloseProfile(srgb);
}

// A device whose tone curves step by 8 codes (a 5-bit device): the two-profile road builds 1D
// LUTs from the transform's grey curves; soft proofing never does.
TEST_F(EmulationMonitor, SteppedDeviceGetsToneLUTs) {
    const fs::path dir = fs::temp_directory_path() / ("lutmorph_stepped_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "stepped.icc").string();
    {
        cmsUInt16Number table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<cmsUInt16Number>(std::pow((i / 8 * 8) / 255.0, 2.2) * 65535 + 0.5);
        cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 256, table);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsSetProfileVersion(profile, 2.2);
        ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
        cmsCloseProfile(profile);
        cmsFreeToneCurve(curve);
    }
    load("za112");
    Param dev(17);
    ASSERT_EQ(LIBLUTMORPH_DevEmu_CreateEmulationDataForEmuLUT(s(), p(), kAdobe, path.c_str(), 1, 0, 0, &dev.rec), 0u);
    bool identity = true;
    for (int c = 0; c < 3; ++c) {
        for (int i = 1; i < 256; ++i) {
            EXPECT_GE(dev.rec.lut1d[c][i], dev.rec.lut1d[c][i - 1]) << c << " " << i;
            identity = identity && std::fabs(dev.rec.lut1d[c][i] - i / 255.0) < 1e-6;
        }
        EXPECT_LE(dev.rec.lut1d[c][255], 1.0);
        EXPECT_EQ(dev.rec.lut1d[c][255], dev.rec.lut1d[c][254]);  // steps of 8: the top is held
    }
    EXPECT_FALSE(identity);
    Param proof(17);
    ASSERT_EQ(LIBLUTMORPH_ProfEmu_CreateEmulationDataForEmuLUT(s(), p(), kAdobe, path.c_str(), 1, 0, 0, &proof.rec),
              0u);
    for (int i = 0; i < 256; ++i)
        EXPECT_DOUBLE_EQ(proof.rec.lut1d[2][i], i / 255.0) << i;
    fs::remove_all(dir);
}

TEST_F(EmulationMonitor, ProfileEmulationRefusals) {
    load("emu-3dlut-stage");
    Param out(10);
    out.nodes[5] = {1, 2, 3};
    Param preset(10, 33), bare;
    struct Case {
        const char* what;
        OxError expected;
        OxError got;
    } cases[] = {
        {"no media emulation", 0x80000007u,
         LIBLUTMORPH_ProfEmu_CreateEmulationDataForEmuLUT(s(), p(), kAdobe, kSrgb, 0, 0, 0, &out.rec)},
        {"option", 0x80000007u,
         LIBLUTMORPH_ProfEmu_CreateEmulationDataForBasicLUT(s(), p(), kAdobe, kSrgb, 0, 0, Param().rec, 1, &out.rec)},
        {"intent 4", 0x80000001u,
         LIBLUTMORPH_ProfEmu_CreateEmulationDataForBasicLUT(s(), p(), kAdobe, kSrgb, 4, 0, Param().rec, 0, &out.rec)},
        {"null serial", 0x80000001u,
         LIBLUTMORPH_ProfEmu_CreateEmulationData(nullptr, p(), kAdobe, kSrgb, 0, 0, Param().rec, &out.rec)},
        {"null profile", 0x80000000u,
         LIBLUTMORPH_DevEmu_CreateEmulationData(s(), p(), kAdobe, nullptr, 0, 0, Param().rec, &out.rec)},
        {"unreadable profile", 0x80000000u,
         LIBLUTMORPH_ProfEmu_CreateEmulationData(s(), p(), "/nonexistent.icc", kSrgb, 0, 0, Param().rec, &out.rec)},
        {"base grid not the monitor's", 0x80000000u,
         LIBLUTMORPH_CreateEmulationDataByCMM_Single3DLUT(LIBLUTMORPH_EMULATIONMODE_SOFTPROOF, s(), p(), Param(9, 9).rec,
                                                          kAdobe, kSrgb, 0, 0, &out.rec)},
        {"preset grid not the monitor's", 0x80000000u,
         LIBLUTMORPH_CreateEmulationDataByCMM_Double3DLUT(LIBLUTMORPH_EMULATIONMODE_SOFTPROOF, s(), p(), Param().rec,
                                                          kAdobe, kSrgb, 0, 0, &preset.rec)},
        {"mode 2", 0x80000000u,
         LIBLUTMORPH_CreateEmulationDataByCMM_Double3DLUT(LIBLUTMORPH_EMULATIONMODE(2), s(), p(), Param().rec, kAdobe,
                                                          kSrgb, 0, 0, &out.rec)},
        {"no node buffer", 0x80000001u,
         LIBLUTMORPH_CreateEmulationDataByCMM_Double3DLUT(LIBLUTMORPH_EMULATIONMODE_SOFTPROOF, s(), p(), Param().rec,
                                                          kAdobe, kSrgb, 0, 0, &bare.rec)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(out.nodes[5].R, 1);  // refused before any sampling
    EXPECT_EQ(bus.transcriptText().find("S "), std::string::npos);  // nothing written to the monitor
    load("emu-none");
    EXPECT_EQ(LIBLUTMORPH_ProfEmu_CreateEmulationData(s(), p(), kAdobe, kSrgb, 0, 0, Param().rec, &out.rec),
              0x80000000u);
}

// A base record without nodes takes the monitor's current 3D LUT as the calibration.
TEST_F(EmulationMonitor, SingleBuilderReadsTheMonitorsLUT) {
    load("emu-3dlut-stage");
    Param zeroBase;  // no nodes: the monitor's table is read back
    identityRecord(zeroBase.rec);
    Param out(10);
    bus.clearTranscript();
    ASSERT_EQ(LIBLUTMORPH_ProfEmu_CreateEmulationDataForBasicLUT(s(), p(), kAdobe, kSrgb, 1, 0, zeroBase.rec, 0,
                                                                 &out.rec),
              0u);
    EXPECT_GT(m->gets(0xff0100b9) + m->gets(0xff0100b2), 0u);
    EXPECT_EQ(bus.transcriptText().find("\nS 0xff0100b9"), std::string::npos);
    // The device road takes the same stage; the media-emulation road is not offered.
    Param dev(10);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_CreateEmulationDataForBasicLUT(s(), p(), kAdobe, kSrgb, 1, 0, zeroBase.rec, 0,
                                                                &dev.rec),
              0u);
    EXPECT_EQ(dev.rec.gridCount, 10);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_CreateEmulationDataForEmuLUT(s(), p(), kAdobe, kSrgb, 1, 0, 0, &dev.rec),
              0x80000007u);
}

// What the 3D LUT stage writer sends: tone LUT kinds, the matrix slots, the nodes, the switch.
TEST_F(EmulationMonitor, SingleStageWriter) {
    struct Case {
        const char* model;
        OxCtrlLUTKind first;
    } cases[] = {{"emu-3dlut-stage", 1}, {"emu-3dlut-code10", 5}};
    for (const Case& c : cases) {
        load(c.model);
        Param data(10, 10);
        identityRecord(data.rec);
        for (int i = 0; i < 256; ++i)
            data.rec.lut1d[0][i] = data.rec.lut1d[1][i] = data.rec.lut1d[2][i] = std::pow(i / 255.0, 1.1);
        const double mat[3][3] = {{0.9, 0.05, 0.05}, {0.1, 0.8, 0.1}, {0, 0.2, 0.8}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                data.rec.matrix[i][j] = mat[i][j];
        for (std::size_t k = 0; k < data.nodes.size(); ++k)
            data.nodes[k] = {uint16_t(k * 13), uint16_t(65535 - k), uint16_t(k * 7)};
        ASSERT_EQ(LIBLUTMORPH_ApplyEmulationDataToBasicLUT(s(), p(), data.rec), 0u) << c.model;
        for (OxCtrlLUTKind kind = c.first; kind < c.first + 3; ++kind) {
            double back[256];
            ASSERT_EQ(OxCtrlGetLUT(s(), p(), kind, &back, 0), 0u) << kind;
            EXPECT_NEAR(back[128], std::pow(128 / 255.0, 1.1), 1.0 / 255) << kind;
        }
        unsigned short slots = 0;
        ASSERT_EQ(OxCtrlGetColorMatrixCount(s(), p(), &slots), 0u);
        ASSERT_EQ(slots, 4);
        for (unsigned short i = 0; i < slots; ++i) {
            double back[9];
            ASSERT_EQ(OxCtrlGetColorMatrix(s(), p(), i, &back), 0u);
            const bool record = i == 1;  // (4 - 1) / 2
            EXPECT_NEAR(back[1], record ? 0.05 : 0.0, 1e-3) << i;
            EXPECT_NEAR(back[4], record ? 0.8 : 1.0, 1e-3) << i;
        }
        if (c.first == 5) {  // the first set is left alone
            double first[256];
            ASSERT_EQ(OxCtrlGetLUT(s(), p(), 1, &first, 0), 0u);
            EXPECT_GT(std::fabs(first[128] - std::pow(128 / 255.0, 1.1)), 1.0 / 255);
        }
        Nodes back(10 * 10 * 10);
        ASSERT_EQ(OxCtrlGet3DLUTDirect(s(), p(), back.data(), 10), 0u);
        EXPECT_EQ(maxDiff(back, data.nodes), 0);
        EXPECT_EQ(m->value(0xff0100b0) & 0xFF, 1u);
    }
    // A record whose grid is not the monitor's, or without nodes: refused before any write.
    Param wrong(9, 9);
    bus.clearTranscript();
    EXPECT_EQ(LIBLUTMORPH_ApplyEmulationData(s(), p(), wrong.rec), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_ApplyEmulationData(s(), p(), Param(0, 10).rec), 0x80000001u);
    EXPECT_EQ(bus.transcriptText().find("S "), std::string::npos);
    EXPECT_EQ(LIBLUTMORPH_ApplyEmulationDataToEmuLUT(s(), p(), 0, Param(10, 10).rec), 0x80000007u);
}

// The record's matrix goes to the middle slot, (count - 1) / 2; every other slot gets the
// identity.
TEST_F(EmulationMonitor, MatrixSlotRule) {
    struct Case {
        int count;
        int slot;
    } cases[] = {{1, 0}, {3, 1}, {4, 1}};
    for (const Case& c : cases) {
        load(R"({"extends": "emu-3dlut-stage", "items": [{"code": "0x7b", "bits": 8, "min": 0, "max": 16, "value": )" +
             std::to_string(c.count) + "}]}");
        Param data(10, 10);
        identityRecord(data.rec);
        data.rec.matrix[0][0] = 0.75;
        ASSERT_EQ(LIBLUTMORPH_ApplyEmulationData(s(), p(), data.rec), 0u) << c.count;
        unsigned short slots = 0;
        ASSERT_EQ(OxCtrlGetColorMatrixCount(s(), p(), &slots), 0u);
        ASSERT_EQ(slots, c.count);
        for (int i = 0; i < c.count; ++i) {
            double back[9];
            ASSERT_EQ(OxCtrlGetColorMatrix(s(), p(), static_cast<unsigned short>(i), &back), 0u);
            EXPECT_NEAR(back[0], i == c.slot ? 0.75 : 1.0, 1e-3) << c.count << " slot " << i;
        }
    }
}

// The 16-bit entries of the three media-emulation curves as they went over the wire: the
// gamma-memory pages (item 0x73) in the order written, red, green, blue, 1024 entries each.
std::vector<std::vector<unsigned>> curvesOnTheWire(const oxsim::Monitor& m) {
    std::vector<unsigned> words;
    for (const oxsim::TranscriptLine& line : m.transcript())
        if (line.direction == 'S' && line.code == 0x73)
            for (std::size_t i = 0; i + 1 < line.data.size(); i += 2)
                words.push_back(line.data[i] | unsigned(line.data[i + 1]) << 8);
    std::vector<std::vector<unsigned>> curves;
    for (std::size_t c = 0; c + 1024 <= words.size(); c += 1024)
        curves.emplace_back(words.begin() + c, words.begin() + c + 1024);
    return curves;
}

// The media-emulation writer: the 1021-point curves from the 256-entry LUTs, the selection or
// the switch, and the nodes into the emulation table.
TEST_F(EmulationMonitor, MediaEmulationWriter) {
    load("za112");
    Param data(17, 17);
    identityRecord(data.rec);
    for (int i = 0; i < 256; ++i)
        data.rec.lut1d[0][i] = 0.5 * i / 255.0;  // red at half the identity
    for (std::size_t k = 0; k < data.nodes.size(); ++k)
        data.nodes[k] = {uint16_t(k * 11), uint16_t(k * 3), uint16_t(65535 - k * 2)};
    ASSERT_EQ(LIBLUTMORPH_ApplyEmulationDataToEmuLUT(s(), p(), 3, data.rec), 0u);
    unsigned int s1 = 0, s3 = 0;
    ASSERT_EQ(OxCtrlGetMediaEmuSelection(s(), p(), &s1, &s3), 0u);
    EXPECT_EQ(s1, 3u);
    EXPECT_EQ(s3, 3u);
    const auto curves = curvesOnTheWire(*m);
    ASSERT_EQ(curves.size(), 3u);
    const double top = curves[2][1020];
    EXPECT_GT(top, 65000);
    for (int j = 0; j <= 1020; ++j) {
        EXPECT_NEAR(curves[2][j], j / 1020.0 * top, 0.5) << j;  // the identity: E[j] = j / 1020
        EXPECT_NEAR(curves[0][j], 0.5 * j / 1020.0 * top, 0.5) << j;
    }
    Nodes back(17 * 17 * 17);
    ASSERT_EQ(OxCtrlGetMediaEmu3DLUTDirect(s(), p(), back.data(), 17), 0u);
    EXPECT_EQ(maxDiff(back, data.nodes), 0);
    EXPECT_EQ(m->sets(0xff0100f5), 1u);  // the selection, never the switch of the current mode
    // By type: the emulation of the current mode (code 28: the first slot) is switched on.
    load("emu-media-code28");
    ASSERT_EQ(LIBLUTMORPH_ApplyEmulationData(s(), p(), data.rec), 0u);
    signed char on1 = 0, on3 = 0;
    ASSERT_EQ(OxCtrlGetMediaEmuEnable(s(), p(), &on1, &on3), 0u);
    EXPECT_EQ(on1, 1);
    EXPECT_EQ(on3, 1);
    EXPECT_EQ(m->bytes(0xff0100f5), (oxsim::Bytes{1, 1}));
    // The current mode of za112 has no emulation slot: the monitor library's refusal comes back.
    load("za112");
    EXPECT_EQ(LIBLUTMORPH_ApplyEmulationData(s(), p(), data.rec), 0x80000015u);
}

// A failure injected at each item the writers send ends the writer with a failure; a write
// answered for another command (a warning) counts as done.
TEST_F(EmulationMonitor, InjectedFailuresAtEachWrite) {
    struct Road {
        const char* model;
        bool media;
    } roads[] = {{"emu-3dlut-stage", false}, {"za112", true}};
    for (const Road& road : roads) {
        load(road.model);
        const unsigned short n = LIBLUTMORPH_GetNum3DLUTPoints(s(), p());
        Param data(n, n);
        identityRecord(data.rec);
        auto write = [&] {
            return road.media ? LIBLUTMORPH_ApplyEmulationDataToEmuLUT(s(), p(), 1, data.rec)
                              : LIBLUTMORPH_ApplyEmulationDataToBasicLUT(s(), p(), data.rec);
        };
        ASSERT_EQ(write(), 0u) << road.model;
        std::vector<oxsim::ItemCode> written;
        for (const oxsim::TranscriptLine& line : m->transcript())
            if (line.direction == 'S' && std::find(written.begin(), written.end(), line.code) == written.end())
                written.push_back(line.code);
        ASSERT_FALSE(written.empty());
        for (oxsim::ItemCode code : written) {
            m->setBytes(0xff0100f5, {0, 0});  // an unchanged selection would not be written again
            m->clearInjections();
            m->inject({code, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Set});
            EXPECT_TRUE(failed(write())) << road.model << " " << std::hex << code;
            m->clearInjections();
            m->inject({code, oxsim::Outcome::OtherCommand, 1, -1, oxsim::Direction::Set});
            EXPECT_EQ(write(), 0u) << road.model << " warning at " << std::hex << code;
        }
        m->clearInjections();
    }
}

std::string writeFile(const std::string& name, const std::string& text) {
    const fs::path dir = fs::temp_directory_path() / ("lutmorph_monitor_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
}

std::string identityCube(int n) {
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    char line[64];
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", r / double(n - 1), g / double(n - 1),
                              b / double(n - 1));
                text += line;
            }
    return text;
}

// Film emulation of an identity LUT file: the identity of the monitor's grid on both roads.
TEST_F(EmulationMonitor, FilmEmulationOfAnIdentityFile) {
    const std::string cube = writeFile("identity.cube", identityCube(5));
    for (const char* model : {"za112", "emu-3dlut-stage"}) {
        load(model);
        const unsigned short n = LIBLUTMORPH_GetNum3DLUTPoints(s(), p());
        const std::vector<unsigned short> l = levels(n);
        const Nodes identity = identityNodes(l);
        Param current(n, n);
        identityRecord(current.rec);
        current.nodes = identity;
        current.rec.nodes = current.nodes.data();
        Param out(n);
        ASSERT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(s(), p(), cube.c_str(), current.rec, &out.rec),
                  0u)
            << model;
        EXPECT_LE(maxDiff(out.nodes, identity), 1) << model;  // truncated interpolation
        EXPECT_EQ(out.rec.gridCount, n);
        EXPECT_NEAR(out.rec.lut1d[1][200], 200 / 255.0, 1e-9);
    }
}

// The monitor's current 1D LUT comes in the caller's record: a value in it that is not a
// number is refused, never turned into a 16-bit code.
TEST_F(EmulationMonitor, FilmEmulationRefusesACurrentLUTThatIsNotANumber) {
    const std::string cube = writeFile("id.cube", identityCube(3));
    load("emu-3dlut-stage");
    const unsigned short n = LIBLUTMORPH_GetNum3DLUTPoints(s(), p());
    Param current(n, n);
    identityRecord(current.rec);
    current.nodes = identityNodes(levels(n));
    current.rec.nodes = current.nodes.data();
    current.rec.lut1d[1][128] = std::nan("");
    Param out(n);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(s(), p(), cube.c_str(), current.rec, &out.rec),
              0x80000000u);
}

TEST_F(EmulationMonitor, FilmEmulationRefusals) {
    const std::string cube = writeFile("id.cube", identityCube(3));
    const std::string empty = writeFile("empty.cube", "");
    const std::string unknown = writeFile("lut.txt", identityCube(3));
    const std::string black = writeFile("black.cube", "LUT_3D_SIZE 2\n" + std::string(8 * 6, ' ').replace(0, 0, "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n"));
    load("emu-3dlut-stage");
    Param out(17);
    const Param none;
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUTFrom3DLUTFile(s(), p(), cube.c_str(), 0, &out.rec),
              0x80000007u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataForBasicLUTFrom3DLUTFile(s(), p(), cube.c_str(), none.rec, 1,
                                                                             &out.rec),
              0x80000007u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(s(), p(), empty.c_str(), none.rec, &out.rec),
              0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(s(), p(), unknown.c_str(), none.rec, &out.rec),
              0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(s(), p(), nullptr, none.rec, &out.rec),
              0x80000001u);
    load("za112");
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUTFrom3DLUTFile(s(), p(), black.c_str(), 0, &out.rec),
              0x80000000u);  // every node black
    Param preset(17, 9);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUTFrom3DLUTFile(s(), p(), cube.c_str(), 0, &preset.rec),
              0x80000000u);
    load("emu-none");
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(s(), p(), cube.c_str(), none.rec, &out.rec),
              0x80000000u);
}

}  // namespace
