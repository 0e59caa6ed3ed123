#include "task/SubPollingTask.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/NotificationCenter.h>

#include <stdexcept>

#include <oxctrl.h>

#include "app/Logger.h"
#include "app/Notifications.h"
#include "config/DetailConfig.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "device/MonitorControlProfiles.h"
#include "device/MonitorProfileData.h"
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
    const uint32_t next = counter + 1;
    if (static_cast<uint32_t>(interval) > next) {
        counter = next;
        return false;
    }
    counter = 0;
    return true;
}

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
    if (type == "Standard" || type == "SyncSignal") {
        const auto& gamma = mode.parameterSetting.value.gamma.value;
        return gamma.type == "Fixed" ? gamma.fixed : std::string();
    }
    return mode.targetSetting.value.gamma.value.red.type;
}

}  // namespace

SubPollingTask::SubPollingTask()
    : TaskBase("SubPollingTask"),
      colorModePollingCount_(static_cast<uint32_t>(Settings().ColorModeCheckInterval.value)),
      profilePollingCount_(static_cast<uint32_t>(Settings().ProfileCheckInterval.value)),
      signalPollingCount_(static_cast<uint32_t>(Settings().SignalCheckInterval.value)) {}

SubPollingTask::~SubPollingTask() = default;

bool SubPollingTask::runTask() {
    // A profile round also makes again the profiles that the folder did not take before.
    const bool profileRound = checkProfilePollingCount();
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
    ScreenManager::Access screens;
    const bool updated = ScreenManager::Inst()->getScreenUpdatedFlag();
    const std::vector<device::monitor_t> list = device::GetMonitors(false);
    for (const device::monitor_t& monitor : list) {
        if (!isInitialMonitor(monitor.serial, monitor.model) && !updated &&
            !(retryUnwritten && HasUnwrittenProfiles(monitor.serial, monitor.model)))
            continue;
        device::OxShortProcLocker lock(monitor.serial, monitor.model);
        if (!lock.locked())
            continue;
        device::MonitorControl::Ptr control =
            device::MonitorControl::GetMonitorControl(monitor.serial, monitor.model);
        if (!control)
            continue;
        try {
            std::string text;
            if (!IsOxDone(control->getCALDataString(text)) || text.empty())
                continue;
            hg::MonitorInfo info;
            if (!info.parseXMLString(text))
                continue;
            GetLogStream().information() << "<Profile> " << Tagged(monitor.model, monitor.serial)
                                         << " Create profiles." << std::endl;
            CreateProfilesWithMonitorInfo(
                monitor.serial, monitor.model,
                info.monitorConfiguration.value.colorModeSettings.value,
                info.calibrationModeResult.value);
        } catch (const OxErrorException&) {
            GetLogStream().error() << "<Profile> " << Tagged(monitor.model, monitor.serial)
                                   << " Failed to create profiles." << std::endl;
        }
    }
    knownMonitors_ = list;
    ScreenManager::Inst()->resetScreenUpdatedFlag();
}

bool SubPollingTask::isInitialMonitor(const std::string& serial, const std::string& product) {
    for (const device::monitor_t& known : knownMonitors_) {
        if (known.serial == serial && known.model == product)
            return false;
    }
    return true;
}

void SubPollingTask::checkColorModeChange() {
    for (const device::monitor_t& monitor : device::GetMonitors(false)) {
        device::MonitorControl::Ptr control =
            device::MonitorControl::GetMonitorControl(monitor.serial, monitor.model);
        if (!control)
            continue;
        unsigned int index = 0;
        if (!IsOxDone(control->getColorModeIndex(&index)))
            continue;
        const auto known = colorModeIndexes_.find(monitor);
        if (known != colorModeIndexes_.end() && known->second != index) {
            GetLogStream().information()
                << "<Monitor> " << Tagged(monitor.model, monitor.serial)
                << " did change color mode: " << known->second << " > " << index << "."
                << std::endl;
            colorModeDidChange(monitor.serial.c_str(), monitor.model.c_str(), index, control);
        }
        colorModeIndexes_[monitor] = index;
    }
}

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
    for (const device::monitor_t& monitor : device::GetMonitors(false)) {
        device::MonitorControl::Ptr control =
            device::MonitorControl::GetMonitorControl(monitor.serial, monitor.model);
        if (!control)
            continue;
        std::string name;
        if (!IsOxDone(control->getColorModeName(name)) || name.empty())
            continue;
        const bool matching = detail::IsInstalledProfileMatching(control->serial.value,
                                                                 control->model.value, name);
        Post(new ProfileMatchingNotification(monitor.serial, monitor.model, matching));
    }
}

void SubPollingTask::checkSignalMatching() {
    for (const device::monitor_t& monitor : device::GetMonitors(false)) {
        const char* s = monitor.serial.c_str();
        const char* m = monitor.model.c_str();
        bool rangeMatching = true, depthMatching = true, eotfMatching = true;
        OxCtrlSignalInfoFrame frame{};
        OxCtrlRangeExtension extension = 0;
        if (OxCtrlGetInputPortCount(s, m) == 1 && OxCtrlSupportedSignalInfoFrame(s, m) &&
            OxCtrlGetSignalInfoFrame(s, m, &frame) == 0 && OxCtrlSupportedRangeExtension(s, m) &&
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
        Post(new SignalMatchingNotification(monitor.serial, monitor.model, rangeMatching,
                                            depthMatching, eotfMatching));
    }
}

bool SubPollingTask::checkColorDepthMatching(const hg::ColorModeSettingsObject& mode,
                                             OxCtrlBitDepth depth) {
    const std::string eotf = EotfName(mode);
    return !((eotf == "PQ" || eotf == "HLG") && (depth == 6 || depth == 8));
}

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

bool SubPollingTask::checkRangeExtensionMatching(OxCtrlRangeExtension extension,
                                                 OxCtrlInputRange range) {
    if (extension == 1)
        return range != 1;
    if (extension == 2)
        return range != 0;
    return true;
}

namespace detail {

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
