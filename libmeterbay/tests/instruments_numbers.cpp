// What the serial instruments send is a reading only when it is one: values that are not
// numbers, not finite or negative are refused by every driver with the caller's colour untouched,
// a reply cut short by a pause is no reading, and what is left of an earlier reply is never taken
// for the answer to the next command.
#include <cmath>
#include <limits>
#include <vector>

#include "CommaLocale.h"
#include "MDCR250.h"
#include "MDPM5639.h"
#include "MDPR655.h"
#include "Numbers.h"
#include "instrument_support.h"

namespace {

using drivertest::ClockScope;
using drivertest::PortSettings;
using serialsim::Whole;

// The three readers of "X,Y,Z" replies, each over its own simulated instrument.
struct SerialBenches {
    SerialBenches() {
        for (serialsim::PtySim* s : {&crSim, &prSim, &pmSim})
            scope.clock.sims.push_back(s);
        settings.set(112, {crSim.path()});
        settings.set(107, {prSim.path()});
        settings.set(106, {pmSim.path()});
    }
    ClockScope scope;
    PortSettings settings;
    serialsim::CrInstrument cr;
    serialsim::PrInstrument pr;
    serialsim::PmInstrument pm;
    serialsim::PtySim crSim{cr}, prSim{pr}, pmSim{pm};
};

colour sentinel() {
    colour c{};
    c.X = c.Y = c.Z = c.x = c.y = -7;
    return c;
}

// Each "X,Y,Z" reply of the table through the three drivers.
void ExpectReadingsTable() {
    const struct {
        const char* name;
        const char* values;  // the "X,Y,Z" part of the reply
        OxError rc;
    } cases[] = {
        {"a reading", "95.047,100.000,108.883", 0},
        {"blanks around the numbers", " 95.047 ,100.000\t, 108.883", 0},
        {"nan", "nan,100,108", 0x80000000u},
        {"inf", "95,inf,108", 0x80000000u},
        {"beyond a double", "95,100,1e999", 0x80000000u},
        {"letters", "abc,def,ghi", 0x80000000u},
        {"empty fields", ",,", 0x80000000u},
        {"a sign alone", "95,-,108", 0x80000000u},
        {"negative", "95,-0.5,108", 0x80000000u},
        {"too few", "95,100", 0x80000000u},
        // A number is the whole field: what follows it is no part of the reading.
        {"letters after a number", "95.05,10x0.00,108.90", 0x80000000u},
        {"a carriage return inside a field", "95.05,10\r0.00,108.90", 0x80000000u},
        {"two numbers in a field", "95.05,10 0.00,108.90", 0x80000000u},
        {"hexadecimal", "0x10,0x20,0x30", 0x80000000u},
        {"hexadecimal with exponents", "0x1p3,0x1p4,0x1p5", 0x80000000u},
        {"an exponent without digits", "95,100e,108", 0x80000000u},
        {"a sum beyond a double", "1e308,1e308,1e308", 0x80000000u},
    };
    SerialBenches b;
    MDCR250 cr;
    MDPR655 pr;
    MDPM5639 pm;
    ASSERT_EQ(cr.open(0), 0u);
    ASSERT_EQ(pr.open(0), 0u);
    ASSERT_EQ(pm.open(0), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string values = c.values;
        b.cr.xyz = values;
        b.pr.script("M2\r", Whole("0000,0," + values + "\r\n"));
        b.pm.reading = values;
        struct {
            const char* driver;
            MDMeterbay& d;
        } drivers[] = {{"CR-250", cr}, {"PR-655", pr}, {"PM5639", pm}};
        for (auto& d : drivers) {
            SCOPED_TRACE(d.driver);
            colour col = sentinel();
            col.T = 77;
            EXPECT_EQ(d.d.measureXYZ(&col), c.rc);
            if (c.rc == 0) {
                EXPECT_DOUBLE_EQ(col.X, 95.047);
                EXPECT_DOUBLE_EQ(col.Z, 108.883);
                EXPECT_NEAR(col.y, 100.0 / (95.047 + 100.0 + 108.883), 1e-12);
            } else {
                EXPECT_EQ(col.X, -7.0);
                EXPECT_EQ(col.Y, -7.0);
                EXPECT_EQ(col.Z, -7.0);
                EXPECT_EQ(col.x, -7.0);
            }
            EXPECT_EQ(col.T, 77u);
        }
    }
    cr.close();
    pr.close();
    pm.close();
}

TEST(SerialReadings, ValuesThatAreNoReadingsAreRefusedByEveryDriver) {
    ExpectReadingsTable();
}

TEST(SerialReadings, AReplyCutByAPauseIsNoReadingAndItsRestIsNotTheNextAnswer) {
    // The CR line ends a read at the first quiet poll: the reply's first part comes alone.
    SerialBenches b;
    MDCR250 cr;
    ASSERT_EQ(cr.open(0), 0u);
    b.cr.script("RM XYZ\r", {{0, "OK:0:RM XYZ:95.047,100.000,108"}, {200, ".883\r\n"}});
    colour col = sentinel();
    EXPECT_EQ(cr.measureXYZ(&col), 0x80000000u);
    EXPECT_EQ(col.Z, -7.0);
    // The rest arrives while the next command goes out; it is dropped, not read as its answer.
    b.cr.clearCommands();
    ASSERT_EQ(cr.measureXYZ(&col), 0u);
    EXPECT_EQ(b.cr.commands(), (std::vector<std::string>{"M\r", "RM XYZ\r"}));
    EXPECT_DOUBLE_EQ(col.Z, 108.883);
    cr.close();

    // The same on the PR-655 line, whose failed exchanges leave the port open.
    MDPR655 pr;
    ASSERT_EQ(pr.open(0), 0u);
    b.pr.script("M2\r", {{0, "0000,0,4.1240e+01,2.1260e+01,1.9"}, {200, "300e+00\r\n"}});
    col = sentinel();
    EXPECT_EQ(pr.measureXYZ(&col), 0x80000000u);
    EXPECT_EQ(col.Z, -7.0);
    ASSERT_EQ(pr.measureXYZ(&col), 0u);
    EXPECT_DOUBLE_EQ(col.Z, 1.93);
    pr.close();

    // The PM5639 read ends at its first line ending; a second line in the same piece stays in
    // the port and must not become the next reading.
    MDPM5639 pm;
    ASSERT_EQ(pm.open(0), 0u);
    b.pm.script("TM\r", Whole("12.5,13.25,14.0\r9,9,9\r"));
    ASSERT_EQ(pm.measureXYZ(&col), 0u);
    EXPECT_DOUBLE_EQ(col.X, 12.5);
    ASSERT_EQ(pm.measureXYZ(&col), 0u);
    EXPECT_DOUBLE_EQ(col.X, 12.5);
    pm.close();
}

TEST(SerialReadings, ASpectrumLineThatIsNoNumberFailsTheSpectrum) {
    const struct {
        const char* line;
        OxError rc;
    } cases[] = {
        {"384,1.5e-04", 0},
        {"384,-2.0e-06", 0},  // dark noise at the end of the range is a value
        {"384,nan", 0x80000000u},
        {"384,inf", 0x80000000u},
        {"384,x", 0x80000000u},
        {"nm,1.5e-04", 0x80000000u},
        {"0,1.5e-04", 0x80000000u},
        {"384,1.5e-04x", 0x80000000u},
        {"384 nm,1.5e-04", 0x80000000u},
        {"0x180,1.5e-04", 0x80000000u},
    };
    SerialBenches b;
    MDPR655 pr;
    ASSERT_EQ(pr.open(0), 0u);  // a PR-655: 101 samples of 4 nm
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = "0000,0\r\n380,1.0e-04\r\n" + std::string(c.line) + "\r\n";
        for (int nm = 388; nm <= 780; nm += 4)
            text += std::to_string(nm) + ",1.0e-04\r\n";
        b.pr.script("M5\r", Whole(text));
        std::vector<MDSpectralRadianceData> samples(101);
        EXPECT_EQ(pr.measureSpectralRadiance(samples.data()), c.rc);
        if (c.rc == 0) {
            EXPECT_DOUBLE_EQ(samples[1].wavelength, 384.0);
        }
    }
    pr.close();
}

// The shared decimal reader on its table of texts.
void ExpectDecimalTexts() {
    const struct {
        const char* text;
        bool ok;
        double value;
    } texts[] = {
        {" 12.5", true, 12.5},    {"-.5", true, -0.5},      {"1e3", true, 1000},
        {"1e-400", true, 0},      {"12.5 \t\r\n", true, 12.5}, {"12.5\n", true, 12.5},
        {"2.5e-3", true, 0.0025}, {"-1.5e-400", true, 0},   {"0.0001e-320", true, 0},
        {"1.7976931348623157e308", true, std::numeric_limits<double>::max()},
        {"1.8e308", false, 0},    {"1000e306", false, 0},   {"1,5", false, 0},
        {" 12.5abc", false, 0},   {"7e", false, 0},         {"0x1A", false, 0},
        {"1 2", false, 0},        {"1\r2", false, 0},       {"1\r\n\r\n", false, 0},
        {"1.5.2", false, 0},      {".", false, 0},          {"+", false, 0},
        {"nan", false, 0},        {"-inf", false, 0},       {"infinity", false, 0},
        {"1e999", false, 0},      {"", false, 0},
    };
    for (const auto& t : texts) {
        double v = -1;
        EXPECT_EQ(md::ReadDecimal(t.text, &v), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(v, t.value) << t.text;
        }
    }
}

TEST(SerialReadings, DecimalNumbersAndCheckedIntegers) {
    ExpectDecimalTexts();
    const struct {
        double v;
        bool ok;
        long long value;
    } wholes[] = {
        {2.9, true, 2},
        {-2.9, true, -2},
        {std::ldexp(1.0, 63), false, 0},
        {-std::ldexp(1.0, 63), true, std::numeric_limits<long long>::min()},
        {NAN, false, 0},
        {INFINITY, false, 0},
    };
    for (const auto& w : wholes) {
        long long out = 5;
        EXPECT_EQ(md::ToInteger(w.v, &out), w.ok) << w.v;
        EXPECT_EQ(out, w.ok ? w.value : 5) << w.v;
    }
    unsigned short u = 5;
    EXPECT_TRUE(md::ToInteger(-0.5, &u));  // toward zero: 0
    EXPECT_EQ(u, 0);
    EXPECT_FALSE(md::ToInteger(-1.0, &u));
    EXPECT_FALSE(md::ToInteger(65536.0, &u));
}

// The shared whole-number reader in both its forms: the field as a whole text, and the same
// field where it lies between digits of other text, read over its bounds only.
template <typename I>
bool ReadBothWays(const std::string& field, I* value) {
    I whole = *value;
    const bool ok = hgsys::ReadInteger(field.c_str(), &whole);
    const std::string around = "9" + field + "9";
    I inPlace = *value;
    const bool okInPlace =
        hgsys::ReadInteger(around.data() + 1, around.data() + 1 + field.size(), &inPlace);
    EXPECT_EQ(okInPlace, ok) << field;
    EXPECT_EQ(inPlace, whole) << field;
    *value = whole;
    return ok;
}

// The shared whole-number reader: the field is one decimal integer of the type, nothing else.
TEST(SerialReadings, WholeIntegersOfTheirType) {
    const struct {
        const char* text;
        bool ok;
        long long value;
    } texts[] = {
        {"12", true, 12},           {" -7\r\n", true, -7},     {"+012", true, 12},
        {"-0", true, 0},            {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647LL - 1},
        {"12abc", false, 0},        {"1 2", false, 0},         {"1|2", false, 0},
        {"1\r2", false, 0},         {"0x1A", false, 0},        {"1.5", false, 0},
        {"1e3", false, 0},          {"2147483648", false, 0},  {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},                 {"", false, 0},
        {" ", false, 0},            {"-", false, 0},           {"000000000000000000000012", true, 12},
        {"7 \n", true, 7},          {"7\n\n", false, 0},
    };
    for (const auto& t : texts) {
        int32_t v = 5;
        EXPECT_EQ(ReadBothWays(t.text, &v), t.ok) << t.text;
        EXPECT_EQ(v, t.ok ? t.value : 5) << t.text;
    }
    uint32_t u = 5;
    EXPECT_TRUE(ReadBothWays("4294967295", &u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(ReadBothWays("4294967296", &u));
    EXPECT_FALSE(ReadBothWays("-1", &u));  // no wrap to the largest value
    EXPECT_EQ(u, 4294967295u);
    EXPECT_TRUE(ReadBothWays("-0", &u));
    EXPECT_EQ(u, 0u);
    // Around the widest integer: its tenth followed by each last digit.
    unsigned long long w = 0;
    EXPECT_TRUE(ReadBothWays("18446744073709551615", &w));
    EXPECT_EQ(w, std::numeric_limits<unsigned long long>::max());
    EXPECT_TRUE(ReadBothWays("018446744073709551610", &w));
    EXPECT_EQ(w, std::numeric_limits<unsigned long long>::max() - 5);
    EXPECT_FALSE(ReadBothWays("18446744073709551616", &w));
    EXPECT_FALSE(ReadBothWays("18446744073709551619", &w));
    EXPECT_FALSE(ReadBothWays("18446744073709551620", &w));
    EXPECT_FALSE(ReadBothWays("184467440737095516150", &w));
    long long n = 0;
    EXPECT_TRUE(ReadBothWays("-9223372036854775808", &n));
    EXPECT_EQ(n, std::numeric_limits<long long>::min());
    EXPECT_FALSE(ReadBothWays("-9223372036854775809", &n));
    // The range form reads only its bounds: an empty or reversed one holds no number.
    const char digits[] = "42";
    EXPECT_FALSE(hgsys::ReadInteger(digits, digits, &n));
    EXPECT_FALSE(hgsys::ReadInteger(digits + 1, digits, &n));
    EXPECT_TRUE(hgsys::ReadInteger(digits, digits + 1, &n));
    EXPECT_EQ(n, 4);
}

// A program that loads the library may have set a locale with a decimal comma: the instruments'
// numbers read as they do in the C locale all the same.
TEST(SerialReadings, NumbersReadTheSameUnderADecimalCommaLocale) {
    const hg::testing::CommaLocale comma;
    if (!comma.made())
        GTEST_SKIP() << comma.why();
    ExpectDecimalTexts();
    ExpectReadingsTable();
}

}  // namespace
