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
// where a profile that a cut write had moved aside is put back when its file is missing.
// Each file removed or put back is logged, and each failure with the path and the reason.
void RemoveLeftoverFiles();

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
