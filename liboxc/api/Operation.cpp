// Entries written by hand among the operation and range entries: the monitor mutex answers a
// truth value, reset and save hand the facade the monitor key again, and the audio-volume range
// checks its pointers before it looks for the monitor.
#include "api/Dispatch.h"

using oxc::api::Dispatch;

namespace {

// The byte the member leaves, or 0 for any negative result (the warning included).
template <typename Member>
signed char mutexFlag(const char* serial, const char* product, Member member) {
    signed char flag = 0;
    const OxError rc = Dispatch<OxError>(oxc::kFailed, serial, product,
                                         [&](QORAMonitor& m) { return member(m, &flag); });
    return oxc::negative(rc) ? 0 : flag;
}

}  // namespace

extern "C" {

OXCTRL_API signed char OxCtrlGetMonitorMutex(const char* serial, const char* product, signed char wait) {
    return mutexFlag(serial, product,
                     [&](QORAMonitor& m, signed char* flag) { return m.OxGetMonitorMutex(flag, wait); });
}

OXCTRL_API signed char OxCtrlReleaseMonitorMutex(const char* serial, const char* product, signed char wait) {
    return mutexFlag(serial, product,
                     [&](QORAMonitor& m, signed char* flag) { return m.OxReleaseMonitorMutex(flag, wait); });
}

OXCTRL_API OxError OxCtrlEachReset(const char* serial, const char* product, OxCtrlResetKind kind) {
    return Dispatch<OxError>(oxc::kFailed, serial, product,
                             [&](QORAMonitor& m) { return m.OxEachReset(serial, product, kind); });
}

OXCTRL_API OxError OxCtrlCurrentSave(const char* serial, const char* product, OxCtrlSaveUsage usage,
                                     unsigned short value) {
    return Dispatch<OxError>(oxc::kFailed, serial, product,
                             [&](QORAMonitor& m) { return m.OxCurrentSave(serial, product, usage, value); });
}

OXCTRL_API OxError OxCtrlGetRangeAudioVolume(const char* serial, const char* product, unsigned long* maximum,
                                             unsigned long* minimum) {
    if (maximum == nullptr || minimum == nullptr) {
        return oxc::kBadArgument;
    }
    signed char supported = 0;
    const OxError rc = Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxGetFixedDataAudioVolume(&supported, maximum, minimum);
    });
    if (oxc::negative(rc)) return oxc::kFailed;
    return supported ? rc : oxc::kNotSupported;
}

}  // extern "C"
