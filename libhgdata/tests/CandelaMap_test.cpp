/*
 * Pins how CandelaMap treats its two maps, each a list of whole numbers with the time of its
 * update. Writing gives both elements in any case and fills only those that are set, with the
 * numbers joined by bars. Reading works on top of what the map already holds: numbers and time are
 * replaced independently, and the flag then tells whether the map has numbers.
 */
#include <hg/CandelaMap.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

TEST(CandelaMap, WritesBothMapsAlwaysAndFillsOnlySetOnes) {
    CandelaMap record;
    EXPECT_EQ(
        record.toXMLString(false, false),
        R"(<CandelaMap Version="1" MinorVersion="0"><Uniformity/><Brightness/></CandelaMap>)");

    record.uniformity = CandelaMap::map_t{{10, 20, 4294967295u}, "2024-01-02 03:04:00"};
    // Set but without numbers: the flag alone makes the writer add both children, which stay
    // empty.
    record.brightness = CandelaMap::map_t{};
    std::string text = record.toXMLString(false, false);
    EXPECT_EQ(text, R"(<CandelaMap Version="1" MinorVersion="0">)"
                    "<Uniformity><Values>10|20|4294967295</Values>"
                    "<UpdatedAt>2024-01-02 03:04:00</UpdatedAt></Uniformity>"
                    "<Brightness><Values/><UpdatedAt/></Brightness>"
                    "</CandelaMap>");
    EXPECT_TRUE(testing::xmllintAccepts(text));

    // A map without values does not survive reading: it counts as absent.
    CandelaMap read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_TRUE(read.uniformity.isSet);
    EXPECT_EQ(read.uniformity.value.values, (std::vector<uint32_t>{10, 20, 4294967295u}));
    EXPECT_EQ(read.uniformity.value.updatedAt, "2024-01-02 03:04:00");
    EXPECT_FALSE(read.brightness.isSet);
}

TEST(CandelaMap, MissingOrEmptyValuesKeepWhatTheMapHeld) {
    struct Case {
        const char* uniformity;  // the Uniformity element as read
        bool isSet;
        std::vector<uint32_t> values;
        std::string updatedAt;
    };
    // The map starts with 1, 2 and "old". Empty pieces between bars are skipped, so 7||8| gives 7
    // and 8. A lone bar has only empty pieces, so it replaces the numbers with none and the flag
    // drops, whereas an empty Values element leaves them alone. One bad piece rejects the whole
    // list, even the 7 in 7|8x.
    const Case cases[] = {
        {"", true, {1, 2}, "old"},
        {"<Uniformity/>", true, {1, 2}, "old"},
        {"<Uniformity><Values/><UpdatedAt/></Uniformity>", true, {1, 2}, "old"},
        {"<Uniformity><UpdatedAt>new</UpdatedAt></Uniformity>", true, {1, 2}, "new"},
        {"<Uniformity><Values>7||8|</Values></Uniformity>", true, {7, 8}, "old"},
        // One value that is not a whole number of the type: the values stay as they were.
        {"<Uniformity><Values>-1|x|99999999999</Values></Uniformity>", true, {1, 2}, "old"},
        {"<Uniformity><Values>7|8x</Values></Uniformity>", true, {1, 2}, "old"},
        {"<Uniformity><Values>|</Values></Uniformity>", false, {}, "old"},
    };
    for (const Case& c : cases) {
        CandelaMap record;
        record.uniformity = CandelaMap::map_t{{1, 2}, "old"};
        ASSERT_TRUE(
            record.parseXMLString(std::string("<CandelaMap>") + c.uniformity + "</CandelaMap>"))
            << c.uniformity;
        // The flag stays up when the old numbers are kept, even if the document brought none, so
        // it does not prove that this read supplied them.
        EXPECT_EQ(record.uniformity.isSet, c.isSet) << c.uniformity;
        EXPECT_EQ(record.uniformity.value.values, c.values) << c.uniformity;
        EXPECT_EQ(record.uniformity.value.updatedAt, c.updatedAt) << c.uniformity;
    }
}

TEST(CandelaMap, RefusesAnotherRootWithoutChange) {
    CandelaMap record;
    record.brightness = CandelaMap::map_t{{5}, "t"};
    // The name of the root is compared with its case, so one lower-case letter is enough for a
    // refusal.
    EXPECT_FALSE(record.parseXMLString("<Candelamap><Brightness/></Candelamap>"));
    EXPECT_TRUE(record.brightness.isSet);
    EXPECT_EQ(record.brightness.value.values, std::vector<uint32_t>{5});
}

}  // namespace
}  // namespace hg
