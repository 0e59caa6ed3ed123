/*
 * Translates between the flat parameter map and the interface records for targets, last targets
 * and results. When reading, a Param looks up one id and decodes it at a chosen width, with a
 * fixed default when the id is missing; helpers shared by several records take either a table of
 * ids or a first id, since much of the layout differs only in numbering. Cal and GSC targets are
 * also converted back into a map. There, fields that hold the default for a missing number, colour
 * temperature or gamma are left out, so such a field survives the round trip as missing.
 */
#include "calibration/codec/qc_targets.h"

#include <algorithm>
#include <cstring>

#include <libcolour.h>

#include "calibration/codec/wire_numbers.h"
#include "core/OxResult.h"
#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"

namespace qora_oxc {

namespace {

// The colour temperature index that makes the white x, y pair count. For any other index the
// reader leaves white cleared and the writer makes no entry for it.
constexpr uint32_t kWhiteByXY = 0x1000FFFD;

// One parameter of the map, read at its widths; absent or empty counts as missing.
class Param {
public:
    // Keeps a pointer into the map, not a copy, so the map must outlive the Param and keep the
    // entry unchanged meanwhile.
    Param(const SelfQCParameterMap& map, uint32_t id) {
        auto it = map.find(id);
        if (it != map.end() && !it->second.empty())
            bytes_ = &it->second;
    }
    bool missing() const { return bytes_ == nullptr; }
    size_t size() const { return bytes_ ? bytes_->size() : 0; }

    // `width` bytes at `offset`, zeros past the parameter's end.
    uint32_t unsignedAt(size_t offset, size_t width) const {
        // Lowest byte first, and without sign extension: a lone byte 0x05 read at width 4 is 5,
        // and two bytes 0xFF, 0xFF read through s32 are 65535, not -1.
        uint32_t v = 0;
        for (size_t k = 0; k < width; ++k)
            if (bytes_ && offset + k < bytes_->size())
                v |= static_cast<uint32_t>((*bytes_)[offset + k]) << (8 * k);
        return v;
    }
    int32_t s32(size_t offset = 0) const { return static_cast<int32_t>(unsignedAt(offset, 4)); }
    uint32_t u32(size_t offset = 0) const { return unsignedAt(offset, 4); }
    uint16_t u16(size_t offset = 0) const { return static_cast<uint16_t>(unsignedAt(offset, 2)); }
    unsigned char byte(size_t offset = 0) const { return static_cast<unsigned char>(unsignedAt(offset, 1)); }

    // A missing parameter gives 0.0, which cannot be told from a stored 0. 220000 reads as 2.2.
    double fixed5(size_t offset = 0) const { return missing() ? 0.0 : s32(offset) * 1e-5; }
    // The same step without a sign, which reaches 42949.67295 instead of 21474.83647. The target
    // curves and the last target's values use it.
    double unsigned5(size_t offset = 0) const { return missing() ? 0.0 : u32(offset) * 1e-5; }
    double hundredths(size_t offset = 0) const { return missing() ? 0.0 : s32(offset) * 0.01; }
    // a + b x 0.01 of two unsigned 16-bit numbers.
    double wholeAndHundredths() const { return missing() ? 0.0 : u16(0) + u16(2) * 0.01; }
    // A present byte gives 0 to 255, so -1 is free to mean missing; the writers below skip a -1
    // for the same reason.
    int32_t number() const { return missing() ? -1 : byte(); }
    int8_t flag() const { return !missing() && byte() == 1 ? 1 : 0; }
    // At most 16 bytes are copied into the cleared field, so a short parameter is zero-filled and
    // a full one still ends in a terminator.
    void text(char (&out)[17]) const {
        std::memset(out, 0, sizeof out);
        if (bytes_)
            std::memcpy(out, bytes_->data(), std::min<size_t>(16, bytes_->size()));
    }
    // The 6-byte clock block: hour, minute, day, month, 16-bit year.
    OxCtrlSelfCalibrationClockTime date() const {
        // This order differs from the date of a LEA record, which has year, month and day as
        // 16-bit numbers and no time. A missing parameter gives all zeros.
        OxCtrlSelfCalibrationClockTime d{};
        if (missing())
            return d;
        d.hour = byte(0);
        d.minute = byte(1);
        d.day = byte(2);
        d.month = byte(3);
        d.year = u16(4);
        return d;
    }

private:
    const ByteVector* bytes_ = nullptr;
};

// The first fourteen fields of the Cal target and last target, by their ids.
struct CalTargetIds {
    // The tables below fill these members by position, so a member added or moved here has to be
    // added or moved in both.
    uint32_t number1, value1, flag1, value2, colorTemperature, white, number2, gamma, text1, flag2, value3,
        value4, text2, text3;
};
// The sixth number is the white pair: id 10 in the target, id 6 in the last target. Gamma, the
// eighth, is id 6 and id 8.
constexpr CalTargetIds kCalTargetIds = {1, 2, 3, 4, 5, 10, 8, 6, 7, 9, 11, 13, 12, 14};
constexpr CalTargetIds kCalLastTargetIds = {1, 2, 3, 4, 5, 6, 7, 8, 12, 9, 10, 14, 13, 15};

// A template because the two records are separate types that share these field names.
template <typename Record>
void ReadCalTargetHead(const SelfQCParameterMap& map, const CalTargetIds& ids, Record* out) {
    out->number1 = Param(map, ids.number1).number();
    out->value1 = Param(map, ids.value1).fixed5();
    out->flag1 = Param(map, ids.flag1).flag();
    out->value2 = Param(map, ids.value2).fixed5();
    const Param temperature(map, ids.colorTemperature);
    // A missing parameter gives index 0, the value that the writer leaves out of the map.
    out->colorTemperature = temperature.missing() ? 0 : ConvertFormatSelfQCDataToColorTempIndex(temperature.u16());
    out->white = colour{};
    // The pair is read only for this index: x in bytes 0 to 3, y in bytes 4 to 7. Otherwise white
    // stays zero even when the map holds a pair.
    if (static_cast<uint32_t>(out->colorTemperature) == kWhiteByXY) {
        const Param white(map, ids.white);
        out->white.x = white.fixed5(0);
        out->white.y = white.fixed5(4);
    }
    out->number2 = Param(map, ids.number2).number();
    const Param gamma(map, ids.gamma);
    out->gamma = gamma.missing() ? 0 : ConvertFormatSelfQCDataToGammaIndex(gamma.byte());
    Param(map, ids.text1).text(out->text1);
    out->flag2 = Param(map, ids.flag2).flag();
    out->value3 = Param(map, ids.value3).fixed5();
    out->value4 = Param(map, ids.value4).fixed5();
    Param(map, ids.text2).text(out->text2);
    Param(map, ids.text3).text(out->text3);
}

// N comes from the target array, so the field's size decides how much is read; numbers past the
// parameter's end become 0.
template <size_t N>
void ReadUnsigned5(const Param& p, double (&out)[N]) {
    for (size_t i = 0; i < N; ++i)
        out[i] = p.unsigned5(4 * i);
}

// The code comes in two widths: four bytes or more are read as 32 bits, anything shorter as 16. A
// stored 0xFFFF looks the same as a missing code.
uint32_t ErrorCode(const Param& p) {
    if (p.missing())
        return 0xFFFF;
    return p.size() >= 4 ? p.u32() : p.u16();
}

// Each summary takes three ids in a row, so the third (n = 2) uses 7, 8 and 9, and the five
// together use 1 to 15.
void ReadSummaries(const SelfQCParameterMap& map, OxCtrlSelfQCCalSummary (&out)[5]) {
    for (uint32_t n = 0; n < 5; ++n) {
        out[n].date = Param(map, 3 * n + 1).date();
        out[n].value1 = Param(map, 3 * n + 2).fixed5();
        out[n].errorCode = ErrorCode(Param(map, 3 * n + 3));
    }
}

void ReadSummaries(const SelfQCParameterMap& map, OxCtrlSelfQCGSCSummary (&out)[5]) {
    for (uint32_t n = 0; n < 5; ++n) {
        // Here the middle id is a one-byte number, not a fixed-point value. Missing gives all
        // ones, which no byte can equal.
        const Param number(map, 3 * n + 2);
        out[n].date = Param(map, 3 * n + 1).date();
        out[n].number1 = number.missing() ? 0xFFFFFFFFu : number.byte();
        out[n].errorCode = ErrorCode(Param(map, 3 * n + 3));
    }
}

// Patches from ids first (levels), first + 1 to + 3 (x, y, Y), first + 4 (value1); the colours
// whose Y, x and y are all above 0 get X and Z.
void ReadPatches(const SelfQCParameterMap& map, uint32_t first, OxCtrlSelfQCPatch (&out)[18]) {
    // Each parameter holds one field for all 18 patches: levels as 18 single bytes, the others as
    // 18 four-byte numbers (72 bytes). Patch i is therefore at byte i or 4 * i.
    const Param levels(map, first), x(map, first + 1), y(map, first + 2), Y(map, first + 3), v(map, first + 4);
    for (size_t i = 0; i < 18; ++i) {
        OxCtrlSelfQCPatch& p = out[i];
        p.level = levels.missing() ? 0 : levels.byte(i);
        p.measured = colour{};
        p.measured.x = x.fixed5(4 * i);
        p.measured.y = y.fixed5(4 * i);
        p.measured.Y = Y.fixed5(4 * i);
        p.value1 = v.fixed5(4 * i);
        // X and Z come from a division by y, so a patch with missing or zero coordinates keeps
        // them at 0 instead.
        if (p.measured.Y > 0 && p.measured.x > 0 && p.measured.y > 0)
            Colour_Yxy2XZ(&p.measured, p.measured);
    }
}

// Each id is one column of 17 four-byte numbers (68 bytes), so the id picks the second subscript
// of `out` and the position in the data the first.
void ReadTable(const SelfQCParameterMap& map, uint32_t first, double (&out)[17][5]) {
    for (uint32_t k = 0; k < 5; ++k) {
        const Param column(map, first + k);
        for (size_t i = 0; i < 17; ++i)
            out[i][k] = column.fixed5(4 * i);
    }
}

// A block spans 27 ids, j0 to j0 + 26. For j0 = 16 the patches take 16 to 20, values1 is 21, the
// table 22 to 26 and value1 is 27.
void ReadGSCBlock(const SelfQCParameterMap& map, uint32_t j0, OxCtrlSelfQCGSCMeasurement* b) {
    ReadPatches(map, j0, b->patches);
    const Param values1(map, j0 + 5);
    for (size_t i = 0; i < 18; ++i)
        b->values1[i] = values1.fixed5(4 * i);
    ReadTable(map, j0 + 6, b->table);
    b->value1 = Param(map, j0 + 11).fixed5();
    b->value2 = Param(map, j0 + 12).fixed5();
    b->value3 = Param(map, j0 + 13).fixed5();
    b->value4 = Param(map, j0 + 14).fixed5();
    b->flag1 = Param(map, j0 + 15).flag();
    b->value5 = Param(map, j0 + 16).fixed5();
    Param(map, j0 + 17).text(b->text1);
    Param(map, j0 + 18).text(b->text2);
    // Two unsigned 16-bit numbers, whole part first, whereas values2 below are signed 32-bit
    // counts of hundredths.
    b->value6 = Param(map, j0 + 19).wholeAndHundredths();
    b->value7 = Param(map, j0 + 20).wholeAndHundredths();
    for (uint32_t k = 0; k < 6; ++k)
        b->values2[k] = Param(map, j0 + 21 + k).hundredths();
}

// Value x 100000 rounded to the nearest as a signed 32-bit number. Negative values round away
// from zero as positive ones do, so -0.25 travels as -25000, not -24999.
ByteVector Fixed5Entry(double value) {
    const double scaled = value * 100000.0;
    const int64_t rounded = IntegerPart(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    // Going through unsigned types keeps the two's complement bits: -25000 is sent as 0xFFFF9E58,
    // which s32() reads back as -25000.
    return U32Entry(static_cast<uint32_t>(static_cast<uint64_t>(rounded)));
}

ByteVector TextEntry(const char (&text)[17]) {
    // The entry has 16 bytes however short the text is; the 17th byte of the field is not sent.
    ByteVector v(16, 0);
    std::memcpy(v.data(), text, 16);
    return v;
}

}  // namespace

void ConvertSelfQCParameterMapToCalTarget(const SelfQCParameterMap& map, OxCtrlSelfQCCalTarget* out) {
    ReadCalTargetHead(map, kCalTargetIds, out);
    // Curves 0 to 3 are ids 15 to 18.
    for (uint32_t k = 0; k < 4; ++k)
        ReadUnsigned5(Param(map, 15 + k), out->curves[k]);
}

void ConvertSelfQCParameterMapToCalLastTarget(const SelfQCParameterMap& map, OxCtrlSelfQCCalLastTarget* out) {
    ReadCalTargetHead(map, kCalLastTargetIds, out);
    ReadUnsigned5(Param(map, 11), out->values);
}

void ConvertSelfQCParameterMapToGSCTarget(const SelfQCParameterMap& map, OxCtrlSelfQCGSCTarget* out) {
    out->flag1 = Param(map, 1).flag();
    out->number1 = Param(map, 2).number();
    out->value1 = Param(map, 3).fixed5();
    out->value2 = Param(map, 4).fixed5();
}

void ConvertSelfQCParameterMapToGSCLastTarget(const SelfQCParameterMap& map, OxCtrlSelfQCGSCLastTarget* first,
                                              OxCtrlSelfQCGSCLastTarget* second) {
    // Either pointer may be null, and that record is then passed over, so a caller can ask for
    // just one of the two.
    OxCtrlSelfQCGSCLastTarget* records[2] = {first, second};
    for (uint32_t n = 0; n < 2; ++n) {
        OxCtrlSelfQCGSCLastTarget* r = records[n];
        if (!r)
            continue;
        // The second record repeats the layout seven ids later: its gamma is id 11, where the
        // first has id 4.
        const uint32_t base = 7 * n;
        r->value1 = Param(map, base + 1).fixed5();
        r->value2 = Param(map, base + 2).fixed5();
        r->number1 = Param(map, base + 3).number();
        const Param gamma(map, base + 4);
        r->gamma = gamma.missing() ? 0 : ConvertFormatSelfQCDataToGammaIndex(gamma.byte());
        Param(map, base + 5).text(r->text1);
        r->flag1 = Param(map, base + 6).flag();
        r->flag2 = Param(map, base + 7).flag();
    }
}

void ConvertSelfQCParameterMapToCalResult(const SelfQCParameterMap& map, OxCtrlSelfQCCalResult* out,
                                          unsigned long divisor) {
    // Checked before any field is written, so a refused call leaves `out` as it was.
    if (divisor == 0)  // no LUT maximum level to put the curves on
        oxc::throw_oxerror_r(oxc::kNotSupported);
    ReadSummaries(map, out->summaries);
    ReadPatches(map, 16, out->patches);
    ReadTable(map, 21, out->table);
    out->value1 = Param(map, 26).fixed5();
    out->value2 = Param(map, 27).fixed5();
    const Param number1(map, 28);
    // The number may be one byte or two wide; missing gives all ones, which neither width can
    // reach.
    out->number1 = number1.missing() ? 0xFFFFFFFFu : number1.size() < 2 ? number1.byte() : number1.u16();
    const Param gains(map, 29);
    // Signed fixed point with 29 fraction bits: 536870912 is 2 to the power 29 and reads as 1.0.
    // The three gains lie four bytes apart.
    for (size_t i = 0; i < 3; ++i)
        out->gains[i] = gains.missing() ? 0.0 : gains.s32(4 * i) / 536870912.0;
    out->number2 = Param(map, 30).number();
    out->number3 = Param(map, 31).number();
    out->value3 = Param(map, 32).fixed5();
    out->value4 = Param(map, 39).wholeAndHundredths();
    out->value5 = Param(map, 40).wholeAndHundredths();
    for (uint32_t k = 0; k < 6; ++k)
        out->values[k] = Param(map, 41 + k).hundredths();
    for (uint32_t k = 0; k < 6; ++k) {
        // Each curve has 128 unsigned 16-bit levels (256 bytes), put on a scale where `divisor` is
        // 1.0. A missing curve becomes all zeros.
        const Param curve(map, 33 + k);
        for (size_t i = 0; i < 128; ++i)
            out->curves[k][i] = curve.missing() ? 0.0 : curve.u16(2 * i) / static_cast<double>(divisor);
    }
}

void ConvertSelfQCParameterMapToGSCResult(const SelfQCParameterMap& map, OxCtrlSelfQCGSCResult* out) {
    ReadSummaries(map, out->summaries);
    ReadGSCBlock(map, 16, &out->blocks[0]);
    // 43 is 16 + 27, the first id after the first block.
    ReadGSCBlock(map, 43, &out->blocks[1]);
}

// The reverse of ConvertSelfQCParameterMapToCalTarget. The ids are written out here, so they must
// stay in step with kCalTargetIds.
SelfQCParameterMap ConvertSelfQCCalTargetToParameterMap(const OxCtrlSelfQCCalTarget& t) {
    SelfQCParameterMap map;
    // -1 stands for a missing number. Without an entry in the map, neither
    // PlaceSelfQCParametersInPages nor PlanSelfQCV1Writes touches that parameter.
    if (t.number1 != -1)
        map[1] = {static_cast<unsigned char>(t.number1)};
    map[2] = Fixed5Entry(t.value1);
    // Any nonzero flag is sent as 1, the only value that flag() reads as set.
    map[3] = {static_cast<unsigned char>(t.flag1 != 0)};
    map[4] = Fixed5Entry(t.value2);
    if (t.colorTemperature != 0)
        map[5] = U16Entry(static_cast<uint16_t>(ConvertFormatColorTempIndexToSelfQCData(t.colorTemperature)));
    if (static_cast<uint32_t>(t.colorTemperature) == kWhiteByXY) {
        // x and y form one 8-byte parameter, x first, at the offsets 0 and 4 that the reader uses.
        ByteVector white = Fixed5Entry(t.white.x);
        const ByteVector y = Fixed5Entry(t.white.y);
        white.insert(white.end(), y.begin(), y.end());
        map[10] = white;
    }
    if (t.number2 != -1)
        map[8] = {static_cast<unsigned char>(t.number2)};
    if (t.gamma != 0)
        map[6] = {ConvertFormatGammaIndexToSelfQCData(t.gamma)};
    map[7] = TextEntry(t.text1);
    map[9] = {static_cast<unsigned char>(t.flag2 != 0)};
    map[11] = Fixed5Entry(t.value3);
    map[12] = TextEntry(t.text2);
    map[13] = Fixed5Entry(t.value4);
    map[14] = TextEntry(t.text3);
    for (uint32_t k = 0; k < 4; ++k) {
        // 64 unsigned numbers of four bytes fill the 256 bytes exactly. They are unsigned because
        // ReadUnsigned5 reads the curves back that way.
        ByteVector curve(256);
        for (size_t i = 0; i < 64; ++i)
            write_lebytes_uint32(&curve[4 * i], ScaledU32(t.curves[k][i], 100000.0));
        map[15 + k] = curve;
    }
    return map;
}

// The reverse of ConvertSelfQCParameterMapToGSCTarget. Only number1 can be left out; the flag and
// both values are entered even when they are 0.
SelfQCParameterMap ConvertSelfQCGSCTargetToParameterMap(const OxCtrlSelfQCGSCTarget& t) {
    SelfQCParameterMap map;
    map[1] = {static_cast<unsigned char>(t.flag1 != 0)};
    if (t.number1 != -1)
        map[2] = {static_cast<unsigned char>(t.number1)};
    map[3] = Fixed5Entry(t.value1);
    map[4] = Fixed5Entry(t.value2);
    return map;
}

}  // namespace qora_oxc
