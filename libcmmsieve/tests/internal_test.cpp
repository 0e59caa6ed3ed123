// The wrapper's inner pieces: the run-time loaders, the CMM names, the 16-bit conversion and
// the copies into caller buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CallerBuffers.h"
#include "Libcolord.h"
#include "Libglib.h"
#include "Libglibmm.h"
#include "Liblcms2.h"
#include "PlatformCMM.h"
#include "PlatformCMMLin.h"

namespace {

using namespace CMM;

TEST(CMMNameFromID, NamesRegisteredSignaturesAndSpellsOthers) {
    // The last three signatures have no registered name and are spelled out as they stand. "lcmS"
    // shows that case matters, and "xyz " that a trailing space is kept.
    const struct {
        const char* signature;
        const char* name;
    } cases[] = {
        {"ADBE", "Adobe CMM"},
        {"ACMS", "Agfa CMM"},
        {"appl", "Apple CMM"},
        {"CCMS", "ColorGear CMM"},
        {"UCCM", "ColorGear CMM Lite"},
        {"EFI ", "EFI CMM"},
        {"FF  ", "Fuji Film CMM"},
        {"HCMM", "Harlequin RIP CMM"},
        {"argl", "Argyll CMS CMM"},
        {"LgoS", "LogoSync CMM"},
        {"HDM ", "Heidelberg CMM"},
        {"lcms", "Little CMS CMM"},
        {"KCMS", "Kodak CMM"},
        {"MCML", "Konica Minolta CMM"},
        {"Win ", "Microsoft ICM"},
        {"SIGN", "Mutoh CMM"},
        {"RGMS", "DeviceLink CMM"},
        {"SICC", "SampleICC CMM"},
        {"32BT", "the imaging factory CMM"},
        {"zc00", "Zoran CMM"},
        {"ABCD", "ABCD"},
        {"lcmS", "lcmS"},
        {"xyz ", "xyz "},
    };
    for (const auto& c : cases) {
        std::uint64_t signature = 0;
        for (int i = 0; i < 4; ++i) {
            // Builds the number with the first character most significant: "lcms" becomes
            // 0x6c636d73. The cast to an unsigned byte keeps a negative char from spilling ones
            // into the higher bits.
            signature = signature << 8 | std::uint8_t(c.signature[i]);
        }
        EXPECT_EQ(PlatformCMM::CMMNameFromID(signature), c.name) << c.signature;
    }
    EXPECT_EQ(PlatformCMM::CMMNameFromID(0x6c636d73), "Little CMS CMM");
    // The low half holds 'A', 'B', 0, 'D', so the name ends before the 'D'; the high half holds
    // the same bytes and must add nothing.
    EXPECT_EQ(PlatformCMM::CMMNameFromID(0x4142004400000000ull | 0x41420044), "AB")
        << "stops at a zero character; only the low 32 bits count";
    EXPECT_EQ(PlatformCMM::CMMNameFromID(0), "");
}

TEST(ToWord, RoundsAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The values around half a step pin the rounding: 0.49 of a step becomes 0.99 after adding a
    // half and is cut to 0, while 0.51 becomes 1.01 and gives 1. The huge and infinite values must
    // be clamped before the cast, since converting an out-of-range double to an integer is
    // undefined.
    const struct {
        double value;
        std::uint16_t word;
    } cases[] = {
        {0.0, 0},         {1.0, 65535},      {0.5, 32768},      {0.25, 16384},
        {1 / 65535.0, 1}, {0.49 / 65535, 0}, {0.51 / 65535, 1}, {65534.5 / 65535, 65535},
        {1.0001, 65535},  {2.0, 65535},      {1e300, 65535},    {inf, 65535},
        {-0.01, 0},       {-1e-300, 0},      {-inf, 0},         {nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWord(c.value), c.word) << c.value;
    }
}

TEST(CallerBuffers, PathsFillFixedSlotsAndAreCut) {
    // 1500 characters, longer than a slot, so the copy must be cut to 1023 and still end in a zero
    // byte.
    const std::string longPath = "/" + std::string(1499, 'p');
    const std::vector<std::string> paths = {"/a.icc", longPath, "/c.icc", "/d.icc", "/e.icc"};
    std::vector<char> slots(3 * CMMR_PROFILE_PATH_SLOT_SIZE, 'x');

    // Five paths are offered for two slots, and the buffer has room for a third so that an overrun
    // can be seen.
    EXPECT_EQ(copyToSlots(paths, slots.data(), 2), 2u);
    EXPECT_STREQ(&slots[0], "/a.icc");
    // "/a.icc" takes bytes 0 to 5; every byte after it must be zero, which also proves the old
    // filling was overwritten to the slot's end.
    for (std::size_t i = 6; i < CMMR_PROFILE_PATH_SLOT_SIZE; ++i) {
        ASSERT_EQ(slots[i], 0) << i;
    }
    const char* second = &slots[CMMR_PROFILE_PATH_SLOT_SIZE];
    EXPECT_EQ(std::strlen(second), 1023u);
    EXPECT_EQ(std::string(second), longPath.substr(0, 1023));
    EXPECT_EQ(slots[2 * CMMR_PROFILE_PATH_SLOT_SIZE], 'x') << "a third slot is not touched";

    // With fewer paths than slots, the result is the number of paths and not the number of slots.
    EXPECT_EQ(copyToSlots({"/only.icc"}, slots.data(), 3), 1u);
    EXPECT_EQ(copyToSlots({}, slots.data(), 3), 0u);
}

TEST(CallerBuffers, EntriesAreCopiedUpToTheCount) {
    CmmrCMMInfo a{1, "one"}, b{2, "two"};
    CmmrCMMInfo out[3] = {};
    // A marker in the second entry: copying with a limit of 1 must leave it, and the later copy
    // with a limit of 3 replaces it.
    out[1].signature = 99;
    EXPECT_EQ(copyEntries({a, b}, out, 1), 1u);
    EXPECT_EQ(out[0].signature, 1u);
    EXPECT_EQ(out[1].signature, 99u);
    EXPECT_EQ(copyEntries({a, b}, out, 3), 2u);
    EXPECT_STREQ(out[1].name, "two");
}

TEST(DynamicLibrary, PathHasExactlyOneSlash) {
    EXPECT_EQ(DynamicLibrary::joinedPath("/opt/lib", "liba.so"), "/opt/lib/liba.so");
    // A folder that already ends in a slash must not get a second one.
    EXPECT_EQ(DynamicLibrary::joinedPath("/opt/lib/", "liba.so"), "/opt/lib/liba.so");
}

TEST(DynamicLibrary, MissingLibraryAnswersNeutralValues) {
    // A local loader object, so the shared one behind Instance() keeps its state for the other
    // tests.
    Liblcms2 lcms;
    EXPECT_FALSE(lcms.load("libcmmsieve-no-such-library.so.2"));
    EXPECT_FALSE(lcms.isLoaded());
    EXPECT_FALSE(lcms.isAvailable());
    // With nothing bound, each call must answer null or 0 by itself, which lets callers treat a
    // missing function like an ordinary failure.
    EXPECT_EQ(lcms.cmsOpenProfileFromFile("/usr/share/color/icc/sRGB.icc", "r"), nullptr);
    EXPECT_EQ(lcms.cmsCloseProfile(nullptr), 0);
    EXPECT_EQ(lcms.cmsGetProfileContextID(nullptr), nullptr);
    EXPECT_EQ(lcms.cmsCreateProofingTransform(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(lcms.cmsCreateExtendedTransform(nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 0, 0, 0, 0),
              nullptr);
    // These two return nothing, so the check is simply that they come back without crashing.
    lcms.cmsDoTransform(nullptr, nullptr, nullptr, 1);
    lcms.cmsDeleteTransform(nullptr);

    Libcolord colord;
    EXPECT_FALSE(colord.load("libcmmsieve-no-such-colord.so.2"));
    EXPECT_EQ(colord.cd_client_new(), nullptr);
    EXPECT_EQ(colord.cd_client_connect_sync(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(colord.cd_client_get_profiles_sync(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(colord.cd_profile_connect_sync(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(colord.cd_profile_get_filename(nullptr), nullptr);
    Libglib().g_ptr_array_unref(nullptr);
    Libglibmm().g_object_unref(nullptr);
}

// A stand-in Little CMS that lacks cmsCreateProofingTransform, under a name the platform
// loader does not know, reached through an extra directory.
class PartialLibraryInFolder : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "cmmsieve-XXXXXX").string();
        // mkdtemp writes the final name into pattern, so folder_ is set only after it has
        // succeeded.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::copy_file(CMMSIEVE_STUB_DIR "/liblcms2.so.2",
                                   folder_ / "libcmmsieve-partial-lcms2.so");
    }
    // Removes the folder together with the copied library, so every parameter value starts from a
    // fresh one.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

TEST_P(PartialLibraryInFolder, IsLoadedButNotAvailable) {
    Liblcms2 lcms;
    // A folder that does not exist comes first, which shows that the search carries on to the next
    // one.
    lcms.appendLibraryDir("/nonexistent-cmmsieve-folder");
    // The parameter decides whether the folder is given with a trailing slash; both forms must
    // find the file.
    lcms.appendLibraryDir(folder_.string() + (GetParam() ? "/" : ""));
    // load reports false because one function could not be bound, yet the library stays open, as
    // the next line checks.
    EXPECT_FALSE(lcms.load("libcmmsieve-partial-lcms2.so"));
    EXPECT_TRUE(lcms.isLoaded());
    EXPECT_FALSE(lcms.isAvailable());
    EXPECT_EQ(lcms.cmsCreateProofingTransform(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), nullptr);
    void* profile = lcms.cmsOpenProfileFromFile("bound.icc", "r");
    EXPECT_NE(profile, nullptr) << "the bound functions still run";
    EXPECT_EQ(lcms.cmsCloseProfile(profile), 1);

    // Loaded once, it is not opened again, whatever the name.
    EXPECT_TRUE(lcms.DynamicLibrary::load("anything-else.so"));
    // Releasing also drops the bound functions: the same open call that gave a profile above must
    // now answer null.
    lcms.release();
    EXPECT_FALSE(lcms.isLoaded());
    EXPECT_EQ(lcms.cmsOpenProfileFromFile("bound.icc", "r"), nullptr);

    // With the extra folders gone, the name can no longer be found, which confirms that the folder
    // was what made the first load work.
    lcms.removeLibraryDirs();
    EXPECT_FALSE(lcms.load("libcmmsieve-partial-lcms2.so"));
    EXPECT_FALSE(lcms.isLoaded());
}

// Bool() runs the test twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(TrailingSlash, PartialLibraryInFolder, ::testing::Bool());

// Needs all four real libraries installed on the machine that runs the tests.
TEST(Instances, LoadTheSystemLibrariesAndReloadAfterRelease) {
    EXPECT_TRUE(Liblcms2::Instance().isAvailable());
    EXPECT_TRUE(Libglib::Instance().isAvailable());
    EXPECT_TRUE(Libglibmm::Instance().isAvailable()) << "g_object_unref through glibmm's handle";
    EXPECT_TRUE(Libcolord::Instance().isAvailable());
    EXPECT_EQ(&Liblcms2::Instance(), &Liblcms2::Instance());

    Liblcms2& lcms = Liblcms2::Instance();
    // This closes the library for every user of the shared object. The Instance() call below opens
    // it again, so later tests find it loaded.
    lcms.release();
    EXPECT_FALSE(lcms.isLoaded());
    EXPECT_TRUE(Liblcms2::Instance().isLoaded()) << "Instance() opens it again";
    EXPECT_TRUE(Liblcms2::Instance().isAvailable());
}

TEST(PlatformLin, TransformsOnlyItsOwnHandles) {
    // Derives from the common base but not from TransformLin, so the cast in transformColors
    // yields null, just as it does for the null pointer tested below.
    struct Foreign : CmmrTransform {};
    Foreign foreign;
    colour in{}, out{};
    EXPECT_FALSE(PlatformCMM::Instance().transformColors(&foreign, &in, &out, 1));
    EXPECT_FALSE(PlatformCMM::Instance().transformColors(nullptr, &in, &out, 1));
}

}  // namespace
