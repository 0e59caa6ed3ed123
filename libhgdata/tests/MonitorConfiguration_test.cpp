/*
 * Checks the configuration record, which holds plain members of its own and two nested records,
 * the colour mode list and the self calibration schedule. Both nested records are written whether
 * or not they are set, so their set flags only tell what the last read found. A read that lacks an
 * element clears its flag but keeps the old value, and for a nested record that old content goes
 * out again on the next write. The HDR flag comes from outside the XML and is passed down to the
 * colour modes when writing.
 */
#include <hg/MonitorConfiguration.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

// The part of the text that is there even for a new record; neither nested record has anything
// inside it yet.
const std::string kEmptyNested = R"(<ColorModeSettings Version="2" MinorVersion="0"/>)"
                                 R"(<SelfCalibrationSchedule Version="1" MinorVersion="0"/>)";

// A configuration with one standard mode, whose parameter setting shows the HDR flag.
MonitorConfiguration withStandardMode() {
    // A standard mode is enough to make the flag visible, since it writes its parameter setting
    // even when nothing in it was set.
    MonitorConfiguration record;
    ColorModeSettingsObject mode;
    mode.type = "Standard";
    mode.index = 0;
    ColorModeSettings settings;
    settings.items = std::vector<ColorModeSettingsObject>{mode};
    record.colorModeSettings = settings;
    return record;
}

TEST(MonitorConfiguration, NewRecordWritesOnlyTheNestedRecords) {
    MonitorConfiguration record;
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<MonitorConfiguration Version="2" MinorVersion="0">)" + kEmptyNested +
                  "</MonitorConfiguration>");
}

// The members are assigned out of order and written in a fixed one. The schedule is filled through
// its value and never marked as set, yet it is written; after the read it is set because its
// element was there.
TEST(MonitorConfiguration, WritesMembersInOrderAndReadsThemBack) {
    MonitorConfiguration record;
    record.keyLock = 3;
    record.standardModeCalibration = 1;
    record.serial = "12345678";
    record.model = "CG319X";
    record.name = "Left & right";
    record.selfCalibrationSchedule.value.type = 3;
    record.selfCalibrationSchedule.value.intervalHour = 200;
    const std::string text = record.toXMLString(false, false);
    EXPECT_EQ(text, R"(<MonitorConfiguration Version="2" MinorVersion="0">)"
                    "<Name>Left &amp; right</Name><Model>CG319X</Model><Serial>12345678</Serial>"
                    R"(<ColorModeSettings Version="2" MinorVersion="0"/>)"
                    R"(<SelfCalibrationSchedule Version="1" MinorVersion="0">)"
                    R"(<Type Type="3"><IntervalHour>200</IntervalHour></Type>)"
                    "</SelfCalibrationSchedule>"
                    "<StandardModeCalibration>1</StandardModeCalibration><KeyLock>3</KeyLock>"
                    "</MonitorConfiguration>");
    EXPECT_TRUE(testing::xmllintAccepts(text));

    MonitorConfiguration read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_EQ(read.name.value, "Left & right");
    EXPECT_TRUE(read.colorModeSettings.isSet);
    EXPECT_TRUE(read.selfCalibrationSchedule.isSet);
    EXPECT_EQ(read.selfCalibrationSchedule.value.intervalHour.value, 200u);
    EXPECT_EQ(read.keyLock.value, 3u);
    EXPECT_EQ(read.toXMLString(false, false), text);
}

TEST(MonitorConfiguration, ReadsNumbersByTheCommonRules) {
    struct Case {
        const char* keyLock;
        bool isSet;
        uint32_t value;
    };
    const Case cases[] = {
        {"<KeyLock>3</KeyLock>", true, 3},
        {"<KeyLock></KeyLock>", false, 9},
        {"", false, 9},
        // Not a whole number of the type: read as absent.
        {"<KeyLock>-1</KeyLock>", false, 9},
        {"<KeyLock>99999999999</KeyLock>", false, 9},
        {"<KeyLock>lock</KeyLock>", false, 9},
        {"<KeyLock>1x</KeyLock>", false, 9},
    };
    for (const Case& c : cases) {
        MonitorConfiguration record;
        // The 9 is there to be recognised later: if the number can't be used, the flag goes down
        // and the 9 stays. 99999999999 fails because it does not fit into 32 bits, and 1x fails
        // because the whole text has to be a number.
        record.keyLock = 9;
        ASSERT_TRUE(record.parseXMLString(std::string("<MonitorConfiguration>") + c.keyLock +
                                          "</MonitorConfiguration>"));
        EXPECT_EQ(record.keyLock.isSet, c.isSet) << c.keyLock;
        EXPECT_EQ(record.keyLock.value, c.value) << c.keyLock;
    }
}

TEST(MonitorConfiguration, MissingNestedRecordsKeepTheirContent) {
    MonitorConfiguration record = withStandardMode();
    record.selfCalibrationSchedule.value.type = 32;
    // The lower-case element does not match and counts as missing, just like the schedule that is
    // not mentioned at all. The mode and the type 32 set before the read must both outlive it.
    ASSERT_TRUE(
        record.parseXMLString("<MonitorConfiguration><Name>n</Name>"
                              "<colormodesettings/></MonitorConfiguration>"));
    EXPECT_FALSE(record.colorModeSettings.isSet);
    EXPECT_EQ(record.colorModeSettings.value.items.value.size(), 1u);
    EXPECT_FALSE(record.selfCalibrationSchedule.isSet);
    EXPECT_EQ(record.selfCalibrationSchedule.value.type.value, 32u);
    // Both are still written, from what they hold.
    const std::string text = record.toXMLString(false, false);
    EXPECT_NE(text.find(R"(<ColorMode Type="Standard">)"), std::string::npos);
    EXPECT_NE(text.find(R"(<Type Type="32"/>)"), std::string::npos);
}

// The list gets the opposite of the configuration's flag in both rounds, so the text can match the
// expectation only if the configuration's flag replaces it during the write.
TEST(MonitorConfiguration, HandsItsHdrFlagToTheColourModes) {
    for (bool hdr : {false, true}) {
        MonitorConfiguration record = withStandardMode();
        // A stale flag on the nested record must not decide.
        record.colorModeSettings.value.hdrSupported = !hdr;
        record.hdrSupported = hdr;
        const std::string text = record.toXMLString(false, false);
        EXPECT_EQ(text.find("<HLGSystemGamma>") != std::string::npos, hdr) << text;

        // Reading never changes the flag, so a record read from XML writes the same.
        MonitorConfiguration read;
        // The flag has to be supplied by the caller before the second write, because the text does
        // not hold it.
        read.hdrSupported = hdr;
        ASSERT_TRUE(read.parseXMLString(text));
        EXPECT_EQ(read.hdrSupported, hdr);
        EXPECT_EQ(read.toXMLString(false, false), text);
    }
}

TEST(MonitorConfiguration, RefusesAnotherRootWithoutChange) {
    MonitorConfiguration record;
    record.name = "kept";
    EXPECT_FALSE(record.parseXMLString("<MonitorInfo><Name>x</Name></MonitorInfo>"));
    // The Name element is complete before the document breaks off, but it is not taken over:
    // nothing is stored unless the whole text can be parsed.
    EXPECT_FALSE(record.parseXMLString("<MonitorConfiguration><Name>x</Name>"));
    EXPECT_EQ(record.name.value, "kept");
    EXPECT_TRUE(record.name.isSet);
}

}  // namespace
}  // namespace hg
