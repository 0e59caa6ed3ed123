// The one monitor model with a built-in sensor but neither self-calibration nor
// self-correction: it has no self-calibration result to report.
#pragma once

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControlUnsupportSelf : public MonitorControl {
public:
    MonitorControlUnsupportSelf(const std::string& serial, const std::string& model);
    ~MonitorControlUnsupportSelf() override;

    std::string monitorType() const override;
    // Always 0x80000000; the result is left as it was.
    OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) override;
};

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
