// What an administrator reads when the agent cannot work: the real fleetlinkd, given a broken
// configuration file or a server it cannot reach or must not trust, writes exactly one error
// line for the failure, and that line names the file or the server's URL and the cause (a
// server that refuses the registration: that refusal).
#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

#include <Poco/String.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace agent_test {
namespace {

using protocol_test::ClosedPort;

// A port of 127.0.0.1 that takes no further connection, as a host that drops packets: its
// listening socket's queue is full and never emptied, so the kernel drops new connection
// requests and a client's connect times out.
class UnansweredPort {
public:
    UnansweredPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), size);
        }
    }
    ~UnansweredPort() {
        for (const int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[3] = {-1, -1, -1};
    int port_ = 0;
};

std::string ConnectionTo(const std::string& url) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Connection Version=\"1\">\n"
           "    <URL>" +
           url + "</URL>\n    <ConnectionCode>site-code</ConnectionCode>\n</Connection>\n";
}

// The error lines until the agent was told to stop (the stop aborts an exchange under way), or
// of the whole run, the stop included.
std::vector<std::string> ErrorLines(const std::string& log, bool withTheStop = false) {
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!withTheStop && line.find("<Application> Run exit process.") != std::string::npos)
            break;
        if (line.find("\t[Error]\t") != std::string::npos)
            errors.push_back(line);
    }
    return errors;
}

enum class Broken { Nothing, ConnectionFile, SettingsFile, CertificateFile };

struct Case {
    const char* name;
    std::string tlsCert;  // what the stand-in server presents
    Broken broken;        // the file given the content below
    // The content of the broken file: a text, "missing" (no file) or "folder" (a folder in its
    // place, which no one can read as a file); for Broken::Nothing the URL of Connection.xml,
    // "server" for the stand-in server's. The broken certificate file is the one the agent is
    // given for the stand-in server.
    std::string content;
    std::string cause;        // in the error line, after the file or URL
    std::string until;        // the log line after which the agent is stopped
    std::string script = "";  // the stand-in server's answers
    // The connect time-out of each try, in seconds: an hour, longer than any run, where the
    // failure under test is not a time-out; a second against the peer that never answers.
    const char* connectTimeout = "3600";
};

const char kStopped[] = "<Application> The agent has stopped polling";
const char kRegistered[] = "<RegisterPC> Session succeed.";
const char kCut[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Connection Version=\"1\">\n"
    "    <URL>https://fleet.example.com/</URL>\n    <Connecti";

// One run of the agent: started, left until `reached` holds (or `limit` passes), then stopped
// with SIGTERM. What the run reached, how it ended and what it wrote.
struct StoppedRun {
    bool reached = false;
    int status = -1;
    std::string log;
    std::string errorOutput;
    std::string report() const { return log + errorOutput; }
};

// What a run that has ended reached, how it ended and what it wrote.
StoppedRun Ended(const AgentRoot& agent, bool reached, int status) {
    StoppedRun run;
    run.reached = reached;
    run.status = status;
    run.log = ReadFile(agent.logFile());
    run.errorOutput = ReadFile(ErrorOutput(agent));
    return run;
}

StoppedRun RunUntil(const AgentRoot& agent, const std::function<bool()>& reached,
                    std::chrono::seconds limit, const std::string& libraryFolder = "",
                    const std::vector<std::string>& extra = {}) {
    const pid_t pid = Start(agent, libraryFolder, extra);
    if (pid <= 0)
        return Ended(agent, false, -1);
    const bool got = WaitFor(reached, limit);
    return Ended(agent, got, StopWith(pid, SIGTERM));
}

// Whether the agent's log holds `text` yet.
std::function<bool()> Logged(const AgentRoot& agent, const std::string& text) {
    return [&agent, text] { return ReadFile(agent.logFile()).find(text) != std::string::npos; };
}

bool EndedWell(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string Repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(FleetlinkdFailureLines, EachFailureGivesOneErrorLineWithItsFileOrUrlAndCause) {
    UnansweredPort unanswered;
    const std::string refused = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    const std::string dropped = "https://127.0.0.1:" + std::to_string(unanswered.port()) + "/";
    const Case cases[] = {
        {"Connection.xml missing", "good", Broken::ConnectionFile, "missing",
         "File not found: ", kStopped},
        {"Connection.xml empty", "good", Broken::ConnectionFile, "",
         "Cannot parse xml string. @ is empty.", kStopped},
        {"Connection.xml cut", "good", Broken::ConnectionFile, kCut,
         "Cannot parse xml string. @ is not a well-formed XML document: ", kStopped},
        {"Connection.xml not readable", "good", Broken::ConnectionFile, "folder",
         "@: not a regular file", kStopped},
        {"Connection.xml a symbolic link", "good", Broken::ConnectionFile, "link",
         "File access error: @: a symbolic link. The agent needs this file", kStopped},
        {"URL empty", "good", Broken::ConnectionFile, ConnectionTo(""),
         "URL tag is not found. @ must hold a URL element", kStopped},
        {"detail_config.xml cut", "good", Broken::SettingsFile, "<DetailConfig><LogLevel>",
         "Cannot parse xml string. @ is not a well-formed XML document: ", kRegistered},
        {"detail_config.xml not readable", "good", Broken::SettingsFile, "folder",
         "@: not a regular file. Every setting keeps its default.", kRegistered},
        {"host not found", "good", Broken::Nothing, "https://fleet.invalid/fleetlink",
         "Server https://fleet.invalid/fleetlink: host not found.", "host not found."},
        {"port refused", "good", Broken::Nothing, refused,
         "Server " + refused + ": connection refused.", "connection refused."},
        {"host unreachable", "good", Broken::Nothing, dropped, "Server " + dropped + ": timed out.",
         "timed out.", "", "1"},
        {"certificate expired", "expired", Broken::Nothing, "server",
         "Server @: certificate expired (certificate has expired: ", "certificate expired"},
        {"unknown authority", "untrusted", Broken::Nothing, "server",
         "Server @: certificate of an unknown authority (", "unknown authority"},
        {"wrong host", "wronghost", Broken::Nothing, "server",
         "Server @: certificate for another host name", "another host name"},
        {"registration refused", "good", Broken::Nothing, "server",
         "<RegisterPC> Failed to register PC. The server's message: \"Unknown site code\".",
         "<RegisterPC> Failed to execute command.",
         R"({"rules": [{"command": "RegisterPC", "result": 1, "message": "Unknown site code"}]})"},
        // The server's words as every line shows them: escaped (a line break cannot start a
        // forged line) and bounded at 1024 bytes, and the length of what was cut.
        {"registration refused in 1024 bytes", "good", Broken::Nothing, "server",
         "<RegisterPC> Failed to register PC. The server's message: \"" + Repeated("no\\n", 341) +
             "n\".",
         "<RegisterPC> Failed to execute command.",
         R"({"rules": [{"command": "RegisterPC", "result": 1,
             "message_fill": {"item": "no\n", "bytes": 1024}}]})"},
        {"registration refused in 1025 bytes", "good", Broken::Nothing, "server",
         "<RegisterPC> Failed to register PC. The server's message: \"" + Repeated("no\\n", 341) +
             "n ... (1025 bytes)\".",
         "<RegisterPC> Failed to execute command.",
         R"({"rules": [{"command": "RegisterPC", "result": 1,
             "message_fill": {"item": "no\n", "bytes": 1025}}]})"},
        {"not at this path", "good", Broken::Nothing, "server",
         "<ClientSession> HTTP response status is 404. Server @.", "status is 404.",
         R"({"rules": [{"command": "RegisterPC", "status": 404}]})"},
        {"certificate file missing", "good", Broken::CertificateFile, "missing",
         "<ClientSession> The CertificateFile @ cannot be used: not found. Server https://",
         "not found."},
        {"certificate file without a certificate", "good", Broken::CertificateFile,
         "no certificate here\n",
         "<ClientSession> The CertificateFile @ cannot be used: not a certificate. Server https://",
         "not a certificate."},
    };
    // The cases run side by side, each with its own root, server and scene.
    constexpr size_t kCases = sizeof cases / sizeof cases[0];
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    std::vector<std::string> causes(kCases);
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        hg::testing::FakeServerOptions options;
        options.tlsCert = c.tlsCert;
        options.script = c.script;
        agents[i] = std::make_unique<AgentRoot>(options, "network");
        AgentRoot& agent = *agents[i];
        std::filesystem::create_directories(agent.root() / "state");
        const std::filesystem::path settingsFile = agent.dataFolder() / "detail_config.xml";
        std::filesystem::path broken;
        std::string where;  // what the line names: the file or the URL
        if (c.broken == Broken::Nothing) {
            where = c.content == "server" ? agent.server().url() : c.content;
            std::ofstream(agent.connectionFile(), std::ios::trunc) << ConnectionTo(where);
        } else {
            broken = c.broken == Broken::ConnectionFile
                         ? std::filesystem::path(agent.connectionFile())
                     : c.broken == Broken::CertificateFile
                         ? std::filesystem::path(agent.server().caFile())
                         : settingsFile;
            where = broken.string();
            std::filesystem::remove(broken);
            if (c.content == "folder") {
                std::filesystem::create_directory(broken);
            } else if (c.content == "link") {
                // To a Connection.xml of the agent's user that the agent would take at the link's
                // name.
                const std::filesystem::path file = agent.root() / "Connection.xml";
                std::ofstream(file) << ConnectionTo(agent.server().url());
                ::chmod(file.c_str(), 0600);
                std::filesystem::create_symlink(file, broken);
            } else if (c.content != "missing") {
                std::ofstream(broken) << c.content;
            }
        }
        std::string& cause = causes[i];
        cause = c.cause;
        if (cause.find('@') != std::string::npos)
            cause.replace(cause.find('@'), 1, where);
        else if (c.broken != Broken::Nothing)
            cause += where;
        // The ticks pass fast. Only the time-out under test can fire: a TLS handshake that a
        // loaded machine makes slowly still ends with the failure under test.
        SimulatedScene scene(agent, R"({"monitors": []})", "0.1");
        return SideBySideRuns::Started{
            Start(agent, "",
                  {"-ConnectTimeout", c.connectTimeout, "-ConnectTimeoutRetry", c.connectTimeout}),
            Logged(agent, c.until)};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const AgentRoot& agent = *agents[i];
        const StoppedRun run = Ended(agent, reached, status);
        agents[i].reset();
        ASSERT_TRUE(run.reached) << run.report();
        EXPECT_TRUE(EndedWell(run.status)) << run.status;
        const std::vector<std::string> errors = ErrorLines(run.log);
        ASSERT_EQ(1u, errors.size()) << run.log;
        EXPECT_THAT(errors[0], ::testing::HasSubstr(causes[i]));
        // The cause, where the line ends with it, is said once, in whatever case.
        const std::string line = Poco::toLower(errors[0]), said = Poco::toLower(c.until);
        if (line.find(said) != std::string::npos) {
            EXPECT_EQ(1u, Count(line, said)) << errors[0];
        }
    };
    SideBySideRuns::Run(kCases, hg::testing::kHangLimit, start, check);
}

// The server URL's scheme decides how the agent talks to its server: https (in any case) over
// TLS; http in clear, with one warning per start that the codes go unencrypted; any other
// scheme, a typing error among them, is an error of Connection.xml (one line naming the file
// and the URL): the agent sends nothing and waits, as without a server to talk to.
TEST(FleetlinkdServerUrl, TheSchemeGivesTlsPlainOrNothing) {
    const struct Case {
        const char* name;
        bool plainServer;
        const char* scheme;  // of the URL to the stand-in server
        const char* until;
        const char* level;  // of the one line about the URL, "" for none
        std::string line;   // @: the URL, %: Connection.xml
    } cases[] = {
        {"a typing error before a plain server", true, "htps", kStopped, "Error",
         "<Connection> The server URL @ in % has the scheme \"htps\""},
        {"ftp before a TLS server", false, "ftp", kStopped, "Error",
         "<Connection> The server URL @ in % has the scheme \"ftp\""},
        {"upper case before a TLS server", false, "HTTPS", kRegistered, "", ""},
        {"http before a plain server", true, "http", kRegistered, "Warning",
         "<Connection> The server URL @ in % is plain http: the connection code and the PC code "
         "go to the server unencrypted."},
    };
    constexpr size_t kCases = sizeof cases / sizeof cases[0];
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    std::vector<std::string> urls(kCases);
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        hg::testing::FakeServerOptions options;
        options.plain = c.plainServer;
        agents[i] = std::make_unique<AgentRoot>(options, "network");
        AgentRoot& agent = *agents[i];
        std::filesystem::create_directories(agent.root() / "state");
        urls[i] =
            std::string(c.scheme) + "://127.0.0.1:" + std::to_string(agent.server().port()) + "/";
        std::ofstream(agent.connectionFile(), std::ios::trunc) << ConnectionTo(urls[i]);
        SimulatedScene scene(agent, R"({"monitors": []})", "0.1");
        return SideBySideRuns::Started{Start(agent), Logged(agent, c.until)};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        AgentRoot& agent = *agents[i];
        const StoppedRun run = Ended(agent, reached, status);
        ASSERT_TRUE(run.reached) << run.report();
        EXPECT_TRUE(EndedWell(run.status)) << run.status;
        const bool refused = std::string(c.level) == "Error";
        EXPECT_EQ(refused, agent.server().requests().empty());
        std::vector<std::string> lines;
        std::istringstream all(run.log);
        for (std::string line; std::getline(all, line);) {
            if (line.find("\t<Connection> ") != std::string::npos ||
                line.find("\t[Error]\t") != std::string::npos)
                lines.push_back(line);
        }
        if (!*c.level) {
            EXPECT_EQ(std::vector<std::string>{}, lines) << run.log;
            return;
        }
        std::string expected = c.line;
        expected.replace(expected.find('@'), 1, Poco::toLower(urls[i]));
        expected.replace(expected.find('%'), 1, agent.connectionFile());
        ASSERT_EQ(1u, lines.size()) << run.log;
        EXPECT_THAT(lines[0],
                    ::testing::HasSubstr(std::string("\t[") + c.level + "]\t" + expected));
    };
    SideBySideRuns::Run(kCases, hg::testing::kHangLimit, start, check);
}

// The bytes of a text in UTF-16 (little-endian, behind its byte-order mark 0xFF 0xFE), in
// hexadecimal for the stand-in server's "body_hex".
std::string Utf16Hex(const std::string& ascii) {
    std::string hex = "fffe";
    char pair[8];
    for (const char c : ascii) {
        std::snprintf(pair, sizeof pair, "%02x00", static_cast<unsigned char>(c));
        hex += pair;
    }
    return hex;
}

// A byte that is part of no UTF-8 character in a line silences nothing: the line is written with
// the byte as \xNN, and so is every later line of the run, those of the thread that wrote it and
// the exit lines among them. The bytes come from the server (a reply in UTF-16, which begins
// with 0xFF 0xFE, at the second report round; the round after it succeeds) and from
// Connection.xml (a URL that holds 0xFF, refused and shown as "...", since its scheme is not
// plain: the agent stops polling and waits idle).
TEST(FleetlinkdFailureLines, ABytePartOfNoCharacterSilencesNoLine) {
    const char kSucceeded[] = "<PCInfo> Session succeed.";
    const char kIdle[] = "<Application> The agent has stopped polling and waits idle";
    const struct Case {
        const char* name;
        std::string script;     // the stand-in server's
        std::string scheme;     // of Connection.xml's URL to the stand-in server
        const char* shown;      // the scheme as the log shows it
        std::string line;       // in the one error line; @: the URL, %: Connection.xml
        const char* after;      // a line that follows it on the same thread
        const char* exitLines;  // "|" between them (none once the loop ended by itself and
                                // let the log go)
    } cases[] = {
        {"a reply in UTF-16",
         R"({"rules": [
             {"command": "ClientReport", "type": "PCInfo", "times": 1, "polling_interval": 1},
             {"command": "ClientReport", "type": "PCInfo", "times": 1, "body_hex": ")" +
             Utf16Hex("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Reply/>") + R"("},
             {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})",
         "https", "https",
         "The reply is not an answer of the management server's protocol but a text that is not "
         "XML (\"\\xFF\\xFE<\\x00?\\x00x\\x00m\\x00l\\x00 \\x00v\\x00",
         kSucceeded, "<Application> Run exit process.|<Application> Exit."},
        {"a URL that holds 0xFF", R"({"rules": []})", "http\xFF", "",
         "<Connection> The server URL ... in % has a scheme other than https and http: ", kIdle,
         ""},
    };
    constexpr size_t kCases = std::size(cases);
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    std::vector<std::string> urls(kCases);
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        agents[i] = std::make_unique<AgentRoot>(c.script);
        AgentRoot& agent = *agents[i];
        std::filesystem::create_directories(agent.root() / "state");
        urls[i] = c.scheme + "://127.0.0.1:" + std::to_string(agent.server().port()) + "/";
        std::ofstream(agent.connectionFile(), std::ios::trunc) << ConnectionTo(urls[i]);
        SimulatedScene scene(agent, R"({"monitors": []})", "0.1");
        // Until the line that follows the error line on its thread.
        const std::string after = c.after;
        return SideBySideRuns::Started{Start(agent), [&agent, after] {
                                           const std::string log = ReadFile(agent.logFile());
                                           const size_t error = log.find("\t[Error]\t");
                                           return error != std::string::npos &&
                                                  log.find(after, error) != std::string::npos;
                                       }};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const AgentRoot& agent = *agents[i];
        const StoppedRun run = Ended(agent, reached, status);
        ASSERT_TRUE(run.reached) << run.report();
        EXPECT_TRUE(EndedWell(run.status)) << run.status;
        std::string line = c.line;
        if (const size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, c.shown + urls[i].substr(c.scheme.size()));
        if (const size_t at = line.find('%'); at != std::string::npos)
            line.replace(at, 1, agent.connectionFile());
        const std::vector<std::string> errors = ErrorLines(run.log, true);
        ASSERT_EQ(1u, errors.size()) << run.log;
        EXPECT_THAT(errors[0], ::testing::HasSubstr(line));
        size_t at = run.log.find(errors[0]);
        for (const std::string& later : {std::string(c.after), std::string(c.exitLines)}) {
            std::istringstream each(later);
            for (std::string text; std::getline(each, text, '|');) {
                const size_t found = run.log.find(text, at);
                EXPECT_NE(found, std::string::npos) << text << "\n" << run.log;
                at = found == std::string::npos ? at : found;
            }
        }
        // Bytes that no UTF-8 text holds.
        EXPECT_EQ(run.log.find_first_of("\xC0\xC1\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"),
                  std::string::npos);
        agents[i].reset();
    };
    SideBySideRuns::Run(kCases, hg::testing::kHangLimit, start, check);
}

// The run reached the failure and ended with 0; its one error line holds `line`, and no monitor
// was reported to the server.
void ExpectOneErrorLineAndNoMonitorReport(AgentRoot& agent, const StoppedRun& run,
                                          const std::string& line) {
    ASSERT_TRUE(run.reached) << run.report();
    EXPECT_TRUE(EndedWell(run.status)) << run.status;
    const std::vector<std::string> errors = ErrorLines(run.log, true);
    ASSERT_EQ(1u, errors.size()) << run.log;
    EXPECT_THAT(errors[0], ::testing::HasSubstr(line));
    for (const auto& r : agent.server().requests())
        EXPECT_TRUE(r.serial.empty()) << r.type;
}

// A stop that cuts an exchange short is what the agent asked for: the run, stop included,
// writes no error line, and the cut exchange is told once, at information level, as the
// agent's own doing.
TEST(FleetlinkdFailureLines, AStopDuringAnExchangeIsNoError) {
    AgentRoot agent(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "delay": 20}]})");
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene scene(agent, R"({"monitors": []})", "0.1");
    // Stopped once the server has the whole request and holds its answer back: the agent
    // waits for it.
    const StoppedRun run = RunUntil(agent,
                                    [&] {
                                        for (const auto& r : agent.server().requests())
                                            if (r.type == "PCInfo")
                                                return true;
                                        return false;
                                    },
                                    hg::testing::kHangLimit, "", {"-ReceiveTimeout", "30"});
    const std::string& log = run.log;
    ASSERT_TRUE(run.reached) << run.report();
    EXPECT_TRUE(EndedWell(run.status)) << run.status;
    EXPECT_EQ(std::vector<std::string>{}, ErrorLines(log, true)) << log;
    EXPECT_EQ(1u, Count(log, "<ClientSession> Aborted client session.")) << log;
    EXPECT_EQ(1u, Count(log, "The agent aborted the exchange itself. Server " +
                                 agent.server().url() + "."))
        << log;
    // How the cut connection ended is the abort's doing: not blamed on the server.
    EXPECT_EQ(0u, Count(log, "closed the connection")) << log;
}

// A PC-information reply that does not say the PC was accepted (a Result other than 0, or
// none) fails the round with one error line; no monitor is reported.
TEST(FleetlinkdFailureLines, APCInfoReplyWithoutSuccessFailsTheRoundWithOneLine) {
    struct Reply {
        const char* name;
        const char* rule;
    } const replies[] = {
        {"result 1", R"({"command": "ClientReport", "type": "PCInfo", "result": 1})"},
        {"no result", R"({"command": "ClientReport", "type": "PCInfo", "omit": ["Result"]})"},
    };
    for (const Reply& reply : replies) {
        SCOPED_TRACE(reply.name);
        AgentRoot agent(std::string(R"({"rules": [)") + reply.rule + "]}");
        std::filesystem::create_directories(agent.root() / "state");
        SimulatedScene scene(agent, R"({"monitors": [{"model": "agent-report-g5plus"}]})", "0.1");
        const StoppedRun run = RunUntil(agent, Logged(agent, "PCInfo Session failed."),
                                        hg::testing::kHangLimit, HG_USBSIM_DIR);
        ExpectOneErrorLineAndNoMonitorReport(agent, run, "<PCInfoTask> Failed to execute command.");
        EXPECT_EQ(0u, Count(run.log, "<PCInfo> Session succeed.")) << run.log;
    }
}

// A monitor whose values cannot be read is not reported, and that failure is one error line
// that names the monitor.
TEST(FleetlinkdFailureLines, AMonitorThatCannotBeReadGivesOneErrorLine) {
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene::WriteModel(agent, "usage-unreadable", R"({"extends": "agent-report-g5plus",
        "inject": [{"code": "0xff000047", "result": "transfer-failure", "times": -1}]})");
    SimulatedScene scene(agent, R"({"monitors": [{"model": "usage-unreadable"}]})", "0.1");
    const StoppedRun run = RunUntil(agent, Logged(agent, "ZX210(AG5P0001) Session failed."),
                                    hg::testing::kHangLimit, HG_USBSIM_DIR);
    ExpectOneErrorLineAndNoMonitorReport(agent, run, "ZX210(AG5P0001)");
}

}  // namespace
}  // namespace agent_test
