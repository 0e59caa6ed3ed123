/*
 * Pins the reading and writing of a list of ColorMode entries, each made of plain fields and
 * nested records such as BasicData and MonitorParameter. One helper builds a filled entry and one
 * constant holds its exact text, which the write, refusal and copy tests share. An entry's type
 * and profile data are written even when unset, so an empty entry comes back from a round trip
 * with those two flags raised. A successful read replaces the whole list, while a refused one
 * leaves it alone.
 */
#include <hg/CalibrationModeResult.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

// What profile data with nothing set still writes: five measured colours and three target curves,
// all as empty elements. It is the expected content of an entry that was never filled.
const std::string kProfileData =
    R"(<ProfileData Version="2" MinorVersion="0">)"
    R"(<MeasuredXYZ Color="Red"/><MeasuredXYZ Color="Green"/><MeasuredXYZ Color="Blue"/>)"
    R"(<MeasuredXYZ Color="White"/><MeasuredXYZ Color="Black"/>)"
    "<RedTargetCurve/><GreenTargetCurve/><BlueTargetCurve/></ProfileData>";

// Nested records are filled through value, which does not touch the flag, so isSet is raised by
// hand after each of them. Fields assigned as a whole, such as index, raise it by themselves.
CalibrationModeResultObject fullEntry() {
    CalibrationModeResultObject o;
    o.type = "Calibration";
    o.index = 3u;
    o.name = "CAL1";
    o.calibratedTime = "2024-05-06 07:08:00";
    o.basicData.value.usageHours = 10u;
    o.basicData.isSet = true;
    MeasurementDataObject m;
    m.RGB = {255, 0, 0};
    // The flag of the inner items stays clear here, yet the expected text holds the measurement:
    // the list is written for what it contains, not for its flag.
    o.measurementData.value.items.value = {m};
    o.measurementData.isSet = true;
    o.hasValidMeasuredBlackValue = true;
    // The accessor takes a real value and the record stores it times a million, which is why 1.0
    // appears as 1000000 in the expected text.
    o.monitorParameter.value.redGain_x(1.0);
    o.monitorParameter.isSet = true;
    o.profileData.value.description = "P";
    o.profileData.isSet = true;
    o.emulationLUT = CalibrationModeResultObject::emulation_lut_t{1, 2, "sRGB"};
    return o;
}

// The type is an attribute and the other members are child elements in a fixed order. The profile
// part repeats the empty elements of kProfileData after its description, so a change to what
// profile data writes has to be made in both constants.
const std::string kFullEntryText =
    R"(<ColorMode Type="Calibration"><Index>3</Index><Name>CAL1</Name>)"
    "<CalibratedTime>2024-05-06 07:08:00</CalibratedTime>"
    R"(<BasicData Version="3" MinorVersion="0"><UsageHours>10</UsageHours></BasicData>)"
    R"(<MeasurementData Version="2" MinorVersion="0"><Measurements><RGB>255|0|0</RGB>)"
    "</Measurements></MeasurementData>"
    "<HasValidMeasuredBlackValue>true</HasValidMeasuredBlackValue>"
    R"(<MonitorParameter Version="4" MinorVersion="0"><RedGain>1000000</RedGain>)"
    "</MonitorParameter>"
    R"(<ProfileData Version="2" MinorVersion="0"><Description>P</Description>)"
    R"(<MeasuredXYZ Color="Red"/><MeasuredXYZ Color="Green"/><MeasuredXYZ Color="Blue"/>)"
    R"(<MeasuredXYZ Color="White"/><MeasuredXYZ Color="Black"/>)"
    "<RedTargetCurve/><GreenTargetCurve/><BlueTargetCurve/></ProfileData>"
    "<EmulationLUT><Availability>1</Availability><Index>2</Index><Name>sRGB</Name>"
    "</EmulationLUT></ColorMode>";

const std::string kRoot = R"(<CalibrationModeResult Version="2" MinorVersion="0">)";

TEST(CalibrationModeResult, WritesEntriesInOrderWithTypeAndProfileDataAlways) {
    CalibrationModeResult record;
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<CalibrationModeResult Version="2" MinorVersion="0"/>)");

    // Assigned through value, so the flag of items stays clear, and the entries are written all
    // the same.
    record.items.value = {fullEntry(), CalibrationModeResultObject()};
    std::string text = record.toXMLString(false, false);
    EXPECT_EQ(text, kRoot + kFullEntryText + R"(<ColorMode Type="">)" + kProfileData +
                        "</ColorMode></CalibrationModeResult>");

    std::string pretty = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(pretty));
    CalibrationModeResult read;
    ASSERT_TRUE(read.parseXMLString(pretty));
    EXPECT_TRUE(read.items.isSet);
    ASSERT_EQ(read.items.value.size(), 2u);
    // The rewritten text matches although two flags of the second entry have changed, because its
    // type and profile data are written whether set or not.
    EXPECT_EQ(read.toXMLString(true, true), pretty);

    const CalibrationModeResultObject& full = read.items.value[0];
    EXPECT_EQ(full.type.value, "Calibration");
    EXPECT_DOUBLE_EQ(full.monitorParameter.value.redGain_x(), 1.0);
    EXPECT_TRUE(full.emulationLUT.isSet);
    EXPECT_EQ(full.emulationLUT.value.name, "sRGB");

    // The empty entry comes back with its type and profile data set and nothing else.
    const CalibrationModeResultObject& empty = read.items.value[1];
    // Raised by the empty attribute that the writer put there: an attribute that is present counts
    // as read even with an empty text.
    EXPECT_TRUE(empty.type.isSet);
    EXPECT_EQ(empty.type.value, "");
    EXPECT_TRUE(empty.profileData.isSet);
    EXPECT_FALSE(empty.index.isSet);
    EXPECT_FALSE(empty.name.isSet);
    EXPECT_FALSE(empty.calibratedTime.isSet);
    EXPECT_FALSE(empty.basicData.isSet);
    EXPECT_FALSE(empty.measurementData.isSet);
    EXPECT_FALSE(empty.hasValidMeasuredBlackValue.isSet);
    EXPECT_FALSE(empty.monitorParameter.isSet);
    EXPECT_FALSE(empty.emulationLUT.isSet);
}

TEST(CalibrationModeResult, ReadsEveryColorModeChildAsAnEntry) {
    CalibrationModeResult record;
    // Of the five elements that look like entries three count: the one inside Other is not a
    // direct child of the root, and colorMode differs in case.
    ASSERT_TRUE(record.parseXMLString(
        "<CalibrationModeResult>"
        R"(<ColorMode Type="Standard"><Index>1</Index></ColorMode>)"
        "<Other><ColorMode/></Other>"
        "<ColorMode/>"
        "<ColorMode><Index>x</Index><HasValidMeasuredBlackValue>True</HasValidMeasuredBlackValue>"
        "<MonitorParameter/><MeasurementDataSecondary/><basicData/><EmulationLUT/></ColorMode>"
        "<colorMode><Index>9</Index></colorMode>"
        "</CalibrationModeResult>"));
    ASSERT_EQ(record.items.value.size(), 3u);
    EXPECT_EQ(record.items.value[0].type.value, "Standard");
    EXPECT_EQ(record.items.value[0].index.value, 1u);

    const CalibrationModeResultObject& bare = record.items.value[1];
    // No attribute at all leaves the type unset, unlike the empty attribute of a written entry.
    // Likewise, profile data that is always written is not taken for granted when reading.
    EXPECT_FALSE(bare.type.isSet);
    EXPECT_FALSE(bare.index.isSet);
    EXPECT_FALSE(bare.profileData.isSet);
    EXPECT_FALSE(bare.emulationLUT.isSet);

    const CalibrationModeResultObject& odd = record.items.value[2];
    EXPECT_FALSE(odd.index.isSet);  // "x" is no index
    EXPECT_EQ(odd.index.value, 0u);
    // The element exists, so the flag is raised, but "True" with a capital letter is not the
    // "true" that the writer gives and reads as false. A caller that looks only at the flag would
    // miss this.
    EXPECT_TRUE(odd.hasValidMeasuredBlackValue.isSet);
    EXPECT_FALSE(odd.hasValidMeasuredBlackValue.value);
    EXPECT_TRUE(odd.monitorParameter.isSet);  // present, its own members all unset
    EXPECT_FALSE(odd.monitorParameter.value.brightness.isSet);
    EXPECT_FALSE(odd.measurementData.isSet);  // a child of another name is not it
    EXPECT_FALSE(odd.basicData.isSet);
    // The group has one flag for its three fields: the empty element raises it and leaves the
    // numbers at 0 and the name empty.
    EXPECT_TRUE(odd.emulationLUT.isSet);
    EXPECT_EQ(odd.emulationLUT.value.availability, 0u);
    EXPECT_EQ(odd.emulationLUT.value.index, 0u);
    EXPECT_EQ(odd.emulationLUT.value.name, "");

    // Written back, the empty emulation LUT gives its two numbers and no name.
    CalibrationModeResult only;
    only.items.value = {odd};
    EXPECT_NE(only.toXMLString(false, false)
                  .find("<EmulationLUT><Availability>0</Availability><Index>0</Index>"
                        "</EmulationLUT></ColorMode>"),
              std::string::npos);

    // A read replaces the whole list, also with nothing.
    ASSERT_TRUE(record.parseXMLString("<CalibrationModeResult/>"));
    // Set and empty together mean that a document was read and had no entries, so a caller looking
    // for entries has to check the size as well as the flag.
    EXPECT_TRUE(record.items.isSet);
    EXPECT_TRUE(record.items.value.empty());
}

TEST(CalibrationModeResult, RefusesForeignOrMalformedDocumentsWithoutChange) {
    // The first two texts are well formed but have another root name, the second by the case of
    // one letter. The others are not well formed: an entry left open, a root left open, and no
    // text.
    for (const char* text : {"<CalibrationModeResults><ColorMode/></CalibrationModeResults>",
                             "<calibrationModeResult><ColorMode/></calibrationModeResult>",
                             "<CalibrationModeResult><ColorMode></CalibrationModeResult>",
                             "<CalibrationModeResult><ColorMode/>", ""}) {
        CalibrationModeResult record;
        // Assigned as a whole, so that the flag is raised and the check after the refusal can show
        // that it survived.
        record.items = std::vector<CalibrationModeResultObject>{fullEntry()};
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_TRUE(record.items.isSet);
        ASSERT_EQ(record.items.value.size(), 1u);
        EXPECT_EQ(record.toXMLString(false, false),
                  kRoot + kFullEntryText + "</CalibrationModeResult>");
    }
}

TEST(CalibrationModeResultObject, CopiesEveryMemberWithItsFlag) {
    CalibrationModeResultObject copy = fullEntry();
    CalibrationModeResultObject assigned;
    // The target starts with nothing set, so each flag that shows in its text has to come from the
    // assignment. The list built in the loop then copies the entry once more, through the copy
    // constructor.
    assigned = copy;
    for (const CalibrationModeResultObject* o : {&copy, &assigned}) {
        CalibrationModeResult record;
        record.items.value = {*o};
        // A member or flag lost in copying would leave its element missing from the text or empty,
        // so this one comparison stands for a check of each member.
        EXPECT_EQ(record.toXMLString(false, false),
                  kRoot + kFullEntryText + "</CalibrationModeResult>");
    }
}

}  // namespace
}  // namespace hg
