// The library's dynamic symbol table is exactly its interface, and its version is right.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "libcolour.h"

namespace {

std::set<std::string> expectedExports() {
    // A list that cannot be opened gives an empty set and no error here; the size check in the
    // test catches it.
    std::ifstream in(COLOUR_EXPORTS_LIST);
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            names.insert(line);
    }
    return names;
}

// Demangled names of every symbol the library defines in its dynamic table.
std::set<std::string> definedDynamicSymbols() {
    const std::string command =
        std::string("nm -D --defined-only -C '") + COLOUR_LIBRARY_FILE + "' 2>/dev/null";
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type;
        // Demangled names can contain spaces, as in "f(int, double)", so the rest of the line is
        // taken whole once the leading blanks are skipped.
        std::getline(fields >> std::ws, name);
        if (!name.empty())
            names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(ColourExports, DynamicSymbolsAreExactlyTheInterface) {
    const std::set<std::string> expected = expectedExports();
    // Checked first, since two empty sets would compare equal.
    ASSERT_EQ(expected.size(), 57u);
    EXPECT_EQ(definedDynamicSymbols(), expected);
}

TEST(ColourExports, VersionIs1_7) {
    // The top byte holds the major number 1, the next byte the minor number 7.
    EXPECT_EQ(COLOUR_GetVersion(), 0x01070000u);
}

}  // namespace
