// Self-correction monitors with a colour-mode list: colour modes by index, one self-correction
// target per colour mode and one for the standard mode. The post-process applies the
// server's colour-mode settings, resets the targets and pairs them; pre-process and cancel
// are not supported.
#pragma once

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControlSelfCorrectionG5PlusFlat : public MonitorControl {
public:
    MonitorControlSelfCorrectionG5PlusFlat(const std::string& serial, const std::string& model);
    ~MonitorControlSelfCorrectionG5PlusFlat() override;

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
