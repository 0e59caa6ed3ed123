// Self-QC parameters in their two wire forms: parameter pages (entries of the category-ID
// layout, all pages of an item forming one flat map) and V1 data lists (one parameter per
// request block, index 255 answering the support bitmap).
#ifndef OXC_CALIBRATION_CODEC_QC_PAGES_H
#define OXC_CALIBRATION_CODEC_QC_PAGES_H

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "calibration/codec/category_id.h"

namespace qora_oxc {

// Parameter id -> bytes.
using SelfQCParameterMap = std::map<uint32_t, ByteVector>;
// Which V1 data indexes a monitor holds.
using SelfQCV1Support = std::bitset<256>;

// --- parameter pages ---

// Stores the entries of `length` bytes at `data` (the page without its 2-byte header); a later
// entry replaces an earlier one of the same id; an entry running past the end ends the walk
// unread. Null data or map, or length 0: kBadArgument. True when the map holds a parameter.
bool ParseRawDataToSelfQCParameterMap(const unsigned char* data, size_t length, SelfQCParameterMap* out);

// One page as read (index, count, entries): its entries into `out`.
void ParseSelfQCPage(const ByteVector& page, SelfQCParameterMap* out);

// A block of `size` zero bytes whose byte 0 selects page `index`.
ByteVector SelfQCPageSelectBlock(size_t size, unsigned char index);

// Writes `params` into the entries of the pages that hold their ids (every entry of that id;
// shorter values zero-padded) and leaves every other byte as it was. A parameter that no page
// holds, or whose entry is shorter than the value, refuses the whole write (kWrongSize) before
// any page changes: the monitor never gets part of a target.
void PlaceSelfQCParametersInPages(std::vector<ByteVector>* pages, const SelfQCParameterMap& params);

// --- V1 data lists ---

constexpr unsigned char kSelfQCV1SupportIndex = 255;
constexpr size_t kSelfQCV1SupportListSize = 34;  // header + 256 bits

// Ties a V1 data index to a parameter id and the most bytes to take; size 0 ends a table.
struct SelfQCV1Info {
    uint64_t index;
    uint64_t id;
    uint64_t size;
};
const SelfQCV1Info* GetSelfQCCalTargetV1Info();
const SelfQCV1Info* GetSelfQCGSCTargetV1Info();
const SelfQCV1Info* GetSelfQCCalLastTargetV1Info();
const SelfQCV1Info* GetSelfQCGSCLastTargetV1Info();
const SelfQCV1Info* GetSelfQCCalResultV1Info();
const SelfQCV1Info* GetSelfQCGSCResultV1Info();
const SelfQCV1Info* GetSelfQCCalResultSummaryV1Info();
const SelfQCV1Info* GetSelfQCGSCResultSummaryV1Info();

// Request blocks of the item size: {0, index, zeros} and {1, index, value, zeros}. A value
// longer than the block's S - 2 data bytes: kWrongSize (nothing is cut).
ByteVector SelfQCV1ReadRequest(size_t size, unsigned char index);
ByteVector SelfQCV1WriteRequest(size_t size, unsigned char index, const ByteVector& value);

// The support bits of an index-255 answer (bytes 2 to 33); an answer shorter than 34 bytes:
// kWrongSize.
SelfQCV1Support ParseSelfQCV1SupportList(const ByteVector& answer);

// Stores the value of an answer to a read of `index` under `id`: bytes 2 onward, at most
// `largest` of them. An answer echoing another index (or shorter than its header): kFailed.
void StoreSelfQCV1Answer(const ByteVector& answer, unsigned char index, uint32_t id, size_t largest,
                         SelfQCParameterMap* out);

// The (index, value) writes that put `params` into a V1 list of item size `size`: a parameter
// whose id the table does not name, whose index the monitor does not hold, or whose value is
// longer than its slot refuses the whole write (kWrongSize).
std::vector<std::pair<unsigned char, ByteVector>> PlanSelfQCV1Writes(const SelfQCV1Info* table,
                                                                   const SelfQCV1Support& support,
                                                                   const SelfQCParameterMap& params,
                                                                   size_t size);

}  // namespace qora_oxc

#endif
