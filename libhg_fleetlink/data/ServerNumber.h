// Numbers in the management server's replies are plain decimal: anything else is refused with
// a log line instead of being read up to its first odd character ("1e3" is not 1).
#pragma once

#include <cstdint>
#include <string>

#include <hg/XML.h>
#include <hg/property.h>

namespace hg {
namespace fleetlink {
namespace data {

// Reads the text of the child element name of parent as an unsigned 32-bit decimal number:
// digits only, white space around them allowed. True when it was read into target. An absent
// or empty child gives false and no line; a text that is not such a number gives false, leaves
// target as it was and logs the warning "<tag> <name> "<text>" is not a decimal number; it is
// ignored." (the text bounded).
bool ReadServerNumber(const hg::XMLElement& parent, const std::string& name,
                      hg::property<uint32_t>& target, const std::string& tag);

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
