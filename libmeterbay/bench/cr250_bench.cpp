// A CR-250 open and one measurement over its simulated instrument at the line's real pacing,
// beside the floor that the protocol itself imposes: 50 ms before every command, 100 ms after
// every byte, and the instrument's own reply delay.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "MDCR250.h"
#include "serialsim.h"

namespace {

constexpr double kMeasureMs = 500;  // how long the simulated instrument takes to measure

double floorMs() {
    const char* commands[] = {"RC Model\r",      "RC ID\r", "SM Speed 1\r", "SM ExposureMode 0\r",
                              "SM SyncMode 0\r", "M\r",     "RM XYZ\r"};
    double ms = kMeasureMs;
    for (const char* c : commands)
        ms += 50 + 100.0 * static_cast<double>(strlen(c));
    return ms;
}

void CR250OpenAndMeasure(benchmark::State& state) {
    serialsim::CrInstrument instrument;
    instrument.model = "CR-250";
    instrument.measureMs = kMeasureMs;
    serialsim::PtySim sim(instrument);
    sim.start();
    const std::string settings = "/tmp/cr250_bench_" + std::to_string(getpid()) + ".json";
    std::ofstream(settings) << "{\"112\":{\"serial_ports\":[\"" + sim.path() + "\"]}}";
    MDSetDeviceSettingsFilePath(settings.c_str());
    MDCR250 cr;
    for (auto _ : state) {
        if (cr.open(0) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        colour c{};
        if (cr.measureXYZ(&c) != 0) {
            state.SkipWithError("measurement failed");
            break;
        }
        cr.close();
    }
    sim.stop();
    MDSetDeviceSettingsFilePath(nullptr);
    std::remove(settings.c_str());
    state.counters["floor_ms"] = floorMs();
}
BENCHMARK(CR250OpenAndMeasure)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
