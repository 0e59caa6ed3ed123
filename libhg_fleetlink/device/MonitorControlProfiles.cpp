/*
 * Builds the ICC profile files of a monitor, one per usable colour mode, keeps a copy for the mode
 * now shown and deletes the monitor's files that no longer belong. A round goes through the modes,
 * writes each profile, copies the current one and only then cleans up, because the cleanup needs
 * the full list of paths to keep. Monitors whose files could not be written are remembered in a
 * set under a mutex, shared by the round, the single-profile call and the copy call, and can be
 * asked for later. Installing a profile on the screen is a separate step that checks its own
 * effect after a second.
 */
#include "device/MonitorControlProfiles.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/String.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include <hgcommon.h>
#include <oxctrl.h>

#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "device/MonitorProfileData.h"
#include "device/OxErrorException.h"
#include "device/ScreenManager.h"
#include "task/ProfileCheck.h"
#include "task/Sleeper.h"
#include "utils/MonitorUtils.h"

namespace hg {
namespace fleetlink {
namespace {

// A SyncSignal mode gets a profile only while the monitor reports this flavour.
constexpr OxCtrlFlavor kSyncSignalFlavour = 5;
constexpr unsigned short kProfileKeyLockSeconds = 120;

// The order of model and serial is swapped on the way to the task helper. All are strings, so the
// compiler does not notice a mix-up.
std::string ProfileName(const std::string& model, const std::string& serial,
                        const std::string& mode) {
    return task::detail::GetProfileFileName(serial, model, mode);
}

std::string CurrentModeProfileName(const std::string& model, const std::string& serial) {
    return task::detail::GetCurrentModeProfileFileName(serial, model);
}

// The path of a profile file in ProfileDirectory; the name is made safe first, since its
// parts come from the monitor and from the server.
std::string ProfilePath(const std::string& name) {
    return config::DetailConfig::Inst()->profilePath(device::SafeFileName(name));
}

// Gives "M1(123)" for model M1 and serial 123. RemoveExisitingProfiles builds its file prefix from
// this too, so a new format here changes which files it finds, not just the log.
std::string Tagged(const std::string& model, const std::string& serial) {
    return Poco::format("%s(%s)", model, serial);
}

// The system's reason for a failed file operation.
std::string Reason(int error) {
    // An error of 0 means that no system call left a reason, and strerror would then describe
    // success.
    return error != 0 ? std::strerror(error) : std::string("unknown error");
}

// Monitors (serial, model) with a profile that was made but could not be written: their
// profiles are made again at the next profile round, once the folder takes them.
std::mutex gUnwrittenMutex;
// Lives in memory only, so it starts empty with the process. Pairs are serial first, then model,
// and adding a pair twice changes nothing.
std::set<std::pair<std::string, std::string>> gUnwritten;

void SetUnwritten(const std::string& serial, const std::string& model, bool unwritten) {
    std::lock_guard<std::mutex> lock(gUnwrittenMutex);
    if (unwritten)
        gUnwritten.emplace(serial, model);
    else
        gUnwritten.erase({serial, model});
}

// NotMade lets the cleanup remove an older file of the mode. NotWritten keeps that file and marks
// the monitor for another try.
enum class ProfileWrite { Written, NotMade, NotWritten };

// Turns the settings into XML and hands them to the profile library, with the target setting for a
// "Calibration" mode and the parameter setting for the others. A null control throws, while a
// library failure comes back as a value.
ProfileWrite WriteModeProfile(const Poco::SharedPtr<device::MonitorControl>& control,
                              const hg::ColorModeSettingsObject& mode, const hg::ProfileData& data,
                              const std::string& path) {
    if (!control)
        throw Poco::NullPointerException("No monitor control");
    const std::string model = control->model.value;
    const bool hdr = device::SupportsHDR(model);
    // The HDR flag has to be set in all four places before the XML is made below, since the
    // library sees only that text. The assignments reach the caller's data and mode, which are
    // passed by reference.
    data.hdrSupported = hdr;
    mode.profilePolicy.value.hdrSupported = hdr;
    mode.targetSetting.value.hdrSupported = hdr;
    mode.parameterSetting.value.hdrSupported = hdr;
    const signed char tenBit = control->supports10bitLutProfile() ? 1 : 0;
    const std::string dataXml = data.toXMLString(true, true);
    const std::string policyXml = mode.profilePolicy.value.toXMLString(true, true);
    const bool calibration = mode.type.value == "Calibration";
    const std::string settingXml = calibration
                                       ? mode.targetSetting.value.toXMLString(true, true)
                                       : mode.parameterSetting.value.toXMLString(true, true);
    // The profile library writes a new file beside the old one and renames it into place, so a
    // failure leaves the old file as it was.
    errno = 0;
    const int result =
        calibration
            ? hg::profile::CreateICCProfileForCAL(path.c_str(), dataXml.c_str(), policyXml.c_str(),
                                                  settingXml.c_str(), tenBit)
            : hg::profile::CreateICCProfileForSTD(path.c_str(), dataXml.c_str(), policyXml.c_str(),
                                                  settingXml.c_str(), tenBit);
    // Saved at once, because the log output below may change errno.
    const int error = errno;
    if (result == 0) {
        GetLogStream().trace() << "<Profile> Create file : " << path << std::endl;
        return ProfileWrite::Written;
    }
    // Just this one result code counts as a file error and is explained by errno; other codes are
    // logged as a number, such as "result 7".
    const bool fileError = result == hg::profile::kProfileFileError;
    GetLogStream().warning() << "<Profile> " << Poco::format("Failed to create profile. <%s>", path)
                             << " ("
                             << (fileError ? Reason(error) : "result " + std::to_string(result))
                             << ")" << std::endl;
    if (!fileError)
        return ProfileWrite::NotMade;
    // Marked here as well as at the end of a round, so that a single call through
    // CreateProfileWithMonitorInfo is remembered too.
    SetUnwritten(control->serial.value, model, true);
    return ProfileWrite::NotWritten;
}

// ApplyCurrentColorModeProfile; fileError tells whether the copy failed for a file error.
int CopyCurrentModeProfile(const std::string& serial, const std::string& model, bool& fileError) {
    // Returns 0 when the copy was made, 2 when the current mode has no file, and 1 for other
    // failures. It does not mark the monitor itself; the callers do that from fileError.
    fileError = false;
    device::MonitorControl::Ptr control = device::MonitorControl::GetMonitorControl(serial, model);
    if (!control)
        return 1;
    unsigned int index = 0;
    if (!IsOxDone(control->getColorModeIndex(&index)))
        return 1;
    std::string name;
    if (!IsOxDone(control->getColorModeName(name)))
        return 1;
    const std::string tag = Tagged(model, serial);
    std::string fileName, path;
    try {
        fileName = ProfileName(model, serial, name);
        path = ProfilePath(fileName);
        struct stat st {};
        // Whatever the reason stat fails, the file counts as missing, which is logged at debug
        // level and not as an error.
        if (::stat(path.c_str(), &st) != 0) {
            GetLogStream().debug() << "<Profile> " << tag << " No profile" << std::endl;
            return 2;
        }
    } catch (const std::exception&) {
        GetLogStream().error() << "<Profile> " << tag << " Failed to apply profile (err:" << 1
                               << ") " << path << std::endl;
        return 1;
    }
    int result = 0;
    try {
        const std::string currentPath = ProfilePath(CurrentModeProfileName(model, serial));
        std::string description = fileName;
        // The description is the file name without its ending, plus a suffix: "abc.icc" has 7
        // characters, loses 4 and becomes "abc_Current". A name with another ending stays whole.
        if (description.size() >= 4 && description.compare(description.size() - 4, 4, ".icc") == 0)
            description.resize(description.size() - 4);
        description += "_Current";
        // Written beside and renamed into place by the profile library: a failure keeps the
        // earlier copy.
        errno = 0;
        if (!hg::profile::CopyICCProfile(path.c_str(), currentPath.c_str(), description.c_str())) {
            const int error = errno;
            // A failure with errno still 0 is put down to the source profile, so it does not ask
            // for another try.
            fileError = error != 0;
            GetLogStream().warning()
                << "<Profile> " << tag << " Failed to copy the current mode's profile " << path
                << " to " << currentPath << " ("
                << (fileError ? Reason(error) : "not a readable profile") << ")" << std::endl;
            result = 1;
        }
    } catch (const std::exception&) {
        result = 1;
    }
    GetLogStream().debug() << "<Profile> " << tag << " Skip applying profile" << std::endl;
    return result;
}

// Holds a sync-signal monitor's keys under the timed lock while its profiles are built.
class TimedKeyLock {
public:
    // Support is asked once and stored, so the destructor releases exactly when the constructor
    // locked, even if the answer would differ later.
    explicit TimedKeyLock(const device::MonitorControl& control)
        : control_(control), active_(control.supportsSyncSignal()) {
        if (active_)
            control_.setTimeoutKeyLock(kProfileKeyLockSeconds);
    }
    ~TimedKeyLock() {
        // A timeout of 0 ends the lock early instead of letting the 120 run out.
        if (active_)
            control_.setTimeoutKeyLock(0);
    }
    TimedKeyLock(const TimedKeyLock&) = delete;
    TimedKeyLock& operator=(const TimedKeyLock&) = delete;

private:
    // Only a reference is held, so the control has to outlive this object.
    const device::MonitorControl& control_;
    bool active_;
};

}  // namespace

// Runs one profile round for a monitor. An exception that the loop does not catch leaves before
// the cleanup, so the files then stay and the unwritten mark is not cleared.
void CreateProfilesWithMonitorInfo(const std::string& serial, const std::string& model,
                                   const hg::ColorModeSettings& settings,
                                   const hg::CalibrationModeResult& results) {
    const device::MonitorControl::Ptr control =
        device::MonitorControl::GetMonitorControl(serial, model);
    if (!control)
        return;
    // Without a profile folder (the host offers none) there is nowhere to put profiles.
    if (config::DetailConfig::Inst()->ProfileDirectory.value.empty()) {
        GetLogStream().debug() << "<Profile> " << Tagged(model, serial) << " No profile folder"
                               << std::endl;
        return;
    }
    // Declared after the control pointer and so destroyed before it; the keys are released on
    // every way out, exceptions included.
    TimedKeyLock keyLock(*control);
    // Paths that survive the cleanup. A mode skipped in the loop adds nothing, so its earlier file
    // goes unless the installed profile is kept below.
    std::vector<std::string> keep;
    bool unwritten = false;
    for (unsigned int i = 0; i < settings.items.value.size(); ++i) {
        // The try is inside the loop so that one failing mode does not cost the others their
        // profiles. The three exception types are listed apart because none of them derives from
        // another.
        try {
            const hg::ColorModeSettingsObject mode = FindColorModeSettingAtMode(i, settings);
            if (mode.availability.value == 0 || !mode.profilePolicy.isSet)
                continue;
            const std::string name = ProfileName(model, serial, mode.name.value);
            if (name.empty())
                continue;
            // Such a profile is made only while the monitor is in that very mode: with mode index
            // 3 and current mode 2 it is skipped.
            if (mode.type.value == "SyncSignal") {
                unsigned int current = 0;
                HG_OX_CHECK(OxCtrlGetMode(serial.c_str(), model.c_str(), &current));
                if (current != mode.index.value)
                    continue;
                OxCtrlFlavor flavour = 0;
                HG_OX_CHECK(OxCtrlGetFlavor(serial.c_str(), model.c_str(), &flavour));
                if (flavour != kSyncSignalFlavour)
                    continue;
            }
            const hg::ProfileData data = GetProfileDataAtMode(control, i, results);
            const std::string path = ProfilePath(name);
            // A profile that was made but not written keeps its earlier file.
            const ProfileWrite written = WriteModeProfile(control, mode, data, path);
            // NotWritten is kept as well as Written, since the earlier file is still in place.
            if (written != ProfileWrite::NotMade)
                keep.push_back(path);
            unwritten = unwritten || written == ProfileWrite::NotWritten;
        } catch (const std::out_of_range&) {
        } catch (const std::runtime_error&) {
        } catch (const Poco::InvalidArgumentException&) {
            // A name that cannot be a file in the folder: that mode gets no profile.
        }
    }
    // The copy's path is kept before the copy is tried, so a failed copy does not lose the earlier
    // one.
    const std::string current = CurrentModeProfileName(model, serial);
    if (!current.empty())
        keep.push_back(ProfilePath(current));
    bool copyUnwritten = false;
    // This includes result 2, no file for the current mode: the screen may still show an older
    // profile that the loop did not list.
    if (CopyCurrentModeProfile(serial, model, copyUnwritten) != 0) {
        // A profile that the screen still uses is not removed.
        const std::string shown = task::detail::GetInstalledProfilePath(serial, model);
        if (!shown.empty())
            keep.push_back(shown);
    }
    // Has to come after all writes and the copy, when the list is complete.
    RemoveExisitingProfiles(serial, model, keep);
    // Sets or clears the mark for the whole round, so one round without file errors removes a mark
    // left by an earlier one.
    SetUnwritten(serial, model, unwritten || copyUnwritten);
}

bool CreateProfileWithMonitorInfo(const Poco::SharedPtr<device::MonitorControl>& control,
                                  const hg::ColorModeSettingsObject& mode,
                                  const hg::ProfileData& data, const std::string& path) {
    // Both kinds of failure give false; HasUnwrittenProfiles tells a file error apart.
    return WriteModeProfile(control, mode, data, path) == ProfileWrite::Written;
}

int ApplyCurrentColorModeProfile(const std::string& serial, const std::string& model) {
    bool fileError = false;
    const int result = CopyCurrentModeProfile(serial, model, fileError);
    // The mark is only set here, not cleared: a good copy says nothing about the other modes'
    // files.
    if (fileError)
        SetUnwritten(serial, model, true);
    return result;
}

bool HasUnwrittenProfiles(const std::string& serial, const std::string& model) {
    std::lock_guard<std::mutex> lock(gUnwrittenMutex);
    return gUnwritten.count({serial, model}) != 0;
}

// Returns 0 when the profile was applied and 1 when it was not. If another profile shows up after
// the wait, the second attempt decides the result.
int ApplyICCProfile(const std::string& serial, const std::string& model,
                    const std::string& path) {
    // Screen access is taken anew for each attempt and given back at its end, so it is not held
    // during the wait.
    const auto apply = [&] {
        ScreenManager::Access screens;
        return hg::profile::ApplyICCProfileByMonitor(serial.c_str(), model.c_str(), path.c_str());
    };
    bool ok = apply();
    if (!ok)
        return 1;
    // The desktop may put its own choice back meanwhile; a process that stops does not wait
    // to see.
    if (!task::SleepUnlessStopped(std::chrono::microseconds(1000000)))
        return 0;
    const std::string shown = task::detail::GetInstalledProfilePath(serial, model);
    // An empty answer differs from the path too and also leads to a second attempt.
    if (shown != path) {
        ok = apply();
        GetLogStream().debug() << "<Profile> " << Tagged(model, serial)
                               << " Another profile is applied (apply:" << path
                               << ", current:" << shown << ")" << std::endl;
    }
    return ok ? 0 : 1;
}

void RemoveExisitingProfiles(const std::string& serial, const std::string& model,
                             const std::vector<std::string>& keep) {
    // An empty folder setting ends the call before any directory is opened.
    const std::string folder = config::DetailConfig::Inst()->ProfileDirectory.value;
    if (folder.empty())
        return;
    // The prefix as the profile library writes it into names ("/" and control characters of
    // model and serial made "_").
    std::string prefix = Tagged(model, serial) + "_HG_";
    // Model "A/B" with serial 12 gives "A_B(12)_HG_". Without this step the prefix would hold a
    // slash, which no file name can contain, and nothing would match.
    for (char& c : prefix) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    // The names are gathered before anything is deleted, so the directory does not change while it
    // is read. If it cannot be opened, the list is empty and nothing is removed.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // Whole paths are compared in lower case, so a kept file is still recognised when only the
    // case differs.
    std::vector<std::string> lowered;
    for (const std::string& k : keep)
        lowered.push_back(Poco::toLower(k));
    for (const std::string& name : names) {
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string path;
        // The try covers a single name, so a failure is logged and the next file still gets its
        // turn.
        try {
            path = ProfilePath(name);
            // Only the monitor's own regular files: a symbolic link or a folder of the same
            // prefix is left alone.
            struct stat st {};
            // lstat looks at the link itself, where stat would follow it to its target. A file
            // that has vanished meanwhile is skipped.
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const std::string lower = Poco::toLower(path);
            bool kept = false;
            for (const std::string& k : lowered)
                kept = kept || k == lower;
            if (kept)
                continue;
            // Thrown so that a failed delete is logged by the handler below with the system's
            // reason.
            if (::unlink(path.c_str()) != 0)
                throw std::runtime_error(Reason(errno));
            GetLogStream().trace() << "<Profile> Remove file : " << path << std::endl;
        } catch (const Poco::Exception& e) {
            // Poco's exceptions derive from std::exception, so they have to be caught first;
            // message() carries the detail that what() does not.
            GetLogStream().warning() << "<Profile> Fail to remove file : " << path << " ("
                                     << e.message() << ")" << std::endl;
        } catch (const std::exception& e) {
            GetLogStream().warning() << "<Profile> Fail to remove file : " << path << " ("
                                     << e.what() << ")" << std::endl;
        }
    }
}

namespace device {

// Returns 0 even when there is no profile folder or some files were not written;
// HasUnwrittenProfiles tells the latter. Exceptions other than OxErrorException pass on to the
// caller.
OxError MonitorControl::createProfilesWithMonitorInfo(const hg::ColorModeSettings& settings,
                                                      const hg::CalibrationModeResult& result) {
    try {
        CreateProfilesWithMonitorInfo(serial.value, model.value, settings, result);
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
