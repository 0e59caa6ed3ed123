// CPU cost of one item read and one item write through the item interface, over the simulated
// monitor. The simulator answers at once, so the time measured is our own work (the simulator's
// included), against about 1 ms per control transfer on a full-speed USB link.
#include <benchmark/benchmark.h>

#include "libHIDpanelio.h"
#include "usbsim/usbsim.h"

namespace {

using Model = usbsim::MonitorModel::Model;

constexpr _OxID kBrightness = 0x88;  // (0x0082, 0x10)

OxHandle openMonitor(Model model) {
    OxHIDRelease();
    auto monitor = usbsim::makeMonitor(model, "12345678", "CG2700X");
    usbsim::Item brightness;
    brightness.page = 0x0082;
    brightness.usage = 0x10;
    brightness.sizeBits = 16;
    brightness.logicalMax = 100;
    monitor->addItem(brightness);
    usbsim::load({usbsim::monitorDevice(OX_VENDOR_ID_0, 0x4001, monitor)});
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
