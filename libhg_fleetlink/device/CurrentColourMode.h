// The current colour mode of a monitor read straight from the monitor control library, for
// the profile and sub-polling code: monitors with mode support number their modes themselves,
// the others report a colour-mode code whose position in the enumerated code list is the
// index.
#pragma once

#include <string>

#include <oxerror.h>

namespace hg {
namespace fleetlink {
namespace device {
namespace current_mode {

// The current colour-mode index; untouched when the read does not count as done.
OxError ReadIndex(const std::string& serial, const std::string& model, unsigned int* index);
// The name of the current colour mode; untouched when the read does not count as done.
OxError ReadName(const std::string& serial, const std::string& model, std::string& name);

}  // namespace current_mode
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
