// Flavours of the facade.
#include "core/QORAMonitor.h"

using oxc::dispatch::firstDone;

// Flavours: a few models write them through their files, with the mode counts.
OxError QORAMonitor::OxSetFlavor(OxCtrlFlavor flavour) {
    static const char* const fileModels[] = {"ZA117", "ZA126", "ZC102", "ZC104", "ZA118", "ZA127"};
    bool viaFiles = false;
    for (const char* model : fileModels) viaFiles = viaFiles || product_ == model;
    if (!viaFiles) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetFlavor(flavour); });
    }
    unsigned int modes = 0;
    if (profile_) profile_->GetTagNumModes(&modes);
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        const unsigned int calibrationModes = modeProfile_ ? modeProfile_->GetNumModesOfCalFlavor() : 0;
        return o.SetFlavorUsingFileSystem(flavour, modes, calibrationModes);
    });
}
