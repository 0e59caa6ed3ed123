// The real fleetlinkd on a host that other users share, under a private system root: its
// start-up clean-up removes only the temporary files its own writers made; a lock folder or
// lock files that another user (uid 65534) put in its way neither block a monitor nor are used;
// configuration files that another user could have written are not read; and a second agent on
// the same data folder ends at once, whatever settings it is given, leaving the running one as it
// was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>

#include <chrono>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"
#include "tests/agent/LogText.h"
#include "tests/agent/OtherUser.h"
#include "tests/agent/ResultText.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

// The root's /var/lock, open to all with the sticky bit, as the system has it.
fs::path SystemLockFolder(const AgentRoot& agent) {
    const fs::path folder = agent.root() / "var/lock";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 01777);
    return folder;
}

// A whole-file text.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The requests of the server that name the monitor.
size_t ReportsOf(AgentRoot& agent, const std::string& serial) {
    size_t count = 0;
    for (const auto& r : agent.server().requests())
        count += r.serial == serial;
    return count;
}

size_t CountOf(AgentRoot& agent, const std::string& kind) {
    size_t count = 0;
    for (const std::string& k : agent.requestKinds())
        count += k == kind;
    return count;
}

// The monitor of kScene.
const char kSerial[] = "AG5P0001";
const char kProduct[] = "ZX210";

std::string KeyFile(const AgentRoot& agent, const std::string& kind) {
    return (agent.root() / "var/lock/QORA" /
            ("QORA." + std::string(kSerial) + "." + kProduct + "." + kind))
        .string();
}

// What the administrator and other programs left in the agent's folders before it starts:
// copies whose names only look like the shapes that earlier versions gave their temporary
// files stay (named in one information line each); files with the mark of the agent's writers
// go.
TEST(FleetlinkdSharedHost, TheStartUpCleanUpRemovesOnlyTheAgentsOwnTemporaryFiles) {
    AgentRoot agent(kEveryTickRounds);
    const fs::path data = agent.dataFolder(), state = agent.root() / "state",
                   cal = agent.dataFolder() / "Adjustmentdata",
                   profiles = agent.root() / "var/opt/QORA/profiles";
    const struct {
        fs::path folder;
        const char* name;
        bool removed;
    } cases[] = {
        {data, "Connection.xml.backup", false},
        {state, "config.xml.201224", false},
        {data, "Proxy.xml.before", false},
        {cal, "ZA124PG500001Adjustmentdata0.backup", false},
        {profiles, "ZA124(123)_HG_sRGB.icc.backup", false},
        {data, ".hgfleetlink-tmp-Ab12Cd", true},
        {state, ".hgfleetlink-tmp-Ef34Gh", true},
        {cal, ".hgfleetlink-tmp-Ij56Kl", true},
        {profiles, ".goutputstream-profsmith-Mn78Op", true},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.folder);
        Write(c.folder / c.name, "a copy");
    }
    // A monitor on the bus, so that the start-up searches end at once.
    SimulatedScene scene(agent, kScene, kTickScale);

    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    const bool started =
        WaitFor([&] { return !agent.server().requests().empty(); }, std::chrono::seconds(30));
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(started) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string log = ReadFile(agent.logFile());
    for (const auto& c : cases) {
        const fs::path path = c.folder / c.name;
        SCOPED_TRACE(path);
        EXPECT_EQ(fs::exists(path), !c.removed);
        EXPECT_EQ(Count(log, "<Application> Removed " + path.string() +
                                 ", left by an interrupted write."),
                  c.removed ? 1 : 0);
        EXPECT_EQ(Count(log, "[Information]\t<Application> Left " + path.string() + " in place"),
                  c.removed ? 0 : 1)
            << log;
    }
}

// Runs fleetlinkd with the arguments and its standard error to the file until it ends: whether
// it ended by itself (a program that runs on is killed at the hang limit), and its status.
bool RunToEnd(const std::vector<std::string>& arguments, const fs::path& errors, int* status) {
    const pid_t pid = StartProgram(arguments, errors);
    const bool ended = hg::testing::EndsBeforeHang(pid, status);
    ExpectNoThreadSanitizerReport(*status);
    return ended;
}

// A second fleetlinkd on the data folder of a running one (started the same way, or with other
// settings) ends at once with 1 and one line naming the running agent's process and the folder:
// it does not wait for the running one, which is still running when it has ended. It writes
// nothing else, and the running agent goes on with its log, its config.xml and its reports as
// before. A command line the program cannot take (--help) ends it first, with 64 and the usage
// line, as without an agent running.
TEST(FleetlinkdSharedHost, ASecondAgentOnTheDataFolderEndsAtOnce) {
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    pid_t first = 0;
    {
        // Quick ticks for the running agent alone.
        SimulatedScene scene(agent, kScene, kTickScale);
        first = Start(agent, HG_USBSIM_DIR);
    }
    ASSERT_GT(first, 0);
    const bool running =
        WaitFor([&] { return CountOf(agent, "PCInfo") >= 1; }, std::chrono::seconds(30));
    const std::string config = ReadFile(agent.configFile());

    const std::string another = "fleetlinkd: another agent (process " + std::to_string(first) +
                                ") runs on the data folder " + agent.dataFolder().string() +
                                "; this one ends.\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string line;  // the start of the standard error
    } cases[] = {
        {"the same command line", agent.arguments(), 1, another},
        {"other settings", {"fleetlinkd", "-LogLevel", "error"}, 1, another},
        {"--verbose",
         {"fleetlinkd", "--verbose"},
         EX_USAGE,
         "fleetlinkd: --verbose is not a setting of the command line. Usage: fleetlinkd "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!running)
            break;
        const size_t reports = CountOf(agent, "PCInfo");
        const fs::path errors = agent.root() / "second.txt";
        int status = -1;
        const bool ended = RunToEnd(c.arguments, errors, &status);
        // The running agent, which the second one must not wait for, runs on meanwhile.
        EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the running agent ended";
        EXPECT_TRUE(ended) << "hung: the second agent waited";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        EXPECT_EQ(ReadFile(errors).substr(0, c.line.size()), c.line);
        // The running agent reports on.
        EXPECT_TRUE(WaitFor([&] { return CountOf(agent, "PCInfo") >= reports + 2; },
                            std::chrono::seconds(30)));
    }
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0);  // still running
    const std::string lockFileWhileRunning = ReadFile(agent.dataFolder() / "fleetlinkd.pid");
    const int status = StopWith(first, SIGTERM);
    ASSERT_TRUE(running) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = ReadFile(agent.logFile());
    EXPECT_EQ(Count(log, "<Application> Start HGFleetlink"), 1) << log;
    EXPECT_EQ(CountOf(agent, "RegisterPC"), 1u);
    EXPECT_EQ(ReadFile(agent.configFile()), config);
    // The lock file names the running agent, and none after its clean stop; only its user may
    // open it.
    struct stat st {};
    ASSERT_EQ(::stat((agent.dataFolder() / "fleetlinkd.pid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(lockFileWhileRunning, std::to_string(first) + "\n");
    EXPECT_EQ(ReadFile(agent.dataFolder() / "fleetlinkd.pid"), "");
}

// Waits for a program that is to end at once, before it sends anything; one that runs on
// instead (the server got something from it, or a minute passed) is killed. Its status, and
// whether it ended.
int EndOf(pid_t pid, const std::function<bool()>& sentSomething, bool* ended) {
    int status = -1;
    *ended = false;
    WaitFor(
        [&] {
            *ended = ::waitpid(pid, &status, WNOHANG) == pid;
            return *ended || sentSomething();
        },
        hg::testing::kHangLimit);
    if (!*ended)
        status = StopWith(pid, SIGKILL);
    return status;
}

// What stands at a name, without opening it (a named pipe would not answer): its kind, and for
// a regular file its owner, mode, links and content; for a symbolic link where it leads.
std::string Described(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode))
        return "link to " + fs::read_symlink(path).string();
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "folder" : "other";
    return "file of " + std::to_string(st.st_uid) + " mode " + std::to_string(st.st_mode & 07777) +
           " links " + std::to_string(st.st_nlink) + ": " + ReadFile(path);
}

// What stands at the name of the data folder's lock file when the agent starts. Its own file,
// also one that still names an agent that died (the lock decides, not the number), is taken:
// it names the running agent, only its user may open it, and a clean stop empties it. Anything
// else (a second link to the file, a symbolic link, a named pipe, a folder, a file of another
// user) could let someone else steer the agent's lock: the agent ends at once with 1 and one
// line, before it writes its log or sends anything, and leaves it as it is.
TEST(FleetlinkdSharedHost, WhatStandsAtTheLockFilesNameDecidesWhetherTheAgentRuns) {
    const bool asRoot = ::geteuid() == 0;
    const char* const notTheLockFile =
        " is not the agent's lock file (a regular file of its user with one link): remove it and "
        "start the agent again.\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path& lockFile, const fs::path& victim)> plant;
        const char* says;  // after "fleetlinkd: " and the lock file's path; null: the agent runs
    };
    std::vector<Case> cases = {
        {"nothing", [](const fs::path&, const fs::path&) {}, nullptr},
        {"the file of an agent that died",
         [](const fs::path& lockFile, const fs::path&) {
             Write(lockFile, "99999\n");
             ::chmod(lockFile.c_str(), 0644);
         },
         nullptr},
        {"the file with a second link",
         [](const fs::path& lockFile, const fs::path& victim) {
             Write(lockFile, "99999\n");
             ::chmod(lockFile.c_str(), 0600);
             fs::create_hard_link(lockFile, victim);
         },
         notTheLockFile},
        {"a symbolic link",
         [](const fs::path& lockFile, const fs::path& victim) {
             Write(victim, "keep");
             fs::create_symlink(victim, lockFile);
         },
         " is a symbolic link, not the agent's lock file: remove it and start the agent "
         "again.\n"},
        {"a named pipe",
         [](const fs::path& lockFile, const fs::path&) { ::mkfifo(lockFile.c_str(), 0600); },
         notTheLockFile},
        {"a folder",
         [](const fs::path& lockFile, const fs::path&) { fs::create_directory(lockFile); },
         notTheLockFile},
    };
    if (asRoot) {
        cases.push_back({"a file of another user",
                         [](const fs::path& lockFile, const fs::path&) {
                             Write(lockFile, "99999\n");
                             ::chmod(lockFile.c_str(), 0600);
                             ASSERT_EQ(::chown(lockFile.c_str(), kOtherUser, kOtherUser), 0);
                         },
                         notTheLockFile});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryTickRounds);
        fs::create_directories(agent.root() / "state");
        const fs::path lockFile = agent.dataFolder() / "fleetlinkd.pid";
        const fs::path victim = agent.dataFolder() / "victim";
        c.plant(lockFile, victim);
        const std::string planted = Described(lockFile), victimBefore = Described(victim);
        pid_t pid = 0;
        {
            SimulatedScene scene(agent, kScene, kTickScale);
            pid = Start(agent, HG_USBSIM_DIR);
        }
        ASSERT_GT(pid, 0);
        if (c.says) {
            bool ended = false;
            const int status = EndOf(
                pid, [&] { return !agent.server().requests().empty(); }, &ended);
            if (!ended) {
                ADD_FAILURE() << "the agent ran on";
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_EQ(ReadFile(ErrorOutput(agent)), "fleetlinkd: " + lockFile.string() + c.says);
            EXPECT_EQ(Described(lockFile), planted);
            EXPECT_EQ(Described(victim), victimBefore);
            EXPECT_FALSE(fs::exists(agent.logFile()));
            EXPECT_TRUE(agent.server().requests().empty());
            continue;
        }
        const bool running =
            WaitFor([&] { return CountOf(agent, "PCInfo") >= 1; }, hg::testing::kHangLimit);
        const std::string whileRunning = ReadFile(lockFile);
        struct stat st {};
        ::stat(lockFile.c_str(), &st);
        const int status = StopWith(pid, SIGTERM);
        ASSERT_TRUE(running) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(whileRunning, std::to_string(pid) + "\n");
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_nlink, 1u);
        ASSERT_TRUE(fs::is_regular_file(lockFile));
        EXPECT_EQ(ReadFile(lockFile), "");
    }
    if (!asRoot && !HasFailure())
        GTEST_SKIP() << "a lock file of another user was not tried: making one needs root";
}

// An agent started by another user (uid 65534) beside the running agent, with the same command
// line: the data folder and the server's files are open to that user, only the lock file is not.
// The user may not open the lock file, so the program ends at once with 1 and one line, and the
// server gets nothing from it (it would register the PC a second time).
TEST(FleetlinkdSharedHost, AnAgentOfAnotherUserBesideTheRunningOneEndsAtOnce) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    for (fs::path folder = agent.dataFolder(); folder != agent.root().parent_path();
         folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    ::chmod(agent.connectionFile().c_str(), 0644);
    const fs::path caFile = agent.root() / "ca.pem";
    fs::copy_file(agent.server().caFile(), caFile);
    ::chmod(caFile.c_str(), 0644);
    pid_t first = 0;
    {
        SimulatedScene scene(agent, kScene, kTickScale);
        first = Start(agent, HG_USBSIM_DIR);
    }
    ASSERT_GT(first, 0);
    const bool running =
        WaitFor([&] { return CountOf(agent, "PCInfo") >= 1; }, hg::testing::kHangLimit);

    std::vector<std::string> arguments = agent.arguments();
    arguments.insert(arguments.end(), {"-CertificateFile", caFile.string()});
    const fs::path errors = agent.root() / "other-user.txt";
    bool ended = false;
    int status = -1;
    if (running) {
        const pid_t second = StartProgram(arguments, errors, HG_USBSIM_DIR, &BecomeOtherUser);
        ASSERT_GT(second, 0);
        // What it would send first: the PC's registration, as it cannot read config.xml.
        status = EndOf(
            second, [&] { return CountOf(agent, "RegisterPC") > 1; }, &ended);
    }
    // Two rounds more of the running agent: it goes on as before.
    const size_t reports = CountOf(agent, "PCInfo");
    const bool reportsOn =
        running &&
        WaitFor([&] { return CountOf(agent, "PCInfo") >= reports + 2; }, std::chrono::seconds(30));
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0);  // still running
    const int firstStatus = StopWith(first, SIGTERM);
    ASSERT_TRUE(running) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const fs::path lockFile = agent.dataFolder() / "fleetlinkd.pid";
    EXPECT_EQ(ReadFile(errors), "fleetlinkd: may not open the lock file " + lockFile.string() +
                                    " (Permission denied): an agent of another user may run on "
                                    "the data folder " +
                                    agent.dataFolder().string() +
                                    ", or this user may not write it; this one ends.\n");
    EXPECT_TRUE(reportsOn);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
    EXPECT_EQ(CountOf(agent, "RegisterPC"), 1u);
}

// A link and a named pipe that another user put at the monitor's lock file names, in the
// lock folder the agent made, neither block the monitor nor are followed: the agent replaces
// them (one warning each) and reports the monitor.
TEST(FleetlinkdSharedHost, LockFilesPlantedByAnotherUserAreReplaced) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    const fs::path folder = SystemLockFolder(agent) / "QORA";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 01777);
    const fs::path victim = agent.root() / "victim";
    Write(victim, "keep");
    const std::string shortKey = KeyFile(agent, "Short"), longKey = KeyFile(agent, "Long");
    ASSERT_TRUE(AsOtherUser(folder, [&](int fd) {
        return ::symlinkat(victim.c_str(), fd, fs::path(shortKey).filename().c_str()) == 0 &&
               ::mkfifoat(fd, fs::path(longKey).filename().c_str(), 0666) == 0;
    }));
    SimulatedScene scene(agent, kScene, kTickScale);

    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    const bool reported =
        WaitFor([&] { return ReportsOf(agent, kSerial) >= 1; }, hg::testing::kHangLimit);
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(reported) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string log = ReadFile(agent.logFile());
    const std::string monitor = std::string(kProduct) + "(" + kSerial + ")";
    EXPECT_EQ(Count(log, "[Warning]\t" + monitor + " The lock file " + shortKey +
                             " is a symbolic link, not a lock file of its own"),
              1)
        << log;
    EXPECT_EQ(Count(log, "[Warning]\t" + monitor + " The lock file " + longKey +
                             " is a named pipe, not a lock file of its own"),
              1)
        << log;
    EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
    EXPECT_EQ(ReadFile(victim), "keep");
}

// The server's script: every round a PC report; the monitor's detail report is answered with
// command set B of one upload of the monitor's information.
const char kUploadRound[] = R"({"rules": [
    {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
    {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
     "reply_type": "CommandSetB", "commands": [{"Command": "3", "RemoteIDCode": "upload"}]}]})";
// What the upload reports for the simulated monitor, which holds no CAL data: it was read.
const char kUploadResult[] = "upload 0x40000006 HGNetError=70030";

std::vector<std::string> SetBResults(AgentRoot& agent) {
    for (const auto& r : agent.server().requests()) {
        if (r.command == "ClientReport" && r.type == "CommandSetB" && r.serial == kSerial)
            return ResultTexts(r.param);
    }
    return {};
}

// A lock folder that a program of another user made before the agent (as the maker's lock
// library does, mode 1777), or a file of theirs at its name, gets no key files from the agent,
// and the monitor locks do not depend on it: the monitor is reported and the server's command
// set for it is run and reported. One warning line, written at the start and whether a monitor
// is there or not, names the folder, its owner and mode and the mend; the agent puts nothing in
// that folder.
TEST(FleetlinkdSharedHost, ALockFolderTheAgentDoesNotTrustGetsNoKeyFiles) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const std::string kWhyFolder =
        " belongs to user 65534 (mode 1777), who can replace the "
        "monitors' key files in it: the agent makes no key files "
        "there (the monitor locks do not depend on them, other "
        "programs may look for them); remove it (the agent makes it "
        "anew) or give it to root with mode 1777.";
    const std::string kWhyFile =
        " is a file with 1 links of user 65534 (mode 0644), not a "
        "folder: the agent makes no key files there (the monitor locks "
        "do not depend on them, other programs may look for them); "
        "remove it (the agent makes the folder).";
    const struct {
        const char* name;
        bool monitor;
        std::function<bool(int lockFd)> make;  // as the other user, in /var/lock
        const std::string& why;
    } cases[] = {
        {"a folder of the other user", true,
         [](int fd) {
             return ::mkdirat(fd, "QORA", 0755) == 0 && ::fchmodat(fd, "QORA", 01777, 0) == 0;
         },
         kWhyFolder},
        {"a file of the other user", true,
         [](int fd) {
             const int file = ::openat(fd, "QORA", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
             return file >= 0 && ::fchmod(file, 0644) == 0 && ::close(file) == 0;
         },
         kWhyFile},
        {"a folder of the other user, no monitor", false,
         [](int fd) {
             return ::mkdirat(fd, "QORA", 0755) == 0 && ::fchmodat(fd, "QORA", 01777, 0) == 0;
         },
         kWhyFolder},
    };
    std::vector<std::unique_ptr<AgentRoot>> agents;
    SideBySideRuns::Run(
        std::size(cases), std::chrono::seconds(90),
        [&](size_t i) {
            agents.push_back(std::make_unique<AgentRoot>(kUploadRound));
            AgentRoot& agent = *agents.back();
            fs::create_directories(agent.root() / "state");
            SideBySideRuns::Started started;
            if (!AsOtherUser(SystemLockFolder(agent), cases[i].make))
                return started;
            const SimulatedScene scene(agent, cases[i].monitor ? kScene : R"({"monitors": []})",
                                       kTickScale);
            started.pid = Start(agent, HG_USBSIM_DIR);
            const bool monitor = cases[i].monitor;
            started.reached = [&agent, monitor] {
                return monitor ? !SetBResults(agent).empty() : CountOf(agent, "PCInfo") >= 3;
            };
            return started;
        },
        [&](size_t i, bool reached, int status) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.name);
            AgentRoot& agent = *agents[i];
            const std::string log = ReadFile(agent.logFile());
            ASSERT_TRUE(reached) << log << ReadFile(ErrorOutput(agent));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            const fs::path folder = agent.root() / "var/lock/QORA";
            EXPECT_EQ(
                Count(log, "[Warning]\t<Application> The lock folder " + folder.string() + c.why),
                1)
                << log;
            EXPECT_EQ(Count(log, "The lock folder"), 1) << log;
            EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
            if (c.monitor) {
                EXPECT_GE(ReportsOf(agent, kSerial), 2u);
                EXPECT_EQ(SetBResults(agent), std::vector<std::string>{kUploadResult});
            }
            if (fs::is_directory(folder)) {
                EXPECT_TRUE(fs::is_empty(folder));
            }
        });
}

// The files that steer the agent, in a data folder that an installer left open to all: a
// Connection.xml of another user, or one of root's that others may write, is not read. Nothing
// goes to the server it names, the agent waits as without a Connection.xml, and the data folder
// is the agent's alone again (0755). Root's file is named in one error with its owner and mode;
// the other user's, which only they could have put there, is moved out of the way as the folder
// is closed (to Connection.xml.untrusted, one line), so the agent finds none.
TEST(FleetlinkdSharedHost, AConnectionFileOthersCouldWriteIsNotRead) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
        std::string why;
    } cases[] = {
        {"the other user's", kOtherUser, 0644, ""},
        {"root's, open to others", 0, 0666, "group or others may write it (owner 0, mode 0666)"},
    };
    std::vector<std::unique_ptr<AgentRoot>> agents;
    SideBySideRuns::Run(
        std::size(cases), hg::testing::kHangLimit,
        [&](size_t i) {
            agents.push_back(std::make_unique<AgentRoot>(kEveryTickRounds));
            AgentRoot& agent = *agents.back();
            fs::create_directories(agent.root() / "state");
            ::chmod(agent.dataFolder().c_str(), 0777);
            ::chown(agent.connectionFile().c_str(), cases[i].owner, cases[i].owner);
            ::chmod(agent.connectionFile().c_str(), cases[i].mode);
            const SimulatedScene scene(agent, kScene, kTickScale);
            SideBySideRuns::Started started;
            started.pid = Start(agent, HG_USBSIM_DIR);
            started.reached = [&agent] {
                return Count(ReadFile(agent.logFile()), "has stopped polling") > 0;
            };
            return started;
        },
        [&](size_t i, bool reached, int status) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.name);
            AgentRoot& agent = *agents[i];
            const std::string log = ReadFile(agent.logFile());
            EXPECT_TRUE(reached) << log << ReadFile(ErrorOutput(agent));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_TRUE(agent.server().requests().empty());
            EXPECT_EQ(Count(log, "[Error]\t<Connection>"), 1) << log;
            if (c.why.empty()) {
                EXPECT_EQ(
                    Count(log, "[Information]\t<DetailConfig> The file " + agent.connectionFile() +
                                   " of user 65534 was put there while other users could "
                                   "write the folder; the agent does not use it, and it is "
                                   "now " +
                                   agent.connectionFile() + ".untrusted."),
                    1)
                    << log;
                struct stat aside {};
                EXPECT_EQ(::lstat((agent.connectionFile() + ".untrusted").c_str(), &aside), 0);
                EXPECT_EQ(aside.st_uid, kOtherUser);
            } else {
                EXPECT_EQ(Count(log, "[Error]\t<Connection> " + agent.connectionFile() +
                                         " is not used: " + c.why + ". "),
                          1)
                    << log;
            }
            EXPECT_EQ(Count(log, "[Information]\t<DetailConfig> The folder " +
                                     agent.dataFolder().string() +
                                     " could be written by other users; its mode is now 0755."),
                      1)
                << log;
            struct stat st {};
            ASSERT_EQ(::stat(agent.dataFolder().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        });
}

}  // namespace
}  // namespace agent_test
