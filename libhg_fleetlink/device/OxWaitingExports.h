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
// The self-calibration V5 objects: opaque handles that the caller releases.
typedef struct OxCtrlSelfCalTargetV5 OxCtrlSelfCalTargetV5;
// Both structs stay incomplete, so the agent can only pass pointers to them. Two distinct types
// let the compiler reject a target handed to a result setting function.
typedef struct OxCtrlSelfCalResultSettingV5 OxCtrlSelfCalResultSettingV5;

extern "C" {
// Each function is weak by itself, so one being present says nothing about the next. A direct call
// to an absent one would jump to a null address; go through OxWaiting, with a zero signed char as
// the answer for a missing feature.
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
// Takes the code, not the gamma: 2 stands for 1.2. The sentinel kNoHLGSystemGamma is no code for
// this call; it means switching off through OxCtrlSetHLGSystemGammaEnable.
OXCTRL_API OxError OxCtrlSetHLGSystemGamma(const char* serial, const char* product,
                                           OxCtrlHLGSystemGamma value) __attribute__((weak));
OXCTRL_API OxError OxCtrlSetHLGSystemGammaEnable(const char* serial, const char* product,
                                                 signed char value) __attribute__((weak));
OXCTRL_API OxError OxCtrlSetGlowsteer(const char* serial, const char* product, signed char value)
    __attribute__((weak));
// Answers a count rather than a result code, so it needs OxWaiting with a missing value such as
// 0u. The 0x80000007 of OxWaitingCall would read here as 2147483655 targets.
OXCTRL_API unsigned int OxCtrlGetSelfTargetCount(const char* serial, const char* product)
    __attribute__((weak));
OXCTRL_API unsigned int OxCtrlGetSelfCalLUTSize(const char* serial, const char* product)
    __attribute__((weak));

// Shorthand for the self-calibration V5 block only; it is undefined again below so that it does
// not reach the files that include this header.
#define OXC_WAITING __attribute__((weak))
// The handle returned is the caller's to give back with OxCtrlReleaseSelfCalTargetV5. When called
// through OxWaiting, the missing value must be a null pointer cast to this handle type, and the
// caller must test for null before using any setter.
OXCTRL_API OxCtrlSelfCalTargetV5* OxCtrlGetCurrentSelfCalTargetV5(const char* serial,
                                                                  const char* product) OXC_WAITING;
OXCTRL_API OxError OxCtrlReleaseSelfCalTargetV5(OxCtrlSelfCalTargetV5* target) OXC_WAITING;
// While the function is absent nothing is written to value, as with the other getters here, so
// initialise the variable before the call. It must be a short, not an int.
OXCTRL_API OxError OxCtrlSelfCalTargetV5GetIDInt16(OxCtrlSelfCalTargetV5* target,
                                                   short* value) OXC_WAITING;
// Reads into a single char although the matching setter takes an int, so the variable of one
// cannot be passed by address to the other.
OXCTRL_API OxError OxCtrlSelfCalTargetV5GetLimited109Optimization(OxCtrlSelfCalTargetV5* target,
                                                                  char* value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetLuminance(OxCtrlSelfCalTargetV5* target,
                                                     double value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetBlackLuminance(OxCtrlSelfCalTargetV5* target,
                                                          double value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetColorTemperature(OxCtrlSelfCalTargetV5* target,
                                                            int value) OXC_WAITING;
// The white point goes in as a colour passed by value, as do the three primaries below, so the
// caller's variable need not outlive the call.
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetWhite(OxCtrlSelfCalTargetV5* target,
                                                 colour value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetColorGamut(OxCtrlSelfCalTargetV5* target,
                                                      int value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetRed(OxCtrlSelfCalTargetV5* target,
                                               colour value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetGreen(OxCtrlSelfCalTargetV5* target,
                                                 colour value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetBlue(OxCtrlSelfCalTargetV5* target,
                                                colour value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetGamutClipping(OxCtrlSelfCalTargetV5* target,
                                                         int value) OXC_WAITING;
// Takes the gamma itself as a double, such as 2.2, whereas OxCtrlSelfCalTargetV5SetGammaIndex
// takes an integer index; the compiler would convert silently if the two were swapped.
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetGammaValue(OxCtrlSelfCalTargetV5* target,
                                                      double value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetGammaIndex(OxCtrlSelfCalTargetV5* target,
                                                      int value) OXC_WAITING;
// A single array with its length: count is a number of doubles, not of bytes.
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetLUTValue(OxCtrlSelfCalTargetV5* target,
                                                    const double* values,
                                                    unsigned int count) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetHLGSystemGamma(OxCtrlSelfCalTargetV5* target,
                                                          int value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetHLGClipping(OxCtrlSelfCalTargetV5* target,
                                                       int value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetCalPriority(OxCtrlSelfCalTargetV5* target,
                                                       int value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalTargetV5SetLimited109Optimization(OxCtrlSelfCalTargetV5* target,
                                                                  int value) OXC_WAITING;
// A second kind of handle with its own release function, independent of the target's; an operation
// that reads both has to release both, on its failure paths too.
OXCTRL_API OxCtrlSelfCalResultSettingV5* OxCtrlGetCurrentSelfCalResultSettingV5(
    const char* serial, const char* product) OXC_WAITING;
OXCTRL_API OxError OxCtrlReleaseSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5* setting)
    OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetBrightness(OxCtrlSelfCalResultSettingV5* setting,
                                                             int* value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetContrast(OxCtrlSelfCalResultSettingV5* setting,
                                                           int* value) OXC_WAITING;
// The signature carries no length, so the size of the matrix buffer is an agreement that the
// compiler does not check; the same goes for the emulation matrix.
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetGainMatrix(OxCtrlSelfCalResultSettingV5* setting,
                                                             double* matrix) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetEmulationMatrix(
    OxCtrlSelfCalResultSettingV5* setting, double* matrix) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetHLGSystemGamma(
    OxCtrlSelfCalResultSettingV5* setting, int* value) OXC_WAITING;
// Writes one char, while the HLG system gamma getter above writes an int; keep the variable types
// apart.
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetHLGClipping(OxCtrlSelfCalResultSettingV5* setting,
                                                              char* value) OXC_WAITING;
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetLimited109Setting(
    OxCtrlSelfCalResultSettingV5* setting, int* value) OXC_WAITING;
// The one count is shared by the three output arrays, so allocate red, green and blue with equal
// lengths.
OXCTRL_API OxError OxCtrlSelfCalResultSettingV5GetLUT(OxCtrlSelfCalResultSettingV5* setting,
                                                      double* red, double* green, double* blue,
                                                      unsigned int count) OXC_WAITING;
#undef OXC_WAITING
// The result goes to an unsigned long, whose width depends on the platform: 8 bytes on 64-bit
// Linux and macOS, 4 on Windows. Pass the address of exactly that type, not of a fixed 32-bit
// variable.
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
    // R is deduced from both f and missing, so their types must match exactly: a plain 0 for a
    // signed char function or a bare nullptr for a handle does not compile. The arguments are
    // evaluated even when f is null, but then go unused.
    return f ? f(args...) : missing;
}

// An OxError call: 0x80000007, a monitor without the feature, while the library lacks it.
template <typename... P, typename... A>
OxError OxWaitingCall(OxError (*f)(P...), A... args) {
    // The cast gives missing the same type as the function's return, as the deduction in OxWaiting
    // requires. The code equals kOxNotSupported and does not count as done, so a call wrapped in
    // HG_OX_CHECK throws when the function is absent; an operation that may go on without the
    // feature must look at the code itself.
    return OxWaiting(f, static_cast<OxError>(0x80000007u), args...);
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
