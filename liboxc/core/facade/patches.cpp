// Colour patches and markers of the facade: the patch generation query where only 1 counts,
// patches fed with the model's wait and the profile's bit depth, the calibration window told
// whether the panel is monochrome, and the centre cross marker gated by the profile.
#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;

signed char QORAMonitor::OxSupportedColorPatchGeneration() {
    for (QORAMonitorInterface* o : interfaces_) {
        // Any answer other than exactly 1, even another nonzero one, counts as no and moves the
        // search to the next object.
        if (o->SupportedColorPatchGeneration() == 1) {
            return 1;
        }
    }
    return 0;
}

OxError QORAMonitor::OxShowColorPatch(OxCtrlColorPatch patch) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        // Without a profile the object is told a depth of 0.
        const unsigned int depth = profile_ ? static_cast<unsigned int>(profile_->GetColorPatchBitDepth()) : 0;
        return o.ShowColorPatch(patch, depth, oxc::dispatch::GetTCWait(product_));
    });
}

OxError QORAMonitor::OxShowColorPatchFixed(OxCtrlColorPatchFixed patch) {
    const unsigned int depth = profile_ ? static_cast<unsigned int>(profile_->GetColorPatchBitDepth()) : 0;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.ShowColorPatchFixed(patch, depth); });
}

OxError QORAMonitor::OxGetColorPatchBitDepth(OxCtrlBitDepth* depth) {
    // -1 stands for "no depth known". It reaches the caller as well as deciding the return code,
    // so a failing call still overwrites *depth.
    OxCtrlBitDepth d = -1;
    if (oxc::dispatch::firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedColorPatchFixed(); })) {
        const int profileDepth = profile_ ? profile_->GetColorPatchBitDepth() : 0;
        // A profile depth of 0 means none is given. That ends in -1 and kFailed; it does not fall
        // back to the 8 bits of the other branch.
        d = profileDepth != 0 ? profileDepth : -1;
    } else {
        d = OxSupportedColorPatchGeneration() ? 8 : -1;
    }
    if (depth != nullptr) {
        *depth = d;
    }
    return d == -1 ? oxc::kFailed : oxc::kOk;
}

OxError QORAMonitor::OxGetIFSCalibrationWindow(OxCtrlIFSCalibrationWindow* window) {
    // A missing profile counts as a panel that is not monochrome. The setter below derives the
    // flag in the same way, so both directions agree on it.
    const bool mono = profile_ && profile_->IsMonochromePanel();
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetIFSCalibrationWindow(window, mono); });
}

OxError QORAMonitor::OxSetIFSCalibrationWindow(OxCtrlIFSCalibrationWindow window) {
    const bool mono = profile_ && profile_->IsMonochromePanel();
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetIFSCalibrationWindow(window, mono); });
}

signed char QORAMonitor::OxSupportedCenterCrossMarker() {
    // Without a profile the marker counts as unsupported. Show and hide both ask this first and
    // return kNotSupported without reaching an object.
    return profile_ && profile_->supportsSPTestPatternCenterCross() ? 1 : 0;
}

OxError QORAMonitor::OxShowCenterCrossMarker() {
    if (!OxSupportedCenterCrossMarker()) {
        return oxc::kNotSupported;
    }
    return firstDone(interfaces_, [](QORAMonitorInterface& o) { return o.ShowCenterCrossMarker(); });
}

OxError QORAMonitor::OxHideCenterCrossMarker() {
    if (!OxSupportedCenterCrossMarker()) {
        return oxc::kNotSupported;
    }
    return firstDone(interfaces_, [](QORAMonitorInterface& o) { return o.HideCenterCrossMarker(); });
}
