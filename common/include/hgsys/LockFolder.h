// The folder of the monitor locks that every process of the host shares ("/var/lock/QORA"),
// its key files, and the rules by which a process judges them: the lock library keeps to the
// rules, the agent tells the administrator when they refuse something.
//
// Every user may add key files to the folder, so what stands in it is trusted only as far as
// nobody could have replaced it: the folder must belong to root or to the process's own user,
// and group and others may write it only under the sticky bit (then nobody removes or renames
// another's files). A key file is a regular file with one link. A folder or key file that is
// not trusted is not used: the lock then rests on its POSIX semaphore alone, which every
// process of the host shares in any case.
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

// Whether what stands at a key file's name is a key file of its own (st from lstat); anything
// else is never read or written through. In a folder of the user's own (folder.st_uid == uid)
// it is removed, without following it, and the key file made anew.
inline bool isKeyFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace hgsys
