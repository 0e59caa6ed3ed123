// Category-ID blocks: the parser's bounds, the writer's fit check, split values and colours.
#include <gtest/gtest.h>

#include "calibration/codec/category_id.h"
#include "core/OxResult.h"
#include "hex_bytes.h"

using namespace qora_oxc;
using codec_test::Hex;
using codec_test::Thrown;
using codec_test::ToHex;

namespace {

// Checks the category codec against literal bytes, from single blocks up to values gathered across
// categories. A block starts with the category and the category count, followed by entries of an
// id, a 16-bit little-endian length and the data. The tests cover reading and writing such blocks,
// planning one block per category, joining split values and storing colours as three consecutive
// ids. Failure cases check either the thrown code or a false return.
TEST(CategoryIDBlock, ParsesEntriesWithinTheBlock) {
    struct Case {
        const char* what;
        const char* block;
        size_t size;
        CategoryEntries expected;
    } cases[] = {
        {"one entry; byte 0 is not used", "05 02 01 02 00 34 12 00", 16, {{1, {0x34, 0x12}}}},
        {"an empty entry is passed over", "00 01 01 00 00 02 01 00 07", 0, {{2, {0x07}}}},
        {"the first of an id stays", "00 01 03 01 00 01 03 01 00 02", 0, {{3, {0x01}}}},
        {"an id of 0 ends the list", "00 01 01 01 00 05 00 02 01 00 06", 0, {{1, {0x05}}}},
        {"data running past the block is not read", "00 01 01 01 00 05 02 09 00 aa bb", 0, {{1, {0x05}}}},
        {"a header cut by the block end", "00 01 01 01 00 05 02 01", 0, {{1, {0x05}}}},
        {"a header of two bytes", "00 01", 0, {}},
    };
    // A size above the text's length pads the block with zeros, so the first case ends at an id of
    // 0; a size of 0 keeps the bytes as written.
    for (const Case& c : cases)
        EXPECT_EQ(ParseIDData(Hex(c.block, c.size)), c.expected) << c.what;
}

TEST(CategoryIDBlock, WritesEntriesInIdOrderAndRefusesWhatDoesNotFit) {
    const CategoryEntries entries = {{2, {0xAA}}, {1, {0xBB, 0xCC}}};
    // The header takes 2 bytes and the entries 3 + 2 and 3 + 1, which makes 11; the twelfth byte
    // is padding.
    EXPECT_EQ(ToHex(RevertIDData(12, 1, 3, entries)), "01 03 01 02 00 bb cc 02 01 00 aa 00");
    EXPECT_EQ(ToHex(RevertIDData(11, 1, 3, entries)), "01 03 01 02 00 bb cc 02 01 00 aa");  // exactly full
    EXPECT_EQ(Thrown([&] { RevertIDData(10, 1, 3, entries); }), oxc::kWrongSize);       // last entry cut
    // One byte cannot hold even the two header bytes, so it fails without any entries.
    EXPECT_EQ(Thrown([&] { RevertIDData(1, 0, 1, {}); }), oxc::kWrongSize);
    // Round trip, empty entries written as they are and passed over on reading.
    const CategoryEntries withEmpty = {{1, {}}, {7, ByteVector(256, 0x5A)}};
    // The size is exact: 2 for the header, 3 for the empty entry and 3 + 256 for the other. A
    // length of 256 also needs the high length byte.
    const ByteVector block = RevertIDData(261 + 3, 6, 54, withEmpty);
    EXPECT_EQ(ParseIDData(block), (CategoryEntries{{7, ByteVector(256, 0x5A)}}));
}

TEST(CategoryIDBlock, WritePlanCoversTheMonitorsCategoriesOrNothing) {
    const CategoryData data = {{0, {{1, {0x11}}}}, {2, {{4, {0x22}}}}, {5, {{1, {0x55}}}}};
    const std::vector<ByteVector> blocks = BuildCategoryBlocks(8, 3, data);
    ASSERT_EQ(blocks.size(), 2u);  // category 1 untouched, key 5 past the monitor's count
    EXPECT_EQ(ToHex(blocks[0]), "00 03 01 01 00 11 00 00");
    EXPECT_EQ(ToHex(blocks[1]), "02 03 04 01 00 22 00 00");
    // With a count of 0 every key lies past the monitor's categories.
    EXPECT_TRUE(BuildCategoryBlocks(8, 0, data).empty());
    CategoryData tooLong = data;
    tooLong[2][9] = ByteVector(4, 0);  // category 2 no longer fits 8 bytes: nothing is sent
    // Category 2 now needs 2 + 4 + 7 = 13 bytes. Category 0 still fits, yet the whole call throws.
    EXPECT_EQ(Thrown([&] { BuildCategoryBlocks(8, 3, tooLong); }), oxc::kWrongSize);
}

TEST(CategoryIDBlock, SplitValuesNeedEveryPartAtItsLength) {
    CategoryData data;
    // Each part moves on by one in both category and id: part 0 is category 4, id 21, and part 1
    // is category 5, id 22.
    data[4][21] = ByteVector(256, 1);
    data[5][22] = ByteVector(256, 2);
    ByteVector joined;
    ASSERT_TRUE(ExtractAllSplitDataFromCategoryIDData(data, 4, 21, 2, 256, &joined));
    EXPECT_EQ(joined.size(), 512u);
    // Bytes 255 and 256 are the two sides of the seam, which shows the order of the parts.
    EXPECT_EQ(joined[255], 1);
    EXPECT_EQ(joined[256], 2);

    ByteVector untouched = {9};
    // The second part is now 255 bytes long, one short of the required length.
    data[5][22].pop_back();
    EXPECT_FALSE(ExtractAllSplitDataFromCategoryIDData(data, 4, 21, 2, 256, &untouched));
    data.erase(5);
    EXPECT_FALSE(ExtractAllSplitDataFromCategoryIDData(data, 4, 21, 2, 256, &untouched));
    EXPECT_EQ(untouched, ByteVector{9});
    // Zero parts is a success that empties the output, whereas the failures above left it alone.
    EXPECT_TRUE(ExtractAllSplitDataFromCategoryIDData(data, 4, 21, 0, 256, &untouched));
    EXPECT_TRUE(untouched.empty());
}

TEST(CategoryIDBlock, ColourTriples) {
    CategoryEntries entries;
    colour c{};
    c.Y = 120.0;
    c.x = 0.3127;
    c.y = 0.329;
    // Y is stored times the given factor, 120.0 * 10 = 1200 or b0 04; x and y are stored times
    // 10000, so 0.3127 becomes 3127 or 37 0c.
    AddColorToCategoryData(c, 18, &entries, 10.0);
    entries[18] = U16Entry(1200);  // unchanged by a second add: ids present keep their data
    // An all-zero colour would show up as zeros in the text below if it replaced the stored
    // entries.
    AddColorToCategoryData(colour{}, 18, &entries, 10.0);
    EXPECT_EQ(ToHex(entries[18]) + " " + ToHex(entries[19]) + " " + ToHex(entries[20]), "b0 04 37 0c da 0c");

    CategoryData data{{0, entries}};
    colour out{};
    ASSERT_TRUE(ExtractColorFromCategoryIDData(data, 0, 18, &out, 10.0));
    EXPECT_DOUBLE_EQ(out.Y, 120.0);
    EXPECT_DOUBLE_EQ(out.x, 0.3127);
    // X is not stored but derived as x * Y / y, here about 114.05.
    EXPECT_NEAR(out.X, 0.3127 * 120.0 / 0.329, 1e-9);

    // y of 0: X and Z stay 0; a short or missing entry: nothing read.
    data[0][20] = U16Entry(0);
    // The derivation would divide by y, yet a y of 0 still counts as a successful read.
    ASSERT_TRUE(ExtractColorFromCategoryIDData(data, 0, 18, &out, 10.0));
    EXPECT_EQ(out.X, 0.0);
    EXPECT_EQ(out.Z, 0.0);
    EXPECT_DOUBLE_EQ(out.x, 0.3127);
    data[0][20] = {0x01};
    EXPECT_FALSE(ExtractColorFromCategoryIDData(data, 0, 18, &out, 10.0));
    data[0].erase(19);
    EXPECT_FALSE(ExtractColorFromCategoryIDData(data, 0, 18, &out, 10.0));
    EXPECT_FALSE(ExtractColorFromCategoryIDData(data, 0, 18, nullptr, 10.0));
}

}  // namespace
