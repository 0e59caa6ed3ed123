// What the lock library's tests share: real processes that use the lock (the library driven by
// oxlock_probe, another program of the maker driven by oxlock_peer), a debugger's hold on such a
// process (stopped at its system calls, or instruction by instruction), and a private system
// root per test so that the lock files are the test's own.
#pragma once

#include <oxlock.h>

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

#include <hg/testing/HangGuard.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <semaphore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oxlock_testing {

namespace fs = std::filesystem;

// The user that tests take for "another user" of the host.
inline constexpr uid_t kOtherUser = 65534;

inline constexpr char kShortBusy[] = "0x8000000f";
inline constexpr char kLongBusy[] = "0x8000000e";
// What a probe answers for a call that failed (-1), or a command it could not do.
inline constexpr char kFailed[] = "0x80000000";

// The number a probe answered in hex ("0x1f2e"); -1 for another answer.
inline long HexNumber(const std::string& answer) {
    return answer.rfind("0x", 0) == 0 && answer != kFailed
               ? std::strtol(answer.c_str() + 2, nullptr, 16)
               : -1;
}

// Why this process cannot start programs as the other user ("" when it can): that needs root,
// and the user must reach the probe and the test's folder.
inline std::string WhyNoOtherUser(const fs::path& folder) {
    if (geteuid() != 0)
        return "starting a process as uid 65534 needs root";
    const pid_t child = fork();
    if (child == 0) {
        const bool ok = setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0 &&
                        access(OXLOCK_PROBE, X_OK) == 0 && access(folder.c_str(), X_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? ""
               : "uid 65534 cannot run the probe in " + folder.string();
}

// The system call the process (its main thread) is in, as /proc shows it; -1 when it is in none
// ("running") or cannot be read.
inline long SystemCallOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    return in >> call ? call : -1;
}

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

// Whether the process sleeps in a call that waits for a lock (a futex: a semaphore, the
// library's futex_waitv or a program's sem_wait; semop; a file lock), as /proc shows the call of
// a process that sleeps in one ("running" otherwise).
inline bool SleepsInLockCall(pid_t pid) {
    const long call = SystemCallOf(pid);
    return call == SYS_futex || call == SYS_futex_waitv || call == SYS_semop ||
           call == SYS_semtimedop || call == SYS_fcntl;
}

// The threads of the process, as /proc lists them (a leader that ended while others go on is
// still listed).
inline std::vector<pid_t> ThreadsOf(pid_t pid) {
    std::vector<pid_t> threads;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        if (tid > 0)
            threads.push_back(tid);
    }
    return threads;
}

// The one thread of the process beside its leader (that of a probe whose commands a thread of
// its own serves: "leader-exit", "apart"); -1 when there is not exactly one.
inline pid_t ThreadBesideLeader(pid_t pid) {
    pid_t found = -1;
    for (const pid_t tid : ThreadsOf(pid)) {
        if (tid == pid)
            continue;
        if (found != -1)
            return -1;
        found = tid;
    }
    return found;
}

// Whether any thread of the process sleeps in a call that waits for a lock.
inline bool AnyThreadSleepsInLockCall(pid_t pid) {
    for (const pid_t tid : ThreadsOf(pid))
        if (SleepsInLockCall(tid))
            return true;
    return false;
}

// Whether the process sleeps in an open (one that waits for a lease on the file to end).
inline bool SleepsInOpen(pid_t pid) {
    const long call = SystemCallOf(pid);
    return call == SYS_openat || call == SYS_open;
}

// A mapping of the process, as /proc lists it (path "" for one of no file; a file whose name
// went away shows as "PATH (deleted)").
struct Mapping {
    unsigned long from = 0, to = 0;
    ino_t inode = 0;
    std::string path;
};

inline std::vector<Mapping> MappingsOf(pid_t pid) {
    std::vector<Mapping> mappings;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, mode, offset, device;
        unsigned long inode = 0;
        if (!(fields >> range >> mode >> offset >> device >> inode))
            continue;
        Mapping m;
        const size_t dash = range.find('-');
        m.from = std::stoul(range.substr(0, dash), nullptr, 16);
        m.to = std::stoul(range.substr(dash + 1), nullptr, 16);
        m.inode = static_cast<ino_t>(inode);
        std::getline(fields >> std::ws, m.path);
        mappings.push_back(std::move(m));
    }
    return mappings;
}

// The state letter /proc shows for the process (its leader thread), '?' when unreadable.
inline char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

// Reads bytes of the process's memory (what a call's argument points to): false when they
// cannot all be read.
inline bool ReadMemory(pid_t pid, unsigned long address, void* out, size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The write lock on one byte of the open file, for its open file description (as the library's
// users lock a users' file), not waited for: false when somebody else holds the byte.
inline bool WriteLockByte(int fd, off_t byte) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// The descriptors of the process, each with what it leads to, as /proc shows them.
inline std::map<int, std::string> DescriptorsOf(pid_t pid) {
    std::map<int, std::string> open;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        open[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), ec);
    return open;
}

// The numbers at which the process has the file open.
inline std::vector<int> DescriptorsOn(pid_t pid, const fs::path& file) {
    std::vector<int> numbers;
    for (const auto& [number, leadsTo] : DescriptorsOf(pid))
        if (leadsTo == file.string())
            numbers.push_back(number);
    return numbers;
}

// Whether the thread sleeps in the library's futex_waitv on a word shared between processes
// inside its process's mapping of the file, as /proc shows it.
inline bool SleepsOnFile(pid_t thread, const fs::path& file) {
    if (ProcessState(thread) != 'S')
        return false;
    std::ifstream call("/proc/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string waiters;
    if (!(call >> number >> waiters) || number != SYS_futex_waitv)
        return false;
    struct futex_waitv waiter {};
    if (!ReadMemory(thread, std::stoul(waiters, nullptr, 16), &waiter, sizeof waiter) ||
        (waiter.flags & FUTEX_PRIVATE_FLAG) != 0)
        return false;
    for (const Mapping& m : MappingsOf(thread))
        if (waiter.uaddr >= m.from && waiter.uaddr < m.to &&
            (m.path == file.string() || m.path == file.string() + " (deleted)"))
            return true;
    return false;
}

// The process group of every process that this test's process starts, and of their children: its
// first member watches the test's process and, once that has ended however it ended (a time-out's
// kill included), kills the whole group, itself with it. A child that a probe made outlives its
// probe (tests kill a parent and go on with its child), so its parent's end cannot end it; the
// test's end does. -1 when no watcher could be had (the processes then end with their parent
// alone).
inline pid_t ProcessesOfThisTest() {
    static pid_t owner = 0;
    static pid_t group = -1;
    if (owner == getpid())
        return group;
    owner = getpid();
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, owner, 0));
    const pid_t watcher = ended < 0 ? -1 : fork();
    if (watcher == 0) {
        setpgid(0, 0);
        // Nothing of the test's kept open here: a description it shares (a lock on a file, the end
        // of a pipe that another process reads to its end) would outlive the test.
        if (ended != 3 && dup2(ended, 3) != 3)
            _exit(1);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (const int standard : {0, 1, 2})
            if (null != standard)
                dup2(null, standard);
        syscall(SYS_close_range, 4u, ~0u, 0u);
        pollfd gone{3, POLLIN, 0};
        while (poll(&gone, 1, -1) < 0 && errno == EINTR) {
        }
        kill(0, SIGKILL);
        _exit(0);
    }
    if (ended >= 0)
        close(ended);
    if (watcher > 0 && setpgid(watcher, watcher) != 0 && errno != EACCES)
        kill(watcher, SIGKILL);
    group = watcher > 0 ? watcher : -1;
    return group;
}

// One lock-using process, driven line by line over pipes; of the given user when one is
// given.
class Probe {
public:
    explicit Probe(uid_t user = static_cast<uid_t>(-1)) : Probe(user, OXLOCK_PROBE, nullptr) {}
    // Started after `prepare` ran in the new process, before it changes user and runs the probe
    // (a namespace of its own, a /proc of another kind).
    using Prepare = std::function<void()>;
    Probe(uid_t user, Prepare prepare)
        : Probe(user, OXLOCK_PROBE, nullptr, -1, false, std::move(prepare)) {}
    // With a second channel to a thread of its own beside the one that runs the library
    // (oxlock_probe.cpp: "side"), which acts while the first waits in a lock.
    struct WithSide {};
    Probe(WithSide, uid_t user = static_cast<uid_t>(-1), Prepare prepare = {})
        : Probe(user, OXLOCK_PROBE, "side", -1, true, std::move(prepare)) {}
    ~Probe() {
        // One that sleeps in a lock call (in any thread) is ended at once: it would not read
        // "exit".
        if (pid_ > 0 && AnyThreadSleepsInLockCall(pid_))
            kill9();
        if (pid_ > 0) {
            send("exit");
            close(to_);
            close(from_);
            // A probe still blocked in a lock call is ended rather than waited for.
            int status = -1;
            hg::testing::EndsBeforeHang(pid_, &status);
        }
        for (const int fd : {sideTo_, sideFrom_})
            if (fd >= 0)
                close(fd);
    }

    // A probe that died (a crash a sanitizer reports) fails the case at its answer; its SIGPIPE
    // must not end the whole test program, which would skip the clean-up that removes the case's
    // System V sets (left on the host, they stand under the keys of later cases' files).
    void send(const std::string& line) {
        std::string l = line + "\n";
        sigset_t pipe, before;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &before);
        if (write(to_, l.data(), l.size()) < 0 && errno == EPIPE) {
            const timespec now{};
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    // The answer, or "" when none came within the time.
    std::string readLine(int timeoutMs) {
        std::string line;
        char c;
        while (true) {
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return "";
            if (read(from_, &c, 1) != 1)
                return line;
            if (c == '\n')
                return line;
            line += c;
        }
    }
    // The answer to a command, which must come: "" when the process hung.
    std::string call(const std::string& line) {
        send(line);
        return answer();
    }
    // The answer to a command sent before.
    std::string answer() {
        return readLine(
            static_cast<int>(std::chrono::milliseconds(hg::testing::kHangLimit).count()));
    }
    // Whether an answer is there to read now.
    bool answered() {
        pollfd p{from_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    // After a command that takes a lock: true once the process sleeps waiting for the lock,
    // false when it answered instead (or hung elsewhere).
    bool waitsForLock() { return waitsForLock(pid_); }
    // The same, for the thread of the process that serves its commands.
    bool waitsForLock(pid_t thread) {
        const auto until = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
        while (std::chrono::steady_clock::now() < until) {
            if (answered())
                return false;
            if (SleepsInLockCall(thread))
                return true;
            usleep(1000);
        }
        return false;
    }
    pid_t pid() const { return pid_; }
    void kill9() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(to_);
        close(from_);
        pid_ = -1;
    }
    // Sends the signal and waits for the process's end: its wait status, -1 when it did not
    // end.
    int endBy(int signal) {
        kill(pid_, signal);
        int status = -1;
        hg::testing::EndsBeforeHang(pid_, &status);
        close(to_);
        close(from_);
        pid_ = -1;
        return status;
    }
    // A command to the side thread, and its answer ("" when none came within the hang limit).
    std::string side(const std::string& line) { return sendSide(line) ? sideAnswer() : ""; }
    // The same in two halves: the command sent, and its answer read.
    bool sendSide(const std::string& line) {
        const std::string l = line + "\n";
        return write(sideTo_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }
    std::string sideAnswer() {
        std::string answer;
        char c;
        pollfd p{sideFrom_, POLLIN, 0};
        const int limit =
            static_cast<int>(std::chrono::milliseconds(hg::testing::kHangLimit).count());
        while (poll(&p, 1, limit) == 1 && read(sideFrom_, &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    }
    // Ends the probe without OXLRelease, as a program that exits with its locks held, and
    // waits for its end.
    void exitWithoutRelease() {
        send("exit");
        waitpid(pid_, nullptr, 0);
        close(to_);
        close(from_);
        pid_ = -1;
    }
    // Kills the probe and leaves it unreaped, a zombie, until reap().
    void kill9Unreaped() {
        kill(pid_, SIGKILL);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    void reap() {
        waitpid(pid_, nullptr, 0);
        close(to_);
        close(from_);
        pid_ = -1;
    }

protected:
    // Another program driven the same way, started with one argument (none when null) and,
    // when given, that file-creation mask.
    Probe(uid_t user, const char* program, const char* argument, int mask = -1, bool side = false,
          Prepare prepare = {}) {
        int in[2], out[2], sideIn[2] = {-1, -1}, sideOut[2] = {-1, -1};
        if (pipe(in) != 0 || pipe(out) != 0 || (side && (pipe(sideIn) != 0 || pipe(sideOut) != 0)))
            std::abort();
        const pid_t test = getpid();
        const pid_t group = ProcessesOfThisTest();
        pid_ = fork();
        if (pid_ == 0) {
            if (group > 0)
                setpgid(0, group);
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            if (side) {
                // The side channel at descriptors 3 and 4, where the probe looks for it.
                const int from = fcntl(sideIn[0], F_DUPFD_CLOEXEC, 10);
                const int to = fcntl(sideOut[1], F_DUPFD_CLOEXEC, 10);
                dup2(from, 3);
                dup2(to, 4);
            }
            if (mask >= 0)
                umask(static_cast<mode_t>(mask));
            if (prepare)
                prepare();
            if (user != static_cast<uid_t>(-1) && (setgid(user) != 0 || setuid(user) != 0))
                _exit(126);
            // Ends with the test's process: set after the change of user, which clears it, and
            // looked at against a test's process that ended before it was set. (A parent id of 0:
            // the first process of a pid namespace that `prepare` made, whose parent, out of its
            // sight, ends with the test's process in turn.)
            const pid_t parent = getppid();
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || (parent != test && parent != 0))
                _exit(125);
            execl(program, program, argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (side) {
            close(sideIn[0]);
            close(sideOut[1]);
            sideTo_ = sideIn[1];
            sideFrom_ = sideOut[0];
        }
        EXPECT_EQ(answer(), "ready");
    }
    // A process that serves commands on descriptors the test has already (a probe's child); a
    // child that was not made (no process id) sends nothing.
    Probe(pid_t pid, int to, int from) : pid_(pid), to_(to), from_(from) {
        if (pid_ > 0) {
            EXPECT_EQ(answer(), "ready");
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int sideTo_ = -1;
    int sideFrom_ = -1;
};

// Ends the probe's main thread while another goes on serving its commands ("leader-exit"), and
// waits until the main thread has ended: the thread that serves them, or -1.
inline pid_t EndMainThread(Probe& probe) {
    if (probe.call("leader-exit") != "0x0" ||
        !hg::testing::TrueBeforeHang([&] { return ProcessState(probe.pid()) == 'Z'; }))
        return -1;
    return ThreadBesideLeader(probe.pid());
}

// The numbers of an answer of several ("3400 12 0 0"), in order; none when it is empty (a
// process that hung answers "").
inline std::vector<long> Numbers(const std::string& answer) {
    std::istringstream in(answer);
    std::vector<long> numbers;
    for (long n = 0; in >> n;)
        numbers.push_back(n);
    return numbers;
}

// Asks again while the answer is the busy one, up to the hang limit: for a proof that may come
// an instant after the event that makes it. A holder that was killed and reaped can keep its
// mapping of the semaphore's file (and so the file open for writing) an instant longer, while
// another process reads its /proc entry: a request that does not wait is busy in that instant,
// the safe way. The answer that ended the asking.
inline std::string AnswerOnceProven(Probe& probe, const std::string& request,
                                    const std::string& busy = kShortBusy) {
    const auto until = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    for (;;) {
        const std::string answer = probe.call(request);
        if (answer != busy || std::chrono::steady_clock::now() >= until)
            return answer;
        usleep(1000);
    }
}

// Stops a child process of the test at each of its system calls in turn, as a debugger does, so
// that a test can act at any instant of a command (between any two of its system calls: every
// change the command makes to shared state happens in a system call or in one atomic
// instruction between two), or at each of its instructions. Attached while the process waits
// for its next command, or while it sleeps in a call (the attach stops it there, and the call
// goes on when it is let go, as after a stop of the whole process).
class Stepper {
public:
    explicit Stepper(pid_t pid) : pid_(pid) {
        attached_ =
            ptrace(PTRACE_SEIZE, pid, nullptr,
                   reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD))) == 0 &&
            ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 && waitForInterrupt();
    }
    ~Stepper() { detach(); }
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    bool attached() const { return attached_; }
    // Lets the process go on by itself.
    void detach() {
        if (attached_ && !ended_)
            ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
        ended_ = true;
    }
    // Runs the process to its next system call's entry or exit: false when it ended.
    bool step() { return resume(PTRACE_SYSCALL); }
    // The same in two halves: lets the process run on (false when it cannot), so that the test
    // acts meanwhile; then waits for that stop.
    bool go() { return let(PTRACE_SYSCALL) || end(); }
    bool stopped() { return awaitStop(PTRACE_SYSCALL); }
    // Runs one instruction of the process (a system call it makes runs whole): false when it
    // ended. No system call's entry or exit is told then.
    bool singleStep() {
        entry_ = exit_ = false;
        return resume(PTRACE_SINGLESTEP);
    }
    bool toEntryOf(long call) {
        return stepUntil([&] { return atEntryOf(call); }) && !atAnswer();
    }
    // Runs the process until it comes to the instruction at the address (a breakpoint, taken away
    // as it is reached): false when it ended, or came to the answer of its command, first. It then
    // stands at that instruction, which is as it was.
    bool runTo(unsigned long address) {
        void* at = reinterpret_cast<void*>(address);
        errno = 0;
        const long text = ptrace(PTRACE_PEEKTEXT, pid_, at, nullptr);
        if (errno != 0 ||
            ptrace(PTRACE_POKETEXT, pid_, at, reinterpret_cast<void*>((text & ~0xffL) | 0xcc)) != 0)
            return false;
        bool reached = false;
        while (!reached && let(PTRACE_SYSCALL)) {
            int status = 0;
            if (waitpid(pid_, &status, __WALL) != pid_ || !WIFSTOPPED(status)) {
                end();
                return false;
            }
            const int stop = WSTOPSIG(status);
            user_regs_struct regs{};
            if (stop == SIGTRAP && (status >> 16) == 0 && registers(&regs) &&
                regs.rip == address + 1) {
                regs.rip = address;
                reached = ptrace(PTRACE_SETREGS, pid_, nullptr, &regs) == 0;
                if (!reached)
                    break;
            } else if (stop == (SIGTRAP | 0x80)) {
                struct __ptrace_syscall_info info {};
                if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info),
                           &info) > 0 &&
                    info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write &&
                    info.entry.args[0] == 1)
                    break;
            } else if ((status >> 16) != PTRACE_EVENT_STOP) {
                signal_ = stop;
            }
        }
        ptrace(PTRACE_POKETEXT, pid_, at, reinterpret_cast<void*>(text));
        return reached;
    }
    // Runs the process by system calls until the condition holds at a stop: true then, false
    // when it ended or came to the answer of its command first.
    template <typename Condition>
    bool stepUntil(Condition condition) {
        while (step()) {
            if (condition())
                return true;
            if (atAnswer())
                return false;
        }
        return false;
    }
    bool atEntryOf(long call) const { return entry_ && call_ == call; }
    bool atExitOf(long call) const { return exit_ && call_ == call; }
    bool atEntry() const { return entry_; }
    bool atExit() const { return exit_; }
    long call() const { return call_; }
    // The call's arguments (at its entry and its exit) and its result (at its exit: -errno on
    // failure).
    long argument(int n) const { return static_cast<long>(arguments_[n]); }
    long result() const { return result_; }
    // Whether the process stands at the write of a command's answer (to its standard output):
    // the command is over.
    bool atAnswer() const { return entry_ && call_ == SYS_write && argument(0) == 1; }
    // The process's registers where it stands.
    bool registers(user_regs_struct* regs) const {
        return ptrace(PTRACE_GETREGS, pid_, nullptr, regs) == 0;
    }
    // Whether the next instruction is a system call (single-stepping), and which.
    bool beforeSystemCall(long* call) const {
        user_regs_struct regs{};
        if (!registers(&regs))
            return false;
        errno = 0;
        const long text = ptrace(PTRACE_PEEKTEXT, pid_, reinterpret_cast<void*>(regs.rip), nullptr);
        // "syscall": 0f 05.
        if (errno != 0 || (text & 0xffff) != 0x050f)
            return false;
        *call = static_cast<long>(regs.rax);
        return true;
    }
    // Whether the process was stopped in a call that sleeps until something happens (a futex
    // wait, a lock of a file's range that waits, a System V wait, a sleep): what a signal that
    // comes now interrupts. Right after the attach, where the attach found it.
    bool stoppedInWait() const {
        user_regs_struct regs{};
        if (!registers(&regs))
            return false;
        // The call, interrupted by the stop, is to be restarted (-ERESTARTSYS,
        // -ERESTARTNOINTR, -ERESTARTNOHAND, -ERESTART_RESTARTBLOCK).
        const long error = -static_cast<long>(regs.rax);
        if (error != 512 && error != 513 && error != 514 && error != 516)
            return false;
        const long call = static_cast<long>(regs.orig_rax);
        return call == SYS_futex || call == SYS_futex_waitv || call == SYS_fcntl ||
               call == SYS_semop || call == SYS_semtimedop || call == SYS_nanosleep ||
               call == SYS_clock_nanosleep || call == SYS_restart_syscall;
    }
    // At the entry of the library's sleep (futex_waitv, or the futex call where that is
    // missing): takes its time-out away, so that only a wake ends it. The test's hold on the
    // look-again, where a test needs the futex's queue to stand as it made it (a sleep that timed
    // out would queue again, last).
    bool dropTimeOut() {
        user_regs_struct regs{};
        if (!entry_ || (call_ != SYS_futex_waitv && call_ != SYS_futex) || !registers(&regs))
            return false;
        regs.r10 = 0;
        return ptrace(PTRACE_SETREGS, pid_, nullptr, &regs) == 0;
    }
    // Whether the wait the stop found the process in is one on a futex private to the process
    // (a lock between its threads), not one on a word shared between processes.
    bool stoppedOnPrivateFutex() const {
        user_regs_struct regs{};
        return registers(&regs) && static_cast<long>(regs.orig_rax) == SYS_futex &&
               (regs.rsi & FUTEX_PRIVATE_FLAG) != 0;
    }
    // Bytes of the process's memory (what a call's argument points to): false when they cannot
    // all be read.
    bool read(long address, void* out, size_t size) const {
        return ReadMemory(pid_, static_cast<unsigned long>(address), out, size);
    }
    // A text in the process's memory (a path it passes to a call).
    std::string text(long address) const {
        std::string out;
        char buffer[256];
        for (;;) {
            iovec local{buffer, sizeof buffer};
            iovec remote{reinterpret_cast<void*>(address + static_cast<long>(out.size())),
                         sizeof buffer};
            const ssize_t n = process_vm_readv(pid_, &local, 1, &remote, 1, 0);
            if (n <= 0)
                return out;
            const size_t end = strnlen(buffer, static_cast<size_t>(n));
            out.append(buffer, end);
            if (end < static_cast<size_t>(n) || out.size() > 4096)
                return out;
        }
    }
    // Kills the process where it stands and reaps it.
    void kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, __WALL);
        ended_ = true;
    }

private:
    bool waitForInterrupt() {
        int status = 0;
        return waitpid(pid_, &status, __WALL) == pid_ && WIFSTOPPED(status);
    }
    // Lets the process run on, with the signal its last stop held back: false when it cannot.
    bool let(int how) {
        if (ptrace(static_cast<__ptrace_request>(how), pid_, nullptr,
                   reinterpret_cast<void*>(static_cast<long>(signal_))) != 0)
            return false;
        signal_ = 0;
        return true;
    }
    bool resume(int how) { return let(how) ? awaitStop(how) : end(); }
    // Waits for the stop that the process was let run to: a system call's entry or exit, or an
    // instruction stepped. Other stops (a signal, a stop of the whole group) are passed on.
    bool awaitStop(int how) {
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, __WALL) != pid_ || WIFEXITED(status) || WIFSIGNALED(status))
                return end();
            const int stop = WSTOPSIG(status);
            if (stop == (SIGTRAP | 0x80)) {
                struct __ptrace_syscall_info info {};
                if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info),
                           &info) <= 0)
                    return end();
                entry_ = info.op == PTRACE_SYSCALL_INFO_ENTRY;
                exit_ = info.op == PTRACE_SYSCALL_INFO_EXIT;
                if (entry_) {
                    call_ = static_cast<long>(info.entry.nr);
                    std::copy(std::begin(info.entry.args), std::end(info.entry.args),
                              std::begin(arguments_));
                }
                if (exit_)
                    result_ = static_cast<long>(info.exit.rval);
                return true;
            }
            if (how == PTRACE_SINGLESTEP && stop == SIGTRAP && (status >> 16) == 0)
                return true;
            // A stop of the whole group, or a signal for the process, which it gets as it
            // resumes.
            if ((status >> 16) != PTRACE_EVENT_STOP)
                signal_ = stop;
            if (!let(how))
                return end();
        }
    }
    bool end() {
        ended_ = true;
        return false;
    }

    pid_t pid_;
    bool attached_ = false;
    bool ended_ = false;
    bool entry_ = false;
    bool exit_ = false;
    long call_ = -1;
    unsigned long long arguments_[6] = {};
    long result_ = 0;
    int signal_ = 0;
};

// A child that a probe made ("fork" or "clone") and that the test drives through named pipes in
// a folder of the test's. The probe, its parent, does not reap it.
class ChildProbe : public Probe {
public:
    // Made by the parent's thread that reads its commands, or (bySide) by its side thread.
    ChildProbe(Probe& parent, const std::string& how, const fs::path& folder, bool bySide = false)
        : ChildProbe(Spawn(parent, how, folder, bySide)) {}
    // A child whose making the test holds: its pipes made first (MakePipes), the command sent to
    // the parent by the test, and the child taken from the parent's answer.
    struct Pipes {
        int to, from;
    };
    static Pipes MakePipes(const fs::path& folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
        for (const char* name : {"in", "out"}) {
            mkfifo((folder / name).c_str(), 0666);
            chmod((folder / name).c_str(), 0666);
        }
        return Pipes{open((folder / "in").c_str(), O_RDWR | O_CLOEXEC),
                     open((folder / "out").c_str(), O_RDWR | O_CLOEXEC)};
    }
    ChildProbe(pid_t pid, const Pipes& pipes) : Probe(pid, pipes.to, pipes.from) {}
    // Ends the child as "exit" does and waits until it has ended (its descriptors closed).
    bool exitAndWait() {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid(), 0));
        send("exit");
        pollfd ended{fd, POLLIN, 0};
        const bool done =
            fd >= 0 &&
            poll(&ended, 1,
                 static_cast<int>(std::chrono::milliseconds(hg::testing::kHangLimit).count())) == 1;
        if (fd >= 0)
            close(fd);
        return done;
    }

private:
    struct Spawned {
        pid_t pid;
        int to, from;
    };
    explicit ChildProbe(const Spawned& s) : Probe(s.pid, s.to, s.from) {}
    // The pipes are made open to all (the parent may run as another user) and opened for
    // reading and writing here, which waits for no other end.
    static Spawned Spawn(Probe& parent, const std::string& how, const fs::path& folder,
                         bool bySide) {
        const Pipes pipes = MakePipes(folder);
        const std::string command = how + " " + folder.string();
        const std::string answer = bySide ? parent.side(command) : parent.call(command);
        const long pid = HexNumber(answer);
        return {static_cast<pid_t>(pid), pipes.to, pipes.from};
    }
};

// The lock library loaded at run time by a program that unloads it again (oxlock_loader).
class Loader : public Probe {
public:
    explicit Loader(uid_t user = static_cast<uid_t>(-1))
        : Probe(user, OXLOCK_LOADER, OXLOCK_LIBRARY) {}
};

// Runs the command in the process stopped at each of its system calls' entries and exits, where
// `each` looks at the stepper, until the command answers: its answer ("" when the process could
// not be stepped).
template <typename Each>
std::string StepThrough(Probe& process, const std::string& command, Each each) {
    Stepper stepper(process.pid());
    if (!stepper.attached())
        return "";
    process.send(command);
    while (stepper.step() && !stepper.atAnswer())
        each(static_cast<const Stepper&>(stepper));
    stepper.detach();
    return process.answer();
}

// Holds the thread's sleep in a lock request (the one it sleeps in, or its next) from looking
// again: only a wake ends it (Stepper::dropTimeOut). False when the thread came to no sleep.
inline bool SleepsUntilWoken(pid_t thread) {
    Stepper stepper(thread);
    return stepper.attached() && stepper.toEntryOf(SYS_futex_waitv) && stepper.dropTimeOut();
}

// The maker's other program that locks as the library's interface documents it, without the
// library (oxlock_peer.cpp): the System V semaphore through the key file, then the POSIX
// semaphore; or, as "posix-only", the POSIX semaphore alone. It makes files with the modes the
// interface names (0777, meant for every user), so it runs with the file-creation mask 0.
class Peer : public Probe {
public:
    Peer(uid_t user, bool posixOnly)
        : Probe(user, OXLOCK_PEER, posixOnly ? "posix-only" : nullptr, 0) {}
};

// Each process's "init" answered 0x0 (OXLInit); otherwise which one did not, and its answer.
inline ::testing::AssertionResult AllInitialized(std::initializer_list<Probe*> probes) {
    int index = 0;
    for (Probe* p : probes) {
        const std::string answer = p->call("init");
        if (answer != "0x0")
            return ::testing::AssertionFailure() << "process " << index << " (pid " << p->pid()
                                                 << ") answered \"" << answer << "\" to init";
        ++index;
    }
    return ::testing::AssertionSuccess();
}

class OxLock : public ::testing::Test {
protected:
    void SetUp() override {
        // Unique per test run: POSIX semaphore names are global to the host, and process ids
        // come back, also those of runs that left names behind.
        const unsigned nonce = std::random_device()();
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", nonce);
        serial_ = "S" + std::to_string(getpid()) + "x" + std::to_string(counter_++) + tag;
        // System V keys are made of the key file's device and inode: on a file system of its
        // own (when there is one) the key files do not collide with the sets that lock users
        // elsewhere on the host left behind under keys of files that are gone.
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        // A case of a table of cases is named "<test>/<case>": one folder all the same.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        root_ = base / ("oxlock-" + serial_ + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "var/lock");
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HG_SYSTEM_ROOT");
        // Leave no system semaphore behind, also where a test killed a holder: the sets
        // named by the remaining key files, the POSIX names of this test's monitors and the
        // library's users' files beside them (whatever stands there: a test may plant a folder).
        removeSets();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
            const std::string name = entry.path().filename().string();
            if ((name.rfind("sem.com.qora.lock.", 0) == 0 ||
                 name.rfind("oxlock.com.qora.lock.", 0) == 0) &&
                name.find("." + serial_) != std::string::npos)
                fs::remove_all(entry.path(), ec);
        }
        fs::remove_all(root_);
    }

    // Removes the System V sets that the key files in the lock folder name.
    void removeSets() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / "var/lock/QORA", ec)) {
            const int id = semget(ftok(entry.path().c_str(), 0), 1, 0);
            if (id != -1)
                semctl(id, 0, IPC_RMID);
        }
    }

    fs::path keyFile(const std::string& kind, const std::string& product = "EV2760") const {
        return root_ / "var/lock/QORA" / ("QORA." + serial_ + "." + product + "." + kind);
    }
    std::string fileText(const fs::path& p) const {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool posixSemaphoreExists(const std::string& kind, const std::string& product = "EV2760") {
        return fs::exists(semaphoreFile(kind, product));
    }
    fs::path semaphoreFile(const std::string& kind, const std::string& product = "EV2760",
                           const std::string& serial = "") const {
        return "/dev/shm/sem.com.qora.lock." + product + "." + (serial.empty() ? serial_ : serial) +
               "." + kind + hgsys::systemNameSuffix();
    }
    fs::path usersFile(const std::string& kind, const std::string& product = "EV2760") const {
        return "/dev/shm/oxlock.com.qora.lock." + product + "." + serial_ + "." + kind +
               hgsys::systemNameSuffix();
    }
    std::string semaphoreName(const std::string& kind, const std::string& product,
                              const std::string& serial = "") const {
        return "/com.qora.lock." + product + "." + (serial.empty() ? serial_ : serial) + "." +
               kind + hgsys::systemNameSuffix();
    }
    // Makes the lock's POSIX semaphore before anybody uses it, open to all and holding the
    // value, as a program that does not lock could.
    bool plantSemaphore(const std::string& kind, const std::string& product, unsigned value) const {
        sem_t* sem = sem_open(semaphoreName(kind, product).c_str(), O_CREAT | O_EXCL, 0666, value);
        if (sem == SEM_FAILED)
            return false;
        sem_close(sem);
        return chmod(semaphoreFile(kind, product).c_str(), 0666) == 0;
    }
    // The lock's POSIX semaphore as another program opens it (sem_open), or none when there is
    // none or nothing that holds a whole semaphore (which would kill the caller at its first
    // touch).
    sem_t* openSemaphore(const std::string& kind, const std::string& product,
                         const std::string& serial = "") const {
        const std::string name = semaphoreName(kind, product, serial);
        struct stat st {};
        if (lstat(semaphoreFile(kind, product, serial).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size < hgsys::kSemaphoreSize)
            return nullptr;
        sem_t* sem = sem_open(name.c_str(), 0);
        return sem == SEM_FAILED ? nullptr : sem;
    }
    // Gives the semaphore back as another program would (sem_post).
    bool postSemaphore(const std::string& kind, const std::string& product) const {
        sem_t* sem = openSemaphore(kind, product);
        const bool posted = sem && sem_post(sem) == 0;
        if (sem)
            sem_close(sem);
        return posted;
    }
    // The value of the lock's POSIX semaphore as another program finds it, -1 when there is
    // none (or nothing that holds a whole semaphore).
    int semaphoreValue(const std::string& kind, const std::string& product = "EV2760",
                       const std::string& serial = "") const {
        sem_t* sem = openSemaphore(kind, product, serial);
        if (!sem)
            return -1;
        int value = -1;
        sem_getvalue(sem, &value);
        sem_close(sem);
        return value;
    }
    // The word that makes the C library's futex calls shared (bytes 8-11 of the sem_t): whether
    // it holds what sem_init writes for a semaphore shared between processes; and spoiled.
    bool sharedWordRight(const std::string& product, const std::string& kind = "Short") const {
        uint32_t have = 1;
        const int fd = open(semaphoreFile(kind, product).c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = fd >= 0 && pread(fd, &have, sizeof have, 8) == sizeof have;
        if (fd >= 0)
            close(fd);
        return read && have == SharedWord();
    }
    // What sem_init writes to bytes 8-11 of a semaphore shared between processes.
    static uint32_t SharedWord() {
        sem_t fresh;
        std::memset(&fresh, 0, sizeof fresh);
        sem_init(&fresh, 1, 1);
        uint32_t want = 0;
        std::memcpy(&want, reinterpret_cast<const char*>(&fresh) + 8, sizeof want);
        return want;
    }
    // The first 16 bytes of a semaphore's file as they stand, read without mapping or writing
    // it (which would change who has it open): the value, the number of sleeping waiters, the
    // shared word and the library's mark. read is false when the file is missing or shorter.
    struct Head {
        bool read = false;
        off_t size = -1;  // the file's size, -1 when it is missing
        uint32_t value = 0, waiters = 0, shared = 0, mark = 0;
    };
    static Head HeadOf(const fs::path& file) {
        Head head;
        uint32_t words[4] = {};
        const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0)
            head.size = st.st_size;
        head.read = fd >= 0 && pread(fd, words, sizeof words, 0) == sizeof words;
        if (fd >= 0)
            close(fd);
        head.value = words[0];
        head.waiters = words[1];
        head.shared = words[2];
        head.mark = words[3];
        return head;
    }
    Head semaphoreHead(const std::string& kind, const std::string& product = "EV2760") const {
        return HeadOf(semaphoreFile(kind, product));
    }
    // Waits until no process has the file open for writing (or mapped so), as the kernel shows
    // it to a read lease: a process that was killed and reaped can keep its mapping an instant
    // longer (while another process reads its /proc entry). False when that never came within
    // the hang limit.
    static bool NobodyWritesBeforeHang(const fs::path& file) {
        const auto until = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
        while (std::chrono::steady_clock::now() < until) {
            const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return false;
            // A writer that opens it meanwhile tells this process by SIGURG, ignored (the
            // default, SIGIO, would end it).
            const bool granted =
                fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
            if (granted)
                fcntl(fd, F_SETLEASE, F_UNLCK);
            close(fd);
            if (granted)
                return true;
            usleep(1000);
        }
        return false;
    }
    bool spoilSharedWord(const std::string& product) const {
        const uint32_t none = 0;
        const int fd = open(semaphoreFile("Short", product).c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && pwrite(fd, &none, sizeof none, 8) == sizeof none;
        if (fd >= 0)
            close(fd);
        return written;
    }
    // The users' file of that lock made as the library makes it (root's, 8 bytes, mode 0666), with
    // a second link beside it: a file whose verdict turns on fs.protected_hardlinks, which a
    // request then reads.
    bool usersFileWithASecondLink(const std::string& kind, const std::string& product) const {
        const fs::path users = usersFile(kind, product);
        const int fd = open(users.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool made = fd >= 0 && ftruncate(fd, hgsys::kUsersFileSize) == 0 &&
                          fchmod(fd, 0666) == 0;
        if (fd >= 0)
            close(fd);
        return made && link(users.c_str(), (users.string() + ".second").c_str()) == 0;
    }
    std::string args(const std::string& product = "EV2760") const {
        return " " + serial_ + " " + product;
    }

    fs::path root_;
    std::string serial_;
    static inline int counter_ = 0;
};

}  // namespace oxlock_testing
