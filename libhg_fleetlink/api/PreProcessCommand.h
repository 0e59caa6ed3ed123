// Remote command PreProcess: prepares the monitor's built-in self-calibration from the
// configuration that the server sends, and may start it at once once the server has the
// result.
#pragma once

#include <oxerror.h>

#include "api/CommandBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class PreProcessCommand : public ClientReportCommand {
public:
    PreProcessCommand(ClientReportResponse* reply, Response* command);

    // 0 after a successful execute step, its failing code after a failed one; 0x80000000 when
    // the execute step never ran its body.
    OxError executionResult() const { return executionResult_; }

protected:
    // Posts WillPreProcessExecuteNotification.
    bool doExecuteBeforeClientReport(ClientReportResponse* reply, Response* command) override;
    // Runs the preparation under the monitor's self-calibration lock; makes a result record.
    // A monitor without a control object (gone, or not a kind the agent handles) fails as one
    // that does not answer, and gets no self-calibration in the after step.
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
    // With ReflectTiming 1, starts the self-calibration now (not on "SelfCalibrationSelfV5").
    bool doExecuteAfterClientReport(ClientReportResponse* reply, Response* command) override;
    // Posts PreProcessExecuteNotification with the execution result, or with a failure code
    // when the results were not delivered.
    bool doFinalizeClientReport(ClientReportResponse* reply, Response* command) override;

private:
    OxError executionResult_ = 0x80000000u;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
