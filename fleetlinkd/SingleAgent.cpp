#include "SingleAgent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fleetlink/ConsoleLines.h>
#include <hgsys/PathJudge.h>
#include <hgsys/SystemPath.h>

namespace fleetlinkd {
namespace {

const char kDataFolderBelowVarOpt[] = "/QORA/Huegate Fleetlink";
const char kLockFileName[] = "fleetlinkd.pid";

// The agent's folders are readable by all and writable by the owner only, whatever the mask.
constexpr mode_t kFolderMode = 0755;
// Only the agent's user may open the lock file: a lock that another user could take on it
// would keep the agent from starting.
constexpr mode_t kLockFileMode = 0600;

// Makes the folder when it is missing, with its mode exactly. The reason a missing folder could
// not be made (an errno), or 0.
int MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), kFolderMode) != 0)
        return errno == EEXIST ? 0 : errno;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, kFolderMode);
        ::close(fd);
    }
    return 0;
}

// A folder on the way to the data folder that could not be made, and why.
struct Unmade {
    std::string folder;
    int error = 0;
};

// Makes the data folder with the missing folders from /var/opt on: the first folder that could
// not be made, and why (none: error 0).
Unmade MakeDataFolder() {
    const std::string varOpt = hgsys::systemPath("/var/opt");
    std::vector<std::string> folders{varOpt};
    const std::string below = kDataFolderBelowVarOpt;
    for (size_t slash = below.find('/', 1); slash != std::string::npos;
         slash = below.find('/', slash + 1))
        folders.push_back(varOpt + below.substr(0, slash));
    folders.push_back(varOpt + below);
    Unmade unmade;
    for (const std::string& folder : folders) {
        const int error = MakeFolder(folder);
        if (error != 0 && unmade.error == 0)
            unmade = Unmade{folder, error};
    }
    return unmade;
}

// A whole-file write lock, the kind whose holder the system names.
struct flock WholeFile() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// A refusal to start, on the console as an error: the agent ends on it, and whoever looks for
// the journal's errors (journalctl -p err) finds why.
void SayRefused(const std::string& line) {
    hg::fleetlink::WriteConsoleLine(hg::fleetlink::ConsoleError, ("fleetlinkd: " + line).c_str());
}

// What stands at the lock file's name is something else (a folder, a socket, a file with a
// second link or of another user): it is not used, so that nobody steers the agent through it.
void SayNotTheLockFile(const std::string& path) {
    SayRefused(path +
               " is not the agent's lock file (a regular file of its user with one link): remove "
               "it and start the agent again.");
}

// Why the folders on the way to the data folder (from "/" down) cannot be trusted with the lock
// file, as a line's end that closes with the mend's command; empty when they can. Whoever may
// change one of them could put a folder of their choosing in the data folder's place, where a
// second agent would find another lock file, or this one would write where it was led. The data
// folder is what its name leads to through links of root's (an administrator may have moved it
// to a larger disk). It may be the agent's own and open to others (a mask or a restore gave it
// group write, or the sticky bit and write for all): the agent library closes it as it starts,
// and the lock file in it is opened and checked as in any other case. Any other data folder that
// others may write in, sticky or not, is refused: whatever they put there before the agent
// makes its files would stand at their names.
std::string DataFolderDoubt(const std::string& folder) {
    std::string reached;
    const hgsys::PathDoubt doubt = hgsys::JudgePath(folder, &reached);
    struct stat st {};
    if (reached.empty() || ::lstat(reached.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return doubt ? doubt.text() : "";
    if (st.st_uid == ::geteuid() || (!doubt && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0))
        return "";
    if (doubt)
        return doubt.text();
    return folder + " can be written by other users (owner " + std::to_string(st.st_uid) +
           ", mode " + hgsys::OctalMode(st.st_mode) +
           "), who could put a file of their own at the name of one the agent keeps or looks for "
           "there; to mend: check what it holds, then: " +
           hgsys::CloseToOthersCommand(folder);
}

// What another user put at the lock file's name while the agent's own data folder was open to
// others is theirs: it is moved aside (under its name and ".untrusted"), so that it keeps no
// agent from starting; the library then closes the folder. Anything else stays to be judged.
void MoveAsidePlantedLockFile(const std::string& folder, const std::string& path) {
    struct stat data {
    }, st{};
    if (::stat(folder.c_str(), &data) != 0 || data.st_uid != ::geteuid() ||
        (data.st_mode & (S_IWGRP | S_IWOTH)) == 0 || ::lstat(path.c_str(), &st) != 0 ||
        st.st_uid == 0 || st.st_uid == ::geteuid())
        return;
    for (int n = 1; n <= 100; ++n) {
        const std::string to = path + ".untrusted" + (n > 1 ? "-" + std::to_string(n) : "");
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            const std::string line = "fleetlinkd: " + path + " of user " +
                                     std::to_string(st.st_uid) +
                                     " was put there while other users could write the data "
                                     "folder; the agent does not use it, and it is now " +
                                     to + ".";
            hg::fleetlink::WriteConsoleLine(hg::fleetlink::ConsoleWarning, line.c_str());
            return;
        }
        if (errno != EEXIST)
            return;
    }
}

}  // namespace

DataFolderLock::~DataFolderLock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ < 0)
        return;
    if (::ftruncate(fd_, 0) != 0) {
        // The lock goes with the close all the same; only the stale number stays.
    }
    ::close(fd_);
    fd_ = -1;
}

void DataFolderLock::emptyForEnd() {
    // Held until the process has ended: a take() under way cannot write its number afterwards.
    mutex_.lock();
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
        // The end gives the lock up all the same; only the stale number stays.
    }
}

std::string DataFolderRefusal() {
    const std::string folder = hgsys::systemPath("/var/opt") + kDataFolderBelowVarOpt;
    if (const std::string doubt = DataFolderDoubt(folder); !doubt.empty())
        return "the data folder " + folder + " is not used, and this one ends: " + doubt;
    return "";
}

bool DataFolderLock::take() {
    const std::string folder = hgsys::systemPath("/var/opt") + kDataFolderBelowVarOpt;
    if (const std::string refusal = DataFolderRefusal(); !refusal.empty()) {
        SayRefused(refusal);
        return false;
    }
    const Unmade unmade = MakeDataFolder();
    const std::string path = folder + "/" + kLockFileName;
    MoveAsidePlantedLockFile(folder, path);
    // Kept open for the whole run: closing it would give the lock up. Not through a link;
    // a pipe put in its place is not waited on.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               kLockFileMode);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
            case ELOOP:
                SayRefused(path +
                           " is a symbolic link, not the agent's lock file: remove it and start "
                           "the agent again.");
                return false;
            case EACCES:
            case EPERM:
                // The file is its owner's only, in a folder only its owner writes: an agent of
                // another user may hold it now, and running beside it would report the PC twice.
                SayRefused("may not open the lock file " + path + " (" + std::strerror(error) +
                           "): an agent of another user may run on the data folder " + folder +
                           ", or this user may not write it; this one ends.");
                return false;
            case EISDIR:
            case ENXIO:
                SayNotTheLockFile(path);
                return false;
            case ENOENT:
                if (unmade.error != 0) {
                    // A host where no agent has been set up, and a user who may not set one up:
                    // an agent of root may come later and would not see this one. Root may make
                    // any folder, so what stops it is the system (a read-only /var, none at all).
                    SayRefused("the data folder " + folder +
                               (::geteuid() == 0 ? " does not exist and cannot be made ("
                                                 : " does not exist and this user cannot make "
                                                   "it (") +
                               unmade.folder + ": " + std::strerror(unmade.error) +
                               "); this one ends.");
                    return false;
                }
                [[fallthrough]];
            default:
                // A read-only system folder, say: no agent can hold the lock there.
                SayRefused("cannot open the lock file " + path + " (" + std::strerror(error) +
                           "): nothing would keep a second agent off the data folder " + folder +
                           "; this one ends.");
                return false;
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid()) {
        SayNotTheLockFile(path);
        ::close(fd);
        return false;
    }
    if ((st.st_mode & 07777) != kLockFileMode)
        ::fchmod(fd, kLockFileMode);
    // The holder may end between the two questions: ask again then.
    int error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock lock = WholeFile();
        if (::fcntl(fd, F_SETLK, &lock) == 0) {
            // Under the guard: an end from another thread empties the file after this write,
            // never before it.
            std::lock_guard<std::mutex> guard(mutex_);
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                // The lock holds all the same; only the note of the holder is missing.
            }
            fd_ = fd;
            return true;
        }
        error = errno;
        if (error != EACCES && error != EAGAIN)
            break;
        lock = WholeFile();
        if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
            SayRefused("another agent (process " + std::to_string(lock.l_pid) +
                       ") runs on the data folder " + folder + "; this one ends.");
            ::close(fd);
            return false;
        }
    }
    // A file system without locks, say.
    SayRefused("cannot lock " + path + " (" + std::strerror(error) +
               "): nothing would keep a second agent off the data folder " + folder +
               "; this one ends.");
    ::close(fd);
    return false;
}

}  // namespace fleetlinkd
