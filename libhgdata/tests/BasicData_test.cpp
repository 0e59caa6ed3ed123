/*
 * Pins the XML form of BasicData from both sides: one helper fills a record, one constant holds
 * the exact text it must give, and the tests write, parse and compare between the two. White
 * points are kept as lists of integers scaled by a million, and the accessors ending in _x convert
 * them from and to a colour. Reading is lenient about single members, which keep their former
 * value when nothing usable is found, but strict about the root, where a refusal changes nothing.
 * The executor type follows a rule of its own for its flag.
 */
#include <hg/BasicData.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

// A change here needs the matching change in kFullText, because the two are compared directly.
// Several values test an edge: texts with characters that need escaping, the largest 32-bit
// number, and a priority of 0, which must still be written because the flag decides and not the
// value.
BasicData fullRecord() {
    BasicData r;
    r.usageHours = 1200u;
    r.usageMinutes = 34u;
    r.colorSensorId = 7u;
    r.colorSensorName = "Built-in";
    r.colorSensorSerial = "S<1>";
    r.colorSensorCorrection = 2u;
    r.referenceColorSensorId = 9u;
    r.referenceColorSensorName = "Reference & Co";
    r.referenceColorSensorSerial = "R9";
    r.colorSensorCorrelationId = 3u;
    r.colorSensorCorrelationDate = "2024-05-06 07:08:00";
    r.colorSensorCorrelationMatrixId = 4u;
    r.useColorSensorCorrelationMatrix = "true";
    r.correlationTargetWhite = std::vector<uint32_t>{950470, 1000000, 1088830};
    r.justCalibratedWhite = std::vector<uint32_t>{1, 2, 3};
    r.exCorrectionId = 5u;
    r.exCorrectionName = "None";
    r.backLightLightingTime = 4294967295u;
    r.software = "fleetlink 1.0";
    r.executedDate = "2024-05-06 07:09:10";
    r.jrvPriority = 0u;
    r.executorType = "Agent";
    return r;
}

// The elements stand in the order in which the record writes them, and their spelling counts, as
// in the lower-case executedDate. The root carries its version although fullRecord never sets one,
// so that attribute does not wait for its flag.
const char* const kFullText =
    R"(<BasicData Version="3" MinorVersion="0">)"
    "<UsageHours>1200</UsageHours><UsageMinutes>34</UsageMinutes>"
    "<ColorSensorID>7</ColorSensorID><ColorSensorName>Built-in</ColorSensorName>"
    "<ColorSensorSerial>S&lt;1&gt;</ColorSensorSerial>"
    "<ColorSensorCorrection>2</ColorSensorCorrection>"
    "<ReferenceColorSensorID>9</ReferenceColorSensorID>"
    "<ReferenceColorSensorName>Reference &amp; Co</ReferenceColorSensorName>"
    "<ReferenceColorSensorSerial>R9</ReferenceColorSensorSerial>"
    "<ColorSensorCorrelationID>3</ColorSensorCorrelationID>"
    "<ColorSensorCorrelationDate>2024-05-06 07:08:00</ColorSensorCorrelationDate>"
    "<ColorSensorCorrelationMatrixID>4</ColorSensorCorrelationMatrixID>"
    "<UseColorSensorCorrelationMatrix>true</UseColorSensorCorrelationMatrix>"
    "<CorrelationTargetWhite>950470|1000000|1088830</CorrelationTargetWhite>"
    "<JustCalibratedWhite>1|2|3</JustCalibratedWhite>"
    "<ExCorrectionID>5</ExCorrectionID><ExCorrectionName>None</ExCorrectionName>"
    "<BackLightLightingTime>4294967295</BackLightLightingTime>"
    "<Software>fleetlink 1.0</Software><executedDate>2024-05-06 07:09:10</executedDate>"
    "<JRVPriority>0</JRVPriority><Executor><Type>Agent</Type></Executor></BasicData>";

TEST(BasicData, NewRecordWritesOnlyItsRoot) {
    EXPECT_EQ(BasicData().toXMLString(false, false),
              R"(<BasicData Version="3" MinorVersion="0"/>)");
}

TEST(BasicData, WritesEveryMemberInOrderAndReadsItBack) {
    BasicData record = fullRecord();
    EXPECT_EQ(record.toXMLString(false, false), kFullText);

    std::string pretty = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(pretty));
    BasicData read;
    ASSERT_TRUE(read.parseXMLString(pretty));
    // Comparing the rewritten text covers the members at once, flags included, since a member that
    // came back unset would be missing from it.
    EXPECT_EQ(read.toXMLString(true, true), pretty);
    EXPECT_EQ(read.colorSensorSerial.value, "S<1>");
    // The largest uint32_t: passing through a signed 32-bit type on the way would cap it at
    // 2147483647 or turn it negative.
    EXPECT_EQ(read.backLightLightingTime.value, 4294967295u);
    EXPECT_TRUE(read.executorType.isSet);
    EXPECT_EQ(read.executorType.value, "Agent");
}

TEST(BasicData, WhitePointAccessorsScaleXYZOnly) {
    struct Case {
        double x, y, z;
        std::vector<uint32_t> stored;
    };
    // The expected figures agree with scaled::toUnsigned at a scale of 1000000: 0.0000006 gives
    // 0.6 + 0.5 = 1.1 and stores 1, while 0.0000004 gives 0.4 + 0.5 = 0.9 and stores 0.
    const Case cases[] = {
        {0.000001, 0.000002, 0.000003, {1, 2, 3}},
        {1.0, 0.0000006, 0.0000004, {1000000, 1, 0}},    // rounded
        {0.95047, -0.5, 1.08883, {950470, 0, 1088830}},  // a negative component stores 0
    };
    for (const Case& c : cases) {
        colour in{};
        in.X = c.x;
        in.Y = c.y;
        in.Z = c.z;
        in.x = 0.3;  // not part of a white point
        BasicData record;
        record.justCalibratedWhite_x(in);
        record.correlationTargetWhite_x(in);
        EXPECT_TRUE(record.justCalibratedWhite.isSet);
        EXPECT_TRUE(record.correlationTargetWhite.isSet);
        EXPECT_EQ(record.justCalibratedWhite.value, c.stored) << c.x;
        EXPECT_EQ(record.correlationTargetWhite.value, c.stored) << c.x;

        colour out = record.justCalibratedWhite_x();
        // Compared with the stored integer and not with the input, because rounding is not undone:
        // 0.0000006 was stored as 1 and comes back as 0.000001.
        EXPECT_DOUBLE_EQ(out.X, c.stored[0] / 1e6);
        EXPECT_DOUBLE_EQ(out.Y, c.stored[1] / 1e6);
        EXPECT_DOUBLE_EQ(out.Z, c.stored[2] / 1e6);
        EXPECT_EQ(out.x, 0.0);
    }
    BasicData record;
    // An all-zero colour is still a value that was set, so the element is written with three zeros
    // and not left out.
    record.justCalibratedWhite_x(colour{});
    EXPECT_NE(record.toXMLString(false, false).find("<JustCalibratedWhite>0|0|0<"),
              std::string::npos);
}

TEST(BasicData, WhitePointOfAnotherCountIsKeptButNeverWritten) {
    BasicData record;
    ASSERT_TRUE(
        record.parseXMLString("<BasicData><CorrelationTargetWhite>1|2</CorrelationTargetWhite>"
                              "<JustCalibratedWhite>1|2|3|4</JustCalibratedWhite></BasicData>"));
    // The flag only says that a list was read, not that it makes a white point: with two values
    // the getter falls back to zeros, so a caller cannot tell this from a real zero colour by the
    // result alone.
    EXPECT_TRUE(record.correlationTargetWhite.isSet);
    EXPECT_EQ(record.correlationTargetWhite.value, (std::vector<uint32_t>{1, 2}));
    colour zero = record.correlationTargetWhite_x();
    EXPECT_EQ(zero.X, 0.0);
    EXPECT_EQ(zero.Y, 0.0);
    EXPECT_EQ(zero.Z, 0.0);
    // Four values are enough for the getter, which takes the first three.
    EXPECT_DOUBLE_EQ(record.justCalibratedWhite_x().Z, 0.000003);
    // The writer wants exactly three values, so the lists of two and four are both dropped, and
    // reading a document and writing it again loses them.
    EXPECT_EQ(record.toXMLString(false, false), R"(<BasicData Version="3" MinorVersion="0"/>)");
}

TEST(BasicData, ExecutorCountsAsGivenWhenItsTypeIsNotEmpty) {
    struct Case {
        const char* children;
        bool isSet;
        const char* type;
    };
    // After the read the flag tells whether the held text is non-empty, not whether an element was
    // found. The record starts with "Agent", so rows that bring no usable Type still end as set.
    const Case cases[] = {
        {"<Executor><Type>Server</Type></Executor>", true, "Server"},
        {"<Executor/>", true, "Agent"},          // the previous text stays, and is not empty
        {"", true, "Agent"},                     // likewise without the Executor element
        {"<Type>Server</Type>", true, "Agent"},  // Type outside Executor is not looked at
        {"<Executor><Type/></Executor>", true, "Agent"},
    };
    for (const Case& c : cases) {
        BasicData record;
        record.executorType = "Agent";
        ASSERT_TRUE(
            record.parseXMLString(std::string("<BasicData>") + c.children + "</BasicData>"));
        EXPECT_EQ(record.executorType.isSet, c.isSet) << c.children;
        EXPECT_EQ(record.executorType.value, c.type) << c.children;
    }
    BasicData record;
    // Starting from an empty text shows the other side of the rule: nothing is found and nothing
    // is held, so the flag that this assignment raised is cleared by the read.
    record.executorType = std::string();
    ASSERT_TRUE(record.parseXMLString("<BasicData><Executor/></BasicData>"));
    EXPECT_FALSE(record.executorType.isSet);
}

TEST(BasicData, MissingEmptyOrMalformedMembersNeverFailTheRead) {
    struct Case {
        const char* children;
        bool isSet;
        uint32_t hours;
    };
    // The record starts at 11 with the flag set, so 11 with a clear flag means that the reader
    // dropped the flag and kept the number. This is stricter than lexical_cast, which would give
    // 4294967295 for both -1 and 99999999999999, and 12 for 12abc. White space around the digits,
    // line breaks included, is accepted.
    const Case cases[] = {
        {"", false, 11},
        {"<UsageHours/>", false, 11},
        // A text that is not one whole number of the type reads as no value.
        {"<UsageHours>-1</UsageHours>", false, 11},
        {"<UsageHours>99999999999999</UsageHours>", false, 11},
        {"<UsageHours>12abc</UsageHours>", false, 11},
        {"<UsageHours>abc</UsageHours>", false, 11},
        {"<UsageHours>\n    12\n  </UsageHours>", true, 12},
    };
    for (const Case& c : cases) {
        BasicData record;
        record.usageHours = 11u;
        // The read as a whole succeeds even when the number is refused, so its result says nothing
        // about single members.
        ASSERT_TRUE(
            record.parseXMLString(std::string("<BasicData>") + c.children + "</BasicData>"));
        EXPECT_EQ(record.usageHours.isSet, c.isSet) << c.children;
        EXPECT_EQ(record.usageHours.value, c.hours) << c.children;
    }
}

TEST(BasicData, RefusesForeignOrMalformedDocumentsWithoutChange) {
    // The first two texts bring a version of 9 and one usage hour, so data applied before the root
    // was refused would show in the checks below.
    for (const char* text : {"<basicdata Version=\"9\"><UsageHours>1</UsageHours></basicdata>",
                             "<BasicData Version=\"9\"><UsageHours>1</UsageHours>", ""}) {
        BasicData record = fullRecord();
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_EQ(record.toXMLString(false, false), kFullText) << text;
        // Checked apart from the text, since a record writes its version even with this flag clear
        // and the comparison above could not tell the difference.
        EXPECT_FALSE(record.version.isSet);
    }
}

}  // namespace
}  // namespace hg
