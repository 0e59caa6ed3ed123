// What one exchange with the management server costs this process, by the shape of what travels:
// a reply of 8 MiB, a request of 8 MiB, a reply dripped one byte per TLS record, and a PC
// report's small request and reply. Each is one ClientSession request over TLS (a worker thread,
// the transport's bounds and all) against the stand-in server, which runs in a process of its
// own. Per exchange:
//   CPU_ms   user and system time of every thread of this process;
//   futex    futex calls of every thread of this process (locks that were contended, and
//            sleeps and wake-ups between threads), counted by the kernel's syscall tracepoint
//            from the moment the one server has started. It is missing when the kernel does not
//            let this process count (perf_event_paranoid above 1 without the privilege, or no
//            tracefs), or when another benchmark of this program ran first: a thread it left
//            (the transport's watchdog) would go uncounted. Run these alone:
//            --benchmark_filter=BM_ExchangeCost
#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "api/ClientSession.h"
#include "api/RequestBase.h"
#include "app/Logger.h"
#include "bench/StandInServer.h"

namespace {

namespace fl = hg::fleetlink;

constexpr std::size_t kLarge = 8u * 1024u * 1024u;

// The futex calls of this process's threads since it was made: the calling thread's and those
// of every thread started after it (the kernel gives each the count as it starts and adds what
// it counted when it ends; a read sums the live ones too). Made while the process has one
// thread, else it counts nothing.
class FutexCount {
public:
    FutexCount() {
        if (Threads() != 1) {
            std::cerr << "futex calls not counted: other threads ran before\n";
            return;
        }
        long long id = -1;
        for (const char* tracing : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
            std::ifstream file(std::string(tracing) + "/events/syscalls/sys_enter_futex/id");
            if (file >> id)
                break;
        }
        if (id < 0) {
            std::cerr << "futex calls not counted: no tracefs\n";
            return;
        }
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.config = static_cast<unsigned long long>(id);
        attr.inherit = 1;
        fd_ = static_cast<int>(
            ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        if (fd_ < 0)
            std::cerr << "futex calls not counted: the kernel refused the counter\n";
    }
    ~FutexCount() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FutexCount(const FutexCount&) = delete;
    FutexCount& operator=(const FutexCount&) = delete;

    bool counting() const { return fd_ >= 0; }
    long long now() const {
        long long count = 0;
        if (fd_ < 0 || ::read(fd_, &count, sizeof count) != sizeof count)
            return -1;
        return count;
    }

private:
    static int Threads() {
        int count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    }

    int fd_ = -1;
};

// A ClientReport of its own type (by which the server picks its answer), its document as given.
class ShapedRequest final : public fl::api::RequestBase {
public:
    ShapedRequest(const std::string& type, std::size_t dataBytes)
        : RequestBase(1, "ClientReport"),
          document_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Version=\"1\" Type=\"" +
                    type + "\"><Data>" + std::string(dataBytes, 'x') + "</Data></Report>\n") {}
    std::string createXMLString() override { return document_; }

private:
    const std::string document_;
};

// The one server of these benchmarks, started before the count begins, and the agent's log.
struct Rig {
    std::filesystem::path root;
    std::unique_ptr<bench::StandInServer> server;
    std::unique_ptr<FutexCount> futex;
    std::string url;

    Rig() {
        char pattern[] = "/tmp/hg_fleetlink_exchange_cost.XXXXXX";
        root = ::mkdtemp(pattern);
        // Replies of 8 MiB in elements of 1 KiB (within the bounds of a reply that is taken), and
        // a reply sent one byte at a time; any other request gets the PC report's reply.
        const std::string chunk = "<Chunk>" + std::string(1024 - 15, 'c') + "</Chunk>";
        server = std::make_unique<bench::StandInServer>(
            root, R"({"command": "ClientReport", "type": "Download", "fill": {"item": ")" + chunk +
                      R"(", "bytes": )" + std::to_string(kLarge) +
                      R"(}}, {"command": "ClientReport", "type": "Drip", "drip": 0})");
        url = "https://127.0.0.1:" + std::to_string(server->port()) + "/";
        futex = std::make_unique<FutexCount>();
        fl::SetupLogger((root / "agent.log").string(), false, false);
        fl::SetLogLevel("information");
    }
    ~Rig() {
        fl::ReleaseLogger();
        server.reset();
        std::filesystem::remove_all(root);
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

double CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Exchanges of the type, with a request of so many data bytes; a reply of fewer than least
// bytes, or a failure, counts as a failure.
void Exchanges(benchmark::State& state, const std::string& type, std::size_t upload,
               std::size_t least) {
    Rig& rig = TheRig();
    int failures = 0;
    const long long futexBefore = rig.futex->now();
    const double cpuBefore = CpuMs();
    for (auto _ : state) {
        ShapedRequest request(type, upload);
        fl::ClientSession session(rig.url, "", 0, "", "", true, rig.server->caFile());
        try {
            const fl::ClientSessionResponse reply =
                session.sendRequest(10000, 180000, 180000, 10000, &request);
            failures += reply.status == 200 && reply.body.size() >= least ? 0 : 1;
        } catch (const std::exception&) {
            ++failures;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["CPU_ms"] = (CpuMs() - cpuBefore) / iterations;
    if (rig.futex->counting())
        state.counters["futex"] = static_cast<double>(rig.futex->now() - futexBefore) / iterations;
    state.counters["failures"] = failures;
}

// The shapes, one benchmark each: BM_ExchangeCost/<name>.
const bool kRegistered = [] {
    struct Shape {
        const char* name;
        const char* type;    // the request's, by which the server answers
        std::size_t upload;  // the request's data bytes
        std::size_t least;   // the bytes of a reply that came whole
        int iterations;
    };
    const Shape shapes[] = {
        {"Download8MiB", "Download", 0, kLarge, 30},
        {"Upload8MiB", "Upload", kLarge, 1, 30},
        {"DrippedReply", "Drip", 0, 1, 30},
        {"PCReportSize", "PCInfo", 0, 1, 100},
    };
    for (const Shape& shape : shapes) {
        benchmark::RegisterBenchmark((std::string("BM_ExchangeCost/") + shape.name).c_str(),
                                     [shape](benchmark::State& state) {
                                         Exchanges(state, shape.type, shape.upload, shape.least);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Iterations(shape.iterations);
    }
    return true;
}();

}  // namespace
