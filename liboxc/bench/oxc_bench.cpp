// CPU cost of the road above the HID layer, beside the HID layer's own item read in the same
// run, and the item reads of a search counted from the item transcript.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/oxc_bench
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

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

// The same item read through the whole road: the export, the guards, the lookup, the monitor
// lock, the facade member and the transport slot. Its time less BM_HIDItemRead's is what the road
// adds to a call.
void BM_OxCtrlGetBrightnessForStep(benchmark::State& state) {
    oxsim::Bus bus;
    bus.load("base");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    unsigned long step = 0;
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OxCtrlGetBrightnessForStep("OX000001", "ZA000", &step));
        if (++calls % 1000 == 0) {
            state.PauseTiming();
            bus.clearTranscript();
            state.ResumeTiming();
        }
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

// One calibration-data record of 4,096 bytes stored and read back on a clean simulated monitor
// with 128-byte pages, as the agent keeps its records. Counters: the item transfers of one store
// and one read from the transcript (selects, page writes, page reads, retries) and the
// capability answers' transfers.
void BM_CalDataRecord(benchmark::State& state) {
    oxsim::Bus bus;
    oxsim::Monitor& m = bus.load("zb105");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    std::vector<unsigned char> record(4096);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i * 13 + 1);
    std::vector<unsigned char> back(record.size());
    int selects = 0, pageWrites = 0, storeOther = 0, readTransfers = 0;
    bool same = true;
    for (auto _ : state) {
        state.PauseTiming();
        bus.clearTranscript();
        state.ResumeTiming();
        OxCtrlFSSetCalDataData("ZB105001", "ZB105", 1, record.data(), 4096);
        state.PauseTiming();
        selects = m.sets(0xff0200c2);
        pageWrites = m.sets(0xff0200c4);
        storeOther = static_cast<int>(m.transcript().size()) - selects - pageWrites;
        bus.clearTranscript();
        state.ResumeTiming();
        OxCtrlFSGetCalDataData("ZB105001", "ZB105", 1, back.data(), 4096);
        state.PauseTiming();
        readTransfers = static_cast<int>(m.transcript().size());
        same = same && back == record;
        state.ResumeTiming();
    }
    bus.clearTranscript();
    const signed char supported = OxCtrlSupportedMode("ZB105001", "ZB105") +
                                  OxCtrlSupportedLumaform("ZB105001", "ZB105");
    benchmark::DoNotOptimize(supported);
    state.counters["capability_transfers"] = static_cast<double>(m.transcript().size());
    OxCtrlRelease();
    if (!same) state.SkipWithError("the record did not come back");
    state.counters["store_selects"] = selects;
    state.counters["store_page_writes"] = pageWrites;
    state.counters["store_other"] = storeOther;
    state.counters["read_transfers"] = readTransfers;
    state.counters["read_per_page"] = readTransfers / 32.0;
}

BENCHMARK(BM_HIDItemRead);
BENCHMARK(BM_OxCtrlGetBrightnessForStep);
BENCHMARK(BM_CalDataRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OxCtrlGetHIDHandle);
BENCHMARK(BM_OxCtrlFind)->Unit(benchmark::kMillisecond);

}  // namespace
