/*
 * Moves self-QC parameters between a flat map of id to bytes and two block forms. Pages read from
 * the monitor are parsed one after another into the same map; a write works on the pages
 * themselves, finding the slots of each id and overwriting their data. V1 lists go through the
 * tables here, which tie a data index to a parameter id and size, together with the support bits
 * that say which indexes the monitor holds. Both write paths check every parameter before they
 * change a page or return a plan.
 */
#include "calibration/codec/qc_pages.h"

#include <algorithm>

#include "core/OxResult.h"

namespace qora_oxc {

// The map is not cleared, so pages parsed in turn add up to one map. The result speaks for the
// whole map: a page without entries still gives true when an earlier page filled it.
bool ParseRawDataToSelfQCParameterMap(const unsigned char* data, size_t length, SelfQCParameterMap* out) {
    if (!data || length == 0 || !out)
        oxc::throw_oxerror_r(oxc::kBadArgument);
    ForEachIDEntry(data, length, [&](unsigned char id, const unsigned char* value, size_t size) {
        (*out)[id] = ByteVector(value, value + size);  // a later page's value wins
    });
    return !out->empty();
}

void ParseSelfQCPage(const ByteVector& page, SelfQCParameterMap* out) {
    // A page of header alone is passed over here, because a length of 0 would be refused with
    // kBadArgument.
    if (page.size() > kCategoryHeaderSize)
        ParseRawDataToSelfQCParameterMap(page.data() + kCategoryHeaderSize, page.size() - kCategoryHeaderSize, out);
}

ByteVector SelfQCPageSelectBlock(size_t size, unsigned char index) {
    // At least two bytes, so that block[0] exists even for a size of 0.
    ByteVector block(std::max(size, kCategoryHeaderSize), 0);
    block[0] = index;
    return block;
}

namespace {

// Where one entry's data lies, as positions rather than pointers. They hold while the pages keep
// their layout, which the placing step respects by writing data bytes only and no entry header.
struct Slot {
    size_t page;
    size_t offset;  // of the data
    size_t length;
};

// Every entry of every page, by id; entries that run past their page are not slots.
std::multimap<uint32_t, Slot> SlotsOf(const std::vector<ByteVector>& pages) {
    // A multimap, because an id may occur on several pages or twice on one, and each occurrence
    // has to be written.
    std::multimap<uint32_t, Slot> slots;
    for (size_t p = 0; p < pages.size(); ++p) {
        const ByteVector& page = pages[p];
        size_t offset = kCategoryHeaderSize;
        // Stops at id 0 or when fewer than three header bytes remain. A page shorter than its own
        // header fails the test at once and gives no slots.
        while (offset + kEntryHeaderSize <= page.size() && page[offset] != 0) {
            // Low byte first: 0x2C, 0x01 is a length of 300.
            const size_t length = static_cast<size_t>(page[offset + 1] | (page[offset + 2] << 8));
            const size_t data = offset + kEntryHeaderSize;
            // The loop condition has made sure that data does not exceed the page size, so the
            // subtraction cannot wrap.
            if (length > page.size() - data)
                break;
            // An entry of length 0 becomes a slot too, although ForEachIDEntry passes it over; a
            // non-empty value for that id is then refused as too long.
            slots.emplace(page[offset], Slot{p, data, length});
            offset = data + length;
        }
    }
    return slots;
}

}  // namespace

void PlaceSelfQCParametersInPages(std::vector<ByteVector>* pages, const SelfQCParameterMap& params) {
    const std::multimap<uint32_t, Slot> slots = SlotsOf(*pages);
    // The first pass only checks. Every slot of an id must take the value: with slots of 4 and 2
    // bytes, a 4-byte value is refused.
    for (const auto& [id, value] : params) {
        auto range = slots.equal_range(id);
        if (range.first == range.second)
            oxc::throw_oxerror_r(oxc::kWrongSize);  // the monitor does not hold it
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.length < value.size())
                oxc::throw_oxerror_r(oxc::kWrongSize);
    }
    for (const auto& [id, value] : params) {
        auto range = slots.equal_range(id);
        for (auto it = range.first; it != range.second; ++it) {
            const Slot& s = it->second;
            auto first = (*pages)[s.page].begin() + static_cast<std::ptrdiff_t>(s.offset);
            // Clears the whole slot first so that no old bytes stay behind a shorter value: 1 byte
            // put into a 4-byte slot is followed by three zeros. The length field of the entry
            // stays as it was.
            std::fill(first, first + static_cast<std::ptrdiff_t>(s.length), 0);
            std::copy(value.begin(), value.end(), first);
        }
    }
}

// --- V1 lists ---

namespace {

// Rows are {index, id, size}, and index and id do not run in step: index 10 carries id 15. Its 256
// bytes are the 64 four-byte numbers of one target curve.
constexpr SelfQCV1Info kCalTarget[] = {
    {0, 1, 1}, {1, 2, 4}, {2, 3, 1}, {3, 4, 4}, {4, 5, 2}, {5, 6, 1}, {6, 7, 16}, {7, 8, 1},
    {8, 9, 1}, {9, 10, 8}, {10, 15, 256}, {11, 16, 256}, {12, 17, 256}, {13, 18, 256}, {14, 11, 4},
    {15, 12, 16}, {16, 13, 4}, {17, 14, 16}, {0, 0, 0},
};
constexpr SelfQCV1Info kGSCTarget[] = {
    {0, 1, 1}, {1, 2, 1}, {2, 3, 4}, {3, 4, 4}, {0, 0, 0},
};
// Ids are numbered differently from kCalTarget: the 8-byte white pair is id 10 there and id 6
// here, so a map of one must not be decoded as the other.
constexpr SelfQCV1Info kCalLastTarget[] = {
    {0, 1, 1}, {1, 2, 4}, {2, 3, 1}, {3, 4, 4}, {4, 5, 2}, {5, 6, 8}, {6, 7, 1}, {7, 8, 1},
    {8, 9, 1}, {9, 10, 4}, {10, 11, 72}, {11, 12, 16}, {12, 13, 16}, {13, 14, 4}, {14, 15, 16}, {0, 0, 0},
};
// Names ids 1 to 7 only, which is the first of the two records that
// ConvertSelfQCParameterMapToGSCLastTarget reads.
constexpr SelfQCV1Info kGSCLastTarget[] = {
    {0, 1, 4}, {1, 2, 4}, {2, 3, 1}, {3, 4, 1}, {4, 5, 16}, {5, 6, 1}, {6, 7, 1}, {0, 0, 0},
};
// Covers ids 1 to 38. ConvertSelfQCParameterMapToCalResult also reads ids 39 to 46, which come out
// as 0 from a map filled through this table alone.
constexpr SelfQCV1Info kCalResult[] = {
    {0, 1, 6}, {1, 2, 4}, {2, 3, 2}, {3, 16, 18}, {4, 17, 72}, {5, 18, 72}, {6, 19, 72},
    {7, 20, 72}, {8, 26, 4}, {9, 27, 4}, {10, 28, 1}, {11, 29, 12}, {12, 33, 256}, {13, 34, 256},
    {14, 35, 256}, {15, 36, 256}, {16, 37, 256}, {17, 38, 256}, {18, 4, 6}, {19, 5, 4}, {20, 6, 2},
    {21, 7, 6}, {22, 8, 4}, {23, 9, 2}, {24, 10, 6}, {25, 11, 4}, {26, 12, 2}, {27, 13, 6},
    {28, 14, 4}, {29, 15, 2}, {30, 30, 1}, {31, 31, 1}, {32, 32, 4}, {33, 21, 68}, {34, 22, 68},
    {35, 23, 68}, {36, 24, 68}, {37, 25, 68}, {0, 0, 0},
};
// Covers ids 1 to 34, part of the first measurement block; the second block, from id 43, has no
// rows. Id 2 takes one byte here but four in kCalResult.
constexpr SelfQCV1Info kGSCResult[] = {
    {0, 1, 6}, {1, 2, 1}, {2, 3, 2}, {3, 27, 4}, {4, 16, 18}, {5, 17, 72}, {6, 18, 72}, {7, 19, 72},
    {8, 20, 72}, {9, 22, 68}, {10, 23, 68}, {11, 24, 68}, {12, 28, 4}, {13, 29, 4}, {14, 30, 4},
    {15, 21, 72}, {16, 25, 68}, {17, 26, 68}, {18, 31, 1}, {19, 32, 4}, {20, 33, 16}, {21, 34, 16},
    {22, 4, 6}, {23, 5, 1}, {24, 6, 2}, {25, 7, 6}, {26, 8, 1}, {27, 9, 2}, {28, 10, 6},
    {29, 11, 1}, {30, 12, 2}, {31, 13, 6}, {32, 14, 1}, {33, 15, 2}, {0, 0, 0},
};
// The rows of kCalResult for ids 1 to 15, the five summaries of three ids each. The indexes must
// match that table, hence the jump from 2 to 18.
constexpr SelfQCV1Info kCalResultSummary[] = {
    {0, 1, 6}, {1, 2, 4}, {2, 3, 2}, {18, 4, 6}, {19, 5, 4}, {20, 6, 2}, {21, 7, 6}, {22, 8, 4},
    {23, 9, 2}, {24, 10, 6}, {25, 11, 4}, {26, 12, 2}, {27, 13, 6}, {28, 14, 4}, {29, 15, 2}, {0, 0, 0},
};
// Likewise the rows of kGSCResult for ids 1 to 15, where the jump is from index 2 to 22.
constexpr SelfQCV1Info kGSCResultSummary[] = {
    {0, 1, 6}, {1, 2, 1}, {2, 3, 2}, {22, 4, 6}, {23, 5, 1}, {24, 6, 2}, {25, 7, 6}, {26, 8, 1},
    {27, 9, 2}, {28, 10, 6}, {29, 11, 1}, {30, 12, 2}, {31, 13, 6}, {32, 14, 1}, {33, 15, 2}, {0, 0, 0},
};

}  // namespace

const SelfQCV1Info* GetSelfQCCalTargetV1Info() { return kCalTarget; }
const SelfQCV1Info* GetSelfQCGSCTargetV1Info() { return kGSCTarget; }
const SelfQCV1Info* GetSelfQCCalLastTargetV1Info() { return kCalLastTarget; }
const SelfQCV1Info* GetSelfQCGSCLastTargetV1Info() { return kGSCLastTarget; }
const SelfQCV1Info* GetSelfQCCalResultV1Info() { return kCalResult; }
const SelfQCV1Info* GetSelfQCGSCResultV1Info() { return kGSCResult; }
const SelfQCV1Info* GetSelfQCCalResultSummaryV1Info() { return kCalResultSummary; }
const SelfQCV1Info* GetSelfQCGSCResultSummaryV1Info() { return kGSCResultSummary; }

namespace {
constexpr size_t kV1Header = 2;
}

ByteVector SelfQCV1ReadRequest(size_t size, unsigned char index) {
    // Raised to the header size so that block[1] exists. Byte 0 stays 0, which marks a read.
    ByteVector block(std::max(size, kV1Header), 0);
    block[1] = index;
    return block;
}

ByteVector SelfQCV1WriteRequest(size_t size, unsigned char index, const ByteVector& value) {
    // The first test keeps size - kV1Header from wrapping below zero. A size of 34 leaves room for
    // 32 value bytes.
    if (size < kV1Header || value.size() > size - kV1Header)
        oxc::throw_oxerror_r(oxc::kWrongSize);
    ByteVector block(size, 0);
    block[0] = 1;
    block[1] = index;
    std::copy(value.begin(), value.end(), block.begin() + kV1Header);
    return block;
}

SelfQCV1Support ParseSelfQCV1SupportList(const ByteVector& answer) {
    if (answer.size() < kSelfQCV1SupportListSize)
        oxc::throw_oxerror_r(oxc::kWrongSize);
    SelfQCV1Support bits;
    for (size_t i = 0; i < 32; ++i)
        for (size_t j = 0; j < 8; ++j)
            if (answer[kV1Header + i] & (1u << j))
                bits.set(8 * i + j);
    return bits;
}

void StoreSelfQCV1Answer(const ByteVector& answer, unsigned char index, uint32_t id, size_t largest,
                         SelfQCParameterMap* out) {
    // The echoed index is compared so that the answer to another request is not stored under this
    // id.
    if (answer.size() < kV1Header || answer[1] != index)
        oxc::throw_oxerror_r(oxc::kFailed);
    // The smaller of the bytes present and the parameter's size, so padding is cut: with `largest`
    // 4, bytes 2 to 5 are kept. An answer of header alone stores an empty value.
    const size_t n = std::min(answer.size() - kV1Header, largest);
    (*out)[id] = ByteVector(answer.begin() + kV1Header, answer.begin() + static_cast<std::ptrdiff_t>(kV1Header + n));
}

std::vector<std::pair<unsigned char, ByteVector>> PlanSelfQCV1Writes(const SelfQCV1Info* table,
                                                                   const SelfQCV1Support& support,
                                                                   const SelfQCParameterMap& params,
                                                                   size_t size) {
    // Index 255 is the support list itself and so no data slot. The comparison comes first because
    // test() throws for an index of 256 or more.
    auto held = [&](const SelfQCV1Info& e) {
        return e.index < kSelfQCV1SupportIndex && support.test(e.index);
    };
    // Every parameter must have a slot of its size before anything is sent.
    for (const auto& [id, value] : params) {
        // The room is the smaller of the block's data bytes and the row's size: with a size of
        // 130, a 256-byte curve is refused although its row allows 256.
        bool placed = false;
        for (const SelfQCV1Info* e = table; e && e->size != 0; ++e)
            if (e->id == id && held(*e) && size >= kV1Header &&
                value.size() <= std::min<uint64_t>(size - kV1Header, e->size))
                placed = true;
        // With a null table every parameter ends here, while an empty map passes and gives no
        // writes.
        if (!placed)
            oxc::throw_oxerror_r(oxc::kWrongSize);
    }
    std::vector<std::pair<unsigned char, ByteVector>> writes;
    // Writes come in table order, not id order, and a row without a parameter gives none.
    for (const SelfQCV1Info* e = table; e && e->size != 0; ++e) {
        auto it = params.find(static_cast<uint32_t>(e->id));
        // held() keeps the index below 255, so the cast to one byte loses nothing.
        if (it != params.end() && held(*e))
            writes.emplace_back(static_cast<unsigned char>(e->index), it->second);
    }
    return writes;
}

}  // namespace qora_oxc
