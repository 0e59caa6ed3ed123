// The journal's files and folder: where they are, and whether the agent can trust them (its
// own user, no rights of others, one link, in a folder that others cannot write).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

// Far above the largest journal the agent writes (eleven slots of 64 KiB); a larger file is
// not one of its journals.
constexpr off_t kMaxJournalSize = 1 << 20;

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

FileId IdOf(const struct stat& st);
std::string SystemReason(int error);
std::string AdjustmentFolder();
// Where an agent before the journal's second version kept it.
std::string FirstVersionPath(const std::string& serial, const std::string& model);
std::string Named(const std::string& serial, const std::string& model);

// Why a journal in the folder cannot be trusted; empty when it can.
std::string FolderDistrust(const std::string& folder, const struct stat& st);

// The journal's folder, opened without following a link at its name: judged and mended on
// this one descriptor, so that the folder judged is the folder changed.
class JournalFolder {
public:
    explicit JournalFolder(const std::string& folder);
    ~JournalFolder();
    JournalFolder(const JournalFolder&) = delete;
    JournalFolder& operator=(const JournalFolder&) = delete;

    bool opened() const { return fd_ >= 0; }
    int openError() const { return error_; }
    const struct stat& state() const { return st_; }
    // Why a journal in the folder cannot be trusted: FolderDistrust of the opened folder, or a
    // link at its name. Empty when it can be, when there is no folder (nor any journal in it),
    // and when it cannot be opened now.
    std::string distrust() const;
    // Why the folder cannot be opened now (no descriptor left, an I/O error): the files in it
    // are then judged later. Empty when it could be opened, or is not there.
    std::string unreadable() const;
    // A folder of the agent's own that others can write is brought back to 0755.
    void tighten(const std::string& named);

private:
    std::string folder_;
    int fd_ = -1;
    int error_ = 0;
    struct stat st_ {};
};

// Why the file cannot be a journal of the agent's; empty when it can.
std::string FileDistrust(const struct stat& st);

struct JournalFile {
    enum Kind { Absent, NotRegular, Untrusted, Unreadable, Read } kind = Absent;
    std::string reason;  // why it is not used or cannot be read
    std::string bytes;
    FileId id;
};

// The file at the path and whether the agent can take it for one of its journals. The folder's
// own state is told by folderDistrust (empty for a folder the agent can trust) and
// folderUnreadable (empty unless the folder cannot be opened now).
JournalFile OpenJournal(const std::string& path, const std::string& folderDistrust,
                        const std::string& folderUnreadable = std::string());
// Renames the file to the first free name of the path, "." and the tag (then "-2", "-3", ...),
// never over another file: a name that the agent never reads again. Empty (with the reason)
// when it cannot.
std::string MoveAside(const std::string& path, const std::string& tag, std::string* error);
// The folder of the journal made ready for a store: raises with the folder's name and the
// reason when the agent cannot keep a journal there that it would trust later.
void CheckStoreFolder(const std::string& folder, const std::string& named);

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
