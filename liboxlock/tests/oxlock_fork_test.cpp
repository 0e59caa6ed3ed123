// Forks beside what a program does around the lock: a program that guards its calls with a mutex
// of its own and keeps it whole across fork (its handlers registered before the library's first
// request, after it, or before it loads the library); a child where the kernel refuses to compare
// descriptor tables; a fork that meets a thread in the instant after one of the library's opens;
// a child's own forks; and a child of the raw clone call whose threads meet its start.
#include "OwnMounts.h"
#include "OxLockFixture.h"

#include <gtest/gtest.h>

#include <hg/testing/HangGuard.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace oxlock_testing;

using OxLockForks = OxLock;

// What the process has of the library's files, by descriptor or mapping, as /proc shows them:
// the semaphore folder and the lock files in it, the lock folder and the key files in it, the
// flag of hard links it reads. The test's own files (its folder lies in /dev/shm too) are none
// of them.
std::vector<std::string> LibraryFilesOf(pid_t pid, const fs::path& root,
                                        const std::vector<long>& programs = {}) {
    const std::string own = root.string() + "/";
    const std::string lockFolder = (root / "var/lock").string();
    const auto library = [&](const std::string& path) {
        return path == "/dev/shm" || (path.rfind("/dev/shm/", 0) == 0 && path.rfind(own, 0) != 0) ||
               path.rfind(lockFolder, 0) == 0 || path == "/proc/sys/fs/protected_hardlinks";
    };
    std::vector<std::string> found;
    for (const auto& [number, path] : DescriptorsOf(pid))
        if (library(path) && std::find(programs.begin(), programs.end(), number) == programs.end())
            found.push_back(std::to_string(number) + " -> " + path);
    for (const Mapping& m : MappingsOf(pid))
        if (library(m.path))
            found.push_back("mapped " + m.path);
    return found;
}

// The descriptors of the process that lead to one of the files.
std::vector<std::string> DescriptorsOfFiles(pid_t pid, const std::vector<fs::path>& files) {
    std::vector<std::string> found;
    for (const auto& [number, path] : DescriptorsOf(pid))
        for (const fs::path& file : files)
            if (path == file.string())
                found.push_back(std::to_string(number) + " -> " + path);
    return found;
}

// Whether the stepper stands at the exit of an open that gave a descriptor of the path, opened
// for reading alone when asked.
bool AtOpenOf(const Stepper& s, const std::string& path, bool readOnly = false) {
    if (!s.atExitOf(SYS_openat) || s.result() < 0 || s.text(s.argument(1)) != path)
        return false;
    return !readOnly || (s.argument(2) & O_ACCMODE) == O_RDONLY;
}

// Whether the stepper stands at the exit of the open of a file the library made under its
// temporary name in the folder.
bool AtOpenOfMadeFile(const Stepper& s, const fs::path& folder) {
    if (!s.atExitOf(SYS_openat) || s.result() < 0)
        return false;
    const fs::path path = s.text(s.argument(1));
    return path.parent_path() == folder && path.filename().string().rfind(".oxlock-new.", 0) == 0;
}

// The process joins the library and takes a lock and gives it back: it is numbered, and keeps
// files of the lock's open.
void UsesTheLibrary(Probe& process, const std::string& args) {
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("short" + args + " 0"), "0x0");
    ASSERT_EQ(process.call("unshort" + args), "0x0");
}

// ---- a program's mutex around its calls, kept whole across fork by its own handlers ----------

enum class Registered {
    BeforeTheFirstRequest,     // the library linked: its handlers were registered as it loaded
    AfterTheFirstRequest,      // the same
    BeforeTheLibraryIsLoaded,  // dlopen: the library's prepare handler runs first
};

std::string RegisteredName(const ::testing::TestParamInfo<Registered>& info) {
    switch (info.param) {
        case Registered::BeforeTheFirstRequest:
            return "BeforeTheFirstRequest";
        case Registered::AfterTheFirstRequest:
            return "AfterTheFirstRequest";
        default:
            return "BeforeTheLibraryIsLoaded";
    }
}

void PrintTo(Registered r, std::ostream* out) {
    *out << RegisteredName(::testing::TestParamInfo<Registered>(r, 0));
}

class AForkHandlerThatLocksTheProgramsMutex : public OxLock,
                                              public ::testing::WithParamInterface<Registered> {};

// A program holds a mutex of its own around each of its calls into the library (the header asks
// for one caller at a time) and keeps it whole across fork in the usual way (its fork handlers
// lock it in the prepare handler and unlock it in the others), registered before the library's
// first request, after it, or before it loads the library with dlopen (so that the library's
// prepare handler runs after the program's, or first). A thread makes requests without pause
// under the mutex while another forks one child after another: every fork returns, and no child
// has a descriptor or a mapping of a file of the lock's, whatever the order of the handlers (the
// library's take no lock and wait for nothing).
TEST_P(AForkHandlerThatLocksTheProgramsMutex, LetsEveryForkReturn) {
    const bool loaded = GetParam() == Registered::BeforeTheLibraryIsLoaded;
    const long forks = 100;
    std::unique_ptr<Probe> process;
    if (loaded) {
        auto host = std::make_unique<Loader>();
        ASSERT_EQ(host->call("guard"), "0x0");
        ASSERT_EQ(host->call("load"), "0x0");
        process = std::move(host);
    } else {
        process = std::make_unique<Probe>();
        if (GetParam() == Registered::BeforeTheFirstRequest) {
            ASSERT_EQ(process->call("guard"), "0x0");
        }
    }
    ASSERT_EQ(process->call("init"), "0x0");
    if (GetParam() == Registered::AfterTheFirstRequest) {
        ASSERT_EQ(process->call("short" + args() + " 0"), "0x0");
        ASSERT_EQ(process->call("unshort" + args()), "0x0");
        ASSERT_EQ(process->call("guard"), "0x0");
    }
    const std::vector<long> storm = Numbers(
        process->call("guarded-storm" + args() + " " + std::to_string(forks) + " " + serial_));
    ASSERT_EQ(storm.size(), 4u) << "a fork never returned";
    EXPECT_EQ(storm[0], forks) << "forks that returned";
    EXPECT_EQ(storm[1], 0) << "children that hold a file of the lock's";
    EXPECT_GT(storm[2], 0) << "rounds of requests";
    EXPECT_EQ(storm[3], 0) << "calls that failed";
    EXPECT_EQ(process->call("release"), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Registered, AForkHandlerThatLocksTheProgramsMutex,
                         ::testing::Values(Registered::BeforeTheFirstRequest,
                                           Registered::AfterTheFirstRequest,
                                           Registered::BeforeTheLibraryIsLoaded),
                         RegisteredName);

// ---- a fork that stays under way ---------------------------------------------------------------

// Whether the thread sleeps with the program's signals held back, as /proc shows it, other than
// on a lock word of the C library's own: a fork holds the allocator's and the streams' locks
// while the kernel copies the process, and a request that allocates meanwhile waits that long,
// as any code of the program's that allocates would.
bool SleepsWithSignalsHeldBack(pid_t thread) {
    const std::string task =
        "/proc/" + std::to_string(thread) + "/task/" + std::to_string(thread) + "/";
    // The system call the thread is in ("running" when it is in none), read on both sides of the
    // state: the same both times, it slept in it all the while.
    const auto systemCall = [&] {
        std::ifstream call(task + "syscall");
        std::string number, word;
        call >> number >> word;
        return std::make_pair(number, word);
    };
    const auto before = systemCall();
    std::ifstream status(task + "status");
    std::string line;
    bool sleeps = false;
    unsigned long long blocked = 0;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0)
            sleeps = line.find("(sleeping)") != std::string::npos;
        if (line.rfind("SigBlk:", 0) == 0)
            blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    const unsigned long long usr1 = 1ull << (SIGUSR1 - 1);
    if (!sleeps || (blocked & usr1) == 0 || systemCall() != before || before.first == "running")
        return false;
    if (before.first != std::to_string(SYS_futex))
        return true;
    const unsigned long at = std::stoul(before.second, nullptr, 16);
    for (const Mapping& m : MappingsOf(thread))
        if (at >= m.from && at < m.to)
            return fs::path(m.path).filename() != "libc.so.6";
    return true;
}

// How a fork that stays under way ends.
enum class Stall {
    Returns,               // the program's handler stops waiting
    ItsThreadIsCancelled,  // the forking thread is cancelled in the handler: the fork never returns
};

std::string StallName(const ::testing::TestParamInfo<Stall>& info) {
    return info.param == Stall::Returns ? "Returns" : "ItsThreadIsCancelled";
}

void PrintTo(Stall s, std::ostream* out) {
    *out << StallName(::testing::TestParamInfo<Stall>(s, 0));
}

class AForkThatStaysUnderWay : public OxLock, public ::testing::WithParamInterface<Stall> {};

// A program registered a fork handler of its own before it loaded the library, one that waits
// (for a lock of the program's, say) until the test lets it: the library's prepare handler ran,
// and that fork is under way for it all that time. Meanwhile the program takes and gives back the
// order lock of 3000 monitors, which opens and closes more distinct files than the library keeps
// records of (each monitor's semaphore and key file closed, its users' file kept), while another
// thread forks children at random instants of it: no request fails, the thread is never seen
// asleep with the program's signals held back (a request that waited for the fork's end, or for a
// record, would be), and no child of those forks has a descriptor or a mapping of a file of the
// lock's: where the records run out, the one forgotten is the one closed longest ago, never one a
// fork in flight may still need. Then the stalled fork returns (its child holds no file either),
// or its thread is cancelled in the handler and the fork never returns: either way the program's
// later forks leave no child a file.
TEST_P(AForkThatStaysUnderWay, LeavesNoOtherForksChildAFileAndNoRequestWaiting) {
    const fs::path fifo = root_ / "stall";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Loader host;
    ASSERT_EQ(host.call("stall-forks " + fifo.string()), "0x0");
    ASSERT_EQ(host.call("load"), "0x0");
    ASSERT_EQ(host.call("init"), "0x0");
    // The lock files of the monitors F0 S.. hold this; the test's folder, and the pipe the
    // program's handler waits on, do not.
    const std::string monitors = serial_ + "m";
    ASSERT_EQ(host.call("stalled-fork " + monitors), "0x0");
    host.send("requests-and-forks " + monitors + " EV2760 3000 " + monitors);
    long looks = 0, heldBack = 0;
    while (!host.answered()) {
        heldBack += SleepsWithSignalsHeldBack(host.pid()) ? 1 : 0;
        ++looks;
        usleep(1000);
    }
    const std::vector<long> requests = Numbers(host.answer());
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], 6000) << "requests";
    EXPECT_EQ(requests[1], 0) << "requests that failed";
    EXPECT_GT(requests[2], 0) << "children";
    EXPECT_EQ(requests[3], 0) << "children that held a file of the lock's";
    EXPECT_GT(looks, 0);
    EXPECT_EQ(heldBack, 0) << "looks that found the thread asleep with the signals held back";
    if (GetParam() == Stall::Returns) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "\n", 1), 1);
        close(fd);
        EXPECT_EQ(host.call("stalled-fork-join"), "0x0")
            << "the stalled fork failed, or its child held a file of the lock's";
    } else {
        ASSERT_EQ(host.call("stalled-fork-cancel"), "0x0");
    }
    const std::vector<long> after =
        Numbers(host.call("requests-and-forks " + monitors + " EV2760 200 " + monitors));
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1], 0) << "requests that failed";
    EXPECT_EQ(after[3], 0) << "children that held a file of the lock's";
    EXPECT_EQ(host.call("release"), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Stall, AForkThatStaysUnderWay,
                         ::testing::Values(Stall::Returns, Stall::ItsThreadIsCancelled), StallName);

// ---- a child where the kernel cannot compare descriptor tables -------------------------------

struct RefusalCase {
    const char* name;
    bool loaded;          // the program registered its handler before it loaded the library
    bool otherUser;       // every process runs as uid 65534
    const char* refusal;  // the command that has kcmp refused in the process and its children
};

std::string RefusalName(const ::testing::TestParamInfo<RefusalCase>& info) {
    return info.param.name;
}

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class AForkChildWhereKcmpIsRefused : public OxLock,
                                     public ::testing::WithParamInterface<RefusalCase> {};

// A program's fork handler takes the short lock of a monitor in the child; the kernel refuses
// kcmp in the process and its children (a container's seccomp filter; or, for a user other than
// root, a process that made itself not dumpable). The program holds the lock of another monitor
// and forks; the child's handler answers, and the child has none of its parent's descriptors of
// the monitor it holds: a child of fork starts as one whatever kcmp answers. Its parent is killed
// holding, and while the child lives another process is told the holder is gone and takes the
// lock; the child's own hold stands meanwhile. Where the program loaded the library after it
// registered its handler, that handler runs before the library's in the child, and its request
// is the child's first call.
TEST_P(AForkChildWhereKcmpIsRefused, LetsTheDeadParentsHoldBeProvenGone) {
    const RefusalCase& c = GetParam();
    if (c.otherUser) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    const uid_t user = c.otherUser ? kOtherUser : static_cast<uid_t>(-1);
    std::unique_ptr<Probe> parent;
    if (c.loaded)
        parent = std::make_unique<Loader>(user);
    else
        parent = std::make_unique<Probe>(user);
    ASSERT_EQ(parent->call("atfork" + args("Handler")), "0x0");
    if (c.loaded) {
        ASSERT_EQ(parent->call("load"), "0x0");
    }
    ASSERT_EQ(parent->call(c.refusal), "0x0");
    Probe other(user);
    ASSERT_TRUE(AllInitialized({parent.get(), &other}));
    ASSERT_EQ(parent->call("short" + args() + " 0"), "0x0");
    ChildProbe child(*parent, "fork", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("atfork-answer"), "0x0");
    ASSERT_EQ(DescriptorsOfFiles(child.pid(), {usersFile("Short"), semaphoreFile("Short")}),
              std::vector<std::string>{})
        << "the child kept its parent's descriptors";
    parent->kill9();
    EXPECT_EQ(AnswerOnceProven(other, "short" + args() + " 0"), "0x0")
        << "the killed parent's hold outlived it";
    EXPECT_EQ(other.call("short" + args("Handler") + " 0"), kShortBusy) << "the child's hold fell";
    EXPECT_EQ(child.call("unshort" + args("Handler")), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(
    Refused, AForkChildWhereKcmpIsRefused,
    ::testing::Values(RefusalCase{"ByAFilter", false, false, "no-kcmp"},
                      RefusalCase{"NotDumpable", false, true, "undumpable"},
                      RefusalCase{"ByAFilter_HandlerBeforeTheLoad", true, false, "no-kcmp"},
                      RefusalCase{"NotDumpable_HandlerBeforeTheLoad", true, true, "undumpable"}),
    RefusalName);

// A program registered a fork handler before it loaded the library, and the kernel refuses kcmp:
// in a child, that handler's first call starts the child, which cannot tell whether its table is
// its own and sets what it inherited aside (the library's own handler, which runs next, closes
// it). The handler then closes what it inherited of a monitor's files itself and takes that
// monitor's short lock: its request opens the same files at the numbers its parent had them at,
// where the records set aside name them. The library's handler leaves those numbers to the child:
// its hold stands (another process is told busy) on the files it opened, until it gives the lock
// back.
TEST_F(OxLockForks, AHandlersOwnOpensAtTheNumbersItsParentHadAreLeftToIt) {
    Loader parent(static_cast<uid_t>(-1));
    Probe other;
    ASSERT_EQ(parent.call("atfork-reopen" + args()), "0x0");
    ASSERT_EQ(parent.call("load"), "0x0");
    ASSERT_EQ(parent.call("no-kcmp"), "0x0");
    ASSERT_TRUE(AllInitialized({&parent, &other}));
    ASSERT_EQ(parent.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(parent.call("unshort" + args()), "0x0");
    const std::vector<fs::path> files = {usersFile("Short"), semaphoreFile("Short")};
    const std::vector<std::string> parents = DescriptorsOfFiles(parent.pid(), files);
    ASSERT_FALSE(parents.empty()) << "the parent keeps no file of the monitor";
    ChildProbe child(parent, "fork", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("atfork-answer"), "0x0");
    // Where the request opened them elsewhere, its opens met no record set aside and nothing
    // here is shown.
    const std::vector<std::string> childs = DescriptorsOfFiles(child.pid(), files);
    for (const std::string& kept : parents)
        ASSERT_NE(std::find(childs.begin(), childs.end(), kept), childs.end())
            << kept << ": the child has no descriptor there (its own was closed, or opened "
            << "elsewhere)";
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy) << "the child's hold fell";
    EXPECT_EQ(child.call("unshort" + args()), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
}

class AForkDuringTheFirstRequest : public OxLock,
                                   public ::testing::WithParamInterface<RefusalCase> {};

// A process that never kept a file of the lock's forks from a second thread in the instant its
// first request makes its first lock file: the library's prepare handler ran before (the forking
// thread then waits in a prepare handler of the program's, registered before it loaded the
// library, until the test lets it go), and the kernel copies the descriptor table after the open
// (the test holds the requesting thread right after it until the fork has returned). The thread
// waits in the program's handler rather than at the fork's system call, where the C library holds
// its allocator's locks and a request that allocates would wait for the fork. The kernel refuses
// kcmp (a container's filter; a process that is not dumpable). The child closes what it inherited
// all the same, knowing itself from the library's child handler: it has no descriptor of the
// lock's files. The parent, killed holding the lock, is proven gone at once while the child
// lives, and the child's own requests are served.
TEST_P(AForkDuringTheFirstRequest, LeavesTheChildNoFileWhateverKcmpAnswers) {
    const RefusalCase& c = GetParam();
    if (c.otherUser) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    const uid_t user = c.otherUser ? kOtherUser : static_cast<uid_t>(-1);
    const fs::path fifo = root_ / "stall";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    if (c.otherUser) {
        ASSERT_EQ(chown(fifo.c_str(), user, static_cast<gid_t>(-1)), 0);
    }
    Loader process(user);
    Probe other(user);
    ASSERT_EQ(process.call("stall-forks " + fifo.string()), "0x0");
    ASSERT_EQ(process.call(c.refusal), "0x0");
    ASSERT_EQ(process.call("load"), "0x0");
    ASSERT_TRUE(AllInitialized({&process, &other}));
    const fs::path folder = root_ / "child";
    const ChildProbe::Pipes pipes = ChildProbe::MakePipes(folder);
    ASSERT_EQ(process.call("stalled-fork-child " + folder.string()), "0x0");
    const pid_t side = ThreadBesideLeader(process.pid());
    ASSERT_GT(side, 0);
    std::unique_ptr<ChildProbe> child;
    {
        Stepper requesting(process.pid());
        ASSERT_TRUE(requesting.attached());
        process.send("short" + args() + " 0");
        ASSERT_TRUE(requesting.stepUntil([&] { return AtOpenOfMadeFile(requesting, "/dev/shm"); }))
            << "the first request made no file";
        Stepper forking(side);
        ASSERT_TRUE(forking.attached());
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "\n", 1), 1);
        close(fd);
        ASSERT_TRUE(forking.stepUntil([&] { return forking.atExitOf(SYS_clone); }))
            << "the second thread did not fork";
        const pid_t made = static_cast<pid_t>(forking.result());
        ASSERT_GT(made, 0);
        // The forking thread first: it holds the allocator's locks until it goes on.
        forking.detach();
        requesting.detach();
        child = std::make_unique<ChildProbe>(made, pipes);
    }
    ASSERT_EQ(process.answer(), "0x0");
    EXPECT_EQ(LibraryFilesOf(child->pid(), root_), std::vector<std::string>{});
    process.kill9();
    EXPECT_EQ(AnswerOnceProven(other, "short" + args() + " 0"), "0x0")
        << "the killed parent's hold outlived it";
    EXPECT_EQ(child->call("init"), "0x0");
    EXPECT_EQ(child->call("short" + args("Child") + " 0"), "0x0");
    EXPECT_EQ(child->call("unshort" + args("Child")), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
    EXPECT_TRUE(child->exitAndWait());
}

INSTANTIATE_TEST_SUITE_P(Refused, AForkDuringTheFirstRequest,
                         ::testing::Values(RefusalCase{"ByAFilter", false, false, "no-kcmp"},
                                           RefusalCase{"NotDumpable", false, true, "undumpable"}),
                         RefusalName);

// ---- a child's own forks ------------------------------------------------------------------------

// A child of fork makes requests and leaves without pause on its one thread (every kind of lock,
// then OXLRelease), while a second thread of its own forks grandchildren at random instants of
// them: no grandchild has a descriptor or a mapping of a file of the lock's, each one's own
// requests answer and it ends well. The child's start left its thread a thread like any other:
// its steps are waited for by a fork, as its parent's were.
TEST_F(OxLockForks, AChildsForksAtRandomInstantsOfItsRequestsLeaveNoGrandchildAFile) {
    constexpr long kForks = 150;
    Probe process;
    ASSERT_NO_FATAL_FAILURE(UsesTheLibrary(process, args()));
    ChildProbe child(process, "fork", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    // The child's pipes lie in the test's folder, whose name holds the serial and a dash; the
    // lock files have it followed by a dot.
    const std::vector<long> storm = Numbers(child.call(
        "storm-here " + std::to_string(kForks) + " " + serial_ + "." + args() + args("Other")));
    ASSERT_EQ(storm.size(), 8u);
    EXPECT_EQ(storm[0], kForks) << "grandchildren made";
    EXPECT_EQ(storm[1], 0) << "grandchildren that hold a file of the lock's";
    EXPECT_EQ(storm[2], 0) << "grandchildren whose requests answered otherwise";
    // Stuck on the sanitizer's allocator, which the child's churning thread held at the fork.
    EXPECT_LT(storm[3] * 10, kForks) << "grandchildren stuck on the sanitizer's allocator";
    RecordProperty("GrandchildrenStuckOnTheSanitizersAllocator", static_cast<int>(storm[3]));
    EXPECT_GT(storm[5], 0) << "rounds of the child's requests";
    EXPECT_EQ(storm[6], 0) << "the child's calls that failed";
    EXPECT_EQ(storm[7], 0) << "grandchildren that did not end well";
}

// A process made requests (so a descriptor it kept was given back, and its table has a free slot
// listed), and its child of fork holds the order lock of four monitors (two files each, and the
// folder). The child's grandchild of fork has none of them: each descriptor the child keeps has a
// place of its own in the child's table, which starts empty.
TEST_F(OxLockForks, AGrandchildOfAChildThatHoldsManyMonitorsHasNoFileOfTheLocks) {
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("order" + args()), "0x0");
    ASSERT_EQ(process.call("unorder" + args()), "0x0");
    ChildProbe child(process, "fork", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("fill " + serial_ + "m EV2760 4"), "0x4");
    ChildProbe grandchild(child, "fork", root_ / "grandchild");
    ASSERT_GT(grandchild.pid(), 0);
    EXPECT_EQ(LibraryFilesOf(grandchild.pid(), root_), std::vector<std::string>{});
    EXPECT_EQ(grandchild.call("init"), "0x0");
    EXPECT_EQ(grandchild.call("order" + args("Other")), "0x0");
    EXPECT_EQ(grandchild.call("unorder" + args("Other")), "0x0");
    EXPECT_TRUE(grandchild.exitAndWait());
    EXPECT_EQ(child.call("unorder " + serial_ + "m0 EV2760"), "0x0");
}

// ---- a fork in the instant after an open of the library's ------------------------------------

enum class Opener {
    MadeFile,  // a users' file made under its temporary name, at the process's first request
    // /proc/sys/fs/protected_hardlinks, read at a join where the verdict turns on it (a users' file
    // with a second link; its number noted)
    LinksFlag,
    // The same, at the open's return, before the library noted its number: a descriptor known by
    // its number alone, which the child may keep (the program's own of the setting it keeps).
    LinksFlagAtItsOpen,
    SweptFolder,    // /dev/shm, read for what killed makers left as a request begins
    UsersFile,      // a users' file that another process made
    SemaphoreFile,  // a semaphore's file that another process made
    MadeKeyFile,    // a key file made under its temporary name, at the join of a System V set
    KeyFile,        // the key file, the same
    CountsLook,     // the semaphore's file opened for reading, to sleep counted on it
    ProofsLook,     // the same, for the proof that a dead holder is gone
    UndosReopen,    // opened for writing again, to take a count back when a wait ends
    // The key file, where another process replaced the file after the library looked at the
    // name and removed the one the open got before the child starts: only the descriptor's path
    // tells the child it is the record's.
    KeyFileReplaced,
    // A file made under its temporary name, that has another name too by the child's start.
    MadeLinked,
    // A users' file that another process made, given the number 0: another thread of the program
    // closed its standard input as the open began, and the library has not moved it up yet.
    AtStandardInput,
    // The same, as the library moves it up: at 0 and at the number above, where it was put, before
    // the close of 0.
    AtStandardInputWhileMoved,
};

std::string OpenerName(const ::testing::TestParamInfo<Opener>& info) {
    static const char* const names[] = {
        "MadeFile",    "LinksFlag",       "LinksFlagAtItsOpen",
        "SweptFolder", "UsersFile",       "SemaphoreFile",
        "MadeKeyFile", "KeyFile",         "CountsLook",
        "ProofsLook",  "UndosReopen",     "KeyFileReplaced",
        "MadeLinked",  "AtStandardInput", "AtStandardInputWhileMoved"};
    return names[static_cast<int>(info.param)];
}

void PrintTo(Opener o, std::ostream* out) {
    *out << OpenerName(::testing::TestParamInfo<Opener>(o, 0));
}

class AForkAfterAnOpen : public OxLock, public ::testing::WithParamInterface<Opener> {};

// Puts a copy of the file (its bytes, mode and owner) in its place, as a new file.
void ReplaceWithCopy(const std::string& path) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string copy = path + ".copy";
    {
        std::ofstream out(copy, std::ios::binary);
        out << bytes;
    }
    ASSERT_EQ(chown(copy.c_str(), st.st_uid, st.st_gid), 0);
    ASSERT_EQ(chmod(copy.c_str(), st.st_mode & 07777), 0);
    ASSERT_EQ(rename(copy.c_str(), path.c_str()), 0);
}

// A thread of the process makes a request, and the test holds it right after one of the
// library's opens (at the system call's exit: the descriptor is there, and the library has not
// even noted its number yet). The process's other thread forks then: the fork returns at once,
// whatever the request does (nothing waits at a fork), and the child has no descriptor or mapping
// of a file of the lock's: its start looked for the file that the open's record names, through
// every descriptor it has. It has every file of the program's own still, of every kind that looks
// like the library's (an unlinked file on the same file system, a file without a name, the
// folders themselves, the setting of hard links): it found the library's by its identity, not by
// a likeness. A folder or the setting, which a program may well have open too, is known by its
// number alone: a child made before the library noted it keeps that one descriptor (of no lock's),
// and the program's own. A file the kernel gave the number 0 (the program closed its standard
// input meanwhile) is looked for there as anywhere, also while the library moves it up (0 and the
// number above both lead to it then). The request, let go, answers as it would have.
TEST_P(AForkAfterAnOpen, ReturnsAtOnceAndLeavesTheChildNoFile) {
    const Opener opener = GetParam();
    // The file made is held before its maker's lock is taken: in the host's /dev/shm another
    // test's first look would take it for a killed maker's leftover and remove it. A semaphore
    // folder of the test's own (a tmpfs in a mount namespace of this process and its children),
    // with the test's folders made again in it.
    struct AtEnd {
        bool mounted = false;
        ~AtEnd() {
            if (mounted)
                umount2("/dev/shm", MNT_DETACH);
        }
    } unmount;
    if (opener == Opener::MadeLinked) {
        if (!OwnMounts(0) || mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0)
            GTEST_SKIP() << "no semaphore folder of its own: " << std::strerror(errno);
        unmount.mounted = true;
        fs::create_directories(root_ / "var/lock");
    }
    Probe process(Probe::WithSide{}), maker;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &maker, &holder}));
    const std::vector<long> programs =
        Numbers(process.call("own-kinds " + (root_ / "var/lock").string()));
    ASSERT_EQ(programs.size(), 7u);
    const std::string shm = "/dev/shm";
    std::string request = "short" + args() + " 0", answer = "0x0";
    std::function<bool(const Stepper&)> there;
    switch (opener) {
        case Opener::MadeFile:
            there = [&](const Stepper& s) { return AtOpenOfMadeFile(s, shm); };
            break;
        case Opener::LinksFlag:
        case Opener::SweptFolder: {
            // The setting is read where a verdict turns on it: a users' file with a second link.
            if (opener == Opener::LinksFlag) {
                ASSERT_TRUE(usersFileWithASecondLink("Long", "EV2760"));
            }
            // At the first system call after the open: the library noted the number.
            const std::string path =
                opener == Opener::LinksFlag ? "/proc/sys/fs/protected_hardlinks" : "/dev/shm/";
            there = [path, opened = false](const Stepper& s) mutable {
                if (opened && s.atEntry())
                    return true;
                opened = opened || AtOpenOf(s, path);
                return false;
            };
            break;
        }
        case Opener::LinksFlagAtItsOpen:
            ASSERT_TRUE(usersFileWithASecondLink("Long", "EV2760"));
            there = [&](const Stepper& s) {
                return AtOpenOf(s, "/proc/sys/fs/protected_hardlinks");
            };
            break;
        case Opener::UsersFile:
        case Opener::SemaphoreFile:
        case Opener::AtStandardInput:
        case Opener::AtStandardInputWhileMoved: {
            // The process keeps the folder already; the files stand, made by another.
            ASSERT_EQ(process.call("order" + args("Other")), "0x0");
            ASSERT_EQ(maker.call(request), "0x0");
            ASSERT_EQ(maker.call("unshort" + args()), "0x0");
            const std::string file = opener == Opener::SemaphoreFile
                                         ? semaphoreFile("Short").string()
                                         : usersFile("Short").string();
            there = [file](const Stepper& s) { return AtOpenOf(s, file); };
            if (opener == Opener::AtStandardInput || opener == Opener::AtStandardInputWhileMoved) {
                // The process reads its commands at 0: kept at a number of the test's meanwhile.
                ASSERT_EQ(process.side("dup2 0 900"), "0x0");
                const bool moved = opener == Opener::AtStandardInputWhileMoved;
                there = [&process, file, moved, closed = false,
                         opened = false](const Stepper& s) mutable {
                    if (!closed && s.atEntryOf(SYS_openat) && s.text(s.argument(1)) == file)
                        closed = process.side("close 0") == "0x0";
                    if (!moved)
                        return closed && AtOpenOf(s, file);
                    opened = opened || (closed && AtOpenOf(s, file) && s.result() == 0);
                    return opened && s.atEntryOf(SYS_close) && s.argument(0) == 0;
                };
            }
            break;
        }
        case Opener::MadeKeyFile:
            there = [&](const Stepper& s) { return AtOpenOfMadeFile(s, root_ / "var/lock/QORA"); };
            break;
        case Opener::KeyFile:
            ASSERT_EQ(maker.call(request), "0x0");
            ASSERT_EQ(maker.call("unshort" + args()), "0x0");
            there = [&](const Stepper& s) { return AtOpenOf(s, keyFile("Short").string()); };
            break;
        case Opener::KeyFileReplaced:
            ASSERT_EQ(maker.call(request), "0x0");
            ASSERT_EQ(maker.call("unshort" + args()), "0x0");
            there = [this](const Stepper& s) {
                const std::string key = keyFile("Short").string();
                // After every look at the name a new file stands there: the open gets a file
                // that the last look did not see, and that is gone when the child starts.
                if (s.atExitOf(SYS_newfstatat) && s.text(s.argument(1)) == key)
                    ReplaceWithCopy(key);
                if (!AtOpenOf(s, key))
                    return false;
                EXPECT_EQ(unlink(key.c_str()), 0);
                return true;
            };
            break;
        case Opener::MadeLinked:
            there = [&](const Stepper& s) {
                if (!AtOpenOfMadeFile(s, shm))
                    return false;
                const std::string made =
                    "/proc/" + std::to_string(process.pid()) + "/fd/" + std::to_string(s.result());
                EXPECT_EQ(linkat(AT_FDCWD, made.c_str(), AT_FDCWD,
                                 (semaphoreFile("Short").string() + ".elsewhere").c_str(),
                                 AT_SYMLINK_FOLLOW),
                          0);
                return true;
            };
            break;
        case Opener::CountsLook:
        case Opener::ProofsLook:
        case Opener::UndosReopen:
            ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
            there = [&](const Stepper& s) {
                return AtOpenOf(s, semaphoreFile("Short").string(), true);
            };
            if (opener == Opener::CountsLook)
                request = "short" + args() + " 1";
            if (opener == Opener::ProofsLook) {
                // Nobody has the file open for writing any more: the lease is granted.
                holder.kill9();
                ASSERT_TRUE(NobodyWritesBeforeHang(semaphoreFile("Short")));
            }
            break;
    }
    const pid_t side = ThreadBesideLeader(process.pid());
    ASSERT_GT(side, 0);
    std::unique_ptr<Stepper> stepper;
    if (opener == Opener::UndosReopen) {
        // A wait, counted among the sleepers, that the program's handler ends.
        ASSERT_EQ(process.call("handler " + std::to_string(SIGUSR1) + " 0"), "0x0");
        process.send("short" + args() + " 1");
        ASSERT_TRUE(process.waitsForLock());
        stepper = std::make_unique<Stepper>(process.pid());
        ASSERT_TRUE(stepper->attached());
        ASSERT_EQ(kill(process.pid(), SIGUSR1), 0);
        there = [](const Stepper& s) {
            return s.atExitOf(SYS_openat) && s.result() >= 0 &&
                   s.text(s.argument(1)).rfind("/proc/thread-self/fd/", 0) == 0;
        };
        answer = kFailed;
    } else {
        stepper = std::make_unique<Stepper>(process.pid());
        ASSERT_TRUE(stepper->attached());
        process.send(request);
    }
    ASSERT_TRUE(stepper->stepUntil([&] { return there(*stepper); })) << "the open never came";
    if (opener == Opener::AtStandardInput) {
        ASSERT_EQ(stepper->result(), 0);
    }
    ChildProbe child(process, "fork", root_ / "child", true);
    ASSERT_GT(child.pid(), 0);
    std::vector<std::string> kept = LibraryFilesOf(child.pid(), root_, programs);
    if (opener == Opener::LinksFlagAtItsOpen)
        kept.erase(
            std::remove(kept.begin(), kept.end(),
                        std::to_string(stepper->result()) + " -> /proc/sys/fs/protected_hardlinks"),
            kept.end());
    EXPECT_EQ(kept, std::vector<std::string>{});
    EXPECT_EQ(child.call("own-kinds-kept"), "0x0") << "a file of the program's own was closed";
    if (opener == Opener::AtStandardInput || opener == Opener::AtStandardInputWhileMoved) {
        // The child's pipes took 0 since: what it had there as it began.
        EXPECT_EQ(child.call("zero-at-start").find(serial_), std::string::npos)
            << "the child kept the lock's file at 0";
        // The library moves the file up and closes 0; the program's commands come back there.
        ASSERT_TRUE(stepper->stepUntil(
            [&] { return stepper->atExitOf(SYS_close) && stepper->argument(0) == 0; }));
        ASSERT_EQ(process.side("dup2 900 0"), "0x0");
        ASSERT_EQ(process.side("close 900"), "0x0");
    }
    stepper->detach();
    if (opener == Opener::CountsLook) {
        ASSERT_TRUE(process.waitsForLock());
        ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    }
    EXPECT_EQ(process.answer(), answer);
    EXPECT_TRUE(child.exitAndWait());
    if (opener == Opener::MadeLinked)
        unlink((semaphoreFile("Short").string() + ".elsewhere").c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Opener, AForkAfterAnOpen,
    ::testing::Values(Opener::MadeFile, Opener::LinksFlag, Opener::LinksFlagAtItsOpen,
                      Opener::SweptFolder, Opener::UsersFile, Opener::SemaphoreFile,
                      Opener::MadeKeyFile, Opener::KeyFile, Opener::CountsLook, Opener::ProofsLook,
                      Opener::UndosReopen, Opener::KeyFileReplaced, Opener::MadeLinked,
                      Opener::AtStandardInput, Opener::AtStandardInputWhileMoved),
    OpenerName);

// A process that used every kind of lock leaves (OXLRelease), and the test's debugger holds it in
// the middle of the leave (at a key file's open, with the lock objects half destroyed); its other
// thread forks then. The child finds no lock objects, as after the release: a request without
// OXLInit fails, and after its own OXLInit its requests are served. The release, let go,
// completes.
TEST_F(OxLockForks, AForkDuringAReleaseFindsNoLockObjects) {
    Probe process(Probe::WithSide{});
    ASSERT_EQ(process.call("init"), "0x0");
    for (const std::string& command : {"order" + args(), "unorder" + args(), "long" + args(),
                                       "unlong" + args(), "short" + args() + " 0"})
        ASSERT_EQ(process.call(command), "0x0") << command;
    {
        Stepper stepper(process.pid());
        ASSERT_TRUE(stepper.attached());
        process.send("release");
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atEntryOf(SYS_openat) &&
                   stepper.text(stepper.argument(1)).find("/QORA.") != std::string::npos;
        })) << "the leave opened no key file";
        ChildProbe child(process, "fork", root_ / "child", true);
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(child.call("short" + args("Other") + " 0"), kFailed)
            << "the child found lock objects";
        EXPECT_EQ(child.call("init"), "0x0");
        EXPECT_EQ(child.call("short" + args("Other") + " 0"), "0x0");
        EXPECT_EQ(child.call("unshort" + args("Other")), "0x0");
        EXPECT_EQ(child.call("release"), "0x0");
        EXPECT_TRUE(child.exitAndWait());
    }
    EXPECT_EQ(process.answer(), "0x0");
}

// ---- a child of the raw clone call ---------------------------------------------------------

// A child of the raw clone call (which runs no fork handlers) makes its first call on one thread,
// which starts the child as it numbers it; the test holds it there, at its look whether the
// child shares its parent's descriptor table (kcmp). A second thread of the child forks in that
// instant: nothing waits at a fork, so the fork returns (and its child ends) while the first
// thread is still held; once the first thread goes on, its call answers, and the child's later
// requests are served.
TEST_F(OxLockForks, AForkDuringAClonedChildsStartReturnsAtOnce) {
    Probe process;
    ASSERT_NO_FATAL_FAILURE(UsesTheLibrary(process, args()));
    ChildProbe child(process, "clone", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    const fs::path go = root_ / "go";
    ASSERT_EQ(mkfifo(go.c_str(), 0666), 0);
    ASSERT_EQ(child.call("fork-later " + go.string()), "0x0");
    const pid_t second = ThreadBesideLeader(child.pid());
    ASSERT_GT(second, 0);
    const int goFd = open(go.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(goFd, 0);
    {
        Stepper stepper(child.pid());
        ASSERT_TRUE(stepper.attached());
        child.send("init");
        ASSERT_TRUE(stepper.toEntryOf(SYS_kcmp)) << "the child's first call did not start it";
        ASSERT_EQ(write(goFd, "\n", 1), 1);
        const std::string task =
            "/proc/" + std::to_string(child.pid()) + "/task/" + std::to_string(second);
        EXPECT_TRUE(hg::testing::TrueBeforeHang([&] { return access(task.c_str(), F_OK) != 0; }))
            << "the fork waited for the child's start";
    }
    close(goFd);
    ASSERT_EQ(child.answer(), "0x0");
    EXPECT_EQ(child.call("fork-later-answer"), "0x0") << "the second thread's fork failed";
    EXPECT_EQ(child.call("order" + args("Other")), "0x0");
    EXPECT_EQ(child.call("unorder" + args("Other")), "0x0");
}

// The descriptors of the process that lead to a file of the folder, with the file's inode number
// (as the file is, whatever mount namespace the process sees it through).
std::map<int, ino_t> FilesUnder(pid_t pid, const std::string& folder, const std::string& but) {
    std::map<int, ino_t> files;
    for (const auto& [number, path] : DescriptorsOf(pid)) {
        const bool under = path == folder || path.rfind(folder + "/", 0) == 0;
        if (!under || (!but.empty() && path.rfind(but, 0) == 0))
            continue;
        struct stat st {};
        if (stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(number)).c_str(), &st) ==
            0)
            files[number] = st.st_ino;
    }
    return files;
}

// A process runs with a fresh tmpfs of its own over /dev/shm (so the lock files it keeps have
// small inode numbers: its folder 1, its files from 2 up), and holds the lock. A child of the raw
// clone call closes every descriptor it inherited, as daemons and sandboxes do, and opens files of
// its own at the numbers where its parent's library kept the folder and the lock files: each on
// another fresh tmpfs, with the inode number of the file that was kept there. Its requests close
// none of them: a file of another file system is another file, whatever its inode number.
TEST_F(OxLockForks, AClonedChildsOwnFilesWithTheLockFilesInodeNumbersStayOpen) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path own = root_ / "own-fs";
    fs::create_directories(own);
    const std::string root = root_.string();
    Probe process(static_cast<uid_t>(-1), [root, own] {
        // The test's folder, which lies in /dev/shm, bound back at its place over the new tmpfs
        // (from where this namespace has it).
        if (!OwnMounts(0))
            _exit(125);
        const int kept = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (kept < 0 || mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0 ||
            mkdir(root.c_str(), 0755) != 0 ||
            mount(("/proc/self/fd/" + std::to_string(kept)).c_str(), root.c_str(), nullptr, MS_BIND,
                  nullptr) != 0 ||
            mount("tmpfs", own.c_str(), "tmpfs", 0, "mode=0755") != 0)
            _exit(125);
        close(kept);
    });
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("short" + args() + " 0"), "0x0");
    const std::map<int, ino_t> kept = FilesUnder(process.pid(), "/dev/shm", root);
    // The users' files of the short and the long lock (its gate), the semaphore's file of the
    // short lock.
    ASSERT_EQ(kept.size(), 3u);
    ChildProbe child(process, "clone", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("close-inherited"), "0x0");
    std::string places;
    for (const auto& [number, inode] : kept)
        places += " " + std::to_string(number) + " " + std::to_string(inode);
    ASSERT_EQ(child.call("own-at " + own.string() + places), "0x3")
        << "this kernel's tmpfs does not number each mount's files from 1";
    const std::map<int, ino_t> ownFiles = FilesUnder(child.pid(), own.string(), "");
    ASSERT_EQ(ownFiles, kept);
    EXPECT_EQ(child.call("init"), "0x0");
    EXPECT_EQ(child.call("order" + args("Other")), "0x0");
    EXPECT_EQ(child.call("unorder" + args("Other")), "0x0");
    EXPECT_EQ(FilesUnder(child.pid(), own.string(), ""), ownFiles);
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

}  // namespace
