/*
 * Answers the command with a record alone, in two steps: doExecuteClientReport fills it from the
 * command and the reply's updated value and hands it on through setResult, and complete later adds
 * how the gathering went.
 */
#include "api/UploadMonitorInfoCommand.h"

#include "api/CommandSupport.h"

namespace hg {
namespace fleetlink {
namespace api {

UploadMonitorInfoCommand::UploadMonitorInfoCommand(ClientReportResponse* reply, Response* command)
    : ClientReportCommand(reply, command) {}

bool UploadMonitorInfoCommand::doExecuteClientReport(ClientReportResponse* reply,
                                                     Response* command) {
    auto result = std::make_unique<Request>();
    result->set(command, reply->updated.value);
    // The move leaves result null, so the record has to be filled before this.
    setResult(std::move(result));
    return true;
}

void UploadMonitorInfoCommand::complete(Request& result, OxError gathering,
                                        const std::string& calData, const std::string& serial,
                                        const std::string& product) {
    // The CAL data text itself stays here: FinishResult is told only Missing for an empty string,
    // else Had.
    command::FinishResult(result, "<UploadMonitorInfo>", serial, product, gathering,
                          calData.empty() ? command::CalDataText::Missing
                                          : command::CalDataText::Had);
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
