// The real fleetlinkd with secrets that others repeat: a proxy of the test's own that puts the
// proxy's user and password into its refusal's reason phrase, its 407 page or an echo of the
// request (with the Proxy-Authorization it was sent), and the stand-in server whose Message, or a
// header the network layer quotes, repeats the connection code or the PC code. No form of any
// secret (as it is, percent-coded, the user:password pair and its base64) is in the log file, on
// standard error or in the journal (a private journald); the lines that carry what was repeated
// are there, with "***" where the secret stood. The library's connectability check, in-process,
// the same. And secrets in texts that the agent reshapes before its lines (a page title whose
// blanks are made one, a certificate's name whose special characters are escaped): no form of
// them, nor any piece.
#include <Poco/Base64Encoder.h>
#include <Poco/URI.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>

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

// The secrets a run's agent knows.
struct Secrets {
    std::string user = kUser;
    std::string password = kPassword;
    std::string connectionCode = kConnectionCode;
    std::string pcCode = kPCCode;
};

// Every form of every secret that must not be in any line.
std::vector<std::string> Forbidden(const Secrets& s = Secrets()) {
    std::vector<std::string> forms;
    for (const std::string& secret :
         {s.user, s.password, s.connectionCode, s.pcCode, s.user + ":" + s.password}) {
        forms.push_back(secret);
        forms.push_back(PercentCoded(secret));
    }
    forms.push_back(Base64(s.user + ":" + s.password));
    return forms;
}

// The first form of a secret, or piece of one, that the text holds; "".
std::string SecretIn(const std::string& text, const Secrets& s = Secrets(),
                     const std::vector<std::string>& pieces = {}) {
    std::vector<std::string> forbidden = Forbidden(s);
    forbidden.insert(forbidden.end(), pieces.begin(), pieces.end());
    for (const std::string& form : forbidden) {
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

// A text for an XML element's content.
std::string XmlText(const std::string& text) {
    std::string xml;
    for (const char c : text) {
        if (c == '&')
            xml += "&amp;";
        else if (c == '<')
            xml += "&lt;";
        else if (c == '>')
            xml += "&gt;";
        else
            xml += c;
    }
    return xml;
}

struct Case {
    std::string name;
    bool plainServer;             // the server on plain HTTP (a proxy then sees the request)
    ScriptedProxy::Answer proxy;  // null: no proxy
    std::string script;           // the server's rules
    std::string until;            // the log line that shows the repeat came and was written
    bool registered = true;       // config.xml holds the PC code (the agent has registered)
    Secrets secrets = Secrets();
    std::vector<std::string> pieces = {};  // pieces of the secrets that no line may hold either
    std::string tlsCert = "good";          // what the server presents (FakeServerOptions)
    // Makes the server's certificates in its folder (the stand-in makes those missing).
    std::function<void(const std::filesystem::path&)> certificates = nullptr;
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
    const Secrets& s = c.secrets;
    std::filesystem::create_directories(agent.root() / "state");
    if (c.registered) {
        const std::string config = agent.configFile();
        std::ofstream(config) << "<Config><PCCode>" << XmlText(s.pcCode)
                              << "</PCCode><ConnectionCode>" << XmlText(s.connectionCode)
                              << "</ConnectionCode></Config>";
        std::filesystem::permissions(
            config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::ofstream(agent.connectionFile(), std::ios::trunc)
        << "<Connection><URL>" << agent.server().url() << "</URL><ConnectionCode>"
        << XmlText(s.connectionCode) << "</ConnectionCode></Connection>";
    if (proxy) {
        ASSERT_TRUE(hg::fleetlink::WriteProxyFile((agent.dataFolder() / "Proxy.xml").c_str(),
                                                  "127.0.0.1", proxy->port(), s.user.c_str(),
                                                  s.password.c_str()));
    }
}

// Every case once with standard error a file and once on the journal (where it runs): no form of
// any secret in any line, and the line that shows the repeat written.
void RunCases(const std::vector<Case>& cases) {
    const PrivateJournal journal;
    const bool onJournal = journal.unavailable().empty();
    struct Run {
        std::filesystem::path certificates;
        std::unique_ptr<AgentRoot> agent;
        std::unique_ptr<ScriptedProxy> proxy;
        pid_t pid = -1;
        bool journal = false;
    };
    const size_t runsEach = onJournal ? 2 : 1;
    std::vector<Run> runs(cases.size() * runsEach);
    const auto start = [&](size_t i) {
        const Case& c = cases[i / runsEach];
        Run& run = runs[i];
        run.journal = i % runsEach == 1;
        hg::testing::FakeServerOptions options;
        options.script = c.script.empty() ? R"({"rules": []})" : c.script;
        options.plain = c.plainServer;
        options.tlsCert = c.tlsCert;
        if (c.certificates) {
            run.certificates = hg::testing::MakeTemporaryFolder("certificates-");
            c.certificates(run.certificates);
            options.caDir = run.certificates;
        }
        run.agent = std::make_unique<AgentRoot>(options, c.secrets.connectionCode);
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
        EXPECT_EQ(SecretIn(log, c.secrets, c.pieces), "") << log;
        EXPECT_EQ(SecretIn(console, c.secrets, c.pieces), "") << console;
        if (run.proxy) {
            // The proxy was sent the user and password.
            const std::vector<std::string> heads = run.proxy->heads();
            ASSERT_FALSE(heads.empty());
            const std::string basic = Base64(c.secrets.user + ":" + c.secrets.password);
            EXPECT_NE(heads[0].find("Proxy-Authorization: Basic " + basic), std::string::npos)
                << heads[0];
        }
        if (run.journal) {
            // Once the line that shows the repeat is filed (a sender's entries are filed in
            // their order).
            std::vector<JournalEntry> entries;
            EXPECT_TRUE(WaitFor(
                [&] {
                    entries = journal.entriesOf(run.pid);
                    for (JournalEntry& entry : entries) {
                        if (entry["MESSAGE"].find(c.until) != std::string::npos)
                            return true;
                    }
                    return false;
                },
                std::chrono::seconds(30)))
                << c.until;
            for (JournalEntry& entry : entries)
                EXPECT_EQ(SecretIn(entry["MESSAGE"], c.secrets, c.pieces), "") << entry["MESSAGE"];
        }
        run.agent.reset();
        run.proxy.reset();
        if (!run.certificates.empty())
            std::filesystem::remove_all(run.certificates);
    };
    SideBySideRuns::Run(runs.size(), hg::testing::kHangLimit, start, check);
}

TEST(FleetlinkdSecrets, NoFormOfASecretThatAnotherRepeatsIsWritten) {
    RunCases(Cases());
}

// Runs openssl with the arguments; whether it succeeded.
bool Openssl(const std::vector<std::string>& arguments) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string program = "openssl";
        argv.push_back(program.data());
        std::vector<std::string> args = arguments;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execvp("openssl", argv.data());
        ::_exit(127);
    }
    int status = -1;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A name for openssl's -subj: each attribute's value as given, its "\", "/" and "+" escaped.
std::string Subject(const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::string subject;
    for (const auto& [type, value] : attributes) {
        subject += "/" + type + "=";
        for (const char c : value) {
            if (c == '\\' || c == '/' || c == '+')
                subject += '\\';
            subject += c;
        }
    }
    return subject;
}

// In the folder, an authority (name.pem, name-key.pem) of the subject, self-signed.
void MakeAuthority(const std::filesystem::path& folder, const std::string& name,
                   const std::string& subject) {
    ASSERT_TRUE(Openssl(
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", (folder / (name + "-key.pem")).string(), "-out",
         (folder / (name + ".pem")).string(), "-days", "2", "-subj", subject, "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}))
        << subject;
}

// In the folder, a server certificate (name.pem, name-key.pem) of the subject signed by the
// authority, for localhost and 127.0.0.1 where asked (else with no alternative name); name.pem
// holds the authority's certificate after the server's where asked.
void MakeServerCertificate(const std::filesystem::path& folder, const std::string& name,
                           const std::string& authority, const std::string& subject,
                           bool localNames, bool withAuthority) {
    const std::string key = (folder / (name + "-key.pem")).string();
    const std::string request = (folder / (name + ".csr")).string();
    const std::string own = (folder / (name + "-own.pem")).string();
    const std::string extensions = (folder / (name + ".ext")).string();
    std::ofstream(extensions) << "basicConstraints=CA:FALSE\n"
                              << (localNames ? "subjectAltName=DNS:localhost,IP:127.0.0.1\n" : "");
    ASSERT_TRUE(Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", key, "-out", request, "-subj", subject}))
        << subject;
    ASSERT_TRUE(
        Openssl({"x509", "-req", "-in", request, "-CA", (folder / (authority + ".pem")).string(),
                 "-CAkey", (folder / (authority + "-key.pem")).string(), "-CAcreateserial", "-out",
                 own, "-days", "2", "-extfile", extensions}));
    std::ofstream(folder / (name + ".pem"))
        << ReadFile(own) << (withAuthority ? ReadFile(folder / (authority + ".pem")) : "");
}

// A text for a JSON string.
std::string JsonText(const std::string& text) {
    std::string json;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else {
            json += c;
        }
    }
    return json;
}

// Secrets in texts the agent reshapes before its lines. A page title, whose blanks the line makes
// one: the proxy's password with two blanks, a tab or a line feed on the proxy's 407 page, and
// the connection code so on a server's error page. A server certificate's name, whose RFC 2253
// special characters the line escapes: the connection code with each of them in the subject's
// values (where the certificate of an unknown authority is the server's own) and in the
// issuer's (where the authority, sent with it, is the one refused), and the PC code, with blanks
// at its ends, beside it; a common name, the host name the certificate is for, likewise.
std::vector<Case> ReshapedCases() {
    std::vector<Case> cases;
    for (const auto& [blank, shown] : std::vector<std::pair<std::string, std::string>>{
             {"  ", "two blanks"}, {"\t", "a tab"}, {"\n", "a line feed"}}) {
        Secrets proxied;
        proxied.password = "Pw7q" + blank + "Xk9z";
        const std::string page = "<html><head><title>Denied:\n" + proxied.password + " for " +
                                 proxied.user + "</title></head><body>No.</body></html>";
        Case c{"the proxy's password with " + shown + " in its 407 page's title", true,
               [page](const std::string&) {
                   return Reply("407 Proxy Authentication Required", "text/html", page);
               },
               "", "an HTML page titled \"Denied: *** for ***\""};
        c.secrets = proxied;
        c.pieces = {"Pw7q", "Xk9z"};
        cases.push_back(c);

        Secrets coded;
        coded.connectionCode = "Kq4w" + blank + "Zr8m";
        Case e{
            "the connection code with " + shown + " in a server's 500 page's title",
            false,
            nullptr,
            R"({"rules": [{"status": 500, "content_type": "text/html; charset=utf-8", "body": ")" +
                JsonText("<!DOCTYPE html><html><title>Error " + coded.connectionCode +
                         " refused</title></html>") +
                R"("}]})",
            "an HTML page titled \"Error *** refused\"",
            false};
        e.secrets = coded;
        e.pieces = {"Kq4w", "Zr8m"};
        cases.push_back(e);
    }
    const std::string specials[] = {",", "+", "\"", "\\", "<>", ";", "="};
    std::vector<std::pair<std::string, std::string>> codes;
    for (const std::string& special : specials)
        codes.emplace_back("\"" + special + "\" within", "J2G3S" + special + "7QYRR");
    codes.emplace_back("\"#\" first", "#J2G3S7QYRR");
    for (const auto& [where, code] : codes) {
        Secrets s;
        s.connectionCode = code;
        s.pcCode = " PC-Hv3n-Wd6p ";
        const std::string name =
            Subject({{"CN", code}, {"OU", s.pcCode}, {"O", "Fleet " + code + " Ltd"}});
        for (const bool issuer : {false, true}) {
            Case c{"the connection code with " + where +
                       " and the PC code with blanks at its ends "
                       "in the " +
                       (issuer ? "issuer" : "subject") + " of a certificate refused",
                   false, nullptr, "", ": CN=***,OU=***,O=Fleet *** Ltd)"};
            c.secrets = s;
            c.pieces = {"J2G3S", "7QYRR", "Hv3n", "Wd6p"};
            c.tlsCert = "untrusted";
            c.certificates = [name, issuer](const std::filesystem::path& folder) {
                MakeAuthority(folder, "untrusted-ca", issuer ? name : "/CN=Fleet test authority");
                MakeServerCertificate(folder, "untrusted-server", "untrusted-ca",
                                      issuer ? "/CN=localhost" : name, true, issuer);
            };
            cases.push_back(c);
        }
    }
    Secrets named;
    named.connectionCode = "J2G3S,7QYRR+Z\"K\\W<M>;N=#P";
    Case c{"the connection code with every special as a certificate's common name", false, nullptr,
           "", "certificate for another host name (the certificate holds the name ***)"};
    c.secrets = named;
    c.pieces = {"J2G3S", "7QYRR"};
    c.tlsCert = "wronghost";
    c.certificates = [code = named.connectionCode](const std::filesystem::path& folder) {
        MakeAuthority(folder, "ca", "/CN=Fleet test authority");
        MakeServerCertificate(folder, "wronghost-server", "ca", Subject({{"CN", code}}), false,
                              false);
    };
    cases.push_back(c);
    return cases;
}

TEST(FleetlinkdSecrets, NoFormOfASecretThatTheAgentReshapesIsWritten) {
    RunCases(ReshapedCases());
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
