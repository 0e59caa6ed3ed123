// Device information: what the capability profile answers costs no item transfer, and an entry
// that reads one item costs the HID layer's read plus little CPU on the road above it.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/oxc_devinfo_bench
#include <benchmark/benchmark.h>

#include <libHIDpanelio.h>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

constexpr const char* kSerial = "ZE113001";
constexpr const char* kProduct = "ZE113";
constexpr _OxID kPowerEmergency = 0xff0000c5;

// The four entries the profile answers, together; "transfers" counts the item transfers they
// caused over the whole run.
void BM_ProfileOnlyAnswers(benchmark::State& state) {
    oxsim::Bus bus;
    bus.load("ze113");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    bus.clearTranscript();
    OxCtrlPanelType type = 0;
    colour white{};
    OxCtrlBrightnessCurveType curve = 0;
    OxCtrlColorPatchRect rect{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxCtrlGetPanelType(kSerial, kProduct, &type));
        benchmark::DoNotOptimize(OxCtrlGetD65CRTColor(kSerial, kProduct, &white));
        benchmark::DoNotOptimize(OxCtrlGetBrightnessCurveType(kSerial, kProduct, &curve));
        benchmark::DoNotOptimize(OxCtrlGetSensorMeasurementRect(kSerial, kProduct, &rect));
    }
    state.counters["transfers"] = static_cast<double>(bus.transcript().size());
    OxCtrlRelease();
}

// The HID layer's read of the power-emergency block on the same monitor ...
void BM_HIDPowerEmergencyRead(benchmark::State& state) {
    oxsim::Bus bus;
    bus.load("ze113");
    OxHandle handle = nullptr;
    if (OxHIDFind() != 1 || OxHIDRetrieve(0, &handle) != 0) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    unsigned char block[4] = {};
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxHIDGetData(handle, kPowerEmergency, block, sizeof block));
        if (++calls % 1000 == 0) {
            state.PauseTiming();
            bus.clearTranscript();
            state.ResumeTiming();
        }
    }
    OxHIDRelease();
}

// ... and the same read through the export: the difference is the road's CPU per item.
void BM_OxCtrlGetPowerEmergencyDirect(benchmark::State& state) {
    oxsim::Bus bus;
    bus.load("ze113");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    unsigned int value = 0;
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxCtrlGetPowerEmergencyDirect(kSerial, kProduct, &value));
        if (++calls % 1000 == 0) {
            state.PauseTiming();
            bus.clearTranscript();
            state.ResumeTiming();
        }
    }
    OxCtrlRelease();
}

BENCHMARK(BM_ProfileOnlyAnswers);
BENCHMARK(BM_HIDPowerEmergencyRead);
BENCHMARK(BM_OxCtrlGetPowerEmergencyDirect);

}  // namespace
