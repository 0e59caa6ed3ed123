// The platform's colour management behind the C interface: its profile service and the
// colour-management modules (CMMs) that build transforms.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libcmmsieve.h"

// The opaque transform of the C interface; each platform derives its own.
struct CmmrTransform {
    virtual ~CmmrTransform();
};

namespace CMM {

// A failure inside the wrapper; it never leaves the library.
class CmmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 'lcms', the signature of Little CMS.
constexpr std::uint64_t LcmsSignature = 0x6c636d73;

class PlatformCMM {
public:
    PlatformCMM() = default;
    PlatformCMM(const PlatformCMM&) = delete;
    PlatformCMM& operator=(const PlatformCMM&) = delete;
    virtual ~PlatformCMM();

    virtual unsigned long getProfileCount() = 0;
    virtual std::vector<std::string> getProfilePaths() = 0;
    virtual unsigned long getCMMCount() = 0;
    virtual std::vector<CmmrCMMInfo> getCMMs() = 0;
    // profilePaths and intents hold count entries each; count is at least 2.
    virtual std::unique_ptr<CmmrTransform> createTransform(std::uint64_t cmmSignature,
                                                           const char* const* profilePaths,
                                                           const CmmrRenderingIntent* intents,
                                                           unsigned long count) = 0;
    virtual std::unique_ptr<CmmrTransform> createProofingTransform(
        std::uint64_t cmmSignature, const char* inputPath, const char* outputPath,
        const char* proofingPath, CmmrRenderingIntent intent,
        CmmrRenderingIntent proofingIntent) = 0;
    virtual bool transformColors(CmmrTransform* transform, const colour* in, colour* out,
                                 unsigned long count) = 0;
    // Platforms without a DCC state keep these answers.
    virtual bool supportsDCCState() { return false; }
    virtual bool getDCCState(signed char* /*state*/) { return false; }
    virtual bool setDCCState(signed char /*state*/) { return false; }

    // The platform object of this process.
    static PlatformCMM& Instance();
    // The registered name of an ICC CMM signature, or its four characters (up to the first
    // zero character) when it is not registered.
    static std::string CMMNameFromID(const std::uint64_t& signature);
};

}  // namespace CMM
