// LEA measurement records of item 0xFF030090: a block of record index, record kind and the
// record data (210, 142, 228 or 160 bytes for kinds 0 to 3), decoded into the interface's
// records.
#ifndef OXC_CALIBRATION_CODEC_QC_RECORDS_H
#define OXC_CALIBRATION_CODEC_QC_RECORDS_H

#include <cstddef>

#include <oxctrl_selfqc_types.h>

#include "calibration/codec/category_id.h"

namespace qora_oxc {

// Data bytes of a record of `kind` (0 to 3); 0 for another kind.
size_t SelfQCLEARecordDataSize(int kind);
// The smallest block the record item has.
constexpr size_t kSelfQCLEAMinimumBlock = 144;

// The request that turns the record item to record `index`: the block as read, byte 0 set.
ByteVector SelfQCLEARequestBlock(ByteVector block, unsigned char index);

// Decodes a whole block (index, kind, data). `kind` is written first; an unknown kind or a data
// length that does not fit it, or a divisor of 0 (no LUT maximum level): kNotSupported, with
// every other field untouched. A block shorter than its header: kWrongSize.
void ParseSelfQCLEARecord(const ByteVector& block, unsigned long divisor, OxCtrlSelfQCLEAData* out);

// The raw form: kind and the data bytes; data longer than 228 bytes: kNotSupported.
void ParseSelfQCLEARecordRaw(const ByteVector& block, OxCtrlSelfQCLEADataRaw* out);

}  // namespace qora_oxc

#endif
