// The 12-bit front LUT: the item transfers of writing and reading three colours, counted from
// the transcript (exactly 96 page writes; 96 selects and 96 reads), and the CPU to encode the
// 3 x 4,096 entries into their pages.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/oxc_tonelut_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "logic/ToneTables.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

constexpr uint32_t kFrontLUT = 0xff01010f;

// Dividing by 4095.0 keeps the quotient floating-point. Rising, entry 0 is 0.0 and entry 4095 is
// 1.0; falling, entry 0 is 4095 / 4095.0 = 1.0 and entry 4095 is 0.0.
std::vector<double> ramp(bool down) {
    std::vector<double> v(4096);
    for (int i = 0; i < 4096; ++i) v[i] = (down ? 4095 - i : i) / 4095.0;
    return v;
}

// Each comparison adds 0 or 1, so text after the last newline is not counted.
size_t lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

void BM_FrontLUT12Write(benchmark::State& state) {
    oxsim::Bus bus;
    oxsim::Monitor& m = bus.load("za113-tone");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    const std::vector<double> r = ramp(false), g = ramp(true), b(4096, 0.5);
    double writes = 0, other = 0;
    for (auto _ : state) {
        // The transcript is cleared with the clock stopped, so each pass counts from zero and the
        // clearing is not timed.
        state.PauseTiming();
        bus.clearTranscript();
        state.ResumeTiming();
        benchmark::DoNotOptimize(OxCtrlSetFrontLUT("ZA113001", "ZA113", 12, r.data(), g.data(), b.data(), 4096));
        state.PauseTiming();
        writes = m.sets(kFrontLUT);
        // Whatever is not a set of the LUT item lands here, so unexpected extra traffic shows up
        // in the counter.
        other = static_cast<double>(lines(bus.transcriptText())) - writes;
        state.ResumeTiming();
    }
    state.counters["page_writes"] = writes;
    state.counters["other_transfers"] = other;
    OxCtrlRelease();
}

// Nothing is written beforehand: the curves read are those the freshly loaded model holds.
void BM_FrontLUT12Read(benchmark::State& state) {
    oxsim::Bus bus;
    oxsim::Monitor& m = bus.load("za113-tone");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    std::vector<double> r(4096), g(4096), b(4096);
    double selects = 0, reads = 0, other = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bus.clearTranscript();
        state.ResumeTiming();
        benchmark::DoNotOptimize(OxCtrlGetFrontLUT("ZA113001", "ZA113", 12, r.data(), g.data(), b.data(), 4096));
        state.PauseTiming();
        // Selecting a page and reading it use the same item code, so only the direction tells them
        // apart: a set is a select, a get is a read.
        selects = m.sets(kFrontLUT);
        reads = m.gets(kFrontLUT);
        other = static_cast<double>(lines(bus.transcriptText())) - selects - reads;
        state.ResumeTiming();
    }
    state.counters["selects"] = selects;
    state.counters["reads"] = reads;
    state.counters["other_transfers"] = other;
    OxCtrlRelease();
}

// Encoding only: 3 colours x 32 pages of 128 entries, 12 bits left-aligned in 16.
void BM_EncodeFrontLUT12(benchmark::State& state) {
    const std::vector<double> curves[3] = {ramp(false), ramp(true), std::vector<double>(4096, 0.5)};
    // BuildFrontLUTPage receives no buffer size, so the block must have the full kFrontLUTBlock
    // bytes. It is reused for all 96 pages, which keeps allocation out of the timing.
    std::vector<unsigned char> block(oxc::tonelut::kFrontLUTBlock);
    for (auto _ : state) {
        for (unsigned int colour = 0; colour < 3; ++colour) {
            // 32 pages of 128 entries cover the 4,096 entries of one colour.
            for (unsigned int page = 0; page < 32; ++page) {
                // A full-scale 12-bit value left-aligned in 16 bits is 4095 << 4 = 0xFFF0.
                oxc::tonelut::BuildFrontLUTPage(12, colour, page, curves[colour].data(), 4096, 0xFFF0,
                                                false, 0xFFFF, block.data());
                // Keeps the compiler from dropping an encoding whose result nobody reads.
                benchmark::DoNotOptimize(block.data());
            }
        }
    }
    // Items are LUT entries, 12,288 per iteration, so the reported rate is entries per second, not
    // pages.
    state.SetItemsProcessed(state.iterations() * 3 * 4096);
}

}  // namespace

BENCHMARK(BM_FrontLUT12Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontLUT12Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFrontLUT12)->Unit(benchmark::kMicrosecond);
