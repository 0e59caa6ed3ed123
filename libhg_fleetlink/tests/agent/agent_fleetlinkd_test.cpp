// The real fleetlinkd against the stand-in server over TLS, under a private system root: it
// registers, stores its PC code, reports the PC at the interval the server asks for, registers
// again when the server demands it, and stops cleanly on SIGTERM and SIGINT.
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <regex>

#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

// The program's ticks and the pauses of its start-up searches pass ten times faster: what these
// tests look at is what the program does and in which order, not how long it takes.
const char kFastTicks[] = "0.1";

// Waits (a minute at most) for the program to end by itself; one that does not is killed.
bool EndsByItself(pid_t pid, int& status) {
    const bool ended =
        WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, hg::testing::kHangLimit);
    if (!ended)
        status = StopWith(pid, SIGKILL);
    return ended;
}

TEST(Fleetlinkd, RegistersReportsAndStopsCleanly) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        AgentRoot agent(R"({"rules": [
            {"command": "RegisterPC", "times": 1, "pc_code": "PC-OLD"},
            {"command": "RegisterPC", "pc_code": "PC-NEW"},
            {"command": "ClientReport", "type": "PCInfo", "times": 1, "polling_interval": 1},
            {"command": "ClientReport", "type": "PCInfo", "times": 1, "result": 2147483653},
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
        std::filesystem::create_directories(agent.root() / "state");
        const std::vector<std::string> expected{"RegisterPC", "PCInfo", "PCInfo", "RegisterPC",
                                                "PCInfo"};

        const ShortPauses pauses(kFastTicks);
        const pid_t pid = Start(agent);
        ASSERT_GT(pid, 0);
        const bool reached = WaitFor([&] { return agent.requestKinds().size() >= expected.size(); },
                                     hg::testing::kHangLimit);
        const int status = StopWith(pid, signal);

        ASSERT_TRUE(reached);
        const std::vector<std::string> kinds = agent.requestKinds();
        EXPECT_EQ(expected, std::vector<std::string>(kinds.begin(), kinds.begin() + 5));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ("PC-NEW", protocol_test::TextAt(ReadFile(agent.configFile()), "PCCode"));
        const std::string log = ReadFile(agent.logFile());
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Run exit process."));
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    }
}

// Folders that hold a stand-in libusb-1.0.so.0.
const char* const kNoHotPlugCapability = HG_LIBUSB_NOHOTPLUG_DIR;
const char* const kNoCapabilityQuery = HG_LIBUSB_INCOMPLETE_DIR;
const char kFallbackLine[] =
    "fleetlinkd: USB hot-plug notification is not available: fallback mode, the agent loop runs "
    "on the main thread.";

// Without USB hot-plug notification (libusb-1.0 answers that it has none, or lacks the
// query) the program runs the agent loop on its main thread: it registers and reports as in
// hot-plug mode, says why it fell back, and ends with 0 on SIGTERM once the loop has ended.
TEST(FleetlinkdFallback, RunsTheLoopOnTheMainThreadAndStopsOnSigterm) {
    for (const char* standIn : {kNoHotPlugCapability, kNoCapabilityQuery}) {
        SCOPED_TRACE(standIn);
        AgentRoot agent(R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
        std::filesystem::create_directories(agent.root() / "state");
        const std::vector<std::string> expected{"RegisterPC", "PCInfo", "PCInfo"};

        const ShortPauses pauses(kFastTicks);
        const pid_t pid = Start(agent, standIn);
        ASSERT_GT(pid, 0);
        const bool reached = WaitFor([&] { return agent.requestKinds().size() >= expected.size(); },
                                     hg::testing::kHangLimit);
        const int status = StopWith(pid, SIGTERM);

        ASSERT_TRUE(reached);
        const std::vector<std::string> kinds = agent.requestKinds();
        EXPECT_EQ(expected, std::vector<std::string>(kinds.begin(), kinds.begin() + 3));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ("PC-0001", protocol_test::TextAt(ReadFile(agent.configFile()), "PCCode"));
        EXPECT_THAT(ReadFile(ErrorOutput(agent)), ::testing::HasSubstr(kFallbackLine));
        const std::string log = ReadFile(agent.logFile());
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Run exit process."));
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    }
}

// In fallback mode the program ends by itself when the loop does: here at once, for want of
// the server's connection file. That is no clean stop: the status is EX_CONFIG (78), so that a
// service manager that restarts the agent on a failure starts it again.
TEST(FleetlinkdFallback, EndsWithTheConfigurationStatusWhenTheLoopEndsByItself) {
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::remove(agent.connectionFile());

    const ShortPauses pauses(kFastTicks);
    const pid_t pid = Start(agent, kNoHotPlugCapability);
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended = EndsByItself(pid, status);

    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(78, WEXITSTATUS(status));
    EXPECT_TRUE(agent.requestKinds().empty());
    EXPECT_THAT(ReadFile(ErrorOutput(agent)), ::testing::HasSubstr(kFallbackLine));
    const std::string log = ReadFile(agent.logFile());
    EXPECT_THAT(log, ::testing::HasSubstr("<Application> The agent has stopped polling: mend "
                                          "the configuration named above and start the agent "
                                          "again."));
    EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("<Application> Run exit process.")));
}

// The log's lines of one level, each without its time stamp and level.
std::vector<std::string> LinesAt(const std::string& log, const std::string& level) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    const std::string mark = "\t[" + level + "]\t";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(mark);
        if (at != std::string::npos)
            lines.push_back(line.substr(at + mark.size()));
    }
    return lines;
}

// A setting of detail_config.xml that the program does not know or whose value it cannot read
// gets one warning: a misspelt name, a level that is no level, a number that is no number. So
// does a setting given twice, of which only the first is read (its value is the one warned
// about). The run ends by itself, for want of the server's connection file. (The same mistakes
// on the command line end the program before it starts: FleetlinkdCommandLine.)
TEST(FleetlinkdFallback, SettingsThatCannotBeTakenAreWarnedAboutInTheFile) {
    const struct {
        const char* name;
        const char* value;
        std::vector<std::string> warnings;  // after "<DetailConfig> "
    } cases[] = {
        {"LogLevel", "debgu", {"Unknown log level \"debgu\"; information is used."}},
        {"LogLevl",
         "debug",
         {"The element LogLevl of {file} is not a setting of that file; it is ignored."}},
        {"ConnectTimeout",
         "abc",
         {"ConnectTimeout abc: not a whole number of seconds from 1 to 2147483647; 10 is used."}},
        {"ReceiveTimeout",
         "x</ReceiveTimeout><ReceiveTimeout>40",
         {"ReceiveTimeout x: not a whole number of seconds from 1 to 2147483647; 180 is used.",
          "The setting ReceiveTimeout is given 2 times in {file}; only the first is read."}},
    };
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::remove(agent.connectionFile());
    const std::string file = (agent.dataFolder() / "detail_config.xml").string();
    const std::vector<std::string> arguments{"fleetlinkd", "-LogFile", agent.logFile()};
    std::string elements;
    for (const auto& c : cases)
        elements += std::string("<") + c.name + ">" + c.value + "</" + c.name + ">";
    std::ofstream(file) << "<DetailConfig Version=\"1\">" << elements << "</DetailConfig>";
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const ShortPauses pauses(kFastTicks);
    const pid_t pid = StartProgram(arguments, ErrorOutput(agent), kNoHotPlugCapability);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(EndsByItself(pid, status));

    std::vector<std::string> warnings;
    for (const std::string& line : LinesAt(ReadFile(agent.logFile()), "Warning"))
        if (line.rfind("<DetailConfig> ", 0) == 0)
            warnings.push_back(line);
    size_t expectedWarnings = 0;
    for (const auto& c : cases) {
        for (std::string expected : c.warnings) {
            if (const size_t at = expected.find("{file}"); at != std::string::npos)
                expected.replace(at, 6, file);
            EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(), "<DetailConfig> " + expected))
                << c.name << "\n"
                << ::testing::PrintToString(warnings);
            ++expectedWarnings;
        }
    }
    EXPECT_EQ(warnings.size(), expectedWarnings) << ::testing::PrintToString(warnings);
}

// The lock library's stand-in records its starts and releases, so the choice of mode shows in
// who starts the monitor lock: in hot-plug mode the program itself, once, and the loop not at all
// (monitor management is switched off for it); in fallback mode the loop, with monitor
// management as configured. A lock that does not start makes the program fall back, and the
// loop then tries the start again and says that it failed.
TEST(FleetlinkdStartUp, ModeDecidesWhoStartsTheMonitorLock) {
    const struct Case {
        const char* name;
        const char* libusb;  // a folder with a stand-in libusb-1.0, or the system's own
        bool lockStarts;
        const char* fallbackReason;  // null: hot-plug mode
        std::vector<std::string> lockCalls;
        bool loopReportsFailedStart;
    } cases[] = {
        {"hot-plug mode", "", true, nullptr, {"OXLInit", "OXLRelease"}, false},
        {"the monitor lock does not start",
         "",
         false,
         "the inter-process monitor lock did not start",
         {"OXLInit", "OXLInit", "OXLRelease"},
         true},
        {"no hot-plug notification",
         kNoHotPlugCapability,
         true,
         "USB hot-plug notification is not available",
         {"OXLInit", "OXLRelease"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
        std::filesystem::create_directories(agent.root() / "state");
        const std::string record = (agent.root() / "lock-calls.txt").string();
        ::setenv("HG_OXLOCK_STUB_RECORD", record.c_str(), 1);
        ::setenv("HG_OXLOCK_STUB_INIT", c.lockStarts ? "ok" : "fail", 1);
        std::string folders = HG_OXLOCK_STUB_DIR;
        if (*c.libusb)
            folders += std::string(":") + c.libusb;

        const ShortPauses pauses(kFastTicks);
        const pid_t pid = Start(agent, folders);
        ::unsetenv("HG_OXLOCK_STUB_RECORD");
        ::unsetenv("HG_OXLOCK_STUB_INIT");
        ASSERT_GT(pid, 0);
        const bool reached =
            WaitFor([&] { return agent.requestKinds().size() >= 2; }, hg::testing::kHangLimit);
        const int status = StopWith(pid, SIGTERM);

        ASSERT_TRUE(reached);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status));
        std::vector<std::string> calls;
        std::istringstream lines(ReadFile(record));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(line);
        EXPECT_EQ(c.lockCalls, calls);
        const std::string errors = ReadFile(ErrorOutput(agent));
        if (c.fallbackReason)
            EXPECT_THAT(errors, ::testing::HasSubstr(std::string("fleetlinkd: ") +
                                                     c.fallbackReason + ": fallback mode"));
        else
            EXPECT_THAT(errors, ::testing::Not(::testing::HasSubstr("fallback mode")));
        const std::string log = ReadFile(agent.logFile());
        EXPECT_EQ(c.loopReportsFailedStart,
                  log.find("<Application> Initialization error : 2147483648") != std::string::npos);
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    }
}

// In hot-plug mode the program outlives its loop: the loop ends at once for want of the
// server's connection file, the log says that the agent waits idle (not that it exits), and
// the program keeps running until it is told to stop.
TEST(FleetlinkdStartUp, HotPlugModeOutlivesItsLoop) {
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::remove(agent.connectionFile());

    const ShortPauses pauses(kFastTicks);
    const pid_t pid = Start(agent);
    ASSERT_GT(pid, 0);
    const bool loopEnded = WaitFor(
        [&] {
            return ReadFile(agent.logFile())
                       .find(
                           "<Application> The agent has stopped polling "
                           "and waits idle") != std::string::npos;
        },
        hg::testing::kHangLimit);
    // A program that ended with its loop would be gone within this second.
    int status = 0;
    const bool ended =
        WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(1));
    const bool stillRunning = !ended;
    if (stillRunning)
        status = StopWith(pid, SIGTERM);

    ASSERT_TRUE(loopEnded);
    EXPECT_TRUE(stillRunning);
    EXPECT_THAT(ReadFile(agent.logFile()), ::testing::Not(::testing::HasSubstr("Exit.")));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_THAT(ReadFile(ErrorOutput(agent)), ::testing::Not(::testing::HasSubstr("fallback")));
}

// The program says at once that it starts, before its start-up searches (without monitors and
// without a display, screens and monitors are searched again and again: ten searches with their
// pauses and waits for screens), and a SIGTERM during those searches ends them: the program ends
// without starting its loop. Every pause of the searches (the random one before a search, the
// pauses between the tries, the waits for screens) is stretched ten thousand times from before
// the program's start, so that a pause the stop did not end would outlast the hang limit.
TEST(FleetlinkdStartUp, SigtermDuringTheStartUpSearchesEndsThem) {
    AgentRoot agent(R"({"rules": []})");
    EnvironmentScope noDisplay("DISPLAY", ":99999");
    const std::string stateFile = (agent.root() / "oxsim-state").string();
    std::ofstream(stateFile) << "stretch-waits 10000\n";
    EnvironmentScope state("HG_OXSIM_STATE", stateFile);
    SimulatedScene scene(agent, R"({"monitors": []})");
    const std::string startLine = "<Application> Start HGFleetlink v";

    const pid_t pid = Start(agent);
    ASSERT_GT(pid, 0);
    const bool said =
        WaitFor([&] { return ReadFile(agent.logFile()).find(startLine) != std::string::npos; },
                hg::testing::kHangLimit);
    const bool loopBefore =
        ReadFile(agent.logFile()).find("<Application> Run HGFleetlink") != std::string::npos;
    int status = -1;
    const bool ended = StopBeforeHang(pid, SIGTERM, &status);

    const std::string log = ReadFile(agent.logFile());
    ASSERT_TRUE(said) << log;
    EXPECT_FALSE(loopBefore);
    ASSERT_TRUE(ended) << "hung: the start-up searches went on after SIGTERM\n" << log;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("<Application> Run HGFleetlink"))) << log;
    EXPECT_TRUE(agent.requestKinds().empty());
}

// A log file that cannot be opened is said once, and the console keeps every line: the
// program's last lines reach its standard error.
TEST(FleetlinkdFallback, ALogFileThatCannotBeOpenedLeavesTheConsole) {
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::remove(agent.connectionFile());
    const std::string logFile = (agent.root() / "missing/agent.log").string();

    const ShortPauses pauses(kFastTicks);
    const pid_t pid = Start(agent, kNoHotPlugCapability, {"-LogFile", logFile});
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended = EndsByItself(pid, status);

    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string errors = ReadFile(ErrorOutput(agent));
    const std::string report = "<Log> The log file " + logFile + " cannot be written";
    const auto first = errors.find(report);
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(report, first + 1), std::string::npos) << errors;
    EXPECT_THAT(errors, ::testing::HasSubstr("<Application> Run HGFleetlink"));
    EXPECT_THAT(errors, ::testing::HasSubstr("<Application> Exit."));
}

// The PC's operating system comes from the host's os-release file: under a private system root
// without one (as the README's trial once left it) the PC is reported with an empty name and
// version, and the log says so once a run, naming the file it looked for, however many reports
// follow. With the file there (in etc, in usr/lib, or the host's own through links as
// scripts/demo.sh makes them) the reports carry its names and nothing is said.
TEST(FleetlinkdHost, AMissingOsReleaseIsSaidOnceAndTheReportsCarryWhatItNames) {
    const char kOsRelease[] =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID=\"12\"\n";
    enum class Host { Nothing, EtcFolder, EtcFile, UsrLibFile, LinksToTheHost };
    const struct Case {
        const char* name;
        Host host;
        const char* osVersion;  // PRETTY_NAME; null: the host's own, whatever it is
        const char* osName;     // NAME and VERSION_ID
    } cases[] = {
        {"no os-release", Host::Nothing, "", ""},
        {"a folder at etc/os-release", Host::EtcFolder, "", ""},
        {"etc/os-release", Host::EtcFile, "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux 12"},
        {"usr/lib/os-release alone", Host::UsrLibFile, "Debian GNU/Linux 12 (bookworm)",
         "Debian GNU/Linux 12"},
        {"the host's folders through links", Host::LinksToTheHost, nullptr, nullptr},
    };
    const std::string unknown =
        "<PCInfo> The operating system's name and version are not known, so the PC is reported "
        "without them: ";
    constexpr size_t kCases = std::size(cases);
    // The registration and two PC reports: a line said at every report would show twice.
    constexpr size_t kReports = 3;
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        agents[i] = std::make_unique<AgentRoot>(
            R"({"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
        AgentRoot& agent = *agents[i];
        const std::filesystem::path root = agent.root();
        std::filesystem::create_directories(root / "state");
        switch (c.host) {
            case Host::Nothing:
                break;
            case Host::EtcFolder:
                std::filesystem::create_directories(root / "etc/os-release");
                break;
            case Host::EtcFile:
            case Host::UsrLibFile: {
                const std::filesystem::path file =
                    root / (c.host == Host::EtcFile ? "etc" : "usr/lib") / "os-release";
                std::filesystem::create_directories(file.parent_path());
                std::ofstream(file) << kOsRelease;
                break;
            }
            case Host::LinksToTheHost:
                for (const char* folder : {"etc", "proc", "sys", "usr"})
                    std::filesystem::create_directory_symlink(std::string("/") + folder,
                                                              root / folder);
                break;
        }
        const SimulatedScene scene(agent, R"({"monitors": []})", kFastTicks);
        return SideBySideRuns::Started{
            Start(agent), [&agent] { return agent.requestKinds().size() >= kReports; }};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        AgentRoot& agent = *agents[i];
        const std::string log = ReadFile(agent.logFile());
        ASSERT_TRUE(reached) << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> said = LinesAt(log, "Warning");
        const auto unknownLines =
            std::count_if(said.begin(), said.end(),
                          [&](const std::string& l) { return l.rfind(unknown, 0) == 0; });
        if (c.host == Host::Nothing || c.host == Host::EtcFolder) {
            EXPECT_EQ(unknownLines, 1) << log;
            EXPECT_THAT(said,
                        ::testing::Contains(unknown + (agent.root() / "etc/os-release").string() +
                                            " cannot be read (" +
                                            (c.host == Host::Nothing ? "No such file or directory"
                                                                     : "not a regular file") +
                                            "), nor " +
                                            (agent.root() / "usr/lib/os-release").string() + "."));
        } else {
            EXPECT_EQ(unknownLines, 0) << log;
        }
        const auto requests = agent.server().requests();
        ASSERT_GE(requests.size(), kReports);
        for (const auto& request : requests) {
            const std::string version = protocol_test::TextAt(request.param, "PCInfo/OSVersion");
            const std::string name = protocol_test::TextAt(request.param, "PCInfo/OSName");
            if (c.osVersion) {
                EXPECT_EQ(version, c.osVersion);
                EXPECT_EQ(name, c.osName);
            } else {
                EXPECT_NE(version, "");
                EXPECT_NE(version, "<missing>");
            }
        }
        agents[i].reset();
    };
    SideBySideRuns::Run(kCases, hg::testing::kHangLimit, start, check);
}

// Under systemd the agent's standard error is the journal's stream, named in JOURNAL_STREAM.
// Where the journal's native socket cannot be reached, each line goes to that stream: it begins
// with its priority for the journal, carries no time of its own, and is at most 78 bytes long
// (a longer one goes as several such pieces), so that journald, whatever its LineMax, never cuts
// one; `journalctl -p err` finds the agent's errors, a refused registration with the server's
// reason among them. The log file keeps its lines whole, as ever. (Here the stream is a file,
// and the native socket, where this host has one, is hidden from the program.)
TEST(FleetlinkdJournal, WithoutItsSocketEachLineOnTheJournalsStreamHasItsPriorityAndFits) {
    const char kNativeSocket[] = "/run/systemd/journal/socket";
    const bool hide = ::access(kNativeSocket, F_OK) == 0;
    if (hide && ::geteuid() != 0)
        GTEST_SKIP() << kNativeSocket << " would take the lines, and only root may hide it";
    AgentRoot agent(
        R"({"rules": [{"command": "RegisterPC", "result": 1, "message": "No such site"}]})");
    std::filesystem::create_directories(agent.root() / "state");
    // The program's standard error is this file, opened anew (the same file) in the child.
    std::ofstream(ErrorOutput(agent)).flush();
    struct stat st {};
    ASSERT_EQ(::stat(ErrorOutput(agent).c_str(), &st), 0);
    const EnvironmentScope journal("JOURNAL_STREAM",
                                   std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    const ShortPauses pauses(kFastTicks);
    const pid_t pid = StartProgram(agent.arguments(), ErrorOutput(agent), "", [hide] {
        return !hide || (::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("tmpfs", "/run/systemd/journal", "tmpfs", 0, "mode=0755") == 0);
    });
    ASSERT_GT(pid, 0);
    const std::string refused =
        "<RegisterPC> Failed to register PC. The server's message: \"No such site\".";
    const bool reached =
        WaitFor([&] { return ReadFile(ErrorOutput(agent)).find(refused) != std::string::npos; },
                hg::testing::kHangLimit);
    const int status = StopWith(pid, SIGTERM);

    const std::string errors = ReadFile(ErrorOutput(agent));
    ASSERT_TRUE(reached) << errors;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        std::istringstream in(errors);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }();
    EXPECT_THAT(lines, ::testing::Contains("<3>" + refused));
    EXPECT_THAT(lines,
                ::testing::Contains(::testing::StartsWith("<6><Application> Start HGFleetlink")));
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("<7><Application> Poco version")));
    // The priority, then the text (a long one in pieces): no date before it; never longer than
    // journald's least LineMax allows.
    const std::regex priority("<[3-7]>.*");
    const std::regex dated("<[3-7]>\\d{4}-\\d\\d-\\d\\d \\d\\d:.*");
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, priority)) << line;
        EXPECT_FALSE(std::regex_match(line, dated)) << line;
        EXPECT_LE(line.size(), 78u) << line;
    }
    EXPECT_THAT(LinesAt(ReadFile(agent.logFile()), "Error"), ::testing::Contains(refused));
}

}  // namespace
}  // namespace agent_test
