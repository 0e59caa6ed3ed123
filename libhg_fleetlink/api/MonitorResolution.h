// How the detailed client report learns the pixel size of a monitor's screen. The screen
// search lives with profile creation; the agent hands it in here, and without it no screen is
// ever found (the report then carries 0 x 0).
#pragma once

#include <functional>
#include <string>

namespace hg {
namespace fleetlink {
namespace api {

using MonitorResolutionLookup =
    std::function<bool(const std::string& serial, const std::string& model, unsigned int* width,
                       unsigned int* height)>;

void SetMonitorResolutionLookup(MonitorResolutionLookup lookup);

// Writes width and height and returns true when a screen belongs to the monitor; false with
// the outputs untouched otherwise.
bool GetMonitorResolution(const std::string& serial, const std::string& model, unsigned int* width,
                          unsigned int* height);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
