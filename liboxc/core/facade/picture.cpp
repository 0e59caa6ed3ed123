// Picture settings of the facade.
#include "core/QORAMonitor.h"

using oxc::negative;

// ---- Gamma selection ---------------------------------------------------------------------------

// First success over the objects; with none, a plain failure rather than the last object's code.
OxError QORAMonitor::OxSupportedGamma(signed char* flag) {
    for (QORAMonitorInterface* object : interfaces_) {
        const OxError rc = object->SupportedGamma(flag);
        if (!negative(rc)) {
            return rc;
        }
    }
    return oxc::kFailed;
}
