// The wrapper over stand-ins that carry the real file names (liblcms2.so.2, libcolord.so.2)
// but each lack one function the wrapper binds. Run with the stand-ins' folder first on
// LD_LIBRARY_PATH; this program links neither real library.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libcmmsieve.h"

namespace {

const unsigned long Lcms = 0x6c636d73;

// Mirrors the stand-in's record.
struct StubLcmsRecord {
    int opened, closed, created, deleted;
    const char* openedPaths[16];
    char modes[16][4];
    std::uint32_t chainLength;
    // Holds indexes into openedPaths and modes, one per chain position, telling which opened file
    // stands there.
    int chainProfiles[16];
    std::uint32_t intents[16];
    int bpc[16];
    double adaptation[16];
    void* context;
    void* gamut;
    std::uint32_t gamutPosition, inputFormat, outputFormat, flags;
};

// Finds a helper function inside a library that the wrapper has already loaded. RTLD_NOLOAD makes
// dlopen fail instead of loading it, so some wrapper call must come first. A real library under
// the same name is noticed because it lacks the helper.
template <class Fn>
Fn* standIn(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << library << " is not the loaded stand-in";
    Fn* fn = handle ? reinterpret_cast<Fn*>(dlsym(handle, name)) : nullptr;
    EXPECT_NE(fn, nullptr) << name << ": " << library << " is not the stand-in";
    if (handle) {
        // Gives back only the reference taken by dlopen above. The wrapper's own reference keeps
        // the library mapped, so the returned pointer stays usable.
        dlclose(handle);
    }
    return fn;
}

class PartialLcms : public ::testing::Test {
protected:
    void SetUp() override {
        // Any call loads the library the wrapper finds under the real file name.
        EXPECT_EQ(CmmrGetCMMCount(), 0u);
        record_ = standIn<StubLcmsRecord*()>("liblcms2.so.2", "stub_lcms2_record")();
        // The counters live in the library and outlast a single test, so each test clears them
        // first.
        standIn<void()>("liblcms2.so.2", "stub_lcms2_reset")();
    }

    StubLcmsRecord* record_ = nullptr;
};

TEST_F(PartialLcms, IsNoModuleButItsBoundFunctionsStillRun) {
    CmmrCMMInfo cmms[2];
    EXPECT_EQ(CmmrGetCMMs(cmms, 2), 0u);
    EXPECT_EQ(CmmrGetCMMCount(), 0u);

    // The missing function answers null; the three opened profiles are closed again.
    EXPECT_EQ(CmmrCreateProofingTransform(Lcms, "in.icc", "out.icc", "proof.icc", 0, 1), nullptr);
    EXPECT_EQ(record_->opened, 3);
    EXPECT_EQ(record_->closed, 3);
}

TEST_F(PartialLcms, ChainStandsEveryMiddleProfileTwice) {
    const char* paths[] = {"first.icc", "middle.icc", "last.icc"};
    // The three intents differ from each other and none is 1, so the 1 expected in the chain can
    // only be the one added for the middle profile's second place.
    const CmmrRenderingIntent intents[] = {0, 3, 2};
    CmmrTransform* t = CmmrCreateTransform(Lcms, paths, intents, 3);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(record_->created, 1);
    ASSERT_EQ(record_->chainLength, 4u);
    const char* expectedPaths[] = {"first.icc", "middle.icc", "middle.icc", "last.icc"};
    const std::uint32_t expectedIntents[] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        // Paths and modes are looked up through the opening index, so the check follows what was
        // put into the chain and not merely the order of opening.
        const int opened = record_->chainProfiles[i];
        ASSERT_GE(opened, 0);
        EXPECT_STREQ(record_->openedPaths[opened], expectedPaths[i]) << i;
        EXPECT_STREQ(record_->modes[opened], "r") << i;
        EXPECT_EQ(record_->intents[i], expectedIntents[i]) << i;
        EXPECT_EQ(record_->bpc[i], 0) << i;
        EXPECT_EQ(record_->adaptation[i], 0.0) << i;
    }
    EXPECT_NE(record_->chainProfiles[1], record_->chainProfiles[2]) << "opened twice";
    EXPECT_NE(record_->context, nullptr) << "the first profile's context";
    EXPECT_EQ(record_->gamut, nullptr);
    EXPECT_EQ(record_->gamutPosition, 0u);
    EXPECT_EQ(record_->inputFormat, 0x4001au);
    EXPECT_EQ(record_->outputFormat, 0x4001au);
    EXPECT_EQ(record_->flags, 0x4000u);
    EXPECT_EQ(record_->closed, 4) << "profiles are closed once the transform is made";

    // 16-bit values go in and come back over 65535; the stand-in answers 65535 - v.
    colour in[2] = {}, out[2] = {};
    // 0.25 goes in as 16384 and comes back as 49151 over 65535. 1.5 is clamped to 65535 and
    // returns 0, while -0.5 is clamped to 0 and returns 65535.
    in[0].R = 0.25, in[0].G = 1.5, in[0].B = -0.5;
    in[1].R = 1.0, in[1].G = 0.0, in[1].B = 0.5;
    ASSERT_EQ(CmmrTransformColors(t, in, out, 2), 1);
    EXPECT_EQ(out[0].R, (65535 - 16384) / 65535.0);
    EXPECT_EQ(out[0].G, 0.0) << "1.5 is clamped to 1";
    EXPECT_EQ(out[0].B, 1.0) << "-0.5 is clamped to 0";
    EXPECT_EQ(out[1].R, 0.0);
    EXPECT_EQ(out[1].G, 1.0);
    EXPECT_EQ(out[1].B, (65535 - 32768) / 65535.0);

    CmmrReleaseTransform(t);
    EXPECT_EQ(record_->deleted, 1);
}

TEST_F(PartialLcms, UnopenableProfileNeverReachesTheChain) {
    // Long enough for the longest chain below; the chains of two use only the first two entries.
    const CmmrRenderingIntent intents[] = {0, 0, 0};
    // The missing file stands first, in the middle and last, so the clean-up is tried with
    // different numbers of files already open.
    const std::vector<std::vector<const char*>> chains = {
        {"missing.icc", "b.icc"},
        {"a.icc", "missing.icc"},
        {"a.icc", "missing.icc", "c.icc"},
        {"a.icc", "b.icc", "missing.icc"},
    };
    for (const auto& chain : chains) {
        // Cleared for each chain, so that the counts checked below belong to that chain alone.
        standIn<void()>("liblcms2.so.2", "stub_lcms2_reset")();
        std::vector<const char*> paths = chain;
        EXPECT_EQ(CmmrCreateTransform(Lcms, paths.data(), intents, paths.size()), nullptr);
        EXPECT_EQ(record_->created, 0);
        // Files opened before the missing one must be closed again even though no transform was
        // made.
        EXPECT_EQ(record_->closed, record_->opened);
    }
}

// A single path is turned down by the count check before any profile file is opened.
TEST_F(PartialLcms, TooShortChainOpensNothing) {
    const char* paths[] = {"only.icc"};
    const CmmrRenderingIntent intents[] = {0};
    EXPECT_EQ(CmmrCreateTransform(Lcms, paths, intents, 1), nullptr);
    EXPECT_EQ(record_->opened, 0);
}

TEST(PartialColord, ListsNoProfilesAndDoesNotCallIt) {
    EXPECT_EQ(CmmrGetProfileCount(), 0u);
    std::vector<char> slots(2 * CMMR_PROFILE_PATH_SLOT_SIZE, 'x');
    EXPECT_EQ(CmmrGetProfilePaths(slots.data(), 2), 0u);
    EXPECT_EQ(slots[0], 'x');
    // Must follow the queries above, because standIn finds only a library that is already loaded.
    // Zero calls shows that the functions that were bound stayed unused too.
    EXPECT_EQ(standIn<int()>("libcolord.so.2", "stub_colord_calls")(), 0);
}

}  // namespace
