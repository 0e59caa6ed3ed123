// Bounded fuzz runs of the tag parser: random, mutated and truncated blocks. Under the
// sanitizer build any out-of-bounds read or write fails the run; the checks below make sure
// that what the parser hands out is really in the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "TagBlock.h"

using namespace proftag_test;

namespace {

constexpr uint32_t kSeed = 0x5EED1234;

std::vector<Tag> randomTags(std::mt19937& rng) {
    std::vector<Tag> tags(std::uniform_int_distribution<int>(0, 12)(rng));
    for (Tag& tag : tags) {
        tag.number = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 0xFE)(rng));
        // Mostly short tags, now and then one of the longest.
        const int size = rng() % 8 == 0 ? std::uniform_int_distribution<int>(0, 255)(rng)
                                        : std::uniform_int_distribution<int>(0, 16)(rng);
        tag.data.resize(size);
        for (uint8_t& byte : tag.data) {
            byte = static_cast<uint8_t>(rng());
        }
    }
    return tags;
}

// A tag is only ever handed out as it stands somewhere in the block: its number, its length
// and then its data.
bool appearsInBlock(const Bytes& block, OXP_TAG number, const Bytes& data) {
    for (size_t pos = 0; pos + 2 + data.size() <= block.size(); ++pos) {
        if (block[pos] == number && block[pos + 1] == data.size() &&
            std::equal(data.begin(), data.end(), block.begin() + pos + 2)) {
            return true;
        }
    }
    return false;
}

// Parses any bytes and checks every tag the parser then hands out.
void parseAndCheck(const Bytes& block) {
    parse(block);
    for (OXP_TAG number = 0; number < OXP_END_TAG; ++number) {
        if (const auto data = readTag(number)) {
            ASSERT_TRUE(appearsInBlock(block, number, *data)) << "tag " << number;
        }
    }
}

TEST(ProftagFuzz, WellFormedBlocksRoundTrip) {
    std::mt19937 rng(kSeed);
    for (int i = 0; i < 2000; ++i) {
        const std::vector<Tag> tags = randomTags(rng);
        const bool endTag = rng() % 2 == 0;
        std::map<OXP_TAG, Bytes> expected;  // a repeated tag keeps its last data
        for (const Tag& tag : tags) {
            expected[tag.number] = tag.data;
        }
        ASSERT_EQ(parse(makeBlock(tags, endTag)), 0) << "block " << i;
        for (OXP_TAG number = 0; number < OXP_END_TAG; ++number) {
            const auto it = expected.find(number);
            ASSERT_EQ(readTag(number),
                      it == expected.end() ? std::nullopt : std::optional<Bytes>(it->second))
                << "block " << i << " tag " << number;
        }
    }
}

// Cutting a block anywhere fails unless the cut falls between two tags, and keeps exactly the
// tags that lie wholly before the cut.
TEST(ProftagFuzz, TruncatedBlocksKeepTheWholeTagsBeforeTheCut) {
    std::mt19937 rng(kSeed + 1);
    for (int i = 0; i < 300; ++i) {
        std::vector<Tag> tags = randomTags(rng);
        for (size_t k = 0; k < tags.size(); ++k) {
            tags[k].number = static_cast<uint8_t>(k);  // distinct, so each tag is traceable
        }
        const Bytes block = makeBlock(tags, false);
        for (size_t cut = 0; cut < block.size(); ++cut) {
            const Bytes truncated(block.begin(), block.begin() + cut);
            size_t end = 0;
            bool onBoundary = cut == 0;
            for (const Tag& tag : tags) {
                end += 2 + tag.data.size();
                onBoundary = onBoundary || end == cut;
            }
            ASSERT_EQ(parse(truncated), onBoundary ? 0 : OXP_FAILED)
                << "block " << i << " cut " << cut;
            end = 0;
            for (const Tag& tag : tags) {
                end += 2 + tag.data.size();
                ASSERT_EQ(readTag(tag.number),
                          end <= cut ? std::optional<Bytes>(tag.data) : std::nullopt)
                    << "block " << i << " cut " << cut << " tag " << int(tag.number);
            }
        }
    }
}

TEST(ProftagFuzz, MutatedBlocksAreHandledSafely) {
    std::mt19937 rng(kSeed + 2);
    for (int i = 0; i < 3000; ++i) {
        Bytes block = makeBlock(randomTags(rng), rng() % 2 == 0);
        const int flips = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int f = 0; f < flips && !block.empty(); ++f) {
            block[rng() % block.size()] = static_cast<uint8_t>(rng());
        }
        if (rng() % 3 == 0 && !block.empty()) {
            block.resize(rng() % block.size());
        }
        ASSERT_NO_FATAL_FAILURE(parseAndCheck(block)) << "block " << i;
    }
}

TEST(ProftagFuzz, RandomBytesAreHandledSafely) {
    std::mt19937 rng(kSeed + 3);
    for (int i = 0; i < 3000; ++i) {
        Bytes block(std::uniform_int_distribution<int>(0, 600)(rng));
        for (uint8_t& byte : block) {
            byte = static_cast<uint8_t>(rng());
        }
        ASSERT_NO_FATAL_FAILURE(parseAndCheck(block)) << "block " << i;
    }
}

// The largest block the length can describe, made of the longest tags.
TEST(ProftagFuzz, LargestBlock) {
    Bytes block(65535);
    for (size_t pos = 0; pos < block.size(); ++pos) {
        block[pos] = (pos % 257 == 1) ? 0xFF : static_cast<uint8_t>((pos / 257) % 0xFF);
    }
    ASSERT_NO_FATAL_FAILURE(parseAndCheck(block));
}

}  // namespace
