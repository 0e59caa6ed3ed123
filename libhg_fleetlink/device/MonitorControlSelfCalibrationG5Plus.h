// Monitors that calibrate themselves with several self indexes per calibration colour mode and
// without a mode list: the pre-process writes the server's target into self index 1 of each
// calibration mode, the post-process takes the monitor's result over from index 1 into index 0,
// and the status and results are read from index 0 and the standard-mode slot.
#pragma once

#include <string>

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

namespace procedure {
class TakenOverTargets;
}

class MonitorControlSelfCalibrationG5Plus : public MonitorControl {
public:
    MonitorControlSelfCalibrationG5Plus(const std::string& serial, const std::string& model);
    ~MonitorControlSelfCalibrationG5Plus() override;

    std::string monitorType() const override;
    OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) override;
    OxError executePreProcess(data::RemoteCommand::Response* command,
                              unsigned int* outCode) override;
    OxError executePostProcess(data::RemoteCommand::Response* command) override;
    OxError executeCancelProcess(data::RemoteCommand::Response* command,
                                 unsigned int* outCode) override;
    OxError getStandardModeSelfCalibrationStatus(ResultCode* result, unsigned int* errorCode,
                                                 unsigned int* outCode) override;
    OxError getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                     const hg::CorrelationInfo& correlation,
                                     hg::CalibrationModeResult& result,
                                     unsigned int* outCode) override;
    // With all false: whether some target of the calibration modes carries the ID; with all
    // true: whether every one does (also when the monitor reports no self index). Any failing
    // read answers false.
    bool existsTargetWithIndex(unsigned int targetId, bool all) override;

private:
    const char* s() const { return serial.value.c_str(); }
    const char* m() const { return model.value.c_str(); }
    void takeOver(OxCtrlLumaform lumaform, procedure::TakenOverTargets& takenOver);
};

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
