/*
 * Checks the two-way translation between item codes and pairs of usage page and usage, as held by
 * the shared UsageGetter instance. Some tests walk the whole table for row counts, absent codes
 * and pairs claimed twice; others try picked codes and pairs in one direction. Forward look-ups go
 * through lookUp, which turns a failed call into an empty optional. The last two tests drop the
 * instance and fetch it anew, so a reference taken before DestructInstance must not be used after
 * it.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "UsageGetter.h"

using hidpanelio::UsageGetter;

namespace {

struct Pair {
    uint16_t page;
    uint16_t usage;
    bool operator==(const Pair& other) const { return page == other.page && usage == other.usage; }
};

std::ostream& operator<<(std::ostream& os, const Pair& pair) {
    return os << std::hex << "(0x" << pair.page << ", 0x" << pair.usage << ")";
}

// The outputs start as 0xDEAD and 0xBEEF, so a failed look-up that still wrote to them is caught
// here for every code tried. Failure becomes nullopt, which lets tests compare directly with an
// expected optional.
std::optional<Pair> lookUp(_OxID code) {
    Pair pair{0xDEAD, 0xBEEF};
    if (!UsageGetter::GetInstance().GetUsageData(code, &pair.page, &pair.usage)) {
        EXPECT_EQ(pair, (Pair{0xDEAD, 0xBEEF})) << "a failed look-up leaves the outputs alone";
        return std::nullopt;
    }
    return pair;
}

TEST(HIDpanelioUsageTable, HoldsItsRowsPerUsagePage) {
    std::map<uint16_t, int> perPage;
    for (const auto& [code, data] : UsageGetter::GetInstance().table()) {
        ++perPage[data.usagePage];
    }
    // The counts add up to the 396 rows checked below; comparing whole maps also catches a row
    // under a page not listed here.
    const std::map<uint16_t, int> expected = {{0xFF01, 168}, {0xFF00, 110}, {0xFF03, 53},
                                              {0xFF02, 30},  {0x0082, 18},  {0xFF10, 10},
                                              {0x000C, 5},   {0xFF23, 2}};
    EXPECT_EQ(perPage, expected);
    EXPECT_EQ(UsageGetter::GetInstance().table().size(), 396u);
}

TEST(HIDpanelioUsageTable, SmallCodesAreThoseListedAndNoOthers) {
    const std::set<_OxID> absent = {0x6C, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1,
                                    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                                    0xAE, 0xAF, 0xB5, 0xB6, 0xB8, 0xBB, 0xBC};
    int present = 0;
    for (_OxID code = 0; code <= 0xFFFF; ++code) {
        // Codes 0x00 to 0xBD are 190 values; less the 23 absent ones, that leaves the 167 counted
        // below.
        const bool listed = code <= 0xBD && absent.count(code) == 0;
        EXPECT_EQ(lookUp(code).has_value(), listed) << std::hex << "code 0x" << code;
        present += listed;
    }
    EXPECT_EQ(present, 167);
}

// Self-describing codes name their own pair; every pair belongs to one code only, and the
// reverse translation finds that code.
TEST(HIDpanelioUsageTable, PairsAreUniqueAndRevertToTheirCode) {
    std::map<std::pair<uint16_t, uint16_t>, _OxID> owners;
    const UsageGetter& table = UsageGetter::GetInstance();
    for (const auto& [code, data] : table.table()) {
        // 0xFF010134, for example, splits into page 0xFF01 and usage 0x134; codes up to 0xFFFF
        // skip this check.
        if (code > 0xFFFF) {
            EXPECT_EQ(data.usagePage, code >> 16) << std::hex << code;
            EXPECT_EQ(data.usage, code & 0xFFFF) << std::hex << code;
        }
        // emplace keeps the earlier entry when the pair is taken, so on a failure it->second is
        // the code that claimed it first.
        const auto [it, fresh] = owners.emplace(std::make_pair(data.usagePage, data.usage), code);
        EXPECT_TRUE(fresh) << std::hex << "codes 0x" << it->second << " and 0x" << code;
        _OxID reverted = 0;
        EXPECT_TRUE(table.RevertUsageToOxID(data.usagePage, data.usage, &reverted));
        EXPECT_EQ(reverted, code);
    }
}

struct TranslationCase {
    _OxID code;
    std::optional<Pair> pair;
};

// Several cases sit on edges: 0x52 and 0x53 fall on different pages, and 0xFF0300E1 directly
// follows a listed code but must fail.
const TranslationCase kTranslations[] = {
    {0x00, Pair{0xFF00, 0x07}},
    {0x2A, Pair{0xFF00, 0x6C}},
    {0x52, Pair{0xFF00, 0xE1}},
    {0x53, Pair{0xFF01, 0x01}},
    {0x6B, Pair{0xFF01, 0x40}},
    {0x6D, Pair{0xFF01, 0x43}},
    {0x79, Pair{0xFF01, 0xC0}},
    {0x87, Pair{0xFF01, 0xEA}},
    {0x9A, Pair{0xFF01, 0x53}},
    {0xB7, Pair{0xFF01, 0xCC}},
    {0xBD, Pair{0xFF01, 0xEB}},
    {0xB9, Pair{0xFF02, 0x33}},
    {0xBA, Pair{0xFF02, 0x34}},
    {0xAA, Pair{0xFF10, 0x40}},
    {0xAD, Pair{0xFF10, 0x43}},
    {0x88, Pair{0x0082, 0x10}},
    {0x8F, Pair{0x0082, 0x6C}},
    {0x99, Pair{0x0082, 0xB0}},
    {0xB0, Pair{0x000C, 0xE0}},
    {0xB4, Pair{0x000C, 0xE4}},
    {0xFF0300E0, Pair{0xFF03, 0xE0}},
    {0xFF0300E1, std::nullopt},
    {0xFF010134, Pair{0xFF01, 0x134}},
    {0xFF010135, std::nullopt},
    {0xFF230021, Pair{0xFF23, 0x21}},
    {0xFF300001, std::nullopt},
    {0x6C, std::nullopt},
    {0xBE, std::nullopt},
};

TEST(HIDpanelioUsageTable, TranslatesCodes) {
    for (const TranslationCase& c : kTranslations) {
        EXPECT_EQ(lookUp(c.code), c.pair) << std::hex << "code 0x" << c.code;
    }
}

TEST(HIDpanelioUsageTable, RevertsPairs) {
    const struct {
        Pair pair;
        std::optional<_OxID> code;
    } cases[] = {
        {{0xFF01, 0xC0}, 0x79},         {{0xFF01, 0x31}, 0xFF010031},   {{0xFF00, 0x07}, 0x00},
        {{0xFF30, 0x01}, std::nullopt}, {{0x0000, 0x00}, std::nullopt},
    };
    for (const auto& c : cases) {
        _OxID code = 0x12345678;
        const bool found =
            UsageGetter::GetInstance().RevertUsageToOxID(c.pair.page, c.pair.usage, &code);
        EXPECT_EQ(found ? std::optional<_OxID>(code) : std::nullopt, c.code) << c.pair;
    }
}

TEST(HIDpanelioUsageTable, IsBuiltAgainAfterRelease) {
    UsageGetter::DestructInstance();
    EXPECT_EQ(lookUp(0x00), (Pair{0xFF00, 0x07}));
    UsageGetter::DestructInstance();
    UsageGetter::DestructInstance();  // releasing twice is harmless
    EXPECT_EQ(UsageGetter::GetInstance().table().size(), 396u);
}

TEST(HIDpanelioUsageTable, ThreadsMakingTheFirstLookUpShareOneTable) {
    // Dropping the instance first makes the threads compete to build it, instead of finding one
    // left by an earlier test.
    UsageGetter::DestructInstance();
    // Sized before the threads start, because each lambda holds a reference to its own element,
    // which a growing vector would invalidate.
    std::vector<const UsageGetter*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = &UsageGetter::GetInstance(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const UsageGetter* instance : seen) {
        EXPECT_EQ(instance, seen.front());
    }
}

}  // namespace
