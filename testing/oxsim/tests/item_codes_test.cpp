// The simulator's item-code table against libHIDpanelio's, row by row, so the two never drift.
#include <gtest/gtest.h>

#include <set>

#include "UsageGetter.h"
#include "oxsim/item_codes.h"

namespace {

// Checks the simulator's item-code table against the library's from both ends, then tries a few
// fixed codes. The first walk takes each simulator row through the library's lookup and back, the
// second takes each library entry through usageOf, so a row missing on either side is found. The
// library's table is a singleton that the first test destroys when it is done.
TEST(ItemCodes, EveryRowMatchesTheLibrarysTable) {
    const auto& library = hidpanelio::UsageGetter::GetInstance();
    const auto& rows = oxsim::itemCodeTable();
    std::set<oxsim::ItemCode> seen;
    for (const oxsim::ItemCodeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << row.code);
        EXPECT_TRUE(seen.insert(row.code).second) << "listed twice";
        uint16_t page = 0, usage = 0;
        ASSERT_TRUE(library.GetUsageData(row.code, &page, &usage)) << "missing from the library";
        EXPECT_EQ(page, row.page);
        EXPECT_EQ(usage, row.usage);
        _OxID back = 0;
        // The way back catches two codes that share one page and usage, since only one of them can
        // be returned.
        ASSERT_TRUE(library.RevertUsageToOxID(row.page, row.usage, &back));
        EXPECT_EQ(back, row.code);
    }
    // And nothing the library knows is missing here.
    for (const auto& [code, pair] : library.table()) {
        const auto usage = oxsim::usageOf(code);
        ASSERT_TRUE(usage.has_value()) << "code 0x" << std::hex << code << " missing here";
        EXPECT_EQ(usage->page, pair.usagePage);
        EXPECT_EQ(usage->usage, pair.usage);
    }
    EXPECT_EQ(rows.size(), 396u);
    EXPECT_EQ(library.table().size(), rows.size());
    // Has to stay last: the reference taken at the top refers to this instance.
    hidpanelio::UsageGetter::DestructInstance();
}

TEST(ItemCodes, LookUpBothWays) {
    struct Case {
        oxsim::ItemCode code;
        uint16_t page, usage;
    } cases[] = {{0x11, 0xFF00, 0x35}, {0x18, 0xFF00, 0x3D}, {0x50, 0xFF00, 0xCE},
                 {0x72, 0xFF01, 0x8E}, {0xB9, 0xFF02, 0x33}, {0xFF0000F1, 0xFF00, 0xF1}};
    for (const Case& c : cases) {
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(oxsim::usageOf(c.code)) << c.code;
        EXPECT_EQ(*oxsim::usageOf(c.code), (oxsim::Usage{c.page, c.usage}));
        EXPECT_EQ(oxsim::codeOf(c.page, c.usage), c.code);
    }
    EXPECT_FALSE(oxsim::usageOf(0x6C));
    EXPECT_FALSE(oxsim::usageOf(0xFF0300E1));
    EXPECT_FALSE(oxsim::codeOf(0xFF30, 0x01));
}

}  // namespace
