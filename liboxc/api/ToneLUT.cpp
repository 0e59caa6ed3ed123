// Tone LUT exports whose member takes more than the export's own parameters: the monitor's
// serial and product travel on to the member, and the LUT-kind query hands back a flag.

#include "api/Dispatch.h"

extern "C" OXCTRL_API signed char OxCtrlSupportedLUT(const char* serial, const char* product,
                                                     OxCtrlLUTKind kind) {
    signed char flag = 0;
    oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product,
                                [&](QORAMonitor& m) { return m.OxSupportedLUT(&flag, kind); });
    return flag;
}

extern "C" OXCTRL_API OxError OxCtrlGetLUT(const char* serial, const char* product,
                                           OxCtrlLUTKind kind, double (*lut)[256], signed char flag) {
    return oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxGetLUT(serial, product, kind, lut, flag);
    });
}

extern "C" OXCTRL_API OxError OxCtrlSetLUT(const char* serial, const char* product,
                                           OxCtrlLUTKind kind, const double (*lut)[256],
                                           signed char flag) {
    return oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxSetLUT(serial, product, kind, lut, flag);
    });
}
