/*
 * Drives a remote command through its phases: before, execute, after and finalize. The public
 * methods do the shared checks and then call a virtual hook, which the client report variant
 * forwards with its typed reply and command. A hook that is not overridden succeeds by default, so
 * a command supplies only the phases it needs.
 */
#include "api/CommandBase.h"

#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace api {

CommandBase::CommandBase(const std::string& commandName, ResponseBase* reply)
    : name(commandName), reply_(reply) {}

CommandBase::~CommandBase() = default;

// A null reply counts as a mismatch, like one whose command name differs from this command's.
bool CommandBase::matchesReply() const {
    if (reply_ != nullptr && reply_->command.value == name.value) {
        return true;
    }
    GetLogStream().warning() << "<Command> No matching command type." << std::endl;
    return false;
}

bool CommandBase::executeBefore() {
    return matchesReply() && doExecuteBefore();
}

bool CommandBase::execute() {
    return matchesReply() && doExecute();
}

bool CommandBase::executeAfter(Delivery delivery) {
    // Stored ahead of the checks, so the delivery state is kept even when this phase is refused.
    delivery_ = delivery;
    if (!matchesReply()) {
        return false;
    }
    if (!resultsDelivered()) {
        GetLogStream().warning() << "<Command> Results were not delivered." << std::endl;
        return false;
    }
    return doExecuteAfter();
}

bool CommandBase::finalize(Delivery delivery) {
    delivery_ = delivery;
    // Unlike the other phases this one checks neither the reply nor the delivery, so the
    // finalizing hook also runs after a refused phase.
    return doFinalize();
}

bool CommandBase::doExecuteBefore() {
    return true;
}

bool CommandBase::doExecuteAfter() {
    return true;
}

bool CommandBase::doFinalize() {
    return true;
}

ClientReportCommand::ClientReportCommand(ClientReportResponse* reply, Response* command)
    : CommandBase("ClientReport", reply), clientReply_(reply), command_(command) {}

ClientReportCommand::~ClientReportCommand() = default;

std::unique_ptr<ClientReportCommand::Request> ClientReportCommand::takeResult() {
    // Ownership passes to the caller; a second call gives null unless a new result was set.
    return std::move(owned_);
}

void ClientReportCommand::setResult(std::unique_ptr<Request> result) {
    owned_ = std::move(result);
    // This plain pointer still points at the record after takeResult has given it away, so it is
    // valid only while the new owner keeps the record.
    result_ = owned_.get();
}

bool ClientReportCommand::doExecuteBefore() {
    return doExecuteBeforeClientReport(clientReply_, command_);
}

bool ClientReportCommand::doExecute() {
    return doExecuteClientReport(clientReply_, command_);
}

bool ClientReportCommand::doExecuteAfter() {
    return doExecuteAfterClientReport(clientReply_, command_);
}

bool ClientReportCommand::doFinalize() {
    return doFinalizeClientReport(clientReply_, command_);
}

bool ClientReportCommand::doExecuteBeforeClientReport(ClientReportResponse*, Response*) {
    return true;
}

bool ClientReportCommand::doExecuteAfterClientReport(ClientReportResponse*, Response*) {
    return true;
}

bool ClientReportCommand::doFinalizeClientReport(ClientReportResponse*, Response*) {
    return true;
}

bool NullCommand::doExecuteClientReport(ClientReportResponse*, Response*) {
    // Succeeds without setting a result, so there is no record to take.
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
