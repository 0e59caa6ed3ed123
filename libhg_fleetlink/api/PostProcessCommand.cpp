#include "api/PostProcessCommand.h"

#include <hg/MonitorInfo.h>

#include <chrono>

#include "api/CommandSupport.h"
#include "app/Notifications.h"
#include "config/DetailConfig.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "task/Sleeper.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

const char kTag[] = "<PostProcess>";
constexpr std::chrono::seconds kSettleTime{1};
// The schedule that a monitor without self-calibration or self-correction gets when its record
// had none: every 200 hours (type 31), switched off.
constexpr uint32_t kDefaultScheduleType = 31;
constexpr uint32_t kDefaultScheduleIntervalHour = 200;

// The schedule stored for a monitor that neither self-calibrates nor self-corrects: the one it
// had, or the default, with timing "Off" whatever the server sent.
hg::SelfCalibrationSchedule ScheduleOff(const hg::property<hg::SelfCalibrationSchedule>& had) {
    hg::SelfCalibrationSchedule schedule;
    if (had.isSet && had.value.type.value != 0) {
        schedule = had.value;
    } else {
        schedule.type = kDefaultScheduleType;
        schedule.intervalHour = kDefaultScheduleIntervalHour;
    }
    schedule.timing = std::string("Off");
    return schedule;
}

}  // namespace

PostProcessCommand::PostProcessCommand(ClientReportResponse* reply, Response* command)
    : ClientReportCommand(reply, command) {}

bool PostProcessCommand::doExecuteBeforeClientReport(ClientReportResponse*, Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    command::PostLogged(new WillPostProcessExecuteNotification(serial, product), kTag, serial,
                        product, "WillPostProcess");
    return true;
}

bool PostProcessCommand::doExecuteClientReport(ClientReportResponse* reply, Response* command) {
    task::Sleep(kSettleTime);
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    device::MonitorControl::Ptr monitor =
        device::MonitorControl::GetMonitorControl(serial, product);
    unsigned int outCode = 0;
    hg::MonitorInfo record;
    record.hdrSupported = device::SupportsHDR(product);
    if (!monitor) {
        // Gone, or not a kind the agent handles: it fails as a monitor that does not answer.
        executionResult_ = kOxFailed;
        resultText_ = record.toXMLString(true, true);
        auto result = command::MakeResult(reply, command);
        command::FinishResult(*result, kTag, serial, product, executionResult_);
        setResult(std::move(result));
        return true;
    }

    const std::string fault = monitor->checkProcessParameters(*command, true);
    if (!fault.empty()) {
        executionResult_ = command::Refuse(kTag, serial, product, fault);
        resultText_ = record.toXMLString(true, true);
        auto result = command::MakeResult(reply, command);
        command::FinishResult(*result, kTag, serial, product, executionResult_);
        setResult(std::move(result));
        return true;
    }

    bool locked = false;
    const OxError code = command::Guarded([&] {
        // The record the store builds on: never an empty one in place of a read that failed,
        // nor while a store cut short on the monitor is not put back.
        command::CheckNoPendingStore(*monitor, kTag, serial, product);
        std::string calData;
        command::Check(monitor->getCALDataString(calData), 30);
        if (!calData.empty()) {
            record.parseXMLString(calData);
        }
        monitor->setCandelaMaps(record.candelaMap.value);
        const hg::property<hg::SelfCalibrationSchedule> hadSchedule =
            record.monitorConfiguration.value.selfCalibrationSchedule;
        // The configuration as the record keeps it: the server's, with the schedule switched
        // off on a monitor that neither self-calibrates nor self-corrects.
        hg::MonitorConfiguration configuration = command->monitorConfiguration.value;
        if (!monitor->isSelfCalibration() && !monitor->isSelfCorrection()) {
            configuration.selfCalibrationSchedule = ScheduleOff(hadSchedule);
        }

        // The record must be storable before anything is written to the monitor, its lock
        // included: the new configuration with the results it will carry, at their largest
        // where the run has yet to measure them.
        command::Check(
            monitor->checkCALDataString(
                monitor->plannedPostProcessRecord(record, configuration).toXMLString(true, true)),
            38);

        locked = true;
        command::Check(monitor->lockSelfCalibration(), 31);
        command::CheckNotCalibrating(*monitor, kTag, serial, product);
        command::Check(monitor->executePostProcess(command), 32);
        command::Check(monitor->disableAutoGreenGlance(), 33);

        hg::CorrelationInfo correlation = record.correlationInfo.value;
        if (monitor->isSelfCalibration() && !monitor->isG5()) {
            command::Check(monitor->getCorrelationInfo(correlation), 34);
        }
        hg::CalibrationModeResult calibration;
        command::Check(monitor->getCalibrationModeResult(command->monitorConfiguration.value,
                                                         correlation, calibration, &outCode),
                       35);
        hg::StandardModeResult standard;
        command::Check(
            monitor->getStandardModeResult(record.standardModeResult.value, correlation, standard),
            36);

        record.monitorConfiguration = configuration;
        record.calibrationModeResult = calibration;
        record.standardModeResult = standard;
        record.correlationInfo = correlation;

        command::Check(monitor->setCALDataString(record.toXMLString(true, true)), 37);
        command::Post(new MonitorInfoXMLChangeNotification(serial, product));
        if (config::DetailConfig::Inst()->EnableProfileCreation.value) {
            monitor->createProfilesWithMonitorInfo(
                record.monitorConfiguration.value.colorModeSettings.value, calibration);
        }
    });
    if (locked) {
        monitor->unlockSelfCalibration();
    }
    executionResult_ = code;
    resultText_ = record.toXMLString(true, true);

    auto result = command::MakeResult(reply, command);
    if (outCode != 0) {
        result->addInformation("HGNetError", outCode);
    }
    command::FinishResult(*result, kTag, serial, product, code);
    setResult(std::move(result));
    return true;
}

bool PostProcessCommand::doFinalizeClientReport(ClientReportResponse*, Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    command::PostLogged(
        new PostProcessExecuteNotification(
            serial, product, command::AnnouncedResult(executionResult_, resultsDelivered()),
            resultText_),
        kTag, serial, product, "PostProcess");
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
