#include <oxlock.h>

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

#include <hg/testing/HangGuard.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <semaphore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// Whether the process sleeps in a call that waits for a lock (a futex: a semaphore; semop; a
// file lock), as /proc shows the call of a process that sleeps in one ("running" otherwise).
bool SleepsInLockCall(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    if (!(in >> call))
        return false;
    return call == SYS_futex || call == SYS_semop || call == SYS_semtimedop || call == SYS_fcntl;
}

// One lock-using process, driven line by line over pipes; of the given user when one is
// given.
class Probe {
public:
    explicit Probe(uid_t user = static_cast<uid_t>(-1)) : Probe(user, OXLOCK_PROBE, nullptr) {}
    ~Probe() {
        // One that sleeps in a lock call is ended at once: it would not read "exit".
        if (pid_ > 0 && SleepsInLockCall(pid_))
            kill9();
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
    // The answer to a command, which must come: "" when the process hung.
    std::string call(const std::string& line) {
        send(line);
        return answer();
    }
    // The answer to a command sent before.
    std::string answer() {
        return readLine(static_cast<int>(
            std::chrono::milliseconds(hg::testing::kHangLimit).count()));
    }
    // Whether an answer is there to read now.
    bool answered() {
        pollfd p{from_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    // After a command that takes a lock: true once the process sleeps waiting for the lock,
    // false when it answered instead (or hung elsewhere).
    bool waitsForLock() {
        const auto until = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
        while (std::chrono::steady_clock::now() < until) {
            if (answered())
                return false;
            if (SleepsInLockCall(pid_))
                return true;
            usleep(1000);
        }
        return false;
    }
    pid_t pid() const { return pid_; }
    void kill9() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(to_);
        close(from_);
        pid_ = -1;
    }
    // Sends the signal and waits for the process's end: its wait status, -1 when it did not
    // end.
    int endBy(int signal) {
        kill(pid_, signal);
        int status = -1;
        hg::testing::EndsBeforeHang(pid_, &status);
        close(to_);
        close(from_);
        pid_ = -1;
        return status;
    }
    // Ends the probe without OXLRelease, as a program that exits with its locks held, and
    // waits for its end.
    void exitWithoutRelease() {
        send("exit");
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

protected:
    // Another program driven the same way, started with one argument (none when null) and,
    // when given, that file-creation mask.
    Probe(uid_t user, const char* program, const char* argument, int mask = -1) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            if (mask >= 0)
                umask(static_cast<mode_t>(mask));
            if (user != static_cast<uid_t>(-1) && (setgid(user) != 0 || setuid(user) != 0))
                _exit(126);
            execl(program, program, argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        EXPECT_EQ(answer(), "ready");
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

// The maker's other program that locks as the library's interface documents it, without the
// library (oxlock_peer.cpp): the System V semaphore through the key file, then the POSIX
// semaphore; or, as "posix-only", the POSIX semaphore alone. It makes files with the modes the
// interface names (0777, meant for every user), so it runs with the file-creation mask 0.
class Peer : public Probe {
public:
    Peer(uid_t user, bool posixOnly)
        : Probe(user, OXLOCK_PEER, posixOnly ? "posix-only" : nullptr, 0) {}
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
        // A case of a table of cases is named "<test>/<case>": one folder all the same.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        root_ = base / ("oxlock-" + serial_ + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "var/lock");
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HG_SYSTEM_ROOT");
        // Leave no system semaphore behind, also where a test killed a holder: the sets
        // named by the remaining key files and the POSIX names of this test's monitors
        // (whatever stands there: a test may plant a folder).
        removeSets();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("sem.com.qora.lock.", 0) == 0 &&
                name.find("." + serial_) != std::string::npos)
                fs::remove_all(entry.path(), ec);
        }
        fs::remove_all(root_);
    }

    // Removes the System V sets that the key files in the lock folder name.
    void removeSets() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / "var/lock/QORA", ec)) {
            const int id = semget(ftok(entry.path().c_str(), 0), 1, 0);
            if (id != -1)
                semctl(id, 0, IPC_RMID);
        }
    }

    fs::path keyFile(const std::string& kind, const std::string& product = "EV2760") const {
        return root_ / "var/lock/QORA" / ("QORA." + serial_ + "." + product + "." + kind);
    }
    std::string fileText(const fs::path& p) const {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool posixSemaphoreExists(const std::string& kind, const std::string& product = "EV2760") {
        return fs::exists(semaphoreFile(kind, product));
    }
    fs::path semaphoreFile(const std::string& kind, const std::string& product = "EV2760",
                           const std::string& serial = "") const {
        return "/dev/shm/sem.com.qora.lock." + product + "." + (serial.empty() ? serial_ : serial) +
               "." + kind + hgsys::systemNameSuffix();
    }
    std::string semaphoreName(const std::string& kind, const std::string& product,
                              const std::string& serial = "") const {
        return "/com.qora.lock." + product + "." + (serial.empty() ? serial_ : serial) + "." +
               kind + hgsys::systemNameSuffix();
    }
    // Makes the lock's POSIX semaphore before anybody uses it, open to all and holding the
    // value, as a program that does not lock could.
    bool plantSemaphore(const std::string& kind, const std::string& product,
                        unsigned value) const {
        sem_t* sem = sem_open(semaphoreName(kind, product).c_str(), O_CREAT | O_EXCL, 0666, value);
        if (sem == SEM_FAILED)
            return false;
        sem_close(sem);
        return chmod(semaphoreFile(kind, product).c_str(), 0666) == 0;
    }
    // The lock's POSIX semaphore as another program opens it (sem_open), or none when there is
    // none or nothing that holds a whole semaphore (which would kill the caller at its first
    // touch).
    sem_t* openSemaphore(const std::string& kind, const std::string& product,
                         const std::string& serial = "") const {
        const std::string name = semaphoreName(kind, product, serial);
        struct stat st {};
        if (lstat(semaphoreFile(kind, product, serial).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size < hgsys::kSemaphoreSize)
            return nullptr;
        sem_t* sem = sem_open(name.c_str(), 0);
        return sem == SEM_FAILED ? nullptr : sem;
    }
    // Gives the semaphore back as another program would (sem_post).
    bool postSemaphore(const std::string& kind, const std::string& product) const {
        sem_t* sem = openSemaphore(kind, product);
        const bool posted = sem && sem_post(sem) == 0;
        if (sem)
            sem_close(sem);
        return posted;
    }
    // The value of the lock's POSIX semaphore as another program finds it, -1 when there is
    // none (or nothing that holds a whole semaphore).
    int semaphoreValue(const std::string& kind, const std::string& product = "EV2760",
                       const std::string& serial = "") const {
        sem_t* sem = openSemaphore(kind, product, serial);
        if (!sem)
            return -1;
        int value = -1;
        sem_getvalue(sem, &value);
        sem_close(sem);
        return value;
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

// A System V set that stood before its key file counted any user (one left by a key file that
// is gone, whose inode the new one took) carries another lock's history: its last user, a
// process that ended while it held the set, proves nothing about this lock's POSIX semaphore,
// which a program on that semaphore alone holds. The same dead last user proves a holder dead
// once the key file counts a user that could have been it.
TEST_F(OxLock, ASetThatStoodBeforeItsKeyFileProvesNoHolderDead) {
    for (const char* count : {"", "0", "1"}) {
        SCOPED_TRACE(std::string("key file holding \"") + count + "\"");
        const std::string product = std::string("KF") + (*count ? count : "E");
        const fs::path key = keyFile("Short", product);
        fs::create_directories(key.parent_path());
        ASSERT_EQ(chmod(key.parent_path().c_str(), 01777), 0);
        { std::ofstream(key) << count; }
        ASSERT_EQ(chmod(key.c_str(), 0666), 0);
        const int set = semget(ftok(key.c_str(), 0), 1, IPC_CREAT | IPC_EXCL | 0666);
        ASSERT_NE(set, -1);
        ASSERT_EQ(semctl(set, 0, SETVAL, 1), 0);
        // A process that takes the set with undo and ends holding it: the kernel gives the set
        // back and records the process as its last user.
        const pid_t taker = fork();
        if (taker == 0) {
            sembuf op{0, -1, SEM_UNDO};
            _exit(semop(set, &op, 1) == 0 ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(taker, &status, 0), taker);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(semctl(set, 0, GETPID), taker);
        ASSERT_EQ(semctl(set, 0, GETVAL), 1);
        // The POSIX semaphore, taken by a program that locks it alone.
        ASSERT_TRUE(plantSemaphore("Short", product, 0));

        Probe library;
        ASSERT_EQ(library.call("init"), "0x0");
        if (*count == '1') {
            EXPECT_EQ(library.call("short" + args(product) + " 0"), "0x0");
            EXPECT_EQ(library.call("unshort" + args(product)), "0x0");
        } else {
            EXPECT_EQ(library.call("short" + args(product) + " 0"), "0x8000000f");
            EXPECT_EQ(semaphoreValue("Short", product), 0);
        }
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
        ASSERT_EQ(lstat(semaphoreFile("Order").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(OXLOrderUnlock("Huegate", serial_.c_str(), "EV2760"), 0u);
        EXPECT_EQ(OXLRelease(), 0u);
    }
}

// ---- one lock that every process takes alike -----------------------------------------------

constexpr char kShortBusy[] = "0x8000000f";
constexpr char kLongBusy[] = "0x8000000e";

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
             EXPECT_EQ(b.readLine(300), "");
             EXPECT_TRUE(Busy(c.call("short" + lock + " 0")));
             ASSERT_EQ(a.call("unshort" + lock), "0x0");
             EXPECT_EQ(b.readLine(10000), "0x0");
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
             EXPECT_EQ(b.readLine(300), "");
             a.kill9();
             EXPECT_EQ(b.readLine(10000), "0x0");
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
             EXPECT_EQ(c.readLine(300), "");
             EXPECT_EQ(b.call("unshort" + lock), "0x0");
             EXPECT_EQ(c.readLine(10000), "0x0");
         }},
        {"semaphores at 0 made by the other user before anyone",
         {true, false, false},
         [&](Probe& a, Probe& b, Probe& c, const std::string& lock, const std::string& product) {
             for (const char* kind : {"Long", "Short"})
                 ASSERT_EQ(a.call("plant" + lock + " " + kind + " 0"), "0x0");
             ASSERT_EQ(value(product), 0);
             // A holder that nobody can prove dead: the monitor stays taken for everybody.
             for (Probe* p : {&b, &c, &a})
                 EXPECT_EQ(p->call("short" + lock + " 0"), kLongBusy);
             EXPECT_EQ(value(product), 0);
             // Until it is given back, as any program gives a semaphore back.
             for (const char* kind : {"Long", "Short"})
                 ASSERT_TRUE(postSemaphore(kind, product));
             EXPECT_EQ(b.call("short" + lock + " 0"), "0x0");
             EXPECT_EQ(c.call("short" + lock + " 0"), kShortBusy);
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
            for (Probe* p : {&a, &b, &c})
                ASSERT_EQ(p->call("init"), "0x0");
            event.run(a, b, c, args(product), product);
        }
    }
    if (notRun > 0)
        GTEST_SKIP() << notRun << " cases not run: " << whyNot;
}

// ---- the maker's other programs beside the library ------------------------------------------

// One cell of the table: the program's variant, whose processes lock, and the lock folder.
struct Beside {
    bool posixOnly;       // the program takes the POSIX semaphore alone
    FolderState folder;   // root's, the other user's, or no /var/lock
    bool libraryOther;    // the library's processes are of the other user (else root's)
    bool programOther;    // the program's
};

std::string BesideName(const ::testing::TestParamInfo<Beside>& info) {
    const Beside& c = info.param;
    const char* folder = c.folder == FolderState::Roots        ? "RootsFolder"
                         : c.folder == FolderState::OtherUsers ? "OtherUsersFolder"
                                                               : "NoFolder";
    return std::string(c.posixOnly ? "PosixOnly" : "SystemVThenPosix") + "_" + folder +
           "_Library" + (c.libraryOther ? "Other" : "Root") + "_Program" +
           (c.programOther ? "Other" : "Root");
}

void PrintTo(const Beside& cell, std::ostream* out) {
    *out << BesideName(::testing::TestParamInfo<Beside>(cell, 0));
}

class BesideTheProgram : public EveryProcessAlike, public ::testing::WithParamInterface<Beside> {};

// The library and a program that locks as the interface documents it (the System V semaphore,
// then the POSIX one; or the POSIX one alone), in every state of the lock folder, as root and as
// another user: each keeps the other out and wakes the other's waiters; a waiting take of the
// library ends with a signal and leaves nothing held; a holder that dies frees the lock where its
// death is proven (the program's hold on a System V set that the library trusts, which the
// kernel undid; the library's own word) and nowhere else; what is planted at the semaphore and a
// file cut short under a holder let no second holder in. Never two holders: each step's answer
// says who holds.
TEST_P(BesideTheProgram, NeverTwoHoldersAndEachWakesTheOther) {
    const Beside& cell = GetParam();
    if (cell.libraryOther || cell.programOther || cell.folder == FolderState::OtherUsers) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    makeFolder(cell.folder);
    // The program takes a System V set wherever it can make its key file; the library only in a
    // folder it trusts (root's, or its user's own). A program that dies while it holds is proven
    // dead where both take the same set.
    const bool programSet = !cell.posixOnly && cell.folder != FolderState::Missing;
    const bool librarySet = cell.folder == FolderState::Roots ||
                            (cell.folder == FolderState::OtherUsers && cell.libraryOther);
    const bool proof = programSet && librarySet;
    const uid_t libraryUser = cell.libraryOther ? kOtherUser : static_cast<uid_t>(-1);
    const uid_t programUser = cell.programOther ? kOtherUser : static_cast<uid_t>(-1);

    // What an event works with: its monitor's lock and value, and new processes of either kind
    // (initialised).
    struct Scene {
        std::string product;
        std::string take, unlock;  // "short <monitor> 0", "unshort <monitor>"
        std::function<std::unique_ptr<Probe>()> library, program;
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
        {"the program is killed while it holds",
         [&](const Scene& s) {
             auto program = s.program(), library = s.library();
             ASSERT_EQ(program->call(s.take), "0x0");
             program->kill9();
             if (proof) {
                 EXPECT_EQ(library->call(s.take), "0x0");
                 EXPECT_EQ(s.library()->call(s.take), kShortBusy);
                 EXPECT_EQ(library->call(s.unlock), "0x0");
             } else {
                 // Nothing shows the holder gone: the monitor waits, as the interface's
                 // protocol waits.
                 EXPECT_EQ(library->call(s.take), kShortBusy);
                 EXPECT_EQ(s.program()->call(s.take), kShortBusy);
                 EXPECT_EQ(library->call(s.take), kShortBusy);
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
                 EXPECT_TRUE(library->waitsForLock());
                 const int status = library->endBy(SIGTERM);
                 EXPECT_TRUE(WIFSIGNALED(status)) << status;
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
        {"a value of 0 planted before anyone",
         [&](const Scene& s) {
             ASSERT_TRUE(plantSemaphore("Short", s.product, 0));
             auto program = s.program(), library = s.library();
             // A holder that nobody can prove dead.
             EXPECT_EQ(library->call(s.take), kShortBusy);
             EXPECT_EQ(program->call(s.take), kShortBusy);
             EXPECT_EQ(s.library()->call(s.take), kShortBusy);
             EXPECT_EQ(s.value(), 0);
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
             for (const off_t size : {off_t{0}, hgsys::kSemaphoreSize / 2}) {
                 SCOPED_TRACE(size);
                 auto program = s.program(), library = s.library(), other = s.library();
                 ASSERT_EQ(library->call(s.take), "0x0");
                 // Another user of the library that has the file open and mapped.
                 EXPECT_EQ(other->call(s.take), kShortBusy);
                 ASSERT_EQ(truncate(semaphoreFile("Short", s.product).c_str(), size), 0);
                 EXPECT_EQ(other->call(s.take), kShortBusy);
                 ASSERT_EQ(library->call(s.unlock), "0x0");
                 // A whole semaphore again, free.
                 EXPECT_EQ(s.value(), 1);
                 EXPECT_EQ(program->call(s.take), "0x0");
                 EXPECT_EQ(other->call(s.take), kShortBusy);
                 ASSERT_EQ(program->call(s.unlock), "0x0");
                 EXPECT_EQ(other->call(s.take), "0x0");
                 EXPECT_EQ(other->call(s.unlock), "0x0");
                 EXPECT_EQ(library->call("release"), "0x0");
                 EXPECT_EQ(other->call("release"), "0x0");
                 EXPECT_EQ(program->call("release"), "0x0");
             }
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

// A leaving process removes the semaphore's name while it holds the users' write lock. A
// newcomer that asks meanwhile without waiting is told busy at once; one that waits gets the
// lock once the removal is over, on the file that the name then leads to, so that it and the
// next newcomer exclude each other.
TEST_F(OxLock, ANewcomerDuringARemovalLocksTheFileTheNameLeadsTo) {
    Probe maker, p, q;
    for (Probe* probe : {&maker, &p, &q})
        ASSERT_EQ(probe->call("init"), "0x0");
    // The remover's part: the files there, and the users' write lock on each.
    std::vector<int> removing;
    for (const char* kind : {"Order", "Short"}) {
        ASSERT_EQ(maker.call("plant" + args() + " " + kind + " 1"), "0x0");
        const int fd = open(semaphoreFile(kind).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock users {};
        users.l_type = F_WRLCK;
        users.l_whence = SEEK_SET;
        users.l_start = 1;
        users.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &users), 0);
        removing.push_back(fd);
    }
    const ino_t removed = [&] {
        struct stat st {};
        fstat(removing[0], &st);
        return st.st_ino;
    }();

    EXPECT_EQ(p.call("short" + args() + " 0"), kShortBusy);
    p.send("order" + args());
    EXPECT_EQ(p.readLine(300), "");
    for (const char* kind : {"Order", "Short"})
        ASSERT_EQ(unlink(semaphoreFile(kind).c_str()), 0);
    for (const int fd : removing)
        close(fd);
    EXPECT_EQ(p.readLine(10000), "0x0");
    struct stat made {};
    ASSERT_EQ(lstat(semaphoreFile("Order").c_str(), &made), 0);
    EXPECT_NE(made.st_ino, removed);
    q.send("order" + args());
    EXPECT_EQ(q.readLine(300), "");
    EXPECT_EQ(p.call("unorder" + args()), "0x0");
    EXPECT_EQ(q.readLine(10000), "0x0");
    EXPECT_EQ(q.call("unorder" + args()), "0x0");
    EXPECT_EQ(p.call("short" + args() + " 0"), "0x0");
    EXPECT_EQ(q.call("short" + args() + " 0"), kShortBusy);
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
