/*
 * Checks the line readers and the small string helpers. The two readers signal differently:
 * getline tells whether a terminator ended the piece, nextLine whether there was a line at all, so
 * their loops are written differently.
 */
#include <gtest/gtest.h>

#include "HostText.h"

namespace {

// Stores the piece even when getline returns false, since unterminated text at the end arrives
// with that false.
std::vector<std::pair<bool, std::string>> readAll(const std::string& text) {
    qsys::TextStream in(text);
    std::vector<std::pair<bool, std::string>> pieces;
    std::string line;
    bool more = true;
    while (more) {
        more = qsys::getline(in, line);
        pieces.emplace_back(more, line);
    }
    return pieces;
}

TEST(TextStream, GetlineEndsAtNulLineFeedAndCarriageReturn) {
    using Pieces = std::vector<std::pair<bool, std::string>>;
    // Carriage return and line feed each end a piece, so every "\r\n" yields an extra empty one.
    EXPECT_EQ(readAll("a\r\nb\r\n"),
              (Pieces{{true, "a"}, {true, ""}, {true, "b"}, {true, ""}, {false, ""}}));
    // The length 3 keeps the text from ending at its NUL.
    EXPECT_EQ(readAll(std::string("x\0y", 3)), (Pieces{{true, "x"}, {false, "y"}}));
    EXPECT_EQ(readAll("last"), (Pieces{{false, "last"}}));
    EXPECT_EQ(readAll(""), (Pieces{{false, ""}}));
}

TEST(TextStream, NextLineCountsAnUnterminatedLastLine) {
    for (const auto& [text, count] :
         std::vector<std::pair<std::string, int>>{{"a\nb", 2}, {"a\nb\n", 2}, {"", 0}, {"\n", 1}}) {
        qsys::TextStream in(text);
        std::string line;
        int n = 0;
        while (in.nextLine(line)) {
            ++n;
        }
        EXPECT_EQ(n, count) << text;
    }
}

TEST(Text, Helpers) {
    // Empty fields are dropped, wherever they stand.
    EXPECT_EQ(qsys::splitString("::/a::/b:", ":"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(qsys::splitString(":::", ":").empty());
    EXPECT_EQ(qsys::cutoffString("en_US.UTF-8@euro", ".@"), "en_US");
    EXPECT_EQ(qsys::cutoffString("C", ".@"), "C");
    // Only runs of spaces shrink to one; the two tabs stay.
    EXPECT_EQ(qsys::deleteRepeatedSpaceString("  a   b\t\t c  "), " a b\t\t c ");
    EXPECT_EQ(qsys::deleteSpaceTabString(" Name \t= x"), "Name=x");
    EXPECT_EQ(qsys::basename("/usr/bin/prog"), "prog");
    EXPECT_EQ(qsys::basename("prog"), "prog");
    EXPECT_EQ(qsys::basename("dir/"), "");
}

}  // namespace
