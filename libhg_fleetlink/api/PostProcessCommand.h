// Remote command PostProcess: finishes a self-calibration cycle. The monitor applies the
// configuration that the server sends; the monitor's stored monitor information is rebuilt
// with it and with the results the monitor measured, stored back, and the colour-mode profiles
// are made again.
#pragma once

#include <string>

#include <oxerror.h>

#include "api/CommandBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class PostProcessCommand : public ClientReportCommand {
public:
    PostProcessCommand(ClientReportResponse* reply, Response* command);

    // 0 after a successful execute step, else the failing code; 0x80000000 until it ran.
    OxError executionResult() const { return executionResult_; }
    // The monitor information as XML as it stood at the end of the execute step.
    const std::string& resultText() const { return resultText_; }

protected:
    // Posts WillPostProcessExecuteNotification.
    bool doExecuteBeforeClientReport(ClientReportResponse* reply, Response* command) override;
    // Makes a result record and returns true. A monitor without a control object (gone, or not
    // a kind the agent handles) fails as one that does not answer.
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
    // Posts PostProcessExecuteNotification with the execution result and the result text, or
    // with a failure code when the results were not delivered.
    bool doFinalizeClientReport(ClientReportResponse* reply, Response* command) override;

private:
    OxError executionResult_ = 0x80000000u;
    std::string resultText_;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
