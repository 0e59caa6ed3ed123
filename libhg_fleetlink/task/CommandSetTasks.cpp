#include "task/CommandSetTasks.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include "api/AssetInfoCommand.h"
#include "api/CancelCommand.h"
#include "api/PostProcessCommand.h"
#include "api/PreProcessCommand.h"
#include "api/SelfCalibrationStatusCommand.h"
#include "api/UploadMonitorInfoCommand.h"
#include "app/Logger.h"
#include "config/Connection.h"
#include "task/ReplyCheck.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace {

using Type = data::RemoteCommand::Type;

Poco::URI ServerURI() {
    return Poco::URI(config::Connection::Inst()->URL.value);
}

}  // namespace

CommandSetTask::CommandSetTask(const std::string& taskName, api::ClientReportResponse* response,
                               const std::string& serial, const std::string& product)
    : TaskBase(taskName), response_(response), serial_(serial), product_(product) {}

CommandSetTask::~CommandSetTask() = default;

bool CommandSetTask::isReportedMonitor(const Record& record) const {
    return record.serial.value == serial_ && record.product.value == product_;
}

void CommandSetTask::runBeforeSteps(Commands& commands) {
    if (response_->remoteCommand.commands.empty())
        throw Poco::Exception("No command contains in response.");
    for (const std::unique_ptr<Record>& record : response_->remoteCommand.commands) {
        if (!isReportedMonitor(*record)) {
            GetLogStream().warning()
                << "<" << name.value << "> " << product_ << "(" << serial_
                << ") A command for another monitor is refused: " << record->product.value << "("
                << record->serial.value << ")." << std::endl;
        }
        commands.emplace_back(createCommand(response_, record.get()));
        commands.back()->executeBefore();
    }
}

void CommandSetTask::runExecuteSteps(Commands& commands, api::ClientReportRequest& report) {
    for (const std::unique_ptr<api::ClientReportCommand>& command : commands) {
        if (command->execute() && command->hasResult() &&
            command->result()->commandType.value != Type::None) {
            report.monitor.remoteCommand.results.push_back(command->takeResult());
        }
    }
}

void CommandSetTask::runAfterSteps(Commands& commands, api::Delivery delivery) {
    for (const std::unique_ptr<api::ClientReportCommand>& command : commands) {
        if (command->hasResult() && command->result()->commandResult.value == 0)
            command->executeAfter(delivery);
    }
}

std::unique_ptr<api::ReplyDocument> CommandSetTask::sendResults(api::ClientReportRequest& report) {
    return CheckReplyCommand(runClientSession(ServerURI(), &report), "ClientReport");
}

bool CommandSetTask::readAnswer(const std::unique_ptr<api::ReplyDocument>& document,
                                api::ClientReportResponse& answer) {
    answer.parseXMLDocument(*document);
    return answer.result.isSet && answer.updated.isSet;
}

CommandSetATask::CommandSetATask(api::ClientReportResponse* response, const std::string& serial,
                                 const std::string& product)
    : CommandSetTask("CommandSetATask", response, serial, product) {}

api::ClientReportCommand* CommandSetATask::createCommand(api::ClientReportResponse* response,
                                                         Record* record) {
    if (isReportedMonitor(*record) && record->commandType.value == Type::SelfCalibrationStatus)
        return new api::SelfCalibrationStatusCommand(response, record);
    return new api::NullCommand(response, record);
}

TaskBase* CommandSetATask::createNextTask(api::ClientReportResponse* response) {
    if (response->type.value != api::ClientReportResponse::CommandSetB)
        return nullptr;
    return new CommandSetBTask(response, serial_, product_);
}

bool CommandSetATask::runTask() {
    api::ClientReportRequest report(api::ClientReportRequest::CommandSetA, serial_, product_);
    Commands commands;
    try {
        runBeforeSteps(commands);
        runExecuteSteps(commands, report);
        report.getMonitorInfo();
        api::ClientReportResponse answer;
        if (!readAnswer(sendResults(report), answer))
            throw Poco::Exception("Invalid response received. Result or Updated is missing.");
        runAfterSteps(commands, api::Delivery::Delivered);
        commands.clear();
        std::unique_ptr<TaskBase> next(createNextTask(&answer));
        if (next) {
            next->run();
            if (next->cancelled.value)
                throw Poco::Exception(Poco::format("Failed to run task. <%s>", next->name.value));
        }
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << "<CommandSetATask> " << e.message() << std::endl;
        cancel();
    }
    return true;
}

CommandSetBTask::CommandSetBTask(api::ClientReportResponse* response, const std::string& serial,
                                 const std::string& product)
    : CommandSetTask("CommandSetBTask", response, serial, product) {}

api::ClientReportCommand* CommandSetBTask::createCommand(api::ClientReportResponse* response,
                                                         Record* record) {
    if (isReportedMonitor(*record)) {
        switch (record->commandType.value) {
            case Type::Cancel:
                return new api::CancelCommand(response, record);
            case Type::AssetInfo:
                return new api::AssetInfoCommand(response, record);
            case Type::UploadMonitorInfo:
                return new api::UploadMonitorInfoCommand(response, record);
            case Type::PreProcess:
                return new api::PreProcessCommand(response, record);
            case Type::PostProcess:
                return new api::PostProcessCommand(response, record);
            default:
                break;
        }
    }
    return new api::NullCommand(response, record);
}

void CommandSetBTask::selfCalibrationCancel(data::RemoteCommand& remoteCommand) {
    for (const std::unique_ptr<Record>& record : remoteCommand.commands) {
        if (!isReportedMonitor(*record))
            continue;
        record->commandType = Type::Cancel;
        try {
            api::CancelCommand(response_, record.get()).execute();
        } catch (const Poco::Exception& e) {
            // One monitor call failing must not keep the other records from being cancelled.
            GetLogStream().error() << "<CommandSetBTask> " << e.displayText() << std::endl;
        }
    }
}

bool CommandSetBTask::runTask() {
    // The report outlives the commands' last steps, which may still read the result records
    // it took over.
    api::ClientReportRequest report(api::ClientReportRequest::CommandSetB, serial_, product_);
    Commands commands;
    api::Delivery delivery = api::Delivery::Undelivered;
    try {
        runBeforeSteps(commands);
        runExecuteSteps(commands, report);
        const OxError gathering = report.getMonitorInfo();
        for (data::RemoteCommand::Request* result :
             report.monitor.remoteCommand.requestWithType(Type::UploadMonitorInfo)) {
            api::UploadMonitorInfoCommand::complete(
                *result, gathering, report.monitor.monitorStore.value, serial_, product_);
        }
        api::ClientReportResponse answer;
        try {
            if (!readAnswer(sendResults(report), answer))
                throw Poco::Exception("Invalid response received. Result or Updated is missing.");
        } catch (const Poco::Exception& e) {
            // The server does not have the results: nothing prepared for them may stay.
            selfCalibrationCancel(response_->remoteCommand);
            throw Poco::Exception(e.message(), e.code());
        }
        delivery = api::Delivery::Delivered;
        runAfterSteps(commands, delivery);
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << "<CommandSetBTask> " << e.message() << std::endl;
        cancel();
    }
    for (const std::unique_ptr<api::ClientReportCommand>& command : commands) {
        try {
            command->finalize(delivery);
        } catch (...) {
            logEscapedError();
        }
    }
    return true;
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
