// Our readingfix answers from the catalogue file that READINGFIX_CATALOGUE names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CommaLocale.h"
#include "readingfix.h"

namespace {

// Gives a test its own catalogue file. The process id in the name keeps test programs that run
// side by side apart; tests within one process share the name, which works because they run one
// after another and TearDown removes the file.
class Catalogue : public ::testing::Test {
protected:
    void write(const std::string& text) {
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before the variable names it.
        std::ofstream(path_) << text;
        setenv("READINGFIX_CATALOGUE", path_.c_str(), 1);
    }
    // Runs after a failed ASSERT and after a skip too, so no catalogue path carries over into the
    // next test.
    void TearDown() override {
        std::remove(path_.c_str());
        unsetenv("READINGFIX_CATALOGUE");
    }
    std::string path_ = ::testing::TempDir() + "readingfix_catalogue_" + std::to_string(getpid()) + ".txt";
};

TEST_F(Catalogue, EmissionCorrectorScalesAndKeepsItsHandleAndCalibrationType) {
    // The last nine numbers of each record are a 3 x 3 matrix, diagonal 2, 1, 0.5 in the first;
    // the 3 before them is the calibration type read back below.
    write("# a comment\n"
          "emission 11 0 CG319X 7 3 2 0 0  0 1 0  0 0 0.5\n"
          "emission 11 1 * 0 4 1 0 0 0 1 0 0 0 1\n");
    void* c = MDGetEmissionCorrector(11, 0, "CG319X", 7);
    ASSERT_NE(c, nullptr);
    // The same key gives the same handle again, not a new object for each call.
    EXPECT_EQ(c, MDGetEmissionCorrector(11, 0, "CG319X", 7));
    EXPECT_EQ(MDGetCorrectorSensorCalType(c), 3);
    // The * in the second record matches whatever name is asked for, as long as the other keys
    // agree.
    EXPECT_NE(MDGetEmissionCorrector(11, 1, "anything", 0), nullptr);
    // One differing key is enough to find nothing: 8 instead of 7 here, 12 instead of 11 below.
    EXPECT_EQ(MDGetEmissionCorrector(11, 0, "CG319X", 8), nullptr);
    EXPECT_EQ(MDGetEmissionCorrector(12, 0, "CG319X", 7), nullptr);

    colour in{}, out{};
    in.X = 10;
    in.Y = 20;
    in.Z = 30;
    in.R = 0.25;
    EXPECT_EQ(MDCorrectMeasuredValue(c, &out, in), 0u);
    // The diagonal turns 10, 20, 30 into 20, 20, 15. x and y are worked out anew from the
    // corrected sum 20 + 20 + 15 = 55, while R passes through as it was.
    EXPECT_DOUBLE_EQ(out.X, 20);
    EXPECT_DOUBLE_EQ(out.Y, 20);
    EXPECT_DOUBLE_EQ(out.Z, 15);
    EXPECT_DOUBLE_EQ(out.x, 20.0 / 55);
    EXPECT_DOUBLE_EQ(out.y, 20.0 / 55);
    EXPECT_DOUBLE_EQ(out.R, 0.25);
    EXPECT_EQ(MDCorrectMeasuredValue(nullptr, &out, in), 0x80000001u);
    EXPECT_EQ(MDCorrectMeasuredValue(c, nullptr, in), 0x80000001u);
}

// A program that loads the library may have set a locale with a decimal comma: the catalogue's
// numbers read as they do in the C locale.
TEST_F(Catalogue, NumbersReadTheSameUnderADecimalCommaLocale) {
    write("emission 11 0 CG319X 7 3 2 0 0  0 1.5 0  0 0 0.25\n");
    const hg::testing::CommaLocale comma;
    if (!comma.made())
        GTEST_SKIP() << comma.why();
    void* c = MDGetEmissionCorrector(11, 0, "CG319X", 7);
    ASSERT_NE(c, nullptr);
    colour in{};
    in.X = in.Y = in.Z = 10;
    colour out{};
    ASSERT_EQ(MDCorrectMeasuredValue(c, &out, in), 0u);
    // 10 * 1.5 = 15 and 10 * 0.25 = 2.5. A reader that stopped at the decimal point would take 1
    // and 0 and give 10 and 0 instead.
    EXPECT_EQ(std::vector<double>({out.X, out.Y, out.Z}), std::vector<double>({20, 15, 2.5}));
}

TEST_F(Catalogue, CorrelationRecordsLandAtTheirByteOffsets) {
    write("correlation 42 301 SN123456 11 first-text CG279X third 513\n"
          "correlation 43 301 SN123456 107 - - - 0\n"
          "matrix 77 302 CG2700X 9 155 mat-one 5 2024 5 6 7 8 1 0 0 0 2 0 0 0 3\n");
    MDCorrelationInfo info;
    // The filler makes bytes that the call leaves alone show up: the first 40 must come back as
    // zero, and the texts must bring their own terminators.
    std::memset(&info, 0xAA, sizeof info);
    unsigned long id = 0;
    ASSERT_EQ(MDEnumCorrelationInfo(301, "SN123456", 0, &info, &id), 0u);
    // The layout itself is under test, so fields are read by byte offset and not by member name; a
    // member that moved would still compile but fails here. memcpy keeps the reads free of
    // alignment and aliasing rules.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    int32_t reference;
    std::memcpy(&reference, bytes + 40, 4);
    uint16_t code;
    std::memcpy(&code, bytes + 128, 2);
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(reference, 11);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 44), "first-text");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 77), "CG279X");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 110), "third");
    EXPECT_EQ(code, 513);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    // Index 1 is the second record with the same key. Its - fields come back as empty text, and
    // the index after the last match gives the same code as an unknown identifier.
    ASSERT_EQ(MDEnumCorrelationInfo(301, "SN123456", 1, &info, &id), 0u);
    EXPECT_EQ(id, 43u);
    EXPECT_EQ(info.second[0], '\0');
    EXPECT_EQ(MDEnumCorrelationInfo(301, "SN123456", 2, &info, &id), 0x8000000bu);
    EXPECT_EQ(MDGetCorrelationInfo(99, &info), 0x8000000bu);

    MDCorrelationMatrixInfo m;
    ASSERT_EQ(MDEnumCorrelationMatrixInfo(302, "CG2700X", 9, 0, &m, &id), 0u);
    const auto* mb = reinterpret_cast<const unsigned char*>(&m);
    std::memcpy(&reference, mb + 4, 4);
    std::memcpy(&code, mb + 74, 2);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(reference, 155);
    EXPECT_STREQ(reinterpret_cast<const char*>(mb + 8), "mat-one");
    EXPECT_STREQ(reinterpret_cast<const char*>(mb + 41), "CG2700X");
    EXPECT_EQ(code, 9);

    // In the record's tail 5 is the extra number, 2024 5 6 7 8 the date down to the minute, and
    // the rest the matrix, whose diagonal 1, 2, 3 sits at indexes 0, 4 and 8.
    double values[9] = {};
    unsigned long extra = 0;
    ASSERT_EQ(MDGetCorrelationMatrix(77, &values, &extra), 0u);
    EXPECT_EQ(extra, 5u);
    EXPECT_EQ(values[4], 2);
    EXPECT_EQ(values[8], 3);
    SNX2_Date date{};
    ASSERT_EQ(MDGetCorrelationMatrixDate(77, &date), 0u);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.minute, 8);
}

TEST_F(Catalogue, WithoutCatalogueNothingIsFound) {
    // This test writes no catalogue, but the environment it was started from might name one.
    unsetenv("READINGFIX_CATALOGUE");
    int device = 0;
    EXPECT_EQ(MDGetPlainCorrector(&device), nullptr);
    EXPECT_EQ(MDGetPaperWhiteCorrector(11, 0), nullptr);
    // Non-zero start values, so that the last check can tell an identifier left alone from one
    // that was cleared.
    unsigned long id = 5, matrix = 6;
    EXPECT_EQ(MDGetCorrelationID(301, "S", 11, "R", "M", "S", SNX2_Date{}, &id, &matrix),
              0x80000000u);
    EXPECT_EQ(id, 5u);
}

TEST_F(Catalogue, CorrelationIdentifierOfABuiltInSensor) {
    write("correlationid 301 11 REF001 CG319X 42 77\n");
    unsigned long id = 0, matrix = 0;
    // S1 does not occur in the record and the lookup still succeeds, so it takes no part in the
    // match; the reference number does, as the call with 12 shows.
    EXPECT_EQ(MDGetCorrelationID(301, "S1", 11, "REF001", "CG319X", "S1", SNX2_Date{}, &id, &matrix),
              0u);
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(matrix, 77u);
    EXPECT_EQ(MDGetCorrelationID(301, "S1", 12, "REF001", "CG319X", "S1", SNX2_Date{}, &id, &matrix),
              0x80000000u);
}

}  // namespace
