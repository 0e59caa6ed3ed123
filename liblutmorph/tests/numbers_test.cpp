// Numbers from outside: read as strtod reads them, refused when they are not finite, and
// converted to integers only when their integer part fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "lutmorph_internal.h"
#include "numbers.h"

namespace {

using lutmorph::Number;

// strtod is the judge: the same number, the same end, and a refusal exactly where strtod gives
// a value that is not finite.
void expectLikeStrtod(const std::string& text) {
    char* after = nullptr;
    const double want = std::strtod(text.c_str(), &after);
    // The text is handed over without its terminating NUL, followed by a digit: the reader
    // must stop at the end it is given.
    const std::string padded = text + "7";
    double got = -12345;
    const char* stop = nullptr;
    const Number n = lutmorph::readNumber(padded.data(), padded.data() + text.size(), got, &stop);
    if (after == text.c_str()) {
        EXPECT_EQ(n, Number::None) << '"' << text << '"';
        EXPECT_EQ(got, -12345) << '"' << text << '"';
        return;
    }
    EXPECT_EQ(stop - padded.data(), after - text.c_str()) << '"' << text << '"';
    if (!std::isfinite(want)) {
        EXPECT_EQ(n, Number::Refused) << '"' << text << '"';
        EXPECT_EQ(got, -12345) << '"' << text << '"';
    } else {
        EXPECT_EQ(n, Number::Ok) << '"' << text << '"';
        EXPECT_EQ(got, want) << '"' << text << '"';
    }
}

TEST(OutsideNumbers, ReadAsTheStandardConversionReadsThem) {
    for (const char* text : {"0", "1023", " \t-0.5", "+.5", "-.5e-3", "1.5.2", "1e", "1e+", "2E3x", "0x1A", "0x",
                             "-0X1p-2", "1e-400", "4.9e-324", "1.7976931348623157e308", "1e309", "-1e999", "nan",
                             "-NaN(1)", "inf", "+Infinity", "information", "+-", "-", ".", ".e1", "e5", "", "  ",
                             "abc", "0.000000000000000000000000000000000000000000000000000000000000001234"})
        expectLikeStrtod(text);
    // And a few thousand more made of number characters.
    const std::string alphabet = "0123456789.+-eExXinfa ";
    std::mt19937 rng(20241212);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i)
            text += alphabet[rng() % alphabet.size()];
        expectLikeStrtod(text);
    }
}

// A program that loads the library may have set a locale with a decimal comma: every number,
// those of the exact slow path (hexadecimal, beyond a double) included, reads as it does in the
// C locale, and a comma is where a number ends.
TEST(OutsideNumbers, ReadTheSameUnderADecimalCommaLocale) {
    const char* const texts[] = {"1.5",     "-2.5e-3",  "1.5e-400", "-1.5e-400", "0x1.8p1",
                                 "1.5e999", " +.5 x",   "nan",      "1,5",       "0.1,0.2"};
    struct Read {
        Number number;
        double value;
        std::ptrdiff_t stop;
    };
    auto read = [](const std::string& text) {
        Read r{Number::None, -12345, -1};
        const char* stop = nullptr;
        r.number = lutmorph::readNumber(text.data(), text.data() + text.size(), r.value, &stop);
        if (stop != nullptr)
            r.stop = stop - text.data();
        return r;
    };
    std::vector<Read> inC;
    for (const char* text : texts)
        inC.push_back(read(text));
    EXPECT_EQ(inC[0].value, 1.5);
    EXPECT_EQ(inC[4].value, 3.0);
    EXPECT_EQ(inC[8].stop, 1);
    const hg::testing::CommaLocale comma;
    if (!comma.made())
        GTEST_SKIP() << comma.why();
    for (size_t i = 0; i < inC.size(); ++i) {
        const Read r = read(texts[i]);
        EXPECT_EQ(r.number, inC[i].number) << texts[i];
        EXPECT_EQ(r.value, inC[i].value) << texts[i];
        EXPECT_EQ(r.stop, inC[i].stop) << texts[i];
    }
}

TEST(OutsideNumbers, IntegerPartsOnlyWhereTheyFit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        long long low, high;
        bool ok;
        long long whole;
    } cases[] = {
        {2.9, 2, 65, true, 2},
        {-2.9, -10, 10, true, -2},
        {65.99, 2, 65, true, 65},
        {66.0, 2, 65, false, 0},
        {1.99, 2, 65, false, 0},
        {nan, 0, 65535, false, 0},
        {inf, 0, 65535, false, 0},
        {-inf, -100, 0, false, 0},
        {9.3e18, 0, std::numeric_limits<long long>::max(), false, 0},
        {-9223372036854775808.0, std::numeric_limits<long long>::min(), 0, true, std::numeric_limits<long long>::min()},
    };
    for (const auto& c : cases) {
        long long out = 77;
        EXPECT_EQ(lutmorph::integerPart(c.v, c.low, c.high, out), c.ok) << c.v;
        EXPECT_EQ(out, c.ok ? c.whole : 77) << c.v;
    }
    int i = 5;
    EXPECT_FALSE(lutmorph::integerPart(2147483648.0, i));
    EXPECT_TRUE(lutmorph::integerPart(-2147483648.9, i));
    EXPECT_EQ(i, std::numeric_limits<int>::min());
}

// What goes to a monitor's 16-bit tables is clipped into 0..65535; not-a-number fails the
// operation instead of becoming a code.
TEST(OutsideNumbers, MonitorCodesRefuseNotANumber) {
    OXC_3DLUT_VALUE_DIRECT node{1, 2, 3};
    const double fine[3] = {-5.0, 1234.9, 70000.0};
    lutmorph_storeNode(node, fine);
    EXPECT_EQ(node.R, 0);
    EXPECT_EQ(node.G, 1234);
    EXPECT_EQ(node.B, 65535);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double bad[3] = {0.0, nan, 0.0};
    try {
        lutmorph_storeNode(node, bad);
        ADD_FAILURE() << "not-a-number became a code";
    } catch (const oxerror_exception& e) {
        EXPECT_EQ(e.code(), 0x80000000u);
    }

    double curves[3][256] = {};
    unsigned short table[3][256];
    curves[1][255] = 1.0;
    lutmorph_tablesOf(curves, table);
    EXPECT_EQ(table[1][255], 65280);
    curves[2][7] = nan;
    EXPECT_THROW(lutmorph_tablesOf(curves, table), oxerror_exception);
}

} // namespace
