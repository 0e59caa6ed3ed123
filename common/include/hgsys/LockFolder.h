// The shared names of the monitor locks that every process of the host uses: the POSIX
// semaphore's file in /dev/shm (the semaphore itself), the file of the lock library's own users
// beside it (the open-file-description locks by which they exclude each other), and the folder
// of key files ("/var/lock/QORA") that names the System V semaphore of each lock.
// liboxlock/README.md tells the whole protocol; the agent tells the administrator what these
// rules refuse.
//
// Every user may add files to both folders, so what stands in them is used only as far as
// nobody could have replaced it. /dev/shm must be root's (sticky when others may write it). The
// lock folder is trusted when it belongs to root or to the process's own user and group and
// others may write it only under the sticky bit (then nobody removes or renames another's
// files); a folder that is not trusted gets no key files and no System V semaphore.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hgsys/FileId.h"
#include "hgsys/SystemPath.h"

namespace hgsys {

inline std::string lockFolderPath() {
    return systemPath("/var/lock") + "/QORA";
}

// The key file of one lock: two texts that name the monitor and the kind of lock.
inline std::string lockKeyFilePath(const std::string& first, const std::string& second,
                                   const std::string& kind) {
    return lockFolderPath() + "/QORA." + first + "." + second + "." + kind;
}

// The folder of the POSIX named semaphores; a host-wide one, never joined under a test root
// (the names take the root's suffix instead).
inline std::string semaphoreFolderPath() {
    return "/dev/shm";
}

// The POSIX semaphore of one lock as sem_open names it: second before first.
inline std::string lockSemaphoreName(const std::string& first, const std::string& second,
                                     const std::string& kind) {
    return "/com.qora.lock." + second + "." + first + "." + kind + systemNameSuffix();
}

// The semaphore's file in the semaphore folder, as glibc names it.
inline std::string lockSemaphoreFileName(const std::string& first, const std::string& second,
                                         const std::string& kind) {
    return "sem." + lockSemaphoreName(first, second, kind).substr(1);
}

inline std::string lockSemaphorePath(const std::string& first, const std::string& second,
                                     const std::string& kind) {
    return semaphoreFolderPath() + "/" + lockSemaphoreFileName(first, second, kind);
}

// Whether the semaphore folder (st of the folder itself, not followed) is fit to hold the
// locks: root's, and sticky when group or others may write it.
inline bool isTrustedSemaphoreFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// A descriptor that the kernel gave at 0, 1 or 2 (a program started with its standard streams
// closed has them free) moved above them, as daemons and libraries that keep descriptors do: what
// the program writes to its standard output or error, or reads from its input, never reaches a
// lock's file. The descriptor (the new one: close-on-exec), or -1 with errno, the low one closed.
inline int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// The semaphore folder, opened without following a link and judged on its descriptor; -1 when
// it is not fit to hold the locks (then no lock uses its names).
inline int openTrustedSemaphoreFolder() {
    const int fd = aboveStandardStreams(
        ::open(semaphoreFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !isTrustedSemaphoreFolder(st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class LockFolderTrust {
    Trusted,       // root's or the user's own, and nobody else can replace what it holds
    Repairable,    // the user's own, writable by others without the sticky bit: the owner
                   // gives it the bit and then trusts it
    ForeignOwner,  // another user's
    OpenToOthers,  // root's, writable by others without the sticky bit, seen by another user
    NotAFolder,    // a symbolic link, a file or anything else at the folder's name
};

// The folder as a process of the effective user uid finds it (st from lstat).
inline LockFolderTrust judgeLockFolder(const struct stat& st, uid_t uid) {
    if (!S_ISDIR(st.st_mode))
        return LockFolderTrust::NotAFolder;
    if (st.st_uid != 0 && st.st_uid != uid)
        return LockFolderTrust::ForeignOwner;
    const bool openToOthers =
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
    if (!openToOthers)
        return LockFolderTrust::Trusted;
    return st.st_uid == uid ? LockFolderTrust::Repairable : LockFolderTrust::OpenToOthers;
}

inline bool isUsableLockFolder(LockFolderTrust trust) {
    return trust == LockFolderTrust::Trusted || trust == LockFolderTrust::Repairable;
}

// A semaphore's file holds a whole sem_t, as sem_open makes it (a file shorter than that would
// kill a program at its first touch). liboxlock/SharedSemaphore.h tells what its bytes hold.
constexpr off_t kSemaphoreSize = 32;

// Beside each semaphore, the file of the lock library's own users
// ("oxlock.com.qora.lock.<second>.<first>.<kind>"): open-file-description locks on its bytes
// exclude the library's users from each other (the write lock on byte 0, the turn: held by the
// one user that steps on the semaphore now or holds it, and dropped by the kernel with it) and
// count them (a read lock on byte 1 from every lock object that has it open). It keeps them off
// the semaphore's file itself, which a user of the library opens for writing only while it holds
// byte 0 (a waiter sleeps on it open for reading alone): so that a semaphore's file that nobody
// else has open for writing (the kernel grants a read lease only then) proves that no living
// program of any kind holds it. Its first four bytes count the library's users that counted
// themselves in the key file.
constexpr off_t kTurnByte = 0;
constexpr off_t kUsersByte = 1;
constexpr off_t kUsersFileSize = 8;

inline std::string lockUsersFileName(const std::string& first, const std::string& second,
                                     const std::string& kind) {
    return "oxlock." + lockSemaphoreName(first, second, kind).substr(1);
}

inline std::string lockUsersPath(const std::string& first, const std::string& second,
                                 const std::string& kind) {
    return semaphoreFolderPath() + "/" + lockUsersFileName(first, second, kind);
}

// Whether the system lets a user link only files that the user owns or may read and write
// (fs.protected_hardlinks): then a second link to a file says nothing about whose it is. When
// it cannot be read, it is taken as off.
constexpr char kProtectedHardlinksPath[] = "/proc/sys/fs/protected_hardlinks";

// The setting as the open file (of kProtectedHardlinksPath) holds it.
inline bool hardLinksProtectedIn(int fd) {
    char text[8] = {};
    const ssize_t size = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
    return size > 0 && text[0] == '1' && (text[1] == '\n' || text[1] == '\0');
}

inline bool hardLinksProtected() {
    const int fd = aboveStandardStreams(::open(kProtectedHardlinksPath, O_RDONLY | O_CLOEXEC));
    const bool on = hardLinksProtectedIn(fd);
    if (fd >= 0)
        ::close(fd);
    return on;
}

// The three kinds of lock file, each made in one form: what has another form at a lock's name
// was not made as a lock file, and is never written.
enum class LockFileKind {
    Semaphore,  // exactly a sem_t (kSemaphoreSize bytes), as sem_open makes it
    Users,      // the lock library's users' file: kUsersFileSize bytes, mode 0666
    Key,        // a key file: the users' count in decimal ("%d", at most kKeyFileMaxSize bytes),
                // open to every user (0666, or 0777 as the documented programs make it)
};

constexpr off_t kKeyFileMaxSize = 11;

enum class LockFileVerdict {
    Usable,          // a file of its kind's form that the process may use
    NotAFile,        // a symbolic link, a named pipe, a folder, a socket: no program can use it
                     // as a lock file (sem_open follows no link and maps only regular files)
    Device,          // a device node: only root can make one
    WrongForm,       // a regular file whose size or mode is not its kind's: not made as one
                     // (a semaphore's file shorter than a sem_t would also kill a program that
                     // mapped it at its first touch)
    ExtraLinks,      // a regular file with more links than its own name, where a second link
                     // may lead to a file that is no lock file
    OtherUsersFile,  // a file of another user (not root's) where the system lets users link
                     // files they do not own: it may be a third user's file, linked there and
                     // left with one link once its own name went away
};

// What stands at a lock's name (st from lstat or fstat), as seen by a process of the effective
// user uid. A second link, or another user's file, is harmless only where the system lets users
// link just the files they could write anyway; a file of root's or of the process's own user
// whose form is that of its kind is used in any case (what the checks cannot tell apart).
inline LockFileVerdict judgeLockFile(const struct stat& st, uid_t uid, bool linksProtected,
                                     LockFileKind kind) {
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return LockFileVerdict::Device;
    if (!S_ISREG(st.st_mode))
        return LockFileVerdict::NotAFile;
    const mode_t mode = st.st_mode & 07777;
    bool form = false;
    switch (kind) {
        case LockFileKind::Semaphore:
            form = st.st_size == kSemaphoreSize;
            break;
        case LockFileKind::Users:
            form = st.st_size == kUsersFileSize && mode == 0666;
            break;
        case LockFileKind::Key:
            form = st.st_size <= kKeyFileMaxSize && (mode == 0666 || mode == 0777);
            break;
    }
    if (!form)
        return LockFileVerdict::WrongForm;
    const bool ownOrRoots = st.st_uid == 0 || st.st_uid == uid;
    if (st.st_nlink != 1 && !(linksProtected && ownOrRoots))
        return LockFileVerdict::ExtraLinks;
    if (!linksProtected && !ownOrRoots)
        return LockFileVerdict::OtherUsersFile;
    return LockFileVerdict::Usable;
}

// Whether what stands at a lock's name is of a kind that may be removed without following it or
// losing a file's data: a link, a pipe, a socket, one name of a file that has others, or a
// folder (which goes only while it is empty: rmdir, unlinkat with AT_REMOVEDIR).
inline bool isRemovableAtLockName(const struct stat& st) {
    return (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) ||
           (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

// The kernel's record of a System V set (IPC_STAT): its maker, its change time.
inline bool setStatus(int set, struct semid_ds* info) {
    union {
        int val;
        struct semid_ds* buf;
        unsigned short* array;
    } arg;
    arg.buf = info;
    return ::semctl(set, 0, IPC_STAT, arg) == 0;
}

// Whether a System V set stood before the key file that names it: the kernel stamps a set's
// change time when it is made and when its value is set (as its maker does right after making
// it), and a set made for the key file was made after it. The set's stamp is the kernel's
// whole seconds as its clock tick last set them, which can lag the file's finer birth time by
// up to a tick: near a second's turn a set made just after its key file reads a second earlier.
// A stamp two seconds or more before the key file's birth shows a set that another key file, or
// somebody who guessed the key, left there. Unknown (no birth time on the file system) counts as
// not shown.
inline bool setStoodBeforeKeyFile(int keyFileFd, int set) {
    struct statx born {};
    if (::statx(keyFileFd, "", AT_EMPTY_PATH, STATX_BTIME, &born) != 0 ||
        (born.stx_mask & STATX_BTIME) == 0)
        return false;
    struct semid_ds info {};
    return setStatus(set, &info) && static_cast<long long>(info.sem_ctime) + 1 <
                                        static_cast<long long>(born.stx_btime.tv_sec);
}

// A lease on an open file, for as long as this object lives: the kernel's proof of who has the
// file open. A read lease (F_RDLCK) is granted only while no description of the file open for
// writing exists in any process of any user; a write lease (F_WRLCK) only while no other
// description exists at all (a mapping keeps its description for as long as it lasts). While it
// stands, an open that conflicts with it waits for its end (or fails with EWOULDBLOCK when it
// does not wait), so what was read under it stays so. Only the file's owner, or root, may take a
// lease; with fs.leases-enable at 0 none is granted.
class Lease {
public:
    // Somebody who opens the file meanwhile is told by a signal, which the kernel sends to the
    // owner set on the description: this thread, with SIGURG (the default, SIGIO, would end the
    // process), held back (blocked) on it while the lease stands and taken back at its end, so
    // that no handler of the program's is called for a break. The owner is set before the
    // lease: the kernel keeps an owner that is there. The mask the thread had is restored at the
    // end, and at once when the lease is refused.
    // readStatus, when given, reads the calling thread's status (/proc/thread-self/status) for
    // the lease's end, as a caller that must know every descriptor it opens wants.
    using StatusReader = ssize_t (*)(char* text, size_t size);
    Lease(int fd, short type, StatusReader readStatus = nullptr)
        : fd_(fd), type_(type), readStatus_(readStatus) {
        sigset_t urgent;
        sigemptyset(&urgent);
        sigaddset(&urgent, SIGURG);
        pthread_sigmask(SIG_BLOCK, &urgent, &before_);
        struct f_owner_ex owner {};
        owner.type = F_OWNER_TID;
        owner.pid = static_cast<pid_t>(::syscall(SYS_gettid));
        error_ = ::fcntl(fd, F_SETOWN_EX, &owner) == 0 && ::fcntl(fd, F_SETSIG, SIGURG) == 0 &&
                         ::fcntl(fd, F_SETLEASE, type) == 0
                     ? 0
                     : errno;
        if (error_ != 0)
            pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    ~Lease() { end(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    bool granted() const { return error_ == 0; }
    // 0 when granted; EAGAIN when somebody else has the file open so.
    int error() const { return error_; }
    void end() {
        if (error_ != 0)
            return;
        // A break under way shows as the type the lease is being broken to; after the lease's
        // end nothing shows any more.
        const int standing = ::fcntl(fd_, F_GETLEASE);
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        error_ = -1;
        int onThread = SigurgPendingOnThisThread(readStatus_);
        // Where the thread's own signals cannot be read apart from the process's, a break that
        // began shows that one waits on this thread (a break that begins between that look and
        // the end is missed: its signal stays pending on the thread).
        if (onThread < 0)
            onThread = standing != type_ ? 1 : 0;
        if (onThread == 1)
            TakeBackBreak();
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

private:
    // Whether a SIGURG waits for this thread itself (not for the process), as
    // /proc/thread-self/status shows it (SigPnd: the thread's own; ShdPnd: the process's): 1 or
    // 0; -1 when it cannot be read.
    static int SigurgPendingOnThisThread(StatusReader readStatus) {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGURG) == 0)
            return 0;
        char text[4096];
        ssize_t size = -1;
        if (readStatus) {
            size = readStatus(text, sizeof text - 1);
        } else {
            const int fd =
                aboveStandardStreams(::open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC));
            if (fd < 0)
                return -1;
            size = ::read(fd, text, sizeof text - 1);
            ::close(fd);
        }
        if (size <= 0)
            return -1;
        text[size] = '\0';
        const char* line = std::strstr(text, "\nSigPnd:\t");
        if (!line)
            return -1;
        char* end = nullptr;
        errno = 0;
        const unsigned long long mask = std::strtoull(line + 9, &end, 16);
        if (errno != 0 || end == line + 9 || *end != '\n')
            return -1;
        return (mask >> (SIGURG - 1)) & 1 ? 1 : 0;
    }

    // The SIGURG that waits for this thread taken: the kernel hands a thread its own signals
    // before the process's, so it is the thread's own. A break tells itself apart by its code
    // (POLL_MSG) and its descriptor, this lease's; anything else was the program's (a signal it
    // sent this thread, or a break of a lease of its own) and is put back as it came, to this
    // thread. A SIGURG of the process's is never touched: a signal thread of the program's takes
    // it.
    void TakeBackBreak() const {
        sigset_t urgent;
        sigemptyset(&urgent);
        sigaddset(&urgent, SIGURG);
        siginfo_t info{};
        const struct timespec now {};
        if (sigtimedwait(&urgent, &info, &now) != SIGURG)
            return;
        if (info.si_code == POLL_MSG && info.si_fd == fd_)
            return;
        ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::syscall(SYS_gettid), SIGURG, &info);
    }

    int fd_;
    int type_;
    StatusReader readStatus_;
    int error_;
    sigset_t before_;
};

}  // namespace hgsys
