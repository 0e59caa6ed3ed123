// The monitor model on its own: the tunnel, the lock and the chunked descriptor.
#include <gtest/gtest.h>

#include "usbsim/usbsim.h"

namespace {

using usbsim::Bytes;
using usbsim::MonitorModel;

// Puts page, usage and pin into the first six bytes, low byte first, and leaves the rest zero: pin
// 0x4321 becomes 0x21, 0x43. The length must be at least 6, since the bytes are written without a
// check.
Bytes header(uint16_t page, uint16_t usage, uint16_t pin, size_t length) {
    Bytes b(length, 0);
    b[0] = page & 0xFF, b[1] = page >> 8, b[2] = usage & 0xFF, b[3] = usage >> 8;
    b[4] = pin & 0xFF, b[5] = pin >> 8;
    return b;
}

class Reduced : public ::testing::Test {
protected:
    void SetUp() override {
        monitor = usbsim::makeMonitor(MonitorModel::Model::Reduced, "87654321", "CG1", 0x4321);
        usbsim::Item contrast;
        contrast.page = 0xFF01;
        contrast.usage = 0x2A;
        contrast.sizeBits = 16;
        monitor->addItem(contrast);
    }
    // Looks the id up by usage on page 0xFF30, so the tests name tunnel reports by usage and don't
    // depend on how ids are given out.
    uint8_t id(uint16_t usage) const { return monitor->usbReportId(0xFF30, usage); }
    Bytes get(uint16_t usage) {
        Bytes data;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value; after a failure the test goes on with whatever data holds.
        EXPECT_EQ(monitor->getReport(id(usage), data), 0);
        return data;
    }
    std::shared_ptr<MonitorModel> monitor;
};

TEST_F(Reduced, TunnelWriteThenReadEchoesAndRecordsTheResult) {
    Bytes write = header(0xFF01, 0x2A, 0x4321, MonitorModel::kShortLength);
    // The value follows the six header bytes, low byte first: 0x34, 0x12 reads back as 0x1234.
    write[6] = 0x34, write[7] = 0x12;
    ASSERT_EQ(monitor->setReport(id(2), write), 0);
    EXPECT_EQ(monitor->intValue(0xFF01, 0x2A), 0x1234u);
    EXPECT_EQ(get(7), (Bytes{0x01, 0xFF, 0x2A, 0x00, 0, 0, usbsim::status::kDone}));

    // A read takes two steps on the same report: setting it names the item, getting it returns the
    // header, pin included, with the value behind it.
    ASSERT_EQ(monitor->setReport(id(3), header(0xFF01, 0x2A, 0x4321, MonitorModel::kShortLength)),
              0);
    const Bytes answer = get(3);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8),
              (Bytes{0x01, 0xFF, 0x2A, 0, 0x21, 0x43, 0x34, 0x12}));
}

TEST_F(Reduced, LockRefusesOtherOwnersAndPlainTunnelUsages) {
    monitor->setLockOwner(0x9999);
    Bytes write = header(0xFF01, 0x2A, 0x4321, MonitorModel::kShortLength);
    write[6] = 7;
    // The pin is the right one, so the refusal comes from the lock alone; the item keeps 0.
    monitor->setReport(id(2), write);
    EXPECT_EQ(monitor->intValue(0xFF01, 0x2A), 0u);
    EXPECT_EQ(get(7)[6], usbsim::status::kRefused);

    Bytes exclusive(2, 0);
    exclusive[0] = 0x99, exclusive[1] = 0x99;
    // The same write, now behind the two bytes of the lock owner 0x9999, goes through by usage 11.
    exclusive.insert(exclusive.end(), write.begin(), write.end());
    monitor->setReport(id(11), exclusive);
    EXPECT_EQ(monitor->intValue(0xFF01, 0x2A), 7u);
}

TEST_F(Reduced, DescriptorComesInChunksAndStaleChunksRepeatAnOldOffset) {
    const Bytes descriptor = monitor->tunnelDescriptor();
    monitor->setReport(id(1), Bytes(MonitorModel::kFetchLength, 0));
    monitor->armStaleChunks(1);
    EXPECT_EQ(get(1)[0], 0xFF) << "no chunk before offset 0: an impossible offset";
    Bytes collected;
    // The stale chunk must not use up any data: the first chunk read here still has to start at
    // offset 0.
    while (collected.size() < descriptor.size()) {
        const Bytes chunk = get(1);
        ASSERT_EQ(chunk[0] | chunk[1] << 8, static_cast<int>(collected.size()));
        ASSERT_EQ(chunk[2] | chunk[3] << 8, static_cast<int>(descriptor.size()));
        // Bytes 0 to 3 hold the offset and the total length, so data starts at 4. The second
        // condition drops whatever the last chunk carries past the descriptor's end.
        for (size_t n = 4; n < chunk.size() && collected.size() < descriptor.size(); ++n)
            collected.push_back(chunk[n]);
    }
    EXPECT_EQ(collected, descriptor);
}

// Items of a reduced monitor travel by usage: any number of them; the tunnel reports take the
// lengths the monitor gives them. A plain monitor runs out of one-byte report ids.
TEST(ReducedLimits, ManyItemsAndTunnelLengths) {
    auto reduced = std::make_shared<MonitorModel>(MonitorModel::Model::Reduced,
                                                  usbsim::TunnelLengths{127, 70, 1030});
    MonitorModel plain(MonitorModel::Model::Plain);
    usbsim::Item item;
    item.page = 0xFF03;
    for (uint16_t usage = 1; usage <= 300; ++usage) {
        item.usage = usage;
        item.reportId = 0;
        reduced->addItem(item);
        // The plain monitor takes usages 1 to 254; the add after the loop is the 255th and must
        // throw.
        if (usage < 255)
            plain.addItem(item);
    }
    EXPECT_THROW(plain.addItem(item), std::length_error);
    ASSERT_NE(reduced->item(0xFF03, 300), nullptr);

    Bytes data;
    ASSERT_EQ(reduced->getReport(reduced->usbReportId(0xFF30, 1), data), 0);
    EXPECT_EQ(data.size(), 127u);
    ASSERT_EQ(reduced->getReport(reduced->usbReportId(0xFF30, 3), data), 0);
    EXPECT_EQ(data.size(), 70u);
    ASSERT_EQ(reduced->getReport(reduced->usbReportId(0xFF30, 14), data), 0);
    // The third length, 1030, comes back two bytes longer, unlike the other two.
    EXPECT_EQ(data.size(), 1032u);
}

}  // namespace
