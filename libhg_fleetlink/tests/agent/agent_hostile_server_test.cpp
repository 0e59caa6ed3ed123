// The real fleetlinkd against a hostile or broken management server: whatever the server does,
// the agent stays up, keeps its files as they were, says what happened in one clear log line,
// never writes the PC code or the connection code into its log (at debug level, its most
// talkative), and stays small in memory.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <stdexcept>

#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

const char kPCCode[] = "PC-7Q2X-SECRET";
const char kConnectionCode[] = "CONN-7Q2X-SECRET";
// 64 MB for the agent. Under AddressSanitizer the agent peaks at about 130.5 MiB before any
// reply has arrived (measured against the silent peer below: the sanitizer's shadow memory and
// allocator over the agent and every library it links, the monitor control, measurement and
// sensor libraries among them, and the simulated libusb-0.1 that the tests give it), and at
// about 132 MiB in the busiest case. The bound there is
// that baseline plus 10 MiB: room for the run-to-run spread, yet less than the 12 and 15 MB
// replies below, so an agent that held one of them whole, or a parse tree of it, still fails.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kAsanBaselineKiB = 130 * 1024 + 512;
constexpr long kMemoryLimitKiB = kAsanBaselineKiB + 10 * 1024;
#else
constexpr long kMemoryLimitKiB = 64 * 1024;
#endif

// The peak resident memory of a running process, from /proc.
long PeakResidentKiB(pid_t pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// While alive, programs started run without AddressSanitizer's quarantine: the memory that
// the sanitizer holds back to catch late uses is its own, not the agent's.
class WithoutQuarantine {
public:
    WithoutQuarantine() {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        had_ = inherited != nullptr;
        old_ = had_ ? inherited : "";
        ::setenv("ASAN_OPTIONS",
                 (old_ + (old_.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    }
    ~WithoutQuarantine() {
        if (had_)
            ::setenv("ASAN_OPTIONS", old_.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    WithoutQuarantine(const WithoutQuarantine&) = delete;
    WithoutQuarantine& operator=(const WithoutQuarantine&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// Every file of the agent (the log aside) with its content.
std::map<std::string, std::string> AgentFiles(const AgentRoot& agent) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(agent.root())) {
        // The agent's run lock names the running process; it is no file the server can steer.
        if (entry.is_regular_file() && entry.path() != agent.logFile() &&
            entry.path() != ErrorOutput(agent) && entry.path().filename() != "fleetlinkd.pid")
            files[entry.path().string()] = ReadFile(entry.path());
    }
    return files;
}

std::string Repeated(const std::string& item, std::size_t size) {
    std::string text;
    while (text.size() < size)
        text += item;
    text.resize(size);
    return text;
}

struct HostileCase {
    const char* name;
    bool registered;     // config.xml holds the PC code at start
    bool silent;         // a peer that accepts TCP and never answers
    std::string rules;   // the server's answer script
    std::string line;    // what the agent logs about it
    std::string stored;  // a PC code the agent rightly stores; empty: the files stay as they were
    // The server answered a registration with a code the agent cannot keep: the record of the
    // registration under way stays, so that the next one tells that the server may list the PC
    // twice.
    bool pending = false;
};

const std::string kHugeCode = "PC-HUGE-" + Repeated("0123456789", 100000);
const std::string kCDataCode = "PC-CDATA-7Q2X";

std::vector<HostileCase> Cases() {
    return {
        {"PC code of 100,000 characters", false, false,
         R"({"command": "RegisterPC", "pc_code": ")" + kHugeCode + R"("})",
         "<RegisterPC> PC code is not valid (100008 bytes); it is not stored.", "", true},
        {"PC code in CDATA", false, false,
         R"({"command": "RegisterPC", "value": "<PCCode><![CDATA[)" + kCDataCode +
             R"(]]></PCCode>"})",
         "<RegisterPC> Session succeed.", kCDataCode},
        {"15 MB of valid elements", true, false,
         R"({"command": "ClientReport", "fill": {"before": "<RemoteCommand>",
             "item": "<Record><Command>4</Command><RemoteIDCode>R</RemoteIDCode></Record>",
             "bytes": 15000000, "after": "</RemoteCommand>"}})",
         "<PCInfoTask> The reply holds more than 10000 elements; it is refused.", ""},
        {"15 MB of empty records", true, false,
         R"({"command": "ClientReport", "fill": {"before": "<RemoteCommand>",
             "item": "<Record/>", "bytes": 15000000, "after": "</RemoteCommand>"}})",
         "<PCInfoTask> The reply holds more than 10000 elements; it is refused.", ""},
        {"silent TLS peer", true, true, "",
         "<ClientSession> The TLS handshake with the server did not finish within the connect "
         "time-out (1 s).",
         ""},
        {"reply a byte per TLS record", true, false,
         R"({"command": "ClientReport", "drip": 0, "message": "came by the byte"})",
         "<Response> Message : came by the byte", ""},
        {"interval 1e3", true, false, R"({"command": "ClientReport", "polling_interval": "1e3"})",
         "<PCInfo> PollingInterval \"1e3\" is not a decimal number; it is ignored.", ""},
        {"12 MB message with line breaks", true, false,
         R"({"command": "ClientReport", "message_fill": {"bytes": 12582912,
             "item": "busy\n2026-01-01 00:00:00.000+0000\t[Error]\tFORGED-LINE "}})",
         "<PCInfoTask> The reply carries a text longer than 1048576 bytes; it is refused.", ""},
        {"100 kB message with line breaks", true, false,
         R"({"command": "ClientReport", "message_fill": {"bytes": 102400,
             "item": "busy\n2026-01-01 00:00:00.000+0000\t[Error]\tFORGED-LINE "}})",
         "<Response> Message : busy\\n2026-01-01", ""},
        {"dropped connection", true, false, R"({"command": "ClientReport", "drop": true})",
         "<ClientSession> The server closed the connection without a reply.", ""},
    };
}

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, AgentStaysUpSmallAndQuiet) {
    const HostileCase& c = GetParam();
    hg::testing::FakeServerOptions options;
    options.script = c.silent ? "" : R"({"rules": [)" + c.rules + "]}";
    options.silent = c.silent;
    AgentRoot agent(options, kConnectionCode);
    std::filesystem::create_directories(agent.root() / "state");
    if (c.registered) {
        std::ofstream(agent.configFile())
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config Version=\"1\"><PCCode>"
            << kPCCode << "</PCCode><ConnectionCode>" << kConnectionCode
            << "</ConnectionCode></Config>\n";
    }
    const auto filesBefore = AgentFiles(agent);

    // A reply is bounded by its size or its content, never by how fast this machine moves it:
    // the time-outs last an hour. Only the silent peer's handshake, which nothing but its
    // time-out can end, has a short one.
    WithoutQuarantine sanitizerMemoryAside;
    const pid_t pid = Start(agent, "",
                            {"-ConnectTimeout", c.silent ? "1" : "3600", "-SendTimeout", "3600",
                             "-ReceiveTimeout", "3600"});
    ASSERT_GT(pid, 0);
    const bool logged =
        WaitFor([&] { return ReadFile(agent.logFile()).find(c.line) != std::string::npos; },
                hg::testing::kHangLimit);
    int status = 0;
    const bool alive = ::waitpid(pid, &status, WNOHANG) == 0;
    const long peakKiB = alive ? PeakResidentKiB(pid) : -1;
    if (alive)
        status = StopWith(pid, SIGTERM);

    const std::string log = ReadFile(agent.logFile());
    EXPECT_TRUE(logged) << log.substr(0, 20000);
    ASSERT_TRUE(alive) << "the agent ended: " << status;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, kMemoryLimitKiB);

    for (const std::string& secret :
         {std::string(kPCCode), std::string(kConnectionCode), kCDataCode, kHugeCode.substr(0, 24)})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    // Every line is a line of the agent's own: a date, a level, a text that says something.
    std::istringstream lines(log);
    std::string line;
    const std::regex own(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\t\[\w+\]\t)");
    while (std::getline(lines, line)) {
        std::smatch prefix;
        const std::string head = line.substr(0, 64);
        ASSERT_TRUE(std::regex_search(head, prefix, own)) << head;
        const std::string text = line.substr(static_cast<std::size_t>(prefix.length(0)));
        EXPECT_NE(std::string::npos, text.find_first_not_of(' ')) << "an empty line";
        EXPECT_FALSE(text.size() > 1 && text.back() == ' ' && text.find("> ") == text.size() - 2)
            << "a line without its message: " << text;
        EXPECT_LT(line.size(), 80u * 1024u);
        if (line.rfind("2026-01-01 00:00:00.000", 0) == 0)
            ADD_FAILURE() << "a forged line: " << line.substr(0, 200);
    }

    auto filesAfter = AgentFiles(agent);
    if (!c.stored.empty()) {
        EXPECT_EQ(c.stored, protocol_test::TextAt(filesAfter[agent.configFile()], "PCCode"));
        filesAfter.erase(agent.configFile());
    }
    const std::string pending = (agent.dataFolder() / "registration.pending").string();
    EXPECT_EQ(c.pending, filesAfter.count(pending) == 1);
    // It names the server and config.xml, never the code.
    EXPECT_EQ(std::string::npos, filesAfter[pending].find("PC-HUGE"));
    filesAfter.erase(pending);
    EXPECT_EQ(filesBefore, filesAfter);
}

// The certificate authority's file handed to the agent through a pipe of the test's (root's, as
// the agent's): the agent's first exchange opens it just before it connects and waits there for
// the certificate, so that a test knows the agent to be between the start of an exchange and
// its connect. The test may open the writing end and never write (writer) or never open it.
class HeldCertificateFile {
public:
    explicit HeldCertificateFile(const std::filesystem::path& pipe) : pipe_(pipe) {
        if (::mkfifo(pipe.c_str(), 0600) != 0)
            throw std::runtime_error("no pipe");
    }
    ~HeldCertificateFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldCertificateFile(const HeldCertificateFile&) = delete;
    HeldCertificateFile& operator=(const HeldCertificateFile&) = delete;

    const std::filesystem::path& path() const { return pipe_; }
    // Whether the agent has the pipe open to read it, with the test's writing end open too.
    bool heldWithWriter() {
        if (fd_ < 0)
            fd_ = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
    }
    // Whether the process has the pipe open (and no writer ever came).
    bool openedBy(pid_t pid) const {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable) == pipe_)
                return true;
        }
        return false;
    }

private:
    std::filesystem::path pipe_;
    int fd_ = -1;
};

// How many connections to the port of 127.0.0.1 are in the TCP state (as /proc/net/tcp writes
// it: "01" established, "02" a connect that waits for an answer), on this host.
int ConnectionsTo(int port, const std::string& tcpState) {
    std::istringstream table(ReadFile("/proc/net/tcp"));
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    int waiting = 0;
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer == remote && state == tcpState)
            ++waiting;
    }
    return waiting;
}

// SIGTERM at each moment of a session's life ends the session, and with it the agent, whatever
// the time-outs: no connect, handshake, wait or retry outlives it. The time-outs and the slow
// reply last an hour, so that only the stop can end the agent before the hang limit. Before the
// connect the agent waits for its CA file from a pipe whose certificate never comes, with or
// without a writer at the other end: the stop ends that wait too, and the exchange never
// connects.
TEST(HostileServerExit, SigtermEndsASessionAtEveryMoment) {
    // The peer: silent after the TCP connect, never answering the connect, or answering the
    // request after a minute.
    enum class Peer { SilentTls, Unanswered, SlowReply };
    // The moment is known by a log line, by the agent's connection (connecting, or connected
    // and in the handshake), by the request reaching the peer (null line, slow reply), or by
    // the agent opening the CA file just before it connects (null line, else; with the pipe's
    // writer, or without one).
    const char kConnecting[] = "(connecting)";
    const char kConnected[] = "(connected)";
    const char kNoWriter[] = "(no writer)";
    const struct Case {
        const char* moment;
        Peer peer;
        std::vector<std::string> options;
        const char* waitFor;
    } cases[] = {
        {"before the connect", Peer::SilentTls, {"-ConnectTimeout", "3600"}, nullptr},
        {"before the connect, the CA file's pipe without a writer",
         Peer::SilentTls,
         {"-ConnectTimeout", "3600"},
         kNoWriter},
        {"during a connect that is never answered",
         Peer::Unanswered,
         {"-ConnectTimeout", "3600"},
         kConnecting},
        {"during the TLS handshake", Peer::SilentTls, {"-ConnectTimeout", "3600"}, kConnected},
        {"while waiting for the reply", Peer::SlowReply, {"-ReceiveTimeout", "3600"}, nullptr},
        {"between the connect and its retry",
         Peer::Unanswered,
         {"-ConnectTimeout", "1", "-ConnectTimeoutRetry", "3600"},
         "<ClientSession> Retry send request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        hg::testing::FakeServerOptions options;
        options.silent = c.peer != Peer::SlowReply;
        options.script = c.peer == Peer::SlowReply
                             ? R"({"rules": [{"command": "ClientReport", "delay": 3600}]})"
                             : "";
        AgentRoot agent(options, kConnectionCode);
        std::filesystem::create_directories(agent.root() / "state");
        std::ofstream(agent.configFile())
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config Version=\"1\"><PCCode>"
            << kPCCode << "</PCCode><ConnectionCode>" << kConnectionCode
            << "</ConnectionCode></Config>\n";
        std::unique_ptr<protocol_test::Unanswered> unanswered;
        if (c.peer == Peer::Unanswered) {
            unanswered = std::make_unique<protocol_test::Unanswered>();
            const std::string url = "https://127.0.0.1:" + std::to_string(unanswered->port()) + "/";
            hg::fleetlink::WriteConnectionFile(agent.connectionFile().c_str(), url.c_str(),
                                               kConnectionCode, "", 0);
        }
        HeldCertificateFile caFile(agent.root() / "ca-pipe.pem");
        const bool heldAtTheCAFile =
            (!c.waitFor || c.waitFor == kNoWriter) && c.peer != Peer::SlowReply;
        std::vector<std::string> arguments = c.options;
        if (heldAtTheCAFile)
            arguments.insert(arguments.end(), {"-CertificateFile", caFile.path().string()});

        const int peerPort = unanswered ? unanswered->port() : agent.server().port();
        const int othersWaiting = ConnectionsTo(peerPort, "02");

        // The start-up searches and the ticks before the first exchange pass ten times faster.
        const pid_t pid = [&] {
            ShortPauses pauses("0.1");
            return Start(agent, "", arguments);
        }();
        ASSERT_GT(pid, 0);
        const bool reached = WaitFor(
            [&] {
                const bool exchanging =
                    ReadFile(agent.logFile()).find("[Request XML data]") != std::string::npos;
                if (c.waitFor == kConnecting)
                    return exchanging && ConnectionsTo(peerPort, "02") > othersWaiting;
                if (c.waitFor == kConnected)
                    return exchanging && ConnectionsTo(peerPort, "01") > 0;
                if (c.waitFor == kNoWriter)
                    return exchanging && caFile.openedBy(pid);
                if (c.waitFor)
                    return ReadFile(agent.logFile()).find(c.waitFor) != std::string::npos;
                if (c.peer == Peer::SlowReply)
                    return !agent.server().requests().empty();
                return caFile.heldWithWriter();
            },
            hg::testing::kHangLimit);
        ::kill(pid, SIGTERM);
        int status = 0;
        const bool ended = hg::testing::EndsBeforeHang(pid, &status);
        ExpectNoThreadSanitizerReport(status);

        const std::string log = ReadFile(agent.logFile());
        EXPECT_TRUE(reached) << log;
        if (!ended) {
            ADD_FAILURE() << "hung: the agent waited on after SIGTERM\n" << log;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (heldAtTheCAFile) {
            EXPECT_THAT(log, ::testing::HasSubstr("<ClientSession> The agent aborted the exchange "
                                                  "itself. Server https://127.0.0.1:"));
        }
        EXPECT_NE(log.find("<Application> Exit."), std::string::npos);
        EXPECT_EQ(log.find("Retry send request.", log.find("<Application> Run exit process.")),
                  std::string::npos)
            << "no retry after the stop";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
}  // namespace agent_test
