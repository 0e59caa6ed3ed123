// Whether the profile installed for a monitor's screen is the one the agent expects for the
// monitor's current colour mode: the mode's profile file in the ProfileDirectory folder, the
// current-mode copy beside it (the one file whose content follows the mode), or any file that
// holds the same profile, such as the copy the desktop's colour management made on import.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace task {
namespace detail {

// The path of the profile installed for the first screen of the monitor (found among the
// screens of the last screen reading); empty when the monitor has no screen or the screen no
// profile.
std::string GetInstalledProfilePath(const std::string& serial, const std::string& model);
// The profile library's file name of a colour mode's profile, model(serial)_HG_<mode>.icc,
// and of the current-mode copy, model(serial)_HG_CurrentColorMode.icc; empty when it gives
// none.
std::string GetProfileFileName(const std::string& serial, const std::string& model,
                               const std::string& modeName);
std::string GetCurrentModeProfileFileName(const std::string& serial, const std::string& model);
// The path of a colour mode's profile in the ProfileDirectory folder; empty when no name can
// be made for it.
std::string GetExpectedProfilePath(const std::string& serial, const std::string& model,
                                   const std::string& modeName);
// Whether two files hold the same ICC profile: the profile IDs (header bytes 84 to 99) where
// both files are profiles that carry a non-zero one, else the whole bytes. False when either
// is not a regular file that can be read.
bool IsSameProfileContent(const std::string& first, const std::string& second);
// The screen's profile is the mode's file or the current-mode copy, by path (equal once lowered
// to small letters: the desktop may hand the path back in another letter case) or by content.
bool IsInstalledProfileMatching(const std::string& serial, const std::string& model,
                                const std::string& modeName);

}  // namespace detail
}  // namespace task
}  // namespace fleetlink
}  // namespace hg
