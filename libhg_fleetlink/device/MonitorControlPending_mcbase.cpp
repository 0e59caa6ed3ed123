// Temporary bodies so that the monitor kinds can be made; each is replaced by its own.
#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {
constexpr OxError kNotSupported = 0x80000007u;
}  // namespace

OxError MonitorControl::getCALDataString(std::string& calDataXml) {
    calDataXml.clear();
    return 0;
}
OxError MonitorControl::setCALDataString(const std::string&) { return kNotSupported; }
OxError MonitorControl::disableAutoGreenGlance() { return kNotSupported; }
OxError MonitorControl::getCorrelationInfo(hg::CorrelationInfo&) const { return kNotSupported; }
OxError MonitorControl::getStandardModeResult(const hg::StandardModeResult&,
                                              const hg::CorrelationInfo&,
                                              hg::StandardModeResult&) const {
    return kNotSupported;
}
OxError MonitorControl::executeSelfCalibrationImmediately() { return kNotSupported; }
OxError MonitorControl::createProfilesWithMonitorInfo(const hg::ColorModeSettings&,
                                                      const hg::CalibrationModeResult&) {
    return kNotSupported;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
