/*
 * Feeds tag blocks to the parser and checks what can be read back from them. A block is a run of
 * tag number, one length byte and that many data bytes, and may be closed by an end tag that has
 * no length byte. The table cases cover the block format, and the single tests after them cover
 * buffers, null arguments, release and threads. Parsed tags belong to the calling thread, so a
 * read answers from that thread's last parse, and a thread has to parse before it can read or
 * release.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "TagBlock.h"

using namespace proftag_test;

namespace {

// One block with the answers expected after parsing it. A tag listed in neither present nor absent
// goes unchecked, so a case has to name the tags it is about.
struct BlockCase {
    const char* name;
    Bytes block;
    OxError parseResult;
    std::map<OXP_TAG, Bytes> present;  // tags that read back with this data
    std::vector<OXP_TAG> absent;       // tags that OxpGetTagData refuses
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a parameter;
// without it a failing case would show up as the raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class ProftagBlock : public testing::TestWithParam<BlockCase> {};

// The parse result is checked with EXPECT, not ASSERT, so the reads also run for blocks that fail.
// That is how a failed parse is shown to keep the tags completed before the error.
TEST_P(ProftagBlock, ParsesAndReadsBack) {
    const BlockCase& c = GetParam();
    EXPECT_EQ(parse(c.block), c.parseResult);
    for (const auto& [number, data] : c.present) {
        EXPECT_EQ(readTag(number), data) << "tag " << number;
    }
    for (OXP_TAG number : c.absent) {
        uint8_t buffer[256] = {};
        // 256 bytes hold more than the 255 a length byte can announce, so a refusal here cannot
        // come from lack of room.
        const uint16_t size = sizeof buffer;
        EXPECT_EQ(OxpGetTagData(&number, buffer, &size), OXP_FAILED) << "tag " << number;
    }
    // The end tag always has size 0, whether or not the block carried it.
    OXP_TAG end = OXP_END_TAG;
    // Starts at 99 so that a size left unwritten is told apart from a written 0.
    uint16_t size = 99;
    EXPECT_EQ(OxpGetTagDataSize(&end, &size), 0);
    EXPECT_EQ(size, 0);
}

// Byte i holds i, so with 255 bytes a shifted or shortened copy compares unequal.
Bytes ramp(size_t n) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    return data;
}

// In the first block 01 02 AA BB is tag 1 with two bytes, 05 00 is tag 5 without data and FF ends
// the block. The end tag's data reads back as empty there, but is refused after a block that did
// not carry it.
const BlockCase kBlocks[] = {
    {"EndTagClosesBlock",
     {0x01, 0x02, 0xAA, 0xBB, 0x05, 0x00, 0xFF},
     0,
     {{1, {0xAA, 0xBB}}, {5, {}}, {0xFF, {}}},
     {2}},
    {"NoEndTag", {0x01, 0x02, 0xAA, 0xBB}, 0, {{1, {0xAA, 0xBB}}}, {0xFF}},
    {"DataShorterThanLength", {0x01, 0x05, 0xAA, 0xBB}, OXP_FAILED, {}, {1}},
    {"LengthFieldMissingKeepsEarlierTags",
     {0x01, 0x01, 0xAA, 0x02},
     OXP_FAILED,
     {{1, {0xAA}}},
     {2}},
    {"Empty", {}, 0, {}, {0, 1, 0xFF}},
    {"RepeatedTagReplacesEarlier",
     {0x01, 0x01, 0xAA, 0x01, 0x02, 0xBB, 0xCC},
     0,
     {{1, {0xBB, 0xCC}}},
     {}},
    {"BytesAfterEndTagUnread", {0x01, 0x00, 0xFF, 0x02, 0x01, 0x07}, 0, {{1, {}}}, {2}},
    {"FullLengthTag",
     makeBlock({{0x10, ramp(255)}, {0x11, {0x42}}}, true),
     0,
     {{0x10, ramp(255)}, {0x11, {0x42}}},
     {}},
    {"TagZeroIsOrdinary", {0x00, 0x01, 0x33}, 0, {{0, {0x33}}}, {}},
    {"LoneTagByte", {0x07}, OXP_FAILED, {}, {7}},
};

// GoogleTest builds the test names from these strings, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, ProftagBlock, testing::ValuesIn(kBlocks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProftagParser, NewBlockReplacesPreviousTags) {
    ASSERT_EQ(parse({0x01, 0x01, 0xAA, 0x02, 0x01, 0xBB}), 0);
    ASSERT_EQ(parse({0x03, 0x01, 0xCC}), 0);
    EXPECT_EQ(readTag(1), std::nullopt);
    EXPECT_EQ(readTag(2), std::nullopt);
    EXPECT_EQ(readTag(3), Bytes{0xCC});
}

TEST(ProftagParser, BufferMustHoldTheWholeTag) {
    // Tag 1 holds three bytes, one more than the first size offered below and one less than the
    // second.
    ASSERT_EQ(parse({0x01, 0x03, 0x11, 0x22, 0x33, 0x05, 0x00}), 0);
    const OXP_TAG tag = 1;
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint16_t size = 2;
    EXPECT_EQ(OxpGetTagData(&tag, buffer, &size), OXP_FAILED);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing is copied into a buffer that is too small";
    EXPECT_EQ(size, 2) << "the buffer size is not changed";

    size = 4;
    EXPECT_EQ(OxpGetTagData(&tag, buffer, &size), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x11, 0x22, 0x33, 0xEE}));
    // The size argument is the buffer's capacity and stays 4 although three bytes were copied; the
    // data's length has to be asked for with OxpGetTagDataSize.
    EXPECT_EQ(size, 4);

    const OXP_TAG empty = 5;
    size = 0;
    EXPECT_EQ(OxpGetTagData(&empty, nullptr, &size), 0) << "a tag of size 0 needs no buffer";
}

TEST(ProftagParser, MissingArgumentsFailCleanly) {
    // Tag 1 is stored first, so the refusals below stem from the null argument and not from a
    // missing tag.
    ASSERT_EQ(parse({0x01, 0x01, 0xAA}), 0);
    const OXP_TAG tag = 1;
    uint16_t size = 1;
    uint8_t byte = 0;
    EXPECT_EQ(OxpTagParse(nullptr, nullptr), OXP_FAILED);
    EXPECT_EQ(OxpTagParse(nullptr, &size), OXP_FAILED) << "no data behind a non-zero length";
    EXPECT_EQ(OxpGetTagDataSize(nullptr, &size), OXP_FAILED);
    EXPECT_EQ(OxpGetTagDataSize(&tag, nullptr), OXP_FAILED);
    EXPECT_EQ(OxpGetTagData(nullptr, &byte, &size), OXP_FAILED);
    EXPECT_EQ(OxpGetTagData(&tag, &byte, nullptr), OXP_FAILED);
    EXPECT_EQ(OxpGetTagData(&tag, nullptr, &size), OXP_FAILED);
    const uint16_t zero = 0;
    EXPECT_EQ(OxpTagParse(nullptr, &zero), 0) << "an empty block needs no data";
}

TEST(ProftagParser, ReleaseEmptiesTheThreadsParserButKeepsIt) {
    ASSERT_EQ(parse({0x01, 0x01, 0xAA}), 0);
    EXPECT_EQ(OxpReleaseTagData(), 0);
    EXPECT_EQ(readTag(1), std::nullopt);
    // The parser is still there: the end tag's size is answered, not refused.
    const OXP_TAG end = OXP_END_TAG;
    uint16_t size = 1;
    EXPECT_EQ(OxpGetTagDataSize(&end, &size), 0);
    EXPECT_EQ(OxpReleaseTagData(), 0);
}

TEST(ProftagParser, ThreadThatNeverParsedIsRefused) {
    std::map<std::string, OxError> results;
    // A new thread is needed because the test's own thread may already have parsed in an earlier
    // test. The results are checked after the join, when the map has no other user.
    std::thread([&] {
        const OXP_TAG end = OXP_END_TAG;
        uint16_t size = 0;
        uint8_t byte = 0;
        results["size"] = OxpGetTagDataSize(&end, &size);
        results["data"] = OxpGetTagData(&end, &byte, &size);
        results["release"] = OxpReleaseTagData();
    }).join();
    for (const auto& [what, result] : results) {
        EXPECT_EQ(result, OXP_FAILED) << what;
    }
}

TEST(ProftagParser, Version) {
    EXPECT_EQ(OxplibproftagVer(), 0x0100050Cu);
}

// Threads that make their first call at the same moment each get a parser of their own and
// read only their own tags, however the calls interleave.
TEST(ProftagParser, ThreadsParseTheirOwnBlocksConcurrently) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 200;
    std::mutex mutex;
    std::condition_variable start;
    bool go = false;
    std::atomic<int> mismatches{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads start; the other locals
        // outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers spurious wake-ups and threads that get here after the
                // notification.
                start.wait(lock, [&] { return go; });
            }
            const uint8_t mine = static_cast<uint8_t>(t);
            for (int round = 0; round < kRounds; ++round) {
                const uint8_t value = static_cast<uint8_t>(round);
                if (parse(makeBlock({{mine, {mine, value}}}, round % 2 == 0)) != 0 ||
                    readTag(mine) != Bytes{mine, value}) {
                    ++mismatches;
                }
                // Thread t stores only tag t, so a readable tag of another number must have come
                // from another thread's block.
                for (uint8_t other = 0; other < kThreads; ++other) {
                    if (other != mine && readTag(other)) {
                        ++mismatches;
                    }
                }
            }
            OxpReleaseTagData();
        });
    }
    {
        // Setting go under the mutex keeps a thread from missing the notification between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    start.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
