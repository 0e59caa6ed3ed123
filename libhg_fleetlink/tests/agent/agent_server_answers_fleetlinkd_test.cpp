// What the real fleetlinkd takes from its server, and whom it takes it from: an answer whose
// HTTP status is not a success is never acted on, however well its body reads (a PC code,
// commands), and a page that is not an answer of the protocol is named as such; a CA folder
// that another user could have changed is not trusted; a certificate check switched off is
// warned about at every start.
#include <sys/stat.h>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/LogText.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

const char kConnectionCode[] = "CONN-ANSWERS";
const char kStoredCode[] = "PC-STORED";
// One monitor of the newer generation: serial AG5P0001, product ZX210.
const char kScene[] = R"({"monitors": [{"model": "agent-report-g5plus"}]})";
const char kSerial[] = "AG5P0001";
const char kTickScale[] = "0.1";
const char kStopped[] = "<Application> The agent has stopped polling";

// A web server's page where the management server should be: its title, line breaks and a "%"
// of its own (JSON text).
const char kPage[] =
    "<!DOCTYPE html>\\n<html>\\n<head><title>404 Not Found</title></head>\\n"
    "<body><h1>Not Found</h1><p>100% of this server is elsewhere.</p></body>\\n</html>\\n";
// The same without its "%".
const char kPlainPage[] =
    "<!DOCTYPE html>\\n<html>\\n<head><title>404 Not Found</title></head>\\n"
    "<body><h1>Not Found</h1></body>\\n</html>\\n";
const char kPageLine[] =
    "The reply is not an answer of the management server's protocol but an HTML page titled "
    "\"404 Not Found\".";

// The error lines of the log up to the stop.
std::vector<std::string> ErrorLines(const std::string& log) {
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<Application> Run exit process.") != std::string::npos)
            break;
        if (line.find("\t[Error]\t") != std::string::npos)
            errors.push_back(line);
    }
    return errors;
}

// Whether the agent's log holds the text yet.
std::function<bool()> Logged(const AgentRoot& agent, const std::string& text) {
    return [&agent, text] { return ReadFile(agent.logFile()).find(text) != std::string::npos; };
}

// The log of a run that reached its line and ended well on SIGTERM.
std::string EndedWell(const AgentRoot& agent, bool reached, int status) {
    const std::string log = ReadFile(agent.logFile());
    EXPECT_TRUE(reached) << log << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return log;
}

std::string RegisteredConfig() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config Version=\"1\"><PCCode>") +
           kStoredCode + "</PCCode><ConnectionCode>" + kConnectionCode +
           "</ConnectionCode></Config>\n";
}

// Answers of the stand-in server that are not a success (404, 503), with a protocol body that
// would register the PC or start a command set, or with a web server's page; and a page
// answered with 200, as a proxy's or a web server's might be. At the registration (no
// config.xml yet) and at a monitor's report: no PC code is stored, no command set starts, the
// session does not succeed, and the run writes one error line, which names the status, the
// server and what the body says.
TEST(FleetlinkdServerAnswers, AnAnswerThatIsNotASuccessIsNeverTaken) {
    enum class At { Registration, Report };
    const struct Case {
        const char* name;
        At at;
        int status;
        std::string answer;  // the rule's keys besides what it matches and the status
        std::string line;    // the one error line's text after its level; @: the server's URL
    } cases[] = {
        {"404 with a registration", At::Registration, 404,
         R"("pc_code": "PC-TAKEN", "message": "No such site")",
         "<ClientSession> HTTP response status is 404. Server @. The server's message: \"No such "
         "site\"."},
        {"503 with a registration", At::Registration, 503, R"("pc_code": "PC-TAKEN")",
         "<ClientSession> HTTP response status is 503. Server @."},
        {"404 page at the registration", At::Registration, 404,
         std::string(R"("body": ")") + kPage + R"(", "content_type": "text/html")",
         std::string("<ClientSession> HTTP response status is 404. Server @. ") + kPageLine},
        {"503 page at the registration", At::Registration, 503,
         R"("body": "<html><head><title>Service Unavailable</title></head></html>")",
         "<ClientSession> HTTP response status is 503. Server @. The reply is not an answer of "
         "the management server's protocol but an HTML page titled \"Service Unavailable\"."},
        {"a page with 200 at the registration", At::Registration, 200,
         std::string(R"("body": ")") + kPage + R"(", "content_type": "text/html")",
         std::string("<ClientSession> ") + kPageLine + " Server @."},
        {"404 with a command set", At::Report, 404,
         R"("reply_type": "CommandSetA", "commands": [{"Command": "4", "RemoteIDCode": "status"}])",
         "<ClientSession> HTTP response status is 404. Server @."},
        {"503 with a command set", At::Report, 503,
         R"("message": "Maintenance", "reply_type": "CommandSetA",
            "commands": [{"Command": "4", "RemoteIDCode": "status"}])",
         "<ClientSession> HTTP response status is 503. Server @. The server's message: "
         "\"Maintenance\"."},
        {"404 page at a report", At::Report, 404,
         std::string(R"("body": ")") + kPage + R"(", "content_type": "text/html")",
         std::string("<ClientSession> HTTP response status is 404. Server @. ") + kPageLine},
        {"503 page at a report", At::Report, 503, R"("body": "<html>Busy</html>")",
         "<ClientSession> HTTP response status is 503. Server @. The reply is not an answer of "
         "the management server's protocol but an HTML page."},
        {"a page with 200 at a report", At::Report, 200,
         std::string(R"("body": ")") + kPlainPage + R"(", "content_type": "text/html")",
         std::string("<MonitorInfoTask> ") + kPageLine},
    };
    constexpr size_t kCases = std::size(cases);
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        const std::string match =
            c.at == At::Registration
                ? R"("command": "RegisterPC")"
                : std::string(R"("command": "ClientReport", "serial": ")") + kSerial + "\"";
        agents[i] =
            std::make_unique<AgentRoot>(R"({"rules": [{)" + match + R"(, "status": )" +
                                            std::to_string(c.status) + ", " + c.answer + "}]}",
                                        kConnectionCode);
        AgentRoot& agent = *agents[i];
        fs::create_directories(agent.root() / "state");
        if (c.at == At::Report)
            std::ofstream(agent.configFile()) << RegisteredConfig();
        const SimulatedScene scene(agent, kScene, kTickScale);
        const std::string until = c.status == 200
                                      ? std::string(kPageLine)
                                      : "HTTP response status is " + std::to_string(c.status);
        return SideBySideRuns::Started{Start(agent, HG_USBSIM_DIR), Logged(agent, until)};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        AgentRoot& agent = *agents[i];
        const std::string log = EndedWell(agent, reached, status);
        const std::vector<std::string> errors = ErrorLines(log);
        ASSERT_EQ(errors.size(), 1u) << log;
        std::string line = c.line;
        if (line.find('@') != std::string::npos)
            line.replace(line.find('@'), 1, agent.server().url());
        EXPECT_THAT(errors[0], ::testing::EndsWith("\t[Error]\t" + line));
        EXPECT_EQ(log.find("PC-TAKEN"), std::string::npos) << log;
        if (c.at == At::Registration) {
            EXPECT_FALSE(fs::exists(agent.configFile()));
            EXPECT_EQ(Count(log, "<RegisterPC> Session succeed."), 0) << log;
            for (const std::string& kind : agent.requestKinds())
                EXPECT_EQ(kind, "RegisterPC");
        } else {
            EXPECT_EQ(ReadFile(agent.configFile()), RegisteredConfig());
            EXPECT_EQ(Count(log, "<MonitorInfo> ZX210(AG5P0001)Session succeed."), 0) << log;
            for (const std::string& kind : agent.requestKinds()) {
                EXPECT_NE(kind, "CommandSetA");
                EXPECT_NE(kind, "CommandSetB");
                EXPECT_NE(kind, "RegisterPC");
            }
        }
        agents[i].reset();
    };
    SideBySideRuns::Run(kCases, hg::testing::kHangLimit, start, check);
}

// A folder of hashed certificates as the CertificateFile, as "openssl rehash" makes it (the
// authority's certificate as fleet-ca.pem, its hashed name a link to it): the agent registers.
// When one hashed file is another user's, or a link to a file that others may write or to a
// file of another user, nothing reaches the server, and one error line names the file at fault,
// its owner and its mode. The cases of another user's files need root, which makes them.
TEST(FleetlinkdServerAnswers, ACertificateFolderAnotherUserCouldChangeIsNotTrusted) {
    const uid_t me = ::geteuid();
    const std::string rule =
        "; the agent trusts only authorities in files of root or of its own user that group and "
        "others cannot write, in folders nobody else can change; to mend: check what it holds, "
        "then: ";
    enum class Fault { None, HashedFileOfAnotherUser, LinkToA0666File, LinkToAFileOfAnotherUser };
    // @: the file the hashed name leads to; %: the hashed name.
    const struct Case {
        const char* name;
        Fault fault;
        std::string cause;  // after the hashed name; "" when the agent registers
    } all[] = {
        {"as openssl rehash made it", Fault::None, ""},
        {"a hashed file of another user", Fault::HashedFileOfAnotherUser,
         ": it belongs to user 65534 (mode 0644)" + rule + "sudo chown root: '%'."},
        {"a link to a file 0666", Fault::LinkToA0666File,
         " (a link to @): group or others may write it (owner " + std::to_string(me) +
             ", mode 0666)" + rule + "sudo chmod go-w '@'."},
        {"a link to a file of another user", Fault::LinkToAFileOfAnotherUser,
         " (a link to @): it belongs to user 65534 (mode 0644)" + rule + "sudo chown root: '@'."},
    };
    std::vector<Case> cases;
    size_t leftOut = 0;
    for (const Case& c : all) {
        const bool otherUser =
            c.fault == Fault::HashedFileOfAnotherUser || c.fault == Fault::LinkToAFileOfAnotherUser;
        if (otherUser && me != 0)
            ++leftOut;
        else
            cases.push_back(c);
    }
    std::vector<std::unique_ptr<AgentRoot>> agents(cases.size());
    std::vector<std::string> hashed(cases.size()), targets(cases.size());
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        agents[i] = std::make_unique<AgentRoot>(R"({"rules": []})");
        AgentRoot& agent = *agents[i];
        fs::create_directories(agent.root() / "state");
        const fs::path folder = agent.root() / "certs";
        fs::create_directories(folder);
        const std::string pem = ReadFile(agent.server().caFile());
        std::ofstream(folder / "fleet-ca.pem") << pem;
        ::chmod((folder / "fleet-ca.pem").c_str(), 0644);
        ::system(("openssl rehash '" + folder.string() + "' >/dev/null 2>&1").c_str());
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 10 && name.compare(8, 2, ".0") == 0)
                hashed[i] = entry.path().string();
        }
        targets[i] = (folder / "fleet-ca.pem").string();
        const auto elsewhere = [&](mode_t mode, uid_t owner) {
            const fs::path file = agent.root() / "elsewhere.pem";
            std::ofstream(file) << pem;
            ::chown(file.c_str(), owner, owner);
            ::chmod(file.c_str(), mode);
            fs::remove(hashed[i]);
            fs::create_symlink(file, hashed[i]);
            targets[i] = file.string();
        };
        switch (c.fault) {
            case Fault::None:
                break;
            case Fault::HashedFileOfAnotherUser:
                fs::remove(hashed[i]);
                std::ofstream(hashed[i]) << pem;
                ::chown(hashed[i].c_str(), 65534, 65534);
                ::chmod(hashed[i].c_str(), 0644);
                break;
            case Fault::LinkToA0666File:
                elsewhere(0666, me);
                break;
            case Fault::LinkToAFileOfAnotherUser:
                elsewhere(0644, 65534);
                break;
        }
        const SimulatedScene scene(agent, R"({"monitors": []})", kTickScale);
        const std::string until =
            c.cause.empty() ? "<RegisterPC> Session succeed." : " cannot be used: ";
        return SideBySideRuns::Started{Start(agent, "", {"-CertificateFile", folder.string()}),
                                       Logged(agent, until)};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        AgentRoot& agent = *agents[i];
        ASSERT_FALSE(hashed[i].empty()) << "openssl rehash made no hashed name";
        const std::string log = EndedWell(agent, reached, status);
        const std::vector<std::string> errors = ErrorLines(log);
        if (c.cause.empty()) {
            EXPECT_EQ(errors, std::vector<std::string>{});
            EXPECT_EQ(agent.requestKinds().front(), "RegisterPC");
        } else {
            EXPECT_TRUE(agent.server().requests().empty());
            ASSERT_EQ(errors.size(), 1u) << log;
            std::string cause = c.cause;
            for (size_t at; (at = cause.find('@')) != std::string::npos;)
                cause.replace(at, 1, targets[i]);
            for (size_t at; (at = cause.find('%')) != std::string::npos;)
                cause.replace(at, 1, hashed[i]);
            EXPECT_THAT(errors[0],
                        ::testing::HasSubstr("\t[Error]\t<ClientSession> The CertificateFile " +
                                             (agent.root() / "certs").string() +
                                             " cannot be used: its file " + hashed[i] + cause +
                                             " Server " + agent.server().url() + "."));
        }
        agents[i].reset();
    };
    SideBySideRuns::Run(cases.size(), hg::testing::kHangLimit, start, check);
    if (leftOut > 0)
        GTEST_SKIP() << leftOut << " cases of another user's files need root to make them";
}

// HttpsVerification false takes any certificate, so it is warned about at every start, as
// plain http is; true (the default) checks, and warns of nothing. The warning stands beside
// the plain-http one only where it matters: an http URL has no certificate to check.
TEST(FleetlinkdServerAnswers, ACertificateCheckSwitchedOffIsWarnedAboutAtEveryStart) {
    const struct Case {
        const char* name;
        bool plainServer;
        const char* verification;  // the command line's value
        int warnings;              // of the HttpsVerification line, per start
    } cases[] = {
        {"switched off", false, "false", 1},
        {"left on", false, "true", 0},
        {"switched off with a plain URL", true, "false", 0},
    };
    const std::string warning =
        "[Warning]\t<Connection> HttpsVerification is false: the agent takes any certificate "
        "from the server ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hg::testing::FakeServerOptions options;
        options.plain = c.plainServer;
        AgentRoot agent(options, "network");
        fs::create_directories(agent.root() / "state");
        const SimulatedScene scene(agent, R"({"monitors": []})", kTickScale);
        // Two starts: the second with the registration of the first. Each runs until its
        // first exchange succeeded.
        for (int run = 1; run <= 2; ++run) {
            const int before = Count(ReadFile(agent.logFile()), "Session succeed.");
            const pid_t pid = Start(agent, "", {"-HttpsVerification", c.verification});
            const bool reached = WaitFor(
                [&] { return Count(ReadFile(agent.logFile()), "Session succeed.") > before; },
                hg::testing::kHangLimit);
            const int status = StopWith(pid, SIGTERM);
            const std::string log = ReadFile(agent.logFile());
            ASSERT_TRUE(reached) << log;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(Count(log, warning + agent.server().url() + ", so whoever can reach"),
                      c.warnings * run)
                << log;
            EXPECT_EQ(Count(log, "is plain http"), c.plainServer ? run : 0) << log;
        }
    }
}

}  // namespace
}  // namespace agent_test
