// The ICC profiles of a monitor's colour modes in the ProfileDirectory folder: one file per
// mode, named model(serial)_HG_<mode name>.icc, and model(serial)_HG_CurrentColorMode.icc
// holding a copy of the current mode's profile. The profile library writes each file under a
// temporary name and renames it into place with the permissions 0644, so a symbolic link in
// its place is replaced, never followed, and a file that cannot be written (a full or
// read-only folder) keeps its earlier version. Every failure is logged with the path and the
// system's reason.
#pragma once

#include <string>
#include <vector>

#include <Poco/SharedPtr.h>
#include <hg/CalibrationModeResult.h>
#include <hg/ColorModeSettings.h>
#include <hg/ProfileData.h>

namespace hg {
namespace fleetlink {
namespace device {
class MonitorControl;
}

// Builds the profile of every available colour mode with a profile policy (a sync-signal
// mode only while the monitor shows it in its sync-signal flavour), refreshes the
// current-mode copy and removes the monitor's other profile files; the file of a mode whose
// profile was made but could not be written stays. Raises OxErrorException when a
// sync-signal monitor's current mode or flavour cannot be read.
void CreateProfilesWithMonitorInfo(const std::string& serial, const std::string& model,
                                   const hg::ColorModeSettings& settings,
                                   const hg::CalibrationModeResult& results);
// Writes one mode's profile to path; true when the file was written.
bool CreateProfileWithMonitorInfo(const Poco::SharedPtr<device::MonitorControl>& control,
                                  const hg::ColorModeSettingsObject& mode,
                                  const hg::ProfileData& data, const std::string& path);
// Copies the current mode's profile onto the current-mode file: 0 done, 1 failed, 2 no
// profile for the current mode.
int ApplyCurrentColorModeProfile(const std::string& serial, const std::string& model);
// Whether a profile or the current-mode copy of the monitor was made but could not be
// written (by the last run of CreateProfilesWithMonitorInfo, or since): its profiles are to be
// made again once the folder takes them.
bool HasUnwrittenProfiles(const std::string& serial, const std::string& model);
// Installs the profile for the monitor's screens: 0 installed, 1 not.
int ApplyICCProfile(const std::string& serial, const std::string& model,
                    const std::string& path);
// Removes the regular files of the monitor (by its name prefix) in ProfileDirectory that are
// not on the keep list (compared without regard to letter case).
void RemoveExisitingProfiles(const std::string& serial, const std::string& model,
                             const std::vector<std::string>& keep);

}  // namespace fleetlink
}  // namespace hg
