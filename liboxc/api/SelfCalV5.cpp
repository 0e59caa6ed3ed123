// Releasing the self-calibration V5 objects: the only way a handle is freed. No monitor and no
// lock is needed; a null handle is ignored.
#include "calibration/SelfCalV5Objects.h"
#include "oxctrl.h"

extern "C" OXCTRL_API OxError OxCtrlReleaseSelfCalTargetV5(OxCtrlSelfCalTargetV5* target) {
    delete target;
    return 0;
}

extern "C" OXCTRL_API OxError OxCtrlReleaseSelfCalResultV5(OxCtrlSelfCalResultV5* result) {
    delete result;
    return 0;
}

extern "C" OXCTRL_API OxError OxCtrlReleaseSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5* setting) {
    delete setting;
    return 0;
}
