// The executors of what the management server asks for. An executor is made for one parsed
// reply (and, for a remote command, one command record of it) and driven by a task through
// four steps:
//
//     executeBefore()   every command of the reply, before any runs
//     execute()         every command, in run order; may leave a result record
//     -- the task sends the result records to the server in one report --
//     executeAfter(d)   commands whose result record says 0, once the results were delivered
//     finalize(d)       every command of command set B, on every path
//
// The task tells the last two steps how the exchange that carried the results ended
// (Delivery): an executor never acts on the monitor as if the server had its results when the
// report failed, or when the server's answer to it could not be read.
#pragma once

#include <memory>
#include <string>

#include <hg/property.h>

#include "api/ResponseBase.h"
#include "data/RemoteCommand.h"

namespace hg {
namespace fleetlink {
namespace api {

// How the report that carried the result records ended, as the task judged it.
enum class Delivery {
    Delivered,    // sent, and the server's answer named the report's command and was read
    Undelivered,  // not sent, the session failed, or the answer was of another command or
                  // could not be read
};

class CommandBase {
public:
    hg::property<std::string> name;  // the reply command this executor serves

    // The reply is not owned and may be null (every checked step then refuses).
    CommandBase(const std::string& name, ResponseBase* reply);
    virtual ~CommandBase();
    CommandBase(const CommandBase&) = delete;
    CommandBase& operator=(const CommandBase&) = delete;

    // Each runs its step when the reply's command is exactly this executor's name; otherwise
    // logs "<Command> No matching command type." at warning level and returns false.
    bool executeBefore();
    bool execute();
    // Also refuses (warning "<Command> Results were not delivered.", false) when the results
    // did not reach the server: the after step would act on results the server never saw.
    bool executeAfter(Delivery delivery);
    // Runs the finalize step whatever the reply; the step learns the delivery through
    // resultsDelivered().
    bool finalize(Delivery delivery);

    ResponseBase* reply() const { return reply_; }

protected:
    virtual bool doExecute() = 0;
    virtual bool doExecuteBefore();  // true
    virtual bool doExecuteAfter();   // true
    virtual bool doFinalize();       // true

    // Whether the report with the results was delivered; false until executeAfter or finalize
    // told otherwise.
    bool resultsDelivered() const { return delivery_ == Delivery::Delivered; }

private:
    bool matchesReply() const;

    ResponseBase* reply_;
    Delivery delivery_ = Delivery::Undelivered;
};

// The base of the executors of remote commands: the reply is a ClientReportResponse, the
// command record one of its records (null for the PC-information executor), and the execute
// step may leave a result record for the next report.
class ClientReportCommand : public CommandBase {
public:
    using Request = data::RemoteCommand::Request;
    using Response = data::RemoteCommand::Response;

    ClientReportCommand(ClientReportResponse* reply, Response* command);
    // Frees the result record unless the task took it.
    ~ClientReportCommand() override;

    // The result record of the execute step; null until one was made. It stays readable after
    // takeResult() as long as its new owner (the report) lives.
    Request* result() const { return result_; }
    bool hasResult() const { return result_ != nullptr; }
    // Hands the result record to the report that sends it (null when there is none or it was
    // taken already).
    std::unique_ptr<Request> takeResult();

    ClientReportResponse* clientReportReply() const { return clientReply_; }
    Response* command() const { return command_; }

protected:
    virtual bool doExecuteBeforeClientReport(ClientReportResponse* reply, Response* command);
    virtual bool doExecuteClientReport(ClientReportResponse* reply, Response* command) = 0;
    virtual bool doExecuteAfterClientReport(ClientReportResponse* reply, Response* command);
    virtual bool doFinalizeClientReport(ClientReportResponse* reply, Response* command);

    // Keeps the record as this executor's result (has result from then on).
    void setResult(std::unique_ptr<Request> result);

private:
    bool doExecuteBefore() final;
    bool doExecute() final;
    bool doExecuteAfter() final;
    bool doFinalize() final;

    ClientReportResponse* clientReply_;
    Response* command_;
    std::unique_ptr<Request> owned_;
    Request* result_ = nullptr;
};

// A command type that the agent does not carry out: nothing happens, no result record.
class NullCommand : public ClientReportCommand {
public:
    using ClientReportCommand::ClientReportCommand;

protected:
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
