#include "task/ClientReportTask.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include <memory>

#include "api/ClientReportRequest.h"
#include "app/Logger.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "device/CalDataJournal.h"
#include "device/MonitorControl.h"
#include "device/MonitorList.h"
#include "device/MonitorTurns.h"
#include "device/OxErrorException.h"
#include "task/CommandSetTasks.h"
#include "task/PCInfoTask.h"
#include "task/ReplyCheck.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace {

// Failed rounds in a row after which one simple round comes all the same.
constexpr uint32_t kMaxDetailRetries = 3;
// A model whose monitor reports are never sent.
constexpr char kUnreportedModel[] = "ZA131";

std::string Named(const std::string& product, const std::string& serial) {
    return Poco::format("%s(%s) ", product, serial);
}

// Whether the monitor is among those found now (a search may have let it go since the round
// listed it).
bool Listed(const std::string& serial, const std::string& product) {
    for (const device::monitor_t& monitor : device::GetMonitors(false)) {
        if (monitor.serial == serial && monitor.model == product)
            return true;
    }
    return false;
}

}  // namespace

ClientReportTask::ClientReportTask() : TaskBase("ClientReportTask") {}

bool ClientReportTask::runTask() {
    cancelled = false;
    status = 0;
    try {
        PCInfoTask pcInfo;
        pcInfo.run();
        if (pcInfo.status.value == 1) {
            status = 1;
            return true;
        }
        if (pcInfo.cancelled.value)
            throw LoggedFailure("PCInfo Session failed.");
        GetLogStream().information() << "<PCInfo> Session succeed." << std::endl;

        ++round_;
        bool clean = true;
        for (const device::monitor_t& monitor :
             device::GetMonitors(config::DetailConfig::Inst()->EnableMonitorManagement.value)) {
            // An agent told to exit reports no further monitor: it finishes the command in
            // progress only.
            if (isWillExit())
                break;
            if (!reportMonitor(monitor.serial, monitor.model))
                clean = false;
        }
        if (clean) {
            failureCount = 0;
            detailReport = false;
        } else if (++failureCount > kMaxDetailRetries) {
            failureCount = 0;
            detailReport = false;
        } else {
            detailReport = true;
        }
    } catch (const Poco::Exception& e) {
        LogFailure("<ClientReport> ", e, "reporting the monitors");
        cancel();
    }
    GetLogStream().information() << "----------" << std::endl;
    return true;
}

bool ClientReportTask::reportMonitor(const std::string& serial, const std::string& product) {
    device::OxShortProcLocker locker(serial, product);
    if (!locker.locked())
        return true;  // another program works on it: skipped, not failed
    try {
        {
            // The monitor's reads take their turn with the hot-plug searches, which let go of
            // every monitor for a moment.
            device::MonitorWork turn;
            if (!turn.held()) {
                if (isWillExit())
                    return true;  // the agent stops: the monitor is left for the next run
                throw Poco::Exception("The monitor search did not end in time.", 0);
            }
            device::MonitorControl::Ptr control =
                device::MonitorControl::GetMonitorControl(serial, product);
            if (product == kUnreportedModel)
                control = nullptr;
            if (control.isNull() && !Listed(serial, product)) {
                // It left while the monitors before it were reported: skipped, not failed.
                GetLogStream().information() << "<ClientReport> " << Named(product, serial)
                                             << "The monitor has left: it is not reported."
                                             << std::endl;
                return true;
            }
            if (control.isNull()) {
                // Not a monitor the agent handles: said once, not each round.
                if (unhandled_.insert({serial, product}).second)
                    GetLogStream().information()
                        << "<ClientReport> " << Named(product, serial)
                        << "The agent does not handle this monitor: it is not reported."
                        << std::endl;
                return false;
            }
            GetLogStream().information()
                << "<MonitorInfo> " << Named(product, serial) << "Session start." << std::endl;
            bool running = false;
            if (!IsOxDone(control->getSelfCalibrationStatus(&running)))
                throw Poco::Exception("Failed to get status.", 0);
            if (running)
                throw Poco::Exception("SelfCalibration is running.", 1);
            bool on = false;
            if (!IsOxDone(control->getPower(&on)))
                throw Poco::Exception("Failed to get status.", 0);
            if (!on)
                throw Poco::Exception("Power is off.", 1);
            // A CAL data store cut short (the monitor unplugged, the power lost, the agent
            // killed) is undone as soon as the monitor is seen again, whatever the round reads
            // of it; each round tells again what keeps it pending, and counts the rounds in a
            // row in which the monitor refuses its saved data.
            device::RecoverCalDataStoreInReportRound(serial, product, round_);
            if (detailReport.value)
                control->setSelfCalibrationClockTimeNow();
        }
        MonitorInfoTask monitorTask(serial, product, detailReport.value);
        monitorTask.run();
        if (monitorTask.cancelled.value)
            throw LoggedFailure("Session failed.", 0);
        GetLogStream().information()
            << "<MonitorInfo> " << Named(product, serial) << "Session succeed." << std::endl;
        return true;
    } catch (const Poco::Exception& e) {
        if (e.code() == 1)
            GetLogStream().information()
                << "<ClientReport> " << Named(product, serial) << e.message() << std::endl;
        else
            LogFailure("<ClientReport> " + Named(product, serial), e, "reporting the monitor");
    }
    return false;
}

MonitorInfoTask::MonitorInfoTask(const std::string& serialNumber, const std::string& productName,
                                 bool detail)
    : TaskBase("MonitorInfoTask"),
      serial(serialNumber),
      product(productName),
      detailReport(detail) {}

bool MonitorInfoTask::runTask() {
    try {
        const auto type = detailReport.value ? api::ClientReportRequest::DetailMonitorInfo
                                             : api::ClientReportRequest::SimpleMonitorInfo;
        const Poco::URI uri(config::Connection::Inst()->URL.value);
        api::ClientReportRequest request(type, serial.value, product.value);
        OxError gathering = 0;
        {
            device::MonitorWork turn;
            if (!turn.held()) {
                if (isWillExit())
                    throw LoggedFailure("The agent stops: the monitor is not reported.");
                throw Poco::Exception("The monitor search did not end in time.");
            }
            gathering = request.getMonitorInfo();
        }
        if (!IsOxDone(gathering))
            throw LoggedFailure("Cannot get monitor info.");
        const std::string reply = runClientSession(uri, &request);
        const auto document = CheckReplyCommand(reply, "ClientReport");
        api::ClientReportResponse response;
        response.parseXMLDocument(*document);
        std::unique_ptr<TaskBase> next(createNextTask(&response));
        if (next) {
            next->run();
            if (next->cancelled.value)
                throw LoggedFailure(Poco::format("Failed to run task. <%s>", next->name.value));
        }
    } catch (const Poco::Exception& e) {
        LogFailure("<MonitorInfoTask> ", e, "sending the monitor report");
        cancel();
    }
    return true;
}

TaskBase* MonitorInfoTask::createNextTask(api::ClientReportResponse* response) {
    if (response->remoteCommand.commands.empty())
        return nullptr;
    switch (response->type.value) {
        case api::ClientReportResponse::CommandSetA:
            return new CommandSetATask(response, serial.value, product.value);
        case api::ClientReportResponse::CommandSetB:
            return new CommandSetBTask(response, serial.value, product.value);
        default:
            return nullptr;
    }
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
