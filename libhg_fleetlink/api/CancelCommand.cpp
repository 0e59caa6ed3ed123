/*
 * Withdraws a prepared self-calibration on one monitor and records the outcome as a result for the
 * server. The steps run in order inside a guarded block that yields one code: refusal checks, the
 * cancel itself, then an edit of the stored CAL data. Listeners are notified only after that edit
 * has been written. The result is then built from the code and from the number the cancel step
 * gave.
 */
#include "api/CancelCommand.h"

#include <hg/MonitorInfo.h>

#include "api/AssetInfoCommand.h"
#include "api/CommandSupport.h"
#include "app/Notifications.h"
#include "data/ResultCode.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

const char kTag[] = "<Cancel>";
constexpr unsigned int kAlreadyCancelled = 70002;
constexpr unsigned int kNothingToCancel = 70004;

// The stored text with standard-mode calibration off and the schedule's timing "Off"; the
// rest of the text stays byte for byte.
std::string SwitchedOff(const std::string& calData, const std::string& product) {
    hg::MonitorInfo stored;
    stored.hdrSupported = device::SupportsHDR(product);
    stored.parseXMLString(calData);
    // Only the schedule is taken from the parsed copy, so its other values survive; the edits
    // below are made on the original text.
    hg::SelfCalibrationSchedule schedule =
        stored.monitorConfiguration.value.selfCalibrationSchedule.value;
    schedule.timing = std::string("Off");
    const std::string edited = detail::replaceXMLString(
        calData, "StandardModeCalibration", "<StandardModeCalibration>0</StandardModeCalibration>");
    // The trailing newline is cut so that the replaced element adds no line break to the text.
    return detail::replaceXMLString(edited, "SelfCalibrationSchedule",
                                    detail::deleteNewLineOfEnd(schedule.toXMLString(false, true)));
}

}  // namespace

CancelCommand::CancelCommand(ClientReportResponse* reply, Response* command)
    : ClientReportCommand(reply, command) {}

bool CancelCommand::doExecuteClientReport(ClientReportResponse* reply, Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    device::MonitorControl::Ptr monitor =
        device::MonitorControl::GetMonitorControl(serial, product);

    // Lives outside the guarded block because it is read after it, also when a later step such as
    // the CAL data write fails.
    unsigned int outCode = 0;
    // Without a control object (gone, or not a kind the agent handles) nothing can be
    // cancelled: it fails as a monitor that does not answer.
    const OxError code = !monitor ? kOxFailed : command::Guarded([&] {
        command::CheckNoPendingStore(*monitor, kTag, serial, product);
        command::Check(monitor->lockSelfCalibration(), 11);
        command::CheckNotCalibrating(*monitor, kTag, serial, product);
        command::Check(monitor->executeCancelProcess(command, &outCode), 12);
        std::string calData;
        command::Check(monitor->getCALDataString(calData), 13);
        // With no stored text there is no schedule to switch off: nothing is written and no change
        // of the monitor's XML is announced, but the cancel still is.
        if (calData.empty()) {
            command::Post(new CancelExecuteNotification(serial, product, calData));
            return;
        }
        const std::string edited = SwitchedOff(calData, product);
        command::Check(monitor->setCALDataString(edited), 14);
        command::Post(new MonitorInfoXMLChangeNotification(serial, product));
        command::Post(new CancelExecuteNotification(serial, product, edited));
    });
    // Placed after the guarded block so that a step that fails does not skip the unlock.
    if (monitor) {
        monitor->unlockSelfCalibration();
    }

    auto result = command::MakeResult(reply, command);
    // 70002 becomes ResultCodeCancelled and 70004 ResultCodeNothingToCancel; another nonzero
    // number sets no commandResult here and travels only as HGNetError.
    if (outCode != 0) {
        if (outCode == kAlreadyCancelled) {
            result->commandResult = ResultCodeCancelled;
        } else if (outCode == kNothingToCancel) {
            result->commandResult = ResultCodeNothingToCancel;
        }
        result->addInformation("HGNetError", outCode);
    }
    command::FinishResult(*result, kTag, serial, product, code);
    setResult(std::move(result));
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
