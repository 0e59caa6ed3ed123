// Per-model facts that the agent decides by the monitor's product name (exact comparison).
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace device {

// Whether the model's records carry HDR settings (ZA132, ZA131, ZA134, ZA128, ZA120, ZA121).
bool SupportsHDR(const std::string& model);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
