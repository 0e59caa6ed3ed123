/*
 * Pins how an AssetInfo record turns into XML and back: the tests set members, compare the text
 * from toXMLString and hand texts to parseXMLString. A member whose flag is clear leaves no
 * element behind, and a refused document leaves the record as it was. The round trip reaches the
 * eight texts by index through a table of member pointers.
 */
#include <hg/AssetInfo.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

// Kept in the order of the element numbers, so index i stands for asset i + 1.
property<std::string> AssetInfo::*const kAssets[] = {
    &AssetInfo::asset1, &AssetInfo::asset2, &AssetInfo::asset3, &AssetInfo::asset4,
    &AssetInfo::asset5, &AssetInfo::asset6, &AssetInfo::asset7, &AssetInfo::asset8,
};

TEST(AssetInfo, WritesOnlyTheAssetsThatAreSet) {
    AssetInfo record;
    EXPECT_EQ(record.toXMLString(false, false), R"(<AssetInfo Version="1" MinorVersion="0"/>)");
    record.asset3 = "Room 4";
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<AssetInfo Version="1" MinorVersion="0"><Asset3>Room 4</Asset3></AssetInfo>)");
}

TEST(AssetInfo, AllEightSurviveARoundTripInOrder) {
    AssetInfo record;
    for (size_t i = 0; i < 8; ++i) {
        // Each text holds characters that XML has to escape plus its own number, so lost escaping
        // or a member filled from another one's element fails the comparison below.
        record.*kAssets[i] = "a<&>\"" + std::to_string(i + 1);
    }
    std::string text = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(text));
    EXPECT_LT(text.find("<Asset1>"), text.find("<Asset2>"));
    EXPECT_LT(text.find("<Asset7>"), text.find("<Asset8>"));

    AssetInfo read;
    ASSERT_TRUE(read.parseXMLString(text));
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE((read.*kAssets[i]).isSet) << i;
        EXPECT_EQ((read.*kAssets[i]).value, (record.*kAssets[i]).value) << i;
    }
    EXPECT_EQ(read.toXMLString(true, true), text);
}

TEST(AssetInfo, ReadingKeepsTextsOfMissingOrEmptyElements) {
    AssetInfo record;
    record.asset1 = "old one";
    record.asset2 = "old two";
    ASSERT_TRUE(record.parseXMLString(
        R"(<AssetInfo Version="1" MinorVersion="0"><Asset2/><Asset5>five</Asset5></AssetInfo>)"));
    // A missing element clears the flag but not the text, so a caller has to ask isSet before
    // using the value.
    EXPECT_FALSE(record.asset1.isSet);
    EXPECT_EQ(record.asset1.value, "old one");
    EXPECT_TRUE(record.asset2.isSet);  // the element exists, so it counts as read
    EXPECT_EQ(record.asset2.value, "old two");
    EXPECT_TRUE(record.asset5.isSet);
    EXPECT_EQ(record.asset5.value, "five");
}

TEST(AssetInfo, RefusesForeignOrMalformedDocumentsWithoutChange) {
    // A root that differs only in case, a root that is never closed, and no text at all.
    for (const char* text :
         {"<assetinfo><Asset1>x</Asset1></assetinfo>", "<AssetInfo><Asset1>x</Asset1>", ""}) {
        AssetInfo record;
        record.asset1 = "kept";
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_TRUE(record.asset1.isSet);
        EXPECT_EQ(record.asset1.value, "kept");
        EXPECT_FALSE(record.version.isSet);
        EXPECT_EQ(record.version.value, 1u);
    }
}

}  // namespace
}  // namespace hg
