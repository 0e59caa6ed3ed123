// Brightness and contrast as raw steps or as fractions of the item's maximum, and the range
// questions whose answer the generated shapes cannot express.
#include "api/Dispatch.h"

using oxc::api::Dispatch;

namespace {

// Both out pointers go into one member call, and the callers below pass a local for the half they
// were not asked for. The caller's own pointer is handed on as given.
OxError getScaled(const char* serial, const char* product, double* fraction, unsigned long* step,
                  bool contrast) {
    return Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return contrast ? m.OxGetContrast(fraction, step) : m.OxGetBrightness(fraction, step);
    });
}

// byStep travels with both values: the step entries pass 1 and a fraction of 0.0, the percentage
// entries pass 0 and a step of 0. The flag and the filler zero must be changed together.
OxError setScaled(const char* serial, const char* product, double fraction, unsigned long step,
                  signed char byStep, bool contrast) {
    return Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return contrast ? m.OxSetContrast(fraction, step, byStep)
                        : m.OxSetBrightness(fraction, step, byStep);
    });
}

}  // namespace

extern "C" {

// The flag as the member left it: a monitor whose red and green gain answer still reads as
// having gain when the blue request fails.
OXCTRL_API signed char OxCtrlSupportedGain(const char* serial, const char* product) {
    // Starting from 0 makes the answer no whenever the member is not reached or leaves the flag
    // alone. The result code is dropped, so a caller cannot tell an error from a plain no.
    signed char flag = 0;
    Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxGetFixedDataGain(&flag, nullptr, nullptr);
    });
    return flag;
}

OXCTRL_API signed char OxCtrlSupportedContrast(const char* serial, const char* product) {
    signed char flag = 0;
    const OxError rc = Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxGetFixedDataContrast(&flag, nullptr, nullptr, nullptr);
    });
    // A negative result wins over the flag here, unlike in OxCtrlSupportedGain, so a flag set
    // before a failure is not reported.
    return oxc::negative(rc) ? 0 : flag;
}

OXCTRL_API OxError OxCtrlGetRangeContrastForStep(const char* serial, const char* product,
                                                 long* maximum, long* minimum, long* defaultStep) {
    signed char flag = 0;
    const OxError rc = Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxGetFixedDataContrast(&flag, maximum, minimum, defaultStep);
    });
    // The flag decides, not the result: while it is 0 even a failed call answers kNotSupported,
    // and once it is set the call's own result comes back, failures included.
    return flag ? rc : oxc::kNotSupported;
}

OXCTRL_API OxError OxCtrlGetBrightnessForStep(const char* serial, const char* product,
                                              unsigned long* step) {
    double fraction = 0;
    return getScaled(serial, product, &fraction, step, false);
}

OXCTRL_API OxError OxCtrlGetBrightnessForPercentage(const char* serial, const char* product,
                                                    double* fraction) {
    // Takes the step that the shared call also asks for; it is dropped on return.
    unsigned long step = 0;
    return getScaled(serial, product, fraction, &step, false);
}

OXCTRL_API OxError OxCtrlGetContrastForStep(const char* serial, const char* product,
                                            unsigned long* step) {
    double fraction = 0;
    return getScaled(serial, product, &fraction, step, true);
}

OXCTRL_API OxError OxCtrlGetContrastForPercentage(const char* serial, const char* product,
                                                  double* fraction) {
    unsigned long step = 0;
    return getScaled(serial, product, fraction, &step, true);
}

OXCTRL_API OxError OxCtrlSetBrightnessForStep(const char* serial, const char* product,
                                              unsigned long step) {
    return setScaled(serial, product, 0.0, step, 1, false);
}

OXCTRL_API OxError OxCtrlSetBrightnessForPercentage(const char* serial, const char* product,
                                                    double fraction) {
    // The fraction is neither clamped nor rounded at this level.
    return setScaled(serial, product, fraction, 0, 0, false);
}

OXCTRL_API OxError OxCtrlSetContrastForStep(const char* serial, const char* product,
                                            unsigned long step) {
    // The closing true is what sends this to OxSetContrast; the 1 and the 0.0 are the same as for
    // a brightness step.
    return setScaled(serial, product, 0.0, step, 1, true);
}

OXCTRL_API OxError OxCtrlSetContrastForPercentage(const char* serial, const char* product,
                                                  double fraction) {
    return setScaled(serial, product, fraction, 0, 0, true);
}

}  // extern "C"
