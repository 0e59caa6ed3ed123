#include "CSemaphoreControl.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

namespace {

using oxlock::Result;

// Every process on the host, whatever its user, shares the folder, the key files and the
// semaphores, so they are made accessible to all; the rights are given per file rather than
// through the process umask, which other threads may rely on at the same moment. The folder
// carries the sticky bit: everybody may add key files, nobody may remove or replace another
// user's.
constexpr mode_t kFolderMode = 01777;
constexpr mode_t kLockFileMode = 0666;

// How often a request starts over when a name it opened was removed or replaced meanwhile, or
// when the semaphore's bytes changed under its steps.
constexpr int kAttempts = 8;

// Never following a link, never waiting for a pipe's other end (or a lease's end), never taking
// a terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Monitor texts become parts of file and semaphore names; one that could leave the lock
// folder (or name a different semaphore namespace) is refused.
bool isSafeNamePart(const char* text) {
    return text && std::strchr(text, '/') == nullptr;
}

// One byte of the file locked (F_RDLCK, F_WRLCK) or unlocked (F_UNLCK) for the open file
// description, so that the kernel drops it with the description's last descriptor. A waiting
// lock restarts after a handler that restarts calls, as the C library's waits do.
Result lockByte(int fd, short type, off_t byte, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0)
        return Result::Done;
    return errno == EAGAIN || errno == EACCES ? Result::Busy : Result::Failed;
}

// Sleeps the time a waiting request waits before it looks again.
Result sleepBeforeLookingAgain() {
    const uint32_t never = 0;
    return oxlock::SleepOn(&never, 0, false);
}

// The semaphore folder, opened once for the process without following a link: root's, and
// sticky when others may write it, so that nobody but a file's owner and root removes or
// renames it. -1 while it is not (asked again at the next request).
int semaphoreFolder() {
    static std::mutex lock;
    static int folder = -1;
    std::lock_guard<std::mutex> guard(lock);
    if (folder < 0)
        folder = hgsys::openTrustedSemaphoreFolder();
    return folder;
}

// The one check that a name (in the folder; without following a link), or an open file
// (fd, name empty), is the file judged before.
bool leadsTo(int folder, const std::string& name, dev_t dev, ino_t ino) {
    struct stat st;
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH) == 0 &&
           st.st_dev == dev && st.st_ino == ino;
}

// The file judged before, opened again through its name with the flags given: -1 when the name
// leads elsewhere now, or nowhere.
int openAgain(const std::string& name, int flags, dev_t dev, ino_t ino) {
    const int fd = openat(semaphoreFolder(), name.c_str(), flags | kOpenFlags);
    if (fd >= 0 && !leadsTo(fd, "", dev, ino)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes a lock file as sem_open makes a semaphore's: its bytes in a file of its own, open to
// all, put in place only while the name is free. The file is made without a name and linked
// into place, so that a process killed meanwhile leaves nothing behind. The open file, or -1
// (errno EEXIST when another process made it meanwhile).
int createLockFile(int folder, const std::string& name, const unsigned char* bytes, size_t size) {
    const int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    bool made =
        fchmod(fd, kLockFileMode) == 0 && pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size);
    if (made && linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) != 0) {
        // Linking a descriptor needs a capability that only root has; others link the file
        // through its name in /proc.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        made = (errno == ENOENT || errno == EPERM) &&
               linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (!made) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // Opened again through its name, so that the descriptor kept shows that name (in /proc, to
    // lsof and fuser) rather than the nameless file it was made as.
    const int named = openat(folder, name.c_str(), O_RDWR | kOpenFlags);
    struct stat made1, made2;
    if (named >= 0 && fstat(fd, &made1) == 0 && fstat(named, &made2) == 0 &&
        made1.st_dev == made2.st_dev && made1.st_ino == made2.st_ino) {
        close(fd);
        return named;
    }
    if (named >= 0)
        close(named);
    return fd;
}

// Opens the lock file at the name in the semaphore folder for reading and writing (without
// following a link or blocking on a lease), making it with the fresh bytes when it is missing and
// they are given, and judges it as the process of this user sees a file of its kind. The open
// file (*st its status), or -1: errno EWOULDBLOCK when a lease keeps it out this instant
// (somebody proves that nobody has it open).
int openLockFile(const std::string& name, hgsys::LockFileKind kind, const unsigned char* fresh,
                 size_t size, uid_t euid, bool linksProtected, struct stat* st) {
    const int folder = semaphoreFolder();
    for (int attempt = 0; folder >= 0 && attempt < kAttempts; ++attempt) {
        int fd = openat(folder, name.c_str(), O_RDWR | kOpenFlags);
        if (fd < 0 && errno == ENOENT && fresh)
            fd = createLockFile(folder, name, fresh, size);
        if (fd < 0 && errno == EEXIST)
            continue;  // made by another process meanwhile: open that one
        if (fd < 0)
            return -1;
        if (fstat(fd, st) == 0 &&
            hgsys::judgeLockFile(*st, euid, linksProtected, kind) == hgsys::LockFileVerdict::Usable)
            return fd;
        close(fd);
        break;
    }
    errno = EPERM;
    return -1;
}

hgsys::LockFileVerdict judgeKeyFile(const struct stat& st) {
    return hgsys::judgeLockFile(st, geteuid(), hgsys::hardLinksProtected(),
                                hgsys::LockFileKind::Key);
}

// How a key file was found.
struct KeyFileState {
    bool created = false;  // made now, by this call
    bool locked = false;   // another process has it locked this instant
};

// Opens the key file, creating it when asked and missing, and locks it for the update of its
// user count without waiting: anybody may lock a key file open to all, and a request, a release
// or a leave that finds it locked leaves the count to a later call. Only a key file of its
// kind's form is read or written through. Where the process may replace what stands at its name
// (its own lock folder), what can go without following it or losing a file's data (a link, a
// pipe, a folder, one name of a file with others) is removed and the key file made anew;
// anything else is left as it stands. An existing file is opened without O_CREAT, which a
// sticky folder may forbid on other users' files.
int openKeyFile(const std::string& path, bool create, bool mayReplace, KeyFileState* state) {
    *state = KeyFileState{};
    struct stat st;
    if (create && mayReplace && lstat(path.c_str(), &st) == 0 &&
        judgeKeyFile(st) != hgsys::LockFileVerdict::Usable && hgsys::isRemovableAtLockName(st)) {
        if (S_ISDIR(st.st_mode))
            rmdir(path.c_str());
        else
            unlink(path.c_str());
    }
    int fd = open(path.c_str(), O_RDWR | kOpenFlags);
    if (fd < 0 && errno == ENOENT && create) {
        fd = open(path.c_str(), O_RDWR | kOpenFlags | O_CREAT | O_EXCL, kLockFileMode);
        if (fd >= 0)
            state->created = true;
        else if (errno == EEXIST)
            fd = open(path.c_str(), O_RDWR | kOpenFlags);
    }
    if (fd < 0)
        return -1;
    // Made now: open to all whatever the umask, before it is judged.
    if (state->created)
        fchmod(fd, kLockFileMode);
    if (fstat(fd, &st) != 0 || judgeKeyFile(st) != hgsys::LockFileVerdict::Usable) {
        close(fd);
        return -1;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        state->locked = true;
        close(fd);
        return -1;
    }
    return fd;
}

// Makes the lock folder when it is missing and judges it: true when key files may be used in
// it. Without such a folder (no /var/lock, or one that another user could have changed) the
// lock has no key file and no System V semaphore: the POSIX semaphore alone keeps other
// programs out. *mayReplace tells whether it is the process's own, where what stands at a key
// file's name may be removed.
bool ensureLockFolder(bool* mayReplace) {
    *mayReplace = false;
    const std::string folder = hgsys::lockFolderPath();
    const bool made = mkdir(folder.c_str(), kFolderMode) == 0;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool result = false;
    if (fstat(fd, &st) == 0) {
        // mkdir applied the umask: the folder made now gets its mode exactly.
        if (made && st.st_uid == geteuid() && fchmod(fd, kFolderMode) == 0)
            st.st_mode = (st.st_mode & ~07777) | kFolderMode;
        switch (hgsys::judgeLockFolder(st, geteuid())) {
            case hgsys::LockFolderTrust::Trusted:
                result = true;
                break;
            case hgsys::LockFolderTrust::Repairable:
                // Left open to all without the sticky bit by an earlier release.
                result = fchmod(fd, kFolderMode) == 0;
                break;
            default:
                break;
        }
        *mayReplace = result && st.st_uid == geteuid();
    }
    close(fd);
    return result;
}

// One operation on the System V semaphore, with undo (the kernel gives back what a process took
// when it ends) and never waiting: -1 with errno as semop leaves it.
int semop1(int id, short delta) {
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = static_cast<short>(SEM_UNDO | IPC_NOWAIT);
    return semop(id, &op, 1);
}

}  // namespace

// The count of users in a key file as documented programs write it ("%d", an empty file is 0):
// -1 when the text is not a whole number (then the file's count is not touched).
int CSemaphoreControl::LoadNumberFromFile(int fd) {
    char text[hgsys::kKeyFileMaxSize + 2] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n < 0 || n > hgsys::kKeyFileMaxSize)
        return -1;
    if (n == 0)
        return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return -1;
    return static_cast<int>(std::max(value, 0L));
}

void CSemaphoreControl::WriteNumberToFile(int fd, int number) {
    const std::string text = std::to_string(number);
    if (ftruncate(fd, 0) == 0) {
        const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
        (void)written;
    }
}

bool CSemaphoreControl::SetNames(const char* first, const char* second, const char* kind) {
    // The same object serves the same three texts every time: named on the first request.
    if (!usersName_.empty())
        return true;
    if (!isSafeNamePart(first) || !isSafeNamePart(second) || !isSafeNamePart(kind))
        return false;
    first_ = first;
    second_ = second;
    kind_ = kind;
    semFileName_ = hgsys::lockSemaphoreFileName(first_, second_, kind_);
    usersName_ = hgsys::lockUsersFileName(first_, second_, kind_);
    return true;
}

// The mark that this lock's users set beside the value while they hold the semaphore: made of
// the users' file they exclude each other on, so that a mark of users who exclude each other on
// another file (one that replaced it) is no mark of theirs.
uint32_t CSemaphoreControl::Mark() const {
    const uint64_t mixed =
        (static_cast<uint64_t>(usersIno_) ^ (static_cast<uint64_t>(usersDev_) << 40)) *
        0x9E3779B97F4A7C15ull;
    const uint32_t mark = static_cast<uint32_t>(mixed >> 32);
    return mark != 0 ? mark : 1;
}

// The library's users that counted themselves in the key file, as the users' file keeps it.
// Anybody may write the file: the number only ever lowers the key file's count, and never
// below 0.
uint32_t CSemaphoreControl::CountedUsers() const {
    uint32_t count = 0;
    if (pread(usersFd_, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count))
        return 0;
    return count;
}

void CSemaphoreControl::SetCountedUsers(uint32_t count) {
    const ssize_t written = pwrite(usersFd_, &count, sizeof count, 0);
    (void)written;
}

int CSemaphoreControl::CreateNewSemaphore(const char* first, const char* second, const char* kind) {
    if (semId_ != -1)
        return semId_;
    keyFilePath_ = hgsys::lockKeyFilePath(first, second, kind);
    // A key file whose set was found not to be this lock's stays so for as long as it stands.
    if (foreignKeyIno_ != 0) {
        if (leadsTo(AT_FDCWD, keyFilePath_, foreignKeyDev_, foreignKeyIno_))
            return -1;
        foreignKeyIno_ = 0;
    }
    bool mayReplace = false;
    if (usersFd_ < 0 || !ensureLockFolder(&mayReplace))
        return -1;
    // A key file that is refused (something another user put at its name), or locked this
    // instant, leaves this request without a System V semaphore, as a missing lock folder does.
    KeyFileState state;
    const int fd = openKeyFile(keyFilePath_, true, mayReplace, &state);
    if (fd < 0)
        return -1;
    const key_t key = ftok(keyFilePath_.c_str(), 0);
    int count = LoadNumberFromFile(fd);
    int id = key == -1 ? -1 : semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    bool counted = false;
    if (id != -1) {
        if (semctl(id, 0, SETVAL, 1) == 0) {
            // A new set: whoever the file counted used another one.
            count = 1;
            SetCountedUsers(1);
            counted = true;
        } else {
            id = -1;
        }
    } else if (key != -1 && errno == EEXIST) {
        // A set that stood before its key file was made for another key file (one removed
        // since, whose inode the new one took) or by somebody who guessed the key: it is not
        // this lock's, and is not joined while this key file stands (the POSIX semaphore
        // decides all the same; the agent names the set). An unreadable count leaves the file
        // as it is.
        const bool stoodBefore = state.created || (count >= 0 && (id = semget(key, 1, 0)) != -1 &&
                                                   hgsys::setStoodBeforeKeyFile(fd, id));
        struct stat st;
        if (stoodBefore && fstat(fd, &st) == 0) {
            foreignKeyDev_ = st.st_dev;
            foreignKeyIno_ = st.st_ino;
        }
        if (stoodBefore || count < 0)
            id = -1;
        if (id != -1) {
            ++count;
            SetCountedUsers(CountedUsers() + 1);
            counted = true;
        }
    }
    if (counted)
        WriteNumberToFile(fd, count);
    close(fd);
    return id;
}

// Opens the users' file (making it when it is missing) and counts this object among the users
// with its read lock on byte 1. Busy when a leaver's removal under way (or a lease on the file)
// keeps a request that does not wait out this instant.
Result CSemaphoreControl::JoinUsers(bool wait) {
    if (usersFd_ >= 0)
        return Result::Done;
    linksProtected_ = hgsys::hardLinksProtected();
    euid_ = geteuid();
    for (int attempt = 0; attempt < kAttempts;) {
        const unsigned char none[hgsys::kUsersFileSize] = {};
        struct stat st;
        const int fd = openLockFile(usersName_, hgsys::LockFileKind::Users, none, sizeof none,
                                    euid_, linksProtected_, &st);
        if (fd < 0 && errno == EWOULDBLOCK) {
            if (!wait)
                return Result::Busy;
            if (sleepBeforeLookingAgain() == Result::Failed)
                return Result::Failed;
            continue;
        }
        // A link, a folder, a file this user may not open: not this lock's, and not ours to
        // remove.
        if (fd < 0)
            return Result::Failed;
        const Result counted = lockByte(fd, F_RDLCK, hgsys::kUsersByte, wait);
        // Removed or replaced before this object was counted: the others find another file.
        if (counted == Result::Done &&
            !leadsTo(semaphoreFolder(), usersName_, st.st_dev, st.st_ino)) {
            close(fd);
            ++attempt;
            continue;
        }
        if (counted != Result::Done) {
            close(fd);
            return counted;
        }
        usersFd_ = fd;
        usersDev_ = st.st_dev;
        usersIno_ = st.st_ino;
        return Result::Done;
    }
    return Result::Failed;
}

Result CSemaphoreControl::TakeHolder(bool wait) {
    return lockByte(usersFd_, F_WRLCK, hgsys::kTurnByte, wait);
}

void CSemaphoreControl::LetHolderGo() {
    lockByte(usersFd_, F_UNLCK, hgsys::kTurnByte, false);
}

// With byte 0 (L1): opens the semaphore's file for reading and writing (making it, when asked,
// as sem_open makes one), judges it and maps it. Busy when a lease on it keeps the open out this
// instant (somebody proves that nobody has it open), Failed when it may not be used (or is
// missing and not to be made).
Result CSemaphoreControl::OpenSemaphore(bool create) {
    unsigned char fresh[hgsys::kSemaphoreSize];
    const bool makes = create && oxlock::SharedSemaphore::Fresh(1, fresh);
    struct stat st;
    const int fd = openLockFile(semFileName_, hgsys::LockFileKind::Semaphore,
                                makes ? fresh : nullptr, sizeof fresh, euid_, linksProtected_, &st);
    if (fd < 0)
        return errno == EWOULDBLOCK ? Result::Busy : Result::Failed;
    // A file of another user could be moved away by that user while others hold it; made root's,
    // only root can. It is opened to every user as the library makes its own (sem_open under the
    // usual umask made it the maker's alone to write: root's now, it would shut out the very
    // program that made it). Where the system lets users link files they do not own, such a file
    // was refused: it may be anybody's.
    if (st.st_uid != 0 && euid_ == 0 &&
        (fchown(fd, 0, -1) != 0 || fchmod(fd, kLockFileMode) != 0)) {
        close(fd);
        return Result::Failed;
    }
    semFd_ = fd;
    semDev_ = st.st_dev;
    semIno_ = st.st_ino;
    semOwner_ = euid_ == 0 ? 0 : st.st_uid;
    if (semaphore_.Map(fd, true))
        return Result::Done;
    CloseSemaphore();
    return Result::Failed;
}

void CSemaphoreControl::CloseSemaphore() {
    semaphore_.Unmap();
    if (semFd_ >= 0)
        close(semFd_);
    semFd_ = -1;
}

// The file was cut short (under the mapping, or before) while this object holds byte 0: it gets
// a whole process-shared sem_t again before anything else writes it (its first word as far as
// it is whole; otherwise taken, value 0, until a proof or its holder gives it back), so that
// the C library's waits and wakes meet across processes again; and it is mapped anew.
bool CSemaphoreControl::PutBackWhole() {
    struct stat st;
    if (fstat(semFd_, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size < hgsys::kSemaphoreSize) {
        unsigned char fresh[hgsys::kSemaphoreSize];
        if (!oxlock::SharedSemaphore::Fresh(0, fresh))
            return false;
        const off_t from = st.st_size < 8 ? 0 : 8;
        const size_t length = static_cast<size_t>(hgsys::kSemaphoreSize - from);
        if (pwrite(semFd_, fresh + from, length, from) != static_cast<ssize_t>(length))
            return false;
    }
    return semaphore_.Map(semFd_, true);
}

// The System V semaphore, for the programs that take it before the POSIX one: taken when it is
// free, never waited for. Held elsewhere, it decides nothing: a program of the documented
// protocol that holds it either holds the POSIX semaphore too or is about to ask for it (and
// may keep the set after it was told busy), and a value somebody planted proves nothing. The
// POSIX semaphore decides.
bool CSemaphoreControl::TakeSystemV() {
    for (int attempt = 0; attempt < 2 && semId_ != -1; ++attempt) {
        if (semop1(semId_, -1) == 0)
            return true;
        if (errno != EIDRM && errno != EINVAL)
            return false;
        // Another program removed the set meanwhile: made or joined anew, once.
        semId_ = -1;
        semId_ = CreateNewSemaphore(first_.c_str(), second_.c_str(), kind_.c_str());
    }
    return false;
}

void CSemaphoreControl::GiveBackSystemV() {
    if (heldSystemV_)
        semop1(semId_, +1);
    heldSystemV_ = false;
}

// The steps of a request that holds byte 0, on the semaphore as it finds it: taken when free;
// left by a dead user of the library (its mark, L2): given back and asked again; otherwise a
// waiting request counts itself among the waiters and looks once more, then the proof. Done when
// taken, Busy when held elsewhere (or not proven), Failed when the file may not be used.
// *counted: whether this request is counted among the waiters of the file it has open.
Result CSemaphoreControl::TakeWithHolder(bool wait, bool* counted) {
    const Result opened = OpenSemaphore(true);
    if (opened != Result::Done)
        return opened;
    if (*counted && (semDev_ != watchDev_ || semIno_ != watchIno_)) {
        // The name leads to another file than the one it counted itself in.
        *counted = false;
        watch_.Unmap();
    }
    heldSystemV_ = TakeSystemV();
    const uint32_t mark = Mark();
    for (int look = 0; look < kAttempts; ++look) {
        oxlock::Head seen{};
        Result step = semaphore_.Take(mark, *counted, &seen);
        if (step == Result::Done) {
            *counted = false;
            return step;
        }
        if (step == Result::Busy && seen.mark == mark)
            step = semaphore_.GiveBackLeftover(mark, nullptr);
        else if (step == Result::Busy && wait && !*counted) {
            // Counted before it sleeps, as sem_wait counts itself, so that a program's post
            // wakes it.
            step = semaphore_.JoinWaiters();
            *counted = step == Result::Done;
            watchDev_ = semDev_;
            watchIno_ = semIno_;
        } else if (step == Result::Busy) {
            return ProveAndTakeOver(counted);
        }
        if (step == Result::Failed) {
            // Cut under the step: put back whole before anything else writes it. A count of
            // waiters that the cut erased is not this request's to lower any more.
            *counted = false;
            if (!PutBackWhole())
                return Result::Failed;
        }
    }
    return Result::Busy;
}

// The proof that no living program holds the semaphore found taken without this lock's mark,
// and the step taken on what it showed (L2, L3). A program that may hold the semaphore has its
// file mapped for writing (sem_open opens it for reading and writing and keeps the mapping
// until sem_close, the end of the program or the replacement of its image; a mapping keeps its
// description of the file), and the kernel grants a read lease only while no description of
// the file open for writing exists, in any process of any user; the library's waiters sleep on
// the file opened for reading alone, and this request closes its own writing description for
// the look. While the lease stands nobody can open the file for writing: the bytes read then are
// the semaphore as it stands. A value 0 was left by a holder that is gone, and after the lease
// only a post can raise it: it is taken over only while its bytes are still exactly those, so
// that a program that took it since (after a post) is never overwritten. A value above 0 is
// taken as any take takes it. Only the file's owner, or root, may take a lease: for others
// nothing is proven, and the request waits as the documented programs wait. Done when taken,
// Busy when not (the file may then be closed: a busy answer and a sleep need it no more).
Result CSemaphoreControl::ProveAndTakeOver(bool* counted) {
    if (euid_ != 0 && euid_ != semOwner_)
        return Result::Busy;
    const dev_t dev = semDev_;
    const ino_t ino = semIno_;
    const int look = openAgain(semFileName_, O_RDONLY, dev, ino);
    if (look < 0)
        return Result::Busy;
    CloseSemaphore();
    oxlock::Head proven{};
    bool shown;
    {
        const hgsys::Lease lease(look, F_RDLCK);
        shown = lease.granted() &&
                pread(look, &proven, sizeof proven, 0) == static_cast<ssize_t>(sizeof proven);
    }
    close(look);
    if (!shown || OpenSemaphore(false) != Result::Done || semDev_ != dev || semIno_ != ino)
        return Result::Busy;
    const Result taken = proven.value == 0 ? semaphore_.TakeOver(proven, Mark(), *counted)
                                           : semaphore_.Take(Mark(), *counted, nullptr);
    if (taken != Result::Done)
        return Result::Busy;
    *counted = false;
    return Result::Done;
}

// A waiting request sleeps without byte 0 and without the file open for writing (L1), so that
// meanwhile another user of the library (root) may come in and prove a holder gone: on the
// file it counted itself in, mapped for reading alone (a program's post, or a give-back of the
// library, wakes it; it looks again after a while all the same), or on nothing while it is not
// counted (a lease kept it from the file).
Result CSemaphoreControl::SleepWithoutHolder(bool counted) {
    if (counted && !watch_.Mapped()) {
        const int look = openAgain(semFileName_, O_RDONLY, watchDev_, watchIno_);
        if (look >= 0) {
            watch_.Map(look, false);
            close(look);
        }
    }
    CloseSemaphore();
    LetHolderGo();
    return watch_.Mapped() ? watch_.Sleep() : sleepBeforeLookingAgain();
}

// A request that ends without the lock takes itself off the waiters of the file it counted
// itself in (M3): with the file it has open, or in one step on the file opened for writing just
// for it, which makes nobody a holder. A lease this instant leaves the count one too high, which
// costs a post no more than a wake.
void CSemaphoreControl::ForgetWaiter(bool* counted) {
    if (!*counted)
        return;
    *counted = false;
    if (semaphore_.Mapped() && semDev_ == watchDev_ && semIno_ == watchIno_) {
        semaphore_.LeaveWaiters();
        return;
    }
    const int fd = openAgain(semFileName_, O_RDWR, watchDev_, watchIno_);
    oxlock::SharedSemaphore once;
    if (fd >= 0 && once.Map(fd, true))
        once.LeaveWaiters();
    if (fd >= 0)
        close(fd);
}

int CSemaphoreControl::WaitSemaphore(const char* first, const char* second, const char* kind,
                                     signed char wait) {
    if (!SetNames(first, second, kind))
        return static_cast<int>(Result::Failed);
    // Held by this object already: asking again, waiting or not, cannot succeed.
    if (held_)
        return static_cast<int>(Result::Busy);
    const bool waiting = wait != 0;
    Result result = JoinUsers(waiting);
    if (result != Result::Done)
        return static_cast<int>(result);
    // The System V semaphore, for the programs that take it: made or joined, and this user
    // counted in the key file, once.
    semId_ = CreateNewSemaphore(first, second, kind);
    bool counted = false;
    for (;;) {
        // First among the library's users: the kernel proves a holder alive.
        result = TakeHolder(waiting);
        if (result != Result::Done)
            break;
        result = TakeWithHolder(waiting, &counted);
        if (result == Result::Done)
            break;
        GiveBackSystemV();
        if (result == Result::Failed || !waiting) {
            ForgetWaiter(&counted);
            CloseSemaphore();
            LetHolderGo();
            break;
        }
        result = SleepWithoutHolder(counted);
        if (result == Result::Failed)
            break;
    }
    held_ = result == Result::Done;
    ForgetWaiter(&counted);
    watch_.Unmap();
    return static_cast<int>(result);
}

bool CSemaphoreControl::ReleaseSemaphore() {
    if (!held_)
        return false;
    held_ = false;
    GiveBackSystemV();
    // A file cut since it was opened is put back whole first; the put-back erased the waiter
    // count, so every sleeper is woken to look again.
    struct stat st;
    const bool putBack =
        fstat(semFd_, &st) == 0 && st.st_size < hgsys::kSemaphoreSize && PutBackWhole();
    if (semaphore_.GiveBack(putBack) == Result::Failed && PutBackWhole())
        semaphore_.GiveBack(true);
    CloseSemaphore();
    LetHolderGo();
    return true;
}

void CSemaphoreControl::MendLeftover(const char* first, const char* second, const char* kind) {
    if (held_ || !SetNames(first, second, kind) || JoinUsers(false) != Result::Done ||
        TakeHolder(false) != Result::Done)
        return;
    if (OpenSemaphore(false) == Result::Done) {
        oxlock::Head seen{};
        bool counted = false;
        if (semaphore_.GiveBackLeftover(Mark(), &seen) == Result::Busy && seen.value == 0 &&
            ProveAndTakeOver(&counted) == Result::Done)
            semaphore_.GiveBack(false);
        CloseSemaphore();
    }
    LetHolderGo();
}

// The last user of the library to leave counts every user that the users' file counts (itself
// and those that left before it while others stayed) out of the key file and, when the key file
// then counts nobody, removes the System V set and the key file if nobody holds or waits for the
// set. Only the last leaver touches the key file: a user that joins holds its read lock on byte
// 1 first, so no join and no such leave meet at the key file's lock, and users that leave
// together never shut each other out of it. Nothing here waits: a key file that another program
// locks this instant leaves the count to a later leaver. True when the users' file counts nobody
// any more.
bool CSemaphoreControl::CountOut() {
    KeyFileState state;
    const int fd = keyFilePath_.empty() ? -1 : openKeyFile(keyFilePath_, false, false, &state);
    if (fd < 0 && state.locked)
        return false;
    const uint32_t counted = CountedUsers();
    int count = 0;
    if (fd >= 0) {
        count = LoadNumberFromFile(fd);
        if (count >= 0 && counted > 0) {
            count =
                std::max<int>(0, count - static_cast<int>(std::min<uint32_t>(counted, INT_MAX)));
            WriteNumberToFile(fd, count);
        }
    }
    if (counted > 0)
        SetCountedUsers(0);
    if (semId_ != -1 && count == 0 && semctl(semId_, 0, GETNCNT) == 0 &&
        semctl(semId_, 0, GETVAL) == 1 && semctl(semId_, 0, IPC_RMID) == 0 && fd >= 0)
        unlink(keyFilePath_.c_str());
    if (fd >= 0)
        close(fd);
    return true;
}

// Removes the name of the semaphore's file while nobody else has the file open (the kernel
// grants a write lease only then): nobody holds it and nobody waits for it, whatever count of
// sleepers programs killed while they waited left in it; as sem_unlink removes it. An open that
// found the name before the removal waits for the lease's end and would then open the removed
// file, beside the one that a newcomer makes at the name: so the name is first moved aside, and
// put back when such an open is pending (the lease then shows it), else removed.
void CSemaphoreControl::RemoveSemaphoreName(int folder) {
    const std::string aside = "oxlock-removing." + semFileName_;
    {
        // One that a leaver killed in the middle left there: removed as the name would be.
        struct stat st;
        const int left = openLockFile(aside, hgsys::LockFileKind::Semaphore, nullptr, 0, euid_,
                                      linksProtected_, &st);
        if (left >= 0) {
            hgsys::Lease unused(left, F_WRLCK);
            if (unused.granted() && leadsTo(folder, aside, st.st_dev, st.st_ino))
                unlinkat(folder, aside.c_str(), 0);
            unused.end();
            close(left);
        }
    }
    const hgsys::Lease alone(semFd_, F_WRLCK);
    if (!alone.granted() || !leadsTo(folder, semFileName_, semDev_, semIno_) ||
        renameat2(folder, semFileName_.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0)
        return;
    if (fcntl(semFd_, F_GETLEASE) != F_WRLCK &&
        renameat2(folder, aside.c_str(), folder, semFileName_.c_str(), RENAME_NOREPLACE) == 0)
        return;
    unlinkat(folder, aside.c_str(), 0);
}

// The last user of the library to leave, alone with the users' file (no other lock object
// anywhere has it open, and none can start to while this one holds the write lock on byte 1):
// nobody of the library holds the lock. A semaphore that a user of the library left taken when
// it died is given back; a free one that nobody else has open loses its name, as sem_unlink
// removes it; then the System V set and the key file when nobody else is counted, and the
// users' file.
void CSemaphoreControl::LeaveAsLastUser() {
    if (TakeHolder(false) != Result::Done) {
        CountOut();
        return;
    }
    const int folder = semaphoreFolder();
    if (OpenSemaphore(false) == Result::Done) {
        semaphore_.GiveBackLeftover(Mark(), nullptr);
        RemoveSemaphoreName(folder);
        CloseSemaphore();
    }
    if (CountOut() && leadsTo(folder, usersName_, usersDev_, usersIno_))
        unlinkat(folder, usersName_.c_str(), 0);
    LetHolderGo();
}

CSemaphoreControl::~CSemaphoreControl() {
    // Leaving the lock gives back what is still held.
    ReleaseSemaphore();
    if (usersFd_ < 0)
        return;
    // Counted out first, then alone when a write lock on byte 1 is granted: of users that leave
    // at the same moment, the last to try is alone, and it counts them all out. Nothing here
    // waits: a lock another user holds on the file leaves the clean-up to a later leaver.
    lockByte(usersFd_, F_UNLCK, hgsys::kUsersByte, false);
    if (lockByte(usersFd_, F_WRLCK, hgsys::kUsersByte, false) == Result::Done &&
        leadsTo(semaphoreFolder(), usersName_, usersDev_, usersIno_))
        LeaveAsLastUser();
    close(usersFd_);
}
