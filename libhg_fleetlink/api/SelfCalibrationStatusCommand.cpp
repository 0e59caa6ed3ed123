/*
 * Asks the monitor named by the command's serial and product for its self-calibration status and
 * turns the answer into one Request record. The generation check picks one of two status calls,
 * and the same flag later decides whether detailed results are read and attached. On a
 * self-calibration error the results are fetched first, and a CancelCommand then runs on the same
 * reply and command. The record is filled last, from the status, the two codes and the results,
 * and handed over through setResult.
 */
#include "api/SelfCalibrationStatusCommand.h"

#include "api/CancelCommand.h"
#include "api/CommandSupport.h"
#include "app/Logger.h"
#include "data/ResultCode.h"
#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

const char kTag[] = "<SelfCalibrationStatus>";

// The information line for a status that the server learns from the command result; empty for
// the others.
std::string StatusText(ResultCode status) {
    switch (status) {
        case ResultCodeNotExecuted:
            return "SelfCalibration is not executed yet.";
        case ResultCodeSuccess:
            return "SelfCalibration is executed.";
        case ResultCodeCancelled:
            return "SelfCalibration is canceled.";
        default:
            return std::string();
    }
}

}  // namespace

SelfCalibrationStatusCommand::SelfCalibrationStatusCommand(ClientReportResponse* reply,
                                                           Response* command)
    : ClientReportCommand(reply, command) {}

bool SelfCalibrationStatusCommand::doExecuteClientReport(ClientReportResponse* reply,
                                                         Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    device::MonitorControl::Ptr monitor =
        device::MonitorControl::GetMonitorControl(serial, product);
    // False without a monitor, so the later v5 branches never dereference a null pointer either.
    const bool v5 = monitor && monitor->supportedSelfCalibrationV5();

    // These start values stay when no status call is made, so a missing monitor skips the error
    // branch below and adds no code.
    ResultCode status = ResultCodeSuccess;
    unsigned int errorCode = 0;
    unsigned int outCode = 0;
    // Without a control object (gone, or not a kind the agent handles) the status cannot be
    // read: it fails as a monitor that does not answer.
    const OxError statusCall =
        !monitor ? kOxFailed
        : v5     ? monitor->getSelfCalibrationStatus(&status, &errorCode, &outCode)
                 : monitor->getStandardModeSelfCalibrationStatus(&status, &errorCode, &outCode);

    OxError dataCall = 0;
    data::SelfCalibrationResult results;
    if (status == ResultCodeSelfCalibrationError) {
        GetLogStream().warning() << command::MonitorLine(kTag, serial, product,
                                                         "SelfCalibration error.")
                                 << std::endl;
        if (v5) {
            dataCall = monitor->getSelfCalibrationResultData(results);
        }
        // A self-calibration that failed must not stay prepared; the cancel's own result
        // record is not reported.
        CancelCommand cancel(reply, command);
        cancel.execute();
    }

    auto result = std::make_unique<Request>();
    result->set(command, reply->updated.value);
    result->commandResult = static_cast<uint32_t>(status);
    // A code of zero is left out of the record.
    if (outCode != 0) {
        result->addInformation("HGNetError", outCode);
    }
    if (errorCode != 0) {
        result->addInformation("SelfCalibrationError", errorCode);
        // With errorCode 7 on such a monitor, the record carries SelfCalibrationError 7 either
        // way; a failed data read only costs the results and leaves a warning.
        if (v5) {
            if (IsOxDone(dataCall)) {
                result->selfCalibrationResult = results;
            } else {
                GetLogStream().warning()
                    << command::MonitorLine(kTag, serial, product,
                                            "Failed to get SelfCalibration result. (" +
                                                std::to_string(static_cast<int32_t>(dataCall)) +
                                                ")")
                    << std::endl;
            }
        }
    }

    if (!IsOxDone(statusCall)) {
        command::ReportFailure(*result, kTag, serial, product, statusCall);
    } else {
        // A status without a text, such as the self-calibration error already warned about above,
        // adds no line here.
        const std::string text = StatusText(status);
        if (!text.empty()) {
            GetLogStream().information()
                << command::MonitorLine(kTag, serial, product, text) << std::endl;
        }
    }
    // The move leaves result empty, so the record must be complete by now.
    setResult(std::move(result));
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
