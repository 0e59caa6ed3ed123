// What hiding the secrets costs the log. A line of 64 KiB through the text the log's sink writes
// (api::LogLineText), with the registry holding no secret and holding ten forms (two users with
// their passwords: each, the pair and the pair's base64 twice), paired in each iteration: a line of
// plain words, and the same with a percent code every 1,000 bytes, which the mask reads decoded
// too. And what registrations cost: the peak memory and the CPU time of 250, 500 and 1,000
// connection codes registered one after another, each in a process of its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "api/LogMask.h"
#include "api/LogSecrets.h"

namespace {

namespace api = hg::fleetlink::api;

// The CPU time of the calling thread so far, in seconds: what a line costs, whatever else the
// machine runs.
double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// 64 KiB of the words log lines hold, with a percent code every 1,000 bytes when asked.
std::string Line(bool percent) {
    const std::string words =
        "<ClientSession> Receive response. Server https://fleet.example.com:8443/api through the "
        "proxy http://proxy.example.com:3128 answered 200 (OK) for ClientReport PCInfo; ";
    std::string line;
    while (line.size() < 64 * 1024)
        line += words;
    line.resize(64 * 1024);
    for (std::size_t at = 997; percent && at + 3 <= line.size(); at += 1000)
        line.replace(at, 3, "%2F");
    return line;
}

void RegisterTenForms() {
    api::RegisterCredentials("proxyuser7", "Pa55:w@rd/9 x");
    api::RegisterCredentials("fleet-ops", "S3cr3t-0f-the-0ps");
}

// Each iteration writes the line once with no secret registered and once with the ten forms.
void BM_LineThroughTheSink(benchmark::State& state) {
    const std::string line = Line(state.range(0) != 0);
    double plain = 0, masked = 0;
    for (auto _ : state) {
        api::detail::ForgetSecrets();
        double start = CpuSeconds();
        benchmark::DoNotOptimize(api::LogLineText(line));
        plain += CpuSeconds() - start;
        RegisterTenForms();
        start = CpuSeconds();
        benchmark::DoNotOptimize(api::LogLineText(line));
        masked += CpuSeconds() - start;
    }
    api::detail::ForgetSecrets();
    const double n = static_cast<double>(state.iterations());
    state.counters["none_us"] = plain / n * 1e6;
    state.counters["ten_forms_us"] = masked / n * 1e6;
    state.counters["none_MBps"] = line.size() * n / plain / 1e6;
    state.counters["ten_forms_MBps"] = line.size() * n / masked / 1e6;
    state.counters["ratio"] = plain / masked;
}
BENCHMARK(BM_LineThroughTheSink)->ArgName("percent")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// The registrations in a child process: its peak memory, the memory it started with, and the
// CPU time they took.
void BM_Registrations(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    struct Figures {
        double seconds;
        long startKiB, peakKiB;
    } figures{};
    for (auto _ : state) {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            Figures mine{};
            api::detail::ForgetSecrets();
            mine.startKiB = ResidentKiB();
            const double start = CpuSeconds();
            for (int i = 0; i < count; ++i) {
                char code[32];
                std::snprintf(code, sizeof code, "CONN-%04d-%04x", i, (i * 7919) & 0xFFFF);
                api::RegisterSecret(code);
            }
            mine.seconds = CpuSeconds() - start;
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            mine.peakKiB = usage.ru_maxrss;
            const bool written = ::write(pipe[1], &mine, sizeof mine) == sizeof mine;
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe[1]);
        const bool read = child > 0 && ::read(pipe[0], &figures, sizeof figures) == sizeof figures;
        ::close(pipe[0]);
        int status = 0;
        if (child > 0)
            ::waitpid(child, &status, 0);
        if (!read) {
            state.SkipWithError("the child gave no figures");
            return;
        }
    }
    state.counters["seconds"] = figures.seconds;
    state.counters["start_MiB"] = figures.startKiB / 1024.0;
    state.counters["peak_MiB"] = figures.peakKiB / 1024.0;
}
BENCHMARK(BM_Registrations)
    ->ArgName("codes")
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
