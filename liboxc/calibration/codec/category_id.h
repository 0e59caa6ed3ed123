// Category-ID data blocks: a block carries one category of an item, a list of entries (id byte,
// 16-bit length, data); a record too large for one block is spread over several categories.
// The self-QC parameter pages use the same entry layout.
#ifndef OXC_CALIBRATION_CODEC_CATEGORY_ID_H
#define OXC_CALIBRATION_CODEC_CATEGORY_ID_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <colour_types.h>

namespace qora_oxc {

using ByteVector = std::vector<unsigned char>;
// Entries of one category: id -> data (only the id's low byte reaches a block).
using CategoryEntries = std::map<uint64_t, ByteVector>;
// Categories of one item: category index -> its entries.
using CategoryData = std::map<uint64_t, CategoryEntries>;

// Bytes of the block header (category index, category count) and of an entry header.
constexpr size_t kCategoryHeaderSize = 2;
constexpr size_t kEntryHeaderSize = 3;

// Walks the entries of `length` bytes at `data` and calls visit(id, data, length) for each
// entry with data. An id of 0 ends the walk, an entry of length 0 is passed over, and an entry
// whose header or data would run past the end ends the walk without being visited.
template <typename Visit>
void ForEachIDEntry(const unsigned char* data, size_t length, Visit visit) {
    size_t offset = 0;
    while (offset < length && data[offset] != 0) {
        if (length - offset < kEntryHeaderSize)
            return;
        const unsigned char id = data[offset];
        const size_t size = static_cast<size_t>(data[offset + 1] | (data[offset + 2] << 8));
        offset += kEntryHeaderSize;
        if (size > length - offset)
            return;
        if (size != 0)
            visit(id, data + offset, size);
        offset += size;
    }
}

// The entries of one block (from offset 2); the first occurrence of an id is kept.
CategoryEntries ParseIDData(const ByteVector& block);

// A block of `size` bytes: category index, category count, the entries in ascending id order,
// zero fill. Entries that do not fit the block: kWrongSize.
ByteVector RevertIDData(unsigned int size, unsigned char category, unsigned char count,
                        const CategoryEntries& entries);

// The blocks that write `categories` to an item of `count` categories and blocks of `size`
// bytes, in category order: one per key below `count` (keys from `count` up are left out, and
// categories the map lacks are not written, so the monitor keeps them). Every block is built
// before any is sent, so a category that does not fit refuses the whole write (kWrongSize).
std::vector<ByteVector> BuildCategoryBlocks(unsigned int size, uint64_t count, const CategoryData& categories);

// Bytes the entries of one category take in a block, header included.
size_t CategoryBlockLength(const CategoryEntries& entries);

// True when category/id holds an entry; `out` (when given) receives its data.
bool ExtractDataFromCategoryIDData(const CategoryData& categories, unsigned char category,
                                   unsigned char id, ByteVector* out);

// A split value: part k is the entry (category c0 + k, id i0 + k), each exactly `partLength`
// bytes. False, with `out` unchanged, when a part is missing or of another length.
bool ExtractAllSplitDataFromCategoryIDData(const CategoryData& categories, unsigned char c0,
                                           unsigned char i0, unsigned long parts,
                                           unsigned long partLength, ByteVector* out);

// A colour triple at ids i, i + 1, i + 2 (Y x scale, x x 10000, y x 10000, 16 bits each);
// X and Z completed. False, with `out` unchanged, when an entry is missing or shorter than 2.
bool ExtractColorFromCategoryIDData(const CategoryData& categories, unsigned char category,
                                    unsigned char id, colour* out, double scale);

// Adds the triple of `c` at ids i, i + 1, i + 2; ids already present keep their data.
void AddColorToCategoryData(const colour& c, unsigned char id, CategoryEntries* entries, double scale);

// Little-endian fields of an entry, as a vector.
ByteVector U16Entry(unsigned int value);
ByteVector U32Entry(uint32_t value);

}  // namespace qora_oxc

#endif
