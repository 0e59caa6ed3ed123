// Other programs that lock the monitors beside the agent, for tests of the agent.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/agent/LockLeftovers.h"
#include "tests/agent/OtherUser.h"

namespace agent_test {

// A program that locks the monitors beside the agent, root's or the other user's (uid 65534),
// told line by line what to do: the lock library's probe (a user of the library), or a program
// that locks as the library's interface documents it without the library (with the System V
// set and the POSIX semaphore, or the POSIX semaphore alone). Both take the commands "init",
// "release", "short F S WAIT", "unshort F S", "long F S", "unlong F S" and "exit" and answer
// each with the result code in hex; the probe also "plant F S KIND VALUE" (a semaphore made as
// sem_open makes it).
class LockProgram {
public:
    enum Kind { Probe, Peer, PosixOnlyPeer };

    explicit LockProgram(bool otherUser, Kind kind = Probe) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // Not on the agent's simulated monitors: the scene is the agent's alone.
            for (const char* name :
                 {"LD_PRELOAD", "HG_OXSIM_SCENE", "HG_OXSIM_CONTROL", "HG_OXSIM_STATE"})
                ::unsetenv(name);
            if (otherUser && !BecomeOtherUser())
                _exit(126);
            if (kind == Probe)
                ::execl(HG_OXLOCK_PROBE, "oxlock_probe", static_cast<char*>(nullptr));
            else
                ::execl(HG_OXLOCK_PEER, "oxlock_peer", kind == PosixOnlyPeer ? "posix-only" : "",
                        static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        ready_ = answer() == "ready" && ask("init") == "0x0";
    }
    ~LockProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {to_, from_})
            if (fd >= 0)
                ::close(fd);
    }
    LockProgram(const LockProgram&) = delete;
    LockProgram& operator=(const LockProgram&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // The answer to one command ("" when none came within half a minute).
    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "";
        return answer();
    }
    // A command on one monitor ("short" does not wait).
    std::string lock(const std::string& command, const std::string& serial,
                     const std::string& product) {
        return ask(command + " " + serial + " " + product + (command == "short" ? " 0" : ""));
    }
    // Ends the program as one that exits with its locks not given back, or as one killed.
    void end(int signal = 0) {
        if (signal == 0)
            ask("exit");
        else
            ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string answer() {
        std::string text;
        for (char c = 0;;) {
            pollfd ready{from_, POLLIN, 0};
            if (::poll(&ready, 1, 30000) <= 0 || ::read(from_, &c, 1) != 1 || c == '\n')
                return text;
            text += c;
        }
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    bool ready_ = false;
};

// Why this process cannot start lock programs as the other user ("" when it can).
inline std::string WhyNoOtherUsersLockProgram() {
    if (::geteuid() != 0)
        return "starting a program as uid 65534 needs root";
    const pid_t child = fork();
    if (child == 0)
        _exit(BecomeOtherUser() && ::access(HG_OXLOCK_PROBE, X_OK) == 0 &&
                      ::access(HG_OXLOCK_PEER, X_OK) == 0
                  ? 0
                  : 1);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ""
                                                         : "uid 65534 cannot run the lock programs";
}

// Another program holding a monitor's short lock: the lock library's probe, root's, that takes
// the lock at once and gives it back, releases the library and exits when this object goes.
class ForeignLockHolder {
public:
    ForeignLockHolder(const std::string& serial, const std::string& product)
        : program_(false), serial_(serial), product_(product) {
        taken_ = program_.ready() && program_.lock("short", serial_, product_) == "0x0";
    }
    ~ForeignLockHolder() {
        if (!program_.ready())
            return;
        if (taken_)
            program_.lock("unshort", serial_, product_);
        program_.ask("release");  // the last user removes the lock's names and files
        program_.end();
    }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;
    bool taken() const { return taken_; }

private:
    LockProgram program_;
    std::string serial_;
    std::string product_;
    bool taken_ = false;
};

}  // namespace agent_test
