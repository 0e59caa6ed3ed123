// A probe's view of the system, changed before it runs (Probe's "prepare"): a mount namespace of
// its own, whose mounts reach nobody else, and in it /proc hidden under an empty file system.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace oxlock_testing {

// A mount namespace of the process's own (with the namespaces `more` names).
inline bool OwnMounts(int more) {
    return unshare(CLONE_NEWNS | more) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// No /proc: an empty file system over it. Ends the process (125) when it cannot be had.
inline void HideProc() {
    if (!OwnMounts(0) || mount("tmpfs", "/proc", "tmpfs", 0, "mode=0555") != 0)
        _exit(125);
}

}  // namespace oxlock_testing
