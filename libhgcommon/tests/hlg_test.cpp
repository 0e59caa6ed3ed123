// HLG colour modes: the BT.2100 HLG system sampled for the emulation engine's LUT-based tags,
// judged by the published formulas and matrices, Little CMS and argyll's xicclu.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <libcolour.h>
#include <liblutmorph.h>
#include <profsmith.h>

#include "Fixtures.h"
#include "IccJudge.h"
#include "hgcommon.h"

namespace fs = std::filesystem;
using fixtures::measured;

namespace {

constexpr double kCode = 1.0 / 32768;  // one step of the 16-bit XYZ encoding

// BT.2100 HLG inverse OETF, straight from the formula.
double hlgInverseOetf(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

// The OOTF of a grey signal s, normalised to 1, from the nearest of 1024 table entries.
double greyOotf(double s, double gamma) {
    return std::pow(hlgInverseOetf(static_cast<int>(s * 1023 + 0.5) / 1023.0), gamma);
}

struct Matrix {
    void* h = nullptr;
    Matrix(double xr, double yr, double xg, double yg, double xb, double yb, double xw, double yw) {
        COLOUR_Get_hMatrix(&h, COLOUR_RGB_TO_XYZ, xr, yr, xg, yg, xb, yb, xw, yw);
    }
    ~Matrix() { COLOUR_Release_hMatrix(&h); }
};

std::vector<double> hlgTable() {
    std::vector<double> t(1024);
    for (int i = 0; i < 1024; ++i)
        t[i] = hlgInverseOetf(i / 1023.0);
    return t;
}

}  // namespace

// One signal through inverse OETF, OOTF and the BT.709 primaries, against the published
// BT.709 / D65 RGB-to-XYZ matrix.
TEST(Hlg, SignalFollowsTheBt2100Ootf) {
    const Matrix m(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290);
    ASSERT_NE(m.h, nullptr);
    const double published[3][3] = {
        {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    const std::vector<double> table = hlgTable();
    const int levels[][3] = {{1023, 1023, 1023}, {512, 512, 512}, {1023, 0, 0}, {0, 700, 0},
                             {300, 800, 100},    {0, 0, 1023},    {0, 0, 0}};
    for (double gamma : {1.0, 1.2, 1.5}) {
        for (const auto& l : levels) {
            double e[3];
            for (int c = 0; c < 3; ++c)
                e[c] = hlgInverseOetf(l[c] / 1023.0);
            const double ys = 0.2627 * e[0] + 0.678 * e[1] + 0.0593 * e[2];
            double display[3];
            for (int c = 0; c < 3; ++c)
                display[c] = ys > 0 ? e[c] * std::pow(ys, gamma - 1) : 0.0;
            double got[3];
            ASSERT_EQ(hg::profile::RGBtoXYZForHLG(m.h, gamma, table.data(), l[0] / 1023.0,
                                                  l[1] / 1023.0, l[2] / 1023.0, &got[0], &got[1],
                                                  &got[2]),
                      0);
            for (int r = 0; r < 3; ++r) {
                const double want = published[r][0] * display[0] + published[r][1] * display[1] +
                                    published[r][2] * display[2];
                EXPECT_NEAR(got[r], want, 2e-4)
                    << "gamma " << gamma << " levels " << l[0] << " " << l[1] << " " << l[2];
            }
        }
    }
    double X, Y, Z;
    for (double bad : {-0.01, 1.01, std::nan("")})
        EXPECT_EQ(hg::profile::RGBtoXYZForHLG(m.h, 1.2, table.data(), 0.5, bad, 0.5, &X, &Y, &Z), 5);
    EXPECT_EQ(hg::profile::RGBtoXYZForHLG(nullptr, 1.2, table.data(), 0.5, 0.5, 0.5, &X, &Y, &Z), 5);
}

// The sampled patches of a measured monitor: full signal is its white, black is 0 without a
// chromaticity, greys follow the OOTF of the table with the profile's own system gamma; a
// reflected black lifts the table.
TEST(Hlg, PatchesScaleToTheMonitorWhite) {
    const PrimaryColours p = measured();
    const RGBColour patches[] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {64, 64, 64}};
    for (const double gamma : {1.0, 1.2, 1.5}) {
        for (bool reflect : {false, true}) {
            SCOPED_TRACE(reflect ? "black reflected" : "black not reflected");
            SCOPED_TRACE(gamma);
            XYZColour out[4];
            ASSERT_EQ(hg::profile::GetIccProf3DLUTFromHLGSystemGamma(p, gamma, patches, 4, reflect, out), 0);
            const double k = reflect ? p.black.Y / p.white.Y : 0.0;
            for (int i = 0; i < 4; ++i) {
                const double s = patches[i].R / 255;
                const double t = hlgInverseOetf(static_cast<int>(s * 1023 + 0.5) / 1023.0) * (1 - k) + k;
                const double f = std::pow(t, gamma);
                // The table may stand 5e-8 off the formula.
                EXPECT_NEAR(out[i].X, p.white.X * f, 1e-7 * p.white.X) << i;
                EXPECT_NEAR(out[i].Y, p.white.Y * f, 1e-7 * p.white.Y) << i;
                EXPECT_NEAR(out[i].Z, p.white.Z * f, 1e-7 * p.white.Z) << i;
            }
            if (reflect) {
                EXPECT_GT(out[1].Y, 0.0);
            } else {
                EXPECT_EQ(out[1].Y, 0.0);
                EXPECT_TRUE(std::isnan(out[1].x) && std::isnan(out[1].y));
            }
        }
    }
    XYZColour out[1];
    const RGBColour over[] = {{256, 0, 0}};
    EXPECT_EQ(hg::profile::GetIccProf3DLUTFromHLGSystemGamma(p, 1.2, over, 1, false, out), 5);
    EXPECT_EQ(hg::profile::GetIccProf3DLUTFromHLGSystemGamma(p, 1.2, nullptr, 1, false, out), 5);
    PrimaryColours flat = p;
    flat.green = flat.red;  // no matrix from two equal primaries
    EXPECT_EQ(hg::profile::GetIccProf3DLUTFromHLGSystemGamma(flat, 1.2, patches, 1, false, out), 5);
}

namespace {

// One HLG profile (system gamma 1.2, 33 levels, 10-bit tables) for the whole suite: making it
// is the expensive part. Version 2.2, which argyll's tools read.
class HlgProfile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("hgcommon-hlg-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        path_ = (folder_ / "hlg.icc").string();
        result_ = create(path_, false);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    void SetUp() override { ASSERT_EQ(result_, 0); }

    static int create(const std::string& path, bool reflectBlack) {
        return hg::profile::CreateICCProfileForSTD(
            path.c_str(), fixtures::profileData(fixtures::formula(2.2)).c_str(),
            fixtures::policy("2.2", "LUT", reflectBlack).c_str(), fixtures::parameterSetting("Fixed", "HLG").c_str(),
            1);
    }

    static fs::path folder_;
    static std::string path_;
    static int result_;
};
fs::path HlgProfile::folder_;
std::string HlgProfile::path_;
int HlgProfile::result_ = -1;

// Patch level v (0..255) of the 33-level patch list.
double patchLevel(int i) {
    return static_cast<int>(255.0 / 32 * i + 0.5);
}

}  // namespace

// Little CMS reads the LUT-based tags; the grey nodes of A2B0 are neutral (D50) and follow
// the OOTF: exactly where a node meets a patch, and between the OOTF of the two patches that
// enclose it elsewhere (the engine interpolates the patches there).
TEST_F(HlgProfile, LutTagsReadInLittleCms) {
    icctest::Lcms prof(path_);
    ASSERT_NE(prof.p, nullptr);
    auto* a2b = static_cast<cmsPipeline*>(cmsReadTag(prof.p, cmsSigAToB0Tag));
    auto* b2a = static_cast<cmsPipeline*>(cmsReadTag(prof.p, cmsSigBToA0Tag));
    auto* gamut = static_cast<cmsPipeline*>(cmsReadTag(prof.p, cmsSigGamutTag));
    ASSERT_TRUE(a2b && b2a && gamut);
    EXPECT_EQ(cmsPipelineInputChannels(a2b), 3u);
    EXPECT_EQ(cmsPipelineOutputChannels(a2b), 3u);
    EXPECT_EQ(cmsPipelineInputChannels(b2a), 3u);
    EXPECT_EQ(cmsPipelineOutputChannels(b2a), 3u);
    EXPECT_EQ(cmsPipelineOutputChannels(gamut), 1u);
    EXPECT_TRUE(cmsIsCLUT(prof.p, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT));
    EXPECT_TRUE(cmsIsCLUT(prof.p, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT));
    // With 10-bit tables the creation's own 1024-entry curves replace the tag writer's.
    for (cmsTagSignature trc : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(prof.p, trc));
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), 1024u);
    }
    std::string dump;
    EXPECT_TRUE(icctest::iccdumpReadsCleanly(path_, &dump)) << dump;

    for (int i = 0; i <= 32; ++i) {
        SCOPED_TRACE("grey node " + std::to_string(i));
        const float in[3] = {i / 32.0f, i / 32.0f, i / 32.0f};
        float out[3];
        cmsPipelineEvalFloat(in, out, a2b);
        double xyz[3];
        for (int c = 0; c < 3; ++c)
            xyz[c] = out[c] * 65535.0 / 32768;  // the lut16 XYZ encoding
        const double v = 255.0 / 32 * i;
        double below = 0, above = 255;
        for (int j = 0; j <= 32; ++j) {
            if (patchLevel(j) <= v)
                below = patchLevel(j);
            if (patchLevel(32 - j) >= v)
                above = patchLevel(32 - j);
        }
        EXPECT_GE(xyz[1], greyOotf(below / 255, 1.2) - kCode);
        EXPECT_LE(xyz[1], greyOotf(above / 255, 1.2) + kCode);
        if (below == above) {
            EXPECT_NEAR(xyz[1], greyOotf(v / 255, 1.2), kCode);
        }
        // Interpolated nodes mix in patches just off grey.
        EXPECT_NEAR(xyz[0], 0.9642 * xyz[1], 4 * kCode);
        EXPECT_NEAR(xyz[2], 0.8249 * xyz[1], 4 * kCode);
        float inGamut = 1;
        cmsPipelineEvalFloat(out, &inGamut, gamut);
        EXPECT_EQ(inGamut, 0.0f);
    }
}

// xicclu forward through A2B0 and back through B2A0 returns in-gamut inputs within two 8-bit
// codes.
TEST_F(HlgProfile, BackwardTableInvertsTheForwardOne) {
    const double inputs[][3] = {{0.5, 0.5, 0.5}, {0.2, 0.6, 0.3}, {0.8, 0.1, 0.4}, {0.9, 0.9, 0.2},
                                {0.3, 0.3, 0.7}, {0.65, 0.4, 0.25}, {0.25, 0.25, 0.25}, {1, 1, 1},
                                {0.95, 0.6, 0.75}};
    std::ostringstream rgb;
    for (const auto& in : inputs)
        rgb << in[0] << " " << in[1] << " " << in[2] << "\n";
    const std::string rgbFile = (folder_ / "rgb.txt").string();
    const std::string xyzFile = (folder_ / "xyz.txt").string();
    {
        std::ofstream(rgbFile) << rgb.str();
    }
    const icctest::Run fwd = icctest::run("xicclu -ff -ip -px '" + path_ + "' < '" + rgbFile +
                                          "' | awk '{print $8, $9, $10}' > '" + xyzFile + "'");
    ASSERT_EQ(fwd.status, 0) << fwd.output;
    const icctest::Run back = icctest::run("xicclu -fb -ip -px '" + path_ + "' < '" + xyzFile + "'");
    ASSERT_EQ(back.status, 0) << back.output;
    // Lines: "X Y Z [XYZ] -> Lut -> R G B [RGB]".
    std::istringstream lines(back.output);
    std::string line;
    std::size_t n = 0;
    while (std::getline(lines, line) && n < std::size(inputs)) {
        const auto arrow = line.rfind("-> ");
        if (arrow == std::string::npos)
            continue;
        std::istringstream values(line.substr(arrow + 3));
        double r, g, b;
        ASSERT_TRUE(values >> r >> g >> b) << line;
        EXPECT_NEAR(r, inputs[n][0], 2.0 / 255) << line;
        EXPECT_NEAR(g, inputs[n][1], 2.0 / 255) << line;
        EXPECT_NEAR(b, inputs[n][2], 2.0 / 255) << line;
        ++n;
    }
    EXPECT_EQ(n, std::size(inputs)) << back.output;
}

// Every fifth code on each axis (140,608 colours, the darkest and full signal among them)
// through A2B0 and back through B2A0 in Little CMS, with and without a reflected black.
// - Colours with every channel at 0.1 or more come back within two 8-bit codes, on the
//   full-signal faces too: the backward table's cells that the curved gamut surface crosses are
//   fitted, so a face no longer comes back short of full signal.
// - Black comes back as black.
// - Dark colours stay within the 16-bit encoding of the connection space, whose steps near black
//   span several codes. Placed through the input curve as it is read (not the power it samples),
//   fewer than 5,000 and 5,600 of them miss by more than two codes, where 13,229 and 6,220 did.
TEST_F(HlgProfile, RoundTripThroughLittleCms) {
    const std::string blackPath = (folder_ / "hlg-black.icc").string();
    ASSERT_EQ(create(blackPath, true), 0);
    const struct {
        std::string path;
        int beyond;
        double worst;
    } profiles[] = {{path_, 5000, 8.5}, {blackPath, 5600, 10.5}};
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.path);
        icctest::Lcms prof(p.path);
        ASSERT_NE(prof.p, nullptr);
        auto* a2b = static_cast<cmsPipeline*>(cmsReadTag(prof.p, cmsSigAToB0Tag));
        auto* b2a = static_cast<cmsPipeline*>(cmsReadTag(prof.p, cmsSigBToA0Tag));
        ASSERT_TRUE(a2b && b2a);
        double worstBright = 0, worstFace = 0, worst = 0, black = 0;
        int colours = 0, beyond = 0;
        for (int r = 0; r <= 255; r += 5)
            for (int g = 0; g <= 255; g += 5)
                for (int b = 0; b <= 255; b += 5) {
                    const float in[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
                    float xyz[3], back[3];
                    cmsPipelineEvalFloat(in, xyz, a2b);
                    cmsPipelineEvalFloat(xyz, back, b2a);
                    double e = 0;
                    for (int c = 0; c < 3; ++c)
                        e = std::max(e, std::fabs(static_cast<double>(back[c]) - in[c]) * 255);
                    ++colours;
                    beyond += e > 2;
                    worst = std::max(worst, e);
                    if (r + g + b == 0)
                        black = e;
                    if (r >= 26 && g >= 26 && b >= 26) {
                        double& bucket = (r == 255 || g == 255 || b == 255) ? worstFace : worstBright;
                        bucket = std::max(bucket, e);
                    }
                }
        EXPECT_LE(worstBright, 2.0);
        EXPECT_LE(worstFace, 2.0);
        EXPECT_LT(black, 0.01);
        EXPECT_LE(beyond, p.beyond);
        EXPECT_LE(worst, p.worst);
        std::cout << p.path << ": " << beyond << " of " << colours << " colours beyond 2 codes, worst " << worst
                  << " codes; every channel at 0.1 or more: worst " << worstBright << " codes inside, " << worstFace
                  << " on the full-signal faces\n";
    }
}

// Made with a fixed clock, the HLG profiles of this suite and of the benchmark keep their bytes:
// a change to any table shows here.
TEST(Hlg, ProfilesKeepTheirBytes) {
    const fs::path folder = fs::temp_directory_path() / ("hgcommon-hlgbytes-" + std::to_string(getpid()));
    fs::create_directories(folder);
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    // The benchmark's monitor: near BT.709 at 1000 cd/m2.
    PrimaryColours bright{};
    bright.red = fixtures::xyz(412.4, 212.6, 19.3);
    bright.green = fixtures::xyz(357.6, 715.2, 119.2);
    bright.blue = fixtures::xyz(180.5, 72.2, 950.5);
    bright.white = fixtures::xyz(950.5, 1000.0, 1089.0);
    bright.black = fixtures::xyz(0.05, 0.05, 0.06);
    struct Case {
        const char* version;
        const char* tone;
        signed char tenBit;
        bool benchmark;
        const char* md5;
    } cases[] = {{"2.2", "LUT", 1, false, "65b853f3835d7a039e08e047f8106ff1"},
                 {"4.2", "Parametric", 1, false, "4c52d814c4542eecab22fcc834ddd5d5"},
                 {"4.2", "Gamma value", 0, false, "70df6645bc2c2922979b2767f25516e7"},
                 {"2.2", "LUT", 0, true, "540a753a03c71750210abe42d549f15e"}};
    for (const Case& c : cases) {
        const std::string path = (folder / "hlg.icc").string();
        const std::string data = c.benchmark ? fixtures::profileData(fixtures::formula(2.2), bright, "HLG benchmark")
                                             : fixtures::profileData(fixtures::formula(2.2));
        ASSERT_EQ(hg::profile::CreateICCProfileForSTD(path.c_str(), data.c_str(),
                                                      fixtures::policy(c.version, c.tone, false).c_str(),
                                                      fixtures::parameterSetting("Fixed", "HLG").c_str(), c.tenBit),
                  0);
        const icctest::Run md5 = icctest::run("md5sum '" + path + "'");
        EXPECT_EQ(md5.output.substr(0, 32), c.md5) << c.version << " " << c.tone << " " << int(c.tenBit);
    }
    unsetenv("SOURCE_DATE_EPOCH");
    fs::remove_all(folder);
}

// A failure of the engine's tag writers fails the creation: no profile without its LUT tags.
TEST(Hlg, TagFailureSavesNothing) {
    const fs::path folder = fs::temp_directory_path() / ("hgcommon-hlgfail-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "hlg.icc").string();
    // An inverse-search choice the engine does not know: every table entry fails.
    LIBLUTMORPH_Set3DLUTAlgorithm(static_cast<LIBLUTMORPH_3DLUT_ALGORITHM>(2));
    const int rc = hg::profile::CreateICCProfileForSTD(
        path.c_str(), fixtures::profileData(fixtures::formula(2.2)).c_str(),
        fixtures::policy("2.2", "LUT", false).c_str(),
        fixtures::parameterSetting("Fixed", "HLG").c_str(), 0);
    LIBLUTMORPH_Set3DLUTAlgorithm(LIBLUTMORPH_3DLUT_ALGORITHM_DESCENT);
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(fs::exists(path));
    fs::remove_all(folder);
}
