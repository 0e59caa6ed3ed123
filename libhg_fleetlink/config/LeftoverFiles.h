// What the agent's file writers leave behind when the process is ended in the middle of a write
// (a kill, a power cut), cleared when the agent starts.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace config {

// Removes the temporary files of the agent's own writers, and nothing else, from the folders
// they write: beside the configuration files (ConnectionFile, ConfigFile, ProxyFile), in the
// external CAL data folder (AdjustmentDataPath) and in the profile folder (ProfileDirectory),
// where a profile that a cut write had moved aside is put back when its file is missing. Only
// regular files that the agent's user made and whose names carry a writer's mark go; a name of
// the shape that earlier versions gave their temporary files ("config.xml.a1B2c3") may be an
// administrator's copy and stays, with one information line. Each file removed or put back is
// logged, and each failure with the path and the reason.
void RemoveLeftoverFiles();

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
