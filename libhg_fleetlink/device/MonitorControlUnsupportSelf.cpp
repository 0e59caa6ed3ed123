/*
 * Leaves everything to MonitorControl except two answers that need no call to the monitor: a fixed
 * type name, and a constant failure code for the self-calibration result, whose unnamed parameter
 * is never touched.
 */
#include "device/MonitorControlUnsupportSelf.h"

#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {

MonitorControlUnsupportSelf::MonitorControlUnsupportSelf(const std::string& serial,
                                                         const std::string& model)
    : MonitorControl(serial, model) {}

MonitorControlUnsupportSelf::~MonitorControlUnsupportSelf() = default;

std::string MonitorControlUnsupportSelf::monitorType() const {
    return "UnsupportSelf";
}

OxError MonitorControlUnsupportSelf::getSelfCalibrationResultData(data::SelfCalibrationResult&) {
    return kOxFailed;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
