// A churn of every kind of program on one monitor's short lock, with random kills: library users
// of root and of uid 65534 (OXLShortProcLock waiting or not, as the agent and the maker's other
// programs ask), programs that lock as the library's interface documents it of both users (the
// long lock tried without waiting, then the System V semaphore and sem_wait on the short one)
// and one on the POSIX semaphores alone. Each takes the short lock, holds it briefly and gives
// it back, over and over; every 0.3 s a random one is SIGKILLed and replaced by a new one of its
// kind.
//
// What it watches, in a memory area of its own that every participant shares:
// - second holders: a participant that takes the lock marks its slot (pid, "holding") and looks
//   at everybody else's; one that holds too while its process lives (no kill was sent to it
//   before the taker got the lock) is a second holder. A killed holder's mark is no second
//   holder: its lock was given back by its death. Must be 0.
// - lasting stalls: no take for OXLOCK_CHURN_STALL_SECONDS while no participant holds and a
//   library user of root asks. Such a stall is told with the kinds involved (the kills since the
//   last take, each with what the victim was doing), the semaphores' state and which programs
//   have their files mapped; then the programs of the other kinds are ended (a program that
//   keeps the semaphore mapped keeps the library from proving its holder gone) and the stall
//   counts as mended when a take follows. One that outlasts them (every holder gone, only
//   library users left) must not be: it is told with the same account, the library users of
//   uid 65534 are ended too, and when that does not end it either, the run ends.
//
// Settings (environment): OXLOCK_CHURN_SECONDS, the duration (default 20; 600 for the figure);
// OXLOCK_CHURN_STALL_SECONDS (default 3; a waiting library user looks again every 250 ms);
// OXLOCK_CHURN_KILL_MS, the time between kills (default 300).
//
// Run as root (the participants of uid 65534 need it; as another user they all run as that
// user): <build>/bin/oxlock_churn_bench. The lock files go to a temporary folder named by
// HG_SYSTEM_ROOT and /dev/shm, removed at the end; the closing note goes to stderr.
#include <benchmark/benchmark.h>

#include <oxlock.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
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
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "BenchLock.h"

namespace {

using oxlock_bench::Now;

constexpr char kApp[] = "Huegate";
constexpr char kProduct[] = "CHURN";
constexpr uid_t kOtherUser = 65534;
constexpr int64_t kMillisecond = 1000000;
constexpr int64_t kSecond = 1000 * kMillisecond;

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

// What a participant did, for the account of a stall.
enum Deed : int { kTookGate, kTookShort, kGaveShort, kGaveGate };
const char* const kDeedNames[] = {"took the long lock", "took the short lock",
                                  "gave the short lock back", "gave the long lock back"};

struct Event {
    std::atomic<int64_t> at;
    std::atomic<int> instance;
    std::atomic<int> deed;
};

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

// Whether the process lives (a zombie does not): /proc shows every user's processes.
bool Lives(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
           text[close + 2] != 'X';
}

// Looks at every other participant that says it holds: a second holder when its process lived
// when this one got the lock at `at` (no kill sent to it before), recorded once.
void LookForSecondHolder(Board* board, int me, int64_t at) {
    int candidates[kPositionCount + kKilledRing];
    int n = 0;
    for (const auto& slot : board->active)
        candidates[n++] = slot.load();
    for (const auto& slot : board->killed)
        candidates[n++] = slot.load();
    for (int i = 0; i < n; ++i) {
        const int other = candidates[i];
        if (other < 0 || other == me)
            continue;
        Instance& o = board->instances[other];
        const pid_t pid = o.pid.load();
        if (pid <= 0 || o.phase.load() != kHolding)
            continue;
        // Read the kill after the process was looked at: a kill that ended it meanwhile shows.
        const bool lives = o.killSentAt.load() == 0 && Lives(pid);
        const int64_t killed = o.killSentAt.load();
        if (!(lives && killed == 0) && !(killed != 0 && killed > at))
            continue;
        const unsigned slot = board->overlapCount.fetch_add(1);
        if (slot < kMaxOverlaps) {
            board->overlaps[slot].taker.store(me);
            board->overlaps[slot].other.store(other);
            board->overlaps[slot].at.store(at);
        }
    }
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
            _exit(1);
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

    [[noreturn]] void RunDocumented(bool posixOnly) {
        oxlock_bench::DocumentedLock gate(serial_, kProduct, "Long", posixOnly);
        oxlock_bench::DocumentedLock lock(serial_, kProduct, "Short", posixOnly);
        if (!gate.usable() || !lock.usable())
            _exit(1);
        for (;;) {
            me_.phase.store(kAsking);
            if (gate.Take(false) != 0) {
                Pause(500, 2000);
                continue;
            }
            me_.phase.store(kGate);
            Tell(kTookGate);
            lock.Take(true);
            const int64_t at = Taken();
            gate.GiveBack();
            Tell(kGaveGate);
            Hold(at);
            lock.GiveBack();
            Tell(kGaveShort);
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
    void Tell(Deed deed, int64_t at = 0) {
        Event& event = board_->events[board_->eventCount.fetch_add(1) % kEvents];
        event.at.store(at ? at : Now());
        event.instance.store(index_);
        event.deed.store(deed);
    }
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
    bool Chance(int oneIn) { return random_() % static_cast<unsigned>(oneIn) == 0; }
    void Pause(int fromUs, int toUs) {
        const int us =
            fromUs + static_cast<int>(random_() % static_cast<unsigned>(toUs - fromUs + 1));
        const timespec t{0, static_cast<long>(us) * 1000};
        nanosleep(&t, nullptr);
    }

    Board* board_;
    Instance& me_;
    int index_;
    std::string serial_;
    std::mt19937 random_;
};

[[noreturn]] void Participate(Board* board, int me, Kind kind, const std::string& serial,
                              pid_t parent, bool otherUser) {
    if (otherUser &&
        (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0))
        _exit(126);
    // Set after the change of user, which clears it: a churn whose runner died ends too.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    board->instances[me].pid.store(getpid());
    Participant participant(board, me, serial);
    if (IsLibrary(kind))
        participant.RunLibraryUser();
    participant.RunDocumented(kind == kPosixOnly);
}

int64_t Setting(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end && *end == '\0' && value > 0 ? value : fallback;
}

std::string Seconds(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / kSecond);
    return text;
}

// A semaphore's first 16 bytes as another process finds them: the value, the sleepers and the
// library's mark. Opened only for that moment, without waiting for a lease.
std::string SemaphoreState(const std::string& serial, const char* kind) {
    const int fd = open(hgsys::lockSemaphorePath(serial, kProduct, kind).c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    uint32_t words[4] = {};
    const bool read = fd >= 0 && pread(fd, words, sizeof words, 0) == sizeof words;
    if (fd >= 0)
        close(fd);
    if (!read)
        return std::string(kind) + " unreadable";
    char text[96];
    std::snprintf(text, sizeof text, "%s value %u, sleepers %u, mark %08x", kind, words[0],
                  words[1], words[3]);
    return text;
}

struct KillRecord {
    int64_t at;
    int instance;
    Kind kind;
    Phase phase;  // what it was doing when it died
    bool mend;    // ended to mend a stall, not at random
};

class Churn {
public:
    Churn() : root_("C", true) {
        board_ = static_cast<Board*>(mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE,
                                          MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        if (board_ == MAP_FAILED)
            std::abort();
        new (board_) Board{};
        for (auto& slot : board_->active)
            slot.store(-1);
        for (auto& slot : board_->killed)
            slot.store(-1);
        otherUsers_ = geteuid() == 0;
        duration_ = Setting("OXLOCK_CHURN_SECONDS", 20) * kSecond;
        stallLimit_ = Setting("OXLOCK_CHURN_STALL_SECONDS", 3) * kSecond;
        killEvery_ = Setting("OXLOCK_CHURN_KILL_MS", 300) * kMillisecond;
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
        munmap(board_, sizeof(Board));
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
        std::mt19937 random(std::random_device{}());
        int64_t nextKill = Now() + killEvery_;
        while (Now() - start_ < duration_ && !ended_) {
            Sleep(10 * kMillisecond);
            ReapUnexpected();
            if (Now() >= nextKill) {
                const int position = static_cast<int>(random() % kPositionCount);
                if (board_->active[position].load() >= 0) {
                    End(position);
                    ++kills_;
                    Start(position);
                }
                nextKill += killEvery_;
            }
            WatchForStall();
        }
        elapsed_ = Now() - start_;
    }

    void Report(benchmark::State& state) {
        uint64_t takes[kKinds] = {}, failures[kKinds] = {};
        const int count = std::min(board_->instanceCount.load(), kMaxInstances);
        for (int i = 0; i < count; ++i) {
            const Instance& instance = board_->instances[i];
            takes[instance.kind.load()] += instance.takes.load();
            failures[instance.kind.load()] += instance.failures.load();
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
                           " participants (";
        for (int position = 0; position < kPositionCount; ++position)
            note += std::string(position ? ", " : "") + Name(kPositions[position]);
        note += "), a SIGKILL every " + Seconds(killEvery_) + "\n";
        note += "takes: " + std::to_string(allTakes) + " (";
        for (int k = 0; k < kKinds; ++k)
            note += std::string(k ? ", " : "") + Name(static_cast<Kind>(k)) + " " +
                    std::to_string(takes[k]);
        note += ")\n";
        note += "kills: " + std::to_string(kills_) + " (of which while holding a lock: ";
        std::map<std::string, int> holding;
        for (const KillRecord& kill : killRecords_)
            if (!kill.mend &&
                (kill.phase == kHolding || kill.phase == kGivingBack || kill.phase == kGate))
                ++holding[std::string(Name(kill.kind)) + " " + kPhaseNames[kill.phase]];
        bool first = true;
        for (const auto& entry : holding) {
            note +=
                std::string(first ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
            first = false;
        }
        note += "); ended to mend a stall: " + std::to_string(mendKills_) +
                "; ended by themselves: " + std::to_string(unexpectedEnds_) +
                "; failed requests: " + std::to_string(allFailures) + "\n";
        note += "second holders: " + std::to_string(secondHolders) + "\n";
        int told = 0;
        for (const auto& pair : pairs)
            if (told++ < 10)
                note += "  at " + Seconds(pair.second - start_) + ": " +
                        Describe(pair.first.first) + " and " + Describe(pair.first.second) + "\n";
        note += "lasting stalls (no take for " + Seconds(stallLimit_) +
                " while nobody held and a library user of root asked): " +
                std::to_string(stalls_.size()) + "\n";
        for (const std::string& stall : stalls_)
            note += stall;
        note +=
            "stalls that outlasted every program of the other kinds (every holder gone, "
            "only library users left): " +
            std::to_string(unmended_) + "\n";
        if (!recoveries_.empty()) {
            std::sort(recoveries_.begin(), recoveries_.end());
            note += "taken again after the other kinds ended: median " +
                    Seconds(recoveries_[recoveries_.size() / 2]) + ", longest " +
                    Seconds(recoveries_.back()) + "\n";
        }
        std::fputs(note.c_str(), stderr);

        state.counters["seconds"] = static_cast<double>(elapsed_) / kSecond;
        state.counters["takes"] = static_cast<double>(allTakes);
        state.counters["takes_per_s"] =
            benchmark::Counter(static_cast<double>(allTakes) * kSecond / elapsed_);
        state.counters["kills"] = static_cast<double>(kills_);
        state.counters["second_holders"] = static_cast<double>(secondHolders);
        state.counters["stalls"] = static_cast<double>(stalls_.size());
        state.counters["stalls_library_only"] = static_cast<double>(unmended_);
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
                        otherUsers_ && IsOtherUser(kind));
        if (pid < 0) {
            board_->active[position].store(-1);
            ended_ = true;
            return;
        }
        i.pid.store(pid);
        pids_.push_back(pid);
        byPid_[pid] = position;
    }

    // Kills the participant in the position and waits for its end: what it was doing is then
    // final.
    void End(int position, bool mend = false) {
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
                                static_cast<Phase>(i.phase.load()), mend});
        board_->killed[board_->killedNext.fetch_add(1) % kKilledRing].store(instance);
        board_->active[position].store(-1);
    }

    // A participant that ended without a kill (it failed to start, or crashed) is replaced.
    void ReapUnexpected() {
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            const auto it = byPid_.find(pid);
            if (it == byPid_.end())
                continue;
            const int position = it->second;
            byPid_.erase(it);
            const int instance = board_->active[position].load();
            Instance& i = board_->instances[instance];
            i.killSentAt.store(Now());
            ++unexpectedEnds_;
            std::fprintf(stderr, "churn: %s pid %d ended by itself (status 0x%x) at %s\n",
                         Name(kPositions[position]), pid, static_cast<unsigned>(status),
                         Seconds(Now() - start_).c_str());
            board_->killed[board_->killedNext.fetch_add(1) % kKilledRing].store(instance);
            board_->active[position].store(-1);
            Start(position);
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
            std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
            const std::string maps((std::istreambuf_iterator<char>(in)), {});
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
            std::ifstream in("/proc/" + std::to_string(i.pid.load()) + "/syscall");
            std::string call;
            in >> call;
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

    void WatchForStall() {
        const int64_t now = Now();
        const int64_t lastTake = board_->lastTakeAt.load();
        if (now - lastTake < stallLimit_ || !NobodyHolds() || !RootLibraryUserAsks())
            return;
        std::string text = "  at " + Seconds(lastTake - start_) + " (the last take) ";
        std::string kinds;
        for (const KillRecord& kill : killRecords_)
            if (kill.at >= lastTake - start_)
                kinds += std::string(kinds.empty() ? "" : "; ") + Name(kill.kind) + " killed at " +
                         Seconds(kill.at) + " while " + kPhaseNames[kill.phase];
        text += "then " + (kinds.empty() ? std::string("no kill") : kinds) + "\n";
        text += "    " + SemaphoreState(root_.serial(), "Short") + "; " +
                SemaphoreState(root_.serial(), "Long") + "; mapped by: " + Mappers() + "\n";
        text += "    System V: " + SetState("Short") + "; " + SetState("Long") + "\n";
        text += "    participants: " + Participants() + "\n";
        text += "    last deeds: " + LastDeeds(6) + "\n";
        // Ends the programs of the other kinds: with nobody else mapping the semaphores, a
        // library user of root proves the holder gone.
        std::vector<int> ended;
        const int64_t mended = EndKinds([](Kind kind) { return !IsLibrary(kind); }, &ended);
        if (AwaitTake(lastTake, mended)) {
            recoveries_.push_back(board_->lastTakeAt.load() - mended);
            text += "    taken again " + Seconds(board_->lastTakeAt.load() - mended) +
                    " after the programs of the other kinds were ended\n";
        } else {
            ++unmended_;
            text += "    still taken " + Seconds(Now() - mended) +
                    " after the programs of the other kinds were ended: " +
                    SemaphoreState(root_.serial(), "Short") + "; " +
                    SemaphoreState(root_.serial(), "Long") + "; mapped by: " + Mappers() +
                    "\n    participants: " + Participants() + "\n";
            // A library user of another user cannot prove the holder gone, and while it waits
            // it keeps root's requests away: it is ended too.
            const int64_t again = EndKinds([](Kind kind) { return kind == kLibraryOther; }, &ended);
            if (AwaitTake(lastTake, again)) {
                text += "    taken again " + Seconds(board_->lastTakeAt.load() - again) +
                        " after the library users of the other user were ended too\n";
            } else {
                ended_ = true;
                text +=
                    "    still taken after the library users of the other user were ended "
                    "too: the run ends here\n";
            }
        }
        stalls_.push_back(text);
        for (const int position : ended)
            Start(position);
    }

    // Ends the participants of the kinds (when there): the moment they were all gone.
    template <typename Which>
    int64_t EndKinds(Which which, std::vector<int>* ended) {
        for (int position = 0; position < kPositionCount; ++position)
            if (which(kPositions[position]) && board_->active[position].load() >= 0) {
                End(position, true);
                ++mendKills_;
                ended->push_back(position);
            }
        return Now();
    }
    // Whether a take follows the last one within the stall limit from `since`.
    bool AwaitTake(int64_t lastTake, int64_t since) {
        while (board_->lastTakeAt.load() == lastTake && Now() - since < stallLimit_) {
            Sleep(kMillisecond);
            ReapUnexpected();
        }
        return board_->lastTakeAt.load() != lastTake;
    }

    static void Sleep(int64_t ns) {
        const timespec t{static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)};
        nanosleep(&t, nullptr);
    }

    oxlock_bench::PrivateRoot root_;
    Board* board_ = nullptr;
    bool otherUsers_ = false;
    int64_t duration_ = 0, stallLimit_ = 0, killEvery_ = 0;
    int64_t start_ = 0, elapsed_ = 0;
    bool ended_ = false;
    std::vector<pid_t> pids_;
    std::map<pid_t, int> byPid_;
    std::vector<KillRecord> killRecords_;
    uint64_t kills_ = 0, mendKills_ = 0, unexpectedEnds_ = 0, unmended_ = 0;
    std::vector<std::string> stalls_;
    std::vector<int64_t> recoveries_;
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
