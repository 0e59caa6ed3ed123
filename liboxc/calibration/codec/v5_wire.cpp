/*
 * Turns the self-calibration target, result and result setting into category maps and back. Small
 * fields go to numbered entries of category 0; at bit depth 8 or 10 the LUTs are cut into 256-byte
 * parts, spread over the categories after it. Each Serialize function has a Parse function that
 * mirrors its ids, widths and scales, so a change to one has to be made in the other. A refused
 * value throws: a serializer then hands back no map, while a parser leaves the fields it has
 * already read in the caller's record. The serializers do not call CheckSelfCalTargetV5ForWrite,
 * so that check is the caller's step before writing a target.
 */
#include "calibration/codec/v5_wire.h"

#include <cmath>
#include <cstring>

#include <libcolour.h>

#include "calibration/codec/wire_numbers.h"
#include "core/OxResult.h"
#include "logic/ByteHelpers.h"

namespace qora_oxc {

// Reads the first two bytes of the id in the host's byte order; memcpy avoids an unaligned or
// wrongly typed access to the byte array.
int16_t SelfCalTargetV5Values::idInt16() const {
    int16_t v;
    std::memcpy(&v, id.data(), sizeof v);
    return v;
}

void SelfCalTargetV5Values::setIDInt16(int16_t v) {
    // All 16 bytes travel in entry 1 of the target, so bytes left from a longer id would otherwise
    // go out behind the new number.
    id.fill(0);
    std::memcpy(id.data(), &v, sizeof v);
}

// Brings a LUT maximum level up to 24-bit range for the 10-bit tables: 1023 (0x3FF) is doubled 14
// times and becomes 0xFFC000, which is 16760832.
unsigned int CheckShift24bit(unsigned int v) {
    // With no bit set in the low 24, shifting could never bring one to bit 23 and the loop below
    // would not end.
    if ((v & 0xFFFFFFu) == 0)
        return v;
    while ((v & 0x800000u) == 0)
        v <<= 1;
    return v;
}

// --- gamma ---

namespace {

// One gamma that travels as a fixed code instead of as a value times 100.
struct GammaWire {
    int32_t index;
    uint16_t wire;
};
// Searched in both directions, so each index and each code may appear just once. The codes all lie
// above 300 and cannot be mistaken for a gamma value.
constexpr GammaWire kSpecialGammas[] = {
    {240, 0xF000}, {254, 0xFA00}, {256, 0xD000}, {257, 0xD100}, {258, 0xD200}, {259, 0xD300},
    {260, 0xD400}, {261, 0xD500}, {262, 0xD600}, {264, 0xD700}, {268, 0xE000}, {269, 0xE100},
    {270, 0xE200}, {271, 0xE300}, {272, 0xE400}, {273, 0xE500}, {255, 0xFFFF},
};
// Also the code of index 255 in the table, so a gamma sent as "none" reads back as index 255, not
// 0.
constexpr uint16_t kGammaNone = 0xFFFF;
// Bounds of the wire range that holds a gamma value in hundredths, 1.00 to 3.00.
constexpr uint16_t kGammaValueFirst = 100;
constexpr uint16_t kGammaValueLast = 300;

}  // namespace

// Rounds to hundredths first, so that floating-point noise does not miss a step: 2.2 gives 220,
// then 22 - 13 = 9. 2.25 gives 225, which is no multiple of 10, hence 0.
int32_t GammaIndexFromValue(double value) {
    const int64_t r = IntegerPart(100.0 * value + 0.5);
    if (r >= 140 && r <= 300 && r % 10 == 0)
        return static_cast<int32_t>(r / 10 - 13);
    return 0;
}

// Index 9 gives 1.3 + 0.9 = 2.2; an index outside 1 to 17 has no value and gives 0.
double GammaValueFromIndex(int32_t index) {
    return index >= 1 && index <= 17 ? 1.3 + 0.1 * index : 0.0;
}

uint16_t EncodeGammaCode(uint32_t type, int32_t index, double value) {
    if (type == 1) {
        // Only 1.00 to 3.00 read back as a value; anything else would come back as another
        // gamma (or none), so it is not sent.
        const int64_t r = IntegerPart(100.0 * value + 0.5);
        if (r < kGammaValueFirst || r > kGammaValueLast)
            oxc::throw_oxerror_r(kOutOfRange);
        return static_cast<uint16_t>(r);
    }
    // An indexed gamma shares the wire form of the same value: index 9 is sent as 220, just like
    // value 2.20, and so reads back as type 1 with index 9 filled in.
    if (index >= 1 && index <= 17)
        return static_cast<uint16_t>(130 + 10 * index);
    // Index 255 is passed over here but gets the same 0xFFFF from the return below, as do index 0
    // and any index not in the table.
    for (const GammaWire& g : kSpecialGammas)
        if (g.index == index && g.index != 255)
            return g.wire;
    return kGammaNone;
}

GammaSetting DecodeGammaCode(uint16_t wire) {
    GammaSetting g;
    // 220 gives value 2.2 with index 9; 225 gives value 2.25 with index 0, because only whole
    // tenths from 1.4 have an index.
    if (wire >= kGammaValueFirst && wire <= kGammaValueLast) {
        g.type = 1;
        g.value = wire * 0.01;
        g.index = GammaIndexFromValue(g.value);
        return g;
    }
    // A code that matches nothing leaves the defaults: type 0, index 0, value 0.
    for (const GammaWire& s : kSpecialGammas)
        if (s.wire == wire)
            g.index = s.index;
    return g;
}

// --- colour temperature, gamut, HLG, gamma area, matrices ---

namespace {
// Preset whites travel as their low byte, 0xD0 to 0xDA (208 to 218). Kelvin starts at 255, above
// them, so the two ranges cannot be confused on the wire.
constexpr uint32_t kPresetWhiteFirst = 0x1000ffd0;
constexpr uint32_t kPresetWhiteLast = 0x1000ffda;
constexpr uint32_t kKelvinFirst = 255;
constexpr uint32_t kKelvinLast = 0xFFFF;
}  // namespace

uint16_t EncodeColorTemperature(uint32_t code) {
    if (code == kColorTemperatureByWhite)
        return 0;
    // Has to come before the next test, which would turn these codes into 0 since they are larger
    // than kColorTemperatureUnset.
    if (code >= kPresetWhiteFirst && code <= kPresetWhiteLast)
        return static_cast<uint16_t>(code & 0xFF);
    // Unset and unknown codes share wire value 0 with the white point code, so they read back as
    // kColorTemperatureByWhite.
    if (code == 0 || code >= kColorTemperatureUnset)
        return 0;
    // Kelvin: a value the wire cannot carry, or one that would read back as a preset code.
    if (code < kKelvinFirst || code > kKelvinLast)
        oxc::throw_oxerror_r(kOutOfRange);
    return static_cast<uint16_t>(code);
}

uint32_t DecodeColorTemperature(uint16_t wire) {
    if (wire == 0)
        return kColorTemperatureByWhite;
    // 0xD5 becomes 0x1000ffd5 again.
    if (wire >= (kPresetWhiteFirst & 0xFF) && wire <= (kPresetWhiteLast & 0xFF))
        return 0x1000ff00u + wire;
    if (wire >= kKelvinFirst)
        return wire;
    // 1 to 207 and 219 to 254 are neither a preset nor kelvin.
    return 0;
}

unsigned char EncodeGamut(uint32_t code) {
    // Codes 2 to 9 become 208 to 215. Code 1 and codes without a wire form become 0, which
    // DecodeGamut reads as 1.
    if (code >= 2 && code <= 9)
        return static_cast<unsigned char>(206 + code);
    return code == kGamutByPrimaries ? 1 : 0;
}

uint32_t DecodeGamut(unsigned char wire) {
    if (wire == 0)
        return 1;
    if (wire == 1)
        return kGamutByPrimaries;
    if (wire >= 208 && wire <= 215)
        return wire - 206u;
    // 0 marks a wire byte that EncodeGamut does not produce; written again, it is sent as 0.
    return 0;
}

// The low nibble holds the system gamma plus one, leaving 0 for "not given", and bit 4 holds the
// clipping: gamma 2 with clipping gives 0x13.
unsigned char EncodeHLGByte(int32_t systemGamma, unsigned char clipping) {
    // Covers kHLGNotGiven and kHLGUnknown, both negative; the clipping flag is dropped along with
    // the gamma.
    if (systemGamma < 0 || systemGamma > 5)
        return 0;
    return static_cast<unsigned char>((systemGamma + 1) | (clipping == 1 ? 0x10 : 0));
}

void DecodeHLGByte(unsigned char wire, int32_t* systemGamma, unsigned char* clipping) {
    // Nibbles 1 to 6 are gammas 0 to 5, and 7 to 15 read as unknown. Clipping counts only when the
    // upper nibble is exactly 1, so 0x23 gives gamma 2 without clipping.
    const int nibble = wire & 0x0F;
    *systemGamma = nibble == 0 ? kHLGNotGiven : nibble <= 6 ? nibble - 1 : kHLGUnknown;
    *clipping = wire >= 0x10 && wire <= 0x1F ? 1 : 0;
}

// Areas 1 to 17 are sent as 0 to 16; others are sent unchanged, cut to 16 bits. Area 0 therefore
// shares wire value 0 with area 1 and reads back as 1.
uint16_t EncodeGammaArea(uint32_t area) {
    return static_cast<uint16_t>(area >= 1 && area <= 17 ? area - 1 : area);
}

uint32_t DecodeGammaArea(uint16_t wire) {
    return wire <= 16 ? wire + 1u : wire;
}

namespace {
constexpr double kMatrixScale = 536870912.0;  // 2^29
}

int32_t EncodeMatrixElement(double element) {
    const double scaled = std::trunc(element * kMatrixScale);
    // Written as a negated range test so that NaN is refused too, and placed before the cast,
    // which is undefined for a value outside int32_t. -4.0 just fits; 4.0 does not.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
        oxc::throw_oxerror_r(kOutOfRange);
    return static_cast<int32_t>(scaled);
}

double DecodeMatrixElement(int32_t wire) {
    // Exact, since the scale is a power of two and a double holds every 32-bit integer.
    return wire / kMatrixScale;
}

// --- LUT tables ---

namespace {

constexpr unsigned long kLUTPartLength = 256;

// Where one LUT lies: first category, first id, number of 256-byte parts.
struct LUTPlace {
    unsigned char category;
    unsigned char id;
    unsigned long parts;
};

// Points times value width has to equal the 256-byte parts in the place tables: 256 x 2 = 512
// bytes is 2 parts, 1024 x 4 = 4096 bytes is 16.
struct DepthInfo {
    size_t points;       // 256 or 1024
    size_t valueWidth;   // 2 or 4
    double scale;        // LUT value scale
};

// At any other depth the serializers write category 0 alone and the parsers leave the LUT vectors
// untouched.
bool CarriesLUT(unsigned bitDepth) {
    return bitDepth == 8 || bitDepth == 10;
}

// Takes every depth other than 8 as 10, so callers test CarriesLUT first.
DepthInfo Depth(unsigned bitDepth, unsigned maxLevel) {
    if (maxLevel == 0)  // no scale to put a LUT value on the wire or take it off
        oxc::throw_oxerror_r(oxc::kNotSupported);
    if (bitDepth == 8)
        return {256, 2, static_cast<double>(maxLevel)};
    return {1024, 4, static_cast<double>(CheckShift24bit(maxLevel))};
}

// The element widths differ: flags take one byte per point, thresholds two, and values two or four
// depending on the depth.
struct TargetLUTPlaces {
    LUTPlace adjustable, threshold, value;
};
// Categories and ids both run on from one LUT to the next without overlap. At 10 bits the flags
// take ids 23 to 26, thresholds 27 to 34 and values 35 to 50, so entry 51 in category 0 is the
// next free id.
constexpr TargetLUTPlaces kTarget8 = {{1, 18, 1}, {2, 19, 2}, {4, 21, 2}};
constexpr TargetLUTPlaces kTarget10 = {{6, 23, 4}, {10, 27, 8}, {18, 35, 16}};
// Red, green and blue, in the order of the `luts` arrays that are indexed along with this table.
// The 10-bit ids end at 61, just below entry 62 in category 0.
constexpr LUTPlace kSetting8[3] = {{1, 8, 2}, {3, 10, 2}, {5, 12, 2}};
constexpr LUTPlace kSetting10[3] = {{7, 14, 16}, {23, 30, 16}, {39, 46, 16}};

// `bytes` must hold at least parts x 256 bytes; the length is not tested here.
void PutSplit(const ByteVector& bytes, const LUTPlace& place, CategoryData* out) {
    for (unsigned long k = 0; k < place.parts; ++k) {
        // Category and id advance together: part 3 of the 10-bit thresholds goes to category 13,
        // id 30.
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(k * kLUTPartLength);
        (*out)[(place.category + k) & 0xFF][(place.id + k) & 0xFF] =
            ByteVector(first, first + static_cast<std::ptrdiff_t>(kLUTPartLength));
    }
}

// Callers index `bytes` straight after a true return without testing its size, so true has to mean
// that all the parts were there.
bool GetSplit(const CategoryData& categories, const LUTPlace& place, ByteVector* bytes) {
    return ExtractAllSplitDataFromCategoryIDData(categories, place.category, place.id, place.parts,
                                                 kLUTPartLength, bytes);
}

void CheckPoints(size_t have, size_t points) {
    if (have != points)  // never read past the vector, never send a short table
        oxc::throw_oxerror_r(oxc::kWrongSize);
}

ByteVector EncodeLUTValues(const std::vector<double>& values, const DepthInfo& d) {
    CheckPoints(values.size(), d.points);
    ByteVector bytes(d.points * d.valueWidth);
    for (size_t i = 0; i < d.points; ++i) {
        const double v = values[i];
        // The negated form refuses NaN as well, which a plain `v < 0 || v > 1` would let through.
        if (!(v >= 0.0 && v <= 1.0))  // above 1 would wrap to near black
            oxc::throw_oxerror_r(kOutOfRange);
        // With a maximum level of 1023, 0.5 becomes 8380416 in the four-byte form, half of
        // 16760832.
        if (d.valueWidth == 2)
            write_lebytes_uint16(&bytes[2 * i], ScaledU16(v, d.scale));
        else
            write_lebytes_uint32(&bytes[4 * i], ScaledU32(v, d.scale));
    }
    return bytes;
}

// Relies on `bytes` holding points x valueWidth bytes, which is the size of the place it was
// gathered from.
std::vector<double> DecodeLUTValues(const ByteVector& bytes, const DepthInfo& d) {
    std::vector<double> values(d.points);
    for (size_t i = 0; i < d.points; ++i)
        values[i] = (d.valueWidth == 2 ? lebytes_to_uint16(&bytes[2 * i]) : lebytes_to_uint32(&bytes[4 * i])) /
                    d.scale;
    return values;
}

// The data of an entry at least `width` bytes long; null when absent or shorter.
const unsigned char* Field(const CategoryEntries* entries, uint64_t id, size_t width) {
    // Category 0 may be missing altogether; accepting null here spares the parsers a test of their
    // own.
    if (!entries)
        return nullptr;
    auto it = entries->find(id);
    // A longer entry is accepted and its extra bytes are ignored.
    return it != entries->end() && it->second.size() >= width ? it->second.data() : nullptr;
}

// The pointer refers into `categories` and is good only as long as that map is.
const CategoryEntries* Category0(const CategoryData& categories) {
    auto it = categories.find(0);
    return it == categories.end() ? nullptr : &it->second;
}

double U16Or0(const CategoryEntries* entries, uint64_t id) {
    const unsigned char* p = Field(entries, id, 2);
    return p ? lebytes_to_uint16(p) : 0.0;
}

// A chromaticity pair: every colour field 0 except x and y.
colour Chromaticity(const CategoryEntries* entries, uint64_t idX) {
    // x and y lie in neighbouring entries as ten-thousandths: 3127 reads as 0.3127.
    colour c{};
    c.x = U16Or0(entries, idX) / 10000.0;
    c.y = U16Or0(entries, idX + 1) / 10000.0;
    return c;
}

void PutChromaticity(const colour& c, uint64_t idX, CategoryEntries* entries) {
    (*entries)[idX] = U16Entry(ScaledU16(c.x, 10000.0));
    (*entries)[idX + 1] = U16Entry(ScaledU16(c.y, 10000.0));
}

// Y, x, y with X and Z completed; absent entries count as 0.
colour MeasuredColour(double Y, const CategoryEntries* entries, uint64_t idX) {
    colour c = Chromaticity(entries, idX);
    c.Y = Y;
    // Y, x and y must be set before this call, because X and Z are worked out from them.
    Colour_Yxy2XZ(&c, c);
    return c;
}

// Type, index and value of a gamma code entry, when present.
void ReadGamma(const CategoryEntries* entries, uint64_t id, uint32_t* type, int32_t* index, double* value) {
    // The three outputs change together or not at all, so a type is not left paired with the index
    // or value of an earlier gamma.
    if (const unsigned char* p = Field(entries, id, 2)) {
        const GammaSetting g = DecodeGammaCode(lebytes_to_uint16(p));
        *type = g.type;
        *index = g.index;
        *value = g.value;
    }
}

// Nine 4-byte integers in array order; one element out of range refuses the whole record.
ByteVector MatrixEntry(const std::array<double, 9>& m) {
    ByteVector bytes(36);
    for (size_t i = 0; i < 9; ++i)
        write_lebytes_int32(&bytes[4 * i], EncodeMatrixElement(m[i]));
    return bytes;
}

}  // namespace

// --- target ---

CategoryData SerializeSelfCalTargetV5(const SelfCalTargetV5Values& t, unsigned bitDepth, unsigned maxLevel) {
    // Entries 1 to 17 are written whatever the support bytes say. Only entry 51 depends on one,
    // and each LUT depends on its vector being non-empty.
    CategoryData out;
    CategoryEntries& c0 = out[0];
    c0[1] = ByteVector(t.id.begin(), t.id.end());
    c0[2] = U16Entry(ScaledU16(t.luminance, 1.0));
    PutChromaticity(t.white, 3, &c0);
    c0[5] = U16Entry(EncodeColorTemperature(t.colorTemperature));
    // Black is sent in hundredths while the luminance in entry 2 is sent in whole units: 0.25 goes
    // out as 25.
    c0[6] = U16Entry(ScaledU16(t.blackLuminance, 100.0));
    c0[7] = ByteVector{EncodeGamut(t.colorGamut)};
    PutChromaticity(t.red, 8, &c0);
    PutChromaticity(t.green, 10, &c0);
    PutChromaticity(t.blue, 12, &c0);
    c0[14] = U16Entry(EncodeGammaCode(t.gammaType, t.gammaIndex, t.gammaValue));
    c0[15] = ByteVector{static_cast<unsigned char>(t.gamutClipping != 0 ? 1 : 0)};
    // Only the low byte of the priority is sent.
    c0[16] = ByteVector{static_cast<unsigned char>(t.calPriority)};
    c0[17] = ByteVector{EncodeHLGByte(t.hlgSystemGamma, t.hlgClipping)};
    if (t.support[kTargetLimited109Optimization])
        c0[51] = ByteVector{static_cast<unsigned char>(t.limited109Optimization != 0 ? 1 : 0)};

    if (!CarriesLUT(bitDepth))
        return out;
    const TargetLUTPlaces& places = bitDepth == 8 ? kTarget8 : kTarget10;
    const size_t points = bitDepth == 8 ? 256 : 1024;
    if (!t.lutAdjustable.empty()) {
        CheckPoints(t.lutAdjustable.size(), points);
        ByteVector flags(points);
        // Just the value 1 counts as adjustable here, whereas the parser takes any non-zero byte
        // as 1.
        for (size_t i = 0; i < points; ++i)
            flags[i] = t.lutAdjustable[i] == 1 ? 1 : 0;
        PutSplit(flags, places.adjustable, &out);
    }
    if (!t.lutThreshold.empty()) {
        CheckPoints(t.lutThreshold.size(), points);
        ByteVector bytes(2 * points);
        for (size_t i = 0; i < points; ++i) {
            const double v = t.lutThreshold[i];
            // Tests the value as rounded to thousandths: 65.535 gives 65535.5 and passes, 65.536
            // gives 65536.5 and is refused. NaN fails the comparison too.
            if (!(v >= 0.0 && v * 1000.0 + 0.5 < 65536.0))
                oxc::throw_oxerror_r(kOutOfRange);
            write_lebytes_uint16(&bytes[2 * i], ScaledU16(v, 1000.0));
        }
        PutSplit(bytes, places.threshold, &out);
    }
    // Depth is asked only when there are values to scale, so a maximum level of 0 is accepted for
    // a target without them.
    if (!t.lutValue.empty())
        PutSplit(EncodeLUTValues(t.lutValue, Depth(bitDepth, maxLevel)), places.value, &out);
    return out;
}

void ParseSelfCalTargetV5(const CategoryData& categories, SelfCalTargetV5Values* t, unsigned bitDepth,
                          unsigned maxLevel) {
    // Fills neither the support bytes nor lutLength. The write check compares lutValue with
    // lutLength, so the caller has to set both before writing the record back.
    const CategoryEntries* c0 = Category0(categories);
    if (const unsigned char* p = Field(c0, 1, 16))
        std::memcpy(t->id.data(), p, 16);
    if (const unsigned char* p = Field(c0, 2, 2))
        t->luminance = lebytes_to_uint16(p);
    // Rebuilt on every read: a missing x or y becomes 0 and the other colour fields are cleared,
    // unlike the scalar fields around it.
    t->white = Chromaticity(c0, 3);
    if (const unsigned char* p = Field(c0, 5, 2))
        t->colorTemperature = DecodeColorTemperature(lebytes_to_uint16(p));
    if (const unsigned char* p = Field(c0, 6, 2))
        t->blackLuminance = lebytes_to_uint16(p) * 0.01;
    if (const unsigned char* p = Field(c0, 7, 1))
        t->colorGamut = DecodeGamut(*p);
    t->red = Chromaticity(c0, 8);
    t->green = Chromaticity(c0, 10);
    t->blue = Chromaticity(c0, 12);
    ReadGamma(c0, 14, &t->gammaType, &t->gammaIndex, &t->gammaValue);
    // Only 1 means on here; in entry 51 below any non-zero byte does.
    if (const unsigned char* p = Field(c0, 15, 1))
        t->gamutClipping = *p == 1 ? 1 : 0;
    if (const unsigned char* p = Field(c0, 16, 1))
        t->calPriority = *p;
    if (const unsigned char* p = Field(c0, 17, 1))
        DecodeHLGByte(*p, &t->hlgSystemGamma, &t->hlgClipping);
    if (const unsigned char* p = Field(c0, 51, 1))
        t->limited109Optimization = *p != 0 ? 1 : 0;

    if (!CarriesLUT(bitDepth))
        return;
    const TargetLUTPlaces& places = bitDepth == 8 ? kTarget8 : kTarget10;
    const size_t points = bitDepth == 8 ? 256 : 1024;
    ByteVector bytes;
    // A LUT that cannot be gathered leaves its vector as it was, so a reused record keeps its
    // earlier table.
    if (GetSplit(categories, places.adjustable, &bytes)) {
        t->lutAdjustable.assign(points, 0);
        for (size_t i = 0; i < points; ++i)
            t->lutAdjustable[i] = bytes[i] != 0 ? 1 : 0;
    }
    if (GetSplit(categories, places.threshold, &bytes)) {
        t->lutThreshold.assign(points, 0.0);
        for (size_t i = 0; i < points; ++i)
            t->lutThreshold[i] = lebytes_to_uint16(&bytes[2 * i]) * 0.001;
    }
    // A maximum level of 0 throws only when value parts are present, and by then all the other
    // fields have been filled.
    if (GetSplit(categories, places.value, &bytes))
        t->lutValue = DecodeLUTValues(bytes, Depth(bitDepth, maxLevel));
}

void CheckSelfCalTargetV5ForWrite(const SelfCalTargetV5Values& t) {
    // Having either coordinate above 0 is enough to count as a white point.
    if (t.colorTemperature == kColorTemperatureByWhite && !(t.white.x > 0 || t.white.y > 0))
        oxc::throw_oxerror_r(oxc::kBadArgument);
    if (t.support[kTargetColorGamut] && t.colorGamut == kGamutByPrimaries &&
        !(t.red.x > 0 || t.red.y > 0 || t.green.x > 0 || t.green.y > 0 || t.blue.x > 0 || t.blue.y > 0))
        oxc::throw_oxerror_r(oxc::kBadArgument);
    // Applies to index gamma 254 alone. With lutLength 1024, 256 values are refused; an empty
    // vector passes when category0Only is set.
    if (t.support[kTargetLUTValue] && t.gammaType == 0 && t.gammaIndex == kGammaIndexLUT &&
        !(t.category0Only && t.lutValue.empty()) && t.lutValue.size() != t.lutLength)
        oxc::throw_oxerror_r(oxc::kBadArgument);
    // Compared only when both are supported, since a target may carry one without the other.
    if (t.support[kTargetLUTAdjustable] && t.support[kTargetLUTThreshold] &&
        t.lutAdjustable.size() != t.lutThreshold.size())
        oxc::throw_oxerror_r(oxc::kBadArgument);
}

int32_t GammaIndexForOlderTarget(const SelfCalTargetV5Values& t) {
    // An index target passes through unchecked, special indexes such as 254 included.
    if (t.gammaType != 1)
        return t.gammaIndex;
    const int32_t index = GammaIndexFromValue(t.gammaValue);
    if (index == 0)  // the older formats know gammas only by index: 2.25 would become "no gamma"
        oxc::throw_oxerror_r(oxc::kBadArgument);
    return index;
}

// --- result ---

CategoryData SerializeSelfCalResultV5(const SelfCalResultV5Values& r) {
    CategoryData out;
    CategoryEntries& c0 = out[0];
    // The cast keeps the bit pattern: -1 travels as 0xFFFFFFFF and is read back as signed.
    c0[1] = U32Entry(static_cast<uint32_t>(r.error));
    c0[2] = U16Entry(ScaledU16(r.luminance, 10.0));
    PutChromaticity(r.white, 3, &c0);
    // Each colour takes three entries, luminance and then x and y, so red fills 5 to 7 and black
    // 14 to 16. Black is sent in thousandths, the others in tenths: 0.25 becomes 250.
    const struct {
        const colour* c;
        uint64_t id;
        double scale;
    } measured[] = {{&r.red, 5, 10.0}, {&r.green, 8, 10.0}, {&r.blue, 11, 10.0}, {&r.black, 14, 1000.0}};
    for (const auto& m : measured) {
        c0[m.id] = U16Entry(ScaledU16(m.c->Y, m.scale));
        PutChromaticity(*m.c, m.id + 1, &c0);
    }
    if (r.support[kResultHasMeasuredBlack])
        c0[17] = ByteVector{static_cast<unsigned char>(r.hasMeasuredBlack != 0 ? 1 : 0)};
    // The four colours take three ids each, 18 to 29, and are left out together when unsupported.
    if (r.support[kResultLimited109]) {
        AddColorToCategoryData(r.limited109White, 18, &c0, 10.0);
        AddColorToCategoryData(r.limited109Red, 21, &c0, 10.0);
        AddColorToCategoryData(r.limited109Green, 24, &c0, 10.0);
        AddColorToCategoryData(r.limited109Blue, 27, &c0, 10.0);
    }
    return out;
}

void ParseSelfCalResultV5(const CategoryData& categories, SelfCalResultV5Values* r) {
    const CategoryEntries* c0 = Category0(categories);
    if (const unsigned char* p = Field(c0, 1, 4))
        r->error = lebytes_to_int32(p);
    if (const unsigned char* p = Field(c0, 2, 2))
        r->luminance = lebytes_to_uint16(p) * 0.1;
    // White has no luminance entry of its own and takes the record's, so entry 2 must be read
    // first. If that entry is missing, the luminance already in the record is used.
    r->white = MeasuredColour(r->luminance, c0, 3);
    r->red = MeasuredColour(U16Or0(c0, 5) * 0.1, c0, 6);
    r->green = MeasuredColour(U16Or0(c0, 8) * 0.1, c0, 9);
    r->blue = MeasuredColour(U16Or0(c0, 11) * 0.1, c0, 12);
    r->black = MeasuredColour(U16Or0(c0, 14) * 0.001, c0, 15);
    const unsigned char* measuredBlack = Field(c0, 17, 1);
    // An absent entry counts as measured, so a record reused after a 0 is set back to 1.
    r->hasMeasuredBlack = !measuredBlack || *measuredBlack != 0 ? 1 : 0;
    ExtractColorFromCategoryIDData(categories, 0, 18, &r->limited109White, 10.0);
    ExtractColorFromCategoryIDData(categories, 0, 21, &r->limited109Red, 10.0);
    ExtractColorFromCategoryIDData(categories, 0, 24, &r->limited109Green, 10.0);
    ExtractColorFromCategoryIDData(categories, 0, 27, &r->limited109Blue, 10.0);
}

// --- result setting ---

CategoryData SerializeSelfCalResultSettingV5(const SelfCalResultSettingV5Values& s, unsigned bitDepth,
                                             unsigned maxLevel) {
    CategoryData out;
    CategoryEntries& c0 = out[0];
    // Brightness and contrast keep only their low 16 bits.
    c0[1] = U16Entry(s.brightness & 0xFFFF);
    c0[2] = U16Entry(s.contrast & 0xFFFF);
    c0[3] = MatrixEntry(s.gainMatrix);
    c0[4] = MatrixEntry(s.emulationMatrix);
    c0[5] = U16Entry(EncodeGammaArea(s.gammaArea));
    c0[6] = U16Entry(EncodeGammaCode(s.targetGammaType, s.targetGammaIndex, s.targetGammaValue));
    c0[7] = ByteVector{EncodeHLGByte(s.hlgSystemGamma, s.hlgClipping)};
    if (s.support[kSettingLimited109Setting])
        c0[62] = ByteVector{static_cast<unsigned char>(s.limited109Setting)};

    if (!CarriesLUT(bitDepth))
        return out;
    // The three LUTs always travel together: an empty or short one (a setting read from a
    // monitor with only the oldest setting item) is refused rather than read past its end.
    const DepthInfo d = Depth(bitDepth, maxLevel);
    const LUTPlace* places = bitDepth == 8 ? kSetting8 : kSetting10;
    const std::vector<double>* luts[3] = {&s.lutRed, &s.lutGreen, &s.lutBlue};
    // Compared before any part is stored. Unlike in the target, an empty LUT is no way to leave it
    // out, and a maximum level of 0 is refused at either LUT depth.
    for (const auto* lut : luts)
        CheckPoints(lut->size(), d.points);
    for (size_t k = 0; k < 3; ++k)
        PutSplit(EncodeLUTValues(*luts[k], d), places[k], &out);
    return out;
}

void ParseSelfCalResultSettingV5(const CategoryData& categories, SelfCalResultSettingV5Values* s,
                                 unsigned bitDepth, unsigned maxLevel) {
    const CategoryEntries* c0 = Category0(categories);
    if (const unsigned char* p = Field(c0, 1, 2))
        s->brightness = lebytes_to_uint16(p);
    if (const unsigned char* p = Field(c0, 2, 2))
        s->contrast = lebytes_to_uint16(p);
    std::array<double, 9>* matrices[2] = {&s->gainMatrix, &s->emulationMatrix};
    // A matrix is read only when all 36 bytes are there, so it is replaced whole or kept whole.
    for (uint64_t k = 0; k < 2; ++k)
        if (const unsigned char* p = Field(c0, 3 + k, 36))
            for (size_t i = 0; i < 9; ++i)
                (*matrices[k])[i] = DecodeMatrixElement(lebytes_to_int32(p + 4 * i));
    if (const unsigned char* p = Field(c0, 5, 2))
        s->gammaArea = DecodeGammaArea(lebytes_to_uint16(p));
    ReadGamma(c0, 6, &s->targetGammaType, &s->targetGammaIndex, &s->targetGammaValue);
    if (const unsigned char* p = Field(c0, 7, 1))
        DecodeHLGByte(*p, &s->hlgSystemGamma, &s->hlgClipping);
    if (const unsigned char* p = Field(c0, 62, 1))
        s->limited109Setting = *p;

    if (!CarriesLUT(bitDepth))
        return;
    const LUTPlace* places = bitDepth == 8 ? kSetting8 : kSetting10;
    std::vector<double>* luts[3] = {&s->lutRed, &s->lutGreen, &s->lutBlue};
    ByteVector bytes;
    // Each channel is gathered on its own: if green cannot be, red and blue are still replaced and
    // green keeps its earlier table.
    for (size_t k = 0; k < 3; ++k)
        if (GetSplit(categories, places[k], &bytes))
            *luts[k] = DecodeLUTValues(bytes, Depth(bitDepth, maxLevel));
}

}  // namespace qora_oxc
