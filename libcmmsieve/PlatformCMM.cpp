/*
 * Supplies the process's one platform object and turns ICC CMM signatures into readable names. A
 * signature is looked up in a constant table whose keys are packed from four characters at compile
 * time. If it is not found there, its own characters become the name.
 */
#include "PlatformCMM.h"

#include "PlatformCMMLin.h"

CmmrTransform::~CmmrTransform() = default;

namespace CMM {

PlatformCMM::~PlatformCMM() = default;

// The Linux object is built on the first call and lives until the process ends.
PlatformCMM& PlatformCMM::Instance() {
    static PlatformCMMLin platform;
    return platform;
}

namespace {

// Takes exactly four characters plus the terminator, the first in the highest byte: "lcms" becomes
// 0x6c636d73. Shorter codes need their trailing blanks, as in "EFI ".
constexpr std::uint32_t signatureOf(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

struct RegisteredCMM {
    std::uint32_t signature;
    const char* name;
};

// The CMM signatures registered with the ICC.
constexpr RegisteredCMM registeredCMMs[] = {
    {signatureOf("ADBE"), "Adobe CMM"},
    {signatureOf("ACMS"), "Agfa CMM"},
    {signatureOf("appl"), "Apple CMM"},
    {signatureOf("CCMS"), "ColorGear CMM"},
    {signatureOf("UCCM"), "ColorGear CMM Lite"},
    {signatureOf("EFI "), "EFI CMM"},
    {signatureOf("FF  "), "Fuji Film CMM"},
    {signatureOf("HCMM"), "Harlequin RIP CMM"},
    {signatureOf("argl"), "Argyll CMS CMM"},
    {signatureOf("LgoS"), "LogoSync CMM"},
    {signatureOf("HDM "), "Heidelberg CMM"},
    {signatureOf("lcms"), "Little CMS CMM"},
    {signatureOf("KCMS"), "Kodak CMM"},
    {signatureOf("MCML"), "Konica Minolta CMM"},
    {signatureOf("Win "), "Microsoft ICM"},
    {signatureOf("SIGN"), "Mutoh CMM"},
    {signatureOf("RGMS"), "DeviceLink CMM"},
    {signatureOf("SICC"), "SampleICC CMM"},
    {signatureOf("32BT"), "the imaging factory CMM"},
    {signatureOf("zc00"), "Zoran CMM"},
};

}  // namespace

std::string PlatformCMM::CMMNameFromID(const std::uint64_t& signature) {
    // The table compares 32 bits, so the upper half of the signature is ignored.
    const auto low = std::uint32_t(signature & 0xffffffffu);
    for (const RegisteredCMM& cmm : registeredCMMs) {
        if (cmm.signature == low) {
            return cmm.name;
        }
    }
    std::string name;
    // Reads from the highest byte down: 0x61620000 gives "ab", and 0 gives an empty name.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((low >> shift) & 0xffu);
        if (c == '\0') {
            break;
        }
        name += c;
    }
    return name;
}

}  // namespace CMM
