// The self-QC calibration shares the self-calibration state: the entry reads it through the
// self-calibration member and hands it on only after a read that passed.

#include "api/Dispatch.h"

extern "C" OXCTRL_API OxError OxCtrlGetSelfQCCalState(const char* serial, const char* product,
                                                      OxCtrlSelfCalibrationState* state) {
    // Nothing to hand the state to: refused before the monitor is asked.
    if (state == nullptr) {
        return oxc::kBadArgument;
    }
    OxCtrlSelfCalibrationState value = 0;
    const OxError rc = oxc::api::Dispatch<OxError>(
        oxc::kFailed, serial, product,
        [&](QORAMonitor& m) { return m.OxGetSelfCalibrationState(&value); });
    if (oxc::done(rc)) {
        *state = value;
    }
    return rc;
}
