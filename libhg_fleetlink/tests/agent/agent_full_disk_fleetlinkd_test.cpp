// The real fleetlinkd with its files on a small file system that runs full: the log keeps its
// history and rotates no more while it cannot be written (nor when the file-size limit refuses
// it), a PC code granted while config.xml cannot be written is used from memory and stored once
// space is back, and the PC is registered once only.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"
#include "tests/agent/LogText.h"
#include "tests/agent/SmallFileSystem.h"

namespace agent_test {
namespace {

const char kNoMonitors[] = R"({"monitors": []})";

int PCReports(const AgentRoot& agent) {
    int n = 0;
    for (const std::string& kind : agent.requestKinds())
        n += kind == "PCInfo";
    return n;
}

bool WaitForPCReports(const AgentRoot& agent, int count) {
    return WaitFor([&] { return PCReports(agent) >= count; }, hg::testing::kHangLimit);
}

unsigned Mode(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

constexpr size_t kRotationSize = 10 * 1024 * 1024;

// A line of the agent's log as it writes them: its date, time, zone and level, then the text;
// a line cut short would be followed by the next one on the same line.
bool WholeLine(const std::string& line) {
    static const std::regex whole(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\t\[[A-Za-z]+\]\t.*)");
    return std::regex_match(line, whole);
}

// While it lives, this process and the programs it starts may write files up to the given
// size only; a write beyond it fails (EFBIG), the signal it would raise is ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldAction_);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Lifts the limit of a program started meanwhile.
    static bool Lift(pid_t pid) {
        rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        return ::prlimit(pid, RLIMIT_FSIZE, &none, nullptr) == 0;
    }

private:
    rlimit old_{};
    struct sigaction oldAction_ {};
};

// The log folder runs full with five archives of earlier history beside the live log. While
// the log cannot be written it neither turns over nor loses an archive; once space is back
// the lines reach it again. A live log that has reached its size when the agent starts turns
// over once, as a full log does, and no more; when that turning over is refused (a rename the
// full disk refuses) it is tried again once the lines reach the log again, and no archive is
// lost to it. A log refused for another reason than a full disk (the file-size limit, where
// the disk has room) keeps its history the same way.
TEST(FleetlinkdFullDisk, TheLogKeepsItsHistory) {
    const struct Case {
        const char* name;
        size_t liveLog;  // bytes in the live log at the start
        size_t fileSystem;
        bool renameRefused;  // until space is back, the disk refuses to rename the log
        bool fileSizeLimit;  // the log refused by the file-size limit, the disk not full
    } cases[] = {
        {"a short live log", 100, 256 * 1024, false, false},
        {"the live log at its rotation size", kRotationSize, kRotationSize + 256 * 1024, false,
         false},
        {"one failed rename, then space back", kRotationSize, kRotationSize + 256 * 1024, true,
         false},
        {"the file-size limit, not a full disk", 1024 * 1024, 4 * 1024 * 1024, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryTickRounds);
        std::filesystem::create_directories(agent.root() / "state");
        SmallFileSystem logs(agent.root() / "log", c.fileSystem);
        if (!logs.mounted())
            GTEST_SKIP() << logs.whyNot();
        const std::string log = (logs.folder() / "hg_fleetlink.log").string();
        const auto archive = [&](int n) { return log + "." + std::to_string(n); };
        std::vector<std::string> history;
        for (int n = 0; n < 5; ++n) {
            history.push_back("2024-05-06 13:4" + std::to_string(5 - n) +
                              ":00.000+0530\t[Information]\t<RegisterPC> history " +
                              std::to_string(n) + "\n");
            std::ofstream(archive(n)) << history.back();
            ::chmod(archive(n).c_str(), 0600);
        }
        const std::string liveLog(c.liveLog, 'x');
        std::ofstream(log) << liveLog;
        ::chmod(log.c_str(), 0644);  // as an earlier release left it
        if (!c.fileSizeLimit) {
            logs.fill();
            ASSERT_EQ(logs.freeBlocks(), 0u);
        }

        SimulatedScene scene(agent, kNoMonitors, kTickScale);
        const std::string refuse = (agent.root() / "refuse-renames").string();
        std::unique_ptr<EnvironmentScope> preload, renamed, refused;
        if (c.renameRefused) {
            std::ofstream(refuse).flush();
            preload = std::make_unique<EnvironmentScope>(
                "LD_PRELOAD", std::string(HG_OXSIM_PRELOAD) + ":" + HG_RENAME_HOLD_PRELOAD);
            renamed = std::make_unique<EnvironmentScope>("HG_RENAME_HOLD_FROM", log);
            refused = std::make_unique<EnvironmentScope>("HG_RENAME_REFUSE_WHILE", refuse);
        }
        pid_t pid = 0;
        {
            // The limit lets nothing more into the live log, and a line only in part.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit = std::make_unique<FileSizeLimit>(c.liveLog + 20);
            pid = Start(agent, HG_USBSIM_DIR, {"-LogFile", log});
        }
        ASSERT_GT(pid, 0);
        const bool ranFull = WaitForPCReports(agent, 4);
        const std::set<std::string> whileFull = Names(logs.folder());
        const int reportsWhileFull = PCReports(agent);
        if (c.fileSizeLimit)
            EXPECT_TRUE(FileSizeLimit::Lift(pid));
        else
            logs.release();
        std::filesystem::remove(refuse);
        const bool recovered =
            WaitFor([&] { return Count(ReadFile(ErrorOutput(agent)), "is written again.") > 0; },
                    hg::testing::kHangLimit) &&
            WaitForPCReports(agent, reportsWhileFull + 2);
        const int status = StopWith(pid, SIGTERM);

        ASSERT_TRUE(ranFull) << ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(recovered) << ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::set<std::string> files{"hg_fleetlink.log",   "hg_fleetlink.log.0",
                                          "hg_fleetlink.log.1", "hg_fleetlink.log.2",
                                          "hg_fleetlink.log.3", "hg_fleetlink.log.4"};
        EXPECT_EQ(whileFull, [&] {
            std::set<std::string> withFiller = files;
            if (!c.fileSizeLimit)
                withFiller.insert(logs.filler().filename().string());
            return withFiller;
        }());
        EXPECT_EQ(Names(logs.folder()), files);
        // Turned over once at most: the live log of the start became ".0" (after the lines
        // that reached it while its turning over was refused).
        const bool turned = c.liveLog >= kRotationSize;
        if (turned) {
            const std::string first = ReadFile(archive(0));
            EXPECT_TRUE(first.rfind(liveLog, 0) == 0) << "not the earlier live log";
            EXPECT_EQ(c.renameRefused, first.size() > liveLog.size());
            std::istringstream added(first.substr(liveLog.size()));
            for (std::string line; std::getline(added, line);)
                EXPECT_TRUE(WholeLine(line)) << line;
        }
        for (int n = turned ? 1 : 0; n < 5; ++n)
            EXPECT_EQ(ReadFile(archive(n)), history[static_cast<size_t>(turned ? n - 1 : n)]) << n;
        for (const std::string& name : files)
            EXPECT_EQ(Mode(logs.folder() / name), 0600u) << name;
        const std::string live = ReadFile(log);
        EXPECT_EQ(!turned, live.rfind(liveLog, 0) == 0);
        EXPECT_THAT(live, ::testing::HasSubstr("\t<Application> Exit.\n"));
        // Whole lines only: each of the agent's starts with its date, time and level.
        std::istringstream lines(turned ? live : live.substr(liveLog.size()));
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(WholeLine(line)) << line;
        const std::string errors = ReadFile(ErrorOutput(agent));
        const std::string reason = c.fileSizeLimit ? "File too large" : "No space left on device";
        EXPECT_EQ(1, Count(errors, "<Log> The log file " + log + " cannot be written (" + reason))
            << errors;
        EXPECT_EQ(1, Count(errors, "<Log> The log file " + log + " is written again.")) << errors;
        EXPECT_EQ(c.renameRefused ? 1 : 0,
                  Count(errors, "<Log> The log file " + log +
                                    " cannot be turned over (No space left on device)"))
            << errors;
        EXPECT_EQ(c.renameRefused ? 1 : 0,
                  Count(errors, "<Log> The log file " + log + " is turned over again."))
            << errors;
    }
}

// config.xml's folder is full when the server grants the PC code: the agent reports with the
// code from memory and warns each round, writes config.xml once space is back, and a restart
// goes on with the stored code: the server has seen one registration.
TEST(FleetlinkdFullDisk, AGrantedCodeIsUsedFromMemoryUntilItCanBeStored) {
    AgentRoot agent(kEveryTickRounds);
    SmallFileSystem state(agent.root() / "state", 64 * 1024);
    if (!state.mounted())
        GTEST_SKIP() << state.whyNot();
    state.fill();
    SimulatedScene scene(agent, kNoMonitors, kTickScale);

    const pid_t first = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(first, 0);
    const bool reportedWhileFull = WaitForPCReports(agent, 4);
    const bool storedWhileFull = std::filesystem::exists(agent.configFile());
    state.release();
    const bool stored = WaitFor([&] { return std::filesystem::exists(agent.configFile()); },
                                hg::testing::kHangLimit);
    const int firstStatus = StopWith(first, SIGTERM);
    ASSERT_TRUE(reportedWhileFull) << ReadFile(agent.logFile());
    const std::string firstLog = ReadFile(agent.logFile());

    const int before = PCReports(agent);
    const pid_t second = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(second, 0);
    const bool reportedAfterRestart = WaitForPCReports(agent, before + 2);
    const int secondStatus = StopWith(second, SIGTERM);

    EXPECT_FALSE(storedWhileFull);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(reportedAfterRestart);
    for (const int status : {firstStatus, secondStatus})
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> kinds = agent.requestKinds();
    EXPECT_EQ(1, std::count(kinds.begin(), kinds.end(), std::string("RegisterPC")));
    EXPECT_EQ("RegisterPC", kinds.front());
    for (const auto& request : agent.server().requests()) {
        if (request.command == "ClientReport") {
            EXPECT_THAT(request.param, ::testing::HasSubstr("<PCCode>PC-0001</PCCode>"));
        }
    }
    EXPECT_THAT(ReadFile(agent.configFile()), ::testing::HasSubstr("<PCCode>PC-0001</PCCode>"));
    EXPECT_EQ(Mode(agent.configFile()), 0600u);
    // An error at registration and in each round until stored, which is said once.
    const std::string error = "\t[Error]\t<RegisterPC> The PC code is not stored in " +
                              agent.configFile() + "; it is used from memory";
    EXPECT_GE(Count(firstLog, error), 2) << firstLog;
    EXPECT_EQ(1, Count(firstLog, "<RegisterPC> The PC code is stored now."));
    EXPECT_EQ(Names(state.folder()), std::set<std::string>{"config.xml"});
    // Nothing to tell the next start: the record of the registration went with the stored code.
    EXPECT_FALSE(std::filesystem::exists(agent.dataFolder() / "registration.pending"));
    EXPECT_EQ(0, Count(ReadFile(agent.logFile()), "<RegisterPC> A registration of this PC"));
}

// The agent ends while a granted PC code is still in memory only: its record in the data folder
// says why the code was lost, and the next start tells the administrator (an error that names
// the server, when and why) before it registers the PC again; once that code is stored, the
// record goes and the start after says nothing more.
TEST(FleetlinkdFullDisk, ACodeLostAtTheEndIsToldBeforeThePCRegistersAgain) {
    AgentRoot agent(kEveryTickRounds);
    SmallFileSystem state(agent.root() / "state", 64 * 1024);
    if (!state.mounted())
        GTEST_SKIP() << state.whyNot();
    state.fill();
    SimulatedScene scene(agent, kNoMonitors, kTickScale);
    const std::string told = "\t[Error]\t<RegisterPC> A registration of this PC with " +
                             agent.server().url() + ", begun ";
    const std::string lost = ", was made on the server, and its PC code could not be stored in " +
                             agent.configFile() + " (Cannot write " + agent.configFile() +
                             ": No space left on device): the server lists this PC twice once "
                             "the PC registers again now; look for an older entry of this PC "
                             "there and remove it.\n";

    const pid_t first = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(first, 0);
    const bool reportedWhileFull = WaitForPCReports(agent, 2);
    const int firstStatus = StopWith(first, SIGTERM);
    ASSERT_TRUE(reportedWhileFull) << ReadFile(agent.logFile());
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
    EXPECT_FALSE(std::filesystem::exists(agent.configFile()));
    EXPECT_THAT(ReadFile(agent.dataFolder() / "registration.pending"),
                ::testing::HasSubstr("<Lost>Cannot write " + agent.configFile() +
                                     ": No space left on device</Lost>"));
    EXPECT_EQ(0, Count(ReadFile(agent.logFile()), told));

    state.release();
    const size_t firstLog = ReadFile(agent.logFile()).size();
    const pid_t second = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(second, 0);
    const bool stored = WaitFor([&] { return std::filesystem::exists(agent.configFile()); },
                                hg::testing::kHangLimit);
    const int secondStatus = StopWith(second, SIGTERM);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;
    const std::string secondLog = ReadFile(agent.logFile()).substr(firstLog);
    EXPECT_EQ(1, Count(secondLog, told)) << secondLog;
    EXPECT_EQ(1, Count(secondLog, lost)) << secondLog;
    // Told before the PC was registered again.
    EXPECT_LT(secondLog.find(told), secondLog.find("<RegisterPC> Session succeed."));
    const std::vector<std::string> kinds = agent.requestKinds();
    EXPECT_EQ(2, std::count(kinds.begin(), kinds.end(), std::string("RegisterPC")));
    EXPECT_FALSE(std::filesystem::exists(agent.dataFolder() / "registration.pending"));

    const size_t secondEnd = ReadFile(agent.logFile()).size();
    const int before = PCReports(agent);
    const pid_t third = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(third, 0);
    EXPECT_TRUE(WaitForPCReports(agent, before + 1));
    StopWith(third, SIGTERM);
    EXPECT_EQ(0, Count(ReadFile(agent.logFile()).substr(secondEnd), "A registration of this PC"));
    const std::vector<std::string> all = agent.requestKinds();
    EXPECT_EQ(2, std::count(all.begin(), all.end(), std::string("RegisterPC")));
}

// Started under the file-creation mask 000, the agent makes no folder that others may write
// to: its log folder, its CAL data folder and its profile folder are 0755, and the shared
// lock folder is open to all but carries the sticky bit, so nobody removes another's files.
TEST(FleetlinkdFolders, NoneIsWritableByOthersUnderAnOpenMask) {
    AgentRoot agent(kEveryTickRounds);
    std::filesystem::create_directories(agent.root() / "state");
    std::filesystem::create_directories(agent.root() / "var/lock");
    ::chmod((agent.root() / "var/lock").c_str(), 01777);  // as the system has it
    const auto folders = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(agent.root())) {
            if (entry.is_directory() && !entry.is_symlink())
                found.insert(entry.path().string());
        }
        return found;
    };
    const std::set<std::string> before = folders();
    SimulatedScene scene(agent, R"({"monitors": [{"model": "agent-report-g5plus"}]})", kTickScale);

    const mode_t mask = ::umask(0);
    // The default log file, in a folder of the agent's own: the root's command line without
    // its LogFile.
    std::vector<std::string> words = agent.arguments();
    const auto logFile = std::find(words.begin(), words.end(), "-LogFile");
    ASSERT_NE(logFile, words.end());
    words.erase(logFile, logFile + 2);
    const pid_t pid = StartProgram(words, ErrorOutput(agent), HG_USBSIM_DIR);
    ::umask(mask);
    ASSERT_GT(pid, 0);
    const bool reported = WaitFor(
        [&] {
            for (const std::string& kind : agent.requestKinds()) {
                if (kind == "DetailMonitorInfo")
                    return true;
            }
            return false;
        },
        hg::testing::kHangLimit);
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(reported) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::set<std::string> made;
    for (const std::string& folder : folders()) {
        if (!before.count(folder))
            made.insert(folder.substr(agent.root().string().size()));
    }
    const std::string data = "/var/opt/QORA/Huegate Fleetlink";
    for (const std::string& expected :
         {data + "/log", data + "/Adjustmentdata", std::string("/var/opt/QORA/profiles"),
          std::string("/var/lock/QORA")}) {
        EXPECT_TRUE(made.count(expected)) << expected;
    }
    for (const std::string& folder : made) {
        const unsigned mode = Mode(agent.root().string() + folder);
        if (folder == "/var/lock/QORA") {
            EXPECT_EQ(mode, 01777u) << folder;
        } else {
            EXPECT_EQ(mode & 0022, 0u) << folder << " " << std::oct << mode;
        }
    }
}

}  // namespace
}  // namespace agent_test
