// Wakes between the library's waiters and programs asleep in sem_wait on one semaphore: a wake
// that reached a waiter of the library is passed on when the waiter leaves the file it was
// counted on; a library user and a program that wait at once each get the lock in turn, in
// either order, and leave the count of sleepers as they found it; a give-back that put a file
// cut short back whole wakes the programs asleep on it, which then wake each other in turn; a
// library user asleep on a file cut to nothing looks again all the same; a give-back whose
// compare-and-swap met a change of another process's is tried again on what it met; a sleep the
// kernel refuses (a word it cannot read, a post come before the sleep) leaves the wait going and
// serves the post; and a waiting request that meets a cut sleeps counted on the file again, and
// takes its count off only where the cut left it.
//
// The futex wakes its sleepers in the order they queued; the library's sleepers look again every
// 250 ms, and each of them queues again, last. The tests that depend on who a post wakes take
// the library sleeper's time-out away (the test's debugger, at the sleep's entry), so that the
// queue stands as the test made it.
#include "OwnMounts.h"
#include "OxLockFixture.h"

#include <oxlock.h>

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>

#include <hg/testing/HangGuard.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace oxlock_testing;

// The first 16 bytes of the file through a shared mapping of the test's: read and changed
// without a system call, while another process is stopped between two instructions.
class MappedHead {
public:
    explicit MappedHead(const fs::path& file) {
        const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        void* at =
            fd < 0 ? MAP_FAILED : mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fd >= 0)
            close(fd);
        if (at != MAP_FAILED)
            words_ = static_cast<uint32_t*>(at);
    }
    ~MappedHead() {
        if (words_)
            munmap(words_, 4096);
    }
    MappedHead(const MappedHead&) = delete;
    MappedHead& operator=(const MappedHead&) = delete;
    bool usable() const { return words_ != nullptr; }
    uint32_t word(int n) const { return __atomic_load_n(words_ + n, __ATOMIC_SEQ_CST); }
    std::vector<uint32_t> now() const { return {word(0), word(1), word(2), word(3)}; }
    // As a program's sem_wait counts itself in, and its end of waiting takes itself off.
    void addWaiters(int32_t n) {
        __atomic_fetch_add(words_ + 1, static_cast<uint32_t>(n), __ATOMIC_SEQ_CST);
    }

private:
    uint32_t* words_ = nullptr;
};

using OxLockWakes = OxLock;

// ---- a wake passed on when the name leads to another file ------------------------------------

// Whether the waiter's process goes on with its main thread; or the thread that waits goes on
// after the main thread ended (the probe's "leader-exit"): /proc/self/fd then shows nothing; or
// the process has no /proc at all: it cannot reach the file once the name leads elsewhere.
enum class Waiter { MainThreadGoesOn, MainThreadEnded, WithoutProc };

class AWakeOnAFileWhoseNameWentAway : public OxLock,
                                      public ::testing::WithParamInterface<Waiter> {};

// A program holds the short lock on the POSIX semaphore alone; a user of the library waits for
// it, counted among the sleepers of the semaphore's file, and so does another program in
// sem_wait, queued behind it. The holder gives back: its post wakes one sleeper, the library's.
// Stopped there by the test's debugger, before it looks again, the library's waiter finds the
// name removed when it goes on (as the documented programs' last leaver removes it), makes a new
// file at the name and takes that one. The post it was woken by was for the file it was counted
// on: it must pass that wake on as it leaves that file's count, or the program sleeps for ever on
// a free semaphore that nobody will post again; and its count must come off that file, which it
// reaches through its own thread's descriptor also where the main thread ended. Without /proc
// nothing leads to that file for writing any more: the count stays on it, one too high, and the
// wake is passed on through the waiter's mapping of it for reading.
TEST_P(AWakeOnAFileWhoseNameWentAway, IsPassedOn) {
    Peer holder(static_cast<uid_t>(-1), true), program(static_cast<uid_t>(-1), true);
    Probe waiter(static_cast<uid_t>(-1),
                 GetParam() == Waiter::WithoutProc ? Probe::Prepare(HideProc) : Probe::Prepare());
    ASSERT_TRUE(AllInitialized({&holder, &program, &waiter}));
    pid_t thread = waiter.pid();
    if (GetParam() == Waiter::MainThreadEnded) {
        thread = EndMainThread(waiter);
        ASSERT_GT(thread, 0);
    }
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    waiter.send("short" + args() + " 1");
    ASSERT_TRUE(waiter.waitsForLock(thread));
    ASSERT_EQ(semaphoreHead("Short").waiters, 1u);
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, file); }));
    // Attached, the waiter leaves the futex's queue; it queues again as it restarts the wait, or
    // at its next sleep, without a time-out (only a wake ends it).
    Stepper stepper(thread);
    ASSERT_TRUE(stepper.attached());
    ASSERT_TRUE(stepper.toEntryOf(SYS_futex_waitv));
    ASSERT_TRUE(stepper.dropTimeOut());
    ASSERT_TRUE(stepper.go());
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, file); }));
    program.send("take" + args() + " Short 1");
    ASSERT_TRUE(program.waitsForLock());
    ASSERT_EQ(semaphoreHead("Short").waiters, 2u);
    ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang(
        [&] { return ProcessState(thread) == 't' || program.answered(); }));
    ASSERT_EQ(ProcessState(thread), 't') << "the post woke the program, not the library";
    ASSERT_TRUE(stepper.stopped());
    ASSERT_TRUE(stepper.atExitOf(SYS_futex_waitv));
    ASSERT_EQ(stepper.result(), 0);
    // Kept open, to read the removed file's bytes at the end.
    const int removed = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(removed, 0);
    struct stat before {};
    ASSERT_EQ(fstat(removed, &before), 0);
    ASSERT_EQ(unlink(file.c_str()), 0);
    stepper.detach();
    EXPECT_EQ(waiter.answer(), "0x0");
    const std::string taken = program.answer();
    uint32_t words[4] = {};
    ASSERT_EQ(pread(removed, words, sizeof words, 0), static_cast<ssize_t>(sizeof words));
    close(removed);
    ASSERT_EQ(taken, "0x0") << "the wake the library was given was lost: the removed file holds "
                            << words[0] << " with " << words[1] << " counted";
    // Taken by the program; nobody counted there any more (but the waiter that could not reach
    // the file for writing).
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], GetParam() == Waiter::WithoutProc ? 1u : 0u)
        << "the library's count on the removed file";
    struct stat now {};
    ASSERT_EQ(stat(file.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
    EXPECT_EQ(program.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(waiter.call("unshort" + args()), "0x0");
}

const char* WaiterName(Waiter w) {
    static const char* const names[] = {"MainThreadGoesOn", "MainThreadEnded", "WithoutProc"};
    return names[static_cast<int>(w)];
}

void PrintTo(Waiter w, std::ostream* out) {
    *out << WaiterName(w);
}

INSTANTIATE_TEST_SUITE_P(Waiter, AWakeOnAFileWhoseNameWentAway,
                         ::testing::Values(Waiter::MainThreadGoesOn, Waiter::MainThreadEnded,
                                           Waiter::WithoutProc),
                         [](const ::testing::TestParamInfo<Waiter>& info) {
                             return WaiterName(info.param);
                         });

// ---- a library user and a program asleep at once ---------------------------------------------

enum class First { Library, Program };

class BothAsleep : public OxLock, public ::testing::WithParamInterface<First> {};

// A program holds the short lock; a user of the library waits for it and a program sleeps in
// sem_wait on it, queued in the case's order (the library's sleep without its time-out, so that
// the order stands). The holder's post wakes the first, which takes the lock; its give-back must
// wake the other, which takes it in turn (the library's sleep still without its time-out: only
// that give-back can wake it); and once both gave back, the count of sleepers is 0 again: each take took its own count
// off, once. A take of the library's that left its count on would leave a count for nobody; one
// that took it off twice would hide the program from the library's give-back, which then wakes
// nobody.
TEST_P(BothAsleep, EachTakesInTurnAndTheCountEndsAtZero) {
    Peer holder(static_cast<uid_t>(-1), true), program(static_cast<uid_t>(-1), true);
    Probe library;
    ASSERT_TRUE(AllInitialized({&holder, &program, &library}));
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    const std::string programTakes = "take" + args() + " Short 1",
                      programGives = "give" + args() + " Short";
    const std::string libraryTakes = "short" + args() + " 1", libraryGives = "unshort" + args();
    if (GetParam() == First::Program) {
        program.send(programTakes);
        ASSERT_TRUE(program.waitsForLock());
    }
    library.send(libraryTakes);
    ASSERT_TRUE(library.waitsForLock());
    ASSERT_TRUE(SleepsUntilWoken(library.pid()));
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(library.pid(), file); }));
    if (GetParam() == First::Library) {
        program.send(programTakes);
        ASSERT_TRUE(program.waitsForLock());
    }
    ASSERT_EQ(semaphoreHead("Short").waiters, 2u);
    ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    Probe& first = GetParam() == First::Library ? static_cast<Probe&>(library) : program;
    Probe& second = GetParam() == First::Library ? static_cast<Probe&>(program) : library;
    ASSERT_EQ(first.answer(), "0x0");
    EXPECT_TRUE(second.waitsForLock()) << "two holders";
    ASSERT_EQ(first.call(GetParam() == First::Library ? libraryGives : programGives), "0x0");
    ASSERT_EQ(second.answer(), "0x0")
        << "the give-back woke nobody; counted: " << semaphoreHead("Short").waiters;
    EXPECT_EQ(second.call(GetParam() == First::Library ? programGives : libraryGives), "0x0");
    const Head after = semaphoreHead("Short");
    EXPECT_EQ(after.value, 1u);
    EXPECT_EQ(after.waiters, 0u);
}

INSTANTIATE_TEST_SUITE_P(Order, BothAsleep, ::testing::Values(First::Library, First::Program),
                         [](const ::testing::TestParamInfo<First>& info) {
                             return info.param == First::Library ? "LibraryFirst" : "ProgramFirst";
                         });

// ---- a give-back that puts a cut file back whole ---------------------------------------------

struct CutCase {
    off_t size;  // the file cut to so many bytes
    int asleep;  // programs asleep in sem_wait on it then
};

std::string CutName(const ::testing::TestParamInfo<CutCase>& info) {
    return "To" + std::to_string(info.param.size) + "Bytes" +
           (info.param.asleep > 1 ? "_TwoAsleep" : "");
}

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << CutName(::testing::TestParamInfo<CutCase>(c, 0));
}

class CutUnderTheHolder : public OxLock, public ::testing::WithParamInterface<CutCase> {};

// A user of the library holds the short lock and programs sleep in sem_wait on it when somebody
// cuts the semaphore's file short. The programs live through the cut: asleep, they touch nothing
// (a program that touches the page of a file cut to nothing dies of SIGBUS, and one that starts
// its wait on a file cut shorter than 12 bytes reads the shared word as 0 and sleeps on a futex
// private to its own process, where no wake of another process reaches it). The library's
// give-back puts the file back whole and must wake the programs: one holds the lock, and each
// one's give-back wakes the next, a program that sleeps on it only from now on among them. Cut
// to 0 or 4 bytes, the put-back starts from the first byte (value 0, count 0) and erases the
// programs' count: a give-back that woke only when the count says someone sleeps would leave
// them asleep on a free lock for ever, and a count put back lower than the sleepers would be
// lowered by each one's take until a post wakes nobody (a program woken that finds the lock
// taken sleeps on without counting itself again); cut to 8 or 16 bytes, the value and the count
// stand and the shared word is written again.
TEST_P(CutUnderTheHolder, TheGiveBackWakesTheProgramsAsleepThere) {
    const CutCase& c = GetParam();
    const std::string take = "take" + args() + " Short 1", give = "give" + args() + " Short";
    Probe library;
    Peer first(static_cast<uid_t>(-1), true), second(static_cast<uid_t>(-1), true),
        next(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&library, &first, &second, &next}));
    ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
    std::vector<Peer*> asleep = {&first, &second};
    asleep.resize(static_cast<size_t>(c.asleep));
    for (Peer* program : asleep) {
        program->send(take);
        ASSERT_TRUE(program->waitsForLock());
    }
    ASSERT_EQ(semaphoreHead("Short").waiters, asleep.size());
    ASSERT_EQ(truncate(semaphoreFile("Short").c_str(), c.size), 0);
    ASSERT_EQ(library.call("unshort" + args()), "0x0");
    for (int turn = 0; !asleep.empty(); ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        Peer* holder = nullptr;
        ASSERT_TRUE(hg::testing::TrueBeforeHang([&] {
            for (Peer* program : asleep)
                if (program->answered())
                    holder = program;
            return holder != nullptr;
        })) << "the give-back woke nobody; counted: "
            << semaphoreHead("Short").waiters;
        ASSERT_EQ(holder->answer(), "0x0");
        asleep.erase(std::find(asleep.begin(), asleep.end(), holder));
        for (Peer* program : asleep)
            EXPECT_TRUE(program->waitsForLock()) << "two holders";
        EXPECT_EQ(library.call("short" + args() + " 0"), kShortBusy);
        if (turn == 0) {
            // Whole again; and a program that sleeps on it from now on is woken in its turn too.
            const Head after = semaphoreHead("Short");
            EXPECT_EQ(after.size, hgsys::kSemaphoreSize);
            EXPECT_EQ(after.value, 0u);
            EXPECT_EQ(after.shared, SharedWord());
            next.send(take);
            ASSERT_TRUE(next.waitsForLock());
            asleep.push_back(&next);
        }
        ASSERT_GE(semaphoreHead("Short").waiters, asleep.size())
            << "counted below the programs asleep: a post would wake nobody";
        EXPECT_EQ(holder->call(give), "0x0");
    }
    EXPECT_EQ(library.call("short" + args() + " 0"), "0x0");
}

std::vector<CutCase> EveryCutCase() {
    std::vector<CutCase> cases;
    for (const int asleep : {1, 2})
        for (const off_t size : {off_t{0}, off_t{4}, off_t{8}, off_t{16}})
            cases.push_back({size, asleep});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cut, CutUnderTheHolder, ::testing::ValuesIn(EveryCutCase()), CutName);

// A program on the POSIX semaphore alone holds the short lock and a user of the library sleeps on
// the file when somebody cuts it to nothing (the page that the sleep waits on is gone, and no
// wake comes from it) and the holder is killed. The sleeper still looks again within its bound:
// it finds at the name a file that holds no semaphore, and answers as a request that finds one
// there (it may not be used: -1), alive and touched by no SIGBUS. Once the cut file is gone from
// the name, the lock works again for every user of the library, the sleeper too: nothing that
// its request took on its way (the long lock, a turn) is left held.
TEST_F(OxLockWakes, ASleeperOnAFileCutToNothingLooksAgain) {
    Peer holder(static_cast<uid_t>(-1), true);
    Probe sleeper, other;
    ASSERT_TRUE(AllInitialized({&holder, &sleeper, &other}));
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    sleeper.send("short" + args() + " 1");
    ASSERT_TRUE(sleeper.waitsForLock());
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(sleeper.pid(), file); }));
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    holder.kill9();
    EXPECT_EQ(sleeper.answer(), "0x80000000");
    ASSERT_EQ(unlink(file.c_str()), 0);
    for (Probe* user : {&other, &sleeper}) {
        EXPECT_EQ(user->call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(user->call("unshort" + args()), "0x0");
    }
}

// ---- the compare-and-swap tried again ----------------------------------------------------------

// A system call's exit in a command: the call, and how many of its kind came before it there.
using Exit = std::pair<long, int>;

// Whether the process stands before a "lock cmpxchg16b" (f0, a REX prefix, 0f c7 /1): the one
// instruction that writes the semaphore's 16 bytes.
bool BeforeSwap(const Stepper& stepper, pid_t pid) {
    user_regs_struct regs{};
    if (!stepper.registers(&regs))
        return false;
    errno = 0;
    const long text = ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(regs.rip), nullptr);
    if (errno != 0)
        return false;
    const auto byte = [&](int n) { return static_cast<unsigned>((text >> (8 * n)) & 0xff); };
    return byte(0) == 0xf0 && (byte(1) & 0xf0) == 0x40 && byte(2) == 0x0f && byte(3) == 0xc7 &&
           ((byte(4) >> 3) & 7) == 1;
}

// What a give-back did while the test raised the waiters word before each of its instructions
// from the exit of the system call that its swap follows, until the given number of swaps had
// run (and none after).
struct ChangedGiveBack {
    bool stepped = false;  // the command came to that exit
    uint32_t changes = 0;
    int swaps = 0;
    int met = 0;  // swaps that met a change: they left the bytes as they were
    std::string answer;
};

ChangedGiveBack GiveBackUnderChanges(Probe& library, MappedHead& head, const std::string& giveBack,
                                     Exit window, int swapsToMeet) {
    ChangedGiveBack run;
    Stepper stepper(library.pid());
    if (!stepper.attached())
        return run;
    library.send(giveBack);
    std::map<long, int> seen;
    bool stepping = false;
    for (;;) {
        if (stepping) {
            if (run.swaps < swapsToMeet) {
                head.addWaiters(1);
                ++run.changes;
            }
            const bool swap = BeforeSwap(stepper, library.pid());
            if (!stepper.singleStep())
                break;
            const bool given = head.word(0) == 1;
            if (swap) {
                ++run.swaps;
                run.met += given ? 0 : 1;
            }
            long call = -1;
            stepping = !given && !stepper.beforeSystemCall(&call);
        } else if (!stepper.step() || stepper.atAnswer()) {
            break;
        }
        if (stepper.atExit() && Exit{stepper.call(), seen[stepper.call()]++} == window) {
            stepping = true;
            run.stepped = true;
        }
    }
    stepper.detach();
    run.answer = library.answer();
    return run;
}

// A give-back writes the semaphore's 16 bytes with one compare-and-swap, and other processes
// write them whenever they like (a program's sem_wait counts itself in at bytes 4-7): a change
// between the give-back's read and its swap makes the swap fail, and the give-back must try
// again on the bytes it met, or the lock stays taken for good. The give-back is run from system
// call to system call first, which tells after which call its bytes change; then again from
// that call on instruction by instruction, the test raising the waiters word through a mapping
// of its own before every instruction until the give-back's first swap has run (and, the second
// time, its second): every one of those swaps meets a change. The give-back is done all the
// same, with the mark cleared, and every change of the test's is kept.
TEST_F(OxLockWakes, AGiveBackThatMeetsAChangeTriesAgainAndKeepsIt) {
    Probe library;
    ASSERT_EQ(library.call("init"), "0x0");
    const std::string take = "short" + args() + " 0", giveBack = "unshort" + args();
    ASSERT_EQ(library.call(take), "0x0");
    MappedHead head(semaphoreFile("Short"));
    ASSERT_TRUE(head.usable());
    std::vector<Exit> windows;
    {
        Stepper stepper(library.pid());
        ASSERT_TRUE(stepper.attached());
        library.send(giveBack);
        std::map<long, int> seen;
        Exit last{-1, 0};
        std::vector<uint32_t> before = head.now();
        while (stepper.step() && !stepper.atAnswer()) {
            const std::vector<uint32_t> now = head.now();
            if (stepper.atEntry() && now != before)
                windows.push_back(last);
            if (stepper.atExit())
                last = {stepper.call(), seen[stepper.call()]++};
            before = now;
        }
        stepper.detach();
        ASSERT_EQ(library.answer(), "0x0");
    }
    ASSERT_EQ(windows.size(), 1u) << "the give-back wrote the bytes between several calls";
    for (const int swapsToMeet : {1, 2}) {
        SCOPED_TRACE("changes until swap " + std::to_string(swapsToMeet));
        ASSERT_EQ(library.call(take), "0x0");
        const uint32_t waiters = head.word(1);
        const ChangedGiveBack run =
            GiveBackUnderChanges(library, head, giveBack, windows[0], swapsToMeet);
        ASSERT_TRUE(run.stepped);
        EXPECT_EQ(run.answer, "0x0");
        EXPECT_EQ(run.met, swapsToMeet);
        EXPECT_EQ(run.swaps, swapsToMeet + 1) << "not tried again on the bytes it met";
        const std::vector<uint32_t> now = head.now();
        EXPECT_EQ(now[0], 1u) << "the lock stays taken";
        EXPECT_EQ(now[1], waiters + run.changes) << "a change of the test's was lost";
        EXPECT_EQ(now[2], SharedWord());
        EXPECT_EQ(now[3], 0u) << "the mark stays";
        head.addWaiters(-static_cast<int32_t>(run.changes));
    }
}

// ---- the sleep refused by the kernel at its entry ---------------------------------------------

// Writes bytes into the process's memory (of a process the test's debugger holds stopped): false
// when they cannot all be written.
bool WriteMemory(pid_t pid, unsigned long address, const void* data, size_t size) {
    iovec local{const_cast<void*>(data), size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// What happens at the entry of the library's sleep, stopped there by the test's debugger.
enum class AtTheEntry {
    WordUnreadable,  // the word's address made one of no page (as a page cut from the file)
    PostedBefore,    // the holder posts: the word changed between the look and the sleep
};

struct RefusedCase {
    AtTheEntry what;
    long error;  // the kernel's answer to the sleep
};

class TheSleepRefused : public OxLock, public ::testing::WithParamInterface<RefusedCase> {};

// A program on the POSIX semaphore alone holds the short lock; a user of the library waits for
// it, asleep on the semaphore's file. The test's debugger stops the waiter at its next sleep's
// entry (futex_waitv) and the kernel refuses that sleep:
// - EFAULT, the word unreadable (as a page cut from the file under the mapping): the wait goes on
//   for the rest of its time on a word of its own (its next sleep is on another word, private to
//   the process, with the same end; one sleep, however often the file's word would be refused
//   again) and takes the lock once the holder gave it back after the refusal; it does not end
//   with -1, as nothing failed the request.
// - EAGAIN, the holder's post come between the request's look and its sleep (its wake found
//   nobody asleep): the request looks again at once, and takes the lock with no sleep before its
//   answer. One that slept on would serve the post only at its look-again.
TEST_P(TheSleepRefused, LeavesTheWaitGoingAndServesThePost) {
    const RefusedCase& c = GetParam();
    Peer holder(static_cast<uid_t>(-1), true);
    Probe waiter;
    ASSERT_TRUE(AllInitialized({&holder, &waiter}));
    const std::string give = "give" + args() + " Short";
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    waiter.send("short" + args() + " 1");
    ASSERT_TRUE(waiter.waitsForLock());
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(waiter.pid(), file); }));
    Stepper stepper(waiter.pid());
    ASSERT_TRUE(stepper.attached());
    ASSERT_TRUE(stepper.toEntryOf(SYS_futex_waitv));
    // The sleep the stepper stands at: its word and its end.
    const auto sleepAt = [&](struct futex_waitv* sleep, timespec* until) {
        return stepper.read(stepper.argument(0), sleep, sizeof *sleep) &&
               stepper.read(stepper.argument(3), until, sizeof *until);
    };
    // Its word made one of no page, so that the kernel refuses it.
    const auto refuse = [&](struct futex_waitv sleep) {
        sleep.uaddr = 8;
        return WriteMemory(waiter.pid(), static_cast<unsigned long>(stepper.argument(0)), &sleep,
                           sizeof sleep);
    };
    struct futex_waitv refused {};
    timespec end{};
    ASSERT_TRUE(sleepAt(&refused, &end));
    if (c.what == AtTheEntry::WordUnreadable) {
        ASSERT_TRUE(refuse(refused));
    } else {
        ASSERT_EQ(holder.call(give), "0x0");
    }
    ASSERT_TRUE(stepper.stepUntil([&] { return stepper.atExitOf(SYS_futex_waitv); }));
    ASSERT_EQ(stepper.result(), -c.error);
    if (c.what == AtTheEntry::WordUnreadable) {
        ASSERT_EQ(holder.call(give), "0x0");
        // Every sleep until the answer: those of the refused sleep's end are counted, and one on
        // the file's word again is refused again.
        int sleeps = 0;
        bool own = true;
        while (stepper.step() && !stepper.atAnswer()) {
            struct futex_waitv sleep {};
            timespec until{};
            if (!stepper.atEntryOf(SYS_futex_waitv) || !sleepAt(&sleep, &until) ||
                until.tv_sec != end.tv_sec || until.tv_nsec != end.tv_nsec)
                continue;
            ++sleeps;
            if (sleep.uaddr == refused.uaddr || (sleep.flags & FUTEX_PRIVATE_FLAG) == 0) {
                own = false;
                ASSERT_TRUE(refuse(sleep));
            }
        }
        EXPECT_TRUE(own) << "the sleep went back to the file's word";
        EXPECT_EQ(sleeps, 1) << "sleeps until the same end after the refusal";
    } else {
        int sleeps = 0;
        while (stepper.step() && !stepper.atAnswer())
            if (stepper.atEntryOf(SYS_futex_waitv) || stepper.atEntryOf(SYS_futex))
                ++sleeps;
        EXPECT_EQ(sleeps, 0) << "the request slept again on a post already made";
    }
    stepper.detach();
    EXPECT_EQ(waiter.answer(), "0x0");
    EXPECT_EQ(holder.call("take" + args() + " Short 0"), kShortBusy);
    EXPECT_EQ(waiter.call("unshort" + args()), "0x0");
}

std::string RefusedName(const ::testing::TestParamInfo<RefusedCase>& info) {
    return info.param.what == AtTheEntry::WordUnreadable ? "WordUnreadable_EFAULT"
                                                         : "PostedBefore_EAGAIN";
}

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << RefusedName(::testing::TestParamInfo<RefusedCase>(c, 0));
}

INSTANTIATE_TEST_SUITE_P(AtItsEntry, TheSleepRefused,
                         ::testing::Values(RefusedCase{AtTheEntry::WordUnreadable, EFAULT},
                                           RefusedCase{AtTheEntry::PostedBefore, EAGAIN}),
                         RefusedName);

// ---- a cut met by a waiting request ----------------------------------------------------------

// Whether the debugger stands at the entry of a sleep (futex_waitv) on a word shared between
// processes in the process's mapping of the file.
bool SleepIsOnFile(const Stepper& stepper, pid_t pid, const fs::path& file) {
    struct futex_waitv sleep {};
    if (!stepper.atEntryOf(SYS_futex_waitv) ||
        !stepper.read(stepper.argument(0), &sleep, sizeof sleep) ||
        (sleep.flags & FUTEX_PRIVATE_FLAG) != 0)
        return false;
    const std::string path = file.string();
    for (const Mapping& m : MappingsOf(pid))
        if (sleep.uaddr >= m.from && sleep.uaddr < m.to && m.path == path)
            return true;
    return false;
}

// Whether the debugger stands at the exit of a mapping of a file shared between processes, with
// the access given.
bool AtSharedMapping(const Stepper& stepper, long access) {
    return stepper.atExitOf(SYS_mmap) && stepper.argument(2) == access &&
           (stepper.argument(3) & MAP_SHARED) != 0 && stepper.result() >= 0;
}

// Whether the debugger stands at the exit of the call that lets go of the turn (the write lock on
// byte 0 of the users' file).
bool AtTurnLetGo(const Stepper& stepper) {
    struct flock range {};
    return stepper.atExitOf(SYS_fcntl) && stepper.argument(1) == F_OFD_SETLK &&
           stepper.read(stepper.argument(2), &range, sizeof range) && range.l_type == F_UNLCK &&
           range.l_start == hgsys::kTurnByte;
}

// The file's 32 bytes, to put back after a cut of the test's.
struct Saved {
    unsigned char bytes[32] = {};
    bool read = false;
};

Saved SavedBytes(const fs::path& file) {
    Saved saved;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    saved.read = fd >= 0 && pread(fd, saved.bytes, sizeof saved.bytes, 0) ==
                                static_cast<ssize_t>(sizeof saved.bytes);
    if (fd >= 0)
        close(fd);
    return saved;
}

// The file cut to the size, its first bytes as they were saved.
bool PutBack(const fs::path& file, const Saved& saved, off_t size) {
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const bool done = fd >= 0 && ftruncate(fd, size) == 0 &&
                      pwrite(fd, saved.bytes, static_cast<size_t>(size), 0) == size;
    if (fd >= 0)
        close(fd);
    return done;
}

// Where a waiting request meets a cut of the semaphore's file to nothing, stopped there by the
// test's debugger.
enum class CutAt {
    CountsItselfIn,       // the step that counts it among the sleepers (after it mapped the file
                          // to sleep on it)
    LooksBeforeItsSleep,  // its look at the value just before it sleeps (the file is whole again
                          // at its next step)
};

class ACutMetByAWaitingRequest : public OxLock, public ::testing::WithParamInterface<CutAt> {};

// A program on the POSIX semaphore alone holds the short lock; a user of the library asks for it,
// waiting, and meets a cut of the semaphore's file to nothing where the case says. Counting itself
// in, it puts the file back whole and counts itself in again; at the look before its sleep, it
// finds the file whole at its next step and maps it anew to sleep on it. Either way its sleep is
// on the file, counted: the test's debugger takes the sleep's time-out away, and the holder's
// post alone wakes the request, which takes the lock. A request that slept uncounted, or on the
// empty page that replaced the file's under its mapping, would sleep on for good.
TEST_P(ACutMetByAWaitingRequest, SleepsCountedOnTheFileAndIsWokenByThePost) {
    Peer holder(static_cast<uid_t>(-1), true);
    Probe waiter;
    ASSERT_TRUE(AllInitialized({&holder, &waiter}));
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    {
        Stepper stepper(waiter.pid());
        ASSERT_TRUE(stepper.attached());
        waiter.send("short" + args() + " 1");
        if (GetParam() == CutAt::CountsItselfIn) {
            ASSERT_TRUE(stepper.stepUntil([&] { return AtSharedMapping(stepper, PROT_READ); }));
            ASSERT_TRUE(stepper.stepUntil([&] { return stepper.atExitOf(SYS_madvise); }));
            ASSERT_EQ(truncate(file.c_str(), 0), 0);
        } else {
            ASSERT_TRUE(stepper.stepUntil([&] { return AtTurnLetGo(stepper); }));
            const Saved saved = SavedBytes(file);
            ASSERT_TRUE(saved.read);
            ASSERT_EQ(truncate(file.c_str(), 0), 0);
            // The look met the cut: the request steps again, with the turn, without a sleep.
            ASSERT_TRUE(stepper.stepUntil([&] {
                return stepper.atEntryOf(SYS_futex_waitv) ||
                       (stepper.atEntryOf(SYS_fcntl) && stepper.argument(1) == F_OFD_SETLKW);
            }));
            ASSERT_TRUE(stepper.atEntryOf(SYS_fcntl)) << "the look did not meet the cut";
            ASSERT_TRUE(PutBack(file, saved, hgsys::kSemaphoreSize));
        }
        ASSERT_TRUE(stepper.toEntryOf(SYS_futex_waitv));
        ASSERT_TRUE(SleepIsOnFile(stepper, waiter.pid(), file)) << "not asleep on the file";
        ASSERT_TRUE(stepper.dropTimeOut());
    }
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(waiter.pid(), file); }));
    const Head asleep = semaphoreHead("Short");
    EXPECT_EQ(asleep.size, hgsys::kSemaphoreSize);
    EXPECT_GE(asleep.waiters, 1u) << "the sleeper is not counted: a post wakes nobody";
    ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(waiter.answer(), "0x0");
    EXPECT_EQ(holder.call("take" + args() + " Short 0"), kShortBusy);
    EXPECT_EQ(waiter.call("unshort" + args()), "0x0");
}

const char* CutAtName(CutAt at) {
    return at == CutAt::CountsItselfIn ? "CountsItselfIn" : "LooksBeforeItsSleep";
}

void PrintTo(CutAt at, std::ostream* out) {
    *out << CutAtName(at);
}

INSTANTIATE_TEST_SUITE_P(Where, ACutMetByAWaitingRequest,
                         ::testing::Values(CutAt::CountsItselfIn, CutAt::LooksBeforeItsSleep),
                         [](const ::testing::TestParamInfo<CutAt>& info) {
                             return CutAtName(info.param);
                         });

class ACutUnderACountedTake : public OxLock, public ::testing::WithParamInterface<off_t> {};

// A program on the POSIX semaphore alone holds the short lock and a user of the library waits
// for it, counted among the file's sleepers; the holder is killed. At the waiter's next look, its
// take meets a cut of the file to nothing, and the file is found of the case's size when the
// request puts it back whole: a cut below 8 bytes erased the count (the request's among it), and
// the put-back writes one far above any real one; from 8 bytes on the count stands, the
// request's with it. The request proves the holder gone and takes the lock: its take lowers the
// count by its own only where its count stood, and leaves a count that stands for others as the
// put-back wrote it (lowered by one, a count of real sleepers would wake one too few).
TEST_P(ACutUnderACountedTake, TakesItsCountOffOnlyWhereItStood) {
    const off_t size = GetParam();
    Peer holder(static_cast<uid_t>(-1), true);
    Probe waiter;
    ASSERT_TRUE(AllInitialized({&holder, &waiter}));
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    waiter.send("short" + args() + " 1");
    ASSERT_TRUE(waiter.waitsForLock());
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(waiter.pid(), file); }));
    ASSERT_EQ(semaphoreHead("Short").waiters, 1u);
    Stepper stepper(waiter.pid());
    ASSERT_TRUE(stepper.attached());
    holder.kill9();
    ASSERT_TRUE(NobodyWritesBeforeHang(file));
    // The look after the sleep: its take follows the file's mapping for writing.
    ASSERT_TRUE(
        stepper.stepUntil([&] { return AtSharedMapping(stepper, PROT_READ | PROT_WRITE); }));
    ASSERT_TRUE(stepper.stepUntil([&] { return stepper.atExitOf(SYS_madvise); }));
    const Saved saved = SavedBytes(file);
    ASSERT_TRUE(saved.read);
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    // The take met the cut: the empty page that replaced the file's, then the put-back.
    ASSERT_TRUE(stepper.stepUntil([&] {
        return stepper.atExitOf(SYS_mmap) && (stepper.argument(3) & MAP_ANONYMOUS) != 0 &&
               (stepper.argument(3) & MAP_FIXED) != 0;
    })) << "the take did not meet the cut";
    ASSERT_TRUE(PutBack(file, saved, size));
    ASSERT_TRUE(stepper.stepUntil([&] { return stepper.atExitOf(SYS_pwrite64); }));
    const Head putBack = semaphoreHead("Short");
    ASSERT_EQ(putBack.size, hgsys::kSemaphoreSize);
    stepper.detach();
    EXPECT_EQ(waiter.answer(), "0x0");
    EXPECT_EQ(semaphoreHead("Short").waiters, putBack.waiters - (size >= 8 ? 1u : 0u))
        << "the put-back counted " << putBack.waiters;
    EXPECT_EQ(waiter.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(FoundAt, ACutUnderACountedTake, ::testing::Values(off_t{7}, off_t{8}),
                         [](const ::testing::TestParamInfo<off_t>& info) {
                             return std::to_string(info.param) + "Bytes";
                         });

}  // namespace
