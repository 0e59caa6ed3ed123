/*
 * Checks system name, architecture, kernel release, locale and time zone against made-up hosts.
 * Release and zone files sit below a temporary root named by HG_SYSTEM_ROOT, command output comes
 * from scripts on PATH, and offsets follow TZ. Several tests change a source while keeping the
 * same QSysInfo, because some answers are kept once found and others are fetched anew. A new case
 * must therefore choose between a fresh object and a reused one with care.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "OperatingSystem.h"
#include "QSysInfo.h"
#include "support/TestHost.h"

using hostprobe_test::FakeCommands;
using hostprobe_test::ScopedEnv;
using hostprobe_test::TempDir;

namespace {

// A fixture root for the fixed system paths.
class HostRoot : public ::testing::Test {
protected:
    // Must come before rootEnv, which takes its path from here.
    TempDir root;
    ScopedEnv rootEnv{"HG_SYSTEM_ROOT", root.path()};
};

// The file is given relative to the fixture root, so one table can serve the different release
// file locations.
struct OsNameCase {
    const char* file;
    const char* content;
    const char* name;
    const char* shortName;
};

using OsNames = HostRoot;

TEST_F(OsNames, ComeFromTheReleaseFileOfEitherFamily) {
    // In redhat-release the name is the first line without its line end. The short name joins the
    // text before "release" with at most two version parts, so 7.9.2009 becomes 7.9, and a line
    // without that word has none. In os-release the name is PRETTY_NAME, with quotes and
    // backslashes resolved, and the short one is NAME plus VERSION_ID, 22.04.3 again cut to 22.04.
    // If those keys are absent both are "Linux".
    const OsNameCase cases[] = {
        {"etc/redhat-release", "CentOS Linux release 7.9.2009 (Core)\n",
         "CentOS Linux release 7.9.2009 (Core)", "CentOS Linux 7.9"},
        {"etc/redhat-release", "Rocky Linux release 8.4 (Green Obsidian)\r\n",
         "Rocky Linux release 8.4 (Green Obsidian)", "Rocky Linux 8.4"},
        {"etc/redhat-release", "Fedora release 33", "Fedora release 33", "Fedora 33"},
        {"etc/redhat-release", "Odd (x) release 9.1.2", "Odd (x) release 9.1.2", "Odd (x) 9.1"},
        {"etc/redhat-release", "Bare release \n", "Bare release ", "Bare"},
        {"etc/redhat-release", "No marker here\n", "No marker here", ""},
        {"etc/redhat-release", "\nsecond line\n", "", ""},
        // Outside the Red Hat family: os-release(5).
        {"etc/os-release",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux 12"},
        {"etc/os-release",
         "NAME='Ubuntu'\nVERSION_ID=\"22.04.3\"\n# PRETTY_NAME=commented\n"
         "PRETTY_NAME=\"Ubuntu \\\"LTS\\\"\"\n",
         "Ubuntu \"LTS\"", "Ubuntu 22.04"},
        {"etc/os-release", "NAME=Arch Linux\nPRETTY_NAME=Arch Linux\n", "Arch Linux", "Arch Linux"},
        {"usr/lib/os-release", "PRETTY_NAME=\"openSUSE Tumbleweed\"\nNAME=openSUSE\n",
         "openSUSE Tumbleweed", "openSUSE"},
        {"etc/os-release", "ID=minimal\n", "Linux", "Linux"},
    };
    for (const OsNameCase& c : cases) {
        // Each case gets its own root, since a redhat-release left by an earlier case would win
        // over the os-release under test.
        TempDir fixture;
        ScopedEnv env("HG_SYSTEM_ROOT", fixture.path());
        fixture.write(c.file, c.content);
        // Two objects are asked in opposite orders, because the first question triggers the
        // reading and must not affect the other answer.
        QSysInfo shortFirst, nameFirst;
        EXPECT_EQ(shortFirst.osNameShort(), c.shortName) << c.content;
        EXPECT_EQ(shortFirst.osName(), c.name) << c.content;
        EXPECT_EQ(nameFirst.osName(), c.name) << c.content;
        EXPECT_EQ(nameFirst.osNameShort(), c.shortName) << c.content;
    }
}

TEST_F(OsNames, RedHatReleaseComesFirst) {
    // Both files are present; the full name with "release" and the code name can come just from
    // this one.
    root.write("etc/redhat-release", "AlmaLinux release 9.3 (Shamrock Pampas Cat)\n");
    root.write("etc/os-release", "PRETTY_NAME=\"AlmaLinux 9.3\"\nNAME=AlmaLinux\n");
    QSysInfo info;
    EXPECT_EQ(info.osName(), "AlmaLinux release 9.3 (Shamrock Pampas Cat)");
    EXPECT_EQ(info.osNameShort(), "AlmaLinux 9.3");
}

TEST_F(OsNames, AreReadAgainUntilFoundAndThenKept) {
    QSysInfo info;
    // Nothing found is not remembered, so the file written below is picked up by the same object.
    EXPECT_EQ(info.osName(), "");
    EXPECT_EQ(info.osNameShort(), "");
    root.write("etc/redhat-release", "CentOS Linux release 7.9.2009 (Core)\n");
    EXPECT_EQ(info.osNameShort(), "CentOS Linux 7.9");
    root.write("etc/redhat-release", "Changed release 1.0\n");
    // This is the first osName call since the file appeared, yet it gives the old text: the
    // osNameShort call above already stored both names.
    EXPECT_EQ(info.osName(), "CentOS Linux release 7.9.2009 (Core)");
    EXPECT_EQ(info.osNameShort(), "CentOS Linux 7.9");
}

TEST(OsArchitecture, TakesOnlyAnExact32Or64) {
    // One final newline is allowed but other trailing characters are not, so "64  \n" gives -1, as
    // does a well-formed number such as 16.
    const std::pair<const char*, int32_t> cases[] = {
        {"64\n", 64}, {"32", 32}, {"64  \n", -1}, {"", -1}, {"16\n", -1}};
    for (const auto& [output, bits] : cases) {
        FakeCommands commands;
        commands.prints("getconf", output);
        QSysInfo info;
        EXPECT_EQ(info.osArchitecture(), bits) << output;
    }
}

TEST(OsArchitecture, AsksAgainUntilFound) {
    FakeCommands commands;
    commands.prints("getconf", "");
    QSysInfo info;
    EXPECT_EQ(info.osArchitecture(), -1);
    commands.prints("getconf", "64\n");
    EXPECT_EQ(info.osArchitecture(), 64);
    // The command now says 32, but the 64 already found is kept.
    commands.prints("getconf", "32\n");
    EXPECT_EQ(info.osArchitecture(), 64);
}

TEST(SystemInfo, KernelReleaseSplitsAtTheFirstDash) {
    std::string version, build;
    // Later dashes belong to the build: "6.1.0-18-amd64" gives "6.1.0" and "18-amd64". Without a
    // dash both parts receive the whole text.
    qsys::splitReleaseInfo("6.1.0-18-amd64", version, build);
    EXPECT_EQ(version, "6.1.0");
    EXPECT_EQ(build, "18-amd64");
    qsys::splitReleaseInfo("6.18.44", version, build);
    EXPECT_EQ(version, "6.18.44");
    EXPECT_EQ(build, "6.18.44");
}

struct LocaleCase {
    const char* output;
    const char* name;
    const char* language;
    const char* country;
};

TEST(Locale, ParsesLangFromTheLocaleCommand) {
    // The name is cut at the first '.' or '@', then split at '_' into language and country.
    // "LANGUAGE=" must not be mistaken for "LANG=". When no country follows, as in "C" or "xx_",
    // the caller's country is left untouched, hence "old".
    const LocaleCase cases[] = {
        {"LANG=en_US.UTF-8\nLC_CTYPE=\"de_DE.UTF-8\"\n", "en_US", "en", "US"},
        {"LANGUAGE=\nLANG=de_AT@euro\n", "de_AT", "de", "AT"},
        {"LANG=sr_RS.UTF-8@latin\n", "sr_RS", "sr", "RS"},
        {"LANG=C.UTF-8\n", "C", "C", "old"},
        {"LANG=ja\n", "ja", "ja", "old"},
        {"LANG=xx_\n", "xx_", "xx", "old"},
    };
    for (const LocaleCase& c : cases) {
        FakeCommands commands;
        commands.prints("locale", c.output);
        // The start values make it visible which of the three texts the function really wrote.
        std::string name = "old", language = "old", country = "old";
        EXPECT_TRUE(qsys::getLocaleInfo(name, language, country)) << c.output;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(country, c.country);
        QSysInfo info;
        EXPECT_EQ(info.localeName(), c.name);
        EXPECT_EQ(info.enumLocaleLanguage(0), c.language);
        // The list holds one language, so index 1 is already past its end and gives an empty text.
        EXPECT_EQ(info.enumLocaleLanguage(1), "");
        EXPECT_EQ(info.systemLocaleLanguage(), c.language);
    }
}

TEST(Locale, EmptyOrMissingLangGivesEmptyTexts) {
    // LC_ALL does not stand in for LANG: with LANG empty or absent, all four texts stay empty even
    // though LC_ALL names a locale.
    for (const char* output : {"LANG=\nLC_ALL=en_US.UTF-8\n", "LC_ALL=en_US.UTF-8\n", ""}) {
        FakeCommands commands;
        commands.prints("locale", output);
        QSysInfo info;
        EXPECT_EQ(info.localeName(), "") << output;
        EXPECT_EQ(info.localeLanguage(), "") << output;
        EXPECT_EQ(info.localeCountry(), "") << output;
        EXPECT_EQ(info.enumLocaleLanguage(0), "") << output;
    }
}

TEST(Locale, IsFetchedAtEveryCall) {
    FakeCommands commands;
    commands.prints("locale", "LANG=en_US.UTF-8\n");
    QSysInfo info;
    EXPECT_EQ(info.enumLocaleLanguage(0), "en");
    EXPECT_EQ(info.localeCountry(), "US");
    // The same object must report the new locale at once, unlike the system names and the
    // architecture, which are kept.
    commands.prints("locale", "LANG=fr_CA.UTF-8\n");
    EXPECT_EQ(info.enumLocaleLanguage(0), "fr");
    EXPECT_EQ(info.localeCountry(), "CA");
}

TEST(Locale, SeparatorsComeFromTheirKeywords) {
    FakeCommands commands;
    // The script answers by keyword. A bare echo prints a lone newline, which must come back as an
    // empty separator and not as a line break.
    commands.add("locale", "case \"$1\" in decimal_point) echo ',';; thousands_sep) echo;; esac");
    QSysInfo info;
    EXPECT_EQ(info.localeDecimalSeparator(), ",");
    EXPECT_EQ(info.systemLocaleDecimalSeparator(), ",");
    EXPECT_EQ(info.localeThousandSeparator(), "");
}

using Timezone = HostRoot;

TEST_F(Timezone, NameComesFromTheFirstSourceThatGivesOne) {
    FakeCommands commands;
    // The lowest-ranking source. It answers at first because the root has neither localtime nor a
    // clock file; the steps below add the stronger sources one by one to the same object.
    commands.add("timedatectl",
                 "[ \"$1\" = status ] && printf '    Time zone: America/Lima (-05, -0500)\\n'");
    QSysInfo info;
    EXPECT_EQ(info.timezoneName(), "America/Lima");
    // The first ZONE line settles this source: it has no quotes, and the quoted Europe/Paris below
    // it is not tried.
    root.write("etc/sysconfig/clock", "# comment\nZONE=Asia/Tokyo\nZONE=\"Europe/Paris\"\n");
    EXPECT_EQ(info.timezoneName(), "America/Lima");  // no quotes: this source gives nothing
    root.write("etc/sysconfig/clock", "UTC=true\nZONE=\"Europe/Paris\"\n");
    EXPECT_EQ(info.timezoneName(), "Europe/Paris");
    // A regular file carries no zone name, so the clock file still decides.
    root.write("etc/localtime", "TZif plain file");
    EXPECT_EQ(info.timezoneName(), "Europe/Paris");
    std::filesystem::remove(root.path() + "/etc/localtime");
    // The old file had to go first, since a link cannot be created over it. The target does not
    // exist below the root, so the name must come from the link's own text, after "zoneinfo/".
    std::filesystem::create_symlink("../usr/share/zoneinfo/Asia/Tokyo",
                                    root.path() + "/etc/localtime");
    EXPECT_EQ(info.timezoneName(), "Asia/Tokyo");
}

TEST_F(Timezone, NoSourceGivesTheEmptyText) {
    FakeCommands commands;
    // An empty fake keeps the host's own timedatectl from answering.
    commands.prints("timedatectl", "");
    QSysInfo info;
    EXPECT_EQ(info.timezoneName(), "");
}

TEST(TimezoneOffset, IsMinutesEastOfUtcWithinHalfADay) {
    // TZ counts hours west of UTC, so the sign flips: JST-9 is 9 * 60 = 540. Values beyond half a
    // day wrap by 1440: XXX-13 gives 780 - 1440 = -660 and LINT-14 gives 840 - 1440 = -600. CET
    // stays at 60 whatever the date, so summer time is not added.
    const std::pair<const char*, int64_t> cases[] = {
        {"UTC0", 0},      {"JST-9", 540},    {"IST-5:30", 330}, {"NST3:30", -210},
        {"XXX-13", -660}, {"LINT-14", -600}, {"SST11", -660},   {"CET-1CEST,M3.5.0,M10.5.0/3", 60}};
    for (const auto& [zone, offset] : cases) {
        ScopedEnv tz("TZ", std::string(zone));
        QSysInfo info;
        EXPECT_EQ(info.timezoneOffset(), offset) << zone;
    }
}

}  // namespace
