// Another local user (uid 65534) in the agent tests: a child process that becomes that user
// acts on a folder the test opened for it, as somebody who shares the host with the agent.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace agent_test {

constexpr uid_t kOtherUser = 65534;

// Makes this process the other user, for good.
inline bool BecomeOtherUser() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

// Why this process cannot act as the other user ("" when it can): that needs root.
inline std::string WhyNoOtherUser() {
    if (::geteuid() != 0)
        return "acting as uid 65534 needs root";
    const pid_t child = fork();
    if (child == 0)
        _exit(BecomeOtherUser() ? 0 : 1);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "cannot switch to uid 65534";
}

// Runs body as the other user, in a child process, on the folder opened beforehand (so that
// the folders above it need not be open to that user); true when body succeeded.
inline bool AsOtherUser(const std::filesystem::path& folder,
                        const std::function<bool(int folderFd)>& body) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const pid_t child = fork();
    if (child == 0)
        _exit(BecomeOtherUser() && body(fd) ? 0 : 1);
    ::close(fd);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child process, of root or of the other user, under a name of its own that /proc shows: it
// runs the body (which tells whether it is ready) and then sleeps until this object goes (the
// end of the pipe it is given), or its main thread ends there while the threads the body started
// run on.
class ChildProcess {
public:
    ChildProcess(bool otherUser, const char* name, const std::function<bool(int end)>& body,
                 bool mainThreadEnds = false) {
        int ready[2], end[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(end, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(end[1]);
            ::prctl(PR_SET_NAME, name);
            const char done = (!otherUser || BecomeOtherUser()) && body(end[0]) ? 'y' : 'n';
            if (::write(ready[1], &done, 1) != 1 || done != 'y')
                _exit(1);
            // The main thread alone ends, as pthread_exit ends it (which would unwind through
            // the test framework's frames here).
            if (mainThreadEnds)
                ::syscall(SYS_exit, 0);
            char c = 0;
            while (::read(end[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        end_ = end[1];
        char done = 'n';
        ready_ = pid_ > 0 && ::read(ready[0], &done, 1) == 1 && done == 'y';
        ::close(ready[0]);
    }
    ~ChildProcess() { end(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool ready() const { return ready_; }
    std::string pid() const { return std::to_string(pid_); }
    // Wakes it (its sleep ends) and waits for its end.
    void end() {
        if (end_ >= 0)
            ::close(end_);
        end_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int end_ = -1;
    bool ready_ = false;
};

}  // namespace agent_test
