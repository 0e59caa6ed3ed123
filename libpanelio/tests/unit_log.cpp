// The HID command log: time stamps, the fields of a line, masked PINs.
#include <gtest/gtest.h>

#include "err.h"

namespace {

using panelio::CERR;
using panelio::Logger;

// std::tm counts years from 1900 and months from 0. The seconds stay 0 from the initialisation,
// hence the 00 before the milliseconds in the expected stamps.
std::tm at(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour,
    t.tm_min = minute;
    return t;
}

// The offset is the local time minus UTC: 06:30 against 12:00 gives -0530, 21:00 gives +0900.
TEST(TimeStamp, ZoneOffsetAndFields) {
    const std::tm utc = at(2024, 3, 31, 12, 0);
    struct Case {
        std::tm local;
        const char* expected;
    } cases[] = {
        {at(2024, 3, 31, 6, 30), "20240331T063000.042-0530"},
        {at(2024, 3, 31, 12, 0), "20240331T120000.042+0000"},
        {at(2024, 3, 31, 21, 0), "20240331T210000.042+0900"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panelio::formatTimeStamp(&c.local, &utc, 42), c.expected);
    // Without a UTC time there is no offset to work out and the stamp ends in Z. The 7
    // milliseconds are padded to 007.
    const std::tm local = at(2024, 1, 31, 1, 2);
    EXPECT_EQ(panelio::formatTimeStamp(&local, nullptr, 7), "20240131T010200.007Z");
}

TEST(CommandLine, TunnelWriteShowsBothPairsMasksThePinAndSplitsTheHeader) {
    // All header fields are low byte first: page 0xFF01, usage 0x002A, PIN 0x1234, then the two
    // data bytes, which the log sets apart with a space.
    const uint8_t data[] = {0x01, 0xFF, 0x2A, 0x00, 0x34, 0x12, 0xAB, 0xCD};
    CERR ok(17);
    ok.set(0);
    const void* device = reinterpret_cast<const void*>(0x1234);
    EXPECT_EQ(Logger::commandLine(device, "CHIDMonitor.setFeature", "T", 0xFF30, 2, data,
                                  sizeof data, ok),
              "h:0x1234\tfn:CHIDMonitor.setFeature\ttm:T\terr:0x00000000\tupage:0xFF30\t"
              "uid:0x0002\tfupage:0xFF01\tfuid:0x002A\tudata:01FF2A00**** ABCD");
}

TEST(CommandLine, FailedReadAndThePinAndLockReports) {
    CERR failed(18);
    failed.set(static_cast<OxError>(0x80000019u));
    const uint8_t zeros[2] = {};
    const uint8_t pin[2] = {0x34, 0x12};
    const void* device = reinterpret_cast<const void*>(0x10);
    // Outside the tunnel the second pair repeats the first. The code set was 0x80000019, but the
    // line shows 0x80000000.
    EXPECT_EQ(
        Logger::commandLine(device, "CHIDMonitor.getFeature", "T", 0xFF01, 0xC0, zeros, 2, failed),
        "h:0x10\tfn:CHIDMonitor.getFeature\ttm:T\terr:0x80000000\tupage:0xFF01\t"
        "uid:0x00C0\tfupage:0xFF01\tfuid:0x00C0\tudata:0000");
    // For these two usages both bytes are the PIN, so nothing of the data remains readable.
    for (uint16_t usage : {6, 10})
        EXPECT_EQ(Logger::commandLine(device, "f", "T", 0xFF30, usage, pin, 2, failed)
                      .substr(Logger::commandLine(device, "f", "T", 0xFF30, usage, pin, 2, failed)
                                  .rfind("udata:")),
                  "udata:****");
    // The same bytes under usage 8 are plain data and stay visible, and the line names the pair
    // that this report stands for.
    const std::string special = Logger::commandLine(device, "f", "T", 0xFF30, 8, pin, 2, failed);
    EXPECT_NE(special.find("fupage:0xFF00\tfuid:0x0035\tudata:3412"), std::string::npos);
}

TEST(CommandLine, SensorReportsMaskTheirLeadingPinBytes) {
    CERR ok(19);
    ok.set(0);
    const uint8_t framed[] = {0x6B, 0x2D, 0x01, 0x00};
    const void* device = reinterpret_cast<const void*>(0x20);
    // On each of these pages the first two bytes, 6B 2D, are masked and 01 00 stays.
    for (uint16_t page : {0xFF10, 0xFF12, 0xFF14}) {
        const std::string line = Logger::commandLine(device, "f", "T", page, 101, framed, 4, ok);
        EXPECT_EQ(line.substr(line.rfind("udata:")), "udata:****0100") << std::hex << page;
    }
}

}  // namespace
