// The host's wired network addresses.
#pragma once

#include <string_view>

namespace qsys {

// Wired interfaces are named "en..." (predictable names) or "eth..." (kernel names).
bool isNetworkIFAddress(std::string_view interfaceName);

}  // namespace qsys
