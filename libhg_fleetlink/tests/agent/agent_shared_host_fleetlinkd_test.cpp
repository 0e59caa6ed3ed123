// The real fleetlinkd on a host that other users share, under a private system root: its
// start-up clean-up removes only the temporary files its own writers made; a lock folder or
// lock files that another user (uid 65534) put in its way neither block a monitor for good nor
// let that user decide who holds the lock; and a second agent on the same data folder ends at
// once, whatever its command line, leaving the running one as it was.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include <chrono>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/LogText.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// Why this process cannot act as the other user ("" when it can): that needs root.
std::string WhyNoOtherUser() {
    if (::geteuid() != 0)
        return "acting as uid 65534 needs root";
    const pid_t child = fork();
    if (child == 0)
        _exit(::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0
                  ? 0
                  : 1);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "cannot switch to uid 65534";
}

// Runs body as the other user, in a child process, on the folder opened beforehand (so that
// the folders above it need not be open to that user); true when body succeeded.
bool AsOtherUser(const fs::path& folder, const std::function<bool(int folderFd)>& body) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const pid_t child = fork();
    if (child == 0)
        _exit(::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 &&
                      ::setuid(kOtherUser) == 0 && body(fd)
                  ? 0
                  : 1);
    ::close(fd);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

const char kEveryTickRounds[] =
    R"({"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})";
// One monitor of the newer generation: serial AG5P0001, product ZX210.
const char kScene[] = R"({"monitors": [{"model": "agent-report-g5plus"}]})";
const char kSerial[] = "AG5P0001";
const char kProduct[] = "ZX210";
const char kTickScale[] = "0.1";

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

// Runs fleetlinkd with the arguments and its standard error to the file until it ends (killed
// after ten seconds); its status and how long it ran.
int RunToEnd(const std::vector<std::string>& arguments, const fs::path& errors,
             std::chrono::milliseconds* took) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = StartProgram(arguments, errors);
    int status = -1;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10)))
        status = StopWith(pid, SIGKILL);
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
    return status;
}

// A second fleetlinkd on the data folder of a running one (started the same way, or to ask
// for its version, an option it does not know) ends at once with 1 and one line naming the
// running agent's process and the folder; it writes nothing else, and the running agent goes
// on with its log, its config.xml and its reports as before.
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

    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"the same command line", agent.arguments()},
        {"--version", {"fleetlinkd", "--version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!running)
            break;
        const size_t reports = CountOf(agent, "PCInfo");
        const fs::path errors = agent.root() / "second.txt";
        std::chrono::milliseconds took{0};
        const int status = RunToEnd(c.arguments, errors, &took);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        // Before any search or exchange: well within a second in a release build; the
        // sanitizers' own start-up takes most of a second of this on a busy machine.
        EXPECT_LT(took.count(), 3000);
        EXPECT_EQ(ReadFile(errors), "fleetlinkd: another agent (process " + std::to_string(first) +
                                        ") runs on the data folder " + agent.dataFolder().string() +
                                        "; this one ends.\n");
        // The running agent reports on.
        EXPECT_TRUE(WaitFor([&] { return CountOf(agent, "PCInfo") >= reports + 2; },
                            std::chrono::seconds(30)));
    }
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0);  // still running
    const int status = StopWith(first, SIGTERM);
    ASSERT_TRUE(running) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = ReadFile(agent.logFile());
    EXPECT_EQ(Count(log, "<Application> Start HGFleetlink"), 1) << log;
    EXPECT_EQ(CountOf(agent, "RegisterPC"), 1u);
    EXPECT_EQ(ReadFile(agent.configFile()), config);
    // The lock file names the running agent; only its user may open it.
    struct stat st {};
    ASSERT_EQ(::stat((agent.dataFolder() / "fleetlinkd.pid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(agent.dataFolder() / "fleetlinkd.pid"), std::to_string(first) + "\n");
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
        WaitFor([&] { return ReportsOf(agent, kSerial) >= 1; }, std::chrono::seconds(60));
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

// A lock folder that another user made before the agent (mode 0755, theirs) is not used: one
// error line names it and says what to do, the monitor is neither reported nor written, and
// the agent puts nothing in that folder. Once the folder is removed the agent makes its own
// and handles the monitor again.
TEST(FleetlinkdSharedHost, ALockFolderOfAnotherUserIsRefused) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    ASSERT_TRUE(AsOtherUser(SystemLockFolder(agent),
                            [](int fd) { return ::mkdirat(fd, "QORA", 0755) == 0; }));
    const fs::path folder = agent.root() / "var/lock/QORA";
    SimulatedScene scene(agent, kScene, kTickScale);
    SceneControl control(agent);

    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    // From the first round on, after the start-up's own steps.
    const bool started =
        WaitFor([&] { return CountOf(agent, "PCInfo") >= 1; }, std::chrono::seconds(60));
    const std::string cleared = control.ask(std::string("clear ") + kSerial);
    const bool rounds =
        started && WaitFor([&] { return CountOf(agent, "PCInfo") >= 4; }, std::chrono::seconds(60));
    const std::string writes = control.ask(std::string("writes ") + kSerial);
    const size_t reports = ReportsOf(agent, kSerial);
    const bool emptyFolder = fs::is_empty(folder);
    const std::string log = ReadFile(agent.logFile());
    // Mended (removed), the folder is made anew and used without a restart.
    fs::remove_all(folder);
    const bool reported =
        rounds && WaitFor([&] { return ReportsOf(agent, kSerial) >= 1; }, std::chrono::seconds(60));
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(rounds) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(cleared, "ok");
    EXPECT_EQ(writes, "0");
    EXPECT_EQ(reports, 0u);
    EXPECT_TRUE(emptyFolder);
    EXPECT_GE(Count(log, std::string(kProduct) + "(" + kSerial + ") Lock failed."), 1);
    EXPECT_TRUE(reported) << ReadFile(agent.logFile());
    EXPECT_EQ(Count(log, "[Error]\t<Application> The lock folder " + folder.string() +
                             " belongs to user 65534, who can replace the monitors' lock files "
                             "in it: the agent does not use it and leaves the monitors alone "
                             "until it is mended; remove it (the agent makes it anew) or give "
                             "it to root with mode 1777."),
              1)
        << log;
}

}  // namespace
}  // namespace agent_test
