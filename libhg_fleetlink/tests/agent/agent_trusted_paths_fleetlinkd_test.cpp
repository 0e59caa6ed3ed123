// The real fleetlinkd under a private system root, on a host that another user (uid 65534)
// shares: the paths to the folders it reads its settings from and writes to are judged from
// "/" down, so a data folder that the other user swapped for a link is neither read nor written
// through; a log folder of that user is not used, and a named pipe at the log's name neither
// stalls the agent nor gets its lines; a folder a setting points at keeps its mode; and every
// refusal's line names the command that mends it, which, run as the line gives it, lets the
// agent run at its next start.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <map>

#include <hgsys/PathJudge.h>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"
#include "tests/agent/LogText.h"
#include "tests/agent/OtherUser.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

const char kStoppedPolling[] = "has stopped polling";

void Write(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

size_t CountOf(AgentRoot& agent, const std::string& kind) {
    size_t count = 0;
    for (const std::string& k : agent.requestKinds())
        count += k == kind;
    return count;
}

// Every name below the folder (not through links) with what stands there: its kind, owner and
// mode, and a regular file's bytes or a link's target.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISREG(st.st_mode))
            what += " " + ReadFile(it->path());
        else if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(it->path()).string();
        tree[fs::relative(it->path(), folder).string()] = what;
    }
    return tree;
}

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// The lines of the text at the level ("[Error]").
std::vector<std::string> LinesAt(const std::string& text, const std::string& level) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("\t" + level + "\t") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// With /var/opt/QORA left open to all, the other user moves the data folder aside and puts a
// link at its name to a folder of root's of their choosing, holding settings of their own. The
// program ends at once with 1 and one line that names /var/opt/QORA with its owner and mode and
// the mend: it reads nothing and writes nothing there (no lock file, no log, no folder, no
// config.xml), the server hears nothing from it, and the folder above keeps its mode.
TEST(FleetlinkdTrustedPaths, ADataFolderSwappedForALinkIsNeitherReadNorWrittenThrough) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    AgentRoot agent(kEveryTickRounds);
    const fs::path data = agent.dataFolder(), qora = data.parent_path();
    const fs::path decoy = agent.root() / "decoy";
    fs::create_directory(decoy);
    ::chmod(decoy.c_str(), 0755);
    hg::fleetlink::WriteConnectionFile((decoy / "Connection.xml").c_str(),
                                       agent.server().url().c_str(), "decoy", "", 0);
    ::chmod((decoy / "Connection.xml").c_str(), 0644);
    Write(decoy / "detail_config.xml", "<DetailConfig><LogLevel>debug</LogLevel></DetailConfig>",
          0644);
    const auto decoyBefore = TreeOf(decoy);
    ::chmod(qora.c_str(), 0777);
    ASSERT_TRUE(AsOtherUser(qora, [&](int fd) {
        return ::renameat(fd, "Huegate Fleetlink", fd, "moved") == 0 &&
               ::symlinkat(decoy.c_str(), fd, "Huegate Fleetlink") == 0;
    }));
    const auto movedBefore = TreeOf(qora / "moved");
    const std::string logFile = (data / "log/hg_fleetlink.log").string();
    pid_t pid = 0;
    {
        const SimulatedScene scene(agent, kScene, kTickScale);
        pid = Start(agent, HG_USBSIM_DIR,
                    {"-LogFile", logFile, "-ConfigFile", (data / "config.xml").string()});
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(hg::testing::EndsBeforeHang(pid, &status)) << "hung: the program ran on";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadFile(ErrorOutput(agent)),
              "fleetlinkd: the data folder " + data.string() +
                  " is not used, and this one ends: " + qora.string() +
                  " can be written by other users (owner 0, mode 0777), who could put a folder of "
                  "their own in the place of what it holds; to mend: check what it holds, then: "
                  "sudo chmod go-w '" +
                  qora.string() + "'\n");
    EXPECT_TRUE(agent.server().requests().empty());
    EXPECT_EQ(TreeOf(decoy), decoyBefore);
    EXPECT_EQ(TreeOf(qora / "moved"), movedBefore);
    EXPECT_EQ(ModeOf(qora), 0777u);
}

// A log folder that the other user made in the data folder while it was open to all, with a
// named pipe of theirs at the log's name (with a reader or without) or nothing there: the agent
// neither stalls at its first line nor writes a byte there; it says so once on its standard
// error, with the mend, and registers and reports as usual; SIGTERM then ends it cleanly.
TEST(FleetlinkdTrustedPaths, ALogFolderOfAnotherUserIsNotUsedAndAPipeThereStallsNothing) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    enum Planted { Nothing, PipeWithoutReader, PipeWithReader };
    const struct {
        const char* name;
        Planted planted;
    } cases[] = {
        {"nothing at the log's name", Nothing},
        {"a named pipe without a reader", PipeWithoutReader},
        {"a named pipe with a reader", PipeWithReader},
    };
    std::vector<std::unique_ptr<AgentRoot>> agents;
    std::vector<int> readers;
    std::vector<std::map<std::string, std::string>> before;
    SideBySideRuns::Run(
        std::size(cases), std::chrono::seconds(90),
        [&](size_t i) {
            agents.push_back(std::make_unique<AgentRoot>(kEveryTickRounds));
            AgentRoot& agent = *agents.back();
            fs::create_directories(agent.root() / "state");
            const fs::path log = agent.dataFolder() / "log";
            fs::create_directory(log);
            ::chmod(log.c_str(), 0777);
            EXPECT_EQ(::chown(log.c_str(), kOtherUser, kOtherUser), 0);
            if (cases[i].planted != Nothing) {
                EXPECT_TRUE(AsOtherUser(log, [](int fd) {
                    return ::mkfifoat(fd, "hg_fleetlink.log", 0666) == 0 &&
                           ::fchmodat(fd, "hg_fleetlink.log", 0666, 0) == 0;
                }));
            }
            readers.push_back(
                cases[i].planted == PipeWithReader
                    ? ::open((log / "hg_fleetlink.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                    : -1);
            before.push_back(TreeOf(log));
            const SimulatedScene scene(agent, kScene, kTickScale);
            SideBySideRuns::Started started;
            started.pid =
                Start(agent, HG_USBSIM_DIR, {"-LogFile", (log / "hg_fleetlink.log").string()});
            started.reached = [&agent] { return CountOf(agent, "PCInfo") >= 1; };
            return started;
        },
        [&](size_t i, bool reached, int status) {
            SCOPED_TRACE(cases[i].name);
            AgentRoot& agent = *agents[i];
            const std::string output = ReadFile(ErrorOutput(agent));
            EXPECT_TRUE(reached) << output;
            // The stop signal ended it, cleanly.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            const fs::path log = agent.dataFolder() / "log";
            EXPECT_EQ(TreeOf(log), before[i]);
            if (readers[i] >= 0) {
                char byte;
                EXPECT_LE(::read(readers[i], &byte, 1), 0);
                ::close(readers[i]);
            }
            EXPECT_EQ(Count(output, "<Log> The log file"), 1) << output;
            EXPECT_EQ(
                Count(output, "[Error]\t<Log> The log file " + (log / "hg_fleetlink.log").string() +
                                  " is not used, the agent's lines go to its standard "
                                  "error only: " +
                                  log.string() +
                                  " belongs to user 65534 (mode 0777), who could put a "
                                  "folder of their own in the place of what it holds; to "
                                  "mend: check what it holds, then: sudo chown root: '" +
                                  log.string() + "'"),
                1)
                << output;
            EXPECT_GE(Count(output, "<RegisterPC> Session succeed."), 1) << output;
        });
}

// A stop signal at the start of an agent whose log's name holds a named pipe without a reader
// (put there while the log folder was open to all) ends it cleanly: opening the log does not
// wait for a reader, so nothing keeps the agent from taking the signal.
TEST(FleetlinkdTrustedPaths, AStopAtOnceEndsAnAgentWhoseLogIsANamedPipe) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    const fs::path log = agent.dataFolder() / "log";
    fs::create_directory(log);
    ::chmod(log.c_str(), 0777);
    ASSERT_TRUE(
        AsOtherUser(log, [](int fd) { return ::mkfifoat(fd, "hg_fleetlink.log", 0666) == 0; }));
    ::chmod(log.c_str(), 0755);
    const auto before = TreeOf(log);
    pid_t pid = 0;
    {
        const SimulatedScene scene(agent, kScene, kTickScale);
        pid = Start(agent, HG_USBSIM_DIR, {"-LogFile", (log / "hg_fleetlink.log").string()});
    }
    ASSERT_GT(pid, 0);
    // As soon as the program holds the data folder's lock: from then on it takes the signal
    // itself (before, during its loading, the signal's default still ends it).
    const fs::path lockFile = agent.dataFolder() / "fleetlinkd.pid";
    EXPECT_TRUE(WaitFor([&] { return ReadFile(lockFile) == std::to_string(pid) + "\n"; },
                        hg::testing::kHangLimit));
    ::kill(pid, SIGTERM);
    int status = -1;
    const bool ended =
        WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, hg::testing::kHangLimit);
    if (!ended)
        status = StopWith(pid, SIGKILL);
    EXPECT_TRUE(ended) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(TreeOf(log), before);
}

// A folder that a setting points at outside the data folder is judged, never changed: one that
// others may write in, sticky (as /tmp is) or not, keeps its mode, and the file (or its absence)
// is refused with one error, so that the agent waits: whoever may write there could have put
// their own file at its name. Such a folder inside the data folder is the agent's own: it is
// closed to others with one line (0755), and the file is read.
TEST(FleetlinkdTrustedPaths, AFolderASettingPointsAtIsJudgedAndOnlyTheAgentsOwnClosed) {
    const char* const kForFiles =
        "), who could put a file of their own at the name of one the agent keeps or looks for "
        "there";
    const char* const kForFolders =
        "), who could put a folder of their own in the place of what it holds";
    const struct {
        const char* name;
        const char* folder;  // below the system root; @ the data folder
        mode_t mode;
        bool withFile;
        bool runs;
        const char* why;  // of the refusal, after the owner and mode
    } cases[] = {
        {"a sticky folder open to all, with the file", "/tmp", 01777, true, false, kForFiles},
        {"a sticky folder open to all, without the file", "/tmp", 01777, false, false, kForFiles},
        {"a sticky folder in the data folder, with the file", "@/shared", 01777, true, true, ""},
        {"a sticky folder in the data folder, without the file", "@/shared", 01777, false, true,
         ""},
        {"a folder open to all, with the file", "/open", 0777, true, false, kForFolders},
        {"a folder open to all, without the file", "/open", 0777, false, false, kForFolders},
    };
    std::vector<std::unique_ptr<AgentRoot>> agents;
    const auto folderOf = [&](size_t i) {
        const std::string folder = cases[i].folder;
        return folder[0] == '@' ? agents[i]->dataFolder() / folder.substr(2)
                                : fs::path(agents[i]->root().string() + folder);
    };
    SideBySideRuns::Run(
        std::size(cases), hg::testing::kHangLimit,
        [&](size_t i) {
            agents.push_back(std::make_unique<AgentRoot>(kEveryTickRounds));
            AgentRoot& agent = *agents.back();
            fs::create_directories(agent.root() / "state");
            const fs::path folder = folderOf(i);
            fs::create_directory(folder);
            ::chmod(folder.c_str(), cases[i].mode);
            if (cases[i].withFile)
                Write(folder / "p.xml", "<Proxy Version=\"1\"/>", 0644);
            const SimulatedScene scene(agent, kScene, kTickScale);
            SideBySideRuns::Started started;
            started.pid = Start(agent, HG_USBSIM_DIR, {"-ProxyFile", (folder / "p.xml").string()});
            const bool runs = cases[i].runs;
            started.reached = [&agent, runs] {
                return runs ? CountOf(agent, "PCInfo") >= 1
                            : Count(ReadFile(agent.logFile()), kStoppedPolling) > 0;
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
            const fs::path folder = folderOf(i);
            EXPECT_EQ(ModeOf(folder), c.runs ? 0755u : c.mode);
            const std::vector<std::string> errors = LinesAt(log, "[Error]");
            if (c.runs) {
                EXPECT_TRUE(errors.empty()) << log;
                EXPECT_EQ(Count(log, "[Information]\t<Proxy> The folder " + folder.string() +
                                         " could be written by other users; its mode is now "
                                         "0755."),
                          1)
                    << log;
                return;
            }
            EXPECT_TRUE(agent.server().requests().empty());
            ASSERT_EQ(errors.size(), 1u) << log;
            EXPECT_NE(errors[0].find("\t<Proxy> " + (folder / "p.xml").string() +
                                     " is not used: " + folder.string() +
                                     " can be written by other users (owner 0, mode " +
                                     hgsys::OctalMode(c.mode) + c.why),
                      std::string::npos)
                << errors[0];
        });
}

// The refusals an administrator meets: a settings file of another user or open to others, the
// data folder of another user, the folder above it or config.xml's folder open to others, and
// config.xml of another user. Each gives one error whose mend, run as the line gives it, lets
// the agent run at its next start (with the PC code of config.xml where it was refused, so no
// second registration). The agent's own data folder and its own config.xml, left open to others
// by an earlier release, are closed to them at once, with one line each, and the agent runs.
TEST(FleetlinkdTrustedPaths, EachRefusalsMendLetsTheAgentRun) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const char* const kConfig =
        "<Config "
        "Version=\"1\"><PCCode>PC-7</PCCode><ConnectionCode>network</ConnectionCode></Config>";
    struct Case {
        const char* name;
        std::function<void(AgentRoot&)> make;
        const char* tag;     // of the line; null: the program's own refusal (it ends with 1)
        const char* atOnce;  // the line of a mend the agent makes itself ("": a refusal)
        bool withConfig;     // config.xml holds a PC code: the agent does not register
    };
    const auto config = [&](AgentRoot& a, mode_t folderMode, uid_t owner, mode_t mode) {
        const fs::path state = a.root() / "state";
        ::chmod(state.c_str(), folderMode);
        Write(a.configFile(), kConfig, mode);
        EXPECT_EQ(::chown(a.configFile().c_str(), owner, owner), 0);
    };
    const Case cases[] = {
        {"Connection.xml of another user",
         [](AgentRoot& a) {
             ::chmod(a.connectionFile().c_str(), 0644);
             EXPECT_EQ(::chown(a.connectionFile().c_str(), kOtherUser, kOtherUser), 0);
         },
         "<Connection>", "", false},
        {"Connection.xml open to others",
         [](AgentRoot& a) { ::chmod(a.connectionFile().c_str(), 0666); }, "<Connection>", "",
         false},
        {"the data folder of another user",
         [](AgentRoot& a) {
             EXPECT_EQ(::chown(a.dataFolder().c_str(), kOtherUser, kOtherUser), 0);
         },
         nullptr, "", false},
        {"the folder above the data folder open to others",
         [](AgentRoot& a) { ::chmod(a.dataFolder().parent_path().c_str(), 0777); }, nullptr, "",
         false},
        {"config.xml's folder open to others", [&](AgentRoot& a) { config(a, 0777, 0, 0600); },
         "<Config>", "", true},
        {"config.xml of another user", [&](AgentRoot& a) { config(a, 0755, kOtherUser, 0644); },
         "<Config>", "", true},
        {"the agent's own data folder open to others",
         [](AgentRoot& a) { ::chmod(a.dataFolder().c_str(), 0777); }, "<DetailConfig>",
         "The folder @ could be written by other users; its mode is now 0755.", false},
        {"the agent's own config.xml open to others",
         [&](AgentRoot& a) { config(a, 0755, 0, 0666); }, "<Config>",
         "The file @ could be written by other users; its mode is now 0600.", true},
    };
    constexpr size_t kCases = std::size(cases);
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    std::vector<bool> mended(kCases, false);
    std::vector<size_t> logSize(kCases, 0);
    const auto start = [&](size_t i) {
        const bool atOnce = *cases[i].atOnce != '\0';
        AgentRoot& agent = *agents[i];
        // The folders are this case's again (each case's AgentRoot named its own when made).
        const EnvironmentScope root("HG_SYSTEM_ROOT", agent.root().string());
        const SimulatedScene scene(agent, kScene, kTickScale);
        SideBySideRuns::Started started;
        started.pid = Start(agent, HG_USBSIM_DIR);
        const bool waits = !atOnce && !mended[i];
        const bool ends = waits && !cases[i].tag;
        const size_t from = logSize[i];
        const pid_t pid = started.pid;
        started.reached = [&agent, waits, ends, from, pid] {
            if (ends)  // it has ended, and waits to be reaped
                return ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z ") !=
                       std::string::npos;
            return waits ? Count(ReadFile(agent.logFile()).substr(from), kStoppedPolling) > 0
                         : CountOf(agent, "PCInfo") >= 1;
        };
        return started;
    };
    SideBySideRuns::Run(
        kCases, hg::testing::kHangLimit,
        [&](size_t i) {
            agents[i] = std::make_unique<AgentRoot>(kEveryTickRounds);
            fs::create_directories(agents[i]->root() / "state");
            cases[i].make(*agents[i]);
            return start(i);
        },
        [&](size_t i, bool reached, int status) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            AgentRoot& agent = *agents[i];
            const std::string log = ReadFile(agent.logFile());
            logSize[i] = log.size();
            ASSERT_TRUE(reached) << log << ReadFile(ErrorOutput(agent));
            // The program's own refusal is its one line on the standard error, before any log.
            const std::string output = ReadFile(ErrorOutput(agent));
            const std::vector<std::string> errors =
                c.tag ? LinesAt(log, "[Error]")
                      : std::vector<std::string>{output.substr(0, output.find('\n'))};
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.tag ? 0 : 1)) << status;
            if (!c.tag) {
                EXPECT_EQ(Count(output, "\n"), 1) << output;
                EXPECT_EQ(
                    errors[0].rfind("fleetlinkd: the data folder " + agent.dataFolder().string() +
                                        " is not used, and this one ends: ",
                                    0),
                    0u)
                    << errors[0];
                EXPECT_TRUE(log.empty()) << log;
            }
            if (*c.atOnce) {
                std::string line = c.atOnce;
                line.replace(line.find('@'), 1,
                             c.withConfig ? agent.configFile() : agent.dataFolder().string());
                EXPECT_EQ(Count(log, "[Information]\t" + std::string(c.tag) + " " + line), 1)
                    << log;
                EXPECT_TRUE(errors.empty()) << log;
                EXPECT_EQ(ModeOf(agent.dataFolder()), 0755u);
                // Made 0600, or written so at the registration.
                EXPECT_EQ(ModeOf(agent.configFile()), 0600u);
                EXPECT_EQ(CountOf(agent, "RegisterPC"), c.withConfig ? 0u : 1u);
                return;
            }
            EXPECT_TRUE(agent.server().requests().empty());
            ASSERT_EQ(errors.size(), 1u) << log;
            if (c.tag) {
                EXPECT_NE(errors[0].find("\t[Error]\t" + std::string(c.tag) + " "),
                          std::string::npos)
                    << errors[0];
            }
            const size_t at = errors[0].find("then: ");
            ASSERT_NE(at, std::string::npos) << errors[0];
            // As the line gives it; this test runs as the user sudo would make it.
            std::string command = errors[0].substr(at + 6);
            for (size_t sudo = command.find("sudo "); sudo != std::string::npos;
                 sudo = command.find("sudo "))
                command.erase(sudo, 5);
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            mended[i] = true;
        });
    SideBySideRuns::Run(
        kCases, hg::testing::kHangLimit,
        [&](size_t i) { return mended[i] ? start(i) : SideBySideRuns::Started{}; },
        [&](size_t i, bool reached, int status) {
            if (!mended[i])
                return;
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            AgentRoot& agent = *agents[i];
            const std::string log = ReadFile(agent.logFile()).substr(logSize[i]);
            ASSERT_TRUE(reached) << log << ReadFile(ErrorOutput(agent));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_TRUE(LinesAt(log, "[Error]").empty()) << log;
            EXPECT_EQ(CountOf(agent, "RegisterPC"), c.withConfig ? 0u : 1u);
        });
}

// The data folder left open to all under the sticky bit (an installer's mistake), with another
// user's Proxy.xml and lock file put in it before the agent starts. Root's agent, whose own the
// folder is, moves their files out of the way (each with one line), closes the folder (one
// line) and polls its server as without a Proxy.xml. An agent of another user, whose folder it
// is not, ends at the start with one line and the mend, and changes nothing.
TEST(FleetlinkdTrustedPaths, ADataFolderOpenToAllIsClosedOrRefusedAtTheStart) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    for (const bool otherUser : {false, true}) {
        SCOPED_TRACE(otherUser ? "the agent of uid 65534" : "root's agent");
        AgentRoot agent(kEveryTickRounds);
        fs::create_directories(agent.root() / "state");
        const fs::path data = agent.dataFolder();
        for (const fs::path& folder :
             {agent.root(), agent.root() / "var", agent.root() / "var/opt", data.parent_path()})
            ::chmod(folder.c_str(), 0755);
        ::chmod(data.c_str(), 01777);
        ASSERT_TRUE(AsOtherUser(data, [](int fd) {
            bool made = true;
            for (const char* name : {"Proxy.xml", "fleetlinkd.pid"}) {
                const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                made = made && file >= 0 && ::write(file, "<Proxy Version=\"1\"/>", 20) == 20 &&
                       ::close(file) == 0;
            }
            return made;
        }));
        const auto before = TreeOf(data);
        pid_t pid = 0;
        {
            const SimulatedScene scene(agent, kScene, kTickScale);
            pid = StartProgram(agent.arguments(), ErrorOutput(agent), HG_USBSIM_DIR,
                               otherUser ? &BecomeOtherUser : nullptr);
        }
        ASSERT_GT(pid, 0);
        if (otherUser) {
            int status = -1;
            ASSERT_TRUE(hg::testing::EndsBeforeHang(pid, &status)) << "hung: the program ran on";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_EQ(ReadFile(ErrorOutput(agent)),
                      "fleetlinkd: the data folder " + data.string() +
                          " is not used, and this one ends: " + data.string() +
                          " can be written by other users (owner 0, mode 1777), who could put a "
                          "file of their own at the name of one the agent keeps or looks for "
                          "there; to mend: check what it holds, then: sudo chmod go-w '" +
                          data.string() + "'\n");
            EXPECT_EQ(TreeOf(data), before);
            EXPECT_EQ(ModeOf(data), 01777u);
            EXPECT_TRUE(agent.server().requests().empty());
            continue;
        }
        const bool polled =
            WaitFor([&] { return CountOf(agent, "PCInfo") >= 1; }, hg::testing::kHangLimit);
        const int status = StopWith(pid, SIGTERM);
        const std::string log = ReadFile(agent.logFile()), output = ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(polled) << log << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string lockFile = (data / "fleetlinkd.pid").string();
        EXPECT_EQ(Count(output, "fleetlinkd: " + lockFile +
                                    " of user 65534 was put there while other users could write "
                                    "the data folder; the agent does not use it, and it is now " +
                                    lockFile + ".untrusted.\n"),
                  1)
            << output;
        const std::string proxy = (data / "Proxy.xml").string();
        EXPECT_EQ(Count(log, "[Information]\t<DetailConfig> The folder " + data.string() +
                                 " could be written by other users; its mode is now 0755."),
                  1)
            << log;
        EXPECT_EQ(Count(log, "[Information]\t<DetailConfig> The file " + proxy +
                                 " of user 65534 was put there while other users could write the "
                                 "folder; the agent does not use it, and it is now " +
                                 proxy + ".untrusted."),
                  1)
            << log;
        EXPECT_EQ(Count(log, "<Proxy> No proxy setting."), 1) << log;
        EXPECT_TRUE(LinesAt(log, "[Error]").empty()) << log;
        EXPECT_EQ(ModeOf(data), 0755u);
        for (const fs::path& aside :
             {data / "Proxy.xml.untrusted", data / "fleetlinkd.pid.untrusted"}) {
            struct stat st {};
            EXPECT_EQ(::lstat(aside.c_str(), &st), 0) << aside;
            EXPECT_EQ(st.st_uid, kOtherUser) << aside;
        }
    }
}

// A named pipe of another user at the CertificateFile's name, in a folder open to all under the
// sticky bit (the file not there yet when they made it): the agent neither waits on it nor
// trusts it. Its exchange fails with a line that names the pipe and its owner, and SIGTERM then
// ends the agent cleanly.
TEST(FleetlinkdTrustedPaths, AnotherUsersPipeAtTheCAFilesNameStallsNothing) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    const fs::path shared = agent.root() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    ASSERT_TRUE(AsOtherUser(shared, [](int fd) {
        return ::mkfifoat(fd, "fleet-ca.pem", 0644) == 0 &&
               ::fchmodat(fd, "fleet-ca.pem", 0644, 0) == 0;
    }));
    const std::string ca = (shared / "fleet-ca.pem").string();
    pid_t pid = 0;
    {
        const SimulatedScene scene(agent, kScene, kTickScale);
        pid = Start(agent, HG_USBSIM_DIR, {"-CertificateFile", ca});
    }
    ASSERT_GT(pid, 0);
    const std::string line = "The CertificateFile " + ca +
                             " cannot be used: it is a named pipe of user 65534 (mode 0644), who "
                             "could send any authority through it; to mend: check what it is, "
                             "then: sudo rm '" +
                             ca + "'.";
    const bool told = WaitFor([&] { return Count(ReadFile(agent.logFile()), line) > 0; },
                              hg::testing::kHangLimit);
    ::kill(pid, SIGTERM);
    int status = -1;
    const bool ended = hg::testing::EndsBeforeHang(pid, &status);
    if (!ended)
        StopWith(pid, SIGKILL);
    const std::string log = ReadFile(agent.logFile());
    EXPECT_TRUE(told) << log;
    ASSERT_TRUE(ended) << "hung: the agent waited on after SIGTERM\n" << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(agent.server().requests().empty());
    struct stat st {};
    EXPECT_EQ(::lstat(ca.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace agent_test
