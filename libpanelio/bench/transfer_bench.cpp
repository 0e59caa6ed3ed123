// CPU cost of one item read and one item write over the simulated monitor. The simulator
// answers at once, so the time measured is the transport's own work (plus the simulator's),
// against about 1 ms per control transfer on a full-speed USB link.
#include <benchmark/benchmark.h>

#include <memory>

#include "libpanelio.h"
#include "oxsim/oxsim.h"

namespace {

using Model = usbsim::MonitorModel::Model;

// The brightness item of the transport's test monitor (models/transport-test.json).
constexpr uint16_t kPage = 0xFF01;
constexpr uint16_t kBrightness = 0x10;

std::unique_ptr<oxsim::Bus> bus;

OxHandle openMonitor(Model model) {
    OxReleaseEx(OX_FAMILY_ALL);
    bus.reset();
    bus = std::make_unique<oxsim::Bus>();
    bus->load(model == Model::Plain ? "transport-test" : "transport-test-reduced");
    OxFindEx(OX_FAMILY_MONITOR);
    OxHandle h = nullptr;
    OxRetrieve(0, &h);
    return h;
}

void keepTranscriptSmall(benchmark::State& state) {
    state.PauseTiming();
    usbsim::clearTranscript();
    bus->clearTranscript();
    state.ResumeTiming();
}

void BM_ItemRead(benchmark::State& state) {
    const Model model = state.range(0) ? Model::Reduced : Model::Plain;
    OxHandle h = openMonitor(model);
    uint64_t value = 0;
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            OxGetFeatureValue(h, kPage, kBrightness, &value));
        if (++n % 1000 == 0)
            keepTranscriptSmall(state);
    }
    // Control transfers per read: 1 plain; lock read, request and answer tunnelled.
    state.counters["transfers"] = model == Model::Plain ? 1 : 3;
    state.SetLabel(model == Model::Plain ? "plain" : "tunnelled");
}

void BM_ItemWrite(benchmark::State& state) {
    const Model model = state.range(0) ? Model::Reduced : Model::Plain;
    OxHandle h = openMonitor(model);
    uint64_t value = 0;
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            OxSetFeatureValue(h, kPage, kBrightness, ++value % 300));
        if (++n % 1000 == 0)
            keepTranscriptSmall(state);
    }
    state.counters["transfers"] = model == Model::Plain ? 1 : 2;
    state.SetLabel(model == Model::Plain ? "plain" : "tunnelled");
}

BENCHMARK(BM_ItemRead)->Arg(0)->Arg(1);
BENCHMARK(BM_ItemWrite)->Arg(0)->Arg(1);

}  // namespace
