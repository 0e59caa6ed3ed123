// ICC tags of measured devices and film LUTs, written through the profile-building library and
// judged by Little CMS and argyll's iccdump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "IccJudge.h"
#include "lut_fixtures.h"
#include "lutmorph_internal.h"
#include "profsmith.h"

namespace {

// An sRGB-like display of 100 cd/m2 with a pure power law.
XYZColour display(const RGBColour& p, double gamma = 2.2) {
    // The row sums are 95.05, 100 and 108.9, so codes 255, 255, 255 give a white of Y = 100, and
    // code 0 on all channels gives exactly zero.
    const double M[3][3] = {{41.24, 35.76, 18.05}, {21.26, 71.52, 7.22}, {1.93, 11.92, 95.05}};
    const double v[3] = {std::pow(p.R / 255, gamma), std::pow(p.G / 255, gamma), std::pow(p.B / 255, gamma)};
    XYZColour out{0, 0, 0, 0, 0};
    out.X = M[0][0] * v[0] + M[0][1] * v[1] + M[0][2] * v[2];
    out.Y = M[1][0] * v[0] + M[1][1] * v[1] + M[1][2] * v[2];
    out.Z = M[2][0] * v[0] + M[2][1] * v[1] + M[2][2] * v[2];
    return out;
}

// The results keep the order of the library's own patch list, so entry i is the measurement of
// patch i. The tests hand the vector back with the count n * n * n and rely on that order.
std::vector<XYZColour> measureGrid(int n) {
    const int grid[3] = {n, n, n};
    // The cast stands first so that the product is computed in size_t and not in int.
    std::vector<RGBColour> patches(static_cast<size_t>(n) * n * n);
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, so it cannot stand
    // in a function that returns a vector.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(grid, patches.data()), 0u);
    std::vector<XYZColour> results;
    for (const auto& p : patches)
        results.push_back(display(p));
    return results;
}

// Holds a unique path and removes whatever was saved there when the test leaves its scope, also
// after a failed ASSERT.
struct TempFile {
    std::string path;
    explicit TempFile(const char* suffix) {
        char templ[] = "/tmp/lutmorph_tag_XXXXXX";
        // mkstemp makes the name unique by creating the file. That file is closed and removed at
        // once, and the name plus suffix becomes a path that a later save creates.
        const int fd = mkstemp(templ);
        close(fd);
        unlink(templ);
        path = std::string(templ) + suffix;
    }
    ~TempFile() { unlink(path.c_str()); }
};

struct Profile {
    int handle = 0;
    Profile() {
        EXPECT_EQ(IccProfV2CreateQoraProfile(&handle), 0);
        IccProfV2SetDESCtag(handle, "lutmorph test");
        IccProfV2SetCPRTtag(handle, "No copyright");
    }
    ~Profile() { IccProfClose(handle); }
};

// A transform of doubles through the profile's LUT tags (intent 0 reads A2B0 and B2A0).
std::vector<double> viaLcms(const std::string& path, bool toXYZ, const std::vector<double>& in) {
    // RGB runs from 0 to 1 and XYZ has its white at Y = 1. With toXYZ the profile is the source,
    // otherwise the target, so two calls with opposite flags make a round trip.
    icctest::Lcms profile(path);
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // cmsFLAGS_NOOPTIMIZE keeps Little CMS from replacing the chain of tables by a resampled one,
    // so the numbers come from the tags themselves.
    cmsHTRANSFORM t = toXYZ ? cmsCreateTransform(profile.p, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, 0, cmsFLAGS_NOOPTIMIZE)
                            : cmsCreateTransform(xyz, TYPE_XYZ_DBL, profile.p, TYPE_RGB_DBL, 0, cmsFLAGS_NOOPTIMIZE);
    // Without a transform the three values stay at -1, outside the range the tests compare with,
    // so the failure shows as a mismatch.
    std::vector<double> out(3, -1);
    if (t) {
        cmsDoTransform(t, in.data(), out.data(), 1);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(xyz);
    return out;
}

TEST(IccTags, DeviceProfileReadsInLittleCmsAndIccdump) {
    const int n = 17;
    const auto results = measureGrid(n);
    const int grid[3] = {n, n, n}, b2a[3] = {17, 17, 17}, a2b[3] = {17, 17, 17};
    Profile profile;
    ASSERT_EQ(LIBLUTMORPH_DevEmu_AppendLUTBaseTag(profile.handle, a2b, b2a, STANDARDFOR3DLUT, grid, results.data(),
                                                  n * n * n),
              0u);
    // The matrix tags go into the same handle as the LUT tags: one saved file must hold both sets,
    // and the readers below judge them together.
    ASSERT_EQ(LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(profile.handle, STANDARDFOR3DLUT, grid,
                                                                results.data(), n * n * n, nullptr, 0),
              0u);
    TempFile file(".icc");
    ASSERT_EQ(IccProfSave(profile.handle, file.path.c_str()), 0);
    {
        icctest::Lcms lcms(file.path);
        ASSERT_NE(lcms.p, nullptr);
        for (cmsTagSignature sig : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag,
                                    cmsSigBToA2Tag, cmsSigGamutTag, cmsSigRedColorantTag, cmsSigRedTRCTag,
                                    cmsSigMediaWhitePointTag, cmsSigChromaticAdaptationTag, cmsSigLuminanceTag})
            EXPECT_TRUE(cmsIsTag(lcms.p, sig)) << std::hex << sig;
    }
    std::string dump;
    EXPECT_TRUE(icctest::iccdumpReadsCleanly(file.path, &dump)) << dump.substr(0, 2000);

    // The white goes to D50, a grey follows the display's power law.
    const auto white = viaLcms(file.path, true, {1, 1, 1});
    // The display's own white is 0.9505, 1, 1.089. These targets are met only when the tags adapt
    // it to D50, which brings Z from 1.089 down to 0.8249.
    EXPECT_NEAR(white[0], 0.9642, 2e-3);
    EXPECT_NEAR(white[1], 1.0, 2e-3);
    EXPECT_NEAR(white[2], 0.8249, 2e-3);
    const auto grey = viaLcms(file.path, true, {0.5, 0.5, 0.5});
    EXPECT_NEAR(grey[1], std::pow(0.5, 2.2), 5e-3);
    // B2A0 after A2B0 gives back colours inside the gamut within a few codes.
    for (const auto& rgb : {std::vector<double>{0.5, 0.5, 0.5}, std::vector<double>{0.8, 0.3, 0.2},
                            std::vector<double>{0.1, 0.6, 0.9}}) {
        // The inner call goes through A2B0 and the outer one through B2A0. The allowed error of 3
        // / 255 is about 0.012 on the 0..1 scale.
        const auto back = viaLcms(file.path, false, viaLcms(file.path, true, rgb));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back[c], rgb[c], 3.0 / 255) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
}

TEST(IccTags, DeviceFeatureFromPatchLists) {
    // Four curves share each buffer, with slice c starting at c * 256, so blue begins at 512. The
    // feature holds pointers into these vectors, which must therefore outlive it.
    std::vector<int32_t> levels(4 * 256);
    std::vector<double> values(4 * 256);
    LIBLUTMORPH_DEVICE_FEATURE f{};
    LIBLUTMORPH_TONECURVE* curves[4] = {&f.redTone, &f.greenTone, &f.blueTone, &f.grayTone};
    for (int c = 0; c < 4; ++c)
        *curves[c] = LIBLUTMORPH_TONECURVE{0, levels.data() + c * 256, values.data() + c * 256};
    std::vector<XYZColour> patches(26);
    // X is the patch's index, so an X found in the feature names the patch it came from. Z is
    // negative in order to see it cut to zero in blackXYZ.
    for (int i = 0; i < 26; ++i)
        patches[i] = XYZColour{i * 1.0, i * 10.0, -1.0, 0, 0};
    // Twelve patches give nine grey levels 32 codes apart: 0, 32 and so on to 224, and the ninth,
    // which would be 256, is held at 255. White is the last patch, index 11.
    ASSERT_EQ(LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(patches.data(), 12, MATRIX_GAMMA_GRAY, &f), 0u);
    EXPECT_EQ(f.grayTone.count, 9);
    EXPECT_EQ(f.grayTone.levels[1], 32);
    EXPECT_EQ(f.grayTone.levels[7], 224);
    EXPECT_EQ(f.grayTone.levels[8], 255);
    EXPECT_EQ(f.blackXYZ[2], 0.0);
    EXPECT_EQ(f.whiteXYZ[0], 11.0);
    ASSERT_EQ(LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(patches.data(), 26, MATRIX_GAMMA_RGB, &f), 0u);
    // Full red, green and blue come from patches 9, 17 and 25, eight apart, the last one being the
    // end of the list.
    EXPECT_EQ(f.redXYZ[0], 9.0);
    EXPECT_EQ(f.greenXYZ[0], 17.0);
    EXPECT_EQ(f.blueXYZ[0], 25.0);
    EXPECT_EQ(f.redTone.count, 9);
    // Counts the level step cannot divide, or the curves cannot hold, are refused.
    EXPECT_EQ(LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(patches.data(), 4, MATRIX_GAMMA_GRAY, &f), 0x80000001u);
    std::vector<XYZColour> many(300);
    // Twelve patches gave nine levels above. At that rate 300 would need 297, more than the 256
    // entries each curve's slice holds.
    EXPECT_EQ(LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(many.data(), 300, MATRIX_GAMMA_GRAY, &f), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(patches.data(), 3, MATRIX_GAMMA_RGB, &f), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(patches.data(), 12, COLORMODEL_A, &f), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_SetDevFeatureFromLUTBaseData(1, patches.data(), &f), 0x80000001u);

    const auto grid = measureGrid(17);
    ASSERT_EQ(LIBLUTMORPH_SetDevFeatureFromLUTBaseData(17, grid.data(), &f), 0u);
    EXPECT_EQ(f.redTone.levels[1], 16);
    // Red runs slowest in the list, so red step 2 with green and blue at zero is entry 2 * 17 * 17
    // = 578. White is the last entry, 17 * 17 * 17 - 1 = 4912.
    EXPECT_EQ(f.redTone.values[2], grid[578].Y);
    EXPECT_EQ(f.whiteXYZ[1], grid[4912].Y);
}

TEST(IccTags, MatrixTagsNeedOneToneSource) {
    std::vector<int32_t> levels(4 * 256);
    std::vector<double> values(4 * 256);
    LIBLUTMORPH_DEVICE_FEATURE f{};
    LIBLUTMORPH_TONECURVE* curves[4] = {&f.redTone, &f.greenTone, &f.blueTone, &f.grayTone};
    for (int c = 0; c < 4; ++c)
        *curves[c] = LIBLUTMORPH_TONECURVE{0, levels.data() + c * 256, values.data() + c * 256};
    const RGBColour primaries[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // These pointers lead into f itself, so the loop below fills the feature's primaries and white
    // in place.
    double* targets[4] = {f.redXYZ, f.greenXYZ, f.blueXYZ, f.whiteXYZ};
    for (int c = 0; c < 4; ++c) {
        const XYZColour v = display(primaries[c]);
        targets[c][0] = v.X, targets[c][1] = v.Y, targets[c][2] = v.Z;
    }
    _LIBLUTMORPH_DEVEMU_TONEFEATURE tone{};
    for (int c = 0; c < 3; ++c) {
        tone.toneCurveType[c] = LIBLUTMORPH_TONECURVE_FLAT;
        tone.highlightType[c] = LIBLUTMORPH_HIGHLIGHT_UNKNOWN;
        tone.highlightStart[c] = 255;
    }
    {
        Profile empty;
        // Here all four tone counts are still 0, so there is no curve to write. The call must
        // fail, and the query after it must find no red TRC tag left behind.
        EXPECT_EQ(LIBLUTMORPH_SetIccProfileMatrixBasedTag(empty.handle, f, tone), 0x80000000u);
        int count = 0;
        uint32_t type = 0;
        EXPECT_NE(IccProfGetRedTRCtagInfo(empty.handle, &count, &type), 0);
    }
    f.grayTone.count = 9;
    for (int i = 0; i < 9; ++i) {
        // The levels are 0, 32 and so on to 224, then 255, because 8 * 32 = 256 is past the last
        // code.
        f.grayTone.levels[i] = std::min(255, i * 32);
        f.grayTone.values[i] = 100 * std::pow(f.grayTone.levels[i] / 255.0, 2.2);
    }
    Profile profile;
    ASSERT_EQ(LIBLUTMORPH_SetIccProfileMatrixBasedTag(profile.handle, f, tone), 0u);
    TempFile file(".icc");
    ASSERT_EQ(IccProfSave(profile.handle, file.path.c_str()), 0);
    icctest::Lcms lcms(file.path);
    ASSERT_NE(lcms.p, nullptr);
    EXPECT_TRUE(cmsIsMatrixShaper(lcms.p));
    // The curve belongs to the open profile: it must not be freed here and is valid only while
    // lcms lives.
    const cmsToneCurve* trc = static_cast<const cmsToneCurve*>(cmsReadTag(lcms.p, cmsSigGreenTRCTag));
    ASSERT_NE(trc, nullptr);
    // Only the grey curve was filled, yet the green TRC must follow it: 0.5 gives 0.2176, and full
    // drive gives 1 although the measured white was 100.
    EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.5f), std::pow(0.5, 2.2), 2e-3);
    EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 1.0f), 1.0, 1e-4);
}

TEST(IccTags, ChannelTablesFollowTheToneSteps) {
    double T[256];
    lutmorph_channelTable(LIBLUTMORPH_TONECURVE_FLAT, 208, 255, 17, T);
    for (int k = 0; k < 16; ++k) {
        // Node k of 17 sits at code 15.9375 * k, rounded: node 1 at 16, node 8 at 128. Code 8 is
        // half way to node 1, hence 0.5 / 16 further down.
        const int lo = static_cast<int>(255.0 / 16 * k + 0.5);
        EXPECT_NEAR(T[lo], k / 16.0, 1e-12) << lo;
    }
    EXPECT_EQ(T[255], 1.0);
    EXPECT_NEAR(T[8], 0.5 / 16, 1e-12);
    // Five-bit steps from code 210: the device curve holds between its steps.
    lutmorph_channelTable(LIBLUTMORPH_TONECURVE_5BIT, 210, 255, 17, T);
    EXPECT_EQ(T[17], T[16]);
    EXPECT_GT(T[18], T[17]);
    EXPECT_EQ(T[19], T[16]);
    // A saturated highlight: every code from its start reaches the top of its interval.
    lutmorph_channelTable(LIBLUTMORPH_TONECURVE_FLAT, 208, 230, 17, T);
    // Code 230 lies between node 14 at code 223 and node 15 at code 239. With the highlight
    // starting there, it takes the value of node 15, 0.9375, as does code 238.
    EXPECT_NEAR(T[230], 14 / 16.0 + 1 / 16.0, 1e-12);
    EXPECT_NEAR(T[238], 15 / 16.0, 1e-12);
}

TEST(IccTags, FilmLutTagsLandInTheCallersProfile) {
    char dir[] = "/tmp/lutmorph_film_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string cube = std::string(dir) + "/id.cube";
    {
        FILE* f = std::fopen(cube.c_str(), "w");
        std::fputs(identityCube3().c_str(), f);
        std::fclose(f);
    }
    Profile profile;
    // The version is set to 4.2 first so that the 2.2 read back can only come from the append
    // call.
    IccProfSetVersion(profile.handle, 4.2);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_AppendLUTbaseTag(profile.handle, 5, 5, cube.c_str(), LIBLUTMORPH_DISPTYPE_ITU709), 0u);
    double version = 0;
    IccProfGetVersion(profile.handle, &version);
    EXPECT_NEAR(version, 2.2, 1e-9);
    const std::string icc = std::string(dir) + "/film.icc";
    ASSERT_EQ(IccProfSave(profile.handle, icc.c_str()), 0);
    const auto white = viaLcms(icc, true, {1, 1, 1});
    EXPECT_NEAR(white[1], 1.0, 2e-3);
    const auto grey = viaLcms(icc, true, {0.5, 0.5, 0.5});
    // An identity cube leaves just the curve of the display type, here a power of 2.4: 0.5 becomes
    // about 0.189.
    EXPECT_NEAR(grey[1], std::pow(0.5, 2.4), 2e-2);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_AppendLUTbaseTag(profile.handle, 5, 5, cube.c_str(),
                                                   static_cast<LIBLUTMORPH_DISPTYPE>(2)),
              0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_AppendLUTbaseTag(profile.handle, 5, 5, "/nonexistent.cube",
                                                   LIBLUTMORPH_DISPTYPE_DCI),
              0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_AppendLUTbaseTag(profile.handle, 5, 5, nullptr, LIBLUTMORPH_DISPTYPE_DCI),
              0x80000001u);
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(IccTags, AppendChecks) {
    const auto results = measureGrid(3);
    const int g3[3] = {3, 3, 3}, uneven[3] = {3, 3, 2};
    Profile profile;
    // Each refused case departs from the last, accepted one in a single argument: the count, the
    // uneven grid, the list type or the null grid. All share one handle, so the last case also
    // shows that refusals leave it usable.
    struct Case {
        const int* a2b;
        const int* measured;
        LIBLUTMORPH_PATCHLISTTYPE type;
        int count;
        OxError code;
    } cases[] = {{g3, g3, STANDARDFOR3DLUT, 26, 0x80000001}, {uneven, g3, STANDARDFOR3DLUT, 27, 0x80000001},
                 {g3, g3, COLORMODEL_A, 27, 0x80000001},      {nullptr, g3, STANDARDFOR3DLUT, 27, 0x80000001},
                 {g3, g3, STANDARDFOR3DLUT, 27, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LIBLUTMORPH_DevEmu_AppendLUTBaseTag(profile.handle, c.a2b, g3, c.type, c.measured, results.data(),
                                                      c.count),
                  c.code);
    // A list type the tone-data calls do not take has its own code, 0x80000016. With an accepted
    // type, a count that does not match the grid, 20 in place of 27, gives 0x80000001.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_AppendLUTBaseTagUseToneData(profile.handle, g3, g3, COLORMODEL_B, g3, results.data(),
                                                             27, nullptr, 0),
              0x80000016u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(profile.handle, INTERPOLATE, g3, results.data(), 27,
                                                                nullptr, 0),
              0x80000016u);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(profile.handle, STANDARDFOR3DLUT, g3, results.data(),
                                                                20, nullptr, 0),
              0x80000001u);
}

} // namespace
