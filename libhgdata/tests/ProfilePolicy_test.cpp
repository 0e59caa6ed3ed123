/*
 * Pins how a ProfilePolicy record turns into XML and back, chiefly where a field's value and its
 * isSet flag part ways. Assigning a field sets both, elements are written by the flag, and a
 * successful read works out the flags anew while leaving values it found no text for. The tests
 * compare exact strings, then read into a fresh or prefilled record and look at both halves. A
 * refused document must leave the record as it was.
 */
#include <hg/ProfilePolicy.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

const char kEmpty[] = R"(<ProfilePolicy Version="2" MinorVersion="0"/>)";

TEST(ProfilePolicy, NewRecordWritesOnlyItsRoot) {
    EXPECT_EQ(ProfilePolicy().toXMLString(false, false), kEmpty);
}

TEST(ProfilePolicy, FullRecordWritesFixedTextAndReadsBack) {
    ProfilePolicy record;
    record.updateRule = "Auto";
    record.profileDescription = "Mode <1> & \"more\"";
    record.profileName = "Mode1.icc";
    record.content = "c";
    record.profileVersion = "4.2";
    record.toneCurve = "Gamma value";
    record.reflectBlackLevels = true;
    // False must still reach the text: the flag set by this assignment decides on writing, not the
    // value.
    record.create3DLut = false;
    record.createLuminanceTag = true;
    const std::string text = record.toXMLString(true, true);
    // Angle brackets and the ampersand are escaped in element text, double quotes are not. The
    // expected string also fixes the order, the four-space indent and the final newline, so a
    // change in any of them breaks this test.
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<ProfilePolicy Version=\"2\" MinorVersion=\"0\">\n"
              "    <UpdateRule Type=\"Auto\">\n"
              "        <ProfileDescription>Mode &lt;1&gt; &amp; \"more\"</ProfileDescription>\n"
              "        <ProfileName>Mode1.icc</ProfileName>\n"
              "        <Content>c</Content>\n"
              "    </UpdateRule>\n"
              "    <ProfileVersion>4.2</ProfileVersion>\n"
              "    <ToneCurve>Gamma value</ToneCurve>\n"
              "    <ReflectBlackLevels>true</ReflectBlackLevels>\n"
              "    <Create3DLut>false</Create3DLut>\n"
              "    <CreateLuminanceTag>true</CreateLuminanceTag>\n"
              "</ProfilePolicy>\n");
    EXPECT_TRUE(testing::xmllintAccepts(text));

    ProfilePolicy read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_EQ(read.profileDescription.value, record.profileDescription.value);
    EXPECT_TRUE(read.create3DLut.isSet);
    EXPECT_FALSE(read.create3DLut.value);
    EXPECT_EQ(read.toXMLString(true, true), text);
}

TEST(ProfilePolicy, UpdateRuleTextsTravelOnlyWithTheRule) {
    ProfilePolicy record;
    record.profileName = "lost.icc";
    EXPECT_EQ(record.toXMLString(false, false), kEmpty);

    // An empty string is still an assignment: it sets the flag, which opens the UpdateRule element
    // and lets the profile name set earlier be written inside it.
    record.updateRule = "";
    const std::string text = record.toXMLString(false, false);
    EXPECT_EQ(text, R"(<ProfilePolicy Version="2" MinorVersion="0"><UpdateRule Type="">)"
                    R"(<ProfileName>lost.icc</ProfileName></UpdateRule></ProfilePolicy>)");
    ProfilePolicy read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_TRUE(read.updateRule.isSet);
    EXPECT_EQ(read.updateRule.value, "");
    EXPECT_TRUE(read.profileName.isSet);
    EXPECT_EQ(read.profileName.value, "lost.icc");
}

TEST(ProfilePolicy, ReadingRules) {
    ProfilePolicy record;
    record.profileDescription = "kept";
    record.create3DLut = true;
    record.reflectBlackLevels = true;
    ASSERT_TRUE(
        record.parseXMLString(R"(<ProfilePolicy><UpdateRule><Content>x</Content></UpdateRule>)"
                              R"(<ProfileDescription>outside</ProfileDescription>)"
                              R"(<Create3DLut/><ReflectBlackLevels>1</ReflectBlackLevels>)"
                              R"(<CreateLuminanceTag>TRUE</CreateLuminanceTag></ProfilePolicy>)"));
    // UpdateRule has no Type attribute here, so the rule is unset, yet its children are still
    // read.
    EXPECT_FALSE(record.updateRule.isSet);
    EXPECT_TRUE(record.content.isSet);
    EXPECT_EQ(record.content.value, "x");
    // Only the one inside "UpdateRule" counts.
    EXPECT_FALSE(record.profileDescription.isSet);
    EXPECT_EQ(record.profileDescription.value, "kept");
    // An empty element leaves the value and clears the flag.
    EXPECT_FALSE(record.create3DLut.isSet);
    EXPECT_TRUE(record.create3DLut.value);
    // The text 1 counts as given but reads as false, overwriting the true from above; TRUE in
    // capitals reads as true.
    EXPECT_TRUE(record.reflectBlackLevels.isSet);
    EXPECT_FALSE(record.reflectBlackLevels.value);
    EXPECT_TRUE(record.createLuminanceTag.value);
    // No version attributes: the constructor's numbers stay, unset, and are written back.
    EXPECT_FALSE(record.version.isSet);
    EXPECT_EQ(record.version.value, 2u);
}

TEST(ProfilePolicy, RefusesForeignOrMalformedDocumentsWithoutChange) {
    // In turn: a root name in the wrong case, an unclosed ToneCurve, an empty text and another
    // root. The second holds LUT, so a reader that stored fields before the whole document parsed
    // would replace Parametric.
    for (const char* text : {"<profilepolicy/>", "<ProfilePolicy><ToneCurve>LUT</ProfilePolicy>",
                             "", "<ParameterSetting/>"}) {
        ProfilePolicy record;
        record.toneCurve = "Parametric";
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_TRUE(record.toneCurve.isSet);
        EXPECT_EQ(record.toneCurve.value, "Parametric");
    }
}

}  // namespace
}  // namespace hg
