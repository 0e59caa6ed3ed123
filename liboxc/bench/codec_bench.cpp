// CPU cost of the V5 wire form: one 10-bit result setting (three LUTs of 1024 values over 48
// categories of 261-byte blocks) encoded to blocks and decoded back.
#include <benchmark/benchmark.h>

#include "calibration/codec/v5_wire.h"

using namespace qora_oxc;

namespace {

constexpr unsigned kBlock = 261;
constexpr unsigned kMaxLevel = 1023;

// Each LUT is the ramp i / 1023, so entry 0 is 0.0 and entry 1023 is exactly 1.0, the value that
// belongs to kMaxLevel.
SelfCalResultSettingV5Values Setting() {
    SelfCalResultSettingV5Values s;
    s.support.fill(1);
    s.brightness = 300;
    s.contrast = 1000;
    s.gainMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (std::vector<double>* lut : {&s.lutRed, &s.lutGreen, &s.lutBlue}) {
        lut->resize(1024);
        for (size_t i = 0; i < lut->size(); ++i)
            (*lut)[i] = static_cast<double>(i) / 1023.0;
    }
    return s;
}

// Both benchmarks use this, so the decoder is fed exactly what the encoder produces. The 55 stands
// where WriteCategories passes the category count read from the monitor.
std::vector<ByteVector> Encode(const SelfCalResultSettingV5Values& s) {
    return BuildCategoryBlocks(kBlock, 55, SerializeSelfCalResultSettingV5(s, 10, kMaxLevel));
}

void BM_EncodeResultSetting10Bit(benchmark::State& state) {
    const SelfCalResultSettingV5Values s = Setting();
    for (auto _ : state)
        benchmark::DoNotOptimize(Encode(s));
}
BENCHMARK(BM_EncodeResultSetting10Bit);

void BM_DecodeResultSetting10Bit(benchmark::State& state) {
    // Encoded once ahead of the loop, so the timing covers decoding alone.
    const std::vector<ByteVector> blocks = Encode(Setting());
    for (auto _ : state) {
        // A fresh map and a fresh result per pass make every iteration pay for its own
        // allocations.
        CategoryData data;
        // Byte 0 of a block is its category number and becomes the map key.
        for (const ByteVector& block : blocks)
            data[block[0]] = ParseIDData(block);
        SelfCalResultSettingV5Values s;
        ParseSelfCalResultSettingV5(data, &s, 10, kMaxLevel);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_DecodeResultSetting10Bit);

}  // namespace
