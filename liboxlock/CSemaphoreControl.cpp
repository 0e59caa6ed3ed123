#include "CSemaphoreControl.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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
constexpr mode_t kKeyFileMode = 0666;
constexpr mode_t kSemaphoreMode = 0666;

// The word the library keeps beside the sem_t (hgsys::kHeldTag, kFreeTag) names the library's
// process that last operated on the System V semaphore (or was about to), as the kernel records
// the set's last user. Such a process did not necessarily hold the POSIX semaphore (it may have
// found it taken and given the set back), so once it ended it is not taken for a holder of
// another program that died with it.
using hgsys::kFreeTag;
using hgsys::kHeldTag;

// How often a newcomer starts over when the name it opened was removed or replaced before it
// was counted among the users, or while it took the lock.
constexpr int kOpenAttempts = 8;

// Never following a link, never waiting for a pipe's other end, never taking a terminal.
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

// Makes the semaphore's file as sem_open makes a named semaphore: a whole semaphore of value 1
// (and the library's held word, clear) in a file of its own, open to all, moved into place only
// while the name is free. The open file, or -1 (errno EEXIST when another process made it
// meanwhile).
int createSemaphoreFile(int folder, const std::string& name) {
    std::string temporary;
    int fd = -1;
    // A name that no other process picks at the same moment; O_EXCL settles a collision.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kOpenAttempts && fd < 0; ++attempt) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        char text[64];
        std::snprintf(text, sizeof text, "sem.oxlock-new-%ld-%u-%09ld", static_cast<long>(getpid()),
                      counter.fetch_add(1), static_cast<long>(now.tv_nsec));
        temporary = text;
        fd = openat(folder, temporary.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    unsigned char initial[hgsys::kSemaphoreFileSize] = {};
    sem_t fresh;
    bool made = sem_init(&fresh, 1, 1) == 0;
    static_assert(sizeof fresh == hgsys::kSemaphoreSize, "a semaphore's file starts with a sem_t");
    std::memcpy(initial, &fresh, sizeof fresh);
    made = made && fchmod(fd, kSemaphoreMode) == 0 &&
           pwrite(fd, initial, sizeof initial, 0) == static_cast<ssize_t>(sizeof initial);
    if (made && renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return fd;
    const int error = made ? errno : EIO;
    unlinkat(folder, temporary.c_str(), 0);
    close(fd);
    errno = error;
    return -1;
}

// Opens the key file, creating it when asked and missing. A key file is a regular file of
// its own: a symbolic link, a hard link to some other file, a pipe, a folder or anything else
// at its name is refused (*refused) before anything is read or written through it. Where the
// process may replace it (its own lock folder), such a thing is first removed, without being
// followed, and the key file made anew. An existing file is opened without O_CREAT, which a
// sticky folder may forbid on other users' files.
int openKeyFile(const std::string& path, bool create, bool mayReplace, bool wait, bool* refused) {
    *refused = false;
    struct stat st;
    if (create && mayReplace && lstat(path.c_str(), &st) == 0 && !hgsys::isLockFile(st)) {
        if (S_ISDIR(st.st_mode))
            rmdir(path.c_str());
        else
            unlink(path.c_str());
    }
    bool created = false;
    int fd = open(path.c_str(), kOpenFlags);
    if (fd < 0 && errno == ENOENT && create) {
        fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kKeyFileMode);
        if (fd >= 0)
            created = true;
        else if (errno == EEXIST)
            fd = open(path.c_str(), kOpenFlags);
    }
    if (fd < 0) {
        // A link, a folder, a socket, or anything else of another user's that cannot be opened
        // but is no key file. A key file that may not be written leaves the lock without one.
        const int error = errno;
        *refused = error == ELOOP || error == EISDIR || error == ENXIO ||
                   (lstat(path.c_str(), &st) == 0 && !hgsys::isLockFile(st));
        return -1;
    }
    if (fstat(fd, &st) != 0 || !hgsys::isLockFile(st)) {
        *refused = true;
        close(fd);
        return -1;
    }
    if (created)
        fchmod(fd, kKeyFileMode);
    // The user count is read and written back by one process at a time: this lock waits for
    // another user of the library (when the caller may wait), and keeps out the programs that
    // try a lock on the key file before their update. A request that does not wait does not
    // wait here either: anybody may lock a key file open to all.
    if (lockRange(fd, F_WRLCK, 0, 0, wait) != 0) {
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

// One operation on the System V semaphore, with undo: the kernel gives back what a process
// took when it ends. -1 with errno as semop leaves it.
int semop1(int id, short delta, bool wait) {
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = static_cast<short>(SEM_UNDO | (wait ? 0 : IPC_NOWAIT));
    return semop(id, &op, 1);
}

// Whether the kernel is ending the process: its flags (the ninth field of /proc/<pid>/stat,
// after the name in parentheses) carry PF_EXITING. The kernel sets it before it gives back the
// process's System V holds (undo) and nothing turns it back; the process becomes a zombie only
// later, so one that another process's undo just woke finds the ending process still there.
bool processEnding(pid_t pid) {
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char* field = std::strrchr(text, ')');
    // The state, then six numbers, then the flags.
    for (int skipped = 0; field && skipped < 7; ++skipped)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long flags = std::strtoul(field + 1, &end, 10);
    return errno == 0 && end != field + 1 && (*end == ' ' || *end == '\0') && (flags & kExiting);
}

// Whether the kernel shows that the process of this id has ended: there is no such process,
// it is a zombie (its descriptor for the process is readable), or the kernel is ending it. A
// process that may still run (or an id another process took meanwhile) is not proof.
bool processEnded(pid_t pid) {
    if (pid <= 0)
        return false;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    const bool result = poll(&ended, 1, 0) == 1 && (ended.revents & POLLIN) != 0;
    close(fd);
    return result || processEnding(pid);
}

}  // namespace

std::string CSemaphoreControl::GetSharedUserDataFolderPath() {
    return hgsys::systemPath("/var/lock");
}

int CSemaphoreControl::LoadNumberFromFile(int fd) {
    if (lseek(fd, 0, SEEK_SET) < 0)
        return 0;
    std::string text;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    if (text.empty())
        return 0;
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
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

int CSemaphoreControl::CreateNewSemaphore(const char* first, const char* second, const char* kind) {
    if (semId_ != -1)
        return semId_;
    keyFilePath_ = hgsys::lockKeyFilePath(first, second, kind);
    bool mayReplace = false;
    if (!ensureLockFolder(&mayReplace))
        return -1;
    // A key file that is refused (something another user put at its name) leaves the lock
    // without one, as a missing lock folder does.
    bool refused = false;
    int fd = openKeyFile(keyFilePath_, true, mayReplace, waiting_, &refused);
    if (fd < 0)
        return -1;
    key_t key = ftok(keyFilePath_.c_str(), 0);
    if (key == -1) {
        close(fd);
        return -1;
    }
    int count = LoadNumberFromFile(fd);
    bool countChanged = false;
    foreignLastUser_ = 0;
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id != -1) {
        if (semctl(id, 0, SETVAL, 1) == 0) {
            count = 1;
            countChanged = true;
        } else {
            id = -1;
        }
    } else if (errno == EEXIST) {
        id = semget(key, 1, 0);
        // A set that no user counted in the key file stood before it: its history is another
        // key file's (one removed since, whose inode the new one took, or one whose key is the
        // same), and its last user proves nothing about this lock's holder. An unreadable count
        // is taken as none: that leaves the proof out, never in.
        if (id != -1 && count <= 0) {
            const int last = semctl(id, 0, GETPID);
            foreignLastUser_ = last > 0 ? last : 0;
        }
        ++count;
        countChanged = true;
    }
    if (countChanged) {
        WriteNumberToFile(fd, count);
        joined_ = true;
    }
    close(fd);
    return id;
}

// Whether the semaphore's name still leads to the file this object opened and judged.
bool CSemaphoreControl::NameLeadsToFile() const {
    struct stat st;
    const int folder = semaphoreFolder();
    return folder >= 0 && fstatat(folder, fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == dev_ && st.st_ino == ino_;
}

// Opens the semaphore's file (making it when it is missing), counts this object among its
// users and maps its semaphore: 0, -2 when a removal under way keeps a request that does not
// wait out, -1 when the file may not be used.
int CSemaphoreControl::OpenSharedFile(bool wait) {
    const int folder = semaphoreFolder();
    if (folder < 0)
        return -1;
    fileName_ = "sem." + semName_.substr(1);
    const bool linksProtected = hgsys::hardLinksProtected();
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = openat(folder, fileName_.c_str(), kOpenFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = createSemaphoreFile(folder, fileName_);
            if (fd < 0 && errno == EEXIST)
                continue;  // made by another process meanwhile: open that one
        }
        // A link, a folder, a file this user may not open: not this lock's, and not ours to
        // remove.
        if (fd < 0)
            return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || hgsys::judgeSemaphoreFile(st, geteuid(), linksProtected) !=
                                       hgsys::SemaphoreFileVerdict::Usable) {
            close(fd);
            return -1;
        }
        const int counted = lockByte(fd, F_RDLCK, hgsys::kUsersByte, wait);
        if (counted != 0) {
            close(fd);
            return counted == -2 ? -2 : -1;
        }
        // A file of another user could be moved away by that user while others hold it; made
        // root's, only root can. It is opened to every user as the library makes its own (sem_open
        // under the usual umask made it the maker's alone to write: root's now, it would shut out
        // the very program that made it). The name is checked after that.
        if (st.st_uid != 0 && geteuid() == 0 &&
            (fchown(fd, 0, -1) != 0 || fchmod(fd, kSemaphoreMode) != 0)) {
            close(fd);
            return -1;
        }
        fd_ = fd;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        if (NameLeadsToFile() && semaphore_.Map(fd_))
            return 0;
        // Removed or replaced before this object was counted: the others find another file.
        CloseSharedFile();
    }
    return -1;
}

void CSemaphoreControl::CloseSharedFile() {
    semaphore_.Unmap();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

int CSemaphoreControl::TakeHeld(bool wait) {
    const int taken = lockByte(fd_, F_WRLCK, hgsys::kHolderByte, wait);
    return taken == -3 ? -1 : taken;
}

void CSemaphoreControl::UnlockHolder() {
    lockByte(fd_, F_UNLCK, hgsys::kHolderByte, false);
}

// The word beside the sem_t: false when it cannot be read (a file that a program of the
// documented protocol made, or that was cut short), or when the library never wrote it.
bool CSemaphoreControl::ReadWord(uint32_t* tag, pid_t* pid) const {
    uint64_t word = 0;
    if (pread(fd_, &word, sizeof word, hgsys::kHeldWordOffset) !=
        static_cast<ssize_t>(sizeof word))
        return false;
    *tag = hgsys::heldWordTag(word);
    *pid = hgsys::heldWordProcess(word);
    return *tag == kHeldTag || *tag == kFreeTag;
}

bool CSemaphoreControl::WriteWord(uint32_t tag, pid_t pid) {
    const uint64_t word = hgsys::makeHeldWord(tag, pid);
    return pwrite(fd_, &word, sizeof word, hgsys::kHeldWordOffset) ==
           static_cast<ssize_t>(sizeof word);
}

pid_t CSemaphoreControl::LibrarySystemVUser() const {
    uint32_t tag = 0;
    pid_t pid = 0;
    return ReadWord(&tag, &pid) ? pid : 0;
}

// With the holder's lock: a semaphore that a holder of the library left taken when it died is
// given back (the word keeps naming that holder as the System V set's last user of the
// library).
void CSemaphoreControl::GiveBackLeftover() {
    uint32_t tag = 0;
    pid_t pid = 0;
    if (ReadWord(&tag, &pid) && tag == kHeldTag && WriteWord(kFreeTag, pid))
        GiveBackPosix();
}

void CSemaphoreControl::MendLeftover(const char* first, const char* second, const char* kind) {
    if (held_ || !isSafeNamePart(first) || !isSafeNamePart(second) || !isSafeNamePart(kind))
        return;
    first_ = first;
    second_ = second;
    kind_ = kind;
    semName_ = GetSemName(first_, second_, kind_);
    if (fd_ < 0 && OpenSharedFile(false) != 0)
        return;
    if (TakeHeld(false) != 0)
        return;
    if (NameLeadsToFile())
        GiveBackLeftover();
    UnlockHolder();
}

// The file was cut short (under the mapping, or before) while this object holds the holder's
// lock (so no other user of the library is at it): it gets a whole semaphore's length again,
// with the parts of a process-shared sem_t that the cut took (the value reads 0, held, until
// the holder gives it back; programs of the C library then wait and wake across processes
// again), and is mapped anew. False when it cannot be.
bool CSemaphoreControl::PutBackSize() {
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size < hgsys::kSemaphoreSize) {
        sem_t fresh;
        if (sem_init(&fresh, 1, 0) != 0)
            return false;
        // The first word (value and waiters) is kept as far as it is there.
        const off_t from = st.st_size < 8 ? 8 : st.st_size;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&fresh);
        const size_t length = static_cast<size_t>(hgsys::kSemaphoreSize - from);
        if (pwrite(fd_, bytes + from, length, from) != static_cast<ssize_t>(length))
            return false;
    }
    if (st.st_size < hgsys::kSemaphoreFileSize && ftruncate(fd_, hgsys::kSemaphoreFileSize) != 0)
        return false;
    return semaphore_.Map(fd_);
}

// Puts back a file that was cut short since this object last looked; true when it is whole.
bool CSemaphoreControl::WholeOrPutBack() {
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return false;
    return st.st_size >= hgsys::kSemaphoreFileSize || PutBackSize();
}

// The System V semaphore, as the programs that follow the same order take it: 0 taken, -2 held
// elsewhere (and not waiting), -1 none to take (no trusted lock folder, or the system refused),
// -3 a signal ended the wait. *lastUser is the process of the set's last operation before this
// one, as the kernel records it (0 when the set was never taken: its maker set it up and
// held nothing), and *libraryUser the library's process that operated on it last.
int CSemaphoreControl::TakeSystemV(bool wait, pid_t* lastUser, pid_t* libraryUser) {
    *lastUser = 0;
    *libraryUser = 0;
    if (semId_ == -1)
        return -1;  // none joined at the request's start
    // Recorded before the operation, which makes this process the set's last user.
    *libraryUser = LibrarySystemVUser();
    WriteWord(kFreeTag, getpid());
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct semid_ds set {};
        union semun {
            int val;
            struct semid_ds* buf;
            unsigned short* array;
        } arg;
        arg.buf = &set;
        const int last = semctl(semId_, 0, GETPID);
        const bool everTaken = semctl(semId_, 0, IPC_STAT, arg) == 0 && set.sem_otime != 0;
        *lastUser = last > 0 && everTaken && last != foreignLastUser_ ? last : 0;
        if (semop1(semId_, -1, wait) == 0) {
            heldSystemV_ = true;
            return 0;
        }
        if (errno == EAGAIN)
            return -2;
        if (errno == EINTR)
            return -3;
        if (errno != EIDRM && errno != EINVAL)
            return -1;
        // Another program removed the set meanwhile: create or join it anew, once.
        semId_ = -1;
        semId_ = CreateNewSemaphore(first_.c_str(), second_.c_str(), kind_.c_str());
        if (semId_ == -1)
            return -1;
    }
    return -1;
}

void CSemaphoreControl::GiveBackSystemV() {
    if (heldSystemV_)
        semop1(semId_, +1, false);
    heldSystemV_ = false;
}

// The POSIX semaphore, with the holder's lock and the System V semaphore taken: 0, -2 held
// elsewhere (not waiting), -1 a signal ended the wait or the file cannot be put back.
int CSemaphoreControl::TakePosix(bool wait, pid_t lastUser, pid_t libraryUser) {
    using Outcome = oxlock::SharedSemaphore::Outcome;
    Outcome outcome = semaphore_.TryTake();
    if (outcome == Outcome::Cut) {
        if (!PutBackSize())
            return -1;
        outcome = semaphore_.TryTake();
    }
    if (outcome == Outcome::Taken)
        return 0;
    if (outcome != Outcome::Busy)
        return -1;
    // Left taken by a program that took the System V semaphore before it and ended while it
    // held both: the kernel gave the set back when it ended (undo), recorded it as the set's
    // last user, and shows it ended. The semaphore is taken over as it stands. A process of
    // the library as the last user proves nothing: it may have given the set back unheld, and
    // a holder of its own that died is told by the word.
    if (heldSystemV_ && lastUser != getpid() && lastUser != libraryUser &&
        processEnded(lastUser))
        return 0;
    if (!wait)
        return -2;
    outcome = semaphore_.WaitTake();
    if (outcome == Outcome::Cut && PutBackSize())
        outcome = semaphore_.WaitTake();
    return outcome == Outcome::Taken ? 0 : -1;
}

void CSemaphoreControl::GiveBackPosix() {
    WholeOrPutBack();
    if (semaphore_.GiveBack() == oxlock::SharedSemaphore::Outcome::Cut && PutBackSize())
        semaphore_.GiveBack();
}

int CSemaphoreControl::WaitSemaphore(const char* first, const char* second, const char* kind,
                                     signed char wait) {
    if (!isSafeNamePart(first) || !isSafeNamePart(second) || !isSafeNamePart(kind)) {
        return -1;
    }
    // Held by this object already: asking again, waiting or not, cannot succeed.
    if (held_)
        return -2;
    first_ = first;
    second_ = second;
    kind_ = kind;
    semName_ = GetSemName(first_, second_, kind_);
    waiting_ = wait != 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (fd_ < 0) {
            const int opened = OpenSharedFile(wait != 0);
            if (opened != 0)
                return opened;
        }
        // The System V semaphore, for the programs that take it: created or joined, and this
        // user counted in the key file, once.
        semId_ = CreateNewSemaphore(first, second, kind);
        // First among the library's users: the kernel proves a holder alive.
        const int holder = TakeHeld(wait != 0);
        if (holder != 0)
            return holder;
        // The name was removed (by a program that does not count itself among the users)
        // while this object kept the file: the others find another file there.
        if (!NameLeadsToFile()) {
            UnlockHolder();
            CloseSharedFile();
            continue;
        }
        if (!WholeOrPutBack()) {
            UnlockHolder();
            return -1;
        }
        // A user of the library that died while it held the semaphore left it taken: nobody of
        // the library holds it now, so it is given back first, which also wakes a program that
        // waits for it.
        GiveBackLeftover();

        pid_t lastUser = 0, libraryUser = 0;
        const int systemV = TakeSystemV(wait != 0, &lastUser, &libraryUser);
        if (systemV == -2 || systemV == -3) {
            UnlockHolder();
            return systemV == -2 ? -2 : -1;
        }
        const int posix = TakePosix(wait != 0, lastUser, libraryUser);
        if (posix != 0) {
            GiveBackSystemV();
            UnlockHolder();
            return posix;
        }
        // A program that leaves may remove the name of a semaphore that it finds free, also
        // while this object takes it: then the lock is taken again on the file the name leads
        // to.
        if (!NameLeadsToFile()) {
            GiveBackSystemV();
            GiveBackPosix();
            UnlockHolder();
            CloseSharedFile();
            continue;
        }
        // Set last: a holder that dies before it leaves the semaphore as a holder of another
        // program would, which the System V set shows gone.
        WriteWord(kHeldTag, getpid());
        held_ = true;
        return 0;
    }
    return -1;
}

bool CSemaphoreControl::ReleaseSemaphore() {
    if (!held_)
        return false;
    held_ = false;
    // Cleared first: once the semaphore is posted another program may take it, and the word
    // must not then say that the library holds it.
    WriteWord(kFreeTag, getpid());
    GiveBackSystemV();
    GiveBackPosix();
    return lockByte(fd_, F_UNLCK, hgsys::kHolderByte, false) == 0;
}

// Counts this user out of the key file; the last one that is alone with the lock removes the
// System V set and the key file, when nobody holds or waits for the set.
void CSemaphoreControl::LeaveSystemV(bool alone) {
    if (semId_ == -1)
        return;
    if (!joined_)
        return;
    bool refused = false;
    bool last = true;
    const int fd = openKeyFile(keyFilePath_, false, false, true, &refused);
    if (fd >= 0) {
        const int count = LoadNumberFromFile(fd);
        if (count > 0) {
            WriteNumberToFile(fd, count - 1);
            last = count - 1 <= 0;
        }
        close(fd);
    }
    if (!alone || !last)
        return;
    if (semctl(semId_, 0, GETNCNT) == 0 && semctl(semId_, 0, GETVAL) == 1) {
        // What stands at a refused key file's name is not ours to remove.
        if (semctl(semId_, 0, IPC_RMID) == 0 && !refused)
            unlink(keyFilePath_.c_str());
    }
}

CSemaphoreControl::~CSemaphoreControl() {
    // Leaving the lock gives back what is still held.
    ReleaseSemaphore();
    if (fd_ >= 0) {
        // Users leave one at a time, each until its file is closed, so that of two that leave
        // at the same moment the second finds itself alone.
        lockByte(fd_, F_WRLCK, hgsys::kLeavingByte, true);
        // Alone with the lock when no other lock object anywhere has the file open: then, and
        // while that lasts, nobody of the library holds it. A semaphore that a user of the
        // library left taken when it died is given back; a free one's name goes, as sem_unlink
        // removes it.
        const bool alone =
            lockByte(fd_, F_WRLCK, hgsys::kUsersByte, false) == 0 && NameLeadsToFile();
        if (alone) {
            GiveBackLeftover();
            // A program that a give-back woke has not taken it yet while it still counts
            // among the waiters: the name stays for it.
            if (semaphore_.FreeAndUnwaited())
                unlinkat(semaphoreFolder(), fileName_.c_str(), 0);
        }
        LeaveSystemV(alone);
        CloseSharedFile();
    }
}
