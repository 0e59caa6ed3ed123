#include "LockFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/auxv.h>
#include <sys/ipc.h>
#include <sys/random.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "CallScope.h"
#include "ProcessNumber.h"

namespace oxlock {
namespace {

// The lock folder, open to all as the lock files are (kLockFileMode), carries the sticky bit:
// everybody may add key files, nobody may remove or replace another user's.
constexpr mode_t kFolderMode = 01777;

// Never following a link, never waiting for a pipe's other end (or a lease's end), never taking
// a terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

constexpr char kThreadStatus[] = "/proc/thread-self/status";

// The file at the path opened, known to a child made meanwhile by the file the path led to an
// instant before (when not given).
StepFile OpenByName(const char* path, int flags, FileId expected = {}) {
    struct stat st;
    if (expected == FileId{} && lstat(path, &st) == 0)
        expected = FileId::Of(st);
    return OpenStep(Expected{path, expected}, [&] { return open(path, flags); });
}

// A file made under a name of the library's own beside the lock files, then renamed into place:
// ".oxlock-new.", the maker's process id and 64 random bits, so that no other user can take the
// name ahead of it. Its maker holds the write lock on one byte far past a lock file's bytes (for
// its open file description) from its open until the file is in place or removed: a name whose
// maker died keeps no lock (the kernel drops it with the description), and a later maker of the
// same user removes it.
constexpr char kTemporaryPrefix[] = ".oxlock-new.";
constexpr off_t kMakersByte = off_t{1} << 30;
// How many files a maker makes at most: another user cannot guess a name, so only the same
// user's sweep of a name in the instant before its maker locked it makes a maker take another;
// and a key file whose key names a System V set already is made anew (KeyNamesNoSet), past the
// sets of a run of key files that were made one after the other (a program's three kinds of
// each of its monitors) and whose inodes the file system's numbers meet again.
constexpr int kNamesTried = 64;

uint64_t Mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// 64 bits no other user can guess: the kernel's, else (its pool not ready at an early boot, or a
// filter that refuses the call) the random bytes the kernel gave the process at its start, which
// other users cannot read, mixed with a count and the time.
uint64_t RandomBits() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    static std::atomic<uint64_t> count{0};
    uint64_t seed[2] = {};
    if (const auto* given = reinterpret_cast<const void*>(getauxval(AT_RANDOM)))
        std::memcpy(seed, given, sizeof seed);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t varying =
        count.fetch_add(1, std::memory_order_relaxed) ^ (static_cast<uint64_t>(getpid()) << 32) ^
        static_cast<uint64_t>(now.tv_sec) * 1000000000ull ^ static_cast<uint64_t>(now.tv_nsec);
    return Mixed(seed[0] ^ Mixed(seed[1] ^ varying));
}

// Whether the name is one that TemporaryName makes: the prefix, a process id in decimal, a dot
// and 16 hexadecimal digits. Names of another form are not of this library's making (an earlier
// build's maker, say, which takes no maker's lock), and a sweep leaves them.
bool IsTemporaryName(const char* name) {
    constexpr size_t kPrefix = sizeof kTemporaryPrefix - 1;
    if (std::strncmp(name, kTemporaryPrefix, kPrefix) != 0)
        return false;
    const char* dot = std::strchr(name + kPrefix, '.');
    if (!dot || dot == name + kPrefix || std::strlen(dot + 1) != 16)
        return false;
    for (const char* c = name + kPrefix; c < dot; ++c)
        if (*c < '0' || *c > '9')
            return false;
    for (const char* c = dot + 1; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return false;
    return true;
}

std::string TemporaryName() {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d.%016llx", kTemporaryPrefix, static_cast<int>(getpid()),
                  static_cast<unsigned long long>(RandomBits()));
    return name;
}

// The maker's lock on a file under a temporary name, taken without waiting: false when another
// process holds it (a sweep that is removing the name).
bool TakeMakersLock(int fd) {
    return LockByte(fd, F_WRLCK, kMakersByte, false) == Result::Done;
}

// The bytes of a new lock file in a file that nobody else can open yet.
bool Fill(int fd, const unsigned char* bytes, size_t size) {
    return fchmod(fd, kLockFileMode) == 0 &&
           (size == 0 || pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size));
}

// Puts the file made under its temporary name in place, only while the name is free.
bool Place(const std::string& temporary, const std::string& path) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot rename without replacing: linked into place, which fails where
    // the name is taken.
    if ((errno != EINVAL && errno != ENOSYS) || link(temporary.c_str(), path.c_str()) != 0)
        return false;
    unlink(temporary.c_str());
    return true;
}

// A file a maker that was killed left under a temporary name: removed when it is of this user
// (euid), has the form a maker gives it (one link, empty or a lock file's bytes, mode 0600 or the
// lock files' mode) and its maker's lock is free (no living process holds it). Nothing is
// followed.
void RemoveIfLeftover(const std::string& path, uid_t euid) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != euid ||
        st.st_nlink != 1 || st.st_size > hgsys::kSemaphoreSize ||
        ((st.st_mode & 07777) != 0600 && (st.st_mode & 07777) != kLockFileMode))
        return;
    StepFile left = OpenAgain(path, O_RDWR, FileId::Of(st));
    if (left.fd() >= 0 && TakeMakersLock(left.fd()) && LeadsTo(path, left.file()))
        unlink(path.c_str());
}

// How often a process looks over a folder for what killed makers left: from its first request on,
// a few names at each request until it has seen every name there, and then again a minute after it
// began, so that a process that makes many files reads the folder once a minute rather than at
// each. Another user may fill the folder with names (of any form: a name is looked at before it
// is known not to be the library's), so a request looks at kNamesLookedAt names at most and the
// next goes on where it stopped: a request's share of the work is bounded whatever the folder
// holds.
constexpr time_t kSweepEverySeconds = 60;
constexpr int kNamesLookedAt = 64;

// Where a process is in its look over a folder. A child's looks are its own: it starts as a new
// process (its own clock), never where its parent was.
struct Sweep {
    uint64_t process = 0;  // the process that looked (ProcessNumber.h), 0 before any look
    time_t began = 0;      // when the look under way (or the last one) began
    off_t next = 0;        // the folder's position of the next name to look at
    bool underWay = false;
};

// Whether the folder is due for names to be looked at now: a look is under way, or the last one
// began a minute ago or more, or this process never looked (a new look then begins).
bool SweepDue(Sweep& sweep) {
    const uint64_t process = ServeThisProcess();
    if (sweep.process == process && sweep.underWay)
        return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (sweep.process == process && now.tv_sec - sweep.began < kSweepEverySeconds)
        return false;
    sweep = Sweep{process, now.tv_sec, 0, true};
    return true;
}

// What killed makers of the user euid left in the folder, removed, kNamesLookedAt names at a time.
// The folder's descriptor is known to a child by its number alone: never a descriptor of the
// program's own of the folder.
void SweepSome(const std::string& folder, Sweep& sweep, uid_t euid) {
    const StepFile listing =
        OpenByNumberAlone(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
    if (listing.fd() < 0 || lseek(listing.fd(), sweep.next, SEEK_SET) != sweep.next) {
        sweep.underWay = false;
        return;
    }
    alignas(8) char buffer[4096];
    for (int looked = 0; looked < kNamesLookedAt;) {
        const long size = syscall(SYS_getdents64, listing.fd(), buffer, sizeof buffer);
        if (size <= 0) {
            // Every name seen (or the folder cannot be read): done until the next minute.
            sweep.underWay = false;
            return;
        }
        for (long at = 0; at < size && looked < kNamesLookedAt; ++looked) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            if (IsTemporaryName(entry->d_name))
                RemoveIfLeftover(folder + entry->d_name, euid);
            sweep.next = static_cast<off_t>(entry->d_off);
            at += entry->d_reclen;
        }
        if (lseek(listing.fd(), sweep.next, SEEK_SET) != sweep.next) {
            sweep.underWay = false;
            return;
        }
    }
}

// Whether a file made under the temporary name may be put in place at the lock's name: checked
// on the very file, before its rename (a key file's key is its device's and inode's). Null: any
// file may.
using Fits = bool (*)(const std::string& temporary);

// Makes a lock file as sem_open makes a semaphore's: its bytes in a file of its own, open to
// all, put in place whole and only while the name is free. The file is made without opening it
// (mknod) under a name of the library's own, so that its identity is known before it has a
// descriptor: a child made in any instant of the open finds it by that alone. A file that does not
// fit is removed and another made, kNamesTried files at most. The open file, or none (errno EEXIST
// when another process made it meanwhile, ENOSPC when no name of its own, or no file that fits,
// could be made). What killed makers of this user left is removed apart (SweepLeftovers), never
// here: a file is made also under a monitor's turn, which the work another user can grow must
// never hold.
StepFile CreateLockFile(const std::string& path, const unsigned char* bytes, size_t size,
                        Fits fits = nullptr) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    // The files that did not fit, their names removed, kept open until this call ends: their
    // inodes stay taken meanwhile, so that a file system that hands a freed inode out again
    // gives the next file another.
    std::vector<StepFile> turnedDown;
    for (int attempt = 0; attempt < kNamesTried; ++attempt) {
        const std::string temporary = folder + TemporaryName();
        if (mknod(temporary.c_str(), S_IFREG | 0600, 0) != 0) {
            if (errno == EEXIST)
                continue;
            return StepFile();
        }
        struct stat st;
        if (lstat(temporary.c_str(), &st) != 0 ||
            ((st.st_mode & 0600) != 0600 && chmod(temporary.c_str(), 0600) != 0)) {
            if (errno == ENOENT)
                continue;  // swept by a maker of this user before this one locked it
            return StepFile();
        }
        const FileId id = FileId::Of(st);
        StepFile file = OpenByName(temporary.c_str(), O_RDWR | kOpenFlags, id);
        if (file.fd() < 0) {
            if (errno == ENOENT)
                continue;
            return StepFile();
        }
        // Locked while the name still leads to it: a sweep that took the lock first removes it.
        if (file.file() != id || !TakeMakersLock(file.fd()) || !LeadsTo(temporary, id))
            continue;
        const bool filled = Fill(file.fd(), bytes, size);
        if (filled && fits && !fits(temporary)) {
            if (LeadsTo(temporary, id))
                unlink(temporary.c_str());
            turnedDown.push_back(std::move(file));
            continue;
        }
        if (filled && Place(temporary, path) && file.Restat()) {
            LockByte(file.fd(), F_UNLCK, kMakersByte, false);
            return file;
        }
        const int error = errno;
        if (LeadsTo(temporary, id))
            unlink(temporary.c_str());
        file.Close();
        errno = error;
        return StepFile();
    }
    // No name of its own could be had, or no file that fits (not a lease's instant: a failure,
    // not a busy answer).
    errno = ENOSPC;
    return StepFile();
}

// The open file when it is the file given; else none (errno ESTALE).
StepFile TheFile(StepFile opened, FileId file) {
    if (opened.fd() >= 0 && opened.file() != file) {
        opened.Close();
        errno = ESTALE;
    }
    return opened;
}

// A lock refused: Busy when somebody else holds it, Failed otherwise.
Result LockRefused() {
    return errno == EAGAIN || errno == EACCES ? Result::Busy : Result::Failed;
}

// Whether a key file made under the temporary name may be put in place: its System V key, as
// ftok makes it of the file's device and inode (8 and 16 bits of them), names no set. Two key
// files of one file system whose inodes lie a multiple of 65,536 apart have one key, and a set
// under it (made for the other file, left by a file gone since, or planted) would be found
// through both: the programs of the documented protocol would take one set for two monitors. A
// key that cannot be made is no key shown free; nor is the key 0 (IPC_PRIVATE, under which every
// semget makes a set of its own), for which the look fails with EINVAL.
bool KeyNamesNoSet(const std::string& temporary) {
    const key_t key = ftok(temporary.c_str(), 0);
    return key != -1 && semget(key, 0, 0) == -1 && errno == ENOENT;
}

hgsys::LockFileVerdict JudgeKeyFile(const struct stat& st) {
    return JudgeLockFile(st, geteuid(), hgsys::LockFileKind::Key);
}

}  // namespace

bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

bool LeadsTo(const std::string& path, FileId file) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && FileId::Of(st) == file;
}

StepFile OpenAgain(const std::string& path, int flags, FileId file) {
    return TheFile(OpenByName(path.c_str(), flags | kOpenFlags, file), file);
}

StepFile Reopen(int fd, FileId file, int flags) {
    const std::string path = "/proc/thread-self/fd/" + std::to_string(fd);
    return TheFile(
        OpenStep(Expected{nullptr, file},
                 [&] { return open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }),
        file);
}

// The setting's descriptor is known to a child by its number alone: a child made in the instant
// of its open never takes a descriptor of the program's own of the setting for the library's.
bool LinksProtected() {
    const StepFile setting = OpenByNumberAlone(hgsys::kProtectedHardlinksPath, O_RDONLY);
    return hgsys::hardLinksProtectedIn(setting.fd());
}

void SweepLeftovers() {
    // One request at a time (the library's contract): a sweep of each folder, per process.
    static Sweep semaphores, keys;
    // A folder is looked over only where the process would make its files there: a folder it
    // does not trust steers no removal. The folder is found and judged only where a look is due
    // (trustedFolder: its path, or "" where it is not trusted), and the process's user is read
    // once for the look, not once for each name it judges.
    const auto sweep = [](Sweep& swept, auto trustedFolder) {
        if (!SweepDue(swept))
            return;
        const uid_t euid = geteuid();
        const std::string folder = trustedFolder(euid);
        if (folder.empty())
            swept.underWay = false;
        else
            SweepSome(folder + "/", swept, euid);
    };
    sweep(semaphores, [](uid_t) {
        return SemaphoreFolderTrusted() ? hgsys::semaphoreFolderPath() : std::string();
    });
    sweep(keys, [](uid_t euid) {
        const std::string folder = hgsys::lockFolderPath();
        struct stat st;
        return lstat(folder.c_str(), &st) == 0 &&
                       hgsys::judgeLockFolder(st, euid) == hgsys::LockFolderTrust::Trusted
                   ? folder
                   : std::string();
    });
}

bool SemaphoreFolderTrusted() {
    struct stat st;
    return lstat(hgsys::semaphoreFolderPath().c_str(), &st) == 0 &&
           hgsys::isTrustedSemaphoreFolder(st);
}

hgsys::LockFileVerdict JudgeLockFile(const struct stat& st, uid_t euid, hgsys::LockFileKind kind) {
    const bool ownOrRoots = st.st_uid == 0 || st.st_uid == euid;
    const bool turnsOnTheSetting = S_ISREG(st.st_mode) && (st.st_nlink != 1 || !ownOrRoots);
    return hgsys::judgeLockFile(st, euid, turnsOnTheSetting && LinksProtected(), kind);
}

Kept OpenLockFile(const std::string& path, hgsys::LockFileKind kind, const unsigned char* fresh,
                  size_t size, uid_t euid, struct stat* st, FileId expected) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        StepFile file =
            OpenByName(path.c_str(), O_RDWR | kOpenFlags, attempt == 0 ? expected : FileId{});
        if (file.fd() < 0 && errno == ENOENT && fresh)
            file = CreateLockFile(path, fresh, size);
        if (file.fd() < 0 && errno == EEXIST)
            continue;  // made by another process meanwhile: open that one
        if (file.fd() < 0)
            return Kept{};
        *st = file.status();
        if (JudgeLockFile(*st, euid, kind) == hgsys::LockFileVerdict::Usable)
            return Keep(std::move(file));
        break;
    }
    errno = EPERM;
    return Kept{};
}

bool LockFolderUsable(bool* mayReplace) {
    *mayReplace = false;
    const std::string path = hgsys::lockFolderPath();
    const bool made = mkdir(path.c_str(), kFolderMode) == 0;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    const bool own = S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // mkdir applied the umask: the folder made now gets its mode exactly. (Only its owner, or
    // root, can put anything else at its name in the sticky folder above.)
    if (made && own && chmod(path.c_str(), kFolderMode) == 0)
        st.st_mode = (st.st_mode & ~07777) | kFolderMode;
    // Repairable: left open to all without the sticky bit by an earlier release.
    const hgsys::LockFolderTrust trust = hgsys::judgeLockFolder(st, geteuid());
    const bool usable =
        trust == hgsys::LockFolderTrust::Trusted ||
        (trust == hgsys::LockFolderTrust::Repairable && chmod(path.c_str(), kFolderMode) == 0);
    *mayReplace = usable && own;
    return usable;
}

// Anybody may lock a key file open to all, so the lock for the update of its count is never
// waited for: a request, a release or a leave that finds it locked leaves the count to a later
// call. Only a key file of its kind's form is read or written through. Where the process may
// replace what stands at its name (its own lock folder), what can go without following it or
// losing a file's data (a link, a pipe, a socket, an empty folder, one name of a file with
// others) is removed and the key file made anew; anything else is left as it stands. An
// existing file is opened without O_CREAT, which a sticky folder may forbid on other users'
// files. A key file is made only where its key names no System V set (KeyNamesNoSet): where every
// file the maker may make meets one, none is made, and the request rests on the POSIX semaphore
// (the next one tries again).
StepFile OpenKeyFile(const std::string& path, bool create, bool mayReplace, KeyFileState* state) {
    *state = KeyFileState{};
    struct stat st;
    FileId before;
    if (lstat(path.c_str(), &st) == 0) {
        before = FileId::Of(st);
        if (create && mayReplace && JudgeKeyFile(st) != hgsys::LockFileVerdict::Usable &&
            hgsys::isRemovableAtLockName(st) &&
            (S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0)
            before = FileId{};
    }
    StepFile key = OpenByName(path.c_str(), O_RDWR | kOpenFlags, before);
    if (key.fd() < 0 && errno == ENOENT && create) {
        key = CreateLockFile(path, nullptr, 0, KeyNamesNoSet);
        if (key.fd() >= 0)
            state->created = true;
        else if (errno == EEXIST)
            key = OpenByName(path.c_str(), O_RDWR | kOpenFlags);
    }
    if (key.fd() < 0 || JudgeKeyFile(key.status()) != hgsys::LockFileVerdict::Usable)
        return StepFile();
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(key.fd(), F_OFD_SETLK, &whole) != 0) {
        state->locked = true;
        return StepFile();
    }
    return key;
}

Result LockByte(int fd, short type, off_t byte, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    if (!wait)
        return fcntl(fd, F_OFD_SETLK, &range) == 0 ? Result::Done : LockRefused();
    // A cancellation point of the C library's: the program's handlers and cancellation reach the
    // request here.
    const WaitScope scope;
    return fcntl(fd, F_OFD_SETLKW, &range) == 0 ? Result::Done : LockRefused();
}

ssize_t ReadThreadStatus(char* text, size_t size) {
    const StepFile status = OpenByNumberAlone(kThreadStatus, O_RDONLY);
    return status.fd() < 0 ? -1 : read(status.fd(), text, size);
}

}  // namespace oxlock
