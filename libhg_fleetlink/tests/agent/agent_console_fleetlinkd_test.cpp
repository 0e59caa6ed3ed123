// The real fleetlinkd with a terminal as its standard error: a pseudo-terminal whose reader
// never reads (as a terminal multiplexer or a serial console that stalls), and one in whose
// background the agent was started with "stty tostop" set. Neither holds the agent's work, its
// other threads or its stop.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"

namespace agent_test {
namespace {

// A pseudo-terminal whose master side the test holds.
class Terminal {
public:
    Terminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = ::ptsname(master_);
    }
    ~Terminal() {
        if (master_ >= 0)
            ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int master() const { return master_; }
    const std::string& slave() const { return slave_; }

    // What the terminal holds for its reader now.
    std::string read() const {
        std::string text;
        char chunk[4096];
        pollfd ready{master_, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

private:
    int master_;
    std::string slave_;
};

size_t LinesOf(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The state letter of the process, as the system shows it ('T': stopped).
char StateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
}

// What a case does at its end however it ends: a case that fails leaves no agent behind.
class AtEnd {
public:
    explicit AtEnd(std::function<void()> step) : step_(std::move(step)) {}
    ~AtEnd() { step_(); }
    AtEnd(const AtEnd&) = delete;
    AtEnd& operator=(const AtEnd&) = delete;

private:
    std::function<void()> step_;
};

// The child ended and reaped: killed first where it still runs.
void Reap(pid_t child) {
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
}

// Standard error a pseudo-terminal that is never read: the terminal's room (some 20 KB) is soon
// taken. The agent, at trace level over four monitors with a report round at every tick, goes on
// with its work meanwhile (its log file grows by hundreds of lines), takes SIGHUP (the signals'
// thread's lines are left out, never waited for) and ends at once at SIGTERM, with 0, its log
// closed. The lines the terminal took are whole lines of the log.
TEST(FleetlinkdConsole, ATerminalThatIsNeverReadHoldsNeitherTheWorkNorTheStop) {
    AgentRoot agent(kEveryTickRounds);
    const Terminal terminal;
    const std::string slave = terminal.slave();
    const pid_t pid = StartBusyRun(agent, [slave] {
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        return fd >= 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO && ::close(fd) == 0;
    });
    ASSERT_GT(pid, 0);
    const AtEnd reaped([pid] { Reap(pid); });
    const auto logged = [&] { return ReadFile(agent.logFile()); };
    // Far beyond what the terminal holds.
    ASSERT_TRUE(WaitFor([&] { return logged().size() > 256 * 1024; }, hg::testing::kHangLimit))
        << "the agent's log stood still: " << logged().size() << " bytes";
    const size_t before = LinesOf(logged());
    for (int i = 0; i < 3; ++i)
        ::kill(pid, SIGHUP);
    EXPECT_TRUE(WaitFor([&] { return LinesOf(logged()) >= before + 300; }, hg::testing::kHangLimit))
        << "the agent's work stood still while the terminal was not read";
    int status = 0;
    ASSERT_TRUE(StopBeforeHang(pid, SIGTERM, &status)) << "the agent did not end at SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = logged();
    EXPECT_NE(log.find("\t<Application> Exit.\n"), std::string::npos);
    // The terminal writes "\r\n" for each line feed.
    std::string shown = terminal.read();
    for (size_t at = 0; (at = shown.find("\r\n", at)) != std::string::npos;)
        shown.erase(at, 1);
    ASSERT_GT(LinesOf(shown), 10u);
    std::istringstream lines(shown.substr(0, shown.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        // The program's own lines are not the log's; a line cut short ends so.
        if (line.rfind("fleetlinkd: ", 0) != 0 && line.find(" ...[cut]") == std::string::npos) {
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
        }
    }
}

// Started in the background of a terminal with "stty tostop" set (its own process group in a
// session whose foreground group is another): a line written to the terminal would stop the
// whole agent (SIGTTOU) before it wrote its log. It runs instead: it registers, its lines reach
// the terminal, it is never stopped, and it ends at SIGTERM with 0.
TEST(FleetlinkdConsole, StartedInTheBackgroundOfATerminalWithTostopItRunsAndStops) {
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::create_directories(agent.root() / "state");
    const Terminal terminal;
    int told[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    const std::string slave = terminal.slave();
    const int writer = told[1];
    // In the new process: a session of its own whose controlling terminal is the pseudo-
    // terminal, tostop set; it stays as the foreground group's leader while the agent runs in a
    // group of its own, the terminal's default signal actions its (the leader ends as the agent
    // does, with its status).
    const pid_t leader = StartProgram(agent.arguments(), ErrorOutput(agent), "", [slave, writer] {
        if (::setsid() < 0)
            return false;
        const int fd = ::open(slave.c_str(), O_RDWR);
        termios settings{};
        if (fd < 0 || ::tcgetattr(fd, &settings) != 0)
            return false;
        settings.c_lflag |= TOSTOP;
        if (::tcsetattr(fd, TCSANOW, &settings) != 0)
            return false;
        const pid_t program = ::fork();
        if (program > 0) {
            const ssize_t sent = ::write(writer, &program, sizeof program);
            int status = 0;
            while (::waitpid(program, &status, WUNTRACED) == program && WIFSTOPPED(status)) {
                // Stopped: the test sees it so, and ends it.
            }
            _exit(sent == sizeof program && WIFEXITED(status) ? WEXITSTATUS(status) : 125);
        }
        ::signal(SIGTTOU, SIG_DFL);
        ::signal(SIGTTIN, SIG_DFL);
        return program == 0 && ::setpgid(0, 0) == 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO &&
               ::close(fd) == 0;
    });
    ::close(told[1]);
    ASSERT_GT(leader, 0);
    const AtEnd reaped([leader] { Reap(leader); });
    pid_t pid = 0;
    ASSERT_EQ(::read(told[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    ::close(told[0]);
    ASSERT_GT(pid, 0);
    // The agent is the leader's child: a case that fails ends it before the leader.
    const AtEnd agentEnds([leader, pid] {
        int status = 0;
        if (::waitpid(leader, &status, WNOHANG) == 0)
            ::kill(pid, SIGKILL);
    });
    std::string shown;
    bool stopped = false;
    const bool registered = WaitFor(
        [&] {
            shown += terminal.read();
            stopped = StateOf(pid) == 'T';
            return stopped || ReadFile(agent.logFile()).find("<RegisterPC> Session succeed.") !=
                                  std::string::npos;
        },
        hg::testing::kHangLimit);
    EXPECT_FALSE(stopped) << "the agent was stopped by its terminal";
    EXPECT_TRUE(registered && !stopped) << ReadFile(agent.logFile());
    shown += terminal.read();
    EXPECT_NE(shown.find("<Application> Start HGFleetlink"), std::string::npos) << shown;
    ::kill(pid, SIGTERM);
    if (stopped)
        ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_TRUE(hg::testing::EndsBeforeHang(leader, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectNoThreadSanitizerReport(status);
    EXPECT_NE(ReadFile(agent.logFile()).find("\t<Application> Exit.\n"), std::string::npos);
}

}  // namespace
}  // namespace agent_test
