// A self-calibration V5 target written and read back through the library over the simulated
// 10-bit monitor: time per operation and, as counters, the item transfers of each (counted
// from the transcript). A read costs the count, the selection of category 0 and one read per
// category the monitor reports; a write the count and one block per category it carries.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/oxc_selfcalv5_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

constexpr const char* kSerial = "SC510001";
constexpr const char* kProduct = "SCV5-10";

struct Monitor {
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    Monitor() {
        m = &bus.load("selfcal-v5-10bit");
        if (OxCtrlFind(nullptr, 0) != 1)
            m = nullptr;
    }
    ~Monitor() { OxCtrlRelease(); }
};

OxCtrlSelfCalTargetV5* FullTarget() {
    OxCtrlSelfCalTargetV5* t = OxCtrlCreateSelfCalTargetV5(kSerial, kProduct);
    std::vector<double> values(1024), thresholds(1024, 0.02);
    std::vector<signed char> flags(1024, 1);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i) / 1023.0;
    OxCtrlSelfCalTargetV5SetLuminance(t, 160);
    OxCtrlSelfCalTargetV5SetGammaIndex(t, 254);
    OxCtrlSelfCalTargetV5SetLUTValue(t, values.data(), 1024);
    OxCtrlSelfCalTargetV5SetLUTThreshold(t, thresholds.data(), 1024);
    OxCtrlSelfCalTargetV5SetLUTAdjustable(t, flags.data(), 1024);
    return t;
}

void BM_TargetV5Write(benchmark::State& state) {
    Monitor sim;
    if (sim.m == nullptr) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    OxCtrlSelfCalTargetV5* t = FullTarget();
    size_t transfers = 0;
    for (auto _ : state) {
        sim.bus.clearTranscript();
        if (OxCtrlSetCurrentSelfCalTargetV5(kSerial, kProduct, t) != 0)
            state.SkipWithError("write failed");
        state.PauseTiming();
        transfers = sim.m->transcript().size();
        state.ResumeTiming();
    }
    state.counters["transfers_per_op"] = static_cast<double>(transfers);
    OxCtrlReleaseSelfCalTargetV5(t);
}
BENCHMARK(BM_TargetV5Write)->Unit(benchmark::kMicrosecond);

void BM_TargetV5Read(benchmark::State& state) {
    Monitor sim;
    if (sim.m == nullptr) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    OxCtrlSelfCalTargetV5* full = FullTarget();
    OxCtrlSetCurrentSelfCalTargetV5(kSerial, kProduct, full);
    OxCtrlReleaseSelfCalTargetV5(full);
    size_t transfers = 0;
    for (auto _ : state) {
        sim.bus.clearTranscript();
        OxCtrlSelfCalTargetV5* t = OxCtrlGetCurrentSelfCalTargetV5(kSerial, kProduct);
        if (t == nullptr)
            state.SkipWithError("read failed");
        OxCtrlReleaseSelfCalTargetV5(t);
        state.PauseTiming();
        transfers = sim.m->transcript().size();
        state.ResumeTiming();
    }
    state.counters["transfers_per_op"] = static_cast<double>(transfers);
    state.counters["categories"] = 34;
}
BENCHMARK(BM_TargetV5Read)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
