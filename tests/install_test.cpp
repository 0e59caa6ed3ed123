// The installed tree, as `cmake --install <build> --prefix /usr/local` lays it out under a
// temporary DESTDIR, and a second, stripped one under another prefix as the deployment guide installs
// it: every deliverable in its place, run paths and contents that name no folder of the build,
// headers that compile on their own, and the installed agents, run from their trees (nothing
// on the loader's path) under a private system root, registering the PC with the stand-in
// server, or saying what Connection.xml must hold when there is none. The guide's example
// unit passes systemd's own check for the installed agent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <hg/testing/FakeServer.h>

namespace fs = std::filesystem;

namespace {

// Every library the product ships; readingfix carries its version in the file name.
const std::vector<std::string> kLibraries = {
    "libHIDpanelio_x64.so",  "libSNX2Helper_x64.so",  "libSNX2_x64.so",     "libcmmsieve_x64.so",
    "libcolour_x64.so",      "libhg_fleetlink_x64.so", "libhgcommon_x64.so", "libhgdata_x64.so",
    "libhostprobe_x64.so",   "liblogloom2_x64.so",     "liblumscout_x64.so", "liblutmorph_x64.so",
    "libmeterbay_x64.so",    "liboxc_x64.so",          "liboxlock_x64.so",   "libpaneldex2_x64.so",
    "libpanelio_x64.so",     "libpanelsense_x64.so",   "libpipewell_x64.so", "libprofsmith_x64.so",
    "libproftag_x64.so",     "libreadingfix_x64.so.1", "libsencal_x64.so",   "libtoolwell_x64.so",
};

// The headers of the C interfaces, and the shared result code they use.
const std::vector<std::string> kCHeaders = {
    "oxerror.h",     "oxctrl.h",        "oxctrl_exports.h", "libpanelio.h",  "libHIDpanelio.h",
    "libproftag.h",  "meterbay.h",      "libSNX2.h",        "libpanelsense.h", "libsencal.h",
    "libcolour.h",   "libcmmsieve.h",   "QSys.h",           "paneldex2.h",   "oxlock.h",
    "toolwell.h",    "liblutmorph.h",   "profsmith.h",      "readingfix.h",  "logloom.h",
    "lumscout.h",    "pipewell.h",      "snx2helper.h",
};

const char kDataFolder[] = "var/opt/QORA/Huegate Fleetlink";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;     // the wait status
    std::string output;  // standard output and standard error together
    bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs a program (searched on PATH) with extra environment variables, to its end.
Outcome RunProgram(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    Outcome outcome;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        outcome.output.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, &outcome.status, 0);
    return outcome;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The value of a dynamic-section entry as readelf shows it ("Library runpath: [x]"); empty
// when the object has none.
std::string DynamicEntry(const std::string& dynamic, const std::string& label) {
    const auto at = dynamic.find(label + ": [");
    if (at == std::string::npos)
        return "";
    const auto start = at + label.size() + 3;
    return dynamic.substr(start, dynamic.find(']', start) - start);
}

bool IsElf(const fs::path& path) {
    return ReadFile(path).rfind("\x7f" "ELF", 0) == 0;
}

// One installation of the build under a temporary DESTDIR.
struct Installation {
    Installation(std::string prefixGiven, bool stripped)
        : prefix(std::move(prefixGiven)), strip(stripped) {}

    std::string prefix;  // as given to --prefix
    bool strip = false;
    fs::path destdir;
    std::string log;  // what cmake said
    bool ok = false;

    fs::path root() const { return destdir / prefix.substr(1); }
    fs::path agent() const { return root() / "sbin/fleetlinkd"; }
    fs::path lib() const { return root() / "lib"; }

    void install() {
        destdir = hg::testing::MakeTemporaryFolder("hg-install-");
        std::vector<std::string> command = {HG_CMAKE_COMMAND, "--install", HG_BINARY_DIR,
                                            "--prefix", prefix};
        if (strip)
            command.push_back("--strip");
        const Outcome outcome = RunProgram(command, {{"DESTDIR", destdir.string()}});
        log = outcome.output;
        ok = outcome.ok();
    }
    // Every regular file of the installed tree.
    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(destdir)) {
            if (entry.is_regular_file() && !entry.is_symlink())
                found.push_back(entry.path());
        }
        return found;
    }
};

class InstalledTree : public ::testing::Test {
protected:
    // The tree the project's own instructions made before, and the one the deployment guide makes now
    // under a prefix of the administrator's choice.
    static void SetUpTestSuite() {
        trees_ = new std::vector<Installation>{Installation("/usr/local", false),
                                               Installation("/opt/fl", true)};
        for (Installation& tree : *trees_)
            tree.install();
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        for (const Installation& tree : *trees_)
            fs::remove_all(tree.destdir, ignored);
        delete trees_;
    }
    void SetUp() override {
        for (const Installation& tree : *trees_)
            ASSERT_TRUE(tree.ok) << tree.prefix << "\n" << tree.log;
    }

    static const Installation& usual() { return trees_->front(); }
    static const Installation& other() { return trees_->back(); }
    static fs::path prefix() { return usual().root(); }
    static fs::path agent() { return usual().agent(); }

    static std::vector<Installation>* trees_;
};

std::vector<Installation>* InstalledTree::trees_ = nullptr;

// An agent started from an installed tree under a private system root, with nothing on the
// loader's search path: it finds its libraries by its own run path alone.
class InstalledAgent {
public:
    explicit InstalledAgent(const fs::path& program)
        : root_(hg::testing::MakeTemporaryFolder("hg-installed-agent-")) {
        program_ = program;
    }
    ~InstalledAgent() {
        stop(SIGKILL);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const fs::path& root() const { return root_; }
    fs::path dataFolder() const { return root_ / kDataFolder; }
    fs::path logFile() const { return dataFolder() / "log/hg_fleetlink.log"; }
    std::string log() const { return ReadFile(logFile()); }
    std::string errors() const { return ReadFile(root_ / "stderr.txt"); }

    void start() {
        const std::string errors = (root_ / "stderr.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            unsetenv("LD_LIBRARY_PATH");
            setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
            unsetenv("LD_PRELOAD");
            freopen("/dev/null", "w", stdout);
            freopen(errors.c_str(), "w", stderr);
            execl(program_.c_str(), "fleetlinkd", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The files of the process's mappings.
    std::set<std::string> mappedFiles() const {
        std::set<std::string> mapped;
        std::istringstream maps(ReadFile("/proc/" + std::to_string(pid_) + "/maps"));
        for (std::string line; std::getline(maps, line);) {
            const auto slash = line.find('/');
            if (slash != std::string::npos)
                mapped.insert(line.substr(slash));
        }
        return mapped;
    }
    bool running() const {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    // Sends the signal and waits for the end; the wait status.
    int stop(int signal) {
        if (pid_ <= 0)
            return -1;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    fs::path root_;
    fs::path program_;
    pid_t pid_ = -1;
};

TEST_F(InstalledTree, HoldsEveryDeliverableAndNoTestLibrary) {
    for (const Installation& tree : *trees_) {
        SCOPED_TRACE(tree.prefix);
        std::set<std::string> inLib;
        for (const auto& entry : fs::directory_iterator(tree.lib()))
            inLib.insert(entry.path().filename().string());
        std::set<std::string> expected(kLibraries.begin(), kLibraries.end());
        expected.insert("libreadingfix_x64.so");  // the link name beside the versioned file
        EXPECT_EQ(inLib, expected);
        for (const std::string& library : kLibraries)
            EXPECT_TRUE(fs::is_regular_file(tree.lib() / library)) << library;

        EXPECT_TRUE(fs::is_regular_file(tree.agent()));
        EXPECT_EQ(access(tree.agent().c_str(), X_OK), 0);
        for (const std::string& header : kCHeaders)
            EXPECT_TRUE(fs::is_regular_file(tree.root() / "include" / header)) << header;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The source files of the checkout that the bytes name by their path from the checkout's top
// ("libhg_fleetlink/app/Console.cpp"), as a build records a file's place (a compiler's __FILE__,
// a macro that quotes it) in whatever form the build gave it: from the top, or behind "../".
std::vector<std::string> SourcePathsIn(const std::string& bytes) {
    static const std::vector<std::string> tops = [] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(HG_SOURCE_DIR)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && name[0] != '.' && name != "build")
                names.push_back(name + "/");
        }
        return names;
    }();
    const auto pathCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
               c == '.' || c == '+';
    };
    std::vector<std::string> named;
    for (const std::string& top : tops) {
        for (size_t at = bytes.find(top); at != std::string::npos; at = bytes.find(top, at + 1)) {
            if (at > 0 && pathCharacter(bytes[at - 1]) && bytes[at - 1] != '/')
                continue;
            size_t end = at;
            while (end < bytes.size() && pathCharacter(bytes[end]))
                ++end;
            const std::string path = bytes.substr(at, end - at);
            const size_t dot = path.rfind('.');
            const std::string extension = dot == std::string::npos ? "" : path.substr(dot);
            if ((extension == ".cpp" || extension == ".c" || extension == ".h") &&
                fs::is_regular_file(fs::path(HG_SOURCE_DIR) / path))
                named.push_back(path);
        }
    }
    return named;
}

TEST_F(InstalledTree, RunPathsAndContentsNameNoFolderOfTheBuild) {
    // The checkout holds the build folder here; both as given and with links resolved.
    const std::set<std::string> folders = {HG_SOURCE_DIR, HG_BINARY_DIR,
                                           fs::weakly_canonical(HG_SOURCE_DIR).string(),
                                           fs::weakly_canonical(HG_BINARY_DIR).string()};
    for (const Installation& tree : *trees_) {
        size_t objects = 0;
        for (const fs::path& file : tree.files()) {
            SCOPED_TRACE(file.string());
            const std::string bytes = ReadFile(file);
            for (const std::string& folder : folders)
                EXPECT_EQ(bytes.find(folder), std::string::npos) << folder;
            // No entry for the journal carries its place in the source (sd-journal.h's macros
            // add "CODE_FILE=" and the file's path as the build named it).
            EXPECT_EQ(bytes.find("CODE_FILE="), std::string::npos);
            // The stripped tree has no debugging information, whose file names are the
            // sources': no other bytes name one (the sanitizers' checks name theirs).
            if (&tree == &other() && !kSanitized) {
                EXPECT_THAT(SourcePathsIn(bytes), ::testing::IsEmpty());
            }
            if (!IsElf(file))
                continue;
            ++objects;
            const Outcome dynamic = RunProgram({"readelf", "-d", file.string()});
            ASSERT_TRUE(dynamic.ok()) << dynamic.output;
            EXPECT_EQ(DynamicEntry(dynamic.output, "Library rpath"), "");
            // The agent finds its libraries relative to itself, wherever the tree was put;
            // each library finds the libraries it needs or loads beside itself.
            EXPECT_EQ(DynamicEntry(dynamic.output, "Library runpath"),
                      file == tree.agent() ? "$ORIGIN/../lib" : "$ORIGIN");
        }
        EXPECT_EQ(objects, kLibraries.size() + 1) << tree.prefix;
    }
    // Stripped as the deployment guide installs it: no debugging information left.
    const Outcome sections = RunProgram({"readelf", "-S", other().agent().string()});
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos);
}

// The installed headers, each included as an application includes it, compile with nothing
// but the installed tree and the system's headers.
TEST_F(InstalledTree, HeadersCompileFromTheInstalledTreeAlone) {
    const fs::path include = prefix() / "include";
    std::ostringstream unit;
    size_t headers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        // The monitor control interface's list of functions is a part of oxctrl.h.
        if (!entry.is_regular_file() || entry.path().filename() == "oxctrl_exports.h")
            continue;
        unit << "#include \"" << fs::relative(entry.path(), include).string() << "\"\n";
        ++headers;
    }
    EXPECT_GT(headers, kCHeaders.size());
    const fs::path file = usual().destdir / "headers.cpp";
    std::ofstream(file) << unit.str();
    const Outcome compiled = RunProgram({HG_CXX_COMPILER, "-std=c++17", "-fsyntax-only", "-Wall",
                                  "-Wextra", "-Werror", "-I", include.string(), file.string()});
    EXPECT_TRUE(compiled.ok()) << compiled.output;
}

// Both installed agents, the one under another prefix included, start from their own trees
// and register the PC.
TEST_F(InstalledTree, InstalledAgentRegistersThePcWithTheServer) {
    for (const Installation& tree : *trees_) {
        SCOPED_TRACE(tree.prefix);
        hg::testing::FakeServer server;
        InstalledAgent agent(tree.agent());
        fs::create_directories(agent.dataFolder());
        // The two files an administrator writes: where the server is, and how to trust it.
        std::ofstream(agent.dataFolder() / "Connection.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Connection Version=\"1\">\n"
               "    <URL>" << server.url() << "</URL>\n"
               "    <ConnectionCode>site-code</ConnectionCode>\n"
               "</Connection>\n";
        std::ofstream(agent.dataFolder() / "detail_config.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<DetailConfig Version=\"1\">\n"
               "    <CertificateFile>" << server.caFile() << "</CertificateFile>\n"
               "    <LogLevel>debug</LogLevel>\n"
               "</DetailConfig>\n";
        const fs::path config = agent.dataFolder() / "config.xml";

        agent.start();
        const bool registered = WaitFor(
            [&] {
                return ReadFile(config).find("<PCCode>PC-0001</PCCode>") != std::string::npos ||
                       !agent.running();
            },
            std::chrono::seconds(60));
        const std::set<std::string> mapped = agent.mappedFiles();
        const int status = agent.stop(SIGTERM);

        ASSERT_TRUE(registered) << agent.log() << agent.errors();
        EXPECT_NE(ReadFile(config).find("<PCCode>PC-0001</PCCode>"), std::string::npos)
            << agent.log() << agent.errors();
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().command, "RegisterPC");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << agent.errors();
        // The libraries it ran on, those it loaded by name included, are the tree's own.
        size_t ours = 0;
        for (const std::string& file : mapped) {
            const std::string name = fs::path(file).filename().string();
            if (std::find(kLibraries.begin(), kLibraries.end(), name) == kLibraries.end())
                continue;
            ++ours;
            EXPECT_EQ(fs::path(file).parent_path(), tree.lib()) << file;
        }
        EXPECT_GE(ours, 10u);
    }
}

// A PC where nobody has set the agent up: it makes its folders, says in one error line which
// file it misses and what that file must hold, and then that it waits, idle, for a restart.
TEST_F(InstalledTree, UnconfiguredAgentSaysWhatConnectionXmlMustHold) {
    InstalledAgent agent(InstalledTree::agent());
    fs::create_directories(agent.root() / "var");  // as on every Linux system
    agent.start();
    const std::string waiting = "<Application> The agent has stopped polling and waits idle";
    const bool loopEnded =
        WaitFor([&] { return agent.log().find(waiting) != std::string::npos; },
                std::chrono::seconds(60));
    const bool stillRunning = agent.running();
    agent.stop(SIGTERM);

    ASSERT_TRUE(loopEnded) << agent.log() << agent.errors();
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(fs::is_directory(agent.dataFolder()));
    const std::string log = agent.log();
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\t[Error]\t") != std::string::npos)
            errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u) << log;
    const std::string path = (agent.dataFolder() / "Connection.xml").string();
    EXPECT_NE(errors[0].find("<Connection> File not found: " + path + ". "), std::string::npos)
        << errors[0];
    for (const char* element : {"URL", "ConnectionCode", "GroupName", "GroupID"})
        EXPECT_NE(errors[0].find(element), std::string::npos) << element;
    EXPECT_THAT(log, ::testing::HasSubstr("waits idle: mend the configuration named above and "
                                          "restart the agent (SIGTERM ends it)."));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("<Application> Exit.")));
}

// The unit of the deployment guide is the one the package installs (debian/fleetlinkd.service),
// and, for the agent of an installed tree, systemd's own check passes it (without
// systemd-analyze there is nothing to ask); it starts the agent again after a signal that only
// ends it while the loader runs (HUP, USR1, USR2; systemd counts a run that HUP ended as clean).
TEST_F(InstalledTree, ReadmeUnitPassesSystemdVerify) {
    if (RunProgram({"systemd-analyze", "--version"}).status != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    // The unit is the guide's indented block that starts with "[Unit]".
    std::istringstream readme(ReadFile(fs::path(HG_SOURCE_DIR) / "doc/deploying.md"));
    std::string unit;
    bool inUnit = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "    [Unit]")
            inUnit = true;
        else if (inUnit && !line.empty() && line.rfind("    ", 0) != 0)
            break;
        if (inUnit)
            unit += (line.empty() ? line : line.substr(4)) + "\n";
    }
    const auto withoutLastBlanks = [](std::string text) {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    };
    EXPECT_EQ(withoutLastBlanks(unit),
              withoutLastBlanks(ReadFile(fs::path(HG_SOURCE_DIR) / "debian/fleetlinkd.service")));
    const std::string place = "/usr/sbin/fleetlinkd";
    const size_t at = unit.find("ExecStart=" + place + "\n");
    ASSERT_NE(at, std::string::npos) << unit;
    EXPECT_NE(unit.find("TimeoutStopSec="), std::string::npos);
    EXPECT_NE(unit.find("\nRestartForceExitStatus=SIGHUP SIGUSR1 SIGUSR2\n"), std::string::npos)
        << unit;
    // The agent's place on this machine: the tree installed under DESTDIR.
    unit.replace(at + 10, place.size(), agent().string());
    const fs::path file = usual().destdir / "fleetlinkd.service";
    std::ofstream(file) << unit;
    // The manual pages it names are not installed on this machine: the package's test checks
    // them with the unit where the package put both.
    const Outcome verified =
        RunProgram({"systemd-analyze", "verify", "--man=no", file.string()});
    EXPECT_TRUE(verified.ok()) << verified.output << unit;
    EXPECT_EQ(verified.output, "") << unit;
}

}  // namespace
