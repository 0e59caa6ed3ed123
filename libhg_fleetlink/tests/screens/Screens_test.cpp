// Screen tracking on a real X server (Xorg with the dummy driver, outputs with real EDIDs) and
// the installed-profile check against a private colord.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fleetlink/MonitorManagement.h>
#include <hgcommon.h>
#include <paneldex2.h>

#include "config/DetailConfig.h"
#include "device/MonitorControlProfiles.h"
#include "device/MonitorList.h"
#include "device/ScreenManager.h"
#include "hg/testing/PrivateColord.h"
#include "hg/testing/XServer.h"
#include "task/ProfileCheck.h"
#include "task/Sleeper.h"

namespace fs = std::filesystem;
using hg::fleetlink::ScreenInfo;
using hg::fleetlink::ScreenManager;
using hg::testing::PrivateColord;
using hg::testing::XServer;

namespace {

// The monitor of analog-00.bin.
const char* const kSerial = "912NTBK58261";
const char* const kProduct = "32inch LG FHD";

std::vector<uint8_t> Sample(const char* name) {
    return hg::testing::readBytes(fs::path(HG_SHARED_DATA_DIR) / "edid" / name);
}

// Xorg with the dummy driver: DUMMY0 carries a real EDID and shows 1600x900 at the origin.
class DummyScreens : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            server_ = std::make_unique<XServer>(XServer::Kind::Dummy);
        } catch (const hg::testing::XServerUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        server_->setOutputEdid("DUMMY0", Sample("analog-00.bin"));
        // Two modes of the same size at 61.36 Hz and 60.75 Hz, and a small one.
        xrandr("--newmode hgmode 100.00 1600 1648 1680 1760 900 903 908 926");
        xrandr("--newmode hgslow 99.00 1600 1648 1680 1760 900 903 908 926");
        xrandr("--newmode hgsmall 50.00 1024 1048 1184 1344 768 771 777 806");
        xrandr("--addmode DUMMY0 hgmode");
        xrandr("--addmode DUMMY0 hgslow");
        xrandr("--addmode DUMMY1 hgsmall");
        xrandr("--output DUMMY0 --mode hgmode --pos 0x0");
        hg::fleetlink::task::SetSleeper([this](std::chrono::microseconds d) { waits_.push_back(d); });
        // Whatever an earlier test left: one reading of these screens, flag down.
        ScreenManager::Inst()->detect();
        ScreenManager::Inst()->resetScreenUpdatedFlag();
    }
    void TearDown() override {
        hg::fleetlink::task::SetSleeper(nullptr);
        hg::fleetlink::device::SetMonitorSource(nullptr);
        MiReleaseScreens();
    }

    void xrandr(const std::string& args) {
        std::vector<std::string> words;
        std::string word;
        for (char c : args + " ") {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        server_->xrandr(words);
    }

    // Calls the body on this thread while another thread searches the monitors again and
    // again (each search lets go of the screens and reads them anew), with the number of
    // searches so far, until it returns false.
    void whileSearching(const std::function<bool(int searches)>& body) {
        hg::fleetlink::device::SetMonitorSource([](bool) {
            return std::vector<hg::fleetlink::device::monitor_t>{{kSerial, "ZA120"}};
        });
        std::atomic<bool> done{false};
        std::atomic<int> searches{0};
        std::thread hotPlug([&] {
            while (!done) {
                UpdateMonitors();
                ++searches;
            }
        });
        while (body(searches.load())) {
        }
        done = true;
        hotPlug.join();
    }

    std::unique_ptr<XServer> server_;
    std::vector<std::chrono::microseconds> waits_;
};

TEST_F(DummyScreens, ChangesOfTheScreensRaiseTheFlag) {
    ScreenManager& screens = *ScreenManager::Inst();
    const struct {
        const char* what;
        std::function<void()> change;
        bool raised;
        size_t count;
    } steps[] = {
        {"the same screens", [] {}, false, 1},
        {"a new output", [&] { xrandr("--output DUMMY1 --mode hgsmall --right-of DUMMY0"); }, true,
         2},
        {"the same screens again", [] {}, false, 2},
        {"a slower refresh rate", [&] { xrandr("--output DUMMY0 --mode hgslow"); }, true, 2},
        {"another primary output", [&] { xrandr("--output DUMMY1 --primary"); }, true, 2},
        {"an output switched off", [&] { xrandr("--output DUMMY1 --off"); }, true, 1},
        {"released, then the same screens", [&] { screens.release(); }, true, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        screens.resetScreenUpdatedFlag();
        step.change();
        screens.detect();
        EXPECT_EQ(step.raised, screens.getScreenUpdatedFlag());
        EXPECT_EQ(step.count, screens.lastCapture().screens().size());
    }
    EXPECT_TRUE(waits_.empty());  // screens were found at the first try
}

TEST_F(DummyScreens, NoScreenAfterFiveTriesLeavesAnEmptyReading) {
    xrandr("--output DUMMY0 --off");
    ScreenManager::Inst()->detect();
    EXPECT_TRUE(ScreenManager::Inst()->getScreenUpdatedFlag());
    EXPECT_TRUE(ScreenManager::Inst()->lastCapture().screens().empty());
    EXPECT_EQ(waits_, std::vector<std::chrono::microseconds>(4, std::chrono::milliseconds(500)));
}

TEST_F(DummyScreens, ReadingsCarryGeometryRateAndEdidIdentity) {
    xrandr("--output DUMMY1 --mode hgsmall --right-of DUMMY0");
    ScreenManager::Inst()->detect();
    const std::vector<ScreenInfo> screens = ScreenManager::Inst()->lastCapture().screens();
    ASSERT_EQ(screens.size(), 2u);
    const ScreenInfo& left = screens[0].bounds.origin.x == 0 ? screens[0] : screens[1];
    const ScreenInfo& right = &left == &screens[0] ? screens[1] : screens[0];
    EXPECT_TRUE(MiRectEqual(left.bounds, MiRectMake(0, 0, 1600, 900)));
    EXPECT_NEAR(left.refreshRate, 100e6 / (1760.0 * 926.0), 1e-9);
    EXPECT_TRUE(MiSizeEqual(left.size, MiSizeMake(1600, 900)));
    EXPECT_EQ(left.serialNumber, kSerial);
    EXPECT_EQ(left.productName, kProduct);
    EXPECT_FALSE(left.manufacturer.empty());
    EXPECT_GT(left.chromaticity.red.x, 0.5);
    EXPECT_NE(left.manufactureYear.kind, 0u);
    // DUMMY1 has no EDID: empty identity, zero chromaticity and year.
    EXPECT_TRUE(MiRectEqual(right.bounds, MiRectMake(1600, 0, 1024, 768)));
    EXPECT_EQ(right.edid, nullptr);
    EXPECT_TRUE(right.manufacturer.empty() && right.productName.empty() &&
                right.serialNumber.empty());
    EXPECT_TRUE(MiSizeEqual(right.preferredResolution, MiSizeZero()));
    EXPECT_EQ(right.chromaticity.white.x, 0.0);
    EXPECT_EQ(right.manufactureYear.kind, 0u);
}

TEST_F(DummyScreens, MonitorSearchesReadTheScreensFirst) {
    // The monitor search sees the screens already read: a new output has raised the flag.
    std::vector<bool> flagAtSearch;
    size_t monitors = 0;
    hg::fleetlink::device::SetMonitorSource([&](bool find) {
        if (find)
            flagAtSearch.push_back(GetScreenUpdatedFlag());
        return std::vector<hg::fleetlink::device::monitor_t>(
            monitors, hg::fleetlink::device::monitor_t{kSerial, "ZA120"});
    });
    xrandr("--output DUMMY1 --mode hgsmall --right-of DUMMY0");
    EXPECT_EQ(UpdateMonitors(), 0);
    EXPECT_EQ(flagAtSearch, std::vector<bool>{true});
    EXPECT_TRUE(waits_.empty());

    // Without monitors the start-up search tries ten times, 200 ms apart.
    flagAtSearch.clear();
    EXPECT_EQ(InitializeMonitors(), 0);
    EXPECT_EQ(flagAtSearch.size(), 10u);
    EXPECT_EQ(waits_, std::vector<std::chrono::microseconds>(9, std::chrono::milliseconds(200)));
    waits_.clear();

    // With monitors found, the next search lets go of the screens first: the flag rises even
    // though the screens stayed the same.
    monitors = 1;
    EXPECT_EQ(UpdateMonitors(), 1);
    EXPECT_EQ(GetMonitorCount(), 1);
    ResetScreenUpdatedFlag();
    EXPECT_EQ(InitializeMonitors(), 1);
    EXPECT_TRUE(GetScreenUpdatedFlag());
    ResetScreenUpdatedFlag();
    ReleaseMonitors();
    EXPECT_TRUE(GetScreenUpdatedFlag());
    ResetScreenUpdatedFlag();
    ReleaseMonitors();  // nothing held any more
    EXPECT_FALSE(GetScreenUpdatedFlag());
    EXPECT_TRUE(waits_.empty());
}

// The hot-plug thread's monitor searches let go of the screens and read them anew while the
// polling thread reads them for its profile checks: no read ever meets a freed screen (under
// AddressSanitizer a read of one ends the test).
TEST_F(DummyScreens, ProfileChecksDuringMonitorSearchesReadNoFreedScreen) {
    int checks = 0;
    whileSearching([&](int searches) {
        hg::fleetlink::task::detail::GetInstalledProfilePath(kSerial, kProduct);
        return ++checks < 200000 && (checks < 3000 || searches < 50);
    });
    EXPECT_TRUE(waits_.empty());
}

// The same screens and a private colord that keeps each output's default profile.
class InstalledProfile : public DummyScreens {
protected:
    void SetUp() override {
        DummyScreens::SetUp();
        if (IsSkipped())
            return;
        try {
            colord_ = std::make_unique<PrivateColord>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
        root_ = server_->folder() / "root";
        // The desktop hands back the installed copy in its own folder, here one that differs
        // from the profile folder only in letter case.
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "Share").c_str(), 1);
        fs::create_directories(root_ / "Share/icc");
        fs::create_directories(root_ / "var/opt/QORA");
        colord_->watchUserProfiles(root_ / "Share/icc");
        ASSERT_EQ(std::system("gdbus call --system --dest org.freedesktop.ColorManager "
                              "--object-path /org/freedesktop/ColorManager --method "
                              "org.freedesktop.ColorManager.CreateDevice 'xrandr-DUMMY0' normal "
                              "\"{'Kind': 'display', 'XRANDR_name': 'DUMMY0'}\" > /dev/null"),
                  0);
        hg::fleetlink::config::DetailConfig::Inst()->reset();
        hg::fleetlink::config::DetailConfig::Inst()->ProfileDirectory = (root_ / "share/ICC").string();
    }
    void TearDown() override {
        hg::fleetlink::config::DetailConfig::Inst()->reset();
        DummyScreens::TearDown();
        colord_.reset();
        unsetenv("HG_SYSTEM_ROOT");
        unsetenv("XDG_DATA_HOME");
    }

    std::unique_ptr<PrivateColord> colord_;
    fs::path root_;
};

TEST_F(InstalledProfile, MatchesAPathThatDiffersOnlyInLetterCase) {
    namespace detail = hg::fleetlink::task::detail;
    ScreenManager::Inst()->detect();
    EXPECT_EQ(detail::GetInstalledProfilePath(kSerial, kProduct), "");
    EXPECT_FALSE(detail::IsInstalledProfileMatching(kSerial, kProduct, "sRGB"));

    // Installed: the mode's profile under a name in capitals, copied into the desktop's folder.
    const std::string expected = detail::GetExpectedProfilePath(kSerial, kProduct, "sRGB");
    EXPECT_EQ(expected, (root_ / "share/ICC" / (std::string(kProduct) + "(" + kSerial +
                                                ")_HG_sRGB.icc")).string());
    const fs::path source = root_ / "32INCH LG FHD(912NTBK58261)_HG_SRGB.ICC";
    fs::copy_file("/usr/share/color/icc/colord/sRGB.icc", source);
    ASSERT_TRUE(hg::profile::ApplyICCProfileByMonitor(kSerial, kProduct, source.c_str()))
        << colord_->colormgr({"get-devices"});
    const std::string installed = detail::GetInstalledProfilePath(kSerial, kProduct);
    EXPECT_EQ(installed, (root_ / "Share/icc" / source.filename()).string());

    const struct {
        const char* serial;
        const char* mode;
        bool matching;
    } cases[] = {
        {kSerial, "sRGB", true},       {kSerial, "SRGB", true},
        {kSerial, "AdobeRGB", false},  {kSerial, "sRGB ", false},
        {"00000000", "sRGB", false},   {kSerial, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.matching, detail::IsInstalledProfileMatching(c.serial, kProduct, c.mode))
            << c.serial << " " << c.mode;
    }
}

// The polling thread installs the monitor's profile while the hot-plug thread's monitor searches
// let go of the screens and read them anew: the install finds its screens under the screen
// manager's lock, so it never reads a freed screen (under AddressSanitizer such a read ends the
// test, under ThreadSanitizer an unguarded read is a race). An install that comes while the
// screens are let go finds none; the installs go on until some found the screen.
TEST_F(InstalledProfile, ProfileInstallsDuringMonitorSearchesReadNoFreedScreen) {
    // A profile that colord knows already: each install only assigns it.
    const std::string profile = "/usr/share/color/icc/colord/sRGB.icc";
    int installs = 0, taken = 0, searched = 0;
    // Bounded by time, not by a count of installs: an install that finds no screen returns at
    // once, and on a loaded machine thousands of them may pass before the next search ends.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    whileSearching([&](int searches) {
        searched = searches;
        if (hg::fleetlink::ApplyICCProfile(kSerial, kProduct, profile) == 0)
            ++taken;
        ++installs;
        return std::chrono::steady_clock::now() < end && (taken < 3 || searches < 5);
    });
    EXPECT_GE(taken, 3) << installs << " installs";
    EXPECT_GE(searched, 5);
}

// The screen may show the mode's own file or the current-mode copy, which colord here knows
// under their own paths (as when the profile folder is one that colord searches), a copy that
// colord's import made of either, or a profile of something else.
TEST_F(InstalledProfile, MatchesTheModesProfileByPathOrByContent) {
    namespace detail = hg::fleetlink::task::detail;
    ScreenManager::Inst()->detect();
    const std::string monitor = std::string(kProduct) + "(" + kSerial + ")_HG_";
    const std::string modeFile = detail::GetExpectedProfilePath(kSerial, kProduct, "sRGB");
    const std::string otherMode = detail::GetExpectedProfilePath(kSerial, kProduct, "AdobeRGB");
    const std::string copy = hg::fleetlink::config::DetailConfig::Inst()->profilePath(
        detail::GetCurrentModeProfileFileName(kSerial, kProduct));
    // The agent's files: each mode's profile under its own description, and the copy of the
    // current mode's.
    const std::string system = "/usr/share/color/icc/colord/";
    ASSERT_TRUE(hg::profile::CopyICCProfile((system + "sRGB.icc").c_str(), modeFile.c_str(),
                                            (monitor + "sRGB").c_str()));
    ASSERT_TRUE(hg::profile::CopyICCProfile((system + "AdobeRGB1998.icc").c_str(),
                                            otherMode.c_str(), (monitor + "AdobeRGB").c_str()));
    ASSERT_TRUE(hg::profile::CopyICCProfile(modeFile.c_str(), copy.c_str(),
                                            (monitor + "sRGB_Current").c_str()));
    for (const std::string& file : {modeFile, otherMode, copy})
        colord_->addProfile(file);
    // The profile folder seen through a link, as when it is made a link to a folder of colord's.
    const fs::path linked = root_ / "colord-icc";
    fs::create_directory_symlink(fs::path(copy).parent_path(), linked);
    const std::string linkedCopy = (linked / fs::path(copy).filename()).string();
    colord_->addProfile(linkedCopy);
    // Copies taken out of the profile folder, which colord imports when they are assigned.
    const fs::path exported = root_ / "exported";
    fs::create_directories(exported);
    fs::copy_file(modeFile, exported / "mode-export.icc");
    fs::copy_file(copy, exported / "copy-export.icc");
    const fs::path imported = root_ / "Share/icc";

    const struct {
        const char* what;
        std::string assigned;
        std::string shown;  // the path colord gives for the screen
        bool matching;
    } cases[] = {
        {"the mode's own file", modeFile, modeFile, true},
        {"the current-mode copy", copy, copy, true},
        {"the current-mode copy through a link", linkedCopy, linkedCopy, true},
        {"an imported copy of the mode's file", (exported / "mode-export.icc").string(),
         (imported / "mode-export.icc").string(), true},
        {"an imported copy of the current-mode copy", (exported / "copy-export.icc").string(),
         (imported / "copy-export.icc").string(), true},
        {"another mode's file", otherMode, otherMode, false},
        {"a foreign profile", system + "AdobeRGB1998.icc", system + "AdobeRGB1998.icc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hg::profile::ApplyICCProfileByMonitor(kSerial, kProduct, c.assigned.c_str()))
            << colord_->colormgr({"get-devices"});
        EXPECT_EQ(detail::GetInstalledProfilePath(kSerial, kProduct), c.shown);
        EXPECT_EQ(detail::IsInstalledProfileMatching(kSerial, kProduct, "sRGB"), c.matching);
    }
}

}  // namespace
