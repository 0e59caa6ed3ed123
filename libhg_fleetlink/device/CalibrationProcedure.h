// What the self-calibration procedures of every monitor kind share: the marks a target carries
// through one cycle, the out-codes a procedure leaves for its command, the addressing of the
// calibration colour modes and the standard mode, and the waits around colour-mode switches.
#pragma once

#include <cstdint>

#include <oxctrl.h>

namespace hg {
namespace fleetlink {
namespace device {
namespace procedure {

// Target IDs: written by the pre-process into every target it prepares, by the post-process
// into a target it has taken over, and by the cancel into every calibration target.
constexpr unsigned short kTargetPrepared = 61000;
constexpr unsigned short kTargetAccepted = 60000;
constexpr unsigned short kTargetCancelled = 62000;

// Out-codes (0: nothing to say); the command reports a non-zero one as "HGNetError".
constexpr unsigned int kOutNone = 0;
constexpr unsigned int kOutNotPostProcessed = 70001;  // a prepared target ran but was never taken over
constexpr unsigned int kOutCancelled = 70002;         // a target carries 60000 (cancelled at the monitor)
constexpr unsigned int kOutNothingPending = 70004;    // the standard-mode result has status 0
constexpr unsigned int kOutNotAccepted = 70005;       // a calibration mode's target is not 60000
constexpr unsigned int kOutPoweredOff = 70100;        // added by the command after a failure

// Result status (first field of a result): 0 ran without error, 0xFFFF never ran since reset,
// anything else the monitor's error code.
constexpr unsigned int kResultNotRun = 0xFFFF;

// Calibration colour modes are the Lumaform codes 28, 29 and 30; the self index -1 addresses
// the standard mode. Byte code - 28 of the 16 enable flags belongs to calibration mode code,
// byte 15 to the standard mode.
constexpr OxCtrlLumaform kFirstCalibrationMode = 28;
constexpr OxCtrlLumaform kLastCalibrationMode = 30;
constexpr int kStandardModeSelfIndex = -1;
constexpr unsigned int kEnableFlagCount = 16;
constexpr unsigned int kStandardModeEnableFlag = 15;

inline bool IsCalibrationMode(OxCtrlLumaform code) {
    return code >= kFirstCalibrationMode && code <= kLastCalibrationMode;
}

// Waits, in microseconds of the agent's Sleeper: after every colour-mode or flavour switch
// inside a procedure, and before a post-process.
constexpr unsigned int kAfterModeSwitchMicros = 500000;
constexpr unsigned int kBeforePostProcessMicros = 1000000;

}  // namespace procedure
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
