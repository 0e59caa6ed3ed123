// What a fork costs a program that loads the lock library.
//
// BM_Fork/holding:0: a program that loads the library (it is linked) and never calls it forks
// and reaps children that end at once. BM_Fork/holding:1: the same program once it used every
// kind of lock of eight monitors and holds the short lock of one. Each iteration is one fork and
// its reap; the counters are the page faults (minor) a fork costs the parent and the child, and
// the processor time (user and system, the parent's and the reaped children's) of one, in
// microseconds. The library's fork handlers run in every fork of a program that loads it: they
// write only a page that the kernel empties for a child rather than copies, and a child of a
// process that keeps nothing returns from its handler at once.
//
// BM_ForksBesideRequests: forks a second (items) of this thread while another takes and gives
// back the short lock of a monitor without pause; the counter is the requests a second beside.
//
// The holding:0 case must run before anything in the process calls the library: run the program
// whole, or with a filter that keeps it first. Run as root or any user:
// <build>/bin/oxlock_fork_bench (the lock files go to a temporary folder named by HG_SYSTEM_ROOT;
// the POSIX semaphores to /dev/shm, removed at the end).
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "BenchLock.h"

namespace {

using oxlock_bench::kApp;
constexpr char kProduct[] = "FORKS";

double Microseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

double ProcessorTime(int who) {
    rusage use{};
    getrusage(who, &use);
    return Microseconds(use.ru_utime) + Microseconds(use.ru_stime);
}

long Faults(int who) {
    rusage use{};
    getrusage(who, &use);
    return use.ru_minflt;
}

bool ForkAndReap() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child;
}

void BM_Fork(benchmark::State& state) {
    static oxlock_bench::PrivateRoot root("fork", true);
    const bool holding = state.range(0) != 0;
    const std::string serial = root.serial();
    if (holding) {
        OXLInit();
        for (int n = 0; n < 8; ++n) {
            const std::string first = serial + std::to_string(n);
            OXLOrderLock(kApp, first.c_str(), kProduct);
            OXLOrderUnlock(kApp, first.c_str(), kProduct);
            OXLLongProcLock(kApp, first.c_str(), kProduct);
            OXLLongProcUnlock(kApp, first.c_str(), kProduct);
        }
        if (OXLShortProcLock(kApp, serial.c_str(), kProduct, 0) != 0)
            state.SkipWithError("the short lock was not taken");
    }
    const long parentBefore = Faults(RUSAGE_SELF), childrenBefore = Faults(RUSAGE_CHILDREN);
    const double timeBefore = ProcessorTime(RUSAGE_SELF) + ProcessorTime(RUSAGE_CHILDREN);
    for (auto _ : state)
        if (!ForkAndReap())
            state.SkipWithError("a fork failed");
    const double forks = static_cast<double>(state.iterations());
    state.counters["parent_faults"] =
        static_cast<double>(Faults(RUSAGE_SELF) - parentBefore) / forks;
    state.counters["child_faults"] =
        static_cast<double>(Faults(RUSAGE_CHILDREN) - childrenBefore) / forks;
    state.counters["cpu_us"] =
        (ProcessorTime(RUSAGE_SELF) + ProcessorTime(RUSAGE_CHILDREN) - timeBefore) / forks;
    if (holding) {
        OXLShortProcUnlock(kApp, serial.c_str(), kProduct);
        OXLRelease();
    }
}

void BM_ForksBesideRequests(benchmark::State& state) {
    static oxlock_bench::PrivateRoot root("forkbeside", true);
    const std::string serial = root.serial();
    OXLInit();
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0};
    std::thread requesting([&] {
        while (!stop.load()) {
            OXLShortProcLock(kApp, serial.c_str(), kProduct, 0);
            OXLShortProcUnlock(kApp, serial.c_str(), kProduct);
            requests.fetch_add(1);
        }
    });
    const int64_t start = oxlock_bench::Now();
    const long requestsBefore = requests.load();
    for (auto _ : state)
        if (!ForkAndReap())
            state.SkipWithError("a fork failed");
    const double seconds = static_cast<double>(oxlock_bench::Now() - start) / 1e9;
    state.counters["requests_per_second"] =
        static_cast<double>(requests.load() - requestsBefore) / seconds;
    stop.store(true);
    requesting.join();
    state.SetItemsProcessed(state.iterations());
    OXLRelease();
}

}  // namespace

// Registered in this order: the program that never called the library first.
BENCHMARK(BM_Fork)->ArgName("holding")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ForksBesideRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
