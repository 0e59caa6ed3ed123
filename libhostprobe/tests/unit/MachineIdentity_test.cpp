/*
 * Checks memory figures, processor name and firmware texts as QSysInfo reports them. Memory and
 * processor tests write proc files below a temporary root named by HG_SYSTEM_ROOT, while firmware
 * tests control what dmidecode prints through PATH. Some cases remove the source altogether, to
 * pin down the fallback or the empty result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "MachineIdentity.h"
#include "QSysInfo.h"
#include "support/TestHost.h"

using hostprobe_test::FakeCommands;
using hostprobe_test::ScopedEnv;
using hostprobe_test::TempDir;

namespace {

class HostRoot : public ::testing::Test {
protected:
    // Declared before rootEnv, which needs its path; the variable is also restored before the
    // folder is removed.
    TempDir root;
    ScopedEnv rootEnv{"HG_SYSTEM_ROOT", root.path()};
};

using Memory = HostRoot;

// The size is 64 bits wide while total and available have 32, so a large machine can show
// different values in the two.
struct MeminfoCase {
    const char* content;
    uint64_t sizeKiB;
    uint32_t total;
    uint32_t available;
    double load;
};

TEST_F(Memory, FiguresComeFromMeminfo) {
    // Available is free memory plus both file lists: 100 + 200 + 100 = 400, and the load is 1 -
    // 400 / 800 = 0.5. Missing lines count as zero, hence the load of 1.0 for a lone MemTotal. A
    // number too large to parse adds nothing, so the third case has 100 available of 1000.
    // 4294967298 is 2^32 + 2, so the 32-bit total is 2, while the load still uses the full size.
    const MeminfoCase cases[] = {
        {"MemTotal:       800 kB\nMemFree: 100 kB\nActive(file):  200 kB\n"
         "Inactive(file): 100 kB\n",
         800, 800, 400, 0.5},
        {"MemTotal:    512 kB\n", 512, 512, 0, 1.0},
        // Odd lines are skipped; the later of two lines wins; keys compare exactly.
        {"garbage\nMemFree: x kB\nMemFree:\nMemFree: 7\nmemfree: 9 kB\nMemTotal: 1000 kB\n"
         "MemFree: 300 kB\nMemFree: 100 kB\nActive(file): 99999999999999999999999 kB\n",
         1000, 1000, 100, 0.9},
        // Beyond 32 bits the record keeps the low bits; the size keeps all 64.
        {"MemTotal: 4294967298 kB\nMemFree: 1 kB\n", 4294967298u, 2, 1, 1.0 - 1.0 / 4294967298.0},
    };
    for (const MeminfoCase& c : cases) {
        root.write("proc/meminfo", c.content);
        QSysInfo info;
        EXPECT_EQ(info.memorySize(), c.sizeKiB) << c.content;
        QSysMemoryInformation record{};
        ASSERT_TRUE(info.memoryInformation(&record));
        EXPECT_EQ(record.totalMemory, c.total) << c.content;
        EXPECT_EQ(record.availableMemory, c.available) << c.content;
        EXPECT_DOUBLE_EQ(record.memoryLoad, c.load) << c.content;
    }
}

TEST_F(Memory, WithoutMeminfoTheSizeComesFromSysconf) {
    QSysInfo info;
    // sysconfMemorySize counts bytes; shifting by 10 turns them into the KiB that memorySize
    // reports.
    EXPECT_EQ(info.memorySize(), qsys::sysconfMemorySize() >> 10);
    EXPECT_GT(info.memorySize(), 0u);
    // Recognisable start values show that a failed call leaves the totals as they were.
    QSysMemoryInformation record{1, 2, 3.0};
    EXPECT_FALSE(info.memoryInformation(&record));
    EXPECT_EQ(record.totalMemory, 1u);
    EXPECT_EQ(record.availableMemory, 2u);
    EXPECT_FALSE(info.memoryInformation(nullptr));
}

using CpuName = HostRoot;

TEST_F(CpuName, IsTheFirstModelNameWithSingleBlanks) {
    // Runs of blanks shrink to one and the second processor's line is ignored. A missing value,
    // colon or line gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"processor\t: 0\nmodel name\t: Intel(R)  Core(TM)   i7 CPU\nmodel name\t: Other\n",
         "Intel(R) Core(TM) i7 CPU"},
        {"model name\t:", ""},
        {"model name without colon\n", ""},
        {"processor\t: 0\n", ""},
    };
    for (const auto& [content, name] : cases) {
        root.write("proc/cpuinfo", content);
        QSysInfo info;
        EXPECT_EQ(info.cpuName(), name) << content;
    }
}

TEST(Firmware, DmidecodeGivesTheFirstLineOfEachKeyword) {
    FakeCommands commands;
    // The script fails unless called with -s and a keyword. The product name prints two lines, of
    // which the first counts, and the "/dev/mem" message must not be taken for a serial number.
    commands.add("dmidecode",
                 "[ \"$1\" = -s ] || exit 1\n"
                 "case \"$2\" in system-product-name) printf 'ThinkPad X1\\nmore\\n';;"
                 " system-manufacturer) echo LENOVO;;"
                 " system-serial-number) echo '/dev/mem: Permission denied';; esac");
    QSysInfo info;
    EXPECT_EQ(info.pcModelName(), "ThinkPad X1");
    EXPECT_EQ(info.pcVendorName(), "LENOVO");
    EXPECT_EQ(info.pcSerialNumber(), "");
}

TEST(Firmware, AnEmptyValueIsAskedForAgain) {
    TempDir dir;
    std::string counter = dir.path() + "/calls";
    FakeCommands commands;
    // Each run appends one line to the counter file, so its line count tells how often the command
    // was really started.
    commands.add("dmidecode", "echo x >> '" + counter + "'");
    QSysInfo info;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(info.pcSerialNumber(), "");
    }
    EXPECT_EQ(hostprobe_test::lines(hostprobe_test::run("cat '" + counter + "'")).size(), 3u);
    commands.add("dmidecode", "echo 'SN-1'; echo x >> '" + counter + "'");
    EXPECT_EQ(info.pcSerialNumber(), "SN-1");
    EXPECT_EQ(info.pcSerialNumber(), "SN-1");
    // Three empty answers took three runs and finding SN-1 took the fourth; the second request for
    // it was answered without a run.
    EXPECT_EQ(hostprobe_test::lines(hostprobe_test::run("cat '" + counter + "'")).size(), 4u);
}

TEST(Firmware, MissingDmidecodeGivesEmptyTexts) {
    TempDir empty;
    // PATH names just an empty folder, so a dmidecode installed on the host cannot be found.
    ScopedEnv path("PATH", empty.path());
    QSysInfo info;
    EXPECT_EQ(info.pcModelName(), "");
    EXPECT_EQ(info.pcVendorName(), "");
}

}  // namespace
