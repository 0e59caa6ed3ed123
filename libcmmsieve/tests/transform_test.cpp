// Transforms through the wrapper against Little CMS computing the same transform in the test,
// with real ICC profiles from the system's profile packages.
#include <lcms2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "libcmmsieve.h"

namespace {

// The signature that CmmrGetCMMs reports for the Little CMS module. The create calls take it as
// their first argument and give null for another value.
const unsigned long Lcms = 0x6c636d73;

// A profile of icc-profiles-free ("sRGB.icc") or of colord-data ("sRGB").
std::string profile(const std::string& name) {
    // The length test comes first because size() - 4 is unsigned and would wrap for a shorter
    // name. "sRGB" has four characters and stops there; "sRGB.icc" has eight, and its last four
    // are compared.
    const bool withSuffix = name.size() > 4 && name.compare(name.size() - 4, 4, ".icc") == 0;
    const std::string path = withSuffix ? "/usr/share/color/icc/" + name
                                        : "/usr/share/color/icc/colord/" + name + ".icc";
    // ADD_FAILURE marks the test as failed but lets it go on, so the path is returned either way.
    // The ASSERT macros return without a value and would not compile in a function that returns a
    // string.
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << path << " is missing: install icc-profiles-free and colord-data";
    }
    return path;
}

// unique_ptr calls its deleter only for a pointer that is not null, so a failed creation never
// reaches CmmrReleaseTransform.
struct TransformDeleter {
    void operator()(CmmrTransform* t) const { CmmrReleaseTransform(t); }
};
using Transform = std::unique_ptr<CmmrTransform, TransformDeleter>;

struct LcmsTransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using LcmsTransform = std::unique_ptr<void, LcmsTransformDeleter>;

// Opened profiles of a reference transform, closed at the end of the test.
class LcmsProfiles {
public:
    // Declare this object before the transform built from its handles, as both users do: locals
    // are destroyed in reverse order, so the transform goes first and the profiles are closed
    // after it.
    ~LcmsProfiles() {
        for (cmsHPROFILE p : handles_) {
            cmsCloseProfile(p);
        }
    }
    cmsHPROFILE open(const std::string& path) {
        cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
        EXPECT_NE(p, nullptr) << path;
        handles_.push_back(p);
        return p;
    }

private:
    std::vector<cmsHPROFILE> handles_;
};

colour rgb(double r, double g, double b) {
    colour c{};
    c.R = r;
    c.G = g;
    c.B = b;
    return c;
}

// Every corner, edge and inner point of a 17-step cube (4913 colours, more than the wrapper
// hands Little CMS at once) and a few values between the steps.
std::vector<colour> grid() {
    std::vector<colour> colours;
    // Sixteenths are exact in binary, but most fall between 16-bit steps: 1/16 is 4095.9375 steps
    // and has to round to 4096. With the six values below, the grid has 4919 colours.
    for (int r = 0; r <= 16; ++r) {
        for (int g = 0; g <= 16; ++g) {
            for (int b = 0; b <= 16; ++b) {
                colours.push_back(rgb(r / 16.0, g / 16.0, b / 16.0));
            }
        }
    }
    // These values probe the rounding: 1e-6 must become word 0, 0.5 / 65535 lies halfway between
    // words 0 and 1, and 1 - 1e-9 must become 65535. Each gives three different components, so
    // swapped channels would show.
    for (double v : {1e-6, 0.5 / 65535, 0.123456, 0.333333, 0.987654, 1 - 1e-9}) {
        colours.push_back(rgb(v, 1 - v, v / 2));
    }
    return colours;
}

// The 16-bit input Little CMS gets for a component in 0 to 1.
cmsUInt16Number word(double v) {
    // Adding 0.5 before the cast truncates rounds to the nearest step: 0.5 gives 32768, and 1
    // gives 65535.5, cut to 65535. The argument must lie in 0 to 1, since a larger one would not
    // fit 16 bits.
    return cmsUInt16Number(v * 65535 + 0.5);
}

// Runs the wrapper's transform and the reference over the colours and expects the very same
// 16-bit results, in steps of 1/65535, with every other field of the output untouched.
void expectSameAsLcms(CmmrTransform* ours, void* reference, const std::vector<colour>& in) {
    // A failed ASSERT leaves only this helper, not the test that called it. The callers therefore
    // make it their last statement, so nothing after it can use a null transform.
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(reference, nullptr);
    colour sentinel{};
    // The output starts as a known byte pattern, so that a write outside R, G and B can be seen
    // below.
    std::memset(&sentinel, 0x5a, sizeof sentinel);
    std::vector<colour> out(in.size(), sentinel);
    ASSERT_EQ(CmmrTransformColors(ours, in.data(), out.data(), in.size()), 1);

    std::vector<cmsUInt16Number> words, expected(3 * in.size());
    for (const colour& c : in) {
        words.insert(words.end(), {word(c.R), word(c.G), word(c.B)});
    }
    // The buffers hold three words per colour, but Little CMS counts pixels, so the count is
    // in.size() and not words.size().
    cmsDoTransform(reference, words.data(), expected.data(), cmsUInt32Number(in.size()));

    for (std::size_t i = 0; i < in.size(); ++i) {
        const double got[3] = {out[i].R, out[i].G, out[i].B};
        for (int k = 0; k < 3; ++k) {
            // First the result must be a whole number of 16-bit steps, then it must be the
            // expected step. Exact comparison works because the reference word is divided by the
            // same 65535.
            ASSERT_EQ(got[k] * 65535, std::round(got[k] * 65535)) << "colour " << i;
            ASSERT_EQ(got[k], expected[3 * i + k] / 65535.0)
                << "colour " << i << " (" << in[i].R << ", " << in[i].G << ", " << in[i].B
                << ") component " << k;
        }
        // The three converted components are put back to the sentinel's value, so the byte
        // comparison covers just what the transform should have left alone.
        colour rest = out[i];
        rest.R = rest.G = rest.B = sentinel.R;
        ASSERT_EQ(std::memcmp(&rest, &sentinel, sizeof rest), 0) << "colour " << i;
    }
}

// One profile of a chain with the rendering intent that applies at that entry.
struct Link {
    const char* profile;
    cmsUInt32Number intent;
};

// The name becomes part of the test name, so it must be unique and may hold only letters and
// digits. With n profiles requested, the expected chain has 2n - 2 entries: three become four, and
// four become six.
struct ChainCase {
    const char* name;
    std::vector<Link> request;  // what the caller asks for
    std::vector<Link> chain;    // the Little CMS chain that must come out of it
};

// A middle profile stands twice in the chain, the second time relative colorimetric.
const ChainCase chainCases[] = {
    {"SrgbToAdobePerceptual",
     {{"sRGB.icc", 0}, {"AdobeRGB1998", 0}},
     {{"sRGB.icc", 0}, {"AdobeRGB1998", 0}}},
    {"SrgbToProPhotoRelative",
     {{"sRGB", 1}, {"ProPhotoRGB", 1}},
     {{"sRGB", 1}, {"ProPhotoRGB", 1}}},
    {"BluishToSrgbAbsolute", {{"Bluish", 3}, {"sRGB.icc", 3}}, {{"Bluish", 3}, {"sRGB.icc", 3}}},
    {"ThreeProfiles",
     {{"sRGB.icc", 0}, {"WideGamutRGB", 3}, {"compatibleWithAdobeRGB1998.icc", 2}},
     {{"sRGB.icc", 0},
      {"WideGamutRGB", 3},
      {"WideGamutRGB", 1},
      {"compatibleWithAdobeRGB1998.icc", 2}}},
    {"FourProfiles",
     {{"Rec709", 1}, {"PAL-RGB", 0}, {"BestRGB", 2}, {"sRGB", 3}},
     {{"Rec709", 1}, {"PAL-RGB", 0}, {"PAL-RGB", 1}, {"BestRGB", 2}, {"BestRGB", 1}, {"sRGB", 3}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainTest : public ::testing::TestWithParam<ChainCase> {};

// The wrapper gets the request, while Little CMS is given the expected chain directly. Equal
// results over the grid show that the wrapper expanded the request as the table says.
TEST_P(ChainTest, GivesLittleCmsResultsForTheChain) {
    const ChainCase& c = GetParam();
    std::vector<std::string> paths;
    std::vector<CmmrRenderingIntent> intents;
    for (const Link& l : c.request) {
        paths.push_back(profile(l.profile));
        intents.push_back(l.intent);
    }
    // The pointers are collected only once paths is complete. A push_back that reallocates would
    // move the strings, and a short string keeps its characters inside the object, so earlier
    // c_str() pointers would dangle.
    std::vector<const char*> pathPointers;
    for (const std::string& p : paths) {
        pathPointers.push_back(p.c_str());
    }
    Transform ours(CmmrCreateTransform(Lcms, pathPointers.data(), intents.data(), paths.size()));

    LcmsProfiles profiles;
    std::vector<cmsHPROFILE> chain;
    std::vector<cmsUInt32Number> chainIntents;
    // A profile that stands twice in the chain is opened twice, so each entry has a handle of its
    // own and each handle is closed once.
    for (const Link& l : c.chain) {
        chain.push_back(profiles.open(profile(l.profile)));
        chainIntents.push_back(l.intent);
    }
    // The reference runs without black point compensation and with adaptation state 0 for each
    // entry. The comparison is exact, so a change to these settings or to the flags in the wrapper
    // needs the same change here.
    std::vector<cmsBool> bpc(chain.size(), FALSE);
    std::vector<cmsFloat64Number> adaptation(chain.size(), 0.0);
    LcmsTransform reference(
        cmsCreateExtendedTransform(cmsGetProfileContextID(chain[0]), cmsUInt32Number(chain.size()),
                                   chain.data(), bpc.data(), chainIntents.data(), adaptation.data(),
                                   nullptr, 0, TYPE_RGB_16, TYPE_RGB_16, cmsFLAGS_SOFTPROOFING));

    expectSameAsLcms(ours.get(), reference.get(), grid());
}

INSTANTIATE_TEST_SUITE_P(RealProfiles, ChainTest, ::testing::ValuesIn(chainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A round trip through a wider space and back, relative colorimetric, leaves in-gamut
// colours where they were: the middle profile's second entry turns its device values back
// into colour before the last profile.
TEST(Transform, RoundTripThroughAMiddleProfileKeepsColours) {
    const std::string srgb = profile("sRGB"), adobe = profile("AdobeRGB1998");
    const char* paths[] = {srgb.c_str(), adobe.c_str(), srgb.c_str()};
    const CmmrRenderingIntent intents[] = {1, 1, 1};
    Transform t(CmmrCreateTransform(Lcms, paths, intents, 3));
    ASSERT_NE(t, nullptr);
    const std::vector<colour> in = grid();
    std::vector<colour> out(in.size());
    ASSERT_EQ(CmmrTransformColors(t.get(), in.data(), out.data(), in.size()), 1);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The tolerance of 0.01 is about 655 of the 65535 steps, room for the rounding and
        // interpolation of the conversions on the way there and back.
        EXPECT_NEAR(out[i].R, in[i].R, 0.01) << i;
        EXPECT_NEAR(out[i].G, in[i].G, 0.01) << i;
        EXPECT_NEAR(out[i].B, in[i].B, 0.01) << i;
    }
}

TEST(Transform, ConvertsInPlace) {
    const std::string a = profile("sRGB"), b = profile("ProPhotoRGB");
    const char* paths[] = {a.c_str(), b.c_str()};
    const CmmrRenderingIntent intents[] = {0, 0};
    Transform t(CmmrCreateTransform(Lcms, paths, intents, 2));
    // Both arrays start with the same colours, so bytes the transform leaves alone match too and
    // whole colours can be compared.
    std::vector<colour> separate = grid(), inPlace = grid();
    // The separate run must come first, because it reads inPlace while that still holds the input;
    // the second call overwrites it. A null transform would end the test here, since the call then
    // returns 0.
    ASSERT_EQ(CmmrTransformColors(t.get(), inPlace.data(), separate.data(), separate.size()), 1);
    ASSERT_EQ(CmmrTransformColors(t.get(), inPlace.data(), inPlace.data(), inPlace.size()), 1);
    for (std::size_t i = 0; i < separate.size(); ++i) {
        ASSERT_EQ(std::memcmp(&separate[i], &inPlace[i], sizeof(colour)), 0) << i;
    }
}

struct ProofCase {
    const char* name;
    const char* input;
    const char* output;
    const char* proofing;
    cmsUInt32Number intent, proofingIntent;
};

// The two intents differ in every case, so a wrapper that mixed them up would ask for another
// transform than the reference.
const ProofCase proofCases[] = {
    {"SrgbOnSrgbProofedOnSmpteC", "sRGB", "sRGB.icc", "SMPTE-C-RGB", 0, 1},
    {"ProPhotoOnAdobeProofedOnRec709", "ProPhotoRGB", "AdobeRGB1998", "Rec709", 1, 3},
    {"WideOnSrgbProofedOnAppleRgb", "WideGamutRGB", "sRGB", "AppleRGB", 2, 1},
};

void PrintTo(const ProofCase& c, std::ostream* os) {
    *os << c.name;
}

class ProofingTest : public ::testing::TestWithParam<ProofCase> {};

TEST_P(ProofingTest, GivesLittleCmsSoftProof) {
    const ProofCase& c = GetParam();
    const std::string in = profile(c.input), out = profile(c.output), proof = profile(c.proofing);
    Transform ours(CmmrCreateProofingTransform(Lcms, in.c_str(), out.c_str(), proof.c_str(),
                                               c.intent, c.proofingIntent));
    LcmsProfiles profiles;
    // C++ does not fix the order in which the three open calls run. That does no harm, as the
    // stored handles serve only for closing.
    LcmsTransform reference(cmsCreateProofingTransform(
        profiles.open(in), TYPE_RGB_16, profiles.open(out), TYPE_RGB_16, profiles.open(proof),
        c.intent, c.proofingIntent, cmsFLAGS_SOFTPROOFING));
    expectSameAsLcms(ours.get(), reference.get(), grid());
}

INSTANTIATE_TEST_SUITE_P(RealProfiles, ProofingTest, ::testing::ValuesIn(proofCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Components outside 0 to 1 are clamped: before, a value just above 1 wrapped to a 16-bit
// value near 0 (black) and one just below 0 to a value near 65535.
TEST(Transform, ClampsComponentsOutsideZeroToOne) {
    const std::string a = profile("sRGB"), b = profile("AdobeRGB1998");
    const char* paths[] = {a.c_str(), b.c_str()};
    const CmmrRenderingIntent intents[] = {1, 1};
    Transform t(CmmrCreateTransform(Lcms, paths, intents, 2));
    ASSERT_NE(t, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each given colour is paired with the in-range colour it must act like: above 1 counts as 1,
    // below 0 as 0, infinities go to the nearer end, and NaN becomes 0. Both go through the same
    // transform, so no reference values are needed.
    const struct {
        colour given, meant;
    } cases[] = {
        {rgb(1.0001, 0.5, 0.25), rgb(1, 0.5, 0.25)}, {rgb(2, 1.5, 1e300), rgb(1, 1, 1)},
        {rgb(0.5, -0.01, -3), rgb(0.5, 0, 0)},       {rgb(inf, -inf, 0.75), rgb(1, 0, 0.75)},
        {rgb(nan, 0.2, 0.2), rgb(0, 0.2, 0.2)},
    };
    for (const auto& c : cases) {
        colour got{}, want{};
        ASSERT_EQ(CmmrTransformColors(t.get(), &c.given, &got, 1), 1);
        ASSERT_EQ(CmmrTransformColors(t.get(), &c.meant, &want, 1), 1);
        EXPECT_EQ(got.R, want.R) << c.given.R << " " << c.given.G << " " << c.given.B;
        EXPECT_EQ(got.G, want.G) << c.given.R << " " << c.given.G << " " << c.given.B;
        EXPECT_EQ(got.B, want.B) << c.given.R << " " << c.given.G << " " << c.given.B;
    }
}

// A unique folder with a file that is not an ICC profile.
class UnopenableProfile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "cmmsieve-XXXXXX").string();
        // mkdtemp writes the unique name over the six X characters in place, so pattern must be
        // writable and is read only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before a test opens it.
        std::ofstream(folder_ / "not-a-profile.icc") << "plain text, no ICC header\n";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

// Before, a profile that could not be opened reached Little CMS as a null handle.
TEST_F(UnopenableProfile, FailsTheTransformCleanly) {
    const std::string good = profile("sRGB"), other = profile("AdobeRGB1998");
    const std::string missing = (folder_ / "missing.icc").string();
    const std::string garbage = (folder_ / "not-a-profile.icc").string();
    const CmmrRenderingIntent intents[] = {0, 0, 0};
    // Two kinds of failure are tried: a path with no file, and a file that exists but has no ICC
    // header.
    for (const std::string& bad : {missing, garbage}) {
        // The bad profile stands at the start, in the middle and at the end, so creation also
        // fails after other profiles have opened. The last chain has a null path in place of a bad
        // file.
        const std::vector<std::vector<const char*>> chains = {
            {bad.c_str(), good.c_str()},
            {good.c_str(), bad.c_str()},
            {good.c_str(), bad.c_str(), other.c_str()},
            {good.c_str(), other.c_str(), bad.c_str()},
            {good.c_str(), nullptr, other.c_str()},
        };
        for (const auto& chain : chains) {
            // The copy is not const, so data() gives a const char** rather than a pointer to const
            // pointers.
            std::vector<const char*> paths = chain;
            EXPECT_EQ(CmmrCreateTransform(Lcms, paths.data(), intents, paths.size()), nullptr)
                << bad;
        }
        // The bad path takes the input, output and proofing place in turn.
        EXPECT_EQ(CmmrCreateProofingTransform(Lcms, bad.c_str(), good.c_str(), other.c_str(), 0, 1),
                  nullptr);
        EXPECT_EQ(CmmrCreateProofingTransform(Lcms, good.c_str(), bad.c_str(), other.c_str(), 0, 1),
                  nullptr);
        EXPECT_EQ(CmmrCreateProofingTransform(Lcms, good.c_str(), other.c_str(), bad.c_str(), 0, 1),
                  nullptr);
    }
}

// Each refused CmmrCreateTransform call differs in one argument from the call further down that
// must succeed, so the refusal can be put down to that argument.
TEST(Transform, RefusesWhatItCannotBuild) {
    const std::string a = profile("sRGB"), b = profile("AdobeRGB1998");
    const char* paths[] = {a.c_str(), b.c_str()};
    const CmmrRenderingIntent intents[] = {0, 0};
    const unsigned long otherCmm = 0x6170706c;  // 'appl'
    EXPECT_EQ(CmmrCreateTransform(otherCmm, paths, intents, 2), nullptr);
    // The low 32 bits are still the right signature, so this fails if the wrapper drops the upper
    // half of a 64-bit unsigned long before comparing.
    EXPECT_EQ(CmmrCreateTransform(Lcms | (1ul << 32), paths, intents, 2), nullptr);
    // The arrays still hold two entries; only the count shrinks. A chain needs at least two
    // profiles.
    EXPECT_EQ(CmmrCreateTransform(Lcms, paths, intents, 1), nullptr);
    EXPECT_EQ(CmmrCreateTransform(Lcms, paths, intents, 0), nullptr);
    EXPECT_EQ(CmmrCreateTransform(Lcms, nullptr, intents, 2), nullptr);
    EXPECT_EQ(CmmrCreateTransform(Lcms, paths, nullptr, 2), nullptr);
    EXPECT_EQ(CmmrCreateProofingTransform(otherCmm, a.c_str(), b.c_str(), a.c_str(), 0, 1),
              nullptr);
    EXPECT_EQ(CmmrCreateProofingTransform(Lcms, nullptr, b.c_str(), a.c_str(), 0, 1), nullptr);
    EXPECT_EQ(CmmrCreateProofingTransform(Lcms, a.c_str(), nullptr, a.c_str(), 0, 1), nullptr);
    EXPECT_EQ(CmmrCreateProofingTransform(Lcms, a.c_str(), b.c_str(), nullptr, 0, 1), nullptr);
    // Little CMS knows no intent 99.
    const CmmrRenderingIntent unknown[] = {99, 99};
    EXPECT_EQ(CmmrCreateTransform(Lcms, paths, unknown, 2), nullptr);

    Transform t(CmmrCreateTransform(Lcms, paths, intents, 2));
    ASSERT_NE(t, nullptr);
    colour in = rgb(0.5, 0.5, 0.5), out{};
    EXPECT_EQ(CmmrTransformColors(nullptr, &in, &out, 1), 0);
    EXPECT_EQ(CmmrTransformColors(t.get(), nullptr, &out, 1), 0);
    EXPECT_EQ(CmmrTransformColors(t.get(), &in, nullptr, 1), 0);
    // A count of zero is refused like a null pointer, so callers cannot take 0 to mean that an
    // empty request was done.
    EXPECT_EQ(CmmrTransformColors(t.get(), &in, &out, 0), 0);
    CmmrReleaseTransform(nullptr);
}

TEST(Cmms, LittleCmsIsTheOneModule) {
    EXPECT_EQ(CmmrGetCMMCount(), 1u);
    CmmrCMMInfo cmms[3];
    // The filler serves two checks: the unused tail of the name must have been zeroed, and the
    // entry after the one returned must still hold 0x77.
    std::memset(cmms, 0x77, sizeof cmms);
    ASSERT_EQ(CmmrGetCMMs(cmms, 3), 1u);
    EXPECT_EQ(cmms[0].signature, 0x6c636d73u);
    EXPECT_STREQ(cmms[0].name, "Little CMS CMM");
    // Starts at the terminator, index 14, and runs to the end of the array.
    for (std::size_t i = std::strlen(cmms[0].name); i < sizeof cmms[0].name; ++i) {
        EXPECT_EQ(cmms[0].name[i], 0) << i;
    }
    EXPECT_EQ(static_cast<unsigned char>(reinterpret_cast<unsigned char*>(&cmms[1])[0]), 0x77);
    EXPECT_EQ(CmmrGetCMMs(cmms, 0), 0u);
    EXPECT_EQ(CmmrGetCMMs(nullptr, 3), 0u);
    static_assert(sizeof(CmmrCMMInfo) == 72, "copied as a block to callers");
}

TEST(Interface, VersionAndDccState) {
    EXPECT_EQ(CmmrGetVersion(), 0x01000001u);
    EXPECT_FALSE(CmmrSupportsDCCState());
    // 42 is an arbitrary marker: a refused query must leave the caller's variable alone, also
    // after an attempt to set the state.
    signed char state = 42;
    EXPECT_FALSE(CmmrGetDCCState(&state));
    EXPECT_EQ(state, 42);
    EXPECT_FALSE(CmmrSetDCCState(1));
    EXPECT_FALSE(CmmrGetDCCState(&state));
    EXPECT_EQ(state, 42);
}

}  // namespace
