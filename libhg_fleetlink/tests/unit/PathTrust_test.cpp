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

// Links are followed as the kernel follows them: a chain of 40 is followed to its folder, one
// more is refused (the kernel's own resolution fails there too, with ELOOP).
TEST(PathTrust, FortyLinksAreFollowedAndOneMoreIsRefused) {
    for (const int count : {40, 41}) {
        SCOPED_TRACE(count);
        fleetlink_test::TempFolder t;
        ::chmod(t.path().c_str(), 0755);
        fs::create_directories(t / "end");
        // l1 -> l2 -> ... -> l<count> -> end
        for (int i = count; i >= 1; --i)
            fs::create_directory_symlink(
                i == count ? t / "end" : t / ("l" + std::to_string(i + 1)),
                t / ("l" + std::to_string(i)));
        const std::string path = t / "l1";
        std::string reached;
        const auto doubt = JudgePath(path, &reached);
        struct stat st;
        const bool kernelFollows = ::stat(path.c_str(), &st) == 0;
        if (count == 40) {
            EXPECT_FALSE(doubt) << doubt.text();
            EXPECT_EQ(reached, t / "end");
            EXPECT_TRUE(kernelFollows);
        } else {
            ASSERT_TRUE(doubt);
            EXPECT_NE(doubt.why.find("more than 40 symbolic links"), std::string::npos)
                << doubt.why;
            EXPECT_EQ(reached, "");
            EXPECT_FALSE(kernelFollows);
        }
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

// The agent closes to others only the folders it keeps itself: the data folder (also where
// root's link in its place leads) and the folders inside it, of its own user, sticky or not
// (none of them is meant to be shared). A folder a setting points at elsewhere (a sticky /tmp
// among them) is not the agent's to change.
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
        {"a sticky folder inside the data folder", data + "/shared", 01777, self, 0755},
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
        // An administrator moved it to a larger disk: only root (the test's user) made the link.
        {"the data folder root's link to a folder of the agent's", data, 0777, self, 0755, data,
         root / "moved"},
        {"a folder inside it, named through the link", data + "/log", 0775, self, 0755, data,
         root / "moved"},
        {"a folder inside it, named where the link leads", root / "moved/log", 01777, self, 0755,
         data, root / "moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.owner != self || c.link == data) && ::geteuid() != 0) {
            ADD_FAILURE() << "not run: giving a folder to another user, or making root's link, "
                             "needs root";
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

// A folder the agent keeps its files in, judged with the folders of its own on the way, and the
// folder itself when others may write in it (sticky or not), closed to others (each with its
// line, from the top down) rather than counted as faults; what another user had put in a
// folder while it was open is moved aside as it is closed (its line after the folder's). Any
// other fault is returned with nothing changed, also for the agent's folders below it. The data
// folder may be root's link to where an administrator moved it.
TEST(OwnFolders, AFolderPathWithOwnFoldersOpenToOthersIsClosedOnTheWay) {
    using hg::fleetlink::config::JudgeKeptFolder;
    const bool root = ::geteuid() == 0;
    const std::string dataName = "/var/opt/QORA/Huegate Fleetlink";
    struct Case {
        const char* name;
        bool needsRoot;
        mode_t qora, data, log;  // modes of /var/opt/QORA, the data folder, its log folder
        uid_t logOwner;          // 0: the test's own user
        bool linked;             // the data folder is root's link to /moved
        const char* faulty;      // the component named, below the system root ("" for none)
        std::vector<std::string> closed;  // the folders closed, in order
        bool logMovedAside;               // the log folder (of another user) moved aside
    };
    const std::string moved = "/moved";
    const Case cases[] = {
        {"all closed already", false, 0755, 0755, 0755, 0, false, "", {}, false},
        {"the data folder and its log folder open to all", false, 0755, 0777, 0777, 0, false, "",
         {dataName, dataName + "/log"}, false},
        {"only the log folder open to its group", false, 0755, 0755, 0775, 0, false, "",
         {dataName + "/log"}, false},
        // A sticky folder on the way is not one that the judged folder's files are kept in.
        {"the data folder and its log folder open to all, sticky", false, 0755, 01777, 01777, 0,
         false, "", {dataName + "/log"}, false},
        {"the folder above the data folder open to all", false, 0777, 0777, 0777, 0, false,
         "/var/opt/QORA", {}, false},
        {"a log folder of another user", true, 0755, 0755, 0755, 65534, false,
         "/var/opt/QORA/Huegate Fleetlink/log", {}, false},
        {"a log folder another user made while the data folder was open to all", true, 0755,
         0777, 0755, 65534, false, "", {dataName}, true},
        {"the data folder root's link, its log folder open to its group", false, 0755, 0755,
         0775, 0, true, "", {moved + "/log"}, false},
        {"the data folder root's link, its log folder open to all, sticky", false, 0755, 0755,
         01777, 0, true, "", {moved + "/log"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.needsRoot || c.linked) && !root) {
            ADD_FAILURE() << "not run: giving a folder to another user, or root's link, needs root";
            continue;
        }
        fleetlink_test::SystemRoot system;
        const std::string qora = system.path() + "/var/opt/QORA";
        std::string data = system.dataFolder();
        const std::string log = data + "/log";
        if (c.linked) {
            fs::create_directories(qora);
            fs::create_directories(system.path() + moved);
            fs::create_directory_symlink(system.path() + moved, data);
            data = system.path() + moved;
        }
        fs::create_directories(log);
        ::chmod(qora.c_str(), c.qora);
        ::chmod(data.c_str(), c.data);
        ::chmod(log.c_str(), c.log);
        if (c.logOwner != 0) {
            ASSERT_EQ(::chown(log.c_str(), c.logOwner, c.logOwner), 0);
        }
        std::vector<std::string> lines;
        const auto doubt =
            JudgeKeptFolder(log, [&](const std::string& line) { lines.push_back(line); });
        std::vector<std::string> expected;
        for (const std::string& folder : c.closed)
            expected.push_back(hg::fleetlink::config::FolderClosedLine(system.path() + folder));
        if (c.logMovedAside)
            expected.push_back("The folder " + log + " of user 65534 was put there while other "
                               "users could write the folder; the agent does not use it, and it "
                               "is now " + log + ".untrusted.");
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(doubt.component, *c.faulty ? system.path() + c.faulty : "") << doubt.text();
        const auto closed = [&](const std::string& folder) {
            for (const std::string& f : c.closed)
                if (system.path() + f == folder)
                    return true;
            return false;
        };
        EXPECT_EQ(fleetlink_test::Mode(qora), c.qora);
        EXPECT_EQ(fleetlink_test::Mode(data), closed(data) ? 0755u : c.data);
        if (c.logMovedAside) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(log)));
            EXPECT_EQ(fleetlink_test::Mode(log + ".untrusted"), c.log);
            continue;
        }
        EXPECT_EQ(fleetlink_test::Mode(log), closed(data + "/log") ? 0755u : c.log);
    }
}

}  // namespace
