// The agent's monitor lock against what another user (uid 65534) leaves at the lock's names, in
// this process with the real lock library under a private system root: what no program can use
// as a semaphore is moved aside and the lock taken on a fresh file, what cannot be mended safely
// refuses that one monitor, and a semaphore taken by a holder that nothing proves alive is
// named once; each in one line a run.
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstring>

#include <hgsys/LockFolder.h>
#include <oxlock.h>

#include "app/Logger.h"
#include "tests/agent/AgentSupport.h"
#include "tests/agent/ForeignLock.h"
#include "tests/agent/LogText.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;
using hg::fleetlink::device::OxShortProcLocker;

const char kProduct[] = "ZB103";

// The agent's lock library and log under a private system root, with or without a lock folder
// of root's (open to all with the sticky bit, as the system has /var/lock and the library makes
// QORA).
class LockRoot {
public:
    explicit LockRoot(bool lockFolder = false)
        : root_(hg::testing::MakeTemporaryFolder("locknames-")) {
        ::setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        ::chmod(root_.c_str(), 0755);  // the other user's programs reach the lock folder
        if (lockFolder) {
            for (const fs::path& folder :
                 {root_ / "var", root_ / "var/lock", root_ / "var/lock/QORA"}) {
                fs::create_directory(folder);
                ::chmod(folder.c_str(), folder == root_ / "var" ? 0755 : 01777);
            }
        }
        hg::fleetlink::SetupLogger(log(), false, false);
        started_ = OXLInit() == 0;
    }
    ~LockRoot() {
        OXLRelease();
        hg::fleetlink::ReleaseLogger();
        RemoveLockLeftovers();
        ::unsetenv("HG_SYSTEM_ROOT");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    LockRoot(const LockRoot&) = delete;
    LockRoot& operator=(const LockRoot&) = delete;

    bool started() const { return started_; }
    std::string log() const { return (root_ / "agent.log").string(); }
    std::string logText() const { return ReadFile(log()); }

private:
    fs::path root_;
    bool started_ = false;
};

// The bytes of a semaphore's file: a sem_t of the value as sem_init makes it, then the library's
// held word (clear), cut to the length.
std::string SemaphoreBytes(unsigned value, size_t length) {
    sem_t semaphore;
    sem_init(&semaphore, 1, value);
    std::string bytes(reinterpret_cast<const char*>(&semaphore), sizeof semaphore);
    bytes.resize(static_cast<size_t>(hgsys::kSemaphoreFileSize), '\0');
    bytes.resize(length, '\0');
    return bytes;
}

bool WriteNew(const std::string& at, const std::string& bytes, mode_t mode) {
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const bool written = fd >= 0 && ::fchmod(fd, mode) == 0 &&
                         ::write(fd, bytes.data(), bytes.size()) ==
                             static_cast<ssize_t>(bytes.size());
    return fd >= 0 && ::close(fd) == 0 && written;
}

// Runs the step in a child process as the other user; true when it succeeded.
bool AsOtherUser(const std::function<bool()>& step) {
    const pid_t child = fork();
    if (child == 0)
        _exit(BecomeOtherUser() && step() ? 0 : 1);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SecondName(const std::string& at) {
    return at + ".second-name";
}

// What the agent does with what stands at one lock name.
enum class Outcome { Moved, Refused, Used };

// Each case on a monitor of its own: the agent asks for the lock twice (the second time after
// it gave back what it got), as two rounds would. Moved: one warning names the file, what it was
// and its owner and where it went (a name that is no lock's and says what it is), the object is
// there unchanged and the lock is taken on a fresh file of root's. Refused: one error names the
// file, what it is and its owner, the monitor is not locked (and no "Lock failed." blames another
// program), and the object stays as it was. Used: nothing said, the lock taken on that very file.
TEST(AgentMonitorLockNames, WhatStandsAtALocksNameIsMovedAsideOrRefusedForThatMonitor) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const bool linksProtected = hgsys::hardLinksProtected();
    // Holds a read lock on the users' byte of the file at the name, as every user of the lock
    // library does while it has the file open.
    int userOfTheLibrary = -1;
    const struct Case {
        const char* name;
        const char* kind;
        bool otherUser;  // planted by uid 65534, else by root
        std::function<bool(const std::string& at)> plant;
        Outcome outcome;
        const char* says;   // what the line calls it
        const char* aside;  // the word of its new name
    } cases[] = {
        {"a symbolic link", "Short", true,
         [](const std::string& at) { return ::symlink("/etc/passwd", at.c_str()) == 0; },
         Outcome::Moved, "a symbolic link of user 65534", "symbolic-link"},
        {"a named pipe", "Long", true,
         [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, Outcome::Moved,
         "a named pipe of user 65534", "named-pipe"},
        {"a folder", "Short", true,
         [](const std::string& at) { return ::mkdir(at.c_str(), 0700) == 0; }, Outcome::Moved,
         "a folder of user 65534", "folder"},
        {"a socket", "Short", true,
         [](const std::string& at) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
             return fd >= 0 &&
                    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         },
         Outcome::Moved, "a socket of user 65534", "socket"},
        {"an empty file only its owner may open", "Short", true,
         [](const std::string& at) { return WriteNew(at, "", 0600); }, Outcome::Moved,
         "a file of user 65534 of 0 bytes, shorter than a semaphore,", "short-file"},
        {"a semaphore's file one byte short", "Short", true,
         [](const std::string& at) { return WriteNew(at, SemaphoreBytes(1, 31), 0666); },
         Outcome::Moved, "a file of user 65534 of 31 bytes, shorter than a semaphore,",
         "short-file"},
        {"a whole semaphore without the library's word", "Short", true,
         [](const std::string& at) { return WriteNew(at, SemaphoreBytes(1, 32), 0666); },
         Outcome::Used, nullptr, nullptr},
        {"a file one byte short that a user of the library has open", "Short", false,
         [&](const std::string& at) {
             if (!WriteNew(at, SemaphoreBytes(1, 31), 0666))
                 return false;
             userOfTheLibrary = ::open(at.c_str(), O_RDWR | O_CLOEXEC);
             struct flock users {};
             users.l_type = F_RDLCK;
             users.l_whence = SEEK_SET;
             users.l_start = hgsys::kUsersByte;
             users.l_len = 1;
             return ::fcntl(userOfTheLibrary, F_OFD_SETLK, &users) == 0;
         },
         Outcome::Refused,
         "a file of user 0 of 31 bytes, shorter than a semaphore, that a program of the lock "
         "library has open",
         nullptr},
        {"a device", "Short", false,
         [](const std::string& at) {
             return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         Outcome::Refused, "a device of user 0", nullptr},
        {"another user's semaphore with a second link", "Short", true,
         [](const std::string& at) {
             return WriteNew(at, SemaphoreBytes(1, 40), 0666) &&
                    ::link(at.c_str(), SecondName(at).c_str()) == 0;
         },
         Outcome::Refused, "a file of user 65534 with 2 links", nullptr},
        {"root's semaphore with a second link of another user's", "Short", false,
         [](const std::string& at) {
             return WriteNew(at, SemaphoreBytes(1, 40), 0666) && AsOtherUser([&] {
                        return ::link(at.c_str(), SecondName(at).c_str()) == 0;
                    });
         },
         linksProtected ? Outcome::Used : Outcome::Refused, "a file of user 0 with 2 links",
         nullptr},
    };
    LockRoot root;
    ASSERT_TRUE(root.started());
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "N" + std::to_string(++index) + UniqueSerial();
        const std::string at = hgsys::lockSemaphorePath(serial, kProduct, c.kind);
        const std::string named = std::string(kProduct) + "(" + serial + ")";
        ASSERT_TRUE(c.otherUser ? AsOtherUser([&] { return c.plant(at); }) : c.plant(at));
        struct stat planted {};
        ASSERT_EQ(::lstat(at.c_str(), &planted), 0);
        const std::string aside = c.aside ? hgsys::semaphoreFolderPath() + "/not-a-lock." +
                                                c.aside + "." + fs::path(at).filename().string() +
                                                ".1"
                                          : "";
        for (int ask = 0; ask < 2; ++ask) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_EQ(locker.locked(), c.outcome != Outcome::Refused) << ask;
            EXPECT_FALSE(locker.heldElsewhere());
            struct stat there {};
            ASSERT_EQ(::lstat(at.c_str(), &there), 0);
            if (c.outcome == Outcome::Moved) {
                // A fresh lock file of root's, holding a semaphore and the library's word.
                EXPECT_TRUE(S_ISREG(there.st_mode));
                EXPECT_EQ(there.st_uid, 0u);
                EXPECT_EQ(there.st_size, hgsys::kSemaphoreFileSize);
                EXPECT_NE(there.st_ino, planted.st_ino);
            } else {
                EXPECT_EQ(there.st_ino, planted.st_ino);
                EXPECT_EQ(there.st_uid, c.outcome == Outcome::Used ? 0u : planted.st_uid);
            }
        }
        const std::string log = root.logText();
        struct stat moved {};
        switch (c.outcome) {
            case Outcome::Moved:
                EXPECT_EQ(Count(log, "[Warning]\t" + named + " The monitor's lock " + at +
                                         " was " + c.says +
                                         " (another user may have put it there), which no "
                                         "program can use as a semaphore: the agent moved it to " +
                                         aside +
                                         " and locks the monitor with a new lock file; look at "
                                         "it, then remove it: sudo rm " +
                                         (S_ISDIR(planted.st_mode) ? "-r '" : "'") + aside + "'\n"),
                          1)
                    << log;
                ASSERT_EQ(::lstat(aside.c_str(), &moved), 0);
                EXPECT_EQ(moved.st_ino, planted.st_ino);
                EXPECT_EQ(moved.st_mode, planted.st_mode);
                EXPECT_EQ(moved.st_uid, planted.st_uid);
                break;
            case Outcome::Refused:
                EXPECT_EQ(Count(log, "[Error]\t" + named + " The monitor's lock " + at + " is " +
                                         c.says +
                                         " (another user may have put it there): the agent "
                                         "cannot lock the monitor and leaves it alone while it "
                                         "is there; to mend: "),
                          1)
                    << log;
                break;
            case Outcome::Used:
                break;
        }
        EXPECT_EQ(Count(log, named + " The monitor's lock"), c.outcome == Outcome::Used ? 0 : 1)
            << log;
        EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
        if (userOfTheLibrary >= 0)
            ::close(userOfTheLibrary);
        userOfTheLibrary = -1;
        std::error_code ignored;
        fs::remove(SecondName(at), ignored);
        if (c.outcome == Outcome::Refused)
            fs::remove(at, ignored);
        if (!aside.empty())
            fs::remove_all(aside, ignored);
    }
}

// The monitor's short-lock semaphore taken (value 0) by a program that is no user of the lock
// library, or planted so: the agent leaves the monitor ("Lock failed." each time it asks) and,
// where nothing proves that a living program holds it (a trusted lock folder whose System V set
// is held), names the semaphore, its owner and the mend once. The mend works: given back, or the
// planted file removed, the next request locks the monitor. A user of the library that holds the
// lock is proven alive by the kernel: no line.
TEST(AgentMonitorLockNames, ASemaphoreTakenByNoProvableHolderIsNamedOnce) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const struct Case {
        const char* name;
        bool lockFolder;
        LockProgram::Kind program;
        const char* takes;  // its command, on the monitor's short lock
        bool named;
    } cases[] = {
        {"planted at 0, no lock folder", false, LockProgram::Probe, "plant", true},
        {"a program of the semaphore alone holds it", true, LockProgram::PosixOnlyPeer, "short",
         true},
        {"a program holds it and the System V set", true, LockProgram::Peer, "short", false},
        {"a user of the library holds it", true, LockProgram::Probe, "short", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockRoot root(c.lockFolder);
        ASSERT_TRUE(root.started());
        const std::string serial = UniqueSerial();
        const std::string at = hgsys::lockSemaphorePath(serial, kProduct, "Short");
        const std::string named = std::string(kProduct) + "(" + serial + ")";
        LockProgram program(true, c.program);
        ASSERT_TRUE(program.ready());
        ASSERT_EQ(std::string(c.takes) == "plant"
                      ? program.ask("plant " + serial + " " + kProduct + " Short 0")
                      : program.lock("short", serial, kProduct),
                  "0x0");
        for (int ask = 0; ask < 2; ++ask) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_FALSE(locker.locked());
            EXPECT_TRUE(locker.heldElsewhere());
        }
        const std::string log = root.logText();
        EXPECT_EQ(Count(log, "[Warning]\t" + named + " Lock failed.\n"), 2) << log;
        EXPECT_EQ(Count(log, "[Warning]\t" + named + " The monitor's lock " + at +
                                 " (a semaphore of user 65534) is taken and no program of the "
                                 "lock library holds it: "),
                  c.named ? 1 : 0)
            << log;
        EXPECT_EQ(Count(log, "The monitor's lock"), c.named ? 1 : 0) << log;
        if (std::string(c.takes) == "plant")
            ASSERT_TRUE(fs::remove(at));  // the mend the line gives
        else
            ASSERT_EQ(program.lock("unshort", serial, kProduct), "0x0");
        OxShortProcLocker after(serial, kProduct);
        EXPECT_TRUE(after.locked());
    }
}

}  // namespace
}  // namespace agent_test
