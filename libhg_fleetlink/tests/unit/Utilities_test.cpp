/*
 * Exercises the agent's helpers for date texts and for folders. Date tests turn UTC times into
 * text and back, and into the records kept to the minute, and check that a text refused leaves the
 * caller's value alone. Folder tests work on real files in temporary folders. The last one
 * redirects the system paths through the environment and adds the parent folders step by step, so
 * its checks depend on their order.
 */
#include <gtest/gtest.h>

#include <Poco/DateTime.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "app/Utilities.h"

using namespace hg::fleetlink;
using fleetlink_test::Mode;
using fleetlink_test::SystemRoot;
using fleetlink_test::TempFolder;

namespace {

// The tests run with TZ=JST-9 (UTC+9, no daylight saving).
TEST(DateTimeTexts, FormatAndShiftToLocalTime) {
    // The 999 milliseconds are dropped, not rounded up to second 10.
    EXPECT_EQ(GetDateTimeString(Poco::DateTime(2024, 2, 29, 7, 5, 9, 999)), "2024-02-29 07:05:09");
    // 20:00 plus nine hours is 05:00 on the next day, here also the next month and year.
    EXPECT_EQ(GetLocalDateTimeString(Poco::DateTime(2024, 12, 31, 20, 0, 0)),
              "2025-01-01 05:00:00");
    Poco::DateTime now;
    now += Poco::Timespan(9 * 3600, 0);
    const std::string expected = GetDateTimeString(now);
    const std::string current = GetCurrentLocalTimeString();
    // The first 15 characters, such as "2024-03-07 09:0", end with the tens digit of the minutes,
    // which leaves room for the time passing between the two readings.
    EXPECT_EQ(current.substr(0, 15), expected.substr(0, 15));  // to the ten minutes
}

TEST(DateTimeTexts, ParseOnlyTheSortableForm) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2024-03-07 09:05:33", true},
        {"2024-13-01 00:00:00", false},
        {"2024-02-30 00:00:00", false},
        {"", false},
        {"garbage", false},
        {"2024-03-07T09:05:33", false},
        {"2024-03-07 09:05", false},
        {"2024-03-07 09:05:33 ", false},
        {"2024-03-07 24:00:00", false},
    };
    for (const Case& c : cases) {
        const Poco::DateTime before(2000, 1, 1);
        // Both outputs start from a known date, so a refused text can be shown to have left them
        // untouched.
        Poco::DateTime out = before, local = before;
        EXPECT_EQ(GetDateTimeFromString(c.text, out), c.ok) << c.text;
        EXPECT_EQ(GetLocalDateTimeFromString(c.text, local), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(GetDateTimeString(out), c.text);
            // Holds for the one accepted row: 09:05:33 plus nine hours. Another accepted row would
            // need its own expected local time.
            EXPECT_EQ(GetDateTimeString(local), "2024-03-07 18:05:33");
        } else {
            EXPECT_EQ(out, before) << c.text;
            EXPECT_EQ(local, before) << c.text;
        }
    }
}

TEST(DateTimeTexts, MinuteRecords) {
    const OxCtrlSelfCalibrationClockTime t =
        GetSelfCalClockTimeFromDateTime(Poco::DateTime(2024, 3, 7, 9, 5, 59, 999));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 7);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 5);
    // The 59 seconds are lost in the record, so the text always ends in ":00" and is not rounded
    // up to 09:06.
    EXPECT_EQ(GetSelfCalibrationTimeString(t), "2024-03-07 09:05:00");

    SNX2_Date d{};
    d.year = 2023, d.month = 11, d.day = 30, d.hour = 23, d.minute = 59;
    EXPECT_EQ(ConvertSNX2DateToCorrelationDateString(d), "2023-11-30 23:59:00");

    const SNX2_Date parsed = ConvertCorrelationDateStringToMDDate("2023-11-30 23:59:42");
    EXPECT_EQ(parsed.year, 2023);
    EXPECT_EQ(parsed.month, 11);
    EXPECT_EQ(parsed.day, 30);
    EXPECT_EQ(parsed.hour, 23);
    EXPECT_EQ(parsed.minute, 59);
    // An empty text, a day November does not have and the wrong separators each give a record of
    // zeros.
    for (const char* bad : {"", "2023-11-31 00:00:00", "2023/11/30 23:59:42"}) {
        const SNX2_Date zero = ConvertCorrelationDateStringToMDDate(bad);
        EXPECT_EQ(zero.year + zero.month + zero.day + zero.hour + zero.minute, 0) << bad;
    }
    // The sizes are fixed here so that a field added to a record, or a change of its padding, is
    // noticed.
    EXPECT_EQ(sizeof(SNX2_Date), 8u);
    EXPECT_EQ(sizeof(OxCtrlSelfCalibrationClockTime), 6u);
}

TEST(Folders, DirectoryChecksAndCreation) {
    TempFolder folder;
    const std::string sub = folder / "sub";
    EXPECT_FALSE(CheckExistDirectory(sub));
    EXPECT_TRUE(MakeDirectory(sub));
    EXPECT_TRUE(CheckExistDirectory(sub));
    EXPECT_FALSE(MakeDirectory(sub));             // exists already
    EXPECT_FALSE(MakeDirectory(folder / "a/b"));  // one level only
    fleetlink_test::WriteFile(folder / "file", "x");
    EXPECT_FALSE(CheckExistDirectory(folder / "file"));
    EXPECT_TRUE(SetReadWriteAttributeToFile(folder / "file"));
    EXPECT_EQ(Mode(folder / "file"), 0666u);
    EXPECT_FALSE(SetReadWriteAttributeToFile(folder / "missing"));
}

// The agent's folders are readable by all and writable by the owner only, whatever the
// file-creation mask it was started with.
TEST(Folders, MadeWithMode0755WhateverTheMask) {
    // Mask 0077 would cut a requested 0755 down to 0700, while 0000 would expose a request for
    // more than 0755.
    for (const mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE(mask);
        TempFolder folder;
        // The mask belongs to the whole process. It is put back before ASSERT_TRUE, which returns
        // from the test on failure and would otherwise leave it changed for later tests.
        const mode_t old = ::umask(mask);
        const bool one = MakeDirectory(folder / "one");
        const bool levels = MakeDirectories(folder / "a/b");
        ::umask(old);
        ASSERT_TRUE(one && levels);
        // The level in between, "a", must have the same mode as the last one.
        for (const char* made : {"one", "a", "a/b"})
            EXPECT_EQ(Mode(folder / made), 0755u) << made;
    }
}

TEST(Folders, TheDataFolderLivesUnderVarOpt) {
    SystemRoot root;
    // Without /var under the root, "/var/opt" cannot be made.
    EXPECT_EQ(GetCommonApplicationDataDirectory(), "");
    // The argument tells whether to make the folder as well; with false, further down, only the
    // path comes back.
    EXPECT_EQ(GetDefaultApplicationDataDirectory(true), "");

    std::filesystem::create_directories(root.path() + "/var");
    EXPECT_EQ(GetCommonApplicationDataDirectory(), root.path() + "/var/opt");
    // Without the QORA folder the data folder cannot be made, yet its path is returned.
    EXPECT_EQ(GetDefaultApplicationDataDirectory(true), root.dataFolder());
    EXPECT_FALSE(CheckExistDirectory(root.dataFolder()));
    root.makeQoraFolder();
    EXPECT_EQ(GetDefaultApplicationDataDirectory(false), root.dataFolder());
    EXPECT_FALSE(CheckExistDirectory(root.dataFolder()));
    EXPECT_EQ(GetDefaultApplicationDataDirectory(true), root.dataFolder());
    EXPECT_TRUE(CheckExistDirectory(root.dataFolder()));
}

}  // namespace
