// What the lock programs of a test (the agent's lock library, other programs that lock the
// monitors) may leave on the host under the test's private system root.
#pragma once

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

namespace agent_test {

// Removes what the lock programs of a test under the system root that HG_SYSTEM_ROOT names now
// may have left on the host (a program killed while it held a lock, a name the agent moved
// aside): the System V sets made for the key files in the root's lock folder, and the files in the
// semaphore folder that carry the root's suffix (semaphores' files, the lock library's users'
// files). The host's other locks are not touched.
inline void RemoveLockLeftovers() {
    const std::string suffix = hgsys::systemNameSuffix();
    if (suffix.empty())
        return;
    std::error_code ignored;
    for (const auto& key : std::filesystem::directory_iterator(hgsys::lockFolderPath(), ignored)) {
        // Only a set made for the key file: one that stood before it is somebody else's that
        // shares the key.
        const int fd = ::open(key.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const key_t id = fd < 0 ? -1 : ::ftok(key.path().c_str(), 0);
        const int set = id == -1 ? -1 : ::semget(id, 1, 0);
        if (set != -1 && !hgsys::setStoodBeforeKeyFile(fd, set))
            ::semctl(set, 0, IPC_RMID);
        if (fd >= 0)
            ::close(fd);
    }
    for (const auto& entry :
         std::filesystem::directory_iterator(hgsys::semaphoreFolderPath(), ignored)) {
        if (entry.path().filename().string().find(suffix) != std::string::npos)
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace agent_test
