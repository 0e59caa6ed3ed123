// The real fleetlinkd with a terminal as its standard error: a pseudo-terminal whose reader
// never reads (as a terminal multiplexer or a serial console that stalls), and one in whose
// background the agent was started with "stty tostop" set. Neither holds the agent's work, its
// other threads or its stop.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "app/Console.h"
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

// The lines of the text.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The count the log file's note at the end tells of console lines left out ("<Log> N console
// lines were cut or left out: the console took no lines."), and how many lines stand before it;
// -1 where there is none.
std::pair<long, size_t> NotedCount(const std::string& log) {
    const std::vector<std::string> lines = TextLines(log);
    const std::regex note(".*\t<Log> ([0-9]+) console lines? (was|were) cut or left out: the "
                          "console took no lines\\.");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, note))
            return {std::stol(m[1].str()), i};
    }
    return {-1, lines.size()};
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


// A standard error the agent was given, but not for writing: a terminal opened read-only, a
// named pipe opened read-only while another process reads it, a terminal's master opened
// read-only. Writing through a file opened anew would reach them all the same (the terminal's
// reader, the pipe's reader, a new terminal); the agent writes none of them. It runs as ever,
// stops at SIGTERM with 0, and the log file tells how many console lines were left out: every
// line of the log before that note.
TEST(FleetlinkdConsole, AStandardErrorNotOpenForWritingGetsNoLineAndTheLinesAreCounted) {
    const Terminal terminal;
    const struct {
        const char* name;
        std::function<int(const std::string& fifo)> open;  // in the agent's new process
        bool terminal;                                      // its reader is the test's terminal
    } cases[] = {
        {"a terminal opened read-only",
         [slave = terminal.slave()](const std::string&) {
             return ::open(slave.c_str(), O_RDONLY | O_NOCTTY);
         },
         true},
        {"a named pipe opened read-only, with a reader",
         [](const std::string& fifo) { return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); },
         false},
        {"a terminal's master opened read-only",
         [](const std::string&) { return ::open("/dev/ptmx", O_RDONLY | O_NOCTTY); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryTickRounds);
        const std::string fifo = (agent.root() / "fifo").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const auto open = c.open;
        const pid_t pid = StartBusyRun(agent, [open, fifo] {
            const int fd = open(fifo);
            return fd >= 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO && ::close(fd) == 0;
        });
        ASSERT_GT(pid, 0);
        const AtEnd reaped([pid] { Reap(pid); });
        const auto logged = [&] { return ReadFile(agent.logFile()); };
        ASSERT_TRUE(WaitFor([&] { return logged().size() > 64 * 1024; }, hg::testing::kHangLimit))
            << "the agent's log stood still: " << logged().size() << " bytes";
        int status = 0;
        ASSERT_TRUE(StopBeforeHang(pid, SIGTERM, &status)) << "the agent did not end at SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        char byte;
        EXPECT_LT(::read(reader, &byte, 1), 1) << "the named pipe's reader got bytes";
        ::close(reader);
        if (c.terminal) {
            EXPECT_EQ(terminal.read(), "") << "the terminal got lines";
        }
        const std::string log = logged();
        EXPECT_NE(log.find("\t<Application> Exit.\n"), std::string::npos);
        const auto [count, before] = NotedCount(log);
        EXPECT_EQ(count, static_cast<long>(before)) << "the lines left out, as the log tells them";
    }
}

// A terminal's master as standard error, open for reading and writing (a terminal emulator's
// or a multiplexer's side): the agent's lines are written through that very file, so the
// terminal's program (on its other side) reads them; no terminal of the agent's own is made.
TEST(FleetlinkdConsole, ATerminalsMasterAsStandardErrorGetsTheLinesItself) {
    AgentRoot agent(kEveryTickRounds);
    const Terminal terminal;
    // The terminal's other side, read as it comes, raw: no echo, no line editing.
    const int slave = ::open(terminal.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    std::atomic<bool> stop{false};
    std::string shown;
    std::thread reading([&] {
        char chunk[4096];
        while (!stop) {
            pollfd ready{slave, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                const ssize_t n = ::read(slave, chunk, sizeof chunk);
                if (n > 0)
                    shown.append(chunk, static_cast<size_t>(n));
            }
        }
    });
    const int master = terminal.master();
    const pid_t pid = StartBusyRun(agent, [master] {
        return ::dup2(master, STDERR_FILENO) == STDERR_FILENO;
    });
    const AtEnd reaped([pid] { Reap(pid); });
    const auto logged = [&] { return ReadFile(agent.logFile()); };
    const bool busy =
        WaitFor([&] { return logged().size() > 64 * 1024; }, hg::testing::kHangLimit);
    int status = 0;
    const bool ended = pid > 0 && StopBeforeHang(pid, SIGTERM, &status);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    reading.join();
    ::close(slave);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(busy) << "the agent's log stood still";
    ASSERT_TRUE(ended) << "the agent did not end at SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = logged();
    const std::vector<std::string> lines = TextLines(shown.substr(0, shown.rfind('\n') + 1));
    EXPECT_GT(lines.size(), 100u) << "the terminal's program got no lines";
    for (const std::string& line : lines) {
        if (line.rfind("fleetlinkd: ", 0) != 0) {
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
        }
    }
}

// A user-space file system of the test's own (in a mount namespace of its own) whose writes
// stop being answered, as the agent's standard error: a regular file the agent cannot write now
// or later. Once writes hang, the agent's work goes on (its log file grows, its report rounds
// reach the server), and SIGTERM ends it: it writes its log to its end and exits with 0. The
// writer's own write, taken by the file system and never answered, is the kernel's to end: the
// process's last thread stays until the file system answers; then the process ends with the
// status its exit gave.
TEST(FleetlinkdConsole, AStandardErrorWhoseWritesStopBeingAnsweredHoldsNeitherTheWorkNorTheStop) {
    AgentRoot agent(kEveryTickRounds);
    const std::filesystem::path mount = agent.root() / "mount";
    std::filesystem::create_directories(mount);
    const std::string record = (agent.root() / "record").string();
    int control[2], said[2];
    ASSERT_EQ(::pipe2(control, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    const pid_t fs = ::fork();
    if (fs == 0) {
        ::dup2(control[0], STDIN_FILENO);
        ::dup2(said[1], STDOUT_FILENO);
        ::execl(HG_HANGING_FS, HG_HANGING_FS, mount.c_str(), record.c_str(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(control[0]);
    ::close(said[1]);
    const AtEnd fsEnds([fs, control] {
        ::close(control[1]);
        int status = 0;
        if (!hg::testing::EndsBeforeHang(fs, &status))
            ADD_FAILURE() << "the file system did not end";
    });
    const auto hear = [&](const std::string& word) {
        std::string heard;
        char c;
        while (::read(said[0], &c, 1) == 1) {
            if (c == '\n')
                return heard == word;
            heard += c;
        }
        return false;
    };
    if (!hear("ready"))
        GTEST_SKIP() << "no user-space file system can be mounted here (/dev/fuse, the mount)";
    const std::string ns = "/proc/" + std::to_string(fs) + "/ns/mnt";
    const std::string err = (mount / "err").string();
    // The leak check at the end stops every thread first, and waits for the one the kernel holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const EnvironmentScope noLeakCheck(
        "ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0");
    const pid_t pid = StartBusyRun(agent, [ns, err] {
        const int space = ::open(ns.c_str(), O_RDONLY | O_CLOEXEC);
        if (space < 0 || ::unshare(CLONE_FS) != 0 || ::setns(space, CLONE_NEWNS) != 0)
            return false;
        ::close(space);
        const int fd = ::open(err.c_str(), O_WRONLY | O_NOCTTY);
        return fd >= 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO && ::close(fd) == 0;
    });
    ASSERT_GT(pid, 0);
    bool released = false;
    const auto answer = [&] {
        if (!released && ::write(control[1], "answer\n", 7) == 7)
            released = true;
    };
    const AtEnd reaped([&, pid] {
        answer();
        Reap(pid);
    });
    const auto logged = [&] { return ReadFile(agent.logFile()); };
    ASSERT_TRUE(WaitFor([&] { return ReadFile(record).size() > 16 * 1024; }, hg::testing::kHangLimit))
        << "the file system got no lines: " << ReadFile(ErrorOutput(agent));
    ASSERT_EQ(::write(control[1], "hold\n", 5), 5);
    ASSERT_TRUE(hear("held"));
    const size_t lines = TextLines(logged()).size();
    const size_t requests = agent.server().requests().size();
    EXPECT_TRUE(WaitFor([&] { return TextLines(logged()).size() >= lines + 2000; },
                        hg::testing::kHangLimit))
        << "the agent's log stood still while its standard error did not answer";
    EXPECT_TRUE(WaitFor([&] { return agent.server().requests().size() >= requests + 5; },
                        hg::testing::kHangLimit))
        << "the exchanges with the server stood still while its standard error did not answer";
    ::kill(pid, SIGTERM);
    // The agent's end: its log closed, its main thread gone; the writer alone waits.
    EXPECT_TRUE(WaitFor(
        [&] {
            return logged().find("\t<Application> Exit.\n") != std::string::npos &&
                   StateOf(pid) == 'Z';
        },
        hg::testing::kHangLimit))
        << "the agent did not end at SIGTERM";
    answer();
    int status = 0;
    ASSERT_TRUE(hg::testing::EndsBeforeHang(pid, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectNoThreadSanitizerReport(status);
    // What the file system took are whole lines of the log.
    const std::string log = logged();
    for (const std::string& line : TextLines(ReadFile(record))) {
        if (line.rfind("fleetlinkd: ", 0) != 0) {
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
        }
    }
}


// Standard error a pipe, and a stream socket, read by turns: all there is, then a pause of a few
// seconds, three times. A stall costs the agent no more on a pipe than on a socket: the lines
// left out are told in one count a pause at the most (a line that slips into room the reader
// left ends no stall), and the counts told add up to the lines of the log that the reader never
// got; every line it got is whole.
TEST(FleetlinkdConsole, APipeReadByTurnsCostsNoMoreStallsThanASocket) {
    constexpr int kPauses = 3;
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a stream socket" : "a pipe");
        AgentRoot agent(kEveryTickRounds);
        int ends[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                         : ::pipe2(ends, O_CLOEXEC),
                  0);
        const int reader = ends[0], writer = ends[1];
        const pid_t pid = StartBusyRun(agent, [writer] {
            return ::dup2(writer, STDERR_FILENO) == STDERR_FILENO;
        });
        ::close(writer);
        ASSERT_GT(pid, 0);
        const AtEnd reaped([pid] { Reap(pid); });
        std::string shown;
        const auto readFor = [&](std::chrono::milliseconds span) {
            const auto until = std::chrono::steady_clock::now() + span;
            char chunk[65536];
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                pollfd ready{reader, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                    return;
                const ssize_t n = ::read(reader, chunk, sizeof chunk);
                if (n <= 0)
                    return;
                shown.append(chunk, static_cast<size_t>(n));
            }
        };
        ASSERT_TRUE(WaitFor([&] { return ReadFile(agent.logFile()).size() > 64 * 1024; },
                            hg::testing::kHangLimit));
        for (int pause = 0; pause < kPauses; ++pause) {
            readFor(std::chrono::milliseconds(1000));
            std::this_thread::sleep_for(std::chrono::seconds(4));
        }
        readFor(std::chrono::milliseconds(1000));
        ::kill(pid, SIGTERM);
        // To the end of the agent's lines: its end closes the writing end.
        readFor(std::chrono::seconds(hg::testing::kHangLimit));
        int status = 0;
        ASSERT_TRUE(hg::testing::EndsBeforeHang(pid, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ::close(reader);
        const std::regex count(".*: ([0-9]+) console lines? (was|were) cut or left out while the "
                               "standard error took no lines; .*");
        long told = 0, counts = 0, got = 0;
        const std::string log = ReadFile(agent.logFile());
        for (const std::string& line : TextLines(shown)) {
            std::smatch m;
            if (std::regex_match(line, m, count)) {
                told += std::stol(m[1].str());
                ++counts;
            } else if (line.rfind("fleetlinkd: ", 0) != 0) {
                EXPECT_NE(log.find(line + "\n"), std::string::npos) << line.substr(0, 200);
                ++got;
            }
        }
        // Every line of the log reached the console or a count (the reader read to the end, so
        // the last count was told too).
        const long noted = NotedCount(log).first;
        const long logged = static_cast<long>(TextLines(log).size());
        EXPECT_EQ(got + told, logged)
            << "lines the console got, and lines told lost, against the log's lines";
        EXPECT_LE(counts, kPauses + 1) << told << " lines left out in " << counts << " stalls";
        std::cout << (socket ? "socket" : "pipe") << ": " << logged << " lines, " << got
                  << " on the console, " << told << " told lost in " << counts << " counts"
                  << (noted >= 0 ? ", noted at the end " + std::to_string(noted) : "")
                  << std::endl;
    }
}


// What the process's descriptor stands for, as /proc shows it (a file's path, "socket:[N]",
// "/dev/null"); "" where it is closed.
std::string DescriptorTarget(pid_t pid, int fd) {
    std::error_code error;
    return std::filesystem::read_symlink(
               "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
        .string();
}

// The signals of the preloaded helper (testing/stderrmove): standard error closed, and the
// helper's file put there by dup2 over what stands there.
int CloseSignal() {
    return SIGRTMIN + 1;
}
int MoveSignal() {
    return SIGRTMIN + 2;
}

// The step before the program: standard error the file (for appending, as the helper moves it
// there again), and the helper preloaded after the scene's loader.
std::function<bool()> StandardErrorMovedTo(const std::string& file) {
    return [file] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) != STDERR_FILENO || ::close(fd) != 0)
            return false;
        const char* preload = std::getenv("LD_PRELOAD");
        const std::string preloads =
            std::string(preload ? preload : "") + (preload ? ":" : "") + HG_STDERR_MOVE_PRELOAD;
        return ::setenv("LD_PRELOAD", preloads.c_str(), 1) == 0 &&
               ::setenv("HG_STDERR_MOVE_TO", file.c_str(), 1) == 0;
    };
}

// The lines of the log other than its note at the end, and that note's count (-1: none).
std::pair<std::vector<std::string>, long> LogLinesAndNote(const std::string& log) {
    std::vector<std::string> lines = TextLines(log);
    const auto [count, at] = NotedCount(log);
    if (count >= 0)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    return {lines, count};
}

// Standard error closed under the running agent again and again (by a thread of its own, a
// handler of the test's helper, at whatever that thread was doing) while it polls at every tick
// at trace level, so that what it opens next may take number 2 before the console's next look
// fills it, and lines of the exchange come while it is there: its connection to the server, or
// a file or folder of its own.
// None gets a line: no exchange breaks, the server records every request whole, and no file of
// the agent's holds a line of the log. Each time standard error is put back by dup2 over what
// the console filled number 2 with, the lines go there again. Every line of the log either
// reached standard error or is counted: in a count there, or in the log file's note at the end.
TEST(FleetlinkdConsole, WhatTheAgentOpensWhereStandardErrorWasClosedGetsNoLine) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "the close under the agent's threads is a race by design, which "
                        "ThreadSanitizer reports at every later use of the number";
    AgentRoot agent(kEveryTickRounds);
    std::filesystem::create_directories(agent.root() / "state");
    const std::string standardError = (agent.root() / "standard-error").string();
    pid_t pid = 0;
    {
        SimulatedScene scene(agent, kScene, kTickScale);
        std::vector<std::string> arguments = agent.arguments();
        arguments.insert(arguments.end(), {"-LogLevel", "trace"});
        pid = StartProgram(arguments, ErrorOutput(agent), HG_USBSIM_DIR,
                           StandardErrorMovedTo(standardError));
    }
    ASSERT_GT(pid, 0);
    const AtEnd reaped([pid] { Reap(pid); });
    const auto reports = [&] { return agent.server().requests().size(); };
    ASSERT_TRUE(WaitFor([&] { return reports() >= 3; }, hg::testing::kHangLimit))
        << ReadFile(agent.logFile());
    constexpr int kTurns = 40;
    // What took number 2 after a close (the console's /dev/null aside), and in how many turns.
    std::map<std::string, int> landed;
    for (int turn = 0; turn < kTurns; ++turn) {
        ::kill(pid, CloseSignal());
        // What stands at 2 as the agent goes on, until the console filled it.
        std::string seen;
        std::set<std::string> taken;
        ASSERT_TRUE(hg::testing::TrueBeforeHang([&] {
            const std::string target = DescriptorTarget(pid, STDERR_FILENO);
            if (!target.empty() && target != "/dev/null" && target != standardError)
                taken.insert(target.rfind("socket:", 0) == 0 ? "a socket" : target);
            seen = target;
            return target == "/dev/null";
        })) << "number 2 of the agent: " << seen << "; its standard error: "
             << ReadFile(standardError);
        for (const std::string& what : taken)
            ++landed[what];
        const size_t before = ReadFile(standardError).size();
        ::kill(pid, MoveSignal());
        ASSERT_TRUE(WaitFor([&] { return ReadFile(standardError).size() > before; },
                            hg::testing::kHangLimit))
            << "standard error put back by dup2 got no line";
    }
    const size_t exchanges = reports();
    int status = 0;
    ASSERT_TRUE(StopBeforeHang(pid, SIGTERM, &status)) << "the agent did not end at SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::cout << "taken at number 2 after a close:";
    for (const auto& [what, turns] : landed)
        std::cout << " " << what << " in " << turns << " of " << kTurns << " turns;";
    std::cout << " " << exchanges << " requests" << std::endl;
    EXPECT_FALSE(landed.empty()) << "nothing of the agent's took number 2 in " << kTurns
                                 << " closes";
    // No exchange broke before the stop (which aborts the one under way), and the server read
    // every request whole.
    const std::string log = ReadFile(agent.logFile());
    const std::string beforeTheStop = log.substr(0, log.find("<Application> Run exit process."));
    EXPECT_EQ(beforeTheStop.find("Session failed"), std::string::npos) << log;
    EXPECT_EQ(beforeTheStop.find("[Error]"), std::string::npos) << log;
    for (const auto& request : agent.server().requests())
        EXPECT_TRUE(request.formError.empty() && request.xmlError.empty()) << request.body;
    // No file of the agent's (its data, its state, its profiles) holds a line of the log.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(agent.root())) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || path == agent.logFile() || path == standardError)
            continue;
        const std::string text = ReadFile(path);
        EXPECT_EQ(text.find("\t[Information]\t"), std::string::npos) << path;
        EXPECT_EQ(text.find(" cut or left out "), std::string::npos) << path;
    }
    // Each line of the log reached standard error whole, or is counted there or in the note.
    const auto [logged, noted] = LogLinesAndNote(log);
    const std::regex count(".*: ([0-9]+) console lines? (was|were) cut or left out while the "
                           "standard error took no lines; .*");
    long got = 0, told = 0;
    for (const std::string& line : TextLines(ReadFile(standardError))) {
        std::smatch m;
        if (std::regex_match(line, m, count)) {
            told += std::stol(m[1].str());
        } else if (line.rfind("fleetlinkd: ", 0) != 0) {
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
            ++got;
        }
    }
    EXPECT_GT(told, 0);
    EXPECT_EQ(got + told + std::max(noted, 0L), static_cast<long>(logged.size()))
        << got << " on standard error, " << told << " told there, " << noted << " noted";
}

// Standard error a pipe of one page that nobody reads until the agent has ended, the agent at
// trace level with short ticks: the pipe is soon full, the writer's write waits from then on,
// lines queue up until the queue is full and are then left out. At SIGTERM the agent ends with
// 0, and the note of its log file counts every line of the log that the pipe never got, those
// still queued at the stop with those left out.
TEST(FleetlinkdConsole, AtTheStopTheLinesQueuedBehindAReaderThatNeverReadsAreCounted) {
    AgentRoot agent(kEveryTickRounds);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int reader = ends[0], writer = ends[1];
    // A pipe of one page: the queue takes nearly every line.
    ::fcntl(writer, F_SETPIPE_SZ, 4096);
    // Ticks a hundred times shorter than the agent's, for lines enough.
    const pid_t pid = StartBusyRun(
        agent, [writer] { return ::dup2(writer, STDERR_FILENO) == STDERR_FILENO; }, "0.01");
    ::close(writer);
    ASSERT_GT(pid, 0);
    const AtEnd reaped([pid] { Reap(pid); });
    // Beyond what the queue holds, so that lines were left out too.
    ASSERT_TRUE(WaitFor(
        [&] {
            return TextLines(ReadFile(agent.logFile())).size() >
                   hg::fleetlink::detail::kConsoleQueueLines + 500;
        },
        hg::testing::kHangLimit))
        << "the agent's log stood still: " << ReadFile(agent.logFile()).size() << " bytes";
    int status = 0;
    ASSERT_TRUE(StopBeforeHang(pid, SIGTERM, &status)) << "the agent did not end at SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string shown;
    char chunk[65536];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, static_cast<size_t>(n));
    ::close(reader);
    const std::string log = ReadFile(agent.logFile());
    EXPECT_NE(log.find("\t<Application> Exit.\n"), std::string::npos);
    const auto [logged, noted] = LogLinesAndNote(log);
    // The whole lines the pipe got (a line the writer had begun stays cut where the pipe filled).
    long got = 0;
    for (const std::string& line : TextLines(shown.substr(0, shown.rfind('\n') + 1))) {
        EXPECT_NE(log.find(line + "\n"), std::string::npos) << line.substr(0, 200);
        ++got;
    }
    EXPECT_GT(got, 0);
    EXPECT_EQ(noted, static_cast<long>(logged.size()) - got)
        << logged.size() << " lines logged, " << got << " on standard error";
    // More than the queue holds: lines left out are among them.
    EXPECT_GT(noted, static_cast<long>(hg::fleetlink::detail::kConsoleQueueLines));
    std::cout << logged.size() << " lines logged, " << got << " on standard error, " << noted
              << " noted" << std::endl;
}

}  // namespace
}  // namespace agent_test
