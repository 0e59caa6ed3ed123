// Virtual keys cross the interface as bit numbers; the profile and the monitor use masks.

#include "api/Dispatch.h"

extern "C" OXCTRL_API OxError OxCtrlEnumVirtualKey(const char* serial, const char* product,
                                                   unsigned long index, OxCtrlVirtualKey* key) {
    _OXPROFILE_VIRTUALKEY mask = 0;
    const OxError rc = oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxEnumVirtualKey(index, &mask);
    });
    if (rc != oxc::kFailed && key != nullptr) {
        for (int bit = 0; bit < 32; ++bit) {
            if (mask & (1u << bit)) *key = bit;
        }
    }
    return rc;
}

extern "C" OXCTRL_API OxError OxCtrlSetVirtualKey(const char* serial, const char* product,
                                                  OxCtrlVirtualKey key) {
    // A number outside 0 to 31 names no key: its mask is 0, which no profile lists.
    const _OXPROFILE_VIRTUALKEY mask = key >= 0 && key < 32 ? 1u << key : 0;
    return oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product,
                                       [&](QORAMonitor& m) { return m.OxSetVirtualKey(mask); });
}
