/*
 * Makes the monitors' colour profiles and, at separate intervals of passes, checks for a changed
 * colour mode, for the installed profile and for an input signal that does not suit the mode;
 * findings leave as notifications. The monitor list is taken under a MonitorWork turn that is then
 * given up, and a new turn is taken per monitor, so a search can run in between. Known monitors,
 * failed ones, last mode indexes and the counters are kept between passes.
 */
#include "task/SubPollingTask.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/NotificationCenter.h>

#include <algorithm>
#include <stdexcept>

#include <oxctrl.h>

#include "app/Logger.h"
#include "app/Notifications.h"
#include "config/DetailConfig.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "device/MonitorControlProfiles.h"
#include "device/MonitorProfileData.h"
#include "device/MonitorTurns.h"
#include "device/OxErrorException.h"
#include "device/ScreenManager.h"
#include "task/ProfileCheck.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace {

const config::DetailConfig& Settings() {
    return *config::DetailConfig::Inst();
}

// n := counter + 1; the check runs (and the counter starts again) once the interval, read as
// an unsigned number, is not above n.
bool Step(uint32_t& counter, int32_t interval) {
    // With an interval of 3 and the counter at 0, two calls count up to 2 and the third gives 3,
    // which is not below the interval, so the check runs. An interval of 0 runs at each call; -1
    // reads as 4294967295 and in effect keeps the check off.
    const uint32_t next = counter + 1;
    if (static_cast<uint32_t>(interval) > next) {
        counter = next;
        return false;
    }
    counter = 0;
    return true;
}

// Takes over the caller's new object: the AutoPtr adopts its one reference, so the caller must not
// release it. The observers run inside this call, on the calling thread.
void Post(Poco::Notification* notification) {
    Poco::NotificationCenter::defaultCenter().postNotification(
        Poco::AutoPtr<Poco::Notification>(notification));
}

std::string Tagged(const std::string& product, const std::string& serial) {
    return Poco::format("%s(%s)", product, serial);
}

// The name of the colour mode's transfer function as its settings give it.
std::string EotfName(const hg::ColorModeSettingsObject& mode) {
    const std::string& type = mode.type.value;
    // Only a gamma of type Fixed has a name in these two mode types; any other gives an empty
    // text, which the checks below treat as neither PQ nor HLG.
    if (type == "Standard" || type == "SyncSignal") {
        const auto& gamma = mode.parameterSetting.value.gamma.value;
        return gamma.type == "Fixed" ? gamma.fixed : std::string();
    }
    return mode.targetSetting.value.gamma.value.red.type;
}

}  // namespace

// The counters start at their interval rather than at 0, so that the first pass is due at once:
// with 5, the first step reaches 6 and runs the check, and after that each fifth pass does.
SubPollingTask::SubPollingTask()
    : TaskBase("SubPollingTask"),
      colorModePollingCount_(static_cast<uint32_t>(Settings().ColorModeCheckInterval.value)),
      profilePollingCount_(static_cast<uint32_t>(Settings().ProfileCheckInterval.value)),
      signalPollingCount_(static_cast<uint32_t>(Settings().SignalCheckInterval.value)) {}

SubPollingTask::~SubPollingTask() = default;

bool SubPollingTask::runTask() {
    // A profile round also makes again the profiles that the folder did not take before.
    const bool profileRound = checkProfilePollingCount();
    // Stands before the checks so that the profile check compares against files made in this same
    // pass. The round is asked for once and kept, since asking again would advance the counter a
    // second time.
    createProfiles(profileRound);
    if (checkColorModePollingCount())
        checkColorModeChange();
    if (profileRound)
        checkProfileChange();
    if (checkSignalPollingCount())
        checkSignalMatching();
    return true;
}

bool SubPollingTask::checkColorModePollingCount() {
    return Step(colorModePollingCount_, Settings().ColorModeCheckInterval.value);
}

bool SubPollingTask::checkProfilePollingCount() {
    return Step(profilePollingCount_, Settings().ProfileCheckInterval.value);
}

bool SubPollingTask::checkSignalPollingCount() {
    return Step(signalPollingCount_, Settings().SignalCheckInterval.value);
}

void SubPollingTask::createAllProfilesIfNeeded() {
    createProfiles(false);
}

void SubPollingTask::createProfiles(bool retryUnwritten) {
    // The flag is taken as the pass begins: a search during the pass raises it again, and the
    // next pass makes every monitor's profiles anew.
    bool updated = false;
    {
        // Read and reset happen under one Access, so a flag raised by another holder of it cannot
        // fall between them. The block ends before monitors() asks for a turn; where both are
        // held, as in createMonitorProfiles, the turn comes first.
        ScreenManager::Access screens;
        updated = ScreenManager::Inst()->getScreenUpdatedFlag();
        ScreenManager::Inst()->resetScreenUpdatedFlag();
    }
    bool listed = false;
    const std::vector<device::monitor_t> list = monitors(listed);
    if (!listed) {
        // No list this pass: every monitor counts as new at the next one.
        knownMonitors_.clear();
        // The flag is already reset here, so the emptied list is what carries the remaking over to
        // the next pass.
        return;
    }
    // A monitor counts as known once its profiles were made, or it holds nothing to make them
    // from; one whose profiles could not be made now is tried again at the next pass.
    std::vector<device::monitor_t> known;
    for (const device::monitor_t& monitor : list) {
        if (!isInitialMonitor(monitor.serial, monitor.model) && !updated &&
            !(retryUnwritten && HasUnwrittenProfiles(monitor.serial, monitor.model))) {
            known.push_back(monitor);
            continue;
        }
        const ProfilesMade made = createMonitorProfiles(monitor);
        if (made.done)
            known.push_back(monitor);
        tellProfiles(monitor, made);
    }
    for (auto it = unmade_.begin(); it != unmade_.end();) {
        const bool gone = std::find_if(list.begin(), list.end(), [&](const device::monitor_t& m) {
                              return m.serial == it->serial && m.model == it->model;
                          }) == list.end();
        it = gone ? unmade_.erase(it) : std::next(it);
    }
    // Replaced, not added to: a monitor that left or failed is missing from the new list and so
    // counts as new at the next pass, even though the screen flag is already reset.
    knownMonitors_ = known;
}

SubPollingTask::ProfilesMade SubPollingTask::createMonitorProfiles(
    const device::monitor_t& monitor) {
    // The monitor's turn: no search lets go of it while its CAL data is read (a store cut short
    // may be put back first) and its profiles are made; the screens stay as they are meanwhile.
    device::MonitorWork turn;
    if (!turn.held())
        return {false, isWillExit() ? "" : "the monitor search did not end in time"};
    ScreenManager::Access screens;
    device::OxShortProcLocker lock(monitor.serial, monitor.model, true);
    if (!lock.locked())
        return {false, lock.heldElsewhere()
                           ? "Lock failed: another program holds the monitor's lock"
                           : "Lock failed: the monitor's lock was refused"};
    device::MonitorControl::Ptr control =
        device::MonitorControl::GetMonitorControl(monitor.serial, monitor.model);
    if (!control) {
        // A monitor that the agent does not handle has no profiles; one that left meanwhile is
        // new when it is back.
        return {IsListed(monitor), ""};
    }
    try {
        // The read puts back a store cut short first, or tells what holds the data back.
        std::string text;
        if (!IsOxDone(control->getCALDataString(text))) {
            // Stored data that cannot be decoded (its read said so) is none to make them from.
            if (control->calDataUndecodable())
                return {true, ""};
            return {false, "its CAL data cannot be read"};
        }
        using HeldBack = device::MonitorControl::CalDataHeldBack;
        switch (control->calDataHeldBack()) {
            case HeldBack::Pending:
                return {false, "a CAL data store cut short on it is not put back yet"};
            case HeldBack::Torn:
                return {false, "its CAL data is torn until a store completes"};
            case HeldBack::No:
                break;
        }
        hg::MonitorInfo info;
        // Nothing stored, or text that does not parse, counts as done; otherwise the monitor would
        // be tried, and its data read, at every pass.
        if (text.empty() || !info.parseXMLString(text))
            return {true, ""};
        GetLogStream().information() << "<Profile> " << Tagged(monitor.model, monitor.serial)
                                     << " Create profiles." << std::endl;
        CreateProfilesWithMonitorInfo(monitor.serial, monitor.model,
                                      info.monitorConfiguration.value.colorModeSettings.value,
                                      info.calibrationModeResult.value);
    } catch (const OxErrorException&) {
        return {false, "", true};
    }
    // Done even if the folder refused a file: HasUnwrittenProfiles then brings the monitor back in
    // a profile round.
    return {true, ""};
}

// unmade_ doubles as the memory of what was logged. For a monitor that fails with a reason in two
// passes and succeeds in the third, the first logs the warning, the second nothing, and the third
// logs the recovery and clears the entry.
void SubPollingTask::tellProfiles(const device::monitor_t& monitor, const ProfilesMade& made) {
    const std::string named = Tagged(monitor.model, monitor.serial);
    const bool told = unmade_.count(monitor) != 0;
    if (made.done) {
        if (told) {
            unmade_.erase(monitor);
            GetLogStream().information() << "<Profile> " << named
                                         << " The profiles that could not be made are made now."
                                         << std::endl;
        }
        return;
    }
    // Said when it first happens, not at every pass that tries again.
    if (told || (made.reason.empty() && !made.failed))
        return;
    unmade_.insert(monitor);
    if (made.failed)
        GetLogStream().error() << "<Profile> " << named << " Failed to create profiles."
                               << std::endl;
    else
        GetLogStream().warning() << "<Profile> " << named << " The profiles cannot be made now ("
                                 << made.reason << "); they are tried again at every pass."
                                 << std::endl;
}

// The turn ends with this call, so the list may be out of date by the time a monitor is reached;
// the callers therefore take a turn again and look the monitor up. The listed flag tells a search
// that did not end from a list that is truly empty.
std::vector<device::monitor_t> SubPollingTask::monitors(bool& listed) {
    device::MonitorWork turn;
    listed = turn.held();
    return listed ? device::GetMonitors(false) : std::vector<device::monitor_t>();
}

bool SubPollingTask::IsListed(const device::monitor_t& monitor) {
    for (const device::monitor_t& m : device::GetMonitors(false)) {
        if (m.serial == monitor.serial && m.model == monitor.model)
            return true;
    }
    return false;
}

bool SubPollingTask::isInitialMonitor(const std::string& serial, const std::string& product) {
    for (const device::monitor_t& known : knownMonitors_) {
        if (known.serial == serial && known.model == product)
            return false;
    }
    return true;
}

void SubPollingTask::checkColorModeChange() {
    bool listed = false;
    for (const device::monitor_t& monitor : monitors(listed)) {
        // A search lets go of no monitor while its mode is read and its profile made.
        device::MonitorWork turn;
        if (!turn.held())
            break;  // the search did not end, or the agent stops: the next check goes on
        device::MonitorControl::Ptr control =
            device::MonitorControl::GetMonitorControl(monitor.serial, monitor.model);
        if (!control)
            continue;
        unsigned int index = 0;
        // A failed read leaves the stored index alone, so a change is still found at the next read
        // that works.
        if (!IsOxDone(control->getColorModeIndex(&index)))
            continue;
        const auto known = colorModeIndexes_.find(monitor);
        // The first reading of a monitor is only stored. With readings 2, 2 and 4, the first two
        // are silent and the third reports 2 > 4.
        if (known != colorModeIndexes_.end() && known->second != index) {
            GetLogStream().information()
                << "<Monitor> " << Tagged(monitor.model, monitor.serial)
                << " did change color mode: " << known->second << " > " << index << "."
                << std::endl;
            colorModeDidChange(monitor.serial.c_str(), monitor.model.c_str(), index, control);
        }
        // Stored after the handling: should colorModeDidChange throw, the old index stays and the
        // change is met again at a later check.
        colorModeIndexes_[monitor] = index;
    }
}

// Makes the new mode's profile file, applies it and announces both. A step that yields nothing
// skips the rest of the profile work, but the mode change is still announced at the end.
// checkColorModeChange holds the monitor's turn throughout, also while the observers run.
void SubPollingTask::colorModeDidChange(const char* serial, const char* product,
                                        unsigned colorModeIndex,
                                        Poco::SharedPtr<device::MonitorControl> control) {
    if (!control)
        throw Poco::NullPointerException("No monitor control");
    std::string name;
    if (IsOxDone(control->getColorModeName(name))) {
        const std::string profileName = detail::GetProfileFileName(serial, product, name);
        // Without a profile folder no profile can be made; the change is still announced.
        if (!profileName.empty() && !Settings().ProfileDirectory.value.empty()) {
            try {
                const hg::MonitorInfo info = detail::GetMonInfo(control);
                if (info.monitorConfiguration.isSet) {
                    const hg::ColorModeSettingsObject entry = FindColorModeSettingAtMode(
                        colorModeIndex, info.monitorConfiguration.value.colorModeSettings.value);
                    if (entry.profilePolicy.isSet) {
                        const hg::ProfileData data = GetProfileDataAtMode(
                            control, colorModeIndex, info.calibrationModeResult.value);
                        const std::string path = Settings().profilePath(profileName);
                        // Applied only once the file is made. The result of applying travels in
                        // the notification as its error code, so a failed apply is announced too.
                        if (CreateProfileWithMonitorInfo(control, entry, data, path)) {
                            const int errorCode = ApplyCurrentColorModeProfile(serial, product);
                            Post(new ApplicationChangeProfileNotification(
                                serial, product, path, static_cast<ErrorCode>(errorCode)));
                        }
                    }
                }
            } catch (const std::out_of_range&) {
            } catch (const std::runtime_error&) {
            }
        }
    }
    Post(new MonitorColorModeChangeNotification(serial, product, colorModeIndex));
}

void SubPollingTask::checkProfileChange() {
    bool listed = false;
    for (const device::monitor_t& monitor : monitors(listed)) {
        bool matching = false;
        {
            // The block gives the turn back before Post, whose observers run at once, so they do
            // not hold up a monitor search.
            device::MonitorWork turn;
            if (!turn.held())
                break;
            device::MonitorControl::Ptr control =
                device::MonitorControl::GetMonitorControl(monitor.serial, monitor.model);
            if (!control)
                continue;
            std::string name;
            if (!IsOxDone(control->getColorModeName(name)) || name.empty())
                continue;
            matching = detail::IsInstalledProfileMatching(control->serial.value,
                                                          control->model.value, name);
        }
        Post(new ProfileMatchingNotification(monitor.serial, monitor.model, matching));
    }
}

void SubPollingTask::checkSignalMatching() {
    bool listed = false;
    for (const device::monitor_t& monitor : monitors(listed)) {
        const char* s = monitor.serial.c_str();
        const char* m = monitor.model.c_str();
        // Matching until shown otherwise: a monitor that cannot be judged, for lack of support, a
        // failed call or unread settings, is still reported, with all three values true.
        bool rangeMatching = true, depthMatching = true, eotfMatching = true;
        {
            device::MonitorWork turn;
            if (!turn.held())
                break;
            OxCtrlSignalInfoFrame frame{};
            OxCtrlRangeExtension extension = 0;
            if (OxCtrlGetInputPortCount(s, m) == 1 && OxCtrlSupportedSignalInfoFrame(s, m) &&
                OxCtrlGetSignalInfoFrame(s, m, &frame) == 0 &&
                OxCtrlSupportedRangeExtension(s, m) &&
                OxCtrlGetRangeExtension(s, m, &extension) == 0) {
                device::MonitorControl::Ptr control =
                    device::MonitorControl::GetMonitorControl(monitor.serial, monitor.model);
                unsigned int index = 0;
                if (control) {
                    const hg::MonitorInfo info = detail::GetMonInfo(control);
                    const auto& modes =
                        info.monitorConfiguration.value.colorModeSettings.value.items.value;
                    // A current mode outside the stored colour modes cannot be judged: it
                    // counts as matching.
                    if (info.monitorConfiguration.isSet &&
                        IsOxDone(control->getColorModeIndex(&index)) && index < modes.size()) {
                        const hg::ColorModeSettingsObject& entry = modes[index];
                        rangeMatching = checkRangeExtensionMatching(extension, frame.inputRange);
                        depthMatching = checkColorDepthMatching(entry, frame.bitDepth);
                        eotfMatching = checkEOTFMatching(entry, frame.transferFunction);
                    }
                }
            }
        }
        Post(new SignalMatchingNotification(monitor.serial, monitor.model, rangeMatching,
                                            depthMatching, eotfMatching));
    }
}

// False only for PQ or HLG at a depth value of 6 or 8: PQ with 8 fails, PQ with 10 passes, and an
// empty or other name passes at any depth.
bool SubPollingTask::checkColorDepthMatching(const hg::ColorModeSettingsObject& mode,
                                             OxCtrlBitDepth depth) {
    const std::string eotf = EotfName(mode);
    return !((eotf == "PQ" || eotf == "HLG") && (depth == 6 || depth == 8));
}

// A transfer function of -1 is not judged. HLG needs 3 and PQ needs 2, and any other mode needs
// neither of these: PQ with 3 fails, and so does a mode without a name with 2.
bool SubPollingTask::checkEOTFMatching(const hg::ColorModeSettingsObject& mode, int32_t eotf) {
    if (eotf == -1)
        return true;
    const std::string name = EotfName(mode);
    if (name == "HLG")
        return eotf == 3;
    if (name == "PQ")
        return eotf == 2;
    return eotf != 2 && eotf != 3;
}

// Extensions 1 and 2 each rule out just one range: extension 1 fails with range 1, extension 2
// with range 0. Other pairs pass, such as 1 with 0, or any range at extension 0.
bool SubPollingTask::checkRangeExtensionMatching(OxCtrlRangeExtension extension,
                                                 OxCtrlInputRange range) {
    if (extension == 1)
        return range != 1;
    if (extension == 2)
        return range != 0;
    return true;
}

namespace detail {

// Tries the cache first and reads the monitor's CAL data only when that has nothing. A failed read
// or parse gives a default object instead of an error, which is why the callers test
// monitorConfiguration.isSet before they rely on it.
hg::MonitorInfo GetMonInfo(Poco::SharedPtr<device::MonitorControl> control) {
    if (!control)
        throw Poco::NullPointerException("No monitor control");
    hg::MonitorInfo cached;
    if (control->getMonitorInfoCache(cached))
        return cached;
    std::string text;
    if (IsOxDone(control->getCALDataString(text))) {
        hg::MonitorInfo info;
        info.hdrSupported = device::SupportsHDR(control->model.value);
        if (info.parseXMLString(text))
            return info;
    }
    return hg::MonitorInfo();
}

}  // namespace detail
}  // namespace task
}  // namespace fleetlink
}  // namespace hg
