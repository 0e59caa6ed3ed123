/*
 * Lists profiles through colord and builds and runs colour transforms through Little CMS. A
 * listing opens a fresh colord client per call and releases it before returning. Building a
 * transform opens the profile files, has Little CMS make the transform and then closes the files,
 * so only the transform handle lives on, inside the returned object. Colours are rounded to 16-bit
 * words, sent through that handle and divided back to 0 to 1. A CmmError raised on the way becomes
 * a count of 0, an empty list or a null transform; other exceptions pass to the caller.
 */
#include "PlatformCMMLin.h"

#include <algorithm>
#include <cstring>

#include "Libcolord.h"
#include "Libglib.h"
#include "Libglibmm.h"
#include "TransformLin.h"

namespace CMM {

namespace {

// GLib and glibmm count too: they supply the functions that release the profile array and the
// client.
bool colordAvailable() {
    return Libcolord::Instance().isAvailable() && Libglib::Instance().isAvailable() &&
           Libglibmm::Instance().isAvailable();
}

// A connected colord client and the profiles it listed; both are released (the array first)
// however the listing ends.
class ColordProfiles {
public:
    // When a step throws, the members built so far are still destroyed, so the client is released
    // although the object was never completed.
    ColordProfiles() : client_(Libcolord::Instance().cd_client_new()) {
        const Libcolord& colord = Libcolord::Instance();
        if (client_ == nullptr) {
            throw CmmError("Failed to new client.");
        }
        if (!colord.cd_client_connect_sync(client_.get(), nullptr, nullptr)) {
            throw CmmError("Failed to connect client.");
        }
        profiles_.reset(colord.cd_client_get_profiles_sync(client_.get(), nullptr, nullptr));
        if (profiles_ == nullptr) {
            throw CmmError("Failed to get profiles.");
        }
    }

    // The array is never null here, because the constructor throws instead. Indexes are not
    // checked, so callers stay below count().
    unsigned int count() const { return profiles_->len; }
    void* at(unsigned int i) const { return profiles_->pdata[i]; }

private:
    struct ClientRelease {
        void operator()(void* client) const { Libglibmm::Instance().g_object_unref(client); }
    };
    struct ArrayRelease {
        void operator()(glib::PtrArray* array) const {
            Libglib::Instance().g_ptr_array_unref(array);
        }
    };
    // Members are destroyed in reverse order of declaration, so swapping these two would release
    // the client before the array.
    std::unique_ptr<void, ClientRelease> client_;
    std::unique_ptr<glib::PtrArray, ArrayRelease> profiles_;
};

// The profiles opened for one transform; every handle is closed whether or not the transform
// is made.
class OpenedProfiles {
public:
    // Capacity must cover every later open(); beyond it push_back could reallocate, and a throw
    // there would leave the new handle unclosed.
    explicit OpenedProfiles(std::size_t capacity) { handles_.reserve(capacity); }
    // A copy would close each handle a second time.
    OpenedProfiles(const OpenedProfiles&) = delete;
    OpenedProfiles& operator=(const OpenedProfiles&) = delete;
    ~OpenedProfiles() {
        for (lcms::Profile profile : handles_) {
            Liblcms2::Instance().cmsCloseProfile(profile);
        }
    }

    // Opens one more profile file; a file that cannot be opened fails the whole transform, so
    // that Little CMS is never handed a null profile.
    lcms::Profile open(const char* path) {
        lcms::Profile profile =
            path != nullptr ? Liblcms2::Instance().cmsOpenProfileFromFile(path, "r") : nullptr;
        if (profile == nullptr) {
            throw CmmError("Failed to open profile.");
        }
        handles_.push_back(profile);  // capacity reserved: cannot throw
        return profile;
    }

    lcms::Profile* data() { return handles_.data(); }
    std::size_t size() const { return handles_.size(); }

private:
    std::vector<lcms::Profile> handles_;
};

// Little CMS builds a chain of at most 255 profiles; with every middle profile standing twice,
// that allows 128 paths.
constexpr unsigned long MaxPaths = 128;

// Takes ownership of the transform: if the wrapper object cannot be allocated, the transform is
// deleted before the exception goes on.
std::unique_ptr<CmmrTransform> wrap(lcms::Transform transform) {
    if (transform == nullptr) {
        return nullptr;
    }
    try {
        return std::make_unique<TransformLin>(transform);
    } catch (...) {
        Liblcms2::Instance().cmsDeleteTransform(transform);
        throw;
    }
}

// Colours pass through Little CMS in blocks, so the buffers stay small and every block's
// length fits its 32-bit count.
constexpr unsigned long TransformBlock = 4096;

}  // namespace

std::uint16_t toWord(double component) {
    // Written as a negated comparison because any comparison with NaN is false, which sends NaN
    // here as well.
    if (!(component > 0.0)) {
        return 0;
    }
    if (component >= 1.0) {
        return 65535;
    }
    // Adding a half before the cast cuts off the fraction rounds to nearest: 0.25 gives 16383.75,
    // then 16384.25, so 16384.
    return std::uint16_t(component * 65535.0 + 0.5);
}

unsigned long PlatformCMMLin::getProfileCount() {
    if (!colordAvailable()) {
        return 0;
    }
    try {
        // Counts profiles without a file too, so the result can exceed the length of
        // getProfilePaths().
        return ColordProfiles().count();
    } catch (const CmmError&) {
        return 0;
    }
}

std::vector<std::string> PlatformCMMLin::getProfilePaths() {
    std::vector<std::string> paths;
    if (!colordAvailable()) {
        return paths;
    }
    std::unique_ptr<ColordProfiles> profiles;
    try {
        // Held by pointer so that the object outlives the try block that catches its constructor's
        // failure.
        profiles = std::make_unique<ColordProfiles>();
    } catch (const CmmError&) {
        return paths;
    }
    const Libcolord& colord = Libcolord::Instance();
    for (unsigned int i = 0; i < profiles->count(); ++i) {
        void* profile = profiles->at(i);
        // colord fills in a profile's properties on connecting, so this precedes the filename
        // query. A profile that fails is skipped and the rest are still listed.
        if (profile == nullptr || !colord.cd_profile_connect_sync(profile, nullptr, nullptr)) {
            continue;
        }
        if (const char* filename = colord.cd_profile_get_filename(profile)) {
            paths.emplace_back(filename);
        }
    }
    return paths;
}

unsigned long PlatformCMMLin::getCMMCount() {
    return Liblcms2::Instance().isAvailable() ? 1 : 0;
}

std::vector<CmmrCMMInfo> PlatformCMMLin::getCMMs() {
    std::vector<CmmrCMMInfo> cmms;
    if (Liblcms2::Instance().isAvailable()) {
        CmmrCMMInfo info{};
        info.signature = LcmsSignature;
        const std::string name = CMMNameFromID(LcmsSignature);
        // At most 63 bytes are copied into the zeroed field, so the name stays terminated.
        std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name - 1));
        cmms.push_back(info);
    }
    return cmms;
}

std::unique_ptr<CmmrTransform> PlatformCMMLin::createTransform(std::uint64_t cmmSignature,
                                                               const char* const* profilePaths,
                                                               const CmmrRenderingIntent* intents,
                                                               unsigned long count) {
    // 128 paths make a chain of 254, while 129 would make 256. The lower bound also keeps 2 *
    // count - 2 from wrapping at 0.
    if (cmmSignature != LcmsSignature || count < 2 || count > MaxPaths) {
        return nullptr;
    }
    // A middle profile stands twice in the chain: once on its output side with the caller's
    // intent, once on its input side, relative colorimetric.
    const unsigned long chainLength = 2 * count - 2;
    const Liblcms2& cms = Liblcms2::Instance();
    OpenedProfiles profiles(chainLength);
    std::vector<lcms::UInt32> chainIntents;
    chainIntents.reserve(chainLength);
    try {
        // Handles and intents grow in step. Paths A, B, C with intents 0, 3, 2 give the chain A,
        // B, B, C with intents 0, 3, 1, 2; two paths have no middle and stay as they are.
        for (unsigned long i = 0; i < count; ++i) {
            profiles.open(profilePaths[i]);
            chainIntents.push_back(intents[i]);
            if (i != 0 && i != count - 1) {
                profiles.open(profilePaths[i]);
                chainIntents.push_back(lcms::IntentRelativeColorimetric);
            }
        }
    } catch (const CmmError&) {
        return nullptr;
    }
    // Little CMS reads one entry per chain profile from both arrays, so their length must follow
    // chainLength.
    std::vector<lcms::Bool> blackPointCompensation(chainLength, 0);
    std::vector<double> adaptationStates(chainLength, 0.0);
    // The null and 0 after the adaptation states mean no gamut-check profile. The profiles are
    // closed only after this call returns, and the finished transform no longer needs them.
    return wrap(cms.cmsCreateExtendedTransform(
        cms.cmsGetProfileContextID(profiles.data()[0]), lcms::UInt32(chainLength), profiles.data(),
        blackPointCompensation.data(), chainIntents.data(), adaptationStates.data(), nullptr, 0,
        lcms::TypeRgb16, lcms::TypeRgb16, lcms::FlagSoftProofing));
}

std::unique_ptr<CmmrTransform> PlatformCMMLin::createProofingTransform(
    std::uint64_t cmmSignature, const char* inputPath, const char* outputPath,
    const char* proofingPath, CmmrRenderingIntent intent, CmmrRenderingIntent proofingIntent) {
    if (cmmSignature != LcmsSignature) {
        return nullptr;
    }
    OpenedProfiles profiles(3);
    lcms::Profile input, output, proofing;
    try {
        input = profiles.open(inputPath);
        output = profiles.open(outputPath);
        proofing = profiles.open(proofingPath);
    } catch (const CmmError&) {
        return nullptr;
    }
    return wrap(Liblcms2::Instance().cmsCreateProofingTransform(
        input, lcms::TypeRgb16, output, lcms::TypeRgb16, proofing, intent, proofingIntent,
        lcms::FlagSoftProofing));
}

bool PlatformCMMLin::transformColors(CmmrTransform* transform, const colour* in, colour* out,
                                     unsigned long count) {
    // The cast gives null both for a null pointer and for a transform of another class.
    const auto* lin = dynamic_cast<const TransformLin*>(transform);
    if (lin == nullptr) {
        return false;
    }
    const Liblcms2& cms = Liblcms2::Instance();
    // 10000 colours run as 4096, 4096 and 1808. A count of 0 gives empty buffers, skips the loop
    // and succeeds.
    const unsigned long block = std::min(count, TransformBlock);
    std::vector<std::uint16_t> input(3 * block), output(3 * block);
    for (unsigned long done = 0; done < count; done += block) {
        const unsigned long n = std::min(block, count - done);
        for (unsigned long i = 0; i < n; ++i) {
            input[3 * i] = toWord(in[done + i].R);
            input[3 * i + 1] = toWord(in[done + i].G);
            input[3 * i + 2] = toWord(in[done + i].B);
        }
        // Cleared so that a call which writes nothing yields zeros and not the previous block's
        // colours.
        std::fill(output.begin(), output.end(), 0);
        cms.cmsDoTransform(lin->handle(), input.data(), output.data(), lcms::UInt32(n));
        // The whole block was read before this writes, so in and out may be the same array.
        for (unsigned long i = 0; i < n; ++i) {
            out[done + i].R = output[3 * i] / 65535.0;
            out[done + i].G = output[3 * i + 1] / 65535.0;
            out[done + i].B = output[3 * i + 2] / 65535.0;
        }
    }
    return true;
}

}  // namespace CMM
