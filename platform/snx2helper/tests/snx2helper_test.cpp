/*
 * Checks the rescaling of a calibration record on one worked example, value by value, and then the
 * inputs it must refuse without writing a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "snx2helper.h"

namespace {

colour xyz(double X, double Y, double Z) {
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

// The values 1 to 24 are all different and none is zero, so a wrong gain or a swapped index shows.
SENCAL_CALDATA_USERPROOF numbered() {
    SENCAL_CALDATA_USERPROOF r;
    for (int i = 0; i < 24; ++i)
        r.value[i] = i + 1;
    return r;
}

TEST(SNX2Helper, ScalesTheConversionRowsByTheWhitePointRatio) {
    // The other four colours differ from the first, so taking the white from one of them would
    // change the gains.
    const colour refs[5] = {xyz(95, 100, 108), xyz(1, 2, 3), xyz(4, 5, 6), xyz(7, 8, 9), xyz(0, 0, 0)};
    const SENCAL_CALDATA_USERPROOF current = numbered();
    SENCAL_CALDATA_USERPROOF result{};
    ASSERT_EQ(SNX2HELPER_RecalcCalibData(refs, &current, &result, xyz(190, 50, 54)), 1);
    // 190 / 95, 50 / 100 and 54 / 108.
    const double gain[3] = {2.0, 0.5, 0.5};
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        double want = current.value[i];
        if (i >= 3 && i < 6)
            want *= gain[i - 3];
        // Index 18 opens the second row: (18 - 15) / 3 = 1, so its value 19 takes the gain 0.5 and
        // becomes 9.5.
        if (i >= 15)
            want *= gain[(i - 15) / 3];
        EXPECT_DOUBLE_EQ(result.value[i], want);
    }
}

TEST(SNX2Helper, RefusesWhatCannotBeScaled) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        colour white, measured;
    };
    // In the last case both inputs are finite and positive, but 1e300 / 1e-300 is infinite, so the
    // check on the scaled values has to refuse it.
    const Case cases[] = {
        {xyz(0, 100, 108), xyz(95, 100, 108)},     // no reference X
        {xyz(-1, 100, 108), xyz(95, 100, 108)},    // negative reference
        {xyz(95, 100, 108), xyz(nan, 100, 108)},   // measured not a number
        {xyz(1e-300, 100, 108), xyz(1e300, 1, 1)},  // the gain overflows
    };
    for (const auto& c : cases) {
        const colour refs[5] = {c.white, c.white, c.white, c.white, c.white};
        const SENCAL_CALDATA_USERPROOF current = numbered();
        SENCAL_CALDATA_USERPROOF result{};
        EXPECT_EQ(SNX2HELPER_RecalcCalibData(refs, &current, &result, c.measured), 0);
        // The record in use holds 4 at this index, so a zero shows that it was not copied over
        // either.
        EXPECT_EQ(result.value[3], 0.0);  // untouched
    }
    EXPECT_EQ(SNX2HELPER_RecalcCalibData(nullptr, nullptr, nullptr, xyz(1, 1, 1)), 0);
}

}  // namespace
