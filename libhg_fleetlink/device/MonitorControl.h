// The agent's handle on one of the maker's monitors, named by serial and model. Every
// operation that the server protocol and the remote commands perform on a monitor goes through
// it; each returns the monitor control library's result code (see IsOxDone).
//
// Objects are made only by GetMonitorControl and shared through a Poco::SharedPtr. The
// operations are virtual so that each monitor generation can bring its own procedures, and so
// that a scripted double can stand in for a monitor.
#pragma once

#include <Poco/SharedPtr.h>

#include <functional>
#include <string>
#include <vector>

#include <hg/CalibrationModeResult.h>
#include <hg/CandelaMap.h>
#include <hg/ColorModeSettings.h>
#include <hg/CorrelationInfo.h>
#include <hg/MonitorInfo.h>
#include <hg/MonitorConfiguration.h>
#include <hg/StandardModeResult.h>
#include <hg/property.h>
#include <oxerror.h>

#include "data/Monitor.h"
#include "data/RemoteCommand.h"
#include "data/ResultCode.h"
#include "data/SelfCalibrationResult.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControl {
public:
    using Ptr = Poco::SharedPtr<MonitorControl>;
    using Factory = std::function<Ptr(const std::string& serial, const std::string& model)>;

    hg::property<std::string> serial;  // 8 characters, from the monitor list
    hg::property<std::string> model;   // the product name, up to 16 characters

    MonitorControl(const std::string& serial, const std::string& model);
    virtual ~MonitorControl();
    MonitorControl(const MonitorControl&) = delete;
    MonitorControl& operator=(const MonitorControl&) = delete;

    // The control object of the monitor's kind; null when the agent cannot drive the model.
    static Ptr GetMonitorControl(const std::string& serial, const std::string& model);
    // Replaces the factory that GetMonitorControl asks (none: every answer is null).
    static void SetFactory(Factory factory);

    // The kind of monitor, such as "SelfCalibrationSelfV5".
    virtual std::string monitorType() const = 0;
    // Sets the monitor's self-calibration clock to the current local time.
    virtual OxError setSelfCalibrationClockTimeNow() = 0;
    // Whether the monitor's self-calibration runs now; running is untouched on failure.
    virtual OxError getSelfCalibrationStatus(bool* running) = 0;
    virtual OxError lockSelfCalibration() = 0;
    virtual OxError unlockSelfCalibration() = 0;
    virtual OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) = 0;
    // The per-generation procedures; 0x80000007 for a kind without the procedure. The
    // out-codes they leave are 70001, 70002, 70004, 70005, or 0 for none.
    virtual OxError executePreProcess(data::RemoteCommand::Response* command,
                                      unsigned int* detail) = 0;
    virtual OxError executePostProcess(data::RemoteCommand::Response* command) = 0;
    virtual OxError executeCancelProcess(data::RemoteCommand::Response* command,
                                         unsigned int* detail) = 0;
    virtual OxError getStandardModeSelfCalibrationStatus(ResultCode* result,
                                                         unsigned int* errorCode,
                                                         unsigned int* outCode) = 0;
    virtual OxError getSelfCalibrationStatus(ResultCode* result, unsigned int* errorCode,
                                             unsigned int* outCode) = 0;
    virtual OxError getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                             const hg::CorrelationInfo& correlation,
                                             hg::CalibrationModeResult& result,
                                             unsigned int* outCode) = 0;
    virtual bool existsTargetWithIndex(unsigned int targetId, bool flag) = 0;

    // Report values; an out-value is written only when the read counts as done.
    virtual OxError getPower(bool* on) = 0;
    virtual OxError getUsageTimeHours(unsigned int* hours) = 0;
    virtual OxError getColorModeIndex(unsigned int* index) = 0;
    virtual OxError getFirmwareVersion(data::Monitor& monitor) = 0;
    virtual OxError getDetailMonitorInfo(data::Monitor& monitor) = 0;
    virtual OxError getInputPort(data::Monitor& monitor) = 0;

    // The monitor's CAL data text (its MonitorInfo record as XML); empty when it holds none.
    virtual OxError getCALDataString(std::string& calDataXml);
    virtual OxError setCALDataString(const std::string& calDataXml);

    virtual OxError setCandelaMaps(hg::CandelaMap& record) = 0;
    virtual OxError disableAutoGreenGlance() = 0;
    virtual OxError getCorrelationInfo(hg::CorrelationInfo& info) const = 0;
    virtual OxError getStandardModeResult(const hg::StandardModeResult& previous,
                                          const hg::CorrelationInfo& info,
                                          hg::StandardModeResult& out) const = 0;
    virtual OxError executeSelfCalibrationImmediately() = 0;
    // Whether the monitor keeps the fifth generation of self-calibration data
    // (OxCtrlSupportedSelfCalibrationV5 of the monitor control interface).
    virtual bool supportedSelfCalibrationV5() = 0;
    // Makes the ICC profiles of the monitor's colour modes from their settings and the
    // calibration-mode result (CreateProfilesWithMonitorInfo for this monitor).
    virtual OxError createProfilesWithMonitorInfo(const hg::ColorModeSettings& settings,
                                                  const hg::CalibrationModeResult& result);

    bool isSelfCalibration() const;  // monitorType() contains "SelfCalibration"
    bool isSelfCorrection() const;   // monitorType() contains "SelfCorrection"
    bool isModeFlat() const;         // monitorType() contains "Flat"
    bool isG5() const;               // the model is ZA114 or ZA124

    // ---- CAL data storage ----
    // The payload of the one-blob form (the zlib stream in slot 0); data is untouched when
    // the read does not count as done, and empty when the slot holds nothing.
    virtual OxError getCALData(std::vector<unsigned char>& data);
    // Writes the payload of the one-blob form over the whole of slot 0; 0x80000000 when it
    // does not fit.
    virtual OxError setCALData(const std::vector<unsigned char>& data);
    // The monitor-information cache that the CAL data reads and stores refresh (kept by the
    // monitor object itself).
    void setMonitorInfoCache(const std::string& calDataXml);
    bool getMonitorInfoCache(hg::MonitorInfo& info);
};

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
