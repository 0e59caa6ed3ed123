// Request and reply documents go to the debug log; the PC code and the connection code in
// them are secrets and are masked first.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace api {

// The text with the content of every PCCode and ConnectionCode element replaced by "***"
// (an empty element stays empty).
std::string MaskCodes(const std::string& xml);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
