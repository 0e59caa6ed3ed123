#include "CSemaphoreControl.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

// Monitor texts become parts of file and semaphore names; one that could leave the lock
// folder (or name a different semaphore namespace) is refused.
bool isSafeNamePart(const char* text) {
    return text && std::strchr(text, '/') == nullptr;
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
    if (create && mayReplace && lstat(path.c_str(), &st) == 0 && !hgsys::isKeyFile(st)) {
        if (S_ISDIR(st.st_mode))
            rmdir(path.c_str());
        else
            unlink(path.c_str());
    }
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = false;
    int fd = open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, kKeyFileMode);
        if (fd >= 0)
            created = true;
        else if (errno == EEXIST)
            fd = open(path.c_str(), flags);
    }
    if (fd < 0) {
        // A link, a folder, a socket, or anything else of another user's that cannot be opened
        // but is no key file. A key file that may not be written leaves the lock to the POSIX
        // semaphore alone.
        const int error = errno;
        *refused = error == ELOOP || error == EISDIR || error == ENXIO ||
                   (lstat(path.c_str(), &st) == 0 && !hgsys::isKeyFile(st));
        return -1;
    }
    if (fstat(fd, &st) != 0 || !hgsys::isKeyFile(st)) {
        *refused = true;
        close(fd);
        return -1;
    }
    if (created)
        fchmod(fd, kKeyFileMode);
    // Serialise the read-modify-write of the user count with the other processes.
    lockf(fd, F_LOCK, 0);
    return fd;
}

// Makes the lock folder when it is missing and judges it: true when key files may be used in
// it. Without such a folder (no /var/lock, or one that another user could have changed) the
// lock rests on the POSIX semaphore alone, which every process shares anyway: refusing the lock
// instead would let any user shut every other program out of every monitor with one mkdir.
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

int semop1(int id, short delta, bool wait) {
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = static_cast<short>(SEM_UNDO | (wait ? 0 : IPC_NOWAIT));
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
    return "/com.qora.lock." + second + "." + first + "." + kind + hgsys::systemNameSuffix();
}

int CSemaphoreControl::CreateNewSemaphore(const char* first, const char* second, const char* kind) {
    if (semId_ != -1)
        return semId_;
    keyFilePath_ = hgsys::lockKeyFilePath(first, second, kind);
    bool mayReplace = false;
    if (!ensureLockFolder(&mayReplace))
        return -1;
    // A key file that is refused (something another user put at its name) leaves the lock to
    // the POSIX semaphore alone, as a missing lock folder does.
    bool refused = false;
    int fd = openKeyFile(keyFilePath_, true, mayReplace, &refused);
    if (fd < 0)
        return -1;
    key_t key = ftok(keyFilePath_.c_str(), 0);
    struct stat keySt;
    if (key == -1 || fstat(fd, &keySt) != 0) {
        close(fd);
        return -1;
    }
    keyDev_ = keySt.st_dev;
    keyIno_ = keySt.st_ino;
    int count = LoadNumberFromFile(fd);
    bool countChanged = false;
    setCountedByKeyFile_ = false;
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id != -1) {
        if (semctl(id, 0, SETVAL, 1) == 0) {
            setCountedByKeyFile_ = true;
            count = 1;
            countChanged = true;
        } else {
            id = -1;
        }
    } else if (errno == EEXIST) {
        id = semget(key, 1, 0);
        // A set that exists while its key file counts no user was not made through this
        // file: one left by a file that had the same key, or one a recreated file collides
        // with. Its history says nothing about the holder of this lock.
        setCountedByKeyFile_ = count > 0;
        ++count;
        countChanged = true;
    }
    if (countChanged)
        WriteNumberToFile(fd, count);
    close(fd);
    return id;
}

// Takes the System V semaphore. lastUser receives the process that changed the set last
// before this take (its holder while it is held; -1 when unknown).
int CSemaphoreControl::TakeSystemV(bool wait, pid_t* lastUser) {
    *lastUser = -1;
    if (semId_ == -1)
        return -1;
    *lastUser = semctl(semId_, 0, GETPID);
    if (semop1(semId_, -1, false) == 0)
        return 0;
    if (errno == EAGAIN && wait) {
        // The holder is the one that changed the set last: failed attempts change nothing.
        *lastUser = semctl(semId_, 0, GETPID);
        if (semop1(semId_, -1, true) == 0)
            return 0;
    }
    if (errno == EIDRM || errno == EINVAL) {
        // Another process removed the set meanwhile: create or join it anew, once.
        semId_ = -1;
        semId_ = CreateNewSemaphore(first_.c_str(), second_.c_str(), kind_.c_str());
        if (semId_ == -1)
            return -1;
        *lastUser = -1;
        if (semop1(semId_, -1, wait) == 0)
            return 0;
    }
    return errno == EAGAIN ? -2 : -1;
}

namespace {

// How long a taker that holds the System V semaphore waits for the POSIX one: a holder
// that gives the lock back posts the POSIX semaphore first, so it is a short moment at most.
constexpr long kReleaseWaitNs = 200L * 1000 * 1000;

bool waitBriefly(sem_t* sem) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kReleaseWaitNs;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (sem_timedwait(sem, &until) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Whether the process has ended: it no longer exists, or it has died and only waits to be
// reaped by its parent (a zombie, state Z, or X while being reaped). A dead process runs no
// code and holds nothing: the system has undone its System V semaphore operations already.
bool ProcessGone(pid_t pid) {
    if (kill(pid, 0) != 0)
        return errno == ESRCH;
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // "pid (name) S ...": the name may hold blanks and parentheses, the state follows the last
    // closing one.
    const char* nameEnd = std::strrchr(text, ')');
    if (nameEnd == nullptr || nameEnd[1] != ' ')
        return false;
    return nameEnd[2] == 'Z' || nameEnd[2] == 'X';
}

}  // namespace

// A POSIX semaphore that stays taken while this process holds the System V set was left by a
// holder that died, but only when that holder used this very set: a key file recreated
// under a living holder gives newcomers a set of their own. So the takeover needs the set's
// last user (its holder, whose death the system undid) to be gone, the key file to be the
// one this set was found through, and the set to be one that file counted users of.
bool CSemaphoreControl::HolderProvenGone(pid_t lastUser) const {
    if (!setCountedByKeyFile_ || lastUser <= 0 || lastUser == getpid())
        return false;
    if (!ProcessGone(lastUser))
        return false;
    struct stat st;
    return lstat(keyFilePath_.c_str(), &st) == 0 && st.st_dev == keyDev_ && st.st_ino == keyIno_;
}

int CSemaphoreControl::WaitSemaphore(const char* first, const char* second, const char* kind,
                                     signed char wait) {
    if (!isSafeNamePart(first) || !isSafeNamePart(second) || !isSafeNamePart(kind)) {
        return -1;
    }
    // Held by this object already: asking again, waiting or not, cannot succeed.
    if (heldSystemV_ || heldPosix_)
        return -2;
    first_ = first;
    second_ = second;
    kind_ = kind;
    semId_ = CreateNewSemaphore(first, second, kind);

    if (!sem_) {
        semName_ = GetSemName(first_, second_, kind_);
        sem_t* sem = sem_open(semName_.c_str(), O_CREAT, kSemaphoreMode, 1);
        if (sem != SEM_FAILED) {
            sem_ = sem;
            // sem_open applies the umask; give the shared semaphore its rights explicitly.
            const std::string shm = "/dev/shm/sem." + semName_.substr(1);
            struct stat st;
            if (lstat(shm.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
                chmod(shm.c_str(), kSemaphoreMode);
            }
        }
    }

    if (semId_ == -1) {
        // Without a System V set the lock rests on the POSIX semaphore alone.
        if (!sem_)
            return -1;
        if (!wait)
            return sem_trywait(sem_) == 0 ? (heldPosix_ = true, 0) : -2;
        while (sem_wait(sem_) != 0) {
            if (errno != EINTR)
                return -1;
        }
        heldPosix_ = true;
        return 0;
    }

    pid_t lastUser = -1;
    const int systemV = TakeSystemV(wait != 0, &lastUser);
    if (systemV != 0)
        return systemV;
    heldSystemV_ = true;
    if (!sem_)
        return 0;
    if (sem_trywait(sem_) == 0 || waitBriefly(sem_) || HolderProvenGone(lastUser)) {
        // Taken in step, or the taken state of a dead holder inherited.
        heldPosix_ = true;
        return 0;
    }

    // A living holder keeps the POSIX semaphore through a set other than this one.
    semop1(semId_, +1, true);
    heldSystemV_ = false;
    if (!wait)
        return -2;
    while (sem_wait(sem_) != 0) {
        if (errno != EINTR)
            return -1;
    }
    heldPosix_ = true;
    if (TakeSystemV(true, &lastUser) == 0) {
        heldSystemV_ = true;
        return 0;
    }
    sem_post(sem_);
    heldPosix_ = false;
    return -1;
}

bool CSemaphoreControl::ReleaseSemaphore() {
    if (!heldSystemV_ && !heldPosix_)
        return false;
    bool result = true;
    // The POSIX semaphore first: whoever takes the System V set next finds it free.
    if (heldPosix_) {
        result = sem_post(sem_) == 0 && result;
        heldPosix_ = false;
    }
    if (heldSystemV_) {
        result = semop1(semId_, +1, true) == 0 && result;
        heldSystemV_ = false;
    }
    return result;
}

CSemaphoreControl::~CSemaphoreControl() {
    // Leaving the lock gives back what is still held.
    ReleaseSemaphore();
    if (sem_) {
        usleep(10000);
        int value = 0;
        sem_getvalue(sem_, &value);
        sem_close(sem_);
        if (value == 1)
            sem_unlink(semName_.c_str());
    }
    if (semId_ == -1)
        return;
    bool refused = false;
    int fd = openKeyFile(keyFilePath_, false, false, &refused);
    if (fd >= 0) {
        const int count = LoadNumberFromFile(fd);
        if (count > 0) {
            WriteNumberToFile(fd, count - 1);
            close(fd);
            if (count - 1 > 0)
                return;
        } else {
            close(fd);
        }
    }
    if (semctl(semId_, 0, GETNCNT) == 0 && semctl(semId_, 0, GETVAL) == 1) {
        // What stands at a refused key file's name is not ours to remove.
        if (semctl(semId_, 0, IPC_RMID) == 0 && !refused)
            unlink(keyFilePath_.c_str());
    }
}
