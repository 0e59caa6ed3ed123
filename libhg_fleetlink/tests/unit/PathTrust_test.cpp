// The path to a folder the agent uses is judged from "/" down: whoever may change a folder
// above it (or a link on the way) could put a folder of their own in its place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/FileAccess.h"
#include "config/PathTrust.h"
#include "tests/unit/TestSupport.h"

namespace fs = std::filesystem;
using hg::fleetlink::config::JudgePath;

namespace {

constexpr uid_t kOtherUser = 65534;

TEST(PathTrust, EveryComponentFromTheRootDownIsJudged) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot;  // the case gives a file to another user
        // Makes a/b/c under the test folder t, shaped by the case; returns the path judged.
        std::function<std::string(const std::string& t)> make;
        const char* faulty;  // the component named, relative to t ("" for none)
        const char* why;     // a piece of the reason
    };
    const auto folders = [](const std::string& t, mode_t middle) {
        fs::create_directories(t + "/a/b/c");
        ::chmod((t + "/a/b").c_str(), middle);
        return t + "/a/b/c";
    };
    const Case cases[] = {
        {"root's folders, closed to others", false, [&](const std::string& t) { return folders(t, 0755); }, "", ""},
        {"group may write", false, [&](const std::string& t) { return folders(t, 0775); }, "a/b", "can be written by other users"},
        {"others may write", false, [&](const std::string& t) { return folders(t, 0757); }, "a/b", "mode 0757"},
        {"open to all under the sticky bit", false, [&](const std::string& t) { return folders(t, 01777); }, "", ""},
        {"group may write under the sticky bit", false, [&](const std::string& t) { return folders(t, 01775); }, "", ""},
        {"the folder itself open to all", false,
         [&](const std::string& t) {
             const std::string p = folders(t, 0755);
             ::chmod(p.c_str(), 0777);
             return p;
         },
         "a/b/c", "mode 0777"},
        {"another user's folder above", true,
         [&](const std::string& t) {
             const std::string p = folders(t, 0755);
             ::chown((t + "/a").c_str(), kOtherUser, kOtherUser);
             return p;
         },
         "a", "belongs to user 65534 (mode 0755)"},
        {"the path goes on below a missing folder", false,
         [&](const std::string& t) { return folders(t, 0755) + "/d/e"; }, "", ""},
        // Nothing can be reached through it, and only whoever may change a/ could put a
        // folder in its place.
        {"a file where a folder should be", false,
         [&](const std::string& t) {
             fs::create_directories(t + "/a");
             fleetlink_test::WriteFile(t + "/a/b", "x");
             return t + "/a/b/c";
         },
         "", ""},
        {"a file where a folder should be, below a folder others may write", false,
         [&](const std::string& t) {
             fs::create_directories(t + "/a");
             ::chmod((t + "/a").c_str(), 0777);
             fleetlink_test::WriteFile(t + "/a/b", "x");
             return t + "/a/b/c";
         },
         "a", "mode 0777"},
        {"root's link to a good folder", false,
         [&](const std::string& t) {
             folders(t, 0755);
             fs::create_directory_symlink(t + "/a/b", t + "/l");
             return t + "/l/c";
         },
         "", ""},
        {"root's relative link into a folder others may write", false,
         [&](const std::string& t) {
             folders(t, 0777);
             fs::create_directory_symlink("a/b/c", t + "/l");
             return t + "/l";
         },
         "a/b", "mode 0777"},
        {"another user's link", true,
         [&](const std::string& t) {
             folders(t, 0755);
             fs::create_directory_symlink(t + "/a/b", t + "/l");
             ::lchown((t + "/l").c_str(), kOtherUser, kOtherUser);
             return t + "/l/c";
         },
         "l", "is a symbolic link of user 65534"},
        {"a loop of links", false,
         [&](const std::string& t) {
             fs::create_directory_symlink(t + "/m", t + "/l");
             fs::create_directory_symlink(t + "/l", t + "/m");
             return t + "/l/c";
         },
         "l", "more than 40 symbolic links"},
        {"dot and dot-dot", false,
         [&](const std::string& t) {
             folders(t, 0755);
             return t + "/a/./b/../b/c";
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            ADD_FAILURE() << "not run: giving a file to another user needs root";
            continue;
        }
        fleetlink_test::TempFolder t;
        ::chmod(t.path().c_str(), 0755);
        const std::string path = c.make(t.path());
        const auto doubt = JudgePath(path);
        if (*c.faulty == '\0') {
            EXPECT_FALSE(doubt) << doubt.text();
            continue;
        }
        ASSERT_TRUE(doubt);
        const std::string named = t.path() + "/" + c.faulty;
        // A link loop may be named at either of its links.
        if (std::string(c.faulty) != "l" || std::string(c.why).find("40") == std::string::npos) {
            EXPECT_EQ(doubt.component, named);
        }
        EXPECT_NE(doubt.why.find(c.why), std::string::npos) << doubt.why;
        EXPECT_FALSE(doubt.mend.empty());
    }
}

TEST(PathTrust, ARelativePathIsJudgedFromTheWorkingFolder) {
    fleetlink_test::TempFolder t;
    ::chmod(t.path().c_str(), 0755);
    fs::create_directories(t / "a/b");
    ::chmod((t / "a").c_str(), 0777);
    const fs::path before = fs::current_path();
    fs::current_path(t.path());
    const auto doubt = JudgePath("a/b");
    fs::current_path(before);
    ASSERT_TRUE(doubt);
    EXPECT_EQ(doubt.component, t / "a");
}

}  // namespace

namespace {

// The agent closes to others only the folders it keeps itself: the data folder and the folders
// inside it, of its own user, without the sticky bit. A sticky folder (/tmp) is meant to be
// shared, and a folder a setting points at elsewhere is not the agent's to change.
TEST(OwnFolders, OnlyTheAgentsOwnFoldersAreClosedToOthers) {
    fleetlink_test::TempFolder root;
    ::setenv("HG_SYSTEM_ROOT", root.path().c_str(), 1);
    const std::string data = root / "var/opt/QORA/Huegate Fleetlink";
    struct Case {
        const char* name;
        std::string folder;
        mode_t mode;
        uid_t owner;  // -1: the test's own user
        mode_t after;
        std::string link = "";      // a symbolic link on the folder's path ...
        std::string linkedTo = "";  // ... to this folder
    };
    const uid_t self = static_cast<uid_t>(-1);
    const Case cases[] = {
        {"the data folder open to all", data, 0777, self, 0755},
        {"the data folder its group may write", data, 0775, self, 0755},
        {"the data folder closed already", data, 0755, self, 0755},
        {"a folder inside the data folder", data + "/Adjustmentdata", 0757, self, 0755},
        {"a sticky folder inside the data folder", data + "/shared", 01777, self, 01777},
        {"the data folder's parent", root / "var/opt/QORA", 0777, self, 0777},
        {"a folder beside the data folder with its name as prefix", data + "2", 0777, self, 0777},
        {"a folder outside reached through dot-dot", data + "/../outside", 0777, self, 0777},
        {"a sticky folder as /tmp is", root / "tmp", 01777, self, 01777},
        {"another user's folder inside the data folder", data + "/theirs", 0777, 65534, 0777},
        // Put in while the data folder was open: it may lead anywhere.
        {"a link inside the data folder to a folder outside", data + "/log", 0777, self, 0777,
         data + "/log", root / "elsewhere"},
        {"a folder inside the data folder reached through such a link", data + "/via/log", 0777,
         self, 0777, data + "/via", root / "elsewhere"},
        {"the data folder a link to a folder of the agent's", data, 0777, self, 0777, data,
         root / "decoy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != self && ::geteuid() != 0) {
            ADD_FAILURE() << "not run: giving a folder to another user needs root";
            continue;
        }
        if (!c.link.empty()) {
            std::filesystem::create_directories(c.linkedTo);
            std::filesystem::create_directories(c.link.substr(0, c.link.rfind('/')));
            std::filesystem::remove_all(c.link);
            std::filesystem::create_directory_symlink(c.linkedTo, c.link);
        }
        std::filesystem::create_directories(c.folder);
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        if (c.owner != self) {
            ASSERT_EQ(::chown(c.folder.c_str(), c.owner, c.owner), 0);
        }
        const int fd = ::open(c.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        const bool closed = hg::fleetlink::config::CloseOwnFolderToOthers(c.folder, fd, st);
        EXPECT_EQ(closed, c.after != (c.mode & 07777));
        ::close(fd);
        ASSERT_EQ(::stat(c.folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        ::chmod(c.folder.c_str(), 0755);
        if (!c.link.empty())
            std::filesystem::remove(c.link);
    }
    ::unsetenv("HG_SYSTEM_ROOT");
}

}  // namespace

namespace {

// A folder the agent uses, judged with the folders of its own on the way closed to others
// (each with its line, from the top down) rather than counted as faults; any other fault is
// returned with nothing changed, also for the agent's folders below it.
TEST(OwnFolders, AFolderPathWithOwnFoldersOpenToOthersIsClosedOnTheWay) {
    using hg::fleetlink::config::JudgeFolderPath;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot;
        mode_t qora, data, log;  // modes of /var/opt/QORA, the data folder, its log folder
        uid_t logOwner;          // 0: the test's own user
        const char* faulty;      // the component named, below the system root ("" for none)
        std::vector<const char*> closed;  // the folders closed, in order
    };
    const Case cases[] = {
        {"all closed already", false, 0755, 0755, 0755, 0, "", {}},
        {"the data folder and its log folder open to all", false, 0755, 0777, 0777, 0, "",
         {"/var/opt/QORA/Huegate Fleetlink", "/var/opt/QORA/Huegate Fleetlink/log"}},
        {"only the log folder open to its group", false, 0755, 0755, 0775, 0, "",
         {"/var/opt/QORA/Huegate Fleetlink/log"}},
        {"the folder above the data folder open to all", false, 0777, 0777, 0777, 0,
         "/var/opt/QORA", {}},
        {"a log folder of another user", true, 0755, 0777, 0755, 65534,
         "/var/opt/QORA/Huegate Fleetlink/log", {"/var/opt/QORA/Huegate Fleetlink"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            ADD_FAILURE() << "not run: giving a folder to another user needs root";
            continue;
        }
        fleetlink_test::SystemRoot system;
        const std::string qora = system.path() + "/var/opt/QORA";
        const std::string data = system.dataFolder(), log = data + "/log";
        fs::create_directories(log);
        ::chmod(qora.c_str(), c.qora);
        ::chmod(data.c_str(), c.data);
        ::chmod(log.c_str(), c.log);
        if (c.logOwner != 0) {
            ASSERT_EQ(::chown(log.c_str(), c.logOwner, c.logOwner), 0);
        }
        std::vector<std::string> lines;
        const auto doubt = JudgeFolderPath(log, [&](const std::string& line) { lines.push_back(line); });
        std::vector<std::string> expected;
        for (const char* folder : c.closed)
            expected.push_back(hg::fleetlink::config::FolderClosedLine(system.path() + folder));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(doubt.component, *c.faulty ? system.path() + c.faulty : "") << doubt.text();
        const auto closed = [&](const std::string& folder) {
            for (const char* f : c.closed)
                if (system.path() + f == folder)
                    return true;
            return false;
        };
        EXPECT_EQ(fleetlink_test::Mode(qora), c.qora);
        EXPECT_EQ(fleetlink_test::Mode(data), closed(data) ? 0755u : c.data);
        EXPECT_EQ(fleetlink_test::Mode(log), closed(log) ? 0755u : c.log);
    }
}

}  // namespace
