// The screens of a real X server: Xorg with the dummy driver, whose outputs take real EDIDs
// and modes through xrandr, and Xvfb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "hg/testing/XServer.h"
#include "paneldex2.h"

using hg::testing::XServer;

namespace {

std::vector<uint8_t> sample(const char* name) {
    return hg::testing::readBytes(std::filesystem::path(HG_SHARED_DATA_DIR) / "edid" / name);
}

// Lets a unique_ptr give the EDID back through the library's own release function instead of
// delete.
struct EdidDeleter {
    void operator()(MiEdid* e) const { MiReleaseEdid(e); }
};
using EdidPtr = std::unique_ptr<MiEdid, EdidDeleter>;

EdidPtr parsed(const std::vector<uint8_t>& bytes) {
    return EdidPtr(MiCreateEdidFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Searches by output name, so the tests do not depend on the order of the list. It needs a
// MiFindScreens() before it, and returns null when no screen has the name.
MiScreen* screenNamed(const std::string& name) {
    for (uint32_t i = 0; i < MiGetScreenCount(); ++i) {
        MiScreen* screen = MiGetScreenAtIndex(i);
        if (name == MiGetX11ScreenDisplayName(screen))
            return screen;
    }
    return nullptr;
}

// Modes of known timings: 100 MHz over 1760 x 926 is 61.3563 Hz.
constexpr double ModeRate = 100e6 / (1760.0 * 926.0);

// Xorg with the dummy driver, two outputs with real EDIDs: DUMMY0 at the origin, DUMMY1 to its
// right.
class DummyServer : public ::testing::Test {
protected:
    // Starts the server and sets up both outputs through xrandr. The order counts: a mode must
    // exist before it is added to an output, and must be added before the output can use it.
    void SetUp() override {
        try {
            server_ = std::make_unique<XServer>(XServer::Kind::Dummy);
        } catch (const hg::testing::XServerUnavailable& e) {
            // GTEST_SKIP leaves SetUp and the test body does not run, but TearDown still does,
            // with server_ null; it must therefore not use server_.
            GTEST_SKIP() << e.what();
        }
        server_->setOutputEdid("DUMMY0", left_);
        server_->setOutputEdid("DUMMY1", right_);
        // The numbers are the pixel clock in MHz, then four horizontal and four vertical values,
        // each ending with the total. 1600 x 900 is visible and the totals 1760 x 926 give
        // ModeRate.
        server_->xrandr({"--newmode", "hgmode", "100.00", "1600", "1648", "1680", "1760", "900",
                         "903", "908", "926"});
        // DUMMY1 starts with hgsmall but gets hgmode too, because the mirror test later switches
        // it to the same mode as DUMMY0.
        for (const char* output : {"DUMMY0", "DUMMY1"}) {
            server_->xrandr({"--addmode", output, "hgmode"});
        }
        server_->xrandr({"--newmode", "hgsmall", "50.00", "1024", "1048", "1184", "1344", "768",
                         "771", "777", "806"});
        server_->xrandr({"--addmode", "DUMMY1", "hgsmall"});
        server_->xrandr({"--output", "DUMMY0", "--mode", "hgmode", "--pos", "0x0"});
        // Placed last, since its position follows from DUMMY0's width: x = 1600.
        server_->xrandr({"--output", "DUMMY1", "--mode", "hgsmall", "--right-of", "DUMMY0"});
    }
    // Runs before the fixture's members are destroyed, so a server that was not stopped by the
    // test is still up while the screens are released.
    void TearDown() override { MiReleaseScreens(); }

    std::unique_ptr<XServer> server_;
    const std::vector<uint8_t> left_ = sample("analog-00.bin");
    const std::vector<uint8_t> right_ = sample("displayid-03.bin");
};

}  // namespace

TEST_F(DummyServer, TwoOutputsWithGeometryRateAndPrimary) {
    ASSERT_TRUE(MiSupportsScreen());
    ASSERT_EQ(MiFindScreens(), 2u);
    // X numbers extension events from 64 on, so 0 cannot be a real event base.
    EXPECT_NE(MiGetX11ScreenEventBase(), 0);
    MiScreen* left = screenNamed("DUMMY0");
    MiScreen* right = screenNamed("DUMMY1");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(MiRectEqual(MiGetScreenBounds(left), MiRectMake(0, 0, 1600, 900)));
    EXPECT_TRUE(MiRectEqual(MiGetScreenBounds(right), MiRectMake(1600, 0, 1024, 768)));
    EXPECT_TRUE(MiSizeEqual(MiGetScreenRenderingSize(right), MiSizeMake(1024, 768)));
    EXPECT_NEAR(MiGetScreenRefreshRate(left), ModeRate, 1e-9);
    // The rate is clock over totals, 50e6 / (1344 * 806), about 46.157 Hz. It is computed here
    // because xrandr prints rounded rates.
    EXPECT_NEAR(MiGetScreenRefreshRate(right), 50e6 / (1344.0 * 806.0), 1e-9);
    EXPECT_EQ(MiGetScreenColorDepth(left), 24u);
    EXPECT_EQ(MiGetScreenRotation(left), 0u);  // the dummy driver cannot rotate
    EXPECT_TRUE(MiScaleEqual(MiGetScreenScale(left), MiScaleOne()));
    EXPECT_TRUE(MiScaleEqual(MiGetScreenPixelRatio(left), MiScaleOne()));
    EXPECT_FALSE(MiIsScreenMirroring(left));
    EXPECT_FALSE(MiIsScreenMirroring(right));
    EXPECT_TRUE(MiIsScreenPrimary(left));  // the server's primary output
    EXPECT_FALSE(MiIsScreenPrimary(right));
    EXPECT_EQ(MiGetScreenForPoint(MiPointMake(1599, 899)), left);
    EXPECT_EQ(MiGetScreenForPoint(MiPointMake(1600, 0)), right);
    // x = 1600 lies in the right screen, but that is only 768 lines high, so the point below it
    // belongs to no screen although the left one reaches down to 899.
    EXPECT_EQ(MiGetScreenForPoint(MiPointMake(1600, 768)), nullptr);

    server_->xrandr({"--output", "DUMMY1", "--primary"});
    // The search is repeated after the change and the screens are looked up again by name, as the
    // pointers above came from the earlier search.
    ASSERT_EQ(MiFindScreens(), 2u);
    EXPECT_FALSE(MiIsScreenPrimary(screenNamed("DUMMY0")));
    EXPECT_TRUE(MiIsScreenPrimary(screenNamed("DUMMY1")));
}

TEST_F(DummyServer, MonitorFoundByEdidSerialAndProductName) {
    ASSERT_EQ(MiFindScreens(), 2u);
    for (const auto* bytes : {&left_, &right_}) {
        // The same file is parsed directly, so the loop compares an EDID that went through the
        // server with one that did not.
        const EdidPtr expected = parsed(*bytes);
        const std::string serial = MiGetEdidSerialNumber(expected.get());
        const std::string product = MiGetEdidProductName(expected.get());
        // The added "-BK" must not matter, since product names are compared up to the dash.
        MiScreen* screen = MiGetScreenForMonitor(serial.c_str(), (product + "-BK").c_str());
        ASSERT_NE(screen, nullptr) << product;
        EXPECT_EQ(MiGetScreenCountForMonitor(serial.c_str(), product.c_str()), 1u);
        MiEdid* edid = MiGetScreenEdid(screen);
        ASSERT_NE(edid, nullptr);
        // The size is that of the whole file, so extension blocks must arrive along with the base
        // block.
        EXPECT_EQ(MiGetEdidByteSize(edid), bytes->size());
        EXPECT_STREQ(MiGetEdidManufacturer(edid), MiGetEdidManufacturer(expected.get()));
        EXPECT_TRUE(MiSizeEqual(MiGetEdidPreferredResolution(edid),
                                MiGetEdidPreferredResolution(expected.get())));
        MiReleaseEdid(edid);  // a screen's EDID stays
        // Asks the screen again after the release: the EDID belongs to the screen, and the call
        // above must not have freed it.
        EXPECT_EQ(MiGetEdidByteSize(MiGetScreenEdid(screen)), bytes->size());
        // Serials are compared exactly, so one added space is enough to miss.
        EXPECT_EQ(MiGetScreenForMonitor((serial + " ").c_str(), product.c_str()), nullptr);
    }
    // Fixed texts for the EDID given to DUMMY0. The loop takes its expected values from the
    // library's own parser and would not notice an error common to both sides.
    EXPECT_STREQ(MiGetX11ScreenDisplayName(MiGetScreenForMonitor("912NTBK58261", "32inch LG FHD")),
                 "DUMMY0");
}

TEST_F(DummyServer, MirroredOutputsWithoutPrimary) {
    // The same mode at the same position gives both screens equal bounds.
    server_->xrandr({"--output", "DUMMY1", "--mode", "hgmode", "--same-as", "DUMMY0"});
    server_->xrandr({"--noprimary"});
    ASSERT_EQ(MiFindScreens(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        MiScreen* screen = MiGetScreenAtIndex(i);
        EXPECT_TRUE(MiIsScreenMirroring(screen));
        EXPECT_TRUE(MiIsScreenPrimary(screen));  // both at the origin, no primary reported
    }
    EXPECT_EQ(MiGetScreenCountForPoint(MiPointMake(10, 10)), 2u);
    // With two screens, index 2 is the first one out of range and gives null.
    EXPECT_EQ(MiGetScreenAtIndex(2), nullptr);
}

TEST_F(DummyServer, GraphicsCardGammaWrittenAndReadBack) {
    ASSERT_EQ(MiFindScreens(), 2u);
    MiScreen* screen = screenNamed("DUMMY1");
    ASSERT_TRUE(MiSupportsScreenGraphicsCardGamma(screen));
    // Values run from 0 to 1, with 256 entries a channel. The three curves differ, so swapped
    // channels would show.
    double red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = std::pow(i / 255.0, 2.2);
        green[i] = i / 255.0 * 0.5;
        blue[i] = std::sqrt(i / 255.0);
    }
    ASSERT_TRUE(MiSetScreenGraphicsCardGamma(screen, red, green, blue));
    double readRed[256], readGreen[256], untouched[256];
    // No table value is negative, so a buffer the call failed to fill would fail the comparison
    // below.
    std::fill(std::begin(untouched), std::end(untouched), -1.0);
    // A null channel on reading means that the caller does not want it; the call still succeeds.
    ASSERT_TRUE(MiGetScreenGraphicsCardGamma(screen, readRed, readGreen, nullptr));
    for (int i = 0; i < 256; ++i) {
        // The server keeps gamma entries as 16-bit integers, so a double comes back with a small
        // rounding error.
        EXPECT_NEAR(readRed[i], red[i], 1.0 / 65280) << i;
        EXPECT_NEAR(readGreen[i], green[i], 1.0 / 65280) << i;
    }
    ASSERT_TRUE(MiGetScreenGraphicsCardGamma(screen, nullptr, nullptr, untouched));
    EXPECT_NEAR(untouched[128], blue[128], 1.0 / 65280);
    // The other screen's table was left alone: still the server's identity ramp.
    double other[256];
    // Gamma belongs to the output's own CRTC: the write to DUMMY1 must leave DUMMY0 alone. Entry
    // 128 is about 0.504.
    ASSERT_TRUE(MiGetScreenGraphicsCardGamma(screenNamed("DUMMY0"), other, nullptr, nullptr));
    EXPECT_NEAR(other[128], 128 / 255.0 * 65535 / 65280, 0.01);
    // Unlike reading, writing needs all three channels.
    EXPECT_FALSE(MiSetScreenGraphicsCardGamma(screen, red, nullptr, blue));
}

// Messages reach the logging library when it is installed.
TEST_F(DummyServer, UpdateIsLogged) {
    const auto log = server_->folder() / "logloom.log";
    // Set before the search whose messages are checked. The variable stays set for the rest of the
    // process.
    setenv("LOGLOOM_FILE", log.c_str(), 1);
    ASSERT_EQ(MiFindScreens(), 2u);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Screen update begin"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Screen update end, 2 screen(s) detected"), std::string::npos);
    // The message names product and serial, the same pair by which DUMMY0 is found above, so the
    // EDID was already parsed when it was logged.
    EXPECT_NE(text.str().find("msg:EDID from XRRListOutputProperties: 32inch LG FHD(912NTBK58261)"),
              std::string::npos);
}

// A display that goes away: calls on the old screens fail, a new search finds nothing, and the
// process goes on.
TEST_F(DummyServer, DisplayGoesAway) {
    ASSERT_EQ(MiFindScreens(), 2u);
    // Fetched while the server still runs; the next search empties the list, so the pointer is not
    // used after it.
    MiScreen* screen = MiGetScreenAtIndex(0);
    server_->stop();
    double table[256];
    // Xlib's default handler ends the process when the connection is lost, so getting a plain
    // false here shows that the library prevents that.
    EXPECT_FALSE(MiGetScreenGraphicsCardGamma(screen, table, nullptr, nullptr));
    EXPECT_EQ(MiFindScreens(), 0u);
    EXPECT_EQ(MiGetScreenCount(), 0u);
}

TEST(XvfbServer, OneScreenWithoutEdid) {
    // Declared outside the try block so that the server lives until the test ends.
    std::unique_ptr<XServer> server;
    try {
        server = std::make_unique<XServer>(XServer::Kind::Xvfb);
    } catch (const hg::testing::XServerUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    ASSERT_EQ(MiFindScreens(), 1u);
    MiScreen* screen = MiGetScreenAtIndex(0);
    EXPECT_TRUE(MiRectEqual(MiGetScreenBounds(screen), MiRectMake(0, 0, 1280, 1024)));
    EXPECT_EQ(MiGetScreenEdid(screen), nullptr);
    EXPECT_TRUE(MiIsScreenPrimary(screen));
    // "00000000" and an empty name are the texts an EDID without descriptors would give. A screen
    // with no EDID must not match even these.
    EXPECT_EQ(MiGetScreenForMonitor("00000000", ""), nullptr);
    // This test has no fixture to clean up, so it releases the screens itself while the server
    // still runs.
    MiReleaseScreens();
}
