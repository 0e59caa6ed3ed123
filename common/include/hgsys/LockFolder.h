// The shared names of the monitor locks that every process of the host uses: the POSIX
// semaphore's file in /dev/shm (the semaphore itself, and the open-file-description locks by
// which the lock library's users exclude each other), and the folder of key files
// ("/var/lock/QORA") that names the System V semaphore of each lock. liboxlock/README.md tells
// the whole protocol; the agent tells the administrator what these rules refuse.
//
// Every user may add files to both folders, so what stands in them is used only as far as
// nobody could have replaced it. /dev/shm must be root's (sticky when others may write it). The
// lock folder is trusted when it belongs to root or to the process's own user and group and
// others may write it only under the sticky bit (then nobody removes or renames another's
// files); a folder that is not trusted gets no key files and no System V semaphore.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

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

// The semaphore folder, opened without following a link and judged on its descriptor; -1 when
// it is not fit to hold the locks (then no lock uses its names).
inline int openTrustedSemaphoreFolder() {
    const int fd = ::open(semaphoreFolderPath().c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Whether what stands at a lock's name (a semaphore file or a key file) is a file of its own;
// anything else is never read or written through. A key file that is not, in a lock folder of
// the user's own, is removed without following it and made anew.
inline bool isLockFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A semaphore's file: a whole sem_t (as sem_open makes it), then a word that the lock library
// sets while it holds the semaphore, so that the next user of the library can tell a semaphore
// that a holder of its own left taken when it died, and that names the library's process that
// last operated on the System V semaphore. Other programs read only the sem_t.
constexpr off_t kSemaphoreSize = 32;
constexpr off_t kHeldWordOffset = kSemaphoreSize;
constexpr off_t kSemaphoreFileSize = kHeldWordOffset + 8;
// The word: its high half a tag, "HELD" while the library holds the semaphore and "FREE"
// otherwise; its low half the library's process that last operated (or was about to operate)
// on the System V semaphore. No word at all (a file that sem_open made) is clear.
constexpr uint32_t kHeldTag = 0x444c4548;  // "HELD"
constexpr uint32_t kFreeTag = 0x45455246;  // "FREE"
inline uint32_t heldWordTag(uint64_t word) {
    return static_cast<uint32_t>(word >> 32);
}
inline pid_t heldWordProcess(uint64_t word) {
    return static_cast<pid_t>(word & 0xffffffffu);
}
inline uint64_t makeHeldWord(uint32_t tag, pid_t process) {
    return (uint64_t{tag} << 32) | static_cast<uint32_t>(process);
}

// The bytes of a semaphore's file that carry open-file-description locks: the holder's write
// lock, the read lock of every lock object of the library that has the file open, and the write
// lock of one that leaves.
constexpr off_t kHolderByte = 0;
constexpr off_t kUsersByte = 1;
constexpr off_t kLeavingByte = 2;

// Whether the system lets a user link only files that the user owns or may read and write
// (fs.protected_hardlinks): then a second link to a file says nothing about whose it is. When
// it cannot be read, it is taken as off.
inline bool hardLinksProtected() {
    std::FILE* in = std::fopen("/proc/sys/fs/protected_hardlinks", "re");
    if (!in)
        return false;
    char text[8] = {};
    const bool on = std::fgets(text, sizeof text, in) && text[0] == '1' &&
                    (text[1] == '\n' || text[1] == '\0');
    std::fclose(in);
    return on;
}

enum class SemaphoreFileVerdict {
    Usable,      // a regular file that holds a whole semaphore
    NotAFile,    // a symbolic link, a named pipe, a folder, a socket: no program can use it as
                 // a semaphore (sem_open follows no link and maps only regular files)
    Device,      // a device node: only root can make one
    TooShort,    // a regular file shorter than a semaphore: a program that mapped it as one
                 // would die at its first touch
    ExtraLinks,  // a regular file with more links than its own name, where a second link may
                 // lead to a file that is no semaphore
};

// What stands at a semaphore's name (st from lstat or fstat), as seen by a process of the
// effective user uid. A second link is harmless where the system lets users link only files
// they could write anyway, and the file is root's or the user's own.
inline SemaphoreFileVerdict judgeSemaphoreFile(const struct stat& st, uid_t uid,
                                               bool linksProtected) {
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return SemaphoreFileVerdict::Device;
    if (!S_ISREG(st.st_mode))
        return SemaphoreFileVerdict::NotAFile;
    if (st.st_size < kSemaphoreSize)
        return SemaphoreFileVerdict::TooShort;
    if (st.st_nlink != 1 && !(linksProtected && (st.st_uid == 0 || st.st_uid == uid)))
        return SemaphoreFileVerdict::ExtraLinks;
    return SemaphoreFileVerdict::Usable;
}

}  // namespace hgsys
