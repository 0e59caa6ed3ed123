// RC self-compensation tone data: full scale 0xFFFF, and the half form where the profile says
// the monitor keeps only the even points.
#include "core/QORAMonitor.h"

using oxc::dispatch::firstDone;

namespace {
constexpr unsigned int kToneDataScale = 0xFFFF;
}

OxError QORAMonitor::OxGetRCSelfCompensationToneData(double (*red)[256], double (*green)[256], double (*blue)[256]) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        const signed char half = profile_ && profile_->IsSelfCompensationToneDataReducedFormat() ? 1 : 0;
        return o.GetRCSelfCompensationToneData(red, green, blue, kToneDataScale, half);
    });
}

OxError QORAMonitor::OxSetRCSelfCompensationToneData(const double (*red)[256], const double (*green)[256],
                                                     const double (*blue)[256]) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        const signed char half = profile_ && profile_->IsSelfCompensationToneDataReducedFormat() ? 1 : 0;
        return o.SetRCSelfCompensationToneData(red, green, blue, kToneDataScale, half);
    });
}
