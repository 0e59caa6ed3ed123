// The System V set beside a program that locks as the interface documents it (the set through
// the key file, taken with undo, then the POSIX semaphore): the library's users never raise a set
// the program holds, never give back a set they did not take, leave nothing of their own in it
// when they end, and leave the set and the key file to the program that still counts itself in; a
// child of a holder joins the set as a user of its own; two last users of the library, one after
// the other, count out exactly the library's users. The set's value is read by the test at every
// step, as any program could read it.
#include "OxLockFixture.h"

#include <gtest/gtest.h>

#include <hg/testing/HangGuard.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using namespace oxlock_testing;

class TheSystemVSet : public OxLock {
protected:
    // The short lock's set as the key file names it: its id, -1 when there is none.
    int set() const { return semget(ftok(keyFile("Short").c_str(), 0), 1, 0); }
    // Its value, -1 when there is no set.
    int value() const {
        const int id = set();
        return id == -1 ? -1 : semctl(id, 0, GETVAL);
    }
    // The lock folder as the system has it (root's, open to all under the sticky bit), so that a
    // process of the other user makes and joins key files there as well.
    void rootsLockFolder() const {
        const fs::path folder = root_ / "var/lock/QORA";
        fs::create_directories(folder);
        chmod(folder.c_str(), 01777);
    }
};

class ASetHeldByAProgram : public TheSystemVSet, public ::testing::WithParamInterface<bool> {};

// A program of the documented protocol holds the short lock, the System V set with it (0). Users
// of the library (of the case's user) join meanwhile: one is told busy, one waits. Neither raises
// the set while the program holds it: a joiner gives the value 1 only to a set that no operation
// ever completed on (a maker killed before its first value), and a request gives back only the
// set it took. The program's give-back then leaves the set at 1, and the waiter takes it. The
// library's users take and give back in turn, and end without OXLRelease: their undo takes back
// exactly what they took, so the set stays at 1. At 2 a second program of the protocol would get
// the set beside the first, for good.
TEST_P(ASetHeldByAProgram, StaysAsTheProtocolHasIt) {
    const bool other = GetParam();
    if (other) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    rootsLockFolder();
    const uid_t user = other ? kOtherUser : static_cast<uid_t>(-1);
    Peer program(static_cast<uid_t>(-1), false);
    Probe told(user), waiter(user);
    ASSERT_TRUE(AllInitialized({&program, &told, &waiter}));
    const std::string take = "short" + args() + " 0", wait = "short" + args() + " 1",
                      giveBack = "unshort" + args();

    ASSERT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    ASSERT_EQ(value(), 0);
    EXPECT_EQ(told.call(take), kShortBusy);
    EXPECT_EQ(value(), 0) << "raised while the program holds it, by a user told busy";
    EXPECT_EQ(fileText(keyFile("Short")), "2");
    waiter.send(wait);
    ASSERT_TRUE(waiter.waitsForLock());
    EXPECT_EQ(value(), 0) << "raised while the program holds it, by a waiting user";
    ASSERT_EQ(program.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(waiter.answer(), "0x0");
    EXPECT_EQ(value(), 0) << "the waiter holds it";
    EXPECT_EQ(told.call(take), kShortBusy);
    EXPECT_EQ(value(), 0) << "raised while the waiter holds it, by a user told busy";
    EXPECT_EQ(program.call("take" + args() + " Short 0"), kShortBusy);
    EXPECT_EQ(waiter.call(giveBack), "0x0");
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(told.call(take), "0x0");
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(told.call(giveBack), "0x0");
    EXPECT_EQ(value(), 1);
    told.exitWithoutRelease();
    waiter.exitWithoutRelease();
    EXPECT_EQ(value(), 1) << "the users' ends changed the set";
    // The program takes and gives back as before.
    EXPECT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(program.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(value(), 1);
}

INSTANTIATE_TEST_SUITE_P(LibraryUsers, ASetHeldByAProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OfTheOtherUser" : "OfRoot";
                         });

using AProgramCountedIn = TheSystemVSet;

// A program of the documented protocol took the short lock and gave it back; it keeps its
// semaphores and stays counted in the key file. Users of the library join, take and give back,
// and leave with OXLRelease: the last of them counts only the library's users out, and leaves the
// set and the key file to the program, which uses the same set again, and removes both when it
// leaves as the last user counted.
TEST_F(AProgramCountedIn, KeepsTheSetAndTheKeyFileWhenTheLibrarysLastUserLeaves) {
    Peer program(static_cast<uid_t>(-1), false);
    Probe first, last;
    ASSERT_TRUE(AllInitialized({&program, &first, &last}));
    ASSERT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    ASSERT_EQ(program.call("give" + args() + " Short"), "0x0");
    const int id = set();
    ASSERT_NE(id, -1);
    for (Probe* user : {&first, &last}) {
        EXPECT_EQ(user->call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(user->call("unshort" + args()), "0x0");
    }
    EXPECT_EQ(fileText(keyFile("Short")), "3");
    EXPECT_EQ(first.call("release"), "0x0");
    EXPECT_EQ(last.call("release"), "0x0");
    ASSERT_TRUE(fs::exists(keyFile("Short"))) << "removed under the program counted in it";
    EXPECT_EQ(fileText(keyFile("Short")), "1");
    EXPECT_EQ(set(), id);
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(program.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(program.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(keyFile("Short")));
    EXPECT_EQ(semctl(id, 0, GETVAL), -1) << "the set stays";
}

// How the first of two last users of the library leaves.
enum class FirstLeave {
    KeyFileLocked,  // the program has the key file locked (it counts itself in or out there)
    OtherUser,      // of the other user: the users' file, root's, is not its to remove
};

std::string FirstLeaveName(const ::testing::TestParamInfo<FirstLeave>& info) {
    return info.param == FirstLeave::KeyFileLocked ? "WhileTheKeyFileIsLocked"
                                                   : "OfAUserWhoMayNotRemoveTheUsersFile";
}

void PrintTo(FirstLeave leave, std::ostream* out) {
    *out << FirstLeaveName(::testing::TestParamInfo<FirstLeave>(leave, 0));
}

class TwoLastLeavers : public TheSystemVSet, public ::testing::WithParamInterface<FirstLeave> {};

// Users of the library and a program of the documented protocol are counted in the short lock's
// key file. The library's users leave, the last one while the program has the key file locked (it
// leaves its count, and the set, to a later leaver), or being of the other user (it counts every
// user of the library out, and leaves the users' file, which is root's). A newcomer of the library
// joins and leaves, the last again. Between them the two last leavers count out exactly the
// library's users: the key file counts the program alone, and the program keeps its set; the
// program's own leave then removes the set and the key file.
TEST_P(TwoLastLeavers, CountOutExactlyTheLibrarysUsers) {
    const bool locked = GetParam() == FirstLeave::KeyFileLocked;
    if (!locked) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    rootsLockFolder();
    Peer program(static_cast<uid_t>(-1), false);
    Probe first, last(locked ? static_cast<uid_t>(-1) : kOtherUser);
    ASSERT_TRUE(AllInitialized({&program, &first, &last}));
    for (Probe* user : {&first, &last}) {
        ASSERT_EQ(user->call("short" + args() + " 0"), "0x0");
        ASSERT_EQ(user->call("unshort" + args()), "0x0");
    }
    ASSERT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    ASSERT_EQ(program.call("give" + args() + " Short"), "0x0");
    ASSERT_EQ(fileText(keyFile("Short")), "3");
    const int id = set();
    ASSERT_NE(id, -1);
    EXPECT_EQ(first.call("release"), "0x0");
    {
        // The program's lock on the key file, as it takes it to count itself in or out.
        const int key = locked ? open(keyFile("Short").c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (locked) {
            ASSERT_EQ(lockf(key, F_TLOCK, 0), 0);
        }
        EXPECT_EQ(last.call("release"), "0x0");
        EXPECT_EQ(set(), id) << "the set went under the program counted in it";
        if (key >= 0)
            close(key);
    }
    Probe newcomer;
    ASSERT_EQ(newcomer.call("init"), "0x0");
    ASSERT_EQ(newcomer.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(newcomer.call("unshort" + args()), "0x0");
    EXPECT_EQ(newcomer.call("release"), "0x0");
    EXPECT_EQ(fileText(keyFile("Short")), "1") << "the key file counts other than the program";
    EXPECT_EQ(set(), id);
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(program.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(keyFile("Short")));
    EXPECT_EQ(semctl(id, 0, GETVAL), -1) << "the set stays";
}

INSTANTIATE_TEST_SUITE_P(TheFirst, TwoLastLeavers,
                         ::testing::Values(FirstLeave::KeyFileLocked, FirstLeave::OtherUser),
                         FirstLeaveName);

class AChildOfASetHolder : public TheSystemVSet,
                           public ::testing::WithParamInterface<const char*> {};

// A user of the library holds the short lock, the System V set with it (0). Its child (of fork, or
// of the raw clone call) is a user of its own: it joins the set itself, counted in the key file
// beside its parent, and takes the set with an undo of its own. Told busy while its parent holds,
// it takes the lock once the parent gave it back, the set with it, which a program of the
// documented protocol is then refused. Killed holding, its own undo gives the set back, and
// another user of the library takes the lock (the mark of a user that died); the program then
// takes it too. The library's last user counts the parent, the child and itself out, and leaves
// the set and the key file to the program.
TEST_P(AChildOfASetHolder, JoinsTheSetAsAUserOfItsOwn) {
    Probe parent, other;
    Peer program(static_cast<uid_t>(-1), false);
    ASSERT_TRUE(AllInitialized({&parent, &other, &program}));
    ASSERT_EQ(parent.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(value(), 0);
    ASSERT_EQ(fileText(keyFile("Short")), "1");
    const int id = set();
    ChildProbe child(parent, GetParam(), root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("init"), "0x0");
    EXPECT_EQ(child.call("short" + args() + " 0"), kShortBusy);
    EXPECT_EQ(fileText(keyFile("Short")), "2") << "the child did not count itself in";
    ASSERT_EQ(parent.call("unshort" + args()), "0x0");
    EXPECT_EQ(value(), 1);
    ASSERT_EQ(child.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(value(), 0) << "the child holds without the set";
    EXPECT_EQ(program.call("take" + args() + " Short 0"), kShortBusy);
    child.kill9();
    EXPECT_TRUE(hg::testing::TrueBeforeHang([&] { return value() == 1; }))
        << "the killed child's set was not given back";
    ASSERT_EQ(AnswerOnceProven(other, "short" + args() + " 0"), "0x0");
    ASSERT_EQ(other.call("unshort" + args()), "0x0");
    EXPECT_EQ(program.call("take" + args() + " Short 0"), "0x0");
    EXPECT_EQ(program.call("give" + args() + " Short"), "0x0");
    EXPECT_EQ(fileText(keyFile("Short")), "4");
    EXPECT_EQ(parent.call("release"), "0x0");
    EXPECT_EQ(other.call("release"), "0x0");
    EXPECT_EQ(fileText(keyFile("Short")), "1") << "the key file counts other than the program";
    EXPECT_EQ(set(), id);
    EXPECT_EQ(program.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(keyFile("Short")));
}

INSTANTIATE_TEST_SUITE_P(Made, AChildOfASetHolder, ::testing::Values("fork", "clone"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'f' ? "Fork" : "Clone");
                         });

}  // namespace
