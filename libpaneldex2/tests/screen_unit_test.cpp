/*
 * Tests the screen searches of MiScreenManager on screens made by hand, the mapping of XRandR
 * rotations to degrees, and the resizing of gamma tables. ListedManager fills the inherited
 * screens_ list itself, so the searches run over known bounds and EDIDs. The order of the add()
 * calls matters, because the index arguments of the searches count matches in list order. The
 * gamma tests call MiScreen::ConvertLutSize directly and need no screen.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EdidBuilder.h"
#include "MiScreenManager.h"

namespace {

// A manager whose list a test fills by hand.
class ListedManager : public MiScreenManager {
public:
    // The list owns the screen and the caller gets a plain pointer to it. That pointer survives
    // later add() calls, since a growing vector moves the unique_ptrs and not the screens.
    MiScreen* add(const MiRect& bounds, const std::string& serial, const std::string& product) {
        EdidBuilder builder;
        if (!serial.empty())
            builder.text(0, 0xFF, serial);
        if (!product.empty())
            builder.text(1, 0xFC, product);
        // Two empty texts mean a screen without an EDID. Otherwise release() gives the parsed EDID
        // up, and from then on the MiScreen holds it.
        MiEdid* edid = serial.empty() && product.empty()
                           ? nullptr
                           : MiEdid::NewEdidFromBytes(builder.build()).release();
        screens_.push_back(
            std::make_unique<MiScreen>(bounds, 24u, 60.0, MiScaleOne(), MiRotation{0}, edid));
        return screens_.back().get();
    }
};

}  // namespace

TEST(ScreenManager, MonitorMatchTrimsProductsAndComparesSerialsExactly) {
    ListedManager manager;
    MiScreen* first = manager.add(MiRectMake(0, 0, 100, 100), "S123", "CG2700X-BK");
    MiScreen* second = manager.add(MiRectMake(100, 0, 100, 100), "S123", "CG2700X");
    manager.add(MiRectMake(200, 0, 100, 100), "", "");
    // The id is the left and top of the bounds joined by an x, so "0x0" is a position and not a
    // hexadecimal number.
    EXPECT_EQ(first->screenId(), "0x0");
    EXPECT_EQ(second->screenId(), "100x0");
    // Product names are cut at the dash on both sides: "CG2700X-WT" finds "CG2700X-BK" as well as
    // "CG2700X". What remains must be equal, so "CG2700" finds nothing. Serials get no such
    // leniency: a trailing space, another case or a shorter text fails, and a null in either place
    // matches no screen.
    struct Case {
        const char* serial;
        const char* product;
        size_t count;
    } cases[] = {{"S123", "CG2700X", 2},  {"S123", "CG2700X-WT", 2}, {"S123", "CG2700", 0},
                 {"S123 ", "CG2700X", 0}, {"s123", "CG2700X", 0},    {"S12", "CG2700X", 0},
                 {nullptr, "CG2700X", 0}, {"S123", nullptr, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(manager.screensForMonitor(c.serial, c.product).size(), c.count)
            << (c.serial ? c.serial : "null") << "/" << (c.product ? c.product : "null");
    }
    // The last argument counts among the matches, so 2 is past the end of two matches and gives
    // null.
    EXPECT_EQ(manager.screenForMonitor("S123", "CG2700X", 0), first);
    EXPECT_EQ(manager.screenForMonitor("S123", "CG2700X", 1), second);
    EXPECT_EQ(manager.screenForMonitor("S123", "CG2700X", 2), nullptr);
    EXPECT_TRUE(manager.containsEdid(first->edid()));
    // The clone holds the same bytes but is another object: containsEdid goes by identity, not by
    // content.
    const auto foreign = first->edid()->clone();
    EXPECT_FALSE(manager.containsEdid(foreign.get()));
    EXPECT_EQ(manager.screenAtIndex(3), nullptr);
    // The third screen is in the list without an EDID, so the monitor searches above had to pass
    // over a null one.
    EXPECT_EQ(manager.screenAtIndex(2)->edid(), nullptr);
}

TEST(ScreenManager, PointSearchExcludesRightAndBottomEdges) {
    ListedManager manager;
    MiScreen* left = manager.add(MiRectMake(0, 0, 1920, 1080), "", "");
    MiScreen* right = manager.add(MiRectMake(1920, 0, 1280, 1024), "", "");
    manager.add(MiRectMake(0, 0, 1920, 1080), "", "");  // a mirror of the first
    // The last pixel of a 1920 x 1080 screen at the origin is (1919, 1079); the first screen and
    // its mirror both hold it.
    EXPECT_EQ(manager.screensForPoint(MiPointMake(1919, 1079)).size(), 2u);
    // x = 1920 is the first column past the left screen, so neighbouring screens do not both claim
    // it.
    EXPECT_EQ(manager.screenForPoint(MiPointMake(1920, 0), 0), right);
    EXPECT_EQ(manager.screenForPoint(MiPointMake(0, 0), 0), left);
    EXPECT_EQ(manager.screensForPoint(MiPointMake(1920, 1023)).size(), 1u);
    EXPECT_EQ(manager.screensForPoint(MiPointMake(1920, 1024)).size(), 0u);
    EXPECT_EQ(manager.screenForPoint(MiPointMake(0, 1080), 0), nullptr);
    EXPECT_EQ(manager.screenForPoint(MiPointMake(-1, 0), 0), nullptr);
}

TEST(ScreenManager, XrandrRotationToDegrees) {
    struct Case {
        unsigned short rotation;
        MiRotation degrees;
    } cases[] = {{1, 0}, {2, 90}, {4, 180}, {8, 270}, {2 | 16, 90}, {8 | 32, 270}, {3, 0}, {0, 0}};
    // The bits 1, 2, 4 and 8 stand for 0, 90, 180 and 270 degrees. 16 and 32 are reflections and
    // do not change the angle. A value with two rotation bits, such as 3, or with none gives 0.
    for (const Case& c : cases) {
        EXPECT_EQ(MiScreenManagerX11::get_rotation(c.rotation), c.degrees) << c.rotation;
    }
}

TEST(GammaTables, SameSizePassesUnchanged) {
    std::vector<double> table(256);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = std::sqrt(i / 255.0);
    // Exact equality is meant: an unchanged size must add no rounding. A size of 0 gives an empty
    // table.
    EXPECT_EQ(MiScreen::ConvertLutSize(table, 256), table);
    EXPECT_TRUE(MiScreen::ConvertLutSize(table, 0).empty());
}

TEST(GammaTables, EnlargingPlacesSourcesAndFillsStraightLines) {
    std::vector<double> ramp(256);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = i / 255.0;
    const std::vector<double> big = MiScreen::ConvertLutSize(ramp, 1024);
    ASSERT_EQ(big.size(), 1024u);
    for (size_t i = 0; i < ramp.size(); ++i) {
        // Source entry i lands on the nearest place in the larger table: entry 128 goes to 128 /
        // 255 * 1023 = 513.51, rounded to 514.
        const size_t k = static_cast<size_t>(i / 255.0 * 1023 + 0.5);
        EXPECT_DOUBLE_EQ(big[k], ramp[i]) << i;
    }
    EXPECT_DOUBLE_EQ(big.front(), 0.0);
    EXPECT_DOUBLE_EQ(big.back(), 1.0);
    for (size_t k = 1; k < big.size(); ++k) {
        // Sources land on whole places, 4 or 5 apart, so the steps differ a little from 1 / 1023.
        // The tolerance admits steps from 0 to 2 / 1023.
        EXPECT_NEAR(big[k] - big[k - 1], 1.0 / 1023, 1.0 / 1023) << k;  // monotonic, no holes
    }
    // And back: the ramp again within rounding.
    const std::vector<double> back = MiScreen::ConvertLutSize(big, 256);
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR(back[i], ramp[i], 1e-3) << i;
}

TEST(GammaTables, ReducingInterpolatesBetweenNearestEntries) {
    // Five entries to three and four: positions 0, 2, 4 and 0, 4/3, 8/3, 4.
    const std::vector<double> five = {0.0, 0.4, 0.5, 0.9, 1.0};
    const std::vector<double> three = MiScreen::ConvertLutSize(five, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(three[0], 0.0, 1e-12);
    EXPECT_NEAR(three[1], 0.5, 1e-12);
    EXPECT_NEAR(three[2], 1.0, 1e-12);
    const std::vector<double> four = MiScreen::ConvertLutSize(five, 4);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_NEAR(four[0], 0.0, 1e-12);
    EXPECT_NEAR(four[1], 13.0 / 30, 1e-12);  // 0.4 + 1/3 of the way to 0.5
    EXPECT_NEAR(four[2], 23.0 / 30, 1e-12);  // 0.5 + 2/3 of the way to 0.9
    EXPECT_NEAR(four[3], 1.0, 1e-12);

    // A CRTC of 4096 entries read into 256: entry i comes from position i * 4095 / 255, that is
    // 16 + 1/17 steps per entry. On a table that alternates 0 and 1 the fraction shows.
    std::vector<double> alternating(4096);
    // Even places hold 0 and odd ones 1, so an interpolated value shows both the fraction and the
    // side it was taken from.
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = static_cast<double>(i % 2);
    const std::vector<double> small = MiScreen::ConvertLutSize(alternating, 256);
    ASSERT_EQ(small.size(), 256u);
    // Entry 1 reads place 16 + 1/17, between 0 and 1, giving 1/17. Entry 17 falls exactly on 273,
    // which is odd, giving 1. Entry 18 reads 289 + 1/17, now going from 1 down to 0, giving 16/17.
    const struct {
        size_t index;
        double value;
    } cases[] = {{0, 0.0},  {1, 1.0 / 17},   {2, 2.0 / 17},    {9, 9.0 / 17},
                 {17, 1.0}, {18, 16.0 / 17}, {254, 16.0 / 17}, {255, 1.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(small[c.index], c.value, 1e-9) << c.index;
    // Single-entry edges do not divide by zero.
    EXPECT_EQ(MiScreen::ConvertLutSize({0.25}, 4), (std::vector<double>(4, 0.25)));
    // With a single target entry there is no last place to scale to, and the first source entry is
    // taken.
    EXPECT_EQ(MiScreen::ConvertLutSize({0.5, 1.0}, 1), (std::vector<double>{0.5}));
}
