/*
 * Checks how graphics adapters are read from lspci output, first the parsing helpers alone and
 * then the list QSysInfo builds from them. A fake lspci on PATH supplies the lines, so the results
 * don't depend on the machine's hardware. The last test changes that output between calls to show
 * when the list is built again.
 */
#include <gtest/gtest.h>

#include "DisplayAdapters.h"
#include "QSysInfo.h"
#include "support/TestHost.h"

using hostprobe_test::FakeCommands;
using hostprobe_test::TempDir;

namespace {

TEST(PciProperties, NamesAndIdsComeFromTheLastBracketPair) {
    // Just the closed quoted texts are kept: the address and -r01 stand outside quotes and are
    // dropped, an empty pair counts as a property, and the unclosed one is ignored.
    EXPECT_EQ(qsys::splitStringToProperties("00:02.0 \"a [1]\" \"b\" -r01 \"\" \"unclosed"),
              (std::vector<std::string>{"a [1]", "b", ""}));
    // The last '[' decides, so "[AMD/ATI]" stays in the name and 1002 is the id. The one character
    // before that bracket is dropped whatever it is, which is why "Broken ]x[" loses its x.
    // Without a bracket the name is empty; a bracket at the very start leaves the whole text as
    // name. Ids that are missing, not hexadecimal or too large give -1.
    const std::tuple<const char*, const char*, int32_t> cases[] = {
        {"Intel Corporation [8086]", "Intel Corporation", 0x8086},
        {"Advanced Micro Devices, Inc. [AMD/ATI] [1002]", "Advanced Micro Devices, Inc. [AMD/ATI]",
         0x1002},
        {"VGA compatible controller [0300]", "VGA compatible controller", 0x300},
        {"[0300]", "[0300]", 0x300},
        {"No brackets", "", -1},
        {"Broken ]x[", "Broken ]", -1},
        {"Not hex [zz]", "Not hex", -1},
        {"Huge [ffffffffffffffffffff]", "Huge", -1},
    };
    for (const auto& [property, name, id] : cases) {
        EXPECT_EQ(qsys::extractPropertyName(property), name) << property;
        EXPECT_EQ(qsys::extractPropertyID(property), id) << property;
    }
}

TEST(DisplayAdapters, OnlyVgaCompatibleControllersAreListedInLspciOrder) {
    FakeCommands commands;
    // Classes 0302 and 0380 are passed over, and so is the 0300 line whose vendor has no brackets.
    // A line with a vendor but no device is kept, with the name "Maker " ending in the joining
    // blank. The last line has no newline and must still be read.
    commands.prints(
        "lspci",
        "0000:00:00.0 \"Host bridge [0600]\" \"Intel Corporation [8086]\" \"Device [0d57]\"\n"
        "0000:00:02.0 \"VGA compatible controller [0300]\" \"Intel Corporation [8086]\" "
        "\"HD Graphics 620 [5916]\" -r02 -p00 \"Lenovo [17aa]\" \"Device [2245]\"\n"
        "0000:01:00.0 \"VGA compatible controller [0300]\" \"Advanced Micro Devices, Inc. "
        "[AMD/ATI] [1002]\" \"Lexa [Radeon 540X] [699f]\"\n"
        "0000:02:00.0 \"3D controller [0302]\" \"NVIDIA Corporation [10de]\" \"GP107M [1c8d]\"\n"
        "0000:03:00.0 \"VGA compatible controller [0300]\" \"Nameless\" \"Also nameless\"\n"
        "0000:04:00.0 \"VGA compatible controller [0300]\" \"Maker [abcd]\"\n"
        "0000:05:00.0 \"Display controller [0380]\" \"Other [1234]\" \"Thing [5678]\"\n"
        "garbage line without quotes\n"
        "\"[0300]\"\"NoLocation_[1111]\"\"Dev_[2222]\"");
    QSysInfo info;
    struct Expected {
        const char* name;
        const char* vendor;
        const char* location;
    };
    const Expected expected[] = {
        {"Intel Corporation HD Graphics 620", "Intel Corporation", "0000:00:02.0"},
        {"Advanced Micro Devices, Inc. [AMD/ATI] Lexa [Radeon 540X]",
         "Advanced Micro Devices, Inc. [AMD/ATI]", "0000:01:00.0"},
        {"Maker ", "Maker", "0000:04:00.0"},
        {"NoLocation Dev", "NoLocation", ""},  // a line without a blank has no location
    };
    uint32_t index = 0;
    for (const Expected& e : expected) {
        QSysVGA* vga = info.enumVGA(index++);
        ASSERT_NE(vga, nullptr) << e.name;
        EXPECT_EQ(vga->name(), e.name);
        EXPECT_EQ(vga->vendor(), e.vendor);
        EXPECT_EQ(vga->deviceLocationID(), e.location);
        EXPECT_EQ(vga->driverName(), "");
        EXPECT_EQ(vga->vramSize(), 0u);
    }
    // index is now 4, one past the last adapter, and null marks the end of the list.
    EXPECT_EQ(info.enumVGA(index), nullptr);
    EXPECT_EQ(info.getVGAOfScreen(":0"), nullptr);
}

TEST(DisplayAdapters, AreListedAgainOnlyWhileNoneWasFound) {
    FakeCommands commands;
    commands.prints("lspci", "");
    QSysInfo info;
    // An empty result is not kept, so the next call runs lspci again.
    EXPECT_EQ(info.enumVGA(0), nullptr);
    commands.prints("lspci",
                    "0000:00:02.0 \"VGA compatible controller [0300]\" \"A [1]\" \"B [2]\"\n");
    QSysVGA* first = info.enumVGA(0);
    ASSERT_NE(first, nullptr);
    commands.prints("lspci", "");
    // The same pointer comes back although lspci now prints nothing: a list that was found is
    // kept, and pointers into it stay valid.
    EXPECT_EQ(info.enumVGA(0), first);
}

}  // namespace
