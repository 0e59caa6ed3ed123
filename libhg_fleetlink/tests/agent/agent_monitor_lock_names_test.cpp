// The agent's monitor lock against what another user (uid 65534) leaves at the lock's names, in
// this process with the real lock library under a private system root: what no program uses is
// moved aside and the lock taken on a fresh file, what cannot be mended safely (or is in use)
// refuses that one monitor, and a semaphore taken while no user of the library holds it is named
// once with the processes that have it; each in one line a run.
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstring>
#include <memory>

#include <hgsys/LockFolder.h>
#include <oxlock.h>

#include "app/Logger.h"
#include "tests/agent/AgentSupport.h"
#include "tests/agent/ForeignLock.h"
#include "tests/agent/LockView.h"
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
    const fs::path& path() const { return root_; }
    std::string log() const { return (root_ / "agent.log").string(); }
    std::string logText() const { return ReadFile(log()); }

private:
    fs::path root_;
    bool started_ = false;
};

// The bytes of a semaphore's file: a sem_t of the value as sem_init makes it, cut or padded to the
// length.
std::string SemaphoreBytes(unsigned value, size_t length) {
    sem_t semaphore;
    sem_init(&semaphore, 1, value);
    std::string bytes(reinterpret_cast<const char*>(&semaphore), sizeof semaphore);
    bytes.resize(length, '\0');
    return bytes;
}

bool WriteNew(const std::string& at, const std::string& bytes, mode_t mode) {
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const bool written =
        fd >= 0 && ::fchmod(fd, mode) == 0 &&
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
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

// A process that has the file open, or mapped with its descriptor closed, and locks nothing.
std::unique_ptr<ChildProcess> FileHolder(const std::string& at, bool otherUser, bool mapped,
                                         const char* name) {
    return std::make_unique<ChildProcess>(otherUser, name, [at, mapped](int) {
        const int fd = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || !mapped)
            return fd >= 0;
        const bool done = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) != MAP_FAILED;
        return ::close(fd) == 0 && done;
    });
}

// Whether the system lets users link only files they could write (fs.protected_hardlinks), as
// the agent reads it.
enum class Links { Protected, Unprotected };

std::string LinksName(Links links) {
    return links == Links::Protected ? "LinksProtected" : "LinksUnprotected";
}

void PrintTo(Links links, std::ostream* out) {
    *out << LinksName(links);
}

// What the agent does with what stands at one lock name.
enum class Outcome { Moved, Refused, Used };

// Which lock name of a kind: the semaphore's file, or the lock library's file of its users.
enum class Name { Semaphore, Users };

// Who has the planted file open.
enum class Holder { Nobody, RootOpen, OtherMapped, Unseen };

class AgentMonitorLockNamesWith : public ::testing::TestWithParam<Links> {};

// Each case on a monitor of its own, where users may link only files they could write (as most
// systems have it) and where they may link any file: the agent asks for the lock twice (the
// second time after it gave back what it got), as two rounds would. Moved: one warning names the
// file, what it was and its owner and where it went (a name that is no lock's and says what it
// is), the object is there unchanged and the lock is taken on a fresh file of root's. Refused:
// one error names the file, what it is, its owner and who has it open, the monitor is not locked
// (and no "Lock failed." blames another program), and the object stays as it was; once the
// process that had it open ended, the next request moves it aside and locks the monitor. Used:
// nothing said, the lock taken on that very file.
TEST_P(AgentMonitorLockNamesWith, WhatStandsAtALocksNameIsMovedAsideOrRefusedForThatMonitor) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const bool linksProtected = GetParam() == Links::Protected;
    const auto either = [&](Outcome protectedLinks, Outcome unprotectedLinks) {
        return linksProtected ? protectedLinks : unprotectedLinks;
    };
    const auto socketAt = [](const std::string& at) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
        return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    };
    const auto deviceAt = [](const std::string& at) {
        return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    };
    const auto linkedAt = [](const std::string& at) {
        return WriteNew(at, SemaphoreBytes(1, 40), 0666) &&
               ::link(at.c_str(), SecondName(at).c_str()) == 0;
    };
    const struct Case {
        const char* name;
        Name at;
        const char* kind;
        bool otherUser;  // planted by uid 65534, else by root
        std::function<bool(const std::string& at)> plant;
        Holder holder;
        Outcome outcome;
        const char* says;   // what the line calls it
        const char* aside;  // the word of its new name
    } cases[] = {
        {"a symbolic link", Name::Semaphore, "Short", true,
         [](const std::string& at) { return ::symlink("/etc/passwd", at.c_str()) == 0; },
         Holder::Nobody, Outcome::Moved, "a symbolic link of user 65534", "symbolic-link"},
        {"a named pipe", Name::Semaphore, "Long", true,
         [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, Holder::Nobody,
         Outcome::Moved, "a named pipe of user 65534", "named-pipe"},
        {"a folder", Name::Semaphore, "Short", true,
         [](const std::string& at) { return ::mkdir(at.c_str(), 0700) == 0; }, Holder::Nobody,
         Outcome::Moved, "a folder of user 65534", "folder"},
        {"a socket", Name::Semaphore, "Short", true, socketAt, Holder::Nobody, Outcome::Moved,
         "a socket of user 65534", "socket"},
        {"an empty file only its owner may open", Name::Semaphore, "Short", true,
         [](const std::string& at) { return WriteNew(at, "", 0600); }, Holder::Nobody,
         Outcome::Moved, "a file of user 65534 of 0 bytes, shorter than a semaphore", "short-file"},
        {"a semaphore's file one byte short", Name::Semaphore, "Short", true,
         [](const std::string& at) { return WriteNew(at, SemaphoreBytes(1, 31), 0666); },
         Holder::Nobody, Outcome::Moved,
         "a file of user 65534 of 31 bytes, shorter than a semaphore", "short-file"},
        {"a file one byte short that a program has open", Name::Semaphore, "Short", false,
         [](const std::string& at) { return WriteNew(at, SemaphoreBytes(1, 31), 0666); },
         Holder::RootOpen, Outcome::Refused,
         "a file of user 0 of 31 bytes, shorter than a semaphore", "short-file"},
        {"a file one byte short that a program the agent cannot see has open", Name::Semaphore,
         "Short", false,
         [](const std::string& at) { return WriteNew(at, SemaphoreBytes(1, 31), 0666); },
         Holder::Unseen, Outcome::Refused, "a file of user 0 of 31 bytes, shorter than a semaphore",
         "short-file"},
        {"another user's whole semaphore", Name::Semaphore, "Short", true,
         [](const std::string& at) { return WriteNew(at, SemaphoreBytes(1, 32), 0666); },
         Holder::Nobody, either(Outcome::Used, Outcome::Moved), "a file of user 65534 with 1 links",
         "other-users-file"},
        {"another user's whole semaphore that its program has mapped", Name::Semaphore, "Short",
         true, [](const std::string& at) { return WriteNew(at, SemaphoreBytes(1, 32), 0666); },
         Holder::OtherMapped, either(Outcome::Used, Outcome::Refused),
         "a file of user 65534 with 1 links", "other-users-file"},
        {"a device", Name::Semaphore, "Short", false, deviceAt, Holder::Nobody, Outcome::Refused,
         "a device of user 0", nullptr},
        {"another user's semaphore with a second link", Name::Semaphore, "Short", true, linkedAt,
         Holder::Nobody, Outcome::Refused, "a file of user 65534 with 2 links", nullptr},
        {"root's semaphore with a second link of another user's", Name::Semaphore, "Short", false,
         [](const std::string& at) {
             return WriteNew(at, SemaphoreBytes(1, 40), 0666) &&
                    AsOtherUser([&] { return ::link(at.c_str(), SecondName(at).c_str()) == 0; });
         },
         Holder::Nobody, either(Outcome::Used, Outcome::Refused), "a file of user 0 with 2 links",
         nullptr},
        {"a named pipe at the users' file", Name::Users, "Short", true,
         [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, Holder::Nobody,
         Outcome::Moved, "a named pipe of user 65534", "named-pipe"},
        {"a device at the users' file", Name::Users, "Long", false, deviceAt, Holder::Nobody,
         Outcome::Refused, "a device of user 0", nullptr},
        {"another user's users' file", Name::Users, "Short", true,
         [](const std::string& at) { return WriteNew(at, std::string(8, '\0'), 0666); },
         Holder::Nobody, either(Outcome::Used, Outcome::Moved), "a file of user 65534 with 1 links",
         "other-users-file"},
        {"another user's users' file with a second link", Name::Users, "Short", true, linkedAt,
         Holder::Nobody, Outcome::Refused, "a file of user 65534 with 2 links", nullptr},
    };
    LockRoot root;
    ASSERT_TRUE(root.started());
    ThreadMounts mounts;
    ASSERT_TRUE(mounts.own());
    ASSERT_TRUE(SetHardLinksProtected(linksProtected, root.path() / "protected_hardlinks"));
    ASSERT_EQ(hgsys::hardLinksProtected(), linksProtected);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "N" + std::to_string(++index) + UniqueSerial();
        const std::string at = c.at == Name::Users
                                   ? hgsys::lockUsersPath(serial, kProduct, c.kind)
                                   : hgsys::lockSemaphorePath(serial, kProduct, c.kind);
        const std::string named = std::string(kProduct) + "(" + serial + ")";
        ASSERT_TRUE(c.otherUser ? AsOtherUser([&] { return c.plant(at); }) : c.plant(at));
        struct stat planted {};
        ASSERT_EQ(::lstat(at.c_str(), &planted), 0);
        std::unique_ptr<ChildProcess> holder;
        if (c.holder != Holder::Nobody) {
            holder = FileHolder(at, c.holder == Holder::OtherMapped,
                                c.holder == Holder::OtherMapped, "lock-file-user");
            ASSERT_TRUE(holder->ready());
        }
        const std::string holderPid = holder ? holder->pid() : "";
        const std::string hidden = "/proc/" + holderPid;
        if (c.holder == Holder::Unseen) {
            ASSERT_TRUE(Hide(hidden));
        }
        const std::string aside = c.aside
                                      ? hgsys::semaphoreFolderPath() + "/not-a-lock." + c.aside +
                                            "." + fs::path(at).filename().string() + ".1"
                                      : "";
        const auto freshFile = [&](const struct stat& there) {
            EXPECT_TRUE(S_ISREG(there.st_mode));
            EXPECT_EQ(there.st_uid, 0u);
            EXPECT_EQ(there.st_size,
                      c.at == Name::Users ? hgsys::kUsersFileSize : hgsys::kSemaphoreSize);
            EXPECT_NE(there.st_ino, planted.st_ino);
        };
        for (int ask = 0; ask < 2; ++ask) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_EQ(locker.locked(), c.outcome != Outcome::Refused) << ask;
            EXPECT_FALSE(locker.heldElsewhere());
            struct stat there {};
            ASSERT_EQ(::lstat(at.c_str(), &there), 0);
            if (c.outcome == Outcome::Moved) {
                freshFile(there);
            } else {
                EXPECT_EQ(there.st_ino, planted.st_ino);
                // Root takes a semaphore's file over as it uses it; nobody changes a users' file.
                EXPECT_EQ(there.st_uid, c.outcome == Outcome::Used && c.at == Name::Semaphore
                                            ? 0u
                                            : planted.st_uid);
            }
        }
        // Once nobody has a refused file open any more, it is moved aside.
        const bool movedLater = holder && c.outcome == Outcome::Refused;
        if (holder) {
            if (c.holder == Holder::Unseen) {
                ASSERT_EQ(::umount2(hidden.c_str(), MNT_DETACH), 0);
            }
            holder->end();
        }
        if (movedLater) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_TRUE(locker.locked());
            struct stat there {};
            ASSERT_EQ(::lstat(at.c_str(), &there), 0);
            freshFile(there);
        }
        const std::string log = root.logText();
        const bool otherUsers = c.aside && std::string(c.aside) == "other-users-file";
        const std::string why =
            otherUsers ? "which the agent does not use while users may link files they do not own "
                         "(fs.protected_hardlinks is 0), and which nobody had open"
            : c.at == Name::Users ? "which the lock library cannot use as the file of its users"
                                  : "which no program can use as a semaphore";
        const std::string movedLine =
            aside.empty() ? ""
                          : "[Warning]\t" + named + " The monitor's lock " + at + " was " + c.says +
                                " (another user may have put it there), " + why +
                                ": the agent moved it to " + aside +
                                " and locks the monitor with a new lock file; look at it, then "
                                "remove it: sudo rm " +
                                (S_ISDIR(planted.st_mode) ? "-r '" : "'") + aside + "'\n";
        const std::string refusedLine =
            "[Error]\t" + named + " The monitor's lock " + at + " is " + c.says;
        const std::string refusedFor =
            " (another user may have put it there): the agent cannot lock the monitor and leaves "
            "it alone while it is there; to mend: ";
        const std::string otherMend =
            otherUsers ? "; or let users link only files they may write (sudo sysctl "
                         "fs.protected_hardlinks=1): the agent then uses it"
                       : "";
        switch (c.outcome) {
            case Outcome::Moved:
                EXPECT_EQ(Count(log, movedLine), 1) << log;
                break;
            case Outcome::Refused:
                if (c.holder == Holder::Nobody) {
                    EXPECT_EQ(Count(log, refusedLine + refusedFor), 1) << log;
                } else if (c.holder == Holder::Unseen) {
                    EXPECT_EQ(Count(log, refusedLine +
                                             ", that a process the agent cannot see has open or "
                                             "mapped (in another PID namespace, or one that "
                                             "ended since)" +
                                             refusedFor +
                                             "end the program that has it open; the agent then "
                                             "moves it aside" +
                                             otherMend + ".\n"),
                              1)
                        << log;
                } else {
                    EXPECT_EQ(Count(log, refusedLine + ", that process " + holderPid +
                                             " (lock-file-user, user " +
                                             (c.holder == Holder::OtherMapped ? "65534" : "0") +
                                             ") has open or mapped" + refusedFor +
                                             "if that program does not work on the monitor, end "
                                             "it (sudo kill " +
                                             holderPid + "); the agent then moves it aside" +
                                             otherMend + ".\n"),
                              1)
                        << log;
                }
                if (movedLater) {
                    EXPECT_EQ(Count(log, movedLine), 1) << log;
                }
                break;
            case Outcome::Used:
                break;
        }
        EXPECT_EQ(Count(log, named + " The monitor's lock"),
                  (c.outcome == Outcome::Used ? 0 : 1) + (movedLater ? 1 : 0))
            << log;
        EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
        std::error_code ignored;
        fs::remove(SecondName(at), ignored);
        if (c.outcome == Outcome::Refused && !movedLater)
            fs::remove(at, ignored);
        if (!aside.empty())
            fs::remove_all(aside, ignored);
    }
}

INSTANTIATE_TEST_SUITE_P(HardLinks, AgentMonitorLockNamesWith,
                         ::testing::Values(Links::Protected, Links::Unprotected),
                         [](const ::testing::TestParamInfo<Links>& info) {
                             return LinksName(info.param);
                         });

// A program on the POSIX semaphore alone, of the other user, whose main thread ended
// (pthread_exit) while another of its threads holds the semaphore; that thread gives it back
// and ends the program when this object goes.
std::unique_ptr<ChildProcess> HolderWithoutMainThread(const std::string& name) {
    const auto holds = [name](int end) {
        const mode_t mask = ::umask(0);
        sem_t* semaphore = ::sem_open(name.c_str(), O_CREAT, 0666, 1);
        ::umask(mask);
        if (semaphore == SEM_FAILED || ::sem_trywait(semaphore) != 0)
            return false;
        static struct {
            sem_t* semaphore;
            int end;
        } holding;
        holding = {semaphore, end};
        const auto givesBackAtTheEnd = [](void*) -> void* {
            char c = 0;
            while (::read(holding.end, &c, 1) > 0) {
            }
            ::sem_post(holding.semaphore);
            _exit(0);
        };
        pthread_t thread;
        return ::pthread_create(&thread, nullptr, givesBackAtTheEnd, nullptr) == 0;
    };
    return std::make_unique<ChildProcess>(true, "leader-gone", holds, true);
}

// The state of a process's main thread, as /proc shows it ('Z' once it has ended while other
// threads run).
char MainThreadState(const std::string& pid) {
    const std::string stat = ReadFile("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The monitor's short-lock semaphore taken (value 0) by a program that is no user of the lock
// library, or planted so: while no user of the library holds it, the agent leaves the monitor
// ("Lock failed." each time it asks) and names the semaphore, its owner, the process that has it
// open or mapped (also one whose main thread ended) and the mend once; a holder it cannot see is
// said to be so. A semaphore planted at 0 that nobody has open has no holder: the lock is taken
// at once. The mend works: given back, the next request locks the monitor. A user of the library
// that holds the lock is proven alive by the kernel: no line.
TEST(AgentMonitorLockNames, ATakenSemaphoreIsNamedWithTheProcessesThatHaveIt) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    enum class Named { None, Seen, Unseen };
    const struct Case {
        const char* name;
        bool lockFolder;
        LockProgram::Kind program;
        const char* takes;  // its command on the monitor's short lock; "" a program of the test's
        bool hidden;        // where the agent cannot look
        Named named;
        const char* comm;  // the holder's name in /proc
    } cases[] = {
        {"planted at 0, nobody has it open", false, LockProgram::Probe, "plant", false, Named::None,
         nullptr},
        {"a program of the semaphore alone holds it", true, LockProgram::PosixOnlyPeer, "short",
         false, Named::Seen, "oxlock_peer"},
        {"a program holds it and the System V set", true, LockProgram::Peer, "short", false,
         Named::Seen, "oxlock_peer"},
        {"a program whose main thread ended holds it", true, LockProgram::Probe, "", false,
         Named::Seen, "leader-gone"},
        {"a program the agent cannot see holds it", true, LockProgram::PosixOnlyPeer, "short", true,
         Named::Unseen, nullptr},
        {"a user of the library holds it", true, LockProgram::Probe, "short", false, Named::None,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockRoot root(c.lockFolder);
        ASSERT_TRUE(root.started());
        // Another user's semaphore's file is used as most systems have it.
        ThreadMounts mounts;
        ASSERT_TRUE(mounts.own());
        ASSERT_TRUE(SetHardLinksProtected(true, root.path() / "protected_hardlinks"));
        const std::string serial = UniqueSerial();
        const std::string at = hgsys::lockSemaphorePath(serial, kProduct, "Short");
        const std::string named = std::string(kProduct) + "(" + serial + ")";
        const std::string takes = c.takes;
        LockProgram program(true, c.program);
        ASSERT_TRUE(program.ready());
        std::unique_ptr<ChildProcess> ownHolder;
        std::string holder = std::to_string(program.pid());
        if (takes.empty()) {
            ownHolder =
                HolderWithoutMainThread(hgsys::lockSemaphoreName(serial, kProduct, "Short"));
            ASSERT_TRUE(ownHolder->ready());
            holder = ownHolder->pid();
            ASSERT_TRUE(
                WaitFor([&] { return MainThreadState(holder) == 'Z'; }, hg::testing::kHangLimit));
        } else {
            ASSERT_EQ(takes == "plant"
                          ? program.ask("plant " + serial + " " + kProduct + " Short 0")
                          : program.lock("short", serial, kProduct),
                      "0x0");
        }
        if (c.hidden) {
            ASSERT_TRUE(Hide("/proc/" + holder));
        }
        const bool busy = takes != "plant";
        for (int ask = 0; ask < 2; ++ask) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_EQ(locker.locked(), !busy);
            EXPECT_EQ(locker.heldElsewhere(), busy);
        }
        const std::string log = root.logText();
        EXPECT_EQ(Count(log, "[Warning]\t" + named + " Lock failed.\n"), busy ? 2 : 0) << log;
        const std::string line = "[Warning]\t" + named + " The monitor's lock " + at +
                                 " (a semaphore of user 65534) is taken and no program of the "
                                 "lock library holds it";
        switch (c.named) {
            case Named::None:
                break;
            case Named::Seen:
                EXPECT_EQ(Count(log, line + "; process " + holder + " (" + c.comm +
                                         ", user 65534) has it open or mapped: that program "
                                         "holds the monitor, or keeps a semaphore that its holder "
                                         "left taken; the agent leaves the monitor alone while it "
                                         "is taken; to mend: if that program does not work on "
                                         "the monitor, end it (sudo kill " +
                                         holder +
                                         "): the agent takes the lock at its next round once "
                                         "nobody has the file open.\n"),
                          1)
                    << log;
                break;
            case Named::Unseen:
                EXPECT_EQ(Count(log, line + ", and the agent sees no process that has it open or "
                                            "mapped: its holder runs where the agent cannot look "
                                            "(another PID namespace), or ended since; "),
                          1)
                    << log;
                break;
        }
        EXPECT_EQ(Count(log, "The monitor's lock"), c.named == Named::None ? 0 : 1) << log;
        if (c.hidden) {
            ASSERT_EQ(::umount2(("/proc/" + holder).c_str(), MNT_DETACH), 0);
        }
        if (ownHolder) {
            ownHolder->end();
        } else if (busy) {
            ASSERT_EQ(program.lock("unshort", serial, kProduct), "0x0");
        }
        OxShortProcLocker after(serial, kProduct);
        EXPECT_TRUE(after.locked());
    }
}

}  // namespace
}  // namespace agent_test
