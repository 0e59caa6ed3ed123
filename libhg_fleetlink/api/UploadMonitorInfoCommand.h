// Remote command UploadMonitorInfo: the set B report carries the detailed monitor record with
// its CAL data text anyway, so the command only answers with a result record, which the task
// completes once it knows whether gathering the monitor record worked.
#pragma once

#include <string>

#include <oxerror.h>

#include "api/CommandBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class UploadMonitorInfoCommand : public ClientReportCommand {
public:
    UploadMonitorInfoCommand(ClientReportResponse* reply, Response* command);

    // Completes a result record of this command after the report's monitor record was
    // gathered (gathering: getMonitorInfo's result; calData: the record's MonitorStore) and
    // logs the command's line. A monitor without a control object counts as not powered on.
    static void complete(Request& result, OxError gathering, const std::string& calData,
                         const std::string& serial, const std::string& product);

protected:
    // Makes the result record (command result unset, written as 0); does not touch the
    // monitor. True.
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
