// What stands at the names of a monitor's inter-process locks, as the agent tells and mends it:
// the lock folder with its key files, and the POSIX semaphores' files in /dev/shm that every
// program of the host locks (liboxlock/README.md tells the protocol).
//
// Every user may add files to both folders. The lock library refuses the one lock whose name
// holds something it may not use, and removes nothing; the agent, which runs as root, moves
// aside what no program can be using as a semaphore, so that the library makes a fresh lock
// file, and tells the administrator of what it cannot mend safely.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace device {

// Tells the administrator, once while it lasts, that the monitors' lock folder is there but
// gets no key files (another user's, not a folder, or open to others without the sticky bit);
// the monitor locks do not depend on it. Called at start and before each lock.
void TellOfLockFolder();

// Before a lock is asked: tells of what the lock library will replace at the key files' names
// in the agent's own lock folder, once for each file.
void TellOfLockFiles(const std::string& serial, const std::string& product);

// Before a lock is asked: notes who owns the semaphores' files that are there, for the lines
// below (a lock library that runs as root makes another user's file root's as it opens it).
void NoteLockFileOwners(const std::string& serial, const std::string& product);

// What stood at the names of a monitor's semaphores (of the kinds that a short-procedure lock
// takes) after the lock library refused the lock.
enum class LockNames {
    Fine,     // nothing there keeps the library from the lock
    Mended,   // something that no program can use as a semaphore was moved aside: ask again
    Refused,  // something that cannot be mended safely keeps the agent from the monitor
};

// Looks at the names after a refused lock (not one held elsewhere), moves aside what may be
// moved and tells each mend (warning) and each refusal (error) in one line naming the file, what
// it is, its owner and what was done or is to be done; once a run for each file.
LockNames MendLockNames(const std::string& serial, const std::string& product);

// After a lock held elsewhere (kind "Long" or "Short": the semaphore the library found taken):
// when no user of the lock library holds the semaphore and nothing proves that a living program
// does (no trusted lock folder whose System V set is held), tells once a run, naming the
// semaphore, its owner and the mend. A program that locks the semaphore alone may hold it, or
// one that ended may have left it taken: nothing tells which, and the monitor waits.
void TellOfTakenSemaphore(const std::string& serial, const std::string& product,
                          const char* kind);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
