// Self-calibration of the numbered-mode monitors: the targets are addressed by self-target
// index (target n belongs to colour mode n, -1 is the standard mode's) and tied to the colour
// modes through the monitor's pairing table, which stays empty while the monitor calibrates.
#pragma once

#include <string>

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

namespace procedure {
class TakenOverTargets;
}

class MonitorControlSelfCalibrationG5PlusFlat : public MonitorControl {
public:
    MonitorControlSelfCalibrationG5PlusFlat(const std::string& serial, const std::string& model);
    ~MonitorControlSelfCalibrationG5PlusFlat() override;

    std::string monitorType() const override;
    // With all false: whether any target carries the ID; with all true: whether every one
    // does (true for a monitor without targets). A failing monitor call answers false.
    bool existsTargetWithIndex(unsigned int targetId, bool all) override;

    OxError executePreProcess(data::RemoteCommand::Response* request,
                              unsigned int* outCode) override;
    OxError executePostProcess(data::RemoteCommand::Response* request) override;
    OxError executeCancelProcess(data::RemoteCommand::Response* request,
                                 unsigned int* outCode) override;

    OxError getStandardModeSelfCalibrationStatus(ResultCode* code, unsigned int* errorCode,
                                                 unsigned int* outCode) override;
    OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) override;
    OxError getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                     const hg::CorrelationInfo& correlation,
                                     hg::CalibrationModeResult& result,
                                     unsigned int* outCode) override;

private:
    const char* s() const { return serial.value.c_str(); }
    const char* p() const { return model.value.c_str(); }
    void runPostProcess(data::RemoteCommand::Response* request,
                        procedure::TakenOverTargets& takenOver);
    void appendCalibrationMode(unsigned int index, const hg::ColorModeSettingsObject& entry,
                               const hg::CorrelationInfo& correlation,
                               hg::CalibrationModeResult& result, unsigned int* outCode);
    void appendStandardMode(unsigned int index, const hg::MonitorConfiguration& configuration,
                            hg::CalibrationModeResult& result);
};

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
