#include "config/LeftoverFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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
// six characters, and the agent itself made "<profile name>.XXXXXX" before handing it over.
const char kProfileTemporary[] = ".goutputstream-profsmith-";
const char kProfileKept[] = ".goutputstream-profsmith-kept-";
const char kOldProfileTemporary[] = ".profsmith-";
const char kCalDataName[] = "Adjustmentdata";
const char kJournalSuffix[] = ".journal";

bool EndsInRandom(const std::string& name, size_t from) {
    if (name.size() != from + kRandomLength)
        return false;
    for (size_t i = from; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// model + serial + "Adjustmentdata" + record index (or the store journal's ".journal"), then
// "." and six characters.
bool IsCalDataTemporary(const std::string& name) {
    if (name.size() <= kRandomLength + 1 || !EndsInRandom(name, name.size() - kRandomLength) ||
        name[name.size() - kRandomLength - 1] != '.')
        return false;
    const std::string file = name.substr(0, name.size() - kRandomLength - 1);
    const std::string journal = std::string(kCalDataName) + kJournalSuffix;
    if (file.size() > journal.size() &&
        file.compare(file.size() - journal.size(), journal.size(), journal) == 0)
        return true;
    size_t digits = file.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(file[digits - 1])))
        --digits;
    const size_t length = std::strlen(kCalDataName);
    return digits < file.size() && digits > length &&
           file.compare(digits - length, length, kCalDataName) == 0;
}

bool IsProfileTemporary(const std::string& name) {
    if (StartsWith(name, kProfileTemporary))
        return EndsInRandom(name, std::strlen(kProfileTemporary));
    if (StartsWith(name, kOldProfileTemporary))
        return EndsInRandom(name, std::strlen(kOldProfileTemporary));
    // "<model>(<serial>)_HG_<mode>.icc." and six characters.
    const size_t end = name.size() - kRandomLength - 1;
    return name.size() > kRandomLength + 5 && EndsInRandom(name, end + 1) && name[end] == '.' &&
           name.compare(end - 4, 4, ".icc") == 0 && name.find("_HG_") != std::string::npos;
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

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

// Removes the regular files of the folder whose names match; true when any went.
bool RemoveMatching(const std::string& folder,
                    const std::function<bool(const std::string&)>& match) {
    bool removed = false;
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        if (match(name) && IsRegularFile(path)) {
            Remove(path);
            removed = true;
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

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A profile moved aside by a write that was cut: put back when its file is missing (the new
// one never arrived), removed when the new file is in place.
bool RestoreKeptProfiles(const std::string& folder) {
    bool changed = false;
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        if (!StartsWith(name, kProfileKept) || name.size() == std::strlen(kProfileKept) ||
            !IsRegularFile(path))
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
    for (const hg::property<std::string>* file :
         {&settings.ConnectionFile, &settings.ConfigFile, &settings.ProxyFile}) {
        if (file->value.empty())
            continue;
        const std::string folder = FolderOf(file->value);
        const std::string name = NameOf(file->value);
        if (RemoveMatching(
                folder, [&](const std::string& entry) { return IsTemporaryFileName(entry, name); }))
            Sync(folder);
    }
    const std::string& calData = settings.AdjustmentDataPath.value;
    if (!calData.empty() && RemoveMatching(calData, IsCalDataTemporary))
        Sync(calData);
    const std::string& profiles = settings.ProfileDirectory.value;
    if (!profiles.empty()) {
        const bool restored = RestoreKeptProfiles(profiles);
        if (RemoveMatching(profiles, IsProfileTemporary) || restored)
            Sync(profiles);
    }
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
