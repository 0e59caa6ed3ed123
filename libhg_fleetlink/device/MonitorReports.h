// The identity of a monitor's built-in sensor and the display names of instruments, for the
// calibration results; and the firmware texts of a report.
#pragma once

#include <string>

#include <readingfix.h>

#include "data/Monitor.h"

namespace hg {
namespace fleetlink {
namespace device {

// The instrument id of the monitor's built-in sensor; 0 when it has none.
MDDeviceID GetSensorID(const std::string& serial, const std::string& model);
// The display name of an instrument id; empty for an id without one. The flag is not used.
std::string ConvertSensorIdToName(MDDeviceID id, bool flag = false);
// Fills System, Controller and DP from the versions joined by "-", each only when present;
// the others are cleared and unset.
void SetFirmwareTexts(data::Monitor& monitor, const std::string& text);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
