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
// BM_BareGivesBack and BM_ProgramGivesBackToBare: the same two hand-overs with this process
// locking as the program does (semop and sem_post, semop and sem_wait), without the library:
// the floor that the two above are read against, measured on the same machine and load.
//
// Each iteration is one hand-over; the reported time is the mean (manual time), the counters
// the median and the 99th percentile in microseconds. The figures include the scheduler's
// wake-ups, so they grow with the machine's load.
//
// The two processes hand over by numbered orders: the program carries out one order at a time
// and acknowledges it by its number, and a new order is posted only after the last one was
// acknowledged, so that no order is lost or taken for another. A side that waits longer than
// kHandOverLimit for the other (a wake that never came, a program that died) ends the benchmark
// with an error instead of hanging.
//
// Run as root or any user: <build>/bin/oxlock_wake_bench (the lock files go to a temporary
// folder named by HG_SYSTEM_ROOT; the POSIX semaphores to /dev/shm, removed at the end).
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "BenchLock.h"

namespace {

using oxlock_bench::Now;

using oxlock_bench::kApp;
constexpr char kProduct[] = "BENCH";

// Far beyond any hand-over on a loaded machine (the library also looks again every 250 ms).
constexpr int64_t kHandOverLimit = int64_t{10} * 1000000000;

enum Command : uint64_t { kWaitForLibrary = 1, kTake, kGiveBack, kGiveBackWhenLibraryWaits, kExit };

// What went wrong on the program's side.
enum Fault : int { kNoFault, kNoWaiterSeen };

// What the two processes share.
struct Shared {
    std::atomic<uint64_t> order;  // the number of the order (high bits) and its Command (low 8)
    std::atomic<uint64_t> done;   // the number of the last order the program carried out
    std::atomic<int64_t> woke;    // when its sem_wait returned
    std::atomic<int64_t> gave;    // when it started its give-back
    std::atomic<int> fault;       // the first Fault it met
};

constexpr unsigned kCommandBits = 8;

void Pause() {
    const timespec t{0, 20000};
    nanosleep(&t, nullptr);
}

[[noreturn]] void RunProgram(Shared* shared, const std::string& serial, bool posixOnly) {
    oxlock_bench::DocumentedLock program(serial, kProduct, "Short", posixOnly);
    if (!program.usable())
        _exit(1);
    for (uint64_t last = 0;;) {
        uint64_t order;
        while ((order = shared->order.load()) >> kCommandBits == last)
            Pause();
        last = order >> kCommandBits;
        switch (order & ((1u << kCommandBits) - 1)) {
            case kWaitForLibrary:
                program.Take(true);
                shared->woke.store(Now());
                break;
            case kTake:
                program.Take(true);
                break;
            case kGiveBack:
                program.GiveBack();
                break;
            case kGiveBackWhenLibraryWaits: {
                // Given back all the same when no waiter shows, so that the library's waiting
                // take returns and the benchmark reports the fault.
                const int64_t until = Now() + kHandOverLimit;
                while (!program.SomebodyWaits() && Now() < until)
                    Pause();
                if (!program.SomebodyWaits())
                    shared->fault.store(kNoWaiterSeen);
                shared->gave.store(Now());
                program.GiveBack();
                break;
            }
            case kExit:
                _exit(0);
        }
        shared->done.store(last);
    }
}

// One run: a lock folder (the run's own, or none for the POSIX semaphore alone), the library in
// this process, the program in a child.
class Scene {
public:
    explicit Scene(bool posixOnly) : root_("W", !posixOnly) {
        shared_ = static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (shared_) Shared{};
        OXLInit();
        // The library makes the semaphore (and the System V set and key file) first.
        OXLShortProcLock(kApp, serial(), kProduct, 0);
        OXLShortProcUnlock(kApp, serial(), kProduct);
        child_ = fork();
        if (child_ == 0)
            RunProgram(shared_, root_.serial(), posixOnly);
        seen_.emplace(root_.serial(), kProduct, "Short", posixOnly);
    }
    ~Scene() {
        // A program that does not take its exit order (asleep on a lock that was never given
        // back) is ended.
        if (!Order(kExit) || !Await([this] { return Ended(); }, kHandOverLimit))
            kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        seen_.reset();
        OXLRelease();
        munmap(shared_, sizeof(Shared));
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Posts an order once the program acknowledged the last one: false when it did not within
    // the limit (or ended).
    bool Order(Command command) {
        if (!Carried())
            return false;
        ++issued_;
        shared_->order.store(issued_ << kCommandBits | command);
        return true;
    }
    // Waits until the program acknowledged the last order: false when it did not within the
    // limit (or ended).
    bool Carried() {
        return Await([this] { return shared_->done.load() == issued_; }, kHandOverLimit);
    }
    // Waits until the program sleeps waiting for the lock: false when it acknowledged its order
    // instead (it got the lock) or did neither within the limit.
    bool ProgramWaits() {
        bool waits = false;
        Await([&] { return (waits = seen_->SomebodyWaits()) || shared_->done.load() == issued_; },
              kHandOverLimit);
        return waits;
    }
    const char* serial() const { return root_.serial().c_str(); }
    Shared* shared() const { return shared_; }
    // The lock as the program takes it, for this process's side of the floor.
    oxlock_bench::DocumentedLock& bare() { return *seen_; }

private:
    // Until the condition holds, the program ended or the time passed; true when it holds.
    template <typename Condition>
    bool Await(Condition condition, int64_t limit) {
        const int64_t until = Now() + limit;
        for (unsigned round = 0;; ++round) {
            if (condition())
                return true;
            if (round % 256 == 255 && (Now() > until || Ended()))
                return false;
            Pause();
        }
    }
    // Whether the program ended (it is left to be reaped).
    bool Ended() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child_;
    }

    oxlock_bench::PrivateRoot root_;
    Shared* shared_ = nullptr;
    pid_t child_ = -1;
    uint64_t issued_ = 0;
    std::optional<oxlock_bench::DocumentedLock> seen_;
};

void Report(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty())
        return;
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

// Who takes and gives back the lock in this process: the library, or (the floor) the bare
// semaphores as the program takes them.
enum class Side { kLibrary, kBare };

bool TakeHere(Scene& scene, Side side, bool wait) {
    if (side == Side::kBare)
        return scene.bare().Take(wait) == 0;
    return OXLShortProcLock(kApp, scene.serial(), kProduct, wait ? 1 : 0) == 0;
}

void GiveBackHere(Scene& scene, Side side) {
    if (side == Side::kBare)
        scene.bare().GiveBack();
    else
        OXLShortProcUnlock(kApp, scene.serial(), kProduct);
}

// This process holds, the program waits: the time from this side's give-back to the program's
// return from sem_wait.
void WakeProgram(benchmark::State& state, Side side) {
    Scene scene(state.range(0) != 0);
    std::vector<double> microseconds;
    for (auto _ : state) {
        if (!TakeHere(scene, side, false)) {
            state.SkipWithError("this process could not take the lock");
            break;
        }
        if (!scene.Order(kWaitForLibrary) || !scene.ProgramWaits()) {
            state.SkipWithError("the program did not wait for the lock the library holds");
            break;
        }
        const int64_t start = Now();
        GiveBackHere(scene, side);
        if (!scene.Carried()) {
            state.SkipWithError("this process's give-back did not wake the program");
            break;
        }
        const double seconds = static_cast<double>(scene.shared()->woke.load() - start) / 1e9;
        state.SetIterationTime(seconds);
        microseconds.push_back(seconds * 1e6);
        if (!scene.Order(kGiveBack) || !scene.Carried()) {
            state.SkipWithError("the program did not give the lock back");
            break;
        }
    }
    Report(state, microseconds);
}

// The program holds, this process waits: the time from the program's give-back to this side's
// return.
void WakeHere(benchmark::State& state, Side side) {
    Scene scene(state.range(0) != 0);
    std::vector<double> microseconds;
    for (auto _ : state) {
        if (!scene.Order(kTake) || !scene.Carried()) {
            state.SkipWithError("the program did not take the lock");
            break;
        }
        if (!scene.Order(kGiveBackWhenLibraryWaits)) {
            state.SkipWithError("the program took no order");
            break;
        }
        if (!TakeHere(scene, side, true)) {
            state.SkipWithError("this process's waiting take failed");
            break;
        }
        const int64_t end = Now();
        // The program's give-back is acknowledged before the next order and before its moment
        // is read.
        if (!scene.Carried() || scene.shared()->fault.load() != kNoFault) {
            state.SkipWithError("the program gave back before this process waited");
            break;
        }
        const double seconds = static_cast<double>(end - scene.shared()->gave.load()) / 1e9;
        state.SetIterationTime(seconds);
        microseconds.push_back(seconds * 1e6);
        GiveBackHere(scene, side);
    }
    Report(state, microseconds);
}

void BM_LibraryGivesBack(benchmark::State& state) {
    WakeProgram(state, Side::kLibrary);
}

void BM_BareGivesBack(benchmark::State& state) {
    WakeProgram(state, Side::kBare);
}

void BM_ProgramGivesBack(benchmark::State& state) {
    WakeHere(state, Side::kLibrary);
}

void BM_ProgramGivesBackToBare(benchmark::State& state) {
    WakeHere(state, Side::kBare);
}

// Every hand-over both with the System V semaphore and on the POSIX semaphore alone.
void HandOvers(benchmark::internal::Benchmark* b) {
    b->ArgName("posix_only")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_LibraryGivesBack)->Apply(HandOvers);
BENCHMARK(BM_ProgramGivesBack)->Apply(HandOvers);
BENCHMARK(BM_BareGivesBack)->Apply(HandOvers);
BENCHMARK(BM_ProgramGivesBackToBare)->Apply(HandOvers);
