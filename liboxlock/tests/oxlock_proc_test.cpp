// What the lock rests on where a process has less than usual: no /proc of its own (hidden under
// an empty file system, of another pid namespace, or a main thread that ended and took the
// process's descriptor table out of /proc/self), few descriptors, a thread with a descriptor
// table of its own, a kernel that refuses to link a descriptor; files that several users make at
// once; and a program whose standard streams were closed.
#include "OwnMounts.h"
#include "OxLockFixture.h"

#include <oxlock.h>

#include <gtest/gtest.h>

#include <hg/testing/HangGuard.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace oxlock_testing;

// ---- where the probe runs -------------------------------------------------------------------

enum class Where {
    Proc,         // as every process: its own /proc
    HiddenProc,   // an empty file system over /proc
    ForeignProc,  // the /proc of another pid namespace: /proc/self and /proc/thread-self lead
                  // nowhere
    LeaderExit,   // its own /proc, but the main thread ended: /proc/self/fd is empty
};

const char* WhereName(Where where) {
    static const char* const names[] = {"Proc", "HiddenProc", "ForeignProc", "LeaderExit"};
    return names[static_cast<int>(where)];
}

// The /proc of a pid namespace whose one process (its first, which mounted it) has ended: the
// probe, of the namespace above, is nobody there. Its children and threads stay in its own
// namespace.
void ForeignProc() {
    const int own = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
    if (own < 0 || !OwnMounts(CLONE_NEWPID))
        _exit(125);
    const pid_t first = fork();
    if (first == 0)
        _exit(mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0 ? 0
                                                                                             : 1);
    int status = -1;
    if (first < 0 || waitpid(first, &status, 0) != first || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || setns(own, CLONE_NEWPID) != 0)
        _exit(125);
    close(own);
}

Probe::Prepare PrepareFor(Where where) {
    switch (where) {
        case Where::HiddenProc:
            return HideProc;
        case Where::ForeignProc:
            return ForeignProc;
        default:
            return {};
    }
}

// A probe of the user where the case says, and the thread that serves its commands.
struct Placed {
    std::unique_ptr<Probe> probe;
    pid_t thread = -1;
};

// Started, initialized and, for LeaderExit, with its main thread ended; thread -1 when that
// failed.
Placed PlaceProbe(uid_t user, Where where) {
    Placed placed;
    placed.probe = std::make_unique<Probe>(user, PrepareFor(where));
    Probe& probe = *placed.probe;
    if (probe.call("init") != "0x0")
        return placed;
    if (where != Where::LeaderExit) {
        placed.thread = probe.pid();
        return placed;
    }
    placed.thread = EndMainThread(probe);
    return placed;
}

// The lock folder open to all with the sticky bit, as the system has /var/lock, so that a
// process of the other user makes its key files there too.
void OpenLockFolderToAll(const fs::path& root) {
    chmod((root / "var/lock").c_str(), 01777);
}

// ---- the waiting requests -------------------------------------------------------------------

enum class Kind { Order, Short, Long };

const char* KindName(Kind kind) {
    return kind == Kind::Order ? "Order" : kind == Kind::Short ? "Short" : "Long";
}

// The lock a holder of the POSIX semaphore keeps the request waiting on: the long procedure
// waits for the short lock, once it holds the long one.
std::string HeldKind(Kind kind) {
    return kind == Kind::Order ? "Order" : "Short";
}

std::string RequestOf(Kind kind, const std::string& args) {
    return kind == Kind::Order   ? "order" + args
           : kind == Kind::Short ? "short" + args + " 1"
                                 : "long" + args;
}

std::string UnlockOf(Kind kind, const std::string& args) {
    return kind == Kind::Order   ? "unorder" + args
           : kind == Kind::Short ? "unshort" + args
                                 : "unlong" + args;
}

// ---- a holder killed, seen without /proc ------------------------------------------------------

struct ProoflessCase {
    Where where;
    bool other;  // the waiter and the holder are of uid 65534 (else root)
    Kind kind;
};

class AWaiterWithoutItsProc : public OxLock, public ::testing::WithParamInterface<ProoflessCase> {};

// A program on the POSIX semaphore alone holds the lock; a user of the library waits for it
// (each kind of waiting request), counted among the semaphore's sleepers, where its /proc shows
// it nothing of its own. The holder is killed: nothing wakes the waiter but its own look again
// after a while, and the lease it then takes proves the holder gone, which needs no /proc. It
// takes the lock, its count used up by the take. The lease is granted to root and to the
// file's owner: a waiter of the other user proves a holder of its own user gone (the semaphore's
// file is then its user's).
TEST_P(AWaiterWithoutItsProc, TakesTheLockOnceTheHolderIsKilled) {
    const ProoflessCase& c = GetParam();
    if (c.other) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
        OpenLockFolderToAll(root_);
    }
    const uid_t user = c.other ? kOtherUser : static_cast<uid_t>(-1);
    const std::string held = HeldKind(c.kind);
    Peer holder(user, true);
    ASSERT_EQ(holder.call("init"), "0x0");
    Placed waiter = PlaceProbe(user, c.where);
    ASSERT_GT(waiter.thread, 0);
    ASSERT_EQ(holder.call("take" + args() + " " + held + " 0"), "0x0");
    waiter.probe->send(RequestOf(c.kind, args()));
    ASSERT_TRUE(waiter.probe->waitsForLock(waiter.thread));
    ASSERT_EQ(semaphoreHead(held).waiters, 1u) << "the waiter was not counted";
    holder.kill9();
    ASSERT_EQ(waiter.probe->answer(), "0x0");
    const Head taken = semaphoreHead(held);
    EXPECT_EQ(taken.value, 0u);
    EXPECT_NE(taken.mark, 0u) << "not taken by a user of the library";
    EXPECT_EQ(taken.waiters, 0u);
    EXPECT_EQ(waiter.probe->call(UnlockOf(c.kind, args())), "0x0");
    EXPECT_EQ(semaphoreHead(held).value, 1u);
}

std::vector<ProoflessCase> EveryProoflessCase() {
    std::vector<ProoflessCase> cases;
    for (const Kind kind : {Kind::Order, Kind::Short, Kind::Long}) {
        for (const Where where : {Where::HiddenProc, Where::ForeignProc, Where::LeaderExit})
            cases.push_back({where, false, kind});
        cases.push_back({Where::HiddenProc, true, kind});
    }
    return cases;
}

std::string ProoflessName(const ::testing::TestParamInfo<ProoflessCase>& info) {
    return std::string(KindName(info.param.kind)) + "_" + WhereName(info.param.where) +
           (info.param.other ? "_OtherUser" : "_Root");
}

void PrintTo(const ProoflessCase& c, std::ostream* out) {
    *out << ProoflessName(::testing::TestParamInfo<ProoflessCase>(c, 0));
}

INSTANTIATE_TEST_SUITE_P(Case, AWaiterWithoutItsProc, ::testing::ValuesIn(EveryProoflessCase()),
                         ProoflessName);

// ---- few descriptors -------------------------------------------------------------------------

// The limit of open files (RLIMIT_NOFILE) under which the process has exactly that many numbers
// free for new descriptors: the numbers below the limit that none of its descriptors holds.
long LimitLeaving(pid_t pid, int free) {
    const std::map<int, std::string> open = DescriptorsOf(pid);
    int limit = 0;
    for (int left = free; left > 0; ++limit)
        if (open.count(limit) == 0)
            --left;
    return limit;
}

enum class Outcome {
    Fails,      // answers -1 at once: a file it needs cannot be opened
    Uncounted,  // sleeps without a count among the semaphore's sleepers, and takes the lock
    Counted,    // sleeps counted, and takes the lock
};

constexpr int kNoLimit = -1;

struct LimitCase {
    Kind kind;
    int free;  // descriptors the request may open beside those the probe has; kNoLimit: any
    Outcome outcome;
};

class UnderADescriptorLimit : public OxLock, public ::testing::WithParamInterface<LimitCase> {};

// A program on the POSIX semaphore alone holds the lock; a user of the library that may open
// only so many descriptors asks for it, waiting. The library keeps no descriptor of a folder;
// each lock object keeps the users' file from its first request,
// the semaphore's file while it has the turn (the whole time it holds), and the count's own
// description of it while it sleeps counted; the long lock that a short or long procedure holds
// as its gate keeps two of them while the procedure waits for the short lock (the key file's
// opens last only an instant, and without them the lock rests on the POSIX semaphore alone). So:
// without the descriptors to join or to open the semaphore's file, the request answers -1 at once
// and holds nothing; with the semaphore's file but no descriptor left for its count, it goes on to
// the proof as a request that does not wait and sleeps uncounted; with one more, it sleeps counted.
// Either sleeper takes the lock once the holder is killed: its look again proves the holder gone. A
// request that waited for something it could never open, or slept uncounted without a look for the
// proof, would wait for ever.
TEST_P(UnderADescriptorLimit, TheRequestFailsAtOnceOrTakesTheLockOnceTheHolderIsKilled) {
    const LimitCase& c = GetParam();
    const std::string held = HeldKind(c.kind), request = RequestOf(c.kind, args());
    Peer holder(static_cast<uid_t>(-1), true);
    Probe waiter;
    ASSERT_TRUE(AllInitialized({&holder, &waiter}));
    ASSERT_EQ(holder.call("take" + args() + " " + held + " 0"), "0x0");
    if (c.free != kNoLimit) {
        // The sanitizers' check of an object's dynamic type opens a pipe the first time it meets
        // a type: met before the limit, on another monitor, whose lock objects then go.
        const std::string warm = args("Warm");
        for (const std::string& command : {"short" + warm + " 0", "unshort" + warm, "order" + warm,
                                           "unorder" + warm, "long" + warm, "unlong" + warm})
            ASSERT_EQ(waiter.call(command), "0x0") << command;
        ASSERT_EQ(waiter.call("release"), "0x0");
        ASSERT_EQ(waiter.call("init"), "0x0");
        const long limit = LimitLeaving(waiter.pid(), c.free);
        ASSERT_EQ(waiter.call("limit nofile " + std::to_string(limit)), "0x0");
    }
    if (c.outcome == Outcome::Fails) {
        ASSERT_EQ(waiter.call(request), kFailed);
        EXPECT_EQ(semaphoreHead(held).waiters, 0u);
        // It holds nothing: once the holder is gone, another takes the lock.
        holder.kill9();
        Probe next;
        ASSERT_EQ(next.call("init"), "0x0");
        EXPECT_EQ(next.call(request), "0x0");
        return;
    }
    waiter.send(request);
    ASSERT_TRUE(waiter.waitsForLock()) << waiter.answer();
    EXPECT_EQ(semaphoreHead(held).waiters, c.outcome == Outcome::Counted ? 1u : 0u);
    holder.kill9();
    ASSERT_EQ(waiter.answer(), "0x0");
    const Head taken = semaphoreHead(held);
    EXPECT_EQ(taken.value, 0u);
    EXPECT_NE(taken.mark, 0u);
    EXPECT_EQ(taken.waiters, 0u);
    EXPECT_EQ(waiter.call(UnlockOf(c.kind, args())), "0x0");
}

// An order request joins (its users' file: 1), opens the semaphore's file (2) and counts itself
// (3). A short or long procedure first holds the long lock (its users' file and semaphore's file:
// 2), then does as the order request on the short lock (its users' file 3, its semaphore's file
// 4, its count 5).
const LimitCase kLimitCases[] = {
    {Kind::Order, 0, Outcome::Fails},          {Kind::Order, 1, Outcome::Fails},
    {Kind::Order, 2, Outcome::Uncounted},      {Kind::Order, 3, Outcome::Counted},
    {Kind::Order, kNoLimit, Outcome::Counted}, {Kind::Short, 0, Outcome::Fails},
    {Kind::Short, 1, Outcome::Fails},          {Kind::Short, 2, Outcome::Fails},
    {Kind::Short, 3, Outcome::Fails},          {Kind::Short, 4, Outcome::Uncounted},
    {Kind::Short, 5, Outcome::Counted},        {Kind::Short, kNoLimit, Outcome::Counted},
    {Kind::Long, 0, Outcome::Fails},           {Kind::Long, 1, Outcome::Fails},
    {Kind::Long, 2, Outcome::Fails},           {Kind::Long, 3, Outcome::Fails},
    {Kind::Long, 4, Outcome::Uncounted},       {Kind::Long, 5, Outcome::Counted},
    {Kind::Long, kNoLimit, Outcome::Counted},
};

std::string LimitName(const ::testing::TestParamInfo<LimitCase>& info) {
    const LimitCase& c = info.param;
    return std::string(KindName(c.kind)) + "_" +
           (c.free == kNoLimit ? std::string("Unlimited") : std::to_string(c.free)) +
           (c.outcome == Outcome::Fails       ? "_Fails"
            : c.outcome == Outcome::Uncounted ? "_SleepsUncounted"
                                              : "_SleepsCounted");
}

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << LimitName(::testing::TestParamInfo<LimitCase>(c, 0));
}

INSTANTIATE_TEST_SUITE_P(Free, UnderADescriptorLimit, ::testing::ValuesIn(kLimitCases), LimitName);

struct LeaveCase {
    int free;         // descriptors the leave may open beside those the process has
    bool countedOut;  // the leave settles its own count
};

std::string LeaveName(const ::testing::TestParamInfo<LeaveCase>& info) {
    return "Free" + std::to_string(info.param.free);
}

void PrintTo(const LeaveCase& c, std::ostream* out) {
    *out << LeaveName(::testing::TestParamInfo<LeaveCase>(c, 0));
}

class UnderALimitOfDescriptors : public OxLock, public ::testing::WithParamInterface<LeaveCase> {};

// The last user of the library to leave, beside a program of the documented protocol that stays
// counted in the key file, may open no descriptor more, or one. A leave opens the semaphore's
// file (to give back what a user that died left taken) and then the key file, one after the
// other: one free descriptor is enough for it to count itself out, and it leaves the set and the
// key file, which counts the program still, to the program. With none it does not settle its
// count, and leaves the users' file, which keeps that count, for the next user of the library.
// That one, leaving with descriptors to spare, counts both out. A leave that took the unopened
// key file for one that counts nobody would remove the program's set under it; one that dropped
// its count unsettled would leave the key file counting it for ever; one that kept the
// semaphore's file open while it opened the key file would need two.
TEST_P(UnderALimitOfDescriptors, ALeaveThatCannotOpenTheKeyFileLeavesItsCountToTheNext) {
    const LeaveCase& c = GetParam();
    Peer program(static_cast<uid_t>(-1), false);
    Probe first;
    ASSERT_TRUE(AllInitialized({&program, &first}));
    ASSERT_EQ(first.call("order" + args()), "0x0");
    ASSERT_EQ(first.call("unorder" + args()), "0x0");
    ASSERT_EQ(program.call("take" + args() + " Order 0"), "0x0");
    ASSERT_EQ(program.call("give" + args() + " Order"), "0x0");
    ASSERT_EQ(fileText(keyFile("Order")), "2");
    const int set = semget(ftok(keyFile("Order").c_str(), 0), 1, 0);
    ASSERT_NE(set, -1);
    ASSERT_EQ(first.call("limit nofile " + std::to_string(LimitLeaving(first.pid(), c.free))),
              "0x0");
    ASSERT_EQ(first.call("release"), "0x0");
    EXPECT_EQ(semctl(set, 0, GETVAL), 1) << "the program's set was removed";
    EXPECT_EQ(fileText(keyFile("Order")), c.countedOut ? "1" : "2");
    EXPECT_EQ(fs::exists(usersFile("Order")), !c.countedOut);
    if (c.countedOut)
        return;
    Probe second;
    ASSERT_EQ(second.call("init"), "0x0");
    ASSERT_EQ(second.call("order" + args()), "0x0");
    ASSERT_EQ(second.call("unorder" + args()), "0x0");
    ASSERT_EQ(second.call("release"), "0x0");
    EXPECT_EQ(fileText(keyFile("Order")), "1") << "the library's users are not all counted out";
    EXPECT_EQ(semctl(set, 0, GETVAL), 1);
    EXPECT_FALSE(fs::exists(usersFile("Order")));
}

INSTANTIATE_TEST_SUITE_P(Leave, UnderALimitOfDescriptors,
                         ::testing::Values(LeaveCase{0, false}, LeaveCase{1, true}), LeaveName);

// ---- a thread with a descriptor table of its own ----------------------------------------------

using WithATableApart = OxLock;

// The user of the library runs on a thread with a descriptor table of its own, while the main
// thread keeps a data file of the test's at every number that was free in the table they shared:
// /proc/self/fd (the main thread's table) shows that file at the numbers where the library's
// thread has the lock's files. A program holds the short lock on the POSIX semaphore alone; the
// library's request waits for it, counted among the semaphore's sleepers, until a signal whose
// handler does not restart calls ends the wait. Its undo reopens the semaphore's file for the
// one step that takes its count off: through its own thread's table, it writes the semaphore;
// through the main thread's, it would write the data file. No byte of the data file changes,
// and the count of sleepers is back where it was.
TEST_F(WithATableApart, AnUndoWritesTheSemaphoreAndNothingElse) {
    const fs::path data = root_ / "apart";
    const uint32_t words[8] = {1, 5, 3, 7, 11, 13, 17, 19};
    {
        std::ofstream out(data, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words), sizeof words);
    }
    Peer holder(static_cast<uid_t>(-1), true);
    Probe waiter;
    ASSERT_TRUE(AllInitialized({&holder, &waiter}));
    ASSERT_EQ(waiter.call("handler " + std::to_string(SIGUSR1) + " 0"), "0x0");
    ASSERT_EQ(waiter.call("apart " + data.string()), "0x0");
    const pid_t thread = ThreadBesideLeader(waiter.pid());
    ASSERT_GT(thread, 0);
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const Head before = semaphoreHead("Short");
    ASSERT_TRUE(before.read);
    waiter.send("short" + args() + " 1");
    ASSERT_TRUE(waiter.waitsForLock(thread));
    // Asleep until woken, so that the signal comes in the sleep and not in a look between two.
    ASSERT_TRUE(SleepsUntilWoken(thread));
    ASSERT_TRUE(
        hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, semaphoreFile("Short")); }));
    ASSERT_EQ(semaphoreHead("Short").waiters, before.waiters + 1) << "not counted";
    ASSERT_EQ(syscall(SYS_tgkill, waiter.pid(), thread, SIGUSR1), 0);
    EXPECT_EQ(waiter.answer(), kFailed);
    EXPECT_EQ(waiter.call("handled"), "0x1");
    uint32_t now[8] = {};
    {
        std::ifstream in(data, std::ios::binary);
        in.read(reinterpret_cast<char*>(now), sizeof now);
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(sizeof now));
    }
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(now[n], words[n]) << "word " << n << " of the data file";
    EXPECT_EQ(semaphoreHead("Short").waiters, before.waiters);
}

// ---- files made where a descriptor cannot be linked -------------------------------------------

// The temporary names beside the lock files (in /dev/shm and the lock folder under the test's
// root) that the process made and left.
std::vector<std::string> LeftBy(pid_t pid, const fs::path& root) {
    std::vector<std::string> left;
    const std::string mine = ".oxlock-new." + std::to_string(pid) + ".";
    std::error_code ec;
    for (const fs::path& folder : {fs::path("/dev/shm"), root / "var/lock/QORA"})
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename().string().rfind(mine, 0) == 0)
                left.push_back(entry.path().string());
    return left;
}

class FilesMadeWithoutDescriptorLinks : public OxLock,
                                        public ::testing::WithParamInterface<Where> {};

// Where the kernel refuses to link a file made without a name through its descriptor (before
// Linux 6.10, to a process without CAP_DAC_READ_SEARCH), a process of another user still makes
// a fresh monitor's lock files, each whole and of its kind's form, with its own /proc (through
// its thread's entry for the descriptor) and without one (under a temporary name renamed into
// place, never over a file made meanwhile). It locks and unlocks; a second process of the same
// kind finds the same files (busy while the first holds, then the lock; counted in the same key
// file), and nothing else is left in the folders.
TEST_P(FilesMadeWithoutDescriptorLinks, AreWholeFoundAgainAndLeaveNothingBeside) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    OpenLockFolderToAll(root_);
    Placed maker = PlaceProbe(kOtherUser, GetParam()), second = PlaceProbe(kOtherUser, GetParam());
    ASSERT_GT(maker.thread, 0);
    ASSERT_GT(second.thread, 0);
    ASSERT_EQ(maker.probe->call("old-links"), "0x0");
    ASSERT_EQ(second.probe->call("old-links"), "0x0");
    ASSERT_EQ(maker.probe->call("short" + args() + " 0"), "0x0");
    struct Made {
        fs::path path;
        off_t size;  // -1: any a key file may have
        ino_t inode;
    };
    std::vector<Made> made;
    for (const char* kind : {"Long", "Short"})
        for (const Made& m :
             {Made{semaphoreFile(kind), hgsys::kSemaphoreSize, 0},
              Made{usersFile(kind), hgsys::kUsersFileSize, 0}, Made{keyFile(kind), -1, 0}})
            made.push_back(m);
    for (Made& m : made) {
        SCOPED_TRACE(m.path.string());
        struct stat st {};
        ASSERT_EQ(lstat(m.path.c_str(), &st), 0) << "not made";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, kOtherUser);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(st.st_nlink, 1u);
        if (m.size >= 0) {
            EXPECT_EQ(st.st_size, m.size);
        }
        m.inode = st.st_ino;
    }
    EXPECT_EQ(fileText(keyFile("Short")), "1");
    EXPECT_EQ(second.probe->call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(maker.probe->call("unshort" + args()), "0x0");
    EXPECT_EQ(second.probe->call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(second.probe->call("unshort" + args()), "0x0");
    EXPECT_EQ(fileText(keyFile("Short")), "2");
    for (const Made& m : made) {
        struct stat st {};
        EXPECT_EQ(lstat(m.path.c_str(), &st) == 0 ? st.st_ino : 0, m.inode)
            << m.path << " was made anew";
    }
    for (const pid_t pid : {maker.probe->pid(), second.probe->pid()})
        EXPECT_EQ(LeftBy(pid, root_), std::vector<std::string>{});
}

void PrintTo(Where where, std::ostream* out) {
    *out << WhereName(where);
}

INSTANTIATE_TEST_SUITE_P(OtherUser, FilesMadeWithoutDescriptorLinks,
                         ::testing::Values(Where::Proc, Where::HiddenProc),
                         [](const ::testing::TestParamInfo<Where>& info) {
                             return WhereName(info.param);
                         });

// ---- a race to make a file, lost -------------------------------------------------------------

// The lock folder as the system has it: root's, open to all with the sticky bit.
void RootsLockFolder(const fs::path& root) {
    OpenLockFolderToAll(root);
    const fs::path folder = root / "var/lock/QORA";
    fs::create_directory(folder);
    chmod(folder.c_str(), 01777);
}

enum class LockFile { Users, Semaphore, Key };

struct RaceCase {
    LockFile file;
    bool loserOther;  // the request that loses is of uid 65534 and the winner root (else the
                      // other way round)
    bool nameless;    // the loser cannot make a file without a name (O_TMPFILE refused, as by
                      // a file system without it): that changes nothing, the library makes
                      // every file under a temporary name and renames it into place only while
                      // the name is free (root, which the sticky folders would let replace the
                      // other user's file)
};

class ALostRaceToMakeAFile : public OxLock, public ::testing::WithParamInterface<RaceCase> {};

// A request finds one of the long lock's files missing and is stopped right there (at the exit
// of its open, which failed with ENOENT); meanwhile a process of the other user makes the files
// and holds the short lock: a user of the library, or for the semaphore's file (which the loser
// looks for while it has the long lock's turn, which keeps the library's users out) a program
// on the POSIX semaphore alone, which holds the long lock. The loser then goes on: its link (or
// its rename) into place fails, the winner's file stays at the name, and the loser opens it, as
// any other user does, leaving nothing of its own beside it. It is told busy, never -1, counted
// in the one key file (beside the winner when that is a user of the library), and takes the lock
// once the winner gave it back. A loser whose file replaced the winner's would hold a semaphore
// of its own beside the winner's.
TEST_P(ALostRaceToMakeAFile, TheLoserOpensTheFileMadeMeanwhile) {
    const RaceCase& c = GetParam();
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    RootsLockFolder(root_);
    const uid_t loserUser = c.loserOther ? kOtherUser : static_cast<uid_t>(-1);
    const uid_t winnerUser = c.loserOther ? static_cast<uid_t>(-1) : kOtherUser;
    const bool program = c.file == LockFile::Semaphore;
    Probe loser(loserUser), library(winnerUser);
    Peer posixOnly(winnerUser, true);
    ASSERT_TRUE(AllInitialized({&loser, &library, &posixOnly}));
    if (c.nameless) {
        ASSERT_EQ(loser.call("no-tmpfile"), "0x0");
    }
    Probe& winner = program ? static_cast<Probe&>(posixOnly) : library;
    const fs::path path = c.file == LockFile::Users       ? usersFile("Long")
                          : c.file == LockFile::Semaphore ? semaphoreFile("Long")
                                                          : keyFile("Long");
    const std::string name = path.filename().string();
    const std::string request = "short" + args() + " 0";
    {
        Stepper stepper(loser.pid());
        ASSERT_TRUE(stepper.attached());
        loser.send(request);
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atExitOf(SYS_openat) && stepper.result() == -ENOENT &&
                   fs::path(stepper.text(stepper.argument(1))).filename() == name;
        }));
        ASSERT_EQ(winner.call(program ? "take" + args() + " Long 0" : request), "0x0");
    }
    struct stat won {};
    ASSERT_EQ(lstat(path.c_str(), &won), 0);
    EXPECT_EQ(loser.answer(), program ? kLongBusy : kShortBusy);
    struct stat now {};
    EXPECT_EQ(lstat(path.c_str(), &now) == 0 ? now.st_ino : 0, won.st_ino)
        << "the winner's file was replaced";
    EXPECT_EQ(LeftBy(loser.pid(), root_), std::vector<std::string>{});
    EXPECT_EQ(fileText(keyFile("Long")), program ? "1" : "2");
    ASSERT_EQ(winner.call(program ? "give" + args() + " Long" : "unshort" + args()), "0x0");
    EXPECT_EQ(loser.call(request), "0x0");
    EXPECT_EQ(loser.call("unshort" + args()), "0x0");
}

std::string RaceName(const ::testing::TestParamInfo<RaceCase>& info) {
    const LockFile f = info.param.file;
    return std::string(f == LockFile::Users       ? "Users"
                       : f == LockFile::Semaphore ? "Semaphore"
                                                  : "Key") +
           (info.param.loserOther ? "_OtherUserLoses" : "_RootLoses") +
           (info.param.nameless ? "_UnderATemporaryName" : "");
}

void PrintTo(const RaceCase& c, std::ostream* out) {
    *out << RaceName(::testing::TestParamInfo<RaceCase>(c, 0));
}

INSTANTIATE_TEST_SUITE_P(File, ALostRaceToMakeAFile,
                         ::testing::Values(RaceCase{LockFile::Users, false, false},
                                           RaceCase{LockFile::Users, true, false},
                                           RaceCase{LockFile::Semaphore, false, false},
                                           RaceCase{LockFile::Semaphore, true, false},
                                           RaceCase{LockFile::Key, false, false},
                                           RaceCase{LockFile::Key, true, false},
                                           RaceCase{LockFile::Users, false, true},
                                           RaceCase{LockFile::Semaphore, false, true},
                                           RaceCase{LockFile::Key, false, true}),
                         RaceName);

using MakersAtOnce = OxLock;

// Six processes, of root and of the other user by turns, ask at once for the short lock of a
// monitor that has no files yet, round after round: each makes or opens every file, and each
// answer is the lock or busy, never -1; no two hold it. The files they made serve the next
// request.
TEST_F(MakersAtOnce, NeverFailAndNeverBothHold) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    RootsLockFolder(root_);
    std::vector<std::unique_ptr<Probe>> crowd;
    for (int n = 0; n < 6; ++n) {
        crowd.push_back(std::make_unique<Probe>(n % 2 ? kOtherUser : static_cast<uid_t>(-1)));
        ASSERT_EQ(crowd.back()->call("init"), "0x0");
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string monitor = args("Crowd" + std::to_string(round));
        for (auto& p : crowd)
            p->send("short" + monitor + " 0");
        Probe* holder = nullptr;
        for (auto& p : crowd) {
            const std::string answer = p->answer();
            if (answer == "0x0") {
                EXPECT_EQ(holder, nullptr) << "two holders";
                holder = p.get();
            } else {
                EXPECT_TRUE(answer == kShortBusy || answer == kLongBusy) << answer;
            }
        }
        if (holder) {
            ASSERT_EQ(holder->call("unshort" + monitor), "0x0");
        }
        EXPECT_EQ(crowd[round % 6]->call("short" + monitor + " 0"), "0x0");
        EXPECT_EQ(crowd[round % 6]->call("unshort" + monitor), "0x0");
    }
}

// ---- a program's standard streams ---------------------------------------------------------------

using AProgramsStandardStreams = OxLock;

// A program started without its standard streams (a supervisor closed 0, 1 and 2) makes requests,
// and then runs another program: that program finds 0, 1 and 2 open on /dev/null. The library
// fills a closed standard stream with /dev/null before it opens anything of its own, and what it
// fills is the program's from then on, its standard streams, not the library's to close on exec.
TEST_F(AProgramsStandardStreams, FilledByTheLibraryReachAProgramItRuns) {
    Probe process;
    ASSERT_NE(process.call("no-standard-streams"), kFailed);
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(process.call("unshort" + args()), "0x0");
    const fs::path report = root_ / "standard";
    EXPECT_EQ(process.call("exec-standard " + report.string()), "0x0");
    EXPECT_EQ(fileText(report), "/dev/null\n/dev/null\n/dev/null\n");
}

// A program keeps files of its own at every number from 3 up to its limit of open files, and
// another thread of it closes its standard error while its request is under way (the test's
// debugger holds the request at its first open, before it opens a lock's file): the kernel gives
// the library's files the number 2, and no number above the standard streams is free to move them
// to. The request fails (-1), as under a descriptor limit, whatever errno the program's last failed
// call left: with EAGAIN (what a refused lock also leaves) it is not told that the lock is busy.
// The lock's files stand already (another user of the library made them), so that nothing else in
// the request fails before.
TEST_F(AProgramsStandardStreams, ClosedUnderARequestWithNoNumberFreeFailItWhateverErrnoHeld) {
    Probe process(Probe::WithSide{}), other;
    ASSERT_TRUE(AllInitialized({&process, &other}));
    ASSERT_EQ(other.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(other.call("unshort" + args()), "0x0");
    // The sanitizers' check of an object's dynamic type opens a pipe the first time it meets a
    // type: met before, on another monitor, whose lock objects then go, and by the thread that
    // closes (a number that is not open).
    for (const std::string& command : {"short" + args("Warm") + " 0", "unshort" + args("Warm"),
                                       std::string("release"), std::string("init")})
        ASSERT_EQ(process.call(command), "0x0") << command;
    ASSERT_EQ(process.side("close 1000"), kFailed);
    const fs::path own = root_ / "own";
    std::ofstream(own) << "the program's";
    ASSERT_NE(process.call("own " + own.string() + " 64"), kFailed);
    ASSERT_EQ(process.call("limit nofile 64"), "0x0");
    {
        Stepper stepper(process.pid());
        ASSERT_TRUE(stepper.attached());
        process.send("errno-short" + args() + " 0 " + std::to_string(EAGAIN));
        ASSERT_TRUE(stepper.toEntryOf(SYS_openat)) << "the request opened nothing";
        ASSERT_EQ(process.side("close 2"), "0x0");
    }
    EXPECT_EQ(process.answer(), kFailed);
    for (const auto& [number, leadsTo] : DescriptorsOf(process.pid()))
        EXPECT_TRUE(number > 2 || leadsTo.find(serial_) == std::string::npos)
            << number << " leads to " << leadsTo;
}

// ---- the setting of hard links, as it stands -------------------------------------------------

struct SettingCase {
    char first, then;  // fs.protected_hardlinks at the join, and at the later request
};

void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << c.first << " then " << c.then;
}

class TheSettingOfHardLinks : public OxLock, public ::testing::WithParamInterface<SettingCase> {};

// A process of root's sees fs.protected_hardlinks as a file of the test's (bound over it in a mount
// namespace of the process's own), which the test changes under it, as an administrator changes the
// setting. The process joins a monitor's short lock; then another user's file (a whole semaphore,
// open to all) is put at that lock's semaphore name, and the setting changed. Each request judges
// that file by the setting as it stands then: where users may link only what they could write
// anyway (1), root uses it (and makes it root's); where they may link anybody's file (0), it may be
// a third user's, and is refused (-1) and left as it is.
TEST_P(TheSettingOfHardLinks, JudgesEachRequestByItsValueNow) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const SettingCase& c = GetParam();
    const fs::path setting = root_ / "protected_hardlinks";
    const auto set = [&](char value) { std::ofstream(setting) << value << "\n"; };
    set(c.first);
    const std::string bound = setting.string();
    Probe process(static_cast<uid_t>(-1), [bound] {
        if (!OwnMounts(0) || mount(bound.c_str(), "/proc/sys/fs/protected_hardlinks", nullptr,
                                   MS_BIND, nullptr) != 0)
            _exit(125);
    });
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(process.call("unshort" + args()), "0x0");
    // Another user's semaphore: a copy of the file, of that user, in its place.
    const fs::path file = semaphoreFile("Short");
    const fs::path copy = file.string() + ".other";
    ASSERT_NO_THROW(fs::copy_file(file, copy));
    ASSERT_EQ(chown(copy.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(copy.c_str(), 0666), 0);
    ASSERT_EQ(rename(copy.c_str(), file.c_str()), 0);
    set(c.then);
    const bool used = c.then == '1';
    EXPECT_EQ(process.call("short" + args() + " 0"), used ? "0x0" : kFailed);
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, used ? 0u : kOtherUser) << "the file's owner";
    if (used) {
        EXPECT_EQ(process.call("unshort" + args()), "0x0");
    }
    // And back: the next request follows the setting once more.
    set(c.first);
    EXPECT_EQ(process.call("short" + args() + " 0"),
              c.first == '1' || used ? "0x0" : kFailed);
}

INSTANTIATE_TEST_SUITE_P(Changed, TheSettingOfHardLinks,
                         ::testing::Values(SettingCase{'1', '0'}, SettingCase{'0', '1'}),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                             return std::string("From") + info.param.first + "To" +
                                    info.param.then;
                         });

// Whether the command, stepped through in the process, opens fs.protected_hardlinks; its answer.
bool OpensTheSetting(Probe& process, const std::string& command, std::string* answer) {
    bool read = false;
    *answer = StepThrough(process, command, [&](const Stepper& s) {
        read = read ||
               (s.atEntryOf(SYS_openat) && s.text(s.argument(1)) == hgsys::kProtectedHardlinksPath);
    });
    return read;
}

// Whose files a request joins: made by a process of root's and joined by the other user's, or
// the other way round.
struct JoinCase {
    const char* name;
    uid_t maker, joiner;
    bool readsTheSetting;  // whether the verdict on the files turns on fs.protected_hardlinks
};

class AJoinOfAnotherUsersFiles : public OxLock, public ::testing::WithParamInterface<JoinCase> {};

// A process makes a monitor's lock files (and keeps them, holding nothing); another user's process
// joins them at its first request, stepped through by the test. Files of root's are used by every
// user whatever fs.protected_hardlinks says (they have one link): the other user's request opens no
// setting for them. Root's request on the other user's files judges them by the setting, which it
// reads.
TEST_P(AJoinOfAnotherUsersFiles, ReadsTheSettingOnlyWhereTheVerdictTurnsOnIt) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const JoinCase& c = GetParam();
    Probe maker(c.maker), joiner(c.joiner);
    ASSERT_TRUE(AllInitialized({&maker, &joiner}));
    ASSERT_EQ(maker.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(maker.call("unshort" + args()), "0x0");
    std::string answer;
    EXPECT_EQ(OpensTheSetting(joiner, "short" + args() + " 0", &answer), c.readsTheSetting);
    EXPECT_NE(answer, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, AJoinOfAnotherUsersFiles,
    ::testing::Values(JoinCase{"RootsJoinedByAnotherUser", 0, kOtherUser, false},
                      JoinCase{"AnotherUsersJoinedByRoot", kOtherUser, 0, true}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

// A named pipe of the other user's at the gate's users' name: root's request refuses it (no
// program can use it as a lock file, whatever fs.protected_hardlinks says) without reading the
// setting.
using WhatStandsAtALockName = OxLock;

TEST_F(WhatStandsAtALockName, ThatIsNoFileIsRefusedWithoutReadingTheSetting) {
    const fs::path users = usersFile("Long");
    ASSERT_EQ(mkfifo(users.c_str(), 0666), 0);
    ASSERT_EQ(chown(users.c_str(), kOtherUser, kOtherUser), 0);
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    std::string answer;
    EXPECT_FALSE(OpensTheSetting(process, "short" + args() + " 0", &answer));
    EXPECT_EQ(answer, kFailed);
    struct stat st {};
    ASSERT_EQ(lstat(users.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was removed";
}

}  // namespace
