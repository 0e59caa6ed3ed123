// The idle agent as it runs installed: the real fleetlinkd, with its own sleeper, its own
// threads and no monitors, reporting the PC to the stand-in management server over TLS at the
// default interval. Once its first PC report is made the program is left idle for the given
// number of seconds, and its threads are measured over that window from /proc:
//   wakeups_per_s         voluntary context switches of all its threads per second: how often
//                         the idle program wakes up;
//   CPU_s_per_idle_hour   the CPU time of the window (user and system) scaled to an hour.
// The benchmark's own time is the window; its CPU time (this process) is not the agent's.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fleetlink/ConfigurationFiles.h>

#include "bench/StandInServer.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the program's threads have used so far: voluntary context switches, and the time they
// ran on a processor in nanoseconds (schedstat; the clock ticks of stat where it is missing).
struct Usage {
    unsigned long long wakeups = 0;
    unsigned long long cpuNanoseconds = 0;
};

Usage Measure(pid_t pid) {
    Usage usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return usage;
    const long tick = sysconf(_SC_CLK_TCK);
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::istringstream status(ReadText(task + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                usage.wakeups += std::stoull(line.substr(line.find(':') + 1));
        }
        std::istringstream schedstat(ReadText(task + "/schedstat"));
        unsigned long long ran = 0;
        if (schedstat >> ran) {
            usage.cpuNanoseconds += ran;
            continue;
        }
        // Fields 14 and 15 of stat, after the name in parentheses (which may hold blanks).
        const std::string stat = ReadText(task + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int n = 3; n <= 15 && fields >> field; ++n) {
            if (n == 14)
                user = std::stoull(field);
            if (n == 15)
                system = std::stoull(field);
        }
        usage.cpuNanoseconds += (user + system) * 1000000000ull / static_cast<unsigned long long>(tick);
    }
    closedir(folder);
    return usage;
}

bool WaitForLine(const std::filesystem::path& log, const std::string& line,
                 std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ReadText(log).find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

void BM_IdleFleetlinkd(benchmark::State& state) {
    const auto window = std::chrono::seconds(state.range(0));
    char pattern[] = "/tmp/hg_fleetlinkd_bench.XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    const std::filesystem::path data = root / "var/opt/QORA/Huegate Fleetlink";
    std::filesystem::create_directories(data);
    bench::StandInServer server(root, R"({"command": "ClientReport", "polling_interval": 0})");
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    hg::fleetlink::WriteConnectionFile((data / "Connection.xml").c_str(), url.c_str(), "network",
                                       "", 0);
    const std::filesystem::path log = root / "agent.log";

    Usage first, last;
    std::chrono::steady_clock::duration measured{};
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("HG_SYSTEM_ROOT", root.c_str(), 1);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(126);
            execl(HG_FLEETLINKD, "fleetlinkd", "-CertificateFile", server.caFile().c_str(),
                  "-LogFile", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!WaitForLine(log, "<PCInfo> Session succeed.", std::chrono::seconds(60))) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            state.SkipWithError("the agent made no PC report");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        first = Measure(pid);
        std::this_thread::sleep_for(window);
        last = Measure(pid);
        measured = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(measured).count());
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    const double seconds = std::chrono::duration<double>(measured).count();
    if (seconds > 0) {
        state.counters["wakeups_per_s"] =
            static_cast<double>(last.wakeups - first.wakeups) / seconds;
        state.counters["CPU_s_per_idle_hour"] =
            static_cast<double>(last.cpuNanoseconds - first.cpuNanoseconds) * 1e-9 * 3600.0 /
            seconds;
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_IdleFleetlinkd)
    ->Arg(30)
    ->ArgName("idle_seconds")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
