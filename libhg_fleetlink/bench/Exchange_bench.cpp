// One PC report (the "ClientReport" of type PCInfo and its reply) over TLS against the stand-in
// management server, as the polling loop's first step runs it every round. CPU time is this
// process's: the server runs in a process of its own. ChildCPU_ms is the CPU time per exchange
// of the programs the agent starts on the way (none should be needed).
// Beside it, how long a PC report waits for a reply that comes only after 30 s, with a receive
// time-out of 1, 3 and 10 s: the wall time from the start of the exchange to its failure.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Logger.h"
#include "bench/StandInServer.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "task/PCInfoTask.h"

namespace {

// The agent's settings and registration for the stand-in server, its log in the folder.
void AgentOf(const std::filesystem::path& root, const bench::StandInServer& server) {
    namespace fl = hg::fleetlink;
    fl::SetupLogger((root / "agent.log").string(), false, false);
    fl::SetLogLevel("information");
    fl::config::DetailConfig& settings = *fl::config::DetailConfig::Inst();
    settings.CertificateFile = server.caFile();
    settings.ConfigFile = (root / "config.xml").string();
    fl::config::Connection::Inst()->URL =
        "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    fl::config::Connection::Inst()->ConnectionCode = "network";
    fl::config::Config::Inst()->PCCode = "PC-0001";
    fl::config::Config::Inst()->ConnectionCode = "network";
}

void BM_PCReportExchange(benchmark::State& state) {
    namespace fl = hg::fleetlink;
    char pattern[] = "/tmp/hg_fleetlink_exchange.XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    bench::StandInServer server(root, "");
    AgentOf(root, server);
    int failures = 0;
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        fl::task::PCInfoTask task;
        task.run();
        failures += task.cancelled.value ? 1 : 0;
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    auto ms = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    state.counters["failures"] = failures;
    state.counters["ChildCPU_ms"] =
        (ms(after) - ms(before)) / static_cast<double>(state.iterations());
    fl::ReleaseLogger();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_PCReportExchange)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(200);

void BM_ReceiveTimeOut(benchmark::State& state) {
    namespace fl = hg::fleetlink;
    char pattern[] = "/tmp/hg_fleetlink_receive.XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    {
        bench::StandInServer server(root, R"({"command": "ClientReport", "delay": 30})");
        AgentOf(root, server);
        fl::config::DetailConfig& settings = *fl::config::DetailConfig::Inst();
        settings.ReceiveTimeout = static_cast<int32_t>(state.range(0));
        int failures = 0;
        for (auto _ : state) {
            fl::task::PCInfoTask task;
            task.run();
            failures += task.cancelled.value ? 1 : 0;
        }
        state.counters["failures"] = failures;
        settings.ReceiveTimeout = 180;
        fl::ReleaseLogger();
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReceiveTimeOut)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
