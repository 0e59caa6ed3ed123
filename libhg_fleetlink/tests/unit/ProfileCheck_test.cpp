#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "TestSupport.h"
#include "task/ProfileCheck.h"

using fleetlink_test::TempFolder;
using fleetlink_test::WriteFile;
using hg::fleetlink::task::detail::IsSameProfileContent;

namespace {

// The bytes of a small profile: a 128-byte header with the profile signature, a tag count of
// 0 and a few bytes after it; `id` fills header bytes 84 to 99 (0 for none).
std::string Profile(char id, char intent = 0, char last = 'a') {
    std::string bytes(140, '\0');
    bytes[3] = static_cast<char>(bytes.size());
    bytes.replace(36, 4, "acsp");
    bytes[67] = intent;
    bytes.replace(84, 16, std::string(16, id));
    bytes.back() = last;
    return bytes;
}

TEST(ProfileContent, SameIdWhereBothCarryOneElseSameBytes) {
    TempFolder folder;
    const std::string first = folder / "first.icc";
    const std::string second = folder / "second.icc";
    std::string notAProfile = Profile('i');
    notAProfile.replace(36, 4, "xxxx");
    const struct {
        const char* what;
        std::string first, second;
        bool same;
    } cases[] = {
        {"the same bytes without an ID", Profile(0), Profile(0), true},
        {"one byte apart without an ID", Profile(0), Profile(0, 0, 'b'), false},
        // The ID leaves out the rendering intent among other header fields.
        {"the same ID, another intent", Profile('i', 0), Profile('i', 1), true},
        {"the same ID over other bytes", Profile('i'), Profile('i', 0, 'b'), true},
        {"other IDs over the same bytes", Profile('i'), Profile('j'), false},
        {"an ID against none", Profile('i'), Profile(0), false},
        {"no profile signature: the bytes", notAProfile, notAProfile.substr(0, 139) + "b", false},
        {"no profile signature, the same bytes", notAProfile, notAProfile, true},
        {"a short file against itself", "abc", "abc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(first, c.first);
        WriteFile(second, c.second);
        EXPECT_EQ(IsSameProfileContent(first, second), c.same);
        EXPECT_EQ(IsSameProfileContent(second, first), c.same);
    }

    // What is no readable file holds no profile: missing, a folder, a pipe.
    WriteFile(first, Profile('i'));
    const std::string pipe = folder / "pipe.icc";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& other : {folder / "missing.icc", std::string(folder.path()), pipe}) {
        EXPECT_FALSE(IsSameProfileContent(first, other)) << other;
        EXPECT_FALSE(IsSameProfileContent(other, other)) << other;
    }
}

}  // namespace
