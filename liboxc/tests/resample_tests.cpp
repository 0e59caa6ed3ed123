// 3D LUT resampling between grids and the standard grid levels, through the exports.
#include <gtest/gtest.h>

#include <vector>

#include "oxctrl.h"

namespace {

using Lut = std::vector<OXC_3DLUT_VALUE_DIRECT>;

// Exercises the 3D LUT resampling export on grids whose nodes sit at uneven levels, then the
// export that supplies the standard levels. Tables built here from a formula or an index pattern
// act as both input and expected output, so no reference data is needed. Rejected calls are
// detected by filling the destination with a known value beforehand and comparing it afterwards.
const std::vector<unsigned short> kLevels10 = {0, 16, 32, 64, 96, 128, 160, 192, 224, 255};
const std::vector<unsigned short> kLevels17 = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                               144, 160, 176, 192, 208, 224, 240, 255};

// An affine function of the levels whose node values are whole numbers on every grid.
OXC_3DLUT_VALUE_DIRECT affine(unsigned r, unsigned g, unsigned b) {
    // The coefficients keep each channel inside 16 bits for levels 0 to 255, so no cast wraps: R
    // peaks at 240 * 255 + 500 = 61700 and B bottoms out at 65535 - 255 * 255 = 510. Each channel
    // weights the axes differently, so swapped axes give wrong values.
    return {static_cast<uint16_t>(100 * r + 80 * g + 60 * b + 500),
            static_cast<uint16_t>(30 * r + 200 * g + 10 * b),
            static_cast<uint16_t>(65535 - 90 * r - 70 * g - 95 * b)};
}

Lut sampled(const std::vector<unsigned short>& levels) {
    const size_t n = levels.size();
    Lut lut(n * n * n);
    // Red varies slowest and blue fastest. With 17 levels, i=1, j=2, k=3 lands at (1 * 17 + 2) *
    // 17 + 3 = 326 and holds affine(16, 32, 48).
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            for (size_t k = 0; k < n; ++k) lut[(i * n + j) * n + k] = affine(levels[i], levels[j], levels[k]);
    return lut;
}

bool same(const Lut& a, const Lut& b) {
    // The size check must come first, because the loop indexes b by the length of a.
    if (a.size() != b.size()) return false;
    for (size_t v = 0; v < a.size(); ++v) {
        if (a[v].R != b[v].R || a[v].G != b[v].G || a[v].B != b[v].B) return false;
    }
    return true;
}

TEST(Resampling, AffineTenToSeventeenIsExact) {
    const Lut source = sampled(kLevels10);
    // One node of room past the end shows that nothing beyond 17^3 nodes is written.
    Lut target(17 * 17 * 17 + 1, OXC_3DLUT_VALUE_DIRECT{7, 7, 7});
    // Levels such as 48, midway between 32 and 64, exist only in the target, so they must be
    // interpolated; linear interpolation reproduces an affine function exactly.
    OxCtrlHelperInterpolate3DLUT(source.data(), kLevels10.data(), 10, target.data(), kLevels17.data(), 17);
    const Lut expect = sampled(kLevels17);
    // Bounded by expect, which is one node shorter than target, so the guard node is left for the
    // last check.
    for (size_t v = 0; v < expect.size(); ++v) {
        ASSERT_EQ(target[v].R, expect[v].R) << v;
        ASSERT_EQ(target[v].G, expect[v].G) << v;
        ASSERT_EQ(target[v].B, expect[v].B) << v;
    }
    EXPECT_EQ(target.back().R, 7);
}

TEST(Resampling, IdenticalLevelsReproduceEveryNode) {
    Lut source(10 * 10 * 10);
    for (size_t v = 0; v < source.size(); ++v) {
        // G wraps from v = 9 on (71271 becomes 5735), so neighbouring nodes are far from linear
        // and any blending between them would show.
        source[v] = {static_cast<uint16_t>(v * 37 % 65536), static_cast<uint16_t>(v * 7919 % 65536),
                     static_cast<uint16_t>(65535 - v)};
    }
    Lut target(source.size());
    OxCtrlHelperInterpolate3DLUT(source.data(), kLevels10.data(), 10, target.data(), kLevels10.data(), 10);
    EXPECT_TRUE(same(source, target));
}

// Input the resampling cannot serve leaves the destination as it was.
TEST(Resampling, BadInputLeavesTheDestination) {
    const Lut source = sampled(kLevels10);
    const std::vector<unsigned short> repeated = {0, 16, 16, 64, 96, 128, 160, 192, 224, 255};
    const std::vector<unsigned short> falling = {255, 224, 192, 160, 128, 96, 64, 32, 16, 0};
    // Covers 10 to 250 only, while the target levels ask for 0 and 255.
    const std::vector<unsigned short> narrow = {10, 16, 32, 64, 96, 128, 160, 192, 224, 250};
    struct Case {
        const char* what;
        const OXC_3DLUT_VALUE_DIRECT* source;
        const unsigned short* levels;
        unsigned short count;
        const unsigned short* targetLevels;
    } cases[] = {
        {"one level", source.data(), kLevels10.data(), 1, kLevels17.data()},
        {"repeated level", source.data(), repeated.data(), 10, kLevels17.data()},
        {"falling levels", source.data(), falling.data(), 10, kLevels17.data()},
        {"target outside the source range", source.data(), narrow.data(), 10, kLevels17.data()},
        {"no source", nullptr, kLevels10.data(), 10, kLevels17.data()},
        {"no levels", source.data(), nullptr, 10, kLevels17.data()},
        {"no target levels", source.data(), kLevels10.data(), 10, nullptr},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so a write in one cannot hide or fail another.
        Lut target(17 * 17 * 17, OXC_3DLUT_VALUE_DIRECT{7, 7, 7});
        OxCtrlHelperInterpolate3DLUT(c.source, c.levels, c.count, target.data(), c.targetLevels, 17);
        EXPECT_TRUE(same(target, Lut(target.size(), OXC_3DLUT_VALUE_DIRECT{7, 7, 7}))) << c.what;
    }
    // A null destination leaves nothing to compare; returning without a crash is the whole check.
    OxCtrlHelperInterpolate3DLUT(source.data(), kLevels10.data(), 10, nullptr, kLevels17.data(), 17);
}

TEST(Resampling, StandardGridLevels) {
    struct Case {
        unsigned short count;
        OxError rc;
        std::vector<unsigned short> levels;
    } cases[] = {{17, 0, kLevels17}, {10, 0, kLevels10}, {9, 0x80000000u, std::vector<unsigned short>(9, 3)}};
    for (const Case& c : cases) {
        // The filler 3 matches the expected levels of the 9-point case, which shows that an
        // unsupported count returns an error and leaves the buffer untouched.
        std::vector<unsigned short> levels(c.count, 3);
        EXPECT_EQ(OxCtrlHelperGetStandardGridLevels(c.count, levels.data()), c.rc) << c.count;
        EXPECT_EQ(levels, c.levels) << c.count;
    }
    EXPECT_EQ(OxCtrlSupported2PtGlostrBasisGrad("ANY00000", "ZA000"), 0);
    EXPECT_EQ(OxCtrlGet2PtGlostrBasisGrad(nullptr, nullptr, nullptr), 0x80000009u);
    EXPECT_EQ(OxCtrlSet2PtGlostrBasisGrad(nullptr, nullptr, nullptr), 0x80000009u);
    EXPECT_EQ(OxCtrlGetRange2PtGlostrBasisGrad(nullptr, nullptr, nullptr, nullptr), 0x80000009u);
}

}  // namespace
