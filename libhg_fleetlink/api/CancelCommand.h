// Remote command Cancel: withdraws a self-calibration that a pre-process prepared, switches the
// schedule in the monitor's CAL data text off and tells the embedding application. Also run
// without a server command: after a self-calibration error reported by the status command, and
// for every command of a set B reply whose results could not be reported.
#pragma once

#include "api/CommandBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class CancelCommand : public ClientReportCommand {
public:
    CancelCommand(ClientReportResponse* reply, Response* command);

protected:
    // Makes a result record and returns true. A monitor without a control object (gone, or not
    // a kind the agent handles) fails as one that does not answer.
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
