// The two report-descriptor parsers: table and tree, their edge cases and a bounded fuzz run.
#include <gtest/gtest.h>

#include <random>

#include "hid.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A usage that is missing from the descriptor is no error here: the lookup still succeeds and
// leaves found false. The checks are EXPECTs because an ASSERT cannot return from a function with
// a result.
hid::Detail detail(const Bytes& descriptor, uint16_t page, uint16_t usage) {
    hid::myDev_t dev;
    EXPECT_TRUE(hid::parseReport(&dev, descriptor.data(), descriptor.size()).ok());
    hid::Detail d;
    EXPECT_TRUE(hid::getDetail(&dev, page, usage, &d).ok());
    return d;
}

TEST(TableParser, FirstFeatureWinsAndInputOrOutputReplace) {
    // page FF01 usage 10: Feature id 1 size 8 count 1, then Feature id 2, then (usage 11)
    // Feature id 3 followed by Input id 4.
    const Bytes d = {0x06, 0x01, 0xFF, 0x09, 0x10, 0x85, 0x01, 0x75, 0x08, 0x95,
                     0x01, 0xB1, 0x02, 0x85, 0x02, 0x95, 0x04, 0xB1, 0x02, 0x09,
                     0x11, 0x85, 0x03, 0xB1, 0x02, 0x85, 0x04, 0x81, 0x02};
    // The second Feature has id 2 and count 4, so 1 and 1 show that neither value was overwritten.
    EXPECT_EQ(detail(d, 0xFF01, 0x10).reportId, 1);
    EXPECT_EQ(detail(d, 0xFF01, 0x10).reportCount, 1);
    // No usage item stands between Feature id 3 and Input id 4. The parser has to carry usage 0x11
    // over to the Input for it to replace the Feature.
    EXPECT_EQ(detail(d, 0xFF01, 0x11).reportId, 4);
}

// The report id set inside a collection ends with it, although the descriptor holds no Push or Pop
// item.
TEST(TableParser, CollectionsForgetWhatWasSetInside) {
    // id 1 outside; collection sets id 2 for usage 20; second collection: usage 21 keeps id 1.
    const Bytes d = {0x06, 0x01, 0xFF, 0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0xA1, 0x02, 0x85, 0x02,
                     0x09, 0x20, 0xB1, 0x02, 0xC0, 0xC0, 0xA1, 0x02, 0x09, 0x21, 0xB1, 0x02, 0xC0};
    EXPECT_EQ(detail(d, 0xFF01, 0x20).reportId, 2);
    // An End Collection with nothing open comes before this usage, and id 1 has to survive that
    // too.
    EXPECT_EQ(detail(d, 0xFF01, 0x21).reportId, 1);
}

// One byte 0xFF reads as 255 and two as 65535, not as -1, so a minimum may come out above its
// maximum.
TEST(TableParser, LimitsAreUnsignedAndLengthsRoundUp) {
    struct Case {
        Bytes limits;
        int64_t min, max;
    } cases[] = {
        {{0x15, 0xFF, 0x25, 0x7F}, 255, 127},
        {{0x16, 0xFF, 0xFF, 0x27, 0xFF, 0x00, 0x00, 0x00}, 65535, 255},
    };
    for (const Case& c : cases) {
        Bytes d = {0x06, 0x01, 0xFF, 0x09, 0x10, 0x75, 0x0C, 0x95, 0x03};
        // The limits go in before the Feature item, which takes the global values in force when it
        // is met.
        d.insert(d.end(), c.limits.begin(), c.limits.end());
        d.insert(d.end(), {0xB1, 0x02});
        const hid::Detail r = detail(d, 0xFF01, 0x10);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.logicalMin, c.min);
        EXPECT_EQ(r.logicalMax, c.max);
        // The id byte is counted even though this descriptor sets no report id.
        EXPECT_EQ(r.byteLength, 6u) << "12 bits x 3 = 5 data bytes and the id";
    }
    // A stray End Collection is followed by an item that announces two data bytes and has one. The
    // parse still succeeds, and the lookup gives zeros.
    const hid::Detail absent = detail({0xC0, 0x06, 0x01}, 0xFF01, 0x10);
    EXPECT_FALSE(absent.found);
    EXPECT_EQ(absent.byteLength, 0u);
    EXPECT_EQ(absent.reportSize, 0);
}

using reportdescriptor::MainItem;
namespace hm = reportdescriptor::hidmonitor;

std::vector<MainItem> tree(const Bytes& d) {
    std::vector<MainItem> out;
    reportdescriptor::parse(out, d);
    return out;
}

TEST(TreeParser, MonitorCollectionFeaturesInputsAndRanges) {
    const Bytes d = {
        0xC0,                                // stray End Collection: ignored
        0x05, 0x80, 0x09, 0x01, 0xA1, 0x01,  // monitor page, Application
        0x06, 0x01, 0xFF, 0x16, 0xFF, 0xFF, 0x25, 0x10, 0x75,
        0x08, 0x95, 0x02, 0x09, 0x30, 0x85, 0x07, 0xA1, 0x02,  // Logical collection, usage 0x30
        0x09, 0x31, 0xB1, 0x02, 0xC0,                          // feature 0x31 inside it
        0x19, 0x40, 0x29, 0x4F, 0x81, 0x02,                    // input range 0x40-0x4F
        0xC0};
    const auto nodes = tree(d);
    ASSERT_EQ(nodes.size(), 1u);
    const MainItem& root = nodes[0];
    EXPECT_TRUE(hm::isHIDMonitor(root));
    // Usage 0x30 names a Logical collection and not a Feature item, yet findFeature has to return
    // it.
    const MainItem* logical = hm::findFeature(root, 0xFF01, 0x30);
    ASSERT_NE(logical, nullptr);
    // A tag is the prefix byte without its two size bits: 0xA1 gives 0xA0, the report id's 0x85
    // gives 0x84 and the minimum's 0x16 gives 0x14.
    EXPECT_EQ(logical->item().tag(), 0xA0);
    EXPECT_EQ(logical->findItem(0x84)->data(), 7);
    // This parser reads FF FF as -1, where the table parser gives 65535.
    EXPECT_EQ(logical->findItem(0x14)->data(), -1) << "two bytes are signed";
    EXPECT_NE(hm::findFeature(root, 0xFF01, 0x31), nullptr);
    EXPECT_EQ(hm::findFeature(root, 0xFF01, 0x45), nullptr) << "ranges are inputs here";
    EXPECT_NE(hm::findInput(root, 0xFF01, 0x45), nullptr);
    // 0x4F is the last usage of the range, so 0x50 is the first one outside it.
    EXPECT_EQ(hm::findInput(root, 0xFF01, 0x50), nullptr);
    // Usage 2 on the monitor page is not a monitor, and an empty item has to answer false as well.
    EXPECT_FALSE(hm::isHIDMonitor(tree({0x05, 0x80, 0x09, 0x02, 0xA1, 0x01, 0xC0})[0]));
    EXPECT_FALSE(hm::isHIDMonitor(MainItem()));
}

// Random, mutated and truncated descriptors must never crash, hang or read out of bounds.
TEST(Fuzz, ParsersSurviveRandomMutatedAndTruncatedDescriptors) {
    // The seed ends in a long item, prefix 0xFE, that announces two data bytes when one is left.
    const Bytes seed = {0x05, 0x80, 0x09, 0x01, 0xA1, 0x01, 0x06, 0x01, 0xFF, 0x16, 0xFF,
                        0xFF, 0x27, 0x10, 0x00, 0x00, 0x00, 0x75, 0x08, 0x95, 0x02, 0x09,
                        0x30, 0x85, 0x07, 0xA1, 0x02, 0x09, 0x31, 0xB1, 0x02, 0xC0, 0x19,
                        0x40, 0x29, 0x4F, 0x81, 0x02, 0xFE, 0x02, 0x00, 0xC0};
    // The fixed seed gives the same descriptors on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        Bytes d;
        switch (iteration % 3) {
            case 0:  // random bytes, biased towards item prefixes
                d.resize(rng() % 300);
                // About one byte in four becomes 0xA1, which opens a collection, so that random
                // input also builds up nesting.
                for (auto& b : d)
                    b = static_cast<uint8_t>(rng() % 4 ? rng() : 0xA1);
                break;
            case 1:  // mutated seed
                d = seed;
                for (int m = 0; m < 4; ++m)
                    d[rng() % d.size()] = static_cast<uint8_t>(rng());
                break;
            default:  // truncated seed
                // The length runs from 0 to one less than the seed's, so an empty descriptor is
                // covered too.
                d.assign(seed.begin(), seed.begin() + rng() % seed.size());
        }
        hid::myDev_t dev;
        // The table parser has to report success even for garbage. The tree's answers below are
        // ignored, since the searches just have to return.
        ASSERT_TRUE(hid::parseReport(&dev, d.data(), d.size()).ok());
        for (const auto& nodes : tree(d)) {
            hm::isHIDMonitor(nodes);
            hm::findFeature(nodes, 0xFF01, 0x31);
            hm::findInput(nodes, 0xFF01, 0x45);
        }
    }
    // Nesting far deeper than any descriptor has stops the parse instead of the stack.
    Bytes deep(60000, 0xA1);
    // This makes 30000 pairs of A1 02, collections that are opened and not closed.
    for (size_t n = 1; n < deep.size(); n += 2)
        deep[n] = 0x02;
    // When the parse gives up it hands back no nodes at all, not the part it had read.
    EXPECT_TRUE(tree(deep).empty());
}

}  // namespace
