/*
 * Derives one gain for each tristimulus component from the first reference and the measured
 * colour, applies the gains to a copy of the record, and hands the copy over only when all its
 * values are finite.
 */
#include "snx2helper.h"

#include <cmath>

extern "C" unsigned char SNX2HELPER_RecalcCalibData(const colour references[5],
                                                    const SENCAL_CALDATA_USERPROOF* current,
                                                    SENCAL_CALDATA_USERPROOF* result, colour measured) {
    if (!references || !current || !result)
        return 0;
    const double reference[3] = {references[0].X, references[0].Y, references[0].Z};
    const double now[3] = {measured.X, measured.Y, measured.Z};
    double gain[3];
    for (int i = 0; i < 3; ++i) {
        // Checked before the division, so zero never becomes a divisor. A measured value of zero
        // or below is accepted.
        if (!std::isfinite(reference[i]) || !(reference[i] > 0) || !std::isfinite(now[i]))
            return 0;
        gain[i] = now[i] / reference[i];
    }
    // The copy keeps result untouched on failure and lets result and current be the same record.
    SENCAL_CALDATA_USERPROOF out = *current;
    for (int i = 0; i < 3; ++i) {
        out.value[3 + i] *= gain[i];
        // For i = 1 this scales values 18 to 20, next to value 4 above.
        for (int c = 0; c < 3; ++c)
            out.value[15 + i * 3 + c] *= gain[i];
    }
    // Catches a gain that overflowed, and also a non-finite value that current already held
    // outside the scaled rows.
    for (double v : out.value)
        if (!std::isfinite(v))
            return 0;
    *result = out;
    return 1;
}
