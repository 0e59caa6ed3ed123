// Power and power saving: the power switch (item 0x4A), the power-save state (0x9D) and the
// power-save setting (0xFF010054); older monitors keep "power saving off" as bit 5 of the flag
// word, which the members fall back to when the dedicated item does not answer.
#include <string>
#include <vector>

#include "core/Utility.h"
#include "logic/BlockTransfer.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kFlagWord = 0x01;
constexpr _OxID kPower = 0x4A;
constexpr _OxID kPowerSaveState = 0x9D;
constexpr _OxID kPowerSaveSetting = 0xFF010054;
constexpr _OxID kAutoSettings = 0xFF010057;
constexpr _OxID kAutoSettingsV2 = 0xFF010078;
// A set bit means off, so the members that use it turn the value round: on is written as 0, and a
// 1 read back becomes off.
constexpr int kPowerSaveOffBit = 5;
// The block members index up to b[7], so this minimum must not drop below 8.
constexpr unsigned long kAutoSettingsMinSize = 8;

// These models keep the 9-byte form's threshold high byte first.
bool bigEndianThreshold(const char* product) {
    // A null product is allowed and is replaced before the helper sees it. The comparison is
    // exact, case included, so names added here must have the form the helper returns.
    const std::string model = GetProductNameTrimmedExtension(product != nullptr ? product : "");
    return model == "ZE106" || model == "ZE108";
}

}  // namespace

OxError QORAMonitorInterface::SupportedPower(signed char* supported) {
    return SupportedPowerItemOrFlagWord(kPower, supported);
}

// The power slot's support question for `item`; the flag word answers when the item does not.
OxError QORAMonitorInterface::SupportedPowerItemOrFlagWord(_OxID item, signed char* supported) {
    signed char flag = 0;
    const OxError rc = SupportedPower(item, &flag);
    // Success alone is not enough: an item that answers with no also goes on to the flag word.
    if (done(rc) && flag) {
        if (supported != nullptr) *supported = flag;
        return rc;
    }
    signed char word = 0;
    // From here on the flag word's answer and code replace those of the item, even when the item's
    // call had failed.
    const OxError wordRc = GetFixedData(kFlagWord, nullptr, nullptr, &word, nullptr);
    if (supported != nullptr) *supported = word;
    return wordRc;
}

OxError QORAMonitorInterface::GetPower(signed char* on) {
    return GetPower(kPower, on);
}

OxError QORAMonitorInterface::SetPower(signed char on) {
    return SetPower(kPower, on);
}

OxError QORAMonitorInterface::SupportedPowerSaveState(signed char* supported) {
    return SupportedPowerSaveState(kPowerSaveState, supported);
}

OxError QORAMonitorInterface::GetPowerSaveState(signed char* state) {
    return GetPowerSaveState(kPowerSaveState, state);
}

signed char QORAMonitorInterface::SupportedPowerSaveSetting() {
    // Either source is enough, which fits the getter and setter below, as they can work through
    // both.
    return Supported(kPowerSaveSetting) ? 1 : SupportedFlag01();
}

OxError QORAMonitorInterface::GetPowerSaveSetting(signed char* on) {
    long raw = 0;
    const OxError rc = GetValue(kPowerSaveSetting, &raw);
    if (done(rc)) {
        // Raw 1 alone is on; a raw 2, which the V2 members allow, reads as 0 here.
        if (on != nullptr) *on = raw == 1 ? 1 : 0;
        return rc;
    }
    // When neither source is reported, the first read's error goes back and the flag word is not
    // asked.
    if (!SupportedPowerSaveSetting()) {
        return rc;
    }
    signed char off = 0;
    const OxError wordRc = GetFlag01(kPowerSaveOffBit, &off);
    if (done(wordRc) && on != nullptr) *on = off ? 0 : 1;
    return wordRc;
}

OxError QORAMonitorInterface::SetPowerSaveSetting(signed char on) {
    const OxError rc = SetValue(kPowerSaveSetting, on != 0 ? 1 : 0, 0);
    // Any failure leads to the flag word, here without a support question first. The first error
    // is dropped and the caller gets the flag word's result.
    if (done(rc)) {
        return rc;
    }
    return SetFlag01(kPowerSaveOffBit, on == 0 ? 1 : 0);
}

signed char QORAMonitorInterface::SupportedPowerSaveSettingV2() {
    long max = 0;
    signed char supported = 0;
    // The result can be ignored because max and supported start at 0, so a lookup that stores
    // nothing gives the answer no.
    GetFixedData(kPowerSaveSetting, &max, nullptr, &supported, nullptr);
    // A maximum of 2 marks the form with the values 0, 1 and 2. A monitor with a maximum of 1, or
    // with the flag word alone, gives 0 here although SupportedPowerSaveSetting may give 1.
    return supported && max == 2 ? 1 : 0;
}

OxError QORAMonitorInterface::GetPowerSaveSettingV2(OxCtrlPowerSaveSettingV2* value) {
    long raw = 0;
    const OxError rc = GetValue(kPowerSaveSetting, &raw);
    if (done(rc)) {
        if (value != nullptr) *value = static_cast<OxCtrlPowerSaveSettingV2>(raw);
        return rc;
    }
    signed char off = 0;
    // The fallback has one bit to offer, so only 0 or 1 can come from it, never 2. Unlike
    // GetPowerSaveSetting, it is tried without asking for support.
    const OxError wordRc = GetFlag01(kPowerSaveOffBit, &off);
    if (done(wordRc) && value != nullptr) *value = off ? 0 : 1;
    return wordRc;
}

OxError QORAMonitorInterface::SetPowerSaveSettingV2(OxCtrlPowerSaveSettingV2 value) {
    const OxError rc = SetValue(kPowerSaveSetting, static_cast<long>(value), 0);
    // One bit cannot express 2, so for that value the item's error is final. For 0 the bit is then
    // set, and for 1 it is cleared.
    if (done(rc) || value == 2) {
        return rc;
    }
    return SetFlag01(kPowerSaveOffBit, value == 0 ? 1 : 0);
}

signed char QORAMonitorInterface::SupportedAutoGreenGlanceSettings() {
    return Supported(kAutoSettings);
}

OxError QORAMonitorInterface::GetAutoGreenGlanceSettings(OxCtrlAutoGreenGlanceSettings* settings,
                                                         char const* product) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kAutoSettings, &size, kAutoSettingsMinSize);
    if (!done(rc)) return rc;
    std::vector<unsigned char> b;
    rc = oxc::block::read(*this, kAutoSettings, b, size);
    // With settings null a call still shows whether the block can be read, but not whether its
    // length is one of the two known layouts.
    if (!done(rc) || settings == nullptr) return rc;
    settings->field1 = b[0];
    settings->field2 = b[1];
    settings->field3 = b[2];
    settings->field4 = b[3];
    settings->field5 = b[4];
    // The first five bytes are alike in both layouts. field6 then takes one byte or two, which
    // moves field7 and field8 along by one.
    if (size == 8) {
        settings->field6 = b[5];
        settings->field7 = b[6];
        settings->field8 = b[7] == 1 ? 1 : 0;
    } else if (size == 9) {
        // The order matters: bytes 0x01 0x2C are 300 with the high byte first, but 11265 with the
        // low byte first.
        settings->field6 = bigEndianThreshold(product) ? static_cast<uint16_t>(b[5] << 8 | b[6])
                                                       : lebytes_to_uint16(&b[5]);
        settings->field7 = b[7];
        settings->field8 = b[8] == 1 ? 1 : 0;
    } else {
        // Fields 1 to 5 are already filled by now, so after this code the struct must not be used.
        return oxc::kNotSupported;
    }
    return rc;
}

OxError QORAMonitorInterface::SetAutoGreenGlanceSettings(OxCtrlAutoGreenGlanceSettings const& s,
                                                         char const* product) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kAutoSettings, &size, kAutoSettingsMinSize);
    if (!done(rc)) return rc;
    std::vector<unsigned char> b(size, 0);
    b[0] = static_cast<unsigned char>(s.field1);
    b[1] = static_cast<unsigned char>(s.field2);
    b[2] = static_cast<unsigned char>(s.field3);
    b[3] = static_cast<unsigned char>(s.field4);
    b[4] = static_cast<unsigned char>(s.field5);
    if (size == 8) {
        b[5] = static_cast<unsigned char>(s.field6);
    } else if (size == 9) {
        // The choice must agree with GetAutoGreenGlanceSettings and rest on the same product, or
        // the threshold would come back with its bytes swapped. 300 goes out as 0x01 0x2C here and
        // as 0x2C 0x01 in the other branch.
        if (bigEndianThreshold(product)) {
            b[5] = static_cast<unsigned char>(s.field6 >> 8);
            b[6] = static_cast<unsigned char>(s.field6);
        } else {
            write_lebytes_uint16(&b[5], s.field6);
        }
    }
    return oxc::block::write(*this, kAutoSettings, std::move(b));
}

OxError QORAMonitorInterface::GetAutoGreenGlanceAmbientLightRange(unsigned int* upper,
                                                                  unsigned int* lower) {
    unsigned long size = 0;
    const OxError rc = GetFixedData(kAutoSettings, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) return rc;
    if (lower != nullptr) *lower = 0;
    // The lower end is 0 in both layouts and is already stored, so a caller who wants it alone
    // gets success whatever the length.
    if (upper == nullptr) return rc;
    // The range follows from the width of field6, one byte in the 8-byte layout and two in the
    // 9-byte one. Only the length is asked for; the block itself is not read.
    if (size == 8) {
        *upper = 255;
    } else if (size == 9) {
        *upper = 65535;
    } else {
        return oxc::kNotSupported;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedAutoGreenGlanceSettingsV2() {
    return Supported(kAutoSettingsV2);
}

OxError QORAMonitorInterface::GetAutoGreenGlanceSettingsV2(OxCtrlAutoGreenGlanceSettingsV2* s) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kAutoSettingsV2, &size, kAutoSettingsMinSize);
    if (!done(rc)) return rc;
    std::vector<unsigned char> b;
    rc = oxc::block::read(*this, kAutoSettingsV2, b, size);
    // The layout is a byte, a word, a byte and two words, low byte first, 8 bytes in all. The
    // braces fill members in their order of declaration, so reordering the struct would silently
    // move values.
    if (done(rc) && s != nullptr) {
        *s = {b[0], lebytes_to_uint16(&b[1]), b[3], lebytes_to_uint16(&b[4]),
              lebytes_to_uint16(&b[6])};
    }
    return rc;
}

OxError QORAMonitorInterface::SetAutoGreenGlanceSettingsV2(OxCtrlAutoGreenGlanceSettingsV2 const& s) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kAutoSettingsV2, &size, kAutoSettingsMinSize);
    if (!done(rc)) return rc;
    std::vector<unsigned char> b(size, 0);
    b[0] = static_cast<unsigned char>(s.field1);
    // The offsets must match those in the getter: field2 takes bytes 1 and 2, field3 byte 3, and
    // field4 bytes 4 and 5.
    write_lebytes_uint16(&b[1], s.field2);
    b[3] = static_cast<unsigned char>(s.field3);
    write_lebytes_uint16(&b[4], s.field4);
    return oxc::block::write(*this, kAutoSettingsV2, std::move(b));
}
