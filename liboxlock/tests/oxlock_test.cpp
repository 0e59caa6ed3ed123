#include "OxLockFixture.h"

#include <oxlock.h>

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

#include <hg/testing/HangGuard.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <semaphore.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace oxlock_testing;

TEST_F(OxLock, InterfaceBeforeInitAndAfterRelease) {
    EXPECT_EQ(OXLVersion(), 0x01000100u);
    EXPECT_EQ(OXLShortProcLock("Huegate", "A", "B", 0), 0x80000000u);
    EXPECT_EQ(OXLRelease(), 0x80000000u);
    EXPECT_EQ(OXLInit(), 0u);
    EXPECT_EQ(OXLInit(), 0u);
    EXPECT_EQ(OXLOrderUnlock("Huegate", serial_.c_str(), "EV2760"), 0x80000000u);
    EXPECT_EQ(OXLShortProcLock("Huegate", nullptr, "EV2760", 0), 0x80000000u);
    EXPECT_EQ(OXLRelease(), 0u);
    EXPECT_EQ(OXLRelease(), 0x80000000u);
}

TEST_F(OxLock, FirstUseCreatesSharedFilesAndLastUserCleansUp) {
    Probe a;
    ASSERT_EQ(a.call("init"), "0x0");
    ASSERT_EQ(a.call("short" + args() + " 0"), "0x0");
    const fs::path key = keyFile("Short");
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(fileText(key), "1");
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    EXPECT_EQ(fs::status(root_ / "var/lock/QORA").permissions() & fs::perms::mask,
              fs::perms::all | fs::perms::sticky_bit);
    // The System V semaphore is taken: value 0.
    int id = semget(ftok(key.c_str(), 0), 1, 0);
    ASSERT_NE(id, -1);
    EXPECT_EQ(semctl(id, 0, GETVAL), 0);
    // So is the POSIX one, as sem_open finds it; its file is open to all and of its own.
    EXPECT_EQ(semaphoreValue("Short"), 0);
    struct stat st;
    ASSERT_EQ(lstat(semaphoreFile("Short").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    EXPECT_EQ(st.st_mode & 07777, 0666u);

    Probe b;
    ASSERT_EQ(b.call("init"), "0x0");
    EXPECT_EQ(b.call("short" + args() + " 0"), "0x8000000f");
    EXPECT_EQ(fileText(key), "2");

    ASSERT_EQ(a.call("unshort" + args()), "0x0");
    EXPECT_EQ(semaphoreValue("Short"), 1);
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
    // The library's users count themselves out together: the last to leave takes them all out
    // of the key file.
    EXPECT_EQ(a.call("release"), "0x0");
    EXPECT_EQ(fileText(key), "2");
    EXPECT_TRUE(fs::exists(usersFile("Short")));
    EXPECT_EQ(b.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(key));
    // The semaphore's name stays, free: a program may have looked it up in any instant.
    EXPECT_EQ(semaphoreValue("Short"), 1);
    EXPECT_FALSE(fs::exists(usersFile("Short")));
    EXPECT_EQ(semctl(id, 0, GETVAL), -1);  // the set is gone
}

TEST_F(OxLock, LongLockClosesShortLocksAndWaitsForTheRunningOne) {
    Probe shortHolder, longTaker, other;
    ASSERT_TRUE(AllInitialized({&shortHolder, &longTaker, &other}));
    ASSERT_EQ(shortHolder.call("short" + args() + " 0"), "0x0");

    longTaker.send("long" + args());
    ASSERT_TRUE(longTaker.waitsForLock());  // waits for the short procedure
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x8000000e");
    EXPECT_EQ(other.call("short" + args() + " 1"), "0x8000000e");

    ASSERT_EQ(shortHolder.call("unshort" + args()), "0x0");
    EXPECT_EQ(longTaker.answer(), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x8000000e");
    EXPECT_EQ(longTaker.call("unlong" + args()), "0x0");
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(other.call("unshort" + args()), "0x0");
}

TEST_F(OxLock, BusyShortLockLeavesTheLongLockFree) {
    Probe a, b;
    ASSERT_EQ(a.call("init"), "0x0");
    ASSERT_EQ(b.call("init"), "0x0");
    ASSERT_EQ(a.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(b.call("short" + args() + " 0"), "0x8000000f");
    // The gate was given back: a long procedure can close it (and then waits for a's lock).
    b.send("long" + args());
    EXPECT_EQ(a.call("unshort" + args()), "0x0");
    EXPECT_EQ(b.answer(), "0x0");
    EXPECT_EQ(b.call("unlong" + args()), "0x0");
}

// How a long procedure's request for the short lock fails, once it holds the long lock.
enum class ShortFails {
    Refused,    // a folder stands at the short lock's semaphore's name
    WaitEnded,  // a program holds the short lock, and a handler that does not restart calls
                // ends the wait for it
};

std::string ShortFailsName(const ::testing::TestParamInfo<ShortFails>& info) {
    return info.param == ShortFails::Refused ? "ItsFileRefused" : "ItsWaitEndedByASignal";
}

void PrintTo(ShortFails how, std::ostream* out) {
    *out << ShortFailsName(::testing::TestParamInfo<ShortFails>(how, 0));
}

class ALongProcedureWhoseShortLockFails : public OxLock,
                                          public ::testing::WithParamInterface<ShortFails> {};

// A long procedure takes the long lock and then asks for the short one, which fails: the request
// answers -1 and keeps nothing, the long lock least of all. A program then takes the long lock at
// once.
TEST_P(ALongProcedureWhoseShortLockFails, LeavesTheLongLockFree) {
    const bool refused = GetParam() == ShortFails::Refused;
    Probe process;
    Peer program(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&process, &program}));
    if (refused) {
        fs::create_directory(semaphoreFile("Short"));
        EXPECT_EQ(process.call("long" + args()), kFailed);
    } else {
        ASSERT_EQ(process.call("handler " + std::to_string(SIGUSR1) + " 0"), "0x0");
        ASSERT_EQ(program.call("take" + args() + " Short 0"), "0x0");
        process.send("long" + args());
        ASSERT_TRUE(process.waitsForLock());
        // Held in its sleep, so that the signal meets the wait and not a look again.
        ASSERT_TRUE(SleepsUntilWoken(process.pid()));
        ASSERT_EQ(kill(process.pid(), SIGUSR1), 0);
        EXPECT_EQ(process.answer(), kFailed);
        EXPECT_EQ(process.call("handled"), "0x1");
    }
    EXPECT_EQ(semaphoreValue("Long"), 1);
    EXPECT_EQ(program.call("take" + args() + " Long 0"), "0x0") << "the long lock was kept";
    EXPECT_EQ(program.call("give" + args() + " Long"), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Short, ALongProcedureWhoseShortLockFails,
                         ::testing::Values(ShortFails::Refused, ShortFails::WaitEnded),
                         ShortFailsName);

TEST_F(OxLock, WaitingShortLockReturnsWhenGivenBack) {
    Probe a, b;
    ASSERT_EQ(a.call("init"), "0x0");
    ASSERT_EQ(b.call("init"), "0x0");
    ASSERT_EQ(a.call("short" + args() + " 0"), "0x0");
    b.send("short" + args() + " 1");
    ASSERT_TRUE(b.waitsForLock());
    ASSERT_EQ(a.call("unshort" + args()), "0x0");
    EXPECT_EQ(b.answer(), "0x0");
}

TEST_F(OxLock, MonitorsAreNamedByBothTexts) {
    Probe a, b;
    ASSERT_EQ(a.call("init"), "0x0");
    ASSERT_EQ(b.call("init"), "0x0");
    ASSERT_EQ(a.call("short" + args("CS2740") + " 0"), "0x0");
    EXPECT_EQ(b.call("short" + args("CG2700S") + " 0"), "0x0");
    EXPECT_EQ(b.call("short" + args("CS2740") + " 0"), "0x8000000f");
    EXPECT_EQ(a.call("order" + args("CS2740")), "0x0");
    EXPECT_EQ(b.call("order" + args("CG2700S")), "0x0");
}

// A holder killed does not keep the lock: the system gave the System V semaphore back, and the
// POSIX one is taken over; also while the holder lingers unreaped by its parent, a zombie, dead
// all the same.
TEST_F(OxLock, HolderKilledDoesNotKeepTheLock) {
    for (const bool reaped : {true, false}) {
        SCOPED_TRACE(reaped ? "reaped" : "not reaped");
        Probe a, b, c;
        ASSERT_TRUE(AllInitialized({&a, &b, &c}));
        ASSERT_EQ(a.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(b.call("short" + args() + " 0"), kShortBusy);
        if (reaped)
            a.kill9();
        else
            a.kill9Unreaped();
        EXPECT_EQ(b.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(c.call("short" + args() + " 0"), kShortBusy);
        if (!reaped)
            a.reap();
        EXPECT_EQ(b.call("unshort" + args()), "0x0");
        EXPECT_EQ(c.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(c.call("unshort" + args()), "0x0");
    }
}

// A lock given back twice must not open it for a second holder: only what was taken is
// given back, and giving back a lock not held fails.
TEST_F(OxLock, GivingBackTwiceLetsOnlyOneHolderIn) {
    struct Case {
        const char* lock;
        const char* unlock;
        const char* busy;  // the answer of a third process while the second holds it
    };
    const Case cases[] = {
        {"short", "unshort", "0x8000000f"},
        {"long", "unlong", "0x8000000e"},
        {"order", "unorder", ""},  // the order lock waits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        const std::string wait = std::string(c.lock) == "short" ? " 0" : "";
        Probe a, b, third;
        ASSERT_TRUE(AllInitialized({&a, &b, &third}));
        ASSERT_EQ(a.call(c.lock + args() + wait), "0x0");
        ASSERT_EQ(a.call(c.unlock + args()), "0x0");
        EXPECT_EQ(a.call(c.unlock + args()), "0x80000000");
        ASSERT_EQ(b.call(c.lock + args() + wait), "0x0");
        third.send(c.lock + args() + wait);
        if (*c.busy == '\0')
            ASSERT_TRUE(third.waitsForLock());
        else
            EXPECT_EQ(third.answer(), c.busy);
        EXPECT_EQ(b.call(c.unlock + args()), "0x0");
        if (*c.busy == '\0')
            EXPECT_EQ(third.answer(), "0x0");
        else
            EXPECT_EQ(third.call(c.lock + args() + wait), "0x0");
        EXPECT_EQ(third.call(c.unlock + args()), "0x0");
        for (Probe* p : {&a, &b, &third})
            EXPECT_EQ(p->call("release"), "0x0");
    }
    EXPECT_EQ(semaphoreValue("Short"), 1);
    // What kept it, when it stays: its count, its set's value and waiters, and the set's change
    // time beside the key file's birth (a set that looks older than its key file is not joined).
    const int set = semget(ftok(keyFile("Short").c_str(), 0), 1, 0);
    struct semid_ds info {};
    hgsys::setStatus(set, &info);
    struct statx born {};
    statx(AT_FDCWD, keyFile("Short").c_str(), 0, STATX_BTIME, &born);
    EXPECT_FALSE(fs::exists(keyFile("Short")))
        << "counts '" << fileText(keyFile("Short")) << "'; set " << set << " value "
        << semctl(set, 0, GETVAL) << " waiting " << semctl(set, 0, GETNCNT) << ", changed at "
        << info.sem_ctime << " s; the key file born at " << born.stx_btime.tv_sec << "."
        << std::setw(9) << std::setfill('0') << born.stx_btime.tv_nsec << " s";
}

// Deleting and recreating the key file gives newcomers a System V set of their own, or one
// left behind under the new file's key by a process that is gone; either way the holder
// still holds the lock, through the POSIX semaphore, until it gives it back.
TEST_F(OxLock, KeyFileRecreatedUnderAHeldLock) {
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "a set left under the new key" : "a new set");
        const std::string product = leftover ? "CG279X" : "EV2760";
        Probe holder, other;
        ASSERT_EQ(holder.call("init"), "0x0");
        ASSERT_EQ(other.call("init"), "0x0");
        ASSERT_EQ(holder.call("short" + args(product) + " 0"), "0x0");
        const fs::path key = keyFile("Short", product);
        struct stat before;
        ASSERT_EQ(stat(key.c_str(), &before), 0);
        const int heldSet = semget(ftok(key.c_str(), 0), 1, 0);
        ASSERT_NE(heldSet, -1);
        // Made beside it and renamed over it, so the new file cannot reuse the inode.
        const fs::path fresh = key.string() + ".new";
        { std::ofstream(fresh) << "0"; }
        fs::rename(fresh, key);
        struct stat after;
        ASSERT_EQ(stat(key.c_str(), &after), 0);
        ASSERT_NE(before.st_ino, after.st_ino);
        if (leftover) {
            const pid_t maker = fork();
            if (maker == 0) {
                const int id = semget(ftok(key.c_str(), 0), 1, IPC_CREAT | IPC_EXCL | 0666);
                _exit(id != -1 && semctl(id, 0, SETVAL, 1) == 0 ? 0 : 1);
            }
            int status = -1;
            waitpid(maker, &status, 0);
            ASSERT_EQ(status, 0);
        }

        EXPECT_EQ(other.call("short" + args(product) + " 0"), "0x8000000f");
        other.send("short" + args(product) + " 1");
        ASSERT_TRUE(other.waitsForLock());
        ASSERT_EQ(holder.call("unshort" + args(product)), "0x0");
        EXPECT_EQ(other.answer(), "0x0");
        EXPECT_EQ(holder.call("short" + args(product) + " 0"), "0x8000000f");
        EXPECT_EQ(other.call("unshort" + args(product)), "0x0");
        // No key file names the holder's set any more.
        semctl(heldSet, 0, IPC_RMID);
    }
}

// System V sets planted by another user at value 0 under the keys that the lock folder's next
// key files will get (a key is made of the file's inode, and a file system numbers its files in
// order): the library makes no key file under one (it makes its files anew past them, or none for
// that request), and no request joins one that stood before a key file a program of the
// documented protocol made after the set's stamp. Every monitor still locks, its holder keeping
// the others out.
TEST_F(OxLock, PlantedSystemVSetsShutNoMonitorOut) {
    // On a file system of its own, that nobody else numbers files on: a tmpfs (which numbers
    // its files one after the other) mounted at the test's folder in a mount namespace of this
    // process and its children. The planted keys then cover exactly the files that come next.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", root_.c_str(), "tmpfs", 0, "mode=0755") != 0)
        GTEST_SKIP() << "no file system of its own: " << std::strerror(errno);
    // Unmounted at the end, after the sets its key files name are removed.
    struct AtEnd {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } unmount{[this] {
        removeSets();
        umount2(root_.c_str(), MNT_DETACH);
    }};
    fs::create_directories(root_ / "var/lock");
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const fs::path folder = root_ / "var/lock/QORA";
    fs::create_directories(folder);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    // The next inode numbers of the folder's file system, learnt from a file made and removed
    // (some file systems give the next file the same number again).
    const fs::path probe = folder / "probe";
    { std::ofstream(probe) << ""; }
    struct stat st {};
    ASSERT_EQ(stat(probe.c_str(), &st), 0);
    fs::remove(probe);
    constexpr int kWindow = 2000;
    // The key ftok makes of the file that gets the nth number from now on.
    const auto plantedKey = [&](int n) {
        return static_cast<key_t>(((st.st_ino + n) & 0xffff) | ((st.st_dev & 0xff) << 16));
    };
    // The set of the other user's at the key, -1 when there is none; *info its record.
    const auto setPlantedAt = [](key_t key, struct semid_ds* info) {
        const int id = semget(key, 1, 0);
        const bool planted =
            id != -1 && hgsys::setStatus(id, info) && info->sem_perm.cuid == kOtherUser;
        return planted ? id : -1;
    };
    const pid_t planter = fork();
    if (planter == 0) {
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)
            _exit(1);
        for (int n = 0; n < kWindow; ++n) {
            const int id = semget(plantedKey(n), 1, IPC_CREAT | IPC_EXCL | 0666);
            if (id != -1)
                semctl(id, 0, SETVAL, 0);
        }
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(planter, &status, 0), planter);
    ASSERT_EQ(status, 0);
    const auto plantedSet = [&](const fs::path& keyFile) {
        struct semid_ds info {};
        return setPlantedAt(ftok(keyFile.c_str(), 0), &info);
    };
    // Every planted set's stamp two seconds or more earlier than a key file made from now on: the
    // kernel stamps a set with the whole seconds of its coarse real-time clock, and a file's birth
    // is never earlier than that clock.
    time_t newest = 0;
    for (int n = 0; n < kWindow; ++n) {
        struct semid_ds info {};
        if (setPlantedAt(plantedKey(n), &info) != -1)
            newest = std::max(newest, info.sem_ctime);
    }
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] {
        timespec now{};
        return clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && now.tv_sec >= newest + 2;
    }));

    Probe library, rootLibrary, otherLibrary(kOtherUser);
    Peer program(static_cast<uid_t>(-1), false);
    ASSERT_TRUE(AllInitialized({&library, &rootLibrary, &otherLibrary, &program}));
    int landed = 0;
    for (int monitor = 0; monitor < 6; ++monitor) {
        const std::string product = "P" + std::to_string(monitor);
        SCOPED_TRACE(product);
        // The even monitors' key files are made by the library, the odd ones' by a program of
        // the documented protocol, which joins whatever set it finds.
        if (monitor % 2 == 1) {
            ASSERT_EQ(program.call("short" + args(product) + " 0"), "0x0");
            ASSERT_EQ(program.call("unshort" + args(product)), "0x0");
        }
        EXPECT_EQ(library.call("short" + args(product) + " 0"), "0x0");
        EXPECT_EQ(rootLibrary.call("short" + args(product) + " 0"), kShortBusy);
        EXPECT_EQ(otherLibrary.call("short" + args(product) + " 0"), kShortBusy);
        EXPECT_EQ(library.call("unshort" + args(product)), "0x0");
        EXPECT_EQ(otherLibrary.call("short" + args(product) + " 0"), "0x0");
        EXPECT_EQ(library.call("short" + args(product) + " 0"), kShortBusy);
        EXPECT_EQ(otherLibrary.call("unshort" + args(product)), "0x0");
        for (const char* kind : {"Long", "Short"}) {
            const int id = plantedSet(keyFile(kind, product));
            if (monitor % 2 == 0) {
                EXPECT_EQ(id, -1) << kind << ": a key file of the library's under a planted key";
                continue;
            }
            if (id == -1)
                continue;
            ++landed;
            // Never joined: the library counted nobody in the key file (the program counted
            // itself, and gave back the set it never took, as it gives back whatever it holds).
            EXPECT_EQ(fileText(keyFile(kind, product)), "1") << kind;
        }
    }
    for (Probe* p : {&library, &rootLibrary, &otherLibrary})
        EXPECT_EQ(p->call("release"), "0x0");
    for (int n = 0; n < kWindow; ++n) {
        struct semid_ds info {};
        const int id = setPlantedAt(plantedKey(n), &info);
        if (id != -1)
            semctl(id, 0, IPC_RMID);
    }
    // Other files of the file system took numbers meanwhile: the case shows nothing unless some
    // key file landed on a planted key.
    if (landed == 0)
        GTEST_SKIP() << "no key file got a planted key (the file system numbered others meanwhile)";
}

// The System V set given back holds 1, never more: its maker's first value (SETVAL) may come
// after a joiner gave the set one and took it, so that the set holds 1 while the library's user
// holds it; the give-back then leaves it at 1 (a second program of the documented protocol would
// get in beside the first at 2), and the user's end leaves it at 1 as well (SETVAL cleared the
// user's undo: a give-back that settled that undo would take the set down to 0 at the end, and
// every such program would wait for it for ever). A set that holds 0 is given back to 1.
TEST_F(OxLock, TheSetIsGivenBackToOneAndNeverAbove) {
    Probe library;
    ASSERT_EQ(library.call("init"), "0x0");
    int set = -1;
    for (const bool lateValue : {false, true}) {
        SCOPED_TRACE(lateValue ? "its maker's value came while the library held it" : "as taken");
        ASSERT_EQ(library.call("short" + args() + " 0"), "0x0");
        set = semget(ftok(keyFile("Short").c_str(), 0), 1, 0);
        ASSERT_NE(set, -1);
        ASSERT_EQ(semctl(set, 0, GETVAL), 0);
        if (lateValue) {
            ASSERT_EQ(semctl(set, 0, SETVAL, 1), 0);
        }
        ASSERT_EQ(library.call("unshort" + args()), "0x0");
        EXPECT_EQ(semctl(set, 0, GETVAL), 1);
    }
    library.exitWithoutRelease();
    EXPECT_EQ(semctl(set, 0, GETVAL), 1) << "the user's end changed the set";
}

TEST_F(OxLock, KeyFileCountsAndVanishedFiles) {
    Probe a;
    ASSERT_EQ(a.call("init"), "0x0");
    ASSERT_EQ(a.call("order" + args()), "0x0");
    ASSERT_EQ(a.call("unorder" + args()), "0x0");
    const fs::path key = keyFile("Order");
    { std::ofstream(key, std::ios::trunc) << "10"; }
    ASSERT_EQ(a.call("release"), "0x0");
    EXPECT_EQ(fileText(key), "9");

    // A key file deleted meanwhile is not recreated on leaving, and the free set is removed.
    Probe b;
    ASSERT_EQ(b.call("init"), "0x0");
    const std::string other = "P" + serial_;
    ASSERT_EQ(b.call("order " + serial_ + " " + other), "0x0");
    ASSERT_EQ(b.call("unorder " + serial_ + " " + other), "0x0");
    const fs::path key2 = root_ / "var/lock/QORA" / ("QORA." + serial_ + "." + other + ".Order");
    int id = semget(ftok(key2.c_str(), 0), 1, 0);
    ASSERT_NE(id, -1);
    fs::remove(key2);
    ASSERT_EQ(b.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(key2));
    EXPECT_EQ(semctl(id, 0, GETVAL), -1);
}

// Refused beside a monitor in use: the refused lock objects never opened the semaphore folder,
// which the process's objects share, and give nothing of it back as they go (an order lock's
// objects go first at the release), so the monitor's leave still finds it and cleans up.
TEST_F(OxLock, NamesThatWouldLeaveTheFolderAreRefused) {
    const char* app = "Huegate";
    ASSERT_EQ(OXLInit(), 0u);
    ASSERT_EQ(OXLShortProcLock(app, serial_.c_str(), "EV2760", 0), 0u);
    EXPECT_EQ(OXLShortProcLock(app, "../../etc", "x", 0), 0x80000000u);
    EXPECT_EQ(OXLShortProcLock(app, serial_.c_str(), "a/b", 0), 0x80000000u);
    EXPECT_EQ(OXLOrderLock(app, "../../etc", "x"), 0x80000000u);
    EXPECT_EQ(OXLOrderLock(app, serial_.c_str(), "a/b"), 0x80000000u);
    EXPECT_EQ(OXLShortProcUnlock(app, serial_.c_str(), "EV2760"), 0u);
    EXPECT_EQ(OXLRelease(), 0u);
    EXPECT_FALSE(fs::exists(usersFile("Short")));
    EXPECT_FALSE(fs::exists(usersFile("Long")));
    EXPECT_FALSE(fs::exists(keyFile("Short")));
}

// Whatever stands at a key file's name that is no key file of its own (put there by another
// user before the lock was first used) is never followed or written through. In the
// process's own lock folder it is removed and the key file made anew; in a folder of root's,
// a process of another user cannot remove it and leaves the lock to the POSIX semaphore alone.
// Either way the lock works.
class PlantedKeyFiles : public OxLock {
protected:
    void plantAndLock(bool own) {
        const fs::path folder = root_ / "var/lock/QORA";
        fs::create_directories(folder);
        chmod(folder.c_str(), 01777);
        const fs::path victim = root_ / "victim";
        const struct {
            const char* name;
            std::function<void(const fs::path& at)> plant;
        } cases[] = {
            {"symbolic link", [&](const fs::path& at) { fs::create_symlink(victim, at); }},
            {"hard link", [&](const fs::path& at) { fs::create_hard_link(victim, at); }},
            {"named pipe", [](const fs::path& at) { mkfifo(at.c_str(), 0666); }},
            {"folder", [](const fs::path& at) { fs::create_directory(at); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A file the process may write: only not following the name keeps it whole.
            const uid_t user = own ? 0 : kOtherUser;
            { std::ofstream(victim, std::ios::trunc) << "keep"; }
            ASSERT_EQ(chown(victim.c_str(), user, user), 0);
            chmod(victim.c_str(), 0640);
            const fs::path key = keyFile("Order");
            c.plant(key);
            Probe probe(own ? static_cast<uid_t>(-1) : kOtherUser);
            ASSERT_EQ(probe.call("init"), "0x0");
            EXPECT_EQ(probe.call("order" + args()), "0x0");
            EXPECT_EQ(probe.call("unorder" + args()), "0x0");
            struct stat st;
            ASSERT_EQ(lstat(key.c_str(), &st), 0);
            // Made anew, or left as planted.
            EXPECT_EQ(S_ISREG(st.st_mode) && st.st_nlink == 1, own);
            EXPECT_EQ(probe.call("release"), "0x0");
            // What the planted name led to is as it was.
            EXPECT_EQ(fileText(victim), "keep");
            ASSERT_EQ(stat(victim.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(st.st_uid, user);
            EXPECT_EQ(st.st_nlink, !own && std::string(c.name) == "hard link" ? 2u : 1u);
            fs::remove_all(key);
            fs::remove(victim);
        }
    }
};

TEST_F(PlantedKeyFiles, AreReplacedInTheProcesssOwnFolder) {
    plantAndLock(true);
}

TEST_F(PlantedKeyFiles, AreLeftAloneByAnotherUsersProcess) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    plantAndLock(false);
}

// A lock folder that another user could have changed is not used: no key file is made or
// read in it, which changes nothing about the lock: it still keeps two holders apart. A
// folder its group may write counts as open as one others may write: only the sticky bit
// keeps those writers from replacing another's key files.
TEST_F(OxLock, ALockFolderOthersCouldChangeGetsNoKeyFiles) {
    const fs::path folder = root_ / "var/lock/QORA";
    const auto makeFolder = [&](mode_t mode, uid_t owner, gid_t group) {
        fs::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
    };
    const struct {
        const char* name;
        bool otherUsersProcess;  // the lock is asked for by processes of another user
        bool used;               // the key file is made in the folder
        std::function<void()> make;
    } cases[] = {
        {"another user's folder", false, false, [&] { makeFolder(01777, kOtherUser, kOtherUser); }},
        {"a symbolic link to a folder", false, false,
         [&] {
             fs::create_directory(root_ / "elsewhere");
             chmod((root_ / "elsewhere").c_str(), 01777);
             fs::create_directory_symlink(root_ / "elsewhere", folder);
         }},
        {"a file at the folder's name", false, false,
         [&] { std::ofstream(folder.string()) << "x"; }},
        {"root's folder open to all without the sticky bit", true, false,
         [&] { makeFolder(0777, 0, 0); }},
        {"root's folder its group may write without the sticky bit", true, false,
         [&] { makeFolder(0770, 0, kOtherUser); }},
        {"root's folder its group may write under the sticky bit", true, true,
         [&] { makeFolder(01770, 0, kOtherUser); }},
        {"root's folder open to all under the sticky bit", true, true,
         [&] { makeFolder(01777, 0, 0); }},
    };
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::remove_all(root_ / "elsewhere");
        ASSERT_NO_FATAL_FAILURE(c.make());
        const uid_t user = c.otherUsersProcess ? kOtherUser : static_cast<uid_t>(-1);
        Probe holder(user), other(user);
        ASSERT_EQ(holder.call("init"), "0x0");
        ASSERT_EQ(other.call("init"), "0x0");
        EXPECT_EQ(holder.call("short" + args() + " 0"), "0x0");
        EXPECT_TRUE(posixSemaphoreExists("Short"));
        EXPECT_EQ(fs::exists(fs::symlink_status(keyFile("Short"))), c.used);
        EXPECT_EQ(other.call("short" + args() + " 0"), "0x8000000f");
        EXPECT_EQ(holder.call("unshort" + args()), "0x0");
        EXPECT_EQ(other.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(other.call("unshort" + args()), "0x0");
        EXPECT_EQ(holder.call("release"), "0x0");
        EXPECT_EQ(other.call("release"), "0x0");
        EXPECT_EQ(semaphoreValue("Short"), 1);
        std::error_code noFolder;
        for (const char* kind : {"Short", "Long"}) {
            fs::remove(keyFile(kind), noFolder);
            fs::remove(semaphoreFile(kind), noFolder);
        }
    }
}

// The lock folder is shared by every user and carries the sticky bit, so that none removes
// or replaces another's key files, whatever the file-creation mask; a folder an earlier
// release left open to all without it gets it.
TEST_F(OxLock, TheLockFolderIsStickyWhateverTheMask) {
    const fs::path folder = root_ / "var/lock/QORA";
    // The mode an earlier release left the folder with; 0 where it is made now.
    for (const mode_t earlier : {0, 0777, 0775}) {
        SCOPED_TRACE(earlier);
        fs::remove_all(folder);
        if (earlier) {
            fs::create_directory(folder);
            chmod(folder.c_str(), earlier);
        }
        const mode_t mask = umask(earlier ? 0 : 077);
        ASSERT_EQ(OXLInit(), 0u);
        EXPECT_EQ(OXLOrderLock("Huegate", serial_.c_str(), "EV2760"), 0u);
        EXPECT_EQ(umask(mask), earlier ? 0u : 077u);  // left as it was
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 01777u);
        ASSERT_EQ(stat(keyFile("Order").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        ASSERT_EQ(lstat(semaphoreFile("Order").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(OXLOrderUnlock("Huegate", serial_.c_str(), "EV2760"), 0u);
        EXPECT_EQ(OXLRelease(), 0u);
    }
}

// ---- one lock that every process takes alike -----------------------------------------------

bool Busy(const std::string& answer) {
    return answer == kShortBusy || answer == kLongBusy;
}

// What stands at the lock folder's name when the processes come.
enum class FolderState { Roots, OtherUsers, Missing, FileAtName };

// The three processes of a case (the first holder, the second that asks, a third), each of
// root or of the other user.
struct Users {
    bool first, second, third;  // true: the other user
};

class EveryProcessAlike : public OxLock {
protected:
    // /var/lock open to all with the sticky bit, as the system has it, and the lock folder
    // in the state given. The System V sets of the case before go with its key files.
    void makeFolder(FolderState state) {
        removeSets();
        const fs::path lock = root_ / "var/lock", folder = lock / "QORA";
        fs::remove_all(lock);
        if (state == FolderState::Missing)
            return;
        fs::create_directories(lock);
        chmod(lock.c_str(), 01777);
        switch (state) {
            case FolderState::Roots:
                fs::create_directory(folder);
                chmod(folder.c_str(), 01777);
                break;
            case FolderState::OtherUsers:
                fs::create_directory(folder);
                ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
                chmod(folder.c_str(), 01777);
                break;
            case FolderState::FileAtName:
                std::ofstream(folder) << "x";
                ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
                chmod(folder.c_str(), 0644);
                break;
            case FolderState::Missing:
                break;
        }
    }
    ino_t inode(const fs::path& path) const {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

// In every state of the lock folder (root's; another user's, open to all; no /var/lock; a file
// of another user at its name) and for processes of root and of another user alike: never two
// holders at once, and a holder that ends or is killed frees the lock at once, not before.
// Semaphores that another user made before anyone, holding 0 or 2, neither shut the monitor out
// nor let a second holder in; the semaphore's value follows the lock.
TEST_F(EveryProcessAlike, NeverTwoHoldersAndADeadHolderFreesTheLock) {
    // The case's steps, given the first, second and third process, the lock's arguments and
    // the product text of the case's monitor.
    using Step =
        std::function<void(Probe&, Probe&, Probe&, const std::string&, const std::string&)>;
    const auto value = [this](const std::string& product) {
        return semaphoreValue("Short", product);
    };
    const struct Event {
        const char* name;
        Users users;
        Step run;
    } events[] = {
        {"the second asks without waiting while the first holds",
         {true, false, true},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string& product) {
             ASSERT_EQ(a.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(value(product), 0);
             EXPECT_EQ(b.call("short" + lock + " 0"), kShortBusy);
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
             ASSERT_EQ(a.call("unshort" + lock), "0x0");
             EXPECT_EQ(value(product), 1);
             EXPECT_EQ(b.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
             EXPECT_EQ(b.call("unshort" + lock), "0x0");
         }},
        {"the second waits while the first holds",
         {false, true, false},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string&) {
             ASSERT_EQ(a.call("short" + lock + " 0"), "0x0");
             b.send("short" + lock + " 1");
             ASSERT_TRUE(b.waitsForLock());
             EXPECT_TRUE(Busy(c.call("short" + lock + " 0")));
             ASSERT_EQ(a.call("unshort" + lock), "0x0");
             EXPECT_EQ(b.answer(), "0x0");
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
             EXPECT_EQ(a.call("short" + lock + " 0"), kShortBusy);
         }},
        {"the first ends without releasing",
         {true, false, true},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string&) {
             ASSERT_EQ(a.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(b.call("short" + lock + " 0"), kShortBusy);
             a.exitWithoutRelease();
             EXPECT_EQ(b.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
         }},
        {"the first is killed while the second waits",
         {false, true, false},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string&) {
             ASSERT_EQ(a.call("short" + lock + " 0"), "0x0");
             b.send("short" + lock + " 1");
             ASSERT_TRUE(b.waitsForLock());
             a.kill9();
             EXPECT_EQ(b.answer(), "0x0");
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
         }},
        {"the first is killed holding the long lock",
         {true, false, true},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string&) {
             ASSERT_EQ(a.call("long" + lock), "0x0");
             EXPECT_EQ(b.call("short" + lock + " 0"), kLongBusy);
             a.kill9();
             EXPECT_EQ(b.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
         }},
        {"a third locks and leaves while the first keeps its lock object",
         {false, false, false},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string& product) {
             ASSERT_EQ(a.call("short" + lock + " 0"), "0x0");
             ASSERT_EQ(a.call("unshort" + lock), "0x0");
             const ino_t before = inode(semaphoreFile("Short", product));
             EXPECT_EQ(c.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(c.call("unshort" + lock), "0x0");
             EXPECT_EQ(c.call("release"), "0x0");
             c.exitWithoutRelease();
             // Still the file that the first has open.
             EXPECT_EQ(inode(semaphoreFile("Short", product)), before);
             EXPECT_EQ(a.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(b.call("short" + lock + " 0"), kShortBusy);
         }},
        {"the other user moves its semaphore's file away under root's holder",
         {false, true, true},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string&) {
             ASSERT_EQ(c.call("short" + lock + " 0"), "0x0");
             ASSERT_EQ(c.call("unshort" + lock), "0x0");
             ASSERT_EQ(a.call("short" + lock + " 0"), "0x0");
             // Root's since root locked it: only root may move it now.
             EXPECT_EQ(c.call("move" + lock + " Short"), "0x80000000");
             EXPECT_EQ(b.call("short" + lock + " 0"), kShortBusy);
         }},
        {"another user's program gave the lock back and ended without releasing",
         {true, false, true},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string&) {
             ASSERT_EQ(a.call("short" + lock + " 0"), "0x0");
             ASSERT_EQ(a.call("unshort" + lock), "0x0");
             a.exitWithoutRelease();
             ASSERT_EQ(b.call("short" + lock + " 0"), "0x0");
             // That user's next program.
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
             c.send("short" + lock + " 1");
             ASSERT_TRUE(c.waitsForLock());
             EXPECT_EQ(b.call("unshort" + lock), "0x0");
             EXPECT_EQ(c.answer(), "0x0");
         }},
        {"semaphores at 0 made by the other user before anyone, which nobody has open",
         {true, false, false},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string& product) {
             for (const char* kind : {"Long", "Short"})
                 ASSERT_EQ(a.call("plant" + lock + " " + kind + " 0"), "0x0");
             ASSERT_EQ(value(product), 0);
             // Nobody has them open: whoever held them is gone. Root's request proves it (the
             // kernel grants root a lease on a file nobody else has open) and takes the lock
             // over; the others are kept out while it holds.
             EXPECT_EQ(AnswerOnceProven(b, "short" + lock + " 0"), "0x0");
             EXPECT_EQ(value(product), 0);
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
             EXPECT_EQ(a.call("short" + lock + " 0"), kShortBusy);
             EXPECT_EQ(b.call("unshort" + lock), "0x0");
             EXPECT_EQ(value(product), 1);
             EXPECT_EQ(c.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(a.call("short" + lock + " 0"), kShortBusy);
         }},
        {"semaphores at 2 made by the other user before anyone",
         {true, false, false},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string& product) {
             for (const char* kind : {"Long", "Short"})
                 ASSERT_EQ(a.call("plant" + lock + " " + kind + " 2"), "0x0");
             ASSERT_EQ(value(product), 2);
             EXPECT_EQ(b.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(value(product), 0);
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
             EXPECT_EQ(a.call("short" + lock + " 0"), kShortBusy);
             EXPECT_EQ(b.call("unshort" + lock), "0x0");
             EXPECT_EQ(value(product), 1);
         }},
    };
    const struct {
        const char* name;
        FolderState state;
    } states[] = {
        {"root's lock folder", FolderState::Roots},
        {"another user's lock folder", FolderState::OtherUsers},
        {"no /var/lock", FolderState::Missing},
        {"a file at the lock folder's name", FolderState::FileAtName},
    };
    const std::string whyNot = WhyNoOtherUser(root_);
    int notRun = 0;
    int index = 0;
    for (const auto& state : states) {
        for (const Event& event : events) {
            // A monitor of the case's own: a lock object left by a case before it is no part
            // of this one.
            const std::string product = "P" + std::to_string(index++);
            const bool otherUser = event.users.first || event.users.second || event.users.third ||
                                   state.state == FolderState::OtherUsers ||
                                   state.state == FolderState::FileAtName;
            if (otherUser && !whyNot.empty()) {
                ++notRun;
                continue;
            }
            SCOPED_TRACE(std::string(state.name) + ": " + event.name);
            makeFolder(state.state);
            const auto user = [](bool other) {
                return other ? kOtherUser : static_cast<uid_t>(-1);
            };
            Probe a(user(event.users.first)), b(user(event.users.second)),
                c(user(event.users.third));
            ASSERT_TRUE(AllInitialized({&a, &b, &c}));
            event.run(a, b, c, args(product), product);
        }
    }
    if (notRun > 0)
        GTEST_SKIP() << notRun << " cases not run: " << whyNot;
}

// ---- the maker's other programs beside the library ------------------------------------------

// One cell of the table: the program's variant, whose processes lock, and the lock folder.
struct Beside {
    bool posixOnly;      // the program takes the POSIX semaphore alone
    FolderState folder;  // root's, the other user's, or no /var/lock
    bool libraryOther;   // the library's processes are of the other user (else root's)
    bool programOther;   // the program's
};

std::string BesideName(const ::testing::TestParamInfo<Beside>& info) {
    const Beside& c = info.param;
    const char* folder = c.folder == FolderState::Roots        ? "RootsFolder"
                         : c.folder == FolderState::OtherUsers ? "OtherUsersFolder"
                                                               : "NoFolder";
    return std::string(c.posixOnly ? "PosixOnly" : "SystemVThenPosix") + "_" + folder + "_Library" +
           (c.libraryOther ? "Other" : "Root") + "_Program" + (c.programOther ? "Other" : "Root");
}

void PrintTo(const Beside& cell, std::ostream* out) {
    *out << BesideName(::testing::TestParamInfo<Beside>(cell, 0));
}

class BesideTheProgram : public EveryProcessAlike, public ::testing::WithParamInterface<Beside> {};

// The library and a program that locks as the interface documents it (the System V semaphore,
// then the POSIX one; or the POSIX one alone), in every state of the lock folder, as root and as
// another user: each keeps the other out and wakes the other's waiters; a waiting take of the
// library ends with a signal and leaves nothing held; a holder that dies frees the lock where its
// death is proven (the library's mark of a holder of its own; nobody but the asker has the
// semaphore's file open, which the kernel shows root and the file's owner) and nowhere else; a
// living holder of either kind keeps every library user out, whatever the System V set's
// history; what is planted at the semaphore and a file cut short under a holder let no second
// holder in. Never two holders: each step's answer says who holds.
TEST_P(BesideTheProgram, NeverTwoHoldersAndEachWakesTheOther) {
    const Beside& cell = GetParam();
    if (cell.libraryOther || cell.programOther || cell.folder == FolderState::OtherUsers) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    makeFolder(cell.folder);
    // A program that dies while it holds is proven gone to the library's users that may take a
    // lease on the semaphore's file (which the program made, as its user, in the events below):
    // root, and the file's owner.
    const bool proof = !cell.libraryOther || cell.programOther;
    const uid_t libraryUser = cell.libraryOther ? kOtherUser : static_cast<uid_t>(-1);
    const uid_t programUser = cell.programOther ? kOtherUser : static_cast<uid_t>(-1);

    // What an event works with: its monitor's lock and value, and new processes of either kind
    // (initialised).
    struct Scene {
        std::string product;
        std::string take, unlock;  // "short <monitor> 0", "unshort <monitor>"
        std::function<std::unique_ptr<Probe>()> library, program;
        // A library user of root's, and a program of the other kind (on the POSIX semaphore
        // alone when the cell's program takes the System V set, and the other way round).
        std::function<std::unique_ptr<Probe>()> rootLibrary, otherKind;
        std::function<int()> value;
        std::string wait(const std::string& how) const {
            return take.substr(0, take.size() - 1) + how;
        }
    };
    const auto started = [](std::unique_ptr<Probe> p) {
        EXPECT_EQ(p->call("init"), "0x0");
        return p;
    };
    const struct {
        const char* name;
        std::function<void(const Scene&)> run;
    } events[] = {
        {"the program holds; the library asks without waiting",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             EXPECT_EQ(library->call(s.take), kShortBusy);
             ASSERT_EQ(program->call(s.unlock), "0x0");
             EXPECT_EQ(library->call(s.take), "0x0");
             EXPECT_EQ(program->call(s.take), kShortBusy);
             ASSERT_EQ(library->call(s.unlock), "0x0");
             EXPECT_EQ(program->call(s.take), "0x0");
             EXPECT_EQ(program->call(s.unlock), "0x0");
         }},
        {"the program holds; the library waits for its give-back",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             library->send(s.wait("1"));
             ASSERT_TRUE(library->waitsForLock());
             ASSERT_EQ(program->call(s.unlock), "0x0");
             EXPECT_EQ(library->answer(), "0x0");
             EXPECT_EQ(program->call(s.take), kShortBusy);
             EXPECT_EQ(library->call(s.unlock), "0x0");
         }},
        {"the program holds; a signal ends the library's wait, which leaves nothing held",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             library->send(s.wait("1"));
             ASSERT_TRUE(library->waitsForLock());
             const int status = library->endBy(SIGTERM);
             EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
             // The program still holds alone.
             auto next = s.library();
             EXPECT_EQ(next->call(s.take), kShortBusy);
             ASSERT_EQ(program->call(s.unlock), "0x0");
             EXPECT_EQ(next->call(s.take), "0x0");
             EXPECT_EQ(program->call(s.take), kShortBusy);
             EXPECT_EQ(next->call(s.unlock), "0x0");
         }},
        {"the program holds; another user of the library asks and leaves",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             EXPECT_EQ(library->call(s.take), kShortBusy);
             {
                 auto other = s.library();
                 EXPECT_EQ(other->call(s.take), kShortBusy);
                 EXPECT_EQ(other->call("release"), "0x0");
             }
             EXPECT_EQ(library->call(s.take), kShortBusy);
             ASSERT_EQ(program->call(s.unlock), "0x0");
             EXPECT_EQ(library->call(s.take), "0x0");
             EXPECT_EQ(program->call(s.take), kShortBusy);
             EXPECT_EQ(library->call(s.unlock), "0x0");
         }},
        {"the library holds; the program asks without waiting",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(library->call(s.take), "0x0");
             EXPECT_EQ(program->call(s.take), kShortBusy);
             ASSERT_EQ(library->call(s.unlock), "0x0");
             EXPECT_EQ(program->call(s.take), "0x0");
             EXPECT_EQ(library->call(s.take), kShortBusy);
             EXPECT_EQ(program->call(s.unlock), "0x0");
         }},
        {"the library holds; the program waits (sem_wait, then sem_timedwait of an hour)",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             for (const char* how : {"1", "t3600000"}) {
                 SCOPED_TRACE(how);
                 ASSERT_EQ(library->call(s.take), "0x0");
                 program->send(s.wait(how));
                 ASSERT_TRUE(program->waitsForLock());
                 ASSERT_EQ(library->call(s.unlock), "0x0");
                 EXPECT_EQ(program->answer(), "0x0");
                 EXPECT_EQ(library->call(s.take), kShortBusy);
                 EXPECT_EQ(program->call(s.unlock), "0x0");
             }
         }},
        {"the program runs a long procedure",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library(), root = s.rootLibrary();
             ASSERT_EQ(program->call("long" + args(s.product)), "0x0");
             // Every short procedure is turned away, and what the program holds stays its own,
             // also as the library's users that were turned away leave.
             EXPECT_EQ(library->call(s.take), kLongBusy);
             EXPECT_EQ(root->call(s.take), kLongBusy);
             EXPECT_EQ(s.value(), 0);
             EXPECT_EQ(library->call("release"), "0x0");
             EXPECT_EQ(root->call("release"), "0x0");
             EXPECT_EQ(s.value(), 0);
             ASSERT_EQ(program->call("unlong" + args(s.product)), "0x0");
             EXPECT_EQ(s.value(), 1);
         }},
        {"the last user of the library leaves while the program waits for the lock",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(library->call(s.take), "0x0");
             program->send(s.wait("1"));
             ASSERT_TRUE(program->waitsForLock());
             // The give-back wakes the program; the leave finds the file open (the program has
             // it mapped) and keeps its name.
             ASSERT_EQ(library->call("release"), "0x0");
             EXPECT_EQ(program->answer(), "0x0");
             auto next = s.library();
             EXPECT_EQ(next->call(s.take), kShortBusy);
             ASSERT_EQ(program->call(s.unlock), "0x0");
             EXPECT_EQ(next->call(s.take), "0x0");
             EXPECT_EQ(s.program()->call(s.take), kShortBusy);
             EXPECT_EQ(next->call(s.unlock), "0x0");
         }},
        {"the program is killed while it holds (it made the key file and the set)",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             program->kill9();
             if (proof) {
                 EXPECT_EQ(AnswerOnceProven(*library, s.take), "0x0");
                 EXPECT_EQ(s.library()->call(s.take), kShortBusy);
                 EXPECT_EQ(s.program()->call(s.take), kShortBusy);
                 EXPECT_EQ(library->call(s.unlock), "0x0");
             } else {
                 // Nothing this user may look at shows the holder gone: the monitor waits, as
                 // the interface's protocol waits.
                 EXPECT_EQ(library->call(s.take), kShortBusy);
                 EXPECT_EQ(s.program()->call(s.take), kShortBusy);
                 EXPECT_EQ(library->call(s.take), kShortBusy);
                 // Root's next request proves it.
                 auto root = s.rootLibrary();
                 EXPECT_EQ(AnswerOnceProven(*root, s.take), "0x0");
                 EXPECT_EQ(library->call(s.take), kShortBusy);
                 EXPECT_EQ(root->call(s.unlock), "0x0");
             }
         }},
        {"the program is killed while the library waits",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             library->send(s.wait("1"));
             ASSERT_TRUE(library->waitsForLock());
             program->kill9();
             if (proof) {
                 EXPECT_EQ(library->answer(), "0x0");
                 EXPECT_EQ(s.library()->call(s.take), kShortBusy);
                 EXPECT_EQ(library->call(s.unlock), "0x0");
             } else {
                 // The waiter cannot prove the holder gone, and keeps nobody out who can: it
                 // waits without the library's holder byte, on the file opened for reading
                 // alone. Root's request (turned away by the long lock, which the waiter holds
                 // while it waits) proves it and gives the semaphore back, which wakes the
                 // waiter.
                 EXPECT_TRUE(library->waitsForLock());
                 auto root = s.rootLibrary();
                 EXPECT_EQ(root->call(s.take), kLongBusy);
                 // The proof may come an instant after the program's death: root asks again
                 // until the waiter was woken (turned away by either lock meanwhile).
                 const auto until = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
                 while (!library->answered() && std::chrono::steady_clock::now() < until) {
                     usleep(1000);
                     if (library->answered())
                         break;
                     EXPECT_TRUE(Busy(root->call(s.take)));
                 }
                 EXPECT_EQ(library->answer(), "0x0");
                 EXPECT_EQ(root->call(s.take), kShortBusy);
                 EXPECT_EQ(s.program()->call(s.take), kShortBusy);
                 EXPECT_EQ(library->call(s.unlock), "0x0");
                 EXPECT_EQ(root->call(s.take), "0x0");
                 EXPECT_EQ(root->call(s.unlock), "0x0");
             }
         }},
        {"a holder of the library is killed while it holds",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(library->call(s.take), "0x0");
             library->kill9();
             auto next = s.library();
             EXPECT_EQ(next->call(s.take), "0x0");
             EXPECT_EQ(program->call(s.take), kShortBusy);
             ASSERT_EQ(next->call(s.unlock), "0x0");
             EXPECT_EQ(program->call(s.take), "0x0");
             EXPECT_EQ(next->call(s.take), kShortBusy);
             EXPECT_EQ(program->call(s.unlock), "0x0");
         }},
        {"a holder of the library is killed while the program waits",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(library->call(s.take), "0x0");
             program->send(s.wait("1"));
             ASSERT_TRUE(program->waitsForLock());
             library->kill9();
             // Nobody gave the semaphore back yet.
             ASSERT_TRUE(program->waitsForLock());
             // The program holds the long lock while it waits for the short one: the next
             // user of the library is turned away there, and gives the short lock's semaphore
             // back all the same, which wakes the program.
             auto next = s.library();
             EXPECT_EQ(next->call(s.take), kLongBusy);
             EXPECT_EQ(program->answer(), "0x0");
             EXPECT_EQ(next->call(s.take), kShortBusy);
             ASSERT_EQ(program->call(s.unlock), "0x0");
             EXPECT_EQ(next->call(s.take), "0x0");
             EXPECT_EQ(next->call(s.unlock), "0x0");
         }},
        {"a value of 0 planted before anyone, which nobody has open",
         [&](const Scene& s) {
             ASSERT_TRUE(plantSemaphore("Short", s.product, 0));
             // Whoever held it is gone. Root proves it (the kernel grants root a lease on a file
             // that nobody else has open); another user may not take a lease on root's file and
             // is kept out, as the program is.
             auto library = s.library();
             if (cell.libraryOther) {
                 EXPECT_EQ(library->call(s.take), kShortBusy);
             }
             auto root = s.rootLibrary();
             ASSERT_EQ(AnswerOnceProven(*root, s.take), "0x0");
             EXPECT_EQ(s.value(), 0);
             auto program = s.program();
             EXPECT_EQ(program->call(s.take), kShortBusy);
             EXPECT_EQ(library->call(s.take), kShortBusy);
             ASSERT_EQ(root->call(s.unlock), "0x0");
             EXPECT_EQ(program->call(s.take), "0x0");
             EXPECT_EQ(library->call(s.take), kShortBusy);
             EXPECT_EQ(program->call(s.unlock), "0x0");
         }},
        {"a program of the protocol uses the lock and ends; then one on the POSIX semaphore "
         "alone holds",
         [&](const Scene& s) {
             if (cell.posixOnly)
                 return;  // the cells of the other program's kind run it
             {
                 auto first = s.program();
                 ASSERT_EQ(first->call(s.take), "0x0");
                 ASSERT_EQ(first->call(s.unlock), "0x0");
                 first->exitWithoutRelease();
             }
             auto alone = s.otherKind();
             ASSERT_EQ(alone->call(s.take), "0x0");
             // The set's last user has ended, and proves nothing: the holder lives.
             auto library = s.library(), root = s.rootLibrary();
             EXPECT_EQ(library->call(s.take), kShortBusy);
             EXPECT_EQ(root->call(s.take), kShortBusy);
             EXPECT_EQ(s.value(), 0);
             library->send(s.wait("1"));
             ASSERT_TRUE(library->waitsForLock());
             ASSERT_EQ(alone->call(s.unlock), "0x0");
             EXPECT_EQ(library->answer(), "0x0");
             EXPECT_EQ(alone->call(s.take), kShortBusy);
             EXPECT_EQ(root->call(s.take), kShortBusy);
             EXPECT_EQ(library->call(s.unlock), "0x0");
         }},
        {"a holder whose main thread ended while its other threads hold",
         [&](const Scene& s) {
             auto holder = s.program();
             ASSERT_EQ(holder->call("leader-exit"), "0x0");
             ASSERT_EQ(holder->call(s.take), "0x0");
             // The leader's end, as /proc shows it.
             ASSERT_TRUE(
                 hg::testing::TrueBeforeHang([&] { return ProcessState(holder->pid()) == 'Z'; }));
             auto library = s.library(), root = s.rootLibrary();
             EXPECT_EQ(library->call(s.take), kShortBusy);
             EXPECT_EQ(root->call(s.take), kShortBusy);
             ASSERT_EQ(holder->call(s.unlock), "0x0");
             EXPECT_EQ(root->call(s.take), "0x0");
             EXPECT_EQ(library->call(s.take), kShortBusy);
             EXPECT_EQ(root->call(s.unlock), "0x0");
         }},
        {"another program's stray post while the library holds",
         [&](const Scene& s) {
             auto library = s.library();
             ASSERT_EQ(library->call(s.take), "0x0");
             ASSERT_TRUE(postSemaphore("Short", s.product));
             ASSERT_EQ(library->call(s.unlock), "0x0");
             // The give-back leaves 1, whatever the value was: one newcomer gets the lock.
             EXPECT_EQ(s.value(), 1);
             auto first = s.program(), second = s.program();
             EXPECT_EQ(first->call(s.take), "0x0");
             EXPECT_EQ(second->call(s.take), kShortBusy);
             EXPECT_EQ(first->call(s.unlock), "0x0");
         }},
        {"a value of 2 planted before anyone",
         [&](const Scene& s) {
             ASSERT_TRUE(plantSemaphore("Short", s.product, 2));
             auto program = s.program(), library = s.library();
             ASSERT_EQ(library->call(s.take), "0x0");
             EXPECT_EQ(s.value(), 0);
             EXPECT_EQ(program->call(s.take), kShortBusy);
             ASSERT_EQ(library->call(s.unlock), "0x0");
             EXPECT_EQ(s.value(), 1);
             EXPECT_EQ(program->call(s.take), "0x0");
             EXPECT_EQ(library->call(s.take), kShortBusy);
             EXPECT_EQ(program->call(s.unlock), "0x0");
         }},
        {"the semaphore's file is cut short while the library holds it",
         [&](const Scene& s) {
             for (const off_t size : {off_t{0}, off_t{8}, off_t{16}}) {
                 SCOPED_TRACE(size);
                 auto program = s.program(), library = s.library(), other = s.library();
                 ASSERT_EQ(library->call(s.take), "0x0");
                 EXPECT_EQ(other->call(s.take), kShortBusy);
                 ASSERT_EQ(truncate(semaphoreFile("Short", s.product).c_str(), size), 0);
                 EXPECT_EQ(other->call(s.take), kShortBusy);
                 ASSERT_EQ(library->call(s.unlock), "0x0");
                 // A whole process-shared semaphore again, free: the C library's waits and
                 // wakes meet the library's both ways.
                 EXPECT_EQ(fs::file_size(semaphoreFile("Short", s.product)),
                           static_cast<uintmax_t>(hgsys::kSemaphoreSize));
                 EXPECT_EQ(s.value(), 1);
                 EXPECT_TRUE(sharedWordRight(s.product));
                 ASSERT_EQ(library->call(s.take), "0x0");
                 program->send(s.wait("1"));
                 ASSERT_TRUE(program->waitsForLock());
                 ASSERT_EQ(library->call(s.unlock), "0x0");
                 EXPECT_EQ(program->answer(), "0x0");
                 other->send(s.wait("1"));
                 ASSERT_TRUE(other->waitsForLock());
                 ASSERT_EQ(program->call(s.unlock), "0x0");
                 EXPECT_EQ(other->answer(), "0x0");
                 EXPECT_EQ(program->call(s.take), kShortBusy);
                 EXPECT_EQ(other->call(s.unlock), "0x0");
                 EXPECT_EQ(library->call("release"), "0x0");
                 EXPECT_EQ(other->call("release"), "0x0");
                 EXPECT_EQ(program->call("release"), "0x0");
             }
         }},
        {"the word that makes the C library's futex calls shared is spoiled",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(library->call(s.take), "0x0");
             ASSERT_EQ(library->call(s.unlock), "0x0");
             ASSERT_TRUE(spoilSharedWord(s.product));
             // The program's give-back then wakes nobody in another process; the library's wait
             // looks again and takes it all the same.
             ASSERT_EQ(program->call(s.take), "0x0");
             library->send(s.wait("1"));
             ASSERT_TRUE(library->waitsForLock());
             ASSERT_EQ(program->call(s.unlock), "0x0");
             EXPECT_EQ(library->answer(), "0x0");
             // The library's take put the word right: the program's wait from now on is woken
             // by the library's give-back.
             EXPECT_TRUE(sharedWordRight(s.product));
             program->send(s.wait("1"));
             ASSERT_TRUE(program->waitsForLock());
             ASSERT_EQ(library->call(s.unlock), "0x0");
             EXPECT_EQ(program->answer(), "0x0");
             EXPECT_EQ(program->call(s.unlock), "0x0");
         }},
        {"a program that gives the lock back is killed between its post and its wake",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             library->send(s.wait("1"));
             ASSERT_TRUE(library->waitsForLock());
             Stepper stepper(program->pid());
             ASSERT_TRUE(stepper.attached());
             program->send(s.unlock);
             ASSERT_TRUE(stepper.toEntryOf(SYS_futex));
             stepper.kill();
             program->kill9();
             // Posted, never woken: the waiting library looks again and finds it free.
             EXPECT_EQ(library->answer(), "0x0");
             EXPECT_EQ(s.program()->call(s.take), kShortBusy);
             // (A program of the protocol that was told busy keeps the System V set it took; it
             // would wait for itself: a new one waits.)
             auto next = s.program();
             next->send(s.wait("1"));
             ASSERT_TRUE(next->waitsForLock());
             ASSERT_EQ(library->call(s.unlock), "0x0");
             EXPECT_EQ(next->answer(), "0x0");
             EXPECT_EQ(next->call(s.unlock), "0x0");
         }},
    };
    int index = 0;
    for (const auto& event : events) {
        SCOPED_TRACE(event.name);
        Scene scene;
        // A monitor of the event's own.
        scene.product = "P" + std::to_string(index++);
        scene.take = "short" + args(scene.product) + " 0";
        scene.unlock = "unshort" + args(scene.product);
        scene.library = [&] { return started(std::make_unique<Probe>(libraryUser)); };
        scene.program = [&] {
            return started(std::make_unique<Peer>(programUser, cell.posixOnly));
        };
        scene.rootLibrary = [&] { return started(std::make_unique<Probe>()); };
        scene.otherKind = [&] {
            return started(std::make_unique<Peer>(programUser, !cell.posixOnly));
        };
        scene.value = [this, product = scene.product] { return semaphoreValue("Short", product); };
        event.run(scene);
    }
}

std::vector<Beside> EveryCell() {
    std::vector<Beside> cells;
    for (const bool posixOnly : {false, true})
        for (const FolderState folder :
             {FolderState::Roots, FolderState::OtherUsers, FolderState::Missing})
            for (const bool libraryOther : {false, true})
                for (const bool programOther : {false, true})
                    cells.push_back({posixOnly, folder, libraryOther, programOther});
    return cells;
}

INSTANTIATE_TEST_SUITE_P(EveryCell, BesideTheProgram, ::testing::ValuesIn(EveryCell()), BesideName);

// Something at a semaphore's name that is no lock file of its own (a link, a pipe, a folder, a
// file shorter than a semaphore, a second link to such a file) refuses that one lock to every
// process and is left as it stands; what it leads to is untouched, also by root, which makes a
// file of another user its own before it uses it (its owner could otherwise move it away under
// a holder). A process that may not open the file is refused. A second link to a whole
// semaphore of root's is harmless where users may link only files they could write anyway.
TEST_F(OxLock, WhatStandsAtASemaphoresNameDecidesForThatLockAlone) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    constexpr uid_t kThirdUser = 12345;
    const fs::path victim = root_ / "victim";
    const auto file = [](const fs::path& at, uid_t owner, mode_t mode, const std::string& text) {
        std::ofstream(at) << text;
        ASSERT_EQ(chown(at.c_str(), owner, owner), 0);
        chmod(at.c_str(), mode);
    };
    const std::string semaphore = [] {
        sem_t s;
        sem_init(&s, 1, 1);
        return std::string(reinterpret_cast<const char*>(&s), sizeof s);
    }();
    // A semaphore and the room of the library's word beside it.
    const std::string whole = semaphore + std::string(8, '\0');
    const char* const linkedSemaphore = hgsys::hardLinksProtected() ? "0x0" : "0x80000000";
    const struct {
        const char* name;
        std::function<void(const fs::path& at)> plant;
        const char* otherUsers;  // the answer to a process of the other user (asking first)
        const char* roots;       // and to root's
    } cases[] = {
        {"a symbolic link", [&](const fs::path& at) { fs::create_symlink(victim, at); },
         "0x80000000", "0x80000000"},
        {"a symbolic link to a whole semaphore of the other user's",
         [&](const fs::path& at) {
             file(victim, kOtherUser, 0666, whole);
             fs::create_symlink(victim, at);
         },
         "0x80000000", "0x80000000"},
        {"a named pipe", [](const fs::path& at) { mkfifo(at.c_str(), 0666); }, "0x80000000",
         "0x80000000"},
        {"a folder",
         [](const fs::path& at) {
             fs::create_directory(at);
             chmod(at.c_str(), 0777);
         },
         "0x80000000", "0x80000000"},
        {"a second link to a short file open to all",
         [&](const fs::path& at) { fs::create_hard_link(victim, at); }, "0x80000000", "0x80000000"},
        {"a second link to a whole semaphore of root's",
         [&](const fs::path& at) {
             file(root_ / "linked", 0, 0666, semaphore);
             fs::create_hard_link(root_ / "linked", at);
         },
         linkedSemaphore, linkedSemaphore},
        {"a file of a third user that only it may open",
         [&](const fs::path& at) { file(at, kThirdUser, 0600, semaphore); }, "0x80000000", "0x0"},
        {"a file of the other user open to all",
         [&](const fs::path& at) { file(at, kOtherUser, 0666, semaphore); }, "0x0", "0x0"},
        {"a file of root's a byte shorter than a semaphore",
         [&](const fs::path& at) { file(at, 0, 0666, semaphore.substr(1)); }, "0x80000000",
         "0x80000000"},
        {"an empty file of root's open to all", [&](const fs::path& at) { file(at, 0, 0666, ""); },
         "0x80000000", "0x80000000"},
    };
    // The owner, mode, links and bytes of a file.
    const auto snapshot = [this](const fs::path& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
               std::to_string(st.st_nlink) + " " + fileText(path);
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string product = "P" + std::to_string(index++);
        file(victim, 0, 0666, "keep");
        const fs::path at = semaphoreFile("Short", product);
        c.plant(at);
        struct stat planted {};
        ASSERT_EQ(lstat(at.c_str(), &planted), 0);
        const std::string victimBefore = snapshot(victim);
        const bool refused = std::string(c.roots) != "0x0";

        Probe other(kOtherUser), root;
        ASSERT_EQ(other.call("init"), "0x0");
        ASSERT_EQ(root.call("init"), "0x0");
        EXPECT_EQ(other.call("short" + args(product) + " 0"), c.otherUsers);
        if (std::string(c.otherUsers) == "0x0") {
            EXPECT_EQ(other.call("unshort" + args(product)), "0x0");
        }
        EXPECT_EQ(root.call("short" + args(product) + " 0"), c.roots);
        struct stat now {};
        ASSERT_EQ(lstat(at.c_str(), &now), 0);
        // The same thing at the name, made root's when root locked it.
        EXPECT_EQ(now.st_ino, planted.st_ino);
        EXPECT_EQ(now.st_uid, refused ? planted.st_uid : 0u);
        if (!refused) {
            EXPECT_EQ(semaphoreValue("Short", product), 0);
            EXPECT_EQ(root.call("unshort" + args(product)), "0x0");
            EXPECT_EQ(semaphoreValue("Short", product), 1);
        }
        // The monitor's other locks, and the same lock of another monitor, are not refused.
        for (Probe* p : {&other, &root}) {
            EXPECT_EQ(p->call("order" + args(product)), "0x0");
            EXPECT_EQ(p->call("unorder" + args(product)), "0x0");
            EXPECT_EQ(p->call("short" + args(product + "x") + " 0"), "0x0");
            EXPECT_EQ(p->call("unshort" + args(product + "x")), "0x0");
            EXPECT_EQ(p->call("release"), "0x0");
        }
        if (refused) {
            ASSERT_EQ(lstat(at.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, planted.st_ino);
            EXPECT_EQ(now.st_mode, planted.st_mode);
            EXPECT_EQ(now.st_size, planted.st_size);
        }
        EXPECT_EQ(snapshot(victim), victimBefore);
        fs::remove_all(at);
        fs::remove(victim);
        fs::remove(root_ / "linked");
    }
}

// ---- a symbolic link at a lock's name --------------------------------------------------------

// What the kernel tells of a file from the instant a watch began (inotify): every open, read,
// write, change of owner or mode, and close, however the file was reached.
class FileWatch {
public:
    explicit FileWatch(const fs::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watched_ = fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_ALL_EVENTS) >= 0;
    }
    ~FileWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    // The kinds of event seen (IN_OPEN, IN_MODIFY, ...) or'ed together; -1 when there is no watch.
    long seen() {
        if (!watched_)
            return -1;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                seen_ |= event->mask;
                at += static_cast<ssize_t>(sizeof *event + event->len);
            }
        return static_cast<long>(seen_);
    }

private:
    int fd_;
    bool watched_ = false;
    uint32_t seen_ = 0;
};

enum class LinkAt { Users, Semaphore };

struct LinkCase {
    LinkAt at;
    bool othersFile;    // the file the link leads to is the other user's (else root's)
    bool otherProcess;  // the process that asks is of the other user (else root's)
};

std::string LinkName(const ::testing::TestParamInfo<LinkCase>& info) {
    const LinkCase& c = info.param;
    return std::string(c.at == LinkAt::Users ? "AtTheUsersName" : "AtTheSemaphoresName") +
           (c.othersFile ? "_ToTheOtherUsersFile" : "_ToRootsFile") +
           (c.otherProcess ? "_AskedByTheOtherUser" : "_AskedByRoot");
}

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << LinkName(::testing::TestParamInfo<LinkCase>(c, 0));
}

class ASymbolicLinkAtALockName : public OxLock, public ::testing::WithParamInterface<LinkCase> {};

// A symbolic link at the short lock's users' or semaphore's name leads to a file of exactly that
// file's form (the users' file's 8 bytes of mode 0666; a whole free sem_t), of root's or of the
// other user's, so that whatever judged the file it leads to would use it. A process of root's or
// of the other user's asks for the lock: the link is never followed. The request fails (-1) and
// the monitor's other lock is served; the kernel saw no open of the file the link leads to, nor any
// write, change of owner or mode, or close; its bytes, owner and mode are as they were, and the
// link stands at the name as planted. Root following it would take a file another user chose for
// its own (fchown) and write it.
TEST_P(ASymbolicLinkAtALockName, IsNeverFollowed) {
    const LinkCase& c = GetParam();
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    std::string form(hgsys::kUsersFileSize, '\0');
    if (c.at == LinkAt::Semaphore) {
        sem_t free;
        ASSERT_EQ(sem_init(&free, 1, 1), 0);
        form.assign(reinterpret_cast<const char*>(&free), sizeof free);
    }
    const fs::path target = root_ / "chosen";
    std::ofstream(target, std::ios::binary) << form;
    const uid_t owner = c.othersFile ? kOtherUser : 0;
    ASSERT_EQ(chown(target.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    const fs::path at = c.at == LinkAt::Users ? usersFile("Short") : semaphoreFile("Short");
    fs::create_symlink(target, at);
    struct stat before {};
    ASSERT_EQ(lstat(target.c_str(), &before), 0);

    Probe process(c.otherProcess ? kOtherUser : static_cast<uid_t>(-1));
    ASSERT_EQ(process.call("init"), "0x0");
    FileWatch watch(target);
    EXPECT_EQ(process.call("short" + args() + " 0"), kFailed);
    EXPECT_EQ(process.call("order" + args()), "0x0");
    EXPECT_EQ(process.call("unorder" + args()), "0x0");
    EXPECT_EQ(process.call("release"), "0x0");
    EXPECT_EQ(watch.seen(), 0) << "the kernel's events on the file the link leads to";
    struct stat after {};
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(fileText(target), form);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(at, ec), target) << ec.message();
}

std::vector<LinkCase> EveryLinkCase() {
    std::vector<LinkCase> cases;
    for (const LinkAt at : {LinkAt::Users, LinkAt::Semaphore})
        for (const bool othersFile : {false, true})
            for (const bool otherProcess : {false, true})
                cases.push_back({at, othersFile, otherProcess});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Planted, ASymbolicLinkAtALockName, ::testing::ValuesIn(EveryLinkCase()),
                         LinkName);

// A user of the library joined the order lock (its users' file open, its count in the key file);
// then the users' file is moved aside and a symbolic link to it stands at its name. The user
// leaves, the last one: the name does not lead to its file (a link is not its file, wherever it
// leads), so it leaves the clean-up to a later leaver, and removes nothing: the link stands, the
// key file keeps its count, and the file's bytes are as they were.
TEST_F(OxLock, ALinkToTheUsersFileAtItsNameIsLeftByTheLeave) {
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("order" + args()), "0x0");
    ASSERT_EQ(process.call("unorder" + args()), "0x0");
    ASSERT_EQ(fileText(keyFile("Order")), "1");
    const fs::path moved = root_ / "moved";
    ASSERT_EQ(rename(usersFile("Order").c_str(), moved.c_str()), 0);
    fs::create_symlink(moved, usersFile("Order"));
    const std::string bytes = fileText(moved);
    EXPECT_EQ(process.call("release"), "0x0");
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(usersFile("Order"), ec), moved) << ec.message();
    EXPECT_EQ(fileText(keyFile("Order")), "1");
    EXPECT_EQ(fileText(moved), bytes);
}

// A leaving process removes the users' file while it holds the users' write lock. A newcomer
// that asks meanwhile without waiting is told busy at once; one that waits gets the lock once
// the removal is over, on the file that the name then leads to, so that it and the next
// newcomer exclude each other.
TEST_F(OxLock, ANewcomerDuringARemovalLocksTheFileTheNameLeadsTo) {
    Probe maker, p, q;
    ASSERT_TRUE(AllInitialized({&maker, &p, &q}));
    // The files there (a user that ended without leaving left them), and the remover's users'
    // write lock on each.
    ASSERT_EQ(maker.call("order" + args()), "0x0");
    ASSERT_EQ(maker.call("unorder" + args()), "0x0");
    ASSERT_EQ(maker.call("short" + args() + " 0"), "0x0");
    ASSERT_EQ(maker.call("unshort" + args()), "0x0");
    maker.exitWithoutRelease();
    std::vector<int> removing;
    for (const char* kind : {"Order", "Short"}) {
        const int fd = open(usersFile(kind).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteLockByte(fd, hgsys::kUsersByte));
        removing.push_back(fd);
    }
    const ino_t removed = [&] {
        struct stat st {};
        fstat(removing[0], &st);
        return st.st_ino;
    }();

    EXPECT_EQ(p.call("short" + args() + " 0"), kShortBusy);
    p.send("order" + args());
    ASSERT_TRUE(p.waitsForLock());
    for (const char* kind : {"Order", "Short"})
        ASSERT_EQ(unlink(usersFile(kind).c_str()), 0);
    for (const int fd : removing)
        close(fd);
    EXPECT_EQ(p.answer(), "0x0");
    struct stat made {};
    ASSERT_EQ(lstat(usersFile("Order").c_str(), &made), 0);
    EXPECT_NE(made.st_ino, removed);
    q.send("order" + args());
    ASSERT_TRUE(q.waitsForLock());
    EXPECT_EQ(p.call("unorder" + args()), "0x0");
    EXPECT_EQ(q.answer(), "0x0");
    EXPECT_EQ(q.call("unorder" + args()), "0x0");
    EXPECT_EQ(p.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(q.call("short" + args() + " 0"), kShortBusy);
}

// ---- a user of the library killed at any instant ---------------------------------------------

// The library's user that holds, or is about to, as root or as the other user.
class KilledAtEachInstant : public OxLock, public ::testing::WithParamInterface<bool> {};

// A user of the library killed between any two system calls of its take or of its give-back
// leaves the lock taken no longer than until the next request of a user of the library, of
// either user: the take and the give-back change the semaphore's value and the library's mark in
// one step, and the holder's lock on the users' file goes with it. Never two holders: while the
// next one holds, a program of the documented protocol and another user of the library are kept
// out.
TEST_P(KilledAtEachInstant, TheNextRequestOfEitherUserGetsTheLock) {
    const bool holderOther = GetParam();
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const uid_t holderUser = holderOther ? kOtherUser : static_cast<uid_t>(-1);
    Probe rootNext, otherNext(kOtherUser);
    Peer program(static_cast<uid_t>(-1), false);
    ASSERT_TRUE(AllInitialized({&rootNext, &otherNext, &program}));
    const std::string take = "short" + args() + " 0", unlock = "unshort" + args();
    int instants = 0;
    for (const bool givingBack : {false, true}) {
        for (int instant = 0;; ++instant) {
            SCOPED_TRACE(std::string(givingBack ? "give-back" : "take") + ", instant " +
                         std::to_string(instant));
            Probe holder(holderUser);
            ASSERT_EQ(holder.call("init"), "0x0");
            // Its files and its counts made before: the take and give-back of every round.
            ASSERT_EQ(holder.call(take), "0x0");
            ASSERT_EQ(holder.call(unlock), "0x0");
            if (givingBack) {
                ASSERT_EQ(holder.call(take), "0x0");
            }
            bool over = false;
            {
                Stepper stepper(holder.pid());
                ASSERT_TRUE(stepper.attached());
                holder.send(givingBack ? unlock : take);
                for (int stop = 0; stop <= instant && !over; ++stop)
                    over = !stepper.step() || stepper.atAnswer();
                if (!over)
                    stepper.kill();
            }
            if (over) {
                // The command ended before this instant: every instant of it was tried.
                ASSERT_GT(instant, 0);
                holder.kill9();
                break;
            }
            holder.kill9();
            ++instants;
            Probe& next = instant % 2 == 0 ? rootNext : otherNext;
            Probe& other = instant % 2 == 0 ? otherNext : rootNext;
            ASSERT_EQ(next.call(take), "0x0");
            EXPECT_EQ(other.call(take), kShortBusy);
            EXPECT_EQ(program.call(take), kShortBusy);
            ASSERT_EQ(next.call(unlock), "0x0");
            ASSERT_EQ(program.call(take), "0x0");
            EXPECT_EQ(other.call(take), kShortBusy);
            ASSERT_EQ(program.call(unlock), "0x0");
        }
    }
    EXPECT_GT(instants, 8);
}

INSTANTIATE_TEST_SUITE_P(Holder, KilledAtEachInstant, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OtherUser" : "Root");
                         });

// The semaphore's file cut to nothing between the take's look at it and its step on it: the
// step's fault is told, the file is put back whole (taken, with nothing to show by whom) before
// anything else is written, and the holder proven gone (nobody else has it open) is taken over:
// the lock is held on a whole file.
TEST_F(OxLock, AFileCutUnderTheTakeIsPutBackBeforeItIsWritten) {
    Probe library;
    ASSERT_EQ(library.call("init"), "0x0");
    ASSERT_EQ(library.call("long" + args()), "0x0");
    ASSERT_EQ(library.call("unlong" + args()), "0x0");
    {
        Stepper stepper(library.pid());
        ASSERT_TRUE(stepper.attached());
        library.send("long" + args());
        // The long lock's System V step comes after its file is opened, judged and mapped, and
        // before its POSIX step.
        ASSERT_TRUE(stepper.toEntryOf(SYS_semtimedop));
        ASSERT_EQ(truncate(semaphoreFile("Long").c_str(), 0), 0);
    }
    EXPECT_EQ(library.answer(), "0x0");
    EXPECT_EQ(fs::file_size(semaphoreFile("Long")), static_cast<uintmax_t>(hgsys::kSemaphoreSize));
    EXPECT_EQ(semaphoreValue("Long"), 0);
    EXPECT_EQ(library.call("unlong" + args()), "0x0");
    EXPECT_EQ(semaphoreValue("Long"), 1);
    EXPECT_TRUE(sharedWordRight("EV2760", "Long"));
}

// Two users of the library leave at once, the second at each instant of the first's leave (the
// first stopped there while the second leaves whole): the last of them to leave finds itself
// alone and removes the users' file, the key file and the System V set; nothing is left behind
// but the semaphore's name, free.
TEST_F(OxLock, TwoLeaversAtOnceLeaveNothingBehind) {
    const std::string lock = "order" + args(), unlock = "unorder" + args();
    for (int instant = 0;; ++instant) {
        SCOPED_TRACE(instant);
        Probe first, second;
        for (Probe* p : {&first, &second}) {
            ASSERT_EQ(p->call("init"), "0x0");
            ASSERT_EQ(p->call(lock), "0x0");
            ASSERT_EQ(p->call(unlock), "0x0");
        }
        ASSERT_EQ(fileText(keyFile("Order")), "2");
        const int set = semget(ftok(keyFile("Order").c_str(), 0), 1, 0);
        ASSERT_NE(set, -1);
        bool over = false;
        {
            Stepper stepper(first.pid());
            ASSERT_TRUE(stepper.attached());
            first.send("release");
            for (int stop = 0; stop <= instant && !over; ++stop)
                over = !stepper.step() || stepper.atAnswer();
            if (!over) {
                EXPECT_EQ(second.call("release"), "0x0");
            }
        }
        if (over) {
            ASSERT_GT(instant, 0);
            EXPECT_EQ(first.answer(), "0x0");
            EXPECT_EQ(second.call("release"), "0x0");
            break;
        }
        EXPECT_EQ(first.answer(), "0x0");
        EXPECT_EQ(semaphoreValue("Order"), 1);
        EXPECT_FALSE(fs::exists(fs::symlink_status(usersFile("Order"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(keyFile("Order"))));
        EXPECT_EQ(semctl(set, 0, GETVAL), -1);
        removeSets();
        for (const fs::path& p : {semaphoreFile("Order"), usersFile("Order"), keyFile("Order")})
            fs::remove(p);
    }
}

// Another user's lock on a byte of a lock file, or on a key file (all are open to every user):
// it holds up no call of the library's users. A release and a leave answer at once and leave
// that clean-up to a later leaver; a request is busy at most for that one lock, and the lock and
// its clean-up work again once the other user lets go.
TEST_F(OxLock, AnotherUsersByteLocksHoldNoCallUp) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const struct {
        const char* name;
        std::function<fs::path()> file;
        short type;
        off_t start, length;
    } cases[] = {
        {"the users' file's holder byte", [&] { return usersFile("Short"); }, F_RDLCK,
         hgsys::kTurnByte, 1},
        {"the users' file's users byte", [&] { return usersFile("Short"); }, F_RDLCK,
         hgsys::kUsersByte, 1},
        {"the semaphore's file", [&] { return semaphoreFile("Short"); }, F_RDLCK, 0, 0},
        {"the key file", [&] { return keyFile("Short"); }, F_RDLCK, 0, 0},
        {"the key file, written", [&] { return keyFile("Short"); }, F_WRLCK, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe holder, user;
        for (Probe* p : {&holder, &user}) {
            ASSERT_EQ(p->call("init"), "0x0");
        }
        for (Probe* p : {&user, &holder}) {
            ASSERT_EQ(p->call("short" + args() + " 0"), "0x0");
            ASSERT_EQ(p->call("unshort" + args()), "0x0");
        }
        // The other user's lock, held by a process of its own until the case ends.
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        const std::string path = c.file().string();
        const pid_t locker = fork();
        if (locker == 0) {
            close(ready[0]);
            close(done[1]);
            if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)
                _exit(1);
            const int fd = open(path.c_str(), (c.type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            struct flock range {};
            range.l_type = c.type;
            range.l_whence = SEEK_SET;
            range.l_start = c.start;
            range.l_len = c.length;
            const char ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            char end;
            _exit(read(done[0], &end, 1) >= 0 ? 0 : 1);
        }
        close(ready[1]);
        close(done[0]);
        char locked = 'n';
        ASSERT_EQ(read(ready[0], &locked, 1), 1);
        EXPECT_EQ(locked, 'y');
        // Answers, whatever the other user holds.
        EXPECT_EQ(holder.call("release"), "0x0");
        EXPECT_EQ(user.call("release"), "0x0");
        close(done[1]);
        int status = -1;
        waitpid(locker, &status, 0);
        close(ready[0]);
        // The lock works, and the next leaver cleans up.
        Probe next;
        ASSERT_EQ(next.call("init"), "0x0");
        EXPECT_EQ(next.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(next.call("unshort" + args()), "0x0");
        EXPECT_EQ(next.call("release"), "0x0");
        EXPECT_EQ(semaphoreValue("Short"), 1);
        EXPECT_FALSE(fs::exists(usersFile("Short")));
        EXPECT_FALSE(fs::exists(keyFile("Short")));
    }
}

// What stands at a lock's name, judged for a process of user 1000, just inside and outside each
// bound of each kind's form (a semaphore's size, whatever its mode; the users' file's size and
// its one mode; a key file's greatest size and its two modes), one link, and whose the file is
// where users may link files they do not own.
TEST(LockFileJudge, RefusesWhatCouldBeAnotherFile) {
    using V = hgsys::LockFileVerdict;
    using K = hgsys::LockFileKind;
    const struct {
        K kind;
        mode_t mode;
        off_t size;
        nlink_t links;
        uid_t owner;
        bool linksProtected;
        V verdict;
    } cases[] = {
        {K::Semaphore, S_IFREG | 0666, 32, 1, 1000, true, V::Usable},
        {K::Semaphore, S_IFREG | 0666, 31, 1, 1000, true, V::WrongForm},
        {K::Semaphore, S_IFREG | 0666, 33, 1, 1000, true, V::WrongForm},
        {K::Semaphore, S_IFREG | 0600, 32, 1, 1000, true, V::Usable},
        {K::Users, S_IFREG | 0666, 8, 1, 1000, true, V::Usable},
        {K::Users, S_IFREG | 0666, 7, 1, 1000, true, V::WrongForm},
        {K::Users, S_IFREG | 0666, 9, 1, 1000, true, V::WrongForm},
        {K::Users, S_IFREG | 0600, 8, 1, 1000, true, V::WrongForm},
        {K::Users, S_IFREG | 0664, 8, 1, 1000, true, V::WrongForm},
        {K::Users, S_IFREG | 0667, 8, 1, 1000, true, V::WrongForm},
        {K::Users, S_IFREG | 04666, 8, 1, 1000, true, V::WrongForm},
        {K::Key, S_IFREG | 0666, 0, 1, 1000, true, V::Usable},
        {K::Key, S_IFREG | 0666, 11, 1, 1000, true, V::Usable},
        {K::Key, S_IFREG | 0666, 12, 1, 1000, true, V::WrongForm},
        {K::Key, S_IFREG | 0777, 11, 1, 1000, true, V::Usable},
        {K::Key, S_IFREG | 0644, 1, 1, 1000, true, V::WrongForm},
        {K::Key, S_IFREG | 0622, 1, 1, 1000, true, V::WrongForm},
        {K::Key, S_IFREG | 0667, 1, 1, 1000, true, V::WrongForm},
        {K::Key, S_IFREG | 0776, 1, 1, 1000, true, V::WrongForm},
        {K::Semaphore, S_IFREG | 0666, 32, 2, 1000, true, V::Usable},
        {K::Semaphore, S_IFREG | 0666, 32, 2, 0, true, V::Usable},
        {K::Semaphore, S_IFREG | 0666, 32, 2, 1000, false, V::ExtraLinks},
        {K::Semaphore, S_IFREG | 0666, 32, 2, 0, false, V::ExtraLinks},
        {K::Semaphore, S_IFREG | 0666, 32, 2, 1001, true, V::ExtraLinks},
        {K::Semaphore, S_IFREG | 0666, 32, 1, 1001, true, V::Usable},
        {K::Semaphore, S_IFREG | 0666, 32, 1, 1001, false, V::OtherUsersFile},
        {K::Semaphore, S_IFREG | 0666, 32, 1, 0, false, V::Usable},
        {K::Semaphore, S_IFREG | 0666, 32, 1, 1000, false, V::Usable},
        {K::Users, S_IFREG | 0666, 8, 1, 1001, false, V::OtherUsersFile},
        {K::Key, S_IFREG | 0666, 1, 2, 1000, false, V::ExtraLinks},
        {K::Semaphore, S_IFIFO | 0666, 32, 1, 1000, true, V::NotAFile},
        {K::Semaphore, S_IFLNK | 0777, 32, 1, 1000, true, V::NotAFile},
        {K::Semaphore, S_IFCHR | 0666, 0, 1, 0, true, V::Device},
    };
    for (const auto& c : cases) {
        const char* kind = c.kind == K::Semaphore ? "semaphore"
                           : c.kind == K::Users   ? "users"
                                                  : "key";
        SCOPED_TRACE(testing::Message() << kind << " " << std::oct << c.mode << std::dec << " size "
                                        << c.size << " links " << c.links << " owner " << c.owner
                                        << (c.linksProtected ? " protected" : " unprotected"));
        struct stat st {};
        st.st_mode = c.mode;
        st.st_size = c.size;
        st.st_nlink = c.links;
        st.st_uid = c.owner;
        EXPECT_EQ(hgsys::judgeLockFile(st, 1000, c.linksProtected, c.kind), c.verdict);
    }
}

// The semaphore folder holds the locks only when nobody but root can remove or rename what
// others put in it: root's, and sticky when its group or others may write it.
TEST(SemaphoreFolder, IsTrustedWhenOnlyRootAndOwnersCanRemoveItsFiles) {
    const struct {
        uid_t owner;
        mode_t mode;
        bool trusted;
    } cases[] = {
        {0, S_IFDIR | 01777, true},     {0, S_IFDIR | 0777, false},    {0, S_IFDIR | 0755, true},
        {0, S_IFDIR | 0775, false},     {0, S_IFDIR | 0757, false},    {0, S_IFDIR | 01775, true},
        {1000, S_IFDIR | 01777, false}, {1000, S_IFDIR | 0755, false}, {0, S_IFLNK | 0777, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner << " " << std::oct << c.mode);
        struct stat st {};
        st.st_uid = c.owner;
        st.st_mode = c.mode;
        EXPECT_EQ(hgsys::isTrustedSemaphoreFolder(st), c.trusted);
    }
}

}  // namespace
