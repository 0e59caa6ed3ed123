/*
 * Reads host files and runs host commands, with a limit on size and, for commands, on time. Both
 * paths share readSome, which appends one read() at a time until end of input, an error or
 * kMaxInput. runCommand prepares a pipe and a SpawnSetup, starts the shell, collects its output
 * until it ends or the deadline passes, and leaves the child to reap. Descriptor closes files and
 * pipe ends on every return path.
 */
#include "HostAccess.h"

#include <hgsys/SystemPath.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace qsys {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

// Appends what one read() gives; false at end of input or on an error.
bool readSome(int fd, std::string& out) {
    char buffer[65536];
    std::size_t room = kMaxInput - out.size();
    ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    return out.size() < kMaxInput;
}

void reap(pid_t pid) {
    int status = 0;
    // WNOHANG gives 0 while the child still runs; only then is its group killed, and the second
    // wait collects it so that no zombie stays behind.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    bool prepare(int outputFd) {
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        // Process group 0 gives the child a new group numbered by its own pid, which kill(-pid) in
        // reap relies on. The empty mask and the default SIGPIPE undo what the child would inherit
        // from this process, so a write to the closed pipe can end it.
        return posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, outputFd, 1) == 0 &&
               posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
               posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &defaults) == 0;
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

}  // namespace

std::string hostPath(const std::string& fixedPath) {
    return hgsys::systemPath(fixedPath);
}

std::optional<std::string> readFile(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info;
    // The check is made on the open descriptor, so it concerns the very file that is read.
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string content;
    while (readSome(fd.get(), content)) {
    }
    return content;
}

std::optional<std::string> runCommand(const char* command, std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    Descriptor readEnd(fds[0]);
    Descriptor writeEnd(fds[1]);
    SpawnSetup setup;
    if (!setup.prepare(writeEnd.get())) {
        return std::nullopt;
    }
    char shell[] = "/bin/sh";
    char option[] = "-c";
    std::string text(command);
    char* argv[] = {shell, option, text.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, shell, setup.actions(), setup.attr(), argv, environ) != 0) {
        return std::nullopt;
    }
    // The child has its own copy; while this one stayed open, the pipe would never report end of
    // input.
    writeEnd.reset();

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd waitFor{readEnd.get(), POLLIN, 0};
        int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means the time is up. A hang-up also counts as ready; the read then gives
        // 0 bytes and ends the loop. Either way the output gathered so far is returned.
        if (ready <= 0 || !readSome(readEnd.get(), output)) {
            break;
        }
    }
    readEnd.reset();
    reap(pid);
    return output;
}

}  // namespace qsys
