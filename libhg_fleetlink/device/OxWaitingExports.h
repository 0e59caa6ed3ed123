// Monitor control functions the agent calls that the monitor control library does not export
// yet. They are declared weak: while the library lacks one, its address is null and the
// agent's call answers as a monitor without the feature would (OxWaiting* below). Once the
// library exports them this header goes and the calls bind directly.
#pragma once

#include <stdint.h>

#include <oxctrl.h>

// Value types that come with these functions: HLG system gamma 0 to 5 (1.0 to 1.5) and the
// Limited109 setting.
typedef int32_t OxCtrlHLGSystemGamma;
typedef int32_t OxCtrlLimited109Setting;

extern "C" {
OXCTRL_API signed char OxCtrlSupportedClipping(const char* serial, const char* product)
    __attribute__((weak));
OXCTRL_API OxError OxCtrlSetClipping(const char* serial, const char* product, signed char value)
    __attribute__((weak));
OXCTRL_API signed char OxCtrlSupportedLimited109Setting(const char* serial, const char* product)
    __attribute__((weak));
OXCTRL_API OxError OxCtrlSetLimited109Setting(const char* serial, const char* product,
                                              OxCtrlLimited109Setting setting)
    __attribute__((weak));
OXCTRL_API signed char OxCtrlSupportedHLGSystemGammaClipping(const char* serial,
                                                             const char* product)
    __attribute__((weak));
OXCTRL_API OxError OxCtrlSetHLGSystemGammaClipping(const char* serial, const char* product,
                                                   signed char value) __attribute__((weak));
OXCTRL_API OxError OxCtrlSetHLGSystemGamma(const char* serial, const char* product,
                                           OxCtrlHLGSystemGamma value) __attribute__((weak));
OXCTRL_API OxError OxCtrlSetHLGSystemGammaEnable(const char* serial, const char* product,
                                                 signed char value) __attribute__((weak));
OXCTRL_API OxError OxCtrlSetGlowsteer(const char* serial, const char* product, signed char value)
    __attribute__((weak));
OXCTRL_API unsigned int OxCtrlGetSelfTargetCount(const char* serial, const char* product)
    __attribute__((weak));
OXCTRL_API OxError OxCtrlGetCalibrationExecutionTimeForG5(const char* serial, const char* product,
                                                          int selfIndex, unsigned long* value)
    __attribute__((weak));
}

namespace hg {
namespace fleetlink {
namespace device {

// Calls f when the library has it; otherwise the answer of a monitor without the feature.
template <typename R, typename... P, typename... A>
R OxWaiting(R (*f)(P...), R missing, A... args) {
    return f ? f(args...) : missing;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
