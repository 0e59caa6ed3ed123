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
        LogFailure("<ClientReport> ", e);
        cancel();
    }
    GetLogStream().information() << "----------" << std::endl;
    return true;
}

bool ClientReportTask::reportMonitor(const std::string& serial, const std::string& product) {
    device::OxShortProcLocker locker(serial, product);
    if (!locker.locked())
        return true;  // another program works on it: skipped, not failed
    device::MonitorControl::Ptr control =
        device::MonitorControl::GetMonitorControl(serial, product);
    if (product == kUnreportedModel)
        control = nullptr;
    try {
        GetLogStream().information()
            << "<MonitorInfo> " << Named(product, serial) << "Session start." << std::endl;
        if (control.isNull())
            throw Poco::NullPointerException();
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
        // A CAL data store cut short (the monitor unplugged, the power lost, the agent killed)
        // is undone as soon as the monitor is seen again, whatever the round reads of it; each
        // round tells again what keeps it pending.
        device::RecoverCalDataStore(serial, product, true);
        if (detailReport.value)
            control->setSelfCalibrationClockTimeNow();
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
            LogFailure("<ClientReport> " + Named(product, serial), e);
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
        if (!IsOxDone(request.getMonitorInfo()))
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
        LogFailure("<MonitorInfoTask> ", e);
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
