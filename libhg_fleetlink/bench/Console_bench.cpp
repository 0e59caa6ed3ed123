// Console lines a second, through the log as the agent writes them (its console channel alone,
// information level, a line of some 110 bytes), each batch of lines timed until the console has
// written them (the log's end waits for that): to a file as standard error, to a pipe read by a
// slow reader (4 KiB, then a pause of 200 microseconds; lines_lost counts those the console left
// out), to a private journald (Debian's own, as the journal tests run it) through its native
// socket, and to its stream with the native socket hidden. And while journald stops reading: the lines the
// agent's work writes in its log file (the console channel beside the file channel) over a
// window of three seconds, as log_lines_per_s; journald goes on after the window.
//
// The process joins journald's mount namespace as a service would and, for the stream, hides
// the native socket for good: the cases run in the order registered.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <hg/testing/TemporaryFolder.h>

#include "app/Console.h"
#include "app/Logger.h"
#include "tests/agent/PrivateJournal.h"

namespace {

const std::string kPayload(80, 'p');

agent_test::PrivateJournal& Journal() {
    static agent_test::PrivateJournal journal;
    return journal;
}

// Standard error to the journal's stream, the native socket visible or hidden; false where no
// journald can run here.
bool JoinJournal(benchmark::State& state, bool nativeSocket) {
    if (!Journal().unavailable().empty()) {
        state.SkipWithError(Journal().unavailable().c_str());
        return false;
    }
    if (!Journal().service("fleetlinkd-bench", nativeSocket)()) {
        state.SkipWithError("cannot join journald as a service");
        return false;
    }
    return true;
}

// Batches of lines, each from the log's set-up to its end (which waits for the console to have
// written them, where it writes them on a thread of its own), timed whole.
constexpr int kBatch = 2000;

void WriteLines(benchmark::State& state) {
    int64_t i = 0;
    const unsigned long long lostBefore = hg::fleetlink::detail::UntoldConsoleLines();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        hg::fleetlink::SetupLogger("", false, true);
        for (int n = 0; n < kBatch; ++n)
            hg::fleetlink::GetLogStream().information()
                << "<Bench> line " << ++i << " " << kPayload << std::endl;
        hg::fleetlink::ReleaseLogger();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["lines_lost"] = static_cast<double>(
        hg::fleetlink::detail::UntoldConsoleLines() - lostBefore);
}

void BM_ConsoleToAFile(benchmark::State& state) {
    const std::string path = "/tmp/fleetlink-console-bench." + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    ::unsetenv("JOURNAL_STREAM");
    WriteLines(state);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::unlink(path.c_str());
}

// Standard error a pipe (of the system's size) whose reader takes 4 KiB, then pauses.
void BM_ConsoleToASlowlyReadPipe(benchmark::State& state) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char chunk[4096];
        while (!stop) {
            if (::read(ends[0], chunk, sizeof chunk) <= 0)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    ::unsetenv("JOURNAL_STREAM");
    WriteLines(state);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    stop = true;
    reader.join();
    ::close(ends[0]);
}

void BM_ConsoleToTheJournalsSocket(benchmark::State& state) {
    if (!JoinJournal(state, true))
        return;
    WriteLines(state);
}

// The agent's work while journald does not read: a thread logs as fast as it can; the lines
// that reach the log file in the window count.
void BM_LogLinesWhileJournaldStops(benchmark::State& state) {
    if (!JoinJournal(state, true))
        return;
    // A folder of the benchmark's own: the log keeps its file only where nobody else may write.
    const std::filesystem::path folder = hg::testing::MakeTemporaryFolder("console-bench-");
    const std::string log = (folder / "agent.log").string();
    const auto lines = [&] {
        std::ifstream in(log);
        std::string line;
        int64_t n = 0;
        while (std::getline(in, line))
            ++n;
        return n;
    };
    for (auto _ : state) {
        hg::fleetlink::SetupLogger(log, false, true);
        Journal().pause();
        std::atomic<bool> stop{false};
        std::thread work([&] {
            for (int64_t i = 0; !stop; ++i)
                hg::fleetlink::GetLogStream().information()
                    << "<Bench> line " << i << " " << kPayload << std::endl;
        });
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const int64_t written = lines();
        const double window =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(window);
        state.counters["log_lines_per_s"] = static_cast<double>(written) / window;
        stop = true;
        Journal().resume();
        work.join();
        hg::fleetlink::ReleaseLogger();
        ::unlink(log.c_str());
    }
    std::filesystem::remove_all(folder);
}

void BM_ConsoleToTheJournalsStream(benchmark::State& state) {
    if (!JoinJournal(state, false))
        return;
    WriteLines(state);
}

}  // namespace

BENCHMARK(BM_ConsoleToAFile)->UseManualTime();
BENCHMARK(BM_ConsoleToASlowlyReadPipe)->UseManualTime();
BENCHMARK(BM_ConsoleToTheJournalsSocket)->UseManualTime();
BENCHMARK(BM_LogLinesWhileJournaldStops)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ConsoleToTheJournalsStream)->UseManualTime();
