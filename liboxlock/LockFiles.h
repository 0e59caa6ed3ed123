// The files of a lock, as the library makes, opens, judges and finds them again: the
// semaphore's file and the users' file in the semaphore folder (/dev/shm), the key file in the
// lock folder. Every user of the host may add files to both folders, so nothing found there is
// used before it is judged on its descriptor (README.md: "What another user can do"). The
// folders themselves are judged by their names and never kept open: a descriptor of a folder
// would be one that a child could not tell from the program's own of the same folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include <hgsys/LockFolder.h>

#include "DescriptorTable.h"
#include "Result.h"

namespace oxlock {

// Every process on the host, whatever its user, shares the lock files, so they are made open to
// all; the rights are given per file rather than through the process umask, which other threads
// may rely on at the same moment.
constexpr mode_t kLockFileMode = 0666;

// How often a request starts over when a name it opened was removed or replaced meanwhile, or
// when the semaphore's bytes changed under its steps.
constexpr int kAttempts = 8;

// Whether an open failed for want of a descriptor or memory: the request then fails (-1) rather
// than waiting for something that a look again would not change.
bool OutOfResources(int error);

// Whether the path (not followed) leads to the file given.
bool LeadsTo(const std::string& path, FileId file);

// The openers below answer a descriptor for one step (StepFile, DescriptorTable.h): closed at
// its end, known to a child made meanwhile. What is kept across calls is kept (Keep).

// The file given, opened again through its path with the flags given (never following a link,
// never waiting for a lease): none when it cannot be, errno ESTALE when the path leads elsewhere.
StepFile OpenAgain(const std::string& path, int flags, FileId file);

// The file that the descriptor (of the calling thread's table; the file given) is open on, opened
// anew with other flags (a description of its own), wherever its name leads now or whether it
// has one: none when it cannot be (no /proc; a lease this instant keeps an open for writing out).
StepFile Reopen(int fd, FileId file, int flags);

// Whether the system lets a user link only the files the user could write anyway
// (hgsys::hardLinksProtected), as it stands now: an administrator may change it at any time.
bool LinksProtected();

// What stands at a lock's name (st), as a process of the user euid judges a file of its kind
// (hgsys::judgeLockFile), by fs.protected_hardlinks as it stands now. The setting is read only
// where the verdict turns on it (a second link, a file of another user), so that a lock's usual
// request opens no descriptor for it.
hgsys::LockFileVerdict JudgeLockFile(const struct stat& st, uid_t euid, hgsys::LockFileKind kind);

// What makers of this user that were killed left in the semaphore folder and the lock folder,
// removed a few names at a time (a bounded look at each call, going on where the last stopped, and
// a new look once a minute). Called where a request holds no monitor's turn, before it joins.
void SweepLeftovers();

// Whether the semaphore folder is fit to hold the locks (root's, sticky where others may write).
bool SemaphoreFolderTrusted();

// Opens the lock file at the path for reading and writing, making it with the fresh bytes when it
// is missing and they are given, and judges it as a process of the user euid sees a file of its
// kind. The open file, kept (*st its status), or none: errno EWOULDBLOCK when a lease keeps it out
// this instant (somebody proves that nobody has it open), EPERM when what stands at the path may
// not be used, or the open's own error (EMFILE also when the library keeps as many descriptors as
// it may). The file found at the path the last time, when given, saves a look at the name.
Kept OpenLockFile(const std::string& path, hgsys::LockFileKind kind, const unsigned char* fresh,
                  size_t size, uid_t euid, struct stat* st, FileId expected = {});

// Makes the lock folder when it is missing and judges it: whether key files may be used in it.
// *mayReplace tells whether it is the process's own, where what stands at a key file's name may
// be removed.
bool LockFolderUsable(bool* mayReplace);

// How a key file was found.
struct KeyFileState {
    bool created = false;  // made now, by this call
    bool locked = false;   // another process has it locked this instant
};

// Opens the key file at the path, making it when asked and missing (a file whose System V key
// names no set yet), and locks it for the update of its count without waiting. The file; none when
// it is refused, locked (*state tells which), or cannot be made.
StepFile OpenKeyFile(const std::string& path, bool create, bool mayReplace, KeyFileState* state);

// One byte of the file locked (F_RDLCK, F_WRLCK) or let go (F_UNLCK) for the open file
// description, so that the kernel drops the lock with the description's last descriptor.
// Busy when somebody else holds it and the call does not wait. A waiting lock restarts after a
// handler that restarts calls and ends (Failed) after another, as sem_wait.
Result LockByte(int fd, short type, off_t byte, bool wait);

// The calling thread's status as /proc shows it, read into text (for a lease's end): its length,
// or -1.
ssize_t ReadThreadStatus(char* text, size_t size);

}  // namespace oxlock
