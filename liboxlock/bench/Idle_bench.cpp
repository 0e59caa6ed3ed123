// What a wait costs while nothing happens, and what it leaves in the process afterwards.
//
// BM_IdleWait: this process holds the short lock as a program of the POSIX semaphore alone does;
// a library user (a child process) waits for it in OXLShortProcLock with wait, and a program (a
// second child) sleeps in sem_wait on the same semaphore. Each iteration is one second of that
// (manual time): the counters are the waiter's wake-ups a second (voluntary context switches of
// all its threads), its CPU time in milliseconds a second, and the sleeping program's wake-ups a
// second. Nobody posts meanwhile: every wake-up is the library's own (its look-again).
//
// BM_ForkAroundAWait: a child process of the library forks and reaps children that end at once,
// before it ever waited and then after a wait that slept (and took the lock): the time of one
// fork and reap, before and after (microseconds), and their ratio. A library that kept a thread
// or an allocation of a wait's makes every later fork of the process dearer.
//
// Run as root or any user: <build>/bin/oxlock_idle_bench (the lock files go to a temporary folder
// named by HG_SYSTEM_ROOT; the POSIX semaphores to /dev/shm, removed at the end).
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchLock.h"

namespace {

using oxlock_bench::Now;

using oxlock_bench::kApp;
constexpr char kProduct[] = "IDLE";

// A number of /proc/<pid>/task/*/status ("voluntary_ctxt_switches:") summed over the threads,
// or of /proc/<pid>/stat's fields utime+stime (clock ticks) of the process.
long ContextSwitches(pid_t pid) {
    namespace fs = std::filesystem;
    long total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string key;
        while (in >> key) {
            if (key == "voluntary_ctxt_switches:") {
                long n = 0;
                in >> n;
                total += n;
            }
        }
    }
    return total;
}

long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::string field;
    long utime = 0, stime = 0;
    std::istringstream rest(text.substr(end + 2));
    // Fields after the name: state (3) ... utime (14), stime (15).
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14)
            utime = std::stol(field);
        if (n == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// A child that runs body and then waits to be killed.
template <typename Body>
pid_t Child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        for (;;)
            pause();
    }
    return pid;
}

void End(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Whether the process sleeps (its main thread in state S) now.
bool Sleeps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

void BM_IdleWait(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("I", true);
    const std::string serial = root.serial();
    oxlock_bench::DocumentedLock holder(serial, kProduct, "Short", true);
    if (!holder.usable() || holder.Take(false) != 0) {
        state.SkipWithError("cannot hold the short lock");
        return;
    }
    const pid_t waiter = Child([&] {
        OXLInit();
        OXLShortProcLock(kApp, serial.c_str(), kProduct, 1);
    });
    const pid_t program = Child([&] {
        oxlock_bench::DocumentedLock lock(serial, kProduct, "Short", true);
        lock.Take(true);
    });
    // Both asleep before the measurement.
    const int64_t until = Now() + int64_t{10} * 1000000000;
    while (Now() < until && !(Sleeps(waiter) && Sleeps(program)))
        usleep(1000);
    usleep(300000);
    const long tick = sysconf(_SC_CLK_TCK);
    double waiterWakes = 0, waiterCpu = 0, programWakes = 0, seconds = 0;
    for (auto _ : state) {
        const long w0 = ContextSwitches(waiter), c0 = CpuTicks(waiter), p0 = ContextSwitches(program);
        const int64_t start = Now();
        usleep(1000000);
        const double elapsed = static_cast<double>(Now() - start) / 1e9;
        waiterWakes += static_cast<double>(ContextSwitches(waiter) - w0);
        waiterCpu += static_cast<double>(CpuTicks(waiter) - c0) * 1000.0 / static_cast<double>(tick);
        programWakes += static_cast<double>(ContextSwitches(program) - p0);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    End(waiter);
    End(program);
    holder.GiveBack();
    if (seconds > 0) {
        state.counters["waiter_wakeups_per_s"] = waiterWakes / seconds;
        state.counters["waiter_cpu_ms_per_s"] = waiterCpu / seconds;
        state.counters["program_wakeups_per_s"] = programWakes / seconds;
    }
}

// The time of one fork and reap of a child that ends at once, in microseconds.
double ForkMicroseconds(int forks) {
    const int64_t start = Now();
    for (int n = 0; n < forks; ++n) {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
    }
    return static_cast<double>(Now() - start) / 1e3 / forks;
}

struct ForkFigures {
    std::atomic<int> asking;
    std::atomic<int> done;
    double before;
    double after;
};

void BM_ForkAroundAWait(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("F", true);
    const std::string serial = root.serial();
    auto* figures = static_cast<ForkFigures*>(mmap(nullptr, sizeof(ForkFigures),
                                                   PROT_READ | PROT_WRITE,
                                                   MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (figures == MAP_FAILED) {
        state.SkipWithError("no shared memory");
        return;
    }
    constexpr int kForks = 100;
    double before = 0, after = 0;
    int runs = 0;
    for (auto _ : state) {
        oxlock_bench::DocumentedLock holder(serial, kProduct, "Short", true);
        if (!holder.usable() || holder.Take(false) != 0) {
            state.SkipWithError("cannot hold the short lock");
            break;
        }
        figures->asking.store(0);
        figures->done.store(0);
        const int64_t start = Now();
        const pid_t subject = fork();
        if (subject == 0) {
            OXLInit();
            figures->before = ForkMicroseconds(kForks);
            // A wait that sleeps: the holder gives back once it sees the subject asleep.
            figures->asking.store(1);
            const bool taken = OXLShortProcLock(kApp, serial.c_str(), kProduct, 1) == 0;
            if (taken)
                OXLShortProcUnlock(kApp, serial.c_str(), kProduct);
            figures->after = ForkMicroseconds(kForks);
            OXLRelease();
            figures->done.store(taken ? 1 : 2);
            _exit(0);
        }
        const int64_t limit = Now() + int64_t{10} * 1000000000;
        while (Now() < limit && !(figures->asking.load() == 1 && Sleeps(subject)))
            usleep(100);
        usleep(20000);
        holder.GiveBack();
        waitpid(subject, nullptr, 0);
        state.SetIterationTime(static_cast<double>(Now() - start) / 1e9);
        if (figures->done.load() != 1) {
            state.SkipWithError("the subject's wait did not take the lock");
            break;
        }
        before += figures->before;
        after += figures->after;
        ++runs;
    }
    munmap(figures, sizeof(ForkFigures));
    if (runs > 0) {
        state.counters["fork_us_before_a_wait"] = before / runs;
        state.counters["fork_us_after_a_wait"] = after / runs;
        state.counters["after_over_before"] = after / before;
    }
}

}  // namespace

BENCHMARK(BM_IdleWait)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForkAroundAWait)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
