/*
 * Binds the Little CMS 2 functions at run time and forwards calls to them with unchanged
 * arguments. Instance() opens the library on demand and load() looks up each function by name. The
 * usual path is to open profiles, build a transform from them, run it over pixels, then delete the
 * transform and close the profiles. Once release() has run, the wrappers no longer reach the
 * library.
 */
#include "Liblcms2.h"

namespace CMM {

Liblcms2& Liblcms2::Instance() {
    static Liblcms2 library;
    return loadedInstance(library, FileName);
}

Liblcms2::~Liblcms2() {
    Liblcms2::release();
}

bool Liblcms2::load(const std::string& fileName) {
    if (!DynamicLibrary::load(fileName)) {
        return false;
    }
    // Set before the binds and read after them: the result is the flag's final state, not just the
    // success of opening the file.
    markAvailable();
    bind(openProfileFromFile_, "cmsOpenProfileFromFile");
    bind(closeProfile_, "cmsCloseProfile");
    bind(getProfileContextID_, "cmsGetProfileContextID");
    bind(createExtendedTransform_, "cmsCreateExtendedTransform");
    bind(createProofingTransform_, "cmsCreateProofingTransform");
    bind(doTransform_, "cmsDoTransform");
    bind(deleteTransform_, "cmsDeleteTransform");
    return isAvailable();
}

void Liblcms2::release() {
    // Cleared before the library is closed, so that no wrapper can call into unloaded code.
    openProfileFromFile_ = nullptr;
    closeProfile_ = nullptr;
    getProfileContextID_ = nullptr;
    createExtendedTransform_ = nullptr;
    createProofingTransform_ = nullptr;
    doTransform_ = nullptr;
    deleteTransform_ = nullptr;
    DynamicLibrary::release();
}

lcms::Profile Liblcms2::cmsOpenProfileFromFile(const char* path, const char* access) const {
    return openProfileFromFile_ ? openProfileFromFile_(path, access) : nullptr;
}

lcms::Bool Liblcms2::cmsCloseProfile(lcms::Profile profile) const {
    return closeProfile_ ? closeProfile_(profile) : 0;
}

// Null is also Little CMS's name for its default context, so a null answer is not in itself a
// failure.
lcms::Context Liblcms2::cmsGetProfileContextID(lcms::Profile profile) const {
    return getProfileContextID_ ? getProfileContextID_(profile) : nullptr;
}

lcms::Transform Liblcms2::cmsCreateExtendedTransform(
    lcms::Context context, lcms::UInt32 count, lcms::Profile profiles[], lcms::Bool bpc[],
    lcms::UInt32 intents[], double adaptation[], lcms::Profile gamut, lcms::UInt32 gamutPosition,
    lcms::UInt32 inputFormat, lcms::UInt32 outputFormat, lcms::UInt32 flags) const {
    return createExtendedTransform_
               ? createExtendedTransform_(context, count, profiles, bpc, intents, adaptation, gamut,
                                          gamutPosition, inputFormat, outputFormat, flags)
               : nullptr;
}

// There is no context parameter: Little CMS takes the context from the input profile.
lcms::Transform Liblcms2::cmsCreateProofingTransform(lcms::Profile input, lcms::UInt32 inputFormat,
                                                     lcms::Profile output,
                                                     lcms::UInt32 outputFormat,
                                                     lcms::Profile proofing, lcms::UInt32 intent,
                                                     lcms::UInt32 proofingIntent,
                                                     lcms::UInt32 flags) const {
    return createProofingTransform_
               ? createProofingTransform_(input, inputFormat, output, outputFormat, proofing,
                                          intent, proofingIntent, flags)
               : nullptr;
}

// count is in pixels, not bytes: 10 pixels of TypeRgb16 read and write 60 bytes. When the function
// is not bound, output keeps its old contents.
void Liblcms2::cmsDoTransform(lcms::Transform transform, const void* input, void* output,
                              lcms::UInt32 count) const {
    if (doTransform_) {
        doTransform_(transform, input, output, count);
    }
}

void Liblcms2::cmsDeleteTransform(lcms::Transform transform) const {
    if (deleteTransform_) {
        deleteTransform_(transform);
    }
}

}  // namespace CMM
