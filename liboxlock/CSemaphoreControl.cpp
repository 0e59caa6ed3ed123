#include "CSemaphoreControl.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

// The bytes of the semaphore's file that carry the locks: the holder's write lock, and the
// read lock of every lock object that has the file open (its users).
constexpr off_t kHolderByte = 0;
constexpr off_t kUsersByte = 1;

// How often a newcomer starts over when the name it opened was removed or replaced before it
// was counted among the users.
constexpr int kOpenAttempts = 8;

// Never following a link, never waiting for a pipe's other end, never taking a terminal.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Monitor texts become parts of file and semaphore names; one that could leave the lock
// folder (or name a different semaphore namespace) is refused.
bool isSafeNamePart(const char* text) {
    return text && std::strchr(text, '/') == nullptr;
}

// One byte of the file locked (F_RDLCK, F_WRLCK) or unlocked (F_UNLCK) for the open file
// description, so that the kernel drops it with the description's last descriptor: 0, -2 when
// another description holds it and wait is false, -1 on failure.
int lockByte(int fd, short type, off_t byte, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    range.l_pid = 0;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EACCES ? -2 : -1;
    }
    return 0;
}

// Writes a whole semaphore of the value over the file's first bytes, as another program's
// sem_getvalue reads it. The file is never mapped: anybody may truncate it, and a mapping of a
// truncated file kills the process.
void writeSemaphoreValue(int fd, unsigned value) {
    sem_t semaphore;
    if (sem_init(&semaphore, 1, value) != 0)
        return;
    const ssize_t written = pwrite(fd, &semaphore, sizeof semaphore, 0);
    (void)written;
    sem_destroy(&semaphore);
}

// The semaphore folder, opened without following a link: root's, and sticky when others may
// write it, so that nobody but a file's owner and root removes or renames it. -1 otherwise.
int openSemaphoreFolder() {
    const int fd =
        open(hgsys::semaphoreFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !hgsys::isTrustedSemaphoreFolder(st)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes the semaphore's file as sem_open makes a named semaphore: a whole semaphore of value 1
// in a file of its own, open to all, moved into place only while the name is free. The open
// file, or -1 (errno EEXIST when another process made it meanwhile).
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
    sem_t initial;
    bool made = sem_init(&initial, 1, 1) == 0;
    made = made && fchmod(fd, kSemaphoreMode) == 0 &&
           pwrite(fd, &initial, sizeof initial, 0) == static_cast<ssize_t>(sizeof initial);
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
int openKeyFile(const std::string& path, bool create, bool mayReplace, bool* refused) {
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
    // The read-modify-write of the user count is serialised with the other processes as far
    // as a lock that does not wait can: a key file is open to every user, and one who kept it
    // locked must not hold up the monitor lock.
    lockf(fd, F_TLOCK, 0);
    return fd;
}

// Makes the lock folder when it is missing and judges it: true when key files may be used in
// it. Without such a folder (no /var/lock, or one that another user could have changed) the
// lock has no key file and no System V semaphore, which changes nothing about who holds it.
// *mayReplace tells whether it is the process's own, where what stands at a key file's name
// may be removed.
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

// One operation on the System V semaphore, never waiting.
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
    int fd = openKeyFile(keyFilePath_, true, mayReplace, &refused);
    if (fd < 0)
        return -1;
    key_t key = ftok(keyFilePath_.c_str(), 0);
    if (key == -1) {
        close(fd);
        return -1;
    }
    int count = LoadNumberFromFile(fd);
    bool countChanged = false;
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
        ++count;
        countChanged = true;
    }
    if (countChanged)
        WriteNumberToFile(fd, count);
    close(fd);
    return id;
}

// Whether the semaphore's name still leads to the file this object opened and judged.
bool CSemaphoreControl::NameLeadsToFile() const {
    struct stat st;
    return fstatat(folderFd_, fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == dev_ && st.st_ino == ino_;
}

// Opens the semaphore's file (making it when it is missing) and counts this object among its
// users: 0, -2 when a removal under way keeps a request that does not wait out, -1 when the
// file may not be used.
int CSemaphoreControl::OpenSharedFile(bool wait) {
    if (folderFd_ < 0)
        folderFd_ = openSemaphoreFolder();
    if (folderFd_ < 0)
        return -1;
    fileName_ = "sem." + semName_.substr(1);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = openat(folderFd_, fileName_.c_str(), kOpenFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = createSemaphoreFile(folderFd_, fileName_);
            if (fd < 0 && errno == EEXIST)
                continue;  // made by another process meanwhile: open that one
        }
        // A link, a folder, a file this user may not open: not this lock's, and not ours to
        // remove.
        if (fd < 0)
            return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || !hgsys::isLockFile(st)) {
            close(fd);
            return -1;
        }
        const int counted = lockByte(fd, F_RDLCK, kUsersByte, wait);
        // A file of another user could be moved away by that user while others hold it; made
        // root's, only root can. The name is checked after that.
        if (counted == 0 && st.st_uid != 0 && geteuid() == 0 && fchown(fd, 0, -1) != 0) {
            close(fd);
            return -1;
        }
        if (counted != 0) {
            close(fd);
            return counted;
        }
        fd_ = fd;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        if (NameLeadsToFile())
            return 0;
        // Removed or replaced before this object was counted: the others find another file.
        close(fd_);
        fd_ = -1;
    }
    return -1;
}

void CSemaphoreControl::TakeSystemV() {
    if (semId_ == -1)
        return;
    if (semop1(semId_, -1) == 0) {
        heldSystemV_ = true;
        return;
    }
    if (errno == EIDRM || errno == EINVAL) {
        // Another program removed the set meanwhile: create or join it anew, once.
        semId_ = -1;
        semId_ = CreateNewSemaphore(first_.c_str(), second_.c_str(), kind_.c_str());
        heldSystemV_ = semId_ != -1 && semop1(semId_, -1) == 0;
    }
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
    if (fd_ < 0) {
        semName_ = GetSemName(first_, second_, kind_);
        const int opened = OpenSharedFile(wait != 0);
        if (opened != 0)
            return opened;
    }
    // The System V semaphore, for other programs: created or joined, and this user counted in
    // the key file, once.
    semId_ = CreateNewSemaphore(first, second, kind);

    const int taken = lockByte(fd_, F_WRLCK, kHolderByte, wait != 0);
    if (taken != 0)
        return taken;
    held_ = true;
    writeSemaphoreValue(fd_, 0);
    TakeSystemV();
    return 0;
}

bool CSemaphoreControl::ReleaseSemaphore() {
    if (!held_)
        return false;
    // What is kept in step first: whoever takes the lock next finds the semaphores free.
    writeSemaphoreValue(fd_, 1);
    if (heldSystemV_) {
        semop1(semId_, +1);
        heldSystemV_ = false;
    }
    held_ = false;
    return lockByte(fd_, F_UNLCK, kHolderByte, false) == 0;
}

// Counts this user out of the key file; the last one that is alone with the lock removes the
// System V set and the key file, when nobody holds or waits for the set.
void CSemaphoreControl::LeaveSystemV(bool alone) {
    if (semId_ == -1)
        return;
    bool refused = false;
    bool last = true;
    const int fd = openKeyFile(keyFilePath_, false, false, &refused);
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
        // Alone with the lock when no other lock object anywhere has the file open: then, and
        // while that lasts, its names may go.
        const bool alone = lockByte(fd_, F_WRLCK, kUsersByte, false) == 0 && NameLeadsToFile();
        if (alone)
            unlinkat(folderFd_, fileName_.c_str(), 0);
        LeaveSystemV(alone);
        close(fd_);
    }
    if (folderFd_ >= 0)
        close(folderFd_);
}
