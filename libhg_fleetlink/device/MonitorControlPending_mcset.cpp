// Temporary bodies so that this branch can instantiate MonitorControl; removed at merge.
#include <readingfix.h>

#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

// Answers 0 for every pair of strings, so ids from this body never tell two sensors apart.
MDDeviceID GetSensorID(const std::string&, const std::string&) { return 0; }
// Gives an empty name whatever the id and flag, so a caller that prints it shows a blank there.
std::string ConvertSensorIdToName(MDDeviceID, bool) { return std::string(); }

// The OxError bodies from here on fail without talking to the monitor, so nothing on the device
// changes.
OxError MonitorControl::setSelfCalibrationClockTimeNow() { return OXC_ERR_NOT_SUPPORTED; }
// The bool is not written: it keeps the value the caller gave it, so the returned code has to be
// checked before the bool is read.
OxError MonitorControl::getSelfCalibrationStatus(bool*) { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::lockSelfCalibration() { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::unlockSelfCalibration() { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::getSelfCalibrationResultData(data::SelfCalibrationResult&) {
    return OXC_ERR_NOT_SUPPORTED;
}
// Neither the response nor the number is filled in; both stay as they were passed.
OxError MonitorControl::executePreProcess(data::RemoteCommand::Response*, unsigned int*) {
    return OXC_ERR_NOT_SUPPORTED;
}
OxError MonitorControl::executePostProcess(data::RemoteCommand::Response*) {
    return OXC_ERR_NOT_SUPPORTED;
}
OxError MonitorControl::executeCancelProcess(data::RemoteCommand::Response*, unsigned int*) {
    return OXC_ERR_NOT_SUPPORTED;
}
OxError MonitorControl::getStandardModeSelfCalibrationStatus(ResultCode*, unsigned int*,
                                                             unsigned int*) {
    return OXC_ERR_NOT_SUPPORTED;
}
OxError MonitorControl::getSelfCalibrationStatus(ResultCode*, unsigned int*, unsigned int*) {
    return OXC_ERR_NOT_SUPPORTED;
}
OxError MonitorControl::getCalibrationModeResult(hg::MonitorConfiguration&,
                                                 const hg::CorrelationInfo&,
                                                 hg::CalibrationModeResult&, unsigned int*) {
    return OXC_ERR_NOT_SUPPORTED;
}
// A plain bool has no room for an error, so a caller sees the same answer as for a target that
// does not exist.
bool MonitorControl::existsTargetWithIndex(unsigned int, bool) { return false; }
OxError MonitorControl::getPower(bool*) { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::getUsageTimeHours(unsigned int*) { return OXC_ERR_NOT_SUPPORTED; }
// The index is left unset. CopyCurrentModeProfile asks for it before it looks for a file, so a
// code that IsOxDone rejects ends the copy there with 1.
OxError MonitorControl::getColorModeIndex(unsigned int*) { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::getFirmwareVersion(data::Monitor&) { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::getDetailMonitorInfo(data::Monitor&) { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::getInputPort(data::Monitor&) { return OXC_ERR_NOT_SUPPORTED; }
// The string is not cleared, so earlier content stays in it beside the error.
OxError MonitorControl::getCALDataString(std::string&) { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::setCALDataString(const std::string&) { return OXC_ERR_NOT_SUPPORTED; }
OxError MonitorControl::setCandelaMaps(hg::CandelaMap&) { return OXC_ERR_NOT_SUPPORTED; }
bool MonitorControl::supportedSelfCalibrationV5() { return false; }
OxError MonitorControl::createProfilesWithMonitorInfo(const hg::ColorModeSettings&,
                                                      const hg::CalibrationModeResult&) {
    return OXC_ERR_NOT_SUPPORTED;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
