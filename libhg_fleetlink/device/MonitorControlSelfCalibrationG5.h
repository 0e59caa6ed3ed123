// Monitors with self-calibration, one self index per colour mode and no mode list: the three
// calibration colour modes (Lumaform codes 28 to 30) each own one self-calibration target and
// result beside the standard mode's (self index -1). The procedures here prepare, take over,
// cancel and report that self-calibration.
#pragma once

#include <string>
#include <vector>

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControlSelfCalibrationG5 : public MonitorControl {
public:
    MonitorControlSelfCalibrationG5(const std::string& serial, const std::string& model);
    ~MonitorControlSelfCalibrationG5() override;

    std::string monitorType() const override;
    // The results of the three calibration modes, then the standard mode's; a result time
    // that is no calendar date gives an empty date.
    OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) override;
    // Targets marked 61000, results reset to "not run", enable flags and schedule written.
    OxError executePreProcess(data::RemoteCommand::Response* command,
                              unsigned int* outCode) override;
    // Accepts the prepared targets (re-marked 60000), names the modes, applies the parameter
    // settings, hides the unavailable modes and writes schedule, enable flag and key lock.
    OxError executePostProcess(data::RemoteCommand::Response* command) override;
    // Re-marks the calibration targets 62000 and switches the schedule off.
    OxError executeCancelProcess(data::RemoteCommand::Response* command,
                                 unsigned int* outCode) override;
    OxError getStandardModeSelfCalibrationStatus(ResultCode* statusCode, unsigned int* errorCode,
                                                 unsigned int* outCode) override;
    OxError getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                     const hg::CorrelationInfo& correlation,
                                     hg::CalibrationModeResult& result,
                                     unsigned int* outCode) override;
    // With all false: whether any calibration mode's target carries the ID; with all true:
    // whether every one does. A failing monitor call answers false.
    bool existsTargetWithIndex(unsigned int targetId, bool all) override;

    // Completes white's X, Z from its luminance and x, y, and each primary's X, Y, Z from the
    // share of white that its chromaticity gives it.
    static void calclateSelfCalibrationResultXYZ(OxCtrlSelfCalibrationResultV4& result);
};

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
