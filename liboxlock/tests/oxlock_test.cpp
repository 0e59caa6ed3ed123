#include <oxlock.h>

#include <gtest/gtest.h>

#include <hgsys/SystemPath.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <semaphore.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// The user that tests take for "another user" of the host.
constexpr uid_t kOtherUser = 65534;

// Why this process cannot start programs as the other user ("" when it can): that needs root,
// and the user must reach the probe and the test's folder.
std::string WhyNoOtherUser(const fs::path& folder) {
    if (geteuid() != 0)
        return "starting a process as uid 65534 needs root";
    const pid_t child = fork();
    if (child == 0) {
        const bool ok = setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0 &&
                        access(OXLOCK_PROBE, X_OK) == 0 && access(folder.c_str(), X_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? ""
               : "uid 65534 cannot run the probe in " + folder.string();
}

// One lock-using process, driven line by line over pipes; of the given user when one is
// given.
class Probe {
public:
    explicit Probe(uid_t user = static_cast<uid_t>(-1)) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            if (user != static_cast<uid_t>(-1) && (setgid(user) != 0 || setuid(user) != 0))
                _exit(126);
            execl(OXLOCK_PROBE, OXLOCK_PROBE, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        EXPECT_EQ(readLine(5000), "ready");
    }
    ~Probe() {
        if (pid_ > 0) {
            send("exit");
            close(to_);
            close(from_);
            // A probe still blocked in a lock call is ended rather than waited for.
            for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                usleep(20000);
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }

    void send(const std::string& line) {
        std::string l = line + "\n";
        ssize_t n = write(to_, l.data(), l.size());
        (void)n;
    }
    // The answer, or "" when none came within the time.
    std::string readLine(int timeoutMs) {
        std::string line;
        char c;
        while (true) {
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return "";
            if (read(from_, &c, 1) != 1)
                return line;
            if (c == '\n')
                return line;
            line += c;
        }
    }
    std::string call(const std::string& line) {
        send(line);
        return readLine(10000);
    }
    void kill9() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(to_);
        close(from_);
        pid_ = -1;
    }
    // Kills the probe and leaves it unreaped, a zombie, until reap().
    void kill9Unreaped() {
        kill(pid_, SIGKILL);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    void reap() {
        waitpid(pid_, nullptr, 0);
        close(to_);
        close(from_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

class OxLock : public ::testing::Test {
protected:
    void SetUp() override {
        // Unique per test run: POSIX semaphore names are global to the host, and process ids
        // come back, also those of runs that left names behind.
        const unsigned nonce = std::random_device()();
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", nonce);
        serial_ = "S" + std::to_string(getpid()) + "x" + std::to_string(counter_++) + tag;
        // System V keys are made of the key file's device and inode: on a file system of its
        // own (when there is one) the key files do not collide with the sets that lock users
        // elsewhere on the host left behind under keys of files that are gone.
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        root_ = base / ("oxlock-" + serial_ + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "var/lock");
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HG_SYSTEM_ROOT");
        // Leave no system semaphore behind, also where a test killed a holder: the sets
        // named by the remaining key files and the POSIX names of this test's monitors.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / "var/lock/QORA", ec)) {
            const int id = semget(ftok(entry.path().c_str(), 0), 1, 0);
            if (id != -1)
                semctl(id, 0, IPC_RMID);
        }
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("sem.com.qora.lock.", 0) == 0 &&
                name.find("." + serial_ + ".") != std::string::npos)
                sem_unlink(("/" + name.substr(4)).c_str());
        }
        fs::remove_all(root_);
    }

    fs::path keyFile(const std::string& kind, const std::string& product = "EV2760") const {
        return root_ / "var/lock/QORA" / ("QORA." + serial_ + "." + product + "." + kind);
    }
    std::string fileText(const fs::path& p) const {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool posixSemaphoreExists(const std::string& kind, const std::string& product = "EV2760") {
        return fs::exists("/dev/shm/sem.com.qora.lock." + product + "." + serial_ + "." + kind +
                          hgsys::systemNameSuffix());
    }
    std::string args(const std::string& product = "EV2760") const {
        return " " + serial_ + " " + product;
    }

    fs::path root_;
    std::string serial_;
    static int counter_;
};
int OxLock::counter_ = 0;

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

    Probe b;
    ASSERT_EQ(b.call("init"), "0x0");
    EXPECT_EQ(b.call("short" + args() + " 0"), "0x8000000f");
    EXPECT_EQ(fileText(key), "2");

    ASSERT_EQ(a.call("unshort" + args()), "0x0");
    EXPECT_EQ(a.call("release"), "0x0");
    EXPECT_EQ(fileText(key), "1");
    EXPECT_EQ(b.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(key));
    EXPECT_FALSE(posixSemaphoreExists("Short"));
    EXPECT_EQ(semctl(id, 0, GETVAL), -1);  // the set is gone
}

TEST_F(OxLock, LongLockClosesShortLocksAndWaitsForTheRunningOne) {
    Probe shortHolder, longTaker, other;
    for (Probe* p : {&shortHolder, &longTaker, &other})
        ASSERT_EQ(p->call("init"), "0x0");
    ASSERT_EQ(shortHolder.call("short" + args() + " 0"), "0x0");

    longTaker.send("long" + args());
    EXPECT_EQ(longTaker.readLine(300), "");  // waits for the short procedure
    EXPECT_EQ(other.call("short" + args() + " 0"), "0x8000000e");
    EXPECT_EQ(other.call("short" + args() + " 1"), "0x8000000e");

    ASSERT_EQ(shortHolder.call("unshort" + args()), "0x0");
    EXPECT_EQ(longTaker.readLine(5000), "0x0");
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
    EXPECT_EQ(b.readLine(5000), "0x0");
    EXPECT_EQ(b.call("unlong" + args()), "0x0");
}

TEST_F(OxLock, WaitingShortLockReturnsWhenGivenBack) {
    Probe a, b;
    ASSERT_EQ(a.call("init"), "0x0");
    ASSERT_EQ(b.call("init"), "0x0");
    ASSERT_EQ(a.call("short" + args() + " 0"), "0x0");
    b.send("short" + args() + " 1");
    EXPECT_EQ(b.readLine(200), "");
    ASSERT_EQ(a.call("unshort" + args()), "0x0");
    EXPECT_EQ(b.readLine(5000), "0x0");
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

TEST_F(OxLock, HolderKilledDoesNotKeepTheLockForEver) {
    Probe b;
    ASSERT_EQ(b.call("init"), "0x0");
    {
        Probe a;
        ASSERT_EQ(a.call("init"), "0x0");
        ASSERT_EQ(a.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(b.call("short" + args() + " 0"), "0x8000000f");
        a.kill9();
    }
    // The system gave the System V semaphore back; the POSIX one is taken over.
    EXPECT_EQ(b.call("short" + args() + " 0"), "0x0");
    Probe c;
    ASSERT_EQ(c.call("init"), "0x0");
    EXPECT_EQ(c.call("short" + args() + " 0"), "0x8000000f");
    EXPECT_EQ(b.call("unshort" + args()), "0x0");
    EXPECT_EQ(c.call("short" + args() + " 0"), "0x0");
}

// A holder killed but not yet reaped by its parent is dead all the same: the lock is free
// while it lingers as a zombie, also when its name holds what /proc shows around a state.
TEST_F(OxLock, HolderKilledButNotReapedDoesNotKeepTheLock) {
    for (const char* name : {"oxlock_probe", "x) S (y"}) {
        SCOPED_TRACE(name);
        Probe b;
        ASSERT_EQ(b.call("init"), "0x0");
        Probe a;
        ASSERT_EQ(a.call("init"), "0x0");
        ASSERT_EQ(a.call(std::string("name ") + name), "0x0");
        ASSERT_EQ(a.call("short" + args() + " 0"), "0x0");
        EXPECT_EQ(b.call("short" + args() + " 0"), "0x8000000f");
        a.kill9Unreaped();
        EXPECT_EQ(b.call("short" + args() + " 0"), "0x0");
        a.reap();
        EXPECT_EQ(b.call("unshort" + args()), "0x0");
        EXPECT_EQ(b.call("release"), "0x0");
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
        for (Probe* p : {&a, &b, &third})
            ASSERT_EQ(p->call("init"), "0x0");
        ASSERT_EQ(a.call(c.lock + args() + wait), "0x0");
        ASSERT_EQ(a.call(c.unlock + args()), "0x0");
        EXPECT_EQ(a.call(c.unlock + args()), "0x80000000");
        ASSERT_EQ(b.call(c.lock + args() + wait), "0x0");
        third.send(c.lock + args() + wait);
        EXPECT_EQ(third.readLine(300), c.busy);
        EXPECT_EQ(b.call(c.unlock + args()), "0x0");
        if (*c.busy == '\0')
            EXPECT_EQ(third.readLine(5000), "0x0");
        else
            EXPECT_EQ(third.call(c.lock + args() + wait), "0x0");
        EXPECT_EQ(third.call(c.unlock + args()), "0x0");
        for (Probe* p : {&a, &b, &third})
            EXPECT_EQ(p->call("release"), "0x0");
    }
    EXPECT_FALSE(posixSemaphoreExists("Short"));
    EXPECT_FALSE(fs::exists(keyFile("Short")));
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
        EXPECT_EQ(other.readLine(500), "");
        ASSERT_EQ(holder.call("unshort" + args(product)), "0x0");
        EXPECT_EQ(other.readLine(5000), "0x0");
        EXPECT_EQ(holder.call("short" + args(product) + " 0"), "0x8000000f");
        EXPECT_EQ(other.call("unshort" + args(product)), "0x0");
        // No key file names the holder's set any more.
        semctl(heldSet, 0, IPC_RMID);
    }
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

TEST_F(OxLock, NamesThatWouldLeaveTheFolderAreRefused) {
    ASSERT_EQ(OXLInit(), 0u);
    EXPECT_EQ(OXLShortProcLock("Huegate", "../../etc", "x", 0), 0x80000000u);
    EXPECT_EQ(OXLShortProcLock("Huegate", serial_.c_str(), "a/b", 0), 0x80000000u);
    EXPECT_EQ(OXLRelease(), 0u);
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
            { std::ofstream(victim, std::ios::trunc) << "keep"; }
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
// read in it, and the lock rests on the POSIX semaphore alone, which still keeps two holders
// apart. A folder its group may write counts as open as one others may write: only the sticky
// bit keeps those writers from replacing another's key files.
TEST_F(OxLock, ALockFolderOthersCouldChangeIsLeftToThePosixSemaphore) {
    const fs::path folder = root_ / "var/lock/QORA";
    const auto makeFolder = [&](mode_t mode, uid_t owner, gid_t group) {
        fs::create_directory(folder);
        chown(folder.c_str(), owner, group);
        chmod(folder.c_str(), mode);
    };
    const struct {
        const char* name;
        bool otherUsersProcess;  // the lock is asked for by processes of another user
        bool used;               // the key file is made in the folder
        std::function<void()> make;
    } cases[] = {
        {"another user's folder", false, false,
         [&] { makeFolder(01777, kOtherUser, kOtherUser); }},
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
        c.make();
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
        EXPECT_FALSE(posixSemaphoreExists("Short"));
        std::error_code noFolder;
        fs::remove(keyFile("Short"), noFolder);
        fs::remove(keyFile("Long"), noFolder);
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
        EXPECT_EQ(OXLOrderUnlock("Huegate", serial_.c_str(), "EV2760"), 0u);
        EXPECT_EQ(OXLRelease(), 0u);
    }
}

}  // namespace
