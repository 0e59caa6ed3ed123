/*
 * Packs self-calibration targets into monitor blocks and reads them back. All versions share the
 * same first 24 bytes, which pass through TargetFields as raw codes: V1 and V2 take those codes as
 * they are, while V3 converts them with the SelfGammaCodec functions. The 26-byte block adds two
 * flag bytes, where the 64-byte block holds zeros. Decoders check the size before the shared
 * reader runs.
 */
#include "calibration/codec/SelfTargetCodec.h"

#include "calibration/codec/SelfGammaCodec.h"
#include "logic/ByteHelpers.h"

namespace qora_oxc {

namespace {

// Bytes 0 to 23, common to the V1 and the V2/V3 block.
struct TargetFields {
    // Holds the codes exactly as they travel, so a conversion has to happen before putCommon or
    // after getCommon.
    uint16_t id = 0;
    uint16_t luminance = 0;
    uint16_t colorTemperature = 0;
    uint8_t gamut = 0;
    uint8_t gamma = 0;
};
constexpr size_t kCommonSize = 24;

void putChromaticity(unsigned char* p, const colour& c) {
    write_lebytes_uint16(p, codec::scaledU16(c.x, 10000.0));
    write_lebytes_uint16(p + 2, codec::scaledU16(c.y, 10000.0));
}

void getChromaticity(const unsigned char* p, colour& c) {
    c.x = lebytes_to_uint16(p) / 10000.0;
    c.y = lebytes_to_uint16(p + 2) / 10000.0;
}

// Needs at least 24 bytes at `b`. The single gamut byte at 10 puts the primaries at the odd
// offsets 11, 15 and 19, so the block does not match a naturally aligned struct.
void putCommon(unsigned char* b, const TargetFields& f, const colour& white, const colour& red,
               const colour& green, const colour& blue) {
    write_lebytes_uint16(b, f.id);
    write_lebytes_uint16(b + 2, f.luminance);
    putChromaticity(b + 4, white);
    write_lebytes_uint16(b + 8, f.colorTemperature);
    b[10] = f.gamut;
    putChromaticity(b + 11, red);
    putChromaticity(b + 15, green);
    putChromaticity(b + 19, blue);
    b[23] = f.gamma;
}

// Reads up to byte 23 without a size check of its own. X and Z are not derived here, unlike in the
// result decoders.
TargetFields getCommon(const unsigned char* b, colour& white, colour& red, colour& green,
                       colour& blue) {
    TargetFields f;
    f.id = lebytes_to_uint16(b);
    f.luminance = lebytes_to_uint16(b + 2);
    getChromaticity(b + 4, white);
    f.colorTemperature = lebytes_to_uint16(b + 8);
    f.gamut = b[10];
    getChromaticity(b + 11, red);
    getChromaticity(b + 15, green);
    getChromaticity(b + 19, blue);
    f.gamma = b[23];
    return f;
}

// The V1 and V2 records carry the raw codes as they are.
template <typename Record>
void rawFromCommon(const unsigned char* block, Record& out) {
    const TargetFields f = getCommon(block, out.white, out.red, out.green, out.blue);
    out.id = f.id;
    out.luminance = f.luminance;
    out.colorTemperature = f.colorTemperature;
    out.colorGamut = f.gamut;
    out.gamma = f.gamma;
}

// `size` selects the 26-byte or the 64-byte block and must be at least 24. A luminance or gamma
// index that cannot be written throws before a block is returned; gamma index 9 becomes byte 8.
CodecBytes v3Common(const OxCtrlSelfCalibrationTargetV3& t, size_t size) {
    CodecBytes block(size, 0);
    TargetFields f;
    f.id = t.id;
    f.luminance = codec::scaledU16(t.luminance, 1.0);
    f.colorTemperature = SelfColorTemperatureToRaw(t.colorTemperature);
    f.gamut = SelfGamutToRaw(t.colorGamut);
    f.gamma = SelfGammaIndexToByte(t.gamma);
    putCommon(block.data(), f, t.white, t.red, t.green, t.blue);
    return block;
}

void v3FromCommon(const unsigned char* block, OxCtrlSelfCalibrationTargetV3& out) {
    const TargetFields f = getCommon(block, out.white, out.red, out.green, out.blue);
    out.id = f.id;
    out.luminance = f.luminance;
    out.colorTemperature = SelfColorTemperatureFromRaw(f.colorTemperature);
    out.colorGamut = SelfGamutFromRaw(f.gamut);
    out.gamma = SelfGammaByteToIndex(f.gamma);
}

}  // namespace

CodecBytes EncodeSelfTargetV1(const OxCtrlSelfCalibrationTarget& t) {
    CodecBytes block(kSelfTargetV1Size, 0);
    TargetFields f;
    f.id = t.id;
    f.luminance = t.luminance;
    f.colorTemperature = t.colorTemperature;
    f.gamut = t.colorGamut;
    // The raw gamma is cut to its low 8 bits, whereas V3 refuses an index that has no byte.
    f.gamma = static_cast<uint8_t>(t.gamma);
    putCommon(block.data(), f, t.white, t.red, t.green, t.blue);
    return block;
}

void DecodeSelfTargetV1(const unsigned char* block, size_t size, OxCtrlSelfCalibrationTarget& out) {
    // The rest of the 64 bytes carries nothing, so 24 are enough.
    codec::requireSize(size, kCommonSize);
    rawFromCommon(block, out);
}

CodecBytes EncodeSelfTargetV2(const OxCtrlSelfCalibrationTargetV2& t) {
    CodecBytes block(kSelfTargetV2Size, 0);
    TargetFields f;
    f.id = t.id;
    f.colorTemperature = t.colorTemperature;
    // A copy, because a disabled target replaces x and y while the caller's record is const.
    colour white = t.white;
    if (t.enable != 0) {
        // Scaled only for an enabled target, so a luminance that cannot be written does not refuse
        // a disabled one.
        f.luminance = codec::scaledU16(t.luminance, 1.0);
        f.gamut = t.colorGamut;
        f.gamma = static_cast<uint8_t>(t.gamma);
    } else {
        // A disabled target is stored as the monitor's neutral default.
        f.luminance = 80;
        // These two end up in the block as 3127 and 3290.
        white.x = 0.3127;
        white.y = 0.3290;
        f.gamut = 0;
        // Byte 8 lies halfway between byte 0 (gamma 1.4) and byte 16 (gamma 3.0), which is gamma
        // 2.2.
        f.gamma = 8;
    }
    putCommon(block.data(), f, white, t.red, t.green, t.blue);
    // Flags are reduced to 0 or 1 on writing and again on reading, so other nonzero values do not
    // survive a round trip.
    block[24] = t.gamutClipping != 0 ? 1 : 0;
    block[25] = t.enable != 0 ? 1 : 0;
    return block;
}

void DecodeSelfTargetV2(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationTargetV2& out) {
    codec::requireSize(size, kSelfTargetV2Size);
    // A target written as disabled comes back with the substituted luminance, white, gamut and
    // gamma, not with those of the record that was encoded.
    rawFromCommon(block, out);
    out.gamutClipping = block[24] != 0 ? 1 : 0;
    out.enable = block[25] != 0 ? 1 : 0;
}

OxCtrlSelfCalibrationTargetV2 SelfTargetV2FromV1(const OxCtrlSelfCalibrationTarget& v1) {
    OxCtrlSelfCalibrationTargetV2 v2{};
    v2.id = v1.id;
    v2.luminance = v1.luminance;
    v2.white = v1.white;
    v2.colorTemperature = v1.colorTemperature;
    v2.colorGamut = v1.colorGamut;
    v2.red = v1.red;
    v2.green = v1.green;
    v2.blue = v1.blue;
    v2.gamma = v1.gamma;
    // The V1 record has neither flag, so its target counts as enabled and without gamut clipping,
    // as in DecodeSelfTargetV3FromV1Block.
    v2.gamutClipping = 0;
    v2.enable = 1;
    return v2;
}

OxCtrlSelfCalibrationTarget SelfTargetV1FromV2(const OxCtrlSelfCalibrationTargetV2& v2) {
    OxCtrlSelfCalibrationTarget v1{};
    v1.id = v2.id;
    // Rounds, so 119.6 becomes 120, and throws for a value that cannot be written. Gamut clipping
    // and enable have no V1 member and are not carried over.
    v1.luminance = codec::scaledU16(v2.luminance, 1.0);
    v1.white = v2.white;
    v1.colorTemperature = v2.colorTemperature;
    v1.colorGamut = v2.colorGamut;
    v1.red = v2.red;
    v1.green = v2.green;
    v1.blue = v2.blue;
    v1.gamma = v2.gamma;
    return v1;
}

CodecBytes EncodeSelfTargetV3(const OxCtrlSelfCalibrationTargetV3& t) {
    CodecBytes block = v3Common(t, kSelfTargetV2Size);
    block[24] = t.gamutClipping != 0 ? 1 : 0;
    block[25] = t.enable != 0 ? 1 : 0;
    return block;
}

void DecodeSelfTargetV3(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationTargetV3& out) {
    codec::requireSize(size, kSelfTargetV2Size);
    v3FromCommon(block, out);
    out.gamutClipping = block[24] != 0 ? 1 : 0;
    out.enable = block[25] != 0 ? 1 : 0;
}

CodecBytes EncodeSelfTargetV3AsV1Block(const OxCtrlSelfCalibrationTargetV3& t) {
    // The first 24 bytes equal those of EncodeSelfTargetV3; the record's two flags are not stored.
    return v3Common(t, kSelfTargetV1Size);
}

void DecodeSelfTargetV3FromV1Block(const unsigned char* block, size_t size,
                                   OxCtrlSelfCalibrationTargetV3& out) {
    codec::requireSize(size, kCommonSize);
    v3FromCommon(block, out);
    out.gamutClipping = 0;
    out.enable = 1;
}

}  // namespace qora_oxc
