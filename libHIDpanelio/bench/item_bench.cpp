// CPU cost of one item read and one item write through the item interface, over the simulated
// monitor. The simulator answers at once, so the time measured is our own work (the simulator's
// included), against about 1 ms per control transfer on a full-speed USB link.
#include <benchmark/benchmark.h>

#include <memory>

#include "libHIDpanelio.h"
#include "oxsim/oxsim.h"

namespace {

using Model = usbsim::MonitorModel::Model;

constexpr _OxID kBrightness = 0x88;  // (0x0082, 0x10) of models/item-test.json

std::unique_ptr<oxsim::Bus> bus;

OxHandle openMonitor(Model model) {
    OxHIDRelease();
    bus.reset();
    bus = std::make_unique<oxsim::Bus>();
    bus->load(model == Model::Plain ? "item-test" : "item-test-reduced");
    OxHandle handle = nullptr;
    if (OxHIDFind() != 1 || OxHIDRetrieve(0, &handle) != 0) {
        return nullptr;
    }
    return handle;
}

// The transcript grows with every transfer; it is emptied outside the timing.
void trimTranscript(benchmark::State& state, int& calls) {
    if (++calls % 1000 == 0) {
        state.PauseTiming();
        usbsim::clearTranscript();
        bus->clearTranscript();
        state.ResumeTiming();
    }
}

void label(benchmark::State& state, Model model, int plainTransfers, int tunnelledTransfers) {
    const bool plain = model == Model::Plain;
    state.counters["transfers"] = plain ? plainTransfers : tunnelledTransfers;
    state.SetLabel(plain ? "plain" : "tunnelled");
}

void BM_ItemRead(benchmark::State& state) {
    const Model model = state.range(0) ? Model::Reduced : Model::Plain;
    OxHandle handle = openMonitor(model);
    if (handle == nullptr) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    int64_t value = 0;
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxHIDGetValue(handle, kBrightness, &value));
        trimTranscript(state, calls);
    }
    // Plain: item and result register; tunnelled: lock owner, request, answer and result.
    label(state, model, 2, 4);
}

void BM_ItemWrite(benchmark::State& state) {
    const Model model = state.range(0) ? Model::Reduced : Model::Plain;
    OxHandle handle = openMonitor(model);
    if (handle == nullptr) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    int64_t value = 0;
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxHIDSetValue(handle, kBrightness, ++value % 100, 0));
        trimTranscript(state, calls);
    }
    // Plain: item and result register; tunnelled: lock owner, write and result.
    label(state, model, 2, 3);
}

BENCHMARK(BM_ItemRead)->Arg(0)->Arg(1);
BENCHMARK(BM_ItemWrite)->Arg(0)->Arg(1);

}  // namespace
