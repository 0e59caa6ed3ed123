// The self-calibration V5 objects behind the opaque handles: each carries the values of its
// record (with one support byte per property, fixed when the object is made) and is freed only
// through its virtual destructor, by the release functions of the interface.
#ifndef OXC_CALIBRATION_SELFCALV5OBJECTS_H
#define OXC_CALIBRATION_SELFCALV5OBJECTS_H

#include "calibration/codec/v5_wire.h"
#include "oxctrl_selfcal_v5_types.h"

struct OxCtrlSelfCalTargetV5 {
    using Values = qora_oxc::SelfCalTargetV5Values;
    virtual ~OxCtrlSelfCalTargetV5() = default;
    Values v;
};

struct OxCtrlSelfCalResultV5 {
    using Values = qora_oxc::SelfCalResultV5Values;
    virtual ~OxCtrlSelfCalResultV5() = default;
    Values v;
};

struct OxCtrlSelfCalResultSettingV5 {
    using Values = qora_oxc::SelfCalResultSettingV5Values;
    virtual ~OxCtrlSelfCalResultSettingV5() = default;
    Values v;
};

#endif
