// Screen colour profiles through a real colord on a private system bus, for an output of a
// real X server. colord keeps a device per output, named by its "XRANDR_name" metadata.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "hg/testing/PrivateColord.h"
#include "hg/testing/XServer.h"
#include "paneldex2.h"

namespace fs = std::filesystem;
using hg::testing::PrivateColord;
using hg::testing::XServer;

namespace {

const fs::path SrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";

class ColordScreen : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            server_ = std::make_unique<XServer>(XServer::Kind::Xvfb);
            colord_ = std::make_unique<PrivateColord>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
        // Imported copies land under the test's root; libcolord follows XDG_DATA_HOME.
        root_ = server_->folder() / "root";
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "root/.local/share").c_str(), 1);
        fs::create_directories(root_ / "root/.local/share/icc");
        ASSERT_EQ(MiFindScreens(), 1u);
        screen_ = MiGetScreenAtIndex(0);
        output_ = MiGetX11ScreenDisplayName(screen_);
        deviceId_ = "xrandr-" + output_;
        run("gdbus call --system --dest org.freedesktop.ColorManager --object-path "
            "/org/freedesktop/ColorManager --method org.freedesktop.ColorManager.CreateDevice '" +
            deviceId_ + "' normal \"{'Kind': 'display', 'XRANDR_name': '" + output_ + "'}\"");
    }
    void TearDown() override {
        MiReleaseScreens();
        colord_.reset();
        server_.reset();
        unsetenv("HG_SYSTEM_ROOT");
        unsetenv("XDG_DATA_HOME");
    }

    static void run(const std::string& command) {
        ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
    }
    // The default profile's file name as colormgr reports it for the screen's device.
    std::string colormgrDefault() const {
        const std::string text = colord_->colormgr({"device-get-default-profile", deviceId_});
        const auto at = text.find("Filename:");
        if (at == std::string::npos)
            return "";
        const auto start = text.find_first_not_of(' ', at + 9);
        return text.substr(start, text.find('\n', start) - start);
    }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<PrivateColord> colord_;
    fs::path root_;
    MiScreen* screen_ = nullptr;
    std::string output_;
    std::string deviceId_;
};

}  // namespace

// colord already knows the system's profiles, so installing one needs no import (importing a
// new file waits for a user session's colord helper, which these tests do not run).
TEST_F(ColordScreen, InstalledProfileIsTheDeviceDefault) {
    EXPECT_TRUE(MiSupportsScreenProfile(screen_));
    uint32_t size = 0;
    EXPECT_FALSE(MiGetScreenProfile(screen_, nullptr, &size));  // none yet
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(MiSetScreenProfile(screen_, SrgbProfile.c_str()))
        << colord_->colormgr({"get-devices"});
    const std::string installed = colormgrDefault();
    EXPECT_EQ(installed, SrgbProfile.string());

    ASSERT_TRUE(MiGetScreenProfile(screen_, nullptr, &size));
    EXPECT_EQ(size, installed.size() + 1);
    std::string buffer(size, 'x');
    ASSERT_TRUE(MiGetScreenProfile(screen_, buffer.data(), &size));
    EXPECT_EQ(std::string(buffer.c_str()), installed);
    // A buffer one byte short gets no cut path, only zeros.
    uint32_t shortSize = size - 1;
    std::string shortBuffer(shortSize, 'x');
    EXPECT_FALSE(MiGetScreenProfile(screen_, shortBuffer.data(), &shortSize));
    EXPECT_EQ(shortBuffer, std::string(shortSize, '\0'));
}

// The imported copy itself: when no private temporary copy can be made, the call fails and
// the file stays where it was.
TEST_F(ColordScreen, ImportedCopyKeptWhenNoTemporaryCopyCanBeMade) {
    const fs::path imported = root_ / "root/.local/share/icc/hg-own-copy.icc";
    fs::copy_file(SrgbProfile, imported);
    const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (server_->folder() / "missing").c_str(), 1);
    EXPECT_FALSE(MiSetScreenProfile(screen_, imported.c_str()));
    EXPECT_TRUE(fs::exists(imported));
    oldTmp.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", oldTmp.c_str(), 1);
}

TEST_F(ColordScreen, NullPathDisablesTheDevice) {
    ASSERT_TRUE(MiSetScreenProfile(screen_, SrgbProfile.c_str()));
    ASSERT_TRUE(MiSetScreenProfile(screen_, nullptr));
    const std::string text = colord_->colormgr({"get-devices"});
    EXPECT_NE(text.find("Enabled:       No"), std::string::npos) << text;
}

TEST(ColordMissing, NoDaemonGivesFallbacks) {
    std::unique_ptr<XServer> server;
    try {
        server = std::make_unique<XServer>(XServer::Kind::Xvfb);
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    const std::string socket = "unix:path=" + (server->folder() / "no-bus").string();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", socket.c_str(), 1);
    ASSERT_EQ(MiFindScreens(), 1u);
    MiScreen* screen = MiGetScreenAtIndex(0);
    uint32_t size = 5;
    EXPECT_FALSE(MiGetScreenProfile(screen, nullptr, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(MiSetScreenProfile(screen, SrgbProfile.c_str()));
    MiReleaseScreens();
}
