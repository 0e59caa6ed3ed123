// Stopping the report channel waits, like a release, until no report is being delivered and no
// other call runs: a report thread still inside a callback must not see its monitor change.
#include "api/Dispatch.h"

extern "C" OXCTRL_API OxError OxCtrlStopReport(const char* serial, const char* product) {
    // A thread that holds a monitor would wait for its own hold to end: refused, as every
    // release on such a thread is.
    if (oxc::api::ThisThreadHoldsMonitor()) {
        return oxc::kFailed;
    }
    try {
        qora_oxc::ReleaseProcessing release(oxc::api::MonitorCountForRelease);
        return oxc::api::CallMethod<OxError>(oxc::kFailed, serial, product,
                                             [](QORAMonitor& m) { return m.OxStopReport(); });
    } catch (...) {
        return oxc::kFailed;
    }
}
