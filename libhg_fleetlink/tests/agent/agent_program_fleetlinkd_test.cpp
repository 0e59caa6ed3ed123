// The real fleetlinkd in its first instants and on its command line, under a private system
// root: a signal that meets it while it starts (while its libraries' initialisers run, a little
// later, or while the console of its log blocks) neither ends it (SIGHUP, SIGUSR1) nor keeps a
// stop (SIGTERM, SIGINT) from ending it with 0; a command line with a word that is not a
// setting ends it with one usage line and 64 before it writes a file or sends a request; and an
// agent of another user on a host where no agent has been set up yet ends with 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>

#include <optional>
#include <regex>
#include <set>

#include "CommandLine.h"
#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"
#include "tests/agent/LogText.h"
#include "tests/agent/OtherUser.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

// Waits for the program to end by itself, up to the hang limit (one that does not is killed):
// its wait status, or -1 when it did not end.
int EndOf(pid_t pid) {
    int status = 0;
    if (hg::testing::EndsBeforeHang(pid, &status))
        return status;
    return -1;
}

// Sends the signal, then waits as EndOf does.
int EndWith(pid_t pid, int signal) {
    ::kill(pid, signal);
    return EndOf(pid);
}

bool ExitedWith(int status, int code) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Whether a signal sent to the process waits to be taken.
bool Pending(pid_t pid, int signal) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("ShdPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
    return false;
}

// A pipe that nobody reads, filled to the brim, as a terminal stopped with Ctrl-S: a program
// whose standard error it is finds no room for any line there.
class FullPipe {
public:
    FullPipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            return;
        ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'x');
        while (::write(fds_[1], chunk.data(), chunk.size()) > 0) {
        }
    }
    ~FullPipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;

    // The name under which a child opens its writing end anew (waiting, unlike this one).
    std::string path() const { return "/proc/self/fd/" + std::to_string(fds_[1]); }

private:
    int fds_[2] = {-1, -1};
};

// ---- signals in the first instants -----------------------------------------------------------

// A signal in the program's first instants: while the initialisers of its libraries run (before
// its main; a library preloaded into it sends the signal there, or that many milliseconds
// later), or, where no delay is given, once its log is set up while its standard error is a
// full pipe that takes no line (the console then holds nothing up: its lines are left out and
// counted; the test sends the signal once the log file has a line). SIGHUP and SIGUSR1 are
// taken and the agent runs on, to its first report, telling them in a line where its standard
// error takes one; SIGTERM then ends it with 0. SIGTERM and SIGINT end it with 0 by themselves.
// The lock file names no process after any of these ends.
TEST(FleetlinkdFirstInstants, OnlyAStopEndsTheProgramAndAlwaysWithZero) {
    const char* const kHupLine =
        "fleetlinkd: SIGHUP: the agent has nothing to reload (it reads its settings when it "
        "starts); it runs on.\n";
    const char* const kUsr1Line =
        "fleetlinkd: SIGUSR1: the agent takes no action on it; it runs on.\n";
    const struct Case {
        const char* signal;  // as the preloaded library names it
        int number;
        const char* delayMs;  // null: the console takes no line, and the test sends it
        const char* line;     // null: a stop
    } cases[] = {
        {"HUP", SIGHUP, "0", kHupLine},     {"HUP", SIGHUP, "10", kHupLine},
        {"HUP", SIGHUP, "50", kHupLine},    {"USR1", SIGUSR1, "0", kUsr1Line},
        {"HUP", SIGHUP, nullptr, kHupLine}, {"TERM", SIGTERM, "0", nullptr},
        {"TERM", SIGTERM, "10", nullptr},   {"TERM", SIGTERM, "50", nullptr},
        {"INT", SIGINT, "0", nullptr},      {"TERM", SIGTERM, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + (!c.delayMs ? " while the console takes no line"
                                              : std::string(c.delayMs) == "0"
                                                  ? " while the libraries' initialisers run"
                                                  : std::string(" ") + c.delayMs + " ms later"));
        AgentRoot agent(kEveryTickRounds);
        fs::create_directories(agent.root() / "state");
        std::optional<FullPipe> console;
        if (!c.delayMs)
            console.emplace();
        pid_t pid = 0;
        {
            SimulatedScene scene(agent, kScene, kTickScale);
            std::optional<EnvironmentScope> preload, signal, delay;
            if (c.delayMs) {
                preload.emplace("LD_PRELOAD",
                                std::string(HG_OXSIM_PRELOAD) + ":" + HG_START_SIGNAL_PRELOAD);
                signal.emplace("HG_START_SIGNAL", c.signal);
                delay.emplace("HG_START_SIGNAL_DELAY_MS", c.delayMs);
            }
            pid = StartProgram(agent.arguments(),
                               console ? fs::path(console->path()) : ErrorOutput(agent),
                               HG_USBSIM_DIR);
        }
        ASSERT_GT(pid, 0);
        if (console) {
            const bool logs = WaitFor([&] { return !ReadFile(agent.logFile()).empty(); },
                                      hg::testing::kHangLimit);
            EXPECT_TRUE(logs);
            ::kill(pid, c.number);
        }
        const fs::path lockFile = agent.dataFolder() / "fleetlinkd.pid";
        if (!c.line) {
            const int status = EndOf(pid);
            EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << ReadFile(ErrorOutput(agent));
            EXPECT_EQ(ReadFile(lockFile), "");
            continue;
        }
        // The signal is taken (no longer waits) and the agent reports; where its standard error
        // takes lines, it is told.
        const auto ranOn = [&] {
            if (console)
                return !Pending(pid, c.number) && !agent.server().requests().empty();
            return Count(ReadFile(ErrorOutput(agent)), c.line) > 0 &&
                   !agent.server().requests().empty();
        };
        int status = 0;
        bool ended = false;
        const bool reached = WaitFor(
            [&] {
                ended = ::waitpid(pid, &status, WNOHANG) == pid;
                return ended || ranOn();
            },
            hg::testing::kHangLimit);
        if (!ended)
            status = EndWith(pid, SIGTERM);
        const std::string errors = ReadFile(ErrorOutput(agent));
        EXPECT_FALSE(ended) << "ended by itself: " << status << "\n" << errors;
        EXPECT_TRUE(reached) << errors;
        EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << errors;
        if (!console) {
            EXPECT_EQ(Count(errors, c.line), 1) << errors;
        }
        EXPECT_EQ(ReadFile(lockFile), "");
    }
}

// SIGHUP every half millisecond, for seconds, while the agent writes its lines at trace level:
// the signal's line and the agent's reach the standard error each whole, none runs into
// another (a log rotation sends SIGHUP; a line cut by the signal's would read as neither).
TEST(FleetlinkdSignals, ASignalsLineNeverRunsIntoALineOfTheAgents) {
    const std::string kHupLine =
        "fleetlinkd: SIGHUP: the agent has nothing to reload (it reads its settings when it "
        "starts); it runs on.";
    const std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\t\[[A-Za-z]+\]\t.+)");
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    pid_t pid = 0;
    {
        SimulatedScene scene(agent, kScene, kTickScale);
        pid = Start(agent, HG_USBSIM_DIR, {"-LogLevel", "trace"});
    }
    ASSERT_GT(pid, 0);
    const bool running =
        WaitFor([&] { return !agent.server().requests().empty(); }, hg::testing::kHangLimit);
    EXPECT_TRUE(running);
    int sent = 0;
    for (; running && sent < 12000; ++sent) {
        if (::kill(pid, SIGHUP) != 0)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const int status = StopWith(pid, SIGTERM);
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    EXPECT_EQ(sent, 12000);

    int told = 0, agents = 0;
    std::istringstream lines(ReadFile(ErrorOutput(agent)));
    for (std::string line; std::getline(lines, line);) {
        if (line == kHupLine) {
            ++told;
        } else if (line.rfind("fleetlinkd: ", 0) != 0) {
            ++agents;
            EXPECT_TRUE(std::regex_match(line, prefix)) << line;
        }
        EXPECT_EQ(line.find("fleetlinkd: SIGHUP", 1), std::string::npos) << line;
    }
    // Many of the signals come while the last is pending and are one with it; each that is
    // taken is told unless a line of the agent's is being written.
    EXPECT_GT(told, 0);
    EXPECT_GT(agents, 0);
}

// Started without its standard descriptors (0 and 2 closed; 1 left open), the program has
// them open on /dev/null from its first instant, before any library opens a file that would
// take their numbers, standard error for reading: its console lines go nowhere else (not into
// the log file, not into a library's descriptor), each is counted in the log file's note at the
// end, and it runs and stops as ever.
TEST(FleetlinkdSignals, StartedWithoutItsStandardDescriptorsItOpensThemOnDevNull) {
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    pid_t pid = 0;
    {
        SimulatedScene scene(agent, kScene, kTickScale);
        pid = StartProgram(agent.arguments(), ErrorOutput(agent), HG_USBSIM_DIR, [] {
            ::close(STDIN_FILENO);
            ::close(STDERR_FILENO);
            return true;
        });
    }
    ASSERT_GT(pid, 0);
    const bool running =
        WaitFor([&] { return agent.server().requests().size() >= 2; }, hg::testing::kHangLimit);
    std::string standard[3];
    for (int fd = 0; fd < 3; ++fd) {
        std::error_code error;
        standard[fd] =
            fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
                .string();
    }
    // "flags:" in octal, the access mode its last digit.
    const std::string info = ReadFile("/proc/" + std::to_string(pid) + "/fdinfo/2");
    const size_t flags = info.find("flags:");
    const std::string mode =
        flags == std::string::npos ? "" : info.substr(info.find('\n', flags) - 1, 1);
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(running);
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    EXPECT_EQ(standard[0], "/dev/null");
    EXPECT_EQ(standard[1], "/dev/null");  // as the test starts every program
    EXPECT_EQ(standard[2], "/dev/null");
    EXPECT_EQ(mode, "0") << "standard error is not /dev/null for reading: " << info;
    // Each line once in the log file: the console's copy of a line went nowhere near it. The
    // note at the end counts every line before it.
    const std::string log = ReadFile(agent.logFile());
    std::istringstream lines(log);
    std::string previous, note;
    size_t before = 0;
    for (std::string line; std::getline(lines, line); previous = line) {
        EXPECT_NE(line, previous);
        if (line.find("\t<Log> ") != std::string::npos &&
            line.find(" console lines were ") != std::string::npos) {
            note = line;
            break;
        }
        ++before;
    }
    EXPECT_NE(note.find("\t<Log> " + std::to_string(before) +
                        " console lines were cut or left out: the console took no lines."),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadFile(ErrorOutput(agent)), "");
}

// ---- the command line ------------------------------------------------------------------------

// The usage line's part after the mistake.
const char kUsage[] =
    "Usage: fleetlinkd [--check] [-Setting value]... | --version | --help, with Setting one of "
    "ConnectionFile, ConfigFile, ProxyFile, LogFile, LogLevel, HttpsVerification, "
    "CertificateFile, AdjustmentDataPath, ConnectTimeout, ConnectTimeoutRetry, SendTimeout, "
    "ReceiveTimeout.\n";

// Every path under the folder.
std::set<fs::path> Paths(const fs::path& folder) {
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.insert(entry.path());
    return paths;
}

// A word after a command line of settings that is not a setting of the command line, or a
// value its setting cannot take: the program ends with 64 and one usage line that names the
// mistake, before it writes a file (no lock file, no log) or sends a request.
TEST(FleetlinkdCommandLine, AWordThatIsNotASettingEndsTheProgramWithTheUsageLine) {
    const char* const kSeconds = ": not a whole number of seconds from 1 to 2147483647";
    const char* const kNotASetting = " is not a setting of the command line";
    const auto Repeated = [](const std::string& piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const struct {
        std::vector<std::string> words;
        std::string mistake;
    } cases[] = {
        {{"--verbose"}, "--verbose is not a setting of the command line"},
        // The program's own options stand first (here the root's settings come before).
        {{"--version", "-x"}, "--version comes first, and only once"},
        {{"--check"}, "--check comes first, and only once"},
        {{"-x"}, "-x is not a setting of the command line"},
        {{"stray"}, "stray is not a setting of the command line"},
        {{"-"}, "- is not a setting of the command line"},
        {{"-LogLevel"}, "-LogLevel has no value"},
        {{"-LogLevl", "debug"}, "-LogLevl is not a setting of the command line"},
        {{"-loglevel", "debug"}, "-loglevel is not a setting of the command line"},
        {{"-DataEncryptionKey", "0123456789abcdef0123456789abcdef"},
         "-DataEncryptionKey is not a setting of the command line"},
        {{"-EnableSubMonitoring", "false"},
         "-EnableSubMonitoring is not a setting of the command line"},
        {{"-LogLevel", "debgu"},
         "-LogLevel debgu: not a level of the log (none, fatal, critical, error, warning, notice, "
         "information, debug or trace)"},
        {{"-HttpsVerification", "yes"}, "-HttpsVerification yes: neither true nor false"},
        {{"-ConnectTimeout", "abc"}, std::string("-ConnectTimeout abc") + kSeconds},
        {{"-ConnectTimeout", "0"}, std::string("-ConnectTimeout 0") + kSeconds},
        {{"-SendTimeout", "2147483648"}, std::string("-SendTimeout 2147483648") + kSeconds},
        // What detail_config.xml's values may not be either (one rule for both): a word with
        // blanks at its ends (a quoting mistake; a file's blanks around a value are its
        // layout), an empty word, a level by number.
        {{"-ConnectTimeout", " 7"}, std::string("-ConnectTimeout ' 7'") + kSeconds},
        {{"-ReceiveTimeout", "7\n"}, std::string("-ReceiveTimeout $'7\\n'") + kSeconds},
        {{"-ConnectTimeoutRetry", ""}, std::string("-ConnectTimeoutRetry ''") + kSeconds},
        {{"-LogFile", ""}, "-LogFile '': not a path (an empty word)"},
        {{"-CertificateFile", " /c/ca.pem"},
         "-CertificateFile ' /c/ca.pem': not a path (blanks at its ends)"},
        {{"-LogLevel", "7"},
         "-LogLevel 7: not a level of the log (none, fatal, critical, error, warning, notice, "
         "information, debug or trace)"},
        {{"-HttpsVerification", "true "}, "-HttpsVerification 'true ': neither true nor false"},
        // Control characters of a word are shown escaped, never written to the terminal.
        {{"-Log\nFile", "x"}, "$'-Log\\nFile' is not a setting of the command line"},
        {{"\x1b[2J\x1b[31m", "x"}, "$'\\x1b[2J\\x1b[31m' is not a setting of the command line"},
        {{"-AdjustmentDataPath", "/a\x1b]0;t\x07\t"},
         "-AdjustmentDataPath $'/a\\x1b]0;t\\x07\\t': not a path (blanks at its ends)"},
        // So are a C1 control (U+0080 to U+009F: NEL, CSI) and the line and paragraph
        // separators, each by its bytes; the characters beside them (U+00A0, U+2027) are text.
        {{"-Log\xc2\x85path", "x"}, "$'-Log\\xc2\\x85path' is not a setting of the command line"},
        {{"-\xc2\x80|\xc2\x9b[2J"},
         "$'-\\xc2\\x80|\\xc2\\x9b[2J' is not a setting of the command line"},
        {{"-\xc2\x9f\xc2\xa0"}, "$'-\\xc2\\x9f\xc2\xa0' is not a setting of the command line"},
        {{"-\xe2\x80\xa8|\xe2\x80\xa9|\xe2\x80\xa7"},
         "$'-\\xe2\\x80\\xa8|\\xe2\\x80\\xa9|\xe2\x80\xa7' is not a setting of the command line"},
        // And the bidirectional controls, which would show the rest of the line reordered.
        {{"-Log\xe2\x80\xae"
          "eliF",
          "x"},
         "$'-Log\\xe2\\x80\\xaeeliF' is not a setting of the command line"},
        {{"-\xe2\x81\xa6x\xe2\x81\xa9|\xe2\x80\xaf"},
         "$'-\\xe2\\x81\\xa6x\\xe2\\x81\\xa9|\xe2\x80\xaf' is not a setting of the command line"},
        // A path longer than any the system takes.
        {{"-LogFile", "/" + std::string(4095, 'a')},
         "-LogFile /" + std::string(159, 'a') + "..." + std::string(24, 'a') +
             " (4096 bytes in all): not a path (longer than 4095 bytes)"},
        // A word of up to 200 bytes is shown whole; a longer one by its first 160 and last 24
        // bytes, no character cut in two, and its length.
        {{"-" + std::string(199, 'a')}, "-" + std::string(199, 'a') + kNotASetting},
        {{"-" + std::string(200, 'a')},
         "-" + std::string(159, 'a') + "..." + std::string(24, 'a') + " (201 bytes in all)" +
             kNotASetting},
        {{"-" + std::string(99999, 'a') + "z"},
         "-" + std::string(159, 'a') + "..." + std::string(23, 'a') + "z (100001 bytes in all)" +
             kNotASetting},
        {{"-" + Repeated("\xc3\xa9", 150)},
         "-" + Repeated("\xc3\xa9", 79) + "..." + Repeated("\xc3\xa9", 12) + " (301 bytes in all)" +
             kNotASetting},
        {{"-ConnectTimeout", std::string(300, '9') + "\n"},
         "-ConnectTimeout " + std::string(160, '9') + "...$'" + std::string(23, '9') +
             "\\n' (301 bytes in all)" + kSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        AgentRoot agent(kEveryTickRounds);
        fs::create_directories(agent.root() / "state");
        std::set<fs::path> before = Paths(agent.root());
        before.insert(ErrorOutput(agent));
        const pid_t pid = Start(agent, HG_USBSIM_DIR, c.words);
        ASSERT_GT(pid, 0);
        const int status = EndOf(pid);
        EXPECT_TRUE(ExitedWith(status, EX_USAGE)) << status;
        EXPECT_EQ(ReadFile(ErrorOutput(agent)), "fleetlinkd: " + c.mistake + ". " + kUsage);
        EXPECT_EQ(Paths(agent.root()), before);
        EXPECT_TRUE(agent.server().requests().empty());
    }
}

// The values at the edges of what the command line takes start the agent: it writes its start
// line, and SIGTERM ends it with 0.
TEST(FleetlinkdCommandLine, ValuesAtTheEdgesOfTheirRangeAreTaken) {
    const std::vector<std::string> cases[] = {
        {"-ConnectTimeout", "1"},
        {"-SendTimeout", "2147483647"},
        {"-LogLevel", "DEBUG"},
        {"-HttpsVerification", "TRUE"},
        {"-CertificateFile", "-not-an-option.pem"},
    };
    std::vector<std::unique_ptr<AgentRoot>> agents;
    SideBySideRuns::Run(
        std::size(cases), hg::testing::kHangLimit,
        [&](size_t i) {
            agents.push_back(std::make_unique<AgentRoot>(kEveryTickRounds));
            AgentRoot& agent = *agents.back();
            fs::create_directories(agent.root() / "state");
            const SimulatedScene scene(agent, kScene, kTickScale);
            SideBySideRuns::Started started;
            started.pid = Start(agent, HG_USBSIM_DIR, cases[i]);
            started.reached = [&agent] {
                return Count(ReadFile(agent.logFile()), "<Application> Start HGFleetlink v") > 0;
            };
            return started;
        },
        [&](size_t i, bool reached, int status) {
            SCOPED_TRACE(::testing::PrintToString(cases[i]));
            const std::string errors = ReadFile(ErrorOutput(*agents[i]));
            EXPECT_TRUE(reached) << errors;
            EXPECT_TRUE(ExitedWith(status, 0)) << status;
            EXPECT_EQ(Count(errors, "Usage:"), 0) << errors;
        });
}

// The program's own name is never a setting, for the program nor for the agent it starts:
// started under the name "-LogFile", with the ConnectionFile given after it, the agent uses the
// Connection.xml given (it registers with the server that file names) and writes no file named
// after the next word in its working folder.
TEST(FleetlinkdCommandLine, TheProgramsNameIsNeverASetting) {
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    const fs::path given = agent.root() / "given" / "Connection.xml";
    fs::create_directories(given.parent_path());
    fs::rename(agent.connectionFile(), given);
    const fs::path folder = agent.root() / "cwd";
    fs::create_directories(folder);
    const std::vector<std::string> words = {"-LogFile",
                                            "-ConnectionFile",
                                            given.string(),
                                            "-ConfigFile",
                                            agent.configFile(),
                                            "-CertificateFile",
                                            agent.server().caFile(),
                                            "-LogLevel",
                                            "debug"};
    const pid_t pid = StartProgram(words, ErrorOutput(agent), HG_USBSIM_DIR,
                                   [&folder] { return ::chdir(folder.c_str()) == 0; });
    ASSERT_GT(pid, 0);
    const bool registered =
        WaitFor([&agent] { return !agent.server().requests().empty(); }, hg::testing::kHangLimit);
    const int status = EndWith(pid, SIGTERM);
    EXPECT_TRUE(registered) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    ASSERT_FALSE(agent.server().requests().empty());
    EXPECT_EQ(agent.server().requests()[0].command, "RegisterPC");
    EXPECT_EQ(Paths(folder), std::set<fs::path>{});
    EXPECT_FALSE(fs::exists(agent.connectionFile()));
    EXPECT_EQ(Count(ReadFile(ErrorOutput(agent)), "Usage:"), 0);
}

// The program takes exactly the settings that the agent reads from a command line: a name the
// program refuses is one the agent would pass over, and the other way round.
TEST(FleetlinkdCommandLine, TakesTheSettingsTheAgentReadsFromACommandLine) {
    const char* const names[] = {
        "Version",
        "ConnectionFile",
        "ConfigFile",
        "ProxyFile",
        "LogFile",
        "LogLevel",
        "Application",
        "ApplicationVersion",
        "PollingInterval",
        "ColorModeCheckInterval",
        "ProfileCheckInterval",
        "SignalCheckInterval",
        "EnableSubMonitoring",
        "ProfileDirectory",
        "EnableProfileCreation",
        "RunWithoutConnectionFile",
        "EnableMonitorManagement",
        "HttpsVerification",
        "CertificateFile",
        "AdjustmentDataPath",
        "ConnectTimeout",
        "ConnectTimeoutRetry",
        "SendTimeout",
        "ReceiveTimeout",
        "DataEncryptionKey",
        "loglevel",
        "Bogus",
    };
    const fs::path folder = hg::testing::MakeTemporaryFolder("names-");
    const fs::path log = folder / "agent.log";
    hg::fleetlink::SetupLogger(log.string(), false, false);
    hg::fleetlink::config::DetailConfig& settings = *hg::fleetlink::config::DetailConfig::Inst();
    for (const char* name : names) {
        settings.reset();
        settings.loadFromArguments({"fleetlinkd", std::string("-") + name, "debug"});
    }
    hg::fleetlink::ReleaseLogger();
    const std::string lines = ReadFile(log);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string option = std::string("-") + name;
        const bool agentPassesOver =
            Count(lines, "The option " + option + " of the command line is not a setting") > 0;
        const bool programRefuses =
            fleetlinkd::CommandLineMistake({"fleetlinkd", option, "debug"}) ==
            option + " is not a setting of the command line";
        EXPECT_EQ(programRefuses, agentPassesOver);
    }
    fs::remove_all(folder);
}

// ---- an agent of another user ----------------------------------------------------------------

// On a host where no agent has been set up yet (no /var/opt/QORA), an agent started by another
// user (uid 65534), who may not make the data folder, ends at once with 1 and one line that
// names the folder it could not make; it makes nothing and sends nothing. Root's agent makes
// the data folder there and runs; where even root cannot make it (no /var at all), its line
// says so without blaming the user.
TEST(FleetlinkdOtherUser, BeforeTheDataFolderExistsAnAgentOfAnotherUserEndsWithOne) {
    const std::string whyNoOtherUser = WhyNoOtherUser();
    const struct {
        const char* name;
        bool otherUser;
        bool withoutVar;   // the system root holds no var folder
        const char* line;  // the standard error's; "": the agent runs. @: the data folder,
                           // %: the folder it could not make
    } cases[] = {
        {"uid 65534", true, false,
         "fleetlinkd: the data folder @ does not exist and this user cannot make it (%: "
         "Permission denied); this one ends.\n"},
        {"root", false, false, ""},
        {"root without /var", false, true,
         "fleetlinkd: the data folder @ does not exist and cannot be made (%: No such file or "
         "directory); this one ends.\n"},
    };
    size_t leftOut = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.otherUser && !whyNoOtherUser.empty()) || (!c.otherUser && ::geteuid() != 0)) {
            ++leftOut;
            continue;
        }
        AgentRoot agent(kEveryTickRounds);
        fs::create_directories(agent.root() / "state");
        fs::remove_all(agent.root() / (c.withoutVar ? "var" : "var/opt/QORA"));
        for (const fs::path& folder :
             {agent.root(), agent.root() / "var", agent.root() / "var/opt"})
            ::chmod(folder.c_str(), 0755);
        pid_t pid = 0;
        {
            const SimulatedScene scene(agent, kScene, kTickScale);
            pid = StartProgram(agent.arguments(), ErrorOutput(agent), HG_USBSIM_DIR,
                               c.otherUser ? &BecomeOtherUser : nullptr);
        }
        ASSERT_GT(pid, 0);
        if (*c.line) {
            const int status = EndOf(pid);
            EXPECT_TRUE(ExitedWith(status, 1)) << status;
            std::string line = c.line;
            line.replace(line.find('@'), 1, agent.dataFolder().string());
            line.replace(line.find('%'), 1,
                         (agent.root() / (c.withoutVar ? "var/opt" : "var/opt/QORA")).string());
            EXPECT_EQ(ReadFile(ErrorOutput(agent)), line);
            EXPECT_FALSE(fs::exists(agent.root() / "var/opt/QORA"));
            EXPECT_FALSE(fs::exists(agent.logFile()));
            EXPECT_TRUE(agent.server().requests().empty());
            continue;
        }
        const bool started = WaitFor(
            [&] { return Count(ReadFile(agent.logFile()), "<Application> Start HGFleetlink") > 0; },
            hg::testing::kHangLimit);
        const int status = EndWith(pid, SIGTERM);
        EXPECT_TRUE(started) << ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(ExitedWith(status, 0)) << status;
        EXPECT_TRUE(fs::is_regular_file(agent.dataFolder() / "fleetlinkd.pid"));
    }
    if (leftOut > 0)
        GTEST_SKIP() << leftOut << " cases need root, or a user to switch to: " << whyNoOtherUser;
}

}  // namespace
}  // namespace agent_test
