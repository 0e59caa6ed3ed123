#include "task/CommandSetTasks.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include "api/AssetInfoCommand.h"
#include "api/CancelCommand.h"
#include "api/CommandSupport.h"
#include "api/LogMask.h"
#include "api/PostProcessCommand.h"
#include "api/PreProcessCommand.h"
#include "api/SelfCalibrationStatusCommand.h"
#include "api/UploadMonitorInfoCommand.h"
#include "app/Logger.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "data/ResultCode.h"
#include "device/MonitorControl.h"
#include "device/MonitorTurns.h"
#include "device/OxErrorException.h"
#include "task/ReplyCheck.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace {

using Type = data::RemoteCommand::Type;

// The code a refused command reports in its "OxError" item: the monitor refuses the command.
constexpr OxError kRefusedWhileCalibrating = 0x80000000u;

// How long a set's results wait at most for a monitor that does not answer to be found again.
// A monitor back on the bus after a moment away (a cable, a hub, its own restart) is found by
// the hot-plug thread's search half a second after its return and a random pause of at most
// half a second, and by a second search a second later.
constexpr std::chrono::seconds kMonitorReturnWait{5};

Poco::URI ServerURI() {
    return Poco::URI(config::Connection::Inst()->URL.value);
}

// The tag of a command's own log lines, for the command types that change the monitor; empty
// for the others.
const char* MonitorChangeTag(uint32_t type) {
    switch (type) {
        case Type::Cancel:
            return "<Cancel>";
        case Type::AssetInfo:
            return "<AssetInfo>";
        case Type::PreProcess:
            return "<PreProcess>";
        case Type::PostProcess:
            return "<PostProcess>";
        default:
            return "";
    }
}

// Reads whether the monitor runs a self-calibration: the read's result, and running set when
// it does. No control object reads as a failure.
OxError ReadCalibrationRunning(const std::string& serial, const std::string& product,
                               bool* running) {
    device::MonitorControl::Ptr control = device::MonitorControl::GetMonitorControl(serial, product);
    if (control.isNull())
        return 0x80000000u;
    return control->getSelfCalibrationStatus(running);
}

// The reason for a record that names no command type or one outside both sets; empty for the
// types of either set.
std::string TypeReason(const data::RemoteCommand::Response& record) {
    if (!record.commandType.isSet)
        return "the record names no command type";
    switch (record.commandType.value) {
        case Type::Cancel:
        case Type::AssetInfo:
        case Type::UploadMonitorInfo:
        case Type::SelfCalibrationStatus:
        case Type::PreProcess:
        case Type::PostProcess:
            return {};
        default:
            return "unknown command type " + std::to_string(record.commandType.value);
    }
}

}  // namespace

CommandSetTask::CommandSetTask(const std::string& taskName, api::ClientReportResponse* response,
                               const std::string& serial, const std::string& product)
    : TaskBase(taskName), response_(response), serial_(serial), product_(product) {}

CommandSetTask::~CommandSetTask() = default;

bool CommandSetTask::isReportedMonitor(const Record& record) const {
    return record.serial.value == serial_ && record.product.value == product_;
}

bool CommandSetTask::logDropped(const Record& record) const {
    const std::string reason = dropReason(record);
    if (reason.empty())
        return false;
    GetLogStream().warning() << api::command::MonitorLine(
                                    "<" + name.value + ">", serial_, product_,
                                    "The command \"" + api::BoundForLog(record.remoteIDCode.value) +
                                        "\" is dropped: " + reason + ".")
                             << std::endl;
    return true;
}

void CommandSetTask::runBeforeSteps(Commands& commands) {
    if (response_->remoteCommand.commands.empty())
        throw Poco::Exception("No command contains in response.");
    for (const std::unique_ptr<Record>& record : response_->remoteCommand.commands) {
        commands.emplace_back(createCommand(response_, record.get()));
        commands.back()->executeBefore();
    }
}

std::unique_ptr<data::RemoteCommand::Request> CommandSetTask::refuse(const Record&) {
    return nullptr;
}

void CommandSetTask::warnIfNoTurn(const device::MonitorWork& turn) const {
    if (turn.held())
        return;
    // A search that does not end is no reason to keep the set back for good: it goes on, and
    // a monitor that the search let go of fails its commands as one that does not answer.
    GetLogStream().warning() << api::command::MonitorLine(
                                    "<" + name.value + ">", serial_, product_,
                                    "The monitor search did not end in time: the set goes on "
                                    "without waiting longer.")
                             << std::endl;
}

void CommandSetTask::runExecuteSteps(Commands& commands, api::ClientReportRequest& report) {
    for (const std::unique_ptr<api::ClientReportCommand>& command : commands) {
        // Each command looks its monitor up and runs in one turn: a hot-plug search waits for
        // it, and it waits for a search under way, after which a monitor that stayed is found
        // again.
        device::MonitorWork turn;
        // A stop also ends the wait for a search.
        if (isWillExit()) {
            GetLogStream().warning()
                << api::command::MonitorLine("<" + name.value + ">", serial_, product_,
                                             "The agent exits: the remaining commands do not "
                                             "run.")
                << std::endl;
            return;
        }
        warnIfNoTurn(turn);
        const Record& record = *command->command();
        if (std::unique_ptr<data::RemoteCommand::Request> refusal = refuse(record)) {
            report.monitor.remoteCommand.results.push_back(std::move(refusal));
            continue;
        }
        reached_.insert(&record);
        if (command->execute() && command->hasResult() &&
            command->result()->commandType.value != Type::None) {
            report.monitor.remoteCommand.results.push_back(command->takeResult());
        }
    }
}

void CommandSetTask::runAfterSteps(Commands& commands, api::Delivery delivery) {
    for (const std::unique_ptr<api::ClientReportCommand>& command : commands) {
        if (!command->hasResult() || command->result()->commandResult.value != 0)
            continue;
        device::MonitorWork turn(device::kSearchWaitLimit, false);
        warnIfNoTurn(turn);
        command->executeAfter(delivery);
    }
}

OxError CommandSetTask::gatherMonitorInfo(api::ClientReportRequest& report) {
    // A monitor that left the bus for a moment is found again only by the next search, and
    // only another thread searches while a set runs (the hot-plug thread; the agent's loop that
    // searches the monitors itself does so between its rounds).
    const bool searchedMeanwhile = !config::DetailConfig::Inst()->EnableMonitorManagement.value;
    const auto deadline = std::chrono::steady_clock::now() + kMonitorReturnWait;
    bool waited = false;
    for (;;) {
        unsigned long searches = 0;
        {
            // What ran is reported also after a stop.
            device::MonitorWork turn(device::kSearchWaitLimit, false);
            warnIfNoTurn(turn);
            const OxError gathering = report.getMonitorInfo();
            if (monitorAnswers(gathering)) {
                if (waited)
                    GetLogStream().information()
                        << api::command::MonitorLine("<" + name.value + ">", serial_, product_,
                                                     "The monitor answers again: the results "
                                                     "are reported.")
                        << std::endl;
                return gathering;
            }
            // Read in the turn: a search that ends after it wakes the wait below.
            searches = device::SearchesEnded();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!searchedMeanwhile || left.count() <= 0)
            break;
        if (!waited)
            GetLogStream().information()
                << api::command::MonitorLine(
                       "<" + name.value + ">", serial_, product_,
                       Poco::format("The monitor does not answer: the results wait up to %d s "
                                    "for a monitor search to find it again.",
                                    static_cast<int>(kMonitorReturnWait.count())))
                << std::endl;
        waited = true;
        // A stop ends the wait.
        if (!device::WaitForSearch(searches, left))
            break;
    }
    // A monitor that cannot even say whether it is on is gone (unplugged during the set): a
    // report would present it with values it never gave.
    throw LoggedFailure(Poco::format("%s(%s) The monitor does not answer: it is not reported.",
                                     product_, serial_));
}

void CommandSetTask::stopIfExiting() const {
    if (isWillExit())
        throw Poco::Exception("The agent exits: the results are not reported.");
}

void CommandSetTask::stopIfExitingBeforeAnyCommand() const {
    if (isWillExit() && reached_.empty())
        throw Poco::Exception("The agent exits: no command ran, nothing is reported.");
}

bool CommandSetTask::monitorAnswers(OxError gathering) const {
    if (IsOxDone(gathering))
        return true;
    device::MonitorControl::Ptr control =
        device::MonitorControl::GetMonitorControl(serial_, product_);
    bool on = false;
    // The failed read has logged its error line already.
    return !control.isNull() && IsOxDone(control->getPower(&on));
}

std::unique_ptr<api::ReplyDocument> CommandSetTask::sendResults(api::ClientReportRequest& report) {
    // Commands that ran before the exit request are still reported, within a deadline that
    // keeps the exit short; should the server not get them, the caller undoes what they
    // prepared.
    return CheckReplyCommand(runResultsSession(ServerURI(), &report), "ClientReport");
}

void CommandSetTask::readAnswer(const std::unique_ptr<api::ReplyDocument>& document,
                                api::ClientReportResponse& answer) {
    answer.parseXMLDocument(*document);
}

CommandSetATask::CommandSetATask(api::ClientReportResponse* response, const std::string& serial,
                                 const std::string& product)
    : CommandSetTask("CommandSetATask", response, serial, product) {}

std::string CommandSetATask::dropReason(const Record& record) const {
    if (!isReportedMonitor(record))
        return "it names another monitor, " + api::BoundForLog(record.product.value) + "(" +
               api::BoundForLog(record.serial.value) + ")";
    std::string reason = TypeReason(record);
    if (reason.empty() && record.commandType.value != Type::SelfCalibrationStatus)
        reason = "command type " + std::to_string(record.commandType.value) +
                 " is not one of CommandSetA";
    return reason;
}

api::ClientReportCommand* CommandSetATask::createCommand(api::ClientReportResponse* response,
                                                         Record* record) {
    if (logDropped(*record))
        return new api::NullCommand(response, record);
    return new api::SelfCalibrationStatusCommand(response, record);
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
        stopIfExiting();
        gatherMonitorInfo(report);
        api::ClientReportResponse answer;
        readAnswer(sendResults(report), answer);
        runAfterSteps(commands, api::Delivery::Delivered);
        commands.clear();
        std::unique_ptr<TaskBase> next(createNextTask(&answer));
        if (next) {
            next->run();
            if (next->cancelled.value)
                throw LoggedFailure(Poco::format("Failed to run task. <%s>", next->name.value));
        }
    } catch (const Poco::Exception& e) {
        LogFailure("<CommandSetATask> ", e, "running command set A");
        cancel();
    }
    return true;
}

CommandSetBTask::CommandSetBTask(api::ClientReportResponse* response, const std::string& serial,
                                 const std::string& product)
    : CommandSetTask("CommandSetBTask", response, serial, product) {}

std::string CommandSetBTask::dropReason(const Record& record) const {
    if (!isReportedMonitor(record))
        return "it names another monitor, " + api::BoundForLog(record.product.value) + "(" +
               api::BoundForLog(record.serial.value) + ")";
    std::string reason = TypeReason(record);
    if (!reason.empty())
        return reason;
    if (record.commandType.value == Type::SelfCalibrationStatus)
        return "command type 4 is not one of CommandSetB";
    if (record.commandType.value == Type::AssetInfo && !record.assetInfo.isSet)
        return "it carries no AssetInfo";
    return {};
}

api::ClientReportCommand* CommandSetBTask::createCommand(api::ClientReportResponse* response,
                                                         Record* record) {
    if (logDropped(*record))
        return new api::NullCommand(response, record);
    switch (record->commandType.value) {
        case Type::Cancel:
            return new api::CancelCommand(response, record);
        case Type::AssetInfo:
            return new api::AssetInfoCommand(response, record);
        case Type::UploadMonitorInfo:
            return new api::UploadMonitorInfoCommand(response, record);
        case Type::PreProcess:
            return new api::PreProcessCommand(response, record);
        default:
            return new api::PostProcessCommand(response, record);
    }
}

std::unique_ptr<data::RemoteCommand::Request> CommandSetBTask::refuse(const Record& record) {
    const char* tag = MonitorChangeTag(record.commandType.value);
    if (*tag == '\0' || !dropReason(record).empty())
        return nullptr;
    bool running = false;
    const OxError read = ReadCalibrationRunning(serial_, product_, &running);
    if (IsOxDone(read) && !running)
        return nullptr;
    std::unique_ptr<data::RemoteCommand::Request> result =
        api::command::MakeResult(response_, &record);
    if (!IsOxDone(read)) {
        // Whether the monitor calibrates is not known: nothing is changed on it.
        api::command::ReportFailure(*result, tag, serial_, product_, read);
        return result;
    }
    result->commandResult = ResultCodeOxError;
    result->addInformation("OxError", kRefusedWhileCalibrating);
    GetLogStream().warning() << api::command::MonitorLine(
                                    tag, serial_, product_,
                                    "SelfCalibration is running: the command is refused.")
                             << std::endl;
    return result;
}

// Also after an exit request: what the commands that ran prepared must not stay on the
// monitor unknown to the server. Records whose command never ran get no cancel.
void CommandSetBTask::selfCalibrationCancel(data::RemoteCommand& remoteCommand) {
    for (const std::unique_ptr<Record>& record : remoteCommand.commands) {
        if (!isReportedMonitor(*record) || !reached(*record))
            continue;
        device::MonitorWork turn(device::kSearchWaitLimit, false);
        warnIfNoTurn(turn);
        bool running = false;
        if (IsOxDone(ReadCalibrationRunning(serial_, product_, &running)) && running) {
            GetLogStream().warning()
                << api::command::MonitorLine("<Cancel>", serial_, product_,
                                             "SelfCalibration is running: the command is "
                                             "refused.")
                << std::endl;
            continue;
        }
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
        stopIfExitingBeforeAnyCommand();
        const OxError gathering = gatherMonitorInfo(report);
        for (data::RemoteCommand::Request* result :
             report.monitor.remoteCommand.requestWithType(Type::UploadMonitorInfo)) {
            api::UploadMonitorInfoCommand::complete(
                *result, gathering, report.monitor.monitorStore.value, serial_, product_);
        }
        api::ClientReportResponse answer;
        try {
            readAnswer(sendResults(report), answer);
        } catch (const Poco::Exception& e) {
            // The server does not have the results: nothing prepared for them may stay.
            selfCalibrationCancel(response_->remoteCommand);
            throw;
        }
        delivery = api::Delivery::Delivered;
        runAfterSteps(commands, delivery);
    } catch (const Poco::Exception& e) {
        LogFailure("<CommandSetBTask> ", e, "running command set B");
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
