// Profiles installed on a monitor's screens: a real Xorg (dummy driver) whose two outputs carry
// one monitor's EDID, and a private colord that keeps each output's profile.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <paneldex2.h>

#include "Fixtures.h"
#include "Internal.h"
#include "hg/testing/PrivateColord.h"
#include "hg/testing/XServer.h"

namespace fs = std::filesystem;
using hg::testing::PrivateColord;
using hg::testing::XServer;

namespace {

// Together with kProduct this is the pair the by-monitor calls look up. It has to match the EDID
// given to both outputs, because a serial that no screen carries makes those calls return false.
const char* const kSerial = "912NTBK58261";
const char* const kProduct = "32inch LG FHD";

// One monitor shown on DUMMY0 (1600x900 at the origin) and DUMMY1 (1024x768 to its right).
class MonitorScreens : public ::testing::Test {
protected:
    // The order matters: outputs get their EDID and modes first, then the folders and colour
    // devices are made, and MiFindScreens runs last so that it sees the finished layout.
    void SetUp() override {
        try {
            // Either constructor throws when its server cannot be started, and the test is then
            // skipped instead of failed. TearDown still runs after a skip, with one or both
            // pointers null.
            server_ = std::make_unique<XServer>(XServer::Kind::Dummy);
            colord_ = std::make_unique<PrivateColord>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
        const auto edid =
            hg::testing::readBytes(fs::path(HG_SHARED_DATA_DIR) / "edid/analog-00.bin");
        server_->setOutputEdid("DUMMY0", edid);
        server_->setOutputEdid("DUMMY1", edid);
        // An xrandr modeline: the pixel clock in MHz, then four horizontal and four vertical
        // timings. Here 100 MHz / (1760 * 926) gives about 61 Hz for a visible 1600x900.
        server_->xrandr({"--newmode", "hgmode", "100.00", "1600", "1648", "1680", "1760", "900",
                         "903", "908", "926"});
        server_->xrandr({"--newmode", "hgsmall", "50.00", "1024", "1048", "1184", "1344", "768",
                         "771", "777", "806"});
        // An output can only be switched to a mode that has been added to it, so this comes before
        // --mode.
        server_->xrandr({"--addmode", "DUMMY0", "hgmode"});
        server_->xrandr({"--addmode", "DUMMY1", "hgsmall"});
        server_->xrandr({"--output", "DUMMY0", "--mode", "hgmode", "--pos", "0x0"});
        // DUMMY0 is 1600 wide and starts at 0x0, so DUMMY1 starts at 1600x0, the screen id used in
        // ScreenIdsFindTheirScreen.
        server_->xrandr({"--output", "DUMMY1", "--mode", "hgsmall", "--right-of", "DUMMY0"});

        root_ = server_->folder() / "root";
        // Moves the library's system paths and the user's data folder below the test server's
        // folder. Both variables belong to the whole process, so TearDown unsets them.
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "root/.local/share").c_str(), 1);
        fs::create_directories(importFolder());
        fs::create_directories(root_ / "var/opt/QORA");
        colord_->watchUserProfiles(importFolder());
        for (const char* output : {"DUMMY0", "DUMMY1"}) {
            // The device id, such as xrandr-DUMMY0, is the one defaultOf asks for, and XRANDR_name
            // ties the device to its output. Only the exit status of gdbus counts; its printed
            // reply is dropped.
            ASSERT_EQ(std::system(("gdbus call --system --dest org.freedesktop.ColorManager "
                                   "--object-path /org/freedesktop/ColorManager --method "
                                   "org.freedesktop.ColorManager.CreateDevice 'xrandr-" +
                                   std::string(output) +
                                   "' normal \"{'Kind': 'display', 'XRANDR_name': '" + output +
                                   "'}\" > /dev/null")
                                      .c_str()),
                      0);
        }
        ASSERT_EQ(MiFindScreens(), 2u);
        // Records each requested wait instead of sleeping, which keeps the tests fast and lets
        // them check how often and how long the library would have paused.
        hg::sleeper = [this](std::chrono::milliseconds d) { waits_.push_back(d); };

        unsigned long size = 0;
        // A null buffer asks only for the size; the second call fills a buffer of that size.
        ASSERT_TRUE(hg::profile::GetDefaultProfileFolderPath(nullptr, &size));
        std::string folder(size, '\0');
        ASSERT_TRUE(hg::profile::GetDefaultProfileFolderPath(folder.data(), &size));
        // Going through c_str() cuts the text at its first NUL, so a terminator counted in size
        // does not become part of folder_.
        folder_ = folder.c_str();
    }
    // The screens are released while the X server still runs, and colord goes before the server.
    void TearDown() override {
        MiReleaseScreens();
        colord_.reset();
        server_.reset();
        unsetenv("HG_SYSTEM_ROOT");
        unsetenv("XDG_DATA_HOME");
    }

    // The icc folder below XDG_DATA_HOME as SetUp sets it, where installed profiles are expected
    // to appear.
    fs::path importFolder() const { return root_ / "root/.local/share/icc"; }
    // The file of the output's default profile; empty when it has none.
    std::string defaultOf(const char* output) const {
        // colormgr throws when the device has no default profile, which is an expected answer here
        // and not a test error.
        try {
            return PrivateColord::field(
                colord_->colormgr({"device-get-default-profile", std::string("xrandr-") + output}),
                "Filename:");
        } catch (const std::runtime_error&) {
            return "";
        }
    }
    // A mode's profile in the profile folder.
    std::string profile(const char* mode) const {
        unsigned long size = 0;
        // EXPECT is used because gtest's ASSERT macros need a function returning void, and this
        // one returns the path.
        EXPECT_TRUE(hg::profile::GetProfileNameString(kProduct, kSerial, mode, nullptr, &size));
        std::string name(size, '\0');
        EXPECT_TRUE(hg::profile::GetProfileNameString(kProduct, kSerial, mode, name.data(), &size));
        const std::string path = (fs::path(folder_) / name.c_str()).string();
        // The content is the same for every mode, a 2.2 formula curve; the mode only changes the
        // file name.
        EXPECT_EQ(hg::profile::CreateICCProfileForSTD(
                      path.c_str(), fixtures::profileData(fixtures::formula(2.2)).c_str(),
                      fixtures::policy("4.2", "LUT", true).c_str(),
                      fixtures::parameterSetting().c_str(), 1),
                  0);
        return path;
    }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<PrivateColord> colord_;
    fs::path root_;
    std::string folder_;
    // Filled by the hg::sleeper hook from SetUp, in call order.
    std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace

TEST_F(MonitorScreens, BothScreensTakeTheProfileAndReadItBack) {
    // Shows that HG_SYSTEM_ROOT took effect before anything is written to the profile folder.
    EXPECT_EQ(folder_, (root_ / "var/opt/QORA/profiles").string());
    const std::string path = profile("sRGB");
    ASSERT_TRUE(hg::profile::ApplyICCProfileByMonitor(kSerial, kProduct, path.c_str()))
        << colord_->colormgr({"get-devices"});
    ASSERT_EQ(waits_.size(), 1u);  // one second before the second screen
    EXPECT_EQ(waits_[0], std::chrono::seconds(1));
    // The default is expected to be the file of the same name in the import folder, not the one
    // that profile() wrote.
    const std::string installed = (importFolder() / fs::path(path).filename()).string();
    EXPECT_EQ(defaultOf("DUMMY0"), installed) << colord_->colormgr({"get-devices"});
    EXPECT_EQ(defaultOf("DUMMY1"), installed);

    unsigned int size = 0;
    ASSERT_TRUE(hg::profile::GetCurrentICCProfileByMonitor(kSerial, kProduct, nullptr, &size));
    // The '#' filler would show up in the comparison if the call left part of the text or its
    // terminator unwritten.
    std::string read(size, '#');
    ASSERT_TRUE(hg::profile::GetCurrentICCProfileByMonitor(kSerial, kProduct, read.data(), &size));
    EXPECT_EQ(std::string(read.c_str()), installed);

    unsigned int width = 0, height = 0;
    ASSERT_TRUE(hg::GetMonitorResolution(kSerial, kProduct, &width, &height));
    // The size is that of DUMMY0 alone, not the 2624 pixels both screens span side by side.
    EXPECT_EQ(width, 1600u);
    EXPECT_EQ(height, 900u);
}

TEST_F(MonitorScreens, ScreenIdsFindTheirScreen) {
    const std::string path = profile("AdobeRGB");
    // The id is the screen's origin. Unlike the call by monitor, this one leaves the other screen
    // of the same monitor without a profile.
    ASSERT_TRUE(hg::profile::ApplyICCProfileByScreenID("1600x0", path.c_str()));
    const std::string installed = (importFolder() / fs::path(path).filename()).string();
    EXPECT_EQ(defaultOf("DUMMY1"), installed);
    EXPECT_EQ(defaultOf("DUMMY0"), "");

    unsigned long size = 0;
    // Spaces before either number are accepted and lead to the same screen.
    ASSERT_TRUE(hg::profile::GetCurrentICCProfileByScreenID(" 1600x 0", nullptr, &size));
    std::string read(size, '#');
    ASSERT_TRUE(hg::profile::GetCurrentICCProfileByScreenID("1600x0", read.data(), &size));
    EXPECT_EQ(std::string(read.c_str()), installed);
    // The point 10x10 lies within DUMMY0 but is not its origin, so an id has to match the origin
    // exactly.
    EXPECT_FALSE(hg::profile::GetCurrentICCProfileByScreenID("10x10", nullptr, &size));  // none
    EXPECT_FALSE(hg::profile::GetCurrentICCProfileByScreenID("1600x0", nullptr, nullptr));
    // One number, three numbers, an origin no screen has, and an empty id are all refused.
    for (const char* id : {"1600", "1600x0x1", "5000x0", ""})
        EXPECT_FALSE(hg::profile::ApplyICCProfileByScreenID(id, path.c_str())) << id;
}

TEST_F(MonitorScreens, AMonitorWithoutScreensHasNoProfile) {
    const std::string path = profile("sRGB");
    // The product is right and only the serial differs, so a match on the product alone is not
    // enough.
    EXPECT_FALSE(hg::profile::ApplyICCProfileByMonitor("00000000", kProduct, path.c_str()));
    unsigned int size = 0;
    EXPECT_FALSE(hg::profile::GetCurrentICCProfileByMonitor("00000000", kProduct, nullptr, &size));
    // The 7 is a marker: a failed call has to leave the caller's width as it was.
    unsigned int width = 7, height = 7;
    EXPECT_FALSE(hg::GetMonitorResolution("00000000", kProduct, &width, &height));
    EXPECT_EQ(width, 7u);
    EXPECT_TRUE(waits_.empty());
}
