// Self-correction monitors without a colour-mode list: the colour modes are Lumaform codes and
// the calibration modes 28 to 30 keep five self-correction targets each. The post-process
// applies the server's colour-mode settings and resets the targets; pre-process and cancel
// are not supported.
#pragma once

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControlSelfCorrectionG5Plus : public MonitorControl {
public:
    MonitorControlSelfCorrectionG5Plus(const std::string& serial, const std::string& model);
    ~MonitorControlSelfCorrectionG5Plus() override;

    std::string monitorType() const override;
    OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) override;
    OxError executePostProcess(data::RemoteCommand::Response* command) override;
    OxError getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                     const hg::CorrelationInfo& correlation,
                                     hg::CalibrationModeResult& result,
                                     unsigned int* outCode) override;
};

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
