/*
 * Builds small EDID images in memory with EdidBuilder, parses them with MiEdid::NewEdidFromBytes
 * and compares the fields with values worked out by hand. Most tests go through parse(), which
 * joins the two steps. Tests that need damaged bytes edit the built vector instead and then repair
 * the checksums, so that a refusal or a changed result can come from the damage alone. Where a
 * field has several readings, a table of cases runs through one loop and names the failing case.
 */
#include <gtest/gtest.h>

#include "EdidBuilder.h"
#include "MiEdid.h"

namespace {

// Hands the caller a fresh MiEdid, or null when the parser refuses the bytes; tests that
// dereference the result at once rely on a valid image.
std::unique_ptr<MiEdid> parse(const EdidBuilder& builder) {
    return MiEdid::NewEdidFromBytes(builder.build());
}

}  // namespace

TEST(EdidParser, RejectsShortHeaderlessOrBadChecksum) {
    std::vector<uint8_t> good = EdidBuilder().build();
    ASSERT_NE(MiEdid::NewEdidFromBytes(good), nullptr);
    // One byte short of the 128 of a base block.
    EXPECT_EQ(MiEdid::NewEdidFromBytes(std::vector<uint8_t>(good.begin(), good.end() - 1)),
              nullptr);
    auto badSum = good;
    // The block's bytes now sum to 1 modulo 256 instead of 0; the cast wraps 255 to 0.
    badSum[127] = static_cast<uint8_t>(badSum[127] + 1);
    EXPECT_EQ(MiEdid::NewEdidFromBytes(badSum), nullptr);
    auto badHeader = good;
    badHeader[7] = 0x01;
    // Byte 7 closes the fixed EDID header and must be 0x00. With the checksum repaired, the header
    // is the one reason left to refuse the image.
    EdidBuilder::fixSum(badHeader);
    EXPECT_EQ(MiEdid::NewEdidFromBytes(badHeader), nullptr);
    EXPECT_EQ(MiEdid::NewEdidFromBytes({}), nullptr);
}

TEST(EdidParser, IdentificationFields) {
    // "DEL" packs as 0x10AC big-endian; the id keeps byte 8 in its low half.
    auto edid =
        parse(EdidBuilder().set(8, 0x10).set(9, 0xAC).set(10, 0x34).set(11, 0x12).set(12, 5));
    ASSERT_NE(edid, nullptr);
    // 0x10AC splits into the five-bit groups 00100 00101 01100, that is 4, 5, 12, and with A as 1
    // they spell D, E, L.
    EXPECT_EQ(edid->manufacturer(), "DEL");
    EXPECT_EQ(edid->manufacturerId(), 0xAC10);
    // The product id is stored low byte first: 0x34 | 0x12 << 8.
    EXPECT_EQ(edid->productId(), 0x1234);
    EXPECT_EQ(edid->serialId(), 5u);
    EXPECT_EQ(edid->serial(), "00000005");  // no serial descriptor: the number, 8 digits
    EXPECT_FALSE(edid->isQoraMonitor());

    // Four bytes of 1 make 0x01010101, a placeholder that counts as no serial number. The serial
    // text follows the id, so it becomes eight zeros.
    auto placeholder = parse(EdidBuilder().set(12, 1).set(13, 1).set(14, 1).set(15, 1));
    EXPECT_EQ(placeholder->serialId(), 0u);
    EXPECT_EQ(placeholder->serial(), "00000000");

    // A letter is its five-bit value plus 0x40, so zero gives '@' (0x40), not an empty name.
    EXPECT_EQ(MiEdidParser::GetManufacturerName(0), std::string(3, '\x40'));
    // Q Z A = 17 26 1 -> 0b10001 11010 00001 -> 0x4741; byte 8 = 0x47, byte 9 = 0x41.
    auto maker = parse(EdidBuilder().set(8, 0x47).set(9, 0x41));
    EXPECT_EQ(maker->manufacturer(), "QZA");
    EXPECT_TRUE(maker->isQoraMonitor());
}

// A base block has four 18-byte descriptor slots from byte 54 on. Text starts 5 bytes into a slot
// and holds up to 13 characters; tag 0xFC marks the product name and 0xFF the serial text.
TEST(EdidParser, DescriptorTexts) {
    struct Case {
        const char* name;
        EdidBuilder builder;
        std::string product;
        std::string serial;
    };
    EdidBuilder trailing;
    trailing.text(0, 0xFC, "ABC");  // ABC, line feed, then spaces
    EdidBuilder fourth;
    // Timings fill the first three slots, so the search must go on to the last one.
    fourth.timing(0, 1920, 1080).timing(1, 1280, 720).timing(2, 1024, 768).text(3, 0xFC, "LAST");
    EdidBuilder full;
    full.text(1, 0xFF, "ABCDEFGHIJKLM").text(2, 0xFC, "SP  ");
    EdidBuilder timingsOnly;
    timingsOnly.timing(0, 1, 1).timing(1, 1, 1).timing(2, 1, 1).timing(3, 1, 1);
    EdidBuilder zeroEnded;
    zeroEnded.text(0, 0xFC, "AB");
    // Slot 0 has its text from byte 59, so byte 60 is the B of "AB" and the name shrinks to "A".
    zeroEnded.set(54 + 6, 0x00);  // a zero byte ends the text too
    const Case cases[] = {
        {"line feed ends the name", trailing, "ABC", "00000000"},
        {"fourth slot is found", fourth, "LAST", "00000000"},
        {"13 characters, no line feed; spaces before the line feed stay", full, "SP  ",
         "ABCDEFGHIJKLM"},
        {"all timings", timingsOnly, "", "00000000"},
        {"zero ends the text", zeroEnded, "A", "00000000"},
    };
    for (const Case& c : cases) {
        auto edid = parse(c.builder);
        ASSERT_NE(edid, nullptr) << c.name;
        EXPECT_EQ(edid->product(), c.product) << c.name;
        EXPECT_EQ(edid->serial(), c.serial) << c.name;
    }
}

TEST(EdidParser, ManufactureYearAndScreenSize) {
    // Expected values are kind, year, week. The year is byte 17 plus 1990: 31 gives 2021. Weeks 0
    // to 54 give kind 1, week 255 marks a model year (kind 2, week 0), and 55 to 254 make the
    // whole date unknown, year included.
    struct Case {
        uint8_t week, year;
        MiManufactureYear expected;
    } cases[] = {{0, 20, {1, 2010, 0}}, {54, 31, {1, 2021, 54}}, {255, 30, {2, 2020, 0}},
                 {60, 20, {0, 0, 0}},   {55, 20, {0, 0, 0}},     {254, 20, {0, 0, 0}}};
    for (const Case& c : cases) {
        auto edid = parse(EdidBuilder().set(16, c.week).set(17, c.year));
        const MiManufactureYear y = edid->manufactureYear();
        EXPECT_EQ(y.kind, c.expected.kind) << int(c.week);
        EXPECT_EQ(y.year, c.expected.year) << int(c.week);
        EXPECT_EQ(y.week, c.expected.week) << int(c.week);
    }
    // The bytes hold centimetres and the result is in millimetres: 60 gives 600.0.
    auto sized = parse(EdidBuilder().set(21, 60).set(22, 34));
    EXPECT_DOUBLE_EQ(sized->screenSize().width, 600.0);
    EXPECT_DOUBLE_EQ(sized->screenSize().height, 340.0);
    auto unsized = parse(EdidBuilder());
    EXPECT_DOUBLE_EQ(unsized->screenSize().width, 0.0);
}

TEST(EdidParser, ChromaticityTenBitValues) {
    // Every coordinate gets a distinct high byte and distinct low bits.
    EdidBuilder builder;
    // Each coordinate takes its two low bits from these bytes, highest pair first: 11 10 01 00
    // gives 3, 2, 1, 0 for red x, red y, green x, green y; 00 01 10 11 gives 0 to 3 for blue and
    // white.
    builder.set(25, 0b11100100).set(26, 0b00011011);
    for (size_t i = 27; i <= 34; ++i)
        builder.set(i, static_cast<uint8_t>(i * 5));
    auto edid = parse(builder);
    const PrimaryColours c = edid->chromaticity();
    // Red x has high byte 27 * 5 = 135 and low bits 3: (135 * 4 + 3) / 1024 = 543 / 1024, about
    // 0.530.
    const auto value = [](size_t high, unsigned low) { return ((high * 5) * 4 + low) / 1024.0; };
    EXPECT_DOUBLE_EQ(c.red.x, value(27, 3));
    EXPECT_DOUBLE_EQ(c.red.y, value(28, 2));
    EXPECT_DOUBLE_EQ(c.green.x, value(29, 1));
    EXPECT_DOUBLE_EQ(c.green.y, value(30, 0));
    EXPECT_DOUBLE_EQ(c.blue.x, value(31, 0));
    EXPECT_DOUBLE_EQ(c.blue.y, value(32, 1));
    EXPECT_DOUBLE_EQ(c.white.x, value(33, 2));
    EXPECT_DOUBLE_EQ(c.white.y, value(34, 3));
    EXPECT_EQ(c.red.X, 0.0);
    EXPECT_EQ(c.black.x, 0.0);
    EXPECT_EQ(c.black.y, 0.0);
}

TEST(EdidParser, PreferredResolution) {
    struct Case {
        const char* name;
        EdidBuilder builder;
        MiSize expected;
    };
    EdidBuilder two;
    two.timing(0, 1280, 1024).timing(1, 1920, 1200);
    EdidBuilder preferredDisplayId;
    // The 3840 x 2160 timing is both first and largest, yet the flagged 2560 x 1440 wins: area
    // counts only when no timing is marked preferred.
    preferredDisplayId.timing(0, 3840, 2160).displayId({{1920, 1080, false}, {2560, 1440, true}});
    EdidBuilder largerDisplayId;
    largerDisplayId.timing(0, 1920, 1080).displayId({{5120, 2880, false}});
    EdidBuilder brokenSection;
    // The flagged 800 x 600 would win if the section were read, so the result shows that the
    // section was dropped.
    brokenSection.timing(0, 1920, 1080).displayId({{800, 600, true}}, true);
    EdidBuilder equalAreas;
    equalAreas.timing(0, 1200, 1600).timing(1, 1600, 1200);
    EdidBuilder huge;  // areas above 2^31 compare correctly
    // 65536 * 65536 is 2^32, which is 0 in 32 bits, while 40000 * 40000 = 1.6e9 still fits. With
    // 32-bit areas the smaller timing would win.
    huge.timing(0, 1920, 1080).displayId({{65536, 65536, false}, {40000, 40000, false}});
    const Case cases[] = {
        {"largest detailed timing", two, {1920, 1200}},
        {"DisplayID preferred wins", preferredDisplayId, {2560, 1440}},
        {"largest over both", largerDisplayId, {5120, 2880}},
        {"broken DisplayID section ignored", brokenSection, {1920, 1080}},
        {"equal areas keep the first", equalAreas, {1200, 1600}},
        {"no candidates", EdidBuilder(), {0, 0}},
        {"64-bit areas", huge, {65536, 65536}},
    };
    for (const Case& c : cases) {
        auto edid = parse(c.builder);
        ASSERT_NE(edid, nullptr) << c.name;
        EXPECT_EQ(edid->preferredResolution().width, c.expected.width) << c.name;
        EXPECT_EQ(edid->preferredResolution().height, c.expected.height) << c.name;
    }
}

// A DisplayID data block that claims more payload than its section holds is read only as
// far as the section goes.
TEST(EdidParser, DisplayIdPayloadBeyondSectionIsNotRead) {
    EdidBuilder builder;
    builder.timing(0, 640, 480).displayId({{1024, 768, false}});
    std::vector<uint8_t> bytes = builder.build();
    bytes[128 + 7] = 250;  // payload length far past the block
    // Keep the section checksum valid, then the block checksum.
    unsigned sum = 0;
    // Byte 2 of the extension is the section's payload length; with the tag byte and four header
    // bytes before the payload, the section checksum sits at 5 + length. The sum starts at 1
    // because the extension tag is outside the section.
    const size_t end = 5 + bytes[128 + 2];
    for (size_t i = 1; i < end; ++i)
        sum += bytes[128 + i];
    // The outer mask turns 256 into 0 when the sum is already a multiple of 256.
    bytes[128 + end] = static_cast<uint8_t>((256 - (sum & 0xFF)) & 0xFF);
    EdidBuilder::fixSum(bytes, 128);
    auto edid = MiEdid::NewEdidFromBytes(bytes);
    ASSERT_NE(edid, nullptr);
    // 1024 x 768 beats the base block's 640 x 480, so the timing inside the section is still read
    // despite the false length.
    EXPECT_EQ(edid->preferredResolution().width, 1024);
    // A truncated extension (not a whole block) is not looked at.
    bytes.resize(200);
    auto truncated = MiEdid::NewEdidFromBytes(bytes);
    ASSERT_NE(truncated, nullptr);
    // Only 72 bytes of the extension remain, so the base timing decides, but the image is accepted
    // and keeps its 200 bytes.
    EXPECT_EQ(truncated->preferredResolution().width, 640);
    EXPECT_EQ(truncated->data().size(), 200u);
}

TEST(EdidParser, CloneIsDeep) {
    auto edid = parse(EdidBuilder().text(0, 0xFC, "CLONE"));
    auto copy = edid->clone();
    // The original goes before the copy is read, so a copy that shared its storage would fail
    // here.
    edid.reset();
    EXPECT_EQ(copy->product(), "CLONE");
    EXPECT_EQ(copy->data().size(), 128u);
}
