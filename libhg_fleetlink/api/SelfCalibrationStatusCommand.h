// Remote command SelfCalibrationStatus, the only command of set A: reports the state of the
// monitor's built-in self-calibration, the monitor's error code and, on monitors with the
// fifth generation of self-calibration data, the results; after a self-calibration error it
// cancels the prepared self-calibration at once.
#pragma once

#include "api/CommandBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class SelfCalibrationStatusCommand : public ClientReportCommand {
public:
    SelfCalibrationStatusCommand(ClientReportResponse* reply, Response* command);

protected:
    // Makes a result record and returns true. A monitor without a control object (gone, or not
    // a kind the agent handles) fails as one that does not answer.
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
