// Device emulation: the top of each channel's tone curve (codes 208..255) from the 154
// tone-measure results. Does a channel step every 8 or 4 codes (a 5- or 6-bit panel), and do
// its highlights stop rising before code 255?
#include <algorithm>
#include <cmath>

#include "lutmorph_internal.h"

namespace {

constexpr int kToneCount = 154;
// Margin on the measured noise: the thresholds below start from noise * 1.2.
constexpr double kFactor = 1.2;
// Index of code 208 for red, green and blue. The ten results before red are the readings the noise
// is taken from, and each channel's block holds 48 codes.
constexpr int kFirstChannel[3] = {10, 58, 106};

// The channel's own tristimulus value over n codes from 208: X of red, Y of green, Z of blue.
std::vector<double> channelValues(const XYZColour* results, int channel, int n) {
    // n must not exceed 48, or the values would run into the next channel's block and, for blue,
    // past the last result.
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        const XYZColour& c = results[kFirstChannel[channel] + i];
        v[i] = channel == 0 ? c.X : channel == 1 ? c.Y : c.Z;
    }
    return v;
}

// The caller gives the starting bounds, and they come back unchanged when n is 0. A low start
// above and a high start below the expected values let the first value replace both.
void minMax(const double* v, int n, double lowStart, double highStart, double& low, double& high) {
    low = lowStart;
    high = highStart;
    for (int i = 0; i < n; ++i) {
        low = std::min(low, v[i]);
        high = std::max(high, v[i]);
    }
}

} // namespace

// Takes the noise of X, Y and Z as half the spread of the first ten results. The count is not
// looked at, so the caller must supply at least ten.
OxError LIBLUTMORPH_DevEmu_GetRepeatableityError(const XYZColour* results, int /*count*/, double* eX, double* eY,
                                                 double* eZ) {
    if (results == nullptr || eX == nullptr || eY == nullptr || eZ == nullptr)
        return lutmorph::kBadArgument;
    double low[3] = {10000000, 10000000, 10000000}, high[3] = {0, 0, 0};
    for (int i = 0; i < 10; ++i) {
        const double v[3] = {results[i].X, results[i].Y, results[i].Z};
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], v[c]);
            high[c] = std::max(high[c], v[c]);
        }
    }
    double h[3];
    for (int c = 0; c < 3; ++c) {
        h[c] = (high[c] - low[c]) * 0.5;
        // A half spread above 2.0 in one of the three values fails the call before an out-value is
        // written. Smaller ones are raised to 0.005 at least, so later thresholds never shrink to
        // zero.
        if (h[c] > 2.0)
            return lutmorph::kRepeatability;
    }
    *eX = std::max(h[0], 0.005);
    *eY = std::max(h[1], 0.005);
    *eZ = std::max(h[2], 0.005);
    return lutmorph::kOk;
}

// Decides whether 17 values span enough, compared with the noise, for their shape to mean
// something. A channel that does not vary is reported as flat and never reaches the step tests.
OxError LIBLUTMORPH_DevEmu_CheckCurveTypeThreshold(const double* values, int n, double noise, double factor,
                                                  bool* varies) {
    if (values == nullptr || varies == nullptr || n != 17)
        return lutmorph::kBadArgument;
    double e1 = noise * factor, e2, e3;
    // The repeatability error is at least 0.005 and kFactor is 1.2, so the calls from this file
    // arrive with e1 of 0.006 or more; the fixed limits serve a caller with a smaller noise.
    if (e1 < 0.005) {
        e1 = 0.005;
        e2 = 0.01;
        e3 = 0.015;
    } else {
        e2 = e1 + e1;
        e3 = 3 * e1;
    }
    double low, high;
    minMax(values, n, 999999, -99999, low, high);
    // In both branches e2 is 2 * e1 and e3 is 3 * e1, so the first condition means half > 9 * e1
    // and the second half > 5 * e1; the first one decides. With noise 0.005, e1 is 0.006 and the
    // values must span more than 0.108.
    const double half = (high - low) * 0.5;
    *varies = ((half - e1) * 0.5 - e2 > e2) && (half - e3 > e2);
    return lutmorph::kOk;
}

namespace {
// Steps of at least fraction * range between neighbours; the pattern needs count of them,
// spacing apart. Returns the index after the first step, or -1.
int stepPattern(const double* v, double fraction, int count, int spacing) {
    double low, high;
    minMax(v, 17, 999999, -99999, low, high);
    const double range = high - low;
    std::vector<int> steps;
    // 17 values have 16 neighbouring pairs, p being the index before the rise. The comparison is
    // strict, so a constant curve, whose range is 0, yields no steps, and falls are not counted.
    for (int p = 0; p <= 15; ++p)
        if (v[p + 1] - v[p] > fraction * range)
            steps.push_back(p);
    // 16 pairs hold exactly two steps of 8 codes or four steps of 4, wherever the first one lies,
    // so an extra or a missing step rules the pattern out.
    if (static_cast<int>(steps.size()) != count)
        return -1;
    for (int s = 1; s < count; ++s)
        if (steps[s] - steps[s - 1] != spacing)
            return -1;
    // A first rise between codes 211 and 212 has p = 3 and gives 4, which the caller turns into
    // code 208 + 4 = 212.
    return steps[0] + 1;
}
} // namespace

// Returns 1 for a 5-bit pattern, 0 for none and 3 for bad arguments; the caller casts 1 and 0
// straight to the tone curve type, so these numbers must match the enum. The noise and factor are
// accepted but not used.
int LIBLUTMORPH_DevEmu_Check5bit(const double* values, int n, double, double, int* index) {
    if (values == nullptr || n != 17)
        return 3;
    const int at = stepPattern(values, 0.25, 2, 8);
    if (at < 0)
        return 0;
    double low, high;
    minMax(values, 17, 999999, -99999, low, high);
    // Two steps 8 apart are not enough: the curve between them must also be nearly level, rising
    // by at most an eighth of the range. The second step starts at p0 + 8, which is at most 15, so
    // the reads stay within the 17 values.
    const int p0 = at - 1;
    if (values[p0 + 8] - values[p0 + 1] > 0.125 * (high - low))
        return 0;
    if (index)
        *index = at;
    return 1;
}

// Same contract as the 5-bit test, with 2 as the hit. Four steps 4 apart must each exceed an
// eighth of the range; the level parts between them are not tested separately.
int LIBLUTMORPH_DevEmu_Check6bit(const double* values, int n, double, double, int* index) {
    if (values == nullptr || n != 17)
        return 3;
    const int at = stepPattern(values, 0.125, 4, 4);
    if (at < 0)
        return 0;
    if (index)
        *index = at;
    return 2;
}

OxError LIBLUTMORPH_DevEmu_CheckDetailToneCurveType(const XYZColour* results, int count,
                                                   LIBLUTMORPH_TONECURVETYPE* typeR, int* startR,
                                                   LIBLUTMORPH_TONECURVETYPE* typeG, int* startG,
                                                   LIBLUTMORPH_TONECURVETYPE* typeB, int* startB) {
    LIBLUTMORPH_TONECURVETYPE* types[3] = {typeR, typeG, typeB};
    int* starts[3] = {startR, startG, startB};
    // A failed call still leaves defined results: flat, starting at 255. Null pointers are skipped
    // because this also runs when the arguments themselves were refused.
    auto defaults = [&] {
        for (int c = 0; c < 3; ++c) {
            if (types[c])
                *types[c] = LIBLUTMORPH_TONECURVE_FLAT;
            if (starts[c])
                *starts[c] = 255;
        }
    };
    // The types are required, while a null start is accepted and that value is simply not
    // reported.
    const OxError rc = lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        if (results == nullptr || !typeR || !typeG || !typeB || count != kToneCount)
            return lutmorph::kBadArgument;
        double e[3];
        const OxError rep = LIBLUTMORPH_DevEmu_GetRepeatableityError(results, count, &e[0], &e[1], &e[2]);
        if (rep != lutmorph::kOk)
            return rep;
        // Results are collected locally and handed out after the third channel, so a failure
        // halfway cannot leave a mix of new and old values.
        LIBLUTMORPH_TONECURVETYPE type[3];
        int start[3];
        for (int c = 0; c < 3; ++c) {
            // 17 values cover codes 208..224, the span the step tests are built for.
            const std::vector<double> v = channelValues(results, c, 17);
            bool varies = false;
            if (LIBLUTMORPH_DevEmu_CheckCurveTypeThreshold(v.data(), 17, e[c], kFactor, &varies) != lutmorph::kOk)
                return lutmorph::kFailed;
            if (!varies) {
                type[c] = LIBLUTMORPH_TONECURVE_FLAT;
                start[c] = 255;
                continue;
            }
            // Both step tests write the index only on a hit. A varying curve without steps
            // therefore keeps 0 and reports a start of 208.
            int index = 0;
            int found = LIBLUTMORPH_DevEmu_Check5bit(v.data(), 17, e[c], kFactor, &index);
            // The 5-bit test goes first and the 6-bit test runs only if it misses; what the last
            // test returned becomes the type, with 0 meaning a normal curve.
            if (found != 1)
                found = LIBLUTMORPH_DevEmu_Check6bit(v.data(), 17, e[c], kFactor, &index);
            type[c] = static_cast<LIBLUTMORPH_TONECURVETYPE>(found);
            start[c] = 208 + index;
        }
        for (int c = 0; c < 3; ++c) {
            *types[c] = type[c];
            if (starts[c])
                *starts[c] = start[c];
        }
        return lutmorph::kOk;
    });
    if (rc != lutmorph::kOk)
        defaults();
    return rc;
}

// Arguments are checked here as well, and a refusal at this point leaves the out-values untouched;
// later failures set them to the flat default through the detailed call.
OxError LIBLUTMORPH_DevEmu_CheckToneCurveType(const XYZColour* results, int count, LIBLUTMORPH_TONECURVETYPE* typeR,
                                             LIBLUTMORPH_TONECURVETYPE* typeG, LIBLUTMORPH_TONECURVETYPE* typeB) {
    if (results == nullptr || !typeR || !typeG || !typeB || count != kToneCount)
        return lutmorph::kBadArgument;
    int s[3];
    return LIBLUTMORPH_DevEmu_CheckDetailToneCurveType(results, count, typeR, &s[0], typeG, &s[1], typeB, &s[2]);
}

// Finds where the topmost level of a stepped curve begins and compares its length with one regular
// step. A level longer than a step means the highlights have stopped rising.
OxError LIBLUTMORPH_DevEmu_CheckHighToneSaturation_5bit6bit(const double* values, int n,
                                                           LIBLUTMORPH_TONECURVETYPE type, double noise,
                                                           double factor, LIBLUTMORPH_HIGHLIGHTTYPE* highlight,
                                                           int* start) {
    if (values == nullptr || highlight == nullptr || start == nullptr || n < 17 ||
        (type != LIBLUTMORPH_TONECURVE_5BIT && type != LIBLUTMORPH_TONECURVE_6BIT))
        return lutmorph::kBadArgument;
    // A real step has to beat the noise and an eighth of the rise over the first 17 codes, so
    // small ripples on a level part are not taken for its edge.
    const double threshold = std::max({0.005, noise * factor, (values[16] - values[0]) * 0.125});
    int plateau = 255;
    // Walks down from code 255. Index n - 1 - k is code 255 - k, so the first one clearly below
    // the top puts the start of the level one code higher, at 256 - k.
    for (int k = 1; k <= n - 2; ++k)
        if (values[n - 1] - values[n - 1 - k] > threshold) {
            plateau = 256 - k;
            break;
        }
    // A regular last step starts at 248 or later with 8-code steps and at 252 or later with 4-code
    // steps. A 5-bit curve whose top level starts at 252 is therefore unsaturated, while one
    // starting at 244 is saturated.
    const int last = type == LIBLUTMORPH_TONECURVE_5BIT ? 247 : 251;
    if (plateau <= last) {
        *highlight = LIBLUTMORPH_HIGHLIGHT_SATURATED;
        *start = plateau;
    } else {
        *highlight = LIBLUTMORPH_HIGHLIGHT_NONE;
        *start = 255;
    }
    return lutmorph::kOk;
}

// Looks for the code where the slope collapses compared with the eight slopes before it. Flat
// curves come here too, since only the 5- and 6-bit types are refused.
OxError LIBLUTMORPH_DevEmu_CheckHighToneSaturation_NORMAL(const double* values, int n,
                                                         LIBLUTMORPH_TONECURVETYPE type, double noise, double factor,
                                                         LIBLUTMORPH_HIGHLIGHTTYPE* highlight, int* start) {
    if (values == nullptr || highlight == nullptr || start == nullptr || n < 2 ||
        type == LIBLUTMORPH_TONECURVE_5BIT || type == LIBLUTMORPH_TONECURVE_6BIT)
        return lutmorph::kBadArgument;
    const double* v = values;
    double a = noise * factor, c;
    if (a < 1e-7) {
        a = 0.01;
        c = 0.02;
    } else {
        c = 2 * a;
    }
    // If one of the first eight values is already within c of the last one, the curve counts as
    // saturated from there. Index i is code 256 - n + i, so with 48 values index 0 gives 208. For
    // n up to 8 the last value is compared with itself, so the search ends here.
    for (int i = 0; i <= 7 && i < n; ++i)
        if (v[n - 1] - v[i] < c) {
            *highlight = LIBLUTMORPH_HIGHLIGHT_SATURATED;
            *start = i - n + 256;
            return lutmorph::kOk;
        }
    std::vector<double> d1(n - 1), m(n - 1), d2(n >= 2 ? n - 2 : 0);
    for (int i = 0; i < n - 1; ++i)
        d1[i] = v[i + 1] - v[i];
    // Means of three neighbours damp the noise before slopes are taken; only two values are left
    // for the last mean, which makes the last slope in d2 smaller even on a straight line.
    for (int i = 0; i <= n - 3; ++i)
        m[i] = (v[i] + v[i + 1] + v[i + 2]) / 3;
    m[n - 2] = (v[n - 2] + v[n - 1]) * 0.5;
    for (int i = 0; i < n - 2; ++i)
        d2[i] = m[i + 1] - m[i];
    double low, high;
    minMax(m.data(), n - 1, 999999, -99999, low, high);
    const double range = high - low;
    int found = 0;
    // The first candidate needs eight earlier slopes for its average, so fewer than 11 values skip
    // the search.
    if (n - 2 > 8) {
        for (int i = 8;; ++i) {
            // L is the code of index i + 1. With 48 values the candidates run from 217 to 254.
            const int L = 257 - n + i;
            if (!(L < 255) || i >= n - 2)
                break;
            double avg = 0;
            for (int q = i - 8; q <= i - 1; ++q)
                avg += d2[q] * 0.125;
            // rest2 is what the smoothed curve still rises from index i to its end; rest1 is what
            // the raw values still rise after code L.
            double rest2 = 0, rest1 = 0;
            for (int q = i; q <= n - 3; ++q)
                rest2 += d2[q];
            for (int q = i + 1; q <= n - 2; ++q)
                rest1 += d1[q];
            // The slope must drop below two thirds of its recent average plus noise, and little
            // rise may remain. For a curve climbing 1 per code up to 240 with a = 0.006, i = 30
            // has slope 0.667 against a limit of 0.671, giving 239.
            bool saturates = d2[i] < (a + avg) * 2 / 3 && rest2 < 2 * avg && rest1 < avg + c;
            // Near the top little rise remains on a healthy curve as well, so the raw values must
            // be nearly level there. A straight line of 1 per code passes the first test at 254,
            // because its last smoothed slope is 0.5, and is rejected here since rest1 is 1.
            if (saturates && L >= 252)
                saturates = rest1 <= c && d1[i + 1] <= 0.5 * avg;
            if (saturates) {
                found = L;
                break;
            }
        }
    }
    if (found) {
        *highlight = LIBLUTMORPH_HIGHLIGHT_SATURATED;
        *start = found;
    } else {
        *highlight = LIBLUTMORPH_HIGHLIGHT_NONE;
        *start = 255;
    }
    // Average rise per code of the part before the saturation, or of the whole curve when none was
    // found; n + found - 257 is the index i of the hit, so it is at least 8.
    const double slope = found ? range / (n + found - 257) : range / (n - 2);
    // A slope under 1.25 * a cannot be told from noise, so this overrides the finding above.
    if (2.5 * a > 2 * slope) {
        *highlight = LIBLUTMORPH_HIGHLIGHT_UNKNOWN;
        *start = 255;
    }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_CheckHighToneSaturation(const double* values, int n, LIBLUTMORPH_TONECURVETYPE type,
                                                  double noise, double factor, LIBLUTMORPH_HIGHLIGHTTYPE* highlight,
                                                  int* start) {
    if (type == LIBLUTMORPH_TONECURVE_5BIT || type == LIBLUTMORPH_TONECURVE_6BIT)
        return LIBLUTMORPH_DevEmu_CheckHighToneSaturation_5bit6bit(values, n, type, noise, factor, highlight, start);
    return LIBLUTMORPH_DevEmu_CheckHighToneSaturation_NORMAL(values, n, type, noise, factor, highlight, start);
}

// Unlike the tone curve check, this one requires the start pointers too.
OxError LIBLUTMORPH_DevEmu_CheckHighlightType(const XYZColour* results, int count, LIBLUTMORPH_HIGHLIGHTTYPE* typeR,
                                             int* startR, LIBLUTMORPH_HIGHLIGHTTYPE* typeG, int* startG,
                                             LIBLUTMORPH_HIGHLIGHTTYPE* typeB, int* startB) {
    LIBLUTMORPH_HIGHLIGHTTYPE* types[3] = {typeR, typeG, typeB};
    int* starts[3] = {startR, startG, startB};
    auto defaults = [&] {
        for (int c = 0; c < 3; ++c) {
            if (types[c])
                *types[c] = LIBLUTMORPH_HIGHLIGHT_UNKNOWN;
            if (starts[c])
                *starts[c] = 255;
        }
    };
    const OxError rc = lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        for (int c = 0; c < 3; ++c)
            if (!types[c] || !starts[c])
                return lutmorph::kBadArgument;
        if (results == nullptr || count != kToneCount)
            return lutmorph::kBadArgument;
        // The curve type comes first because it selects the saturation test for each channel.
        LIBLUTMORPH_TONECURVETYPE tone[3] = {LIBLUTMORPH_TONECURVE_FLAT, LIBLUTMORPH_TONECURVE_FLAT,
                                             LIBLUTMORPH_TONECURVE_FLAT};
        OxError r = LIBLUTMORPH_DevEmu_CheckToneCurveType(results, count, &tone[0], &tone[1], &tone[2]);
        if (r != lutmorph::kOk)
            return r;
        double e[3];
        // The tone curve check used the same noise but does not hand it out, so it is determined
        // again.
        r = LIBLUTMORPH_DevEmu_GetRepeatableityError(results, count, &e[0], &e[1], &e[2]);
        if (r != lutmorph::kOk)
            return r;
        LIBLUTMORPH_HIGHLIGHTTYPE h[3];
        int s[3];
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> v = channelValues(results, c, 48);
            if (LIBLUTMORPH_DevEmu_CheckHighToneSaturation(v.data(), 48, tone[c], e[c], kFactor, &h[c], &s[c]) !=
                lutmorph::kOk)
                return lutmorph::kFailed;
        }
        // Out-values change only once the three channels have succeeded; a failure sets them to
        // unknown and 255 instead.
        for (int c = 0; c < 3; ++c) {
            *types[c] = h[c];
            *starts[c] = s[c];
        }
        return lutmorph::kOk;
    });
    if (rc != lutmorph::kOk)
        defaults();
    return rc;
}

// Step start is 0 here, whereas the detailed tone curve check reports 255 as its default.
_LIBLUTMORPH_DEVEMU_TONEFEATURE lutmorph_defaultToneFeature() {
    _LIBLUTMORPH_DEVEMU_TONEFEATURE f{};
    for (int c = 0; c < 3; ++c) {
        f.toneCurveType[c] = LIBLUTMORPH_TONECURVE_FLAT;
        f.toneStepStart[c] = 0;
        f.highlightType[c] = LIBLUTMORPH_HIGHLIGHT_UNKNOWN;
        f.highlightStart[c] = 255;
    }
    return f;
}

OxError LIBLUTMORPH_DevEmu_GetToneFeature(const XYZColour* results, int count,
                                          _LIBLUTMORPH_DEVEMU_TONEFEATURE* feature) {
    if (results == nullptr || count <= 0 || feature == nullptr)
        return lutmorph::kBadArgument;
    // A positive but wrong count gives kFailed, while a count of zero or less is a bad argument.
    if (count != kToneCount)
        return lutmorph::kFailed;
    // Work on a local copy: the caller's feature is written only if both checks succeed. Their
    // specific codes, such as the repeatability one, are all reported as kFailed.
    _LIBLUTMORPH_DEVEMU_TONEFEATURE f = lutmorph_defaultToneFeature();
    if (LIBLUTMORPH_DevEmu_CheckDetailToneCurveType(results, count, &f.toneCurveType[0], &f.toneStepStart[0],
                                                    &f.toneCurveType[1], &f.toneStepStart[1], &f.toneCurveType[2],
                                                    &f.toneStepStart[2]) != lutmorph::kOk ||
        LIBLUTMORPH_DevEmu_CheckHighlightType(results, count, &f.highlightType[0], &f.highlightStart[0],
                                              &f.highlightType[1], &f.highlightStart[1], &f.highlightType[2],
                                              &f.highlightStart[2]) != lutmorph::kOk)
        return lutmorph::kFailed;
    *feature = f;
    return lutmorph::kOk;
}

// Highest code worth using: the last step start on a stepped panel, limited by the start of
// saturation. Curves without steps use the highlight start alone.
int LIBLUTMORPH_DevEmu_GetToneMaxIndex(LIBLUTMORPH_TONECURVETYPE type, int stepStart,
                                       LIBLUTMORPH_HIGHLIGHTTYPE /*highlight*/, int highlightStart) {
    if (type != LIBLUTMORPH_TONECURVE_5BIT && type != LIBLUTMORPH_TONECURVE_6BIT)
        return highlightStart;
    const int s = type == LIBLUTMORPH_TONECURVE_5BIT ? 8 : 4;
    int top;
    if (stepStart > 255) {
        top = stepStart - s;
    } else {
        top = stepStart;
        // Ends on the last step start not above 255. The bound of 63 is enough for 4-code steps
        // from 0, since 63 * 4 = 252 and the next would be 256.
        for (int k = 1; k <= 63 && stepStart + k * s <= 255; ++k)
            top = stepStart + k * s;
    }
    return std::min(top, highlightStart);
}

// The fit takes the first p (level, value) pairs below maxLevel and (maxLevel, values[p]);
// when every level lies below maxLevel the last pair stands in for the missing one, so
// nothing is read past the arrays.
OxError LIBLUTMORPH_DevEmu_GetTRCDataInMatrixtType(int count, const int* levels, const double* values, int maxLevel,
                                                   LIBLUTMORPH_TONECURVETYPE type, int stepStart, double black,
                                                   double* curve) {
    if (count < 1 || levels == nullptr || values == nullptr || curve == nullptr || maxLevel <= 0)
        return lutmorph::kBadArgument;
    // This counts the levels below maxLevel but the fit then takes the first p entries, so the
    // levels must be in ascending order. With levels 0, 100, 200 and maxLevel 255, p drops from 3
    // to 2 and the fit gets levels 0, 100 and 255, the last with the value of level 200.
    int p = 0;
    for (int i = 0; i < count; ++i)
        if (levels[i] < maxLevel)
            ++p;
    if (p >= count)
        p = count - 1;
    std::vector<int> fitLevels(levels, levels + p);
    std::vector<double> fitValues(values, values + p);
    fitLevels.push_back(maxLevel);
    fitValues.push_back(values[p]);
    double g = 0;
    EstimatePower(static_cast<int>(fitLevels.size()), fitLevels.data(), fitValues.data(), &g);
    // The power curve runs from black up to 1 at maxLevel and stays at 1 above it. The caller's
    // curve needs room for 256 entries.
    double raw[256];
    for (int j = 0; j < 256; ++j)
        raw[j] = j <= maxLevel ? (1 - black) * std::pow(static_cast<double>(j) / maxLevel, g) + black
                               : (1 - black) + black;
    // With q = 1 and r = 0 the final loop copies raw unchanged, which is what types without steps
    // get.
    int q = 1, r = 0;
    if (type == LIBLUTMORPH_TONECURVE_5BIT) {
        q = 8;
        r = stepStart % 8;
    } else if (type == LIBLUTMORPH_TONECURVE_6BIT) {
        q = 4;
        r = stepStart % 4;
    }
    for (int j = 0; j < 256; ++j)
        curve[j] = j < r ? 0.0 : raw[j - (j % q)];
    return lutmorph::kOk;
}
