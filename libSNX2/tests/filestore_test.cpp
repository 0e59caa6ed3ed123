// The device file store: atomic records and the selection method, with injected failures.
#include <numeric>

#include "fixture.h"

namespace {

using namespace snx2test;

// Picks the transcript lines of one item in one direction, 'S' for what was sent, in their
// original order. The result is a copy and stays usable after the transcript is cleared.
std::vector<oxsim::TranscriptLine> linesOf(oxsim::Monitor& m, oxsim::ItemCode c, char direction) {
    std::vector<oxsim::TranscriptLine> out;
    for (const auto& l : m.transcript())
        if (l.code == c && l.direction == direction) out.push_back(l);
    return out;
}

TEST_F(SensorTest, AtomicReadOfOneThousandBytesTakesTwoBlocks) {
    const int index = registerMonitor("sensor-zf104");
    std::vector<uint8_t> data(1000, 0xEE);
    ASSERT_TRUE(SNX2P_FSSupported(index, "MON565"));
    EXPECT_FALSE(SNX2P_FSSupported(index, "NOSUCH"));
    uint32_t size = 0, count = 0;
    ASSERT_EQ(SNX2P_FSGetFileSize(index, "MON565", &size, &count), 0u);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(count, 2u);
    // Both outputs start at 7, so the check of the size shows that a failed query does not write
    // to it.
    size = count = 7;
    EXPECT_EQ(SNX2P_FSGetFileSize(index, "NOSUCH", &size, &count), 0x80000000u);
    EXPECT_EQ(size, 7u);
    bus_.clearTranscript();
    ASSERT_EQ(SNX2P_FSGetFileData(index, "MON565", 1, data.data(), 1000), 0u);
    // The simulated record holds (7 * i + 1) mod 256 at byte i. This repeats every 256 bytes, so
    // swapped blocks would look alike; the block order is therefore checked in the requests below.
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], (7 * i + 1) & 0xFF) << i;
    const auto requests = linesOf(*monitor_, code(0xFF02, 253), 'S');
    ASSERT_EQ(requests.size(), 2u);
    // A request opens with ten bytes: six characters of the name, the record number and the block
    // number, both with the low byte first. Record 1, block 1 ends in 1, 0, 1, 0.
    for (uint8_t block = 0; block < 2; ++block)
        EXPECT_EQ(oxsim::Bytes(requests[block].data.begin(), requests[block].data.begin() + 10),
                  (oxsim::Bytes{'M', 'O', 'N', '5', '6', '5', 1, 0, block, 0}));
}

TEST_F(SensorTest, AtomicWritesOfFiveHundredTwelveAndThirteenBytes) {
    const int index = registerMonitor("sensor-zf104");
    std::vector<uint8_t> src(513);
    std::iota(src.begin(), src.end(), 1);
    // Exactly 512 bytes fill one block, and no second, empty record may follow.
    ASSERT_EQ(SNX2P_FSSetFileData(index, "MON565", 0, src.data(), 512), 0u);
    EXPECT_EQ(linesOf(*monitor_, code(0xFF02, 254), 'S').size(), 1u);
    bus_.clearTranscript();
    ASSERT_EQ(SNX2P_FSSetFileData(index, "MON565", 0, src.data(), 513), 0u);
    const auto records = linesOf(*monitor_, code(0xFF02, 254), 'S');
    ASSERT_EQ(records.size(), 2u);
    // Byte 8 is the block number and byte 10 the first data byte after the header. The source
    // counts from 1 and wraps, so src[512] is 513 mod 256 = 1 and stands out from the zeros that
    // must fill the rest.
    EXPECT_EQ(records[1].data[8], 1);
    EXPECT_EQ(records[1].data[10], src[512]);
    EXPECT_TRUE(std::all_of(records[1].data.begin() + 11, records[1].data.end(), [](uint8_t b) { return b == 0; }));
    std::vector<uint8_t> back(513);
    ASSERT_EQ(SNX2P_FSGetFileData(index, "MON565", 0, back.data(), 513), 0u);
    EXPECT_EQ(back, src);
}

TEST_F(SensorTest, FileStoreFailuresAreReported) {
    const int index = registerMonitor("sensor-zf104");
    std::vector<uint8_t> buf(1000, 0);
    // The three steps that can break a transfer: sending the read request, fetching its answer and
    // sending a write. Each must surface as the same failure code.
    struct Case {
        oxsim::ItemCode item;
        oxsim::Direction direction;
        bool write;
    } cases[] = {{code(0xFF02, 253), oxsim::Direction::Set, false},
                 {code(0xFF02, 253), oxsim::Direction::Get, false},
                 {code(0xFF02, 254), oxsim::Direction::Set, true}};
    for (const auto& c : cases) {
        // An injection left over from the case before would blur which step failed, so the list is
        // emptied first.
        monitor_->clearInjections();
        monitor_->inject({c.item, oxsim::Outcome::TransferFailure, 1, -1, c.direction});
        EXPECT_EQ(c.write ? SNX2P_FSSetFileData(index, "MON565", 0, buf.data(), 1000)
                          : SNX2P_FSGetFileData(index, "MON565", 0, buf.data(), 1000),
                  0x80000000u);
    }
    monitor_->clearInjections();
    EXPECT_EQ(SNX2P_FSGetFileData(index, "NOSUCH", 0, buf.data(), 10), 0x80000000u);  // not echoed
    // Null arguments have their own code, 0x80000001, which sets a caller's mistake apart from a
    // failed transfer.
    EXPECT_EQ(SNX2P_FSGetFileData(index, nullptr, 0, buf.data(), 10), 0x80000001u);
    EXPECT_EQ(SNX2P_FSSetFileData(index, "MON565", 0, nullptr, 10), 0x80000001u);
}

TEST_F(SensorTest, SelectionMethodZeroesTheTailAndReportsFailures) {
    const int index = registerMonitor(
        R"({"extends": "sensor-zf104", "modules": [{"module": "sensor", "fileBlocks": 128,
            "files": {"MON565": {"size": 300, "count": 1}}}]})");
    // With the file blocks set to 128 the monitor offers no atomic command, so the same file
    // functions below must take the selection method.
    EXPECT_FALSE(SNX2P_FSHasAtomicCommand(index));
    std::vector<uint8_t> src(300);
    std::iota(src.begin(), src.end(), 0);
    ASSERT_EQ(SNX2P_FSSetFileData(index, "MON565", 0, src.data(), 300), 0u);
    const auto blocks = linesOf(*monitor_, code(0xFF02, 196), 'S');
    // 300 bytes split into 128 + 128 + 44. The blocks carry no header, so the last data byte lies
    // at 43 of the third block and the zeros start at 44.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].data[43], src[299]);
    EXPECT_TRUE(std::all_of(blocks[2].data.begin() + 44, blocks[2].data.end(), [](uint8_t b) { return b == 0; }))
        << "the tail of the last block repeats an earlier block";
    std::vector<uint8_t> back(300);
    ASSERT_EQ(SNX2P_FSGetFileData(index, "MON565", 0, back.data(), 300), 0u);
    EXPECT_EQ(back, src);
    // Writing and reading use the same item 196, so only the direction of the injection decides
    // which of the two calls is hit.
    for (oxsim::Direction d : {oxsim::Direction::Set, oxsim::Direction::Get}) {
        monitor_->clearInjections();
        monitor_->inject({code(0xFF02, 196), oxsim::Outcome::TransferFailure, 1, -1, d});
        EXPECT_EQ(d == oxsim::Direction::Set ? SNX2P_FSSetFileData(index, "MON565", 0, src.data(), 300)
                                             : SNX2P_FSGetFileData(index, "MON565", 0, back.data(), 300),
                  0x80000000u);
    }
}

TEST_F(SensorTest, HumanDetectCorrectionRestoresBothItemsWhenAWriteFails) {
    const int index = registerMonitor("sensor-zf104");
    uint16_t first = 0, second = 0;
    // Each item stores two settings side by side, and the flag chooses between them. False takes
    // the second: bytes 78 56 of item 185 give 0x5678, and item 184 gives 0x22.
    ASSERT_EQ(SNX2P_GetHumanDetectCorrectionParam(index, false, &first, &second), 0u);
    EXPECT_EQ(first, 0x5678);
    EXPECT_EQ(second, 0x22);
    // The second value is a single byte in item 184, so 256 does not fit.
    EXPECT_EQ(SNX2P_SetHumanDetectCorrectionParam(index, true, 1, 256), 0x80000001u);
    // The change spans two items, so a failing write to 184 must not leave 185 with a new value.
    // The injection covers one write only, which lets a restoring write to the same item pass.
    monitor_->inject({code(0xFF02, 184), oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Set});
    EXPECT_EQ(SNX2P_SetHumanDetectCorrectionParam(index, true, 0x0101, 0x33), 0x80000000u);
    EXPECT_EQ(monitor_->bytes(code(0xFF02, 185)), (oxsim::Bytes{0x34, 0x12, 0x78, 0x56}));
    EXPECT_EQ(monitor_->bytes(code(0xFF02, 184)), (oxsim::Bytes{0x11, 0x22}));
    ASSERT_EQ(SNX2P_SetHumanDetectCorrectionParam(index, true, 0x0101, 0x33), 0u);
    // The flag true changes the first half of each item; 78 56 and 22 belong to the other setting
    // and must be kept.
    EXPECT_EQ(monitor_->bytes(code(0xFF02, 185)), (oxsim::Bytes{0x01, 0x01, 0x78, 0x56}));
    EXPECT_EQ(monitor_->bytes(code(0xFF02, 184)), (oxsim::Bytes{0x33, 0x22}));
}

}  // namespace
