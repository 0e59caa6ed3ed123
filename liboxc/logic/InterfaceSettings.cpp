// How the monitor takes its input signal: signal format, range extension, the XYZ format, the
// compatibility mode (item and file forms), DisplayPort hot-plug control and version, DDC/CI,
// HDCP status, the sync-signal switch, blue only, black insertion and pseudo interlace.
#include "core/Utility.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kSignalFormat = 0xff0100ca;        // raw = format - 1
constexpr _OxID kRangeExtension = 0xff0100c7;      // raw = extension - 1
constexpr _OxID kRangeExtensionSetting = 0xff01006b;
constexpr _OxID kXYZFormat = 0xff01006c;
constexpr _OxID kCompatibilityMode = 0xff0100fe;
constexpr _OxID kDisplayPort = 0x0B;               // word: bit 14 HPD control, bit 15 version
constexpr _OxID kDDCCI = 0x66;
constexpr _OxID kHDCPStatus = 0xff02010c;
constexpr _OxID kSyncSignal = 0xff01011e;
constexpr _OxID kBlueOnly = 0xff010117;
constexpr _OxID kBlackInsertion = 0xff0100c5;
constexpr _OxID kPseudoInterlace = 0xff0100c6;
constexpr char kCompatibilityFile[] = "PRM003";    // byte 0: 0 on, 1 off
constexpr char kCompatibilityBackup[] = "BAK003";
constexpr char kDPVersionFile[] = "PRM238";
constexpr unsigned short kHPDBit = 1u << 14;
constexpr unsigned short kDPVersionBit = 1u << 15;

// A flag read as 1 for any nonzero value; a null output refused.
OxError getSwitch(QORAMonitorInterface& o, _OxID item, signed char* on) {
    if (on == nullptr) {
        return oxc::kBadArgument;
    }
    long value = 0;
    const OxError rc = o.GetValue(item, &value);
    if (done(rc)) {
        *on = value != 0 ? 1 : 0;
    }
    return rc;
}

// Serves the items whose raw values start at 0 while the library's start at 1: raw 0 is returned
// as 1. The matching setters subtract 1, so the two sides must change together.
template <typename T>
OxError getPlusOne(QORAMonitorInterface& o, _OxID item, T* out) {
    long raw = 0;
    const OxError rc = o.GetValue(item, &raw);
    if (done(rc) && out != nullptr) {
        *out = static_cast<T>(raw + 1);
    }
    return rc;
}

}  // namespace

signed char QORAMonitorInterface::SupportedSignalFormat() { return Supported(kSignalFormat); }
// A null output is allowed; the call then only tells whether the item can be read.
OxError QORAMonitorInterface::GetSignalFormat(OxCtrlSignalFormat* format) {
    return getPlusOne(*this, kSignalFormat, format);
}
OxError QORAMonitorInterface::SetSignalFormat(OxCtrlSignalFormat format) {
    // Format 1 is sent as 0. There is no range check here, so a format of 0 would go out as -1.
    return SetValue(kSignalFormat, static_cast<long>(format) - 1, 0);
}

signed char QORAMonitorInterface::SupportedRangeExtension() { return Supported(kRangeExtension); }
OxError QORAMonitorInterface::GetRangeExtension(OxCtrlRangeExtension* value) {
    return getPlusOne(*this, kRangeExtension, value);
}
// Written only when it changes.
OxError QORAMonitorInterface::SetRangeExtension(OxCtrlRangeExtension value) {
    OxCtrlRangeExtension current = 0;
    const OxError rc = GetRangeExtension(&current);
    // A failed read ends the call too, so nothing is written unless the present value is known.
    // When the value already matches, the read's own return code is the result.
    if (!done(rc) || current == value) {
        return rc;
    }
    return SetValue(kRangeExtension, static_cast<long>(value) - 1, 0);
}

signed char QORAMonitorInterface::SupportedRangeExtensionSetting() { return Supported(kRangeExtensionSetting); }
OxError QORAMonitorInterface::GetRangeExtensionSetting(OxCtrlRangeExtensionRange* value) {
    // Shares the offset of one with the range extension itself: raw 0 reads as 1.
    return getPlusOne(*this, kRangeExtensionSetting, value);
}
OxError QORAMonitorInterface::SetRangeExtensionSetting(OxCtrlRangeExtensionRange value) {
    return SetValue(kRangeExtensionSetting, static_cast<long>(value) - 1, 0);
}

signed char QORAMonitorInterface::SupportedXYZFormat() { return Supported(kXYZFormat); }
// Reads only positive values as on, so a negative raw value counts as off, where getSwitch would
// call it on.
OxError QORAMonitorInterface::GetXYZFormat(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kXYZFormat, &value);
    if (done(rc) && on != nullptr) {
        *on = value > 0 ? 1 : 0;
    }
    return rc;
}
OxError QORAMonitorInterface::SetXYZFormat(signed char on) { return SetValue(kXYZFormat, on ? 1 : 0, 0); }

signed char QORAMonitorInterface::SupportedCompatibilityMode() { return Supported(kCompatibilityMode); }
// Only a raw value of 1 is on; 2 or more reads as off.
OxError QORAMonitorInterface::GetCompatibilityMode(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kCompatibilityMode, &value);
    if (done(rc) && on != nullptr) {
        *on = value == 1 ? 1 : 0;
    }
    return rc;
}
OxError QORAMonitorInterface::SetCompatibilityMode(signed char on) {
    return SetValue(kCompatibilityMode, on ? 1 : 0, 0);
}

// Both files must pass the size check, because SetCompatibilityModeWithFile writes to both. The
// backup is not queried if the main file fails.
signed char QORAMonitorInterface::SupportedCompatibilityModeWithFile() {
    unsigned int size = 0, count = 0;
    return done(FSGetFileSizeWithCheckSize(kCompatibilityFile, &size, &count, 1, 1)) &&
                   done(FSGetFileSizeWithCheckSize(kCompatibilityBackup, &size, &count, 1, 1))
               ? 1 : 0;
}

// Reads the main file alone and never consults the backup. A byte of 0 means on, and every other
// value, not just 1, means off.
OxError QORAMonitorInterface::GetCompatibilityModeWithFile(signed char* on) {
    unsigned char byte = 0;
    const OxError rc = FSGetFileData(kCompatibilityFile, 0, &byte, 1);
    if (done(rc) && on != nullptr) {
        *on = byte == 0 ? 1 : 0;
    }
    return rc;
}

// The file keeps the inverse of the setting; the backup follows only a good first write.
OxError QORAMonitorInterface::SetCompatibilityModeWithFile(signed char on) {
    // Inverted on the way out: any nonzero argument is stored as 0, and 0 is stored as 1.
    const unsigned char byte = on ? 0 : 1;
    const OxError rc = FSSetFileData(kCompatibilityFile, 0, &byte, 1);
    if (!done(rc)) {
        return rc;
    }
    // If this second write fails, the caller gets its error although the main file already holds
    // the new setting.
    return FSSetFileData(kCompatibilityBackup, 0, &byte, 1);
}

// Needs both a listed model and an item the monitor supports. The name is tested first, so other
// models are never asked about the item.
signed char QORAMonitorInterface::SupportedDPHPDControl(std::string const& product) {
    std::string model = product;
    const size_t dash = model.find('-');
    // Everything from the first dash on is cut, so "ZE123-A" is compared as "ZE123". A name that
    // starts with a dash is left whole and matches none of the models.
    if (dash != std::string::npos && dash != 0) {
        model.erase(dash);
    }
    if (model != "ZE123" && model != "ZE105" && model != "ZE107") {
        return 0;
    }
    return Supported(kDisplayPort) ? 1 : 0;
}

// The flag sits in the first two bytes of the four-byte item, read with the low byte first; bit 14
// is therefore in the second byte.
OxError QORAMonitorInterface::GetDPHPDControl(signed char* on) {
    unsigned char b[4] = {};
    const OxError rc = GetData(kDisplayPort, b, sizeof b);
    if (done(rc) && on != nullptr) {
        *on = (lebytes_to_uint16(b) & kHPDBit) ? 1 : 0;
    }
    return rc;
}

// The item is read, one bit is changed and all four bytes are written back. Without the read, the
// version bit in the same word and the last two bytes would be overwritten with zeros.
OxError QORAMonitorInterface::SetDPHPDControl(signed char on) {
    unsigned char b[4] = {};
    const OxError rc = GetData(kDisplayPort, b, sizeof b);
    if (!done(rc)) {
        return rc;
    }
    unsigned short word = lebytes_to_uint16(b);
    // Word 0x8001 becomes 0xC001 when switched on, and 0xC001 returns to 0x8001 when switched off.
    word = static_cast<unsigned short>(on ? (word | kHPDBit) : (word & ~kHPDBit));
    write_lebytes_uint16(b, word);
    return SetData(kDisplayPort, b, sizeof b, 0);
}

// Tells apart only two versions, given as 0 or 1, from the top bit of the word that
// SetDPHPDControl also rewrites. FSGetDPVersion takes its answer from a file instead.
OxError QORAMonitorInterface::ZQGetDPVersion(OxCtrlDPVersion* version) {
    unsigned char b[4] = {};
    const OxError rc = GetData(kDisplayPort, b, sizeof b);
    if (done(rc) && version != nullptr) {
        *version = (lebytes_to_uint16(b) & kDPVersionBit) ? 1 : 0;
    }
    return rc;
}

signed char QORAMonitorInterface::FSSupportedDPVersion() {
    unsigned int size = 0, count = 0;
    // The file must be found and also have a nonzero size and record count, since FSGetDPVersion
    // reads a byte from its first record.
    return done(FSGetFileSize(kDPVersionFile, &size, &count)) && size != 0 && count != 0 ? 1 : 0;
}

OxError QORAMonitorInterface::FSGetDPVersion(OxCtrlDPVersion* version) {
    unsigned char byte = 0;
    const OxError rc = FSGetFileData(kDPVersionFile, 0, &byte, 1);
    // The stored byte is passed on unchanged, so values beyond 0 and 1 can come back here.
    if (done(rc) && version != nullptr) {
        *version = byte;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedDDCCISetting() { return Supported(kDDCCI); }

// Derives the kind from the item's maximum, not from its current value.
OxError QORAMonitorInterface::GetDDCCISettingKind(OxCtrlDDCCISettingKind* kind) {
    long max = 0;
    const OxError rc = GetFixedData(kDDCCI, &max, nullptr, nullptr, nullptr);
    if (!done(rc)) {
        return rc;
    }
    OxCtrlDDCCISettingKind k = 0;
    switch (max) {
        case 1: k = 0; break;
        case 2: k = 1; break;
        case 255: k = 2; break;
        // A maximum of zero or less counts as a failed answer, while a positive one outside the
        // list, such as 3, is a kind the library does not handle.
        default: return max <= 0 ? oxc::kFailed : oxc::kNotSupported;
    }
    if (kind != nullptr) {
        *kind = k;
    }
    return rc;
}

// Joins the kind and the raw value into one number, so it takes two queries and either one can
// fail the call. The kind fills the upper 16 bits: kind 1 with value 2 gives 65538, or 0x10002.
OxError QORAMonitorInterface::GetDDCCISetting(OxCtrlDDCCISetting* setting) {
    long value = 0;
    OxError rc = GetValue(kDDCCI, &value);
    if (!done(rc)) {
        return rc;
    }
    OxCtrlDDCCISettingKind kind = 0;
    rc = GetDDCCISettingKind(&kind);
    if (!done(rc)) {
        return rc;
    }
    if (setting != nullptr) {
        *setting = static_cast<OxCtrlDDCCISetting>(kind * 65536 + value);
    }
    return rc;
}

// A setting whose upper half names another kind than the monitor's is refused unsent.
OxError QORAMonitorInterface::SetDDCCISetting(OxCtrlDDCCISetting setting) {
    OxCtrlDDCCISettingKind kind = 0;
    const OxError rc = GetDDCCISettingKind(&kind);
    if (!done(rc)) {
        return rc;
    }
    // On a monitor of kind 1, 0x10002 passes and is sent as 2, while a bare 2 has an upper half of
    // 0 and is refused.
    if ((setting >> 16) != kind) {
        return oxc::kBadArgument;
    }
    return SetValue(kDDCCI, setting & 0xFFFF, 0);
}

signed char QORAMonitorInterface::SupportedHDCPAuthenticationStatus() { return Supported(kHDCPStatus); }
OxError QORAMonitorInterface::GetHDCPAuthenticationStatus(OxCtrlHDCPAuthenticationStatus* status) {
    if (status == nullptr) {
        return oxc::kBadArgument;
    }
    return GetValueAs(kHDCPStatus, status);
}

signed char QORAMonitorInterface::SupportedSyncSignalEnable() { return Supported(kSyncSignal); }
OxError QORAMonitorInterface::GetSyncSignalEnable(signed char* on) { return getSwitch(*this, kSyncSignal, on); }
OxError QORAMonitorInterface::SetSyncSignalEnable(signed char on) { return SetValue(kSyncSignal, on ? 1 : 0, 0); }

signed char QORAMonitorInterface::SupportedBlueOnly() { return Supported(kBlueOnly); }
OxError QORAMonitorInterface::GetBlueOnlyEnable(signed char* on) { return getSwitch(*this, kBlueOnly, on); }
OxError QORAMonitorInterface::SetBlueOnlyEnable(signed char on) { return SetValue(kBlueOnly, on ? 1 : 0, 0); }

signed char QORAMonitorInterface::SupportedBlackInsertion() { return Supported(kBlackInsertion); }
// Keeps the low byte of the raw value as a signed number, so a raw 200 comes back as -56.
OxError QORAMonitorInterface::GetBlackInsertion(signed char* value) {
    long raw = 0;
    const OxError rc = GetValue(kBlackInsertion, &raw);
    if (done(rc) && value != nullptr) {
        *value = static_cast<signed char>(raw & 0xFF);
    }
    return rc;
}
OxError QORAMonitorInterface::SetBlackInsertion(signed char value) {
    // The cast to unsigned undoes the getter's sign: -56 is sent as 200, not as a negative value.
    return SetValue(kBlackInsertion, static_cast<unsigned char>(value), 0);
}

signed char QORAMonitorInterface::SupportedPseudoInterlace() { return Supported(kPseudoInterlace); }
// Only a raw value of 1 reads as on, and the setter sends 1 for any nonzero argument.
OxError QORAMonitorInterface::GetPseudoInterlace(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kPseudoInterlace, &value);
    if (done(rc) && on != nullptr) {
        *on = value == 1 ? 1 : 0;
    }
    return rc;
}
OxError QORAMonitorInterface::SetPseudoInterlace(signed char on) {
    return SetValue(kPseudoInterlace, on ? 1 : 0, 0);
}
