// Little CMS 2, opened at run time: the few functions the transforms need.
#pragma once

#include <cstdint>

#include "DynamicLibrary.h"

namespace CMM {

// Handles and numbers of the Little CMS 2 C interface, as its ABI defines them.
namespace lcms {
using Profile = void*;
using Transform = void*;
using Context = void*;
using UInt32 = std::uint32_t;
using Bool = int;

// The layout packs colour space 4 (RGB) at bit 16, 3 channels at bit 3 and 2 bytes per channel:
// 0x40000 + 0x18 + 2 = 0x4001a. One pixel takes 6 bytes.
constexpr UInt32 TypeRgb16 = 0x4001a;        // TYPE_RGB_16: three 16-bit channels, packed
// Belongs in the flags of cmsCreateProofingTransform; without it or the gamut check flag, Little
// CMS ignores the proofing profile and builds a plain transform.
constexpr UInt32 FlagSoftProofing = 0x4000;  // cmsFLAGS_SOFTPROOFING
constexpr UInt32 IntentRelativeColorimetric = 1;
}  // namespace lcms

// Handles returned by these methods belong to the loaded library: profiles go back through
// cmsCloseProfile and transforms through cmsDeleteTransform.
class Liblcms2 : public DynamicLibrary {
public:
    // The name includes the ABI number 2, which the signatures declared below must match.
    static constexpr const char* FileName = "liblcms2.so.2";
    static Liblcms2& Instance();

    // Constructing the object opens nothing; the functions stay unbound until load().
    Liblcms2() = default;
    ~Liblcms2() override;
    bool load(const std::string& fileName) override;
    // Close profiles and delete transforms first: afterwards those calls do nothing and the
    // handles can no longer be freed.
    void release() override;

    // Each calls the bound function, or answers the neutral value (null, false, nothing)
    // when it is not bound.
    lcms::Profile cmsOpenProfileFromFile(const char* path, const char* access) const;
    lcms::Bool cmsCloseProfile(lcms::Profile profile) const;
    lcms::Context cmsGetProfileContextID(lcms::Profile profile) const;
    // profiles, bpc, intents and adaptation are parallel arrays of count entries each, one per
    // profile in the chain.
    lcms::Transform cmsCreateExtendedTransform(lcms::Context context, lcms::UInt32 count,
                                               lcms::Profile profiles[], lcms::Bool bpc[],
                                               lcms::UInt32 intents[], double adaptation[],
                                               lcms::Profile gamut, lcms::UInt32 gamutPosition,
                                               lcms::UInt32 inputFormat, lcms::UInt32 outputFormat,
                                               lcms::UInt32 flags) const;
    // Here each format follows its profile, while the extended form takes both formats near the
    // end; both are plain integers, so the compiler does not notice a swap.
    lcms::Transform cmsCreateProofingTransform(lcms::Profile input, lcms::UInt32 inputFormat,
                                               lcms::Profile output, lcms::UInt32 outputFormat,
                                               lcms::Profile proofing, lcms::UInt32 intent,
                                               lcms::UInt32 proofingIntent,
                                               lcms::UInt32 flags) const;
    void cmsDoTransform(lcms::Transform transform, const void* input, void* output,
                        lcms::UInt32 count) const;
    void cmsDeleteTransform(lcms::Transform transform) const;

private:
    // dlsym returns untyped addresses, so nothing checks these signatures against the library; a
    // wrong parameter type shows up only as a bad call at run time.
    lcms::Profile (*openProfileFromFile_)(const char*, const char*) = nullptr;
    lcms::Bool (*closeProfile_)(lcms::Profile) = nullptr;
    lcms::Context (*getProfileContextID_)(lcms::Profile) = nullptr;
    lcms::Transform (*createExtendedTransform_)(lcms::Context, lcms::UInt32, lcms::Profile[],
                                                lcms::Bool[], lcms::UInt32[], double[],
                                                lcms::Profile, lcms::UInt32, lcms::UInt32,
                                                lcms::UInt32, lcms::UInt32) = nullptr;
    lcms::Transform (*createProofingTransform_)(lcms::Profile, lcms::UInt32, lcms::Profile,
                                                lcms::UInt32, lcms::Profile, lcms::UInt32,
                                                lcms::UInt32, lcms::UInt32) = nullptr;
    void (*doTransform_)(lcms::Transform, const void*, void*, lcms::UInt32) = nullptr;
    void (*deleteTransform_)(lcms::Transform) = nullptr;
};

}  // namespace CMM
