// What the agent's common short take and give-back costs: OXLShortProcLock("Huegate", serial,
// product, 0) then OXLShortProcUnlock, with no other program and nothing planted, once the first
// request made the lock's files (the lock folder is there, as /var/lock is on a host).
//
// BM_ShortTakeAndRelease: one iteration is one pair; items_per_second is the pairs a second.
// The counter syscalls_per_pair is counted in a child process that makes the same pairs under
// ptrace (system-call entries between two markers, divided by the pairs); the label lists them
// by name, the most frequent first.
//
// Run as root or any user: <build>/bin/oxlock_short_bench (the lock files go to a temporary
// folder named by HG_SYSTEM_ROOT; the POSIX semaphores to /dev/shm, removed at the end).
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BenchLock.h"

namespace {

constexpr char kApp[] = "Huegate";
constexpr char kProduct[] = "BENCH";

// Pairs counted under ptrace: enough for a steady figure, few enough for its slowness.
constexpr int kCountedPairs = 200;

// The call between the counted pairs and the rest, which the library never makes.
constexpr long kMarker = SYS_getppid;

bool TakeAndRelease(const char* serial) {
    return OXLShortProcLock(kApp, serial, kProduct, 0) == 0 &&
           OXLShortProcUnlock(kApp, serial, kProduct) == 0;
}

std::string CallName(long number) {
    static const std::map<long, const char*> names = {
        {SYS_read, "read"},
        {SYS_write, "write"},
        {SYS_open, "open"},
        {SYS_close, "close"},
        {SYS_stat, "stat"},
        {SYS_fstat, "fstat"},
        {SYS_lstat, "lstat"},
        {SYS_lseek, "lseek"},
        {SYS_mmap, "mmap"},
        {SYS_munmap, "munmap"},
        {SYS_rt_sigaction, "rt_sigaction"},
        {SYS_rt_sigprocmask, "rt_sigprocmask"},
        {SYS_pread64, "pread64"},
        {SYS_pwrite64, "pwrite64"},
        {SYS_nanosleep, "nanosleep"},
        {SYS_getpid, "getpid"},
        {SYS_semget, "semget"},
        {SYS_semop, "semop"},
        {SYS_semctl, "semctl"},
        {SYS_semtimedop, "semtimedop"},
        {SYS_fcntl, "fcntl"},
        {SYS_flock, "flock"},
        {SYS_ftruncate, "ftruncate"},
        {SYS_rename, "rename"},
        {SYS_mkdir, "mkdir"},
        {SYS_unlink, "unlink"},
        {SYS_fchmod, "fchmod"},
        {SYS_fchown, "fchown"},
        {SYS_umask, "umask"},
        {SYS_getuid, "getuid"},
        {SYS_geteuid, "geteuid"},
        {SYS_futex, "futex"},
        {SYS_clock_gettime, "clock_gettime"},
        {SYS_openat, "openat"},
        {SYS_mkdirat, "mkdirat"},
        {SYS_newfstatat, "newfstatat"},
        {SYS_unlinkat, "unlinkat"},
        {SYS_renameat2, "renameat2"},
        {SYS_statx, "statx"},
        {SYS_getrandom, "getrandom"},
        {SYS_brk, "brk"},
        {SYS_madvise, "madvise"},
    };
    const auto it = names.find(number);
    return it != names.end() ? it->second : "#" + std::to_string(number);
}

struct CallCount {
    bool counted = false;
    std::map<long, long> calls;  // system-call number -> entries in the counted pairs
    long total = 0;
};

// Runs the pairs in a child that stops for this process to trace it: its first request makes
// the files, then the pairs between the two markers are counted.
CallCount CountSystemCalls(const char* serial) {
    CallCount count;
    const pid_t child = fork();
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(1);
        raise(SIGSTOP);
        bool done = OXLInit() == 0 && TakeAndRelease(serial);
        syscall(kMarker);
        for (int i = 0; i < kCountedPairs && done; ++i)
            done = TakeAndRelease(serial);
        syscall(kMarker);
        OXLRelease();
        _exit(done ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return count;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int markers = 0;
    int signal = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0)
            break;
        signal = 0;
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const long number = static_cast<long>(info.entry.nr);
        if (number == kMarker)
            ++markers;
        else if (markers == 1)
            ++count.calls[number];
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    count.counted = markers == 2 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (const auto& call : count.calls)
        count.total += call.second;
    return count;
}

std::string Label(const CallCount& count) {
    std::vector<std::pair<long, long>> calls(count.calls.begin(), count.calls.end());
    std::stable_sort(calls.begin(), calls.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string label;
    for (const auto& call : calls) {
        if (!label.empty())
            label += " ";
        char share[32];
        std::snprintf(share, sizeof share, "=%g", static_cast<double>(call.second) / kCountedPairs);
        label += CallName(call.first) + share;
    }
    return label;
}

void BM_ShortTakeAndRelease(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("T", true);
    const char* serial = root.serial().c_str();
    // Counted first, while this process holds no lock object a child would share.
    const CallCount count = CountSystemCalls(serial);
    if (!count.counted) {
        state.SkipWithError("the pairs could not be counted under ptrace");
        return;
    }
    OXLInit();
    if (!TakeAndRelease(serial)) {
        state.SkipWithError("the library could not take the lock");
        OXLRelease();
        return;
    }
    for (auto _ : state) {
        if (!TakeAndRelease(serial)) {
            state.SkipWithError("the library could not take the lock");
            break;
        }
    }
    OXLRelease();
    state.SetItemsProcessed(state.iterations());
    state.counters["syscalls_per_pair"] = static_cast<double>(count.total) / kCountedPairs;
    state.SetLabel(Label(count));
}

}  // namespace

BENCHMARK(BM_ShortTakeAndRelease)->Unit(benchmark::kMicrosecond);
