// The exported C interface: every call goes to the platform object, and nothing thrown inside
// leaves the library.
#include "libcmmsieve.h"

#include "CallerBuffers.h"
#include "PlatformCMM.h"

using CMM::PlatformCMM;

// C linkage keeps the names unmangled, and default visibility exports them even from a build that
// hides symbols.
#define CMMR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Result is deduced from the failure value, so 0ul makes it unsigned long. A bare nullptr would
// deduce the null pointer's own type, which is why the functions that create transforms name
// CmmrTransform* explicitly.
template <class Result, class Call>
Result guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

}  // namespace

CMMR_EXPORT unsigned int CmmrGetVersion(void) {
    return 0x01000001;
}

CMMR_EXPORT unsigned long CmmrGetProfileCount(void) {
    return guarded(0ul, [] { return PlatformCMM::Instance().getProfileCount(); });
}

CMMR_EXPORT unsigned long CmmrGetProfilePaths(char* slots, unsigned long maxCount) {
    // Checked before the platform is touched, so a call with no room to fill loads no library.
    if (slots == nullptr || maxCount == 0) {
        return 0;
    }
    return guarded(0ul, [&] {
        return CMM::copyToSlots(PlatformCMM::Instance().getProfilePaths(), slots, maxCount);
    });
}

CMMR_EXPORT unsigned long CmmrGetCMMCount(void) {
    return guarded(0ul, [] { return PlatformCMM::Instance().getCMMCount(); });
}

CMMR_EXPORT unsigned long CmmrGetCMMs(CmmrCMMInfo* cmms, unsigned long maxCount) {
    if (cmms == nullptr || maxCount == 0) {
        return 0;
    }
    return guarded(
        0ul, [&] { return CMM::copyEntries(PlatformCMM::Instance().getCMMs(), cmms, maxCount); });
}

CMMR_EXPORT CmmrTransform* CmmrCreateTransform(unsigned long cmmSignature,
                                               const char** profilePaths,
                                               const CmmrRenderingIntent* intents,
                                               unsigned long count) {
    // Only the arrays themselves are checked here. A null path inside the array is caught when the
    // profile is opened and also ends in a null transform.
    if (profilePaths == nullptr || intents == nullptr || count < 2) {
        return nullptr;
    }
    // release() gives up the unique_ptr's ownership, so from here on only CmmrReleaseTransform
    // frees the object.
    return guarded<CmmrTransform*>(nullptr, [&] {
        return PlatformCMM::Instance()
            .createTransform(cmmSignature, profilePaths, intents, count)
            .release();
    });
}

CMMR_EXPORT CmmrTransform* CmmrCreateProofingTransform(
    unsigned long cmmSignature, const char* inputPath, const char* outputPath,
    const char* proofingPath, CmmrRenderingIntent intent, CmmrRenderingIntent proofingIntent) {
    if (inputPath == nullptr || outputPath == nullptr || proofingPath == nullptr) {
        return nullptr;
    }
    return guarded<CmmrTransform*>(nullptr, [&] {
        return PlatformCMM::Instance()
            .createProofingTransform(cmmSignature, inputPath, outputPath, proofingPath, intent,
                                     proofingIntent)
            .release();
    });
}

CMMR_EXPORT int CmmrTransformColors(CmmrTransform* transform, const colour* in, colour* out,
                                    unsigned long count) {
    // A count of 0 is reported as failure here, although the Linux transformColors would accept
    // it. A null transform is left for that method to reject.
    if (in == nullptr || out == nullptr || count == 0) {
        return 0;
    }
    return guarded(0, [&] {
        return PlatformCMM::Instance().transformColors(transform, in, out, count) ? 1 : 0;
    });
}

CMMR_EXPORT void CmmrReleaseTransform(CmmrTransform* transform) {
    // The destructor is virtual, so deleting through the base type also frees the Little CMS
    // transform, and deleting null does nothing. The returned 0 is there only because guarded
    // needs a result.
    guarded(0, [&] {
        delete transform;
        return 0;
    });
}

CMMR_EXPORT bool CmmrSupportsDCCState(void) {
    // PlatformCMMLin overrides none of the three DCC state calls, so for it the base class
    // answers.
    return guarded(false, [] { return PlatformCMM::Instance().supportsDCCState(); });
}

CMMR_EXPORT bool CmmrGetDCCState(signed char* state) {
    return guarded(false, [&] { return PlatformCMM::Instance().getDCCState(state); });
}

CMMR_EXPORT bool CmmrSetDCCState(signed char state) {
    return guarded(false, [&] { return PlatformCMM::Instance().setDCCState(state); });
}
