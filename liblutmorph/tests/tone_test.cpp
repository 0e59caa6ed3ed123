// Device-emulation tone analysis of the 154 tone-measure results.
#include <gtest/gtest.h>

#include <functional>

#include "lutmorph_internal.h"

namespace {

// Results whose red X, green Y and blue Z follow the given curves of the code 208..255.
std::vector<XYZColour> toneResults(std::function<double(int)> red, std::function<double(int)> green,
                                   std::function<double(int)> blue, double whiteScatter = 0) {
    // The layout is 10 white readings followed by 48 codes each of red, green and blue: 10 + 48 =
    // 58, 58 + 48 = 106, 106 + 48 = 154. Only the channel's own tristimulus value is filled in;
    // the others stay zero.
    std::vector<XYZColour> r(154, XYZColour{0, 0, 0, 0, 0});
    // X of white alternates between 95 and 95 + whiteScatter, so half its range, which the
    // analysis takes as noise, is whiteScatter / 2.
    for (int i = 0; i < 10; ++i)
        r[i] = XYZColour{95 + (i % 2) * whiteScatter, 100, 108, 0, 0};
    for (int code = 208; code <= 255; ++code) {
        r[10 + code - 208].X = red(code);
        r[58 + code - 208].Y = green(code);
        r[106 + code - 208].Z = blue(code);
    }
    return r;
}

// Rises by 1 per code: over codes 208..224 the range is 16, so no rise passes for a 5-bit step
// (above 4) or a 6-bit step (above 2).
double even(int code) { return 50 + (code - 208); }
double flat(int) { return 30; }
// 5-bit steps right after codes 211 and 219 (flat between), then a smooth rise.
double fiveBit(int code) { return code <= 211 ? 10 : code <= 219 ? 20 : code <= 224 ? 30 : 30 + (code - 224); }
// Steps of 4 after codes 209, 213, 217 and 221. The range up to code 224 is 16.2, so a step clears
// the 6-bit limit of 2.025 but not the 5-bit limit of 4.05.
double sixBit(int code) { return code <= 209 ? 10 : code <= 213 ? 14 : code <= 217 ? 18 : code <= 221 ? 22 : 26 + (code - 222) * 0.1; }
// Reaches 82 at code 240 without a jump and stays there.
double saturating(int code) { return code < 240 ? 50 + (code - 208) : 82; }

TEST(Tone, CurveTypesAndStepStarts) {
    struct Case {
        std::function<double(int)> curve;
        LIBLUTMORPH_TONECURVETYPE type;
        int start;
    } cases[] = {{even, LIBLUTMORPH_TONECURVE_NORMAL, 208},
                 {fiveBit, LIBLUTMORPH_TONECURVE_5BIT, 212},
                 {sixBit, LIBLUTMORPH_TONECURVE_6BIT, 210},
                 {flat, LIBLUTMORPH_TONECURVE_FLAT, 255}};
    // Only red takes the curve under test; green and blue keep fixed shapes, which shows that the
    // channels are judged separately.
    for (const auto& c : cases) {
        const auto results = toneResults(c.curve, even, flat);
        LIBLUTMORPH_TONECURVETYPE t[3];
        int s[3];
        ASSERT_EQ(LIBLUTMORPH_DevEmu_CheckDetailToneCurveType(results.data(), 154, &t[0], &s[0], &t[1], &s[1], &t[2],
                                                              &s[2]),
                  0u);
        EXPECT_EQ(t[0], c.type);
        EXPECT_EQ(s[0], c.start);
        EXPECT_EQ(t[1], LIBLUTMORPH_TONECURVE_NORMAL);
        EXPECT_EQ(t[2], LIBLUTMORPH_TONECURVE_FLAT);
    }
}

TEST(Tone, HighlightSaturation) {
    const auto results = toneResults(saturating, even, [](int code) { return code >= 210 ? 40.0 : 39.999; });
    LIBLUTMORPH_HIGHLIGHTTYPE h[3];
    int s[3];
    ASSERT_EQ(LIBLUTMORPH_DevEmu_CheckHighlightType(results.data(), 154, &h[0], &s[0], &h[1], &s[1], &h[2], &s[2]), 0u);
    EXPECT_EQ(h[0], LIBLUTMORPH_HIGHLIGHT_SATURATED);
    // The smoothing flattens the slope shortly before the knee at 240, so a small window is
    // accepted rather than one code.
    EXPECT_GE(s[0], 238);
    EXPECT_LE(s[0], 241);
    EXPECT_EQ(h[1], LIBLUTMORPH_HIGHLIGHT_NONE);
    EXPECT_EQ(s[1], 255);
    // Already within the noise of its top at code 208: saturated from there.
    EXPECT_EQ(h[2], LIBLUTMORPH_HIGHLIGHT_SATURATED);
    EXPECT_EQ(s[2], 208);

    // The combined call must agree with the separate ones on the same results.
    _LIBLUTMORPH_DEVEMU_TONEFEATURE f{};
    ASSERT_EQ(LIBLUTMORPH_DevEmu_GetToneFeature(results.data(), 154, &f), 0u);
    EXPECT_EQ(f.highlightType[0], h[0]);
    EXPECT_EQ(f.highlightStart[0], s[0]);
    EXPECT_EQ(f.toneCurveType[0], LIBLUTMORPH_TONECURVE_NORMAL);
}

TEST(Tone, FailuresLeaveTheDefaults) {
    // A scatter of 4.5 gives a half range of 2.25, above the limit of 2.0, so the repeatability
    // check refuses these results.
    const auto scattered = toneResults(even, even, even, 4.5);
    const auto good = toneResults(even, even, even);
    struct Case {
        const XYZColour* results;
        int count;
        OxError code;
    } cases[] = {{scattered.data(), 154, 0x80010003}, {good.data(), 153, 0x80000001}, {nullptr, 154, 0x80000001}};
    for (const auto& c : cases) {
        // Start from values other than the defaults, so that the checks below prove a failed call
        // overwrites them.
        LIBLUTMORPH_TONECURVETYPE t[3] = {LIBLUTMORPH_TONECURVE_NORMAL, LIBLUTMORPH_TONECURVE_NORMAL,
                                          LIBLUTMORPH_TONECURVE_NORMAL};
        int s[3] = {1, 1, 1};
        EXPECT_EQ(LIBLUTMORPH_DevEmu_CheckDetailToneCurveType(c.results, c.count, &t[0], &s[0], &t[1], &s[1], &t[2],
                                                              &s[2]),
                  c.code);
        EXPECT_EQ(t[1], LIBLUTMORPH_TONECURVE_FLAT);
        EXPECT_EQ(s[1], 255);
        LIBLUTMORPH_HIGHLIGHTTYPE h[3] = {LIBLUTMORPH_HIGHLIGHT_NONE, LIBLUTMORPH_HIGHLIGHT_NONE,
                                          LIBLUTMORPH_HIGHLIGHT_NONE};
        EXPECT_EQ(LIBLUTMORPH_DevEmu_CheckHighlightType(c.results, c.count, &h[0], &s[0], &h[1], &s[1], &h[2], &s[2]),
                  c.code);
        EXPECT_EQ(h[2], LIBLUTMORPH_HIGHLIGHT_UNKNOWN);
    }
    double e[3];
    ASSERT_EQ(LIBLUTMORPH_DevEmu_GetRepeatableityError(good.data(), 154, &e[0], &e[1], &e[2]), 0u);
    // Equal white readings have no spread, and the error is then raised to its floor of 0.005.
    EXPECT_EQ(e[0], 0.005);
}

TEST(Tone, UsableTopCode) {
    // 215 + 5 * 8 lands exactly on 255.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetToneMaxIndex(LIBLUTMORPH_TONECURVE_5BIT, 215, LIBLUTMORPH_HIGHLIGHT_NONE, 255), 255);
    // Steps from 210 reach 254, but the highlights stop at 240 and the lower code wins.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetToneMaxIndex(LIBLUTMORPH_TONECURVE_6BIT, 210, LIBLUTMORPH_HIGHLIGHT_SATURATED, 240),
              240);
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetToneMaxIndex(LIBLUTMORPH_TONECURVE_NORMAL, 208, LIBLUTMORPH_HIGHLIGHT_SATURATED, 230),
              230);
    // 212 + 5 * 8 = 252 is the last step start; the next would be 260.
    EXPECT_EQ(LIBLUTMORPH_DevEmu_GetToneMaxIndex(LIBLUTMORPH_TONECURVE_5BIT, 212, LIBLUTMORPH_HIGHLIGHT_NONE, 255), 252);
}

} // namespace
