/*
 * Reads and writes category blocks: a header followed by entries, each with an id byte, a 16-bit
 * length and its data. ParseIDData turns a block into a map of entries, and RevertIDData turns
 * such a map into a zero-padded block of fixed size. The extract functions look up entries by
 * category and id and return false when one is missing or has an unsuitable size. The remaining
 * helpers build entries for writing.
 */
#include "calibration/codec/category_id.h"

#include <algorithm>

#include <libcolour.h>

#include "calibration/codec/wire_numbers.h"
#include "core/OxResult.h"
#include "logic/ByteHelpers.h"

namespace qora_oxc {

CategoryEntries ParseIDData(const ByteVector& block) {
    CategoryEntries entries;
    // A block with nothing after its header, or an empty one, gives no entries rather than an
    // error; the check also keeps the subtraction below from wrapping.
    if (block.size() <= kCategoryHeaderSize)
        return entries;
    ForEachIDEntry(block.data() + kCategoryHeaderSize, block.size() - kCategoryHeaderSize,
                   [&](unsigned char id, const unsigned char* data, size_t length) {
                       entries.emplace(id, ByteVector(data, data + length));  // keeps the first
                   });
    return entries;
}

size_t CategoryBlockLength(const CategoryEntries& entries) {
    size_t length = kCategoryHeaderSize;
    for (const auto& entry : entries)
        length += kEntryHeaderSize + entry.second.size();
    return length;
}

ByteVector RevertIDData(unsigned int size, unsigned char category, unsigned char count,
                        const CategoryEntries& entries) {
    // A category that does not fit its block would lose its last entries on the monitor (or
    // overrun the block): refuse it whole.
    if (size < kCategoryHeaderSize || CategoryBlockLength(entries) > size)
        oxc::throw_oxerror_r(oxc::kWrongSize);
    // The length field has 16 bits, so a longer entry could not be described even if the block had
    // room for it.
    for (const auto& entry : entries)
        if (entry.second.size() > 0xFFFF)
            oxc::throw_oxerror_r(oxc::kWrongSize);
    ByteVector block(size, 0);
    block[0] = category;
    block[1] = count;
    size_t offset = kCategoryHeaderSize;
    for (const auto& [id, data] : entries) {
        // Entry 5 with data 01 02 is written as 05 02 00 01 02.
        block[offset] = static_cast<unsigned char>(id);
        write_lebytes_uint16(&block[offset + 1], static_cast<unsigned short>(data.size()));
        offset += kEntryHeaderSize;
        std::copy(data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += data.size();
    }
    return block;
}

std::vector<ByteVector> BuildCategoryBlocks(unsigned int size, uint64_t count, const CategoryData& categories) {
    std::vector<ByteVector> blocks;
    for (const auto& [category, entries] : categories) {
        // Stopping at the first category outside `count` relies on ascending keys. Absent
        // categories get no block: with count 3 and categories 0, 2 and 5, two blocks result, both
        // carrying count 3.
        if (category >= count)
            break;
        blocks.push_back(RevertIDData(size, static_cast<unsigned char>(category),
                                      static_cast<unsigned char>(count), entries));
    }
    return blocks;
}

namespace {

// The pointer refers into `categories`, so it must not be used after that entry is removed.
const ByteVector* FindEntry(const CategoryData& categories, uint64_t category, uint64_t id) {
    auto c = categories.find(category);
    if (c == categories.end())
        return nullptr;
    auto e = c->second.find(id);
    return e == c->second.end() ? nullptr : &e->second;
}

}  // namespace

bool ExtractDataFromCategoryIDData(const CategoryData& categories, unsigned char category,
                                   unsigned char id, ByteVector* out) {
    const ByteVector* data = FindEntry(categories, category, id);
    if (!data)
        return false;
    // An empty entry still counts as found but leaves `out` as it was. With a null `out` the call
    // only tests for presence.
    if (out && !data->empty())
        *out = *data;
    return true;
}

bool ExtractAllSplitDataFromCategoryIDData(const CategoryData& categories, unsigned char c0,
                                           unsigned char i0, unsigned long parts,
                                           unsigned long partLength, ByteVector* out) {
    ByteVector joined;
    for (unsigned long k = 0; k < parts; ++k) {
        // Category and id advance together and wrap at 256: from category 2 and id 254, three
        // parts are read from (2, 254), (3, 255) and (4, 0).
        const ByteVector* part = FindEntry(categories, (c0 + k) & 0xFF, (i0 + k) & 0xFF);
        if (!part || part->size() != partLength)
            return false;
        joined.insert(joined.end(), part->begin(), part->end());
    }
    // Assigned only once all parts were found, so a failure leaves `out` unchanged. Zero parts
    // succeed with an empty result.
    if (out)
        *out = std::move(joined);
    return true;
}

bool ExtractColorFromCategoryIDData(const CategoryData& categories, unsigned char category,
                                    unsigned char id, colour* out, double scale) {
    if (!out)
        return false;
    uint16_t wire[3];
    for (unsigned k = 0; k < 3; ++k) {
        const ByteVector* entry = FindEntry(categories, category, (id + k) & 0xFF);
        if (!entry || entry->size() < 2)
            return false;
        wire[k] = lebytes_to_uint16(entry->data());
    }
    colour c{};
    // `scale` must not be zero and must match the one used for writing: with 10, a stored 1205
    // gives 120.5.
    c.Y = wire[0] / scale;
    c.x = wire[1] / 10000.0;
    c.y = wire[2] / 10000.0;
    Colour_Yxy2XZ(&c, c);  // y of 0 leaves X and Z at 0
    *out = c;
    return true;
}

// Keeps the low 16 bits of a larger value.
ByteVector U16Entry(unsigned int value) {
    ByteVector v(2);
    write_lebytes_uint16(v.data(), static_cast<unsigned short>(value));
    return v;
}

ByteVector U32Entry(uint32_t value) {
    ByteVector v(4);
    write_lebytes_uint32(v.data(), value);
    return v;
}

void AddColorToCategoryData(const colour& c, unsigned char id, CategoryEntries* entries, double scale) {
    // emplace does not overwrite, so an id already present keeps its old data. The three ids wrap
    // at 256: starting from 255 they are 255, 0 and 1, the order ExtractColorFromCategoryIDData
    // reads.
    entries->emplace(id, U16Entry(ScaledU16(c.Y, scale)));
    entries->emplace((id + 1) & 0xFF, U16Entry(ScaledU16(c.x, 10000.0)));
    entries->emplace((id + 2) & 0xFF, U16Entry(ScaledU16(c.y, 10000.0)));
}

}  // namespace qora_oxc
