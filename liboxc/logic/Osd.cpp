// On-screen display, the start-up logo, the power LED and the wall light.
#include <string>

#include "core/Utility.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kInformationOSD = 0xff010115;
constexpr _OxID kOSDLanguage = 0x4C;
constexpr _OxID kLogo = 0xff0000d4;
constexpr _OxID kPowerLED = 0xff0000d3;
constexpr _OxID kWallLightStatus = 0xff230020;
constexpr _OxID kWallLightBrightness = 0xff230021;
// Logo and LED share one flag word on monitors without items of their own. This bit is 0x2000 and
// set means shown; the LED bit below is 0x1000 and works the other way round, set meaning off.
constexpr long kLogoBit = 1L << 13;
constexpr long kLEDOffBit = 1L << 12;

// Models whose flag word carries no logo bit though they have the flag word.
bool logoBitMissing(const std::string& model) {
    static const char* const models[] = {"ZF101", "ZF103", "ZF102", "ZL101", "ZM101",
                                         "ZM102", "ZL102", "ZL103", "ZH102", "ZN104",
                                         "ZN103", "ZG101", "ZN102", "ZN105", "ZN101"};
    // Compares whole names, so callers pass the product name through
    // GetProductNameTrimmedExtension first.
    for (const char* m : models) {
        if (model == m) return true;
    }
    return false;
}

}  // namespace

signed char QORAMonitorInterface::SupportedInformationOSD() {
    return Supported(kInformationOSD);
}

OxError QORAMonitorInterface::ShowInformationOSD(OxCtrlInformationOSD screen) {
    return SetValue(kInformationOSD, screen, 0);
}

// Hiding goes through the same item that selects a screen, with 255 as the value for none.
OxError QORAMonitorInterface::HideInformationOSD() {
    return SetValue(kInformationOSD, 255, 0);
}

signed char QORAMonitorInterface::SupportedOSDLanguage() {
    return Supported(kOSDLanguage);
}

OxError QORAMonitorInterface::GetOSDLanguage(OxCtrlOSDLanguage* language) {
    return GetValueAs(kOSDLanguage, language);
}

OxError QORAMonitorInterface::SetOSDLanguage(OxCtrlOSDLanguage language) {
    return SetValue(kOSDLanguage, language, 0);
}

// A monitor with the logo item needs no further test. Without it the flag word has to be present
// and the model must not be on the list above.
signed char QORAMonitorInterface::SupportedEnableQORALogo(std::string const& product) {
    if (Supported(kLogo)) return 1;
    return SupportedFlag01() && !logoBitMissing(GetProductNameTrimmedExtension(product)) ? 1 : 0;
}

// Follows the same preference as the setter: the logo item if there is one, where only 1 means
// shown, otherwise bit 13 of the flag word. A null pointer is accepted and just skips the result.
OxError QORAMonitorInterface::GetEnableQORALogo(signed char* shown) {
    long value = 0;
    if (Supported(kLogo)) {
        const OxError rc = GetValue(kLogo, &value);
        if (done(rc) && shown != nullptr) *shown = value == 1 ? 1 : 0;
        return rc;
    }
    const OxError rc = GetValue(oxc::item::kFlagWord, &value);
    if (done(rc) && shown != nullptr) *shown = (value & kLogoBit) ? 1 : 0;
    return rc;
}

OxError QORAMonitorInterface::SetEnableQORALogo(signed char shown) {
    // Only exactly 1 shows the logo; any other value hides it, on both paths.
    if (Supported(kLogo)) return SetValue(kLogo, shown == 1 ? 1 : 0, 0);
    long word = 0;
    const OxError rc = GetValue(oxc::item::kFlagWord, &word);
    // The flag word is written back whole, so its other bits, the LED bit among them, must come
    // from a good read. Without one nothing is written. With 0x1000 read, showing the logo writes
    // 0x3000 and the LED stays off.
    if (!done(rc)) return rc;
    word = shown == 1 ? (word | kLogoBit) : (word & ~kLogoBit);
    return SetValue(oxc::item::kFlagWord, word, 0);
}

signed char QORAMonitorInterface::SupportedPowerLED() {
    return Supported(kPowerLED) ? 1 : SupportedFlag01();
}

// The LED item reports its own range. The flag word has a single LED bit, so there the range is
// fixed at 0 to 1 and the query only supplies the return code; the limits are filled in whatever
// that code is. Either pointer may be null.
OxError QORAMonitorInterface::GetRangePowerLED(unsigned long* maximum, unsigned long* minimum) {
    long max = 0, min = 0;
    if (Supported(kPowerLED)) {
        const OxError rc = GetFixedData(kPowerLED, &max, &min, nullptr, nullptr);
        if (done(rc)) {
            if (maximum != nullptr) *maximum = static_cast<unsigned long>(max);
            if (minimum != nullptr) *minimum = static_cast<unsigned long>(min);
        }
        return rc;
    }
    if (SupportedFlag01()) {
        const OxError rc = GetFixedData(oxc::item::kFlagWord, nullptr, nullptr, nullptr, nullptr);
        if (maximum != nullptr) *maximum = 1;
        if (minimum != nullptr) *minimum = 0;
        return rc;
    }
    return oxc::kNotSupported;
}

OxError QORAMonitorInterface::GetPowerLED(unsigned long* value) {
    if (Supported(kPowerLED)) return GetValueAs(kPowerLED, value);
    long word = 0;
    const OxError rc = GetValue(oxc::item::kFlagWord, &word);
    // The bit is inverted: a word of 0x1000 reads as 0, a word of 0x2000 as 1.
    if (done(rc) && value != nullptr) *value = (word & kLEDOffBit) ? 0 : 1;
    return rc;
}

OxError QORAMonitorInterface::SetPowerLED(unsigned long value) {
    if (Supported(kPowerLED)) return SetValue(kPowerLED, static_cast<long>(value), 0);
    // The limit applies only to the flag word, which can express just off and on. The LED item
    // above is handed the value without a check, since its range comes from the monitor.
    if (value > 1) return oxc::kBadArgument;
    long word = 0;
    const OxError rc = GetValue(oxc::item::kFlagWord, &word);
    if (!done(rc)) return rc;
    // Turning the LED on clears the bit and turning it off sets it; the rest of the word,
    // including the logo bit, goes back as it was read.
    word = value == 1 ? (word & ~kLEDOffBit) : (word | kLEDOffBit);
    return SetValue(oxc::item::kFlagWord, word, 0);
}

signed char QORAMonitorInterface::SupportedWallLightStatus() {
    return Supported(kWallLightStatus);
}

OxError QORAMonitorInterface::GetWallLightStatus(OxCtrlWallLightStatus* status) {
    if (status == nullptr) return oxc::kBadArgument;
    return GetValueAs(kWallLightStatus, status);
}

OxError QORAMonitorInterface::SetWallLightStatus(OxCtrlWallLightStatus status) {
    return SetValue(kWallLightStatus, status, 0);
}

signed char QORAMonitorInterface::SupportedWallLightBrightness() {
    return Supported(kWallLightBrightness);
}

// On failure neither output is touched, so callers must look at the returned code before using the
// range.
OxError QORAMonitorInterface::GetRangeWallLightBrightness(unsigned long* maximum, unsigned long* minimum) {
    long max = 0, min = 0;
    const OxError rc = GetFixedData(kWallLightBrightness, &max, &min, nullptr, nullptr);
    if (!done(rc)) return rc;
    if (maximum != nullptr) *maximum = static_cast<unsigned long>(max);
    if (minimum != nullptr) *minimum = static_cast<unsigned long>(min);
    return rc;
}

OxError QORAMonitorInterface::GetWallLightBrightness(unsigned long* value) {
    if (value == nullptr) return oxc::kBadArgument;
    long raw = 0;
    const OxError rc = GetValue(kWallLightBrightness, &raw);
    // Going through 32 bits avoids sign extension where long has 64: a raw -1 becomes 4294967295
    // instead of a value with all 64 bits set.
    if (done(rc)) *value = static_cast<unsigned long>(static_cast<uint32_t>(raw));
    return rc;
}

// No range check is made here; GetRangeWallLightBrightness tells callers the limits.
OxError QORAMonitorInterface::SetWallLightBrightness(unsigned long value) {
    return SetValue(kWallLightBrightness, static_cast<long>(value), 0);
}
