// The command sets that the server's answer to a monitor report starts: set A (the
// self-calibration status) and set B (cancel, asset information, upload of the monitor
// information, pre-process and post-process). A task makes one executor per command record,
// runs every before step, then every execute step, reports the results in one more client
// report, and then runs the after steps of the commands whose result is 0 (set B also the
// finalize step of every command, on every path).
//
// The task works on the monitor that was reported, whose locks are held: a record that names
// another monitor is refused (logged, nothing runs for it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/ClientReportRequest.h"
#include "api/CommandBase.h"
#include "api/ResponseBase.h"
#include "task/TaskBase.h"

namespace hg {
namespace fleetlink {
namespace task {

class CommandSetTask : public TaskBase {
public:
    using Record = data::RemoteCommand::Response;

    // The reply is the caller's and lives through the run; serial and product name the
    // monitor that was reported.
    CommandSetTask(const std::string& name, api::ClientReportResponse* response,
                   const std::string& serial, const std::string& product);
    ~CommandSetTask() override;

    // The executor of one record by this set's table; a NullCommand for a record of another
    // monitor or of a type the set does not carry out. The caller owns it.
    virtual api::ClientReportCommand* createCommand(api::ClientReportResponse* response,
                                                    Record* record) = 0;

protected:
    using Commands = std::vector<std::unique_ptr<api::ClientReportCommand>>;

    // Whether the record names the monitor that was reported.
    bool isReportedMonitor(const Record& record) const;
    // Makes the executors of every record, each followed by its before step. Raises
    // "No command contains in response." when there is no record.
    void runBeforeSteps(Commands& commands);
    // Every execute step; the result records of the commands that succeeded go into the
    // report (command type 0 left out).
    void runExecuteSteps(Commands& commands, api::ClientReportRequest& report);
    // The after steps of the commands whose result record says 0.
    void runAfterSteps(Commands& commands, api::Delivery delivery);
    // Sends the report and checks that the answer names its command.
    std::unique_ptr<api::ReplyDocument> sendResults(api::ClientReportRequest& report);
    // Reads the answer to the report; false when it could not be read (a reply without
    // Result or Updated), which counts as a failed exchange.
    static bool readAnswer(const std::unique_ptr<api::ReplyDocument>& document,
                           api::ClientReportResponse& answer);

    api::ClientReportResponse* response_;
    std::string serial_;
    std::string product_;
};

class CommandSetATask : public CommandSetTask {
public:
    CommandSetATask(api::ClientReportResponse* response, const std::string& serial,
                    const std::string& product);
    bool runTask() override;  // always true; cancelled on failure (logged)
    api::ClientReportCommand* createCommand(api::ClientReportResponse* response,
                                            Record* record) override;
    // Set B on the answer to the set A report when that answer is of type CommandSetB.
    TaskBase* createNextTask(api::ClientReportResponse* response);
};

class CommandSetBTask : public CommandSetTask {
public:
    CommandSetBTask(api::ClientReportResponse* response, const std::string& serial,
                    const std::string& product);
    bool runTask() override;  // always true; cancelled on failure (logged)
    api::ClientReportCommand* createCommand(api::ClientReportResponse* response,
                                            Record* record) override;
    // Cancels the self-calibration for every record of the remote command (of the reported
    // monitor), each turned into a Cancel record: used when the results could not be reported.
    void selfCalibrationCancel(data::RemoteCommand& remoteCommand);
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
