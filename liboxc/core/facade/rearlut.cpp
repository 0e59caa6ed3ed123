// Rear LUTs and the LUT-A data of the facade: the profile says whether the panel is
// monochrome (one curve) and gives the scale of the LUT-A words.
#include "core/QORAMonitor.h"

using oxc::dispatch::firstDone;

// The first interface that is done answers. The mono flag is worked out inside the lambda from the
// profile; with no profile it is 0, so the panel counts as a colour one. The count goes through
// unchecked.
OxError QORAMonitor::OxGetRearLUTDirectWithROM(unsigned int* red, unsigned int* green,
                                               unsigned int* blue, unsigned int count) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        const signed char mono = profile_ && profile_->IsMonochromePanel() ? 1 : 0;
        return o.GetRearLUTDirectWithROM(red, green, blue, count, mono);
    });
}

// Takes the mono flag the same way as the read, so both directions agree on the curve layout for
// one profile.
OxError QORAMonitor::OxSetRearLUTDirectWithROM(const unsigned int* red, const unsigned int* green,
                                               const unsigned int* blue, unsigned int count) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        const signed char mono = profile_ && profile_->IsMonochromePanel() ? 1 : 0;
        return o.SetRearLUTDirectWithROM(red, green, blue, count, mono);
    });
}

// Answered from the profile alone, with no interface asked; without a profile the call fails and
// value is not written.
OxError QORAMonitor::OxGetMaxRearLUTDirectColor(unsigned int* value) {
    return profile_ ? profile_->GetRearGammaMaxColor(value) : oxc::kFailed;
}

OxError QORAMonitor::OxGetMaxRearLUTDirectMono(unsigned int* value) {
    return profile_ ? profile_->GetRearGammaMaxMono(value) : oxc::kFailed;
}

// The LUT maximum level has to be known before an interface is asked, because it is passed along
// with the three curves. A missing profile ends the call with kFailed.
OxError QORAMonitor::OxGetLUTAData(double (*red)[256], double (*green)[256], double (*blue)[256]) {
    unsigned long maximum = 0;
    if (!profile_) return oxc::kFailed;
    const OxError rc = profile_->GetTagLUTMaxLevel(&maximum);
    // Any nonzero code from the profile is returned unchanged, so no interface runs without a
    // level.
    if (rc != 0) return rc;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetLUTAData(red, green, blue, maximum); });
}

// Uses the same profile level as OxGetLUTAData, so values read and then written back are handled
// with one scale.
OxError QORAMonitor::OxSetLUTAData(const double (*red)[256], const double (*green)[256],
                                   const double (*blue)[256]) {
    unsigned long maximum = 0;
    if (!profile_) return oxc::kFailed;
    const OxError rc = profile_->GetTagLUTMaxLevel(&maximum);
    if (rc != 0) return rc;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetLUTAData(red, green, blue, maximum); });
}
