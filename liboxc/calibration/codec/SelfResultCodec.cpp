/*
 * Packs self-calibration results into little-endian monitor blocks and unpacks them again. The
 * result encoders fill a zeroed block through one of two shared layouts, one with a Y for each
 * primary and one with only the white's, and then add a gamma field that differs by version. The
 * decoders check the size first, because the shared readers index the block unchecked, and write
 * straight into the caller's colours. Two plain converters move records between V1 and V2 without
 * a block, and the result setting has a layout of its own.
 */
#include "calibration/codec/SelfResultCodec.h"

#include "calibration/codec/SelfGammaCodec.h"
#include "core/ColourPoints.h"
#include "libcolour.h"
#include "logic/ByteHelpers.h"

namespace qora_oxc {

namespace {

// Takes four bytes, x then y, in steps of 1/10000: an x of 0.3127 becomes 3127, stored as 37 0C.
// The colour's Y is left to the caller.
void putXy(unsigned char* p, const colour& c) {
    write_lebytes_uint16(p, codec::scaledU16(c.x, 10000.0));
    write_lebytes_uint16(p + 2, codec::scaledU16(c.y, 10000.0));
}

void getXy(const unsigned char* p, colour& c) {
    c.x = lebytes_to_uint16(p) / 10000.0;
    c.y = lebytes_to_uint16(p + 2) / 10000.0;
}

// X and Z from the colour's own Y, x and y; a y of 0 leaves them as they were.
void complete(colour& c) {
    Colour_Yxy2XZ(&c, c);
}

// Bytes 0 to 25 of the V2, V3 and V4 blocks.
struct MeasuredFields {
    // Only the two values that belong to no single colour are returned this way; the colours go
    // directly into the caller's record.
    uint16_t error = 0;
    double luminance = 0;
};
constexpr size_t kMeasuredSize = 26;

// The caller must provide at least 26 bytes. White has no Y field of its own: `luminance` takes
// its place, so a different white.Y is not kept. A luminance of 120.5 is stored as 1205, and
// 6553.5 is the largest value 16 bits can hold.
void putMeasured(unsigned char* b, uint16_t error, double luminance, const colour& white,
                 const colour& red, const colour& green, const colour& blue) {
    write_lebytes_uint16(b, error);
    write_lebytes_uint16(b + 2, codec::scaledU16(luminance, 10.0));
    putXy(b + 4, white);
    write_lebytes_uint16(b + 8, codec::scaledU16(red.Y, 10.0));
    putXy(b + 10, red);
    write_lebytes_uint16(b + 14, codec::scaledU16(green.Y, 10.0));
    putXy(b + 16, green);
    write_lebytes_uint16(b + 20, codec::scaledU16(blue.Y, 10.0));
    putXy(b + 22, blue);
}

MeasuredFields getMeasured(const unsigned char* b, colour& white, colour& red, colour& green,
                           colour& blue) {
    MeasuredFields f;
    f.error = lebytes_to_uint16(b);
    f.luminance = lebytes_to_uint16(b + 2) / 10.0;
    // The stored luminance serves twice, as the returned value and as the white's Y, which the
    // completion below needs.
    white.Y = f.luminance;
    getXy(b + 4, white);
    red.Y = lebytes_to_uint16(b + 8) / 10.0;
    getXy(b + 10, red);
    green.Y = lebytes_to_uint16(b + 14) / 10.0;
    getXy(b + 16, green);
    blue.Y = lebytes_to_uint16(b + 20) / 10.0;
    getXy(b + 22, blue);
    // Runs after all fields are read, since X and Z are derived from each colour's Y, x and y.
    for (colour* c : {&white, &red, &green, &blue}) {
        complete(*c);
    }
    return f;
}

// The 27-byte block with a gamma index (V3 results, and V4 results without their own item).
template <typename Record>
CodecBytes encodeV3Block(const Record& r) {
    CodecBytes block(kSelfResultV2Size, 0);
    putMeasured(block.data(), r.error, r.luminance, r.white, r.red, r.green, r.blue);
    // The index is converted even for a failed run, and one that no byte can express throws here,
    // so no block is returned.
    block[26] = SelfGammaIndexToByte(r.gamma);
    return block;
}

// Fills the record member by member; members the block does not carry, such as the black of a V4
// record, keep the values the caller had in them.
template <typename Record>
void decodeV3Block(const unsigned char* block, size_t size, Record& out) {
    codec::requireSize(size, kSelfResultV2Size);
    const MeasuredFields f = getMeasured(block, out.white, out.red, out.green, out.blue);
    out.error = f.error;
    out.luminance = f.luminance;
    out.gamma = SelfGammaByteToIndex(block[26]);
}

// Bytes 0 to 19 of the V1 block; the white's Y is the luminance and the primaries' Y come from
// their matrix.
uint16_t getV1Colours(const unsigned char* b, colour& white, colour& red, colour& green,
                      colour& blue) {
    // A whole number here, without the factor of 10 used by the later blocks.
    const uint16_t luminance = lebytes_to_uint16(b + 2);
    white.Y = luminance;
    getXy(b + 4, white);
    getXy(b + 8, red);
    getXy(b + 12, green);
    getXy(b + 16, blue);
    // Has to come last: it works from the chromaticities and the white's Y set above, as this
    // block stores no Y for the primaries.
    CalcXYZ(red, green, blue, white);
    return luminance;
}

// Covers bytes 0 to 19 only; the caller adds the gamma from byte 20. The primaries' Y are dropped,
// so a reader has to compute them again.
void putV1Colours(unsigned char* b, uint16_t error, uint16_t luminance, const colour& white,
                  const colour& red, const colour& green, const colour& blue) {
    write_lebytes_uint16(b, error);
    write_lebytes_uint16(b + 2, luminance);
    putXy(b + 4, white);
    putXy(b + 8, red);
    putXy(b + 12, green);
    putXy(b + 16, blue);
}

}  // namespace

CodecBytes EncodeSelfResultV1(const OxCtrlSelfCalibrationResult& r) {
    CodecBytes block(kSelfResultV1Size, 0);
    putV1Colours(block.data(), r.error, r.luminance, r.white, r.red, r.green, r.blue);
    write_lebytes_uint16(block.data() + 20, r.error != 0 ? 255 : static_cast<uint16_t>(r.gamma));
    return block;
}

void DecodeSelfResultV1(const unsigned char* block, size_t size, OxCtrlSelfCalibrationResult& out) {
    // Only the 22 bytes that are read are required, so an item shorter than the full 64 bytes
    // still decodes.
    codec::requireSize(size, 22);
    out.error = lebytes_to_uint16(block);
    out.luminance = getV1Colours(block, out.white, out.red, out.green, out.blue);
    out.gamma = lebytes_to_uint16(block + 20);
}

CodecBytes EncodeSelfResultV2(const OxCtrlSelfCalibrationResultV2& r) {
    CodecBytes block(kSelfResultV2Size, 0);
    putMeasured(block.data(), r.error, r.luminance, r.white, r.red, r.green, r.blue);
    // The gamma is the raw number, not a table index. One byte is available where V1 has two, so a
    // gamma above 255 keeps only its low 8 bits.
    block[26] = r.error != 0 ? 0xFF : static_cast<uint8_t>(r.gamma);
    return block;
}

void DecodeSelfResultV2(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationResultV2& out) {
    codec::requireSize(size, kSelfResultV2Size);
    const MeasuredFields f = getMeasured(block, out.white, out.red, out.green, out.blue);
    out.error = f.error;
    out.luminance = f.luminance;
    out.gamma = block[26];
}

OxCtrlSelfCalibrationResultV2 SelfResultV2FromV1(const OxCtrlSelfCalibrationResult& v1) {
    OxCtrlSelfCalibrationResultV2 v2{};
    v2.error = v1.error;
    v2.luminance = v1.luminance;
    v2.white = v1.white;
    v2.red = v1.red;
    v2.green = v1.green;
    v2.blue = v1.blue;
    v2.gamma = v1.gamma;
    return v2;
}

OxCtrlSelfCalibrationResult SelfResultV1FromV2(const OxCtrlSelfCalibrationResultV2& v2) {
    OxCtrlSelfCalibrationResult v1{};
    v1.error = v2.error;
    // The value goes through 64 unsigned bits and then keeps the low 16, so it wraps instead of
    // being refused at this step: 250.9 becomes 250, and an integer part of 70000 would become
    // 4464.
    v1.luminance = static_cast<uint16_t>(static_cast<uint64_t>(codec::integerPart(v2.luminance)));
    v1.white = v2.white;
    v1.red = v2.red;
    v1.green = v2.green;
    v1.blue = v2.blue;
    v1.gamma = v2.gamma;
    return v1;
}

CodecBytes EncodeSelfResultV3(const OxCtrlSelfCalibrationResultV3& r) {
    return encodeV3Block(r);
}

void DecodeSelfResultV3(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationResultV3& out) {
    decodeV3Block(block, size, out);
}

CodecBytes EncodeSelfResultV4(const OxCtrlSelfCalibrationResultV4& r, size_t size) {
    // The size comes from the caller, so this check also protects the write to byte 32 below.
    codec::requireSize(size, kSelfResultV4MinSize);
    CodecBytes block(size, 0);
    putMeasured(block.data(), r.error, r.luminance, r.white, r.red, r.green, r.blue);
    // Black uses a factor of 1000 instead of 10: 0.025 is kept as 25, where tenths would lose it.
    // The range ends at 65.535.
    write_lebytes_uint16(block.data() + 26, codec::scaledU16(r.black.Y, 1000.0));
    putXy(block.data() + 28, r.black);
    block[32] = SelfGammaIndexToByte(r.gamma);
    return block;
}

void DecodeSelfResultV4(const unsigned char* block, size_t size,
                        OxCtrlSelfCalibrationResultV4& out) {
    codec::requireSize(size, kSelfResultV4MinSize);
    const MeasuredFields f = getMeasured(block, out.white, out.red, out.green, out.blue);
    out.error = f.error;
    out.luminance = f.luminance;
    out.black.Y = lebytes_to_uint16(block + 26) / 1000.0;
    getXy(block + 28, out.black);
    // getMeasured finishes only its own four colours, so black is completed separately.
    complete(out.black);
    out.gamma = SelfGammaByteToIndex(block[32]);
}

CodecBytes EncodeSelfResultV4AsV3Block(const OxCtrlSelfCalibrationResultV4& r) {
    return encodeV3Block(r);
}

void DecodeSelfResultV4FromV3Block(const unsigned char* block, size_t size,
                                   OxCtrlSelfCalibrationResultV4& out) {
    decodeV3Block(block, size, out);
}

CodecBytes EncodeSelfResultV4AsV1Block(const OxCtrlSelfCalibrationResultV4& r) {
    CodecBytes block(kSelfResultV1Size, 0);
    putV1Colours(block.data(), r.error, codec::scaledU16(r.luminance, 1.0), r.white, r.red, r.green,
                 r.blue);
    // Byte 21 stays zero, so the 16-bit fallback of DecodeSelfResultV4FromV1Block sees this byte
    // alone: index 9 is written as 8 and read as 8 + 1. Unlike EncodeSelfResultV1, an error does
    // not change the gamma.
    block[20] = SelfGammaIndexToByte(r.gamma);
    return block;
}

void DecodeSelfResultV4FromV1Block(const unsigned char* block, size_t size,
                                   OxCtrlSelfCalibrationResultV4& out) {
    codec::requireSize(size, 22);
    out.error = lebytes_to_uint16(block);
    out.luminance = getV1Colours(block, out.white, out.red, out.green, out.blue);
    // Only byte 20 is looked up, so a table byte wins whatever byte 21 holds: 208 gives 256. The
    // 255 that EncodeSelfResultV1 stores for a failed run reads as index 255, not 256.
    const OxCtrlGammaIndex special = SpecificSelfGammaByteToGammaIndex(block[20]);
    out.gamma = special != 0 ? special : lebytes_to_uint16(block + 20) + 1;
}

CodecBytes EncodeSelfResultSetting(const OxCtrlSelfCalibrationResultSetting& s) {
    CodecBytes block(kSelfResultSettingSize, 0);
    write_lebytes_uint16(block.data(), static_cast<uint16_t>(s.brightness));
    write_lebytes_uint16(block.data() + 2, static_cast<uint16_t>(s.contrast));
    // Nine numbers of four bytes put the gain matrix at bytes 4 to 39 and the emulation matrix at
    // 40 to 75. A 1.0 is stored as 536870912, and the signed 32-bit range covers -4 up to just
    // under 4.
    for (int i = 0; i < 9; ++i) {
        write_lebytes_int32(block.data() + 4 + 4 * i, codec::fixed29(s.gainMatrix[i], false));
        write_lebytes_int32(block.data() + 40 + 4 * i, codec::fixed29(s.emulationMatrix[i], false));
    }
    return block;
}

void DecodeSelfResultSetting(const unsigned char* block, size_t size,
                             OxCtrlSelfCalibrationResultSetting& out) {
    codec::requireSize(size, kSelfResultSettingSize);
    // Read as unsigned, so both numbers come back between 0 and 65535.
    out.brightness = lebytes_to_uint16(block);
    out.contrast = lebytes_to_uint16(block + 2);
    for (int i = 0; i < 9; ++i) {
        out.gainMatrix[i] = codec::fromFixed29(lebytes_to_int32(block + 4 + 4 * i));
        out.emulationMatrix[i] = codec::fromFixed29(lebytes_to_int32(block + 40 + 4 * i));
    }
}

}  // namespace qora_oxc
