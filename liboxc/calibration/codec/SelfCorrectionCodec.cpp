/*
 * Packs self-correction targets, results and gains into byte records and unpacks them. Targets and
 * results carry p, q and r as single-precision floats, whereas gains use fixed point with 29
 * fraction bits. The factory target and the gains share one record size, so a length check cannot
 * tell them apart and the caller must pick the right decoder.
 */
#include "calibration/codec/SelfCorrectionCodec.h"

#include "logic/ByteHelpers.h"

namespace qora_oxc {

CodecBytes EncodeSelfCorrectionTarget(const OxCtrlSelfCorrectionTarget& t) {
    CodecBytes block(kSelfCorrectionTargetSize, 0);
    write_lebytes_uint16(block.data(), t.id);
    // Any nonzero flag becomes 1, here and on reading.
    block[2] = t.enable != 0 ? 1 : 0;
    // The floats start at odd offsets after the 2-byte id and the flag, so they are copied as
    // bytes.
    codec::putFloat(block.data() + 3, t.p);
    codec::putFloat(block.data() + 7, t.q);
    codec::putFloat(block.data() + 11, t.r);
    return block;
}

void DecodeSelfCorrectionTarget(const unsigned char* block, size_t size,
                                OxCtrlSelfCorrectionTarget& out) {
    // Checked before `out` is touched, so a short block leaves the caller's record unchanged.
    codec::requireSize(size, kSelfCorrectionTargetSize);
    out.id = lebytes_to_uint16(block);
    out.enable = block[2] != 0 ? 1 : 0;
    out.p = codec::getFloat(block + 3);
    out.q = codec::getFloat(block + 7);
    out.r = codec::getFloat(block + 11);
}

CodecBytes EncodeSelfCorrectionResult(const OxCtrlSelfCorrectionResult& r) {
    CodecBytes block(kSelfCorrectionResultSize, 0);
    write_lebytes_uint16(block.data(), r.error);
    codec::putFloat(block.data() + 2, r.p);
    codec::putFloat(block.data() + 6, r.q);
    codec::putFloat(block.data() + 10, r.r);
    return block;
}

void DecodeSelfCorrectionResult(const unsigned char* block, size_t size,
                                OxCtrlSelfCorrectionResult& out) {
    codec::requireSize(size, kSelfCorrectionResultSize);
    out.error = lebytes_to_uint16(block);
    out.p = codec::getFloat(block + 2);
    out.q = codec::getFloat(block + 6);
    out.r = codec::getFloat(block + 10);
}

OxCtrlSelfCorrectionTarget DecodeFactorySelfCorrectionTarget(const unsigned char* record,
                                                             size_t size) {
    codec::requireSize(size, kSelfCorrectionRecordSize);
    // The factory record has just the three floats; id and enable stay 0.
    OxCtrlSelfCorrectionTarget t{};
    t.p = codec::getFloat(record);
    t.q = codec::getFloat(record + 4);
    t.r = codec::getFloat(record + 8);
    return t;
}

CodecBytes EncodeSelfCorrectionGains(const SelfCorrectionGains& g) {
    CodecBytes record(kSelfCorrectionRecordSize, 0);
    // Rounds by adding half a step: a gain of 1.0 is stored as 536870912. A gain of 4.0 or more
    // throws.
    write_lebytes_int32(record.data(), codec::fixed29(g.red, true));
    write_lebytes_int32(record.data() + 4, codec::fixed29(g.green, true));
    write_lebytes_int32(record.data() + 8, codec::fixed29(g.blue, true));
    return record;
}

SelfCorrectionGains DecodeSelfCorrectionGains(const unsigned char* record, size_t size) {
    codec::requireSize(size, kSelfCorrectionRecordSize);
    SelfCorrectionGains g;
    // Exact, since a double holds every 32-bit integer and the divisor is a power of two:
    // 268435456 gives 0.5.
    g.red = codec::fromFixed29(lebytes_to_int32(record));
    g.green = codec::fromFixed29(lebytes_to_int32(record + 4));
    g.blue = codec::fromFixed29(lebytes_to_int32(record + 8));
    return g;
}

}  // namespace qora_oxc
