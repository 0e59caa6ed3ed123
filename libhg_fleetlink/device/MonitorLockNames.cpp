#include "device/MonitorLockNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include <hgsys/LockFolder.h>
#include <hgsys/PathJudge.h>

#include "app/Logger.h"
#include "config/FileAccess.h"
#include "config/PathTrust.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

// Never following a link, never waiting for a pipe's other end, never taking a terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How many names beside a lock's the agent tries for what it moves aside.
constexpr int kAsideNames = 64;

// The kinds of lock that a short-procedure lock takes, in its order.
constexpr const char* kKinds[] = {"Long", "Short"};

// What stands at a name: in words, and as a word for a file name.
struct Kind {
    std::string words;
    const char* word;
};

Kind KindNames(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return {"a symbolic link", "symbolic-link"};
    if (S_ISFIFO(st.st_mode))
        return {"a named pipe", "named-pipe"};
    if (S_ISDIR(st.st_mode))
        return {"a folder", "folder"};
    if (S_ISSOCK(st.st_mode))
        return {"a socket", "socket"};
    if (S_ISREG(st.st_mode))
        return {"a file with " + std::to_string(st.st_nlink) + " links", "file"};
    return {"a device", "device"};
}

std::string KindOf(const struct stat& st) {
    return KindNames(st).words;
}

std::string OfUser(const struct stat& st) {
    return " of user " + std::to_string(st.st_uid);
}

// What stands at a lock's name and whose it is, in words.
std::string Described(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return "a file" + OfUser(st) + " with " + std::to_string(st.st_nlink) + " links";
    return KindOf(st) + OfUser(st);
}

// A regular file whose size or mode is not that of its kind of lock file, in words: its owner,
// size and mode, and the form its kind has.
std::string OtherForm(hgsys::LockFileKind kind, const struct stat& st) {
    std::string form;
    switch (kind) {
        case hgsys::LockFileKind::Semaphore:
            form = "a semaphore's file has exactly " + std::to_string(hgsys::kSemaphoreSize) +
                   " bytes";
            break;
        case hgsys::LockFileKind::Users:
            form = "the lock library's file of its users has " +
                   std::to_string(hgsys::kUsersFileSize) + " bytes with mode 0666";
            break;
        case hgsys::LockFileKind::Key:
            form = "a key file has at most " + std::to_string(hgsys::kKeyFileMaxSize) +
                   " bytes with mode 0666 or 0777";
            break;
    }
    return "a file" + OfUser(st) + " of " + std::to_string(st.st_size) + " bytes with mode " +
           config::OctalMode(st.st_mode) + ", where " + form;
}

std::string Named(const std::string& serial, const std::string& product) {
    return product + "(" + serial + ") ";
}

// Why the lock folder gets no key files and what the administrator does about it.
std::string LockFolderFault(const std::string& folder, const struct stat& st,
                            hgsys::LockFolderTrust trust) {
    const std::string owner = std::to_string(st.st_uid), mode = config::OctalMode(st.st_mode);
    std::string why, mend;
    switch (trust) {
        case hgsys::LockFolderTrust::ForeignOwner:
            why = "belongs to user " + owner + " (mode " + mode +
                  "), who can replace the monitors' key files in it";
            mend = "remove it (the agent makes it anew) or give it to root with mode 1777";
            break;
        case hgsys::LockFolderTrust::OpenToOthers:
            why = "(owner " + owner + ", mode " + mode +
                  ") can be written by others without the sticky bit";
            mend = "give it mode 1777";
            break;
        default:
            why = "is " + KindOf(st) + " of user " + owner + " (mode " + mode + "), not a folder";
            mend = "remove it (the agent makes the folder)";
            break;
    }
    return "The lock folder " + folder + " " + why +
           ": the agent makes no key files there (the monitor locks do not depend on them, other "
           "programs may look for them); " +
           mend + ".";
}

// Whether the lock folder is there and used; the warning is told once while it is not.
bool LockFolderUsed(struct stat* st) {
    static std::atomic<bool> folderRefused{false};
    const std::string folder = hgsys::lockFolderPath();
    if (::lstat(folder.c_str(), st) != 0) {
        folderRefused = false;
        return false;  // made at the first lock
    }
    const hgsys::LockFolderTrust trust = hgsys::judgeLockFolder(*st, ::geteuid());
    if (!hgsys::isUsableLockFolder(trust)) {
        if (!folderRefused.exchange(true))
            GetLogStream().warning()
                << "<Application> " << LockFolderFault(folder, *st, trust) << std::endl;
        return false;
    }
    folderRefused = false;
    return true;
}

bool SafeNames(const std::string& serial, const std::string& product) {
    return serial.find('/') == std::string::npos && product.find('/') == std::string::npos;
}

// The owner of each semaphore file of another user's as the agent saw it before it asked for
// the lock: a lock library that runs as root takes such a file over (makes it root's) as it first
// opens it, and the lines name who made it.
std::mutex ownersLock;
std::map<std::string, std::pair<ino_t, uid_t>> owners;

uid_t OwnerOf(const std::string& path, const struct stat& st) {
    std::lock_guard<std::mutex> guard(ownersLock);
    const auto it = owners.find(path);
    return it != owners.end() && it->second.first == st.st_ino ? it->second.second : st.st_uid;
}

// Whether a line about this file (the object at the name, for this outcome) is still to be told
// in this run.
bool FirstTelling(const std::string& path, const struct stat& st, const std::string& outcome) {
    static std::mutex toldLock;
    static std::set<std::string> told;
    const std::string key =
        path + "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n" + outcome;
    std::lock_guard<std::mutex> guard(toldLock);
    return told.insert(key).second;
}

bool SameObject(const struct stat& a, const struct stat& b) {
    return hgsys::FileId::Of(a) == hgsys::FileId::Of(b);
}

// A process that has a lock file open or mapped, as /proc shows it.
struct Opener {
    std::string pid;
    std::string name;
    std::string user;
};

// How many of them a line names.
constexpr size_t kOpenersNamed = 8;

// A process's name (what its owner set it to), printable: anything else in it is shown as '?'.
std::string NameOf(const std::string& dir) {
    std::ifstream in(dir + "/comm");
    std::string name;
    std::getline(in, name);
    for (char& c : name)
        if (c < ' ' || c > '~')
            c = '?';
    return name;
}

// The effective user of a process (as ps shows it), from its status.
std::string UserOf(const std::string& dir) {
    std::ifstream in(dir + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream fields(line.substr(4));
            std::string real, effective;
            fields >> real >> effective;
            return effective;
        }
    }
    return "?";
}

// Whether the mappings of a process or thread (its folder in /proc) include the file; *empty
// when it maps nothing at all.
bool MapsFile(const std::string& dir, const struct stat& st, bool* empty) {
    std::ifstream maps(dir + "/maps");
    std::string line;
    *empty = true;
    while (std::getline(maps, line)) {
        *empty = false;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &devMajor, &devMinor, &inode) ==
                3 &&
            inode == st.st_ino && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev))
            return true;
    }
    return false;
}

// Whether a process or thread (its folder in /proc) has the file open. Only a descriptor whose
// link names the file is looked at: a look at every descriptor could wait on a file system that
// does not answer.
bool HasFileOpen(const std::string& dir, const std::string& fileName, const struct stat& st) {
    DIR* list = ::opendir((dir + "/fd").c_str());
    if (!list)
        return false;
    const std::string tail = "/" + fileName;
    bool found = false;
    while (const dirent* entry = ::readdir(list)) {
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(::dirfd(list), entry->d_name, target, sizeof target);
        if (n < static_cast<ssize_t>(tail.size()) || n == static_cast<ssize_t>(sizeof target) ||
            tail.compare(0, tail.size(), target + n - tail.size(), tail.size()) != 0)
            continue;
        struct stat opened {};
        if (::fstatat(::dirfd(list), entry->d_name, &opened, 0) == 0 && SameObject(opened, st)) {
            found = true;
            break;
        }
    }
    ::closedir(list);
    return found;
}

// Whether a process (its folder in /proc) has the file open or mapped. One whose main thread
// ended (pthread_exit) while its other threads run shows neither mappings nor descriptors of its
// own: a thread's show them.
bool UsesFile(const std::string& dir, const std::string& fileName, const struct stat& st) {
    bool empty = true;
    if (MapsFile(dir, st, &empty) || HasFileOpen(dir, fileName, st))
        return true;
    if (!empty)
        return false;
    DIR* tasks = ::opendir((dir + "/task").c_str());
    if (!tasks)
        return false;
    bool uses = false;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = dir + "/task/" + entry->d_name;
        if (MapsFile(task, st, &empty) || HasFileOpen(task, fileName, st)) {
            uses = true;
            break;
        }
        if (!empty)
            break;  // the threads share their mappings: one that has any tells for all
    }
    ::closedir(tasks);
    return uses;
}

// The processes, other than the agent, that have the file (fileName in the semaphore folder, st)
// open or mapped, where the agent can look: processes of another PID namespace are not seen.
std::vector<Opener> OpenersOf(const std::string& fileName, const struct stat& st) {
    std::vector<Opener> openers;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return openers;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string dir = "/proc/" + pid;
        if (UsesFile(dir, fileName, st))
            openers.push_back({pid, NameOf(dir), UserOf(dir)});
    }
    ::closedir(proc);
    return openers;
}

// "process 12 (name, user 0)", or "processes 12 (...), 34 (...)" and how many more.
std::string OpenersText(const std::vector<Opener>& openers) {
    std::string text = openers.size() == 1 ? "process " : "processes ";
    for (size_t i = 0; i < openers.size() && i < kOpenersNamed; ++i)
        text += (i > 0 ? ", " : "") + openers[i].pid + " (" + openers[i].name + ", user " +
                openers[i].user + ")";
    if (openers.size() > kOpenersNamed)
        text += " and " + std::to_string(openers.size() - kOpenersNamed) + " more";
    return text;
}

// The mend that ends them: "sudo kill 12 34", and where more are there than named, how to list
// them all.
std::string EndCommand(const std::vector<Opener>& openers, const std::string& path) {
    std::string command = "sudo kill";
    for (size_t i = 0; i < openers.size() && i < kOpenersNamed; ++i)
        command += " " + openers[i].pid;
    if (openers.size() > kOpenersNamed)
        command += "; sudo fuser -v " + config::ShellQuoted(path) + " lists them all";
    return command;
}

// One lock name in the semaphore folder (a semaphore's file, or the lock library's file of its
// users beside it), as the agent judges and mends it.
class LockName {
public:
    static LockName Semaphore(int folder, const std::string& serial, const std::string& product,
                              const char* kind) {
        return LockName(folder, hgsys::lockSemaphoreFileName(serial, product, kind),
                        Named(serial, product), hgsys::LockFileKind::Semaphore,
                        "which no program can use as a semaphore");
    }
    static LockName Users(int folder, const std::string& serial, const std::string& product,
                          const char* kind) {
        return LockName(folder, hgsys::lockUsersFileName(serial, product, kind),
                        Named(serial, product), hgsys::LockFileKind::Users,
                        "which the lock library cannot use as the file of its users");
    }

    LockNames mend() {
        struct stat st {};
        if (::fstatat(folder_, fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return LockNames::Fine;  // the library makes it
        switch (hgsys::judgeLockFile(st, ::geteuid(), hgsys::hardLinksProtected(), kind_)) {
            case hgsys::LockFileVerdict::Usable:
                return usable(st);
            case hgsys::LockFileVerdict::NotAFile:
                // sem_open follows no link and maps only regular files: nobody's lock file.
                return moveAside(st, Described(st), KindNames(st).word, unusable_);
            case hgsys::LockFileVerdict::WrongForm:
                // Not made as a lock file of its kind, and never written; but a program may
                // still have it mapped (a holder whose file somebody cut, or a program that maps
                // a longer file as its semaphore).
                return asideWhenUnused(st, OtherForm(kind_, st), "other-form",
                                       "which the lock library does not use, and which nobody had "
                                       "open",
                                       "");
            case hgsys::LockFileVerdict::OtherUsersFile:
                // It may be a third user's file that its owner's own name once led to: never
                // used, changed or written; moved only while nobody has it open, and never from
                // a semaphore's name.
                return asideWhenUnused(
                    st, Described(st), "other-users-file",
                    "which the agent does not use while users may link files they do not own "
                    "(fs.protected_hardlinks is 0), and which nobody had open",
                    "; or let users link only files they may write (sudo sysctl "
                    "fs.protected_hardlinks=1): the agent then uses it");
            case hgsys::LockFileVerdict::Device:
                return refuse(st, Described(st),
                              "look at it, then remove it: sudo rm " + config::ShellQuoted(path_));
            case hgsys::LockFileVerdict::ExtraLinks:
                // Another name may lead to the same file from elsewhere in the folder: it may
                // be any file its owner could link, and a program may use it.
                return refuse(st, Described(st),
                              "while no program of the maker runs, remove it: sudo rm " +
                                  config::ShellQuoted(path_) + " (sudo find " +
                                  hgsys::semaphoreFolderPath() + " -samefile " +
                                  config::ShellQuoted(path_) + " shows its other names)");
        }
        return LockNames::Fine;
    }

private:
    LockName(int folder, const std::string& fileName, const std::string& named,
             hgsys::LockFileKind kind, const char* unusable)
        : folder_(folder),
          fileName_(fileName),
          path_(hgsys::semaphoreFolderPath() + "/" + fileName),
          named_(named),
          kind_(kind),
          unusable_(unusable) {}

    std::string removeMend() const {
        return "while no program of the maker runs, remove it: sudo rm " +
               config::ShellQuoted(path_);
    }

    // A file the library may use: fine when the agent may read and write it (as root it always
    // may). Asked of the kernel without an open: while somebody holds a lease on the file (a
    // user of the lock library that proves a holder gone, or the file's owner), an open for
    // writing fails this instant (and breaks that lease), which says nothing about the file.
    LockNames usable(const struct stat& st) {
        if (::faccessat(folder_, fileName_.c_str(), R_OK | W_OK,
                        AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 ||
            errno == ENOENT)
            return LockNames::Fine;
        return refuse(st,
                      "a file" + OfUser(st) + " (mode " + config::OctalMode(st.st_mode) +
                          ") that the agent may not open",
                      removeMend());
    }

    // A regular file that a program may have open, which the agent does not use: never moved
    // from a semaphore's name (refuseAtSemaphoreName). A users' file is moved aside only while
    // the kernel proves that nobody has it open (the agent's lease, held through the move, also
    // keeps anybody from opening it meanwhile); else refused, naming who has it open. Only the
    // lock library opens a users' file by its name, and once it counted itself in one it checks
    // that the name still leads there: a file that its open found before the move is left for
    // the new one. Opened for reading only: it is never written.
    LockNames asideWhenUnused(const struct stat& st, const std::string& what, const char* word,
                              const std::string& why, const std::string& otherMend) {
        if (kind_ == hgsys::LockFileKind::Semaphore)
            return refuseAtSemaphoreName(st, what, otherMend);
        const hgsys::OwnedFd fd(::openat(folder_, fileName_.c_str(), O_RDONLY | kOpenFlags));
        struct stat opened {};
        if (fd.get() < 0 && errno == EWOULDBLOCK)
            return LockNames::Fine;  // under somebody's lease this instant: judged at a later lock
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0)
            return refuse(st, what + ", that the agent may not open", removeMend());
        if (!SameObject(st, opened))
            return LockNames::Fine;  // replaced meanwhile: judged again at the next lock
        const hgsys::Lease alone(fd.get(), F_WRLCK);
        if (alone.error() == 0)
            return moveAside(opened, what, word, why);
        if (!FirstTelling(path_, opened, "refused"))
            return LockNames::Refused;
        if (alone.error() != EAGAIN)
            return tellRefusal(what + ", that the agent cannot prove unused (" +
                                   std::strerror(alone.error()) + ")",
                               removeMend() + otherMend);
        const std::vector<Opener> openers = OpenersOf(fileName_, opened);
        if (openers.empty())
            return tellRefusal(what +
                                   ", that a process the agent cannot see has open or "
                                   "mapped (in another PID namespace, or one that ended since)",
                               "end the program that has it open; the agent then moves it "
                               "aside" +
                                   otherMend);
        return tellOpeners(openers, what, "the agent then moves it aside" + otherMend);
    }

    // A regular file at a semaphore's name that the agent does not use, which it never moves
    // away: a program that opens the semaphore (sem_open uses any regular file at the name, of
    // any size or owner) may have found the name an instant before a move and open the file an
    // instant after it (a lease only holds that open back until it ends), while a newcomer makes
    // a new file at the name: two holders of one monitor. Refused while it stands, naming who
    // has it open or mapped. Not opened: the agent's own open would break a lease of a user of the
    // lock library, or keep one from being granted.
    LockNames refuseAtSemaphoreName(const struct stat& st, const std::string& what,
                                    const std::string& otherMend) {
        if (!FirstTelling(path_, st, "refused"))
            return LockNames::Refused;
        const char* const why =
            " (a program that opens the semaphore uses any file at its name, whatever its size "
            "or owner: moving the file away could leave such a program on it and the agent on a "
            "new one, both holding the monitor)";
        const std::vector<Opener> openers = OpenersOf(fileName_, st);
        if (openers.empty())
            return tellRefusal(what, removeMend() + otherMend, why);
        return tellOpeners(openers, what, "then, " + removeMend() + otherMend, why);
    }

    // Moves what stands at the name to a name of its own beside it, which no lock has and which
    // says what it is; never followed, never removed. The object moved is checked to be the one
    // judged: one that replaced it meanwhile is put back.
    LockNames moveAside(const struct stat& st, const std::string& what, const std::string& word,
                        const std::string& why) {
        std::string aside;
        int error = EEXIST;
        for (int n = 1; n <= kAsideNames && error == EEXIST; ++n) {
            aside = "not-a-lock." + word + "." + fileName_ + "." + std::to_string(n);
            error = ::renameat2(folder_, fileName_.c_str(), folder_, aside.c_str(),
                                RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
        }
        if (error != 0)
            return refuse(
                st, what + ", that the agent could not move aside (" + std::strerror(error) + ")",
                "look at it, then remove it: sudo rm " +
                    std::string(S_ISDIR(st.st_mode) ? "-r " : "") + config::ShellQuoted(path_));
        const std::string asidePath = hgsys::semaphoreFolderPath() + "/" + aside;
        struct stat moved = st;
        if (::fstatat(folder_, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
            !SameObject(st, moved) &&
            ::renameat2(folder_, aside.c_str(), folder_, fileName_.c_str(), RENAME_NOREPLACE) == 0)
            return LockNames::Mended;  // replaced meanwhile and put back: judged anew
        if (FirstTelling(path_, moved, "moved"))
            GetLogStream().warning()
                << named_ << "The monitor's lock " << path_ << " was " << what
                << " (another user may have put it there), " << why << ": the agent moved it to "
                << asidePath
                << " and locks the monitor with a new lock file; look at it, then remove it: "
                   "sudo rm "
                << (S_ISDIR(moved.st_mode) ? "-r " : "") << config::ShellQuoted(asidePath)
                << std::endl;
        return LockNames::Mended;
    }

    LockNames refuse(const struct stat& st, const std::string& what, const std::string& mend) {
        if (!FirstTelling(path_, st, "refused"))
            return LockNames::Refused;
        return tellRefusal(what, mend);
    }

    // The refusal of a file that the processes found have open or mapped: the mend ends them
    // (if they do not work on the monitor), then does what `then` says.
    LockNames tellOpeners(const std::vector<Opener>& openers, const std::string& what,
                          const std::string& then, const char* why = "") {
        const bool one = openers.size() == 1;
        return tellRefusal(
            what + ", that " + OpenersText(openers) + (one ? " has" : " have") + " open or mapped",
            std::string(one ? "if that program does" : "if those programs do") +
                " not work on the monitor, end " + (one ? "it" : "them") + " (" +
                EndCommand(openers, path_) + "); " + then,
            why);
    }

    // why: what keeps the agent from mending it itself, where the rest does not say it.
    LockNames tellRefusal(const std::string& what, const std::string& mend, const char* why = "") {
        GetLogStream().error() << named_ << "The monitor's lock " << path_ << " is " << what
                               << " (another user may have put it there): the agent cannot lock "
                                  "the monitor and leaves it alone while it is there"
                               << why << "; to mend: " << mend << "." << std::endl;
        return LockNames::Refused;
    }

    const int folder_;
    const std::string fileName_;
    const std::string path_;
    const std::string named_;
    const hgsys::LockFileKind kind_;
    const char* const unusable_;
};

// Whether a user of the lock library holds the lock that the users' file (its name in the
// semaphore folder) serves: the holder's lock on its first byte, which the kernel keeps only
// while the holder lives. True also when that cannot be told this instant.
bool LibraryUserHolds(int folder, const std::string& usersFileName) {
    const hgsys::OwnedFd fd(::openat(folder, usersFileName.c_str(), O_RDONLY | kOpenFlags));
    if (fd.get() < 0)
        return errno != ENOENT;
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    holder.l_start = hgsys::kTurnByte;
    holder.l_len = 1;
    return ::fcntl(fd.get(), F_OFD_GETLK, &holder) != 0 || holder.l_type != F_UNLCK;
}

// A System V set under a key file's key that stood before the key file was made: the lock
// library does not use it, but the maker's programs that lock with the set would. Each key file
// (as it stands: its inode and change time) is judged once; the set is named once a run.
// linksProtected: fs.protected_hardlinks as the caller read it for this look.
void TellOfSetBeforeKeyFile(const std::string& named, const std::string& key,
                            const struct stat& seen, bool linksProtected) {
    static std::mutex judgedLock;
    static std::set<std::tuple<dev_t, ino_t, time_t, long>> judged;
    const std::tuple<dev_t, ino_t, time_t, long> stamp{seen.st_dev, seen.st_ino,
                                                       seen.st_ctim.tv_sec, seen.st_ctim.tv_nsec};
    {
        std::lock_guard<std::mutex> guard(judgedLock);
        if (judged.count(stamp) != 0)
            return;
    }
    const hgsys::OwnedFd fd(::open(key.c_str(), O_RDONLY | kOpenFlags));
    // Under somebody's lease this instant: judged at a later lock.
    if (fd.get() < 0 && errno == EWOULDBLOCK)
        return;
    {
        std::lock_guard<std::mutex> guard(judgedLock);
        if (!judged.insert(stamp).second)
            return;
    }
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !SameObject(opened, seen) ||
        hgsys::judgeLockFile(opened, ::geteuid(), linksProtected, hgsys::LockFileKind::Key) !=
            hgsys::LockFileVerdict::Usable)
        return;
    const key_t id = ::ftok(key.c_str(), 0);
    const int set = id == -1 ? -1 : ::semget(id, 1, 0);
    struct semid_ds info {};
    if (set == -1 || !hgsys::setStoodBeforeKeyFile(fd.get(), set) ||
        !hgsys::setStatus(set, &info) || !FirstTelling(key, opened, "set " + std::to_string(set)))
        return;
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "0x%08x", static_cast<unsigned>(id));
    GetLogStream().warning()
        << named << "The System V set " << set << " (key " << keyText << ", made by user "
        << info.sem_perm.cuid << ") stood before the monitor's lock file " << key
        << " was made: a lock file that is gone left it, or another user put it there under a "
           "key they could foresee; the lock library does not use it and locks the monitor on "
           "its POSIX semaphore, but the maker's programs that lock with the set may wait on "
           "it; to mend: sudo ipcrm -s "
        << set << "." << std::endl;
}

// Whether the folder (not followed) holds nothing: only then can the lock library remove it.
bool IsEmptyFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
    DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!folder) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(folder);
    return empty;
}

// What stands at a key file's name and is no key file the lock library may use, nor one it
// removes (in its own lock folder it removes only what no program can be using there: a link, a
// pipe, a folder, a socket, a second name of a file). The library leaves it alone, makes no System
// V set for it and locks the monitor on its POSIX semaphore alone; told once a run for each file.
void TellOfRefusedKeyFile(const std::string& named, const std::string& key, const struct stat& st,
                          hgsys::LockFileVerdict verdict) {
    if (!FirstTelling(key, st, "refused"))
        return;
    const bool otherUsers = verdict == hgsys::LockFileVerdict::OtherUsersFile;
    GetLogStream().warning()
        << named << "The monitor's lock file " << key << " is "
        << (verdict == hgsys::LockFileVerdict::WrongForm ? OtherForm(hgsys::LockFileKind::Key, st)
                                                         : Described(st))
        << " (another user may have put it there)"
        << (otherUsers ? ", and users may link files they do not own (fs.protected_hardlinks is 0)"
                       : "")
        << ": the lock library does not use it and locks the monitor on its POSIX semaphore "
           "alone; to mend: look at it, then remove it: sudo rm "
        << (S_ISDIR(st.st_mode) ? "-r " : "") << config::ShellQuoted(key)
        << " (the lock library makes the key file anew)"
        << (otherUsers ? "; or let users link only files they may write (sudo sysctl "
                         "fs.protected_hardlinks=1): the lock library then uses it"
                       : "")
        << "." << std::endl;
}

}  // namespace

void TellOfLockFolder() {
    struct stat st {};
    LockFolderUsed(&st);
}

// The lock library makes no key files in a lock folder that another user could have changed;
// in the agent's own folder it replaces what stands at a key file's name when no program can be
// using it there, and leaves any other file that is no key file it may use alone; it says none
// of it. The agent tells the administrator before it asks for a lock: once while the folder
// stays unused, once for each file that is replaced or left alone, once for each System V set
// that stood before its key file.
void TellOfLockFiles(const std::string& serial, const std::string& product) {
    struct stat st {};
    if (!LockFolderUsed(&st) || !SafeNames(serial, product))
        return;
    const bool own = st.st_uid == ::geteuid();
    // Read once for the three key files: this runs before every lock the agent asks for.
    const bool linksProtected = hgsys::hardLinksProtected();
    for (const char* kind : kKinds) {
        const std::string key = hgsys::lockKeyFilePath(serial, product, kind);
        struct stat keySt {};
        if (::lstat(key.c_str(), &keySt) != 0)
            continue;
        const hgsys::LockFileVerdict verdict =
            hgsys::judgeLockFile(keySt, ::geteuid(), linksProtected, hgsys::LockFileKind::Key);
        if (verdict == hgsys::LockFileVerdict::Usable)
            TellOfSetBeforeKeyFile(Named(serial, product), key, keySt, linksProtected);
        else if (!own || !hgsys::isRemovableAtLockName(keySt) ||
                 (S_ISDIR(keySt.st_mode) && !IsEmptyFolder(key)))
            TellOfRefusedKeyFile(Named(serial, product), key, keySt, verdict);
        else if (FirstTelling(key, keySt, "replaced"))
            GetLogStream().warning()
                << Named(serial, product) << "The lock file " << key << " is " << KindOf(keySt)
                << ", not a lock file of its own (another user may have put "
                   "it there): it is removed and made again."
                << std::endl;
    }
}

void NoteLockFileOwners(const std::string& serial, const std::string& product) {
    if (!SafeNames(serial, product))
        return;
    for (const char* kind : kKinds) {
        const std::string path = hgsys::lockSemaphorePath(serial, product, kind);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::lock_guard<std::mutex> guard(ownersLock);
        if (st.st_uid != ::geteuid())
            owners[path] = {st.st_ino, st.st_uid};
        else if (owners.count(path) != 0 && owners[path].first != st.st_ino)
            owners.erase(path);
    }
}

LockNames MendLockNames(const std::string& serial, const std::string& product) {
    if (!SafeNames(serial, product))
        return LockNames::Fine;
    // When the folder is not fit to hold the locks, the library uses none of its names and the
    // agent touches none either.
    const hgsys::OwnedFd folder(hgsys::openTrustedSemaphoreFolder());
    if (folder.get() < 0)
        return LockNames::Fine;
    LockNames result = LockNames::Fine;
    for (const char* kind : kKinds) {
        for (LockName name : {LockName::Users(folder.get(), serial, product, kind),
                              LockName::Semaphore(folder.get(), serial, product, kind)}) {
            const LockNames mended = name.mend();
            // A refusal outweighs a mend: the lock cannot be had while it stands.
            if (mended == LockNames::Refused ||
                (mended == LockNames::Mended && result == LockNames::Fine))
                result = mended;
        }
    }
    return result;
}

void TellOfTakenSemaphore(const std::string& serial, const std::string& product, const char* kind) {
    if (!SafeNames(serial, product))
        return;
    const hgsys::OwnedFd folder(hgsys::openTrustedSemaphoreFolder());
    if (folder.get() < 0 ||
        LibraryUserHolds(folder.get(), hgsys::lockUsersFileName(serial, product, kind)))
        return;
    const std::string fileName = hgsys::lockSemaphoreFileName(serial, product, kind);
    const std::string path = hgsys::lockSemaphorePath(serial, product, kind);
    struct stat st {};
    {
        // Open no longer than the read: while the agent has it open, nobody can prove it unused.
        const hgsys::OwnedFd fd(::openat(folder.get(), fileName.c_str(), O_RDONLY | kOpenFlags));
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
            hgsys::judgeLockFile(st, ::geteuid(), hgsys::hardLinksProtected(),
                                 hgsys::LockFileKind::Semaphore) != hgsys::LockFileVerdict::Usable)
            return;
        // Taken: the value (the low half of the semaphore's first word) is 0. Read, not mapped:
        // anybody may cut the file.
        uint64_t word = 1;
        if (::pread(fd.get(), &word, sizeof word, 0) != static_cast<ssize_t>(sizeof word) ||
            (word & 0xffffffffu) != 0)
            return;
    }
    if (!FirstTelling(path, st, "taken"))
        return;
    const std::vector<Opener> openers = OpenersOf(fileName, st);
    std::string text = Named(serial, product) + "The monitor's lock " + path +
                       " (a semaphore of user " + std::to_string(OwnerOf(path, st)) +
                       ") is taken and no program of the lock library holds it";
    if (openers.empty()) {
        text +=
            ", and the agent sees no process that has it open or mapped: its holder runs where "
            "the agent cannot look (another PID namespace), or ended since; the agent leaves the "
            "monitor alone while it is taken and takes the lock at its next round once nobody "
            "has the file open; to mend: end the program that holds it where it runs.";
    } else {
        const bool one = openers.size() == 1;
        text += "; " + OpenersText(openers) + (one ? " has" : " have") +
                " it open or mapped: " + (one ? "that program" : "one of them") +
                " holds the monitor, or keeps a semaphore that its holder left taken; the agent "
                "leaves the monitor alone while it is taken; to mend: if " +
                (one ? "that program does" : "those programs do") +
                " not work on the monitor, end " + (one ? "it" : "them") + " (" +
                EndCommand(openers, path) +
                "): the agent takes the lock at its next round once nobody has the file open.";
    }
    GetLogStream().warning() << text << std::endl;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
