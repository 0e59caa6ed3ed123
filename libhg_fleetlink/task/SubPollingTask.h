// The per-tick watch over the monitors between two client reports: the profiles of every
// colour mode for monitors that appeared or after the screens changed (and again, at each
// profile check, for monitors whose profiles the folder did not take), and three checks on
// counters of their own: a colour-mode change (its profile made and applied, announced), the
// installed profile against the current mode's, and the input signal against the current
// mode. Results reach an embedding application as notifications on the default centre.
// Each monitor's work takes its turn with the hot-plug searches (MonitorTurns.h), so that no
// search lets go of the monitor under it.
#pragma once

#include <Poco/SharedPtr.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <hg/ColorModeSettings.h>
#include <hg/MonitorInfo.h>
#include <oxctrl_types.h>
#include <oxctrl_devinfo_types.h>

#include "device/MonitorList.h"
#include "task/TaskBase.h"

namespace hg {
namespace fleetlink {
namespace device {
class MonitorControl;
}
namespace task {

class SubPollingTask : public TaskBase {
public:
    SubPollingTask();
    ~SubPollingTask() override;

    bool runTask() override;

    void createAllProfilesIfNeeded();
    bool checkColorModePollingCount();
    bool checkProfilePollingCount();
    bool checkSignalPollingCount();
    void checkColorModeChange();
    void colorModeDidChange(const char* serial, const char* product,
                            unsigned colorModeIndex,
                            Poco::SharedPtr<device::MonitorControl> control);
    void checkProfileChange();
    void checkSignalMatching();
    bool checkColorDepthMatching(const hg::ColorModeSettingsObject& mode, OxCtrlBitDepth depth);
    bool checkEOTFMatching(const hg::ColorModeSettingsObject& mode, int32_t eotf);
    bool checkRangeExtensionMatching(OxCtrlRangeExtension extension, OxCtrlInputRange range);
    bool isInitialMonitor(const std::string& serial, const std::string& product);

private:
    // What became of one monitor's profiles in a pass: done when they were made or the monitor
    // holds nothing to make them from; otherwise why not (empty: nothing to tell), or failed
    // when making them failed.
    struct ProfilesMade {
        bool done;
        std::string reason;
        bool failed = false;
    };

    // The profiles of monitors that appeared or of every monitor after the screens changed, and
    // with retryUnwritten those of monitors whose profiles the folder did not take before.
    void createProfiles(bool retryUnwritten);
    ProfilesMade createMonitorProfiles(const device::monitor_t& monitor);
    // One line when a monitor's profiles first cannot be made, one when they are made again.
    void tellProfiles(const device::monitor_t& monitor, const ProfilesMade& made);
    // The monitors, listed in a turn of their own; `listed` false when no turn could be had.
    static std::vector<device::monitor_t> monitors(bool& listed);
    // Whether the monitor is listed now (call it in a turn).
    static bool IsListed(const device::monitor_t& monitor);

    uint32_t colorModePollingCount_;
    uint32_t profilePollingCount_;
    uint32_t signalPollingCount_;
    std::map<device::monitor_t, uint32_t> colorModeIndexes_;
    std::vector<device::monitor_t> knownMonitors_;
    // Monitors whose profiles could not be made, told once.
    std::set<device::monitor_t> unmade_;
};

namespace detail {

// The monitor's information record: the cached one, else read from its CAL data; an empty
// record when neither can be had. Throws Poco::NullPointerException without a control.
hg::MonitorInfo GetMonInfo(Poco::SharedPtr<device::MonitorControl> control);

}  // namespace detail
}  // namespace task
}  // namespace fleetlink
}  // namespace hg
