// Temporary bodies of members that another branch defines.
#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

void MonitorControl::setMonitorInfoCache(const std::string&) {}

bool MonitorControl::getMonitorInfoCache(hg::MonitorInfo&) {
    return false;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
