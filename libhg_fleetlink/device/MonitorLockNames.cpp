#include "device/MonitorLockNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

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
        return {"a file with " + std::to_string(st.st_nlink) + " links", "short-file"};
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
bool FirstTelling(const std::string& path, const struct stat& st, const char* outcome) {
    static std::mutex toldLock;
    static std::set<std::string> told;
    const std::string key = path + "\n" + std::to_string(st.st_dev) + ":" +
                            std::to_string(st.st_ino) + "\n" + outcome;
    std::lock_guard<std::mutex> guard(toldLock);
    return told.insert(key).second;
}

// One byte of a semaphore's file, for an open-file-description lock of this type.
struct flock OneByte(short type, off_t byte) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return range;
}

bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One lock name in the semaphore folder, as the agent judges and mends it.
class LockName {
public:
    LockName(int folder, const std::string& serial, const std::string& product, const char* kind)
        : folder_(folder),
          fileName_(hgsys::lockSemaphoreFileName(serial, product, kind)),
          path_(hgsys::lockSemaphorePath(serial, product, kind)),
          named_(Named(serial, product)) {}

    LockNames mend() {
        struct stat st {};
        if (::fstatat(folder_, fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return LockNames::Fine;  // the library makes it
        switch (hgsys::judgeSemaphoreFile(st, ::geteuid(), hgsys::hardLinksProtected())) {
            case hgsys::SemaphoreFileVerdict::Usable:
                return usable(st);
            case hgsys::SemaphoreFileVerdict::NotAFile:
                // sem_open follows no link and maps only regular files: nobody's semaphore.
                return moveAside(st, Described(st), KindNames(st).word);
            case hgsys::SemaphoreFileVerdict::TooShort:
                return tooShort(st);
            case hgsys::SemaphoreFileVerdict::Device:
                return refuse(st, Described(st),
                              "look at it, then remove it: sudo rm " + config::ShellQuoted(path_));
            case hgsys::SemaphoreFileVerdict::ExtraLinks:
                // Another name may lead to the same file from elsewhere in the folder: it may
                // be any file its owner could link, and a program may use it as a semaphore.
                return refuse(st, Described(st),
                              "while no program of the maker runs, remove it: sudo rm " +
                                  config::ShellQuoted(path_) + " (sudo find " +
                                  hgsys::semaphoreFolderPath() + " -samefile " +
                                  config::ShellQuoted(path_) + " shows its other names)");
        }
        return LockNames::Fine;
    }

private:
    // A file that may be a semaphore: used when the agent may open it (as root it always may).
    LockNames usable(const struct stat& st) {
        const hgsys::OwnedFd fd(::openat(folder_, fileName_.c_str(), O_RDWR | kOpenFlags));
        if (fd.get() >= 0)
            return LockNames::Fine;
        return refuse(st,
                      "a file" + OfUser(st) + " (mode " + config::OctalMode(st.st_mode) +
                          ") that the agent may not open",
                      "while no program of the maker runs, remove it: sudo rm " +
                          config::ShellQuoted(path_));
    }

    // A file too short to hold a semaphore: no program can use it as one, but a user of the lock
    // library that holds the lock while somebody cut the file gives it its length back. Moved
    // aside only while no user of the library has it open: the agent holds the users' byte
    // meanwhile, so that none starts to.
    LockNames tooShort(const struct stat& st) {
        const std::string what = "a file" + OfUser(st) + " of " + std::to_string(st.st_size) +
                                 " bytes, shorter than a semaphore,";
        const hgsys::OwnedFd fd(::openat(folder_, fileName_.c_str(), O_RDWR | kOpenFlags));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0)
            return refuse(st, what + " that the agent may not open",
                          "while no program of the maker runs, remove it: sudo rm " +
                              config::ShellQuoted(path_));
        if (!SameObject(st, opened))
            return LockNames::Fine;  // replaced meanwhile: judged again at the next lock
        struct flock users = OneByte(F_WRLCK, hgsys::kUsersByte);
        if (::fcntl(fd.get(), F_OFD_SETLK, &users) != 0)
            return refuse(st, what + " that a program of the lock library has open",
                          "end the programs of the maker that have it open (sudo fuser -v " +
                              config::ShellQuoted(path_) + " lists them); the agent then moves "
                                                           "it aside");
        return moveAside(opened, what, KindNames(opened).word);
    }

    // Moves what stands at the name to a name of its own beside it, which no lock has and which
    // says what it is; never followed, never removed. The object moved is checked to be the one
    // judged: one that replaced it meanwhile is put back.
    LockNames moveAside(const struct stat& st, const std::string& what, const std::string& word) {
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
            return refuse(st, what + " that the agent could not move aside (" +
                                  std::strerror(error) + ")",
                          "look at it, then remove it: sudo rm " +
                              std::string(S_ISDIR(st.st_mode) ? "-r " : "") +
                              config::ShellQuoted(path_));
        const std::string asidePath = hgsys::semaphoreFolderPath() + "/" + aside;
        struct stat moved = st;
        if (::fstatat(folder_, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
            !SameObject(st, moved) &&
            ::renameat2(folder_, aside.c_str(), folder_, fileName_.c_str(), RENAME_NOREPLACE) ==
                0)
            return LockNames::Mended;  // replaced meanwhile and put back: judged anew
        if (FirstTelling(path_, moved, "moved"))
            GetLogStream().warning()
                << named_ << "The monitor's lock " << path_ << " was " << what
                << " (another user may have put it there), which no program can use as a "
                   "semaphore: the agent moved it to "
                << asidePath
                << " and locks the monitor with a new lock file; look at it, then remove it: "
                   "sudo rm "
                << (S_ISDIR(moved.st_mode) ? "-r " : "") << config::ShellQuoted(asidePath)
                << std::endl;
        return LockNames::Mended;
    }

    LockNames refuse(const struct stat& st, const std::string& what, const std::string& mend) {
        if (FirstTelling(path_, st, "refused"))
            GetLogStream().error()
                << named_ << "The monitor's lock " << path_ << " is " << what
                << " (another user may have put it there): the agent cannot lock the monitor "
                   "and leaves it alone while it is there; to mend: "
                << mend << "." << std::endl;
        return LockNames::Refused;
    }

    const int folder_;
    const std::string fileName_;
    const std::string path_;
    const std::string named_;
};

// Whether a trusted lock folder proves that a living program holds the lock: its System V set
// is taken (the kernel gives back a holder's take when the holder ends).
bool SystemVSetHeld(const std::string& serial, const std::string& product, const char* kind) {
    struct stat st {};
    if (!LockFolderUsed(&st))
        return false;
    const std::string key = hgsys::lockKeyFilePath(serial, product, kind);
    if (::lstat(key.c_str(), &st) != 0 || !hgsys::isLockFile(st))
        return false;
    const key_t id = ::ftok(key.c_str(), 0);
    const int set = id == -1 ? -1 : ::semget(id, 1, 0);
    return set != -1 && ::semctl(set, 0, GETVAL) == 0;
}

}  // namespace

void TellOfLockFolder() {
    struct stat st {};
    LockFolderUsed(&st);
}

// The lock library makes no key files in a lock folder that another user could have changed,
// and in the agent's own folder replaces what stands at a key file's name when it is no key
// file of its own; it says neither. The agent tells the administrator before it asks for a
// lock: once while the folder stays unused, once for each file that is replaced.
void TellOfLockFiles(const std::string& serial, const std::string& product) {
    struct stat st {};
    if (!LockFolderUsed(&st))
        return;
    if (st.st_uid != ::geteuid() || !SafeNames(serial, product))
        return;
    for (const char* kind : kKinds) {
        const std::string key = hgsys::lockKeyFilePath(serial, product, kind);
        struct stat keySt {};
        if (::lstat(key.c_str(), &keySt) == 0 && !hgsys::isLockFile(keySt))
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
        const LockNames name = LockName(folder.get(), serial, product, kind).mend();
        // A refusal outweighs a mend: the lock cannot be had while it stands.
        if (name == LockNames::Refused || (name == LockNames::Mended && result == LockNames::Fine))
            result = name;
    }
    return result;
}

void TellOfTakenSemaphore(const std::string& serial, const std::string& product,
                          const char* kind) {
    if (!SafeNames(serial, product))
        return;
    const std::string path = hgsys::lockSemaphorePath(serial, product, kind);
    const hgsys::OwnedFd fd(::open(path.c_str(), O_RDONLY | kOpenFlags));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
        hgsys::judgeSemaphoreFile(st, ::geteuid(), hgsys::hardLinksProtected()) !=
            hgsys::SemaphoreFileVerdict::Usable)
        return;
    // A user of the lock library that holds it: the kernel keeps that lock only while the holder
    // lives.
    struct flock holder = OneByte(F_WRLCK, hgsys::kHolderByte);
    if (::fcntl(fd.get(), F_OFD_GETLK, &holder) != 0 || holder.l_type != F_UNLCK)
        return;
    // Taken: the value (the low half of the semaphore's first word) is 0. Read, not mapped:
    // anybody may cut the file.
    uint64_t word = 1, held = 0;
    if (::pread(fd.get(), &word, sizeof word, 0) != static_cast<ssize_t>(sizeof word) ||
        (word & 0xffffffffu) != 0)
        return;
    // A user of the library that ended while it held it: the library gives it back itself.
    if (::pread(fd.get(), &held, sizeof held, hgsys::kHeldWordOffset) ==
            static_cast<ssize_t>(sizeof held) &&
        hgsys::heldWordTag(held) == hgsys::kHeldTag)
        return;
    if (SystemVSetHeld(serial, product, kind) || !FirstTelling(path, st, "taken"))
        return;
    GetLogStream().warning()
        << Named(serial, product) << "The monitor's lock " << path << " (a semaphore of user "
        << OwnerOf(path, st)
        << ") is taken and no program of the lock library holds it: a program that locks the "
           "semaphore alone may hold the monitor, or one that ended left it taken, and nothing "
           "proves which; the agent leaves the monitor alone while it stays taken; to mend: if "
           "no program of the maker works on the monitor, remove it (sudo rm "
        << config::ShellQuoted(path) << "): the agent makes it again." << std::endl;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
