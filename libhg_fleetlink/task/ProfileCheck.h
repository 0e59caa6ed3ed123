// Whether the profile installed for a monitor's screen is the one the agent expects for the
// monitor's current colour mode: the mode's profile file in the ProfileDirectory folder.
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
// Both paths are known and equal once lowered to small letters (the desktop may hand the
// path back in another letter case).
bool IsInstalledProfileMatching(const std::string& serial, const std::string& model,
                                const std::string& modeName);

}  // namespace detail
}  // namespace task
}  // namespace fleetlink
}  // namespace hg
