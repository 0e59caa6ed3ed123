// Power and power saving: the power switch (item 0x4A), the power-save state (0x9D) and the
// power-save setting (0xFF010054); older monitors keep "power saving off" as bit 5 of the flag
// word, which the members fall back to when the dedicated item does not answer.
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kFlagWord = 0x01;
constexpr _OxID kPower = 0x4A;
constexpr _OxID kPowerSaveState = 0x9D;
constexpr _OxID kPowerSaveSetting = 0xFF010054;
constexpr int kPowerSaveOffBit = 5;

}  // namespace

OxError QORAMonitorInterface::SupportedPower(signed char* supported) {
    return SupportedPowerItemOrFlagWord(kPower, supported);
}

// The power slot's support question for `item`; the flag word answers when the item does not.
OxError QORAMonitorInterface::SupportedPowerItemOrFlagWord(_OxID item, signed char* supported) {
    signed char flag = 0;
    const OxError rc = SupportedPower(item, &flag);
    if (done(rc) && flag) {
        if (supported != nullptr) *supported = flag;
        return rc;
    }
    signed char word = 0;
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
    return Supported(kPowerSaveSetting) ? 1 : SupportedFlag01();
}

OxError QORAMonitorInterface::GetPowerSaveSetting(signed char* on) {
    long raw = 0;
    const OxError rc = GetValue(kPowerSaveSetting, &raw);
    if (done(rc)) {
        if (on != nullptr) *on = raw == 1 ? 1 : 0;
        return rc;
    }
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
    if (done(rc)) {
        return rc;
    }
    return SetFlag01(kPowerSaveOffBit, on == 0 ? 1 : 0);
}
