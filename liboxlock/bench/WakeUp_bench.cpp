// How soon one side of a monitor lock wakes the other: the library (this process, through the
// exported interface) and another program of the maker that locks as the interface documents
// it (a child process: the System V semaphore with undo, then sem_wait on the POSIX semaphore;
// or, "posix-only", the POSIX semaphore alone, as without a lock folder).
//
// BM_LibraryGivesBack: the library holds the short lock and the program sleeps in sem_wait (and
// first in semop, where it takes the System V semaphore); the time from the start of
// OXLShortProcUnlock to the program's return from sem_wait.
// BM_ProgramGivesBack: the program holds and the library sleeps in a waiting OXLShortProcLock;
// the time from the program's give-back (semop +1, then sem_post) to the library's return.
//
// Each iteration is one hand-over; the reported time is the mean (manual time), the counters
// the median and the 99th percentile in microseconds. The figures include the scheduler's
// wake-ups, so they grow with the machine's load.
//
// Run as root or any user: <build>/bin/oxlock_wake_bench (the lock files go to a temporary
// folder named by HG_SYSTEM_ROOT; the POSIX semaphores to /dev/shm, removed at the end).
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <hgsys/LockFolder.h>

namespace {

constexpr char kApp[] = "Huegate";
constexpr char kProduct[] = "BENCH";

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// What the two processes share: the commands to the program and the moments it records.
struct Shared {
    std::atomic<int> command;   // what the program does next (Command)
    std::atomic<int> done;      // the number of commands it carried out
    std::atomic<int64_t> woke;  // when its sem_wait returned
    std::atomic<int64_t> gave;  // when it started its give-back
};

enum Command { kNone, kWaitForLibrary, kTake, kGiveBack, kGiveBackWhenLibraryWaits, kExit };

// The monitor's short lock as the interface documents it, from the program's side; also the
// library's side as another process sees it.
class Semaphores {
public:
    Semaphores(const std::string& serial, bool posixOnly) {
        sem_ = sem_open(hgsys::lockSemaphoreName(serial, kProduct, "Short").c_str(), O_CREAT,
                        0666, 1);
        if (!posixOnly) {
            const std::string key = hgsys::lockKeyFilePath(serial, kProduct, "Short");
            set_ = semget(ftok(key.c_str(), 0), 1, 0);
        }
    }
    ~Semaphores() {
        if (sem_ != SEM_FAILED)
            sem_close(sem_);
    }
    bool Usable() const { return sem_ != SEM_FAILED; }
    void Take() {
        SetOp(-1);
        while (sem_wait(sem_) != 0 && errno == EINTR) {
        }
    }
    void GiveBack() {
        SetOp(+1);
        sem_post(sem_);
    }
    // Whether somebody sleeps waiting for the lock: on the System V semaphore, or among the
    // POSIX semaphore's sleepers (the high half of glibc's 64-bit word).
    bool SomebodyWaits() const {
        if (set_ != -1 && semctl(set_, 0, GETNCNT) > 0)
            return true;
        const uint64_t word = __atomic_load_n(reinterpret_cast<uint64_t*>(sem_), __ATOMIC_ACQUIRE);
        return (word >> 32) > 0;
    }

private:
    void SetOp(short delta) {
        if (set_ == -1)
            return;
        sembuf op{0, delta, SEM_UNDO};
        while (semop(set_, &op, 1) != 0 && errno == EINTR) {
        }
    }
    sem_t* sem_ = SEM_FAILED;
    int set_ = -1;
};

void Pause() {
    const timespec t{0, 20000};
    nanosleep(&t, nullptr);
}

[[noreturn]] void RunProgram(Shared* shared, const std::string& serial, bool posixOnly) {
    Semaphores program(serial, posixOnly);
    if (!program.Usable())
        _exit(1);
    for (int seen = 0;;) {
        int command;
        while ((command = shared->command.load()) == kNone)
            Pause();
        shared->command.store(kNone);
        switch (command) {
            case kWaitForLibrary:
                program.Take();
                shared->woke.store(Now());
                break;
            case kTake:
                program.Take();
                break;
            case kGiveBack:
                program.GiveBack();
                break;
            case kGiveBackWhenLibraryWaits:
                while (!program.SomebodyWaits())
                    Pause();
                shared->gave.store(Now());
                program.GiveBack();
                break;
            case kExit:
                _exit(0);
        }
        shared->done.store(++seen);
    }
}

// One run: a lock folder (root's, or none for the POSIX semaphore alone), the library in this
// process, the program in a child.
class Scene {
public:
    explicit Scene(bool posixOnly) {
        char pattern[] = "/tmp/oxlock_wake_bench.XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        if (!posixOnly)
            std::filesystem::create_directories(root_ / "var/lock");
        serial_ = "W" + std::to_string(getpid());
        shared_ = static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (shared_) Shared{};
        OXLInit();
        // The library makes the semaphore (and the System V set and key file) first.
        OXLShortProcLock(kApp, serial_.c_str(), kProduct, 0);
        OXLShortProcUnlock(kApp, serial_.c_str(), kProduct);
        child_ = fork();
        if (child_ == 0)
            RunProgram(shared_, serial_, posixOnly);
        seen_ = std::make_unique<Semaphores>(serial_, posixOnly);
    }
    ~Scene() {
        Order(kExit);
        int status = 0;
        waitpid(child_, &status, 0);
        seen_.reset();
        OXLRelease();
        unsetenv("HG_SYSTEM_ROOT");
        std::filesystem::remove_all(root_);
    }
    // Sends the program a command; with wait, until it carried it out.
    void Order(Command command, bool wait) {
        const int before = shared_->done.load();
        shared_->command.store(command);
        while (wait && shared_->done.load() == before)
            Pause();
    }
    void Order(Command command) { Order(command, false); }
    int Done() const { return shared_->done.load(); }
    bool ProgramWaits() const { return seen_->SomebodyWaits(); }
    const char* serial() const { return serial_.c_str(); }
    Shared* shared() const { return shared_; }

private:
    std::filesystem::path root_;
    std::string serial_;
    Shared* shared_ = nullptr;
    pid_t child_ = -1;
    std::unique_ptr<Semaphores> seen_;
};

void Report(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty())
        return;
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

void BM_LibraryGivesBack(benchmark::State& state) {
    Scene scene(state.range(0) != 0);
    std::vector<double> microseconds;
    for (auto _ : state) {
        if (OXLShortProcLock(kApp, scene.serial(), kProduct, 0) != 0) {
            state.SkipWithError("the library could not take the lock");
            break;
        }
        const int before = scene.Done();
        scene.Order(kWaitForLibrary);
        while (!scene.ProgramWaits())
            Pause();
        const int64_t start = Now();
        OXLShortProcUnlock(kApp, scene.serial(), kProduct);
        while (scene.Done() == before)
            Pause();
        const double seconds = static_cast<double>(scene.shared()->woke.load() - start) / 1e9;
        state.SetIterationTime(seconds);
        microseconds.push_back(seconds * 1e6);
        scene.Order(kGiveBack, true);
    }
    Report(state, microseconds);
}

void BM_ProgramGivesBack(benchmark::State& state) {
    Scene scene(state.range(0) != 0);
    std::vector<double> microseconds;
    for (auto _ : state) {
        scene.Order(kTake, true);
        scene.Order(kGiveBackWhenLibraryWaits);
        if (OXLShortProcLock(kApp, scene.serial(), kProduct, 1) != 0) {
            state.SkipWithError("the library's waiting take failed");
            break;
        }
        const int64_t end = Now();
        const double seconds = static_cast<double>(end - scene.shared()->gave.load()) / 1e9;
        state.SetIterationTime(seconds);
        microseconds.push_back(seconds * 1e6);
        OXLShortProcUnlock(kApp, scene.serial(), kProduct);
    }
    Report(state, microseconds);
}

}  // namespace

BENCHMARK(BM_LibraryGivesBack)
    ->ArgName("posix_only")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramGivesBack)
    ->ArgName("posix_only")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
