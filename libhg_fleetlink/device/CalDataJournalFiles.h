// The journal's files and folder: where they are, and whether the agent can trust them (its
// own user, no rights of others, one link, in a folder that others cannot write).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include <hgsys/FileId.h>
#include <hgsys/PathJudge.h>

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

// Far above the largest journal the agent writes (eleven slots of 64 KiB); a larger file is
// not one of its journals.
constexpr off_t kMaxJournalSize = 1 << 20;

using hgsys::FileId;

std::string SystemReason(int error);
std::string AdjustmentFolder();
// The names of a monitor's files in a journal folder: its journal, the journal of an agent
// before the journal's second version, and its torn mark.
std::string JournalName(const std::string& serial, const std::string& model);
std::string FirstVersionName(const std::string& serial, const std::string& model);
std::string TornMarkName(const std::string& serial, const std::string& model);
// Where an agent before the journal's second version kept it.
std::string FirstVersionPath(const std::string& serial, const std::string& model);
std::string Named(const std::string& serial, const std::string& model);

// Why the files at a journal's or a mark's name cannot be trusted, and what the administrator
// does about it; empty (false) when nothing is wrong.
struct Doubt {
    std::string why;   // "it belongs to user 65534, not to the agent's user 0", ...
    std::string mend;  // "sudo chmod go-w '/x'", ...
    explicit operator bool() const { return !why.empty(); }
};

// A path quoted for the shell of an administrator's command.
using hgsys::ShellQuoted;

// Why a journal in the folder (st from its descriptor) cannot be trusted: another user owns it
// or others can write it.
Doubt FolderDistrust(const std::string& folder, const struct stat& st);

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
    // A folder of the agent's own (inside its data folder, of its user, not sticky) that
    // others can write is brought back to 0755, with one information line; any other folder
    // is left as it is.
    void tighten(const std::string& named);
    // Why a file in the folder cannot be trusted: the folder on its descriptor (another user's,
    // writable by others, a link at its name), then every folder from "/" down to it. False
    // when it can be, and when there is no folder (nor any file in it).
    Doubt distrust() const;
    // Why the folder cannot be opened now (no descriptor left, an I/O error): the files in it
    // are then judged later. Empty when it could be opened, or is not there.
    std::string unreadable() const;

private:
    std::string folder_;
    int fd_ = -1;
    int error_ = 0;
    struct stat st_ {};
};

// Why the file (st from its descriptor) cannot be one the agent wrote: not a regular file,
// another user's, writable by others, more than one link, too large. Being readable by others
// is no reason: nobody else could have written it.
std::string FileDistrust(const struct stat& st);

struct JournalFile {
    enum Kind {
        Absent,
        Untrusted,   // somebody else could have written it, or it is no regular file
        Unreadable,  // it cannot be read now
        Read,
    } kind = Absent;
    Doubt doubt;         // Untrusted: why, and the mend
    std::string reason;  // Unreadable: why
    std::string bytes;
    FileId id;
    unsigned tightenedFrom = 0;  // Read: the mode it had when others could read it (now 0600)
};

// The file at the path and whether the agent can take it for one it wrote. The folder's own
// state is told by folderDistrust (false for a folder the agent can trust) and
// folderUnreadable (empty unless the folder cannot be opened now). A file that the agent can
// trust but that others may read is given mode 0600 on its descriptor before it is read.
JournalFile OpenJournal(const std::string& path, const Doubt& folderDistrust,
                        const std::string& folderUnreadable = std::string());
// The information line of a file that OpenJournal gave mode 0600 (`what` names its kind).
void TellTightened(const std::string& named, const std::string& what, const std::string& path,
                   const JournalFile& file);
// The mend of a file the agent wrote whose content it cannot use: look at it, then move it
// aside under a name the agent never reads.
std::string MoveAsideMend(const std::string& path);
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
