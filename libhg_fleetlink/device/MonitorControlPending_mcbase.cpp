// Temporary bodies so that the monitor kinds can be made; each is replaced by its own.
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {

OxError MonitorControl::getCALDataString(std::string& calDataXml) {
    calDataXml.clear();
    return 0;
}
OxError MonitorControl::setCALDataString(const std::string&) { return kOxNotSupported; }
OxError MonitorControl::disableAutoGreenGlance() { return kOxNotSupported; }
OxError MonitorControl::getCorrelationInfo(hg::CorrelationInfo&) const { return kOxNotSupported; }
OxError MonitorControl::getStandardModeResult(const hg::StandardModeResult&,
                                              const hg::CorrelationInfo&,
                                              hg::StandardModeResult&) const {
    return kOxNotSupported;
}
OxError MonitorControl::executeSelfCalibrationImmediately() { return kOxNotSupported; }
OxError MonitorControl::createProfilesWithMonitorInfo(const hg::ColorModeSettings&,
                                                      const hg::CalibrationModeResult&) {
    return kOxNotSupported;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
