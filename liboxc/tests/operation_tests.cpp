// Operating controls over simulated monitors: virtual keys as bit numbers, the two usage-time
// forms, the calibration execution time in each of its item forms, and saving.
#include <gtest/gtest.h>

#include "core/QORAMonitor.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

using Bytes = oxsim::Bytes;

// Fixture for one simulated monitor at a time. load builds a monitor on the bus and has the
// library find it, s and p address it in the calls, and next clears it away so that a table-driven
// test can load the following case.
class Operation : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the library lets go of its monitors
    // while the bus still exists.
    void TearDown() override { OxCtrlRelease(); }
    // items is the inside of a JSON array, so several items are joined by commas and an empty
    // string adds none to the base profile. The search must find exactly one monitor, hence next()
    // has to come between two loads. Clearing the transcript afterwards keeps the traffic of the
    // search out of what a test checks.
    oxsim::Monitor& load(const std::string& items) {
        oxsim::Monitor& m = bus.loadText(R"({"extends": "base", "items": [)" + items + "]}");
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        bus.clearTranscript();
        return m;
    }
    // The library is released first and the monitors are unplugged afterwards. A monitor left
    // plugged in would raise the count that the next load expects to be 1.
    void next() {
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
    }
    oxsim::Bus bus;
    const char* s = "OX000001";
    const char* p = "ZA000";
};

// The index counts positions in the list of keys while the key is a bit number: index 8 is the
// ninth key, which is bit 15. Index 9 is past the end and leaves the output at -1.
TEST_F(Operation, VirtualKeysAreBitNumbersOfTheProfilesMasks) {
    oxsim::Monitor& m = load(R"({"code": "0x02", "bits": 16, "min": 0, "max": 65535, "value": 0})");
    // The base profile lists the keys 0 to 7 and 15.
    struct Case {
        unsigned long index;
        OxError rc;
        OxCtrlVirtualKey key;
    } cases[] = {{0, 0, 0}, {2, 0, 2}, {8, 0, 15}, {9, 0x8000000bu, -1}};
    for (const Case& c : cases) {
        OxCtrlVirtualKey key = -1;
        EXPECT_EQ(OxCtrlEnumVirtualKey(s, p, c.index, &key), c.rc) << c.index;
        EXPECT_EQ(key, c.key) << c.index;
    }
    // Key 2 travels as the mask 1 << 2, so the item holds 4.
    EXPECT_EQ(OxCtrlSetVirtualKey(s, p, 2), 0u);
    EXPECT_EQ(m.value(0x02), 4u);
    bus.clearTranscript();
    // Bits 9 and 31 are not in the profile's list, and 32 and -1 are no bit of a 32-bit mask. All
    // four are refused before anything is sent.
    for (OxCtrlVirtualKey absent : {9, 31, 32, -1}) {
        EXPECT_EQ(OxCtrlSetVirtualKey(s, p, absent), 0x80000007u) << absent;
    }
    EXPECT_EQ(bus.takeTranscript(), "");
    OxCtrlVirtualKey key = -1;
    EXPECT_EQ(OxCtrlEnumVirtualKey("NOPE0000", p, 0, &key), 0x80000000u);
    EXPECT_EQ(key, -1);
}

// Both forms are little-endian: a0 86 01 00 is 100000 hours and 1e is 30 minutes, while e8 03 05
// 00 is 1000 hours and 5 minutes. The first case offers both items with different times, so its
// result shows that 0xff000047 is preferred over 0x13.
TEST_F(Operation, UsageTimeNewerFormFirst) {
    struct Case {
        const char* items;
        OxError rc;
        uint32_t hours;
        uint32_t minutes;
    } cases[] = {
        {R"({"code": "0xff000047", "size": 5, "bytes": "a0 86 01 00 1e"},
            {"code": "0x13", "size": 4, "bytes": "e8 03 05 00"})", 0, 100000, 30},
        {R"({"code": "0x13", "size": 4, "bytes": "e8 03 05 00"})", 0, 1000, 5},
    };
    for (const Case& c : cases) {
        load(c.items);
        OXC_USAGETIME usage{7, 7};
        EXPECT_EQ(OxCtrlGetUsageTime(s, p, &usage), c.rc) << c.items;
        EXPECT_EQ(usage.hours, c.hours) << c.items;
        EXPECT_EQ(usage.minutes, c.minutes) << c.items;
        next();
    }
}

// Where two forms are present the expected bytes are looked up in the preferred one: 0x57 before
// 0xff03005c, and 0xff03005c before 0xff030059.
TEST_F(Operation, CalibrationExecutionTimeInItsNewestForm) {
    struct Case {
        const char* items;
        oxsim::ItemCode code;
        Bytes stored;  // after setting 0x12345
    } cases[] = {
        {R"({"code": "0x57", "bits": 32, "min": 0, "max": 2147483647, "value": 0},
            {"code": "0xff03005c", "size": 4})", 0x57, {0x45, 0x23, 0x01, 0x00}},
        {R"({"code": "0xff03005c", "size": 4}, {"code": "0xff030059", "size": 2})", 0xff03005c,
         {0x45, 0x23, 0x01, 0x00}},
        {R"({"code": "0xff030059", "size": 2})", 0xff030059, {0x45, 0x23}},  // 16 bits kept
    };
    for (const Case& c : cases) {
        oxsim::Monitor& m = load(c.items);
        EXPECT_EQ(OxCtrlSupportedCalibrationExecutionTime(s, p), 1);
        EXPECT_EQ(OxCtrlSetCalibrationExecutionTime(s, p, 0x12345), 0u) << c.items;
        EXPECT_EQ(m.bytes(c.code), c.stored) << c.items;
        unsigned long back = 0;
        EXPECT_EQ(OxCtrlGetCalibrationExecutionTime(s, p, &back), 0u);
        // The two-byte form keeps the low 16 bits, so 0x12345 comes back as 0x2345; the four-byte
        // forms return it whole.
        EXPECT_EQ(back, c.code == 0xff030059 ? 0x2345u : 0x12345u) << c.items;
        next();
    }
    load("");
    EXPECT_EQ(OxCtrlSupportedCalibrationExecutionTime(s, p), 0);
    // Per-mode times in files: only the modes that have a record; a missing file is unsupported.
    QORAMonitorInterface& o = *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    // The 7 marks an untouched output; both refusals below must leave it.
    unsigned long value = 7;
    EXPECT_EQ(o.GetCalibrationExecutionTimeForG5(5, &value), 0x80000001u);
    EXPECT_EQ(o.GetCalibrationExecutionTimeForG5(28, &value), 0x80000007u);
    EXPECT_EQ(value, 7u);
}

// Usage 1 selects item 0x74 and the value is stored low byte first, 0x0102 as 02 01. Usage 3 has
// no item here and is refused without traffic.
TEST_F(Operation, SavingNamesItsItemByUsage) {
    oxsim::Monitor& m = load(R"({"code": "0x74", "size": 2})");
    QORAMonitorInterface& o = *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    EXPECT_EQ(o.CurrentSave(3, 1), 0x80000000u);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(o.CurrentSave(1, 0x0102), 0u);
    EXPECT_EQ(m.bytes(0x74), (Bytes{0x02, 0x01}));
}

// The 36-byte block is two halves of 18 bytes, one per area, so area 1 starts at byte 18 and area
// 2 does not exist.
TEST_F(Operation, PixelErrorAnalyzerAreas) {
    oxsim::Monitor& m = load(R"({"code": "0xff010061", "size": 36})");
    QORAMonitorInterface& o = *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    ASSERT_EQ(o.StartPixelErrorAnalyzer(1, 10, 20), 0u);
    // Starting area 1 fills the other half with 0xFF, then writes 1, 10 and 20 as little-endian
    // words and leaves the rest of its own half zero.
    Bytes expected(18, 0xFF);
    const Bytes area = {0x01, 0x00, 0x0A, 0x00, 0x14, 0x00};
    expected.insert(expected.end(), area.begin(), area.end());
    expected.resize(36, 0);
    EXPECT_EQ(m.bytes(0xff010061), expected);
    bus.clearTranscript();
    EXPECT_EQ(o.StartPixelErrorAnalyzer(2, 10, 20), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");

    // In the half of area 1, byte 18 is the state and byte 19 the flags: 0x02 has bit 0 clear and
    // bit 1 set, which gives flag1 = 0 and flag2 = 1.
    Bytes report(36, 0);
    report[18] = 3;
    report[19] = 0x02;
    // Eight words from 0x10 to 0x17, each different, so that a skipped or shifted word shows in
    // the seven reported values.
    for (int i = 0; i < 8; ++i) report[20 + 2 * i] = static_cast<uint8_t>(0x10 + i);
    m.setBytes(0xff010061, report);
    OxCtrlPixelErrorAnalyzerInfo info{};
    ASSERT_EQ(o.GetPixelErrorAnalyzerInfo(1, &info), 0u);
    EXPECT_EQ(info.state, 3u);
    EXPECT_EQ(info.flag1, 0);
    EXPECT_EQ(info.flag2, 1);
    // The word at offset 4 (the second start parameter) is not reported.
    const uint16_t values[7] = {0x10, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(info.value[i], values[i]) << i;
}

// The area is selected through 0xff0000f7 and its data then passes through 0xff0000f8. With a
// count of 3 the ids are 0 to 2, so 3 is refused.
TEST_F(Operation, ImageStabilityAreasAndRoutes) {
    oxsim::Monitor& m = load(R"({"code": "0xff0000f7", "bits": 8, "min": 0, "max": 3, "value": 0},
                                {"code": "0xff0000f8", "size": 12},
                                {"code": "0xff0000f6", "size": 4, "bytes": "00 01 02 03"})");
    QORAMonitorInterface& o = *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    unsigned int count = 0;
    EXPECT_EQ(o.GetIISAreaCount(&count), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(o.SetIISAreaID(3), 0x80000001u);
    const OxCtrlIISArea area = {{1, 2, 3, 0x1234, 5, 6, 0x10007}};
    // The first two fields take one byte each and the other five a little-endian word each, 12
    // bytes in all: 0x1234 becomes 34 12 and 0x10007 is cut to 07 00.
    ASSERT_EQ(o.SetIISArea(2, area), 0u);
    EXPECT_EQ(m.value(0xff0000f7), 2u);
    EXPECT_EQ(m.bytes(0xff0000f8), (Bytes{1, 2, 3, 0, 0x34, 0x12, 5, 0, 6, 0, 7, 0}));
    OxCtrlIISArea back{};
    ASSERT_EQ(o.GetIISArea(2, &back), 0u);
    EXPECT_EQ(back.field[3], 0x1234u);
    EXPECT_EQ(back.field[6], 7u);  // the low 16 bits travel

    // One byte per route: the four-byte item gives four routes, numbered 0 to 3. A mode keeps its
    // low byte, so 0x105 reads back as 5, and route 4 is past the end.
    EXPECT_EQ(o.GetColorRouteCount(&count), 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(o.SetModeForCustomIIS(2, 0x105), 0u);
    unsigned int mode = 0;
    EXPECT_EQ(o.GetModeForCustomIIS(2, &mode), 0u);
    EXPECT_EQ(mode, 5u);
    EXPECT_EQ(o.GetModeForCustomIIS(4, &mode), 0x80000001u);
}

}  // namespace
