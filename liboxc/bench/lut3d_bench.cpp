// A 17-point 3D LUT written to a simulated monitor through the fast (512-byte) and the normal
// (128-byte) protocol: CPU per table and the item transfers counted from the transcript; and
// the CPU of one resampling from the 10-point to the 17-point grid.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/oxc_lut3d_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

std::vector<OXC_3DLUT_VALUE_DIRECT> table(size_t grid) {
    std::vector<OXC_3DLUT_VALUE_DIRECT> lut(grid * grid * grid);
    for (size_t n = 0; n < lut.size(); ++n) {
        lut[n] = {static_cast<uint16_t>(n * 13), static_cast<uint16_t>(n * 7), static_cast<uint16_t>(n * 3)};
    }
    return lut;
}

// state.range(0): 1 fast protocol, 0 normal protocol.
void BM_3DLUTWrite17(benchmark::State& state) {
    oxsim::Bus bus;
    oxsim::Monitor& m = state.range(0)
        ? bus.load("za112")
        : bus.loadText(R"({"extends": "za112", "modules": [{"module": "lut3d", "grid": 17, "fast": false}]})");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    const auto lut = table(17);
    OxError rc = 0;
    size_t selects = 0, pages = 0, other = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bus.clearTranscript();
        state.ResumeTiming();
        rc = OxCtrlSet3DLUTDirect("ZA112001", "ZA112", lut.data(), 17);
        state.PauseTiming();
        selects = m.sets(0xff0100b1) + m.sets(0xff0100b8);
        pages = m.sets(0xff0100b2) + m.sets(0xff0100b9);
        other = m.transcript().size() - selects - pages;
        state.ResumeTiming();
    }
    OxCtrlRelease();
    if (rc != 0) state.SkipWithError("the table was not written");
    state.counters["selects"] = static_cast<double>(selects);
    state.counters["page_writes"] = static_cast<double>(pages);
    state.counters["item_writes"] = static_cast<double>(selects + pages);
    state.counters["other_transfers"] = static_cast<double>(other);
}

void BM_Resample10To17(benchmark::State& state) {
    std::vector<unsigned short> ten(10), seventeen(17);
    OxCtrlHelperGetStandardGridLevels(10, ten.data());
    OxCtrlHelperGetStandardGridLevels(17, seventeen.data());
    const auto source = table(10);
    std::vector<OXC_3DLUT_VALUE_DIRECT> target(17 * 17 * 17);
    for (auto _ : state) {
        OxCtrlHelperInterpolate3DLUT(source.data(), ten.data(), 10, target.data(), seventeen.data(), 17);
        benchmark::DoNotOptimize(target.data());
    }
}

BENCHMARK(BM_3DLUTWrite17)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample10To17)->Unit(benchmark::kMillisecond);

}  // namespace
