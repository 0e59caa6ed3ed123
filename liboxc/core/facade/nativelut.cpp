// The native depth of the monitor's LUT: the bits of the LUT maximum level in the capability
// profile (0xFFF is a 12-bit LUT, 0x3FF a 10-bit one).
#include "core/QORAMonitor.h"

OxError QORAMonitor::OxGetNativeLUTBitDepth(OxCtrlBitDepth* depth) {
    if (depth == nullptr) {
        return oxc::kBadArgument;
    }
    if (!profile_) {
        return oxc::kFailed;
    }
    const unsigned int bits = profile_->GetLUTMaxValueBitCount();
    if (bits == 0) {
        *depth = -1;
        return oxc::kNotSupported;
    }
    *depth = static_cast<OxCtrlBitDepth>(bits);
    return oxc::kOk;
}
