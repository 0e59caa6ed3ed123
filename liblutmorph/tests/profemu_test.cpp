// The 1D LUT that keeps a device's tone shape between two grid levels of the monitor's 3D LUT.
#include <gtest/gtest.h>

#include "lutmorph_internal.h"

namespace {

TEST(Normalize1DLUT, FollowsTheCurveBetweenGridLevels) {
    const unsigned char levels[5] = {0, 64, 128, 192, 255};
    double linear[256], flat[256], lut[256];
    for (int j = 0; j < 256; ++j) {
        linear[j] = j / 255.0;
        flat[j] = 0.5;
    }
    LIBLUTMORPH_CreateEmulationDataByCMM_Normalize1DLUT(LIBLUTMORPH_TONECURVE_FLAT, 0, LIBLUTMORPH_HIGHLIGHT_UNKNOWN,
                                                        255, 5, levels, linear, lut);
    for (int j = 0; j < 256; ++j)
        EXPECT_NEAR(lut[j], j / 255.0, 1e-12) << j;
    EXPECT_EQ(lut[255], 1.0);
    // A flat curve spreads the codes of each interval evenly, in steps of 8 for a 5-bit device,
    // and holds the top entry at the one below it.
    LIBLUTMORPH_CreateEmulationDataByCMM_Normalize1DLUT(LIBLUTMORPH_TONECURVE_5BIT, 0, LIBLUTMORPH_HIGHLIGHT_UNKNOWN,
                                                        255, 5, levels, flat, lut);
    for (int j = 64; j < 72; ++j)
        EXPECT_NEAR(lut[j], 64 / 255.0, 1e-12) << j;
    EXPECT_NEAR(lut[72], 64 / 255.0 + 8.0 / 64 * (64 / 255.0), 1e-12);
    EXPECT_EQ(lut[255], lut[254]);
}

}  // namespace
