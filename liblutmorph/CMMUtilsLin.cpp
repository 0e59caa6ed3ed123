// The colour-management layer over Little CMS. The module id callers pass is accepted and
// ignored: Little CMS is the only module. Profiles are opened with the access mode "r": Little
// CMS reads its files as bytes anyway and refuses a "b" in the mode.
#include "CMMUtilsLin.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qora {
namespace {

// Read as four characters from the high byte down, the way GetCMMName unpacks a signature, this is
// "lcms".
constexpr uint32_t kLcmsSignature = 0x6C636D73u;
const char* const kReadMode = "r";

// What the void* given to callers points to. It owns the handle; wrap() makes it and
// CMMDeleteTransform destroys both.
struct Transform {
    cmsHTRANSFORM handle;
};

LIBLUTMORPH_CMMInfo makeLcmsInfo() {
    // Zeroed first, and each copy stops one short of the array, so the texts stay terminated even
    // when they are cut.
    LIBLUTMORPH_CMMInfo info{};
    info.signature = kLcmsSignature;
    std::strncpy(info.name, "Little CMS CMM", sizeof(info.name) - 1);
    const std::string id = lexical_cast(static_cast<int>(kLcmsSignature), "");
    std::strncpy(info.stringId, id.c_str(), sizeof(info.stringId) - 1);
    return info;
}

// Built when the library is loaded; read-only afterwards.
LIBLUTMORPH_CMMInfo g_lcmsInfo = makeLcmsInfo();

struct NamedSignature {
    uint32_t signature;
    const char* name;
};
// Searched from the top, so with a repeated signature the first name would win.
const NamedSignature kKnownCMMs[] = {
    {0x33324254, "the imaging factory CMM"}, {0x41434D53, "Agfa CMM"},
    {0x41444245, "Adobe CMM"},               {0x43434D53, "ColorGear CMM"},
    {0x45464920, "EFI CMM"},                 {0x46462020, "Fuji Film CMM"},
    {0x48434D4D, "Harlequin RIP CMM"},       {0x48444D20, "Heidelberg CMM"},
    {0x4B434D53, "Kodak CMM"},               {0x4C676F53, "LogoSync CMM"},
    {0x4D434D4C, "Konica Minolta CMM"},      {0x52474D53, "DeviceLink CMM"},
    {0x53494343, "SampleICC CMM"},           {0x5349474E, "Mutoh CMM"},
    {0x5543434D, "ColorGear CMM Lite"},      {0x57696E20, "Microsoft ICM"},
    {0x6170706C, "Apple CMM"},               {0x6172676C, "Argyll CMS CMM"},
    {0x6C636D73, "Little CMS CMM"},          {0x7A633030, "Zoran CMM"},
};

// Takes over the handle. If the wrapper cannot be allocated, the transform is deleted here, since
// nobody else could reach it any more. Callers see null for either failure.
void* wrap(cmsHTRANSFORM handle) {
    if (handle == nullptr)
        return nullptr;
    Transform* t = new (std::nothrow) Transform{handle};
    if (t == nullptr)
        cmsDeleteTransform(handle);
    return t;
}

} // namespace

std::string GetCMMName(unsigned signature) {
    for (const auto& known : kKnownCMMs)
        if (known.signature == signature)
            return known.name;
    // An unknown signature is spelt out as its four bytes, high byte first: 0x41424344 gives
    // "ABCD". The result has four characters even if some of them are NUL or unprintable.
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8)
        name.push_back(static_cast<char>((signature >> shift) & 0xFF));
    return name;
}

void* CMMCreateProofingTransform(unsigned /*cmm*/, const char* inputPath, const char* outputPath,
                                 const char* proofingPath, CMMRenderingIntent intent,
                                 CMMRenderingIntent proofingIntent) {
    if (inputPath == nullptr || outputPath == nullptr || proofingPath == nullptr)
        return nullptr;
    // All three are opened before any is tested, so the loop below can close whichever did open.
    cmsHPROFILE input = cmsOpenProfileFromFile(inputPath, kReadMode);
    cmsHPROFILE proofing = cmsOpenProfileFromFile(proofingPath, kReadMode);
    cmsHPROFILE output = cmsOpenProfileFromFile(outputPath, kReadMode);
    cmsHTRANSFORM handle = nullptr;
    // The soft-proofing flag is what brings the proofing profile into play; without it Little CMS
    // builds a plain input-to-output transform.
    if (input && proofing && output)
        handle = cmsCreateProofingTransform(input, TYPE_RGB_16, output, TYPE_RGB_16, proofing, intent,
                                            proofingIntent, cmsFLAGS_SOFTPROOFING);
    // Little CMS does not need the profiles once the transform exists, so they are closed whether
    // or not it was created.
    for (cmsHPROFILE p : {input, proofing, output})
        if (p)
            cmsCloseProfile(p);
    return wrap(handle);
}

// Chains the profiles in order, with one intent for each path. Returns null for bad arguments, for
// a profile that does not open, or when Little CMS refuses the chain.
void* CMMCreateTransform(unsigned /*cmm*/, const char** paths, const CMMRenderingIntent* intents, int count) {
    if (paths == nullptr || intents == nullptr || count < 1 || count > 255)
        return nullptr;
    std::vector<cmsHPROFILE> chain;
    std::vector<cmsBool> bpc;
    std::vector<cmsUInt32Number> chainIntents;
    std::vector<cmsFloat64Number> adaptation;
    bool complete = true;
    for (int i = 0; i < count && complete; ++i) {
        // A profile in the middle is entered twice: first to reach its device colours, then to
        // leave them again. Three paths A, B, C become A, B, B, C.
        const int copies = (i > 0 && i < count - 1) ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            // Each copy is opened on its own, so the chain holds distinct handles and closing them
            // one by one closes none twice.
            cmsHPROFILE p = paths[i] ? cmsOpenProfileFromFile(paths[i], kReadMode) : nullptr;
            if (p == nullptr) {
                // Ends both loops. Profiles opened so far stay in the chain and are closed below.
                complete = false;
                break;
            }
            // The four vectors grow together; Little CMS reads them in parallel, one element per
            // chain entry.
            chain.push_back(p);
            bpc.push_back(FALSE);
            // The second copy of a middle profile has no intent from the caller and uses relative
            // colorimetric. Intents a, b, c become a, b, relative, c.
            chainIntents.push_back(c == 0 ? static_cast<cmsUInt32Number>(intents[i]) : INTENT_RELATIVE_COLORIMETRIC);
            adaptation.push_back(0.0);
        }
    }
    cmsHTRANSFORM handle = nullptr;
    if (complete && !chain.empty())
        handle = cmsCreateExtendedTransform(cmsGetProfileContextID(chain[0]),
                                            static_cast<cmsUInt32Number>(chain.size()), chain.data(), bpc.data(),
                                            chainIntents.data(), adaptation.data(), nullptr, 0, TYPE_RGB_16,
                                            TYPE_RGB_16, cmsFLAGS_NOOPTIMIZE);
    for (cmsHPROFILE p : chain)
        cmsCloseProfile(p);
    return wrap(handle);
}

// Converts count RGB colours through 16-bit buffers. All input is copied before any output is
// written, so in and out may be the same array. Null pointers are refused even when count is 0.
OxError CMMTransformColors(void* transform, const colour* in, colour* out, unsigned long count) {
    if (transform == nullptr || in == nullptr || out == nullptr)
        return lutmorph::kBadArgument;
    if (count == 0)
        return lutmorph::kOk;
    // Keeps count * 3 within 32 bits, for platforms where unsigned long is no wider, and lets
    // count itself fit the 32-bit argument of cmsDoTransform.
    if (count > 0xFFFFFFFFul / 3)
        return lutmorph::kFailed;
    std::unique_ptr<cmsUInt16Number[]> src(new (std::nothrow) cmsUInt16Number[count * 3]);
    std::unique_ptr<cmsUInt16Number[]> dst(new (std::nothrow) cmsUInt16Number[count * 3]);
    if (!src || !dst)
        return lutmorph::kFailed;
    auto to16 = [](double v) -> cmsUInt16Number {
        // The caller keeps values within 0..1; anything outside is held at the ends.
        const double scaled = v * 65535.0;
        // Written as a negation so that NaN ends here too; converting it to an integer would be
        // undefined.
        if (!(scaled > 0))
            return 0;
        if (scaled >= 65535.0)
            return 65535;
        // Truncates and does not round: 0.5 scales to 32767.5 and becomes 32767.
        return static_cast<cmsUInt16Number>(scaled);
    };
    for (unsigned long i = 0; i < count; ++i) {
        src[i * 3] = to16(in[i].R);
        src[i * 3 + 1] = to16(in[i].G);
        src[i * 3 + 2] = to16(in[i].B);
    }
    cmsDoTransform(static_cast<Transform*>(transform)->handle, src.get(), dst.get(),
                   static_cast<cmsUInt32Number>(count));
    for (unsigned long i = 0; i < count; ++i) {
        // Dividing by 65535 mirrors to16, so full scale comes back as exactly 1.0.
        out[i].R = dst[i * 3] / 65535.0;
        out[i].G = dst[i * 3 + 1] / 65535.0;
        out[i].B = dst[i * 3 + 2] / 65535.0;
    }
    return lutmorph::kOk;
}

// Accepts null. Any other pointer must come from one of the two create functions and is dead
// afterwards.
void CMMDeleteTransform(void* transform) {
    Transform* t = static_cast<Transform*>(transform);
    if (t == nullptr)
        return;
    cmsDeleteTransform(t->handle);
    delete t;
}

// Fills the first element at most, however large count is, and leaves the others as they were.
OxError CMMGetCMMs(CMMCMMInfo* infos, unsigned count) {
    if (infos == nullptr)
        return lutmorph::kBadArgument;
    if (count >= 1) {
        infos[0] = CMMCMMInfo{};
        infos[0].signature = kLcmsSignature;
        std::strncpy(infos[0].name, "Little CMS CMM", sizeof(infos[0].name) - 1);
    }
    return lutmorph::kOk;
}

// Succeeds without writing anything to the array.
OxError CMMGetProfilePaths(CMMProfilePath*, unsigned) { return lutmorph::kOk; }

unsigned CMMGetCMMCount() { return 1; }

// Hands out a pointer to the shared static record, which the caller must not free. Null is
// accepted when count is 0.
OxError CMMGetCMMInfos(LIBLUTMORPH_CMMInfo** infos, unsigned count) {
    if (count != 0) {
        if (infos == nullptr)
            return lutmorph::kBadArgument;
        infos[0] = &g_lcmsInfo;
    }
    return lutmorph::kOk;
}

uint32_t CMMGetCMMIDForLUTMORPH(LIBLUTMORPH_CMMInfo* info) { return info ? info->signature : 0; }
// The text lives inside info, so the pointer is good only as long as that record.
const char* CMMGetStringID(LIBLUTMORPH_CMMInfo* info) { return info ? info->stringId : nullptr; }
const char* CMMGetName(LIBLUTMORPH_CMMInfo* info) { return info ? info->name : nullptr; }

} // namespace qora

// These outer functions only forward to the ones in qora and keep no state of their own.
unsigned int LIBLUTMORPH_CMMGetCMMCount(void) { return qora::CMMGetCMMCount(); }
OxError LIBLUTMORPH_CMMGetCMMInfos(LIBLUTMORPH_CMMInfo** infos, unsigned int count) {
    return qora::CMMGetCMMInfos(infos, count);
}
uint32_t LIBLUTMORPH_CMMGetCMMIDForLUTMORPH(LIBLUTMORPH_CMMInfo* info) { return qora::CMMGetCMMIDForLUTMORPH(info); }
const char* LIBLUTMORPH_CMMGetCMMStringID(LIBLUTMORPH_CMMInfo* info) { return qora::CMMGetStringID(info); }
const char* LIBLUTMORPH_CMMGetCMMName(LIBLUTMORPH_CMMInfo* info) { return qora::CMMGetName(info); }
