// The engine's frame and its Little CMS layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "CMMUtilsLin.h"
#include "lutmorph_internal.h"

namespace {

TEST(Frame, VersionAndFailurePoint) {
    EXPECT_EQ(LIBLUTMORPH_LiblutmorphVersion(), 0x01080001u);
    // Three behaviours are covered: 0x80000006 throws unless tolerated, 0x80000007 and the
    // positive code 1 don't throw, and 0x80000000 and 0x80000011 throw even when tolerated.
    struct Case {
        OxError code;
        bool tolerate;
        bool throws;
    } cases[] = {{0x80000006, false, true}, {0x80000006, true, false}, {0x80000007, false, false},
                 {0x80000007, true, false}, {1, false, false},          {0x80000000, true, true},
                 {0x80000011, true, true}};
    for (const auto& c : cases) {
        bool threw = false;
        try {
            throw_oxerror(c.code, c.tolerate);
        } catch (const oxerror_exception& e) {
            threw = true;
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(threw, c.throws) << std::hex << c.code;
    }
    // Anything thrown inside an export becomes a code.
    EXPECT_EQ(lutmorph_guard(0x80000000, []() -> OxError { throw std::bad_alloc(); }), 0x80000000u);
    // The first argument is only a fallback for foreign exceptions such as bad_alloc; an
    // oxerror_exception keeps its own code.
    EXPECT_EQ(lutmorph_guard(0x80000000, []() -> OxError { throw oxerror_exception(0x80000016); }), 0x80000016u);
    EXPECT_EQ(lexical_cast(0x6C636D73, ""), "1818455411");
}

TEST(Cmm, ModuleTableOffersLittleCms) {
    EXPECT_EQ(LIBLUTMORPH_CMMGetCMMCount(), 1u);
    LIBLUTMORPH_CMMInfo* infos[1] = {nullptr};
    // Asking for zero entries succeeds and must leave the array untouched.
    EXPECT_EQ(LIBLUTMORPH_CMMGetCMMInfos(infos, 0), 0u);
    EXPECT_EQ(infos[0], nullptr);
    ASSERT_EQ(LIBLUTMORPH_CMMGetCMMInfos(infos, 1), 0u);
    ASSERT_NE(infos[0], nullptr);
    EXPECT_EQ(LIBLUTMORPH_CMMGetCMMIDForLUTMORPH(infos[0]), 0x6C636D73u);
    EXPECT_STREQ(LIBLUTMORPH_CMMGetCMMName(infos[0]), "Little CMS CMM");
    EXPECT_STREQ(LIBLUTMORPH_CMMGetCMMStringID(infos[0]), "1818455411");
    EXPECT_EQ(qora::GetCMMName(0x6C636D73), "Little CMS CMM");
    EXPECT_EQ(qora::GetCMMName(0x57696E20), "Microsoft ICM");
    // An identifier with no known name is spelled out byte by byte, high byte first: 0x41 is A,
    // 0x44 is D.
    EXPECT_EQ(qora::GetCMMName(0x41424344), "ABCD");
    // Room for two while the module table holds one: the call still succeeds, and the second entry
    // stays zero.
    qora::CMMCMMInfo copy[2] = {};
    EXPECT_EQ(qora::CMMGetCMMs(copy, 2), 0u);
    EXPECT_EQ(copy[0].signature, 0x6C636D73u);
    EXPECT_EQ(copy[1].signature, 0u);
    EXPECT_EQ(qora::CMMGetCMMs(nullptr, 1), 0x80000001u);
}

// The tests below need these two profiles installed at these paths, as well as the transicc tool.
const char* kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// transicc (Little CMS's own tool) judges the 16-bit chain the layer builds.
std::vector<double> transicc(const char* in, const char* out, int intent, double r, double g, double b,
                             const std::string& proof = "") {
    char cmd[768];
    std::snprintf(cmd, sizeof cmd,
                  "printf '%.6f %.6f %.6f\\n' | transicc -n -i '%s' -o '%s' -t %d %s 2>/dev/null | tail -1",
                  r * 255, g * 255, b * 255, in, out, intent, proof.c_str());
    FILE* p = popen(cmd, "r");
    // If the tool can't be run or prints fewer than three numbers, all three values are -1, so the
    // caller's comparison fails instead of using a partial answer.
    std::vector<double> v(3, -1);
    if (p) {
        if (std::fscanf(p, "%lf %lf %lf", &v[0], &v[1], &v[2]) != 3)
            v.assign(3, -1);
        pclose(p);
    }
    return v;
}

TEST(Cmm, ChainTransformMatchesTransicc) {
    const char* paths[2] = {kSrgb, kAdobe};
    const qora::CMMRenderingIntent intents[2] = {qora::RelativeColorimetric, qora::RelativeColorimetric};
    void* t = qora::CMMCreateTransform(0, paths, intents, 2);
    ASSERT_NE(t, nullptr);
    std::vector<colour> in(4, colour{}), out(4, colour{});
    const double rgb[4][3] = {{1, 0, 0}, {0.2, 0.6, 0.9}, {1, 1, 1}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        in[i].R = rgb[i][0];
        in[i].G = rgb[i][1];
        in[i].B = rgb[i][2];
        // A marker in a field the transform has no business writing: it must fill R, G and B and
        // leave X at 42.
        out[i].X = 42;
    }
    ASSERT_EQ(qora::CMMTransformColors(t, in.data(), out.data(), 4), 0u);
    for (int i = 0; i < 4; ++i) {
        // Intent 1 is relative colorimetric in Little CMS numbering, the same as the chain above.
        // One 16-bit code is 255 / 65535, about 0.004 on this scale, so the tolerance of 0.01
        // allows between two and three codes.
        const auto want = transicc(kSrgb, kAdobe, 1, rgb[i][0], rgb[i][1], rgb[i][2]);
        // transicc speaks 0..255 with four decimals; the layer 16-bit codes.
        EXPECT_NEAR(out[i].R * 255, want[0], 0.01) << i;
        EXPECT_NEAR(out[i].G * 255, want[1], 0.01) << i;
        EXPECT_NEAR(out[i].B * 255, want[2], 0.01) << i;
        EXPECT_EQ(out[i].X, 42);
    }
    qora::CMMDeleteTransform(t);
    qora::CMMDeleteTransform(nullptr);
}

TEST(Cmm, ProofingAndMissingProfiles) {
    // Source and destination are the same profile, so any real change in a colour comes from the
    // sRGB proofing step. In the transicc call, -t 0 matches the perceptual intent and -m 1 the
    // relative colorimetric proofing intent.
    void* proof = qora::CMMCreateProofingTransform(0, kAdobe, kAdobe, kSrgb, qora::Perceptual, qora::RelativeColorimetric);
    ASSERT_NE(proof, nullptr);
    for (const auto& rgb : {std::vector<double>{1, 0, 0}, std::vector<double>{0.3, 0.8, 0.1}}) {
        colour c{}, o{};
        c.R = rgb[0];
        c.G = rgb[1];
        c.B = rgb[2];
        ASSERT_EQ(qora::CMMTransformColors(proof, &c, &o, 1), 0u);
        const auto want = transicc(kAdobe, kAdobe, 0, rgb[0], rgb[1], rgb[2], std::string("-p '") + kSrgb + "' -m 1");
        EXPECT_NEAR(o.R * 255, want[0], 0.05);
        EXPECT_NEAR(o.G * 255, want[1], 0.05);
        EXPECT_NEAR(o.B * 255, want[2], 0.05);
    }
    qora::CMMDeleteTransform(proof);
    const char* paths[2] = {kSrgb, "/nonexistent.icc"};
    const qora::CMMRenderingIntent intents[2] = {qora::Perceptual, qora::Perceptual};
    // One unreadable profile fails the whole chain: the result is null, not a transform built from
    // the profiles that did open, so there is nothing to delete.
    EXPECT_EQ(qora::CMMCreateTransform(0, paths, intents, 2), nullptr);
    EXPECT_EQ(qora::CMMCreateProofingTransform(0, kSrgb, "/nonexistent.icc", kSrgb, qora::Perceptual,
                                               qora::Perceptual),
              nullptr);
}

TEST(Display, ItuWhiteAndTheInverseAsBuilt) {
    XYZColour xyz{};
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_GetPoint_RGBtoXYZ(RGBColour{1, 1, 1}, LIBLUTMORPH_DISPTYPE_ITU709, xyz), 0u);
    // White has chromaticity x = 0.313, y = 0.329. At Y = 1, X is x / y, about 0.951, and Z is (1
    // - x - y) / y = 0.358 / 0.329, about 1.088.
    EXPECT_NEAR(xyz.X, 0.313 / 0.329, 1e-12);
    EXPECT_NEAR(xyz.Y, 1.0, 1e-12);
    EXPECT_NEAR(xyz.Z, 0.358 / 0.329, 1e-12);
    RGBColour rgb{};
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_GetPoint_XYZtoRGB(xyz, LIBLUTMORPH_DISPTYPE_ITU709, rgb), 0u);
    EXPECT_NEAR(rgb.R, 3.164, 2e-3);
    EXPECT_NEAR(rgb.G, 1.921, 2e-3);
    EXPECT_NEAR(rgb.B, 1.150, 2e-3);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_GetPoint_RGBtoXYZ(RGBColour{1, 1, 1}, static_cast<LIBLUTMORPH_DISPTYPE>(2), xyz),
              0x80000000u);
    std::vector<int> levels(256);
    std::vector<double> values(256);
    for (int i = 0; i < 256; ++i) {
        levels[i] = i;
        // An exact power law scaled to a peak of 100. The scale must not leak into the estimate:
        // the exponent has to come back as 2.2.
        values[i] = std::pow(i / 255.0, 2.2) * 100;
    }
    double p = 0;
    ASSERT_TRUE(EstimatePower(256, levels.data(), values.data(), &p));
    EXPECT_NEAR(p, 2.2, 1e-9);
    // With no samples there is nothing to fit, and the function reports that by returning false.
    EXPECT_FALSE(EstimatePower(0, levels.data(), values.data(), &p));
}

} // namespace
