// Colour management on Linux: profiles from colord, transforms from Little CMS 2, both
// opened at run time.
#pragma once

#include "PlatformCMM.h"

namespace CMM {

class PlatformCMMLin : public PlatformCMM {
public:
    unsigned long getProfileCount() override;
    std::vector<std::string> getProfilePaths() override;
    unsigned long getCMMCount() override;
    std::vector<CmmrCMMInfo> getCMMs() override;
    std::unique_ptr<CmmrTransform> createTransform(std::uint64_t cmmSignature,
                                                   const char* const* profilePaths,
                                                   const CmmrRenderingIntent* intents,
                                                   unsigned long count) override;
    std::unique_ptr<CmmrTransform> createProofingTransform(
        std::uint64_t cmmSignature, const char* inputPath, const char* outputPath,
        const char* proofingPath, CmmrRenderingIntent intent,
        CmmrRenderingIntent proofingIntent) override;
    bool transformColors(CmmrTransform* transform, const colour* in, colour* out,
                         unsigned long count) override;
};

// A colour component (0 to 1) as Little CMS's 16-bit value. Components outside 0 to 1 are
// clamped, so that a value a little above 1 stays white instead of wrapping to black; a value
// that is not a number gives 0.
std::uint16_t toWord(double component);

}  // namespace CMM
