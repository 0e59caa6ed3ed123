// What a test waits for either happens or hangs: no test bounds how long a thing takes (that is
// a benchmark's figure). These waits end a hang instead: their limit lies far beyond any real
// run, on a loaded machine with two cores and the sanitizers included, and a test that meets it
// says that the thing under test hung.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

namespace hg::testing {

inline constexpr std::chrono::seconds kHangLimit{180};

// Whether the future holds its result within the limit.
template <typename T>
bool ReadyBeforeHang(const std::future<T>& result, std::chrono::seconds limit = kHangLimit) {
    return result.wait_for(limit) == std::future_status::ready;
}

// Whether the condition (something another process does, which nothing here can be woken by)
// turns true within the limit; it is looked at every millisecond.
template <typename Condition>
bool TrueBeforeHang(Condition condition, std::chrono::seconds limit = kHangLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits for the child process to end: true with its wait status. A child still running when
// the limit has passed is killed (SIGKILL) and reaped, and the answer is false: it hung (or was
// no child of this process to wait for).
inline bool EndsBeforeHang(pid_t pid, int* status, std::chrono::seconds limit = kHangLimit) {
    *status = -1;
    if (pid <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The descriptor turns readable as the child ends; without it, a look every 10 ms.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    bool ours = true;  // not reaped elsewhere: the process is still this test's to end
    for (;;) {
        const pid_t reaped = ::waitpid(pid, status, WNOHANG);
        ended = reaped == pid;
        ours = reaped >= 0 || errno == EINTR;
        if (ended || !ours)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (fd >= 0) {
            pollfd end{fd, POLLIN, 0};
            ::poll(&end, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (!ended && ours) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, status, 0);
    }
    return ended;
}

}  // namespace hg::testing
