// R2XC parameters in the sensor (page 0xFF14), the black cancel update and the monitor's
// 10-bit LUTs that it borrows.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "clock.h"
#include "command.h"
#include "r2xc_wire.h"

using namespace snx2;

namespace snx2 {

namespace {

// The 0.5 makes a positive value round to the nearest step: at a scale of 10000, 1.23456 becomes
// 12345.6 + 0.5 = 12346.1, is cut to 12346 and reads back as 1.2346. The encoders below pass a
// false answer up, and the setters turn it into kRange.
bool scaled(double v, double scale, int32_t* out) { return ToInteger(v * scale + 0.5, out); }

void put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Widens the bytes to uint32_t before shifting; a plain uint8_t would be promoted to int, and a
// top byte of 0x80 or more shifted by 24 would run into the sign bit. The last cast brings the
// sign back, so FE FF FF FF is -2.
int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Fills 24 bytes: elements 0 to 2 use the first scale, 3 to 5 the second. The six conversions
// finish before the first byte is stored, so a false answer leaves out untouched.
bool write_lebytes_R2XC_Value(uint8_t* out, const R2XC_Value& value, double first, double second) {
    int32_t n[6];
    for (int i = 0; i < 6; ++i)
        if (!scaled(value.v[i], i < 3 ? first : second, &n[i])) return false;
    for (int i = 0; i < 6; ++i) put32(out + 4 * i, n[i]);
    return true;
}

// Lays out 96 bytes, 24 per channel in the order R, G, B, K, which read_lebytes_R2XC_ValueRGBK
// must match. If a later channel fails, the earlier ones are already in out, so the caller has to
// discard the buffer; the setters do this by returning kRange before they call set.
bool write_lebytes_R2XC_ValueRGBK(uint8_t* out, const R2XC_ValueRGBK& value, double first, double second) {
    const R2XC_Value* parts[4] = {&value.R, &value.G, &value.B, &value.K};
    for (int c = 0; c < 4; ++c)
        if (!write_lebytes_R2XC_Value(out + 24 * c, *parts[c], first, second)) return false;
    return true;
}

R2XC_Value read_lebytes_R2XC_Value(const uint8_t* in, double first, double second) {
    R2XC_Value v{};
    for (int i = 0; i < 6; ++i) v.v[i] = get32(in + 4 * i) / (i < 3 ? first : second);
    return v;
}

R2XC_ValueRGBK read_lebytes_R2XC_ValueRGBK(const uint8_t* in, double first, double second) {
    R2XC_ValueRGBK v{};
    v.R = read_lebytes_R2XC_Value(in, first, second);
    v.G = read_lebytes_R2XC_Value(in + 24, first, second);
    v.B = read_lebytes_R2XC_Value(in + 48, first, second);
    v.K = read_lebytes_R2XC_Value(in + 72, first, second);
    return v;
}

OxError get_lut_10bit(int index, LutTable table, uint16_t lut[1024]) {
    for (uint8_t b = 0; b < 4; ++b) {
        // Choosing a block and moving it are two separate commands: usage 65 takes the table and
        // the block number, and usage 66 then moves the 512 bytes of that choice. The order must
        // stay, or the data would belong to an earlier choice.
        const uint8_t select[4] = {1, table, b, 0};
        OxError r = rawSet(index, 0xFF00, 65, select, 4);
        if (OxErrorIsNegative(r)) return r;
        uint8_t block[512] = {};
        r = rawGet(index, 0xFF00, 66, block, sizeof block);
        if (OxErrorIsNegative(r)) return r;
        // Entry 700 comes from block 2, position 188, since 2 x 256 + 188 = 700. Blocks are stored
        // as they arrive, so when a later one fails lut holds a mix of new and old entries and
        // must not be used.
        for (int i = 0; i < 256; ++i) lut[256 * b + i] = le16(block + 2 * i);
    }
    return 0;
}

// Every block write is checked: a table half written is reported, not passed over.
OxError set_lut_10bit(int index, LutTable table, const uint16_t lut[1024]) {
    OxError first = 0;
    for (uint8_t b = 0; b < 4; ++b) {
        const uint8_t select[4] = {1, table, b, 0};
        OxError r = rawSet(index, 0xFF00, 65, select, 4);
        // A failed select ends the write at once, because the data that follows would have no
        // known destination. A failed block write is only remembered, and the blocks after it are
        // still sent.
        if (OxErrorIsNegative(r)) return r;
        uint8_t block[512];
        for (int i = 0; i < 256; ++i) put16(block + 2 * i, lut[256 * b + i]);
        r = rawSet(index, 0xFF00, 66, block, sizeof block);
        if (OxErrorIsNegative(r) && first == 0) first = r;
    }
    return first;
}

}  // namespace snx2

namespace {

constexpr uint16_t kData = 0xFF14;
// The int32 fields written at this scale keep four decimals and hold magnitudes up to about
// 214748.36 (2147483647 / 10000). Larger ones make the setters answer kRange before anything is
// sent.
constexpr double kScale = 10000;

// A decoder that answers false found a value that is no number: the get fails with 0x80000000.
template <size_t N, typename Decode>
OxError getRecord(int index, uint16_t usage, Decode decode) {
    uint8_t b[N] = {};
    const OxError r = get(index, kData, usage, b, N);
    if (OxErrorIsNegative(r)) return r;
    // Both kinds of decoder fit: one returning void cannot refuse its bytes, one returning bool
    // can. The constexpr is needed because a void call would not compile as a condition.
    if constexpr (std::is_same<decltype(decode(b)), bool>::value) {
        if (!decode(b)) return kFailed;
    } else {
        decode(b);
    }
    return r;
}

// Levels (low 16 bits, read back sign-extended) and the five blocks of the two models.
bool encodeModel(uint8_t* b, const R2XC_DimmerOutParam& p) {
    // The three levels take bytes 0 to 5, which is why the blocks start at 6. With five blocks of
    // 96 bytes the record ends at 6 + 480 = 486, the buffer size of the callers; offset1, for
    // example, starts at 6 + 3 x 96 = 294.
    for (int i = 0; i < 3; ++i) put16(b + 2 * i, static_cast<uint16_t>(p.level[i]));
    const R2XC_ValueRGBK* blocks[5] = {&p.slope1, &p.slope2, &p.slope3, &p.offset1, &p.offset2};
    for (int k = 0; k < 5; ++k)
        if (!write_lebytes_R2XC_ValueRGBK(b + 6 + 96 * k, *blocks[k], kScale, kScale)) return false;
    return true;
}

void decodeModel(const uint8_t* b, R2XC_DimmerOutParam* p) {
    for (int i = 0; i < 3; ++i) p->level[i] = static_cast<int16_t>(le16(b + 2 * i));
    // The order of these pointers is the order on the wire. It has to stay the same as in
    // encodeModel, or slopes and offsets would be exchanged without an error.
    R2XC_ValueRGBK* blocks[5] = {&p->slope1, &p->slope2, &p->slope3, &p->offset1, &p->offset2};
    for (int k = 0; k < 5; ++k) *blocks[k] = read_lebytes_R2XC_ValueRGBK(b + 6 + 96 * k, kScale, kScale);
}

bool putThree(uint8_t* b, const double* v) {
    int32_t n[3];
    for (int i = 0; i < 3; ++i)
        if (!scaled(v[i], kScale, &n[i])) return false;
    for (int i = 0; i < 3; ++i) put32(b + 4 * i, n[i]);
    return true;
}

void getThree(const uint8_t* b, double* v) {
    for (int i = 0; i < 3; ++i) {
        const uint32_t u = static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
                           static_cast<uint32_t>(b[4 * i + 2]) << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
        v[i] = static_cast<int32_t>(u) / kScale;
    }
}

// The LUT's maximum tone M of the monitor's native colour depth; 0 when the monitor's profile
// data gave no usable depth, and then no tone level can be written or read.
double maxTone(int index) { return static_cast<double>(reg().GetLUTNativeMaxTone(index)); }

// A value as its s16 field, trunc(v x scale + add). False for a value that is no number or
// whose field would not hold it: at a native depth of 16 bits (M = 65535) a tone level of 0.5
// is 32768, which would travel as -32768 and read back as -0.5.
bool s16Field(double v, double scale, double add, uint16_t* out) {
    // With M = 1023 a tone level of 0.5 gives 511.5 + 0.5 = 512, which the getters turn back into
    // 512 / 1023, about 0.5005. The cast to unsigned keeps the bit pattern, so a negative value
    // keeps its sign on the wire.
    int16_t n = 0;
    if (!ToInteger(v * scale + add, &n)) return false;
    *out = static_cast<uint16_t>(n);
    return true;
}

// A tone level: trunc(v x M + 0.5).
bool toneField(double v, double m, uint16_t* out) { return s16Field(v, m, 0.5, out); }

}  // namespace

extern "C" {

OxError SNX2C_R2XCSetAmbientTempParam(int index, R2XC_AmbientTempParam p) {
    return guarded([&]() -> OxError {
        uint8_t b[192];
        if (!write_lebytes_R2XC_ValueRGBK(b, p.first, kScale, kScale) ||
            !write_lebytes_R2XC_ValueRGBK(b + 96, p.second, kScale, kScale))
            return kRange;
        return set(index, kData, 224, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetAmbientTempParam(int index, R2XC_AmbientTempParam* p) {
    return guarded([&] {
        return getRecord<192>(index, 224, [&](const uint8_t* b) {
            // With a null p the record is still fetched and its status returned, so such a call
            // tells whether the read works. The other getters that go through getRecord treat null
            // alike.
            if (!p) return;
            p->first = read_lebytes_R2XC_ValueRGBK(b, kScale, kScale);
            p->second = read_lebytes_R2XC_ValueRGBK(b + 96, kScale, kScale);
        });
    });
}

OxError SNX2C_R2XCSetSetTempParam(int index, R2XC_ValueRGBK p) {
    return guarded([&]() -> OxError {
        uint8_t b[96];
        if (!write_lebytes_R2XC_ValueRGBK(b, p, kScale, kScale)) return kRange;
        return set(index, kData, 225, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetSetTempParam(int index, R2XC_ValueRGBK* p) {
    return guarded([&] {
        return getRecord<96>(index, 225, [&](const uint8_t* b) {
            if (p) *p = read_lebytes_R2XC_ValueRGBK(b, kScale, kScale);
        });
    });
}

OxError SNX2C_R2XCSetDimmerOutParam(int index, R2XC_DimmerOutParam p) {
    return guarded([&]() -> OxError {
        uint8_t b[486];
        if (!encodeModel(b, p)) return kRange;
        return set(index, kData, 226, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetDimmerOutParam(int index, R2XC_DimmerOutParam* p) {
    return guarded([&] {
        return getRecord<486>(index, 226, [&](const uint8_t* b) {
            if (p) decodeModel(b, p);
        });
    });
}

OxError SNX2C_R2XCSetYMaxParam(int index, R2XC_YMaxParam p) {
    return guarded([&]() -> OxError {
        uint8_t b[486];
        if (!encodeModel(b, p)) return kRange;
        return set(index, kData, 237, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetYMaxParam(int index, R2XC_YMaxParam* p) {
    return guarded([&] {
        return getRecord<486>(index, 237, [&](const uint8_t* b) {
            if (p) decodeModel(b, p);
        });
    });
}

OxError SNX2C_R2XCSetToneCorrectionParam(int index, R2XC_ToneCorrectionParam p) {
    return guarded([&]() -> OxError {
        uint8_t b[504];
        // A tone takes 72 bytes, three channels of 24 without a K, and seven tones make 504. G of
        // tone 2, for instance, starts at 2 x 72 + 24 = 168.
        for (int i = 0; i < 7; ++i)
            if (!write_lebytes_R2XC_Value(b + 72 * i, p.tone[i].R, kScale, kScale) ||
                !write_lebytes_R2XC_Value(b + 72 * i + 24, p.tone[i].G, kScale, kScale) ||
                !write_lebytes_R2XC_Value(b + 72 * i + 48, p.tone[i].B, kScale, kScale))
                return kRange;
        return set(index, kData, 227, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetToneCorrectionParam(int index, R2XC_ToneCorrectionParam* p) {
    return guarded([&] {
        return getRecord<504>(index, 227, [&](const uint8_t* b) {
            if (!p) return;
            for (int i = 0; i < 7; ++i) {
                p->tone[i].R = read_lebytes_R2XC_Value(b + 72 * i, kScale, kScale);
                p->tone[i].G = read_lebytes_R2XC_Value(b + 72 * i + 24, kScale, kScale);
                p->tone[i].B = read_lebytes_R2XC_Value(b + 72 * i + 48, kScale, kScale);
            }
        });
    });
}

OxError SNX2C_R2XCSetNormalizedMeasurementValue(int index, R2XC_NormalizedMeasurementValue p) {
    return guarded([&]() -> OxError {
        uint8_t b[96];
        R2XC_ValueRGBK v;
        // Copies the bytes of p, which relies on R2XC_NormalizedMeasurementValue having the size
        // and member order of R2XC_ValueRGBK. A field added to one type must be added to the
        // other, or the channels shift.
        std::memcpy(&v, &p, sizeof v);
        // The last three numbers of a channel travel in thousandths here, not in ten-thousandths:
        // 123.456 is sent as 123456. The getter has to divide by the same 1000.
        if (!write_lebytes_R2XC_ValueRGBK(b, v, kScale, 1000)) return kRange;
        return set(index, kData, 228, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetNormalizedMeasurementValue(int index, R2XC_NormalizedMeasurementValue* p) {
    return guarded([&] {
        return getRecord<96>(index, 228, [&](const uint8_t* b) {
            if (!p) return;
            const R2XC_ValueRGBK v = read_lebytes_R2XC_ValueRGBK(b, kScale, 1000);
            std::memcpy(p, &v, sizeof v);
        });
    });
}

OxError SNX2C_R2XCSetRefParam(int index, R2XC_RefParam p) {
    return guarded([&]() -> OxError {
        const double m = maxTone(index);
        // m is the factor for the tones below, and the getter divides by it. Refusing values under
        // 1 stops a zero from turning the tones into 0 here or causing a division by zero there.
        if (m < 1) return kFailed;
        uint8_t b[16];
        int32_t first = 0, second = 0;
        uint16_t tones[3];
        if (!scaled(p.first, kScale, &first) || !scaled(p.second, kScale, &second)) return kRange;
        for (int i = 0; i < 3; ++i)
            if (!toneField(p.tone[i], m, &tones[i])) return kRange;
        put32(b, first);
        put32(b + 4, second);
        put16(b + 8, static_cast<uint16_t>(p.integer));
        for (int i = 0; i < 3; ++i) put16(b + 10 + 2 * i, tones[i]);
        return set(index, kData, 229, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetRefParam(int index, R2XC_RefParam* p) {
    return guarded([&]() -> OxError {
        const double m = maxTone(index);
        if (m < 1) return kFailed;
        return getRecord<16>(index, 229, [&](const uint8_t* b) {
            if (!p) return;
            p->first = get32(b) / kScale;
            p->second = get32(b + 4) / kScale;
            p->integer = static_cast<int16_t>(le16(b + 8));
            for (int i = 0; i < 3; ++i) p->tone[i] = static_cast<int16_t>(le16(b + 10 + 2 * i)) / m;
        });
    });
}

OxError SNX2C_R2XCSetRefToneParam(int index, const R2XC_RefToneParam* p) {
    return guarded([&]() -> OxError {
        if (!p) return kFailed;
        const double m = maxTone(index);
        if (m < 1) return kFailed;
        uint8_t b[30];
        for (int i = 0; i < 7; ++i) {
            uint16_t field = 0;
            if (!toneField(p->level[i], m, &field)) return kRange;
            put16(b + 2 * i, field);
        }
        for (int i = 0; i < 8; ++i) {
            uint16_t hundredths = 0;  // trunc(e x 100), without rounding
            // The added 0 means that digits past the second decimal are cut: 2.349 x 100 = 234.9
            // is sent as 234 and reads back as 2.34.
            if (!s16Field(p->exponent[i], 100, 0, &hundredths)) return kRange;
            put16(b + 14 + 2 * i, hundredths);
        }
        return set(index, kData, 230, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetRefToneParam(int index, R2XC_RefToneParam* p) {
    return guarded([&]() -> OxError {
        const double m = maxTone(index);
        if (m < 1) return kFailed;
        return getRecord<30>(index, 230, [&](const uint8_t* b) {
            if (!p) return;
            for (int i = 0; i < 7; ++i) p->level[i] = static_cast<int16_t>(le16(b + 2 * i)) / m;
            for (int i = 0; i < 8; ++i) p->exponent[i] = static_cast<int16_t>(le16(b + 14 + 2 * i)) / 100.0;
        });
    });
}

static OxError sendPatch(int index, double f, const colour& patch) {
    if (f < 1) return kFailed;  // no usable native colour depth
    uint8_t b[6];
    const double v[3] = {patch.R, patch.G, patch.B};
    for (int i = 0; i < 3; ++i) {
        // An unsigned 16-bit field: a level beyond it would wrap (just above 1.0 at a native
        // depth of 16 bits, white would be sent as black).
        uint16_t word = 0;
        if (!ToInteger(v[i] * f + 0.5, &word)) return kRange;
        put16(b + 2 * i, word);
    }
    return set(index, kData, 231, b, sizeof b);
}

OxError SNX2C_R2XCSetMeasurementPatchParamWithColorDepth(int index, int depth, colour patch) {
    return guarded([&]() -> OxError {
        const int native = static_cast<int>(reg().GetNativeColorDepth(index));
        if (native == 0) return kFailed;  // the monitor's profile data gave no usable depth
        if (depth > native) return kRange;
        if (depth < 1 || depth > 16) return kRange;
        // The largest code of the requested depth, moved up to the native depth: 8 bits on a
        // 10-bit monitor give 255 x 4 = 1020, so white is sent as 1020 and not 1023. With depth
        // equal to native the factor is 2^native - 1. The checks above keep native - depth from
        // going negative.
        const double f = (std::ldexp(1.0, depth) - 1) * std::ldexp(1.0, native - depth);
        return sendPatch(index, f, patch);
    });
}

OxError SNX2C_R2XCSetMeasurementPatchParam(int index, colour patch) {
    return guarded([&] { return sendPatch(index, maxTone(index), patch); });
}

OxError SNX2C_R2XCSetBlackCancelParam(int index, double x, double y, double z) {
    return guarded([&]() -> OxError {
        // Four bytes are reserved per value but the loop stores two, so the zero fill supplies the
        // other two. A y of 0.25 becomes 250 and goes out as FA 00 00 00.
        uint8_t b[12] = {};
        const double v[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            uint16_t word = 0;
            if (!lowWord(v[i] * 1000, &word)) return kRange;
            put16(b + 4 * i, word);
        }
        return set(index, kData, 232, b, sizeof b);
    });
}

OxError SNX2C_R2XCSetAmbientTempParamForBlack(int index, R2XC_Value p) {
    return guarded([&]() -> OxError {
        uint8_t b[24];
        if (!write_lebytes_R2XC_Value(b, p, kScale, kScale)) return kRange;
        return set(index, kData, 233, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetAmbientTempParamForBlack(int index, R2XC_Value* p) {
    return guarded([&] {
        return getRecord<24>(index, 233, [&](const uint8_t* b) {
            if (p) *p = read_lebytes_R2XC_Value(b, kScale, kScale);
        });
    });
}

OxError SNX2C_R2XCSetInnerSetTempParamForBlack(int index, double a, double b, double c) {
    return guarded([&]() -> OxError {
        uint8_t d[12];
        const double v[3] = {a, b, c};
        if (!putThree(d, v)) return kRange;
        return set(index, kData, 234, d, sizeof d);
    });
}

OxError SNX2C_R2XCGetInnerSetTempParamForBlack(int index, double* v) {
    return guarded([&] {
        return getRecord<12>(index, 234, [&](const uint8_t* b) {
            if (v) getThree(b, v);
        });
    });
}

OxError SNX2C_R2XCSetViewAngleParamForBlack(int index, double a, double b, double c) {
    return guarded([&]() -> OxError {
        uint8_t d[12];
        const double v[3] = {a, b, c};
        if (!putThree(d, v)) return kRange;
        return set(index, kData, 235, d, sizeof d);
    });
}

OxError SNX2C_R2XCGetViewAngleParamForBlack(int index, double* v) {
    return guarded([&] {
        return getRecord<12>(index, 235, [&](const uint8_t* b) {
            if (v) getThree(b, v);
        });
    });
}

static bool putSingles(uint8_t* b, const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!putSingle(b + 4 * i, v[i])) return false;
    return true;
}

// All n singles, or none: a value that is not finite fails the whole record.
static bool getSingles(const uint8_t* b, double* v, int n) {
    // Room for four values sets the limit on n; the callers pass 3 and 4. A longer record needs a
    // larger array here.
    double read[4];
    for (int i = 0; i < n; ++i)
        if (!getSingle(b + 4 * i, &read[i])) return false;
    std::copy(read, read + n, v);
    return true;
}

OxError SNX2C_R2XCSetDarkFrequencyParam(int index, R2XC_DarkFrequencyParam p) {
    return guarded([&]() -> OxError {
        uint8_t b[12];
        if (!putSingles(b, p.dark, 3)) return kRange;
        return set(index, kData, 80, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetDarkFrequencyParam(int index, R2XC_DarkFrequencyParam* p) {
    return guarded([&] {
        return getRecord<12>(index, 80, [&](const uint8_t* b) {
            double v[3];
            // Returning bool makes getRecord take its checking branch, so false becomes kFailed.
            // The numbers are checked before p is looked at, so a bad record fails even when p is
            // null.
            if (!getSingles(b, v, 3)) return false;
            if (p) std::copy(v, v + 3, p->dark);
            return true;
        });
    });
}

OxError SNX2C_R2XCSetDarkFrequencyTempParam(int index, R2XC_DarkFrequencyTempParam p) {
    return guarded([&]() -> OxError {
        uint8_t b[16];
        const double v[4] = {p.reference, p.slope[0], p.slope[1], p.slope[2]};
        if (!putSingles(b, v, 4)) return kRange;
        return set(index, kData, 82, b, sizeof b);
    });
}

OxError SNX2C_R2XCGetDarkFrequencyTempParam(int index, R2XC_DarkFrequencyTempParam* p) {
    return guarded([&] {
        return getRecord<16>(index, 82, [&](const uint8_t* b) {
            double v[4];
            if (!getSingles(b, v, 4)) return false;
            if (!p) return true;
            p->reference = v[0];
            for (int i = 0; i < 3; ++i) p->slope[i] = v[i + 1];
            return true;
        });
    });
}

OxError SNX2C_R2XCGetTempsAndDimmerOutSensorValue(int index, double* first, double* second, int* dimmer) {
    return guarded([&]() -> OxError {
        if (!first || !second || !dimmer) return kFailed;
        double* out[2] = {first, second};
        const uint8_t selector[2] = {0xFE, 0x02};
        for (int k = 0; k < 2; ++k) {
            // Each reading is a set followed by a get of the same usage, the set naming which
            // value is wanted. The answer holds a whole part in bytes 2 and 3 and 65536ths in
            // bytes 4 and 5: 19 00 00 40 means 25 + 16384 / 65536 = 25.25.
            uint8_t b[6] = {0x00, selector[k], 0, 0, 0, 0};
            OxError r = set(index, 0xFF10, 114, b, 6);
            if (OxErrorIsNegative(r)) return r;
            std::memset(b, 0, sizeof b);
            r = get(index, 0xFF10, 114, b, 6);
            if (OxErrorIsNegative(r)) return r;
            *out[k] = static_cast<int16_t>(le16(b + 2)) + static_cast<int16_t>(le16(b + 4)) / 65536.0;
        }
        uint8_t d[2] = {};
        // By now first and second have been stored, so a failure here returns an error with those
        // two outputs already changed.
        const OxError r = rawGet(index, 0xFF01, 10, d, 2);
        if (OxErrorIsNegative(r)) return r;
        *dimmer = static_cast<int16_t>(le16(d));
        return r;
    });
}

// The black level is measured with a dark ramp in the monitor's three 10-bit LUTs. What the
// update changes it puts back on every way out: the tables it read, then the state byte; a
// table that could not be read is never written.
OxError SNX2C_R2XCUpdateBlackCancelParam(int index) {
    return guarded([&]() -> OxError {
        static const LutTable kTables[3] = {18, 34, 66};
        uint8_t state = 0;
        // The state decides whether the tables are touched. With 0 the update saves them, switches
        // the state to 1, writes the ramp and later undoes it; with another value it leaves tables
        // and state alone and just measures.
        OxError r = rawGet(index, 0xFF01, 82, &state, 1);
        if (OxErrorIsNegative(r)) return r;
        std::vector<uint16_t> ramp(1024);
        // An entry is (i / 1023)^2.2 scaled to 65472, which is 1023 x 64. Entry 0 is 0 and entry
        // 1023 is 65472; the 0.5 rounds the steps between to the nearest integer.
        for (int i = 0; i < 1024; ++i)
            ramp[i] = static_cast<uint16_t>(std::trunc(std::pow(i / 1023.0, 2.2) * 65472 + 0.5));
        std::vector<std::vector<uint16_t>> kept;
        OxError result = 0;
        if (state == 0) {
            for (LutTable t : kTables) {
                std::vector<uint16_t> lut(1024);
                // The three tables are read before the first write, so the restore below can count
                // on three saved tables.
                if (OxError e = get_lut_10bit(index, t, lut.data())) return e;  // nothing changed yet
                kept.push_back(std::move(lut));
            }
            const uint8_t on = 1;
            r = rawSet(index, 0xFF01, 82, &on, 1);
            if (OxErrorIsNegative(r)) return r;
            sleepMs(500);
            // A failed table does not stop the others. The first error is kept in result, which
            // skips the measurement but still leads to the restore.
            for (LutTable t : kTables)
                if (OxError e = set_lut_10bit(index, t, ramp.data()); e && result == 0) result = e;
        }
        if (result == 0) {
            OxError s = SNX2C_StartColorMeasure(index, 1);
            // Mode 4 is tried when mode 1 does not start or fails. If both fail, the caller gets
            // kFailed and not the code of either start.
            if (OxErrorIsNegative(s)) s = SNX2C_StartColorMeasure(index, 4);
            if (OxErrorIsNegative(s)) {
                result = kFailed;
            } else {
                double x = 0, y = 0, z = 0;
                result = OxErrorIsNegative(SNX2C_GetColorMeasureResult(index, &x, &y, &z))
                             ? kFailed
                             : SNX2C_R2XCSetBlackCancelParam(index, x, y, z);
            }
        }
        if (state != 0) return result;
        // Restore: the tables first, then the state byte; each write is tried again once, so a
        // passing fault does not leave the monitor on the ramp.
        OxError restore = 0;
        // Generic because the table write and the state write are different lambda types. A failed
        // restore step does not stop the next one, and restore keeps the first error that survived
        // its second try.
        auto again = [&](auto write) {
            OxError e = write();
            if (e != 0) e = write();
            if (e != 0 && restore == 0) restore = e;
        };
        for (size_t i = 0; i < 3; ++i)
            again([&] { return set_lut_10bit(index, kTables[i], kept[i].data()); });
        const uint8_t off = 0;
        // Non-negative codes from rawSet are turned into 0, since again treats anything else as a
        // failure and would repeat the write.
        again([&] { return OxErrorIsNegative(rawSet(index, 0xFF01, 82, &off, 1)) ? kFailed : OxError{0}; });
        sleepMs(500);
        // An error from the ramp or the measurement outranks one from the restore, which is
        // reported when the rest went well.
        return result != 0 ? result : restore;
    });
}

}  // extern "C"
