// fleetlinkd --check, --version and --help through the real program, under a private system
// root: the check reads the configuration as a start would and ends with 0 only where a start
// would register and report with the server named; each kind of mistake a start refuses ends it
// with 78 and the line the agent would log, on the standard error, while the report goes to the
// standard output. In every case the check leaves the root's tree as it was (every name, kind,
// owner, mode, size, time and content), makes no connection (the server's port is a listening
// socket that the test asks afterwards) and calls none of the USB library's device functions (a
// preloaded recorder). Beside a running agent, both go on unharmed. A report that cannot be
// written ends with 74, a wrong word anywhere on the command line with 64. And a config.xml on a
// read-only folder: the check says so, and starts register nothing until it can be written.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"
#include "tests/agent/LogText.h"
#include "tests/agent/OtherUser.h"
#include "tests/agent/SmallFileSystem.h"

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

// Where the program's standard output goes: a pipe the test reads, /dev/full (every write fails
// as on a full disk), or nowhere (closed).
enum class Output { Pipe, Full, Closed };

// Runs fleetlinkd with the words after its name to its end (the hang limit kills it), with the
// USB recorder preloaded and the simulated bus first on its library path.
Outcome RunProgram(const std::vector<std::string>& words, const fs::path& usbCalls,
                   Output output = Output::Pipe) {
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
        // Standard error first: with standard output closed, a file opened afterwards would
        // take its number.
        ::freopen(errors.c_str(), "w", stderr);
        if (output == Output::Pipe) {
            ::dup2(out[1], STDOUT_FILENO);
        } else if (output == Output::Full) {
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ::dup2(full, STDOUT_FILENO);
        } else {
            ::close(STDOUT_FILENO);
        }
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
    fs::path root;                 // the system root
    fs::path data;                 // the data folder
    std::string url;               // the server's, where nothing answers
    std::string ca;                // a certificate authority's file
    fs::path connection() const { return data / "Connection.xml"; }
    fs::path detail() const { return data / "detail_config.xml"; }
    fs::path config() const { return data / "config.xml"; }
    // A file of the unit's under the root, at its path in the system.
    void unitFile(const std::string& path, const std::string& text) const {
        fs::create_directories(fs::path(root.string() + path).parent_path());
        std::ofstream(root.string() + path) << text;
    }
};

const char kRefused[] =
    "fleetlinkd --check: a start would not go on as configured: mend what the lines of the "
    "standard error name.\n";

// The unit the package ships, as the report names it where no unit is installed.
const char kShippedUnit[] =
    "Unit: fleetlinkd.service from the unit the package ships (no fleetlinkd.service is "
    "installed): ProtectSystem=strict, ReadWritePaths=/var/opt/QORA /run/lock "
    "-/var/lib/colord/icc, ReadOnlyPaths=, InaccessiblePaths=, PrivateTmp=yes, ProtectHome=yes\n";

// Why the shipped unit keeps a folder out of /var/opt/QORA read-only.
const char kStrict[] =
    "is read-only under the unit (ProtectSystem=strict; the unit lets the agent write only in "
    "/var/opt/QORA, /run/lock, /var/lib/colord/icc and its own /tmp), so the agent cannot write "
    "there; to mend: sudo systemctl edit fleetlinkd, add the lines [Service] and "
    "ReadWritePaths=";

const char kDropInFolder[] = "/etc/systemd/system/fleetlinkd.service.d";

// Replaces the marks by their values in the text.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& marks) {
    for (const auto& [mark, value] : marks) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

TEST(FleetlinkdCheck, EndsWithZeroOnlyWhereAStartWouldRegisterAndReport) {
    const struct Case {
        const char* name;
        std::function<void(const Configuration&)> write;  // after the good configuration
        std::vector<std::string> words;                   // after --check ("$ROOT" stands in)
        int code;
        // In the report (standard output) and among the problems (standard error); "$URL",
        // "$DATA", "$CA" and "$ROOT" stand in.
        std::vector<std::string> out;
        std::vector<std::string> errors;
    } cases[] = {
        {"good, defaults and the file's settings", nullptr, {}, 0,
         {"  ConnectionFile = $DATA/Connection.xml (default)\n",
          "  LogLevel = debug (detail_config.xml)\n", "  CertificateFile = $CA (detail_config.xml)\n",
          "  ConnectTimeout = 10 (default)\n", "  DataEncryptionKey = ******** (default)\n",
          "  ApplicationVersion = 1.1.13.5 (program)\n", "Server: $URL ($DATA/Connection.xml)\n",
          "Proxy: none\n", kShippedUnit,
          "fleetlinkd --check: a start would register this PC with $URL.\n"},
         {}},
        {"good, pairs of the command line at the edges of their range", nullptr,
         {"-ConnectTimeout", "1", "-SendTimeout", "2147483647", "-LogLevel", "WARNING"}, 0,
         {"  ConnectTimeout = 1 (command line)\n", "  SendTimeout = 2147483647 (command line)\n",
          "  LogLevel = WARNING (command line)\n", "a start would register this PC with $URL.\n"},
         {}},
        {"good, registered: config.xml with Connection.xml's code",
         [](const Configuration& c) {
             WriteSecret(c.config(),
                         "<Config><PCCode>PC-1</PCCode><ConnectionCode>network</ConnectionCode>"
                         "</Config>");
         },
         {}, 0, {"fleetlinkd --check: a start would report this PC (registered, config.xml) to $URL.\n"},
         {}},
        {"good, a URL whose scheme is in capitals, shown in lower case",
         [](const Configuration& c) {
             WriteSecret(c.connection(), ConnectionXml("HTTPS" + c.url.substr(5)));
         },
         {}, 0,
         {"Server: $URL ($DATA/Connection.xml)\n", "a start would register this PC with $URL.\n"},
         {}},
        {"no Connection.xml", [](const Configuration& c) { fs::remove(c.connection()); }, {},
         EX_CONFIG, {"Server: none usable\n", kRefused},
         {"[Error]\t<Connection> File not found: $DATA/Connection.xml. The agent needs this file"}},
        {"Connection.xml that cannot be read (a folder)",
         [](const Configuration& c) {
             fs::remove(c.connection());
             fs::create_directory(c.connection());
         },
         {}, EX_CONFIG, {kRefused}, {"[Error]\t<Connection> ", "Connection.xml"}},
        {"a server URL the agent refuses",
         [](const Configuration& c) {
             WriteSecret(c.connection(), ConnectionXml("htps://127.0.0.1/fleet"));
         },
         {}, EX_CONFIG, {kRefused},
         {"[Error]\t<Connection> The server URL htps://127.0.0.1/fleet in $DATA/Connection.xml has "
          "the scheme \"htps\""}},
        {"a setting that cannot take its value, in the file",
         [](const Configuration& c) {
             WriteSecret(c.detail(), DetailXml("    <CertificateFile>" + c.ca +
                                               "</CertificateFile>\n"
                                               "    <ConnectTimeout>30x</ConnectTimeout>\n"));
         },
         {}, EX_CONFIG, {"  ConnectTimeout = 10 (default)\n", kRefused},
         {"[Warning]\t<DetailConfig> ConnectTimeout 30x: not a whole number of seconds from 1 to "
          "2147483647; 10 is used.\n"}},
        {"a setting given twice, in the file",
         [](const Configuration& c) {
             WriteSecret(c.detail(), DetailXml("    <CertificateFile>" + c.ca +
                                               "</CertificateFile>\n"
                                               "    <LogLevel>debug</LogLevel>\n"
                                               "    <LogLevel>error</LogLevel>\n"));
         },
         {}, EX_CONFIG, {kRefused},
         {"[Warning]\t<DetailConfig> The setting LogLevel is given 2 times in $DATA/"
          "detail_config.xml; only the first is read.\n"}},
        // As at a start, the later of two pairs counts.
        {"a setting given again on the command line", nullptr,
         {"-LogLevel", "debug", "-LogLevel", "error"}, 0, {"  LogLevel = error (command line)\n"},
         {}},
        {"Connection.xml that others may write",
         [](const Configuration& c) { ::chmod(c.connection().c_str(), 0666); }, {}, EX_CONFIG,
         {kRefused},
         {"[Error]\t<Connection> $DATA/Connection.xml is not used: group or others may write it "
          "(owner 0, mode 0666)"}},
        {"Connection.xml of another user",
         [](const Configuration& c) {
             if (::chown(c.connection().c_str(), kOtherUser, kOtherUser) != 0)
                 ADD_FAILURE() << "chown: " << std::strerror(errno);
         },
         {}, EX_CONFIG, {kRefused},
         {"[Error]\t<Connection> $DATA/Connection.xml is not used: it belongs to user 65534"}},
        {"a data folder another user may write",
         [](const Configuration& c) {
             if (::chown(c.data.c_str(), kOtherUser, kOtherUser) != 0)
                 ADD_FAILURE() << "chown: " << std::strerror(errno);
             ::chmod(c.data.c_str(), 0777);
         },
         {}, EX_CONFIG, {}, {"fleetlinkd: the data folder $DATA is not used, and this one ends: "}},
        {"a CertificateFile that is not there",
         [](const Configuration& c) {
             WriteSecret(c.detail(),
                         DetailXml("    <CertificateFile>" + c.ca + ".gone</CertificateFile>\n"));
         },
         {}, EX_CONFIG, {kRefused},
         {"[Error]\t<ClientSession> The CertificateFile $CA.gone cannot be used: not found.\n"}},
        // Where the unit lets the agent write (here the unit the package ships, none being
        // installed under the root), and drop-ins that add folders.
        {"ConfigFile in a folder the unit keeps read-only",
         [](const Configuration& c) { fs::create_directories(c.root / "var/lib/fleet"); },
         {"-ConfigFile", "$ROOT/var/lib/fleet/config.xml"}, EX_CONFIG, {kShippedUnit, kRefused},
         {"[Error]\t<Unit> ConfigFile $ROOT/var/lib/fleet/config.xml: its folder "
          "$ROOT/var/lib/fleet " +
          std::string(kStrict) +
          "/var/lib/fleet, then sudo systemctl restart fleetlinkd, or set ConfigFile to a path "
          "below $ROOT/var/opt/QORA.\n"}},
        {"... with a drop-in that adds the folder",
         [](const Configuration& c) {
             fs::create_directories(c.root / "var/lib/fleet");
             c.unitFile(std::string(kDropInFolder) + "/fleet.conf",
                        "[Service]\nReadWritePaths=/var/lib/fleet\n");
         },
         {"-ConfigFile", "$ROOT/var/lib/fleet/config.xml"}, 0,
         {"Unit: fleetlinkd.service from the unit the package ships (no fleetlinkd.service is "
          "installed) and 1 drop-in: ProtectSystem=strict, ReadWritePaths=/var/opt/QORA "
          "/run/lock -/var/lib/colord/icc /var/lib/fleet,",
          "a start would register this PC with $URL.\n"},
         {}},
        {"... with a drop-in that adds a folder whose name only begins like it",
         [](const Configuration& c) {
             fs::create_directories(c.root / "var/lib/fleet");
             c.unitFile(std::string(kDropInFolder) + "/fleet.conf",
                        "[Service]\nReadWritePaths=/var/lib/flee\n");
         },
         {"-ConfigFile", "$ROOT/var/lib/fleet/config.xml"}, EX_CONFIG, {kRefused},
         {"[Error]\t<Unit> ConfigFile $ROOT/var/lib/fleet/config.xml: its folder "
          "$ROOT/var/lib/fleet is read-only under the unit"}},
        {"an administrator's unit that does not protect the system",
         [](const Configuration& c) {
             fs::create_directories(c.root / "var/lib/fleet");
             c.unitFile("/etc/systemd/system/fleetlinkd.service",
                        "[Service]\nExecStart=/usr/sbin/fleetlinkd\n");
         },
         {"-ConfigFile", "$ROOT/var/lib/fleet/config.xml"}, 0,
         {"Unit: fleetlinkd.service from $ROOT/etc/systemd/system/fleetlinkd.service: "
          "ProtectSystem=no, ReadWritePaths=,"},
         {}},
        {"a drop-in that empties the list the unit gives",
         [](const Configuration& c) {
             c.unitFile(std::string(kDropInFolder) + "/narrow.conf",
                        "[Service]\nReadWritePaths=\nReadWritePaths=/srv\n");
         },
         {}, EX_CONFIG, {kRefused},
         {"[Error]\t<Unit> ConfigFile $DATA/config.xml: its folder $DATA is read-only under the "
          "unit (ProtectSystem=strict; the unit lets the agent write only in /srv and its own "
          "/tmp)",
          "[Error]\t<Unit> LogFile $DATA/log/hg_fleetlink.log: its folder $DATA/log is read-only",
          "[Error]\t<Unit> AdjustmentDataPath $DATA/Adjustmentdata: the folder is read-only "
          "under the unit",
          "[Error]\t<Unit> the profile folder $ROOT/var/opt/QORA/profiles: the folder is "
          "read-only under the unit (ProtectSystem=strict; the "
          "unit lets the agent write only in /srv and its own /tmp), so the agent cannot write "
          "there; to mend: sudo systemctl edit fleetlinkd, add the lines [Service] and "
          "ReadWritePaths=/var/opt/QORA/profiles, then sudo systemctl restart fleetlinkd.\n"}},
        {"LogFile in the unit's own /tmp", nullptr, {"-LogFile", "$ROOT/tmp/fleet/agent.log"},
         EX_CONFIG, {kRefused},
         {"[Error]\t<Unit> LogFile $ROOT/tmp/fleet/agent.log: its folder $ROOT/tmp/fleet is the "
          "unit's own and empty at each start of the agent (PrivateTmp=yes), so the agent cannot "
          "write there"}},
        {"AdjustmentDataPath in a home folder", nullptr,
         {"-AdjustmentDataPath", "$ROOT/home/ops/cal"}, EX_CONFIG, {kRefused},
         {"[Error]\t<Unit> AdjustmentDataPath $ROOT/home/ops/cal: the folder cannot be reached "
          "under the unit (ProtectHome=yes)"}},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases of other users' files need root";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryTickRounds);
        const Listener listener;
        const Configuration configuration{agent.root(), agent.dataFolder(), listener.url(),
                                          agent.server().caFile()};
        WriteSecret(configuration.connection(), ConnectionXml(configuration.url));
        WriteSecret(configuration.detail(),
                    DetailXml("    <CertificateFile>" + configuration.ca +
                              "</CertificateFile>\n    <LogLevel>debug</LogLevel>\n"));
        if (c.write)
            c.write(configuration);
        const std::vector<std::pair<std::string, std::string>> marks = {
            {"$URL", configuration.url},
            {"$DATA", configuration.data.string()},
            {"$CA", configuration.ca},
            {"$ROOT", configuration.root.string()}};
        const fs::path usbCalls = agent.root().parent_path() /
                                  (agent.root().filename().string() + "-usb-calls");
        const auto before = TreeOf(agent.root());
        std::vector<std::string> words = {"--check"};
        for (const std::string& word : c.words)
            words.push_back(Filled(word, marks));
        const Outcome run = RunProgram(words, usbCalls);

        EXPECT_EQ(run.code(), c.code) << run.out << run.errors;
        for (const std::string& line : c.out)
            EXPECT_NE(run.out.find(Filled(line, marks)), std::string::npos)
                << Filled(line, marks) << "\n--\n" << run.out;
        for (const std::string& line : c.errors)
            EXPECT_NE(run.errors.find(Filled(line, marks)), std::string::npos)
                << Filled(line, marks) << "\n--\n" << run.errors;
        // The problems are on the standard error alone; a check that passes names none.
        for (const char* level : {"[Error]", "[Warning]", "[Notice]"})
            EXPECT_EQ(run.out.find(level), std::string::npos) << run.out;
        if (c.code == 0) {
            EXPECT_EQ(run.errors, "");
        }
        EXPECT_EQ(TreeOf(agent.root()), before);
        EXPECT_FALSE(listener.connected());
        EXPECT_TRUE(agent.server().requests().empty());
        EXPECT_FALSE(fs::exists(usbCalls)) << ReadFile(usbCalls);
        fs::remove(usbCalls);
    }
}

// Where each part of what the program says goes, and how it ends: the report on the standard
// output, and a report that cannot be written whole (a full disk, no standard output) is 74
// whatever the verdict, as --version's and --help's; the problems on the standard error; a word
// the program does not take is 64 with the usage on the standard error, wherever it stands.
TEST(FleetlinkdCheck, EachStreamHasItsPartAndAReportLostIsAnError) {
    const char kUsage[] = ". Usage: fleetlinkd [--check] [-Setting value]... | --version | --help";
    const struct {
        const char* name;
        std::vector<std::string> words;
        Output output;
        bool connection;  // whether Connection.xml is there
        int code;
        std::string out;     // in the standard output ("" for none at all)
        std::string errors;  // in the standard error ("" for none at all)
    } cases[] = {
        {"a check that passes", {"--check"}, Output::Pipe, true, 0,
         "fleetlinkd --check: a start would register this PC", ""},
        {"a check that fails", {"--check"}, Output::Pipe, false, EX_CONFIG, kRefused,
         "[Error]\t<Connection> File not found: "},
        {"a check that passes, to a full disk", {"--check"}, Output::Full, true, EX_IOERR, "",
         ""},
        {"a check that fails, to a full disk", {"--check"}, Output::Full, false, EX_IOERR, "",
         "[Error]\t<Connection> File not found: "},
        {"a check that passes, its standard output closed", {"--check"}, Output::Closed, true,
         EX_IOERR, "", ""},
        {"a check that fails, its standard output closed", {"--check"}, Output::Closed, false,
         EX_IOERR, "", "[Error]\t<Connection> File not found: "},
        {"a word after --check", {"--check", "--verbose"}, Output::Pipe, true, EX_USAGE, "",
         std::string("fleetlinkd: --verbose is not a setting of the command line") + kUsage},
        {"the same word before it", {"--verbose", "--check"}, Output::Pipe, true, EX_USAGE, "",
         std::string("fleetlinkd: --verbose is not a setting of the command line") + kUsage},
        {"--check after a pair", {"-LogLevel", "debug", "--check"}, Output::Pipe, true, EX_USAGE,
         "", std::string("fleetlinkd: --check comes first, and only once") + kUsage},
        {"a value after --check its setting cannot take", {"--check", "-ConnectTimeout", "0"},
         Output::Pipe, true, EX_USAGE, "",
         "fleetlinkd: -ConnectTimeout 0: not a whole number of seconds from 1 to 2147483647"},
        {"a setting without its value after --check", {"--check", "-LogLevel"}, Output::Pipe,
         true, EX_USAGE, "", "fleetlinkd: -LogLevel has no value"},
        {"--version to a full disk", {"--version"}, Output::Full, true, EX_IOERR, "", ""},
        {"--help, its standard output closed", {"--help"}, Output::Closed, true, EX_IOERR, "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryTickRounds);
        WriteSecret(agent.dataFolder() / "detail_config.xml",
                    DetailXml("    <CertificateFile>" + agent.server().caFile() +
                              "</CertificateFile>\n"));
        if (!c.connection)
            fs::remove(agent.connectionFile());
        const fs::path usbCalls = agent.root().parent_path() /
                                  (agent.root().filename().string() + "-usb-calls");
        const Outcome run = RunProgram(c.words, usbCalls, c.output);
        EXPECT_EQ(run.code(), c.code) << run.out << run.errors;
        if (c.out.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        }
        if (c.errors.empty()) {
            EXPECT_EQ(run.errors, "");
        } else {
            EXPECT_NE(run.errors.find(c.errors), std::string::npos) << run.errors;
        }
        // A usage line is the one line: nothing was looked at.
        if (c.code == EX_USAGE) {
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        }
        EXPECT_FALSE(fs::exists(usbCalls));
    }
}

// What a start would mend (a Connection.xml others may read, an own data folder open to all, a
// file another user put in it meanwhile) is looked at as the start would leave it, said as a
// notice of what a start will change, and left as it is: the check passes and nothing changed.
TEST(FleetlinkdCheck, WhatAStartWouldMendIsSaidAndLeftAsItIs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root";
    AgentRoot agent(kEveryTickRounds);
    const Listener listener;
    const fs::path data = agent.dataFolder();
    WriteSecret(data / "Connection.xml", ConnectionXml(listener.url()), 0644);
    WriteSecret(data / "detail_config.xml",
                DetailXml("    <CertificateFile>" + agent.server().caFile() +
                          "</CertificateFile>\n"));
    ::chmod(data.c_str(), 0777);
    std::ofstream(data / "notes.txt") << "put there";
    ASSERT_EQ(::chown((data / "notes.txt").c_str(), kOtherUser, kOtherUser), 0);
    const fs::path usbCalls = agent.root().parent_path() /
                              (agent.root().filename().string() + "-usb-calls");
    const auto before = TreeOf(agent.root());
    const Outcome run = RunProgram({"--check"}, usbCalls);
    EXPECT_EQ(run.code(), 0) << run.out << run.errors;
    const std::string shown = data.string();
    for (const std::string& notice :
         {"\t<DetailConfig> The folder " + shown +
              " could be written by other users; a start gives it mode 0755.\n",
          "\t<DetailConfig> The file " + shown + "/notes.txt of user 65534 was put there while "
              "other users could write the folder; a start moves it aside, to " + shown +
              "/notes.txt.untrusted, and does not use it.\n",
          "\t<Connection> The file " + shown +
              "/Connection.xml could be read by other users; a start gives it mode 0600.\n"})
        EXPECT_NE(run.errors.find("[Notice]" + notice), std::string::npos) << notice << run.errors;
    EXPECT_EQ(run.out.find("[Notice]"), std::string::npos) << run.out;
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
    // The agent keeps config.xml in the root's state folder, which the administrator let the
    // unit write; its log (the root's own folder) is not judged here: the check names the
    // data folder's log instead.
    fs::create_directories(agent.root() / "etc/systemd/system/fleetlinkd.service.d");
    std::ofstream(agent.root() / "etc/systemd/system/fleetlinkd.service.d/state.conf")
        << "[Service]\nReadWritePaths=/state\n";
    words.insert(words.end(), {"-LogFile", (agent.dataFolder() / "log/hg_fleetlink.log").string()});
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

// config.xml's folder on a read-only file system (a read-only mount in a private mount
// namespace, as the unit's ProtectSystem= makes it for a folder it does not let the agent
// write): the check ends with 78 and says what to mend; two starts register nothing (the
// stand-in server records no RegisterPC) and each says why; once the folder can be written, a
// start registers once and stores the PC code, and the check passes.
TEST(FleetlinkdReadOnlyConfigFolder, APCIsRegisteredOnlyWhereItsCodeCanBeKept) {
    AgentRoot agent(kEveryTickRounds);
    SmallFileSystem state(agent.root() / "state", 256 * 1024);
    if (!state.mounted())
        GTEST_SKIP() << state.whyNot();
    // The unit lets the agent write the folder: only the file system keeps it out.
    fs::create_directories(agent.root() / "etc/systemd/system/fleetlinkd.service.d");
    std::ofstream(agent.root() / "etc/systemd/system/fleetlinkd.service.d/state.conf")
        << "[Service]\nReadWritePaths=/state\n";
    ASSERT_TRUE(state.readOnly(true));
    const SimulatedScene scene(agent, R"({"monitors": []})", kTickScale);
    const fs::path usbCalls = agent.root().parent_path() /
                              (agent.root().filename().string() + "-usb-calls");
    const std::vector<std::string> check = {"--check", "-ConfigFile", agent.configFile(),
                                            "-CertificateFile", agent.server().caFile()};
    const std::string root = agent.root().string();
    const std::string why =
        "since the PC code the server gives could not be kept in config.xml (each start would "
        "register the PC anew): Cannot write " +
        agent.configFile() +
        ": Read-only file system; to mend: let the agent write " + root +
        "/state (under systemd, whose unit keeps the system read-only: sudo systemctl edit "
        "fleetlinkd, add the lines [Service] and ReadWritePaths=/state, then sudo "
        "systemctl restart fleetlinkd), or set ConfigFile to a path below " +
        root + "/var/opt/QORA";

    const Outcome refused = RunProgram(check, usbCalls);
    EXPECT_EQ(refused.code(), EX_CONFIG) << refused.out << refused.errors;
    EXPECT_NE(refused.errors.find("[Error]\t<RegisterPC> A start would not register this PC, " +
                                  why + ".\n"),
              std::string::npos)
        << refused.errors;
    EXPECT_NE(refused.out.find(kRefused), std::string::npos) << refused.out;

    const std::string line = "\t[Error]\t<RegisterPC> This PC is not registered, " + why +
                             ". The agent tries again in its next report round.\n";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const int before = Count(ReadFile(agent.logFile()), line);
        const pid_t pid = Start(agent, HG_USBSIM_DIR);
        ASSERT_GT(pid, 0);
        const bool said = WaitFor(
            [&] { return Count(ReadFile(agent.logFile()), line) > before; },
            hg::testing::kHangLimit);
        const int status = StopWith(pid, SIGTERM);
        EXPECT_TRUE(said) << ReadFile(agent.logFile());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::vector<std::string> kinds = agent.requestKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::string("RegisterPC")), 0);
    EXPECT_FALSE(fs::exists(agent.dataFolder() / "registration.pending"));

    // The folder can be written: one start registers once and keeps the code.
    ASSERT_TRUE(state.readOnly(false));
    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    const bool reported = WaitFor(
        [&] {
            const std::vector<std::string> now = agent.requestKinds();
            return fs::exists(agent.configFile()) &&
                   std::count(now.begin(), now.end(), std::string("PCInfo")) > 0;
        },
        hg::testing::kHangLimit);
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(reported) << ReadFile(agent.logFile());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> after = agent.requestKinds();
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string("RegisterPC")), 1);
    EXPECT_THAT(ReadFile(agent.configFile()), ::testing::HasSubstr("<PCCode>PC-0001</PCCode>"));
    EXPECT_FALSE(fs::exists(agent.dataFolder() / "registration.pending"));
    const Outcome passed = RunProgram(check, usbCalls);
    EXPECT_EQ(passed.code(), 0) << passed.out << passed.errors;
    EXPECT_NE(passed.out.find("a start would report this PC (registered, config.xml)"),
              std::string::npos)
        << passed.out;
}

}  // namespace
}  // namespace agent_test
