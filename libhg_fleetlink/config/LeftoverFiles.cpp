#include "config/LeftoverFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"

namespace hg {
namespace fleetlink {
namespace config {
namespace {

constexpr size_t kRandomLength = 6;  // the six letters or digits of mkstemp

// The profile library's names in the folder it writes: a new file, and the earlier file moved
// aside (followed by its own name). Earlier releases left the new file as ".profsmith-" and
// six characters. Each starts with "." and a tag of the library's own.
const char kProfileTemporary[] = ".goutputstream-profsmith-";
const char kProfileKept[] = ".goutputstream-profsmith-kept-";
const char kOldProfileTemporary[] = ".profsmith-";
const char kCalDataName[] = "Adjustmentdata";
const char kJournalSuffix[] = ".journal";

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What earlier versions named the temporary files in the CAL data folder: model + serial +
// "Adjustmentdata" + record index (or the store journal's ".journal"), then "." and six
// characters.
bool HasEarlierCalDataShape(const std::string& name) {
    if (name.size() <= kRandomLength + 1 || !EndsInRandomPart(name, name.size() - kRandomLength) ||
        name[name.size() - kRandomLength - 1] != '.')
        return false;
    const std::string file = name.substr(0, name.size() - kRandomLength - 1);
    const std::string journal = std::string(kCalDataName) + kJournalSuffix;
    if (file.size() > journal.size() && EndsWith(file, journal))
        return true;
    size_t digits = file.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(file[digits - 1])))
        --digits;
    const size_t length = std::strlen(kCalDataName);
    return digits < file.size() && digits > length &&
           file.compare(digits - length, length, kCalDataName) == 0;
}

// What the agent itself named a profile before handing the writing over to the profile
// library: "<model>(<serial>)_HG_<mode>.icc." and six characters.
bool HasEarlierProfileShape(const std::string& name) {
    if (name.size() <= kRandomLength + 5)
        return false;
    const size_t end = name.size() - kRandomLength - 1;
    return EndsInRandomPart(name, end + 1) && name[end] == '.' &&
           EndsWith(name.substr(0, end), ".icc") && name.find("_HG_") != std::string::npos;
}

bool IsProfileTemporary(const std::string& name) {
    if (StartsWith(name, kProfileTemporary))
        return EndsInRandomPart(name, std::strlen(kProfileTemporary));
    if (StartsWith(name, kOldProfileTemporary))
        return EndsInRandomPart(name, std::strlen(kOldProfileTemporary));
    return false;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// A regular file that the agent's user made (not a link, a folder or another user's file).
bool IsOwnRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void Remove(const std::string& path) {
    try {
        RemoveFile(path);
        GetLogStream().information()
            << "<Application> Removed " << path << ", left by an interrupted write." << std::endl;
    } catch (const Poco::Exception& e) {
        GetLogStream().warning() << "<Application> " << e.message() << std::endl;
    }
}

// One folder's temporary files: those with a writer's mark are removed when the agent's user
// made them; those of an earlier shape only named, since they may be somebody's copies.
struct Leftovers {
    std::function<bool(const std::string&)> marked;
    std::function<bool(const std::string&)> earlierShape;
};

// Removes the folder's leftovers; true when any went.
bool RemoveLeftovers(const std::string& folder, const Leftovers& leftovers) {
    bool removed = false;
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        if (leftovers.marked(name)) {
            if (IsOwnRegularFile(path)) {
                Remove(path);
                removed = true;
            }
        } else if (leftovers.earlierShape(name)) {
            GetLogStream().information()
                << "<Application> Left " << path
                << " in place: earlier versions named their temporary files so, but it may be "
                   "someone's copy; remove it by hand when it is not needed."
                << std::endl;
        }
    }
    return removed;
}

void Sync(const std::string& folder) {
    try {
        SyncFolder(folder);
    } catch (const Poco::Exception& e) {
        GetLogStream().warning() << "<Application> " << e.message() << std::endl;
    }
}

// A profile moved aside by a write that was cut: put back when its file is missing (the new
// one never arrived), removed when the new file is in place.
bool RestoreKeptProfiles(const std::string& folder) {
    bool changed = false;
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        if (!StartsWith(name, kProfileKept) || name.size() == std::strlen(kProfileKept) ||
            !IsOwnRegularFile(path))
            continue;
        changed = true;
        const std::string profile = folder + "/" + name.substr(std::strlen(kProfileKept));
        struct stat st {};
        if (::lstat(profile.c_str(), &st) == 0) {
            Remove(path);
        } else if (errno != ENOENT) {
            // Whether the new file arrived is unknown: both stay.
            GetLogStream().warning() << "<Profile> Cannot look at " << profile << ": "
                                     << std::strerror(errno) << std::endl;
        } else if (::rename(path.c_str(), profile.c_str()) == 0) {
            GetLogStream().warning()
                << "<Profile> Put back " << profile << " after an interrupted write." << std::endl;
        } else {
            GetLogStream().warning() << "<Profile> Cannot put back " << profile << " from " << path
                                     << ": " << std::strerror(errno) << std::endl;
        }
    }
    return changed;
}

}  // namespace

void RemoveLeftoverFiles() {
    const DetailConfig& settings = *DetailConfig::Inst();
    // The folders of the configuration files, each once, with the names of the files in it.
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    for (const hg::property<std::string>* file :
         {&settings.ConnectionFile, &settings.ConfigFile, &settings.ProxyFile}) {
        if (file->value.empty())
            continue;
        const std::string folder = FolderOf(file->value);
        auto known = std::find_if(folders.begin(), folders.end(),
                                  [&](const auto& entry) { return entry.first == folder; });
        if (known == folders.end())
            known = folders.insert(folders.end(), {folder, {}});
        known->second.push_back(NameOf(file->value));
    }
    const std::string& calData = settings.AdjustmentDataPath.value;
    for (const auto& [folder, names] : folders) {
        // The CAL data folder is cleared below, with the shapes of its own files too.
        if (folder == calData)
            continue;
        const Leftovers leftovers{IsTemporaryFileName, [&](const std::string& entry) {
                                      for (const std::string& name : names)
                                          if (HasEarlierTemporaryShape(entry, name))
                                              return true;
                                      return false;
                                  }};
        if (RemoveLeftovers(folder, leftovers))
            Sync(folder);
    }
    if (!calData.empty() &&
        RemoveLeftovers(calData, Leftovers{IsTemporaryFileName, HasEarlierCalDataShape}))
        Sync(calData);
    const std::string& profiles = settings.ProfileDirectory.value;
    if (!profiles.empty()) {
        const bool restored = RestoreKeptProfiles(profiles);
        if (RemoveLeftovers(profiles, Leftovers{IsProfileTemporary, HasEarlierProfileShape}) ||
            restored)
            Sync(profiles);
    }
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
