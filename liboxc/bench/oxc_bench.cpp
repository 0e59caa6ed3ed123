// CPU cost of the road above the HID layer, beside the HID layer's own item read in the same
// run, and the item reads of a search counted from the item transcript.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/oxc_bench
#include <benchmark/benchmark.h>

#include <map>

#include <libHIDpanelio.h>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

constexpr _OxID kBrightness = 0x88;

// The HID layer's item read on the same simulated monitor the road is measured on.
void BM_HIDItemRead(benchmark::State& state) {
    oxsim::Bus bus;
    bus.load("base");
    OxHandle handle = nullptr;
    if (OxHIDFind() != 1 || OxHIDRetrieve(0, &handle) != 0) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    int64_t value = 0;
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxHIDGetValue(handle, kBrightness, &value));
        if (++calls % 1000 == 0) {
            state.PauseTiming();
            bus.clearTranscript();
            state.ResumeTiming();
        }
    }
    OxHIDRelease();
}

// One dispatched export without item traffic: the guards, the lookup, the monitor lock and
// the facade member over the first interface object.
void BM_OxCtrlGetHIDHandle(benchmark::State& state) {
    oxsim::Bus bus;
    bus.load("base");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    void* handle = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxCtrlGetHIDHandle("OX000001", "ZA000", &handle));
    }
    OxCtrlRelease();
}

// A whole search of two monitors over three HID devices; the counters give the item reads of
// the search from the transcript: the identity per device, and per monitor what the search
// reads beyond the HID layer's own bus walk.
void BM_OxCtrlFind(benchmark::State& state) {
    oxsim::Bus bus;
    bus.loadScene(oxsim::Bus::modelsDir() + "/za117-three-devices.json");
    unsigned long monitors = 0;
    std::map<uint32_t, int> reads;
    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bus.clearTranscript();
        state.ResumeTiming();
        monitors = OxCtrlFind(nullptr, 0);
        state.PauseTiming();
        reads.clear();
        writes = 0;
        for (const oxsim::TranscriptLine& line : bus.transcript()) {
            if (line.direction == 'G') ++reads[line.code]; else ++writes;
        }
        state.ResumeTiming();
    }
    OxCtrlRelease();
    if (monitors == 0) {
        state.SkipWithError("no monitors");
        return;
    }
    int beyond = 0;
    for (const auto& r : reads) {
        if (r.first != oxsim::item::kIdentity) beyond += r.second;
    }
    state.counters["monitors"] = static_cast<double>(monitors);
    state.counters["identity_reads"] = reads[oxsim::item::kIdentity];
    state.counters["reads_per_monitor"] = static_cast<double>(beyond) / monitors;
    state.counters["writes"] = writes;
}

BENCHMARK(BM_HIDItemRead);
BENCHMARK(BM_OxCtrlGetHIDHandle);
BENCHMARK(BM_OxCtrlFind)->Unit(benchmark::kMillisecond);

}  // namespace
