// No text from outside shapes a line of the agent's log: the real fleetlinkd with a simulated
// monitor whose names hold line feeds and terminal codes, the stand-in server answering bytes no
// HTTP server sends and words with Unicode line ends, and settings files whose host names hold a
// line feed. Every line of the run begins with the agent's own prefix, none begins its text with
// what came from outside, none holds a control character as it is, and the agent runs on to its
// exit lines.
#include <regex>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"

namespace agent_test {
namespace {

// The agent's prefix of a line: its time stamp and level, each followed by a tab.
const std::regex kPrefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\t\[[A-Za-z]+\]\t)");

// A prefix as a forger writes it, so that the forged text would pass for a line of the agent's.
const char kForgedPrefix[] = "2024-01-01 00:00:00.000+0900\t[Error]\t";

// What the log shows of a text that holds a control character as it is, or null: a C0 control
// but tab (the line feed that ends each line is none of the text), DEL, a C1 control, U+2028,
// U+2029.
const char* RawControl(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return "a C0 control or DEL";
        const unsigned char next = i + 1 < line.size() ? line[i + 1] : 0;
        const unsigned char third = i + 2 < line.size() ? line[i + 2] : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F)
            return "a C1 control";
        if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9))
            return "a line or paragraph separator";
    }
    return nullptr;
}

const char kNoMonitors[] = R"({"monitors": []})";

// A monitor of the report model whose product name and serial number (eight characters) hold
// a line feed, the escape of a terminal's codes, and its bell.
const char kForgingMonitor[] = R"({"monitors": [{"model": "agent-report-g5plus",
    "serial": "A\nFORGED", "product": "ZX\u001b[2J\nFORGED\u0007"}]})";

struct Case {
    const char* name;
    std::string until;                      // a piece of the log after which the agent is stopped
    std::string script = kEveryTickRounds;  // the stand-in server's
    std::string scene = kNoMonitors;        // the simulated monitors
    std::vector<std::string> extra = {};    // options of the command line
    std::string url = "";                   // of Connection.xml; "" the stand-in server's
    std::string proxy = "";                 // Proxy.xml's text; "" none
    bool exits = true;  // the loop runs until the stop (else it ends by itself, refused)
};

// The stand-in server's answer to the first PC report: the head given (status line and
// headers), then a body.
std::string RawAnswer(const std::string& head) {
    std::string hex;
    char pair[4];
    for (const char c : head + "\r\n<Report/>") {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    return R"({"rules": [{"command": "ClientReport", "type": "PCInfo", "times": 1, "raw_hex": ")" +
           hex + R"("}, {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})";
}

TEST(FleetlinkdLogLines, NoOutsideTextShapesALine) {
    // ESC [ E moves a terminal's cursor to a new line, where the forged text follows.
    const std::string forged = std::string("\x1B[E") + kForgedPrefix + "FORGED";
    const Case cases[] = {
        {"a monitor's names, at debug level", "(A\\nFORGED)", kEveryTickRounds, kForgingMonitor},
        {"a monitor's names, at information level",
         "(A\\nFORGED)",
         kEveryTickRounds,
         kForgingMonitor,
         {"-LogLevel", "information"}},
        {"a Content-Length with terminal codes", "9\\x1B[E2024-01-01",
         RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 9" + forged + "\r\n")},
        {"a status code with terminal codes", "integer: \\x1B[E",
         RawAnswer("HTTP/1.1 \x1B[E OK\r\nContent-Length: 9\r\n")},
        {"a server's message with NEL, CSI and U+2028",
         "down\\u0085FORGED\\u009B2J\\u2028FORGED\\u2029FORGED",
         R"({"rules": [{"command": "ClientReport", "type": "PCInfo", "status": 503,
             "message": "down\u0085FORGED\u009b2J\u2028FORGED\u2029FORGED"}]})"},
        // Refused: only a plain host is reached, and none of it is shown.
        {"a host with a line feed in Connection.xml",
         "The server URL https://... in ",
         kEveryTickRounds,
         kNoMonitors,
         {},
         "https://fleet\nFORGED.invalid/",
         "",
         false},
        {"a host with a line feed in Proxy.xml",
         "is not a plain host name or address",
         kEveryTickRounds,
         kNoMonitors,
         {},
         "",
         "<Proxy><Host>proxy\n" + std::string(kForgedPrefix) +
             "FORGED.invalid</Host><Port>3128</Port></Proxy>"},
    };
    constexpr size_t kCases = std::size(cases);
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        agents[i] = std::make_unique<AgentRoot>(c.script);
        AgentRoot& agent = *agents[i];
        std::filesystem::create_directories(agent.root() / "state");
        // Written by hand: the library's writer refuses what the start refuses.
        if (!c.url.empty())
            std::ofstream(agent.connectionFile(), std::ios::trunc)
                << "<Connection><URL>" << c.url
                << "</URL><ConnectionCode>network</ConnectionCode></Connection>";
        if (!c.proxy.empty())
            std::ofstream(agent.dataFolder() / "Proxy.xml") << c.proxy;
        SimulatedScene scene(agent, c.scene, kTickScale);
        const std::string until = c.until;
        return SideBySideRuns::Started{
            Start(agent, HG_USBSIM_DIR, c.extra),
            [&agent, until] { return ReadFile(agent.logFile()).find(until) != std::string::npos; }};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string log = ReadFile(agents[i]->logFile());
        const std::string errors = ReadFile(ErrorOutput(*agents[i]));
        agents[i].reset();
        ASSERT_TRUE(reached) << log << errors;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The log file, and the console on the standard error, where the program's own lines
        // (before the log is open) begin with its name.
        for (const std::string* written : {&log, &errors}) {
            std::istringstream lines(*written);
            for (std::string line; std::getline(lines, line);) {
                std::smatch prefix;
                EXPECT_TRUE((written == &errors && line.rfind("fleetlinkd: ", 0) == 0) ||
                            std::regex_search(line, prefix, kPrefix,
                                              std::regex_constants::match_continuous))
                    << line;
                EXPECT_NE(line.compare(prefix.length(), 6, "FORGED"), 0) << line;
                const char* raw = RawControl(line);
                EXPECT_EQ(raw, nullptr) << raw << ": " << line;
            }
            if (c.exits) {
                EXPECT_THAT(*written, ::testing::HasSubstr("\t<Application> Run exit process.\n"));
                EXPECT_THAT(*written, ::testing::HasSubstr("\t<Application> Exit.\n"));
            }
        }
    };
    SideBySideRuns::Run(kCases, hg::testing::kHangLimit, start, check);
}

// A proxy's user and password written before its host in Proxy.xml, as http_proxy has them:
// the password is in no line of the log file or the console, however the host is written; the
// host is refused with one error line that shows no piece of it, no proxy is used, and the
// agent reaches its server without one.
TEST(FleetlinkdLogLines, AProxyPasswordBeforeItsHostIsInNoLine) {
    const struct {
        const char* name;
        const char* host;
    } cases[] = {
        {"user and password", "ops:Pw5ecret@127.0.0.1"},
        {"as a URL", "http://ops:Pw5ecret@127.0.0.1"},
        {"the mark percent-encoded", "ops:Pw5ecret%40127.0.0.1"},
    };
    std::vector<std::unique_ptr<AgentRoot>> agents(std::size(cases));
    const auto start = [&](size_t i) {
        agents[i] = std::make_unique<AgentRoot>(kEveryTickRounds);
        AgentRoot& agent = *agents[i];
        std::filesystem::create_directories(agent.root() / "state");
        std::ofstream(agent.dataFolder() / "Proxy.xml")
            << "<Proxy><Host>" << cases[i].host
            << "</Host><Port>3128</Port><Username>ops</Username></Proxy>";
        SimulatedScene scene(agent, kNoMonitors, kTickScale);
        return SideBySideRuns::Started{
            Start(agent, HG_USBSIM_DIR), [&agent] {
                return ReadFile(agent.logFile()).find("<RegisterPC> Session succeed.") !=
                       std::string::npos;
            }};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        SCOPED_TRACE(cases[i].name);
        const std::string log = ReadFile(agents[i]->logFile());
        const std::string errors = ReadFile(ErrorOutput(*agents[i]));
        const std::string proxyFile = (agents[i]->dataFolder() / "Proxy.xml").string();
        agents[i].reset();
        EXPECT_TRUE(reached) << log << errors;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (const std::string* written : {&log, &errors}) {
            EXPECT_EQ(written->find("Pw5ecret"), std::string::npos) << *written;
            EXPECT_THAT(*written,
                        ::testing::HasSubstr("\t[Error]\t<Proxy> The Host of " + proxyFile +
                                             " is not a plain host name or address "));
        }
    };
    SideBySideRuns::Run(std::size(cases), hg::testing::kHangLimit, start, check);
}

}  // namespace
}  // namespace agent_test
