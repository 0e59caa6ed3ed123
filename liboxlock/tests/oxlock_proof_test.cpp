// The lock held to its rules at the exact instants where they are hard to keep: a holder of
// another kind that ends while the library looks for the proof of its end; a churn of holders
// of every kind; signals that come while a request waits; the single steps of a take and a
// give-back, where a change made in two steps, or a word written wrong, would show; and a leave
// or a join whose users' file changes under it.
#include "OwnMounts.h"
#include "OxLockFixture.h"

#include <oxlock.h>

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

#include <hg/testing/HangGuard.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace oxlock_testing;

// Whether the process's pending signals (its own and its group's) include the signal, as
// /proc shows them; false when unreadable.
bool SignalPending(pid_t pid, int signal) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool pending = false;
    while (std::getline(in, line)) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            pending = pending || (mask >> (signal - 1) & 1) != 0;
        }
    }
    return pending;
}

// Sends the signal to the process while it sleeps in a call that waits for a lock: a debugger's
// attach stops it there (the call goes on when it is let go), and the signal is sent only when
// the stop found it inside such a call, so that the signal comes in the wait and not in a look
// between two waits (nor in a wait for a lock between the process's own threads: a private
// futex, which the C library waits on again after a handler). Then waits until the process took
// the signal (it is no longer pending). False when the process never slept so within the hang
// limit.
bool SignalInWait(pid_t pid, int signal) {
    const auto until = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    while (std::chrono::steady_clock::now() < until) {
        if (!SleepsInLockCall(pid)) {
            usleep(1000);
            continue;
        }
        bool sent = false;
        {
            Stepper stepper(pid);
            if (!stepper.attached())
                return false;
            sent = stepper.stoppedInWait() && !stepper.stoppedOnPrivateFutex() &&
                   kill(pid, signal) == 0;
        }
        if (!sent)
            continue;
        while (SignalPending(pid, signal) && std::chrono::steady_clock::now() < until)
            usleep(1000);
        return !SignalPending(pid, signal);
    }
    return false;
}

std::string Hex(unsigned n) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", n);
    return text;
}

// ---- the proof decided while it stands ----------------------------------------------------

// What the library's request is, as the holder of another kind ends under its look for the
// proof.
enum class Request {
    NotWaiting,    // OXLShortProcLock without waiting
    Waiting,       // OXLShortProcLock waiting
    Leftover,      // turned away by the long lock, which a waiter of the library holds meanwhile
    HolderKilled,  // (control) without waiting, and the holder is killed instead of giving back
    NameMadeAnew,  // without waiting; the holder is killed, and once the lease has ended a
                   // program removes the name (as sem_unlink) and the newcomer makes it anew
};

struct ProofCase {
    bool posixOnly;    // the holder takes the POSIX semaphore alone (else the documented protocol)
    bool holderOther;  // the holder (and the programs after it) are of uid 65534
    Request request;
};

std::string ProofName(const ::testing::TestParamInfo<ProofCase>& info) {
    const ProofCase& c = info.param;
    const char* request = c.request == Request::NotWaiting     ? "NotWaiting"
                          : c.request == Request::Waiting      ? "Waiting"
                          : c.request == Request::Leftover     ? "LeftoverGiveBack"
                          : c.request == Request::HolderKilled ? "HolderKilled"
                                                               : "NameMadeAnew";
    return std::string(c.posixOnly ? "PosixOnly" : "Protocol") +
           (c.holderOther ? "Other" : "Root") + "_" + request;
}

void PrintTo(const ProofCase& c, std::ostream* out) {
    *out << ProofName(::testing::TestParamInfo<ProofCase>(c, 0));
}

class ProvenWhileTheLeaseStands : public OxLock, public ::testing::WithParamInterface<ProofCase> {};

// A program of another kind holds the short lock; the library (root) asks and looks for the
// proof that no living program holds it: a read lease on the semaphore's file, which the kernel
// grants only while nobody has it open for writing. It is stopped at the instant it asks for
// the lease; meanwhile the holder gives the lock back and ends (reaped, its mapping gone), so
// the lease is granted. It is let go until its lease has ended; a newcomer program then takes
// the lock as sem_trywait takes it; the library goes on. What the library read while the lease
// stood (the value the holder posted) says that the lock was free, not that it is: the newcomer
// holds it alone. A request that does not wait is busy; one that waits waits until the
// newcomer gives back; a request that the long lock turned away, which gives the short lock
// back when it proves its holder gone (so that a waiter of the library that holds the long
// lock is woken), gives nothing back: the newcomer's hold is nobody's leftover. Control: a
// holder killed at that instant (no post) is proven gone, and the lock taken over; but when a
// program removes the name after the lease and the newcomer makes a new file there and takes
// it, what was proven is the removed file: the newcomer holds the new one alone.
TEST_P(ProvenWhileTheLeaseStands, ANewcomerAfterTheLeaseIsNeverOverwritten) {
    const ProofCase& c = GetParam();
    if (c.holderOther || c.request == Request::Leftover) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    const uid_t programUser = c.holderOther ? kOtherUser : static_cast<uid_t>(-1);
    const std::string takeShort = "take" + args() + " Short 0",
                      giveShort = "give" + args() + " Short";
    Probe library;
    Peer holder(programUser, c.posixOnly), newcomer(programUser, c.posixOnly),
        third(programUser, c.posixOnly);
    ASSERT_TRUE(AllInitialized({&library, &holder, &newcomer, &third}));
    // The files made by root's library: the waiter of the other user cannot prove a holder gone
    // on them (only root and a file's owner may take a lease).
    ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(library.call("unshort" + args()), "0x0");
    ASSERT_EQ(holder.call("short" + args() + " 0"), "0x0");
    std::unique_ptr<Probe> waiter;
    if (c.request == Request::Leftover) {
        // Holds the long lock while it waits for the short one.
        waiter = std::make_unique<Probe>(kOtherUser);
        ASSERT_EQ(waiter->call("init"), "0x0");
        waiter->send("long" + args());
        ASSERT_TRUE(waiter->waitsForLock());
    }
    const std::string request = "short" + args() + (c.request == Request::Waiting ? " 1" : " 0");
    const auto leaseAsked = [](const Stepper& s, long type) {
        return s.call() == SYS_fcntl && s.argument(1) == F_SETLEASE && s.argument(2) == type;
    };
    const auto until = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    for (;;) {
        Stepper stepper(library.pid());
        ASSERT_TRUE(stepper.attached());
        library.send(request);
        if (!stepper.stepUntil([&] { return stepper.atEntry() && leaseAsked(stepper, F_RDLCK); })) {
            // Over before it asked for a lease: only a request turned away by the long lock,
            // when the waiter held the short lock's holder byte that instant (it takes it each
            // time it looks again). It asks again.
            stepper.detach();
            ASSERT_EQ(library.answer(), kLongBusy);
            ASSERT_EQ(c.request, Request::Leftover);
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            continue;
        }
        // The holder ends: killed where it holds, or after it gave the lock back.
        const bool killedHolding =
            c.request == Request::HolderKilled || c.request == Request::NameMadeAnew;
        if (!killedHolding) {
            ASSERT_EQ(holder.call("unshort" + args()), "0x0");
        }
        holder.kill9();
        ASSERT_TRUE(NobodyWritesBeforeHang(semaphoreFile("Short")));
        if (c.request == Request::HolderKilled) {
            stepper.detach();
            EXPECT_EQ(library.answer(), "0x0");
            EXPECT_EQ(semaphoreHead("Short").value, 0u);
            EXPECT_EQ(third.call(takeShort), kShortBusy);
            EXPECT_EQ(library.call("unshort" + args()), "0x0");
            EXPECT_EQ(third.call(takeShort), "0x0");
            return;
        }
        long granted = 1;
        ASSERT_TRUE(stepper.stepUntil([&] {
            if (stepper.atExit() && leaseAsked(stepper, F_RDLCK))
                granted = stepper.result();
            return stepper.atExit() && leaseAsked(stepper, F_UNLCK);
        }));
        // Granted: nobody had the file open for writing.
        EXPECT_EQ(granted, 0);
        if (c.request == Request::NameMadeAnew) {
            ASSERT_EQ(unlink(semaphoreFile("Short").c_str()), 0);
        }
        ASSERT_EQ(newcomer.call(takeShort), "0x0");
        stepper.detach();
        break;
    }
    switch (c.request) {
        case Request::NotWaiting:
        case Request::NameMadeAnew:
            EXPECT_EQ(library.answer(), kShortBusy) << "a second holder beside the newcomer";
            break;
        case Request::Waiting:
            EXPECT_TRUE(library.waitsForLock()) << "a second holder beside the newcomer";
            break;
        case Request::Leftover:
            EXPECT_EQ(library.answer(), kLongBusy);
            // The waiter of the library was woken by the holder's post, and finds the lock
            // taken.
            EXPECT_TRUE(waiter->waitsForLock()) << "a second holder beside the newcomer";
            break;
        case Request::HolderKilled:
            break;
    }
    // The newcomer holds alone.
    EXPECT_EQ(semaphoreHead("Short").value, 0u);
    EXPECT_EQ(third.call(takeShort), kShortBusy);
    ASSERT_EQ(newcomer.call(giveShort), "0x0");
    if (c.request == Request::Waiting) {
        EXPECT_EQ(library.answer(), "0x0");
        EXPECT_EQ(third.call(takeShort), kShortBusy);
        EXPECT_EQ(library.call("unshort" + args()), "0x0");
    }
    if (c.request == Request::Leftover) {
        EXPECT_EQ(waiter->answer(), "0x0");
        EXPECT_EQ(third.call(takeShort), kShortBusy);
        EXPECT_EQ(waiter->call("unlong" + args()), "0x0");
    }
    EXPECT_EQ(third.call(takeShort), "0x0");
    EXPECT_EQ(library.call("short" + args() + " 0"), kShortBusy);
}

std::vector<ProofCase> EveryProofCase() {
    std::vector<ProofCase> cases;
    for (const bool posixOnly : {true, false})
        for (const bool holderOther : {false, true})
            for (const Request request : {Request::NotWaiting, Request::Waiting, Request::Leftover,
                                          Request::HolderKilled, Request::NameMadeAnew})
                cases.push_back({posixOnly, holderOther, request});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Holder, ProvenWhileTheLeaseStands, ::testing::ValuesIn(EveryProofCase()),
                         ProofName);

// Cases that count the calls of a program's handlers run in the first lane alone: under
// ThreadSanitizer a handler runs only when its thread next leaves the kernel, and signals that
// came meanwhile are counted once.
using OxLockSignals = OxLock;

// Sends the library's request and holds it at the instant its read lease on the semaphore's file
// is granted, until another program's request waits in its open of the file for the lease's
// end (the kernel has told the library of a break); then lets the library go on.
::testing::AssertionResult OpenedUnderTheLease(Probe& library, const std::string& request,
                                               Probe& opener, const std::string& open) {
    Stepper stepper(library.pid());
    if (!stepper.attached())
        return ::testing::AssertionFailure() << "not attached";
    library.send(request);
    if (!stepper.stepUntil([&] {
            return stepper.atExitOf(SYS_fcntl) && stepper.argument(1) == F_SETLEASE &&
                   stepper.argument(2) == F_RDLCK && stepper.result() == 0;
        }))
        return ::testing::AssertionFailure() << "no lease granted";
    opener.send(open);
    if (!hg::testing::TrueBeforeHang([&] { return SleepsInOpen(opener.pid()); }))
        return ::testing::AssertionFailure() << "the open never waited for the lease";
    return ::testing::AssertionSuccess();
}

// The library's request proves a killed holder of another kind gone by a lease and takes the lock
// over; when asked, another program's open for its take breaks the lease while it stands (and is
// told busy).
::testing::AssertionResult TakenOverOnTheLease(Probe& library, Probe& opener, bool broken,
                                               const std::string& args) {
    const std::string request = "short" + args + " 0";
    if (!broken) {
        const std::string answer = AnswerOnceProven(library, request);
        return answer == "0x0" ? ::testing::AssertionSuccess()
                               : ::testing::AssertionFailure() << "answered " << answer;
    }
    const ::testing::AssertionResult opened =
        OpenedUnderTheLease(library, request, opener, "take" + args + " Short 0");
    if (!opened)
        return opened;
    const std::string answer = library.answer(), opens = opener.answer();
    if (answer != "0x0" || opens != kShortBusy)
        return ::testing::AssertionFailure() << "answered " << answer << ", the opener " << opens;
    return ::testing::AssertionSuccess();
}

// A program of the library's users that handles SIGURG itself: a break of the library's lease
// (a program opens the semaphore's file for writing while the proof's lease stands) calls no
// handler of the program's. The holder of another kind is killed, so that the lease is granted;
// the library is stopped with its lease granted while another program's open waits for it.
TEST_F(OxLockSignals, ALeaseBreakCallsNoHandlerOfTheProgram) {
    Probe library;
    Peer holder(static_cast<uid_t>(-1), true), opener(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&library, &holder, &opener}));
    ASSERT_EQ(library.call("handler " + std::to_string(SIGURG) + " 1"), "0x0");
    ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(library.call("unshort" + args()), "0x0");
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    holder.kill9();
    ASSERT_TRUE(NobodyWritesBeforeHang(semaphoreFile("Short")));
    ASSERT_TRUE(OpenedUnderTheLease(library, "short" + args() + " 0", opener,
                                    "take" + args() + " Short 0"));
    // Proven gone (the bytes read under the lease): taken over.
    EXPECT_EQ(library.answer(), "0x0");
    EXPECT_EQ(opener.answer(), kShortBusy);
    EXPECT_EQ(library.call("handled"), "0x0");
    EXPECT_EQ(library.call("unshort" + args()), "0x0");
}

// How the program's own SIGURG stands to the request's lease.
struct OwnSignalCase {
    const char* name;
    bool pendingBefore;  // the program blocked SIGURG and sent it to itself before the request
    bool leaseBroken;    // another program's open breaks the lease while it stands
    bool withoutProc = false;  // the program has no /proc: the thread's own pending signals
                               // cannot be told from the process's there
};

// A probe with no /proc of its own where the case says so.
Probe::Prepare ProcFor(bool withoutProc) {
    return withoutProc ? Probe::Prepare(HideProc) : Probe::Prepare();
}

void PrintTo(const OwnSignalCase& c, std::ostream* out) {
    *out << c.name;
}

class TheProgramsOwnSigurg : public OxLock, public ::testing::WithParamInterface<OwnSignalCase> {};

// The lease holds SIGURG back on the thread while it stands and takes a break's signal back at
// its end; a SIGURG of the program's is the program's. A request of a program that handles
// SIGURG itself takes a lease (it proves a killed holder of another kind gone, and takes the
// lock over), broken or not by another program's open. Whatever the program had sent itself
// before, blocked, is still pending after the request (taken back by mistake, it would be lost)
// and runs its handler once it is unblocked: once, for no break's signal is left beside it. And
// the thread's mask is the program's again: its own SIGURG reaches its handler at once. Without
// /proc the same holds: a break that began shows in the lease (F_GETLEASE) before its end.
TEST_P(TheProgramsOwnSigurg, IsKeptAndTheMaskRestored) {
    const OwnSignalCase& c = GetParam();
    const std::string urg = " " + std::to_string(SIGURG);
    Probe library(static_cast<uid_t>(-1), ProcFor(c.withoutProc));
    Peer holder(static_cast<uid_t>(-1), true), opener(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&library, &holder, &opener}));
    ASSERT_EQ(library.call("handler" + urg + " 1"), "0x0");
    ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(library.call("unshort" + args()), "0x0");
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    holder.kill9();
    ASSERT_TRUE(NobodyWritesBeforeHang(semaphoreFile("Short")));
    if (c.pendingBefore) {
        ASSERT_EQ(library.call("block" + urg), "0x0");
        ASSERT_EQ(library.call("raise" + urg), "0x0");
        ASSERT_EQ(library.call("pending" + urg), "0x1");
    }
    ASSERT_TRUE(TakenOverOnTheLease(library, opener, c.leaseBroken, args()));
    EXPECT_EQ(library.call("handled"), "0x0");
    if (c.pendingBefore) {
        EXPECT_EQ(library.call("pending" + urg), "0x1") << "the program's own signal was taken";
        EXPECT_EQ(library.call("unblock" + urg), "0x0");
        EXPECT_EQ(library.call("handled"), "0x1");
    }
    const unsigned handled =
        static_cast<unsigned>(std::strtoul(library.call("handled").c_str(), nullptr, 16));
    EXPECT_EQ(library.call("raise" + urg), "0x0");
    EXPECT_EQ(library.call("handled"), Hex(handled + 1)) << "the thread's mask was not restored";
    EXPECT_EQ(library.call("pending" + urg), "0x0");
    EXPECT_EQ(library.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(
    Lease, TheProgramsOwnSigurg,
    ::testing::Values(OwnSignalCase{"NonePending", false, false},
                      OwnSignalCase{"PendingAtTheEnd", true, false},
                      OwnSignalCase{"PendingBesideABreak", true, true},
                      OwnSignalCase{"BreakWithoutProc", false, true, true},
                      OwnSignalCase{"PendingAtTheEndWithoutProc", true, false, true},
                      OwnSignalCase{"PendingBesideABreakWithoutProc", true, true, true}),
    [](const ::testing::TestParamInfo<OwnSignalCase>& info) {
        return std::string(info.param.name);
    });

// Whether the thread's status shows the signal in the field: "SigPnd" (pending for the thread
// itself), "ShdPnd" (pending for the process), "SigBlk" (blocked in the thread).
bool StatusShows(pid_t pid, pid_t thread, const std::string& field, int signal) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return ((std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signal - 1)) & 1) != 0;
    ADD_FAILURE() << "no " << field << " for thread " << thread;
    return false;
}

// Where the program's own SIGURG was sent, and whether another program's open breaks the lease.
struct SignalThreadCase {
    const char* name;
    bool toTheThread;  // to the thread that makes the request (else to the process)
    bool leaseBroken;
    bool ownLease = false;     // the signal of a break of a lease of the program's own
    bool withoutProc = false;  // the program has no /proc
};

void PrintTo(const SignalThreadCase& c, std::ostream* out) {
    *out << c.name;
}

class ASigurgOfAProgramWithASignalThread
    : public OxLock,
      public ::testing::WithParamInterface<SignalThreadCase> {};

// A program takes its signals in a signal thread: SIGURG blocked in every thread and taken there
// by sigtimedwait. A SIGURG was sent to the process, or to the thread that then asks for the
// lock and proves a killed holder of another kind gone by a lease (broken or not by another
// program's open). After the request the process's signal is still the process's, and the signal
// thread takes it; the thread's is still that thread's, and the signal thread finds none: also
// the signal of a break of a lease of the program's own. Only the library's lease's own break is
// taken back, also without /proc.
TEST_P(ASigurgOfAProgramWithASignalThread, StaysWhereItWasSent) {
    const SignalThreadCase& c = GetParam();
    const std::string urg = " " + std::to_string(SIGURG);
    Probe library(Probe::WithSide{}, static_cast<uid_t>(-1), ProcFor(c.withoutProc));
    Peer holder(static_cast<uid_t>(-1), true), opener(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&library, &holder, &opener}));
    const pid_t pid = library.pid();
    ASSERT_EQ(library.call("block" + urg), "0x0");
    ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(library.call("unshort" + args()), "0x0");
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    holder.kill9();
    ASSERT_TRUE(NobodyWritesBeforeHang(semaphoreFile("Short")));
    if (c.ownLease) {
        const fs::path leased = root_ / "leased";
        std::ofstream(leased) << "the program's";
        ASSERT_EQ(library.call("own-lease " + leased.string()), "0x0");
        errno = 0;
        EXPECT_EQ(open(leased.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
        ASSERT_EQ(errno, EWOULDBLOCK) << "the program's lease was not broken";
    } else if (c.toTheThread) {
        ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGURG), 0);
    } else {
        ASSERT_EQ(kill(pid, SIGURG), 0);
    }
    ASSERT_TRUE(StatusShows(pid, pid, c.toTheThread ? "SigPnd" : "ShdPnd", SIGURG));
    ASSERT_TRUE(TakenOverOnTheLease(library, opener, c.leaseBroken, args()));
    EXPECT_EQ(StatusShows(pid, pid, "SigPnd", SIGURG), c.toTheThread);
    EXPECT_EQ(StatusShows(pid, pid, "ShdPnd", SIGURG), !c.toTheThread);
    EXPECT_EQ(library.side("sigwait" + urg), c.toTheThread ? "0x0" : "0x1");
    EXPECT_EQ(library.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(
    Lease, ASigurgOfAProgramWithASignalThread,
    ::testing::Values(
        SignalThreadCase{"ToTheProcess", false, false},
        SignalThreadCase{"ToTheThread", true, false},
        SignalThreadCase{"ToTheProcessBesideABreak", false, true},
        SignalThreadCase{"ToTheThreadBesideABreak", true, true},
        SignalThreadCase{"BreakOfTheProgramsOwnLease", true, false, true},
        SignalThreadCase{"ToTheProcessBesideABreakWithoutProc", false, true, false, true},
        SignalThreadCase{"ToTheThreadBesideABreakWithoutProc", true, true, false, true}),
    [](const ::testing::TestParamInfo<SignalThreadCase>& info) {
        return std::string(info.param.name);
    });

// A request whose proof's lease is refused (the holder of another kind lives: it has the file
// mapped for writing) leaves the thread's mask as it was: SIGURG not blocked.
TEST_F(OxLockSignals, ARefusedLeaseLeavesTheMaskAsItWas) {
    Probe library;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&library, &holder}));
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const pid_t pid = library.pid();
    ASSERT_FALSE(StatusShows(pid, pid, "SigBlk", SIGURG));
    {
        Stepper stepper(pid);
        ASSERT_TRUE(stepper.attached());
        library.send("short" + args() + " 0");
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atExitOf(SYS_fcntl) && stepper.argument(1) == F_SETLEASE &&
                   stepper.argument(2) == F_RDLCK;
        }));
        EXPECT_EQ(stepper.result(), -EAGAIN) << "the lease was not refused";
    }
    EXPECT_EQ(library.answer(), kShortBusy);
    EXPECT_FALSE(StatusShows(pid, pid, "SigBlk", SIGURG)) << "SIGURG stays blocked";
}

// ---- a churn of holders of every kind ---------------------------------------------------------

class ChurnBesideAProgram : public OxLock, public ::testing::WithParamInterface<bool> {};

// Users of the library (root's without waiting and waiting, one of the other user waiting) take
// and give back the short lock beside a program that, round after round, opens the semaphore,
// takes it, holds it briefly, gives it back and closes it (on the POSIX semaphore alone, or the
// System V set first as the documented protocol does). Every holder counts itself in a count
// of the test's own while it holds: none ever finds another there. Each user runs its takes in
// commands of a few hundred, so that a hang is told by a command that never answers, however
// long the whole churn takes on a busy machine.
TEST_P(ChurnBesideAProgram, NeverTwoHolders) {
    const bool posixOnly = GetParam();
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    constexpr long kTakesACommand = 340;
    constexpr int kCommands = 10;
    const fs::path count = root_ / "holders";
    {
        std::ofstream out(count);
        out << std::string(4096, '\0');
    }
    ASSERT_EQ(chmod(count.c_str(), 0666), 0);
    Peer program(static_cast<uid_t>(-1), posixOnly);
    Probe notWaiting, waiting, otherWaiting(kOtherUser);
    ASSERT_TRUE(AllInitialized({&program, &notWaiting, &waiting, &otherWaiting}));
    program.send("churn" + args() + " Short " + count.string());
    struct User {
        Probe* probe;
        std::string command;
        int left = kCommands;
        long takes = 0, failures = 0, overlaps = 0;
    };
    const std::string rounds = " " + std::to_string(kTakesACommand) + " " + count.string();
    User users[] = {{&notWaiting, "churn" + args() + " 0" + rounds},
                    {&waiting, "churn" + args() + " 1" + rounds},
                    {&otherWaiting, "churn" + args() + " 1" + rounds}};
    for (User& user : users) {
        user.probe->send(user.command);
        --user.left;
    }
    auto answered = std::chrono::steady_clock::now();
    for (int running = 3; running > 0;) {
        bool any = false;
        for (User& user : users) {
            if (user.left < 0 || !user.probe->answered())
                continue;
            // Takes, busy answers, failures, second holders.
            const std::string answer = user.probe->answer();
            const std::vector<long> n = Numbers(answer);
            ASSERT_EQ(n.size(), 4u) << answer;
            user.takes += n[0];
            user.failures += n[2];
            user.overlaps += n[3];
            if (user.left-- > 0)
                user.probe->send(user.command);
            else
                --running;
            any = true;
        }
        if (any) {
            answered = std::chrono::steady_clock::now();
            continue;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - answered, hg::testing::kHangLimit)
            << "a user of the library hung in its churn";
        usleep(1000);
    }
    long takes = 0;
    for (const User& user : users) {
        SCOPED_TRACE(user.command);
        // Taken as often as asked, nothing failed, and never a second holder.
        EXPECT_EQ(user.takes, kTakesACommand * kCommands);
        EXPECT_EQ(user.failures, 0);
        EXPECT_EQ(user.overlaps, 0) << "second holders";
        takes += user.takes;
    }
    EXPECT_GE(takes, 10000);
    {
        // The program's rounds end.
        const int fd = open(count.c_str(), O_WRONLY | O_CLOEXEC);
        const uint32_t stop = 1;
        ASSERT_EQ(pwrite(fd, &stop, sizeof stop, 4), static_cast<ssize_t>(sizeof stop));
        close(fd);
    }
    // Rounds, second holders.
    const std::string answer = program.answer();
    SCOPED_TRACE(answer);
    const std::vector<long> n = Numbers(answer);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_GT(n[0], 0);
    EXPECT_EQ(n[1], 0) << "second holders";
}

INSTANTIATE_TEST_SUITE_P(Program, ChurnBesideAProgram, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "PosixOnly" : "Protocol");
                         });

// ---- signals that come while a request waits --------------------------------------------------

// Which handlers the waiting program has, and when.
enum class Handlers {
    Restarting,       // SIGUSR1's, installed with SA_RESTART before the wait: 20 signals
    Ending,           // SIGUSR1's, installed without SA_RESTART before the wait
    SetgidBeside,     // SIGUSR2's without SA_RESTART, never sent; another thread calls setgid
                      // during the wait (the C library runs a handler of its own, which restarts
                      // calls, on every thread)
    RestartingLater,  // SIGUSR2's without SA_RESTART before the wait, never sent; SIGUSR1's
                      // installed with SA_RESTART during the wait, then its signal
    EndingLater,      // SIGUSR1's with SA_RESTART before the wait, changed to one without it
                      // during the wait, then its signal
};

struct SignalCase {
    const char* request;  // "order", "short" (waiting) or "long" (which waits for the short lock)
    bool programHolds;    // the holder is a program of the documented protocol (else the library)
    Handlers handlers;
};

std::string SignalName(const ::testing::TestParamInfo<SignalCase>& info) {
    const SignalCase& c = info.param;
    std::string request = c.request;
    request[0] = static_cast<char>(request[0] - 'a' + 'A');
    const char* handlers = c.handlers == Handlers::Restarting        ? "_Restart"
                           : c.handlers == Handlers::Ending          ? "_NoRestart"
                           : c.handlers == Handlers::SetgidBeside    ? "_SetgidBesideNoRestart"
                           : c.handlers == Handlers::RestartingLater ? "_RestartInstalledDuring"
                                                                     : "_NoRestartChangedDuring";
    return request + (c.programHolds ? "_ProgramHolds" : "_LibraryHolds") + handlers;
}

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << SignalName(::testing::TestParamInfo<SignalCase>(c, 0));
}

class SignalDuringAWait : public OxLock, public ::testing::WithParamInterface<SignalCase> {};

// A request that waits while another holds (the library's user, which keeps it off the users'
// file's turn byte; or a program, which keeps it asleep on the semaphore). A handler that
// restarts calls leaves it waiting, as it leaves sem_wait waiting, whichever it is and whenever
// it was installed: the program's (20 signals, each sent while it sleeps in its wait), the C
// library's own (another thread's setgid), one installed during the wait. It then takes the lock
// when the holder gives back. A handler that does not restart calls when its signal comes (also
// one changed so during the wait) ends the wait at the first signal with a failure, as it ends
// sem_wait: nothing is held (another takes the lock at once once the holder gave it back), and
// the semaphore's count of sleeping waiters is what it was before the wait.
TEST_P(SignalDuringAWait, ARestartedHandlerLeavesItWaitingAnotherEndsIt) {
    const SignalCase& c = GetParam();
    const bool order = std::string(c.request) == "order";
    const std::string kind = order ? "Order" : "Short";
    const std::string request = order                               ? "order" + args()
                                : std::string(c.request) == "short" ? "short" + args() + " 1"
                                                                    : "long" + args();
    const std::string unlock = order                               ? "unorder" + args()
                               : std::string(c.request) == "short" ? "unshort" + args()
                                                                   : "unlong" + args();
    Probe waiter(Probe::WithSide{}), libraryHolder;
    Peer programHolder(static_cast<uid_t>(-1), false), checker(static_cast<uid_t>(-1), false);
    ASSERT_TRUE(AllInitialized({&waiter, &libraryHolder, &programHolder, &checker}));
    const std::string usr1 = std::to_string(SIGUSR1), usr2 = std::to_string(SIGUSR2);
    const bool ends = c.handlers == Handlers::Ending || c.handlers == Handlers::EndingLater;
    switch (c.handlers) {
        case Handlers::Restarting:
        case Handlers::EndingLater:
            ASSERT_EQ(waiter.call("handler " + usr1 + " 1"), "0x0");
            break;
        case Handlers::Ending:
            ASSERT_EQ(waiter.call("handler " + usr1 + " 0"), "0x0");
            break;
        case Handlers::SetgidBeside:
        case Handlers::RestartingLater:
            ASSERT_EQ(waiter.call("handler " + usr2 + " 0"), "0x0");
            break;
    }
    // Both semaphores' files there before anyone holds.
    ASSERT_EQ(waiter.call(request), "0x0");
    ASSERT_EQ(waiter.call(unlock), "0x0");
    Probe& holder = c.programHolds ? static_cast<Probe&>(programHolder) : libraryHolder;
    const std::string hold = c.programHolds ? "take" + args() + " " + kind + " 0"
                             : order        ? "order" + args()
                                            : "short" + args() + " 0";
    const std::string giveBack = c.programHolds ? "give" + args() + " " + kind
                                 : order        ? "unorder" + args()
                                                : "unshort" + args();
    ASSERT_EQ(holder.call(hold), "0x0");
    const Head before = semaphoreHead(kind);
    ASSERT_TRUE(before.read);
    waiter.send(request);
    ASSERT_TRUE(waiter.waitsForLock());
    int sent = 0;
    switch (c.handlers) {
        case Handlers::Restarting:
            for (; sent < 20; ++sent) {
                SCOPED_TRACE(sent);
                ASSERT_TRUE(SignalInWait(waiter.pid(), SIGUSR1));
                ASSERT_TRUE(waiter.waitsForLock()) << waiter.answer();
            }
            break;
        case Handlers::SetgidBeside:
            // Answered once every thread of the process ran the C library's handler.
            for (int n = 0; n < 5; ++n) {
                ASSERT_EQ(waiter.side("setgid"), "0x0");
                ASSERT_TRUE(waiter.waitsForLock()) << waiter.answer();
            }
            break;
        case Handlers::RestartingLater:
        case Handlers::EndingLater:
            ASSERT_EQ(waiter.side("handler " + usr1 + (ends ? " 0" : " 1")), "0x0");
            [[fallthrough]];
        case Handlers::Ending:
            ASSERT_TRUE(SignalInWait(waiter.pid(), SIGUSR1));
            ++sent;
            break;
    }
    if (!ends) {
        ASSERT_TRUE(waiter.waitsForLock()) << waiter.answer();
        ASSERT_EQ(holder.call(giveBack), "0x0");
        EXPECT_EQ(waiter.answer(), "0x0");
        EXPECT_EQ(checker.call("take" + args() + " " + kind + " 0"), kShortBusy);
        EXPECT_EQ(waiter.call("handled"), Hex(static_cast<unsigned>(sent)));
        EXPECT_EQ(waiter.call(unlock), "0x0");
        return;
    }
    EXPECT_EQ(waiter.answer(), kFailed);
    EXPECT_EQ(waiter.call("handled"), Hex(1));
    EXPECT_EQ(semaphoreHead(kind).waiters, before.waiters);
    // Nothing held: once the holder gave back, another takes each lock the request took.
    ASSERT_EQ(holder.call(giveBack), "0x0");
    EXPECT_EQ(checker.call("take" + args() + " " + kind + " 0"), "0x0");
    if (!order) {
        EXPECT_EQ(checker.call("take" + args() + " Long 0"), "0x0");
    }
    EXPECT_EQ(waiter.call(unlock), kFailed);
}

std::vector<SignalCase> EverySignalCase() {
    std::vector<SignalCase> cases;
    for (const char* request : {"order", "short", "long"})
        for (const bool programHolds : {false, true})
            for (const Handlers handlers :
                 {Handlers::Restarting, Handlers::Ending, Handlers::SetgidBeside,
                  Handlers::RestartingLater, Handlers::EndingLater})
                cases.push_back({request, programHolds, handlers});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Request, SignalDuringAWait, ::testing::ValuesIn(EverySignalCase()),
                         SignalName);

// Handlers of both kinds in one program: each that restarts calls runs and leaves the request
// waiting; the one that does not restart calls ends the wait, as it ends sem_wait.
TEST_F(OxLockSignals, OfHandlersOfBothKindsOnlyOneThatDoesNotRestartEndsAWait) {
    Probe waiter;
    Peer holder(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&waiter, &holder}));
    ASSERT_EQ(waiter.call("handler " + std::to_string(SIGUSR1) + " 1"), "0x0");
    ASSERT_EQ(waiter.call("handler " + std::to_string(SIGUSR2) + " 0"), "0x0");
    ASSERT_EQ(waiter.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(waiter.call("unshort" + args()), "0x0");
    ASSERT_EQ(holder.call("take" + args() + " Short 0"), "0x0");
    const Head before = semaphoreHead("Short");
    ASSERT_TRUE(before.read);
    waiter.send("short" + args() + " 1");
    ASSERT_TRUE(waiter.waitsForLock());
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(SignalInWait(waiter.pid(), SIGUSR1));
        ASSERT_TRUE(waiter.waitsForLock()) << waiter.answer();
    }
    ASSERT_TRUE(SignalInWait(waiter.pid(), SIGUSR2));
    EXPECT_EQ(waiter.answer(), kFailed);
    EXPECT_EQ(waiter.call("handled"), Hex(21));
    EXPECT_EQ(semaphoreHead("Short").waiters, before.waiters);
    ASSERT_EQ(holder.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(waiter.call("short" + args() + " 0"), "0x0");
}

// ---- the steps of a take and a give-back ------------------------------------------------------

using OxLockSteps = OxLock;

// The first 16 bytes of the semaphores' files, read through read-only mappings of the test's
// own (no system call: they are read at every instruction of the library).
class SemaphoreBytes {
public:
    explicit SemaphoreBytes(const std::vector<fs::path>& files) {
        for (const fs::path& file : files) {
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            void* at = fd < 0 ? MAP_FAILED : mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
            if (fd >= 0)
                close(fd);
            if (at != MAP_FAILED)
                pages_.push_back(static_cast<const uint32_t*>(at));
        }
        usable_ = pages_.size() == files.size();
    }
    ~SemaphoreBytes() {
        for (const uint32_t* page : pages_)
            munmap(const_cast<uint32_t*>(page), 4096);
    }
    bool usable() const { return usable_; }
    // Every file's value, waiters, shared word and mark, side by side.
    std::vector<uint32_t> now() const {
        std::vector<uint32_t> words;
        for (const uint32_t* page : pages_)
            for (int n = 0; n < 4; ++n)
                words.push_back(__atomic_load_n(page + n, __ATOMIC_SEQ_CST));
        return words;
    }
    // Whether some semaphore shows a value above 0 together with a mark.
    static bool markedAndFree(const std::vector<uint32_t>& words) {
        for (size_t n = 0; n + 3 < words.size(); n += 4)
            if (words[n] > 0 && words[n + 3] != 0)
                return true;
        return false;
    }

private:
    std::vector<const uint32_t*> pages_;
    bool usable_ = false;
};

// The take sets the library's mark and takes the value in one step, and the give-back clears
// the mark and gives the value in one step: no instant shows a value above 0 with a mark (which
// another user of the library would read as a holder of its own that died, and give the lock
// away under a living holder), nor a mark set before the value is taken. The library's take
// and give-back of the short lock (and of the long lock, which a short procedure takes and
// gives back on its way) are run twice each: first from system call to system call, which
// tells between which two calls the semaphores' bytes change; then again, run instruction by
// instruction between those two calls, with both semaphores' bytes read at every instruction
// (and at every system call's entry and exit throughout). Stepping whole commands instruction
// by instruction would take some 170,000 steps under the sanitizers.
TEST_F(OxLockSteps, TheValueAndTheMarkChangeInOneStep) {
    Probe library;
    ASSERT_EQ(library.call("init"), "0x0");
    ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(library.call("unshort" + args()), "0x0");
    const SemaphoreBytes bytes({semaphoreFile("Short"), semaphoreFile("Long")});
    ASSERT_TRUE(bytes.usable());
    // A request looks over the folders for what killed makers left, 64 names a request, until it
    // has seen them whole: that look is over before the commands are stepped through, so that each
    // of them makes the same calls every time (the folders hold other tests' files too).
    std::error_code ec;
    const long names =
        std::max(std::distance(fs::directory_iterator(semaphoreFile("Short").parent_path(), ec), {}),
                 std::distance(fs::directory_iterator(root_ / "var/lock/QORA", ec), {})) +
        2;
    for (long round = 0; round <= names / 64 + 1; ++round) {
        ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
        ASSERT_EQ(library.call("unshort" + args()), "0x0");
    }
    // A system call's exit: the call and how many of its kind came before it in the command.
    using Exit = std::pair<long, int>;
    const std::string take = "short" + args() + " 0", giveBack = "unshort" + args();
    std::vector<Exit> windows[2];  // of the take, of the give-back
    // First the calls after which the bytes change before the next call.
    for (const int n : {0, 1}) {
        SCOPED_TRACE(n == 0 ? "take, by system calls" : "give-back, by system calls");
        Stepper stepper(library.pid());
        ASSERT_TRUE(stepper.attached());
        library.send(n == 0 ? take : giveBack);
        std::map<long, int> seen;
        Exit last{-1, 0};
        std::vector<uint32_t> before = bytes.now();
        long marked = 0;
        while (stepper.step() && !stepper.atAnswer()) {
            const std::vector<uint32_t> now = bytes.now();
            marked += SemaphoreBytes::markedAndFree(now) ? 1 : 0;
            if (stepper.atEntry() && now != before)
                windows[n].push_back(last);
            if (stepper.atExit())
                last = {stepper.call(), seen[stepper.call()]++};
            before = now;
        }
        EXPECT_EQ(marked, 0);
        stepper.detach();
        ASSERT_EQ(library.answer(), "0x0");
        EXPECT_FALSE(windows[n].empty());
    }
    // Then instruction by instruction between those calls. Should a command make other calls
    // this time (so that a change comes between two calls not stepped through), it is run
    // again.
    for (const int n : {0, 1}) {
        SCOPED_TRACE(n == 0 ? "take, by instructions" : "give-back, by instructions");
        bool whole = false;
        for (int attempt = 0; attempt < 8 && !whole; ++attempt) {
            if (attempt > 0) {
                // Back to the state before the command.
                ASSERT_EQ(library.call(n == 0 ? giveBack : take), "0x0");
            }
            Stepper stepper(library.pid());
            ASSERT_TRUE(stepper.attached());
            library.send(n == 0 ? take : giveBack);
            std::map<long, int> seen;
            std::vector<uint32_t> before = bytes.now();
            long marked = 0, instructions = 0, changes = 0, unstepped = 0;
            bool stepping = false;
            for (;;) {
                if (stepping) {
                    ASSERT_TRUE(stepper.singleStep());
                    ++instructions;
                    long call = -1;
                    stepping = !stepper.beforeSystemCall(&call);
                } else if (!stepper.step() || stepper.atAnswer()) {
                    break;
                }
                const std::vector<uint32_t> now = bytes.now();
                marked += SemaphoreBytes::markedAndFree(now) ? 1 : 0;
                if (now != before) {
                    if (stepper.atEntry() || stepper.atExit())
                        unstepped += stepper.atEntry() ? 1 : 0;
                    else
                        ++changes;
                }
                if (stepper.atExit()) {
                    const Exit exit{stepper.call(), seen[stepper.call()]++};
                    stepping =
                        std::find(windows[n].begin(), windows[n].end(), exit) != windows[n].end();
                }
                before = now;
            }
            EXPECT_EQ(marked, 0) << "instants that showed a value above 0 with a mark, of "
                                 << instructions << " instructions stepped";
            stepper.detach();
            ASSERT_EQ(library.answer(), "0x0");
            whole = changes > 0 && unstepped == 0;
        }
        EXPECT_TRUE(whole) << "the bytes never changed between two calls stepped through";
    }
}

// A take that never waited takes nobody off the count of sleeping waiters: a program asleep in
// sem_wait is counted there until it takes the lock. The program is stopped (SIGSTOP: its wait
// ends, and it is still counted); the library's holder gives back (its wake finds nobody
// asleep) and another user of the library takes without waiting; the program goes on and
// sleeps again. The give-back of that user must wake it, and the count must show it.
TEST_F(OxLockSteps, ATakeThatNeverWaitedLeavesTheSleepersCounted) {
    Probe holder, other;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&holder, &other, &program}));
    ASSERT_EQ(holder.call("short" + args() + " 0"), "0x0");
    program.send("take" + args() + " Short 1");
    ASSERT_TRUE(program.waitsForLock());
    ASSERT_EQ(semaphoreHead("Short").waiters, 1u);
    ASSERT_EQ(kill(program.pid(), SIGSTOP), 0);
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] { return ProcessState(program.pid()) == 'T'; }));
    ASSERT_EQ(holder.call("unshort" + args()), "0x0");
    ASSERT_EQ(other.call("short" + args() + " 0"), "0x0");
    // Still counted: otherwise no give-back would wake it.
    ASSERT_EQ(semaphoreHead("Short").waiters, 1u);
    ASSERT_EQ(kill(program.pid(), SIGCONT), 0);
    ASSERT_TRUE(program.waitsForLock());
    ASSERT_EQ(other.call("unshort" + args()), "0x0");
    EXPECT_EQ(program.answer(), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(program.call("give" + args() + " Short"), "0x0");
}

// The word that makes the C library's futex calls shared between processes (bytes 8-11) is
// what sem_init writes for a process-shared semaphore from the instant a semaphore's file is
// in place (a program may sem_wait on it at once: a private word would put its sleep where no
// post of another process wakes it), and from the instant a file cut short under a holder is
// whole again. The library is stopped after each link or rename it makes until both files are
// in place, and after each call of its give-back of a cut file until the file is whole.
TEST_F(OxLockSteps, TheSharedWordIsRightFromTheFirstInstant) {
    Probe library;
    ASSERT_EQ(library.call("init"), "0x0");
    {
        Stepper stepper(library.pid());
        ASSERT_TRUE(stepper.attached());
        library.send("short" + args() + " 0");
        bool seen[2] = {false, false};
        while (stepper.step() && !stepper.atAnswer()) {
            const long call = stepper.call();
            if (!stepper.atExit() ||
                (call != SYS_link && call != SYS_linkat && call != SYS_rename &&
                 call != SYS_renameat && call != SYS_renameat2))
                continue;
            for (const int n : {0, 1}) {
                const Head head = semaphoreHead(n == 0 ? "Long" : "Short");
                if (seen[n] || head.size < 0)
                    continue;
                seen[n] = true;
                EXPECT_EQ(head.size, hgsys::kSemaphoreSize) << n;
                EXPECT_EQ(head.shared, SharedWord()) << (n == 0 ? "Long" : "Short");
            }
        }
        EXPECT_TRUE(seen[0] && seen[1]);
    }
    ASSERT_EQ(library.answer(), "0x0");
    for (const off_t size : {off_t{0}, off_t{8}, off_t{16}}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(truncate(semaphoreFile("Short").c_str(), size), 0);
        {
            Stepper stepper(library.pid());
            ASSERT_TRUE(stepper.attached());
            library.send("unshort" + args());
            bool whole = false;
            while (!whole && stepper.step() && !stepper.atAnswer()) {
                if (!stepper.atExit())
                    continue;
                const Head head = semaphoreHead("Short");
                whole = head.size == hgsys::kSemaphoreSize;
                if (whole) {
                    EXPECT_EQ(head.shared, SharedWord());
                }
            }
            EXPECT_TRUE(whole);
        }
        ASSERT_EQ(library.answer(), "0x0");
        EXPECT_EQ(semaphoreHead("Short").value, 1u);
        ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
    }
}

// A key file made by a program of the documented protocol between the library's look for it
// (missing) and its own making of it is that program's, and its System V set is this lock's:
// the library joins it and counts itself (the library makes the file only where none is, so
// that it alone tells a key file it made from one found). Stopped after its open found the file
// missing (or, where it makes it at once, before that open), the program makes the key file and
// the set and counts itself; the library goes on.
TEST_F(OxLockSteps, AKeyFileMadeMeanwhileIsJoined) {
    Probe library;
    Peer program(static_cast<uid_t>(-1), false);
    ASSERT_EQ(library.call("init"), "0x0");
    ASSERT_EQ(program.call("init"), "0x0");
    const fs::path key = keyFile("Order");
    {
        Stepper stepper(library.pid());
        ASSERT_TRUE(stepper.attached());
        library.send("order" + args());
        const bool found = stepper.stepUntil([&] {
            const long call = stepper.call();
            if (call != SYS_open && call != SYS_openat)
                return false;
            const int path = call == SYS_openat ? 1 : 0;
            const std::string name = stepper.text(stepper.argument(path));
            if (name != key.string() && name != key.filename().string())
                return false;
            const long flags = stepper.argument(path + 1);
            return (stepper.atExit() && stepper.result() == -ENOENT) ||
                   (stepper.atEntry() && (flags & O_CREAT) != 0);
        });
        ASSERT_TRUE(found) << "the library never looked for the missing key file";
        ASSERT_FALSE(fs::exists(key));
        ASSERT_EQ(program.call("order" + args()), "0x0");
        ASSERT_EQ(program.call("unorder" + args()), "0x0");
        ASSERT_EQ(fileText(key), "1");
    }
    EXPECT_EQ(library.answer(), "0x0");
    EXPECT_EQ(fileText(key), "2");
    const int set = semget(ftok(key.c_str(), 0), 1, 0);
    ASSERT_NE(set, -1);
    EXPECT_EQ(semctl(set, 0, GETVAL), 0);
    EXPECT_EQ(library.call("unorder" + args()), "0x0");
    EXPECT_EQ(semctl(set, 0, GETVAL), 1);
}

// ---- the leave and the making of the files --------------------------------------------------

// The inode of the file at the path that the process has mapped, as /proc shows its mappings; 0
// when it has none of that path (a file whose name went away shows as "(deleted)").
ino_t MappedInode(pid_t pid, const fs::path& path) {
    for (const Mapping& m : MappingsOf(pid))
        if (m.path == path.string())
            return m.inode;
    return 0;
}

struct LeaveCase {
    bool leaverOther;  // the leaver is of uid 65534 (else root)
    bool killed;       // the leaver is killed where it stands (else it goes on)
};

class LeaveAtEachInstant : public OxLock, public ::testing::WithParamInterface<LeaveCase> {};

// Whether the program answered, or sleeps in an open (one that waits for whatever the leave
// holds on the file).
bool AnsweredOrOpening(Probe& program) {
    return hg::testing::TrueBeforeHang(
        [&] { return program.answered() || SleepsInOpen(program.pid()); });
}

// The last user of the library to leave, stopped at each system call of its leave in turn: a
// program on the POSIX semaphore alone asks while the leaver stands there (its open may wait for
// whatever the leave holds), the leaver goes on to its next call, and a newcomer program asks
// there; then the leave goes on to its end (or the leaver is killed where it stands). The name is
// never split: of the two programs, the one that holds holds the file at the name, the other is
// kept out, and so is a newcomer of the library.
TEST_P(LeaveAtEachInstant, ANameIsNeverSplit) {
    const LeaveCase& c = GetParam();
    if (c.leaverOther) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    const std::string take = "take" + args() + " Short 0", give = "give" + args() + " Short";
    int instants = 0;
    for (int instant = 0;; ++instant) {
        SCOPED_TRACE("instant " + std::to_string(instant));
        // The programs are new each time: each looks the name up at its first take.
        Probe leaver(c.leaverOther ? kOtherUser : static_cast<uid_t>(-1)), newcomer;
        Peer early(static_cast<uid_t>(-1), true), late(static_cast<uid_t>(-1), true);
        ASSERT_TRUE(AllInitialized({&leaver, &newcomer, &early, &late}));
        ASSERT_EQ(leaver.call("short" + args() + " 0"), "0x0");
        ASSERT_EQ(leaver.call("unshort" + args()), "0x0");
        bool over = false;
        {
            // Stopped at a call's entry: between it and the call before.
            Stepper stepper(leaver.pid());
            ASSERT_TRUE(stepper.attached());
            leaver.send("release");
            const auto next = [&] {
                return !stepper.stepUntil([&] { return stepper.atEntry(); }) || stepper.atAnswer();
            };
            for (int stop = 0; stop <= instant && !over; ++stop)
                over = next();
            if (!over) {
                early.send(take);
                ASSERT_TRUE(AnsweredOrOpening(early));
                if (!next()) {
                    late.send(take);
                    ASSERT_TRUE(AnsweredOrOpening(late));
                } else {
                    late.send(take);
                }
                if (c.killed)
                    stepper.kill();
            }
        }
        if (over) {
            EXPECT_EQ(leaver.answer(), "0x0");
            break;
        }
        ++instants;
        if (c.killed)
            leaver.kill9();
        else
            EXPECT_EQ(leaver.answer(), "0x0");
        const std::string answers[] = {early.answer(), late.answer()};
        ASSERT_TRUE((answers[0] == "0x0") != (answers[1] == "0x0"))
            << "the programs answered " << answers[0] << " and " << answers[1];
        Peer& holder = answers[0] == "0x0" ? early : late;
        struct stat atName {};
        ASSERT_EQ(lstat(semaphoreFile("Short").c_str(), &atName), 0);
        EXPECT_EQ(MappedInode(holder.pid(), semaphoreFile("Short")), atName.st_ino)
            << "the program holds a file that is not at the name";
        EXPECT_EQ(newcomer.call("short" + args() + " 0"), kShortBusy) << "two holders";
        ASSERT_EQ(holder.call(give), "0x0");
        EXPECT_EQ(newcomer.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(newcomer.call("release"), "0x0");
    }
    EXPECT_GT(instants, 8);
}

std::vector<LeaveCase> EveryLeaveCase() {
    std::vector<LeaveCase> cases;
    for (const bool leaverOther : {false, true})
        for (const bool killed : {false, true})
            cases.push_back({leaverOther, killed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Leaver, LeaveAtEachInstant, ::testing::ValuesIn(EveryLeaveCase()),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) {
                             return std::string(info.param.leaverOther ? "OtherUser" : "Root") +
                                    (info.param.killed ? "_Killed" : "_GoesOn");
                         });

// ---- a leave whose users' name was taken meanwhile --------------------------------------------

// What stands at the users' name when the last user leaves, other than the file it joined.
enum class TakenBy {
    ANewcomer,      // the file moved aside, and a newcomer of the library made a new one there
    AnotherDevice,  // a fresh file system over the folder, with a file of the joined file's inode
                    // number at the name
};

std::string TakenName(const ::testing::TestParamInfo<TakenBy>& info) {
    return info.param == TakenBy::ANewcomer ? "ANewcomersFile" : "AFileOfAnotherDevice";
}

void PrintTo(TakenBy taken, std::ostream* out) {
    *out << TakenName(::testing::TestParamInfo<TakenBy>(taken, 0));
}

// A fresh tmpfs over /dev/shm in a mount namespace of the process's own, with the test's folder
// (which lies in /dev/shm) bound back at its place: the lock files made there number their inodes
// from the folder's up. False when that cannot be had.
bool FreshSemaphoreFolder(const std::string& root) {
    const int kept = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool made = kept >= 0 && mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0 &&
                      mkdir(root.c_str(), 0755) == 0 &&
                      mount(("/proc/self/fd/" + std::to_string(kept)).c_str(), root.c_str(),
                            nullptr, MS_BIND, nullptr) == 0;
    if (kept >= 0)
        close(kept);
    return made;
}

// Runs the step in the mount namespace of the process (in a child of this one that joins it):
// whether it did all it was to.
bool InMountsOf(pid_t pid, const std::function<bool()>& step) {
    const pid_t child = fork();
    if (child == 0) {
        const int ns = open(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), O_RDONLY);
        _exit(ns >= 0 && setns(ns, CLONE_NEWNS) == 0 && step() ? 0 : 1);
    }
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A users' file's form (8 bytes, mode 0666), made at the path with the inode number given, on a
// fresh file system (which numbers its files one after another): false when that number is gone.
bool UsersFileNumbered(const fs::path& path, ino_t inode) {
    for (int n = 0;; ++n) {
        const fs::path made = path.parent_path() / (".made" + std::to_string(n));
        const int fd = open(made.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0)
            return false;
        const char zeros[hgsys::kUsersFileSize] = {};
        const bool placed = st.st_ino == inode && fchmod(fd, 0666) == 0 &&
                            write(fd, zeros, sizeof zeros) == sizeof zeros &&
                            rename(made.c_str(), path.c_str()) == 0;
        close(fd);
        if (placed || st.st_ino >= inode)
            return placed;
    }
}

class ALeaverWhoseUsersNameWasTaken : public OxLock,
                                      public ::testing::WithParamInterface<TakenBy> {};

// The last user of the library leaves: it finds the users' name leading to the file it joined
// (its check before the clean-up), and is stopped at its next look (the semaphore's file). There
// the name comes to lead to another file: a newcomer's, or one of another file system with the
// inode number of the leaver's (a file is its device and its inode). The leave goes on and ends:
// it removes nothing at the name, which leads to that file still; the newcomer keeps its users'
// file, and its count in the key file.
TEST_P(ALeaverWhoseUsersNameWasTaken, RemovesNothingThere) {
    const bool device = GetParam() == TakenBy::AnotherDevice;
    if (device && geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string root = root_.string();
    Probe leaver(static_cast<uid_t>(-1), [device, root] {
        if (device && (!OwnMounts(0) || !FreshSemaphoreFolder(root)))
            _exit(125);
    });
    ASSERT_EQ(leaver.call("init"), "0x0");
    ASSERT_EQ(leaver.call("order" + args()), "0x0");
    ASSERT_EQ(leaver.call("unorder" + args()), "0x0");
    // The leaver's users' name, as its mounts show it.
    const std::string seen = (device ? "/proc/" + std::to_string(leaver.pid()) + "/root" : "") +
                             usersFile("Order").string();
    struct stat joined {};
    ASSERT_EQ(lstat(seen.c_str(), &joined), 0);
    std::unique_ptr<Probe> newcomer;
    {
        Stepper stepper(leaver.pid());
        ASSERT_TRUE(stepper.attached());
        leaver.send("release");
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atEntryOf(SYS_openat) &&
                   stepper.text(stepper.argument(1)) == semaphoreFile("Order").string();
        })) << "the leave never looked at the semaphore's file";
        if (device) {
            const fs::path users = usersFile("Order");
            ASSERT_TRUE(InMountsOf(leaver.pid(), [&] {
                return FreshSemaphoreFolder(root) && UsersFileNumbered(users, joined.st_ino);
            })) << "this kernel's tmpfs does not number each mount's files from 1";
        } else {
            ASSERT_EQ(rename(usersFile("Order").c_str(), (root_ / "moved").c_str()), 0);
            newcomer = std::make_unique<Probe>();
            ASSERT_EQ(newcomer->call("init"), "0x0");
            ASSERT_EQ(newcomer->call("order" + args()), "0x0");
            ASSERT_EQ(newcomer->call("unorder" + args()), "0x0");
        }
    }
    struct stat taken {};
    ASSERT_EQ(lstat(seen.c_str(), &taken), 0);
    ASSERT_FALSE(taken.st_dev == joined.st_dev && taken.st_ino == joined.st_ino);
    EXPECT_EQ(leaver.answer(), "0x0");
    struct stat now {};
    ASSERT_EQ(lstat(seen.c_str(), &now), 0) << "the leave removed the file at the name";
    EXPECT_TRUE(now.st_dev == taken.st_dev && now.st_ino == taken.st_ino);
    if (newcomer) {
        EXPECT_EQ(DescriptorsOn(newcomer->pid(), usersFile("Order")).size(), 1u);
        EXPECT_EQ(fileText(keyFile("Order")), "1") << "the newcomer's count";
        EXPECT_EQ(newcomer->call("release"), "0x0");
        EXPECT_FALSE(fs::exists(fs::symlink_status(keyFile("Order"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Name, ALeaverWhoseUsersNameWasTaken,
                         ::testing::Values(TakenBy::ANewcomer, TakenBy::AnotherDevice), TakenName);

struct GateCase {
    const char* name;
    const char* request;  // the command
    const char* wait;     // its last argument, when it takes one
    const char* unlock;
    bool waits;  // a waiting request (else one that does not wait)
};

void PrintTo(const GateCase& c, std::ostream* out) {
    *out << c.name;
}

class TheGateAtALeave : public OxLock, public ::testing::WithParamInterface<GateCase> {};

// The last user of the library to leave a users' file holds its byte 1 (the write lock) for its
// clean-up, some system calls long; a request asks for the long lock first, as the gate of a
// short or long procedure, without waiting for that lock itself. A request that waits waits
// that clean-up out rather than be told the long lock is busy. The leaver holds the short lock
// (its short procedure took the long lock on its way and gave it back, so that it leaves both
// users' files as their last user); it gives the lock back and leaves, stopped at each system
// call of the two commands in turn. A new user of the library asks there (it looks the files up
// then) and runs until it answers or sleeps; then the leaver goes on. A request that waits takes
// the lock; one that does not may be told either lock is busy in that instant, but never fails.
TEST_P(TheGateAtALeave, AWaitingRequestIsNeverTurnedAway) {
    const GateCase& c = GetParam();
    const std::string request = c.request + args() + c.wait;
    int instants = 0;
    for (int instant = 0;; ++instant) {
        SCOPED_TRACE("instant " + std::to_string(instant));
        Probe leaver, asker;
        ASSERT_TRUE(AllInitialized({&leaver, &asker}));
        ASSERT_EQ(leaver.call("short" + args() + " 0"), "0x0");
        int answered = 0;
        bool over = false;
        {
            Stepper stepper(leaver.pid());
            ASSERT_TRUE(stepper.attached());
            // Sent together: the stops run on through the give-back's answer into the leave.
            leaver.send("unshort" + args());
            leaver.send("release");
            // Stopped at a call's entry: between it and the call before.
            for (int stop = 0; stop <= instant && !over; ++stop)
                over = !stepper.stepUntil([&] { return stepper.atEntry(); }) ||
                       (stepper.atAnswer() && ++answered == 2);
            if (!over) {
                asker.send(request);
                ASSERT_TRUE(hg::testing::TrueBeforeHang(
                    [&] { return asker.answered() || SleepsInLockCall(asker.pid()); }));
            }
        }
        // Both commands answered, whether before the stop or after it.
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(leaver.answer(), "0x0");
        if (over)
            break;
        ++instants;
        const std::string answer = asker.answer();
        if (c.waits) {
            ASSERT_EQ(answer, "0x0") << "turned away by a leave";
        } else {
            ASSERT_TRUE(answer == "0x0" || answer == kShortBusy || answer == kLongBusy) << answer;
            if (answer != "0x0")
                continue;
        }
        // Held: the semaphore taken with the library's mark.
        const Head held = semaphoreHead("Short");
        EXPECT_EQ(held.value, 0u);
        EXPECT_NE(held.mark, 0u);
        EXPECT_EQ(asker.call(c.unlock + args()), "0x0");
    }
    EXPECT_GT(instants, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Request, TheGateAtALeave,
    ::testing::Values(GateCase{"ShortWaiting", "short", " 1", "unshort", true},
                      GateCase{"Long", "long", "", "unlong", true},
                      GateCase{"ShortNotWaiting", "short", " 0", "unshort", false}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// How a gate's wait for the users' file's byte 1 ends.
enum class GateEnd { NameLeadsElsewhere, SignalWithoutRestart, SignalWithRestart };

std::string GateEndName(const ::testing::TestParamInfo<GateEnd>& info) {
    switch (info.param) {
        case GateEnd::NameLeadsElsewhere:
            return "NameLeadsElsewhere";
        case GateEnd::SignalWithoutRestart:
            return "SignalWithoutRestart";
        default:
            return "SignalWithRestart";
    }
}

void PrintTo(GateEnd end, std::ostream* out) {
    *out << GateEndName(::testing::TestParamInfo<GateEnd>(end, 0));
}

// A users' file of its form made at the path, with the write lock on its byte 1 held by this
// process, as a leaver's clean-up holds it (or any program, the file being open to all): the
// descriptor, -1 when that could not be had.
int HeldUsersFile(const fs::path& users) {
    const int held = open(users.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (held >= 0 && (ftruncate(held, hgsys::kUsersFileSize) != 0 || fchmod(held, 0666) != 0 ||
                      !WriteLockByte(held, hgsys::kUsersByte))) {
        close(held);
        return -1;
    }
    return held;
}

class TheGatesWait : public OxLock, public ::testing::WithParamInterface<GateEnd> {};

// Any program that may open the users' file (it is open to all) can hold the write lock on its
// byte 1, as a leaver's clean-up does for some system calls; a waiting request's gate (the long
// lock, asked first) waits until it is let go. It waits as every wait does: it looks again after
// a while, so that a name that leads to another file by then is followed (the file held was
// removed, and the request joins the one made anew); and it ends as sem_wait's wait ends: a
// handler that does not restart calls ends it with -1, one that restarts them leaves it waiting
// until the lock is let go.
TEST_P(TheGatesWait, LooksAgainAndEndsAsSemWaitsWait) {
    const GateEnd end = GetParam();
    const fs::path users = usersFile("Long");
    const int held = HeldUsersFile(users);
    ASSERT_GE(held, 0);
    Probe waiter;
    ASSERT_EQ(waiter.call("init"), "0x0");
    ASSERT_EQ(waiter.call("handler " + std::to_string(SIGUSR1) + " " +
                          (end == GateEnd::SignalWithRestart ? "1" : "0")),
              "0x0");
    waiter.send("long" + args());
    ASSERT_TRUE(waiter.waitsForLock());
    switch (end) {
        case GateEnd::NameLeadsElsewhere:
            ASSERT_EQ(unlink(users.c_str()), 0);
            EXPECT_EQ(waiter.answer(), "0x0") << "the wait never looked again";
            EXPECT_EQ(waiter.call("unlong" + args()), "0x0");
            break;
        case GateEnd::SignalWithoutRestart:
            // Held in its sleep, so that the signal comes there and not in a look between two.
            ASSERT_TRUE(SleepsUntilWoken(waiter.pid()));
            ASSERT_EQ(kill(waiter.pid(), SIGUSR1), 0);
            EXPECT_EQ(waiter.answer(), kFailed);
            EXPECT_EQ(waiter.call("handled"), "0x1");
            break;
        case GateEnd::SignalWithRestart:
            ASSERT_EQ(kill(waiter.pid(), SIGUSR1), 0);
            ASSERT_TRUE(waiter.waitsForLock()) << waiter.answer();
            close(held);
            EXPECT_EQ(waiter.answer(), "0x0");
            EXPECT_EQ(waiter.call("handled"), "0x1");
            EXPECT_EQ(waiter.call("unlong" + args()), "0x0");
            return;
    }
    close(held);
}

INSTANTIATE_TEST_SUITE_P(Ends, TheGatesWait,
                         ::testing::Values(GateEnd::NameLeadsElsewhere,
                                           GateEnd::SignalWithoutRestart,
                                           GateEnd::SignalWithRestart),
                         GateEndName);

class AHandlersJumpOutOfTheUsersJoin : public OxLock,
                                       public ::testing::WithParamInterface<const char*> {};

// Another program holds the write lock on byte 1 of a users' file, as a leaver's clean-up does for
// some system calls. A thread's waiting short procedure joins that file (the long lock's, its
// gate's; or the short lock's, once it holds the gate) and waits there with the file open; a
// handler of the program's jumps out of the wait. The thread's next call gives back what the
// abandoned request held: the file it was joining is closed, and a gate it held given back (a
// program takes the long lock); the thread is as it was before. Once the byte is let go, the
// thread's request takes the lock.
TEST_P(AHandlersJumpOutOfTheUsersJoin, ClosesTheFileItWasJoining) {
    const fs::path users = usersFile(GetParam());
    const int held = HeldUsersFile(users);
    ASSERT_GE(held, 0);
    Probe process;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &program}));
    const std::string usr1 = std::to_string(SIGUSR1);
    ASSERT_EQ(process.call("thread-jump-on " + usr1), "0x0");
    const pid_t thread =
        static_cast<pid_t>(HexNumber(process.call("thread short" + args() + " 1")));
    ASSERT_GT(thread, 0);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] {
        return DescriptorsOn(process.pid(), users).size() == 1 && SleepsInLockCall(thread);
    })) << "the request never waited to join";
    ASSERT_EQ(process.call("thread-signal " + usr1), "0x0");
    EXPECT_EQ(process.call("thread-report"), "jumped 0 1")
        << "<looks that found the thread otherwise than before> <its own signal handled>";
    EXPECT_EQ(DescriptorsOn(process.pid(), users).size(), 0u)
        << "the file the request was joining stayed open";
    EXPECT_EQ(program.call("take" + args() + " Long 0"), "0x0") << "the request's gate stayed";
    EXPECT_EQ(program.call("give" + args() + " Long"), "0x0");
    close(held);
    ASSERT_EQ(process.call("thread-go"), "0x0");
    EXPECT_EQ(process.call("thread-join"), "returned jumped 0 1");
    EXPECT_EQ(program.call("take" + args() + " Short 0"), kShortBusy);
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Joining, AHandlersJumpOutOfTheUsersJoin,
                         ::testing::Values("Long", "Short"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("TheUsersFileOfThe") + info.param + "Lock";
                         });

// A process killed between any two system calls of its first request, where it makes the lock's
// files (the key file made without a name and linked into place whole; the System V set made
// and given its value): what it leaves is used by the next request, which has its System V set
// (taken while it holds, given back with it) and counts itself in the key file.
TEST_F(OxLockSteps, AKillWhileTheFilesAreMadeLeavesThemUsable) {
    const std::string lock = "order" + args(), unlock = "unorder" + args();
    int instants = 0;
    for (int instant = 0;; ++instant) {
        SCOPED_TRACE("instant " + std::to_string(instant));
        bool over = false;
        {
            Probe maker;
            ASSERT_EQ(maker.call("init"), "0x0");
            {
                // From the making of the lock folder to the request's first turn: the key file
                // and the set. Stopped at a call's entry: between it and the call before.
                Stepper stepper(maker.pid());
                ASSERT_TRUE(stepper.attached());
                maker.send(lock);
                ASSERT_TRUE(stepper.toEntryOf(SYS_mkdir));
                for (int stop = 0; stop < instant && !over; ++stop)
                    over = !stepper.stepUntil([&] { return stepper.atEntry(); }) ||
                           (stepper.atEntryOf(SYS_fcntl) && stepper.argument(1) == F_OFD_SETLKW);
                if (!over)
                    stepper.kill();
                else
                    stepper.detach();
            }
            if (over) {
                EXPECT_EQ(maker.answer(), "0x0");
                break;
            }
            maker.kill9();
        }
        ++instants;
        Probe next;
        ASSERT_EQ(next.call("init"), "0x0");
        ASSERT_EQ(next.call(lock), "0x0");
        const fs::path key = keyFile("Order");
        // Counted, beside the killed one when that one counted itself already.
        const std::string counted = fileText(key);
        EXPECT_TRUE(counted == "1" || counted == "2") << counted;
        const int set = semget(ftok(key.c_str(), 0), 1, 0);
        ASSERT_NE(set, -1) << "no System V set";
        EXPECT_EQ(semctl(set, 0, GETVAL), 0);
        ASSERT_EQ(next.call(unlock), "0x0");
        EXPECT_EQ(semctl(set, 0, GETVAL), 1);
        // The last to leave counts both out: nothing of the killed one stays counted.
        ASSERT_EQ(next.call("release"), "0x0");
        EXPECT_FALSE(fs::exists(key));
        EXPECT_EQ(semctl(set, 0, GETVAL), -1);
        removeSets();
        for (const fs::path& p : {semaphoreFile("Order"), usersFile("Order"), key})
            fs::remove(p);
    }
    EXPECT_GT(instants, 8);
}

}  // namespace
