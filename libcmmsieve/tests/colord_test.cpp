// The profile list through a real colord daemon on a private system bus, judged by colord's
// own command-line client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hg/testing/PrivateColord.h"
#include "libcmmsieve.h"

namespace {

using hg::testing::ColordUnavailable;
using hg::testing::PrivateColord;

// What `colormgr get-profiles` lists: every profile object, and the file of those that have
// one, in colord's order.
struct Listing {
    // Can be larger than files.size(), since a profile without a file adds only to this count.
    std::size_t objects = 0;
    std::vector<std::string> files;
};

// Labels are matched at the very start of a line, so indented lines are ignored. A filename line
// is cut after its label and the padding spaces: "Filename:   /a.icc" yields "/a.icc".
Listing parse(const std::string& text) {
    Listing listing;
    std::istringstream lines(text);
    const std::string object = "Object Path:", file = "Filename:";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, object.size(), object) == 0) {
            ++listing.objects;
        } else if (line.compare(0, file.size(), file) == 0) {
            listing.files.push_back(line.substr(line.find_first_not_of(' ', file.size())));
        }
    }
    return listing;
}

std::vector<std::string> pathsFromWrapper(unsigned long maxCount) {
    // The 'x' filling leaves no zero bytes beforehand, so each string read back ends only where
    // the library wrote its terminator.
    std::vector<char> slots(maxCount * CMMR_PROFILE_PATH_SLOT_SIZE, 'x');
    const unsigned long n = CmmrGetProfilePaths(slots.data(), maxCount);
    std::vector<std::string> paths;
    for (unsigned long i = 0; i < n; ++i) {
        paths.emplace_back(&slots[i * CMMR_PROFILE_PATH_SLOT_SIZE]);
    }
    return paths;
}

class Colord : public ::testing::Test {
protected:
    // Runs before each test, so the private daemon is up before the library is asked anything.
    // Where colord cannot run, the skip also keeps the test body from using the null colord_.
    void SetUp() override {
        try {
            colord_ = std::make_unique<PrivateColord>();
        } catch (const ColordUnavailable& e) {
            GTEST_SKIP() << "colord cannot run on this machine: " << e.what();
        }
    }

    std::unique_ptr<PrivateColord> colord_;
};

TEST_F(Colord, ListsTheProfilesColordKnows) {
    const Listing listed = parse(colord_->colormgr({"get-profiles"}));
    // An assertion, not an expectation, because files[0] and files[1] are read further down.
    ASSERT_GT(listed.files.size(), 5u) << "colord-data and icc-profiles-free bring profiles";

    EXPECT_EQ(CmmrGetProfileCount(), listed.objects);
    // Three slots more than needed, so that a surplus path would show up in the comparison.
    EXPECT_EQ(pathsFromWrapper(listed.files.size() + 3), listed.files);

    // At most maxCount slots are filled.
    std::vector<char> slots(3 * CMMR_PROFILE_PATH_SLOT_SIZE, 'x');
    ASSERT_EQ(CmmrGetProfilePaths(slots.data(), 2), 2u);
    EXPECT_EQ(std::string(&slots[0]), listed.files[0]);
    EXPECT_EQ(std::string(&slots[CMMR_PROFILE_PATH_SLOT_SIZE]), listed.files[1]);
    // The buffer has a third slot that the call was not told about; it must keep its filling.
    EXPECT_EQ(slots[2 * CMMR_PROFILE_PATH_SLOT_SIZE], 'x');
    EXPECT_EQ(CmmrGetProfilePaths(nullptr, 2), 0u);
    EXPECT_EQ(CmmrGetProfilePaths(slots.data(), 0), 0u);
}

TEST_F(Colord, CountsProfilesWithoutAFileButListsNoPathForThem) {
    const Listing before = parse(colord_->colormgr({"get-profiles"}));
    // Registers a profile object with no file behind it, which should raise the object count by
    // one and leave the file list alone.
    colord_->colormgr({"create-profile", "cmmsieve-test-no-file", "normal"});
    const Listing after = parse(colord_->colormgr({"get-profiles"}));
    ASSERT_EQ(after.objects, before.objects + 1);

    EXPECT_EQ(CmmrGetProfileCount(), after.objects);
    // One slot more than there are objects, so a path wrongly listed for the new profile would not
    // be cut off.
    EXPECT_EQ(pathsFromWrapper(after.objects + 1), after.files);
    EXPECT_EQ(after.files, before.files);
}

// Without a reachable colour daemon the lists are empty, not an error.
TEST(ColordUnreachable, ListsNothing) {
    std::string folder = (std::filesystem::temp_directory_path() / "cmmsieve-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // The socket named here does not exist in the new, empty folder, so connecting to the bus
    // fails.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
    EXPECT_EQ(CmmrGetProfileCount(), 0u);
    std::vector<char> slots(CMMR_PROFILE_PATH_SLOT_SIZE, 'x');
    EXPECT_EQ(CmmrGetProfilePaths(slots.data(), 1), 0u);
    EXPECT_EQ(slots[0], 'x');
    std::filesystem::remove_all(folder);
}

}  // namespace
