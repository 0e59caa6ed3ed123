/*
 * Checks process and application snapshots against small file trees in a temporary directory. Each
 * fixture points HG_SYSTEM_ROOT at its tree, and the process tests also fake the output of ps, so
 * a process needs both a listed id and its files. A test writes the files and sets the environment
 * first and builds the snapshot afterwards. Snapshots are read by index up to the first null and
 * compared as whole lists, so an extra, missing or misplaced row fails the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Snapshots.h"
#include "support/TestHost.h"

using hostprobe_test::FakeCommands;
using hostprobe_test::ScopedEnv;
using hostprobe_test::TempDir;

namespace {

// A fixture /proc of made-up processes, listed by a fake "ps".
class FakeProcesses : public ::testing::Test {
protected:
    // A null comm leaves that file out altogether, which is a different case from an empty file.
    // The strings may hold NUL bytes.
    void process(const std::string& pid, const std::string& cmdline, const char* comm) {
        root.write("proc/" + pid + "/cmdline", cmdline);
        if (comm != nullptr) {
            root.write("proc/" + pid + "/comm", comm);
        }
    }
    // Listing is separate from process(), so a test can list an id that has no files or write
    // files for an id that is refused.
    void list(const std::string& pids) { commands.prints("ps", pids); }

    // Must stay ahead of rootEnv: members are initialised in the order of declaration, and rootEnv
    // calls root.path().
    TempDir root;
    ScopedEnv rootEnv{"HG_SYSTEM_ROOT", root.path()};
    FakeCommands commands;
};

// Relies on at() giving null one past the last process to end the loop. The order is kept, so
// comparing the result also checks the order.
std::vector<std::tuple<std::string, int64_t, std::string>> records(QSysProcessSnapshot* s) {
    std::vector<std::tuple<std::string, int64_t, std::string>> out;
    for (uint32_t i = 0; QSysProcess* p = s->at(i); ++i) {
        out.emplace_back(p->name(), p->pid(), p->cmd());
    }
    return out;
}

using Rows = std::vector<std::tuple<std::string, int64_t, std::string>>;

TEST_F(FakeProcesses, NamesAndCommandsComeFromProc) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes between arguments; a plain literal would be cut to
    // "/sbin/init". The expected name is comm's "systemd", not the file name "init".
    process("1", "/sbin/init\0splash\0"s, "systemd\n");
    // With an empty command line the full snapshot gives the name as the command.
    process("2", "", "kthreadd\n");
    // The empty argument between the two NULs shows up as a second space in "a  b", while the
    // closing NUL adds nothing.
    process("10", "/usr/bin/prog\0a\0\0b\0"s, "prog\n");
    // Linux cuts comm to 15 characters, here "averyveryverylo". The program's file name starts
    // with that text, so the longer name is expected.
    process("11", "/opt/averyveryverylongname\0--flag\0"s, "averyveryverylo\n");
    process("12", "sshd: root@pts/0"s, "sshd\n");
    // Here the file name "rewritten" does not continue comm's "sleep", so comm wins.
    process("13", "/x/rewritten\0arg\0"s, "sleep\n");
    // Without comm the name comes from the command line. The line feed ends the name, and in the
    // command it turns into a space.
    process("14", "/bin/noline\narg\0"s, nullptr);
    list("1\n2\n10\n11\n12\n13\n14\n99\n");  // 99 ended before it was read
    std::unique_ptr<QSysProcessSnapshot> full(QSysProcessSnapshot::Create(false));
    ASSERT_TRUE(full);
    EXPECT_EQ(records(full.get()),
              (Rows{{"systemd", 1, "/sbin/init splash"},
                    {"kthreadd", 2, "kthreadd"},
                    {"prog", 10, "/usr/bin/prog a  b"},
                    {"averyveryverylongname", 11, "/opt/averyveryverylongname --flag"},
                    {"sshd", 12, "sshd: root@pts/0"},
                    {"sleep", 13, "/x/rewritten arg"},
                    {"noline", 14, "/bin/noline arg"}}));
    // The simplified snapshot has the same names, ids and order, but leaves each command blank.
    std::unique_ptr<QSysProcessSnapshot> simple(QSysProcessSnapshot::CreateSimplified());
    ASSERT_TRUE(simple);
    EXPECT_EQ(records(simple.get()), (Rows{{"systemd", 1, ""},
                                           {"kthreadd", 2, ""},
                                           {"prog", 10, ""},
                                           {"averyveryverylongname", 11, ""},
                                           {"sshd", 12, ""},
                                           {"sleep", 13, ""},
                                           {"noline", 14, ""}}));
    EXPECT_TRUE(QSysProcessSnapshot::IsProcessExisted("averyveryverylongname", 0));
    // The process kthreadd has id 2, yet it is found with 7 as the second argument: the name
    // decides.
    EXPECT_TRUE(QSysProcessSnapshot::IsProcessExisted("kthreadd", 7));
    EXPECT_FALSE(QSysProcessSnapshot::IsProcessExisted("prog ", 0));
    // "rewritten" appears only in the command line of process 13, whose name is "sleep", so it is
    // not a match.
    EXPECT_FALSE(QSysProcessSnapshot::IsProcessExisted("rewritten", 0));
}

TEST_F(FakeProcesses, OnlyDecimalIdsReachProc) {
    using namespace std::string_literals;
    // An empty id would read /proc//cmdline, that is /proc/cmdline; other text could climb
    // out of /proc.
    root.write("proc/cmdline", "BOOT_IMAGE=/vmlinuz root=/dev/sda1");
    // This lands in etc/ beside proc/. The file really exists, so its absence from the result
    // comes from the id being refused, not from a failed read.
    process("../etc", "/bin/evil\0"s, "evil\n");
    process("1 2", "/bin/spaced\0"s, "spaced\n");
    process("5", "/bin/ok\0"s, "ok\n");
    // The leading line feed supplies the empty id. Signs are refused as well, although an ordinary
    // integer parse would take "+5" as 5.
    list("\n../etc\n1 2\n-5\n+5\n5\n");
    std::unique_ptr<QSysProcessSnapshot> snapshot(QSysProcessSnapshot::Create(false));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(records(snapshot.get()), (Rows{{"ok", 5, "/bin/ok"}}));
}

TEST_F(FakeProcesses, AnEmptyListingGivesNoSnapshot) {
    // No ids means a null result, not an empty snapshot, so callers have to test the pointer.
    // Applications behave the other way round.
    list("");
    EXPECT_EQ(QSysProcessSnapshot::Create(false), nullptr);
    EXPECT_FALSE(QSysProcessSnapshot::IsProcessExisted("init", 0));
    ScopedEnv path("PATH", root.path());  // no ps at all
    EXPECT_EQ(QSysProcessSnapshot::Create(true), nullptr);
}

// Desktop entry files in a fixture tree.
class Applications : public ::testing::Test {
protected:
    // Builds a new snapshot on each call, so environment changes between two calls take effect. It
    // uses the pointer unchecked, because Create() is expected to give an object even when no
    // entry is found.
    std::vector<std::string> names() {
        std::unique_ptr<QSysApplicationSnapshot> snapshot(QSysApplicationSnapshot::Create());
        std::vector<std::string> out;
        for (uint32_t i = 0; QSysApplication* a = snapshot->at(i); ++i) {
            EXPECT_EQ(a->version(), "");
            out.push_back(a->name());
        }
        return out;
    }
    TempDir root;
    ScopedEnv rootEnv{"HG_SYSTEM_ROOT", root.path()};
    // With both XDG variables unset the default folders are searched, and settings of the machine
    // running the tests cannot leak in.
    ScopedEnv dataDirs{"XDG_DATA_DIRS", std::nullopt};
    ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv home{"HOME", root.path() + "/home"};
};

TEST_F(Applications, ComeFromTheDesktopEntryGroup) {
    // Four of the nine files count. Blanks around keys and before the value are dropped, but the
    // one after "Spaced Out" stays. Name[de] is not Name, and the last Name that isn't empty wins,
    // so "Second" survives the empty one after it. Keys outside the Desktop Entry group are
    // ignored.
    const std::pair<const char*, const char*> files[] = {
        {"plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain\n"},
        {"spaced.desktop", "[Desktop Entry]\n Type = Application\nName = \t Spaced Out \n"},
        {"local.desktop", "[Desktop Entry]\nName[de]=Lokal\nType=Application\nName=Local\n"},
        {"later.desktop", "[Desktop Entry]\nName=First\nType=Application\nName=Second\nName=\n"},
        {"noname.desktop", "[Desktop Entry]\nType=Application\n"},
        {"link.desktop", "[Desktop Entry]\nType=Link\nName=Link\n"},
        {"group.desktop", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nName=Act\n"},
        {"before.desktop",
         "Name=Outside\n[Other]\nName=Other\n[Desktop Entry]\nType=Application\n"},
        {"notes.txt", "[Desktop Entry]\nType=Application\nName=Notes\n"},
    };
    for (const auto& [file, content] : files) {
        root.write("usr/share/applications/" + std::string(file), content);
    }
    std::vector<std::string> found = names();
    // Directory listings come in no fixed order, so the names are sorted before comparing.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Local", "Plain", "Second", "Spaced Out "}));
}

TEST_F(Applications, FoldersAreSearchedInTheirOrder) {
    const std::string entry = "[Desktop Entry]\nType=Application\nName=";
    root.write("usr/share/applications/sub/deeper/a.desktop", entry + "Deep");
    root.write("usr/local/share/applications/b.desktop", entry + "Local");
    root.write("home/.local/share/applications/c.desktop", entry + "Home");
    root.write("elsewhere/applications/d.desktop", entry + "Linked");
    // The entry behind this link must not appear: real subfolders are searched to any depth tested
    // here, linked ones are not entered.
    std::filesystem::create_directory_symlink(root.path() + "/elsewhere/applications",
                                              root.path() + "/usr/share/applications/link");
    // Not sorted, because the order is what is tested. One entry per folder keeps it definite.
    EXPECT_EQ(names(), (std::vector<std::string>{"Deep", "Local", "Home"}));

    root.write("one/applications/e.desktop", entry + "One");
    root.write("two/applications/f.desktop", entry + "Two");
    root.write("data/applications/g.desktop", entry + "Data");
    // The doubled and the trailing colon leave empty fields, which must be skipped. Setting the
    // variables replaces the default folders, so Deep, Local and Home vanish, and the data home
    // still comes last.
    ScopedEnv dirs("XDG_DATA_DIRS", root.path() + "/one::" + root.path() + "/two:");
    ScopedEnv data("XDG_DATA_HOME", root.path() + "/data");
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two", "Data"}));
}

TEST_F(Applications, NoReadableFolderGivesAnEmptySnapshot) {
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_TRUE(names().empty());
}

}  // namespace
