// CPU cost of one colour-measurement cycle (open, measure, read XYZ, close) through the sensor
// interface, beside the same feature reports sent straight through the HID transport, replayed
// from the simulator's transcript of that cycle. Sleeping costs nothing (virtual time), so the
// difference is the sensor layers' own work.
#include <benchmark/benchmark.h>

#include <memory>

#include "clock.h"
#include "libSNX2.h"
#include "libpanelio.h"
#include "manage.h"
#include "oxsim/oxsim.h"

namespace {

// The model text the simulator loads. Its busy and moving values are fixed here, so both
// benchmarks run against the same device behaviour.
const char* kModel = R"({"extends": "sensor-zf104", "modules": [{"module": "sensor",
    "measure": {"xyz": [95.047, 100.0, 108.883], "busy": 2}, "arm": {"moving": 1}}]})";

// One recorded feature report without its report id. For a get, only the size of data matters, as
// the length to ask for.
struct Transfer {
    bool set;
    uint16_t page, usage;
    std::vector<uint8_t> data;
};

struct Setup {
    std::unique_ptr<oxsim::Bus> bus;
    oxsim::Monitor* monitor = nullptr;
    OxHandle handle = nullptr;
    int index = -1;
};

void noSleep(unsigned) {}

// Handles left by an earlier benchmark are dropped before the new bus is loaded and searched. The
// returned Setup owns the bus, and monitor points into it, so it must outlive each use of the
// handle.
Setup open() {
    snx2::setSleeper(&noSleep);
    deviceManage().DeleteAllHandle();
    OxReleaseEx(OX_FAMILY_ALL);
    Setup s;
    s.bus = std::make_unique<oxsim::Bus>();
    s.monitor = &s.bus->loadText(kModel);
    OxFindEx(OX_FAMILY_MONITOR);
    OxRetrieveEx(OX_FAMILY_MONITOR, 0, &s.handle);
    SNX2_RegisterHandle(s.handle);
    s.index = SNX2_GetHandleIndex(s.handle);
    return s;
}

// The && chain stops at the first failure, so a failed open or measure leaves the close uncalled.
bool cycle(int index) {
    double x = 0, y = 0, z = 0;
    return SNX2_ColorSensorOpen(index) == 0 && SNX2_MeasureXYZ(index, &x, &y, &z) == 0 &&
           SNX2_ColorSensorClose(index) == 0;
}

void BM_SensorCycle(benchmark::State& state) {
    Setup s = open();
    // An untimed trial cycle. SkipWithError before the loop keeps a broken setup from being
    // reported as a timing.
    if (!cycle(s.index)) state.SkipWithError("the cycle failed");
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cycle(s.index));
        // The transcripts grow with each transfer, so they are emptied every 100 rounds, with the
        // timer stopped to keep that work out of the result.
        if (++n % 100 == 0) {
            state.PauseTiming();
            usbsim::clearTranscript();
            s.bus->clearTranscript();
            state.ResumeTiming();
        }
    }
}

void BM_TransportReplay(benchmark::State& state) {
    Setup s = open();
    // Drops the reports sent by open(), so the replay holds exactly one cycle.
    usbsim::clearTranscript();
    cycle(s.index);
    std::vector<Transfer> replay;
    const auto usb = s.monitor->usb(0);
    for (const usbsim::Call& c : usbsim::controlTransfers()) {
        if (!c.isSetReport() && !c.isGetReport()) continue;
        const auto [page, usage] = usb->usbUsage(c.reportId());
        // Without a usage page, the transport calls below have nothing to address the report by.
        if (page == 0) continue;
        // The report id travels first; the transport adds it itself.
        std::vector<uint8_t> data(c.data.begin() + (c.data.empty() ? 0 : 1), c.data.end());
        replay.push_back({c.isSetReport(), page, usage, data});
    }
    // Shows how many reports one timed iteration replays.
    state.counters["reports"] = static_cast<double>(replay.size());
    std::vector<uint8_t> buffer(4096);
    int n = 0;
    for (auto _ : state) {
        for (const Transfer& t : replay) {
            if (t.set)
                benchmark::DoNotOptimize(OxSetFeatureArray(s.handle, t.page, t.usage, t.data.data(), t.data.size()));
            else
                benchmark::DoNotOptimize(OxGetFeatureArray(s.handle, t.page, t.usage, buffer.data(), t.data.size()));
        }
        if (++n % 100 == 0) {
            state.PauseTiming();
            usbsim::clearTranscript();
            s.bus->clearTranscript();
            state.ResumeTiming();
        }
    }
}

BENCHMARK(BM_TransportReplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SensorCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
