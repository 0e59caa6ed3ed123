// Colour-sensor monitors of a fixed model list that have neither self-calibration nor
// self-correction. The self-calibration clock, state, lock and results are answered here
// without asking the monitor; the post-process applies the server's colour-mode settings and
// the key lock, and the colour-mode results report the standard modes with their profiles.
#pragma once

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControlCSFlat : public MonitorControl {
public:
    MonitorControlCSFlat(const std::string& serial, const std::string& model);
    ~MonitorControlCSFlat() override;

    std::string monitorType() const override;
    OxError setSelfCalibrationClockTimeNow() override;
    OxError getSelfCalibrationStatus(bool* running) override;
    using MonitorControl::getSelfCalibrationStatus;
    OxError lockSelfCalibration() override;
    OxError unlockSelfCalibration() override;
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
