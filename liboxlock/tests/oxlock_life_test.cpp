// The lock across a process's whole life: a child made by fork or by a raw clone call while its
// parent holds a lock starts as a new user of its own, and keeps every descriptor of the
// program's own; a library loaded at run time, waited in and unloaded again leaves nothing of
// its own running or open; a process that waited has no thread it did not make (it ends when
// its main thread ends, it may make a user namespace, a limit of processes keeps no wait from
// its lock); a wait that no post will ever end, later in a process's life or in its child, is
// ended by the look-again, and a cancellation as the sleep ends takes effect at the next wait; a
// process that keeps many monitors is served up to the first of its bounds; and every process a
// test started ends with the test's process.
#include "OxLockFixture.h"
#include "ProgramParts.h"

#include <gtest/gtest.h>

#include <hg/testing/HangGuard.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <semaphore.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace oxlock_testing;

// The commands of one lock kind, for a process of the library and for a program that locks the
// POSIX semaphore alone.
struct KindCommands {
    std::string take, give, busy;  // busy: "" for the order lock, whose request always waits
    std::string programTake, programGive, programBusy;
};

KindCommands CommandsOf(const std::string& kind, const std::string& args) {
    KindCommands c;
    if (kind == "Order") {
        c.take = "order" + args;
        c.give = "unorder" + args;
    } else if (kind == "Short") {
        c.take = "short" + args + " 0";
        c.give = "unshort" + args;
        c.busy = kShortBusy;
    } else {
        c.take = "long" + args;
        c.give = "unlong" + args;
        c.busy = kLongBusy;
    }
    c.programTake = "take" + args + " " + kind + " 0";
    c.programGive = "give" + args + " " + kind;
    c.programBusy = kind == "Long" ? kLongBusy : kShortBusy;
    return c;
}

// A program holds the short lock; the waiter asks for it, waiting, and sleeps until the
// program's post, then holds it.
void SleepsUntilThePostThenTakes(Probe& waiter, Probe& program, const std::string& args) {
    ASSERT_EQ(program.call("take" + args + " Short 0"), "0x0");
    waiter.send("short" + args + " 1");
    ASSERT_TRUE(waiter.waitsForLock());
    ASSERT_EQ(program.call("give" + args + " Short"), "0x0");
    ASSERT_EQ(waiter.answer(), "0x0");
}

// ---- a child of a holder ----------------------------------------------------------------------

struct ChildCase {
    const char* how;  // "fork", or "clone": the raw call, which runs no fork handler
    bool otherUser;   // the parent (and so the child and every program here) runs as 65534
    const char* kind;
    bool noPage = false;  // the kernel empties no page for a child (before Linux 4.14)
};

std::string ChildName(const ::testing::TestParamInfo<ChildCase>& info) {
    const ChildCase& c = info.param;
    return std::string(c.how[0] == 'f' ? "Fork" : "Clone") + (c.otherUser ? "_Other_" : "_Root_") +
           c.kind + (c.noPage ? "_NoPage" : "");
}

void PrintTo(const ChildCase& c, std::ostream* out) {
    *out << ChildName(::testing::TestParamInfo<ChildCase>(c, 0));
}

class AChildOfAHolder : public OxLock, public ::testing::WithParamInterface<ChildCase> {};

// The asker asks while the holder holds: told busy (the order lock's request waits instead);
// then the holder gives back and the asker holds.
void HandOver(Probe& asker, Probe& holder, const KindCommands& c) {
    if (c.busy.empty()) {
        asker.send(c.take);
        ASSERT_TRUE(asker.waitsForLock());
        ASSERT_EQ(holder.call(c.give), "0x0");
        ASSERT_EQ(asker.answer(), "0x0");
        return;
    }
    ASSERT_EQ(asker.call(c.take), c.busy);
    ASSERT_EQ(holder.call(c.give), "0x0");
    ASSERT_EQ(asker.call(c.take), "0x0");
}

// A process that used every kind of lock (so that a lock object of each kind has its files open,
// its users' count taken) holds one kind and makes a child. The child inherits the lock objects,
// which were the parent's, and copies of their descriptors, which share the parent's open file
// descriptions and so the parent's locks on them (its turn, which it keeps while it holds). The
// child must start as a new user of its own: its unlock gives nothing of the parent's back (the
// parent still holds), it is told busy while the parent holds, takes the lock once the parent gave
// it back, keeps the parent out while it holds, and leaves without touching the parent's hold.
// And a child must keep none of those descriptions: a second child, made while the parent holds,
// lives on when the parent is killed holding; the parent's turn and its mark must then be gone
// with the parent, so that another user of the library takes the lock at once (the mark of a
// user that died proves the holder gone), and so does the child. A child that kept a copy of
// the parent's description would keep the parent's turn, and with it the lock, for as long as
// it lives.
TEST_P(AChildOfAHolder, IsANewUserThatTakesOnlyWhatItsParentGaveUp) {
    const ChildCase& c = GetParam();
    if (c.otherUser) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    const uid_t user = c.otherUser ? kOtherUser : static_cast<uid_t>(-1);
    const KindCommands k = CommandsOf(c.kind, args());
    // The library makes its page as it is loaded: the kernel's refusal stands from before.
    Probe::Prepare before;
    if (c.noPage)
        before = [] {
            if (program_parts::Refuse(SYS_madvise, EINVAL, 2, MADV_WIPEONFORK) != 0)
                _exit(125);
        };
    Probe parent(user, before), other(user);
    Peer program(user, true);
    ASSERT_TRUE(AllInitialized({&parent, &other, &program}));
    for (const char* kind : {"Order", "Short", "Long"}) {
        const KindCommands each = CommandsOf(kind, args());
        ASSERT_EQ(parent.call(each.take), "0x0") << kind;
        ASSERT_EQ(parent.call(each.give), "0x0") << kind;
    }
    ASSERT_EQ(parent.call(k.take), "0x0");
    {
        ChildProbe child(parent, c.how, root_ / "child");
        ASSERT_GT(child.pid(), 0);
        // Its first request: it holds nothing, and the parent's hold stands.
        ASSERT_EQ(child.call(k.give), kFailed);
        ASSERT_EQ(program.call(k.programTake), k.programBusy);
        ASSERT_NO_FATAL_FAILURE(HandOver(child, parent, k));
        ASSERT_NO_FATAL_FAILURE(HandOver(parent, child, k));
        ASSERT_EQ(child.call(k.give), kFailed);
        ASSERT_EQ(child.call("release"), "0x0");
        ASSERT_TRUE(child.exitAndWait());
    }
    ASSERT_EQ(program.call(k.programTake), k.programBusy);
    ASSERT_EQ(parent.call(k.give), "0x0");
    ASSERT_EQ(program.call(k.programTake), "0x0");
    ASSERT_EQ(program.call(k.programGive), "0x0");

    ASSERT_EQ(parent.call(k.take), "0x0");
    ChildProbe child(parent, c.how, root_ / "second-child");
    ASSERT_GT(child.pid(), 0);
    // A child of fork closes what it inherited as it starts (a fork handler); one of a raw clone
    // runs no handler, and closes it at its first request.
    if (std::string(c.how) == "clone") {
        ASSERT_EQ(child.call(k.give), kFailed);
    }
    parent.kill9();
    ASSERT_EQ(other.call(k.take), "0x0") << "the killed parent's hold outlived it";
    EXPECT_EQ(program.call(k.programTake), k.programBusy);
    ASSERT_EQ(other.call(k.give), "0x0");
    ASSERT_EQ(child.call(k.take), "0x0");
    EXPECT_EQ(program.call(k.programTake), k.programBusy);
    ASSERT_EQ(child.call(k.give), "0x0");
    EXPECT_EQ(program.call(k.programTake), "0x0");
}

std::vector<ChildCase> EveryChildCase() {
    std::vector<ChildCase> cases;
    for (const char* how : {"fork", "clone"})
        for (const bool otherUser : {false, true})
            for (const char* kind : {"Order", "Short", "Long"})
                cases.push_back({how, otherUser, kind});
    // Where no page tells a child from its parent, the process's id does.
    for (const char* how : {"fork", "clone"})
        cases.push_back({how, false, "Short", true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Made, AChildOfAHolder, ::testing::ValuesIn(EveryChildCase()), ChildName);

// Where the kernel refuses the page it empties for a child (MADV_WIPEONFORK), a process that is the
// first of its own pid namespace (its id 1) holds a short lock and makes a child by the raw clone
// call into a new pid namespace: the child's id is 1 too, and no fork handler ran. The child is a
// new user all the same, never one that takes its parent's lock objects for its own: its unlock
// answers that it holds nothing (where it took the parent's, the give-back touched a mapping it
// never had), it is told busy while the parent holds, and takes the lock once the parent gave it
// back.
using OxLockNamespaces = OxLock;

TEST_F(OxLockNamespaces, AClonedChildInANewPidNamespaceOfTheFirstProcessThereIsANewUser) {
    const Probe::Prepare before = [] {
        if (program_parts::Refuse(SYS_madvise, EINVAL, 2, MADV_WIPEONFORK) != 0 ||
            unshare(CLONE_NEWPID) != 0)
            _exit(125);
        // The probe runs as the namespace's first process; this one waits for it and ends with it.
        const pid_t first = fork();
        if (first < 0)
            _exit(125);
        if (first > 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int status = 0;
            while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        }
    };
    Probe parent(static_cast<uid_t>(-1), before), other;
    ASSERT_TRUE(AllInitialized({&parent, &other}));
    for (const char* kind : {"order", "short", "long"}) {
        const std::string take = std::string(kind) + args() + (kind[0] == 's' ? " 0" : "");
        ASSERT_EQ(parent.call(take), "0x0") << kind;
        ASSERT_EQ(parent.call("un" + std::string(kind) + args()), "0x0") << kind;
    }
    ASSERT_EQ(parent.call("short" + args() + " 0"), "0x0");
    ChildProbe child(parent, "clone-newpid", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.call("unshort" + args()), kFailed);
    EXPECT_EQ(child.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    ASSERT_EQ(parent.call("unshort" + args()), "0x0");
    EXPECT_EQ(child.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(parent.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(child.call("unshort" + args()), "0x0");
    EXPECT_EQ(child.call("release"), "0x0");
    EXPECT_TRUE(child.exitAndWait());
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
}

// ---- what a child closes ------------------------------------------------------------------------

struct OwnCase {
    const char* how;  // "fork", or "clone": the raw call, which runs no fork handler
    bool left;        // the process left the library (OXLRelease) before it opened its files
};

std::string OwnName(const ::testing::TestParamInfo<OwnCase>& info) {
    return std::string(info.param.how[0] == 'f' ? "Fork" : "Clone") +
           (info.param.left ? "_AfterRelease" : "_BesideTheLocks");
}

void PrintTo(const OwnCase& c, std::ostream* out) {
    *out << OwnName(::testing::TestParamInfo<OwnCase>(c, 0));
}

using OxLockLife = OxLock;

class AChildOfAUser : public OxLock, public ::testing::WithParamInterface<OwnCase> {};

// A process used every lock kind, with a wait that slept among them (its count among the
// sleepers and its undo open descriptors of their own and close them again), and then opened a
// file of its own at every free number, which takes the numbers the library closed (all of them
// after OXLRelease). Its child, after its first request, still has that file at each of them: a
// child closes what the library keeps now, never a number that the library once kept and the
// program has reused since.
TEST_P(AChildOfAUser, KeepsEveryDescriptorOfTheProgramsOwn) {
    const OwnCase& c = GetParam();
    Probe process;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &program}));
    ASSERT_EQ(process.call("order" + args()), "0x0");
    ASSERT_EQ(process.call("unorder" + args()), "0x0");
    ASSERT_NO_FATAL_FAILURE(SleepsUntilThePostThenTakes(process, program, args()));
    ASSERT_EQ(process.call("unshort" + args()), "0x0");
    ASSERT_EQ(process.call("long" + args()), "0x0");
    ASSERT_EQ(process.call("unlong" + args()), "0x0");
    if (c.left) {
        ASSERT_EQ(process.call("release"), "0x0");
    }
    const fs::path own = root_ / "own";
    std::ofstream(own) << "the program's";
    ASSERT_NE(process.call("own " + own.string()), kFailed);
    const std::vector<int> parents = DescriptorsOn(process.pid(), own);
    ASSERT_GT(parents.size(), 200u);

    ChildProbe child(process, c.how, root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("init"), "0x0");
    ASSERT_EQ(child.call("order" + args()), "0x0");
    ASSERT_EQ(child.call("unorder" + args()), "0x0");
    EXPECT_EQ(DescriptorsOn(child.pid(), own), parents);
    EXPECT_EQ(DescriptorsOn(process.pid(), own), parents);
}

INSTANTIATE_TEST_SUITE_P(Made, AChildOfAUser,
                         ::testing::Values(OwnCase{"fork", false}, OwnCase{"fork", true},
                                           OwnCase{"clone", false}, OwnCase{"clone", true}),
                         OwnName);

// A program keeps files of its own at every number below 9000, so that the library's files get
// numbers past the places its table keeps for numbers (8192): each of them is still known, a
// child of fork or clone closes every one and none of the program's, and once the program reused
// the numbers the library closed, a later child closes none of them either.
TEST_F(OxLockLife, AChildOfAProgramWithThousandsOfFilesClosesOnlyTheLibrarys) {
    const fs::path own = root_ / "own";
    std::ofstream(own) << "the program's";
    const auto locksFiles = [this](pid_t pid) {
        std::vector<int> numbers;
        for (const auto& [number, leadsTo] : DescriptorsOf(pid))
            if (leadsTo.find(serial_ + ".") != std::string::npos)
                numbers.push_back(number);
        return numbers;
    };
    for (const char* how : {"fork", "clone"}) {
        SCOPED_TRACE(how);
        Probe process;
        if (const std::string answer = process.call("limit nofile 10000"); answer != "0x0")
            GTEST_SKIP() << "no limit of 10000 open files here: " << answer;
        ASSERT_NE(process.call("own " + own.string() + " 9000"), kFailed);
        ASSERT_EQ(process.call("init"), "0x0");
        ASSERT_EQ(process.call("order" + args()), "0x0");
        ASSERT_EQ(process.call("short" + args() + " 0"), "0x0");
        ASSERT_EQ(process.call("long" + args("Other")), "0x0");
        const std::vector<int> library = locksFiles(process.pid());
        ASSERT_FALSE(library.empty());
        EXPECT_GE(library.front(), 9000);
        for (const bool reused : {false, true}) {
            SCOPED_TRACE(reused ? "after the program reused the library's numbers" : "held");
            const std::vector<int> parents = DescriptorsOn(process.pid(), own);
            ChildProbe child(process, how, root_ / "child");
            ASSERT_GT(child.pid(), 0);
            ASSERT_EQ(child.call("init"), "0x0");
            EXPECT_EQ(locksFiles(child.pid()), std::vector<int>{});
            EXPECT_EQ(child.call("short" + args() + " 0"), reused ? "0x0" : kShortBusy);
            EXPECT_EQ(child.call("order" + args("Third")), "0x0");
            EXPECT_EQ(child.call("unorder" + args("Third")), "0x0");
            if (reused) {
                EXPECT_EQ(child.call("unshort" + args()), "0x0");
            }
            EXPECT_EQ(DescriptorsOn(child.pid(), own), parents);
            EXPECT_TRUE(child.exitAndWait());
            if (!reused) {
                ASSERT_EQ(process.call("unshort" + args()), "0x0");
                ASSERT_EQ(process.call("unorder" + args()), "0x0");
                ASSERT_EQ(process.call("unlong" + args("Other")), "0x0");
                ASSERT_EQ(process.call("release"), "0x0");
                EXPECT_EQ(locksFiles(process.pid()), std::vector<int>{});
                ASSERT_NE(process.call("own " + own.string() + " 9100"), kFailed);
            }
        }
    }
}

// A child of the raw clone call that first closes every descriptor it inherited (as daemons and
// sandboxes do) and then opens a file of its own at every free number, those where its parent's
// library keeps the lock's files among them: its requests close none of them. A child closes only
// what is still the file the library kept.
TEST_F(OxLockLife, AChildThatClosedWhatItInheritedKeepsTheFilesItOpened) {
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("order" + args()), "0x0");
    ASSERT_EQ(process.call("unorder" + args()), "0x0");
    ASSERT_EQ(process.call("short" + args() + " 0"), "0x0");
    ChildProbe child(process, "clone", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("close-inherited"), "0x0");
    const fs::path own = root_ / "own";
    std::ofstream(own) << "the child's";
    ASSERT_NE(child.call("own " + own.string()), kFailed);
    const std::vector<int> numbers = DescriptorsOn(child.pid(), own);
    ASSERT_GT(numbers.size(), 200u);
    ASSERT_EQ(child.call("order" + args()), "0x0");
    ASSERT_EQ(child.call("unorder" + args()), "0x0");
    EXPECT_EQ(child.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(DescriptorsOn(child.pid(), own), numbers);
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

// The user of the library runs on a thread with a table of descriptors of its own
// (unshare(CLONE_FILES)) and holds the lock; the main thread's table has a file of the program's
// at every number that was free, those where the library's thread keeps the lock's files among
// them. A fork from a thread of the main table: the child has every one of the program's files
// open still, also after its own requests.
TEST_F(OxLockLife, AForkBesideAThreadWithATableApartKeepsTheProgramsFiles) {
    const fs::path own = root_ / "own";
    std::ofstream(own) << "the program's";
    Probe process(Probe::WithSide{});
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("apart " + own.string()), "0x0");
    ASSERT_EQ(process.call("short" + args() + " 0"), "0x0");
    const std::vector<int> numbers = DescriptorsOn(process.pid(), own);
    ASSERT_GT(numbers.size(), 200u);
    ChildProbe child(process, "fork", root_ / "child", true);
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(DescriptorsOn(child.pid(), own), numbers);
    EXPECT_EQ(child.call("order" + args()), "0x0");
    EXPECT_EQ(child.call("unorder" + args()), "0x0");
    EXPECT_EQ(DescriptorsOn(child.pid(), own), numbers);
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

// ---- a child that shares its parent's table --------------------------------------------------

enum class SharedTableChild {
    Asks,
    OnlyLeaves,
    AsksWhereKcmpIsRefused,  // a container's filter, installed before the clone: nothing tells
    ForkChildAsks,           // the parent is itself a fork child of a process of the library's
};

std::string SharedName(const ::testing::TestParamInfo<SharedTableChild>& info) {
    switch (info.param) {
        case SharedTableChild::Asks:
            return "Asks";
        case SharedTableChild::OnlyLeaves:
            return "OnlyLeaves";
        case SharedTableChild::ForkChildAsks:
            return "ForkChildAsks";
        default:
            return "AsksWhereKcmpIsRefused";
    }
}

void PrintTo(SharedTableChild c, std::ostream* out) {
    *out << SharedName(::testing::TestParamInfo<SharedTableChild>(c, 0));
}

class AChildThatSharesItsParentsTable : public OxLock,
                                        public ::testing::WithParamInterface<SharedTableChild> {};

// A holder makes a child by the raw clone call with CLONE_FILES (and without CLONE_VM): one table
// of descriptors for the two, the library's memory the child's own. The child is a new user: it
// asks for the lock (told busy) or only leaves the library (OXLRelease), and closes nothing, for
// the descriptors it finds are its parent's. The parent's hold then stands (a program is told
// busy); the files of the program's that the parent opens at every free number afterwards are all
// still open, their bytes unwritten, after the parent gave the lock back; and the lock is free
// again. Where the kernel refuses to compare the tables, the child cannot tell that it shares its
// parent's, and closes nothing all the same. A parent that is a fork child itself is no fork
// child's parent for its clone: the clone's thread does not take itself for a fork's.
TEST_P(AChildThatSharesItsParentsTable, ClosesNothingAndTakesNothingOfItsParents) {
    Probe first;
    std::unique_ptr<ChildProbe> forked;
    if (GetParam() == SharedTableChild::ForkChildAsks) {
        ASSERT_TRUE(AllInitialized({&first}));
        ASSERT_EQ(first.call("order" + args("Other")), "0x0");
        ASSERT_EQ(first.call("unorder" + args("Other")), "0x0");
        forked = std::make_unique<ChildProbe>(first, "fork", root_ / "forked");
        ASSERT_GT(forked->pid(), 0);
    }
    Probe& parent = forked ? *forked : first;
    Peer program(static_cast<uid_t>(-1), true);
    if (GetParam() == SharedTableChild::AsksWhereKcmpIsRefused) {
        ASSERT_EQ(parent.call("no-kcmp"), "0x0");
    }
    ASSERT_TRUE(AllInitialized({&parent, &program}));
    ASSERT_EQ(parent.call("order" + args()), "0x0");
    ASSERT_EQ(parent.call("unorder" + args()), "0x0");
    ASSERT_EQ(parent.call("short" + args() + " 0"), "0x0");
    ChildProbe child(parent, "clone-files", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    if (GetParam() != SharedTableChild::OnlyLeaves) {
        EXPECT_EQ(child.call("short" + args() + " 0"), kShortBusy);
        EXPECT_EQ(child.call("order" + args()), "0x0");
        EXPECT_EQ(child.call("unorder" + args()), "0x0");
    }
    EXPECT_EQ(child.call("release"), "0x0");
    EXPECT_EQ(program.call("take" + args() + " Short 0"), kShortBusy) << "the parent's hold fell";
    const fs::path own = root_ / "own";
    const std::string text(64, 'p');
    std::ofstream(own) << text;
    ASSERT_NE(parent.call("own " + own.string()), kFailed);
    const std::vector<int> numbers = DescriptorsOn(parent.pid(), own);
    ASSERT_GT(numbers.size(), 100u);
    EXPECT_EQ(parent.call("unshort" + args()), "0x0");
    EXPECT_EQ(DescriptorsOn(parent.pid(), own), numbers);
    EXPECT_EQ(fileText(own), text);
    EXPECT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    EXPECT_EQ(program.call("give" + args() + " Short"), "0x0");
    EXPECT_TRUE(child.exitAndWait());
    if (forked) {
        EXPECT_TRUE(forked->exitAndWait());
    }
}

INSTANTIATE_TEST_SUITE_P(Child, AChildThatSharesItsParentsTable,
                         ::testing::Values(SharedTableChild::Asks, SharedTableChild::OnlyLeaves,
                                           SharedTableChild::AsksWhereKcmpIsRefused,
                                           SharedTableChild::ForkChildAsks),
                         SharedName);

// ---- forks from a second thread, and fork handlers -------------------------------------------

// A program forks from a second thread while its first makes requests and leaves without pause
// (joins, takes and gives back every kind of lock, and OXLRelease): forks at random instants of
// them, of OXLInit and OXLRelease among them. No child has a descriptor or a mapping of a file of
// the lock's: what the library keeps agrees with the descriptors at every fork. Each child then
// makes requests of its own for another monitor (it joins, waits for the short lock, gives it
// back and leaves): each answers them all and ends well, whatever its parent's thread was doing
// to the lock objects at the fork. And while the children live, a holder that is killed holding
// is proven gone, and the lock is free again once given back. A child that kept a description of
// its parent's would keep the semaphore's file open for writing (no proof), the users' file's
// lock of a leave, or a turn. Sized by what it must show: where the fork lock was taken away,
// about one child in ten kept a file.
TEST_F(OxLockLife, ForksFromASecondThreadLeaveNoChildAFileOfTheLocks) {
    constexpr int kRounds = 2;
    constexpr long kForks = 150;
    Probe process(Probe::WithSide{}), prover;
    ASSERT_EQ(prover.call("init"), "0x0");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A program keeps its semaphore mapped until it ends, which would keep the next round's
        // proof out: one of its own each round.
        Peer checker(static_cast<uid_t>(-1), true);
        ASSERT_EQ(checker.call("init"), "0x0");
        process.send("churn-leave" + args());
        const std::vector<long> storm = Numbers(
            process.side("storm " + std::to_string(kForks) + " " + serial_ + args("Other")));
        ASSERT_EQ(storm.size(), 5u);
        ASSERT_EQ(storm[0], kForks);
        // A child that kept a file may keep the churn's last wait and the proof below from their
        // end for as long as it lives.
        ASSERT_EQ(storm[1], 0) << "children that hold a file of the lock's";
        const std::vector<long> churn = Numbers(process.answer());
        ASSERT_EQ(churn.size(), 2u);
        EXPECT_EQ(storm[2], 0) << "children whose own requests answered otherwise, or never did";
        // A child whose first allocation met the sanitizer's allocator locked for good (the
        // parent's requesting thread held it at the fork) shows nothing of the library's.
        EXPECT_LT(storm[3] * 10, kForks) << "children stuck on the sanitizer's allocator";
        RecordProperty("ChildrenStuckOnTheSanitizersAllocator" + std::to_string(round),
                       static_cast<int>(storm[3]));
        EXPECT_GT(churn[0], 0);
        EXPECT_EQ(churn[1], 0);
        Peer holder(static_cast<uid_t>(-1), true);
        ASSERT_EQ(holder.call("init"), "0x0");
        ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
        holder.kill9();
        EXPECT_EQ(AnswerOnceProven(prover, "short" + args() + " 0"), "0x0")
            << "the killed holder was never proven gone";
        EXPECT_EQ(checker.call("take" + args() + " Short 0"), kShortBusy);
        EXPECT_EQ(prover.call("unshort" + args()), "0x0");
        EXPECT_EQ(checker.call("take" + args() + " Short 0"), "0x0");
        EXPECT_EQ(checker.call("give" + args() + " Short"), "0x0");
        ASSERT_EQ(process.side("storm-end"), "0x0") << "children that did not end well";
    }
}

// A program keeps files of its own of every kind that looks like one the library makes or opens:
// an unlinked shared memory segment, a file without a name in /dev/shm, an unlinked file beside the
// lock folder, /dev/shm itself (open, and as a path) and the lock folder. Its first thread makes
// requests and leaves without pause, making and removing the lock files, while its second forks a
// thousand children at random instants of them: every child has every file of the program's
// (closed in none, none another file now), and none has a file of the lock's. A child that
// looked for a descriptor of the library's by a likeness (an unlinked file on that device,
// another descriptor of the same folder) would close the program's.
TEST_F(OxLockLife, AThousandForksBesideTheLockFilesMakingKeepEveryFileOfTheProgramsOwn) {
    constexpr long kForks = 1000;
    Probe process(Probe::WithSide{});
    ASSERT_EQ(Numbers(process.call("own-kinds " + (root_ / "var/lock").string())).size(), 7u);
    process.send("churn-leave" + args());
    // The program's own files lie in the test's folder, whose name holds the serial and a dash;
    // the lock files have it followed by a dot.
    const std::vector<long> storm = Numbers(
        process.side("storm " + std::to_string(kForks) + " " + serial_ + "." + args("Other")));
    ASSERT_EQ(storm.size(), 5u);
    EXPECT_EQ(storm[0], kForks);
    EXPECT_EQ(storm[4], 0) << "children that lost a file of the program's own";
    EXPECT_EQ(storm[1], 0) << "children that hold a file of the lock's";
    EXPECT_EQ(storm[2], 0) << "children whose own requests answered otherwise, or never did";
    RecordProperty("ChildrenStuckOnTheSanitizersAllocator", static_cast<int>(storm[3]));
    const std::vector<long> churn = Numbers(process.answer());
    ASSERT_EQ(churn.size(), 2u);
    EXPECT_GT(churn[0], 0);
    EXPECT_EQ(churn[1], 0);
    ASSERT_EQ(process.side("storm-end"), "0x0") << "children that did not end well";
}

// A program registers a fork handler of its own before the library's first request (so before the
// library's own) that takes the short lock in the child. The library's handler runs after it in
// the child, finds the child started, and leaves its hold as it stands: another process is told
// busy until the child gives the lock back.
TEST_F(OxLockLife, AForkHandlerOfTheProgramThatLocksInTheChildKeepsItsHold) {
    Probe process, other;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_EQ(process.call("atfork" + args()), "0x0");
    ASSERT_TRUE(AllInitialized({&process, &other, &program}));
    ASSERT_EQ(process.call("order" + args("Other")), "0x0");
    ASSERT_EQ(process.call("unorder" + args("Other")), "0x0");
    ChildProbe child(process, "fork", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("atfork-answer"), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(program.call("take" + args() + " Short 0"), kShortBusy);
    EXPECT_EQ(child.call("unshort" + args()), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
}

// The address of a function of the C library's in the process: its offset in the library as this
// process has it loaded, from where the process has the same file mapped. 0 when unknown.
unsigned long CLibrarysFunctionIn(pid_t pid, const char* name) {
    void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* here = library ? dlsym(library, name) : nullptr;
    Dl_info info{};
    struct stat st {};
    if (!here || dladdr(here, &info) == 0 || stat(info.dli_fname, &st) != 0)
        return 0;
    unsigned long base = 0;
    for (const Mapping& m : MappingsOf(pid))
        if (m.inode == st.st_ino && (base == 0 || m.from < base))
            base = m.from;
    return base == 0 ? 0
                     : base + (reinterpret_cast<unsigned long>(here) -
                               reinterpret_cast<unsigned long>(info.dli_fbase));
}

// A fork from a second thread while the first is inside the process's first request, held there
// by the test where the request first makes a semaphore's bytes (sem_init, where the library once
// made its one-time look at how the C library lays a semaphore out, behind an initialization guard
// that a fork leaves "in progress" in the child): the child's own requests answer (for another
// monitor, whose files it makes, and for the parent's, busy), and the parent's request, let go,
// takes the lock.
TEST_F(OxLockLife, AForkInsideTheFirstRequestLeavesTheChildAnswering) {
    Probe process(Probe::WithSide{});
    ASSERT_EQ(process.call("init"), "0x0");
    const unsigned long semInit = CLibrarysFunctionIn(process.pid(), "sem_init");
    ASSERT_NE(semInit, 0u);
    Stepper stepper(process.pid());
    ASSERT_TRUE(stepper.attached());
    process.send("short" + args() + " 0");
    ASSERT_TRUE(stepper.runTo(semInit)) << "the request made no semaphore's bytes";
    {
        ChildProbe child(process, "fork", root_ / "child", true);
        ASSERT_GT(child.pid(), 0);
        // Another monitor, whose files it makes; then the one the parent asks for.
        ASSERT_EQ(child.call("short" + args("Other") + " 0"), "0x0");
        EXPECT_EQ(child.call("unshort" + args("Other")), "0x0");
        const std::string answer = child.call("short" + args() + " 0");
        EXPECT_TRUE(answer == kLongBusy || answer == kShortBusy)
            << "the child answered \"" << answer << "\"";
        EXPECT_EQ(child.call("release"), "0x0");
        EXPECT_TRUE(child.exitAndWait());
    }
    stepper.detach();
    EXPECT_EQ(process.answer(), "0x0");
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

// The library keeps up to 4096 descriptors for a process, each known to it (a table of fixed
// size, which a child of the raw clone call finds whole whatever its parent's threads did). A
// process whose limit of open files lies well above takes the order lock of monitor after
// monitor (each keeps its users' file and its semaphore's file, and no folder is kept open): it
// holds as many as the table serves, each with its System V set, a
// request past them answers -1, and no descriptor of the library's stands outside the table. A
// child of fork then has none of them, and its own requests are served. Once the process left the
// library (OXLRelease) nothing of it is open, no key file stays, and it is served again.
TEST_F(OxLockLife, TheDescriptorsKeptEndAtTheTablesSize) {
    constexpr unsigned long kKept = 4096;
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    if (const std::string answer = process.call("limit nofile 8192"); answer != "0x0")
        GTEST_SKIP() << "no limit of 8192 open files here: " << answer;
    const unsigned long before = DescriptorsOf(process.pid()).size();
    // The System V keys in use before: a set that a killed program left behind is no set of a
    // key file made later with its key.
    std::map<key_t, int> named;
    {
        std::ifstream sets("/proc/sysvipc/sem");
        std::string heading;
        std::getline(sets, heading);
        for (key_t key; sets >> key; sets.ignore(1 << 10, '\n'))
            ++named[key];
    }
    ASSERT_EQ(process.call("fill " + serial_ + "a EV2760 1"), "0x1");
    const unsigned long first = DescriptorsOf(process.pid()).size() - before;
    ASSERT_EQ(process.call("fill " + serial_ + "b EV2760 1"), "0x1");
    const unsigned long each = DescriptorsOf(process.pid()).size() - before - first;
    EXPECT_EQ(each, 2u) << "a monitor's lock keeps more than its users' and semaphore's files";
    EXPECT_EQ(first, each) << "a folder is kept open";
    const unsigned long filled =
        std::stoul(process.call("fill " + serial_ + "c EV2760 8192"), nullptr, 16);
    ASSERT_GT(filled, 0u);
    const unsigned long kept = DescriptorsOf(process.pid()).size() - before;
    EXPECT_LE(kept, kKept) << "a descriptor of the library's stands outside its table";
    EXPECT_GT(kept + each, kKept) << "refused before the table was full";
    // The last monitor held at the table's edge holds its System V set too.
    const fs::path last = root_ / "var/lock/QORA" /
                          ("QORA." + serial_ + "c" + std::to_string(filled - 1) + ".EV2760.Order");
    const int set = semget(ftok(last.c_str(), 0), 1, 0);
    ASSERT_NE(set, -1) << last;
    EXPECT_EQ(semctl(set, 0, GETVAL), 0);
    {
        ChildProbe child(process, "fork", root_ / "child");
        ASSERT_GT(child.pid(), 0);
        // The child's pipes lie in the test's folder, beside the library's files.
        for (const auto& [number, leadsTo] : DescriptorsOf(child.pid()))
            EXPECT_TRUE(leadsTo.rfind("/dev/shm", 0) != 0 || leadsTo.rfind(root_.string(), 0) == 0)
                << number << " leads to " << leadsTo;
        EXPECT_EQ(child.call("init"), "0x0");
        EXPECT_EQ(child.call("order " + serial_ + "z EV2760"), "0x0");
        EXPECT_EQ(child.call("unorder " + serial_ + "z EV2760"), "0x0");
        EXPECT_EQ(child.call("release"), "0x0");
        EXPECT_TRUE(child.exitAndWait());
    }
    // Two of so many key files may name one System V key (ftok keeps 16 bits of the inode and 8
    // of the device), or one a set that another program made before (one that stood before the
    // test, or one of a test beside this one, whose lock folder lies on the same device): the
    // later one's set stood before it, is not this lock's and is never joined, and that key file
    // is left where it stands. A key whose set this process stepped on last before its leave is
    // its own: its set goes with the leave, and so does its key file, unless a process of a test
    // beside this one took the set for its own key file's (made in the same second under the same
    // key: a file system that numbers a hundred thousand files of another test between two of
    // this test's gives many such keys) and kept it past this leave; the set then goes with that
    // process's leave, and the key file stays here with its count at 0, as any later user of the
    // lock takes it over. Any other stays only by a fault.
    std::map<std::string, key_t> keys;
    std::set<std::string> own;
    for (const auto& entry : fs::directory_iterator(root_ / "var/lock/QORA")) {
        const key_t key = ftok(entry.path().c_str(), 0);
        keys[entry.path().filename().string()] = key;
        ++named[key];
        const int itsSet = semget(key, 0, 0);
        if (itsSet != -1 && semctl(itsSet, 0, GETPID) == process.pid())
            own.insert(entry.path().filename().string());
    }
    ASSERT_EQ(process.call("release"), "0x0");
    EXPECT_EQ(DescriptorsOf(process.pid()).size(), before);
    for (const auto& entry : fs::directory_iterator(root_ / "var/lock/QORA")) {
        const std::string name = entry.path().filename().string();
        const auto key = keys.find(name);
        const bool emptied =
            key != keys.end() && semget(key->second, 1, 0) == -1 && fileText(entry.path()) == "0";
        EXPECT_TRUE(key != keys.end() &&
                    (named[key->second] > 1 || own.count(name) == 0 || emptied))
            << entry.path() << ": a key file stayed after the leave";
    }
    ASSERT_EQ(process.call("init"), "0x0");
    EXPECT_EQ(process.call("fill " + serial_ + "d EV2760 1"), "0x1");
    EXPECT_EQ(process.call("release"), "0x0");
}

// What a process that keeps many monitors meets first.
enum class Bound {
    Descriptors,  // plain monitors: each keeps its users' file, and its request opens one more
    Pages,        // 2047 monitors whose requests counted themselves among the sleepers first, so
                  // that each keeps two pages
};

std::string BoundName(const ::testing::TestParamInfo<Bound>& info) {
    return info.param == Bound::Descriptors ? "Descriptors" : "Pages";
}

void PrintTo(Bound bound, std::ostream* out) {
    *out << BoundName(::testing::TestParamInfo<Bound>(bound, 0));
}

class AProcessThatKeepsManyMonitors : public OxLock, public ::testing::WithParamInterface<Bound> {};

// A process takes and gives back the order lock of monitor after monitor. Each monitor's lock
// object keeps, until OXLRelease, its users' file and the page it maps its semaphore at, and a
// second page where its request counted itself among the semaphore's sleepers (here: a semaphore
// left taken by a program that is gone, which the request counts itself on, proves gone and takes
// over). The library keeps at most 4096 descriptors and 4096 pages. Plain monitors meet the
// descriptors first: the 4095th monitor's request, which opens the semaphore's file as the 4096th
// descriptor beside 4095 users' files, takes the lock, and the 4096th monitor's is refused. After
// 2047 monitors of two pages, the pages come first: the 2049th monitor maps its semaphore at the
// 4096th page and takes the lock, and the next is refused. A child of fork then has every page and
// descriptor free (its start emptied what it inherited) and takes a lock of its own, and so does
// the process once it left the library.
TEST_P(AProcessThatKeepsManyMonitors, IsServedUpToTheFirstBoundItMeets) {
    const bool pages = GetParam() == Bound::Pages;
    constexpr long kTwoPaged = 2047;
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    if (const std::string answer = process.call("limit nofile 8192"); answer != "0x0")
        GTEST_SKIP() << "no limit of 8192 open files here: " << answer;
    const std::string first = serial_ + "m";
    for (long n = 0; pages && n < kTwoPaged; ++n) {
        sem_t* left = sem_open(semaphoreName("Order", "EV2760", first + std::to_string(n)).c_str(),
                               O_CREAT | O_EXCL, 0666, 0);
        ASSERT_NE(left, SEM_FAILED);
        sem_close(left);
    }
    const long served = pages ? kTwoPaged + 2 : 4095;
    EXPECT_EQ(HexNumber(process.call("cycle " + first + " EV2760 " + std::to_string(served + 1))),
              served);
    {
        ChildProbe child(process, "fork", root_ / "child");
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(child.call("init"), "0x0");
        EXPECT_EQ(child.call("cycle " + serial_ + "c EV2760 1"), "0x1");
        EXPECT_EQ(child.call("release"), "0x0");
        EXPECT_TRUE(child.exitAndWait());
    }
    ASSERT_EQ(process.call("release"), "0x0");
    ASSERT_EQ(process.call("init"), "0x0");
    EXPECT_EQ(process.call("cycle " + serial_ + "r EV2760 1"), "0x1");
    EXPECT_EQ(process.call("release"), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Met, AProcessThatKeepsManyMonitors,
                         ::testing::Values(Bound::Descriptors, Bound::Pages), BoundName);

// ---- a library loaded and unloaded -------------------------------------------------------------

// How many threads the process has, as /proc shows them; -1 when unreadable.
int ThreadsOf(pid_t pid) {
    DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

// Sets a variable of the environment for the programs started while it stands, then puts it
// back.
class EnvironmentFor {
public:
    EnvironmentFor(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name))
            before_ = std::make_unique<std::string>(before);
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentFor() {
        if (before_)
            setenv(name_, before_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentFor(const EnvironmentFor&) = delete;
    EnvironmentFor& operator=(const EnvironmentFor&) = delete;

private:
    const char* name_;
    std::unique_ptr<std::string> before_;
};

// A plug-in host loads the library, waits in it (the wait sleeps until a program's post), gives
// back, leaves and unloads it: at once after the wait and after each of five such rounds the
// host lives and answers, has its one thread alone and exactly the descriptors it had before the
// first load. A library that started a thread of its own, or kept a descriptor, would leave it
// behind in a host that cannot be rid of it. Then the host's own SIGBUS (which it does not
// handle) ends it as it would without the library: the library's handler, which stays installed
// for the process's life, must pass it on, and its code must still be there to do so.
TEST_F(OxLockLife, AnUnloadedLibraryLeavesOnlyTheHostsOwnThreadAndDescriptors) {
    // The sanitizers' own SIGBUS handler would end the host by an exit: without it, the host's
    // disposition (the default) is what the library passes the signal on to.
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    std::unique_ptr<Loader> host;
    {
        const EnvironmentFor options("ASAN_OPTIONS",
                                     (asan.empty() ? "" : asan + ":") + "handle_sigbus=0");
        host = std::make_unique<Loader>();
    }
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_EQ(holder.call("init"), "0x0");
    const std::map<int, std::string> before = DescriptorsOf(host->pid());
    ASSERT_FALSE(before.empty());
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(host->call("load"), "0x0");
        ASSERT_EQ(host->call("init"), "0x0");
        ASSERT_NO_FATAL_FAILURE(SleepsUntilThePostThenTakes(*host, holder, args()));
        ASSERT_EQ(host->call("unshort" + args()), "0x0");
        ASSERT_EQ(host->call("release"), "0x0");
        ASSERT_EQ(host->call("unload"), "0x0");
        // Answered as a call while nothing is loaded is.
        EXPECT_EQ(host->call("init"), kFailed);
        EXPECT_EQ(ThreadsOf(host->pid()), 1);
        EXPECT_EQ(DescriptorsOf(host->pid()), before);
    }
    host->send("sigbus");
    // Signal 0 sends nothing: this waits for the end the host's own signal brings.
    const int status = host->endBy(0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << "wait status " << status;
}

// ---- the end of the test's process -------------------------------------------------------------

// The processes of a test's process (a child of this one, standing in for a case that a time-out
// ends): a user of the library of the other user, a program on the POSIX semaphore alone that
// holds the order lock, a host that loads the library at run time, and two children of the first
// (by fork and by the raw clone call). The children and then their parent wait for that lock,
// which nothing of theirs can prove free (the semaphore's file is root's, and they are not), so
// none of them reads its commands to their end. The test's process is killed: every one of them
// ends, the children that would outlive their parent among them.
TEST_F(OxLockLife, EveryProcessATestStartedEndsWithItsProcess) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    ASSERT_TRUE(plantSemaphore("Order", "EV2760", 1));
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t test = fork();
    if (test == 0) {
        close(report[0]);
        Probe process(kOtherUser);
        Peer program(kOtherUser, true);
        Loader host;
        std::unique_ptr<ChildProbe> forked, cloned;
        std::string pids;
        if (AllInitialized({&process, &program}) &&
            program.call("take" + args() + " Order 0") == "0x0") {
            forked = std::make_unique<ChildProbe>(process, "fork", root_ / "forked");
            cloned = std::make_unique<ChildProbe>(process, "clone", root_ / "cloned");
            bool waiting = true;
            for (ChildProbe* child : {forked.get(), cloned.get()}) {
                if (!waiting || child->pid() <= 0 || child->call("init") != "0x0") {
                    waiting = false;
                    break;
                }
                child->send("order" + args());
                waiting = child->waitsForLock();
            }
            if (waiting) {
                process.send("order" + args());
                waiting = process.waitsForLock();
            }
            if (waiting)
                for (const pid_t pid :
                     {process.pid(), program.pid(), host.pid(), forked->pid(), cloned->pid()})
                    pids += std::to_string(pid) + " ";
        }
        pids += "\n";
        if (write(report[1], pids.data(), pids.size()) != static_cast<ssize_t>(pids.size()))
            _exit(1);
        for (;;)
            pause();
    }
    ASSERT_GT(test, 0);
    close(report[1]);
    std::string line;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(report[0]);
    std::vector<int> ends;
    for (const long pid : Numbers(line))
        ends.push_back(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_EQ(ends.size(), 5u) << "the test's process did not start its processes: " << line;
    for (size_t i = 0; i < ends.size(); ++i) {
        ASSERT_GE(ends[i], 0) << "process " << i << " ended before the test's process";
        pollfd ended{ends[i], POLLIN, 0};
        EXPECT_TRUE(hg::testing::TrueBeforeHang([&] { return poll(&ended, 1, 0) == 1; }))
            << "process " << i << " (of " << line << ") outlived the test's process";
        close(ends[i]);
    }
}

// ---- what a wait leaves behind ---------------------------------------------------------------

// What a process does after its wait, and what shows that it has no thread besides its main one.
enum class After {
    MainThreadEnds,  // "pthread-exit": the process ends with its last thread
    UserNamespace,   // "unshare-user": refused (EINVAL) to a process of more than one thread
};

std::string AfterName(const ::testing::TestParamInfo<After>& info) {
    return info.param == After::MainThreadEnds ? "MainThreadEnds" : "UserNamespace";
}

void PrintTo(After after, std::ostream* out) {
    *out << AfterName(::testing::TestParamInfo<After>(after, 0));
}

class AfterAWaitThatSlept : public OxLock, public ::testing::WithParamInterface<After> {};

// A process waits for the lock (it sleeps until a program's post) and takes it, gives it back,
// and then acts as only a process of one thread can: its main thread ends, which must end the
// process; or it makes a user namespace, which the kernel refuses to a process of more threads.
// A wait that left a thread of the library's behind would keep the process alive without its
// main thread, or refuse it the namespace.
TEST_P(AfterAWaitThatSlept, TheProcessHasOnlyTheThreadItMade) {
    if (GetParam() == After::UserNamespace) {
        Probe control;
        if (const std::string answer = control.call("unshare-user"); answer != "0x0")
            GTEST_SKIP() << "a process of one thread may not make a user namespace here: "
                         << answer;
    }
    Probe waiter;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&waiter, &holder}));
    ASSERT_NO_FATAL_FAILURE(SleepsUntilThePostThenTakes(waiter, holder, args()));
    ASSERT_EQ(waiter.call("unshort" + args()), "0x0");
    if (GetParam() == After::UserNamespace) {
        EXPECT_EQ(waiter.call("unshare-user"), "0x0");
        return;
    }
    ASSERT_EQ(waiter.call("pthread-exit"), "0x0");
    // Signal 0 sends nothing: this waits for the end the last thread's end brings.
    const int status = waiter.endBy(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

INSTANTIATE_TEST_SUITE_P(Then, AfterAWaitThatSlept,
                         ::testing::Values(After::MainThreadEnds, After::UserNamespace), AfterName);

// ---- a limit of processes -----------------------------------------------------------------------

std::string LimitName(const ::testing::TestParamInfo<int>& info) {
    return "Limit" + std::to_string(info.param);
}

class UnderAProcessLimit : public OxLock, public ::testing::WithParamInterface<int> {};

// A process of another user (root is not held to the limit) that may start no thread (a soft
// limit of processes of 1, which its user reaches with the process itself, or 0) waits for the
// lock that a program holds: it sleeps until the program's post and then takes the lock. A wait
// that needed a thread of its own would fail, or never end.
TEST_P(UnderAProcessLimit, AWaitTakesTheLockAfterThePost) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    Probe waiter(kOtherUser);
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&waiter, &holder}));
    const std::string hold = "take" + args() + " Short 0";
    ASSERT_EQ(waiter.call("limit nproc " + std::to_string(GetParam())), "0x0");
    ASSERT_NO_FATAL_FAILURE(SleepsUntilThePostThenTakes(waiter, holder, args()));
    EXPECT_EQ(holder.call(hold), kShortBusy);
    EXPECT_EQ(waiter.call("unshort" + args()), "0x0");
    EXPECT_EQ(holder.call(hold), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Waiter, UnderAProcessLimit, ::testing::Values(1, 0), LimitName);

// ---- a wait that only the look-again ends ------------------------------------------------------

enum class Waiter {
    TheProcess,  // the process that waited before
    AForkChild,  // a child it made by fork after that wait
};

std::string WaiterName(const ::testing::TestParamInfo<Waiter>& info) {
    return info.param == Waiter::TheProcess ? "TheProcess" : "AForkChild";
}

void PrintTo(Waiter waiter, std::ostream* out) {
    *out << WaiterName(::testing::TestParamInfo<Waiter>(waiter, 0));
}

class ASecondWaitAfterAPause : public OxLock, public ::testing::WithParamInterface<Waiter> {};

// Longer than the library's look-again (250 ms): whatever time the first wait set itself is
// past when the second begins.
constexpr std::chrono::milliseconds kPause{750};

// A process waits once (the holder's post wakes it) and gives back. After a pause it (or a child
// it made by fork after that wait) waits again while a program holds on the POSIX semaphore
// alone, and the program is killed where it holds: no post will ever come, and only the wait's
// look-again can end the sleep. It must look again, prove the holder gone (root may take the
// lease: nobody has the file open for writing any more) and take the lock over.
TEST_P(ASecondWaitAfterAPause, IsEndedByTheLookAgainWhenNoPostComes) {
    Probe process;
    Peer first(static_cast<uid_t>(-1), true), killed(static_cast<uid_t>(-1), true),
        checker(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &first, &killed, &checker}));
    ASSERT_NO_FATAL_FAILURE(SleepsUntilThePostThenTakes(process, first, args()));
    ASSERT_EQ(process.call("unshort" + args()), "0x0");
    // Its semaphore, which a program keeps mapped for writing until it ends, would keep every
    // proof out.
    first.exitWithoutRelease();
    std::unique_ptr<ChildProbe> child;
    if (GetParam() == Waiter::AForkChild) {
        child = std::make_unique<ChildProbe>(process, "fork", root_ / "child");
        ASSERT_GT(child->pid(), 0);
    }
    Probe& waiter = child ? static_cast<Probe&>(*child) : process;
    std::this_thread::sleep_for(kPause);
    ASSERT_EQ(killed.call("take" + args() + " Short 0"), "0x0");
    waiter.send("short" + args() + " 1");
    ASSERT_TRUE(waiter.waitsForLock());
    killed.kill9();
    ASSERT_EQ(waiter.answer(), "0x0") << "the wait did not look again";
    EXPECT_EQ(checker.call("take" + args() + " Short 0"), kShortBusy);
    EXPECT_EQ(waiter.call("unshort" + args()), "0x0");
    EXPECT_EQ(checker.call("take" + args() + " Short 0"), "0x0");
}

INSTANTIATE_TEST_SUITE_P(In, ASecondWaitAfterAPause,
                         ::testing::Values(Waiter::TheProcess, Waiter::AForkChild), WaiterName);

// ---- the sleep, in futex_waitv and without it --------------------------------------------------

constexpr long long kLookAgainNs = 250'000'000;

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Whether the process stands at the entry of a sleep of the library's: futex_waitv, or where that
// is refused, a futex call that waits on a bit set (its wakes are futex calls as well).
bool AtTheSleep(const Stepper& stepper, bool waitv) {
    if (waitv)
        return stepper.atEntryOf(SYS_futex_waitv);
    return stepper.atEntryOf(SYS_futex) &&
           (stepper.argument(1) & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET;
}

// The end of the sleep the process stands at the entry of (nanoseconds of CLOCK_MONOTONIC),
// once the call is what the library's sleep must be: on one word shared between processes, with
// an absolute time-out on CLOCK_MONOTONIC, a valid one.
::testing::AssertionResult SleepEnd(const Stepper& stepper, bool waitv, long long* end) {
    timespec until{};
    if (waitv) {
        futex_waitv waiter{};
        if (!stepper.read(stepper.argument(0), &waiter, sizeof waiter))
            return ::testing::AssertionFailure() << "the waiter cannot be read";
        if (stepper.argument(1) != 1 || stepper.argument(2) != 0 ||
            stepper.argument(4) != CLOCK_MONOTONIC || waiter.flags != FUTEX_32)
            return ::testing::AssertionFailure()
                   << "futex_waitv(" << stepper.argument(1) << " waiter of flags " << waiter.flags
                   << ", flags " << stepper.argument(2) << ", clock " << stepper.argument(4) << ")";
    } else if ((stepper.argument(1) & (FUTEX_PRIVATE_FLAG | FUTEX_CLOCK_REALTIME)) != 0 ||
               static_cast<uint32_t>(stepper.argument(5)) != FUTEX_BITSET_MATCH_ANY) {
        return ::testing::AssertionFailure()
               << "futex(op " << stepper.argument(1) << ", bits " << stepper.argument(5) << ")";
    }
    if (!stepper.read(stepper.argument(3), &until, sizeof until))
        return ::testing::AssertionFailure() << "no time-out";
    if (until.tv_nsec < 0 || until.tv_nsec >= 1'000'000'000L)
        return ::testing::AssertionFailure() << "a time-out of " << until.tv_nsec << " ns";
    *end = until.tv_sec * 1'000'000'000LL + until.tv_nsec;
    return ::testing::AssertionSuccess();
}

struct SleepCase {
    const char* name;
    int refusal;  // what the kernel answers futex_waitv with; 0: it serves
};

std::string SleepName(const ::testing::TestParamInfo<SleepCase>& info) {
    return info.param.name;
}

void PrintTo(const SleepCase& c, std::ostream* out) {
    *out << c.name;
}

class TheSleep : public OxLock, public ::testing::WithParamInterface<SleepCase> {};

// A request waits for the short lock that a program holds on the POSIX semaphore alone. It sleeps
// in futex_waitv, or in the futex call where the kernel or a filter refuses that, until its
// look-again: absolute, 250 ms after it went to sleep and never sooner (nothing polls); then it
// looks again and sleeps anew. A handler that does not restart calls ends the wait as it ends
// sem_wait (-1) where futex_waitv serves; the futex call ends after any handler, so there the
// request looks again and sleeps on, and the program's post wakes it and it takes the lock.
TEST_P(TheSleep, EndsAtItsLookAgainAndAtAPost) {
    const bool waitv = GetParam().refusal == 0;
    Probe waiter;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&waiter, &program}));
    ASSERT_EQ(waiter.call("handler " + std::to_string(SIGUSR1) + " 0"), "0x0");
    if (!waitv) {
        ASSERT_EQ(waiter.call("no-waitv " + std::to_string(GetParam().refusal)), "0x0");
    }
    ASSERT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    const long long sent = MonotonicNs();
    waiter.send("short" + args() + " 1");
    Stepper stepper(waiter.pid());
    ASSERT_TRUE(stepper.attached());
    const auto toTheSleep = [&] {
        return stepper.stepUntil([&] { return AtTheSleep(stepper, waitv); });
    };
    long long first = 0, second = 0;
    ASSERT_TRUE(toTheSleep());
    ASSERT_TRUE(SleepEnd(stepper, waitv, &first));
    EXPECT_GE(first, sent + kLookAgainNs);
    EXPECT_LE(first, MonotonicNs() + kLookAgainNs);
    // Nobody posts and the program lives: the sleep ends at its time, and the next begins.
    ASSERT_TRUE(toTheSleep());
    ASSERT_TRUE(SleepEnd(stepper, waitv, &second));
    EXPECT_GE(second, first + kLookAgainNs) << "looked again before its time";
    EXPECT_LE(second, MonotonicNs() + kLookAgainNs);

    // From here on only the handler or a wake ends the sleep.
    ASSERT_TRUE(stepper.dropTimeOut());
    ASSERT_EQ(kill(waiter.pid(), SIGUSR1), 0);
    if (waitv) {
        EXPECT_FALSE(toTheSleep()) << "the handler did not end the wait";
        stepper.detach();
        EXPECT_EQ(waiter.answer(), kFailed);
    } else {
        ASSERT_TRUE(toTheSleep()) << "the handler ended the wait";
        ASSERT_TRUE(stepper.dropTimeOut());
        stepper.detach();
        ASSERT_EQ(program.call("give" + args() + " Short"), "0x0");
        EXPECT_EQ(waiter.answer(), "0x0");
    }
    EXPECT_EQ(waiter.call("handled"), "0x1");
}

INSTANTIATE_TEST_SUITE_P(In, TheSleep,
                         ::testing::Values(SleepCase{"FutexWaitv", 0},
                                           SleepCase{"FutexWhereWaitvIsMissing", ENOSYS},
                                           SleepCase{"FutexWhereAFilterRefusesWaitv", EPERM}),
                         SleepName);

class ACancellationAsTheSleepEnds : public OxLock,
                                    public ::testing::WithParamInterface<SleepCase> {};

// A thread of a program waits in a short request, asleep on the semaphore that a program holds (in
// futex_waitv, or in the futex call where that is refused), and the program's give-back wakes it.
// The test's debugger holds the thread where its sleep is over, at the wait's next change of its
// cancellation state (off again, for the steps after the wait), and the thread is cancelled there.
// The sleep's asynchronous type lasted for its system call alone: the cancellation waits for the
// request's next cancellation point, the wait for the turn, and the thread ends there as one
// cancelled in a wait does; the process goes on, holding nothing, the count among the sleepers
// taken off, and the lock free. One that unwound the thread where it stood would unwind it through
// the wait's own ending, which ends the process.
TEST_P(ACancellationAsTheSleepEnds, EndsTheThreadAtItsNextWaitAlone) {
    const bool waitv = GetParam().refusal == 0;
    Probe process, other;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &holder}));
    if (!waitv) {
        ASSERT_EQ(process.call("no-waitv " + std::to_string(GetParam().refusal)), "0x0");
    }
    const unsigned long setCancelState =
        CLibrarysFunctionIn(process.pid(), "pthread_setcancelstate");
    ASSERT_NE(setCancelState, 0u);
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const pid_t thread =
        static_cast<pid_t>(HexNumber(process.call("thread short" + args() + " 1")));
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    const fs::path file = semaphoreFile("Short");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] {
        return waitv ? SleepsOnFile(thread, file)
                     : SystemCallOf(thread) == SYS_futex && ProcessState(thread) == 'S';
    }));
    {
        Stepper stepper(thread);
        ASSERT_TRUE(stepper.attached());
        ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
        ASSERT_TRUE(stepper.runTo(setCancelState)) << "the woken wait never ended";
        ASSERT_EQ(process.call("thread-cancel"), "0x0");
    }
    EXPECT_EQ(process.call("thread-join"), "canceled -");
    EXPECT_EQ(process.call("short" + args("Other") + " 0"), "0x0");
    EXPECT_EQ(process.call("unshort" + args("Other")), "0x0");
    EXPECT_EQ(semaphoreHead("Short").waiters, 0u);
    EXPECT_EQ(DescriptorsOn(process.pid(), file).size(), 0u);
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
    EXPECT_EQ(process.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(In, ACancellationAsTheSleepEnds,
                         ::testing::Values(SleepCase{"FutexWaitv", 0},
                                           SleepCase{"FutexWhereWaitvIsMissing", ENOSYS}),
                         SleepName);

}  // namespace
