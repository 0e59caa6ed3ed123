#include "CSemaphoreControl.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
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

// Every process on the host, whatever its user, shares the folder, the key files and the
// semaphores, so they are made accessible to all; the rights are given per file rather than
// through the process umask, which other threads may rely on at the same moment. The folder
// carries the sticky bit: everybody may add key files, nobody may remove or replace another
// user's.
constexpr mode_t kFolderMode = 01777;
constexpr mode_t kLockFileMode = 0666;

// How often a newcomer starts over when a name it opened was removed or replaced meanwhile.
constexpr int kOpenAttempts = 8;

// How long a waiting take sleeps before it looks at the semaphore again: a wake that never
// comes (a poster that died between its post and its wake; a shared-futex word that somebody
// spoiled) keeps a waiter no longer, and a holder that died meanwhile is proven gone.
constexpr int kLookAgainMs = 250;

// Never following a link, never waiting for a pipe's other end (or a lease's end), never taking
// a terminal.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Monitor texts become parts of file and semaphore names; one that could leave the lock
// folder (or name a different semaphore namespace) is refused.
bool isSafeNamePart(const char* text) {
    return text && std::strchr(text, '/') == nullptr;
}

// A range of the file locked (F_RDLCK, F_WRLCK) or unlocked (F_UNLCK) for the open file
// description, so that the kernel drops it with the description's last descriptor: 0, -2 when
// another description holds it and wait is false, -1 on failure, -3 when a signal ended the
// wait. A length of 0 is the whole file.
int lockRange(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    range.l_pid = 0;
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0)
        return 0;
    if (errno == EINTR)
        return -3;
    return errno == EAGAIN || errno == EACCES ? -2 : -1;
}

int lockByte(int fd, short type, off_t byte, bool wait) {
    return lockRange(fd, type, byte, 1, wait);
}

// Sleeps the time a waiting request waits before it looks again; false when a signal ended it.
bool sleepBeforeLookingAgain() {
    const struct timespec pause { 0, static_cast<long>(kLookAgainMs) * 1000000 };
    return nanosleep(&pause, nullptr) == 0;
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
    const int named = openat(folder, name.c_str(), kOpenFlags);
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

// Opens the lock file at the name (without following a link or blocking on a lease); when it
// is missing and `fresh` is given, makes it with those bytes. The open file, or -1 with errno:
// EEXIST when another process made it meanwhile, EWOULDBLOCK when a lease holds it this
// instant, ENOENT when it is missing and not to be made.
int openOrMakeLockFile(int folder, const std::string& name, const unsigned char* fresh,
                       size_t size) {
    const int fd = openat(folder, name.c_str(), kOpenFlags);
    if (fd >= 0 || errno != ENOENT || fresh == nullptr)
        return fd;
    return createLockFile(folder, name, fresh, size);
}

hgsys::LockFileVerdict judgeKeyFile(const struct stat& st) {
    return hgsys::judgeLockFile(st, geteuid(), hgsys::hardLinksProtected(),
                                hgsys::LockFileKind::Key);
}

bool isKeyFile(const struct stat& st) {
    return judgeKeyFile(st) == hgsys::LockFileVerdict::Usable;
}

// How a key file was found.
struct KeyFileState {
    bool created = false;  // made now, by this call
    bool refused = false;  // something that is no key file of its own stands at the name
    bool locked = false;   // another process has it locked this instant
};

// Opens the key file, creating it when asked and missing, and locks it for the update of its
// user count without waiting: anybody may lock a key file open to all, and a request, a release
// or a leave that finds it locked leaves the count to a later call. A key file is a regular file
// of its own: a symbolic link, a hard link to some other file, a pipe, a folder or anything else
// at its name is refused before anything is read or written through it. Where the process may
// replace it (its own lock folder), such a thing is first removed, without being followed, and
// the key file made anew. An existing file is opened without O_CREAT, which a sticky folder may
// forbid on other users' files.
int openKeyFile(const std::string& path, bool create, bool mayReplace, KeyFileState* state) {
    *state = KeyFileState{};
    struct stat st;
    if (create && mayReplace && lstat(path.c_str(), &st) == 0 &&
        hgsys::isRemovableAtLockName(judgeKeyFile(st))) {
        if (S_ISDIR(st.st_mode))
            rmdir(path.c_str());
        else
            unlink(path.c_str());
    }
    int fd = open(path.c_str(), kOpenFlags);
    if (fd < 0 && errno == ENOENT && create) {
        fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockFileMode);
        if (fd >= 0)
            state->created = true;
        else if (errno == EEXIST)
            fd = open(path.c_str(), kOpenFlags);
    }
    if (fd < 0) {
        // A link, a folder, a socket, or anything else of another user's that cannot be opened
        // but is no key file. A key file that may not be written leaves the lock without one.
        const int error = errno;
        state->refused = error == ELOOP || error == EISDIR || error == ENXIO ||
                         (lstat(path.c_str(), &st) == 0 && !isKeyFile(st));
        return -1;
    }
    // Made now: open to all whatever the umask, before it is judged.
    if (state->created)
        fchmod(fd, kLockFileMode);
    if (fstat(fd, &st) != 0 || !isKeyFile(st)) {
        state->refused = true;
        close(fd);
        return -1;
    }
    if (lockRange(fd, F_WRLCK, 0, 0, false) != 0) {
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

std::string CSemaphoreControl::GetSharedUserDataFolderPath() {
    return hgsys::systemPath("/var/lock");
}

// The count of users in a key file as documented programs write it ("%d", an empty file is 0):
// -1 when the text is not a whole number (then the file's count is not touched).
int CSemaphoreControl::LoadNumberFromFile(int fd) {
    if (lseek(fd, 0, SEEK_SET) < 0)
        return -1;
    std::string text;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 64)
        text.append(buf, static_cast<size_t>(n));
    if (n < 0 || text.size() >= 64)
        return -1;
    if (text.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return -1;
    return static_cast<int>(std::max(value, 0L));
}

void CSemaphoreControl::WriteNumberToFile(int fd, int number) {
    const std::string text = std::to_string(number);
    if (lseek(fd, 0, SEEK_SET) < 0 || ftruncate(fd, 0) != 0)
        return;
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
}

std::string CSemaphoreControl::GetSemName(const std::string& first, const std::string& second,
                                          const std::string& kind) const {
    return hgsys::lockSemaphoreName(first, second, kind);
}

bool CSemaphoreControl::SetNames(const char* first, const char* second, const char* kind) {
    if (!isSafeNamePart(first) || !isSafeNamePart(second) || !isSafeNamePart(kind))
        return false;
    first_ = first;
    second_ = second;
    kind_ = kind;
    semName_ = GetSemName(first_, second_, kind_);
    semFileName_ = "sem." + semName_.substr(1);
    usersName_ = hgsys::lockUsersFileName(first_, second_, kind_);
    keyFilePath_ = hgsys::lockKeyFilePath(first_, second_, kind_);
    return true;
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
    ssize_t written = pwrite(usersFd_, &count, sizeof count, 0);
    (void)written;
}

int CSemaphoreControl::CreateNewSemaphore(const char* first, const char* second, const char* kind) {
    if (semId_ != -1)
        return semId_;
    (void)first;
    (void)second;
    (void)kind;
    // A key file whose set was found not to be this lock's stays so for as long as it stands.
    if (foreignKeyIno_ != 0) {
        struct stat st;
        if (lstat(keyFilePath_.c_str(), &st) == 0 && st.st_dev == foreignKeyDev_ &&
            st.st_ino == foreignKeyIno_)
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
    if (counted) {
        WriteNumberToFile(fd, count);
    }
    close(fd);
    return id;
}

bool CSemaphoreControl::UsersNameLeadsToFile() const {
    struct stat st;
    const int folder = semaphoreFolder();
    return folder >= 0 && fstatat(folder, usersName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == usersDev_ && st.st_ino == usersIno_;
}

bool CSemaphoreControl::SemaphoreNameLeadsToFile() const {
    struct stat st;
    const int folder = semaphoreFolder();
    return folder >= 0 && fstatat(folder, semFileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == semDev_ && st.st_ino == semIno_;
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

// Opens the users' file (making it when it is missing) and counts this object among the users:
// 0, -2 when a leaver's removal under way (or a lease on the file) keeps a request that does not
// wait out, -1 when the file may not be used.
int CSemaphoreControl::OpenUsersFile(bool wait) {
    const int folder = semaphoreFolder();
    if (folder < 0)
        return -1;
    linksProtected_ = hgsys::hardLinksProtected();
    euid_ = geteuid();
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const unsigned char none[hgsys::kUsersFileSize] = {};
        const int fd = openOrMakeLockFile(folder, usersName_, none, sizeof none);
        if (fd < 0 && errno == EEXIST)
            continue;  // made by another process meanwhile: open that one
        if (fd < 0 && errno == EWOULDBLOCK) {
            if (!wait)
                return -2;
            if (!sleepBeforeLookingAgain())
                return -1;
            continue;
        }
        // A link, a folder, a file this user may not open: not this lock's, and not ours to
        // remove.
        if (fd < 0)
            return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || hgsys::judgeLockFile(st, euid_, linksProtected_,
                                                         hgsys::LockFileKind::Users) !=
                                       hgsys::LockFileVerdict::Usable) {
            close(fd);
            return -1;
        }
        const int counted = lockByte(fd, F_RDLCK, hgsys::kUsersByte, wait);
        if (counted != 0) {
            close(fd);
            return counted == -2 ? -2 : -1;
        }
        usersFd_ = fd;
        usersDev_ = st.st_dev;
        usersIno_ = st.st_ino;
        if (UsersNameLeadsToFile())
            return 0;
        // Removed or replaced before this object was counted: the others find another file.
        CloseUsersFile();
    }
    return -1;
}

void CSemaphoreControl::CloseUsersFile() {
    if (usersFd_ >= 0)
        close(usersFd_);
    usersFd_ = -1;
}

int CSemaphoreControl::TakeHolder(bool wait) {
    const int taken = lockByte(usersFd_, F_WRLCK, hgsys::kHolderByte, wait);
    return taken == -3 ? -1 : taken;
}

void CSemaphoreControl::UnlockHolder() {
    lockByte(usersFd_, F_UNLCK, hgsys::kHolderByte, false);
}

// With the holder byte: opens the semaphore's file (making it, when asked, as sem_open makes
// one), judges it and maps it. 0, -2 when a lease on it keeps a request that does not wait out
// this instant, -1 when it may not be used (or is missing and not to be made).
int CSemaphoreControl::OpenSemaphore(bool wait, bool create) {
    const int folder = semaphoreFolder();
    if (folder < 0)
        return -1;
    unsigned char fresh[hgsys::kSemaphoreSize];
    const bool makes = create && oxlock::SharedSemaphore::Fresh(1, fresh);
    for (int attempt = 0; attempt < kOpenAttempts;) {
        const int fd =
            openOrMakeLockFile(folder, semFileName_, makes ? fresh : nullptr, sizeof fresh);
        if (fd < 0 && errno == EEXIST) {
            ++attempt;
            continue;
        }
        if (fd < 0 && errno == EWOULDBLOCK) {
            // Somebody proves this instant that nobody holds it.
            if (!wait)
                return -2;
            if (!sleepBeforeLookingAgain())
                return -1;
            continue;
        }
        if (fd < 0)
            return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || hgsys::judgeLockFile(st, euid_, linksProtected_,
                                                         hgsys::LockFileKind::Semaphore) !=
                                       hgsys::LockFileVerdict::Usable) {
            close(fd);
            return -1;
        }
        // A file of another user could be moved away by that user while others hold it; made
        // root's, only root can. It is opened to every user as the library makes its own
        // (sem_open under the usual umask made it the maker's alone to write: root's now, it would
        // shut out the very program that made it). Where the system lets users link files they
        // do not own, such a file was refused above: it may be anybody's.
        if (st.st_uid != 0 && euid_ == 0 &&
            (fchown(fd, 0, -1) != 0 || fchmod(fd, kLockFileMode) != 0)) {
            close(fd);
            return -1;
        }
        semFd_ = fd;
        semDev_ = st.st_dev;
        semIno_ = st.st_ino;
        semOwner_ = euid_ == 0 ? 0 : st.st_uid;
        if (semaphore_.Map(fd))
            return 0;
        CloseSemaphore();
        return -1;
    }
    return -1;
}

void CSemaphoreControl::CloseSemaphore() {
    semaphore_.Unmap();
    if (semFd_ >= 0)
        close(semFd_);
    semFd_ = -1;
}

// The file was cut short (under the mapping, or before) while this object holds the holder
// byte: it gets a whole process-shared sem_t again before anything else writes it (its first
// word as far as it is whole; otherwise taken, value 0, until a proof or its holder gives it
// back), so that the C library's waits and wakes meet across processes again; and it is mapped
// anew. False when it cannot be.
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
    return semaphore_.Map(semFd_);
}

// True when the file was cut since this object opened it and is now put back.
bool CSemaphoreControl::WholeOrPutBack() {
    struct stat st;
    if (fstat(semFd_, &st) != 0 || st.st_size >= hgsys::kSemaphoreSize)
        return false;
    return PutBackWhole();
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
        // Another program removed the set meanwhile: create or join it anew, once.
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

// The semaphore's file opened again for reading alone: the same file (-1 when the name leads
// elsewhere now, or nowhere).
int CSemaphoreControl::OpenReadOnly() const {
    const int folder = semaphoreFolder();
    const int fd = folder < 0 ? -1
                              : openat(folder, semFileName_.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != semDev_ || st.st_ino != semIno_)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The proof that no living program holds the semaphore found taken, and its take-over: nobody
// but the library's users that wait has the semaphore's file open for writing. A program that
// uses the semaphore has its file mapped for writing (sem_open opens it for reading and writing
// and keeps the mapping until sem_close, the end of the program or the replacement of its
// image), and a mapping keeps its description of the file for as long as it lasts; the kernel
// grants a read lease only when no description of the file open for writing exists, in any
// process of any user. The users of the library that wait sleep on the file opened for reading
// alone; this request drops its own writing description for the look. Once shown, nobody can
// become a holder but through a post (the value is 0 and stays 0), so the semaphore is taken
// over as it stands. Only the file's owner, or root, may take a lease: for others nothing is
// proven, and the request waits as the documented programs wait. With the holder byte: 1 taken
// over, 0 not proven (still mapped for writing; *waiter cleared when the name led to another
// file meanwhile), -1 the file cannot be opened again.
int CSemaphoreControl::ProveAndTakeOver(bool* waiter) {
    using Outcome = oxlock::SharedSemaphore::Outcome;
    if (euid_ != 0 && euid_ != semOwner_)
        return 0;
    const int look = OpenReadOnly();
    if (look < 0)
        return 0;
    CloseSemaphore();
    // An open for writing by somebody else while the lease stands is told to this process by a
    // signal: SIGURG, which is ignored unless the program handles it.
    const bool proven = fcntl(look, F_SETSIG, SIGURG) == 0 &&
                        fcntl(look, F_SETLEASE, F_RDLCK) == 0 &&
                        fcntl(look, F_SETLEASE, F_UNLCK) == 0;
    close(look);
    const dev_t dev = semDev_;
    const ino_t ino = semIno_;
    if (OpenSemaphore(false, true) != 0)
        return -1;
    if (semDev_ != dev || semIno_ != ino) {
        *waiter = false;
        return 0;
    }
    if (!proven)
        return 0;
    return semaphore_.TakeOver(Mark(), *waiter) == Outcome::Taken ? 1 : 0;
}

// A waiting request sleeps without the holder byte and without writing the file: it watches the
// semaphore through the file opened for reading alone (a program's sem_post, or a give-back of
// the library, wakes it; it looks again after a while all the same), so that meanwhile another
// user of the library (root) may come in and prove a holder gone. Then it takes the holder byte
// again, waiting, and the file for writing. 0, or -1 when a signal ended the wait or the file
// cannot be opened again; *sameFile tells whether the name still leads to the file it watched.
int CSemaphoreControl::SleepWithoutHolding(bool* sameFile) {
    using Outcome = oxlock::SharedSemaphore::Outcome;
    *sameFile = false;
    const int look = OpenReadOnly();
    const bool watching = look >= 0 && watch_.Map(look, false);
    if (look >= 0)
        close(look);
    const dev_t dev = semDev_;
    const ino_t ino = semIno_;
    CloseSemaphore();
    UnlockHolder();
    const Outcome slept = watching
                              ? watch_.Sleep(kLookAgainMs)
                              : (sleepBeforeLookingAgain() ? Outcome::Done : Outcome::Interrupted);
    watch_.Unmap();
    if (slept == Outcome::Interrupted || TakeHolder(true) != 0)
        return -1;
    if (OpenSemaphore(true, true) != 0) {
        UnlockHolder();
        return -1;
    }
    *sameFile = semDev_ == dev && semIno_ == ino;
    return 0;
}

// The POSIX semaphore, with the holder byte: 0 taken, -2 held elsewhere (not waiting), -1 a
// signal ended the wait or the file cannot be put back (the holder byte is then let go). A
// semaphore found taken is taken over only on a proof that no living program holds it: the mark
// of this lock's users (none of which holds it: this object has their holder byte) shows that
// one of them died holding it; or nobody but the library's waiting users has its file open for
// writing.
int CSemaphoreControl::TakePosix(bool wait) {
    using Outcome = oxlock::SharedSemaphore::Outcome;
    const uint32_t mark = Mark();
    bool waiter = false;
    int cuts = 0;
    const auto fail = [&](int result) {
        if (waiter && semFd_ >= 0)
            semaphore_.LeaveWaiters();
        return result;
    };
    for (;;) {
        uint32_t seen = 0;
        Outcome outcome = semaphore_.Take(mark, waiter, &seen);
        if (outcome == Outcome::Busy && seen == mark) {
            // Given back, which also wakes a program that waits for it; then asked again.
            outcome = semaphore_.GiveBackLeftover(mark);
            if (outcome != Outcome::Cut)
                continue;
        }
        if (outcome == Outcome::Cut) {
            // A waiter count the cut erased is not this object's to lower any more.
            waiter = false;
            if (++cuts > kOpenAttempts || !PutBackWhole())
                return -1;
            continue;
        }
        if (outcome == Outcome::Taken)
            return 0;
        const int proven = ProveAndTakeOver(&waiter);
        if (proven != 0)
            return proven > 0 ? 0 : -1;
        if (!wait)
            return fail(-2);
        if (!waiter) {
            // Counted before it sleeps, as sem_wait counts itself, so that a program's sem_post
            // wakes it; then it looks once more before it sleeps.
            waiter = semaphore_.JoinWaiters() == Outcome::Done;
            continue;
        }
        bool sameFile = false;
        if (SleepWithoutHolding(&sameFile) != 0) {
            // Counted out on a file it may still write, without the holder byte: a stale
            // count would only cost every give-back a wake.
            return -1;
        }
        // A file that replaced the one it slept on never counted it.
        waiter = waiter && sameFile;
    }
}

void CSemaphoreControl::GiveBackPosix() {
    using Outcome = oxlock::SharedSemaphore::Outcome;
    // A put-back erased the waiter count: every sleeper is woken to look again.
    const bool putBack = WholeOrPutBack();
    if (semaphore_.GiveBack(putBack) == Outcome::Cut && PutBackWhole())
        semaphore_.GiveBack(true);
}

int CSemaphoreControl::WaitSemaphore(const char* first, const char* second, const char* kind,
                                     signed char wait) {
    if (!SetNames(first, second, kind))
        return -1;
    // Held by this object already: asking again, waiting or not, cannot succeed.
    if (held_)
        return -2;
    const bool waiting = wait != 0;
    if (usersFd_ < 0) {
        const int opened = OpenUsersFile(waiting);
        if (opened != 0)
            return opened;
    }
    // The System V semaphore, for the programs that take it: created or joined, and this user
    // counted in the key file, once.
    semId_ = CreateNewSemaphore(first, second, kind);
    // First among the library's users: the kernel proves a holder alive.
    const int holder = TakeHolder(waiting);
    if (holder != 0)
        return holder;
    const int opened = OpenSemaphore(waiting, true);
    if (opened != 0) {
        UnlockHolder();
        return opened;
    }
    heldSystemV_ = TakeSystemV();
    const int posix = TakePosix(waiting);
    if (posix != 0) {
        GiveBackSystemV();
        CloseSemaphore();
        UnlockHolder();
        return posix;
    }
    held_ = true;
    return 0;
}

bool CSemaphoreControl::ReleaseSemaphore() {
    if (!held_)
        return false;
    held_ = false;
    GiveBackSystemV();
    GiveBackPosix();
    CloseSemaphore();
    UnlockHolder();
    return true;
}

void CSemaphoreControl::MendLeftover(const char* first, const char* second, const char* kind) {
    if (held_ || !SetNames(first, second, kind))
        return;
    if (usersFd_ < 0 && OpenUsersFile(false) != 0)
        return;
    if (TakeHolder(false) != 0)
        return;
    if (OpenSemaphore(false, false) == 0) {
        // Left by a user of the library that died, or by any holder that is proven gone.
        using Outcome = oxlock::SharedSemaphore::Outcome;
        if (semaphore_.GiveBackLeftover(Mark()) == Outcome::Busy && !semaphore_.Free()) {
            bool waiter = false;
            if (ProveAndTakeOver(&waiter) > 0)
                semaphore_.GiveBack(false);
        }
        CloseSemaphore();
    }
    UnlockHolder();
}

// The last user of the library to leave counts every user that the users' file counts (itself
// and those that left before it while others stayed) out of the key file and, when the key file
// then counts nobody, removes the System V set and the key file if nobody holds or waits for the
// set. Only the last leaver touches the key file: a user that joins holds its read lock on the
// users' byte first, so no join and no such leave meet at the key file's lock, and users that
// leave together never shut each other out of it. Nothing here waits: a key file that another
// program locks this instant leaves the count to a later leaver. True when the users' file
// counts nobody any more.
bool CSemaphoreControl::CountOut() {
    KeyFileState state;
    const int fd = openKeyFile(keyFilePath_, false, false, &state);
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

// The last user of the library to leave, alone with the users' file (no other lock object
// anywhere has it open, and none can start to while this one holds the users' write lock):
// nobody of the library holds the lock. A semaphore that a user of the library left taken when
// it died is given back; a free one that nobody waits for and nobody else has open loses its
// name, as sem_unlink removes it; then the System V set and the key file when nobody else is
// counted, and the users' file.
void CSemaphoreControl::LeaveAlone() {
    if (TakeHolder(false) != 0) {
        CountOut();
        return;
    }
    if (OpenSemaphore(false, false) == 0) {
        semaphore_.GiveBackLeftover(Mark());
        {
            // Nobody else has it open: nobody holds it (one that it shows taken is gone) and
            // nobody waits for it, whatever count of sleepers that programs killed while they
            // waited left in it.
            const hgsys::Lease alone(semFd_, F_WRLCK);
            if (alone.granted() && SemaphoreNameLeadsToFile())
                unlinkat(semaphoreFolder(), semFileName_.c_str(), 0);
        }
        CloseSemaphore();
    }
    const bool settled = CountOut();
    if (settled && UsersNameLeadsToFile())
        unlinkat(semaphoreFolder(), usersName_.c_str(), 0);
    UnlockHolder();
}

CSemaphoreControl::~CSemaphoreControl() {
    // Leaving the lock gives back what is still held.
    ReleaseSemaphore();
    if (usersFd_ < 0)
        return;
    // Counted out first, then alone when a write lock on the users' byte is granted: of users
    // that leave at the same moment, the last to try is alone, and it counts them all out.
    // Nothing here waits: a lock another user holds on the file leaves the clean-up to a later
    // leaver.
    lockByte(usersFd_, F_UNLCK, hgsys::kUsersByte, false);
    if (lockByte(usersFd_, F_WRLCK, hgsys::kUsersByte, false) == 0 && UsersNameLeadsToFile())
        LeaveAlone();
    CloseUsersFile();
}
