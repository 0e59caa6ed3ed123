// Another local user (uid 65534) in the agent tests: a child process that becomes that user
// acts on a folder the test opened for it, as somebody who shares the host with the agent.
#pragma once

#include <fcntl.h>
#include <grp.h>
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

}  // namespace agent_test
