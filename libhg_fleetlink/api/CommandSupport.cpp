/*
 * Turns monitor work into the code and items that a command's result record carries to the server.
 * Inside a block run by Guarded, a failed Check or a refused precondition leaves as
 * OxErrorException, and Guarded gives back its code. FinishResult then writes that code into the
 * record that MakeResult began, and the finalize step passes it through AnnouncedResult before
 * observers hear of it. Nothing is kept between calls.
 */
#include "api/CommandSupport.h"

#include <Poco/NotificationCenter.h>

#include <exception>

#include "api/LogMask.h"
#include "app/Logger.h"
#include "data/ResultCode.h"
#include "device/CalDataJournal.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace command {

// Only product and serial are bounded here; tag and text enter the line as given, so a caller
// bounds outside text itself.
std::string MonitorLine(const std::string& tag, const std::string& serial,
                        const std::string& product, const std::string& text) {
    // Serial and product come with the server's command: bounded like any text of
    // the server that reaches the log.
    constexpr std::size_t kNameLimit = 128;
    return tag + " " + BoundForLog(product, kNameLimit) + "(" + BoundForLog(serial, kNameLimit) +
           ") " + text;
}

void Check(OxError result, int site) {
    if (IsOxDone(result)) {
        return;
    }
    GetLogStream().debug() << "Error at: " << site << std::endl;
    // Guarded reads only the code carried by the exception, not its message.
    throw OxErrorException("Error: " + std::to_string(result) + ".", result);
}

void CheckNotCalibrating(device::MonitorControl& monitor, const std::string& tag,
                         const std::string& serial, const std::string& product) {
    bool running = false;
    // An unreadable state leaves here with its own code, so running is looked at only after a read
    // that worked.
    Check(monitor.getSelfCalibrationStatus(&running), 9);
    if (!running)
        return;
    GetLogStream().warning() << MonitorLine(tag, serial, product,
                                            "SelfCalibration is running: the command is refused.")
                             << std::endl;
    throw OxErrorException("SelfCalibration is running.", kOxFailed);
}

void CheckNoPendingStore(device::MonitorControl& monitor, const std::string& tag,
                         const std::string& serial, const std::string& product) {
    std::string held;
    const device::StoreRecovery recovery =
        device::RecoverCalDataStore(monitor.serial.value, monitor.model.value, &held);
    // Any outcome but these two lets the command go on.
    if (recovery != device::StoreRecovery::Pending &&
        recovery != device::StoreRecovery::KeyLockPending)
        return;
    // Whole CAL data whose key lock alone is pending is not written either: a store would save
    // the keys' lock state as the key lock to go back to.
    const std::string what = recovery == device::StoreRecovery::Pending
                                 ? "an unfinished CAL data store"
                                 : "the key lock of an unfinished CAL data store";
    GetLogStream().warning() << MonitorLine(tag, serial, product,
                                            "The monitor waits for " + what + " (" + held +
                                                "): the command is refused.")
                             << std::endl;
    // Both cases raise the same text and code; only the warning above tells them apart.
    throw OxErrorException("The monitor waits for an unfinished CAL data store.",
                           kMonitorHeldByStore);
}

OxError Guarded(const std::function<void()>& block) {
    try {
        block();
        return 0;
    } catch (const OxErrorException& e) {
        // This handler must stand before the catch-all, or each code would become the general
        // 0x80000000.
        return e.result();
    } catch (...) {
        return 0x80000000u;
    }
}

std::unique_ptr<data::RemoteCommand::Request> MakeResult(
    const ClientReportResponse* reply, const data::RemoteCommand::Response* command) {
    auto result = std::make_unique<data::RemoteCommand::Request>();
    result->set(command, reply->updated.value);
    // The record starts as a success, and FinishResult changes this only for a failing code or
    // missing CAL data.
    result->commandResult = ResultCodeSuccess;
    return result;
}

void ReportFailure(data::RemoteCommand::Request& result, const std::string& tag,
                   const std::string& serial, const std::string& product, OxError code) {
    result.commandResult = ResultCodeOxError;
    result.addInformation("OxError", code);
    // Without a control object this stays false, so an unplugged monitor is also reported with
    // 70100.
    bool on = false;
    device::MonitorControl::Ptr monitor =
        device::MonitorControl::GetMonitorControl(serial, product);
    if (monitor) {
        monitor->getPower(&on);
    }
    if (!on) {
        result.addInformation("HGNetError", kMonitorNotPoweredOn);
    }
    GetLogStream().error() << MonitorLine(tag, serial, product,
                                          monitor ? "Command failed." : kNoMonitorFailure)
                           << std::endl;
}

OxError Refuse(const std::string& tag, const std::string& serial, const std::string& product,
               const std::string& fault) {
    GetLogStream().warning() << MonitorLine(tag, serial, product,
                                            fault + ": the command is refused.")
                             << std::endl;
    // The code is returned, not raised, so this works outside a guarded block; the record itself
    // is filled when the code reaches FinishResult.
    return kParameterRefused;
}

void FinishResult(data::RemoteCommand::Request& result, const std::string& tag,
                  const std::string& serial, const std::string& product, OxError code,
                  CalDataText calData) {
    // One line each: a failing code's is ReportFailure's.
    if (!IsOxDone(code))
        ReportFailure(result, tag, serial, product, code);
    else if (calData == CalDataText::Missing)
        GetLogStream().error() << MonitorLine(tag, serial, product, kNoCalDataFailure)
                               << std::endl;
    else
        GetLogStream().information()
            << MonitorLine(tag, serial, product, "Command succeed.") << std::endl;
    // This comes after ReportFailure on purpose of order: with a failing code and no CAL data, the
    // command result ends as ResultCodeEmptyCALData, while the OxError item added before is still
    // followed by 70030.
    if (calData == CalDataText::Missing) {
        result.commandResult = ResultCodeEmptyCALData;
        result.addInformation("HGNetError", kNoCALData);
    }
}

OxError AnnouncedResult(OxError executionResult, bool resultsDelivered) {
    // Undelivered, 0 becomes 0x80000000, and so does 0x80000006, which counts as done; 0x80000001
    // stays as it is. Delivered, each code passes unchanged.
    return resultsDelivered || !IsOxDone(executionResult) ? executionResult : 0x80000000u;
}

void Post(Poco::Notification* notification) {
    // The centre takes over the caller's reference, so the caller must not release the
    // notification; observers run in this thread before the call returns.
    Poco::NotificationCenter::defaultCenter().postNotification(notification);
}

void PostLogged(Poco::Notification* notification, const std::string& tag, const std::string& serial,
                const std::string& product, const std::string& shortName) {
    try {
        Post(notification);
    } catch (...) {
        GetLogStream().error() << MonitorLine(tag, serial, product,
                                              "Failed to post notification of " + shortName + ".")
                               << std::endl;
    }
}

}  // namespace command
}  // namespace api
}  // namespace fleetlink
}  // namespace hg
