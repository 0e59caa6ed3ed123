// Another local user (uid 65534) for the tests of a host that users share: a child process
// that becomes that user for good, and why this test process cannot make one.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace agent_test
