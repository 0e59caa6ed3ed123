// The real fleetlinkd with secrets that others repeat: a proxy of the test's own that puts the
// proxy's user and password into its refusal's reason phrase, its 407 page or an echo of the
// request (with the Proxy-Authorization it was sent), and the stand-in server whose Message, or a
// header the network layer quotes, repeats the connection code or the PC code. No form of any
// secret (as it is, percent-coded, the user:password pair and its base64) is in the log file, on
// standard error or in the journal (a private journald); the lines that carry what was repeated
// are there, with "***" where the secret stood. The library's connectability check, in-process,
// the same.
#include <Poco/Base64Encoder.h>
#include <Poco/URI.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <fleetlink/ConnectabilityChecker.h>

#include "app/Logger.h"
#include "tests/agent/AgentSupport.h"
#include "tests/agent/PrivateJournal.h"

namespace agent_test {
namespace {

const std::string kUser = "proxyuser7";
const std::string kPassword = "Pa55:w@rd/9 x";
const std::string kConnectionCode = "CONN-8c1f-42ab";
const std::string kPCCode = "PC-5d2e-77aa";

std::string Base64(const std::string& text) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder.rdbuf()->setLineLength(0);
    encoder << text;
    encoder.close();
    return out.str();
}

std::string PercentCoded(const std::string& text) {
    std::string coded;
    Poco::URI::encode(text, "!#$&'()*+,/:;=?@[] ", coded);
    return coded;
}

// Every form of every secret that must not be in any line.
std::vector<std::string> Forbidden() {
    std::vector<std::string> forms;
    for (const std::string& secret :
         {kUser, kPassword, kConnectionCode, kPCCode, kUser + ":" + kPassword}) {
        forms.push_back(secret);
        forms.push_back(PercentCoded(secret));
    }
    forms.push_back(Base64(kUser + ":" + kPassword));
    return forms;
}

// The first form of a secret the text holds, or "".
std::string SecretIn(const std::string& text) {
    for (const std::string& form : Forbidden()) {
        if (text.find(form) != std::string::npos)
            return form;
    }
    return std::string();
}

// Every secret once, for a text that repeats them all.
std::string AllOfThem() {
    return kUser + " " + kPassword + " " + kUser + ":" + kPassword + " " +
           Base64(kUser + ":" + kPassword) + " " + PercentCoded(kPassword) + " " + kConnectionCode +
           " " + kPCCode;
}

// The same without the PC code, for a check that knows none.
std::string AllButThePCCode() {
    const std::string all = AllOfThem();
    return all.substr(0, all.rfind(' '));
}

// An HTTP proxy of the test's own on 127.0.0.1: for each connection it reads the request's head
// (and its body, by its Content-Length), keeps the head and answers what the case's function
// makes of it, then closes the connection. Its thread waits on the listening socket and on the
// stop alone.
class ScriptedProxy {
public:
    using Answer = std::function<std::string(const std::string& head)>;

    explicit ScriptedProxy(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "the proxy cannot listen: " << std::strerror(errno);
        port_ = ntohs(address.sin_port);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedProxy() {
        const uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) != sizeof one)
            ADD_FAILURE() << "the proxy's stop";
        thread_.join();
        ::close(stop_);
        ::close(listener_);
    }
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    int port() const { return port_; }
    std::vector<std::string> heads() const {
        std::lock_guard<std::mutex> guard(lock_);
        return heads_;
    }

private:
    // Waits for the descriptor to be readable or the stop; false on the stop.
    bool readable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        return (fds[1].revents & POLLIN) == 0;
    }

    void serve() {
        while (readable(listener_)) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::string request;
            size_t headEnd = std::string::npos, bodyLength = 0;
            char buffer[4096];
            while (readable(connection)) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
                if (headEnd == std::string::npos &&
                    (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                    const std::string lowered = Poco::toLower(request.substr(0, headEnd));
                    const size_t at = lowered.find("content-length:");
                    if (at != std::string::npos)
                        bodyLength = std::strtoul(lowered.c_str() + at + 15, nullptr, 10);
                }
                if (headEnd != std::string::npos && request.size() >= headEnd + 4 + bodyLength)
                    break;
            }
            const std::string head = request.substr(0, headEnd);
            {
                std::lock_guard<std::mutex> guard(lock_);
                heads_.push_back(head);
            }
            const std::string answer = answer_(head);
            for (size_t done = 0; done < answer.size();) {
                const ssize_t n =
                    ::send(connection, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }

    Answer answer_;
    int listener_ = -1;
    int stop_ = -1;
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

std::string Reply(const std::string& statusLine, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    for (const unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

struct Case {
    std::string name;
    bool plainServer;             // the server on plain HTTP (a proxy then sees the request)
    ScriptedProxy::Answer proxy;  // null: no proxy
    std::string script;           // the server's rules
    std::string until;            // the log line that shows the repeat came and was written
    bool registered = true;       // config.xml holds the PC code (the agent has registered)
};

std::vector<Case> Cases() {
    const std::string page = "<html><head><title>Denied: " + AllOfThem() + "</title></head><body>" +
                             AllOfThem() + "</body></html>";
    return {
        {"a CONNECT refused with them in its reason phrase", false,
         [](const std::string&) { return Reply("403 " + AllOfThem(), "text/plain", ""); }, "",
         "Cannot establish proxy connection: ***"},
        {"a CONNECT answered 407 with them in its reason and page", false,
         [page](const std::string&) { return Reply("407 Who is " + kUser, "text/html", page); }, "",
         "Cannot establish proxy connection: Who is ***."},
        {"a request answered 407 with them in its page", true,
         [page](const std::string&) {
             return Reply("407 Proxy Authentication Required", "text/html", page);
         },
         "", "answered with the HTTP status 407 (Proxy Authentication Required)"},
        {"a proxy page that echoes the request at debug", true,
         [](const std::string& head) { return Reply("200 OK", "text/plain", head); }, "",
         "Proxy-Authorization: Basic ***"},
        {"the server's Message repeats the connection code", false, nullptr,
         R"({"rules": [{"command": "RegisterPC", "result": "2", "message": "code )" +
             kConnectionCode + R"( is unknown"}]})",
         "<Response> Message : code *** is unknown", false},
        {"the server's Message repeats the PC code it gives, and later ones again", false, nullptr,
         R"({"rules": [{"command": "RegisterPC", "pc_code": ")" + kPCCode +
             R"(", "message": "welcome )" + kPCCode + R"("}, {"message": "again )" + kPCCode + " " +
             kConnectionCode + R"("}]})",
         "<Response> Message : again *** ***", false},
        {"a header the network layer quotes", false, nullptr,
         R"({"rules": [{"raw_hex": ")" +
             Hex("HTTP/1.1 200 OK\r\nContent-Length: " + kConnectionCode + "\r\n\r\n<a/>") +
             R"("}]})",
         "<ClientSession> Not a valid integer: ***."},
    };
}

// The agent's files for the case: its server (with the code), its registration where it has
// one, and the proxy with its user and password where there is one.
void Prepare(AgentRoot& agent, const Case& c, const ScriptedProxy* proxy) {
    std::filesystem::create_directories(agent.root() / "state");
    if (c.registered) {
        const std::string config = agent.configFile();
        std::ofstream(config) << "<Config><PCCode>" << kPCCode << "</PCCode><ConnectionCode>"
                              << kConnectionCode << "</ConnectionCode></Config>";
        std::filesystem::permissions(
            config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::ofstream(agent.connectionFile(), std::ios::trunc)
        << "<Connection><URL>" << agent.server().url() << "</URL><ConnectionCode>"
        << kConnectionCode << "</ConnectionCode></Connection>";
    if (proxy) {
        ASSERT_TRUE(hg::fleetlink::WriteProxyFile((agent.dataFolder() / "Proxy.xml").c_str(),
                                                  "127.0.0.1", proxy->port(), kUser.c_str(),
                                                  kPassword.c_str()));
    }
}

TEST(FleetlinkdSecrets, NoFormOfASecretThatAnotherRepeatsIsWritten) {
    const PrivateJournal journal;
    const bool onJournal = journal.unavailable().empty();
    const std::vector<Case> cases = Cases();
    struct Run {
        std::unique_ptr<AgentRoot> agent;
        std::unique_ptr<ScriptedProxy> proxy;
        pid_t pid = -1;
        bool journal = false;
    };
    // Every case once with standard error a file and once on the journal (where it runs).
    const size_t runsEach = onJournal ? 2 : 1;
    std::vector<Run> runs(cases.size() * runsEach);
    const auto start = [&](size_t i) {
        const Case& c = cases[i / runsEach];
        Run& run = runs[i];
        run.journal = i % runsEach == 1;
        hg::testing::FakeServerOptions options;
        options.script = c.script.empty() ? R"({"rules": []})" : c.script;
        options.plain = c.plainServer;
        run.agent = std::make_unique<AgentRoot>(options, kConnectionCode);
        if (c.proxy)
            run.proxy = std::make_unique<ScriptedProxy>(c.proxy);
        Prepare(*run.agent, c, run.proxy.get());
        AgentRoot& agent = *run.agent;
        run.pid =
            StartProgram(agent.arguments(), ErrorOutput(agent), "",
                         run.journal ? journal.service("fleetlinkd") : std::function<bool()>());
        const std::string until = c.until;
        return SideBySideRuns::Started{
            run.pid,
            [&agent, until] { return ReadFile(agent.logFile()).find(until) != std::string::npos; }};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i / runsEach];
        Run& run = runs[i];
        SCOPED_TRACE(c.name + (run.journal ? ", on the journal" : ", standard error a file"));
        AgentRoot& agent = *run.agent;
        const std::string log = ReadFile(agent.logFile());
        const std::string console = ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(reached) << c.until << "\n" << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(SecretIn(log), "") << log;
        EXPECT_EQ(SecretIn(console), "") << console;
        if (run.proxy) {
            // The proxy was sent the user and password.
            const std::vector<std::string> heads = run.proxy->heads();
            ASSERT_FALSE(heads.empty());
            EXPECT_NE(
                heads[0].find("Proxy-Authorization: Basic " + Base64(kUser + ":" + kPassword)),
                std::string::npos)
                << heads[0];
        }
        if (run.journal) {
            for (JournalEntry& entry : journal.entriesOf(run.pid))
                EXPECT_EQ(SecretIn(entry["MESSAGE"]), "") << entry["MESSAGE"];
        }
        run.agent.reset();
        run.proxy.reset();
    };
    SideBySideRuns::Run(runs.size(), hg::testing::kHangLimit, start, check);
}

// The library's connectability check through a proxy that repeats the secrets: its reason
// phrase, its echo of the request; in its log no form of any.
TEST(FleetlinkdSecrets, TheConnectabilityCheckWritesNoneThatAProxyRepeats) {
    const std::vector<std::pair<bool, ScriptedProxy::Answer>> proxies = {
        {false,
         [](const std::string&) { return Reply("403 " + AllButThePCCode(), "text/plain", ""); }},
        {true, [](const std::string& head) { return Reply("200 OK", "text/plain", head); }},
        {true,
         [](const std::string&) {
             return Reply("407 Proxy Authentication Required", "text/html",
                          "<html><title>" + AllButThePCCode() + "</title></html>");
         }},
    };
    for (const auto& [plain, answer] : proxies) {
        hg::testing::FakeServerOptions options;
        options.plain = plain;
        options.script = R"({"rules": []})";
        // The root's own Connection.xml holds another code: the check registers its own.
        AgentRoot agent(options, "CONN-of-the-root");
        ScriptedProxy proxy(answer);
        hg::fleetlink::SetupLogger(agent.logFile(), false, false);
        hg::fleetlink::SetLogLevel("debug");
        {
            hg::fleetlink::ConnectabilityChecker checker(
                agent.server().url().c_str(), "127.0.0.1", static_cast<unsigned>(proxy.port()),
                kUser.c_str(), kPassword.c_str(), kConnectionCode.c_str());
            checker.check();
        }
        hg::fleetlink::ReleaseLogger();
        const std::string log = ReadFile(agent.logFile());
        SCOPED_TRACE(log);
        EXPECT_EQ(SecretIn(log), "");
        EXPECT_NE(log.find("***"), std::string::npos);
        ASSERT_FALSE(proxy.heads().empty());
    }
}

}  // namespace
}  // namespace agent_test
