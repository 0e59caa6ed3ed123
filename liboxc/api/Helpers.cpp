// Helpers for a caller that prepares 3D LUTs without a monitor: the levels of the standard
// grids and the resampling between grids; and the two-point basis gradient, which this
// connection does not carry.
#include "api/MonitorManager.h"
#include "core/Interpolate3DLUT.h"
#include "core/OxResult.h"
#include "core/Utility.h"
#include "oxctrl.h"

extern "C" {

OXCTRL_API OxError OxCtrlHelperGetStandardGridLevels(unsigned short count, unsigned short* levels) {
    const std::vector<uint16_t> list = GetSpecific3DLUTGridLevels(count);
    if (list.empty() || levels == nullptr) return oxc::kFailed;
    for (size_t i = 0; i < list.size(); ++i) levels[i] = list[i];
    return oxc::kOk;
}

// Bad input (see Interpolate3DLUT) leaves the destination as it was; the function has no
// result to report it with.
OXCTRL_API void OxCtrlHelperInterpolate3DLUT(const OXC_3DLUT_VALUE_DIRECT* source,
                                             const unsigned short* sourceLevels,
                                             unsigned short sourceCount,
                                             OXC_3DLUT_VALUE_DIRECT* destination,
                                             const unsigned short* destinationLevels,
                                             unsigned short destinationCount) {
    try {
        Interpolate3DLUT(source, sourceLevels, sourceCount, destination, destinationLevels,
                         destinationCount);
    } catch (...) {
    }
}

OXCTRL_API signed char OxCtrlSupported2PtGlostrBasisGrad(const char*, const char*) {
    try {
        oxc::api::MapLock map;
    } catch (...) {
    }
    return 0;
}

OXCTRL_API OxError OxCtrlGetRange2PtGlostrBasisGrad(const char*, const char*, void*, void*) {
    return oxc::kNotImplemented;
}

OXCTRL_API OxError OxCtrlGet2PtGlostrBasisGrad(const char*, const char*, void*) {
    return oxc::kNotImplemented;
}

OXCTRL_API OxError OxCtrlSet2PtGlostrBasisGrad(const char*, const char*, void*) {
    return oxc::kNotImplemented;
}

}  // extern "C"
