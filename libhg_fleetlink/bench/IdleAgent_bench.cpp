// The idle agent: the polling loop with no monitors over a fixed run of ticks (the tick
// pauses themselves are skipped), reporting the PC to the stand-in management server over
// TLS: 600 ticks (ten minutes of agent time) reporting every 60 ticks, and an hour at the
// default interval. CPU time is the process's; PeakRSS_kB is the process's peak resident
// memory after the run.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fleetlink/Application.h>
#include <fleetlink/ConfigurationFiles.h>

#include "bench/StandInServer.h"
#include "task/Sleeper.h"
#include "task/TaskBase.h"

namespace {

constexpr int kTicks = 600;

struct Stopper : hg::fleetlink::task::TaskBase {
    Stopper() : TaskBase("Stopper") {}
    bool runTask() override { return true; }
};

// Runs the agent for the given ticks against a server answering with the given rules.
void RunIdleAgent(benchmark::State& state, int ticks, const std::string& rules) {
    char pattern[] = "/tmp/hg_fleetlink_bench.XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("HG_SYSTEM_ROOT", root.c_str(), 1);
    const std::filesystem::path data = root / "var/opt/QORA/Huegate Fleetlink";
    std::filesystem::create_directories(data);
    bench::StandInServer server(root, rules);
    const std::string connection = (data / "Connection.xml").string();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    hg::fleetlink::WriteConnectionFile(connection.c_str(), url.c_str(), "network", "", 0);
    std::vector<std::string> args{
        "bench",    "-CertificateFile",           server.caFile(), "-LogLevel", "warning",
        "-LogFile", (root / "agent.log").string()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());

    int ticksLeft = 0;
    hg::fleetlink::task::SetSleeper([](std::chrono::microseconds) {});
    hg::fleetlink::task::SetTickSleeper([&ticksLeft](std::chrono::microseconds) {
        if (--ticksLeft == 0)
            Stopper().setWillExit(true);
    });
    for (auto _ : state) {
        ticksLeft = ticks;
        hg::fleetlink::Application application;
        application.initWithArgs(static_cast<int>(argv.size()), argv.data());
        application.applyConfig();
        application.run(false);
    }
    hg::fleetlink::task::SetSleeper(nullptr);
    hg::fleetlink::task::SetTickSleeper(nullptr);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["ticks"] = ticks;
    state.counters["PeakRSS_kB"] = static_cast<double>(usage.ru_maxrss);
    std::filesystem::remove_all(root);
}

void BM_IdleAgent(benchmark::State& state) {
    RunIdleAgent(state, kTicks, R"({"command": "ClientReport", "polling_interval": 60})");
}
BENCHMARK(BM_IdleAgent)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

// An hour of agent time (3600 ticks of one second) at the default polling interval: the
// server answers with interval 0, so the agent keeps its own (180 ticks).
void BM_IdleAgentHour(benchmark::State& state) {
    RunIdleAgent(state, 3600, R"({"command": "ClientReport", "polling_interval": 0})");
}
BENCHMARK(BM_IdleAgentHour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

}  // namespace
