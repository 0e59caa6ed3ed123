// The settings file: one block per instrument id, read anew on every call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "DeviceSettings.h"
#include "meterbay.h"

namespace {

// Runs the settings loader on a temporary file that the tests fill themselves. write stores the
// bytes and registers the path, then block asks the shared loader for one instrument's settings.
// The registered path and PWD belong to the whole process, so SetUp saves PWD, and TearDown
// restores it and clears the path before the next test. The process id in the file name keeps test
// processes that run at the same time apart.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { savedPwd_ = std::getenv("PWD") ? std::getenv("PWD") : ""; }
    void TearDown() override {
        setenv("PWD", savedPwd_.c_str(), 1);
        MDSetDeviceSettingsFilePath(nullptr);
        std::remove(path_.c_str());
    }
    void write(const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the loader is given the path.
        std::ofstream(path_, std::ios::binary) << bytes;
        MDSetDeviceSettingsFilePath(path_.c_str());
    }
    zivariveze::Value block(MDDeviceID id) {
        return DeviceSettingsFileLoader::Inst().GetMeasurementSettings(id);
    }
    std::string savedPwd_;
    std::string path_ = ::testing::TempDir() + "libmeterbay_settings_" + std::to_string(getpid()) + ".json";
};

// Only an object counts as a block: an array, a string or a root that is not an object gives null.
// Broken text after a complete member does not discard it, so 155 is still found before "oops".
TEST_F(SettingsFile, BlocksByIdWithByteOrderMarkAndTrailingJunk) {
    struct Case {
        std::string bytes;
        MDDeviceID id;
        bool found;
    };
    const std::string doc = "{\"155\":{\"baudrate\":9600},\"158\":{\"com_port\":2,\"timeout\":3000}}";
    const Case cases[] = {
        {doc, 155, true},
        {doc, 158, true},
        {doc, 11, false},
        {"\xEF\xBB\xBF" + doc, 158, true},
        {doc + " trailing junk", 158, true},
        {"{\"155\":{\"baudrate\":9600}, \"x\" oops", 155, true},
        {"{\"155\":[1,2]}", 155, false},
        {"{\"155\":\"text\"}", 155, false},
        {"[{\"155\":{}}]", 155, false},
        {"", 155, false},
        {"{\"-3\":{\"a\":1}}", -3, true},
        // A lone first byte of the mark is skipped with it; the object then still reads.
        {"\xEF{\"155\":{}}", 155, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        write(c.bytes);
        const auto v = block(c.id);
        EXPECT_EQ(v.isObject(), c.found);
        EXPECT_EQ(v.isNull(), !c.found);
    }
    // The loop leaves its last row in the file, so the full document has to be written again.
    write(doc);
    const auto spectraval = block(158);
    EXPECT_EQ(spectraval["com_port"].as<int16_t>(), 2);
    EXPECT_EQ(spectraval["timeout"].as<uint32_t>(), 3000u);
    EXPECT_TRUE(spectraval["baudrate"].isNull());
}

TEST_F(SettingsFile, ReadAnewOnEveryCall) {
    write("{\"155\":{\"baudrate\":9600}}");
    EXPECT_EQ(block(155)["baudrate"].as<uint32_t>(), 9600u);
    // Writes past the helper on purpose: the path is not registered again, so the new number can
    // only come from reading the file anew.
    std::ofstream(path_) << "{\"155\":{\"baudrate\":115200}}";
    EXPECT_EQ(block(155)["baudrate"].as<uint32_t>(), 115200u);
}

// A null path selects the default, built from PWD when that starts with a slash: "/home/u" gives
// "/home/u/libmeterbay_settings.json". An unset, empty or relative PWD gives no path.
TEST_F(SettingsFile, DefaultPathFollowsAnAbsoluteWorkingDirectoryOnly) {
    struct Case {
        const char* pwd;  // null: unset
        std::string path;
    };
    const Case cases[] = {
        {"/home/u", "/home/u/libmeterbay_settings.json"},
        {nullptr, ""},
        {"", ""},
        {"relative/dir", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pwd ? c.pwd : "(unset)");
        if (c.pwd)
            setenv("PWD", c.pwd, 1);
        else
            unsetenv("PWD");
        MDSetDeviceSettingsFilePath(nullptr);
        EXPECT_EQ(DeviceSettingsFileLoader::Inst().FilePath(), c.path);
        if (c.path.empty()) {
            EXPECT_TRUE(block(155).isNull());
        }
    }
}

// Unlike null, an empty string does not fall back to the default path.
TEST_F(SettingsFile, AnEmptyPathReadsNothing) {
    MDSetDeviceSettingsFilePath("");
    EXPECT_EQ(DeviceSettingsFileLoader::Inst().FilePath(), "");
    EXPECT_TRUE(block(155).isNull());
}

}  // namespace
