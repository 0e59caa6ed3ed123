#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

OxError MonitorControl::getPower(bool*) { return 0x80000007u; }
OxError MonitorControl::getUsageTimeHours(unsigned int*) { return 0x80000007u; }
OxError MonitorControl::getFirmwareVersion(data::Monitor&) { return 0x80000007u; }
OxError MonitorControl::getDetailMonitorInfo(data::Monitor&) { return 0x80000007u; }
OxError MonitorControl::getInputPort(data::Monitor&) { return 0x80000007u; }
OxError MonitorControl::getColorModeIndex(unsigned int*) { return 0x80000007u; }
OxError MonitorControl::setCandelaMaps(hg::CandelaMap&) { return 0x80000007u; }

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
