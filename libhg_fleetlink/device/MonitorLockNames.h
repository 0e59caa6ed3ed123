// What stands at the names of a monitor's inter-process locks, as the agent tells and mends it:
// the lock folder with its key files and their System V sets, and in /dev/shm the POSIX
// semaphores' files that every program of the host locks and the lock library's files of its
// own users beside them (liboxlock/README.md tells the protocol).
//
// Every user may add files to both folders. The lock library refuses the one lock whose name
// holds something it may not use, and removes nothing; the agent, which runs as root, moves
// aside what no program can be using, so that the library makes a fresh lock file, and tells
// the administrator of what it cannot mend safely and of who keeps a monitor's lock. A regular
// file stays at a semaphore's name: any program may open it there by the name at any time.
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
// in the agent's own lock folder, once for each file; of a file there that the library leaves
// alone (one of another form than a key file's, another user's where users may link files they
// do not own, a device), with which the monitor is locked on its POSIX semaphore alone, once a
// run for each file, naming it and the mend; and of a System V set that stood under a key file's
// key before the key file was made (the library leaves it alone, the maker's programs that lock
// with the set may wait on it), once a run for each set, naming its creator and the mend.
void TellOfLockFiles(const std::string& serial, const std::string& product);

// Before a lock is asked: notes who owns the semaphores' files that are there, for the lines
// below (a lock library that runs as root makes another user's file root's as it opens it).
void NoteLockFileOwners(const std::string& serial, const std::string& product);

// What stood at the lock names of a monitor (the semaphores' files and the users' files of the
// kinds that a short-procedure lock takes) after the lock library refused the lock.
enum class LockNames {
    Fine,     // nothing there keeps the library from the lock
    Mended,   // something that no program uses was moved aside: ask again
    Refused,  // something that cannot be mended safely keeps the agent from the monitor
};

// Looks at the names after a refused lock (not one held elsewhere), moves aside what may be
// moved and tells each mend (warning) and each refusal (error) in one line naming the file, what
// it is, its owner and what was done or is to be done; once a run for each file. A link, a pipe,
// a folder or a socket is moved at once (no program can use one as a lock file). A regular file
// that the agent does not use (one of another size or mode than its kind's, another user's
// where users may link files they do not own) is never moved from a semaphore's name (a program
// that found the name may open it the next instant, beside a new file a newcomer made there):
// it is refused, and the line names who has it open or mapped. At a users' file's name, which
// only the lock library opens, and after judging it, such a file is moved only while nobody has
// it open; else the line names who has. A lease that somebody holds on a lock file this instant
// (a user of the lock library that proves a holder gone) makes the agent refuse nothing it would
// not refuse without it: a users' file under one is judged again at the next lock.
LockNames MendLockNames(const std::string& serial, const std::string& product);

// After a lock held elsewhere (kind "Long" or "Short": the semaphore the library found taken):
// when no user of the lock library holds it (the kernel keeps their lock only while they live)
// and the semaphore is taken, tells once a run, naming the semaphore, the processes that have
// its file open or mapped (one of them holds it, or keeps a semaphore that its holder left
// taken) and the mend. The library takes it over once nobody has the file open; until then the
// monitor waits.
void TellOfTakenSemaphore(const std::string& serial, const std::string& product, const char* kind);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
