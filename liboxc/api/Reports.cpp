// Stopping the report channel waits, like a release, until no report is being delivered and no
// other call runs: a report thread still inside a callback must not see its monitor change.
#include "api/Dispatch.h"

extern "C" OXCTRL_API OxError OxCtrlStopReport(const char* serial, const char* product) {
    try {
        qora_oxc::ReleaseProcessing release(oxc::api::MonitorCountForRelease);
        return oxc::api::CallMethod<OxError>(oxc::kFailed, serial, product,
                                             [](QORAMonitor& m) { return m.OxStopReport(); });
    } catch (...) {
        return oxc::kFailed;
    }
}
