// A churn of every kind of program on one monitor's short lock, with random kills: library users
// of root and of uid 65534 (OXLShortProcLock waiting or not, as the agent and the maker's other
// programs ask), programs that lock as the library's interface documents it of both users (the
// long lock tried without waiting, then the System V semaphore and the short one, waited for
// with a time-out) and one on the POSIX semaphores alone. Each takes the short lock, holds it
// briefly and gives it back; every 0.3 s a random one is SIGKILLed. A killed library user is
// replaced at once by a new one of its kind.
//
// The programs of the other kinds live as such programs do: each takes the lock a few times (1
// to 20) and ends, or ends when a wait of OXLOCK_CHURN_GIVE_UP_MS brought it nothing since its
// last take. It ends without leaving, as a program that simply exits: its lock objects stay as
// they are (no sem_close, no count out of the key file, no name removed), and the kernel drops
// its mappings and undoes its System V semaphore. A new one of its kind starts a random moment
// later (up to OXLOCK_CHURN_PAUSE_MS), also after a kill. A semaphore left taken by a killed
// program of the other kinds is proven left by the library only at a moment when no such
// program has its file mapped (see README); until then the library waits by design.
//
// What it watches, in a memory area of its own that every participant shares:
// - second holders: a participant that takes the lock marks its slot (pid, "holding") and looks
//   at everybody else's; one that holds too while its process lives (no kill was sent to it
//   before the taker got the lock) is a second holder. A killed holder's mark is no second
//   holder: its lock was given back by its death. Must be 0.
// - stretches without a take: from a take to the next. The stall clock of a stretch runs while
//   no participant holds, a library user of root asks and no program of the other kinds lives
//   (none has the semaphores' files mapped: a program maps them from its start to its end).
//   Programs that start in turn may keep the files mapped between them for long, so a stretch
//   that lasted OXLOCK_CHURN_STALL_SECONDS (while nobody held and a library user of root asked)
//   holds the starts of new programs of the other kinds back until the next take: those that
//   had the files mapped end (a wait in vain ends them), and from then on the library must
//   prove the holder gone. A lasting stall is a stretch whose clock reaches
//   OXLOCK_CHURN_STALL_SECONDS: every holder was gone and the library had every moment of it
//   to prove so. Must be 0. It is told at once with the kinds involved (the kills since the
//   last take, each with what the victim was doing), the semaphores' state and the
//   participants; then the starts go on.
// - waits by design: stretches that lasted OXLOCK_CHURN_STALL_SECONDS but ended in a take
//   before their clock did, as programs of the other kinds had the files mapped; told apart are
//   those in which a program that had them mapped when the stretch began still lived at that
//   limit (it kept them mapped all along) and those in which programs that started later
//   mapped them in turn.
//
// Settings (environment): OXLOCK_CHURN_SECONDS, the duration (default 20; 600 for the figure);
// OXLOCK_CHURN_STALL_SECONDS (default 5; a waiting library user looks again every 250 ms);
// OXLOCK_CHURN_KILL_MS, the time between kills (default 300); OXLOCK_CHURN_GIVE_UP_MS (default
// 500); OXLOCK_CHURN_PAUSE_MS (default 300).
//
// Run as root (the participants of uid 65534 need it; as another user they all run as that
// user): <build>/bin/oxlock_churn_bench. The lock files go to a temporary folder named by
// HG_SYSTEM_ROOT and /dev/shm, removed at the end; the closing note goes to stderr.
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchLock.h"

namespace {

using namespace oxlock_bench;

constexpr char kProduct[] = "CHURN";

enum Kind { kLibraryRoot, kLibraryOther, kDocumentedRoot, kDocumentedOther, kPosixOnly };
constexpr int kKinds = 5;
const char* const kKindNames[kKinds] = {"library/root", "library/65534", "documented/root",
                                        "documented/65534", "posix-only/65534"};

bool IsLibrary(Kind kind) {
    return kind == kLibraryRoot || kind == kLibraryOther;
}
bool IsOtherUser(Kind kind) {
    return kind == kLibraryOther || kind == kDocumentedOther || kind == kPosixOnly;
}

// The participants, one a position; a killed one is replaced in its position by one of its kind.
constexpr Kind kPositions[] = {kLibraryRoot,    kLibraryRoot,     kLibraryOther, kLibraryOther,
                               kDocumentedRoot, kDocumentedOther, kPosixOnly};
constexpr int kPositionCount = sizeof kPositions / sizeof kPositions[0];

// What a participant is doing.
enum Phase : int {
    kIdle,
    kAsking,      // wants the short lock (also between the attempts a busy answer ends)
    kGate,        // holds the long lock and waits for the short one (the other kinds only)
    kHolding,     // holds the short lock
    kGivingBack,  // gives the short lock back
};
const char* const kPhaseNames[] = {"idle", "asking", "holding the long lock, asking the short",
                                   "holding", "giving back"};

// One participant's process, from its start to its end; never reused.
struct Instance {
    std::atomic<int> pid;
    std::atomic<int> kind;
    std::atomic<int> phase;
    std::atomic<int64_t> killSentAt;  // 0 while no kill was sent to it
    std::atomic<uint64_t> takes;
    std::atomic<uint64_t> failures;  // requests answered with a failure
};

// How a participant ends by itself (its exit status).
enum LifeEnd : int { kLifeDone = 0, kCannotStart = 1, kGaveUp = 3, kCannotChangeUser = 126 };

// What a participant did, for the account of a stall.
enum Deed : int { kTookGate, kTookShort, kGaveShort, kGaveGate };
const char* const kDeedNames[] = {"took the long lock", "took the short lock",
                                  "gave the short lock back", "gave the long lock back"};

struct Overlap {
    std::atomic<int> taker;
    std::atomic<int> other;
    std::atomic<int64_t> at;
};

constexpr int kMaxInstances = 1 << 14;
constexpr int kKilledRing = 16;
constexpr int kMaxOverlaps = 64;
constexpr unsigned kEvents = 64;

// The memory area every participant shares.
struct Board {
    std::atomic<int64_t> lastTakeAt;
    std::atomic<int> active[kPositionCount];  // the instance in each position, -1 when none
    std::atomic<int> killed[kKilledRing];     // the instances killed last
    std::atomic<unsigned> killedNext;
    std::atomic<unsigned> overlapCount;
    Overlap overlaps[kMaxOverlaps];
    std::atomic<unsigned> eventCount;
    Event events[kEvents];  // the last deeds, a ring
    std::atomic<int> instanceCount;
    Instance instances[kMaxInstances];
};

// Looks at every other participant that says it holds: a second holder when its process lived
// when this one got the lock at `at` (no kill sent to it before), recorded once.
void LookForSecondHolder(Board* board, int me, int64_t at) {
    oxlock_bench::ForEachSecondHolder(board, me, kHolding, at, [&](int other) {
        const unsigned slot = board->overlapCount.fetch_add(1);
        if (slot < kMaxOverlaps) {
            board->overlaps[slot].taker.store(me);
            board->overlaps[slot].other.store(other);
            board->overlaps[slot].at.store(at);
        }
    });
}

class Participant {
public:
    Participant(Board* board, int me, const std::string& serial)
        : board_(board),
          me_(board->instances[me]),
          index_(me),
          serial_(serial),
          random_(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(Now())) {}

    [[noreturn]] void RunLibraryUser() {
        if (OXLInit() != 0)
            _exit(kCannotStart);
        for (;;) {
            me_.phase.store(kAsking);
            const bool wait = Chance(2);
            const OxError r = OXLShortProcLock(kApp, serial_.c_str(), kProduct, wait ? 1 : 0);
            if (r != 0) {
                if (r != OXL_ERROR_LONG_BUSY && r != OXL_ERROR_SHORT_BUSY)
                    me_.failures.fetch_add(1);
                Pause(500, 2000);
                continue;
            }
            Hold();
            OXLShortProcUnlock(kApp, serial_.c_str(), kProduct);
            Tell(kGaveShort);
            Rest();
        }
    }

    // A life of a few takes, each waited for `giveUpMs` at the most since the last one.
    [[noreturn]] void RunDocumented(bool posixOnly, int giveUpMs) {
        oxlock_bench::DocumentedLock gate(serial_, kProduct, "Long", posixOnly);
        oxlock_bench::DocumentedLock lock(serial_, kProduct, "Short", posixOnly);
        if (!gate.usable() || !lock.usable())
            _exit(kCannotStart);
        const uint64_t life = 1 + random_() % 20;
        const int64_t giveUp = giveUpMs * kMillisecond;
        int64_t since = Now();
        for (;;) {
            me_.phase.store(kAsking);
            const int64_t waited = Now() - since;
            if (waited >= giveUp)
                End(kGaveUp);
            if (gate.Take(false) != 0) {
                Pause(500, 2000);
                continue;
            }
            me_.phase.store(kGate);
            Tell(kTookGate);
            if (lock.TakeWithin(static_cast<int>((giveUp - waited) / kMillisecond) + 1) != 0) {
                gate.GiveBack();
                Tell(kGaveGate);
                continue;
            }
            const int64_t at = Taken();
            gate.GiveBack();
            Tell(kGaveGate);
            Hold(at);
            lock.GiveBack();
            Tell(kGaveShort);
            if (me_.takes.load() >= life)
                End(kLifeDone);
            since = Now();
            Rest();
        }
    }

private:
    int64_t Taken() {
        const int64_t at = Now();
        me_.phase.store(kHolding);
        board_->lastTakeAt.store(at);
        me_.takes.fetch_add(1);
        Tell(kTookShort, at);
        LookForSecondHolder(board_, index_, at);
        return at;
    }
    void Tell(Deed deed, int64_t at = 0) { oxlock_bench::Tell(board_, index_, deed, at); }
    void Hold() { Hold(Taken()); }
    // Holds briefly and looks again before it gives back: a second holder that came meanwhile.
    void Hold(int64_t at) {
        Pause(100, 1000);
        LookForSecondHolder(board_, index_, at);
        me_.phase.store(kGivingBack);
    }
    void Rest() {
        me_.phase.store(kIdle);
        Pause(0, 2000);
    }
    // Ends as a program that simply exits: nothing given back, closed or counted out.
    [[noreturn]] void End(LifeEnd how) {
        me_.phase.store(kIdle);
        _exit(how);
    }
    bool Chance(int oneIn) { return random_() % static_cast<unsigned>(oneIn) == 0; }
    void Pause(int fromUs, int toUs) { oxlock_bench::Pause(random_, fromUs, toUs); }

    Board* board_;
    Instance& me_;
    int index_;
    std::string serial_;
    std::mt19937 random_;
};

[[noreturn]] void Participate(Board* board, int me, Kind kind, const std::string& serial,
                              pid_t parent, bool otherUser, int giveUpMs) {
    if (otherUser && !oxlock_bench::BecomeUser(kOtherUser))
        _exit(kCannotChangeUser);
    // Set after the change of user, which clears it: a churn whose runner died ends too.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    board->instances[me].pid.store(getpid());
    Participant participant(board, me, serial);
    if (IsLibrary(kind))
        participant.RunLibraryUser();
    participant.RunDocumented(kind == kPosixOnly, giveUpMs);
}

// A semaphore's first 16 bytes as another process finds them: the value, the sleepers and the
// library's mark.
std::string SemaphoreState(const std::string& serial, const char* kind) {
    uint32_t words[4] = {};
    if (!oxlock_bench::ReadSemaphoreHead(hgsys::lockSemaphorePath(serial, kProduct, kind), words))
        return std::string(kind) + " unreadable";
    return std::string(kind) + " " + oxlock_bench::HeadText(words);
}

struct KillRecord {
    int64_t at;
    int instance;
    Kind kind;
    Phase phase;  // what it was doing when it died
};

// The time from one take to the next, as the stall watch follows it.
struct Stretch {
    int64_t start = 0;       // the take it follows
    int64_t clock = 0;       // time with nobody holding, root asking, no other kind living
    int64_t lastSample = 0;  // the last look, when it was such a time (else 0)
    bool mappersTaken = false;
    std::vector<int> mappers;  // the programs of the other kinds that lived at its beginning
    bool lasting = false;
    bool waited = false;  // lasted the limit while nobody held and root asked
    int64_t waitedAt = 0;
    bool keptMapped = false;
};

class Churn {
public:
    Churn() : root_("C", true) {
        board_ = oxlock_bench::MapBoard<Board>();
        otherUsers_ = geteuid() == 0;
        duration_ = Setting("OXLOCK_CHURN_SECONDS", 20) * kSecond;
        stallLimit_ = Setting("OXLOCK_CHURN_STALL_SECONDS", 5) * kSecond;
        killEvery_ = Setting("OXLOCK_CHURN_KILL_MS", 300) * kMillisecond;
        giveUpMs_ = static_cast<int>(Setting("OXLOCK_CHURN_GIVE_UP_MS", 500));
        pause_ = Setting("OXLOCK_CHURN_PAUSE_MS", 300) * kMillisecond;
    }
    ~Churn() {
        for (int position = 0; position < kPositionCount; ++position)
            End(position);
        // Temporary files a participant killed while it made a lock file left behind.
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(hgsys::semaphoreFolderPath(), ec)) {
            const std::string name = entry.path().filename().string();
            for (const pid_t pid : pids_)
                if (name.rfind("oxlock-new-" + std::to_string(pid) + "-", 0) == 0)
                    std::filesystem::remove(entry.path(), ec);
        }
        oxlock_bench::UnmapBoard(board_);
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;

    void Run() {
        start_ = Now();
        board_->lastTakeAt.store(start_);
        // The library's users of root first: they make the lock folder and the files as the
        // agent does on a host.
        for (int position = 0; position < kPositionCount; ++position)
            if (kPositions[position] == kLibraryRoot)
                Start(position);
        Sleep(100 * kMillisecond);
        for (int position = 0; position < kPositionCount; ++position)
            if (kPositions[position] != kLibraryRoot)
                Start(position);
        int64_t nextKill = Now() + killEvery_;
        while (Now() - start_ < duration_ && !ended_) {
            Sleep(10 * kMillisecond);
            Reap();
            StartDue();
            if (Now() >= nextKill) {
                std::vector<int> living;
                for (int position = 0; position < kPositionCount; ++position)
                    if (board_->active[position].load() >= 0)
                        living.push_back(position);
                if (!living.empty()) {
                    const int position = living[random_() % living.size()];
                    End(position);
                    ++kills_;
                    Replace(position);
                }
                nextKill += killEvery_;
            }
            WatchForStall();
        }
        elapsed_ = Now() - start_;
        Close(Now());
    }

    void Report(benchmark::State& state) {
        uint64_t takes[kKinds] = {}, failures[kKinds] = {}, lives[kKinds] = {};
        const int count = std::min(board_->instanceCount.load(), kMaxInstances);
        for (int i = 0; i < count; ++i) {
            const Instance& instance = board_->instances[i];
            takes[instance.kind.load()] += instance.takes.load();
            failures[instance.kind.load()] += instance.failures.load();
            ++lives[instance.kind.load()];
        }
        uint64_t allTakes = 0, allFailures = 0;
        for (int k = 0; k < kKinds; ++k) {
            allTakes += takes[k];
            allFailures += failures[k];
        }
        // Each pair of holders once, whichever of the two saw the other, at its first take.
        std::map<std::pair<int, int>, int64_t> pairs;
        const unsigned overlaps = std::min<unsigned>(board_->overlapCount.load(), kMaxOverlaps);
        for (unsigned i = 0; i < overlaps; ++i) {
            const int a = board_->overlaps[i].taker.load(), b = board_->overlaps[i].other.load();
            const int64_t at = board_->overlaps[i].at.load();
            const auto pair = pairs.insert({{std::min(a, b), std::max(a, b)}, at}).first;
            pair->second = std::min(pair->second, at);
        }
        const uint64_t secondHolders = std::max<uint64_t>(
            pairs.size(),
            board_->overlapCount.load() > kMaxOverlaps ? board_->overlapCount.load() / 2 : 0);

        std::string note = "churn: " + Seconds(elapsed_) + ", " + std::to_string(kPositionCount) +
                           " participants at a time (";
        for (int position = 0; position < kPositionCount; ++position)
            note += std::string(position ? ", " : "") + Name(kPositions[position]);
        note += "), a SIGKILL every " + Seconds(killEvery_) + "; the other kinds give up after " +
                std::to_string(giveUpMs_) + " ms and start again up to " + Seconds(pause_) +
                " after an end\n";
        note += "takes: " + std::to_string(allTakes) + " (";
        for (int k = 0; k < kKinds; ++k)
            note += std::string(k ? ", " : "") + Name(static_cast<Kind>(k)) + " " +
                    std::to_string(takes[k]);
        note += ")\nlives: ";
        for (int k = 0; k < kKinds; ++k)
            note += std::string(k ? ", " : "") + Name(static_cast<Kind>(k)) + " " +
                    std::to_string(lives[k]);
        note += "; ended after their takes: " + std::to_string(lifeEnds_) +
                ", gave up: " + std::to_string(gaveUp_) +
                ", ended otherwise: " + std::to_string(unexpectedEnds_) +
                "; failed requests: " + std::to_string(allFailures) + "\n";
        uint64_t killsHolding = 0;
        std::map<std::string, int> holding;
        for (const KillRecord& kill : killRecords_)
            if (kill.phase == kHolding || kill.phase == kGivingBack || kill.phase == kGate) {
                ++killsHolding;
                ++holding[std::string(Name(kill.kind)) + " " + kPhaseNames[kill.phase]];
            }
        note += "kills: " + std::to_string(kills_) +
                ", while holding a lock: " + std::to_string(killsHolding) + " (";
        bool first = true;
        for (const auto& entry : holding) {
            note +=
                std::string(first ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
            first = false;
        }
        note += ")\nsecond holders: " + std::to_string(secondHolders) + "\n";
        int told = 0;
        for (const auto& pair : pairs)
            if (told++ < 10)
                note += "  at " + Seconds(pair.second - start_) + ": " +
                        Describe(pair.first.first) + " and " + Describe(pair.first.second) + "\n";
        note += "lasting stalls (" + Seconds(stallLimit_) +
                " without a take while nobody held, a library user of root asked and no "
                "program of the other kinds lived): " +
                std::to_string(stalls_.size()) +
                "; the longest stall clock of a stretch: " + Seconds(longestClock_) + "\n";
        for (const std::string& stall : stalls_)
            note += stall;
        note += "waits by design (" + Seconds(stallLimit_) +
                " without a take while nobody held and a library user of root asked, a "
                "program of the other kinds mapping the semaphores): " +
                std::to_string(waits_) +
                "; a program that had them mapped at the start kept "
                "them mapped all along: " +
                std::to_string(waitsKept_) + "; programs that started later mapped them in turn: " +
                std::to_string(waits_ - waitsKept_) + "; longest " + Seconds(longestWait_) +
                ", together " + Seconds(waitedInAll_) + "\n";
        std::fputs(note.c_str(), stderr);

        state.counters["seconds"] = static_cast<double>(elapsed_) / kSecond;
        state.counters["takes"] = static_cast<double>(allTakes);
        state.counters["takes_per_s"] =
            benchmark::Counter(static_cast<double>(allTakes) * kSecond / elapsed_);
        state.counters["kills"] = static_cast<double>(kills_);
        state.counters["kills_holding"] = static_cast<double>(killsHolding);
        state.counters["second_holders"] = static_cast<double>(secondHolders);
        state.counters["stalls"] = static_cast<double>(stalls_.size());
        state.counters["waits_by_design"] = static_cast<double>(waits_);
        state.counters["failures"] = static_cast<double>(allFailures);
    }

private:
    const char* Name(Kind kind) const {
        return otherUsers_ || !IsOtherUser(kind) ? kKindNames[kind] : "(as this user)";
    }
    std::string Describe(int instance) const {
        const Instance& i = board_->instances[instance];
        std::string text = std::string(Name(static_cast<Kind>(i.kind.load()))) + " pid " +
                           std::to_string(i.pid.load());
        if (i.killSentAt.load() != 0)
            text += " (killed at " + Seconds(i.killSentAt.load() - start_) + ")";
        return text;
    }

    void Start(int position) {
        startAt_[position] = 0;
        const int instance = board_->instanceCount.fetch_add(1);
        if (instance >= kMaxInstances) {
            ended_ = true;
            return;
        }
        const Kind kind = kPositions[position];
        Instance& i = board_->instances[instance];
        i.kind.store(kind);
        i.phase.store(kIdle);
        board_->active[position].store(instance);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0)
            Participate(board_, instance, kind, root_.serial(), parent,
                        otherUsers_ && IsOtherUser(kind), giveUpMs_);
        if (pid < 0) {
            board_->active[position].store(-1);
            ended_ = true;
            return;
        }
        i.pid.store(pid);
        pids_.push_back(pid);
        byPid_[pid] = position;
    }
    // A library user comes back at once; a program of the other kinds a random moment later.
    void Replace(int position) {
        if (IsLibrary(kPositions[position]))
            Start(position);
        else
            startAt_[position] = Now() + static_cast<int64_t>(random_() % (pause_ + 1));
    }
    // Starts the programs whose time came; those of the other kinds not while a stretch that
    // lasted waits for the proof.
    void StartDue() {
        const int64_t now = Now();
        const bool holdBack = stretch_.waited && !stretch_.lasting;
        for (int position = 0; position < kPositionCount; ++position)
            if (startAt_[position] != 0 && startAt_[position] <= now &&
                !(holdBack && !IsLibrary(kPositions[position])))
                Start(position);
    }

    // Kills the participant in the position and waits for its end: what it was doing is then
    // final.
    void End(int position) {
        const int instance = board_->active[position].load();
        if (instance < 0)
            return;
        Instance& i = board_->instances[instance];
        const pid_t pid = i.pid.load();
        i.killSentAt.store(Now());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        byPid_.erase(pid);
        killRecords_.push_back({i.killSentAt.load() - start_, instance,
                                static_cast<Kind>(i.kind.load()),
                                static_cast<Phase>(i.phase.load())});
        board_->killed[board_->killedNext.fetch_add(1) % kKilledRing].store(instance);
        board_->active[position].store(-1);
    }

    // A participant that ended by itself: a program of the other kinds at the end of its life,
    // or one that failed to start or crashed. It is replaced.
    void Reap() {
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            const auto it = byPid_.find(pid);
            if (it == byPid_.end())
                continue;
            const int position = it->second;
            byPid_.erase(it);
            const bool ordinary =
                !IsLibrary(kPositions[position]) && WIFEXITED(status) &&
                (WEXITSTATUS(status) == kLifeDone || WEXITSTATUS(status) == kGaveUp);
            if (ordinary) {
                ++(WEXITSTATUS(status) == kLifeDone ? lifeEnds_ : gaveUp_);
            } else {
                ++unexpectedEnds_;
                std::fprintf(stderr, "churn: %s pid %d ended by itself (status 0x%x) at %s\n",
                             Name(kPositions[position]), pid, static_cast<unsigned>(status),
                             Seconds(Now() - start_).c_str());
            }
            board_->active[position].store(-1);
            Replace(position);
        }
    }

    bool NobodyHolds() const {
        for (const auto& slot : board_->active) {
            const int instance = slot.load();
            if (instance >= 0 && board_->instances[instance].phase.load() == kHolding)
                return false;
        }
        return true;
    }
    bool RootLibraryUserAsks() const {
        for (int position = 0; position < kPositionCount; ++position) {
            const int instance = board_->active[position].load();
            if (kPositions[position] == kLibraryRoot && instance >= 0 &&
                board_->instances[instance].phase.load() == kAsking)
                return true;
        }
        return false;
    }

    // The participants that have a semaphore's file of the monitor mapped, by kind.
    std::string Mappers() const {
        const std::string shortFile =
            hgsys::lockSemaphoreFileName(root_.serial(), kProduct, "Short");
        const std::string longFile = hgsys::lockSemaphoreFileName(root_.serial(), kProduct, "Long");
        std::string text;
        for (int position = 0; position < kPositionCount; ++position) {
            const int instance = board_->active[position].load();
            if (instance < 0)
                continue;
            const pid_t pid = board_->instances[instance].pid.load();
            const std::string maps = oxlock_bench::ProcessFile(pid, "maps");
            const bool shortMapped = maps.find(shortFile) != std::string::npos;
            const bool longMapped = maps.find(longFile) != std::string::npos;
            if (shortMapped || longMapped)
                text += std::string(text.empty() ? "" : ", ") + Name(kPositions[position]) +
                        (shortMapped && longMapped ? " (both)"
                         : shortMapped             ? " (short)"
                                                   : " (long)");
        }
        return text.empty() ? "none" : text;
    }

    // A System V set's value, sleepers and the last process that changed it.
    std::string SetState(const char* kind) const {
        const std::string key = hgsys::lockKeyFilePath(root_.serial(), kProduct, kind);
        const int set = semget(ftok(key.c_str(), 0), 1, 0);
        if (set == -1)
            return std::string(kind) + " none";
        return std::string(kind) + " value " + std::to_string(semctl(set, 0, GETVAL)) +
               ", sleepers " + std::to_string(semctl(set, 0, GETNCNT)) + ", last pid " +
               std::to_string(semctl(set, 0, GETPID));
    }
    // Each participant: its kind, pid, what it does and the call it sleeps in.
    std::string Participants() const {
        std::string text;
        for (int position = 0; position < kPositionCount; ++position) {
            const int instance = board_->active[position].load();
            if (instance < 0)
                continue;
            const Instance& i = board_->instances[instance];
            const std::string line = oxlock_bench::ProcessFile(i.pid.load(), "syscall");
            const std::string call = line.substr(0, line.find_first_of(" \n"));
            const long number = std::strtol(call.c_str(), nullptr, 10);
            const char* name = call == "running"                                 ? "running"
                               : number == SYS_futex                             ? "futex"
                               : number == SYS_semop || number == SYS_semtimedop ? "semop"
                               : number == SYS_fcntl                             ? "fcntl"
                               : number == SYS_nanosleep || number == SYS_clock_nanosleep ? "sleep"
                                                                                          : "other";
            text += std::string(text.empty() ? "" : ", ") + Name(kPositions[position]) + " " +
                    std::to_string(i.pid.load()) + " " + kPhaseNames[i.phase.load()] + " (" + name +
                    ")";
        }
        return text;
    }
    std::string LastDeeds(unsigned count) const {
        const unsigned end = board_->eventCount.load();
        std::string text;
        for (unsigned n = end > count ? end - count : 0; n < end; ++n) {
            const Event& event = board_->events[n % kEvents];
            const Instance& i = board_->instances[event.instance.load()];
            text += std::string(text.empty() ? "" : "; ") + Seconds(event.at.load() - start_) +
                    " " + Name(static_cast<Kind>(i.kind.load())) + " " +
                    std::to_string(i.pid.load()) + " " + kDeedNames[event.deed.load()];
        }
        return text;
    }

    // Whether a program of the other kinds lives (from its start to its reaping: it maps the
    // semaphores' files in between).
    bool OtherKindLives() const {
        for (int position = 0; position < kPositionCount; ++position)
            if (!IsLibrary(kPositions[position]) && board_->active[position].load() >= 0)
                return true;
        return false;
    }

    // Follows the stretch since the last take, its stall clock and whether it lasted.
    void WatchForStall() {
        const int64_t now = Now();
        const int64_t lastTake = board_->lastTakeAt.load();
        if (stretch_.start != lastTake) {
            Close(lastTake);
            stretch_ = Stretch{};
            stretch_.start = lastTake;
        }
        const bool waiting = NobodyHolds() && RootLibraryUserAsks();
        if (!waiting) {
            stretch_.lastSample = 0;
            return;
        }
        if (!stretch_.mappersTaken) {
            stretch_.mappersTaken = true;
            for (int position = 0; position < kPositionCount; ++position)
                if (!IsLibrary(kPositions[position]) && board_->active[position].load() >= 0)
                    stretch_.mappers.push_back(board_->active[position].load());
        }
        if (!stretch_.waited && now - lastTake >= stallLimit_) {
            stretch_.waited = true;
            stretch_.waitedAt = now;
            for (const int instance : stretch_.mappers)
                for (const auto& slot : board_->active)
                    stretch_.keptMapped = stretch_.keptMapped || slot.load() == instance;
        }
        // Counts only from one look to the next that both found such a time.
        if (OtherKindLives()) {
            stretch_.lastSample = 0;
            return;
        }
        if (stretch_.lastSample != 0)
            stretch_.clock += now - stretch_.lastSample;
        stretch_.lastSample = now;
        if (stretch_.lasting || stretch_.clock < stallLimit_)
            return;
        stretch_.lasting = true;
        std::string text = "  at " + Seconds(lastTake - start_) + " (the last take) ";
        std::string kinds;
        for (const KillRecord& kill : killRecords_)
            if (kill.at >= lastTake - start_)
                kinds += std::string(kinds.empty() ? "" : "; ") + Name(kill.kind) + " killed at " +
                         Seconds(kill.at) + " while " + kPhaseNames[kill.phase];
        text += "then " + (kinds.empty() ? std::string("no kill") : kinds) + "; seen at " +
                Seconds(now - start_) + " (new programs of the other kinds held back from " +
                Seconds(stretch_.waitedAt - start_) + ")\n";
        text += "    " + SemaphoreState(root_.serial(), "Short") + "; " +
                SemaphoreState(root_.serial(), "Long") + "; mapped by: " + Mappers() + "\n";
        text += "    System V: " + SetState("Short") + "; " + SetState("Long") + "\n";
        text += "    participants: " + Participants() + "\n";
        text += "    last deeds: " + LastDeeds(8) + "\n";
        std::fprintf(stderr, "churn: lasting stall\n%s", text.c_str());
        stalls_.push_back(text);
    }
    // Counts the stretch that ends at `now` when it lasted.
    void Close(int64_t now) {
        longestClock_ = std::max(longestClock_, stretch_.clock);
        if (stretch_.lasting || !stretch_.waited)
            return;
        ++waits_;
        waitsKept_ += stretch_.keptMapped ? 1 : 0;
        longestWait_ = std::max(longestWait_, now - stretch_.start);
        waitedInAll_ += now - stretch_.start;
    }

    oxlock_bench::PrivateRoot root_;
    Board* board_ = nullptr;
    bool otherUsers_ = false;
    int64_t duration_ = 0, stallLimit_ = 0, killEvery_ = 0, pause_ = 0;
    int giveUpMs_ = 0;
    int64_t start_ = 0, elapsed_ = 0;
    bool ended_ = false;
    std::mt19937 random_{std::random_device{}()};
    int64_t startAt_[kPositionCount] = {};  // when a position's next program starts (0: none)
    std::vector<pid_t> pids_;
    std::map<pid_t, int> byPid_;
    std::vector<KillRecord> killRecords_;
    uint64_t kills_ = 0, lifeEnds_ = 0, gaveUp_ = 0, unexpectedEnds_ = 0;
    std::vector<std::string> stalls_;
    Stretch stretch_;
    uint64_t waits_ = 0, waitsKept_ = 0;
    int64_t longestWait_ = 0, waitedInAll_ = 0, longestClock_ = 0;
};

void BM_Churn(benchmark::State& state) {
    for (auto _ : state) {
        Churn churn;
        churn.Run();
        churn.Report(state);
    }
}

}  // namespace

BENCHMARK(BM_Churn)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
