// The colour library side by side with Little CMS doing the same work: XYZ to CIELAB, CIEDE2000
// from two XYZ samples, and colour temperature to white point on the daylight locus. Each
// benchmark runs over the same fixed set of inputs; compare the *_Colour and *_Lcms times.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <vector>

#include "libcolour.h"

namespace {

constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};
const cmsCIEXYZ kLcmsWhite = {0.9642, 1.0, 0.8249};

// Samples spread over the colour solid, both sides of the CIELAB threshold included.
const std::vector<cmsCIEXYZ>& samples() {
    static const std::vector<cmsCIEXYZ> s = [] {
        std::vector<cmsCIEXYZ> v;
        for (int r = 0; r < 16; ++r) {
            for (int g = 0; g < 16; ++g) {
                for (int b = 0; b < 4; ++b) {
                    const double R = r / 15.0, G = g / 15.0, B = b / 3.0;
                    v.push_back({0.4361 * R + 0.3851 * G + 0.1431 * B + 1e-4,
                                 0.2225 * R + 0.7169 * G + 0.0606 * B + 1e-4,
                                 0.0139 * R + 0.0971 * G + 0.7139 * B + 1e-4});
                }
            }
        }
        return v;
    }();
    return s;
}

void BM_XYZ2Lab_Colour(benchmark::State& state) {
    const auto& in = samples();
    for (auto _ : state) {
        for (const cmsCIEXYZ& c : in) {
            double L, a, b, C, h;
            COLOUR_XYZ2Lab(&L, &a, &b, &C, &h, c.X, c.Y, c.Z, kWhite[0], kWhite[1], kWhite[2]);
            benchmark::DoNotOptimize(L);
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_XYZ2Lab_Colour);

void BM_XYZ2Lab_Lcms(benchmark::State& state) {
    const auto& in = samples();
    for (auto _ : state) {
        for (const cmsCIEXYZ& c : in) {
            cmsCIELab lab;
            cmsXYZ2Lab(&kLcmsWhite, &lab, &c);
            benchmark::DoNotOptimize(lab);
        }
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_XYZ2Lab_Lcms);

// CIEDE2000 between each sample and the next: this library starts from XYZ.
void BM_DeltaE2000_Colour(benchmark::State& state) {
    const auto& in = samples();
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < in.size(); ++i) {
            double dE;
            COLOUR_cieDeltaE2000(&dE, in[i].X, in[i].Y, in[i].Z, in[i + 1].X, in[i + 1].Y,
                                 in[i + 1].Z, kWhite[0], kWhite[1], kWhite[2]);
            benchmark::DoNotOptimize(dE);
        }
    }
    state.SetItemsProcessed(state.iterations() * (in.size() - 1));
}
BENCHMARK(BM_DeltaE2000_Colour);

// The same work with Little CMS: both samples to CIELAB, then cmsCIE2000DeltaE.
void BM_DeltaE2000_Lcms(benchmark::State& state) {
    const auto& in = samples();
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < in.size(); ++i) {
            cmsCIELab a, b;
            cmsXYZ2Lab(&kLcmsWhite, &a, &in[i]);
            cmsXYZ2Lab(&kLcmsWhite, &b, &in[i + 1]);
            benchmark::DoNotOptimize(cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0));
        }
    }
    state.SetItemsProcessed(state.iterations() * (in.size() - 1));
}
BENCHMARK(BM_DeltaE2000_Lcms);

// Little CMS's difference alone, from CIELAB values computed beforehand (for reference).
void BM_DeltaE2000_LcmsFromLab(benchmark::State& state) {
    const auto& in = samples();
    std::vector<cmsCIELab> lab(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        cmsXYZ2Lab(&kLcmsWhite, &lab[i], &in[i]);
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < lab.size(); ++i) {
            benchmark::DoNotOptimize(cmsCIE2000DeltaE(&lab[i], &lab[i + 1], 1.0, 1.0, 1.0));
        }
    }
    state.SetItemsProcessed(state.iterations() * (in.size() - 1));
}
BENCHMARK(BM_DeltaE2000_LcmsFromLab);

// Daylight locus from 4000 K to 25000 K, where both libraries use the CIE polynomials.
void BM_TemperatureToWhite_Colour(benchmark::State& state) {
    for (auto _ : state) {
        for (int T = 4000; T <= 25000; T += 100) {
            double x, y;
            COLOUR_tmp2xy(&x, &y, T);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * 211);
}
BENCHMARK(BM_TemperatureToWhite_Colour);

void BM_TemperatureToWhite_Lcms(benchmark::State& state) {
    for (auto _ : state) {
        for (int T = 4000; T <= 25000; T += 100) {
            cmsCIExyY white;
            benchmark::DoNotOptimize(cmsWhitePointFromTemp(&white, T));
            benchmark::DoNotOptimize(white);
        }
    }
    state.SetItemsProcessed(state.iterations() * 211);
}
BENCHMARK(BM_TemperatureToWhite_Lcms);

// The black body below 3500 K, which Little CMS does not offer (for reference).
void BM_TemperatureToWhite_ColourBlackBody(benchmark::State& state) {
    for (auto _ : state) {
        for (int T = 2000; T < 3500; T += 100) {
            double x, y;
            COLOUR_tmp2xy(&x, &y, T);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * 15);
}
BENCHMARK(BM_TemperatureToWhite_ColourBlackBody);

}  // namespace
