// The agent's monitor lock against what another user (uid 65534) leaves at the lock's names, in
// this process with the real lock library under a private system root: what no program uses is
// moved aside and the lock taken on a fresh file, what cannot be mended safely (or is in use)
// refuses that one monitor, and a semaphore taken while no user of the library holds it is named
// once with the processes that have it; each in one line a run.
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

#include <hg/testing/FileHooks.h>
#include <hgsys/LockFolder.h>
#include <oxlock.h>

#include "app/Logger.h"
#include "device/MonitorLockNames.h"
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

// Who has the planted file open: nobody; a process of root's; one of the other user's that has
// it mapped (its descriptor closed); one of root's that runs as the other user for a while (its
// real user root, its effective user 65534, as a program that set its rights aside); one of
// root's where the agent cannot see it.
enum class Holder { Nobody, RootOpen, OtherMapped, RootAsOtherOpen, Unseen };

// The process of the holder given, which locks nothing.
std::unique_ptr<ChildProcess> FileHolder(const std::string& at, Holder holder, const char* name) {
    const bool mapped = holder == Holder::OtherMapped;
    const bool asOther = holder == Holder::RootAsOtherOpen;
    return std::make_unique<ChildProcess>(mapped, name, [at, mapped, asOther](int) {
        if (asOther && ::setresuid(0, kOtherUser, 0) != 0)
            return false;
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
enum class Outcome {
    Moved,      // moved aside, the monitor locked on a fresh file
    Refused,    // left as it is, the monitor not locked
    Kept,       // a regular file at a semaphore's name that the agent does not use: refused
                // while it stands, never moved (a program may open it by the name at any time),
                // also once nobody has it open
    Used,       // the lock taken with it
    LeftAlone,  // a key file that the lock library leaves alone: the monitor locked on its POSIX
                // semaphore alone
    Replaced,   // a key file's name that the lock library empties and makes the key file at
};

// Which lock name of a kind: the semaphore's file, the lock library's file of its users, or the
// key file in the lock folder.
enum class Name { Semaphore, Users, Key };

std::string PathOf(Name name, const std::string& serial, const char* kind) {
    switch (name) {
        case Name::Semaphore:
            return hgsys::lockSemaphorePath(serial, kProduct, kind);
        case Name::Users:
            return hgsys::lockUsersPath(serial, kProduct, kind);
        case Name::Key:
            return hgsys::lockKeyFilePath(serial, kProduct, kind);
    }
    return "";
}

std::string MonitorName(const std::string& serial) {
    return std::string(kProduct) + "(" + serial + ")";
}

// What the agent's lines say of a file whose form is not its kind's, after its owner, size and
// mode.
const std::string kSemaphoreForm = ", where a semaphore's file has exactly 32 bytes";
const std::string kUsersForm =
    ", where the lock library's file of its users has 8 bytes with mode 0666";
const std::string kKeyForm = ", where a key file has at most 11 bytes with mode 0666 or 0777";

// The words of the new name of what the agent moved aside: another user's file where users may
// link files they do not own, a file of another form than its kind's.
const std::string kOtherUsers = "other-users-file";
const std::string kOtherForm = "other-form";

// The name that what stands at a lock's name gets when the agent moves it aside (the first free).
std::string AsidePath(const std::string& at, const std::string& word) {
    return hgsys::semaphoreFolderPath() + "/not-a-lock." + word + "." +
           fs::path(at).filename().string() + ".1";
}

// The warning of a lock name whose object the agent moved aside: what it was (says) and why the
// agent moved it, after its word.
std::string MovedLine(const std::string& named, Name name, const std::string& at,
                      const std::string& says, const std::string& word, bool folder) {
    const std::string why =
        word == kOtherUsers ? "which the agent does not use while users may link files they do not "
                              "own (fs.protected_hardlinks is 0), and which nobody had open"
        : word == kOtherForm  ? "which the lock library does not use, and which nobody had open"
        : name == Name::Users ? "which the lock library cannot use as the file of its users"
                              : "which no program can use as a semaphore";
    const std::string aside = AsidePath(at, word);
    return "[Warning]\t" + named + " The monitor's lock " + at + " was " + says +
           " (another user may have put it there), " + why + ": the agent moved it to " + aside +
           " and locks the monitor with a new lock file; look at it, then remove it: sudo rm " +
           (folder ? "-r '" : "'") + aside + "'\n";
}

// The start of the error of a lock name that keeps the agent from the monitor, and what follows
// the processes that have it open.
std::string RefusedLine(const std::string& named, const std::string& at, const std::string& says) {
    return "[Error]\t" + named + " The monitor's lock " + at + " is " + says;
}
const std::string kRefusedFor =
    " (another user may have put it there): the agent cannot lock the monitor and leaves it alone "
    "while it is there; to mend: ";
const std::string kLinksMend =
    "; or let users link only files they may write (sudo sysctl fs.protected_hardlinks=1): the "
    "agent then uses it";

// The error of a regular file that the agent keeps at a semaphore's name; pid: the process (named
// lock-file-user, of the user) that has it open or mapped, "" for none; otherUsers: another
// user's file where users may link files they do not own.
std::string KeptLine(const std::string& named, const std::string& at, const std::string& says,
                     const std::string& pid, const std::string& user, bool otherUsers) {
    return RefusedLine(named, at, says) +
           (pid.empty() ? ""
                        : ", that process " + pid + " (lock-file-user, user " + user +
                              ") has open or mapped") +
           " (another user may have put it there): the agent cannot lock the monitor and leaves "
           "it alone while it is there (a program that opens the semaphore uses any file at its "
           "name, whatever its size or owner: moving the file away could leave such a program on "
           "it and the agent on a new one, both holding the monitor); to mend: " +
           (pid.empty() ? ""
                        : "if that program does not work on the monitor, end it (sudo kill " + pid +
                              "); then, ") +
           "while no program of the maker runs, remove it: sudo rm '" + at + "'" +
           (otherUsers ? kLinksMend : "") + ".\n";
}

// The error of a lock name that the process (its pid, named lock-file-user, of the user) has
// open or mapped; otherUsers: another user's file where users may link files they do not own.
std::string RefusedWhileOpenLine(const std::string& named, const std::string& at,
                                 const std::string& says, const std::string& pid,
                                 const std::string& user, bool otherUsers) {
    return RefusedLine(named, at, says) + ", that process " + pid + " (lock-file-user, user " +
           user + ") has open or mapped" + kRefusedFor +
           "if that program does not work on the monitor, end it (sudo kill " + pid +
           "); the agent then moves it aside" + (otherUsers ? kLinksMend : "") + ".\n";
}

// The warning of a key file that the lock library leaves alone.
std::string KeyFileLine(const std::string& named, const std::string& at, const std::string& says,
                        bool otherUsers, bool folder = false) {
    return "[Warning]\t" + named + " The monitor's lock file " + at + " is " + says +
           " (another user may have put it there)" +
           (otherUsers ? ", and users may link files they do not own (fs.protected_hardlinks is 0)"
                       : "") +
           ": the lock library does not use it and locks the monitor on its POSIX semaphore "
           "alone; to mend: look at it, then remove it: sudo rm " +
           (folder ? "-r '" : "'") + at + "' (the lock library makes the key file anew)" +
           (otherUsers ? "; or let users link only files they may write (sudo sysctl "
                         "fs.protected_hardlinks=1): the lock library then uses it"
                       : "") +
           ".\n";
}

// How many times the agent names itself (this test's process) in its log among the processes that
// have a lock file open or mapped, or in a command that ends them.
int SelfNamed(const std::string& log) {
    const std::string self = std::to_string(::getpid());
    return Count(log, " " + self + " (") + Count(log, " " + self + ")") +
           Count(log, " " + self + " ");
}

// A file as it stands, to be compared with what stands later: its bytes and what lstat tells.
struct FileState {
    std::string bytes;
    off_t size = -1;
    mode_t mode = 0;
    uid_t owner = 0;
    ino_t inode = 0;

    static FileState Of(const std::string& path) {
        FileState state;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return state;
        // Read only from a regular file: a pipe would wait for a writer, a link lead elsewhere.
        state = {S_ISREG(st.st_mode) ? ReadFile(path) : std::string(), st.st_size, st.st_mode,
                 st.st_uid, st.st_ino};
        return state;
    }
    bool operator==(const FileState& other) const {
        return std::tie(bytes, size, mode, owner, inode) ==
               std::tie(other.bytes, other.size, other.mode, other.owner, other.inode);
    }
};

void PrintTo(const FileState& state, std::ostream* out) {
    *out << state.size << " bytes, mode " << std::oct << state.mode << std::dec << ", owner "
         << state.owner << ", inode " << state.inode;
}

class AgentMonitorLockNamesWith : public ::testing::TestWithParam<Links> {};

// Each case on a monitor of its own, where users may link only files they could write (as most
// systems have it) and where they may link any file, with the lock folder of root's that the
// system has: the agent asks for the lock twice (the second time after it gave back what it
// got), as two rounds would. Each form's bounds are tried just inside and just outside (a
// semaphore's file of 31, 32 and 33 bytes, of any mode; a users' file of 7, 8 and 9 bytes, of
// mode 0600 and 0666; a key file of 11 and 12 bytes, of mode 0666, 0777 and 0644). Moved: one
// warning names the file, what it was (its owner, and for a file of another form its size and
// mode) and where it went (a name that is no lock's and says what it is), the object is there
// unchanged and the lock is taken on a fresh file of root's. Refused: one error names the file,
// what it is, its owner and who has it open (never the agent itself, which has the file open
// while it looks), the monitor is not locked (and no "Lock failed." blames another program),
// and the object stays as it was; once the process that had it open ended, the next request
// moves it aside and locks the monitor. Kept (a regular file at a semaphore's name that the
// agent does not use): refused the same way, the process that has it open named by its
// effective user (one of root's that runs as uid 65534 is that user's), and the line says why
// the agent does not move it and how to remove it safely; it stays where it is, unchanged, also
// once nobody has it open. Used: nothing said, the lock taken on that very file (a key file then
// holds the library's count). Left alone (a key file): one warning names it, what it is and the
// mend, its bytes stay as they were and the monitor is locked. Replaced (an empty folder at a key
// file's name; one that holds something is left alone): one warning, and a key file of root's in
// its place.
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
    const auto fileAt = [](std::string bytes, mode_t mode) {
        return [bytes, mode](const std::string& at) { return WriteNew(at, bytes, mode); };
    };
    const auto linkedAt = [](std::string bytes) {
        return [bytes](const std::string& at) {
            return WriteNew(at, bytes, 0666) && ::link(at.c_str(), SecondName(at).c_str()) == 0;
        };
    };
    const std::string semaphore = SemaphoreBytes(1, 32), users(8, '\0');
    const struct Case {
        const char* name;
        Name at;
        const char* kind;
        bool otherUser;  // planted by uid 65534, else by root
        std::function<bool(const std::string& at)> plant;
        Holder holder;
        Outcome outcome;
        std::string says;   // what the line calls it
        std::string aside;  // the word of its new name (where it is kept: of why it is not used)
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
        {"an empty file only its owner may open", Name::Semaphore, "Short", true, fileAt("", 0600),
         Holder::Nobody, Outcome::Kept,
         "a file of user 65534 of 0 bytes with mode 0600" + kSemaphoreForm, kOtherForm},
        {"a semaphore's file one byte short", Name::Semaphore, "Short", true,
         fileAt(SemaphoreBytes(1, 31), 0666), Holder::Nobody, Outcome::Kept,
         "a file of user 65534 of 31 bytes with mode 0666" + kSemaphoreForm, kOtherForm},
        {"a semaphore's file one byte long", Name::Semaphore, "Long", true,
         fileAt(SemaphoreBytes(1, 33), 0666), Holder::Nobody, Outcome::Kept,
         "a file of user 65534 of 33 bytes with mode 0666" + kSemaphoreForm, kOtherForm},
        {"a file one byte short that a program has open", Name::Semaphore, "Short", false,
         fileAt(SemaphoreBytes(1, 31), 0666), Holder::RootOpen, Outcome::Kept,
         "a file of user 0 of 31 bytes with mode 0666" + kSemaphoreForm, kOtherForm},
        {"a file one byte long that a program of root's has open as user 65534", Name::Semaphore,
         "Short", false, fileAt(SemaphoreBytes(1, 33), 0666), Holder::RootAsOtherOpen,
         Outcome::Kept, "a file of user 0 of 33 bytes with mode 0666" + kSemaphoreForm, kOtherForm},
        {"another user's whole semaphore", Name::Semaphore, "Short", true, fileAt(semaphore, 0666),
         Holder::Nobody, either(Outcome::Used, Outcome::Kept), "a file of user 65534 with 1 links",
         kOtherUsers},
        {"another user's whole semaphore that its program has mapped", Name::Semaphore, "Short",
         true, fileAt(semaphore, 0666), Holder::OtherMapped, either(Outcome::Used, Outcome::Kept),
         "a file of user 65534 with 1 links", kOtherUsers},
        {"root's whole semaphore only root may open", Name::Semaphore, "Short", false,
         fileAt(semaphore, 0600), Holder::Nobody, Outcome::Used, "", ""},
        {"a device", Name::Semaphore, "Short", false, deviceAt, Holder::Nobody, Outcome::Refused,
         "a device of user 0", ""},
        {"another user's semaphore with a second link", Name::Semaphore, "Short", true,
         linkedAt(semaphore), Holder::Nobody, Outcome::Refused, "a file of user 65534 with 2 links",
         ""},
        {"root's semaphore with a second link of another user's", Name::Semaphore, "Short", false,
         [&](const std::string& at) {
             return WriteNew(at, semaphore, 0666) &&
                    AsOtherUser([&] { return ::link(at.c_str(), SecondName(at).c_str()) == 0; });
         },
         Holder::Nobody, either(Outcome::Used, Outcome::Refused), "a file of user 0 with 2 links",
         ""},
        {"a named pipe at the users' file", Name::Users, "Short", true,
         [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, Holder::Nobody,
         Outcome::Moved, "a named pipe of user 65534", "named-pipe"},
        {"a device at the users' file", Name::Users, "Long", false, deviceAt, Holder::Nobody,
         Outcome::Refused, "a device of user 0", ""},
        {"another user's users' file", Name::Users, "Short", true, fileAt(users, 0666),
         Holder::Nobody, either(Outcome::Used, Outcome::Moved), "a file of user 65534 with 1 links",
         kOtherUsers},
        {"root's users' file", Name::Users, "Short", false, fileAt(users, 0666), Holder::Nobody,
         Outcome::Used, "", ""},
        {"a users' file one byte short", Name::Users, "Short", true,
         fileAt(std::string(7, '\0'), 0666), Holder::Nobody, Outcome::Moved,
         "a file of user 65534 of 7 bytes with mode 0666" + kUsersForm, kOtherForm},
        {"a users' file one byte long", Name::Users, "Long", true,
         fileAt(std::string(9, '\0'), 0666), Holder::Nobody, Outcome::Moved,
         "a file of user 65534 of 9 bytes with mode 0666" + kUsersForm, kOtherForm},
        {"a users' file only its owner may open", Name::Users, "Short", false, fileAt(users, 0600),
         Holder::Nobody, Outcome::Moved, "a file of user 0 of 8 bytes with mode 0600" + kUsersForm,
         kOtherForm},
        {"a users' file one byte short that a program has open", Name::Users, "Short", false,
         fileAt(std::string(7, '\0'), 0666), Holder::RootOpen, Outcome::Refused,
         "a file of user 0 of 7 bytes with mode 0666" + kUsersForm, kOtherForm},
        {"a users' file one byte long that a program the agent cannot see has open", Name::Users,
         "Short", false, fileAt(std::string(9, '\0'), 0666), Holder::Unseen, Outcome::Refused,
         "a file of user 0 of 9 bytes with mode 0666" + kUsersForm, kOtherForm},
        {"another user's users' file with a second link", Name::Users, "Short", true,
         linkedAt(users), Holder::Nobody, Outcome::Refused, "a file of user 65534 with 2 links",
         ""},
        {"a key file of 11 bytes", Name::Key, "Short", false, fileAt("00000000000", 0666),
         Holder::Nobody, Outcome::Used, "", ""},
        {"a key file of 12 bytes", Name::Key, "Long", false, fileAt("000000000000", 0666),
         Holder::Nobody, Outcome::LeftAlone,
         "a file of user 0 of 12 bytes with mode 0666" + kKeyForm, ""},
        {"a key file open to all as the documented programs make it", Name::Key, "Short", false,
         fileAt("0", 0777), Holder::Nobody, Outcome::Used, "", ""},
        {"a key file that only its owner may write", Name::Key, "Short", false, fileAt("0", 0644),
         Holder::Nobody, Outcome::LeftAlone,
         "a file of user 0 of 1 bytes with mode 0644" + kKeyForm, ""},
        {"another user's key file", Name::Key, "Short", true, fileAt("0", 0666), Holder::Nobody,
         either(Outcome::Used, Outcome::LeftAlone), "a file of user 65534 with 1 links", ""},
        {"an empty folder at the key file's name", Name::Key, "Short", true,
         [](const std::string& at) { return ::mkdir(at.c_str(), 0700) == 0; }, Holder::Nobody,
         Outcome::Replaced, "a folder", ""},
        {"a folder that holds a file at the key file's name", Name::Key, "Long", true,
         [](const std::string& at) {
             return ::mkdir(at.c_str(), 0700) == 0 && WriteNew(at + "/kept", "", 0600);
         },
         Holder::Nobody, Outcome::LeftAlone, "a folder of user 65534", ""},
    };
    LockRoot root(true);
    ASSERT_TRUE(root.started());
    ThreadMounts mounts;
    ASSERT_TRUE(mounts.own());
    ASSERT_TRUE(SetHardLinksProtected(linksProtected, root.path() / "protected_hardlinks"));
    ASSERT_EQ(hgsys::hardLinksProtected(), linksProtected);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "N" + std::to_string(++index) + UniqueSerial();
        const std::string at = PathOf(c.at, serial, c.kind);
        const std::string named = MonitorName(serial);
        ASSERT_TRUE(c.otherUser ? AsOtherUser([&] { return c.plant(at); }) : c.plant(at));
        struct stat planted {};
        ASSERT_EQ(::lstat(at.c_str(), &planted), 0);
        const FileState plantedState = FileState::Of(at);
        std::unique_ptr<ChildProcess> holder;
        if (c.holder != Holder::Nobody) {
            holder = FileHolder(at, c.holder, "lock-file-user");
            ASSERT_TRUE(holder->ready());
        }
        const std::string holderPid = holder ? holder->pid() : "";
        const std::string hidden = "/proc/" + holderPid;
        if (c.holder == Holder::Unseen) {
            ASSERT_TRUE(Hide(hidden));
        }
        const std::string aside = c.aside.empty() ? "" : AsidePath(at, c.aside);
        const auto freshFile = [&](const struct stat& there) {
            EXPECT_TRUE(S_ISREG(there.st_mode));
            EXPECT_EQ(there.st_uid, 0u);
            EXPECT_EQ(there.st_size,
                      c.at == Name::Users ? hgsys::kUsersFileSize : hgsys::kSemaphoreSize);
            EXPECT_NE(there.st_ino, planted.st_ino);
        };
        const bool refused = c.outcome == Outcome::Refused || c.outcome == Outcome::Kept;
        for (int ask = 0; ask < 2; ++ask) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_EQ(locker.locked(), !refused) << ask;
            EXPECT_FALSE(locker.heldElsewhere());
            struct stat there {};
            ASSERT_EQ(::lstat(at.c_str(), &there), 0);
            switch (c.outcome) {
                case Outcome::Moved:
                    freshFile(there);
                    EXPECT_EQ(FileState::Of(aside), plantedState);
                    break;
                case Outcome::LeftAlone:
                case Outcome::Kept:
                    EXPECT_EQ(FileState::Of(at), plantedState);
                    break;
                case Outcome::Replaced:
                    // (The file system may give the new file the inode the folder had.)
                    EXPECT_TRUE(S_ISREG(there.st_mode));
                    EXPECT_EQ(there.st_uid, 0u);
                    break;
                case Outcome::Refused:
                case Outcome::Used:
                    EXPECT_EQ(there.st_ino, planted.st_ino);
                    // Root takes a semaphore's file over as it uses it; nobody changes a users'
                    // file's owner; the library counts itself in a key file.
                    EXPECT_EQ(there.st_uid, c.outcome == Outcome::Used && c.at == Name::Semaphore
                                                ? 0u
                                                : planted.st_uid);
                    if (c.at == Name::Key) {
                        EXPECT_NE(ReadFile(at), plantedState.bytes);
                    }
                    break;
            }
        }
        // Once nobody has a refused file open any more, it is moved aside; one kept at a
        // semaphore's name stays there, refused.
        const bool movedLater = holder && c.outcome == Outcome::Refused;
        if (holder) {
            if (c.holder == Holder::Unseen) {
                ASSERT_EQ(::umount2(hidden.c_str(), MNT_DETACH), 0);
            }
            holder->end();
        }
        if (holder && refused) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_EQ(locker.locked(), movedLater);
            struct stat there {};
            ASSERT_EQ(::lstat(at.c_str(), &there), 0);
            if (movedLater) {
                freshFile(there);
                EXPECT_EQ(FileState::Of(aside), plantedState);
            } else {
                EXPECT_EQ(FileState::Of(at), plantedState);
            }
        }
        if (c.outcome == Outcome::Kept) {
            struct stat moved {};
            EXPECT_NE(::lstat(aside.c_str(), &moved), 0);
        }
        const std::string log = root.logText();
        const bool otherUsers = c.aside == kOtherUsers;
        const std::string movedLine =
            aside.empty() ? ""
                          : MovedLine(named, c.at, at, c.says, c.aside, S_ISDIR(planted.st_mode));
        const std::string refusedLine = RefusedLine(named, at, c.says);
        switch (c.outcome) {
            case Outcome::Moved:
                EXPECT_EQ(Count(log, movedLine), 1) << log;
                break;
            case Outcome::Refused:
                if (c.holder == Holder::Nobody) {
                    EXPECT_EQ(Count(log, refusedLine + kRefusedFor), 1) << log;
                } else if (c.holder == Holder::Unseen) {
                    EXPECT_EQ(Count(log, refusedLine +
                                             ", that a process the agent cannot see has open or "
                                             "mapped (in another PID namespace, or one that "
                                             "ended since)" +
                                             kRefusedFor +
                                             "end the program that has it open; the agent then "
                                             "moves it aside" +
                                             (otherUsers ? kLinksMend : "") + ".\n"),
                              1)
                        << log;
                } else {
                    EXPECT_EQ(Count(log, RefusedWhileOpenLine(
                                             named, at, c.says, holderPid,
                                             c.holder == Holder::OtherMapped ? "65534" : "0",
                                             otherUsers)),
                              1)
                        << log;
                }
                if (movedLater) {
                    EXPECT_EQ(Count(log, movedLine), 1) << log;
                }
                break;
            case Outcome::Kept:
                EXPECT_EQ(
                    Count(log, KeptLine(named, at, c.says, holderPid,
                                        c.holder == Holder::RootOpen ? "0" : "65534", otherUsers)),
                    1)
                    << log;
                break;
            case Outcome::LeftAlone:
                // Another user's file is refused for that where users may link any file.
                EXPECT_EQ(Count(log, KeyFileLine(
                                         named, at, c.says,
                                         !linksProtected && c.otherUser && S_ISREG(planted.st_mode),
                                         S_ISDIR(planted.st_mode))),
                          1)
                    << log;
                break;
            case Outcome::Replaced:
                EXPECT_EQ(
                    Count(log, "[Warning]\t" + named + " The lock file " + at + " is " + c.says +
                                   ", not a lock file of its own (another user may have "
                                   "put it there): it is removed and made again.\n"),
                    1)
                    << log;
                break;
            case Outcome::Used:
                break;
        }
        const bool told = c.outcome != Outcome::Used && c.outcome != Outcome::Replaced;
        EXPECT_EQ(Count(log, named + " The monitor's lock"), (told ? 1 : 0) + (movedLater ? 1 : 0))
            << log;
        EXPECT_EQ(Count(log, named + " The lock file"), c.outcome == Outcome::Replaced ? 1 : 0)
            << log;
        EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
        EXPECT_EQ(SelfNamed(log), 0) << log;
        std::error_code ignored;
        fs::remove(SecondName(at), ignored);
        if ((refused && !movedLater) || c.outcome == Outcome::LeftAlone)
            fs::remove_all(at, ignored);
        if (!aside.empty())
            fs::remove_all(aside, ignored);
    }
}

INSTANTIATE_TEST_SUITE_P(HardLinks, AgentMonitorLockNamesWith,
                         ::testing::Values(Links::Protected, Links::Unprotected),
                         [](const ::testing::TestParamInfo<Links>& info) {
                             return LinksName(info.param);
                         });

// Where users may link files they do not own (fs.protected_hardlinks = 0), a file that somebody
// linked to a lock's name from a name that was then removed (so that it has one link, as a lock
// file has) may be anybody's: another user's file, and a file of root's of another form than
// its kind's, at the semaphore's, the users' and the key file's name, each of a monitor of its
// own, one of them mapped by a live program. None of them is ever written: its bytes, size, mode,
// owner and inode stay as they were (where the agent moved it aside, at its new name). Each is
// named in its line: at a semaphore's name kept and refused, naming the program that maps it
// and not the agent (the monitor left alone); at the users' name moved aside, as nobody had it
// open (the monitor locked on a fresh file); a key file left alone by the lock library (the
// monitor locked on its POSIX semaphore alone).
TEST(AgentMonitorLockNames, FilesLinkedToALocksNameAreNeverWrittenWhereUsersMayLinkAnyFile) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const struct Case {
        const char* name;
        Name at;
        bool otherUser;  // its owner uid 65534, else root
        std::string bytes;
        mode_t mode;
        bool mapped;
        Outcome outcome;
        std::string says;   // what the line calls it
        std::string aside;  // the word of its new name (where it is kept: of why it is not used)
    } cases[] = {
        {"another user's semaphore that a program has mapped", Name::Semaphore, true,
         SemaphoreBytes(0, 32), 0666, true, Outcome::Kept, "a file of user 65534 with 1 links",
         kOtherUsers},
        {"a file of root's one byte longer than a semaphore", Name::Semaphore, false,
         SemaphoreBytes(0, 33), 0666, false, Outcome::Kept,
         "a file of user 0 of 33 bytes with mode 0666" + kSemaphoreForm, kOtherForm},
        {"another user's users' file", Name::Users, true, std::string(8, '\x7f'), 0666, false,
         Outcome::Moved, "a file of user 65534 with 1 links", kOtherUsers},
        {"a users' file of root's that only root may write", Name::Users, false,
         std::string(8, '\x7f'), 0644, false, Outcome::Moved,
         "a file of user 0 of 8 bytes with mode 0644" + kUsersForm, kOtherForm},
        {"another user's key file", Name::Key, true, "7", 0666, false, Outcome::LeftAlone,
         "a file of user 65534 with 1 links", ""},
        {"a key file of root's of 12 bytes", Name::Key, false, "not a count\n", 0666, false,
         Outcome::LeftAlone, "a file of user 0 of 12 bytes with mode 0666" + kKeyForm, ""},
    };
    LockRoot root(true);
    ASSERT_TRUE(root.started());
    ThreadMounts mounts;
    ASSERT_TRUE(mounts.own());
    ASSERT_TRUE(SetHardLinksProtected(false, root.path() / "protected_hardlinks"));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "L" + std::to_string(++index) + UniqueSerial();
        const std::string at = PathOf(c.at, serial, "Short");
        const std::string named = MonitorName(serial);
        const std::string ownName = at + ".own-name";
        const auto plant = [&] {
            return WriteNew(ownName, c.bytes, c.mode) && ::link(ownName.c_str(), at.c_str()) == 0 &&
                   ::unlink(ownName.c_str()) == 0;
        };
        ASSERT_TRUE(c.otherUser ? AsOtherUser(plant) : plant());
        const FileState planted = FileState::Of(at);
        ASSERT_EQ(planted.bytes, c.bytes);
        std::unique_ptr<ChildProcess> user;
        if (c.mapped) {
            user = FileHolder(at, Holder::OtherMapped, "lock-file-user");
            ASSERT_TRUE(user->ready());
        }
        for (int ask = 0; ask < 2; ++ask) {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_EQ(locker.locked(), c.outcome != Outcome::Kept) << ask;
        }
        const std::string aside = c.aside.empty() ? "" : AsidePath(at, c.aside);
        EXPECT_EQ(FileState::Of(c.outcome == Outcome::Moved ? aside : at), planted);
        const std::string log = root.logText();
        switch (c.outcome) {
            case Outcome::Moved:
                EXPECT_EQ(Count(log, MovedLine(named, c.at, at, c.says, c.aside, false)), 1) << log;
                break;
            case Outcome::Kept:
                EXPECT_EQ(Count(log, KeptLine(named, at, c.says, user ? user->pid() : "", "65534",
                                              c.aside == kOtherUsers)),
                          1)
                    << log;
                break;
            case Outcome::LeftAlone:
                EXPECT_EQ(Count(log, KeyFileLine(named, at, c.says, c.otherUser)), 1) << log;
                break;
            case Outcome::Refused:
            case Outcome::Used:
            case Outcome::Replaced:
                break;
        }
        EXPECT_EQ(Count(log, named + " The monitor's lock"), 1) << log;
        EXPECT_EQ(SelfNamed(log), 0) << log;
        user.reset();
        std::error_code ignored;
        fs::remove(at, ignored);
        if (!aside.empty())
            fs::remove(aside, ignored);
    }
}

// A process that holds a lease of the type on the file (opened for reading) until it ends, as a
// user of the lock library holds one to prove a holder gone (a read lease), or a file's owner
// may hold one (a write lease). Somebody who opens the file meanwhile sends it SIGURG, which it
// ignores.
std::unique_ptr<ChildProcess> LeaseHolder(const std::string& at, short type) {
    return std::make_unique<ChildProcess>(false, "lease-holder", [at, type](int) {
        const int fd = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 && ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, type) == 0;
    });
}

// A process of root's holds a lease on a file of the monitor's short lock at the instant the
// agent judges the lock's names, while a named pipe at the long lock's name makes the lock
// library refuse the lock and the agent mend it: the pipe is moved aside (its line), but the
// leased file is neither refused nor advised to be removed, nor moved (an open of it fails
// this instant whatever it is; and a semaphore's file removed while programs have it open would
// split the lock). The monitor is not locked while the lease stands; once its holder ended, the
// agent locks the monitor with that file (a users' file of another form than its kind's is then
// moved aside first).
TEST(AgentMonitorLockNames, ALockFileUnderALeaseIsJudgedAgainOnceItEnds) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a lease on root's files needs root";
    const struct Case {
        const char* name;
        Name at;
        std::string bytes;
        short lease;
        bool used;  // else moved aside, once the lease ended
    } cases[] = {
        {"a read lease on the semaphore's file", Name::Semaphore, SemaphoreBytes(1, 32), F_RDLCK,
         true},
        {"a write lease on the semaphore's file", Name::Semaphore, SemaphoreBytes(1, 32), F_WRLCK,
         true},
        {"a read lease on the users' file", Name::Users, std::string(8, '\0'), F_RDLCK, true},
        {"a write lease on the users' file", Name::Users, std::string(8, '\0'), F_WRLCK, true},
        {"a write lease on a users' file one byte long", Name::Users, std::string(9, '\0'), F_WRLCK,
         false},
    };
    LockRoot root(true);
    ASSERT_TRUE(root.started());
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "E" + std::to_string(++index) + UniqueSerial();
        const std::string named = MonitorName(serial);
        const std::string pipe = hgsys::lockSemaphorePath(serial, kProduct, "Long");
        const std::string at = PathOf(c.at, serial, "Short");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        ASSERT_TRUE(WriteNew(at, c.bytes, 0666));
        struct stat planted {};
        ASSERT_EQ(::lstat(at.c_str(), &planted), 0);
        std::unique_ptr<ChildProcess> holder = LeaseHolder(at, c.lease);
        ASSERT_TRUE(holder->ready());
        {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_FALSE(locker.locked());
        }
        std::string log = root.logText();
        EXPECT_EQ(Count(log, MovedLine(named, Name::Semaphore, pipe, "a named pipe of user 0",
                                       "named-pipe", false)),
                  1)
            << log;
        EXPECT_EQ(Count(log, "[Error]"), 0) << log;
        EXPECT_EQ(Count(log, "The monitor's lock " + at), 0) << log;
        EXPECT_EQ(Count(log, "rm '" + at + "'"), 0) << log;
        struct stat there {};
        ASSERT_EQ(::lstat(at.c_str(), &there), 0);
        EXPECT_EQ(there.st_ino, planted.st_ino);
        holder->end();
        {
            OxShortProcLocker locker(serial, kProduct);
            EXPECT_TRUE(locker.locked());
        }
        ASSERT_EQ(::lstat(at.c_str(), &there), 0);
        EXPECT_EQ(there.st_ino == planted.st_ino, c.used);
        log = root.logText();
        EXPECT_EQ(Count(log, "[Error]"), 0) << log;
        EXPECT_EQ(Count(log, "The monitor's lock " + at), c.used ? 0 : 1) << log;
        if (!c.used) {
            EXPECT_EQ(
                Count(log, MovedLine(named, c.at, at,
                                     "a file of user 0 of 9 bytes with mode 0666" + kUsersForm,
                                     kOtherForm, false)),
                1)
                << log;
            std::error_code ignored;
            fs::remove(AsidePath(at, kOtherForm), ignored);
        }
    }
}

// A users' file of the monitor's short lock of another form than its kind's (7 bytes), which the
// agent moves aside while nobody has it open, is replaced by a whole users' file (its owner
// removed it, and a user of the lock library made the file anew) between the agent's look at the
// name and its open of it: the file opened is not the file judged, though on the same device. It stays where it stands, and
// nothing is said of it: it is judged at the next lock, which takes the lock with it. Taken for
// the file judged, it would be moved aside as one of another form, under the library's users.
TEST(AgentMonitorLockNames, AFileReplacedBetweenTheLookAndTheOpenIsJudgedAgain) {
    LockRoot root(true);
    ASSERT_TRUE(root.started());
    const std::string serial = "R" + UniqueSerial();
    const std::string named = MonitorName(serial);
    const std::string at = PathOf(Name::Users, serial, "Short");
    const std::string whole = at + ".whole";
    ASSERT_TRUE(WriteNew(at, std::string(7, '\0'), 0666));
    ASSERT_TRUE(WriteNew(whole, std::string(8, '\0'), 0666));
    const FileState replacement = FileState::Of(whole);
    {
        hg::testing::BeforeNextOpen replace(fs::path(at).filename().string(),
                                            [&] { ::rename(whole.c_str(), at.c_str()); });
        EXPECT_EQ(hg::fleetlink::device::MendLockNames(serial, kProduct),
                  hg::fleetlink::device::LockNames::Fine);
        ASSERT_TRUE(replace.ran());
    }
    EXPECT_EQ(FileState::Of(at), replacement);
    EXPECT_FALSE(fs::exists(AsidePath(at, kOtherForm)));
    {
        OxShortProcLocker locker(serial, kProduct);
        EXPECT_TRUE(locker.locked());
    }
    EXPECT_EQ(FileState::Of(at).inode, replacement.inode);
    const std::string log = root.logText();
    EXPECT_EQ(Count(log, named + " The monitor's lock"), 0) << log;
}

// Gives the lock library's locks back (it closes their files, and removes the System V sets it
// made that nobody uses) when this object goes: in the namespaces the test's thread is in then.
struct LocksClosedAtEnd {
    ~LocksClosedAtEnd() {
        OXLRelease();
        OXLInit();
    }
};

// A key file of the monitor's short lock, made where the agent's lock folder is (a file system of
// the test's own, which numbers its files one after the other) two seconds of the kernel's clock
// after the other user planted a System V set under the key that the file then takes (in a
// System V namespace of the test's own, which the test's thread joins), and held under a write
// lease by a process of root's. While the lease stands, the key file cannot be opened: the
// agent's looks before its locks name nothing. Once its holder ended, the next look names the
// set, its creator and the mend, and the looks after it do not again.
TEST(AgentMonitorLockNames, ASetBeforeAKeyFileUnderALeaseIsNamedOnceTheLeaseEnds) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    LockRoot root(true);
    ASSERT_TRUE(root.started());
    ThreadMounts mounts;
    ASSERT_TRUE(mounts.own());
    const std::string folder = hgsys::lockFolderPath();
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=1777"), 0) << std::strerror(errno);
    const PrivateIpc ipc;
    ASSERT_TRUE(ipc.made());
    const ThreadIpc joined(ipc);
    ASSERT_TRUE(joined.joined());
    const LocksClosedAtEnd closed;
    const std::string serial = "K" + UniqueSerial();
    const std::string named = MonitorName(serial);
    const std::string key = hgsys::lockKeyFilePath(serial, kProduct, "Short");
    // The number the next file there takes: one after a file made and removed.
    const std::string probe = folder + "/probe";
    ASSERT_TRUE(WriteNew(probe, "", 0600));
    struct stat next {};
    ASSERT_EQ(::stat(probe.c_str(), &next), 0);
    ASSERT_EQ(::unlink(probe.c_str()), 0);
    const std::map<key_t, int> planted = PlantSets(ipc, next.st_dev, next.st_ino + 1, 1);
    ASSERT_EQ(planted.size(), 1u);
    const auto [id, set] = *planted.begin();
    struct semid_ds info {};
    ASSERT_TRUE(hgsys::setStatus(set, &info));
    // Files take their birth time from the kernel's coarse clock, which the set's stamp is read
    // from too.
    ASSERT_TRUE(hg::testing::TrueBeforeHang([&] {
        struct timespec now {};
        return ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
               now.tv_sec >= info.sem_ctime + 2;
    }));
    ASSERT_TRUE(WriteNew(key, "0", 0666));
    ASSERT_EQ(::ftok(key.c_str(), 0), id);
    {
        const int fd = ::open(key.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(hgsys::setStoodBeforeKeyFile(fd, set));
        ::close(fd);
    }
    std::unique_ptr<ChildProcess> holder = LeaseHolder(key, F_WRLCK);
    ASSERT_TRUE(holder->ready());
    for (int ask = 0; ask < 2; ++ask)
        OxShortProcLocker locker(serial, kProduct);
    EXPECT_EQ(Count(root.logText(), "The System V set"), 0) << root.logText();
    holder->end();
    for (int ask = 0; ask < 2; ++ask) {
        OxShortProcLocker locker(serial, kProduct);
        EXPECT_TRUE(locker.locked()) << ask;
    }
    const std::string log = root.logText();
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "0x%08x", static_cast<unsigned>(id));
    EXPECT_EQ(Count(log, "[Warning]\t" + named + " The System V set " + std::to_string(set) +
                             " (key " + keyText +
                             ", made by user 65534) stood before the monitor's lock file " + key +
                             " was made: a lock file that is gone left it, or another user put it "
                             "there under a key they could foresee; the lock library does not use "
                             "it and locks the monitor on its POSIX semaphore, but the maker's "
                             "programs that lock with the set may wait on it; to mend: sudo ipcrm "
                             "-s " +
                             std::to_string(set) + ".\n"),
              1)
        << log;
    EXPECT_EQ(Count(log, "The System V set"), 1) << log;
}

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
    // Seen with another: a second process (lock-file-user, of root's) has the file open too.
    enum class Named { None, Seen, SeenWithAnother, Unseen };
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
        {"a program holds it and another has it open", true, LockProgram::PosixOnlyPeer, "short",
         false, Named::SeenWithAnother, "oxlock_peer"},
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
        std::unique_ptr<ChildProcess> another;
        if (c.named == Named::SeenWithAnother) {
            another = FileHolder(at, Holder::RootOpen, "lock-file-user");
            ASSERT_TRUE(another->ready());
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
            case Named::SeenWithAnother: {
                // Named in the order the system lists them, each once, also in the mend.
                std::string first = holder + " (" + c.comm + ", user 65534)";
                std::string second = another->pid() + " (lock-file-user, user 0)";
                std::string kill = holder + " " + another->pid();
                if (std::stol(another->pid()) < std::stol(holder)) {
                    std::swap(first, second);
                    kill = another->pid() + " " + holder;
                }
                EXPECT_EQ(Count(log, line + "; processes " + first + ", " + second +
                                         " have it open or mapped: one of them holds the "
                                         "monitor, or keeps a semaphore that its holder left "
                                         "taken; the agent leaves the monitor alone while it is "
                                         "taken; to mend: if those programs do not work on the "
                                         "monitor, end them (sudo kill " +
                                         kill +
                                         "): the agent takes the lock at its next round once "
                                         "nobody has the file open.\n"),
                          1)
                    << log;
                break;
            }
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
        if (another)
            another->end();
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
