/*
 * Prepares a monitor's own self-calibration in steps that share the command's serial and product.
 * The before step announces the run, the report step checks the parameters, writes to the monitor
 * and builds the result record, the after step may start the calibration, and the final step
 * announces the outcome from executionResult_. The control object is looked up anew in the after
 * step, because the monitor may have gone since the report step.
 */
#include "api/PreProcessCommand.h"

#include "api/CommandSupport.h"
#include "app/Logger.h"
#include "app/Notifications.h"
#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

const char kTag[] = "<PreProcess>";
// The ReflectTiming value that makes the after step start the calibration; with another value, or
// none, that step does nothing and still succeeds.
constexpr uint32_t kReflectImmediately = 1;

}  // namespace

PreProcessCommand::PreProcessCommand(ClientReportResponse* reply, Response* command)
    : ClientReportCommand(reply, command) {}

bool PreProcessCommand::doExecuteBeforeClientReport(ClientReportResponse*, Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    command::PostLogged(new WillPreProcessExecuteNotification(serial, product), kTag, serial,
                        product, "WillPreProcess");
    return true;
}

bool PreProcessCommand::doExecuteClientReport(ClientReportResponse* reply, Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    device::MonitorControl::Ptr monitor =
        device::MonitorControl::GetMonitorControl(serial, product);
    // Only executePreProcess can write this, so it stays 0 and no HGNetError is added when the run
    // ends before that call.
    unsigned int outCode = 0;
    OxError code = 0;
    // Parameters the procedure could not carry out whole are refused before the monitor is
    // touched.
    const std::string fault = monitor ? monitor->checkProcessParameters(*command, false) : "";
    // Tested before the fault text, which is empty for a missing monitor too; the last branch
    // dereferences the pointer and relies on this order.
    if (!monitor) {
        // Gone, or not a kind the agent handles: it fails as a monitor that does not answer.
        code = kOxFailed;
    } else if (!fault.empty()) {
        code = command::Refuse(kTag, serial, product, fault);
    } else {
        code = command::Guarded([&] {
            command::CheckNoPendingStore(*monitor, kTag, serial, product);
            command::Check(monitor->lockSelfCalibration(), 21);
            // A self-calibration that started since the command set asked keeps its targets,
            // and the monitor's clock too: nothing is written before this check.
            command::CheckNotCalibrating(*monitor, kTag, serial, product);
            monitor->setSelfCalibrationClockTimeNow();
            command::Check(monitor->executePreProcess(command, &outCode), 22);
        });
        monitor->unlockSelfCalibration();
    }
    // Kept for doFinalizeClientReport, which runs later and has no other access to the code.
    executionResult_ = code;

    auto result = command::MakeResult(reply, command);
    command::FinishResult(*result, kTag, serial, product, code);
    if (outCode != 0) {
        result->addInformation("HGNetError", outCode);
    }
    // The record is moved away here, so it must be complete by now.
    setResult(std::move(result));
    return true;
}

bool PreProcessCommand::doExecuteAfterClientReport(ClientReportResponse*, Response* command) {
    if (!command->reflectTiming.isSet || command->reflectTiming.value != kReflectImmediately) {
        return true;
    }
    device::MonitorControl::Ptr monitor =
        device::MonitorControl::GetMonitorControl(command->serial.value, command->product.value);
    if (!monitor) {
        GetLogStream().warning() << command::MonitorLine(
                                        kTag, command->serial.value, command->product.value,
                                        "The monitor does not answer: the self-calibration "
                                        "does not start.")
                                 << std::endl;
        // False only here: a start was asked for and cannot happen. Leaving the start out for the
        // monitor type below still counts as success.
        return false;
    }
    if (monitor->monitorType() != "SelfCalibrationSelfV5") {
        monitor->executeSelfCalibrationImmediately();
    }
    return true;
}

bool PreProcessCommand::doFinalizeClientReport(ClientReportResponse*, Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    // If the report step never ran, executionResult_ is still 0x80000000, so AnnouncedResult gets
    // that and not a 0 that means success.
    command::PostLogged(
        new PreProcessExecuteNotification(
            serial, product, command::AnnouncedResult(executionResult_, resultsDelivered())),
        kTag, serial, product, "PreProcess");
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
