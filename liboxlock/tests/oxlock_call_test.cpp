// What a program's signals, cancellation and standard descriptors do to a call of the library's:
// a thread cancelled, or ended by a handler's pthread_exit, in a call's wait or inside a call
// that does not wait ends alone, and the process goes on with the lock free for others; a
// handler that forks inside waits beside a thread that forks without pause never hangs the
// process; the child of a handler's fork that goes on with the interrupted request fails it and
// ends, holding nothing, while its parent's request goes on; a program started without its
// standard streams keeps what it writes there out of the lock's files; and every descriptor the
// library opens is closed on exec.
#include "OxLockFixture.h"

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>

#include <hg/testing/HangGuard.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace oxlock_testing;

// The thread that the probe made for one request ("thread"); -1 when none was made.
using OxLockCalls = OxLock;

pid_t RequestThread(Probe& process, const std::string& request) {
    return static_cast<pid_t>(HexNumber(process.call("thread " + request)));
}

const std::string kUsr1 = std::to_string(SIGUSR1);

// ---- a thread ended in a call's wait ---------------------------------------------------------

enum class Request {
    Short,
    Long,
    Order,
    ShortAtTheTurn,  // waits for the users' file's turn, which another user of the library holds
};
enum class Ending {
    Cancelled,                // deferred cancellation, the program's default
    CancelledAsynchronously,  // the program's thread had set its type asynchronous
    HandlerExits,
};
enum class HolderEnd { GivesBack, Killed };

struct WaitEndCase {
    Request request;
    Ending ending;
    HolderEnd holder;
};

std::string RequestName(Request r) {
    static const char* const names[] = {"Short", "Long", "Order", "ShortAtTheTurn"};
    return names[static_cast<int>(r)];
}

std::string WaitEndName(const ::testing::TestParamInfo<WaitEndCase>& info) {
    const WaitEndCase& c = info.param;
    static const char* const endings[] = {"_Cancelled", "_CancelledAsynchronously",
                                          "_HandlerExits"};
    return RequestName(c.request) + endings[static_cast<int>(c.ending)] +
           (c.holder == HolderEnd::GivesBack ? "_HolderGivesBack" : "_HolderKilled");
}

void PrintTo(const WaitEndCase& c, std::ostream* out) {
    *out << WaitEndName(::testing::TestParamInfo<WaitEndCase>(c, 0));
}

// The lock a waiting request sleeps on (the long procedure sleeps on the short lock, holding the
// long one as its gate), its request and its give-back.
struct Commands {
    std::string sleepsOn, take, give;
};

Commands CommandsOf(Request r, const std::string& args) {
    switch (r) {
        case Request::Short:
        case Request::ShortAtTheTurn:
            return {"Short", "short" + args + " 1", "unshort" + args};
        case Request::Long:
            return {"Short", "long" + args, "unlong" + args};
        default:
            return {"Order", "order" + args, "unorder" + args};
    }
}

class AThreadEndedInItsWait : public OxLock, public ::testing::WithParamInterface<WaitEndCase> {};

// A thread of a program waits in a request while another holds the lock: a program on the
// POSIX semaphore alone (the request sleeps counted among the semaphore's sleepers; a short
// procedure, and a long one, holds the long lock meanwhile as its gate), or another user of the
// library (the request waits for the users' file's turn). It is cancelled there (its type
// deferred, or asynchronous as the program set it), or ended by pthread_exit from a handler of
// the program's that its signal runs there. The thread ends, as
// one cancelled in sem_wait does, and the process goes on: its main thread's requests are
// served. The unwinding undid what the request had taken: its count among the sleepers (and the
// descriptor of the file its undo opened for writing, which would keep any proof out), the long
// gate. So once the holder gives back, or is killed and proven gone by another user of the
// library, another process takes the lock (the long procedure: gate and short lock), and so does
// the process itself, whose lock objects the unwinding left whole.
TEST_P(AThreadEndedInItsWait, EndsAloneAndLeavesTheLockFree) {
    const WaitEndCase& c = GetParam();
    const Commands k = CommandsOf(c.request, args());
    const bool order = c.request == Request::Order;
    const bool turn = c.request == Request::ShortAtTheTurn;
    Probe process, other, library;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &library, &program}));
    if (c.ending == Ending::HandlerExits) {
        ASSERT_EQ(process.call("thread-exit-on " + kUsr1), "0x0");
    }
    if (c.ending == Ending::CancelledAsynchronously) {
        ASSERT_EQ(process.call("thread-asynchronous"), "0x0");
    }
    const bool cancelled = c.ending != Ending::HandlerExits;
    Probe& holder = turn ? static_cast<Probe&>(library) : program;
    const std::string hold =
        turn ? "short" + args() + " 0" : "take" + args() + " " + k.sleepsOn + " 0";
    const std::string giveBack = turn ? "unshort" + args() : "give" + args() + " " + k.sleepsOn;
    ASSERT_EQ(holder.call(hold), "0x0");
    const fs::path file = semaphoreFile(k.sleepsOn);
    const pid_t thread = RequestThread(process, k.take);
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang(
        [&] { return turn ? SystemCallOf(thread) == SYS_fcntl : SleepsOnFile(thread, file); }));
    ASSERT_EQ(semaphoreHead(k.sleepsOn).waiters, turn ? 0u : 1u);
    // Held in its sleep (its time-out taken away), so that the cancellation or the handler ends
    // the wait there, and not a look again after it.
    if (!turn) {
        ASSERT_TRUE(SleepsUntilWoken(thread));
    }
    ASSERT_EQ(process.call(cancelled ? "thread-cancel" : "thread-signal " + kUsr1), "0x0");
    ASSERT_EQ(process.call("thread-join"), cancelled ? "canceled -" : "exited -");
    EXPECT_EQ(process.call("short" + args("Other") + " 0"), "0x0");
    EXPECT_EQ(process.call("unshort" + args("Other")), "0x0");
    EXPECT_EQ(semaphoreHead(k.sleepsOn).waiters, 0u) << "the waiter's count stayed";
    ASSERT_EQ(DescriptorsOn(process.pid(), file).size(), 0u)
        << "a descriptor of the file stayed open";

    if (c.holder == HolderEnd::GivesBack) {
        ASSERT_EQ(holder.call(giveBack), "0x0");
    } else {
        holder.kill9();
        ASSERT_TRUE(NobodyWritesBeforeHang(file));
        if (!order) {
            ASSERT_EQ(AnswerOnceProven(other, "short" + args() + " 0"), "0x0")
                << "the killed holder was never proven gone";
            ASSERT_EQ(other.call("unshort" + args()), "0x0");
        }
    }
    const Commands taken = CommandsOf(order ? Request::Order : Request::Long, args());
    EXPECT_EQ(other.call(taken.take), "0x0");
    EXPECT_EQ(other.call(taken.give), "0x0");
    EXPECT_EQ(process.call(taken.take), "0x0");
    EXPECT_EQ(process.call(taken.give), "0x0");
}

std::vector<WaitEndCase> EveryWaitEndCase() {
    std::vector<WaitEndCase> cases;
    for (const HolderEnd holder : {HolderEnd::GivesBack, HolderEnd::Killed})
        for (const Request request :
             {Request::Short, Request::Long, Request::Order, Request::ShortAtTheTurn})
            for (const Ending ending :
                 {Ending::Cancelled, Ending::CancelledAsynchronously, Ending::HandlerExits})
                cases.push_back({request, ending, holder});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Request, AThreadEndedInItsWait, ::testing::ValuesIn(EveryWaitEndCase()),
                         WaitEndName);

// ---- a handler's jump out of a wait ------------------------------------------------------------

enum class JumpFrom {
    Sleep,  // asleep counted on the semaphore's word: a program on the POSIX semaphore alone holds
    Turn,   // in the wait for the users' file's turn: another user of the library holds
};

struct JumpCase {
    JumpFrom from;
    bool asynchronous;  // the program had set the thread's cancellation type asynchronous
};

std::string JumpName(const ::testing::TestParamInfo<JumpCase>& info) {
    return std::string(info.param.from == JumpFrom::Sleep ? "Sleep" : "Turn") +
           (info.param.asynchronous ? "_Asynchronous" : "_Deferred");
}

void PrintTo(const JumpCase& c, std::ostream* out) {
    *out << JumpName(::testing::TestParamInfo<JumpCase>(c, 0));
}

class AHandlersJumpOutOfAWait : public OxLock, public ::testing::WithParamInterface<JumpCase> {};

// A thread of a program waits in a short procedure, its cancellation deferred or asynchronous as
// the program set it, and a handler of the program's jumps out of the wait (siglongjmp) back to
// where the thread made its request, as programs do for a time-out. The thread is as it was
// before the request right after the jump and after each of its later calls of the library's
// (its mask, its cancellation state and type: no asynchronous type left behind, no signals held
// back), and a signal it sends itself is handled; the first of those calls gave back what the
// request held: its count among the semaphore's sleepers and its long gate (another process is
// told that the short lock is busy, not the long one). The thread's next wait is cancelled: the
// thread ends, the process goes on, and once the holder gives back, another process takes the short
// and the long lock, and so does the process.
TEST_P(AHandlersJumpOutOfAWait, LeavesTheThreadAsItWasAndGivesBackWhatTheRequestHeld) {
    const JumpCase& c = GetParam();
    const bool turn = c.from == JumpFrom::Turn;
    Probe process, other, library;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &library, &program}));
    ASSERT_EQ(process.call("thread-jump-on " + kUsr1), "0x0");
    if (c.asynchronous) {
        ASSERT_EQ(process.call("thread-asynchronous"), "0x0");
    }
    Probe& holder = turn ? static_cast<Probe&>(library) : program;
    ASSERT_EQ(holder.call(turn ? "short" + args() + " 0" : "take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    const auto waits = [&](pid_t thread) {
        return turn ? SystemCallOf(thread) == SYS_fcntl : SleepsOnFile(thread, file);
    };
    const pid_t thread = RequestThread(process, "short" + args() + " 1");
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return waits(thread); }));
    if (!turn) {
        ASSERT_TRUE(SleepsUntilWoken(thread));
    }
    ASSERT_EQ(process.call("thread-signal " + kUsr1), "0x0");
    const std::string report = process.call("thread-report");
    EXPECT_EQ(report, "jumped 0 1")
        << "<looks that found the thread otherwise than before> <its own signal handled>";
    EXPECT_EQ(semaphoreHead("Short").waiters, 0u) << "the jumped-out request's count stayed";
    // The short lock is held still: told so, not that the long lock (a gate) is.
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy)
        << "the jumped-out request's gate stayed";
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return waits(thread); }));
    EXPECT_EQ(semaphoreHead("Short").waiters, turn ? 0u : 1u);
    ASSERT_EQ(process.call("thread-cancel"), "0x0");
    ASSERT_EQ(process.call("thread-join"), "canceled " + report);
    EXPECT_EQ(semaphoreHead("Short").waiters, 0u);
    EXPECT_EQ(DescriptorsOn(process.pid(), file).size(), 0u);
    ASSERT_EQ(holder.call(turn ? "unshort" + args() : "give" + args() + " Short"), "0x0");
    EXPECT_EQ(other.call("long" + args()), "0x0") << "a gate of the process's stayed";
    EXPECT_EQ(other.call("unlong" + args()), "0x0");
    EXPECT_EQ(process.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Wait, AHandlersJumpOutOfAWait,
                         ::testing::Values(JumpCase{JumpFrom::Sleep, false},
                                           JumpCase{JumpFrom::Sleep, true},
                                           JumpCase{JumpFrom::Turn, false},
                                           JumpCase{JumpFrom::Turn, true}),
                         JumpName);

// A thread waits in a short procedure (holding the long lock as its gate, counted among the short
// semaphore's sleepers). A handler of the program's makes a request of its own inside that wait,
// for another monitor's short lock, which waits too; a second handler jumps out of that inner
// request, back into the first handler, which then makes one more call and returns into the
// thread's own request. That call gives back what the inner request held (its gate and its count:
// another process is told that the inner monitor's short lock is busy, not its long lock), and
// nothing of the outer request, which
// still waits: another process is told that the monitor's long lock is busy, the outer count and
// the outer descriptor of the semaphore's file stay, and when the holder gives back, the outer
// request takes the lock.
TEST_F(OxLockCalls, AJumpOutOfANestedWaitGivesBackOnlyTheInnerRequestsHolds) {
    Probe process, other;
    // A program holds both monitors' short locks: the waits are sleeps on the semaphores' files.
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &holder}));
    const std::string inner = serial_ + "Inner";
    ASSERT_EQ(process.call("thread-nested-jump-on " + kUsr1 + " " + std::to_string(SIGUSR2) + " " +
                           inner + " EV2760"),
              "0x0");
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    ASSERT_EQ(holder.call("take " + inner + " EV2760 Short 0"), "0x0");
    const fs::path outerFile = semaphoreFile("Short");
    const fs::path innerFile = semaphoreFile("Short", "EV2760", inner);
    const pid_t thread = RequestThread(process, "short" + args() + " 1");
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, outerFile); }));
    ASSERT_EQ(process.call("thread-signal " + kUsr1), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, innerFile); }))
        << "the handler's request did not wait";
    EXPECT_EQ(HeadOf(innerFile).waiters, 1u);
    ASSERT_EQ(process.call("thread-signal " + std::to_string(SIGUSR2)), "0x0");
    EXPECT_EQ(process.call("thread-nested-report"), "0x0 0x0") << "the calls after the jump";
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, outerFile); }))
        << "the thread's own request no longer waits";
    EXPECT_EQ(other.call("short" + args() + " 0"), kLongBusy) << "the outer request's gate fell";
    EXPECT_EQ(semaphoreHead("Short").waiters, 1u) << "the outer request's count fell";
    EXPECT_EQ(DescriptorsOn(process.pid(), outerFile).size(), 1u)
        << "the outer request's descriptor of the semaphore's file";
    EXPECT_EQ(HeadOf(innerFile).waiters, 0u) << "the inner request's count stayed";
    EXPECT_EQ(DescriptorsOn(process.pid(), innerFile).size(), 0u);
    EXPECT_EQ(other.call("short " + inner + " EV2760 0"), kShortBusy)
        << "the inner request's gate stayed";
    ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(process.call("thread-join"), "returned 0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy) << "the outer request holds";
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    EXPECT_EQ(holder.call("give " + inner + " EV2760 Short"), "0x0");
}

// The same jump, where the thread's own request waits to join the users' file (a program holds
// byte 1 of it): the give-back at the handler's next call leaves that request's descriptor of the
// file open, and the request, once byte 1 is let go, joins and takes the lock.
TEST_F(OxLockCalls, AJumpOutOfANestedWaitLeavesTheOuterJoinWhole) {
    Probe process, other;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &holder}));
    const std::string inner = serial_ + "Inner";
    ASSERT_EQ(process.call("thread-nested-jump-on " + kUsr1 + " " + std::to_string(SIGUSR2) + " " +
                           inner + " EV2760"),
              "0x0");
    ASSERT_EQ(holder.call("take " + inner + " EV2760 Short 0"), "0x0");
    const fs::path users = usersFile("Short");
    const int held = open(users.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(ftruncate(held, hgsys::kUsersFileSize), 0);
    ASSERT_EQ(fchmod(held, 0666), 0);
    ASSERT_TRUE(WriteLockByte(held, hgsys::kUsersByte));
    const pid_t thread = RequestThread(process, "short" + args() + " 1");
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SystemCallOf(thread) == SYS_futex_waitv; }));
    const std::vector<int> joining = DescriptorsOn(process.pid(), users);
    ASSERT_EQ(joining.size(), 1u);
    ASSERT_EQ(process.call("thread-signal " + kUsr1), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang(
        [&] { return SleepsOnFile(thread, semaphoreFile("Short", "EV2760", inner)); }))
        << "the handler's request did not wait";
    ASSERT_EQ(process.call("thread-signal " + std::to_string(SIGUSR2)), "0x0");
    EXPECT_EQ(process.call("thread-nested-report"), "0x0 0x0") << "the calls after the jump";
    EXPECT_EQ(DescriptorsOn(process.pid(), users), joining) << "the outer join's descriptor";
    close(held);
    EXPECT_EQ(process.call("thread-join"), "returned 0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy) << "the outer request holds";
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    EXPECT_EQ(holder.call("give " + inner + " EV2760 Short"), "0x0");
}

// ---- a handler's call inside a wait ------------------------------------------------------------

// Where the thread's request waits when the handler's call comes.
enum class OuterWait {
    AtALibraryHoldersTurn,  // at the turn, which a user of the library keeps while it holds
    SleepBesideAProgram,    // counted among the sleepers of a program's hold (sem_wait's kind)
    JoinAtAByteLock,        // joining the users' file, its descriptor open, byte 1 locked
    JoinAtALease,           // opening the users' file, which a lease holds back
};

struct HandlersCallCase {
    // The waiting request: "Short" (a short procedure), "Long" (a long one, which holds its gate
    // while it waits for the short lock) or "Order".
    const char* kind;
    OuterWait wait;
    const char* call;  // the probe's "thread-call-on" command: release, unlong, unshort, short,
                       // long, order, unorder
};

std::string HandlersCallName(const ::testing::TestParamInfo<HandlersCallCase>& info) {
    static const char* const waits[] = {"AtALibraryHoldersTurn", "SleepBesideAProgram",
                                        "JoinAtAByteLock", "JoinAtALease"};
    std::string call = info.param.call;
    call[0] = static_cast<char>(std::toupper(call[0]));
    return std::string(info.param.kind) + "_" + waits[static_cast<int>(info.param.wait)] + "_" +
           call;
}

void PrintTo(const HandlersCallCase& c, std::ostream* out) {
    *out << HandlersCallName(::testing::TestParamInfo<HandlersCallCase>(c, 0));
}

class AHandlersCallInsideAWait : public OxLock,
                                 public ::testing::WithParamInterface<HandlersCallCase> {};

// A thread waits in a request of a monitor: a short procedure (its long lock held as its gate), a
// long procedure (its gate held, waiting for the short lock) or an order lock. A handler of the
// program's makes a call that would change what that request holds or uses: OXLRelease (which
// would destroy the lock objects under the request), an unlock of a lock it uses (a procedure's
// long or short unlock, which would give the gate or the short lock away; the order unlock), or a
// request of such a lock (a procedure's leftover give-back would join the users' file the request
// is joining, closing its descriptor; an order request would wait for the lock its own call waits
// for). The call answers at once that a call under way uses it, and changes nothing: a
// procedure's gate stands (another process is told the long lock is busy), the request's count
// among the sleepers and its descriptors stay, and once the cause of its wait is gone it takes the
// lock. After the release nothing of the lock's stays open.
TEST_P(AHandlersCallInsideAWait, ChangesNothingTheWaitingCallUses) {
    const HandlersCallCase& c = GetParam();
    const std::string kind = c.kind;
    const bool order = kind == "Order";
    // The kind's request (waiting) and its give-back; the lock whose holder keeps it waiting (a
    // long procedure waits for the short lock); what another process's short request that does
    // not wait is told while the request holds (an order request always waits: none).
    const std::string take = order            ? "order" + args()
                             : kind == "Long" ? "long" + args()
                                              : "short" + args() + " 1";
    const std::string give = (order ? "unorder" : kind == "Long" ? "unlong" : "unshort") + args();
    const std::string sleepsOn = order ? "Order" : "Short";
    const std::string holds = kind == "Long" ? kLongBusy : kShortBusy;
    Probe process, other;
    Probe libraryHolder;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &libraryHolder, &program}));
    const fs::path users = usersFile(kind);
    const fs::path semaphore = semaphoreFile(sleepsOn);
    int held = -1;
    std::function<void()> giveBack;
    bool counted = false;
    switch (c.wait) {
        case OuterWait::AtALibraryHoldersTurn:
            // A user of the library keeps the turn while it holds: the request waits there.
            ASSERT_EQ(libraryHolder.call(order ? take : "short" + args() + " 0"), "0x0");
            giveBack = [&] {
                ASSERT_EQ(libraryHolder.call((order ? "unorder" : "unshort") + args()), "0x0");
            };
            break;
        case OuterWait::SleepBesideAProgram:
            ASSERT_EQ(program.call("take" + args() + " " + sleepsOn + " 0"), "0x0");
            giveBack = [&] { ASSERT_EQ(program.call("give" + args() + " " + sleepsOn), "0x0"); };
            counted = true;
            break;
        case OuterWait::JoinAtAByteLock:
        case OuterWait::JoinAtALease:
            held = open(users.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            ASSERT_GE(held, 0);
            ASSERT_EQ(ftruncate(held, hgsys::kUsersFileSize), 0);
            ASSERT_EQ(fchmod(held, 0666), 0);
            if (c.wait == OuterWait::JoinAtAByteLock) {
                ASSERT_TRUE(WriteLockByte(held, hgsys::kUsersByte));
            } else {
                // Only a description open for reading may hold a read lease; a writer that comes
                // tells this process by SIGURG, ignored by default.
                close(held);
                held = open(users.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                ASSERT_EQ(fcntl(held, F_SETSIG, SIGURG), 0);
                ASSERT_EQ(fcntl(held, F_SETLEASE, F_RDLCK), 0) << strerror(errno);
            }
            giveBack = [&] { close(held); };
            break;
    }
    ASSERT_EQ(process.call("thread-call-on " + kUsr1 + " " + c.call +
                           (std::string(c.call) == "release" ? "" : args())),
              "0x0");
    const pid_t thread = RequestThread(process, take);
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] {
        return counted
                   ? SleepsOnFile(thread, semaphore)
                   : SystemCallOf(thread) ==
                         (c.wait == OuterWait::AtALibraryHoldersTurn ? SYS_fcntl : SYS_futex_waitv);
    }));
    const std::vector<int> usersBefore = DescriptorsOn(process.pid(), users);
    const std::vector<int> semaphoreBefore = DescriptorsOn(process.pid(), semaphore);
    ASSERT_EQ(process.call("thread-signal " + kUsr1), "0x0");
    EXPECT_EQ(process.call("thread-call-report"), "0x80000010");
    if (!order) {
        EXPECT_EQ(other.call("short" + args() + " 0"), kLongBusy)
            << "the waiting request's gate fell";
    }
    if (counted) {
        EXPECT_EQ(HeadOf(semaphore).waiters, 1u) << "the waiting request's count fell";
    }
    EXPECT_EQ(DescriptorsOn(process.pid(), users), usersBefore);
    EXPECT_EQ(DescriptorsOn(process.pid(), semaphore), semaphoreBefore);
    giveBack();
    EXPECT_EQ(process.call("thread-join"), "returned 0x0");
    if (order) {
        EXPECT_EQ(semaphoreValue(kind), 0) << "the request does not hold";
    } else {
        EXPECT_EQ(other.call("short" + args() + " 0"), holds) << "the request does not hold";
    }
    EXPECT_EQ(process.call(give), "0x0");
    if (order) {
        EXPECT_EQ(semaphoreValue(kind), 1);
    } else {
        EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(other.call("unshort" + args()), "0x0");
    }
    EXPECT_EQ(process.call("release"), "0x0");
    EXPECT_TRUE(DescriptorsOn(process.pid(), users).empty());
    EXPECT_TRUE(DescriptorsOn(process.pid(), usersFile("Long")).empty());
}

std::vector<HandlersCallCase> EveryHandlersCallCase() {
    std::vector<HandlersCallCase> cases;
    for (const OuterWait wait : {OuterWait::AtALibraryHoldersTurn, OuterWait::SleepBesideAProgram,
                                 OuterWait::JoinAtAByteLock, OuterWait::JoinAtALease}) {
        for (const char* kind : {"Short", "Long"})
            for (const char* call : {"release", "unlong", "unshort", "short", "long"})
                cases.push_back({kind, wait, call});
        for (const char* call : {"release", "unorder", "order"})
            cases.push_back({"Order", wait, call});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Wait, AHandlersCallInsideAWait,
                         ::testing::ValuesIn(EveryHandlersCallCase()), HandlersCallName);

// A thread waits in a short procedure of a monitor; a handler's request for another monitor's
// short lock waits inside that wait (a program holds both short locks), and a second handler's
// call inside the inner wait gives back the outer monitor's short lock: it answers at once that a
// call under way uses it (the outermost, not only the one it interrupted), and changes nothing.
// Once the program gives both back, the inner request and then the outer one take their locks.
TEST_F(OxLockCalls, AHandlersCallInsideANestedWaitIsRefusedWhatTheOutermostUses) {
    Probe process, other;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &holder}));
    const std::string inner = serial_ + "Inner";
    // The inner request's handler; its jump's signal never comes.
    ASSERT_EQ(process.call("thread-nested-jump-on " + kUsr1 + " " + std::to_string(SIGWINCH) + " " +
                           inner + " EV2760"),
              "0x0");
    const std::string usr2 = std::to_string(SIGUSR2);
    ASSERT_EQ(process.call("thread-call-on " + usr2 + " unshort" + args()), "0x0");
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    ASSERT_EQ(holder.call("take " + inner + " EV2760 Short 0"), "0x0");
    const fs::path outerFile = semaphoreFile("Short");
    const fs::path innerFile = semaphoreFile("Short", "EV2760", inner);
    const pid_t thread = RequestThread(process, "short" + args() + " 1");
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, outerFile); }));
    ASSERT_EQ(process.call("thread-signal " + kUsr1), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, innerFile); }))
        << "the handler's request did not wait";
    ASSERT_EQ(process.call("thread-signal " + usr2), "0x0");
    EXPECT_EQ(process.call("thread-call-report"), "0x80000010");
    EXPECT_EQ(other.call("short" + args() + " 0"), kLongBusy) << "the outer request's gate fell";
    EXPECT_EQ(semaphoreHead("Short").waiters, 1u) << "the outer request's count fell";
    ASSERT_EQ(holder.call("give " + inner + " EV2760 Short"), "0x0");
    EXPECT_EQ(process.call("thread-nested-report"), "0xffffffff 0xffffffff")
        << "the inner request was jumped out of";
    ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(process.call("thread-join"), "returned 0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy) << "the outer request holds";
    EXPECT_EQ(other.call("short " + inner + " EV2760 0"), kShortBusy) << "the inner request holds";
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    EXPECT_EQ(process.call("unshort " + inner + " EV2760"), "0x0");
}

// A handler's call for another monitor or for another kind of the same monitor: the monitor's
// texts (serial, product) and the probe's request, and the give-back that follows the wait.
struct OtherCall {
    const char* name;
    bool sameSerial, sameProduct;
    const char* take;  // the probe's "thread-call-on" command (a short request does not wait)
    const char* give;
};

void PrintTo(const OtherCall& c, std::ostream* out) {
    *out << c.name;
}

class AHandlersCallForWhatTheWaitDoesNotUse : public OxLock,
                                              public ::testing::WithParamInterface<OtherCall> {};

// A thread's short request waits beside a program that holds the short lock. A handler's call for
// another kind of the same monitor (its order lock), or for another monitor that shares one of the
// two texts with it (the same serial of another product, another serial of the same product), is
// made as anywhere else: it takes that lock, and the waiting request goes on to take its own.
TEST_P(AHandlersCallForWhatTheWaitDoesNotUse, IsMade) {
    const OtherCall& c = GetParam();
    const std::string texts = " " + (c.sameSerial ? serial_ : serial_ + "b") + " " +
                              (c.sameProduct ? "EV2760" : "EV2761");
    Probe process, other;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &program}));
    ASSERT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    ASSERT_EQ(process.call("thread-call-on " + kUsr1 + " " + c.take + texts), "0x0");
    const pid_t thread = RequestThread(process, "short" + args() + " 1");
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang(
        [&] { return SleepsOnFile(thread, semaphoreFile("Short")); }));
    ASSERT_EQ(process.call("thread-signal " + kUsr1), "0x0");
    EXPECT_EQ(process.call("thread-call-report"), "0x0");
    ASSERT_EQ(program.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(process.call("thread-join"), "returned 0x0");
    EXPECT_EQ(process.call(c.give + texts), "0x0") << "the handler's lock was not taken";
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(
    Call, AHandlersCallForWhatTheWaitDoesNotUse,
    ::testing::Values(OtherCall{"TheSameMonitorsOrderLock", true, true, "order", "unorder"},
                      OtherCall{"AnotherProductOfTheSameSerial", true, false, "short", "unshort"},
                      OtherCall{"TheSameProductOfAnotherSerial", false, true, "short", "unshort"}),
    [](const ::testing::TestParamInfo<OtherCall>& info) { return info.param.name; });

// ---- a thread ended inside a call that does not wait -----------------------------------------

enum class Call {
    ShortNotWaiting,  // a short procedure told busy: held where its proof's lease is asked
    Release,          // OXLRelease of a process that holds: held at the leave's key file
};

struct NoWaitCase {
    Call call;
    Ending ending;
};

std::string NoWaitName(const ::testing::TestParamInfo<NoWaitCase>& info) {
    return std::string(info.param.call == Call::ShortNotWaiting ? "ShortNotWaiting" : "Release") +
           (info.param.ending == Ending::Cancelled ? "_Cancelled" : "_HandlerExits");
}

void PrintTo(const NoWaitCase& c, std::ostream* out) {
    *out << NoWaitName(::testing::TestParamInfo<NoWaitCase>(c, 0));
}

class AThreadEndedInACallThatDoesNotWait : public OxLock,
                                           public ::testing::WithParamInterface<NoWaitCase> {};

// A call that never waits is stopped by the test's debugger between two of its system calls (a
// short procedure told busy, where it asks for its proof's lease with the turn held and the
// proof's look open; OXLRelease, where the leave opens a key file), and its thread is cancelled
// there or sent the signal whose handler ends it. The signal waits, and the cancellation takes
// effect at the next cancellation point: the call completes (busy; the release done, its key
// files removed) and the thread ends at its return. Nothing stays half made: no descriptor of
// the semaphore's file, the turn and the long gate free; the process goes on.
TEST_P(AThreadEndedInACallThatDoesNotWait, TheCallCompletesFirst) {
    const NoWaitCase& c = GetParam();
    const bool release = c.call == Call::Release;
    Probe process, other;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &holder}));
    if (c.ending == Ending::HandlerExits) {
        ASSERT_EQ(process.call("thread-exit-on " + kUsr1), "0x0");
    }
    std::function<bool(const Stepper&)> midway;
    if (release) {
        ASSERT_EQ(process.call("order" + args()), "0x0");
        ASSERT_EQ(process.call("unorder" + args()), "0x0");
        ASSERT_EQ(process.call("short" + args() + " 0"), "0x0");
        midway = [](const Stepper& s) {
            return s.atEntryOf(SYS_openat) &&
                   s.text(s.argument(1)).find("/QORA.") != std::string::npos;
        };
    } else {
        ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
        midway = [](const Stepper& s) {
            return s.atEntryOf(SYS_fcntl) && s.argument(1) == F_SETLEASE;
        };
    }
    const pid_t thread = RequestThread(process, release ? "release" : "short" + args() + " 0");
    ASSERT_GT(thread, 0);
    {
        Stepper stepper(thread);
        ASSERT_TRUE(stepper.attached());
        ASSERT_EQ(process.call("thread-go"), "0x0");
        ASSERT_TRUE(stepper.stepUntil([&] { return midway(stepper); }));
        ASSERT_EQ(process.call(c.ending == Ending::Cancelled ? "thread-cancel"
                                                             : "thread-signal " + kUsr1),
                  "0x0");
    }
    const std::string answer = release ? "0x0" : kShortBusy;
    ASSERT_EQ(process.call("thread-join"),
              c.ending == Ending::Cancelled ? "canceled " + answer : "exited -");
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(DescriptorsOn(process.pid(), semaphoreFile("Short")).size(), 0u)
        << "a descriptor of the semaphore's file stayed open";
    if (release) {
        for (const auto& [number, leadsTo] : DescriptorsOf(process.pid()))
            EXPECT_EQ(leadsTo.find(serial_), std::string::npos)
                << number << " leads to " << leadsTo;
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(root_ / "var/lock/QORA", ec)) << "the leave was not done";
    } else {
        ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    }
    EXPECT_EQ(other.call("long" + args()), "0x0");
    EXPECT_EQ(other.call("unlong" + args()), "0x0");
    EXPECT_EQ(process.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Call, AThreadEndedInACallThatDoesNotWait,
                         ::testing::Values(NoWaitCase{Call::ShortNotWaiting, Ending::Cancelled},
                                           NoWaitCase{Call::ShortNotWaiting, Ending::HandlerExits},
                                           NoWaitCase{Call::Release, Ending::Cancelled},
                                           NoWaitCase{Call::Release, Ending::HandlerExits}),
                         NoWaitName);

// ---- a thread ended in the steps after its wait -----------------------------------------------

class AThreadEndedInTheStepsAfterItsWait : public OxLock,
                                           public ::testing::WithParamInterface<Ending> {};

// A waiting request is woken by the holder's give-back, and the test's debugger holds its thread
// at the first open of its next steps (the semaphore's file); there its thread is cancelled, or
// sent the signal whose handler ends it. The steps after a wait hold the program's signals back
// and keep cancellation off, as every step does: the call completes (it takes the lock) and the
// thread ends at its return. Nothing stays half made: the process holds the lock with one
// descriptor of the semaphore's file, gives it back, and another process takes it.
TEST_P(AThreadEndedInTheStepsAfterItsWait, TheCallCompletesFirst) {
    const bool cancelled = GetParam() != Ending::HandlerExits;
    Probe process, other;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &holder}));
    if (!cancelled) {
        ASSERT_EQ(process.call("thread-exit-on " + kUsr1), "0x0");
    }
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const fs::path file = semaphoreFile("Short");
    const pid_t thread = RequestThread(process, "short" + args() + " 1");
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return SleepsOnFile(thread, file); }));
    {
        Stepper stepper(thread);
        ASSERT_TRUE(stepper.attached());
        ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atEntryOf(SYS_openat) &&
                   stepper.text(stepper.argument(1)) == file.string();
        })) << "the woken request never opened the semaphore's file";
        ASSERT_EQ(process.call(cancelled ? "thread-cancel" : "thread-signal " + kUsr1), "0x0");
    }
    EXPECT_EQ(process.call("thread-join"), cancelled ? "canceled 0x0" : "exited -");
    EXPECT_EQ(DescriptorsOn(process.pid(), file).size(), 1u);
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Ending, AThreadEndedInTheStepsAfterItsWait,
                         ::testing::Values(Ending::Cancelled, Ending::HandlerExits),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param == Ending::Cancelled ? "Cancelled"
                                                                                : "HandlerExits");
                         });

// ---- forks from a handler inside waits, beside a thread that forks -------------------------

// A program's main thread makes waiting requests without pause while a program holds the lock;
// a timer's signal every millisecond runs a handler (that does not restart calls) which forks a
// child that ends at once, mostly inside a request's wait, which the signal then ends (-1); and a
// second thread forks and reaps its children without pause. The process runs through 300 of the
// handler's forks and answers: a fork never waits for a step that a handler's fork interrupted,
// nor for a fork that waits for it. Every wait's count was taken off, and the lock is free once
// the holder gives back.
TEST_F(OxLockCalls, AHandlersForksInsideWaitsBesideAForkingThreadNeverHang) {
    constexpr long kForks = 300;
    Probe process, other;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &other, &holder}));
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const std::vector<long> counts =
        Numbers(process.call("forks-in-handlers" + args() + " " + std::to_string(kForks)));
    ASSERT_EQ(counts.size(), 3u) << "the process hung or failed";
    EXPECT_EQ(counts[0], kForks);
    EXPECT_GT(counts[1], 0) << "no handler forked inside a request";
    EXPECT_GT(counts[2], 0);
    EXPECT_EQ(semaphoreHead("Short").waiters, 0u);
    ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(other.call("long" + args()), "0x0");
    EXPECT_EQ(other.call("unlong" + args()), "0x0");
    EXPECT_EQ(process.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

// ---- the child of a handler's fork that goes on with the request --------------------------

// Where the request waits when the handler forks.
enum class WaitIn {
    Sleep,     // asleep on the semaphore's word (a program on the POSIX semaphore alone holds)
    Turn,      // in the wait for the users' file's turn (another user of the library holds)
    GateJoin,  // in the long gate's join, asleep between looks (somebody holds byte 1 of the
               // long lock's users' file)
};

std::string WaitInName(const ::testing::TestParamInfo<WaitIn>& info) {
    return info.param == WaitIn::Sleep ? "Sleep" : info.param == WaitIn::Turn ? "Turn" : "GateJoin";
}

void PrintTo(WaitIn w, std::ostream* out) {
    *out << WaitInName(::testing::TestParamInfo<WaitIn>(w, 0));
}

class TheChildOfAHandlersFork : public OxLock, public ::testing::WithParamInterface<WaitIn> {};

// A thread waits in a short procedure; a handler of the program's (that restarts calls) forks
// there, and its child returns from the handler into the wait, the request its parent's thread
// was making, once it opened a file of its own at every free number (as a child does, the
// numbers of the descriptors it inherited from the library among them). The child's request
// answers -1, and the child ends by itself without a descriptor or a mapping of a lock file, and
// with every file of its own still open: it neither crashes on the parent's mappings, which it
// did not inherit, nor waits for good, nor acts on the parent's files or on what now stands at
// their numbers. The parent's request goes on waiting and takes the lock once the holder gives
// back.
TEST_P(TheChildOfAHandlersFork, FailsTheRequestAndEnds) {
    const WaitIn where = GetParam();
    Probe process, library, other;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &library, &other, &program}));
    const fs::path report = root_ / "report";
    ASSERT_EQ(process.call("thread-fork-on " + kUsr1 + " " + report.string()), "0x0");
    int held = -1;
    std::function<bool(pid_t)> waits;
    std::function<void()> giveBack;
    switch (where) {
        case WaitIn::Sleep:
            ASSERT_EQ(program.call("take" + args() + " Short 0"), "0x0");
            waits = [&](pid_t t) { return SleepsOnFile(t, semaphoreFile("Short")); };
            giveBack = [&] { ASSERT_EQ(program.call("give" + args() + " Short"), "0x0"); };
            break;
        case WaitIn::Turn:
            ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
            waits = [](pid_t t) { return SystemCallOf(t) == SYS_fcntl; };
            giveBack = [&] { ASSERT_EQ(library.call("unshort" + args()), "0x0"); };
            break;
        case WaitIn::GateJoin:
            held = open(usersFile("Long").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            ASSERT_GE(held, 0);
            ASSERT_EQ(ftruncate(held, hgsys::kUsersFileSize), 0);
            ASSERT_EQ(fchmod(held, 0666), 0);
            ASSERT_TRUE(WriteLockByte(held, hgsys::kUsersByte));
            waits = [](pid_t t) { return SystemCallOf(t) == SYS_futex_waitv; };
            giveBack = [&] { close(held); };
            break;
    }
    const pid_t thread = RequestThread(process, "short" + args() + " 1");
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return waits(thread); }));
    ASSERT_EQ(process.call("thread-signal " + kUsr1), "0x0");
    // "<answer> <holds a lock file> <own files lost> <own files locked> <wait status>": -1, none,
    // none, none, ended by _exit(0).
    std::istringstream childReport(process.call("thread-child"));
    std::string answer, holds, lost, locked, status;
    childReport >> answer >> holds >> lost >> locked >> status;
    EXPECT_EQ(answer, kFailed);
    EXPECT_EQ(holds, "0") << "the child holds a lock file";
    EXPECT_EQ(lost, "0") << "files of the child's own closed";
    EXPECT_EQ(status, "0x0");
    // The kernel restarts the wait for the turn at the users' file's number, which holds a file of
    // the child's own by then, and that wait locks it (README: "What the library cannot prove").
    if (where != WaitIn::Turn) {
        EXPECT_EQ(locked, "0") << "the request put a lock on a file of the child's own";
    }
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return waits(thread); }))
        << "the parent's request stopped waiting";
    giveBack();
    EXPECT_EQ(process.call("thread-join"), "returned 0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(WaitIn, TheChildOfAHandlersFork,
                         ::testing::Values(WaitIn::Sleep, WaitIn::Turn, WaitIn::GateJoin),
                         WaitInName);

// ---- a program started without its standard streams ----------------------------------------

enum class ProgramEnd { ExitsWithoutRelease, Killed };

std::string ProgramEndName(const ::testing::TestParamInfo<ProgramEnd>& info) {
    return info.param == ProgramEnd::Killed ? "Killed" : "ExitsWithoutRelease";
}

void PrintTo(ProgramEnd e, std::ostream* out) {
    *out << ProgramEndName(::testing::TestParamInfo<ProgramEnd>(e, 0));
}

class AProgramWithoutItsStandardStreams : public OxLock,
                                          public ::testing::WithParamInterface<ProgramEnd> {};

// A program that a supervisor started with descriptors 0, 1 and 2 closed uses every kind of
// lock, holds the short one, and writes a line to its standard output and error, as programs do:
// the library filled 0, 1 and 2 with /dev/null before it opened anything, so nothing of its own
// is there, the line to its standard output goes to /dev/null, the one to its standard error
// fails as on the closed one (it was filled for reading), and no lock file is written.
// Another process is told busy while it holds; once it ended without giving back (exit, or
// killed), another process takes every kind of lock, and the users' files kept their form.
TEST_P(AProgramWithoutItsStandardStreams, KeepsItsLinesOutOfTheLocksFiles) {
    Probe program, other;
    ASSERT_GT(HexNumber(program.call("no-standard-streams")), 2);
    ASSERT_TRUE(AllInitialized({&program, &other}));
    ASSERT_EQ(program.call("order" + args()), "0x0");
    ASSERT_EQ(program.call("unorder" + args()), "0x0");
    ASSERT_EQ(program.call("long" + args()), "0x0");
    ASSERT_EQ(program.call("unlong" + args()), "0x0");
    ASSERT_EQ(program.call("short" + args() + " 0"), "0x0");
    const std::map<int, std::string> open = DescriptorsOf(program.pid());
    for (const int standard : {0, 1, 2})
        EXPECT_EQ(open.count(standard) ? open.at(standard) : "", "/dev/null") << standard;
    EXPECT_EQ(program.call("write-standard"), "0x1");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    if (GetParam() == ProgramEnd::Killed)
        program.kill9();
    else
        program.exitWithoutRelease();
    EXPECT_EQ(AnswerOnceProven(other, "short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
    EXPECT_EQ(other.call("order" + args()), "0x0");
    EXPECT_EQ(other.call("unorder" + args()), "0x0");
    EXPECT_EQ(other.call("long" + args()), "0x0");
    EXPECT_EQ(other.call("unlong" + args()), "0x0");
    for (const char* kind : {"Order", "Short", "Long"}) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(usersFile(kind), ec), static_cast<uintmax_t>(hgsys::kUsersFileSize))
            << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Program, AProgramWithoutItsStandardStreams,
                         ::testing::Values(ProgramEnd::ExitsWithoutRelease, ProgramEnd::Killed),
                         ProgramEndName);

// A daemon closed 0, 1 and 2 and opened a file of its own (which took 0). Its first request opens
// /dev/null on 1 and 2 before the library's first file (and not on 0, the daemon's own); from
// then on a thread of the daemon's writes lines to its standard output and error without pause
// while it makes requests of eight monitors of every kind and forks children. No line reaches a
// lock's file: every users' file keeps its 8 bytes, every semaphore's file its 32 and a value of 0
// or 1, and the daemon's own file at 0 stays its own. No child has a file of the lock's, and once
// the daemon ends every monitor is taken by another process.
TEST_F(OxLockCalls, ADaemonsStandardOutputNeverReachesALockFile) {
    constexpr int kMonitors = 8;
    const fs::path own = root_ / "daemon-own";
    Probe daemon, other;
    ASSERT_GT(HexNumber(daemon.call("daemon " + own.string())), 2);
    ASSERT_TRUE(AllInitialized({&daemon, &other}));
    const auto monitor = [&](int n) { return " " + serial_ + "d" + std::to_string(n) + " EV2760"; };
    ASSERT_EQ(daemon.call("order" + monitor(0)), "0x0");
    ASSERT_EQ(daemon.call("unorder" + monitor(0)), "0x0");
    {
        const std::map<int, std::string> filled = DescriptorsOf(daemon.pid());
        ASSERT_EQ(filled.count(0) ? filled.at(0) : "", own.string());
        for (const int standard : {1, 2})
            ASSERT_EQ(filled.count(standard) ? filled.at(standard) : "", "/dev/null") << standard;
    }
    ASSERT_EQ(daemon.call("scribble"), "0x0");
    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < kMonitors; ++n) {
            for (const std::string& command :
                 {"order" + monitor(n), "unorder" + monitor(n), "long" + monitor(n),
                  "unlong" + monitor(n), "short" + monitor(n) + " 0"})
                ASSERT_EQ(daemon.call(command), "0x0") << command;
            if (round == 1) {
                ChildProbe child(daemon, "fork", root_ / ("child" + std::to_string(n)));
                ASSERT_GT(child.pid(), 0);
                for (const auto& [number, path] : DescriptorsOf(child.pid()))
                    EXPECT_EQ(path.find("com.qora.lock."), std::string::npos)
                        << "the child keeps " << number << " -> " << path;
                EXPECT_TRUE(child.exitAndWait());
            }
            ASSERT_EQ(daemon.call("unshort" + monitor(n)), "0x0");
        }
    EXPECT_GT(HexNumber(daemon.call("scribble-end")), 0) << "no line went out";
    const std::map<int, std::string> open = DescriptorsOf(daemon.pid());
    EXPECT_EQ(open.count(0) ? open.at(0) : "", own.string());
    for (const int standard : {1, 2})
        EXPECT_EQ(open.count(standard) ? open.at(standard) : "", "/dev/null") << standard;
    daemon.kill9();
    std::error_code ec;
    EXPECT_EQ(fs::file_size(own, ec), 0u) << "a line reached the daemon's own file";
    for (int n = 0; n < kMonitors; ++n) {
        const std::string m = serial_ + "d" + std::to_string(n);
        for (const char* kind : {"Order", "Short", "Long"}) {
            EXPECT_EQ(fs::file_size(hgsys::lockUsersPath(m, "EV2760", kind), ec),
                      static_cast<uintmax_t>(hgsys::kUsersFileSize))
                << m << " " << kind;
            EXPECT_EQ(fs::file_size(semaphoreFile(kind, "EV2760", m), ec),
                      static_cast<uintmax_t>(hgsys::kSemaphoreSize))
                << m << " " << kind;
            EXPECT_LE(HeadOf(semaphoreFile(kind, "EV2760", m)).value, 1u) << m << " " << kind;
        }
        for (const std::string& command : {"order" + monitor(n), "unorder" + monitor(n),
                                           "long" + monitor(n), "unlong" + monitor(n)})
            EXPECT_EQ(AnswerOnceProven(other, command), "0x0") << command;
    }
}

// A long-running program takes and gives back one lock thousands of times: more than the library
// has pages to map semaphores at (4096). Every call answers: each mapping goes where the object's
// last one went.
TEST_F(OxLockCalls, AProgramTakesALockMoreTimesThanThereArePages) {
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    EXPECT_EQ(process.call("pairs" + args() + " 5000"), "0x0") << "calls that failed";
    EXPECT_EQ(process.call("release"), "0x0");
}

// Another thread of a program closes its standard error while its first thread is in a request,
// right before the request opens the semaphore's file (the test's debugger holds it there): the
// kernel gives that open the number 2, and the library moves the file above the standard streams
// at once. The request holds the lock with no file of the lock's at 0, 1 or 2, so nothing the
// program writes to its standard error reaches the lock. The give-back opens nothing and leaves 2
// as it is; the library's next call that opens a file fills 2 with /dev/null first.
TEST_F(OxLockCalls, AStandardStreamClosedDuringARequestNeverHoldsALockFile) {
    Probe process(Probe::WithSide{}), other;
    ASSERT_TRUE(AllInitialized({&process, &other}));
    ASSERT_EQ(other.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(other.call("unshort" + args()), "0x0");
    const fs::path file = semaphoreFile("Short");
    {
        Stepper stepper(process.pid());
        ASSERT_TRUE(stepper.attached());
        process.send("short" + args() + " 0");
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atEntryOf(SYS_openat) &&
                   stepper.text(stepper.argument(1)) == file.string();
        })) << "the request never opened the semaphore's file";
        ASSERT_EQ(process.side("close 2"), "0x0");
    }
    ASSERT_EQ(process.answer(), "0x0");
    std::map<int, std::string> open = DescriptorsOf(process.pid());
    for (const int standard : {0, 1, 2})
        EXPECT_EQ((open.count(standard) ? open.at(standard) : "").find("com.qora.lock."),
                  std::string::npos)
            << standard << " leads to a lock file";
    EXPECT_EQ(DescriptorsOn(process.pid(), file).size(), 1u);
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    EXPECT_EQ(DescriptorsOf(process.pid()).count(2), 0u) << "a call that opens nothing filled 2";
    EXPECT_EQ(process.call("order" + args("Other")), "0x0");
    open = DescriptorsOf(process.pid());
    EXPECT_EQ(open.count(2) ? open.at(2) : "", "/dev/null");
    EXPECT_EQ(process.call("unorder" + args("Other")), "0x0");
}

// ---- every descriptor closed on exec ---------------------------------------------------------

// Where the library opens its files.
enum class Opening {
    Usual,
    WithoutStandardStreams,  // 0-2 closed: /dev/null opened on them first, for the program
    WithoutNamelessFiles,    // no O_TMPFILE: nothing changes, files are made under a temporary
                             // name
};

std::string OpeningName(const ::testing::TestParamInfo<Opening>& info) {
    return info.param == Opening::Usual                    ? "Usual"
           : info.param == Opening::WithoutStandardStreams ? "WithoutStandardStreams"
                                                           : "WithoutNamelessFiles";
}

void PrintTo(Opening o, std::ostream* out) {
    *out << OpeningName(::testing::TestParamInfo<Opening>(o, 0));
}

// What the process opened, as the test's debugger saw each call's entry.
struct Opened {
    std::vector<std::string> paths;     // every path opened
    std::vector<std::string> inherits;  // what a child of exec would inherit
    int movedAbove = 0;                 // descriptors duplicated close-on-exec
    int standardFilled = 0;             // /dev/null opened where the program closed 0, 1 or 2

    void At(const Stepper& s) {
        if (!s.atEntry())
            return;
        if (s.call() == SYS_open || s.call() == SYS_openat) {
            const bool at = s.call() == SYS_openat;
            const std::string path = s.text(s.argument(at ? 1 : 0));
            paths.push_back(path);
            // The program's standard streams, which an exec keeps as they are.
            if (path == "/dev/null")
                ++standardFilled;
            else if ((s.argument(at ? 2 : 1) & O_CLOEXEC) == 0)
                inherits.push_back(path);
        } else if (s.call() == SYS_fcntl && s.argument(1) == F_DUPFD) {
            inherits.push_back("F_DUPFD of " + std::to_string(s.argument(0)));
        } else if (s.call() == SYS_fcntl && s.argument(1) == F_DUPFD_CLOEXEC) {
            ++movedAbove;
        } else if (s.call() == SYS_dup || s.call() == SYS_dup2 ||
                   (s.call() == SYS_dup3 && (s.argument(2) & O_CLOEXEC) == 0)) {
            inherits.push_back("dup of " + std::to_string(s.argument(0)));
        }
    }
    bool exactly(const std::string& path) const {
        for (const std::string& p : paths)
            if (p == path)
                return true;
        return false;
    }
    bool any(const std::string& text) const {
        for (const std::string& path : paths)
            if (path.find(text) != std::string::npos)
                return true;
        return false;
    }
};

class EveryDescriptorOfTheLibrarys : public OxLock,
                                     public ::testing::WithParamInterface<Opening> {};

// The test's debugger runs a process through every way the library opens a file: the first
// request, which makes the files (under a temporary name, renamed into place) and
// joins the System V set through a key file it makes; a request that joins files another process
// made; a wait counted among the sleepers and ended by a signal, whose undo opens the file anew
// for writing; a proof that a killed holder of another kind is gone (the lease's look, and the
// thread's status read for a SIGURG pending at its end); a join of a users' file with a second
// link, judged by the setting of hard links; and the leave, which counts itself out of the key
// files. Every open and openat asks for close-on-exec (but /dev/null, opened where the
// program closed a standard stream, which becomes the program's): a program that execs keeps none
// of them. No folder is opened: the library keeps no descriptor that a child could not tell from
// the program's own of the same folder.
TEST_P(EveryDescriptorOfTheLibrarys, IsClosedOnExec) {
    const Opening opening = GetParam();
    Probe process, maker;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&maker, &holder}));
    ASSERT_EQ(maker.call("order" + args()), "0x0");
    ASSERT_EQ(maker.call("unorder" + args()), "0x0");
    long answerFd = 1;
    if (opening == Opening::WithoutStandardStreams) {
        answerFd = HexNumber(process.call("no-standard-streams"));
        ASSERT_GT(answerFd, 2);
    } else if (opening == Opening::WithoutNamelessFiles) {
        ASSERT_EQ(process.call("no-tmpfile"), "0x0");
    }
    ASSERT_EQ(process.call("handler " + kUsr1 + " 0"), "0x0");
    Stepper stepper(process.pid());
    ASSERT_TRUE(stepper.attached());
    Opened opened;
    // The command run to its answer, each system call looked at (and `at` called) on the way.
    const auto run = [&](const std::string& command,
                         const std::function<void()>& at = {}) -> std::string {
        process.send(command);
        while (stepper.step()) {
            opened.At(stepper);
            if (at)
                at();
            if (stepper.atEntryOf(SYS_write) && stepper.argument(0) == answerFd)
                return stepper.step() ? process.answer() : "";
        }
        return "";
    };
    ASSERT_EQ(run("init"), "0x0");
    ASSERT_EQ(run("order" + args()), "0x0");
    ASSERT_EQ(run("unorder" + args()), "0x0");
    ASSERT_EQ(run("short" + args() + " 0"), "0x0");
    ASSERT_EQ(run("unshort" + args()), "0x0");
    // A wait counted and ended by a handler that does not restart calls, at its sleep.
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    bool signalled = false;
    ASSERT_EQ(run("short" + args() + " 1",
                  [&] {
                      futex_waitv waiter{};
                      if (!signalled && stepper.atEntryOf(SYS_futex_waitv) &&
                          stepper.read(stepper.argument(0), &waiter, sizeof waiter) &&
                          (waiter.flags & FUTEX_PRIVATE_FLAG) == 0)
                          signalled = kill(process.pid(), SIGUSR1) == 0;
                  }),
              kFailed);
    ASSERT_TRUE(signalled);
    // The holder killed: proven gone by a lease, with a SIGURG of the program's pending.
    holder.kill9();
    ASSERT_TRUE(NobodyWritesBeforeHang(semaphoreFile("Short")));
    const std::string urg = " " + std::to_string(SIGURG);
    ASSERT_EQ(run("block" + urg), "0x0");
    ASSERT_EQ(run("raise" + urg), "0x0");
    ASSERT_EQ(run("short" + args() + " 0"), "0x0");
    ASSERT_EQ(run("unshort" + args()), "0x0");
    // A users' file with a second link: its verdict turns on the setting of hard links.
    ASSERT_TRUE(usersFileWithASecondLink("Order", "Linked"));
    ASSERT_EQ(run("order" + args("Linked")), "0x0");
    ASSERT_EQ(run("unorder" + args("Linked")), "0x0");
    ASSERT_EQ(run("release"), "0x0");
    stepper.detach();

    EXPECT_TRUE(opened.inherits.empty()) << "opened without close-on-exec: " << [&] {
        std::string all;
        for (const std::string& what : opened.inherits)
            all += "\n  " + what;
        return all;
    }();
    // Every opener was met, and no folder opened.
    for (const std::string& path :
         {std::string("/proc/sys/fs/protected_hardlinks"), std::string("/proc/thread-self/status")})
        EXPECT_TRUE(opened.exactly(path)) << path << " was never opened";
    for (const std::string& folder : {hgsys::semaphoreFolderPath(), hgsys::lockFolderPath()})
        EXPECT_FALSE(opened.exactly(folder)) << folder << " was opened";
    EXPECT_TRUE(opened.any("/proc/thread-self/fd/")) << "no undo opened its file anew";
    EXPECT_TRUE(opened.any("QORA." + serial_)) << "no key file opened";
    EXPECT_TRUE(opened.any("sem.com.qora.lock.")) << "no semaphore's file opened";
    EXPECT_TRUE(opened.any("oxlock.com.qora.lock.")) << "no users' file opened";
    EXPECT_TRUE(opened.any(".oxlock-new.")) << "no file made under a temporary name";
    // Where the program closed its standard streams, each was filled once (the answer channel
    // took the lowest free number above them), and nothing had to be moved above them.
    EXPECT_EQ(opened.standardFilled, opening == Opening::WithoutStandardStreams ? 3 : 0);
    EXPECT_EQ(opened.movedAbove, 0) << "a descriptor of the library's was given at 0, 1 or 2";
}

INSTANTIATE_TEST_SUITE_P(Opening, EveryDescriptorOfTheLibrarys,
                         ::testing::Values(Opening::Usual, Opening::WithoutStandardStreams,
                                           Opening::WithoutNamelessFiles),
                         OpeningName);

}  // namespace
