// R2XC calculations on the host and the accessors of the stored R2XC parameters.
#include <cmath>
#include <cstring>

#include "MatrixTmp.h"
#include "api.h"
#include "numtext.h"

using snx2::device;

namespace {

// Computes R2XC correction records from measured values, and passes the stored records to and from
// the device. The calculations use only their arguments: they build a result in a local record and
// copy it to the caller at the end, so a refused call leaves the output alone. The dimmer and
// Y-max calculations share a model of three line segments, whose dimmer record is later evaluated
// to normalise a measurement. The dark-frequency calculations share one matrix step. The accessors
// in the last part do no arithmetic and forward to the SNX2C_ functions through device().
constexpr OxError kRange = 0x80000001;
// Divisors smaller than this in magnitude count as zero, and the quotient is then taken as 0
// instead of becoming infinite or NaN.
constexpr double kEps = 1e-15;

// The 24 elements of an R, G, B, K record, in order.
using Flat = double[24];
// The pointer starts at R's values, and callers index it from 0 to 23, on through G, B and K. This
// depends on the four records lying next to each other without gaps.
const double* flat(const R2XC_ValueRGBK& v) { return v.R.v; }
double* flat(R2XC_ValueRGBK& v) { return v.R.v; }
const double* flat(const R2XC_NormalizedMeasurementValue& v) { return v.R.v; }
double* flat(R2XC_NormalizedMeasurementValue& v) { return v.R.v; }
// Stops the build if padding or an added field changes the size that the flat indexing relies on.
static_assert(sizeof(R2XC_ValueRGBK) == 24 * sizeof(double), "R, G, B, K are 24 doubles");

// The slope between (x0, b) and (x1, c), with b and c taken as percentages of a. For x from 100 to
// 50, a = 200, b = 200 and c = 80 it is (0.4 - 1) / -50 * 100 = 1.2. Coinciding x values give 0.
double slopeA(double x0, double x1, double a, double b, double c) {
    const double t = std::fabs(a) < kEps ? 0.0 : c / a - b / a;
    return std::fabs(x1 - x0) < kEps ? 0.0 : t / (x1 - x0) * 100;
}

// The offset that makes a line of slope c pass through b, as a percentage of a, at x. Continuing
// the slope example, 200 / 200 * 100 - 1.2 * 100 = -20.
double offsetB(double x, double a, double b, double c) {
    return (std::fabs(a) < kEps ? 0.0 : b / a * 100) - c * x;
}

// The five coefficients of the three-line model from three levels and records.
void model(R2XC_DimmerOutParam* out, double l0, double l1, double l2, const double* m0, const double* m1,
           const double* m2) {
    for (int i = 0; i < 24; ++i) {
        const double s1 = slopeA(l0, l1, m0[i], m0[i], m1[i]);
        const double s2 = slopeA(l1, l2, m0[i], m1[i], m2[i]);
        // The third line runs from the last level down to zero output at level 0. It passes
        // through the origin, which is why there is a slope3 but no offset for it.
        const double s3 = slopeA(l2, 0, m0[i], m2[i], 0);
        flat(out->slope1)[i] = s1;
        flat(out->slope2)[i] = s2;
        flat(out->slope3)[i] = s3;
        // Each of the 24 elements has its own lines, scaled to its value at the first level.
        // Levels 100, 50, 25 with values 200, 80, 30 give slopes 1.2, 1 and 0.6 and offsets -20
        // and -10. At level 50 both neighbouring lines then yield 40, so the segments meet.
        flat(out->offset1)[i] = offsetB(l0, m0[i], m0[i], s1);
        flat(out->offset2)[i] = offsetB(l1, m0[i], m1[i], s2);
    }
}

// Values 4-6 of K beyond what the R, G, B records carry over from values 1-3.
void CalcDarkFrequency(const R2XC_ValueRGBK& source, const R2XC_Value& black, double dark[3]) {
    matrixtmp<double> p(3, 3), q(3, 3);
    const R2XC_Value* cols[3] = {&source.R, &source.G, &source.B};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            // The columns are the R, G and B records: p takes their first three values and q their
            // last three, so both matrices keep the same column order.
            p(r, c) = cols[c]->v[r];
            q(r, c) = cols[c]->v[r + 3];
        }
    const matrixtmp<double> t = q * ~p;
    // Applies t to the first three values of black and subtracts the outcome from its last three.
    // What remains is the part that the primaries do not account for.
    for (int r = 0; r < 3; ++r)
        dark[r] = black.v[r + 3] - (t(r, 0) * black.v[0] + t(r, 1) * black.v[1] + t(r, 2) * black.v[2]);
}

}  // namespace

extern "C" {

OxError SNX2_R2XCCalcDimmerOutParam(const double* levels, const R2XC_NormalizedMeasurementValue* values,
                                    unsigned count, R2XC_DimmerOutParam* out) {
    try {
        if (!out || !levels || !values || count < 1 || count > 3) return kRange;
        const double zero[24] = {};
        // Levels that were not supplied count as 0, with records of zeros. A single level of 100
        // then gives slope1 = 1 and offset1 = 0, a straight line to the origin, and the other
        // slopes are 0 because their end points coincide.
        const double l0 = levels[0], l1 = count >= 2 ? levels[1] : 0, l2 = count >= 3 ? levels[2] : 0;
        const double* m0 = flat(values[0]);
        const double* m1 = count >= 2 ? flat(values[1]) : zero;
        const double* m2 = count >= 3 ? flat(values[2]) : zero;
        R2XC_DimmerOutParam r{};
        // A level that is not a number or does not fit the record's integer is out of range.
        if (!snx2::ToInteger(l0 + 0.5, &r.level[0]) || !snx2::ToInteger(l1 + 0.5, &r.level[1]) ||
            !snx2::ToInteger(l2 + 0.5, &r.level[2]))
            return kRange;
        // The record stores levels as integers, with 0.5 added for rounding, while the lines are
        // fitted through the levels as given.
        model(&r, l0, l1, l2, m0, m1, m2);
        *out = r;
        return 0;
    } catch (...) {
        return 0x80000000;
    }
}

OxError SNX2_R2XCCalcYMaxParam(const int* levels, const R2XC_ValueRGBK* values, R2XC_YMaxParam* out) {
    try {
        if (!levels || !values || !out) return kRange;
        R2XC_YMaxParam r{};
        // The levels are integers already, so no rounding or range check is needed. Unlike the
        // dimmer calculation there is no count: both arrays must have three elements.
        for (int i = 0; i < 3; ++i) r.level[i] = levels[i];
        model(&r, levels[0], levels[1], levels[2], flat(values[0]), flat(values[1]), flat(values[2]));
        *out = r;
        return 0;
    } catch (...) {
        return 0x80000000;
    }
}

OxError SNX2_R2XCCalcNormalizedMeasurementValue(R2XC_NormalizedMeasurementValue* out, double level,
                                                R2XC_DimmerOutParam m, R2XC_ValueRGBK measured) {
    if (!out) return kRange;
    R2XC_NormalizedMeasurementValue r{};
    const double l1 = m.level[1], l2 = m.level[2];
    for (int i = 0; i < 24; ++i) {
        double y;
        // The segment is chosen by the stored levels, which must therefore fall from level[0] to
        // level[2]. A level equal to a boundary uses the lower segment. Above level[1] the first
        // line applies, even beyond level[0].
        if (level <= l2)
            y = flat(m.slope3)[i] * level;
        else if (level <= l1)
            y = flat(m.slope2)[i] * level + flat(m.offset2)[i];
        else
            y = flat(m.slope1)[i] * level + flat(m.offset1)[i];
        // y is the output expected at this level as a percentage of the first level, so dividing
        // by it scales the measurement up to that level. With y = 40, a measured 80 becomes 100 /
        // 40 * 80 = 200. A y of 0 gives 0.
        flat(r)[i] = y == 0 ? 0.0 : 100 / y * flat(measured)[i];
    }
    *out = r;
    return 0;
}

// Expects seven measured records and stores each as percentages of the reference. The tone
// argument is both input and output: its levels are read and its exponents are replaced, while the
// levels stay as they are. A first level of 0 is refused.
OxError SNX2_R2XCCalcToneCorrectionParam(const R2XC_ValueRGB* measured, R2XC_RefToneParam* tone,
                                         R2XC_ToneCorrectionParam* out, R2XC_ValueRGB reference) {
    if (!out || !tone || tone->level[0] == 0 || !measured) return kRange;
    R2XC_ToneCorrectionParam r{};
    const double* ref = reference.R.v;
    for (int k = 0; k < 7; ++k) {
        const double* m = measured[k].R.v;
        double* o = r.tone[k].R.v;
        for (int j = 0; j < 18; ++j) o[j] = ref[j] == 0 ? 0.0 : m[j] / ref[j] * 100;
    }
    double exponent[8];
    for (int k = 0; k < 7; ++k) {
        const double lk = tone->level[k];
        // The logarithm of 0 is not finite, so a later level of 0 gets the neutral exponent 1.
        if (lk == 0) {
            exponent[k] = 1;
            continue;
        }
        const double rr = r.tone[k].R.v[0], gg = r.tone[k].G.v[1], bb = r.tone[k].B.v[2];
        const double ln = std::log(lk);
        // Solves ratio / 100 = lk ^ e for e in each of the three channels and averages the
        // results. If each ratio / 100 equals lk squared, the exponent is 2.
        exponent[k] = (std::log(rr / 100) / ln + std::log(gg / 100) / ln + std::log(bb / 100) / ln) / 3;
    }
    // There are eight exponents but seven measured steps, so the last one repeats the seventh.
    exponent[7] = exponent[6];
    std::memcpy(tone->exponent, exponent, sizeof exponent);
    *out = r;
    return 0;
}

OxError SNX2_R2XCCalcDarkFrequencyParam(R2XC_DarkFrequencyParam* out, R2XC_ValueRGBK values) {
    try {
        if (!out) return kRange;
        R2XC_DarkFrequencyParam r{};
        // The K record is set against the R, G and B of the same measurement.
        CalcDarkFrequency(values, values.K, r.dark);
        *out = r;
        return 0;
    } catch (...) {
        return 0x80000000;
    }
}

OxError SNX2_R2XCCalcDarkFrequencyTempParam(const R2XC_ValueRGBK* values, const double* temperatures,
                                            R2XC_DarkFrequencyTempParam* out) {
    try {
        if (!values || !temperatures || !out) return kRange;
        double d0[3], d1[3];
        CalcDarkFrequency(values[0], values[0].K, d0);
        // Both calls use the primaries of values[0]; from the second measurement only K is read.
        // The difference between d0 and d1 thus comes from black alone.
        CalcDarkFrequency(values[0], values[1].K, d1);
        R2XC_DarkFrequencyTempParam r{};
        r.reference = temperatures[0];
        const double dt = temperatures[1] - temperatures[0];
        for (int c = 0; c < 3; ++c) {
            const double rel = std::fabs(d0[c]) < kEps ? 0.0 : (d1[c] - d0[c]) / d0[c];
            // The relative change per unit of temperature: from 2 to 3 over 10 units is 0.5 / 10 =
            // 0.05. Equal temperatures or a starting value near 0 give a slope of 0.
            r.slope[c] = std::fabs(dt) < kEps ? 0.0 : rel / dt;
        }
        *out = r;
        return 0;
    } catch (...) {
        return 0x80000000;
    }
}

// ---- stored parameters ------------------------------------------------------------------------

#define SNX2_R2XC_PAIR(Name, Record)                                                              \
    OxError SNX2_R2XCSet##Name(int index, Record p) {                                             \
        return device(index, [&] { return SNX2C_R2XCSet##Name(index, p); });                      \
    }                                                                                            \
    OxError SNX2_R2XCGet##Name(int index, Record* p) {                                            \
        return device(index, [&] { return SNX2C_R2XCGet##Name(index, p); });                      \
    }
// Each line below generates one setter that takes its record by value and one getter that takes a
// pointer, both forwarding to the SNX2C_ functions of the same name. A new record with that shape
// needs just another line.
SNX2_R2XC_PAIR(AmbientTempParam, R2XC_AmbientTempParam)
SNX2_R2XC_PAIR(SetTempParam, R2XC_ValueRGBK)
SNX2_R2XC_PAIR(DimmerOutParam, R2XC_DimmerOutParam)
SNX2_R2XC_PAIR(ToneCorrectionParam, R2XC_ToneCorrectionParam)
SNX2_R2XC_PAIR(NormalizedMeasurementValue, R2XC_NormalizedMeasurementValue)
SNX2_R2XC_PAIR(RefParam, R2XC_RefParam)
SNX2_R2XC_PAIR(AmbientTempParamForBlack, R2XC_Value)
SNX2_R2XC_PAIR(YMaxParam, R2XC_YMaxParam)
SNX2_R2XC_PAIR(DarkFrequencyParam, R2XC_DarkFrequencyParam)
SNX2_R2XC_PAIR(DarkFrequencyTempParam, R2XC_DarkFrequencyTempParam)
#undef SNX2_R2XC_PAIR

OxError SNX2_R2XCSetRefToneParam(int index, R2XC_RefToneParam p) {
    // The setter underneath takes a pointer, so this pair cannot come from the macro, which passes
    // the record by value. The address refers to this function's own copy, so it is valid only
    // during the call.
    return device(index, [&] { return SNX2C_R2XCSetRefToneParam(index, &p); });
}
OxError SNX2_R2XCGetRefToneParam(int index, R2XC_RefToneParam* p) {
    return device(index, [&] { return SNX2C_R2XCGetRefToneParam(index, p); });
}
OxError SNX2_R2XCSetInnerSetTempParamForBlack(int index, double a, double b, double c) {
    return device(index, [&] { return SNX2C_R2XCSetInnerSetTempParamForBlack(index, a, b, c); });
}
OxError SNX2_R2XCGetInnerSetTempParamForBlack(int index, double* v) {
    return device(index, [&] { return SNX2C_R2XCGetInnerSetTempParamForBlack(index, v); });
}
OxError SNX2_R2XCSetViewAngleParamForBlack(int index, double a, double b, double c) {
    return device(index, [&] { return SNX2C_R2XCSetViewAngleParamForBlack(index, a, b, c); });
}
OxError SNX2_R2XCGetViewAngleParamForBlack(int index, double* v) {
    return device(index, [&] { return SNX2C_R2XCGetViewAngleParamForBlack(index, v); });
}
OxError SNX2_R2XCSetMeasurementPatchParam(int index, colour patch) {
    return device(index, [&] { return SNX2C_R2XCSetMeasurementPatchParam(index, patch); });
}
OxError SNX2_R2XCSetMeasurementPatchParamWithColorDepth(int index, int depth, colour patch) {
    return device(index, [&] { return SNX2C_R2XCSetMeasurementPatchParamWithColorDepth(index, depth, patch); });
}
OxError SNX2_R2XCSetBlackCancelParam(int index, double x, double y, double z) {
    return device(index, [&] { return SNX2C_R2XCSetBlackCancelParam(index, x, y, z); });
}
OxError SNX2_R2XCUpdateBlackCancelParam(int index) {
    return device(index, [&] { return SNX2C_R2XCUpdateBlackCancelParam(index); });
}
OxError SNX2_R2XCGetTempsAndDimmerOutSensorValue(int index, double* first, double* second, int* dimmer) {
    return device(index, [&] { return SNX2C_R2XCGetTempsAndDimmerOutSensorValue(index, first, second, dimmer); });
}

}  // extern "C"
