// Monitor control functions that not every build of the monitor control library exports.
// They are bound weakly: where the library lacks one, its address is null and the wrapper
// answers as a monitor without the feature would.
#pragma once

#include <oxctrl.h>

extern "C" {
__attribute__((weak, visibility("default"))) signed char OxCtrlSupportedSelfCalibrationV5(
    const char* serial, const char* product);
__attribute__((weak, visibility("default"))) OxError OxCtrlGetCurrentCalibrationFC(
    const char* serial, const char* product, OxCtrlLumaform* mode);
__attribute__((weak, visibility("default"))) OxError OxCtrlGetNativeLUTBitDepth(
    const char* serial, const char* product, OxCtrlBitDepth* depth);
}

namespace hg {
namespace fleetlink {
namespace device {

inline bool SupportedSelfCalibrationV5(const char* serial, const char* product) {
    return OxCtrlSupportedSelfCalibrationV5 != nullptr &&
           OxCtrlSupportedSelfCalibrationV5(serial, product) != 0;
}

inline OxError GetCurrentCalibrationFC(const char* serial, const char* product,
                                       OxCtrlLumaform* mode) {
    return OxCtrlGetCurrentCalibrationFC != nullptr
               ? OxCtrlGetCurrentCalibrationFC(serial, product, mode)
               : OXC_ERR_NOT_IMPLEMENTED;
}

inline OxError GetNativeLUTBitDepth(const char* serial, const char* product,
                                    OxCtrlBitDepth* depth) {
    return OxCtrlGetNativeLUTBitDepth != nullptr
               ? OxCtrlGetNativeLUTBitDepth(serial, product, depth)
               : OXC_ERR_NOT_IMPLEMENTED;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
