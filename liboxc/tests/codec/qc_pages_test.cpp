// Self-QC parameter pages and V1 lists: bounded parsing, whole-or-nothing writes, the support
// bitmap and the V1 tables.
#include <gtest/gtest.h>

#include "calibration/codec/qc_pages.h"
#include "core/OxResult.h"
#include "hex_bytes.h"

using namespace qora_oxc;
using codec_test::Hex;
using codec_test::Thrown;
using codec_test::ToHex;

namespace {

// An entry is an id byte, a 16-bit length with the low byte first, then the value: 01 01 00 05
// stores {5} under id 1. An entry whose header or length runs past the data ends the parse, and
// the entries before it are kept. Bytes from an id 0 onwards yield nothing.
TEST(SelfQCPages, ParseIsBoundedByTheData) {
    struct Case {
        const char* what;
        const char* data;
        SelfQCParameterMap expected;
        bool found;
    } cases[] = {
        {"empty entry passed over", "01 01 00 05 02 00 00 03 01 00 06 00 09 01 00 07", {{1, {5}}, {3, {6}}}, true},
        {"length past the end is not read", "01 01 00 05 02 ff ff 01", {{1, {5}}}, true},
        {"header cut", "01 01 00 05 02 01", {{1, {5}}}, true},
        {"nothing", "00 01 00 05", {}, false},
    };
    for (const Case& c : cases) {
        SelfQCParameterMap map;
        const ByteVector data = Hex(c.data);
        // The return value tells whether an entry was stored, so a cut block still counts as found
        // when an earlier entry was whole.
        EXPECT_EQ(ParseRawDataToSelfQCParameterMap(data.data(), data.size(), &map), c.found) << c.what;
        EXPECT_EQ(map, c.expected) << c.what;
    }
    SelfQCParameterMap map;
    const unsigned char one = 1;
    // A null source, a zero size and a null map throw, which keeps them apart from readable data
    // without entries, where the result is just false.
    EXPECT_EQ(Thrown([&] { ParseRawDataToSelfQCParameterMap(nullptr, 4, &map); }), oxc::kBadArgument);
    EXPECT_EQ(Thrown([&] { ParseRawDataToSelfQCParameterMap(&one, 0, &map); }), oxc::kBadArgument);
    EXPECT_EQ(Thrown([&] { ParseRawDataToSelfQCParameterMap(&one, 1, nullptr); }), oxc::kBadArgument);

    // All pages form one map; a later page's value wins.
    map.clear();
    // Entries start after two header bytes. The block is zero-padded to 16 bytes, and the padding
    // reads as id 0, so it adds nothing to the map.
    ParseSelfQCPage(Hex("00 02 04 01 00 0a", 16), &map);
    ParseSelfQCPage(Hex("01 02 04 01 00 0b 05 01 00 0c", 16), &map);
    EXPECT_EQ(map, (SelfQCParameterMap{{4, {0x0b}}, {5, {0x0c}}}));
    EXPECT_EQ(ToHex(SelfQCPageSelectBlock(4, 2)), "02 00 00 00");
}

// Values are placed inside the slots that the pages already have. Ids and lengths in the pages
// stay as they were, so a write can never move a later entry.
TEST(SelfQCPages, WritesOnlyWhereEveryParameterFits) {
    // Id 1 has a four-byte slot in both pages, so one parameter has to reach two places. Id 9
    // claims 0xffff bytes and has no usable slot.
    const std::vector<ByteVector> pages = {
        Hex("00 02 01 04 00 11 22 33 44 02 01 00 01", 16),
        Hex("01 02 03 02 00 aa bb 01 04 00 55 55 55 55 09 ff ff", 20),  // last entry runs past
    };
    struct Case {
        const char* what;
        SelfQCParameterMap params;
        OxError expected;
        const char* page0;
        const char* page1;
    } cases[] = {
        {"shorter value zero-padded, in every entry of its id", {{1, {7, 8}}, {3, {9}}}, 0,
         "00 02 01 04 00 07 08 00 00 02 01 00 01 00 00 00",
         "01 02 03 02 00 09 00 01 04 00 07 08 00 00 09 ff ff 00 00 00"},
        {"a value longer than its slot", {{1, {7, 8}}, {2, {1, 2}}}, oxc::kWrongSize, nullptr, nullptr},
        {"an id the monitor does not hold", {{1, {7}}, {6, {1}}}, oxc::kWrongSize, nullptr, nullptr},
        {"an id only in an entry past the page end", {{9, {1}}}, oxc::kWrongSize, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, so the original pages remain available for the
        // comparison after a refusal.
        std::vector<ByteVector> written = pages;
        EXPECT_EQ(Thrown([&] { PlaceSelfQCParametersInPages(&written, c.params); }), c.expected) << c.what;
        if (c.expected != 0) {
            // The refused sets also contain an id 1 value that would fit, or an id missing from
            // the pages. Equality with the originals shows that every parameter is checked before
            // the first byte is written.
            EXPECT_EQ(written, pages) << c.what << ": nothing changed";
            continue;
        }
        EXPECT_EQ(ToHex(written[0]), c.page0) << c.what;
        EXPECT_EQ(ToHex(written[1]), c.page1) << c.what;
    }
}

// Byte 0 is 00 for a read and 01 for a write, byte 1 is the table index, and the value follows.
// The rest of the requested size is zero-filled.
TEST(SelfQCV1Lists, RequestsSupportBitsAndAnswers) {
    EXPECT_EQ(ToHex(SelfQCV1ReadRequest(4, 255)), "00 ff 00 00");
    EXPECT_EQ(ToHex(SelfQCV1WriteRequest(6, 3, {1, 2})), "01 03 01 02 00 00");
    EXPECT_EQ(ToHex(SelfQCV1WriteRequest(4, 3, {1, 2})), "01 03 01 02");
    EXPECT_EQ(Thrown([] { SelfQCV1WriteRequest(4, 3, {1, 2, 3}); }), oxc::kWrongSize);  // never cut

    ByteVector answer = Hex("00 ff 05", 34);
    // The bitmap starts at byte 2, lowest bit first. 05 sets indexes 0 and 2, and 0x80 in byte 33,
    // the 32nd bitmap byte, sets 31 * 8 + 7 = 255.
    answer[33] = 0x80;
    const SelfQCV1Support bits = ParseSelfQCV1SupportList(answer);
    EXPECT_EQ(bits.count(), 3u);
    EXPECT_TRUE(bits.test(0) && bits.test(2) && bits.test(255));
    // 256 bits need 32 bytes after the two header bytes, so 33 in total is one short.
    EXPECT_EQ(Thrown([] { ParseSelfQCV1SupportList(Hex("00 ff 05", 33)); }), oxc::kWrongSize);

    SelfQCParameterMap map;
    // The value is stored under the parameter id 16, not the index 7, and is limited to the four
    // bytes given as its size. The fifth byte, 05, is dropped.
    StoreSelfQCV1Answer(Hex("00 07 01 02 03 04 05", 40), 7, 16, 4, &map);
    // An answer shorter than the size is stored at the length that arrived, here one byte of a
    // possible 256.
    StoreSelfQCV1Answer(Hex("00 08 09", 3), 8, 17, 256, &map);
    EXPECT_EQ(map, (SelfQCParameterMap{{16, {1, 2, 3, 4}}, {17, {9}}}));
    // The answer repeats the index in byte 1; a 6 where 7 was asked belongs to another request.
    EXPECT_EQ(Thrown([&] { StoreSelfQCV1Answer(Hex("00 06 01", 40), 7, 16, 4, &map); }), oxc::kFailed);
    // One byte cannot hold the repeated index, so the answer is refused before it is compared.
    EXPECT_EQ(Thrown([&] { StoreSelfQCV1Answer(Hex("00"), 0, 16, 4, &map); }), oxc::kFailed);
}

TEST(SelfQCV1Lists, WritesPlannedInTableOrderOrRefusedWhole) {
    SelfQCV1Support support;
    for (int i : {0, 1, 2, 6, 10})
        support.set(i);
    const SelfQCV1Info* table = GetSelfQCCalTargetV1Info();
    // The block size of 258 is exactly two header bytes plus the 256-byte value of id 15. The same
    // value is refused below with a 200-byte block.
    const auto writes = PlanSelfQCV1Writes(table, support, {{15, ByteVector(256, 1)}, {1, {4}}, {7, {'a', 'b'}}}, 258);
    ASSERT_EQ(writes.size(), 3u);
    // The first member of a planned write is the table index, which differs from the id: id 15 is
    // written through index 10.
    EXPECT_EQ(writes[0].first, 0);   // id 1
    EXPECT_EQ(writes[1].first, 6);   // id 7
    EXPECT_EQ(writes[2].first, 10);  // id 15
    struct Case {
        const char* what;
        SelfQCParameterMap params;
        size_t size;
    } refused[] = {
        {"index not held", {{4, {0, 0, 0, 0}}}, 258},
        {"id the table does not name", {{99, {1}}}, 258},
        {"longer than the table's size", {{1, {1, 2}}}, 258},
        {"longer than the block", {{15, ByteVector(256, 1)}}, 200},
    };
    // One bad parameter fails the whole plan, so the caller gets no partial list to send.
    for (const Case& c : refused)
        EXPECT_EQ(Thrown([&] { PlanSelfQCV1Writes(table, support, c.params, c.size); }), oxc::kWrongSize) << c.what;
}

TEST(SelfQCV1Lists, TablesTieEveryIndexToOneParameter) {
    struct Case {
        const SelfQCV1Info* table;
        size_t entries;
        // Catches a wrong size that the entry count alone would miss. The first table adds up to
        // 39 for its ten leading entries, 1024 for four curves and 40 for the last four: 1103.
        size_t bytes;  // sum of sizes
    } cases[] = {
        {GetSelfQCCalTargetV1Info(), 18, 1 + 4 + 1 + 4 + 2 + 1 + 16 + 1 + 1 + 8 + 4 * 256 + 4 + 16 + 4 + 16},
        {GetSelfQCGSCTargetV1Info(), 4, 10},
        {GetSelfQCCalLastTargetV1Info(), 15, 151},
        {GetSelfQCGSCLastTargetV1Info(), 7, 28},
        {GetSelfQCCalResultV1Info(), 38, 12 + 306 + 21 + 6 * 256 + 48 + 6 + 5 * 68},
        {GetSelfQCGSCResultV1Info(), 34, 9 + 4 + 306 + 204 + 12 + 72 + 136 + 1 + 4 + 32 + 36},
        {GetSelfQCCalResultSummaryV1Info(), 15, 60},
        {GetSelfQCGSCResultSummaryV1Info(), 15, 45},
    };
    for (const Case& c : cases) {
        size_t n = 0;
        size_t bytes = 0;
        std::bitset<256> indexes, ids;
        // A table has no stored length; the walk stops at the entry whose size is 0, so a real
        // entry must never have that size.
        for (const SelfQCV1Info* e = c.table; e->size != 0; ++e, ++n) {
            bytes += e->size;
            // A repeated index would send two parameters to one place, and a repeated id would
            // make the lookup by parameter ambiguous.
            EXPECT_FALSE(indexes.test(e->index));
            EXPECT_FALSE(ids.test(e->id));
            indexes.set(e->index);
            ids.set(e->id);
        }
        EXPECT_EQ(n, c.entries);
        EXPECT_EQ(bytes, c.bytes);
    }
    // Spot checks across the runs of the result table.
    const SelfQCV1Info* r = GetSelfQCCalResultV1Info();
    // Position and id do not run in step in this table, so ids have to be looked up and not
    // computed from the position.
    EXPECT_EQ(r[18].id, 4u);
    EXPECT_EQ(r[29].id, 15u);
    EXPECT_EQ(r[29].size, 2u);
    EXPECT_EQ(r[37].id, 25u);
    EXPECT_EQ(GetSelfQCGSCResultV1Info()[15].id, 21u);
    EXPECT_EQ(GetSelfQCGSCResultSummaryV1Info()[3].index, 22u);
}

}  // namespace
