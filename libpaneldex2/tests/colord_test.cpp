// Screen colour profiles through a real colord on a private system bus, for an output of a
// real X server. colord keeps a device per output, named by its "XRANDR_name" metadata.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// TMPDIR pointed at a folder for as long as the object lives.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderSetting() {
        old_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", old_.c_str(), 1);
    }
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

private:
    std::string old_;
};

class ColordScreen : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            server_ = std::make_unique<XServer>(XServer::Kind::Xvfb);
            colord_ = std::make_unique<PrivateColord>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
        // Imported copies land under the test's root: libcolord copies them into
        // $XDG_DATA_HOME/icc, where the library (as root) looks for them too.
        root_ = server_->folder() / "root";
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "root/.local/share").c_str(), 1);
        fs::create_directories(importFolder());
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
        return PrivateColord::field(
            colord_->colormgr({"device-get-default-profile", deviceId_}), "Filename:");
    }
    fs::path importFolder() const { return root_ / "root/.local/share/icc"; }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<PrivateColord> colord_;
    fs::path root_;
    MiScreen* screen_ = nullptr;
    std::string output_;
    std::string deviceId_;
};

}  // namespace

// colord already knows the system's profiles, so installing one needs no import.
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
    const fs::path imported = importFolder() / "hg-own-copy.icc";
    fs::copy_file(SrgbProfile, imported);
    TemporaryFolderSetting missing(server_->folder() / "missing");
    EXPECT_FALSE(MiSetScreenProfile(screen_, imported.c_str()));
    EXPECT_TRUE(fs::exists(imported));
}

// A profile folder that is a symbolic link to a folder colord watches: colord knows the file
// by its real path, and the screen gets that profile, with no import of its own.
TEST_F(ColordScreen, ProfileThroughALinkedFolderIsTheOneColordKnows) {
    const fs::path linked = server_->folder() / "linked-profiles";
    fs::create_directory_symlink(SrgbProfile.parent_path(), linked);
    ASSERT_TRUE(MiSetScreenProfile(screen_, (linked / SrgbProfile.filename()).c_str()))
        << colord_->colormgr({"get-profiles"});
    EXPECT_EQ(colormgrDefault(), SrgbProfile.string());
    EXPECT_FALSE(fs::exists(importFolder() / SrgbProfile.filename()));
}

TEST_F(ColordScreen, NullPathDisablesTheDevice) {
    ASSERT_TRUE(MiSetScreenProfile(screen_, SrgbProfile.c_str()));
    ASSERT_TRUE(MiSetScreenProfile(screen_, nullptr));
    const std::string text = colord_->colormgr({"get-devices"});
    EXPECT_NE(text.find("Enabled:       No"), std::string::npos) << text;
}

namespace {

// Profiles colord does not know yet: the import copies each into the imported-profile folder,
// and a stand-in for the desktop session registers it with colord from there.
class ColordImport : public ColordScreen {
protected:
    void SetUp() override {
        ColordScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        colord_->watchUserProfiles(importFolder());
        sources_ = server_->folder() / "sources";
        fs::create_directories(sources_);
    }

    // A profile file of its own: the sRGB profile under another profile ID, so that files
    // are told apart by their bytes. Returns those bytes.
    static std::string writeProfile(const fs::path& path, char mark) {
        std::string bytes = readBytes(SrgbProfile);
        bytes.replace(84, 16, 16, mark);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return bytes;
    }
    // The object path of the colord profile for a file.
    std::string profileObject(const fs::path& file) const {
        return PrivateColord::field(colord_->colormgr({"find-profile-by-filename", file.string()}),
                                    "Object Path:");
    }
    // How many colord profiles have this file.
    std::size_t profilesOf(const fs::path& file) const {
        const std::string text = colord_->colormgr({"get-profiles"});
        std::size_t count = 0;
        for (auto at = text.find(file.string() + "\n"); at != std::string::npos;
             at = text.find(file.string() + "\n", at + 1))
            ++count;
        return count;
    }

    fs::path sources_;
};

}  // namespace

TEST_F(ColordImport, NewProfileBecomesTheDeviceDefault) {
    const fs::path source = sources_ / "hg-screen.icc";
    const std::string bytes = writeProfile(source, 'a');
    ASSERT_TRUE(MiSetScreenProfile(screen_, source.c_str())) << colord_->colormgr({"get-profiles"});

    const fs::path imported = importFolder() / "hg-screen.icc";
    EXPECT_EQ(colormgrDefault(), imported.string());
    EXPECT_EQ(readBytes(imported), bytes);
    EXPECT_EQ(readBytes(source), bytes);
    uint32_t size = 0;
    ASSERT_TRUE(MiGetScreenProfile(screen_, nullptr, &size));
    std::string reported(size, '\0');
    ASSERT_TRUE(MiGetScreenProfile(screen_, reported.data(), &size));
    EXPECT_EQ(reported.c_str(), imported.string());
}

// A second profile under the same file name takes the place of the first: colord's entry and
// the imported file of the first are gone, after the earlier entry was given 300 ms to go.
TEST_F(ColordImport, SecondImportOfTheSameFileNameReplacesTheFirst) {
    const fs::path imported = importFolder() / "hg-mode.icc";
    writeProfile(sources_ / "first/hg-mode.icc", '1');
    ASSERT_TRUE(MiSetScreenProfile(screen_, (sources_ / "first/hg-mode.icc").c_str()));
    const std::string first = profileObject(imported);
    ASSERT_FALSE(first.empty());

    const std::string second = writeProfile(sources_ / "second/hg-mode.icc", '2');
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(MiSetScreenProfile(screen_, (sources_ / "second/hg-mode.icc").c_str()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    EXPECT_EQ(colormgrDefault(), imported.string());
    EXPECT_EQ(readBytes(imported), second);
    EXPECT_EQ(profilesOf(imported), 1u);
    const std::string profiles = colord_->colormgr({"get-profiles"});
    EXPECT_EQ(profiles.find(first), std::string::npos) << profiles;
}

// A profile whose header and tag table fit the file, but with more tags than the colour
// engine under colord reads (it stops at 100): colord refuses it, so the import fails.
std::string profileColordRefuses(const std::string& good) {
    const uint32_t count = 101;
    const uint32_t data = 132 + 12 * count;
    const uint32_t size = data + 12;
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    std::string bytes = be32(size) + good.substr(4, 124) + be32(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes += "cprt" + be32(data) + be32(12);
    bytes += std::string("text\0\0\0\0ok\0\0", 12);
    return bytes;
}

// A file that is missing or no profile, under the name of an earlier import, fails before
// anything is removed: the screen keeps its profile, colord's entry and the imported file. One
// that only colord refuses fails after the earlier import was taken out, which is put back as
// the screen's profile (colord's import waits some seconds for a profile that never comes).
TEST_F(ColordImport, AFailedReplacementLeavesTheScreensProfile) {
    const fs::path imported = importFolder() / "hg-mode.icc";
    const std::string good = writeProfile(sources_ / "good/hg-mode.icc", 'g');
    ASSERT_TRUE(MiSetScreenProfile(screen_, (sources_ / "good/hg-mode.icc").c_str()));
    const std::string entry = profileObject(imported);
    ASSERT_FALSE(entry.empty());

    std::string cut = good.substr(0, 200);
    std::string badTable = good;
    badTable.replace(128, 4, "\xff\xff\xff\xff");  // more tags than the file holds
    const struct {
        const char* folder;
        std::string bytes;  // none: the file is missing
        bool putBack;       // refused only by colord: the earlier import was taken out and put back
    } cases[] = {
        {"missing", "", false},
        {"text", "not a colour profile, just text of the right name\n", false},
        {"cut", cut, false},
        {"table", badTable, false},
        {"refused", profileColordRefuses(good), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path source = sources_ / c.folder / "hg-mode.icc";
        if (!c.bytes.empty()) {
            fs::create_directories(source.parent_path());
            std::ofstream(source, std::ios::binary) << c.bytes;
        }
        EXPECT_FALSE(MiSetScreenProfile(screen_, source.c_str()));
        EXPECT_EQ(colormgrDefault(), imported.string());
        if (c.putBack)
            EXPECT_EQ(profilesOf(imported), 1u);
        else
            EXPECT_EQ(profileObject(imported), entry);
        EXPECT_EQ(readBytes(imported), good);
    }
}

// The caller hands over the imported file itself, which colord no longer knows: it is copied
// to a private temporary file, imported again from there, and that copy is removed.
TEST_F(ColordImport, CallersOwnImportedFileIsImportedAgain) {
    const std::string bytes = writeProfile(sources_ / "hg-own.icc", 'o');
    ASSERT_TRUE(MiSetScreenProfile(screen_, (sources_ / "hg-own.icc").c_str()));
    const fs::path imported = importFolder() / "hg-own.icc";
    colord_->colormgr({"delete-profile", profileObject(imported)});
    ASSERT_EQ(profilesOf(imported), 0u);

    const fs::path temporary = server_->folder() / "tmp";
    fs::create_directories(temporary);
    {
        TemporaryFolderSetting setting(temporary);
        ASSERT_TRUE(MiSetScreenProfile(screen_, imported.c_str()));
    }
    EXPECT_EQ(colormgrDefault(), imported.string());
    EXPECT_EQ(readBytes(imported), bytes);
    EXPECT_EQ(profilesOf(imported), 1u);
    EXPECT_TRUE(fs::is_empty(temporary));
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
