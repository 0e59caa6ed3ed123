/*
 * Pins the XML of a StandardModeResult, a record that holds whole child records beside a plain
 * number. A child is written under the name of the member that holds it, with its own version
 * attributes, when that member's flag is set. Reading looks for the children directly under the
 * root by exact name, so equal names deeper down do not count. Values survive a read that clears
 * their flags, and a refused document changes nothing.
 */
#include <hg/StandardModeResult.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

TEST(StandardModeResult, WritesOnlyTheMembersThatAreSet) {
    StandardModeResult record;
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<StandardModeResult Version="3" MinorVersion="1"/>)");
    record.maxWhite = 250u;
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<StandardModeResult Version="3" MinorVersion="1"><MaxWhite>250</MaxWhite>)"
              "</StandardModeResult>");
}

TEST(StandardModeResult, WritesEveryMemberInOrderAndReadsItBack) {
    StandardModeResult record;
    MeasurementDataObject m;
    m.RGB = {255, 255, 255};
    m.XYZ = {950470, 1000000, 1088830};
    record.measurementData.value.items.value = {m};
    // Filling a child through value bypasses the assignment that would set the flag, so the flag
    // is set by hand; assigning maxWhite below does both at once.
    record.measurementData.isSet = true;
    // The list above already holds its own copy of m, so PQR shows up only in the two secondary
    // measurements.
    m.PQR = {-1, 0, 1};
    record.measurementDataSecondary.value.items.value = {m, m};
    record.measurementDataSecondary.isSet = true;
    record.maxWhite = 400u;
    record.basicData.value.software = "fleetlink";
    record.basicData.isSet = true;

    std::string text = record.toXMLString(false, false);
    // The two equal secondary measurements are both written, not merged. The child versions 2.0
    // and 3.0 are independent of the root's 3.1.
    EXPECT_EQ(text, R"(<StandardModeResult Version="3" MinorVersion="1">)"
                    R"(<MeasurementData Version="2" MinorVersion="0"><Measurements>)"
                    "<RGB>255|255|255</RGB><XYZ>950470|1000000|1088830</XYZ></Measurements>"
                    "</MeasurementData>"
                    R"(<MeasurementDataSecondary Version="2" MinorVersion="0">)"
                    "<Measurements><RGB>255|255|255</RGB><XYZ>950470|1000000|1088830</XYZ>"
                    "<PQR>-1|0|1</PQR></Measurements>"
                    "<Measurements><RGB>255|255|255</RGB><XYZ>950470|1000000|1088830</XYZ>"
                    "<PQR>-1|0|1</PQR></Measurements></MeasurementDataSecondary>"
                    "<MaxWhite>400</MaxWhite>"
                    R"(<BasicData Version="3" MinorVersion="0"><Software>fleetlink</Software>)"
                    "</BasicData></StandardModeResult>");

    std::string pretty = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(pretty));
    StandardModeResult read;
    ASSERT_TRUE(read.parseXMLString(pretty));
    EXPECT_TRUE(read.measurementData.isSet);
    EXPECT_EQ(read.measurementDataSecondary.value.items.value.size(), 2u);
    // Equal text shows that the indentation was not read back as data.
    EXPECT_EQ(read.toXMLString(true, true), pretty);
}

TEST(StandardModeResult, ChildRecordsAreFoundOnlyDirectlyUnderTheRootByTheirOwnName) {
    StandardModeResult record;
    record.maxWhite = 100u;
    record.basicData.value.usageHours = 5u;
    record.basicData.isSet = true;
    // The MeasurementDataSecondary nested in MeasurementData is a decoy with one measurement; the
    // one under the root has two. The lower-case basicdata matches no member.
    ASSERT_TRUE(record.parseXMLString(
        "<StandardModeResult>"
        "<MeasurementData><MeasurementDataSecondary><Measurements><RGB>1|2|3</RGB>"
        "</Measurements></MeasurementDataSecondary></MeasurementData>"
        "<MeasurementDataSecondary><Measurements><RGB>1|2|3</RGB></Measurements>"
        "<Measurements><PQR>4|5|6</PQR></Measurements></MeasurementDataSecondary>"
        "<MaxWhite></MaxWhite><basicdata/></StandardModeResult>"));
    // The element's presence sets the flag even though it has no measurements of its own.
    EXPECT_TRUE(record.measurementData.isSet);
    EXPECT_TRUE(record.measurementData.value.items.value.empty());
    EXPECT_TRUE(record.measurementDataSecondary.isSet);
    EXPECT_EQ(record.measurementDataSecondary.value.items.value.size(), 2u);
    EXPECT_FALSE(record.maxWhite.isSet);
    EXPECT_EQ(record.maxWhite.value, 100u);
    EXPECT_FALSE(record.basicData.isSet);
    EXPECT_EQ(record.basicData.value.usageHours.value, 5u);
}

TEST(StandardModeResult, RefusesForeignOrMalformedDocumentsWithoutChange) {
    // The first two texts carry a MaxWhite of 1, which would replace the 7 if fields were stored
    // before the root name was checked and the whole text parsed.
    for (const char* text : {"<StandardModeResults><MaxWhite>1</MaxWhite></StandardModeResults>",
                             "<StandardModeResult><MaxWhite>1</MaxWhite>", "<>"}) {
        StandardModeResult record;
        record.maxWhite = 7u;
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_TRUE(record.maxWhite.isSet);
        EXPECT_EQ(record.maxWhite.value, 7u);
    }
}

}  // namespace
}  // namespace hg
