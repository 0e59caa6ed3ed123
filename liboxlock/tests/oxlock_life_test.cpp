// The lock across a process's whole life: a child made by fork or by a raw clone call while its
// parent holds a lock starts as a new user of its own; a library loaded at run time, waited in
// and unloaded again leaves nothing of its own running or open; a process that waited has no
// thread it did not make (it ends when its main thread ends, it may make a user namespace, a
// limit of processes keeps no wait from its lock); and a wait that no post will ever end, later
// in a process's life or in its child, is ended by the look-again.
#include "OxLockFixture.h"

#include <gtest/gtest.h>

#include <hg/testing/HangGuard.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace oxlock_testing;

constexpr char kFailed[] = "0x80000000";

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
};

std::string ChildName(const ::testing::TestParamInfo<ChildCase>& info) {
    const ChildCase& c = info.param;
    return std::string(c.how[0] == 'f' ? "Fork" : "Clone") + (c.otherUser ? "_Other_" : "_Root_") +
           c.kind;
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
    Probe parent(user), other(user);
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
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Made, AChildOfAHolder, ::testing::ValuesIn(EveryChildCase()), ChildName);

// ---- a library loaded and unloaded -------------------------------------------------------------

// The descriptors of the process, each with what it leads to, as /proc shows them.
std::map<int, std::string> DescriptorsOf(pid_t pid) {
    std::map<int, std::string> open;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        open[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), ec);
    return open;
}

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

using OxLockLife = OxLock;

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

}  // namespace
