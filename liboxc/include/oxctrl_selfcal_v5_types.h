/* Self-calibration V5 objects: a target, the result of the last run and the monitor settings the
 * run produced, handed out as opaque handles. A handle returned by a create or read function
 * belongs to the caller, who frees it with the matching release function
 * (OxCtrlReleaseSelfCalTargetV5, OxCtrlReleaseSelfCalResultV5,
 * OxCtrlReleaseSelfCalResultSettingV5) and only with it. Properties are read and changed through
 * the accessor functions, which answer 0x80000007 for a property the monitor cannot carry. */
#ifndef OXCTRL_SELFCAL_V5_TYPES_H
#define OXCTRL_SELFCAL_V5_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OxCtrlSelfCalTargetV5 OxCtrlSelfCalTargetV5;
typedef struct OxCtrlSelfCalResultV5 OxCtrlSelfCalResultV5;
typedef struct OxCtrlSelfCalResultSettingV5 OxCtrlSelfCalResultSettingV5;

/* Property questions asked of a monitor. 0 names the record's Limited109 property
 * (Limited109Optimization of a target, the four Limited109 colours of a result, Limited109Setting
 * of a result setting); no other value is answered with yes. */
typedef int32_t OxCtrlSelfCalTargetV5Property;
typedef int32_t OxCtrlSelfCalResultV5Property;
typedef int32_t OxCtrlSelfCalResultSettingV5Property;
#define OXC_SELFCAL_V5_PROPERTY_LIMITED109 0

#ifdef __cplusplus
}
#endif

#endif
