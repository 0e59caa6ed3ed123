// The shared names of the monitor locks that every process of the host uses: the POSIX
// semaphore's file in /dev/shm, whose open-file-description lock is the lock itself, and the
// folder of key files ("/var/lock/QORA") that the lock library keeps in step for other programs.
// The lock library keeps to the rules below; the agent tells the administrator when they refuse
// something.
//
// Every user may add files to both folders, so what stands in them is used only as far as
// nobody could have replaced it. /dev/shm must be root's (sticky when others may write it). The
// lock folder is trusted when it belongs to root or to the process's own user and group and
// others may write it only under the sticky bit (then nobody removes or renames another's
// files); a folder that is not trusted gets no key files, which changes nothing about who holds
// a lock. A lock's file, semaphore or key file, is a regular file with one link.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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
// the user's own, is removed without following it and made anew; a semaphore file that is not
// leaves that one lock refused.
inline bool isLockFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace hgsys
