// The server's self-calibration targets and schedules in the monitor's record forms, and the
// per-target enable mask.
#pragma once

#include <cstdint>
#include <vector>

#include <hg/SelfCalibrationSchedule.h>
#include <hg/TargetSetting.h>
#include <oxctrl.h>

#include <oxctrl.h>

namespace hg {
namespace fleetlink {
namespace device {

OxCtrlSelfCalibrationTargetV3 TargetV3WithTargetSetting(const hg::TargetSetting& target);
// Fills a V5 target object property by property; the first property the monitor refuses ends
// it with its code, a LUT of another length than 256 or 1024, failing its check or absent
// with 0x80000001. Properties set before a failure stay set.
OxError TargetV5WithTargetSetting(const hg::TargetSetting& target, OxCtrlSelfCalTargetV5* object);
OxCtrlSelfCalibrationSchedule ScheduleWithSelfCalibrationSchedule(
    const hg::SelfCalibrationSchedule& schedule);
OxCtrlSelfCalibrationScheduleV2 ScheduleWithSelfCalibrationScheduleV2(
    const hg::SelfCalibrationSchedule& schedule);
// Targets 0 to 9 on bits 0 to 9, target 10 on bit 15; only flags that are exactly 1 count.
uint16_t CreateSelfTargetEnableFlagsCombination(const std::vector<signed char>& flags);
// Sets flags[i] = 1 for every target whose bit is set (flags holds 11 entries); clear bits
// leave their flag as it was.
void GetTargetEnablesSettingWithSelfTargetEnableFlagsCombination(unsigned short mask,
                                                                 signed char* flags);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
