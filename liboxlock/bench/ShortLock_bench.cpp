// What the agent's common short requests cost, once the first request made the lock's files (the
// lock folder is there, as /var/lock is on a host):
//
// BM_ShortTakeAndRelease: OXLShortProcLock("Huegate", serial, product, 0) then
// OXLShortProcUnlock, with no other program and nothing planted. One iteration is one pair;
// items_per_second is the pairs a second, the counter syscalls_per_pair its system calls.
// BM_ShortBusyAnswer: OXLShortProcLock("Huegate", serial, product, 0) while another program that
// locks with the POSIX semaphore alone (a child process) holds the short lock: the answer is
// 0x8000000f (busy). One iteration is one answer; the time is an answer's, the counter
// syscalls_per_answer its system calls. A version that takes the lock from under the program
// ends the benchmark with an error.
//
// BM_ShortPairAmongMany/N: the same pair while the process keeps the short locks of N other
// monitors in use (each taken and given back once, so that its lock objects keep their files):
// what a pair costs when the library keeps some thousands of descriptors. The counter
// descriptors_per_monitor is the descriptors the process has open for each of them.
// BM_ShortPairBesideForks/forkers:N: the same pair while N other threads of the process fork
// without pause (each child ends at once and is reaped by its thread; N = 0 is the pair alone,
// timed the same way): what the library's agreement with forks costs a requesting thread. The
// counters are the forks a second (forks), the slowest pair of the run in microseconds
// (slowest_pair_us) and the requesting thread's sleeps a pair (sleeps_per_pair: its voluntary
// context switches, which waits for a fork's end and for the kernel's locks that a fork holds
// both make).
// BM_SameCallsBesideForks/forkers:N: the same, for a loop of the system calls that a pair makes
// (those that BM_ShortTakeAndRelease lists) without the library: what the forks cost any such
// loop, beside which the library's own share shows. Its counters also give the loop's system
// calls (syscalls_per_pair and the label), to be held against the pair's.
//
// The system calls are counted in a child process that makes the same requests under ptrace
// (system-call entries between two markers, divided by the requests); the label lists them by
// name, the most frequent first.
//
// Run as root or any user: <build>/bin/oxlock_short_bench (the lock files go to a temporary
// folder named by HG_SYSTEM_ROOT; the POSIX semaphores to /dev/shm, removed at the end).
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchLock.h"

namespace {

using oxlock_bench::kApp;
constexpr char kProduct[] = "BENCH";

// Requests counted under ptrace: enough for a steady figure, few enough for its slowness.
constexpr int kCounted = 200;

// The call between the counted pairs and the rest, which the library never makes.
constexpr long kMarker = SYS_getppid;

bool TakeAndReleaseOf(const char* serial, const char* product) {
    return OXLShortProcLock(kApp, serial, product, 0) == 0 &&
           OXLShortProcUnlock(kApp, serial, product) == 0;
}

bool TakeAndRelease(const char* serial) {
    return TakeAndReleaseOf(serial, kProduct);
}

bool AnsweredBusy(const char* serial) {
    return OXLShortProcLock(kApp, serial, kProduct, 0) == OXL_ERROR_SHORT_BUSY;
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
        {SYS_gettid, "gettid"},
        {SYS_tgkill, "tgkill"},
        {SYS_kcmp, "kcmp"},
        {SYS_rt_sigpending, "rt_sigpending"},
        {SYS_rt_sigtimedwait, "rt_sigtimedwait"},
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

// Runs the requests in a child that stops for this process to trace it: its first request makes
// the files, then the requests between the two markers are counted. A request is a callable
// that answers true when the library answered as the benchmark expects.
template <typename Request>
CallCount CountSystemCalls(Request request) {
    CallCount count;
    const pid_t child = fork();
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(1);
        raise(SIGSTOP);
        bool done = OXLInit() == 0 && request();
        syscall(kMarker);
        for (int i = 0; i < kCounted && done; ++i)
            done = request();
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
        std::snprintf(share, sizeof share, "=%g", static_cast<double>(call.second) / kCounted);
        label += CallName(call.first) + share;
    }
    return label;
}

void BM_ShortTakeAndRelease(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("T", true);
    const char* serial = root.serial().c_str();
    // Counted first, while this process holds no lock object a child would share.
    const CallCount count = CountSystemCalls([serial] { return TakeAndRelease(serial); });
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
    state.counters["syscalls_per_pair"] = static_cast<double>(count.total) / kCounted;
    state.SetLabel(Label(count));
}

// The descriptors the process has open.
long OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    long count = 0;
    while (folder && readdir(folder))
        ++count;
    if (folder)
        closedir(folder);
    return count;
}

void BM_ShortPairAmongMany(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("M", true);
    const std::string serial = root.serial();
    const long others = state.range(0);
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    OXLInit();
    const long before = OpenDescriptors();
    // Other products of the same serial: the root's clean-up removes their names too.
    for (long i = 0; i < others; ++i) {
        if (!TakeAndReleaseOf(serial.c_str(), (kProduct + std::to_string(i)).c_str())) {
            state.SkipWithError("the library could not take another monitor's lock");
            OXLRelease();
            return;
        }
    }
    const double each = static_cast<double>(OpenDescriptors() - before) / static_cast<double>(others);
    if (!TakeAndRelease(serial.c_str())) {
        state.SkipWithError("the library could not take the lock");
        OXLRelease();
        return;
    }
    for (auto _ : state) {
        if (!TakeAndRelease(serial.c_str())) {
            state.SkipWithError("the library could not take the lock");
            break;
        }
    }
    OXLRelease();
    state.SetItemsProcessed(state.iterations());
    state.counters["descriptors_per_monitor"] = each;
}

// Makes pairs with `pair` (a callable: true when the pair was made) while state.range(0) other
// threads fork without pause.
template <typename Pair>
void PairsBesideForks(benchmark::State& state, Pair pair) {
    std::atomic<bool> stop{false};
    std::atomic<long> forks{0};
    std::vector<std::thread> forkers;
    for (long i = 0; i < state.range(0); ++i) {
        forkers.emplace_back([&] {
            while (!stop.load()) {
                const pid_t child = fork();
                if (child == 0)
                    _exit(0);
                if (child > 0 && waitpid(child, nullptr, 0) == child)
                    forks.fetch_add(1);
            }
        });
    }
    int64_t slowest = 0;
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (auto _ : state) {
        const int64_t start = oxlock_bench::Now();
        if (!pair()) {
            state.SkipWithError("the pair could not be made");
            break;
        }
        slowest = std::max(slowest, oxlock_bench::Now() - start);
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    stop.store(true);
    for (auto& forker : forkers)
        forker.join();
    state.SetItemsProcessed(state.iterations());
    state.counters["forks"] = benchmark::Counter(static_cast<double>(forks.load()),
                                                 benchmark::Counter::kIsRate);
    state.counters["slowest_pair_us"] = static_cast<double>(slowest) / 1e3;
    state.counters["sleeps_per_pair"] = benchmark::Counter(
        static_cast<double>(after.ru_nvcsw - before.ru_nvcsw), benchmark::Counter::kAvgIterations);
}

void BM_ShortPairBesideForks(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("F", true);
    const char* serial = root.serial().c_str();
    OXLInit();
    if (TakeAndRelease(serial))
        PairsBesideForks(state, [serial] { return TakeAndRelease(serial); });
    else
        state.SkipWithError("the library could not take the lock");
    OXLRelease();
}

// The system calls of a pair as the library makes them, made without it on files and System V
// semaphores of the run's own: a take opens the long gate, then the short lock (each: an OFD
// lock of a byte of its users' file, its semaphore's file opened, looked at, mapped, kept out of
// forks and its word taken, its System V semaphore taken with undo) and closes the gate again
// (its System V semaphore given back from 0 to 1, its file looked at, unmapped and closed, the
// byte unlocked); a give-back closes the short lock. Each of the two calls runs with the
// program's asynchronous signals blocked.
class SameCallsWithoutTheLibrary {
public:
    SameCallsWithoutTheLibrary() {
        const char* root = std::getenv("HG_SYSTEM_ROOT");
        folder_ = root ? open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        usable_ = folder_ >= 0;
        for (size_t i = 0; i < 2 && usable_; ++i) {
            const std::string name = "lock" + std::to_string(i);
            const int semaphore =
                openat(folder_, ("sem." + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            usable_ = semaphore >= 0 && ftruncate(semaphore, 32) == 0;
            if (semaphore >= 0)
                close(semaphore);
            locks_[i].name = "sem." + name;
            locks_[i].users = openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            locks_[i].set = semget(IPC_PRIVATE, 1, 0600);
            usable_ = usable_ && locks_[i].users >= 0 && locks_[i].set != -1 &&
                      semctl(locks_[i].set, 0, SETVAL, 1) == 0;
        }
        sigfillset(&asynchronous_);
        for (const int signal : {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS})
            sigdelset(&asynchronous_, signal);
    }
    ~SameCallsWithoutTheLibrary() {
        for (Lock& lock : locks_) {
            if (lock.users >= 0)
                close(lock.users);
            if (lock.set != -1)
                semctl(lock.set, 0, IPC_RMID);
        }
        if (folder_ >= 0)
            close(folder_);
    }
    SameCallsWithoutTheLibrary(const SameCallsWithoutTheLibrary&) = delete;
    SameCallsWithoutTheLibrary& operator=(const SameCallsWithoutTheLibrary&) = delete;

    bool usable() const { return usable_; }

    bool Pair() {
        Lock& gate = locks_[0];
        Lock& lock = locks_[1];
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, &asynchronous_, &mask);
        bool made = Open(gate) && Open(lock) && Close(gate);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        pthread_sigmask(SIG_BLOCK, &asynchronous_, &mask);
        made = made && Close(lock);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        return made;
    }

private:
    struct Lock {
        std::string name;
        int users = -1;
        int set = -1;
        int fd = -1;
        void* page = MAP_FAILED;
    };

    static bool LockByte(const Lock& lock, short type) {
        struct flock byte {};
        byte.l_type = type;
        byte.l_whence = SEEK_SET;
        byte.l_len = 1;
        return fcntl(lock.users, F_OFD_SETLK, &byte) == 0;
    }

    bool Open(Lock& lock) {
        struct stat st {};
        sembuf take{0, -1, SEM_UNDO | IPC_NOWAIT};
        if (!LockByte(lock, F_WRLCK))
            return false;
        lock.fd = openat(folder_, lock.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        lock.page = lock.fd >= 0 && fstat(lock.fd, &st) == 0
                        ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, lock.fd, 0)
                        : MAP_FAILED;
        if (lock.page == MAP_FAILED || madvise(lock.page, 4096, MADV_DONTFORK) != 0)
            return false;
        __atomic_fetch_sub(static_cast<uint32_t*>(lock.page), 1, __ATOMIC_ACQ_REL);
        return semtimedop(lock.set, &take, 1, nullptr) == 0;
    }

    bool Close(Lock& lock) {
        struct stat st {};
        sembuf giveBack[2] = {{0, 0, IPC_NOWAIT}, {0, +1, SEM_UNDO | IPC_NOWAIT}};
        __atomic_fetch_add(static_cast<uint32_t*>(lock.page), 1, __ATOMIC_ACQ_REL);
        const bool closed = semtimedop(lock.set, giveBack, 2, nullptr) == 0 &&
                            fstat(lock.fd, &st) == 0 && munmap(lock.page, 4096) == 0 &&
                            close(lock.fd) == 0;
        return LockByte(lock, F_UNLCK) && closed;
    }

    int folder_ = -1;
    bool usable_ = false;
    Lock locks_[2];
    sigset_t asynchronous_;
};

void BM_SameCallsBesideForks(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("C", true);
    SameCallsWithoutTheLibrary calls;
    const CallCount count =
        calls.usable() ? CountSystemCalls([&calls] { return calls.Pair(); }) : CallCount{};
    if (!count.counted) {
        state.SkipWithError("the loop's files could not be made or its calls counted");
        return;
    }
    PairsBesideForks(state, [&calls] { return calls.Pair(); });
    state.counters["syscalls_per_pair"] = static_cast<double>(count.total) / kCounted;
    state.SetLabel(Label(count));
}

// Another program that holds the monitor's short lock with the POSIX semaphore alone (a child
// process, which makes the semaphore as sem_open makes it), from before the library's first
// request until the end of the object. Made before this process has any lock object, so that
// the child shares none of the library's descriptions.
class ProgramHolds {
public:
    explicit ProgramHolds(const std::string& serial) {
        int ready[2];
        int release[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (pipe2(release, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(release[1]);
            oxlock_bench::DocumentedLock program(serial, kProduct, "Short", true);
            const char taken = program.usable() && program.Take(false) == 0;
            if (write(ready[1], &taken, 1) != 1)
                _exit(1);
            char byte;
            // Until this process closes its end (or ends).
            while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            if (taken)
                program.GiveBack();
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char taken = 0;
        if (child_ > 0) {
            ssize_t n;
            while ((n = read(ready[0], &taken, 1)) < 0 && errno == EINTR) {
            }
            holds_ = n == 1 && taken;
        }
        close(ready[0]);
    }
    ~ProgramHolds() {
        if (release_ != -1)
            close(release_);
        if (child_ > 0)
            waitpid(child_, nullptr, 0);
    }
    ProgramHolds(const ProgramHolds&) = delete;
    ProgramHolds& operator=(const ProgramHolds&) = delete;

    bool holds() const { return holds_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool holds_ = false;
};

// What a busy request answered instead; a lock it took is given back.
std::string UnexpectedAnswer(OxError answer, const char* serial) {
    if (answer == 0) {
        OXLShortProcUnlock(kApp, serial, kProduct);
        return "the library took the lock that the program holds";
    }
    char text[64];
    std::snprintf(text, sizeof text, "the library answered 0x%08x instead of busy",
                  static_cast<unsigned>(answer));
    return text;
}

void BM_ShortBusyAnswer(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("B", true);
    const char* serial = root.serial().c_str();
    const ProgramHolds program(root.serial());
    if (!program.holds()) {
        state.SkipWithError("the program could not take the lock");
        return;
    }
    const CallCount count = CountSystemCalls([serial] { return AnsweredBusy(serial); });
    OXLInit();
    if (!count.counted) {
        // Said why: an answer other than busy, or the tracing itself.
        const OxError answer = OXLShortProcLock(kApp, serial, kProduct, 0);
        const std::string error = answer == OXL_ERROR_SHORT_BUSY
                                      ? "the busy answers could not be counted under ptrace"
                                      : UnexpectedAnswer(answer, serial);
        OXLRelease();
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const OxError answer = OXLShortProcLock(kApp, serial, kProduct, 0);
        if (answer != OXL_ERROR_SHORT_BUSY) {
            state.SkipWithError(UnexpectedAnswer(answer, serial).c_str());
            break;
        }
    }
    OXLRelease();
    state.SetItemsProcessed(state.iterations());
    state.counters["syscalls_per_answer"] = static_cast<double>(count.total) / kCounted;
    state.SetLabel(Label(count));
}

// The first request of a process (a child of this one, which never called the library) for a new
// monitor, while the lock folder holds N names of the form the library gives a file it makes (a
// dot, "oxlock-new.", a process id and 16 hexadecimal digits) that are no leftovers of a maker
// (mode 0644: the look at them leaves them): what names another user can plant cost a request.
// One iteration is one such request (OXLShortProcLock without waiting, answered 0), timed in the
// child; its give-back and OXLRelease come after.
void BM_FirstRequestBesidePlantedNames(benchmark::State& state) {
    oxlock_bench::PrivateRoot root("P", true);
    const std::string folder = root.path().string() + "/var/lock/QORA";
    mkdir(folder.c_str(), 01777);
    chmod(folder.c_str(), 01777);
    char name[128];
    for (long i = 0; i < state.range(0); ++i) {
        std::snprintf(name, sizeof name, "%s/.oxlock-new.%ld.%016llx", folder.c_str(),
                      100 + i % 50000,
                      static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ull);
        if (mknod(name, S_IFREG | 0644, 0) != 0) {
            state.SkipWithError("the names could not be planted");
            return;
        }
    }
    long monitor = 0;
    for (auto _ : state) {
        int times[2];
        if (pipe(times) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        // Another product of the same serial: the root's clean-up removes its names too.
        const std::string product = kProduct + std::to_string(monitor++);
        const pid_t child = fork();
        if (child == 0) {
            close(times[0]);
            OXLInit();
            const int64_t start = oxlock_bench::Now();
            const OxError answer =
                OXLShortProcLock(kApp, root.serial().c_str(), product.c_str(), 0);
            const int64_t took = answer == 0 ? oxlock_bench::Now() - start : -1;
            OXLShortProcUnlock(kApp, root.serial().c_str(), product.c_str());
            OXLRelease();
            _exit(write(times[1], &took, sizeof took) == sizeof took ? 0 : 1);
        }
        close(times[1]);
        int64_t took = -1;
        const bool read = child > 0 && ::read(times[0], &took, sizeof took) == sizeof took;
        close(times[0]);
        if (child > 0)
            waitpid(child, nullptr, 0);
        if (!read || took < 0) {
            state.SkipWithError("the first request did not take the lock");
            break;
        }
        state.SetIterationTime(static_cast<double>(took) / 1e9);
    }
    state.counters["names"] = static_cast<double>(state.range(0));
}

// The pairs beside none, one and three forking threads, timed by the clock on the wall.
void BesideForks(benchmark::internal::Benchmark* pairs) {
    pairs->ArgName("forkers")->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_ShortTakeAndRelease)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortBusyAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortPairAmongMany)->Arg(900)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortPairBesideForks)->Apply(BesideForks);
BENCHMARK(BM_SameCallsBesideForks)->Apply(BesideForks);
BENCHMARK(BM_FirstRequestBesidePlantedNames)
    ->ArgName("names")
    ->Arg(0)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
