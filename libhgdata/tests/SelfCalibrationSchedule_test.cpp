/*
 * Pins how a SelfCalibrationSchedule writes and reads its XML, where the number in type picks the
 * fields that may be written. Writing a field needs both: the type must call for it and its own
 * flag must be set. Reading ignores that choice and takes what stands inside the Type element,
 * clearing the flags of fields not found but leaving their values. A record that is read and
 * written again can therefore lose fields when its type is absent.
 */
#include <hg/SelfCalibrationSchedule.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

const std::string kRootStart = R"(<SelfCalibrationSchedule Version="1" MinorVersion="0">)";

// Every field set to a distinct value, so the text shows which fields a type writes.
SelfCalibrationSchedule everyField(uint32_t type) {
    // The numbers are markers, not a plausible date, and the writer puts them out unchanged. The
    // type may equal one of them, as type 3 does with intervalHour.
    SelfCalibrationSchedule s;
    s.type = type;
    s.intervalMonth = 1;
    s.intervalWeek = 2;
    s.intervalHour = 3;
    s.thWeek = 4;
    s.weekday = 5;
    s.hour = 6;
    s.minute = 7;
    s.year = 2024;
    s.month = 9;
    s.day = 10;
    s.monthOfQuarter = 11;
    s.monthOfBiannual = 12;
    s.timing = "PowerSave";
    return s;
}

TEST(SelfCalibrationSchedule, WritesExactlyTheFieldsOfItsType) {
    struct Case {
        uint32_t type;
        std::string fields;
    };
    // Types 3 and 31 write the same single field; 50 is type 1 without IntervalMonth. For 0, 4 and
    // 4294967295 no field is chosen, but the text expected below still has the Type element and
    // its Timing.
    const Case cases[] = {
        {1,
         "<IntervalMonth>1</IntervalMonth><ThWeek>4</ThWeek><Weekday>5</Weekday>"
         "<Hour>6</Hour><Minute>7</Minute>"},
        {2, "<IntervalWeek>2</IntervalWeek><Weekday>5</Weekday><Hour>6</Hour><Minute>7</Minute>"},
        {3, "<IntervalHour>3</IntervalHour>"},
        {17, "<Year>2024</Year><Month>9</Month><Day>10</Day><Hour>6</Hour><Minute>7</Minute>"},
        {31, "<IntervalHour>3</IntervalHour>"},
        {32, "<Hour>6</Hour><Minute>7</Minute>"},
        {33, "<Weekday>5</Weekday><Hour>6</Hour><Minute>7</Minute>"},
        {50, "<ThWeek>4</ThWeek><Weekday>5</Weekday><Hour>6</Hour><Minute>7</Minute>"},
        {51,
         "<MonthOfQuarter>11</MonthOfQuarter><ThWeek>4</ThWeek><Weekday>5</Weekday>"
         "<Hour>6</Hour><Minute>7</Minute>"},
        {52,
         "<MonthOfBiannual>12</MonthOfBiannual><ThWeek>4</ThWeek><Weekday>5</Weekday>"
         "<Hour>6</Hour><Minute>7</Minute>"},
        {53,
         "<Month>9</Month><ThWeek>4</ThWeek><Weekday>5</Weekday><Hour>6</Hour>"
         "<Minute>7</Minute>"},
        {0, ""},
        {4, ""},
        {4294967295u, ""},
    };
    for (const Case& c : cases) {
        SelfCalibrationSchedule record = everyField(c.type);
        std::string text = record.toXMLString(false, false);
        // For type 32 the middle is Hour 6 and Minute 7, then comes Timing, which follows the
        // chosen fields whatever the type.
        EXPECT_EQ(text, kRootStart + R"(<Type Type=")" + std::to_string(c.type) + R"(">)" +
                            c.fields +
                            "<Timing>PowerSave</Timing></Type></SelfCalibrationSchedule>")
            << c.type;
        EXPECT_TRUE(testing::xmllintAccepts(text));

        // What was written reads back to a record that writes the same text.
        SelfCalibrationSchedule read;
        // The fresh record receives only the fields of one type, so the comparison is between
        // texts, not between whole records.
        ASSERT_TRUE(read.parseXMLString(text));
        EXPECT_EQ(read.type.value, c.type);
        EXPECT_EQ(read.toXMLString(false, false), text) << c.type;
    }
}

TEST(SelfCalibrationSchedule, WithoutTypeWritesOnlyTheRoot) {
    SelfCalibrationSchedule record = everyField(32);
    // The other flags stay set, yet only the root is written: without a type the Type element
    // goes, and Timing, which lives inside it, goes too.
    record.type.unset();
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<SelfCalibrationSchedule Version="1" MinorVersion="0"/>)");
    record.timing.unset();
    // Type 32 calls for Hour and Minute; with the hour's flag cleared only Minute 7 is left.
    record.hour.unset();
    record.type = 32;
    EXPECT_EQ(
        record.toXMLString(false, false),
        kRootStart + R"(<Type Type="32"><Minute>7</Minute></Type></SelfCalibrationSchedule>)");
}

TEST(SelfCalibrationSchedule, ReadsEveryFieldInsideTypeWhateverTheType) {
    SelfCalibrationSchedule record;
    // This Type element has no Type attribute, so its children are read while the type itself
    // stays unset.
    ASSERT_TRUE(
        record.parseXMLString("<SelfCalibrationSchedule><Type><Weekday>2</Weekday><Year>-1</Year>"
                              "<Timing>Immediate</Timing></Type><IntervalHour>5</IntervalHour>"
                              "</SelfCalibrationSchedule>"));
    EXPECT_FALSE(record.type.isSet);
    EXPECT_TRUE(record.weekday.isSet);
    EXPECT_EQ(record.weekday.value, 2u);
    EXPECT_FALSE(record.year.isSet);  // -1 is no unsigned number: read as absent
    EXPECT_EQ(record.timing.value, "Immediate");
    EXPECT_FALSE(record.intervalHour.isSet);  // not inside Type
    // Fields read without a type are dropped when the record is written back.
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<SelfCalibrationSchedule Version="1" MinorVersion="0"/>)");
}

TEST(SelfCalibrationSchedule, ReadingAnotherDocumentClearsFlagsButKeepsValues) {
    SelfCalibrationSchedule record = everyField(17);
    ASSERT_TRUE(record.parseXMLString(R"(<SelfCalibrationSchedule><Type Type="3">)"
                                      "<IntervalHour></IntervalHour></Type>"
                                      "</SelfCalibrationSchedule>"));
    EXPECT_TRUE(record.type.isSet);
    EXPECT_EQ(record.type.value, 3u);
    EXPECT_FALSE(record.intervalHour.isSet);  // empty text
    // This 3 is left from everyField; it does not come from the document's Type, which happens to
    // be 3 as well.
    EXPECT_EQ(record.intervalHour.value, 3u);
    EXPECT_FALSE(record.year.isSet);
    EXPECT_EQ(record.year.value, 2024u);
    EXPECT_FALSE(record.timing.isSet);
    // Type 3 would write IntervalHour, but that flag is clear, so the Type element ends up empty.
    EXPECT_EQ(record.toXMLString(false, false),
              kRootStart + R"(<Type Type="3"/></SelfCalibrationSchedule>)");
    // A foreign root changes nothing.
    EXPECT_FALSE(record.parseXMLString(R"(<Schedule><Type Type="1"/></Schedule>)"));
    EXPECT_EQ(record.type.value, 3u);
}

}  // namespace
}  // namespace hg
