// The command sets that the server's answer to a monitor report starts: set A (the
// self-calibration status) and set B (cancel, asset information, upload of the monitor
// information, pre-process and post-process). A task makes one executor per command record,
// runs every before step, then every execute step, reports the results in one more client
// report, and then runs the after steps of the commands whose result is 0 (set B also the
// finalize step of every command, on every path).
//
// The task works on the monitor that was reported, whose locks are held. A record that the
// set does not carry out (another monitor's, without a command type, of a type the set does
// not know, an asset command without asset information) is dropped with one warning line that
// names the reason.
//
// An exit request lets the command in progress finish; the commands after it do not run, the
// results are not reported, and nothing is cancelled. A set B command that changes the monitor
// is refused while the monitor runs a self-calibration. A monitor that no longer answers
// (unplugged during the set) is not reported: its report would carry no values of its own. One
// that left the bus only for a moment is waited for: the hot-plug search finds it again, and
// the set's results are reported.
//
// Every step that works on the monitor takes its turn with the hot-plug searches
// (MonitorTurns.h) and looks the monitor up in it: a search never lets go of the monitor under
// a command, and a monitor that stayed through a search is found again. A monitor that has no
// control object (gone, or not a kind the agent handles) fails its commands as one that does
// not answer, and the set goes on to report them.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/ClientReportRequest.h"
#include "api/CommandBase.h"
#include "api/ResponseBase.h"
#include "device/MonitorTurns.h"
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

    // The executor of one record by this set's table; a NullCommand for a record that the set
    // drops (logged with its reason). The caller owns it.
    virtual api::ClientReportCommand* createCommand(api::ClientReportResponse* response,
                                                    Record* record) = 0;

protected:
    using Commands = std::vector<std::unique_ptr<api::ClientReportCommand>>;

    // Whether the record names the monitor that was reported.
    bool isReportedMonitor(const Record& record) const;
    // Why this set does not carry the record out; empty when it does.
    virtual std::string dropReason(const Record& record) const = 0;
    // Logs the warning that the record is dropped, with its reason; false when it is not.
    bool logDropped(const Record& record) const;
    // Makes the executors of every record, each followed by its before step. Raises
    // "No command contains in response." when there is no record.
    void runBeforeSteps(Commands& commands);
    // Every execute step, in order, until the agent is asked to exit; the result records of
    // the commands that succeeded go into the report (command type 0 left out). A command
    // that may not run now (refuse()) leaves the refusal's record instead.
    void runExecuteSteps(Commands& commands, api::ClientReportRequest& report);
    // A result record that refuses the record's command now, or null when it may run.
    virtual std::unique_ptr<data::RemoteCommand::Request> refuse(const Record& record);
    // The after steps of the commands whose result record says 0.
    void runAfterSteps(Commands& commands, api::Delivery delivery);
    // Raises when the agent is asked to exit: the results are not reported then.
    void stopIfExiting() const;
    // Set B reports what ran even after an exit request: raises only when no command ran.
    void stopIfExitingBeforeAnyCommand() const;
    // Whether the monitor answers: its values were gathered, or it can at least say whether it
    // is on (a gathering that failed for a value it lacks).
    bool monitorAnswers(OxError gathering) const;
    // Gathers the monitor's values for the report in a turn of work on the monitor; the
    // gathering's result. A monitor that does not answer may have left the bus for a moment:
    // while another thread searches the monitors (hot-plug), the gathering is made again after
    // each search, for a few seconds at most. A monitor that still does not answer is not
    // reported as if it were there: raises.
    OxError gatherMonitorInfo(api::ClientReportRequest& report);
    // A turn not had because a search did not end in time is logged; the set goes on.
    void warnIfNoTurn(const device::MonitorWork& turn) const;
    // Sends the report and checks that the answer names its command. After an exit request
    // it is the last exchange, with its own short deadline.
    std::unique_ptr<api::ReplyDocument> sendResults(api::ClientReportRequest& report);
    // Reads the answer to the report. Its Result, Updated and the rest are read as far as
    // they are there: an answer that names the report's command is the server's
    // acknowledgement, whatever else it holds.
    static void readAnswer(const std::unique_ptr<api::ReplyDocument>& document,
                           api::ClientReportResponse& answer);
    // Whether the record's execute step was reached (neither left out by an exit request
    // nor refused).
    bool reached(const Record& record) const { return reached_.count(&record) != 0; }

    api::ClientReportResponse* response_;
    std::string serial_;
    std::string product_;

private:
    std::set<const Record*> reached_;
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

protected:
    std::string dropReason(const Record& record) const override;
};

class CommandSetBTask : public CommandSetTask {
public:
    CommandSetBTask(api::ClientReportResponse* response, const std::string& serial,
                    const std::string& product);
    bool runTask() override;  // always true; cancelled on failure (logged)
    api::ClientReportCommand* createCommand(api::ClientReportResponse* response,
                                            Record* record) override;
    // Cancels the self-calibration for the records of the remote command whose commands ran
    // (of the reported monitor), each turned into a Cancel record: used when the results could
    // not be reported. No cancel runs while the monitor runs a self-calibration, nor once the
    // agent is asked to exit.
    void selfCalibrationCancel(data::RemoteCommand& remoteCommand);

protected:
    std::string dropReason(const Record& record) const override;
    // Refuses a command that changes the monitor while the monitor runs a self-calibration
    // (or when that cannot be read).
    std::unique_ptr<data::RemoteCommand::Request> refuse(const Record& record) override;
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
