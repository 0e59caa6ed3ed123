// Automatic input selection: item 0x9A through the power slots; the older monitors keep
// "automatic input off" as bit 4 of the flag word.
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kFlagWord = 0x01;
constexpr _OxID kInputAuto = 0x9A;
constexpr int kInputAutoOffBit = 4;

}  // namespace

OxError QORAMonitorInterface::SupportedInputAuto(signed char* supported) {
    signed char flag = 0;
    const OxError rc = SupportedPower(kInputAuto, &flag);
    if (done(rc) && flag) {
        if (supported != nullptr) *supported = flag;
        return rc;
    }
    signed char word = 0;
    const OxError wordRc = GetFixedData(kFlagWord, nullptr, nullptr, &word, nullptr);
    if (supported != nullptr) *supported = word;
    return wordRc;
}

OxError QORAMonitorInterface::GetInputAuto(signed char* on) {
    const OxError rc = GetPower(kInputAuto, on);
    if (done(rc)) {
        return rc;
    }
    signed char off = 0;
    const OxError wordRc = GetFlag01(kInputAutoOffBit, &off);
    if (done(wordRc) && on != nullptr) *on = off ? 0 : 1;
    return wordRc;
}

OxError QORAMonitorInterface::SetInputAuto(signed char on) {
    const OxError rc = SetPower(kInputAuto, on);
    if (done(rc)) {
        return rc;
    }
    return SetFlag01(kInputAutoOffBit, on == 0 ? 1 : 0);
}
