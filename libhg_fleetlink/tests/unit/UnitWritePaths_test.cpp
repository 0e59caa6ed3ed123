// Where the agent's systemd unit lets it keep files: the unit's settings read as systemd reads
// them (from its files and drop-ins, or from systemctl show), and a folder judged by the rule
// that covers it, under a private system root whose links lead where systemd would follow them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <hgsys/SystemPath.h>

#include "config/UnitWritePaths.h"
#include "tests/unit/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using hg::fleetlink::config::ApplyShownProperties;
using hg::fleetlink::config::ApplyUnitText;
using hg::fleetlink::config::ReadUnitWriteRules;
using hg::fleetlink::config::ShippedUnitText;
using hg::fleetlink::config::UnitKeepsOut;
using hg::fleetlink::config::UnitWriteRules;
using Paths = std::vector<std::string>;

// A private system root for the lifetime of the object.
class SystemRoot {
public:
    // The member folder_ exists before this body runs, so the variable names a folder that is
    // already there. The environment belongs to the whole process, so two of these objects must
    // not live at the same time.
    SystemRoot() { ::setenv("HG_SYSTEM_ROOT", folder_.path().c_str(), 1); }
    // Runs before folder_ is destroyed, so the variable does not outlive the folder it names.
    ~SystemRoot() { ::unsetenv("HG_SYSTEM_ROOT"); }
    // A copy would unset the variable at its end while the first object still relied on it.
    SystemRoot(const SystemRoot&) = delete;
    SystemRoot& operator=(const SystemRoot&) = delete;

    // The path under the root.
    std::string operator/(const std::string& absolute) const { return folder_.path() + absolute; }
    // The operator joins the texts without adding a slash, so the path given must begin with one.
    void folder(const std::string& absolute) const { fs::create_directories(*this / absolute); }
    // The target is stored as given. The tests pass relative ones, which resolve inside the
    // private root; the link's parent folders are made first, as a link cannot be created without
    // them.
    void link(const std::string& absolute, const std::string& to) const {
        fs::create_directories(fs::path(*this / absolute).parent_path());
        fs::create_symlink(to, *this / absolute);
    }
    void file(const std::string& absolute, const std::string& text) const {
        fs::create_directories(fs::path(*this / absolute).parent_path());
        // The stream is a temporary: it closes at the end of the statement, so the text is in the
        // file before a test goes on to read it.
        std::ofstream(*this / absolute) << text;
    }

private:
    fleetlink_test::TempFolder folder_;
};

// A new set of rules on each call, so a test can change its own without touching another's.
// ApplyUnitText adds to the rules it is handed, which is why it starts from an empty set here.
UnitWriteRules Shipped() {
    UnitWriteRules rules;
    ApplyUnitText(ShippedUnitText(), rules);
    return rules;
}

// What the documentation promises of the packaged unit.
TEST(UnitWritePaths, TheShippedUnitKeepsAllButTheAgentsFoldersReadOnly) {
    const UnitWriteRules rules = Shipped();
    EXPECT_EQ(rules.protectSystem, "strict");
    // The leading "-" stays in the stored path. It is systemd's mark for a path that may be
    // missing, and the judgement of a folder needs it later.
    EXPECT_EQ(rules.readWritePaths, (Paths{"/var/opt/QORA", "/run/lock", "-/var/lib/colord/icc"}));
    EXPECT_TRUE(rules.privateTmp);
    EXPECT_EQ(rules.protectHome, "yes");
}

TEST(UnitWritePaths, TheSettingsAreReadAsSystemdReadsThem) {
    const struct {
        const char* name;
        std::string text;
        Paths readWrite;
        std::string protectSystem;
        bool privateTmp;
    } cases[] = {
        {"quoted paths, and escapes", "[Service]\nReadWritePaths=\"/srv/a b\" /srv/c '/srv/d e' /srv/f\\x20g\n",
         {"/srv/a b", "/srv/c", "/srv/d e", "/srv/f g"}, "no", false},
        {"an empty assignment empties the list",
         "[Service]\nReadWritePaths=/a\nReadWritePaths=\nReadWritePaths=/b /c\n", {"/b", "/c"},
         "no", false},
        {"only the [Service] section counts",
         "[Unit]\nReadWritePaths=/unit\n[Service]\nReadWritePaths=/service\n[Install]\n"
         "ReadWritePaths=/install\n",
         {"/service"}, "no", false},
        {"a line continued, comments, blanks around the sign",
         "[Service]\n# ReadWritePaths=/comment\n; ProtectSystem=strict\nReadWritePaths = /a \\\n"
         "  /b\nProtectSystem = true\nPrivateTmp = on\n",
         {"/a", "/b"}, "yes", true},
        {"the later assignment of a word counts, empty is no",
         "[Service]\nProtectSystem=strict\nProtectSystem=\nPrivateTmp=yes\nPrivateTmp=no\n", {},
         "no", false},
        {"systemd 256's disconnected /tmp is private too",
         "[Service]\nProtectSystem=full\nPrivateTmp=disconnected\n", {}, "full", true},
    };
    // The rules start from their defaults in each case, so "no" and false also stand for settings
    // the text leaves out. Words come out in one form: "true" is stored as "yes" and an empty
    // ProtectSystem as "no". In the second case /a is added, the empty assignment drops it, and /b
    // and /c remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitWriteRules rules;
        ApplyUnitText(c.text, rules);
        EXPECT_EQ(rules.readWritePaths, c.readWrite);
        EXPECT_EQ(rules.protectSystem, c.protectSystem);
        EXPECT_EQ(rules.privateTmp, c.privateTmp);
    }
}

TEST(UnitWritePaths, SystemctlShowIsTakenOnlyForALoadedUnit) {
    // Starting from the shipped rules shows what systemctl's answer replaces, and gives the
    // refused answers below something to leave alone.
    UnitWriteRules rules = Shipped();
    // systemctl escapes a blank in a path (\x20; older ones quote the path).
    ASSERT_TRUE(ApplyShownProperties(
        "LoadState=loaded\nProtectSystem=strict\nProtectHome=read-only\nPrivateTmp=no\n"
        "ReadWritePaths=/var/opt/QORA /run/lock -/var/lib/colord/icc /srv/fleet\\x20link "
        "\"/srv/a b\"\nReadOnlyPaths=\nInaccessiblePaths=/srv/secret\n",
        rules));
    // The shown list takes the place of the old one. Were it appended, the three shipped paths
    // would be here twice. The escaped and the quoted path both end up with a plain blank.
    EXPECT_EQ(rules.readWritePaths, (Paths{"/var/opt/QORA", "/run/lock", "-/var/lib/colord/icc",
                                           "/srv/fleet link", "/srv/a b"}));
    EXPECT_EQ(rules.inaccessiblePaths, Paths{"/srv/secret"});
    EXPECT_EQ(rules.protectHome, "read-only");
    EXPECT_FALSE(rules.privateTmp);
    // A unit systemd does not know is no unit: the rules stay as they were.
    const UnitWriteRules before = rules;
    // The properties after LoadState would each change the rules if they were taken, so the
    // comparisons below would notice a unit applied in spite of its state.
    EXPECT_FALSE(ApplyShownProperties(
        "LoadState=not-found\nProtectSystem=no\nReadWritePaths=\nPrivateTmp=no\n", rules));
    EXPECT_EQ(rules.readWritePaths, before.readWritePaths);
    EXPECT_EQ(rules.protectSystem, before.protectSystem);
    // Without a LoadState line the answer is refused as well.
    EXPECT_FALSE(ApplyShownProperties("", rules));
}

// Each folder is judged by the rule of the longest path that holds it, where its name leads:
// the path a rule names is inside, a name that only begins like it is outside.
TEST(UnitWritePaths, AFolderIsJudgedByTheRuleThatCoversWhereItLeads) {
    const SystemRoot root;
    for (const char* folder : {"/var/opt/QORA/Huegate Fleetlink", "/run/lock", "/var/lib/colord/icc",
                               "/var/lib/fleet", "/var/opt/QORAX", "/tmp", "/home/ops", "/dev/shm"})
        root.folder(folder);
    // Relative targets count from the folder of the link: from /var, "../run/lock" is /run/lock,
    // and from /var/opt/QORA, "../../lib/fleet" is /var/lib/fleet.
    root.link("/var/lock", "../run/lock");
    root.link("/var/opt/QORA/profiles", "../../lib/colord/icc");
    root.link("/etc/fleet", "../var/opt/QORA/Huegate Fleetlink");
    root.link("/var/opt/QORA/elsewhere", "../../lib/fleet");
    // The sentence lists the writable paths without their "-" marks, and names the unit's /tmp
    // because PrivateTmp is on.
    const std::string readOnly =
        "is read-only under the unit (ProtectSystem=strict; the unit lets the agent write only in "
        "/var/opt/QORA, /run/lock, /var/lib/colord/icc and its own /tmp)";
    UnitWriteRules more = Shipped();
    // A longer path than the rules on /var/opt/QORA, so it decides for kept/a although the folder
    // above is both writable and inaccessible.
    more.readOnlyPaths = {"/var/opt/QORA/Huegate Fleetlink/kept"};
    // The same path as one of the shipped ReadWritePaths: with equal lengths the harder rule has
    // to win.
    more.inaccessiblePaths = {"/var/opt/QORA"};
    // Never created under the root. A "-" path that is missing opens nothing, so a folder below it
    // is still read-only, yet the explanation lists it.
    more.readWritePaths.push_back("-/srv/missing");
    // Begun from empty rules and not the shipped ones, so neither a list of writable paths nor a
    // private /tmp has a part in the ProtectSystem=full cases. Their /etc/fleetlink is a different
    // name from the link /etc/fleet, which would lead into /var.
    UnitWriteRules full;
    ApplyUnitText("[Service]\nProtectSystem=full\n", full);
    const struct {
        const char* name;
        const UnitWriteRules rules;
        std::string folder;  // under the root, but for a relative one
        std::string why;
    } cases[] = {
        {"the folder a rule names", Shipped(), "/var/opt/QORA", ""},
        {"a folder below it, not made yet", Shipped(), "/var/opt/QORA/Huegate Fleetlink/log", ""},
        {"a name that only begins like it", Shipped(), "/var/opt/QORAX", readOnly},
        {"the folder above it", Shipped(), "/var/opt", readOnly},
        {"another folder of the system", Shipped(), "/var/lib/fleet", readOnly},
        {"the lock folder through its link", Shipped(), "/var/lock/QORA", ""},
        {"a link to colord's folder", Shipped(), "/var/opt/QORA/profiles", ""},
        {"a link from a read-only place into a written one", Shipped(), "/etc/fleet", ""},
        {"a link from a written place into a read-only one", Shipped(), "/var/opt/QORA/elsewhere",
         readOnly},
        {"the unit's own /tmp", Shipped(), "/tmp/fleet",
         "is the unit's own and empty at each start of the agent (PrivateTmp=yes)"},
        {"a home folder", Shipped(), "/home/ops",
         "cannot be reached under the unit (ProtectHome=yes)"},
        {"the kernel's own file system", Shipped(), "/dev/shm", ""},
        {"a relative path, from the unit's working folder", Shipped(), "log", readOnly},
        {"a read-only folder inside a written one", more, "/var/opt/QORA/Huegate Fleetlink/kept/a",
         "is read-only under the unit (ReadOnlyPaths=/var/opt/QORA/Huegate Fleetlink/kept)"},
        {"of two rules on one path the harder", more, "/var/opt/QORA/Huegate Fleetlink",
         "cannot be reached under the unit (InaccessiblePaths=/var/opt/QORA)"},
        {"a path the unit may miss, missing", more, "/srv/missing/fleet",
         "is read-only under the unit (ProtectSystem=strict; the unit lets the agent write only "
         "in /var/opt/QORA, /run/lock, /var/lib/colord/icc, /srv/missing and its own /tmp)"},
        {"ProtectSystem=full: /var is written", full, "/var/lib/fleet", ""},
        {"ProtectSystem=full: /etc is not", full, "/etc/fleetlink",
         "is read-only under the unit (ProtectSystem=full)"},
        {"ProtectSystem=full: nor is /usr", full, "/usr/share/fleet",
         "is read-only under the unit (ProtectSystem=full)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only absolute paths are moved under the root. "log" is passed on as it is, so that the
        // judgement itself has to place it.
        const std::string folder = c.folder[0] == '/' ? root / c.folder : c.folder;
        // An empty answer means the unit lets the agent write there; otherwise the text is the
        // reason, compared word for word.
        EXPECT_EQ(UnitKeepsOut(c.rules, folder), c.why);
    }
}

// Without systemd, the unit's files on disk: the first unit file of the search path, then the
// drop-ins in name order, a name in an earlier folder hiding the same name in a later one.
TEST(UnitWritePaths, WithoutSystemdTheFilesAndDropInsOnDiskCount) {
    const SystemRoot root;
    {
        // Asked while the root holds no unit file at all, so the shipped text has to serve.
        const UnitWriteRules none = ReadUnitWriteRules();
        EXPECT_EQ(none.from, "the unit the package ships (no fleetlinkd.service is installed)");
        EXPECT_EQ(none.readWritePaths, Shipped().readWritePaths);
    }
    root.file("/etc/systemd/system/fleetlinkd.service",
              "[Service]\nProtectSystem=strict\nReadWritePaths=/e\n");
    // Hidden as a whole by the file in /etc: neither its ProtectSystem=no nor its /a may reach the
    // result.
    root.file("/lib/systemd/system/fleetlinkd.service",
              "[Service]\nProtectSystem=no\nReadWritePaths=/a\n");
    // Name order across folders matters here. 05-reset empties the /e of the unit file, then
    // 10-add adds /b. Were the /etc folder read first, the reset would come last and leave the
    // list empty.
    root.file("/lib/systemd/system/fleetlinkd.service.d/05-reset.conf",
              "[Service]\nReadWritePaths=\n");
    root.file("/etc/systemd/system/fleetlinkd.service.d/10-add.conf",
              "[Service]\nReadWritePaths=/b\n");
    root.file("/lib/systemd/system/fleetlinkd.service.d/10-add.conf",
              "[Service]\nReadWritePaths=/hidden\n");
    // A service.d folder applies to every service unit, and its files are sorted in among the
    // unit's own drop-ins.
    root.file("/usr/lib/systemd/system/service.d/20-all.conf", "[Service]\nReadOnlyPaths=/ro\n");
    // Drop-ins need the ending .conf, so this one is neither read nor counted.
    root.file("/etc/systemd/system/fleetlinkd.service.d/30-not-a-drop-in.txt",
              "[Service]\nReadWritePaths=/txt\n");
    const UnitWriteRules rules = ReadUnitWriteRules();
    // The three are 05-reset, the 10-add of /etc and 20-all. The operator / binds before +, so the
    // suffix is added to the finished path.
    EXPECT_EQ(rules.from, root / "/etc/systemd/system/fleetlinkd.service" + " and 3 drop-ins");
    EXPECT_EQ(rules.protectSystem, "strict");
    EXPECT_EQ(rules.readWritePaths, Paths{"/b"});
    EXPECT_EQ(rules.readOnlyPaths, Paths{"/ro"});
    // Judged by those rules.
    root.folder("/b");
    root.folder("/a");
    EXPECT_EQ(UnitKeepsOut(rules, root / "/b/fleet"), "");
    // /a is writable only in the hidden unit file, so under the strict rules that won some reason
    // must come back.
    EXPECT_NE(UnitKeepsOut(rules, root / "/a/fleet"), "");
}

}  // namespace
