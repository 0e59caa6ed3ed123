// Monitors whose self-calibration data travels as the monitor control library's V5 objects
// (target, result, result setting). Their calibration data is addressed by self target index:
// the target of a colour mode has the mode's index, the standard mode's target index -1; an
// enable mask says which targets take part, a pairing table which mode each target belongs to.
#pragma once

#include <string>
#include <vector>

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControlSelfCalibrationSelfV5 : public MonitorControl {
public:
    MonitorControlSelfCalibrationSelfV5(const std::string& serial, const std::string& model);

    std::string monitorType() const override;
    OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) override;
    OxError executePreProcess(data::RemoteCommand::Response* command,
                              unsigned int* detail) override;
    OxError executePostProcess(data::RemoteCommand::Response* command) override;
    OxError executeCancelProcess(data::RemoteCommand::Response* command,
                                 unsigned int* detail) override;
    using MonitorControl::getSelfCalibrationStatus;
    OxError getSelfCalibrationStatus(ResultCode* result, unsigned int* errorCode,
                                     unsigned int* outCode) override;
    OxError getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                     const hg::CorrelationInfo& correlation,
                                     hg::CalibrationModeResult& result,
                                     unsigned int* outCode) override;
    // With all false: whether any target carries the ID; with all true: whether every target
    // does (true on a monitor without targets).
    bool existsTargetWithIndex(unsigned int targetId, bool all) override;

    struct HeldObjects;

private:
    void appendCalibrationMode(unsigned int index, hg::CalibrationModeResultObject& entry,
                               const hg::CorrelationInfo& correlation,
                               const hg::ColorModeSettingsObject& setting,
                               hg::CalibrationModeResult& result, unsigned int* outCode,
                               HeldObjects& held);
};

// The enable mask has a flag for targets 0 to 9 and one for the standard mode (position 10);
// a colour-mode position from 10 on has no flag of its own and counts as disabled, so that it
// never reaches the standard mode's flag.
constexpr unsigned int kSelfV5TargetFlags = 10;
constexpr unsigned int kSelfV5StandardFlag = 10;

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
