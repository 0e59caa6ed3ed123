// Profile data of sync-signal modes and the lookup of a mode by its Index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <hg/ColorModeSettings.h>
#include <hg/ProfileData.h>

#include "hgcommon.h"

namespace {

// Tests the lookup of a colour mode by its Index and the profile data text produced for a
// sync-signal mode. One small list of modes feeds all three tests: the lookup takes it as an
// object, the profile data call takes it serialised to XML. That call works in two steps, first
// with a null buffer to learn the size, then with a buffer and its capacity. The failure cases
// pass through both steps too.
hg::ColorModeSettingsObject mode(const char* type, uint32_t index, const char* name) {
    hg::ColorModeSettingsObject m;
    m.type = type;
    m.index = index;
    m.name = name;
    m.availability = 1u;
    return m;
}

// Indexes are not positions: the list is out of order and index 4 appears twice.
hg::ColorModeSettings settings() {
    hg::ColorModeSettings s;
    s.items = std::vector<hg::ColorModeSettingsObject>{
        mode("Standard", 2, "sRGB"), mode("SyncSignal", 4, "Sync (\xE5\x90\x8C\xE6\x9C\x9F)"),
        mode("SyncSignal", 4, "Second"), mode("Standard", 0, "Adobe RGB")};
    return s;
}

}  // namespace

TEST(ModeProfileData, ModeIsFoundByItsIndex) {
    const hg::ColorModeSettings s = settings();
    hg::ColorModeSettingsObject found;
    // Of the two entries with index 4 the first in list order is returned, so the name is the Sync
    // one and not "Second".
    ASSERT_TRUE(hg::profile::GetColorModeSettingsObjectAtMode(s, 4, found));
    EXPECT_EQ(found.name.value, "Sync (\xE5\x90\x8C\xE6\x9C\x9F)");
    // Index 0 belongs to the last entry; a lookup by position would give "sRGB" here.
    ASSERT_TRUE(hg::profile::GetColorModeSettingsObjectAtMode(s, 0, found));
    EXPECT_EQ(found.name.value, "Adobe RGB");
    EXPECT_FALSE(hg::profile::GetColorModeSettingsObjectAtMode(s, 1, found));
    // A failed lookup leaves the output object alone: it still holds the mode of the previous hit.
    EXPECT_EQ(found.name.value, "Adobe RGB");
}

TEST(ModeProfileData, SyncSignalModeGivesItsDescriptionByTheBufferProtocol) {
    const std::string xml = settings().toXMLString(true, true);

    unsigned long size = 0;
    ASSERT_EQ(hg::profile::CreateProfileDataForSyncSignalMode("12345678", "ZA124", xml.c_str(), 4,
                                                              nullptr, &size),
              0);
    // The size counts the terminating zero, so 1 would mean an empty text.
    ASSERT_GT(size, 1u);

    // One byte short: refused and untouched.
    std::string shortBuffer(size - 1, '#');
    unsigned long shortSize = size - 1;
    EXPECT_EQ(hg::profile::CreateProfileDataForSyncSignalMode(
                  "12345678", "ZA124", xml.c_str(), 4, shortBuffer.data(), &shortSize),
              1);
    EXPECT_EQ(shortBuffer, std::string(size - 1, '#'));

    // A larger buffer takes the text and zeros up to its size, nothing beyond it.
    std::string buffer(size + 8, '#');
    // The string is really four bytes longer than the capacity passed, so a write past the
    // announced end would show in its last four characters.
    unsigned long bufferSize = size + 4;
    ASSERT_EQ(hg::profile::CreateProfileDataForSyncSignalMode("12345678", "ZA124", xml.c_str(), 4,
                                                              buffer.data(), &bufferSize),
              0);
    EXPECT_EQ(std::strlen(buffer.c_str()), size - 1);
    // Five zeros follow the size - 1 text bytes: the terminator and the four spare bytes.
    EXPECT_EQ(buffer.substr(size - 1, 5), std::string(5, '\0'));
    EXPECT_EQ(buffer.substr(size + 4), "####");

    // The record holds the description and nothing else.
    hg::ProfileData expected;
    // Model first, then the serial in brackets, though the call takes the serial first; the UTF-8
    // mode name passes through unchanged.
    expected.description = "ZA124(12345678)_HG_Sync (\xE5\x90\x8C\xE6\x9C\x9F)";
    EXPECT_EQ(buffer.c_str(), expected.toXMLString(true, true));
    hg::ProfileData data;
    EXPECT_TRUE(data.parseXMLString(buffer.c_str()));
}

TEST(ModeProfileData, SyncSignalModeFailures) {
    const std::string xml = settings().toXMLString(true, true);
    struct Case {
        const char* what;
        const char* xml;
        unsigned int index;
        bool withSize;
    } cases[] = {
        {"no size pointer", xml.c_str(), 4, false},
        {"text that does not parse", "<ColorModeSettings><Item>", 4, true},
        {"another record", "<?xml version=\"1.0\"?><ProfileData/>", 4, true},
        {"no text", nullptr, 4, true},
        {"no mode with that index", xml.c_str(), 3, true},
    };
    for (const Case& c : cases) {
        // 77 is only a marker: a failing call must not replace it with a size or with 0.
        unsigned long size = 77;
        char buffer[16] = "untouched";
        EXPECT_EQ(hg::profile::CreateProfileDataForSyncSignalMode(
                      "12345678", "ZA124", c.xml, c.index, nullptr, c.withSize ? &size : nullptr),
                  1)
            << c.what;
        EXPECT_EQ(size, 77u) << c.what;
        EXPECT_EQ(hg::profile::CreateProfileDataForSyncSignalMode(
                      "12345678", "ZA124", c.xml, c.index, buffer, c.withSize ? &size : nullptr),
                  1)
            << c.what;
        EXPECT_STREQ(buffer, "untouched") << c.what;
    }
}
