// A crowd on one monitor's short lock, with random kills and the killed replaced: library users
// of root and of uid 65534 (OXLShortProcLock waiting or not) and programs that lock with the POSIX
// semaphore alone (sem_open, sem_wait or sem_trywait, sem_post) of both users. One root library
// user that waits for every request is always there (it is never killed); every 0.1 to 1.5 s
// (at random) a random other participant is SIGKILLed and a new one of its sort (library user
// or POSIX-only program, its user and its way of asking drawn anew) takes its place. A POSIX-only
// program is killed only outside its hold: it is stopped first, and killed only when, stopped,
// it rests, or asks and sleeps in sem_wait's wait (or in a pause after a busy sem_trywait),
// where it cannot have taken the semaphore yet; else it goes on and another victim is drawn.
//
// Who forks the replacements (OXLOCK_CROWD_SPAWNER):
// - library (the default): the root library user that is always there, between two of its
//   requests once it has taken and given back the short lock, by fork without exec, as a program
//   that uses the library and starts helpers does. Its lock objects keep the lock's files open,
//   and a child's lock objects start as copies of them: open file descriptions shared with the
//   parent and with every other child. (A child is forked by a child of that user that ends at
//   once, so that the runner adopts it: the runner waits for, stops and kills every participant
//   itself.)
// - thread: the same root library user, from a second thread of its own that forks each
//   replacement as soon as the runner asks for it, while its first thread goes on with its
//   requests: a fork copies the process's descriptors at any instant of a request, also between
//   an open of the library's and its keeping, or a descriptor's taking out and its close.
// - plain: the runner, which never uses the library, forks them, as it forks the first crowd.
//
// What it watches, in a memory area that every participant shares: a participant that takes the
// lock marks itself holding and looks at everybody else, and again before it gives the lock
// back; another that says it holds while its process lives (or was killed only after the take)
// is a second holder. A killed holder's mark is none: its lock was given up by its death. Must
// be 0. Each second holder is told with who the two were (the one that held first), what the
// semaphore's first 16 bytes showed right after it was seen (value, sleepers, mark: the
// library's mark is not 0 while a library user holds), the last kills before it and the last
// deeds of the crowd (takes, give-backs, busy answers; "long lock busy" is a request that the
// long lock turned away, which gives back a short lock that a dead library user left taken).
//
// Settings (environment): OXLOCK_CROWD_SECONDS, the duration (default 20; 60 for the figure);
// OXLOCK_CROWD_SPAWNER, library, thread or plain; OXLOCK_CROWD_LIBRARY_USERS, the library users
// with the one always there (2 to 6; default drawn for each run); OXLOCK_CROWD_POSIX_ONLY, the
// POSIX-only programs (1 to 4; default drawn for each run from 2 to 4); OXLOCK_CROWD_KILL_MIN_MS
// and OXLOCK_CROWD_KILL_MAX_MS, the time between kills (default 100 and 1500); OXLOCK_CROWD_SERIAL,
// the start of the monitor's serial (the run adds its pid and a random number; crowd_runs.sh
// gives each run its own).
//
// Run as root (the participants of uid 65534 need it; as another user they all run as that
// user): <build>/bin/oxlock_crowd_bench. The closing note goes to stderr; its last line,
// "crowd-result: second_holders=N holds=N kills=N spawner=... seconds=N", and the counter
// "second_holders" are for scripts (crowd_runs.sh runs it many times and counts). The lock files
// go to a temporary folder named by HG_SYSTEM_ROOT and /dev/shm, removed at the end.
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchLock.h"

namespace {

using namespace oxlock_bench;

constexpr char kProduct[] = "CROWD";

// What a participant is doing.
enum Phase : int {
    kStarting,    // from its fork to its first request (a POSIX-only program opens the semaphore)
    kIdle,        // rests between requests
    kAsking,      // asks for the short lock (also in the pause after a busy answer)
    kHolding,     // holds it
    kGivingBack,  // gives it back
};
const char* const kPhaseNames[] = {"starting", "idle", "asking", "holding", "giving back"};

// How a participant asks, drawn for each life.
enum Asking : int { kAlwaysWaits, kNeverWaits, kWaitsPerRequest };
const char* const kAskingNames[] = {"waiting", "not waiting", "waiting or not"};

// Who forks the replacements: the runner, or the root library user that is always there,
// between its requests or from a second thread while its first one makes them.
enum Spawner : int { kPlainSpawner, kLibrarySpawner, kThreadSpawner };
const char* const kSpawnerNames[] = {"plain", "library", "thread"};

// How a participant ends by itself (its exit status).
enum LifeEnd : int { kCannotStart = 1, kCannotChangeUser = 126 };

// One participant's process, from its start to its end; never reused.
struct Instance {
    std::atomic<int> pid;
    std::atomic<int> position;
    std::atomic<int> library;    // a library user, else a POSIX-only program
    std::atomic<int> otherUser;  // uid 65534, else root
    std::atomic<int> asking;
    std::atomic<int> spawned;  // forked by the library spawner
    std::atomic<int> spawner;  // the library spawner itself: how it forks (Spawner), else 0
    std::atomic<int> phase;
    std::atomic<int> waits;          // whether the request under way waits
    std::atomic<int64_t> startedAt;  // when its own process began
    std::atomic<int64_t> takenAt;
    std::atomic<int64_t> killSentAt;  // 0 while no kill was sent to it
    std::atomic<uint64_t> takes[2];   // not waited for, waited for
    std::atomic<uint64_t> busy;
    std::atomic<uint64_t> longBusy;
    std::atomic<uint64_t> failures;
};

enum Deed : int {
    kAsked,
    kAskedWaiting,
    kTook,
    kGaveBack,
    kShortBusy,
    kLongBusy,
    kFailed,
    kKilled
};
const char* const kDeedNames[] = {
    "asked without waiting", "asked waiting", "took",      "gave back", "busy",
    "long lock busy",        "failed",        "was killed"};

constexpr int kDeedsKept = 16;

// A sighting of two holds at once: a participant that holds (taken at `at`) found another one
// holding (taken at `otherTakenAt`). Both holders may see each other, at their takes and before
// their give-backs: one second holder (one take while another held) is the pair of holds.
struct Sighting {
    std::atomic<int> taker;  // the one that looked
    std::atomic<int> other;  // the one it found holding
    std::atomic<int64_t> at;
    std::atomic<int64_t> otherTakenAt;
    // Set last (after the sighting's Overlap, when it has one): a looker killed while it wrote
    // leaves none.
    std::atomic<int> written;
};

// What the first sightings found beside.
struct Overlap {
    std::atomic<int64_t> seenAt;
    std::atomic<int> atTake;  // seen at the looker's take, else before its give-back
    std::atomic<int> headRead;
    std::atomic<uint32_t> head[4];  // the semaphore's first 16 bytes right after
    std::atomic<int> deedCount;
    Event deeds[kDeedsKept];  // the crowd's last deeds then, the oldest first
};

constexpr int kMaxLibraryUsers = 6;
constexpr int kMaxPosixOnly = 4;
constexpr int kMaxPositions = kMaxLibraryUsers + kMaxPosixOnly;
constexpr int kMaxInstances = 1 << 14;
constexpr int kKilledRing = 16;
constexpr int kMaxOverlaps = 32;
constexpr unsigned kMaxSightings = 1 << 19;
constexpr unsigned kEvents = 256;
constexpr unsigned kSpawnRing = 64;

// The memory area every participant shares.
struct Board {
    std::atomic<int> active[kMaxPositions];  // the instance in each position, -1 when none
    std::atomic<int> killed[kKilledRing];    // the instances killed last
    std::atomic<unsigned> killedNext;
    // The replacements the runner asks the library spawner for, in order.
    std::atomic<int> spawns[kSpawnRing];
    std::atomic<unsigned> spawnsAsked;
    std::atomic<unsigned> spawnsServed;
    std::atomic<unsigned> sightingCount;
    Sighting sightings[kMaxSightings];
    Overlap overlaps[kMaxOverlaps];  // of the first sightings
    std::atomic<unsigned> eventCount;
    Event events[kEvents];  // the last deeds, a ring
    std::atomic<int> instanceCount;
    Instance instances[kMaxInstances];
};

void CopyEvent(const Event& from, Event& to) {
    to.at.store(from.at.load());
    to.instance.store(from.instance.load());
    to.deed.store(from.deed.load());
}

// Looks at every other participant that says it holds: a second holder when it held beside this
// one's take at `at`. Each is recorded with the semaphore as it stands right after and the
// crowd's last deeds.
void LookForSecondHolder(Board* board, int me, int64_t at, bool atTake, const std::string& path) {
    oxlock_bench::ForEachSecondHolder(board, me, kHolding, at, [&](int other) {
        // The take it holds by (while it still holds), the semaphore and the last deeds, as
        // close to the sight as can be.
        const Instance& o = board->instances[other];
        const int64_t seenAt = Now();
        const int64_t otherTakenAt = o.takenAt.load();
        if (o.phase.load() != kHolding)
            return;
        uint32_t words[4] = {};
        const bool read = oxlock_bench::ReadSemaphoreHead(path, words);
        const unsigned end = board->eventCount.load();
        const unsigned first = end > kDeedsKept ? end - kDeedsKept : 0;
        Event deeds[kDeedsKept];
        for (unsigned e = first; e < end; ++e)
            CopyEvent(board->events[e % kEvents], deeds[e - first]);
        const unsigned slot = board->sightingCount.fetch_add(1);
        if (slot >= kMaxSightings)
            return;
        Sighting& sighting = board->sightings[slot];
        sighting.taker.store(me);
        sighting.other.store(other);
        sighting.at.store(at);
        sighting.otherTakenAt.store(otherTakenAt);
        if (slot < kMaxOverlaps) {
            Overlap& overlap = board->overlaps[slot];
            overlap.seenAt.store(seenAt);
            overlap.atTake.store(atTake);
            overlap.headRead.store(read);
            for (int w = 0; w < 4; ++w)
                overlap.head[w].store(words[w]);
            for (unsigned e = 0; e < end - first; ++e)
                CopyEvent(deeds[e], overlap.deeds[e]);
            overlap.deedCount.store(static_cast<int>(end - first));
        }
        sighting.written.store(1);
    });
}

class Participant {
public:
    Participant(Board* board, int me, const std::string& serial, pid_t runner)
        : board_(board),
          me_(board->instances[me]),
          index_(me),
          serial_(serial),
          path_(hgsys::lockSemaphorePath(serial, kProduct, "Short")),
          runner_(runner),
          random_(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(Now())) {}

    // The library spawner forks the replacements between its requests, once it has used the
    // short lock; or from a second thread, whenever the runner asks.
    [[noreturn]] void RunLibraryUser(Spawner how) {
        if (OXLInit() != 0)
            _exit(kCannotStart);
        const bool spawner = how == kLibrarySpawner;
        pthread_t forker;
        if (how == kThreadSpawner && pthread_create(&forker, nullptr, ForkAlways, this) != 0)
            _exit(kCannotStart);
        bool used = false;
        for (;;) {
            const bool wait = Ask();
            const OxError r = OXLShortProcLock(kApp, serial_.c_str(), kProduct, wait ? 1 : 0);
            if (r != 0) {
                if (r == OXL_ERROR_LONG_BUSY) {
                    me_.longBusy.fetch_add(1);
                    Tell(board_, index_, kLongBusy);
                } else if (r == OXL_ERROR_SHORT_BUSY) {
                    me_.busy.fetch_add(1);
                    Tell(board_, index_, kShortBusy);
                } else {
                    me_.failures.fetch_add(1);
                    Tell(board_, index_, kFailed);
                }
                Pause(500, 2000);
                if (spawner && used)
                    ServeSpawns();
                continue;
            }
            Hold(Taken(wait));
            OXLShortProcUnlock(kApp, serial_.c_str(), kProduct);
            Tell(board_, index_, kGaveBack);
            used = true;
            me_.phase.store(kIdle);
            if (spawner)
                ServeSpawns();
            Pause(0, 2000);
            if (spawner)
                ServeSpawns();
        }
    }

    [[noreturn]] void RunPosixOnly() {
        oxlock_bench::DocumentedLock lock(serial_, kProduct, "Short", true);
        if (!lock.usable())
            _exit(kCannotStart);
        for (;;) {
            const bool wait = Ask();
            if (lock.Take(wait) != 0) {
                me_.busy.fetch_add(1);
                Tell(board_, index_, kShortBusy);
                Pause(500, 2000);
                continue;
            }
            Hold(Taken(wait));
            lock.GiveBack();
            Tell(board_, index_, kGaveBack);
            me_.phase.store(kIdle);
            Pause(0, 2000);
        }
    }

private:
    bool Ask() {
        const int asking = me_.asking.load();
        const bool wait =
            asking == kAlwaysWaits || (asking == kWaitsPerRequest && random_() % 2 == 0);
        me_.waits.store(wait);
        me_.phase.store(kAsking);
        Tell(board_, index_, wait ? kAskedWaiting : kAsked);
        return wait;
    }
    int64_t Taken(bool waited) {
        const int64_t at = Now();
        me_.takenAt.store(at);
        me_.phase.store(kHolding);
        me_.takes[waited ? 1 : 0].fetch_add(1);
        Tell(board_, index_, kTook, at);
        LookForSecondHolder(board_, index_, at, true, path_);
        return at;
    }
    // Holds briefly and looks again before it gives back: a second holder that came meanwhile.
    void Hold(int64_t at) {
        Pause(100, 1000);
        LookForSecondHolder(board_, index_, at, false, path_);
        me_.phase.store(kGivingBack);
    }
    void Pause(int fromUs, int toUs) { oxlock_bench::Pause(random_, fromUs, toUs); }

    // Forks the replacements the runner asked for. Each is forked by a child that ends at once,
    // so that the runner (the subreaper) adopts it; it inherits this process's lock objects all
    // the same.
    void ServeSpawns();
    // The second thread of the thread spawner: serves the runner's asks as they come.
    [[noreturn]] static void* ForkAlways(void* participant) {
        for (;;) {
            static_cast<Participant*>(participant)->ServeSpawns();
            Sleep(kMillisecond);
        }
    }

    Board* board_;
    Instance& me_;
    int index_;
    std::string serial_;
    std::string path_;
    pid_t runner_;
    std::mt19937 random_;
};

// A participant's life in its own process: forked by the runner, or adopted by it (forked by
// the library spawner's short-lived child) once its parent is the runner.
[[noreturn]] void Participate(Board* board, int me, const std::string& serial, pid_t runner,
                              bool adopted) {
    for (int tries = 0; adopted && getppid() != runner; ++tries) {
        if (tries == 2000)
            _exit(kCannotStart);
        Sleep(kMillisecond);
    }
    Instance& i = board->instances[me];
    if (i.otherUser.load() && !oxlock_bench::BecomeUser(kOtherUser))
        _exit(kCannotChangeUser);
    // Set after the change of user, which clears it: a crowd whose runner died ends too.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != runner)
        _exit(0);
    i.startedAt.store(Now());
    i.pid.store(getpid());
    Participant participant(board, me, serial, runner);
    if (i.library.load())
        participant.RunLibraryUser(static_cast<Spawner>(i.spawner.load()));
    participant.RunPosixOnly();
}

void Participant::ServeSpawns() {
    for (unsigned served = board_->spawnsServed.load(); served != board_->spawnsAsked.load();
         served = board_->spawnsServed.load()) {
        const int instance = board_->spawns[served % kSpawnRing].load();
        board_->spawnsServed.store(served + 1);
        const pid_t middle = fork();
        if (middle == 0) {
            const pid_t pid = fork();
            if (pid == 0)
                Participate(board_, instance, serial_, runner_, true);
            _exit(pid < 0 ? kCannotStart : 0);
        }
        if (middle > 0)
            waitpid(middle, nullptr, 0);
    }
}

// A hold: its take and the instance that took.
using HoldId = std::pair<int64_t, int>;
// A second holder: the hold that was there, and the take while it was.
using SecondHolder = std::pair<HoldId, HoldId>;

struct KillRecord {
    int64_t at;
    int instance;
    Phase phase;  // what it was doing when it died
    bool waits;   // whether its request under way waited
};

class Crowd {
public:
    Crowd() : root_(RootTag(), true) {
        board_ = oxlock_bench::MapBoard<Board>();
        otherUsers_ = geteuid() == 0;
        duration_ = Setting("OXLOCK_CROWD_SECONDS", 20) * kSecond;
        const char* spawner = std::getenv("OXLOCK_CROWD_SPAWNER");
        spawner_ = !spawner                              ? kLibrarySpawner
                   : std::strcmp(spawner, "plain") == 0  ? kPlainSpawner
                   : std::strcmp(spawner, "thread") == 0 ? kThreadSpawner
                                                         : kLibrarySpawner;
        librarySpawner_ = spawner_ != kPlainSpawner;
        libraryUsers_ = static_cast<int>(std::clamp<int64_t>(
            Setting("OXLOCK_CROWD_LIBRARY_USERS", 2 + static_cast<int64_t>(random_() % 5)), 2,
            kMaxLibraryUsers));
        posixOnly_ = static_cast<int>(std::clamp<int64_t>(
            Setting("OXLOCK_CROWD_POSIX_ONLY", 2 + static_cast<int64_t>(random_() % 3)), 1,
            kMaxPosixOnly));
        positions_ = libraryUsers_ + posixOnly_;
        killMin_ = Setting("OXLOCK_CROWD_KILL_MIN_MS", 100) * kMillisecond;
        killMax_ = std::max(killMin_, Setting("OXLOCK_CROWD_KILL_MAX_MS", 1500) * kMillisecond);
        // The library spawner's children are orphaned at once and come to the runner.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~Crowd() {
        for (int position = 0; position < positions_; ++position)
            End(position, false);
        // Replacements that were on their way: adopted, or still to be; and whatever else ended.
        for (int round = 0; round < 500; ++round) {
            const int count = std::min(board_->instanceCount.load(), kMaxInstances);
            for (int i = 0; i < count; ++i) {
                const pid_t pid = board_->instances[i].pid.load();
                if (pid > 0 && board_->instances[i].killSentAt.load() == 0) {
                    board_->instances[i].killSentAt.store(Now());
                    kill(pid, SIGKILL);
                }
            }
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD)
                break;
            Sleep(10 * kMillisecond);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        oxlock_bench::UnmapBoard(board_);
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    void Run() {
        start_ = Now();
        // The root library user that is always there first: it makes the lock folder and the
        // files as the agent does on a host.
        Start(0, false);
        Sleep(100 * kMillisecond);
        for (int position = 1; position < positions_; ++position)
            Start(position, false);
        int64_t nextKill = Now() + KillPause();
        while (Now() - start_ < duration_) {
            Sleep(2 * kMillisecond);
            Reap();
            Adopt();
            if (Now() >= nextKill) {
                KillOne();
                nextKill = Now() + KillPause();
            }
        }
        elapsed_ = Now() - start_;
    }

    void Report(benchmark::State& state) {
        // Holds by sort, user and whether the request waited.
        uint64_t holds[2][2][2] = {};
        int64_t firstSpawn = INT64_MAX;
        uint64_t lives[2][2] = {}, alwaysThere = 0, spawned = 0, busy = 0, longBusy = 0,
                 failures = 0;
        const int count = std::min(board_->instanceCount.load(), kMaxInstances);
        for (int n = 0; n < count; ++n) {
            const Instance& i = board_->instances[n];
            const int library = i.library.load(), other = i.otherUser.load();
            for (int waited = 0; waited < 2; ++waited)
                holds[library][other][waited] += i.takes[waited].load();
            ++lives[library][other];
            if (i.position.load() == 0)
                alwaysThere += i.takes[0].load() + i.takes[1].load();
            spawned += i.spawned.load();
            if (i.spawned.load() && i.startedAt.load() != 0)
                firstSpawn = std::min(firstSpawn, i.startedAt.load());
            busy += i.busy.load();
            longBusy += i.longBusy.load();
            failures += i.failures.load();
        }
        uint64_t allHolds = 0;
        std::string byKind;
        for (int library = 1; library >= 0; --library)
            for (int other = 0; other < 2; ++other)
                for (int waited = 1; waited >= 0; --waited) {
                    allHolds += holds[library][other][waited];
                    byKind += std::string(byKind.empty() ? "" : ", ") + SortName(library, other) +
                              (library ? (waited ? " waiting " : " not waiting ")
                                       : (waited ? " sem_wait " : " sem_trywait ")) +
                              std::to_string(holds[library][other][waited]);
                }
        const std::map<SecondHolder, unsigned> found = SecondHolders();
        const uint64_t secondHolders = found.size();
        const bool allSeen = board_->sightingCount.load() <= kMaxSightings;
        std::map<std::string, int> shapes;
        uint64_t beforeSpawns = 0;
        std::map<HoldId, int> takesBeside;  // the takes while another held
        int64_t firstAt = INT64_MAX;
        for (const auto& entry : found) {
            firstAt = std::min(firstAt, entry.first.second.first);
            beforeSpawns += entry.first.second.first < firstSpawn;
            ++takesBeside[entry.first.second];
        }
        for (const auto& entry : found)
            ++shapes[Role(entry.first.first.second) + " held, " + Role(entry.first.second.second) +
                     " took"];

        std::string note =
            "crowd: " + Seconds(elapsed_) + ", " + std::to_string(libraryUsers_) +
            " library users (one root user that waits, never killed" +
            (librarySpawner_ ? ", the spawner" : "") + ") and " + std::to_string(posixOnly_) +
            " POSIX-only programs; a SIGKILL every " + Seconds(killMin_) + " to " +
            Seconds(killMax_) + "; replacements forked " +
            (spawner_ == kLibrarySpawner
                 ? "by the library spawner (a library user that used the short lock)"
             : spawner_ == kThreadSpawner
                 ? "by the library spawner's second thread while its first one makes requests"
                 : "by the runner (which never used the library)") +
            "\n";
        note += "holds: " + std::to_string(allHolds) + " (" + byKind +
                "; of them the root user always there " + std::to_string(alwaysThere) + ")\n";
        note += "lives:";
        for (int library = 1; library >= 0; --library)
            for (int other = 0; other < 2; ++other)
                note += " " + SortName(library, other) + " " +
                        std::to_string(lives[library][other]) + ";";
        note += " forked by the library spawner: " + std::to_string(spawned) +
                " (the longest wait for one " + Seconds(longestSpawn_) +
                "); ended by themselves: " + std::to_string(unexpectedEnds_) + "; busy answers " +
                std::to_string(busy) + ", of the long lock " + std::to_string(longBusy) +
                "; failed requests " + std::to_string(failures) + "\n";
        std::map<std::string, int> killed;
        for (const KillRecord& kill : killRecords_)
            ++killed[Sort(kill.instance) + " " + kPhaseNames[kill.phase]];
        note += "kills: " + std::to_string(killRecords_.size()) + " (";
        bool first = true;
        for (const auto& entry : killed) {
            note +=
                std::string(first ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
            first = false;
        }
        note += "); POSIX-only programs found holding when stopped and spared: " +
                std::to_string(spared_) + "\n";
        note += "second holders (a take while another held): " +
                std::string(allSeen ? "" : "at least ") + std::to_string(secondHolders) + ", in " +
                std::to_string(takesBeside.size()) + " takes" +
                (found.empty() ? std::string() : "; the first at " + Seconds(firstAt - start_)) +
                "; before the first child of the library spawner started" +
                (firstSpawn == INT64_MAX ? std::string(" (none did)")
                                         : " (at " + Seconds(firstSpawn - start_) + ")") +
                ": " + std::to_string(beforeSpawns) + "\n";
        for (const auto& shape : shapes)
            note += "  " + std::to_string(shape.second) + ": " + shape.first + "\n";
        // The first ones in full (the sightings told in full are the first of the run).
        int told = 0;
        for (const auto& entry : found)
            if (entry.second < static_cast<unsigned>(kMaxOverlaps) && told++ < 8)
                note += DescribeOverlap(entry.first, entry.second);
        note += "crowd-result: second_holders=" + std::to_string(secondHolders) +
                " holds=" + std::to_string(allHolds) +
                " kills=" + std::to_string(killRecords_.size()) +
                " spawner=" + kSpawnerNames[spawner_] +
                " seconds=" + std::to_string(elapsed_ / kSecond) + "\n";
        std::fputs(note.c_str(), stderr);

        state.counters["seconds"] = static_cast<double>(elapsed_) / kSecond;
        state.counters["holds"] = static_cast<double>(allHolds);
        state.counters["holds_per_s"] =
            benchmark::Counter(static_cast<double>(allHolds) * kSecond / elapsed_);
        state.counters["kills"] = static_cast<double>(killRecords_.size());
        state.counters["second_holders"] = static_cast<double>(secondHolders);
        state.counters["failures"] = static_cast<double>(failures);
        state.SetLabel(std::string(kSpawnerNames[spawner_]) + " spawner, second holders " +
                       std::to_string(secondHolders));
    }

private:
    static std::string RootTag() {
        const char* tag = std::getenv("OXLOCK_CROWD_SERIAL");
        return tag && *tag ? tag : "R";
    }

    std::string SortName(int library, int otherUser) const {
        return std::string(library ? "library/" : "posix-only/") +
               (otherUsers_ ? (otherUser ? "65534" : "root") : "(this user)");
    }
    std::string Sort(int instance) const {
        const Instance& i = board_->instances[instance];
        return SortName(i.library.load(), i.otherUser.load()) + " " + kAskingNames[i.asking.load()];
    }
    std::string Describe(int instance) const {
        const Instance& i = board_->instances[instance];
        std::string text = Sort(instance) + " pid " + std::to_string(i.pid.load());
        if (i.position.load() == 0)
            text += " (always there";
        else
            text += std::string(" (forked by ") +
                    (i.spawned.load() ? "the library spawner" : "the runner") + " at " +
                    Seconds(i.startedAt.load() - start_);
        if (i.killSentAt.load() != 0)
            text += ", killed at " + Seconds(i.killSentAt.load() - start_);
        return text + ")";
    }
    // Every second holder once (the two holds, the earlier first), with its first sighting.
    std::map<SecondHolder, unsigned> SecondHolders() const {
        std::map<SecondHolder, unsigned> found;
        const unsigned count = std::min(board_->sightingCount.load(), kMaxSightings);
        for (unsigned n = 0; n < count; ++n) {
            const Sighting& s = board_->sightings[n];
            if (!s.written.load())
                continue;
            HoldId a{s.at.load(), s.taker.load()}, b{s.otherTakenAt.load(), s.other.load()};
            if (b < a)
                std::swap(a, b);
            found.insert({{a, b}, n});
        }
        return found;
    }
    std::string Role(int instance) const {
        const Instance& i = board_->instances[instance];
        if (i.position.load() == 0)
            return "the root user always there";
        return std::string(i.library.load() ? "a library user" : "a POSIX-only program") +
               (i.spawned.load() ? " forked by the library spawner" : " forked by the runner");
    }
    std::string DescribeOverlap(const SecondHolder& holds, unsigned sighting) const {
        const Overlap& overlap = board_->overlaps[sighting];
        const int earlier = holds.first.second, later = holds.second.second;
        const int64_t second = holds.second.first;
        std::string text =
            "  at " + Seconds(second - start_) + ": " + Describe(later) + " took while " +
            Describe(earlier) + " held (since " + Seconds(holds.first.first - start_) +
            "); seen by the " +
            (board_->sightings[sighting].taker.load() == earlier ? "first" : "second") +
            " at its " + (overlap.atTake.load() ? "take" : "give-back") + ", " +
            Seconds(overlap.seenAt.load() - start_) + "\n";
        uint32_t words[4];
        for (int w = 0; w < 4; ++w)
            words[w] = overlap.head[w].load();
        text += "    the semaphore right after: " +
                (overlap.headRead.load() ? oxlock_bench::HeadText(words) : "unreadable") + "\n";
        std::vector<const KillRecord*> before;
        for (auto kill = killRecords_.rbegin(); kill != killRecords_.rend() && before.size() < 3;
             ++kill)
            if (kill->at <= second)
                before.insert(before.begin(), &*kill);
        text += "    the last kills before:";
        for (const KillRecord* kill : before)
            text += "\n      " + Seconds(kill->at - start_) + " (" +
                    std::to_string((second - kill->at) / kMillisecond) +
                    " ms before): " + Describe(kill->instance) + ", " + kPhaseNames[kill->phase] +
                    (kill->phase == kAsking ? (kill->waits ? " waiting" : " without waiting") : "");
        text += before.empty() ? " none\n" : "\n";
        text += "    the last deeds:";
        for (int e = 0; e < overlap.deedCount.load(); ++e) {
            const Event& event = overlap.deeds[e];
            const Instance& i = board_->instances[event.instance.load()];
            text += "\n      " + Seconds(event.at.load() - start_) + " " +
                    SortName(i.library.load(), i.otherUser.load()) + " " +
                    std::to_string(i.pid.load()) + " " + kDeedNames[event.deed.load()];
        }
        return text + "\n";
    }

    int64_t KillPause() {
        return killMin_ +
               static_cast<int64_t>(random_() % static_cast<uint64_t>(killMax_ - killMin_ + 1));
    }

    // A new participant in the position, its user and its way of asking drawn anew (the one
    // at position 0 is always a root library user that waits). Forked by the runner, or asked
    // of the library spawner.
    void Start(int position, bool bySpawner) {
        const int instance = board_->instanceCount.fetch_add(1);
        if (instance >= kMaxInstances)
            return;
        Instance& i = board_->instances[instance];
        i.position.store(position);
        i.library.store(position < libraryUsers_);
        i.otherUser.store(position != 0 && otherUsers_ && random_() % 2 == 0);
        i.asking.store(position == 0 ? kAlwaysWaits : static_cast<int>(random_() % 3));
        i.spawned.store(bySpawner);
        i.spawner.store(position == 0 && librarySpawner_ ? spawner_ : kPlainSpawner);
        i.phase.store(kStarting);
        board_->active[position].store(instance);
        askedAt_[position] = Now();
        if (bySpawner) {
            const unsigned asked = board_->spawnsAsked.load();
            board_->spawns[asked % kSpawnRing].store(instance);
            board_->spawnsAsked.store(asked + 1);
            return;
        }
        const pid_t runner = getpid();
        const pid_t pid = fork();
        if (pid == 0)
            Participate(board_, instance, root_.serial(), runner, false);
        if (pid < 0) {
            board_->active[position].store(-1);
            return;
        }
        i.pid.store(pid);
        byPid_[pid] = position;
    }

    // The replacements the library spawner forked, once they are the runner's children.
    void Adopt() {
        for (int position = 0; position < positions_; ++position) {
            const int instance = board_->active[position].load();
            if (instance < 0)
                continue;
            const pid_t pid = board_->instances[instance].pid.load();
            if (pid > 0 && !byPid_.count(pid)) {
                byPid_[pid] = position;
                longestSpawn_ = std::max(longestSpawn_, Now() - askedAt_[position]);
            }
        }
    }

    // A participant that ended by itself (it could not start, or crashed): told and replaced.
    void Reap() {
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            // Also one the library spawner forked that ended before it was seen.
            int position = -1;
            for (int p = 0; p < positions_; ++p) {
                const int instance = board_->active[p].load();
                if (instance >= 0 && board_->instances[instance].pid.load() == pid)
                    position = p;
            }
            byPid_.erase(pid);
            if (position < 0)
                continue;
            ++unexpectedEnds_;
            std::fprintf(stderr, "crowd: pid %d ended by itself (status 0x%x) at %s\n", pid,
                         static_cast<unsigned>(status), Seconds(Now() - start_).c_str());
            board_->active[position].store(-1);
            Start(position, librarySpawner_ && position != 0);
        }
    }

    // A POSIX-only program, stopped, may be killed when it cannot hold: it rests, or it asks and
    // sleeps in sem_wait's wait (which takes the semaphore only once it is back in the program)
    // or in the pause after a busy answer. Stopped anywhere else while asking it may have taken
    // the semaphore an instant ago.
    static bool OutsideItsHold(const Instance& i) {
        const int phase = i.phase.load();
        if (phase == kIdle)
            return true;
        if (phase != kAsking)
            return false;
        const std::string call = oxlock_bench::ProcessFile(i.pid.load(), "syscall");
        const long number = call.empty() ? -1 : std::strtol(call.c_str(), nullptr, 10);
        return number == SYS_futex || number == SYS_nanosleep || number == SYS_clock_nanosleep;
    }

    // A random participant other than the one always there, a POSIX-only program only outside
    // its hold, is killed and replaced.
    void KillOne() {
        std::vector<int> candidates;
        for (int position = 1; position < positions_; ++position) {
            const int instance = board_->active[position].load();
            if (instance >= 0 && byPid_.count(board_->instances[instance].pid.load()))
                candidates.push_back(position);
        }
        std::shuffle(candidates.begin(), candidates.end(), random_);
        for (const int position : candidates) {
            const Instance& i = board_->instances[board_->active[position].load()];
            if (!i.library.load()) {
                const pid_t pid = i.pid.load();
                int status = 0;
                if (kill(pid, SIGSTOP) != 0 || waitpid(pid, &status, WUNTRACED) != pid)
                    continue;
                if (!WIFSTOPPED(status)) {
                    // It ended by itself meanwhile.
                    byPid_.erase(pid);
                    ++unexpectedEnds_;
                    board_->active[position].store(-1);
                    Start(position, librarySpawner_);
                    continue;
                }
                if (!OutsideItsHold(i)) {
                    kill(pid, SIGCONT);
                    ++spared_;
                    continue;
                }
            }
            End(position, true);
            Start(position, librarySpawner_);
            return;
        }
    }

    // Kills the participant in the position and waits for its end: what it was doing is then
    // final.
    void End(int position, bool record) {
        const int instance = board_->active[position].load();
        if (instance < 0)
            return;
        Instance& i = board_->instances[instance];
        const pid_t pid = i.pid.load();
        board_->active[position].store(-1);
        if (pid <= 0)
            return;
        i.killSentAt.store(Now());
        kill(pid, SIGKILL);
        if (byPid_.erase(pid))
            waitpid(pid, nullptr, 0);
        if (!record)
            return;
        Tell(board_, instance, kKilled, i.killSentAt.load());
        killRecords_.push_back({i.killSentAt.load(), instance, static_cast<Phase>(i.phase.load()),
                                i.waits.load() != 0});
        board_->killed[board_->killedNext.fetch_add(1) % kKilledRing].store(instance);
    }

    oxlock_bench::PrivateRoot root_;
    Board* board_ = nullptr;
    std::mt19937 random_{std::random_device{}()};
    bool otherUsers_ = false;
    Spawner spawner_ = kLibrarySpawner;
    bool librarySpawner_ = true;  // the replacements forked by the library user always there
    int libraryUsers_ = 0, posixOnly_ = 0, positions_ = 0;
    int64_t duration_ = 0, killMin_ = 0, killMax_ = 0;
    int64_t start_ = 0, elapsed_ = 0;
    int64_t askedAt_[kMaxPositions] = {};
    int64_t longestSpawn_ = 0;
    std::map<pid_t, int> byPid_;
    std::vector<KillRecord> killRecords_;
    uint64_t unexpectedEnds_ = 0, spared_ = 0;
};

void BM_Crowd(benchmark::State& state) {
    for (auto _ : state) {
        Crowd crowd;
        crowd.Run();
        crowd.Report(state);
    }
}

}  // namespace

BENCHMARK(BM_Crowd)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
