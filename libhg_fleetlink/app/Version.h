// The agent library's version text, reported to the management server as the client version.
#pragma once

namespace hg {
namespace fleetlink {

inline constexpr char FleetlinkVersion[] = "1.1.13.5";

}  // namespace fleetlink
}  // namespace hg
