// fleetlinkd --check, --version and --help through the real program, under a private system
// root: the check reads the configuration as a start would and ends with 0 only where a start
// would register and report with the server named; each kind of mistake a start refuses ends it
// with 78 and the line the agent would log. In every case the check leaves the root's tree as it
// was (every name, kind, owner, mode, size, time and content), makes no connection (the
// server's port is a listening socket that the test asks afterwards) and calls none of the USB
// library's device functions (a preloaded recorder). Beside a running agent, both go on
// unharmed.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"
#include "tests/agent/LogText.h"
#include "tests/agent/OtherUser.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

// What a program wrote and how it ended.
struct Outcome {
    int status = -1;
    std::string out;
    std::string errors;
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Runs fleetlinkd with the words after its name to its end (the hang limit kills it), with the
// USB recorder preloaded and the simulated bus first on its library path.
Outcome RunProgram(const std::vector<std::string>& words, const fs::path& usbCalls) {
    // Beside the recorder's file, which is the test's own.
    const fs::path errors = usbCalls.string() + ".stderr";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> args = {"fleetlinkd"};
    args.insert(args.end(), words.begin(), words.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::dup2(out[1], STDOUT_FILENO);
        ::freopen(errors.c_str(), "w", stderr);
        ::setenv("LD_LIBRARY_PATH", HG_USBSIM_DIR, 1);
        ::setenv("LD_PRELOAD", HG_USB_CALLS_PRELOAD, 1);
        ::setenv("HG_USB_CALLS", usbCalls.c_str(), 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 (std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                  "verify_asan_link_order=0")
                     .c_str(),
                 1);
        ::execv(HG_FLEETLINKD, argv.data());
        _exit(127);
    }
    ::close(out[1]);
    Outcome run;
    run.out = ReadAll(out[0]);
    ::close(out[0]);
    if (!hg::testing::EndsBeforeHang(pid, &run.status))
        run.status = -1;
    ExpectNoThreadSanitizerReport(run.status);
    run.errors = ReadFile(errors);
    fs::remove(errors);
    return run;
}

// Everything of a tree that a write, a mode change, a new name or a removal would change.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root);
         it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::ostringstream facts;
        facts << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " "
              << st.st_nlink << " " << st.st_size << " " << st.st_mtim.tv_sec << "."
              << st.st_mtim.tv_nsec << " " << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec;
        if (S_ISREG(st.st_mode))
            facts << " " << std::hash<std::string>()(ReadFile(it->path()));
        if (S_ISLNK(st.st_mode))
            facts << " -> " << fs::read_symlink(it->path()).string();
        tree[it->path().string()] = facts.str();
    }
    return tree;
}

// A listening socket where the server would be: a connection made to it waits to be accepted.
class Listener {
public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/fleet"; }
    // Whether a connection came (it is taken off the queue).
    bool connected() const {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

private:
    int fd_;
    unsigned port_ = 0;
};

void WriteSecret(const fs::path& path, const std::string& text, mode_t mode = 0600) {
    fs::remove(path);
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

std::string ConnectionXml(const std::string& url, const std::string& code = "network") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Connection Version=\"1\">\n    <URL>" +
           url + "</URL>\n    <ConnectionCode>" + code + "</ConnectionCode>\n</Connection>\n";
}

std::string DetailXml(const std::string& elements) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DetailConfig Version=\"1\">\n" +
           elements + "</DetailConfig>\n";
}

// One configuration as a test writes it into the root before the check.
struct Configuration {
    fs::path data;                 // the data folder
    std::string url;               // the server's, where nothing answers
    std::string ca;                // a certificate authority's file
    fs::path connection() const { return data / "Connection.xml"; }
    fs::path detail() const { return data / "detail_config.xml"; }
    fs::path config() const { return data / "config.xml"; }
};

const char kRefused[] =
    "fleetlinkd --check: a start would not go on as configured: mend what the lines above name.\n";

TEST(FleetlinkdCheck, EndsWithZeroOnlyWhereAStartWouldRegisterAndReport) {
    const struct Case {
        const char* name;
        std::function<void(const Configuration&)> write;  // after the good configuration
        std::vector<std::string> words;                   // after --check
        int code;
        std::vector<std::string> lines;  // in the output ("$URL", "$DATA", "$CA" stand in)
    } cases[] = {
        {"good, defaults and the file's settings", nullptr, {}, 0,
         {"  ConnectionFile = $DATA/Connection.xml (default)\n",
          "  LogLevel = debug (detail_config.xml)\n", "  CertificateFile = $CA (detail_config.xml)\n",
          "  ConnectTimeout = 10 (default)\n", "  DataEncryptionKey = ******** (default)\n",
          "  ApplicationVersion = 1.1.13.5 (program)\n", "Server: $URL ($DATA/Connection.xml)\n",
          "Proxy: none\n", "fleetlinkd --check: a start would register this PC with $URL.\n"}},
        {"good, pairs of the command line at the edges of their range", nullptr,
         {"-ConnectTimeout", "1", "-SendTimeout", "2147483647", "-LogLevel", "WARNING"}, 0,
         {"  ConnectTimeout = 1 (command line)\n", "  SendTimeout = 2147483647 (command line)\n",
          "  LogLevel = WARNING (command line)\n", "a start would register this PC with $URL.\n"}},
        {"good, registered: config.xml with Connection.xml's code",
         [](const Configuration& c) {
             WriteSecret(c.config(),
                         "<Config><PCCode>PC-1</PCCode><ConnectionCode>network</ConnectionCode>"
                         "</Config>");
         },
         {}, 0, {"fleetlinkd --check: a start would report this PC (registered, config.xml) to $URL.\n"}},
        {"no Connection.xml", [](const Configuration& c) { fs::remove(c.connection()); }, {},
         EX_CONFIG,
         {"[Error]\t<Connection> File not found: $DATA/Connection.xml. The agent needs this file",
          "Server: none usable\n", kRefused}},
        {"Connection.xml that cannot be read (a folder)",
         [](const Configuration& c) {
             fs::remove(c.connection());
             fs::create_directory(c.connection());
         },
         {}, EX_CONFIG, {"[Error]\t<Connection> ", "Connection.xml", kRefused}},
        {"a server URL the agent refuses",
         [](const Configuration& c) {
             WriteSecret(c.connection(), ConnectionXml("htps://127.0.0.1/fleet"));
         },
         {}, EX_CONFIG,
         {"[Error]\t<Connection> The server URL htps://127.0.0.1/fleet in $DATA/Connection.xml has "
          "the scheme \"htps\"",
          kRefused}},
        {"a setting that cannot take its value, in the file",
         [](const Configuration& c) {
             WriteSecret(c.detail(), DetailXml("    <CertificateFile>" + c.ca +
                                               "</CertificateFile>\n"
                                               "    <ConnectTimeout>30x</ConnectTimeout>\n"));
         },
         {}, EX_CONFIG,
         {"[Warning]\t<DetailConfig> ConnectTimeout 30x: not a whole number of seconds from 1 to "
          "2147483647; 10 is used.\n",
          "  ConnectTimeout = 10 (default)\n", kRefused}},
        {"a setting that cannot take its value, on the command line", nullptr,
         {"-ConnectTimeout", "0"}, EX_CONFIG,
         {"fleetlinkd: -ConnectTimeout 0: not a whole number of seconds from 1 to 2147483647. "
          "Usage: fleetlinkd [--check]"}},
        {"a setting given twice, in the file",
         [](const Configuration& c) {
             WriteSecret(c.detail(), DetailXml("    <CertificateFile>" + c.ca +
                                               "</CertificateFile>\n"
                                               "    <LogLevel>debug</LogLevel>\n"
                                               "    <LogLevel>error</LogLevel>\n"));
         },
         {}, EX_CONFIG,
         {"[Warning]\t<DetailConfig> The setting LogLevel is given 2 times in $DATA/"
          "detail_config.xml; only the first is read.\n",
          kRefused}},
        // As at a start, the later of two pairs counts.
        {"a setting given again on the command line", nullptr,
         {"-LogLevel", "debug", "-LogLevel", "error"}, 0, {"  LogLevel = error (command line)\n"}},
        {"a word after --check that is no setting", nullptr, {"--verbose"}, EX_CONFIG,
         {"fleetlinkd: --verbose is not a setting of the command line. Usage: fleetlinkd "
          "[--check]"}},
        {"Connection.xml that others may write",
         [](const Configuration& c) { ::chmod(c.connection().c_str(), 0666); }, {}, EX_CONFIG,
         {"[Error]\t<Connection> $DATA/Connection.xml is not used: group or others may write it "
          "(owner 0, mode 0666)",
          kRefused}},
        {"Connection.xml of another user",
         [](const Configuration& c) {
             if (::chown(c.connection().c_str(), kOtherUser, kOtherUser) != 0)
                 ADD_FAILURE() << "chown: " << std::strerror(errno);
         },
         {}, EX_CONFIG,
         {"[Error]\t<Connection> $DATA/Connection.xml is not used: it belongs to user 65534", kRefused}},
        {"a data folder another user may write",
         [](const Configuration& c) {
             if (::chown(c.data.c_str(), kOtherUser, kOtherUser) != 0)
                 ADD_FAILURE() << "chown: " << std::strerror(errno);
             ::chmod(c.data.c_str(), 0777);
         },
         {}, EX_CONFIG, {"fleetlinkd: the data folder $DATA is not used, and this one ends: "}},
        {"a CertificateFile that is not there",
         [](const Configuration& c) {
             WriteSecret(c.detail(),
                         DetailXml("    <CertificateFile>" + c.ca + ".gone</CertificateFile>\n"));
         },
         {}, EX_CONFIG,
         {"[Error]\t<ClientSession> The CertificateFile $CA.gone cannot be used: not found.\n",
          kRefused}},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases of other users' files need root";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryTickRounds);
        const Listener listener;
        const Configuration configuration{agent.dataFolder(), listener.url(),
                                          agent.server().caFile()};
        WriteSecret(configuration.connection(), ConnectionXml(configuration.url));
        WriteSecret(configuration.detail(),
                    DetailXml("    <CertificateFile>" + configuration.ca +
                              "</CertificateFile>\n    <LogLevel>debug</LogLevel>\n"));
        if (c.write)
            c.write(configuration);
        const fs::path usbCalls = agent.root().parent_path() /
                                  (agent.root().filename().string() + "-usb-calls");
        const auto before = TreeOf(agent.root());
        std::vector<std::string> words = {"--check"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Outcome run = RunProgram(words, usbCalls);

        EXPECT_EQ(run.code(), c.code) << run.out << run.errors;
        for (std::string line : c.lines) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"$URL", configuration.url},
                  {"$DATA", configuration.data.string()},
                  {"$CA", configuration.ca}}) {
                for (size_t at; (at = line.find(mark)) != std::string::npos;)
                    line.replace(at, mark.size(), value);
            }
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n--\n" << run.out;
        }
        // Problems stand before the settings; the check's own lines are all on the standard
        // output.
        if (c.code == EX_CONFIG && run.out.find("Settings (") != std::string::npos) {
            EXPECT_LT(run.out.find_first_of('['), run.out.find("Settings (")) << run.out;
        }
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(TreeOf(agent.root()), before);
        EXPECT_FALSE(listener.connected());
        EXPECT_TRUE(agent.server().requests().empty());
        EXPECT_FALSE(fs::exists(usbCalls)) << ReadFile(usbCalls);
        fs::remove(usbCalls);
    }
}

// A file the start mends (a Connection.xml others may read, an own data folder open to all) is
// looked at as the start would leave it, and left as it is: the check passes and nothing changed.
TEST(FleetlinkdCheck, WhatAStartWouldMendIsLeftAsItIs) {
    AgentRoot agent(kEveryTickRounds);
    const Listener listener;
    const fs::path data = agent.dataFolder();
    WriteSecret(data / "Connection.xml", ConnectionXml(listener.url()), 0644);
    WriteSecret(data / "detail_config.xml",
                DetailXml("    <CertificateFile>" + agent.server().caFile() +
                          "</CertificateFile>\n"));
    ::chmod(data.c_str(), 0777);
    const fs::path usbCalls = agent.root().parent_path() /
                              (agent.root().filename().string() + "-usb-calls");
    const auto before = TreeOf(agent.root());
    const Outcome run = RunProgram({"--check"}, usbCalls);
    EXPECT_EQ(run.code(), 0) << run.out << run.errors;
    EXPECT_EQ(TreeOf(agent.root()), before);
    EXPECT_FALSE(fs::exists(data / "log"));
    EXPECT_FALSE(listener.connected());
    EXPECT_FALSE(fs::exists(usbCalls));
}

// Beside a running agent (registered, reporting, holding its lock and its monitor), a check of
// its configuration passes, takes nothing from it, and the agent runs on and stops cleanly.
TEST(FleetlinkdCheck, RunsBesideARunningAgent) {
    AgentRoot agent(kEveryTickRounds);
    fs::create_directories(agent.root() / "state");
    // The agent runs with the recorder too: what a start that opens its monitor leaves in the
    // recorder's file, the check must not.
    const fs::path agentUsbCalls = agent.root() / "agent-usb-calls";
    pid_t pid = -1;
    {
        const SimulatedScene scene(agent, kScene, kTickScale);
        const EnvironmentScope preload("LD_PRELOAD",
                                       std::string(HG_OXSIM_PRELOAD) + ":" + HG_USB_CALLS_PRELOAD);
        const EnvironmentScope recorded("HG_USB_CALLS", agentUsbCalls.string());
        pid = Start(agent, HG_USBSIM_DIR);
    }
    ASSERT_GT(pid, 0);
    const bool reporting = WaitFor(
        [&agent] {
            return Count(ReadFile(agent.logFile()), "<PCInfo> Session succeed.") > 0;
        },
        hg::testing::kHangLimit);
    ASSERT_TRUE(reporting) << ReadFile(ErrorOutput(agent));
    EXPECT_NE(ReadFile(agentUsbCalls).find("usb_open\n"), std::string::npos)
        << ReadFile(agentUsbCalls);
    const fs::path lock = agent.dataFolder() / "fleetlinkd.pid";
    const std::string holder = ReadFile(lock);

    std::vector<std::string> words = agent.arguments();
    words[0] = "--check";
    const fs::path usbCalls = agent.root().parent_path() /
                              (agent.root().filename().string() + "-usb-calls");
    const Outcome run = RunProgram(words, usbCalls);
    EXPECT_EQ(run.code(), 0) << run.out << run.errors;
    EXPECT_NE(run.out.find("fleetlinkd --check: a start would report this PC (registered, "
                           "config.xml) to " +
                           agent.server().url() + ".\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(usbCalls));
    EXPECT_EQ(ReadFile(lock), holder);

    // The agent goes on reporting after the check, and a stop ends it as ever.
    const size_t reports = agent.server().requests().size();
    EXPECT_TRUE(WaitFor([&] { return agent.server().requests().size() > reports + 1; },
                        hg::testing::kHangLimit));
    int status = 0;
    EXPECT_TRUE(StopBeforeHang(pid, SIGTERM, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Count(ReadFile(agent.logFile()), "\t[Error]\t"), 0) << ReadFile(agent.logFile());
}

TEST(FleetlinkdCheck, VersionAndHelpGoToTheStandardOutput) {
    AgentRoot agent(kEveryTickRounds);
    const fs::path usbCalls = agent.root().parent_path() /
                              (agent.root().filename().string() + "-usb-calls");
    const auto before = TreeOf(agent.root());
    const Outcome version = RunProgram({"--version"}, usbCalls);
    EXPECT_EQ(version.code(), 0);
    EXPECT_EQ(version.out, "fleetlinkd 1.1.13.5\n");
    EXPECT_EQ(version.errors, "");
    const Outcome help = RunProgram({"--help"}, usbCalls);
    EXPECT_EQ(help.code(), 0);
    EXPECT_EQ(help.out.rfind("Usage: fleetlinkd [-Setting value]...\n", 0), 0u) << help.out;
    for (const char* word : {"--check", "--version", "ConnectionFile", "ReceiveTimeout."})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_EQ(help.errors, "");
    // Alone: a word after either is a mistake of the command line.
    const Outcome extra = RunProgram({"--version", "--help"}, usbCalls);
    EXPECT_EQ(extra.code(), EX_USAGE);
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.errors.rfind("fleetlinkd: --version takes no further word. Usage: ", 0), 0u)
        << extra.errors;
    EXPECT_EQ(TreeOf(agent.root()), before);
    EXPECT_FALSE(fs::exists(usbCalls));
}

}  // namespace
}  // namespace agent_test
