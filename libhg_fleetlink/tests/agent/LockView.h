// The host as the agent's lock code sees it, changed for a test without changing the host: the
// kernel's hard-link setting as it reads it, a process's folder in /proc hidden, a System V
// namespace of the test's own and the sets another user plants in it.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/agent/OtherUser.h"

namespace agent_test {

// Gives the calling thread mounts of its own (a new process's, or the test's thread's: the
// agent's code and the lock library run on the thread that calls them), none of whose changes
// reach the host.
inline bool OwnMounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In mounts of its own: fs.protected_hardlinks reads as on or off, from the text file given
// (written here).
inline bool SetHardLinksProtected(bool on, const std::filesystem::path& textFile) {
    std::ofstream(textFile) << (on ? "1\n" : "0\n");
    return ::mount(textFile.c_str(), "/proc/sys/fs/protected_hardlinks", nullptr, MS_BIND,
                   nullptr) == 0;
}

// In mounts of its own: a folder hidden under an empty one.
inline bool Hide(const std::string& folder) {
    return ::mount("none", folder.c_str(), "tmpfs", MS_RDONLY, "size=4k") == 0;
}

// The test's thread in mounts of its own while this object lives, back in the process's at its
// end.
class ThreadMounts {
public:
    ThreadMounts() : original_(::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            cwd_ = cwd;
        own_ = original_ >= 0 && OwnMounts();
    }
    ~ThreadMounts() {
        if (original_ < 0)
            return;
        ::setns(original_, CLONE_NEWNS);
        ::close(original_);
        if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0)
            cwd_.clear();
    }
    ThreadMounts(const ThreadMounts&) = delete;
    ThreadMounts& operator=(const ThreadMounts&) = delete;

    bool own() const { return own_; }

private:
    int original_;
    std::string cwd_;
    bool own_ = false;
};

// A System V namespace of the test's own, which the programs it starts join: what is made in it
// is the test's alone and goes with it.
class PrivateIpc {
public:
    PrivateIpc() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        const pid_t child = fork();
        if (child == 0) {
            const char made = ::unshare(CLONE_NEWIPC) == 0 ? 'y' : 'n';
            if (::write(ready[1], &made, 1) != 1)
                _exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char made = 'n';
        if (child > 0 && ::read(ready[0], &made, 1) == 1 && made == 'y')
            fd_ = ::open(("/proc/" + std::to_string(child) + "/ns/ipc").c_str(),
                         O_RDONLY | O_CLOEXEC);
        ::close(ready[0]);
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    ~PrivateIpc() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PrivateIpc(const PrivateIpc&) = delete;
    PrivateIpc& operator=(const PrivateIpc&) = delete;

    bool made() const { return fd_ >= 0; }
    // Joins it (the calling thread): in a process the test started, before it becomes what it
    // runs, or the test's thread through ThreadIpc.
    bool enter() const { return ::setns(fd_, CLONE_NEWIPC) == 0; }

private:
    int fd_ = -1;
};

// The calling thread in the System V namespace given while this object lives, back in its own
// at the end: the agent's code and the lock library look at sets on the thread that calls them.
class ThreadIpc {
public:
    explicit ThreadIpc(const PrivateIpc& ipc)
        : original_(::open("/proc/thread-self/ns/ipc", O_RDONLY | O_CLOEXEC)) {
        joined_ = original_ >= 0 && ipc.enter();
    }
    ~ThreadIpc() {
        if (original_ < 0)
            return;
        ::setns(original_, CLONE_NEWIPC);
        ::close(original_);
    }
    ThreadIpc(const ThreadIpc&) = delete;
    ThreadIpc& operator=(const ThreadIpc&) = delete;

    bool joined() const { return joined_; }

private:
    int original_;
    bool joined_ = false;
};

// The ftok key of a file of this device and inode, as the C library makes it (project 0).
inline key_t KeyOf(dev_t device, ino_t inode) {
    return static_cast<key_t>((inode & 0xffff) | ((device & 0xff) << 16));
}

// System V sets of the other user, at value 0, under the keys of the inode numbers around the one
// given, in the namespace given: key and set of each one made (a key that is taken is left).
inline std::map<key_t, int> PlantSets(const PrivateIpc& ipc, dev_t device, ino_t around,
                                      int count) {
    std::map<key_t, int> planted;
    int made[2];
    if (::pipe2(made, O_CLOEXEC) != 0)
        return planted;
    const pid_t child = fork();
    if (child == 0) {
        ::close(made[0]);
        if (!ipc.enter() || !BecomeOtherUser())
            _exit(1);
        for (int i = 0; i < count; ++i) {
            const key_t key = KeyOf(device, around - count / 2 + i);
            const int set = ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
            const int pair[2] = {key, set};
            if (set != -1 && ::semctl(set, 0, SETVAL, 0) == 0 &&
                ::write(made[1], pair, sizeof pair) != static_cast<ssize_t>(sizeof pair))
                _exit(1);
        }
        _exit(0);
    }
    ::close(made[1]);
    int pair[2];
    while (child > 0 && ::read(made[0], pair, sizeof pair) == static_cast<ssize_t>(sizeof pair))
        planted[pair[0]] = pair[1];
    ::close(made[0]);
    int status = -1;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? planted : std::map<key_t, int>{};
}

}  // namespace agent_test
