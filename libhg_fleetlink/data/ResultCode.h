// The result that a remote command reports to the management server (CommandResult).
#pragma once

#include <cstdint>

namespace hg {
namespace fleetlink {

enum ResultCode : uint32_t {
    ResultCodeSuccess = 0,                        // the command was carried out
    ResultCodeOxError = 0x40000001,               // a monitor operation failed ("OxError" item)
    ResultCodeNotExecuted = 0x40000002,           // self-calibration has not run yet
    ResultCodeSelfCalibrationError = 0x40000003,  // the monitor reports a self-calibration error
    ResultCodeCancelled = 0x40000004,        // the self-calibration was cancelled at the monitor
    ResultCodeNothingToCancel = 0x40000005,  // a cancel found nothing to cancel
    ResultCodeEmptyCALData = 0x40000006,     // the monitor's CAL data text was empty
};

}  // namespace fleetlink
}  // namespace hg
