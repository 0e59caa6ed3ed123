// The folders that hold a monitor's journal and torn mark across changes of AdjustmentDataPath.
#include "device/CalDataJournalFolders.h"

#include <Poco/Exception.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "config/PathTrust.h"
#include "device/CalDataJournal.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {
namespace {

constexpr char kRecordName[] = "Adjustmentdata.folders";
constexpr char kDefaultFolderName[] = "Adjustmentdata";
constexpr char kStartTag[] = "<Application> ";

std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The data folder as the start judged it: the folder its name leads to through links of
// root's (an administrator may have moved it to a larger disk), named without them, so that the
// record in it is judged and opened as the folder it is. Its name when a doubt on the way keeps
// it from leading anywhere: the record is then refused for that doubt, or waited for when the
// way cannot be looked at now (no descriptor left), which must not make the record seem absent.
std::string DataFolder() {
    const std::string named = config::DataFolderPath();
    const std::string reached = config::ReachedDataFolder();
    return reached.empty() ? named : reached;
}

// Where AdjustmentDataPath leads when it is not set.
std::string DefaultFolder() {
    const std::string data = DataFolder();
    return data.empty() ? std::string() : data + "/" + kDefaultFolderName;
}

// Whether the two names lead to one folder: the same text, or the same folder on disk.
bool SameFolder(const std::string& a, const std::string& b) {
    if (Trimmed(a) == Trimmed(b))
        return true;
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether any of the agent's journals or marks (of any monitor), or a copy of one moved aside
// that an administrator may move back, is in the folder; a folder that cannot be looked into
// counts as holding some.
bool HoldsJournalsOrMarks(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return errno != ENOENT && errno != ENOTDIR;
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.find("Adjustmentdata.journal") != std::string::npos ||
            name.find("Adjustmentdata.torn") != std::string::npos) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

// The record as it stands: its folders, or (its file not Read nor Absent) why they cannot be
// known. The data folder is the agent's own: judged, and closed to others, as the journal's.
struct Record {
    JournalFile file;
    std::vector<std::string> folders;
};

Record ReadRecord(const std::string& named) {
    Record record;
    const std::string data = DataFolder();
    if (data.empty())
        return record;
    // No record at all needs no judging (as a journal that is not there).
    struct stat st;
    if (::lstat(FolderRecordPath().c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return record;
    if (data != config::ReachedDataFolder()) {
        // The data folder's name leads nowhere now: the record in it cannot tell where journals
        // were, for as long as the doubt on the way lasts.
        if (const config::PathDoubt doubt = config::JudgePath(data)) {
            if (doubt.why.rfind("cannot be looked at", 0) == 0) {
                record.file.kind = JournalFile::Unreadable;
                record.file.reason = doubt.component + " " + doubt.why;
            } else {
                record.file.kind = JournalFile::Untrusted;
                record.file.doubt = {"on the path to the data folder, " + doubt.component + " " +
                                         doubt.why,
                                     doubt.mend};
            }
            return record;
        }
    }
    JournalFolder folder(data);
    folder.tighten(named);
    const std::string path = FolderRecordPath();
    record.file = OpenJournal(path, folder.distrust(), folder.unreadable());
    if (record.file.kind != JournalFile::Read)
        return record;
    TellTightened(named, "The record of CAL data journal folders", path, record.file);
    const std::string& text = record.file.bytes;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            record.folders.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return record;
}

}  // namespace

std::string FolderRecordPath() {
    const std::string data = DataFolder();
    return data.empty() ? std::string() : data + "/" + kRecordName;
}

void RecordFolderInUse(const std::string& folder) {
    const std::string current = Trimmed(folder);
    const std::string home = DefaultFolder();
    if (home.empty() || SameFolder(current, home))
        return;
    struct stat st;
    if (::stat(DataFolder().c_str(), &st) != 0 && errno == ENOENT)
        return;
    const std::string path = FolderRecordPath();
    if (current.find('\n') != std::string::npos)
        throw Poco::FileException("the name of the folder " + current + " holds a line break, "
                                  "which " + path + " cannot record");
    const Record record = ReadRecord(std::string());
    switch (record.file.kind) {
        case JournalFile::Untrusted:
            throw Poco::FileException(path + " cannot be used: " + record.file.doubt.why +
                                      "; to mend: " + record.file.doubt.mend);
        case JournalFile::Unreadable:
            throw Poco::FileException(path + " cannot be read now: " + record.file.reason);
        case JournalFile::Absent:
        case JournalFile::Read:
            break;
    }
    if (std::find(record.folders.begin(), record.folders.end(), current) != record.folders.end())
        return;
    std::string text;
    for (const std::string& listed : record.folders)
        if (HoldsJournalsOrMarks(listed))
            text += listed + "\n";
    config::WriteConfigurationFile(path, text + current + "\n");
}

bool HeldInEarlierFolder(const std::string& serial, const std::string& model,
                         const std::string& current, JournalMemory& memory, std::string* at) {
    const std::string named = Named(serial, model);
    const Record record = ReadRecord(named);
    const std::string recordPath = FolderRecordPath();
    switch (record.file.kind) {
        case JournalFile::Untrusted:
            *at = recordPath;
            HoldBack(memory, named, "The record of CAL data journal folders", recordPath,
                     record.file.doubt);
            return true;
        case JournalFile::Unreadable:
            *at = recordPath;
            WarnOncePerRound(memory, named + "The record of CAL data journal folders " +
                                         recordPath + " cannot be read now (" +
                                         record.file.reason +
                                         "); until it can, the monitor's CAL data counts as none "
                                         "and nothing writes to it.");
            return true;
        case JournalFile::Absent:
        case JournalFile::Read:
            break;
    }
    std::vector<std::string> folders = record.folders;
    if (const std::string home = DefaultFolder(); !home.empty())
        folders.insert(folders.begin(), home);
    const std::string mark = TornMarkName(serial, model);
    for (const std::string& before : folders) {
        if (SameFolder(before, current))
            continue;
        for (const std::string& name :
             {JournalName(serial, model), FirstVersionName(serial, model), mark}) {
            const std::string path = before + "/" + name;
            struct stat st;
            const bool there = ::lstat(path.c_str(), &st) == 0;
            if (!there && (errno == ENOENT || errno == ENOTDIR))
                continue;
            // Another user's, in a folder they may write in: theirs, not the agent's.
            if (there && config::PutThereByAnotherUser(before, st))
                continue;
            *at = path;
            ErrorOncePerRound(
                memory, named + (name == mark ? "The torn CAL data mark " : "The CAL data journal ") +
                            path + " stands in " + before + ", where the agent kept CAL data "
                            "journals before AdjustmentDataPath named " + current + ". The "
                            "monitor's CAL data counts as none and nothing writes to it until the "
                            "file is in " + current + " (sudo mv " + ShellQuoted(path) + " " +
                            ShellQuoted(current + "/") + ") or AdjustmentDataPath names " +
                            before + " again.");
            return true;
        }
    }
    return false;
}

void JudgeJournalFoldersAtStart() {
    // Each folder with what names it, once.
    std::vector<std::pair<std::string, std::string>> folders;
    const auto add = [&](const std::string& folder, const std::string& what) {
        for (const auto& known : folders)
            if (SameFolder(known.first, folder))
                return;
        folders.emplace_back(Trimmed(folder), what);
    };
    const std::string setting = config::DetailConfig::Inst()->AdjustmentDataPath.value;
    if (!setting.empty())
        add(setting, "AdjustmentDataPath");
    if (const std::string home = DefaultFolder(); !home.empty())
        add(home, "the default folder of CAL data journals");
    const Record record = ReadRecord(kStartTag);
    for (const std::string& listed : record.folders)
        add(listed, "a folder AdjustmentDataPath named before, on the record " +
                        FolderRecordPath());
    for (const auto& [folder, what] : folders) {
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            continue;  // none there yet: the agent makes it without others' rights
        JournalFolder dir(folder);
        dir.tighten(kStartTag);
        if (const Doubt doubt = dir.distrust())
            GetLogStream().error()
                << kStartTag << "CAL data journals cannot be kept in " << folder << " (" << what
                << "): " << doubt.why
                << "; no CAL data store begins there, and nothing another user puts there is "
                   "taken for the agent's, until it is mended; to mend: "
                << doubt.mend << std::endl;
    }
}

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
