// libsencal against numpy's own reckoning of the same synthetic display, and its result codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libsencal.h"

namespace {

// A synthetic display: its primaries' XYZ from a chromaticity matrix and a luminance.
SENCAL_StdXYZ xyz(double x, double y, double Y) { return {x / y * Y, Y, (1 - x - y) / y * Y}; }
SENCAL_StdXYZ add(SENCAL_StdXYZ a, SENCAL_StdXYZ b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
SENCAL_StdXYZ scale(SENCAL_StdXYZ a, double k) { return {a.X * k, a.Y * k, a.Z * k}; }

// Set 1 as a reference instrument sees the display, set 2 as the sensor sees it.
SENCAL_MEASDATA_USERPROOF display() {
    // This black is added to every primary of set 1, as a reading of a lit patch would contain it.
    const SENCAL_StdXYZ k = {0.21, 0.22, 0.35};
    const SENCAL_StdXYZ r = add(xyz(0.680, 0.320, 42.0), k), g = add(xyz(0.265, 0.690, 130.0), k),
                        b = add(xyz(0.150, 0.060, 12.5), k);
    // The sum of the three primaries contains black three times; taking it off twice leaves the
    // light of all three plus one black. Set 1's white thus holds each primary exactly once.
    const SENCAL_StdXYZ w = add(add(add(r, g), b), scale(k, -2));
    const SENCAL_StdXYZ kb = {0.19, 0.24, 0.31};
    const SENCAL_StdXYZ rb = add(xyz(0.672, 0.326, 40.5), kb), gb = add(xyz(0.272, 0.681, 133.0), kb),
                        bb = add(xyz(0.152, 0.064, 12.9), kb);
    // Taking off 1.9 blacks leaves 1.1 of them, so set 2's white is not the exact sum of its
    // primaries and its amounts differ from 1. The row scaling in the user proof then has
    // something to do.
    const SENCAL_StdXYZ wb = add(add(add(rb, gb), bb), scale(kb, -1.9));
    return {{r, g, b, k, w, rb, gb, bb, kb, wb}};
}

// Matrix 1 has small, unequal values off the diagonal, so a transposed or wrongly ordered product
// changes the result. Matrix 2 is the identity.
SENCAL_CALDATA_USERPROOF currentCalibration() {
    return {{1.02, 0.98, 1.05, 0.1, 0.1, 0.1, 1.1, 0.05, -0.02, 0.03, 0.97, 0.01, -0.01, 0.02, 1.2,
             1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

// 17 significant digits bring a double through text and back unchanged, so numpy starts from the
// same inputs as the library.
std::string triple(const SENCAL_StdXYZ& p) {
    std::ostringstream o;
    o.precision(17);
    o << "[" << p.X << "," << p.Y << "," << p.Z << "]";
    return o.str();
}

// The comma goes before each value but the first, which keeps the list valid JSON.
std::string list(const double* v, size_t n) {
    std::ostringstream o;
    o.precision(17);
    o << "[";
    for (size_t i = 0; i < n; ++i) o << (i ? "," : "") << v[i];
    return o.str() + "]";
}

std::string triples(const SENCAL_StdXYZ* p, size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + triple(p[i]);
    return s + "]";
}

// numpy's answer to one request (the system's python3, which carries python3-numpy): the
// record's numbers, or "degenerate" for inputs from which no calibration follows.
std::string judgeText(const std::string& request) {
    // One file per process: CTest runs the judged cases side by side.
    const std::string file = ::testing::TempDir() + "sencal_request_" + std::to_string(getpid()) + ".json";
    // The temporary stream is closed at the end of this statement, so the request is completely
    // written before python reads it.
    std::ofstream(file) << request;
    // SENCAL_JUDGE has to be a string literal, since it is joined with its neighbours at compile
    // time.
    FILE* p = popen(("/usr/bin/python3 " SENCAL_JUDGE " < " + file).c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // A failed start or a non-zero exit status fails the test and shows the output. EXPECT lets
    // the function go on to remove the request file.
    EXPECT_EQ(p ? pclose(p) : -1, 0) << text;
    std::remove(file.c_str());
    return text;
}

// Flattens the answer into a plain row of numbers, whatever its nesting. Reading stops at the
// first word that is no number, so "degenerate" gives an empty vector.
std::vector<double> judge(const std::string& request) {
    std::string text = judgeText(request);
    std::vector<double> out;
    // Brackets and commas become blanks, so stream extraction can step from number to number:
    // "[[1,2],[3]]" reads as 1, 2, 3.
    for (char& c : text)
        if (c == '[' || c == ']' || c == ',') c = ' ';
    std::istringstream in(text);
    double v;
    while (in >> v) out.push_back(v);
    return out;
}

// The tolerance is relative for values above 1 and absolute below: 200 may be off by 2e-7, 0.01 by
// 1e-9. The loop runs over want, so an empty answer would compare nothing.
void expectNear(const double* got, const std::vector<double>& want) {
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << "value " << i;
}

TEST(SencalJudge, UserProofEqualsNumpy) {
    const auto meas = display();
    const auto cur = currentCalibration();
    SENCAL_CALDATA_USERPROOF out{};
    ASSERT_EQ(SENCALCalculateUserProof(&meas, &cur, &out), 0u);
    const auto want = judge("{\"kind\":\"userproof\",\"patches\":" + triples(meas.patch, 10) +
                            ",\"current\":" + list(cur.value, 24) + "}");
    // Guards the comparison below, which would pass without a single check if numpy had returned
    // no numbers.
    ASSERT_EQ(want.size(), 24u);
    expectNear(out.value, want);
}

TEST(SencalJudge, LinearCorrectionEqualsNumpy) {
    const auto d = display();
    // The primaries and black come from set 1, the same readings the gray levels of set 1 are made
    // from.
    SENCAL_MEASDATA_CORRECT_RGBK rgbk{{d.patch[0], d.patch[1], d.patch[2], d.patch[3]}};
    SENCAL_MEASDATA_CORRECT_GRAY gray{};
    for (int i = 0; i < 9; ++i) {
        const double level = 1.0 - i * 0.11;  // brightest first
        // Scales white's light over black by the squared level and adds black back, so no level
        // falls below black. The last level is 0.12, which leaves 0.0144 of the light.
        gray.level[i] = add(scale(add(d.patch[4], scale(d.patch[3], -1)), level * level), d.patch[3]);
        // The added 0.001 keeps the two sets from being plain multiples of each other. At the last
        // level the scale is 0.015832, so Y is about 1.58, well above the limit of 1e-4.
        gray.level[9 + i] = scale({95.0, 100.0, 108.0}, level * level * 1.03 + 0.001);
    }
    SENCAL_CALDATA_CORRECT out{};
    ASSERT_EQ(SENCALCalculateCorrect(&rgbk, &gray, &out), 0u);
    const auto want = judge("{\"kind\":\"linear\",\"rgbk\":" + triples(rgbk.patch, 4) +
                            ",\"gray\":" + triples(gray.level, 18) + "}");
    // 18 entries of three values each, in the order the record stores them.
    ASSERT_EQ(want.size(), 54u);
    expectNear(&out.entry[0].X, want);
    EXPECT_LT(out.entry[0].Y, out.entry[8].Y);  // darkest level first
}

TEST(SencalJudge, RescaleEqualsNumpy) {
    const auto cur = currentCalibration();
    SENCAL_CALDATA_USERPROOF out{};
    // Numerator 2 over denominator 1 gives the factor 2 that the request below names.
    ASSERT_EQ(SENCALRemakeUserProofWithAdjustLumi(&cur, &out, 2.0, 1.0), 0u);
    const auto want = judge("{\"kind\":\"rescale\",\"factor\":2,\"current\":" + list(cur.value, 24) + "}");
    expectNear(out.value, want);
}

// A white in the plane of two primaries of either set gives no calibration; a white near that
// plane still gives numpy's.
TEST(SencalJudge, WhiteInThePlaneOfTwoPrimaries) {
    // The set is given as the index of its first patch, so it can be added straight to the patch
    // pointer.
    struct Case {
        const char* name;
        int set;          // 0: set 1, 5: set 2
        double blue;      // how much of blue over black the white holds
        OxError expected;
    };
    const Case cases[] = {
        {"set 2, white in the red-green plane", 5, 0, 0x80000001u},
        {"set 1, white in the red-green plane", 0, 0, 0x80000001u},
        {"set 2, white near the plane", 5, 1e-3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto meas = display();
        SENCAL_StdXYZ* p = meas.patch + c.set;  // red, green, blue, black, white of the set
        const SENCAL_StdXYZ k = p[3];
        // Red plus green contains black twice, so one is taken off, and blue's light is added in
        // the given share. With a share of 0 the white's blue amount is 0 and clearOfZero refuses
        // it; with 1e-3 it stands far above the limit of about 2e-9.
        p[4] = add(add(add(p[0], p[1]), scale(k, -1)), scale(add(p[2], scale(k, -1)), c.blue));
        const auto cur = currentCalibration();
        SENCAL_CALDATA_USERPROOF out;
        // 7.0 marks the record, so that a write to it on failure can be seen.
        for (double& v : out.value) v = 7.0;
        EXPECT_EQ(SENCALCalculateUserProof(&meas, &cur, &out), c.expected);
        const std::string request = "{\"kind\":\"userproof\",\"patches\":" + triples(meas.patch, 10) +
                                    ",\"current\":" + list(cur.value, 24) + "}";
        if (c.expected != 0) {
            // numpy has to refuse the same input, which shows that the refusal lies in the
            // readings and not in the library's limits.
            EXPECT_NE(judgeText(request).find("degenerate"), std::string::npos);
            for (double v : out.value) ASSERT_EQ(v, 7.0) << "result touched";
            continue;
        }
        const auto want = judge(request);
        ASSERT_EQ(want.size(), 24u);
        expectNear(out.value, want);
    }
}

// The primaries and black of set 1, and two sets of gray levels falling by a tenth each.
SENCAL_MEASDATA_CORRECT_RGBK primaries(const SENCAL_MEASDATA_USERPROOF& d) {
    return {{d.patch[0], d.patch[1], d.patch[2], d.patch[3]}};
}
// Both sets run from 1.0 down to 0.2 of their white, so neighbours differ by a factor of 1.5 at
// most and stay well inside the limit of 20. Tests change single levels of this valid table.
SENCAL_MEASDATA_CORRECT_GRAY grayLevels(const SENCAL_MEASDATA_USERPROOF& d) {
    SENCAL_MEASDATA_CORRECT_GRAY gray{};
    for (int i = 0; i < 9; ++i) {
        gray.level[i] = scale(d.patch[4], 1.0 - i * 0.1);
        gray.level[9 + i] = scale({95, 100, 108}, 1.0 - i * 0.1);
    }
    return gray;
}

// Values that are not numbers are no values: each function answers as for a value not set
// and leaves its result as it was.
TEST(SencalCodes, InputsThatAreNoNumbers) {
    const auto d = display();
    const auto cur = currentCalibration();
    const SENCAL_MEASDATA_CORRECT_RGBK rgbk = primaries(d);
    const SENCAL_MEASDATA_CORRECT_GRAY gray = grayLevels(d);
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* name;
        double value;
        // 0 and 1 go to the user proof, 2 to 4 to the linear correction and the rest to the
        // rescaling. The branches below test these ranges, so a new input has to be numbered to
        // fit.
        int where;  // which input receives it (below)
    };
    const Case cases[] = {
        {"user proof: NaN reading", nan, 0},     {"user proof: infinite reading", inf, 0},
        {"user proof: NaN calibration", nan, 1}, {"linear: NaN primary", nan, 2},
        {"linear: NaN gray set 1", nan, 3},      {"linear: infinite gray set 1", inf, 3},
        {"linear: NaN gray set 2", nan, 4},      {"linear: infinite gray set 2", inf, 4},
        {"rescale: NaN numerator", nan, 5},      {"rescale: infinite numerator", inf, 5},
        {"rescale: NaN denominator", nan, 6},    {"rescale: NaN calibration", nan, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case keep one bad value from reaching the next.
        auto meas = d;
        auto current = cur;
        auto r = rgbk;
        auto g = gray;
        double numerator = 2, denominator = 1;
        switch (c.where) {
            case 0: meas.patch[7].Y = c.value; break;
            case 1: current.value[10] = c.value; break;
            case 2: r.patch[1].Z = c.value; break;
            case 3: g.level[4].X = c.value; break;
            // Level 13 belongs to set 2, which the public function first compares with 1e-4. NaN
            // and infinity both pass that comparison and are then caught as not set.
            case 4: g.level[13].Z = c.value; break;
            case 5: numerator = c.value; break;
            // A NaN denominator is not below 1e-12 in magnitude, so it passes that test and makes
            // the factor NaN.
            case 6: denominator = c.value; break;
            // Value 20 lies in matrix 2; the rescaling checks the whole record before it computes
            // anything.
            default: current.value[20] = c.value; break;
        }
        OxError rc = 0;
        bool untouched = true;
        if (c.where <= 1) {
            SENCAL_CALDATA_USERPROOF out;
            for (double& v : out.value) v = 7.0;
            rc = SENCALCalculateUserProof(&meas, &current, &out);
            for (double v : out.value) untouched = untouched && v == 7.0;
        } else if (c.where <= 4) {
            SENCAL_CALDATA_CORRECT out;
            for (auto& e : out.entry) e = {7, 7, 7};
            rc = SENCALCalculateCorrect(&r, &g, &out);
            for (const auto& e : out.entry) untouched = untouched && e.X == 7 && e.Z == 7;
        } else {
            SENCAL_CALDATA_USERPROOF out;
            for (double& v : out.value) v = 7.0;
            rc = SENCALRemakeUserProofWithAdjustLumi(&current, &out, numerator, denominator);
            for (double v : out.value) untouched = untouched && v == 7.0;
        }
        // The same answer is expected whichever input was hit, since the not-set test runs ahead
        // of the range tests.
        EXPECT_EQ(rc, 0x80000009u);
        EXPECT_TRUE(untouched);
    }
    // A finite factor that overflows the record is out of range.
    SENCAL_CALDATA_USERPROOF out{};
    // The quotient 1e311 is already infinite as a double, so the factor itself counts as not set.
    // Below, 1.7e308 is still finite, and the overflow arises only when the record is multiplied.
    EXPECT_EQ(SENCALRemakeUserProofWithAdjustLumi(&cur, &out, 1e300, 1e-11), 0x80000009u);
    auto big = cur;
    big.value[15] = 2;  // matrix 2 is multiplied by the factor: 3.4e308 is beyond a double
    EXPECT_EQ(SENCALRemakeUserProofWithAdjustLumi(&big, &out, 1.7e300, 1e-8), 0x80000008u);
}

// One case of a user proof: a change to the synthetic display and the answer.
struct ProofCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(SENCAL_MEASDATA_USERPROOF&, SENCAL_CALDATA_USERPROOF&);
    OxError expected;
};

TEST(SencalCodes, UserProofMapping) {
    // Each change breaks one rule of a display that otherwise passes, so the answer can be traced
    // to that rule. The same fault in set 1 and in set 2 is listed twice where the error mapper
    // tells the sets apart.
    const ProofCase cases[] = {
        {"valid", [](auto&, auto&) {}, 0},
        {"negative reading", [](auto& m, auto&) { m.patch[2].Z = -1; }, 0x80000008},
        {"set 2 red equals green", [](auto& m, auto&) { m.patch[6] = m.patch[5]; }, 0x80000000},
        {"set 1 red equals green", [](auto& m, auto&) { m.patch[1] = m.patch[0]; }, 0x80000001},
        {"not-set reading", [](auto& m, auto&) { m.patch[4].Y = SENCAL_NOT_SET; }, 0x80000009},
        {"not-set calibration", [](auto&, auto& c) { c.value[20] = SENCAL_NOT_SET; }, 0x80000009},
        {"set 2 out of order", [](auto& m, auto&) { std::swap(m.patch[5], m.patch[7]); }, 0x80000002},
        {"set 1 out of order", [](auto& m, auto&) { std::swap(m.patch[0], m.patch[2]); }, 0x8000000b},
        {"white equals black", [](auto& m, auto&) { m.patch[9] = m.patch[8]; }, 0x80000004},
        {"black above white in Y", [](auto& m, auto&) { m.patch[8].Y = m.patch[9].Y + 1; }, 0x80000003},
    };
    for (const auto& c : cases) {
        auto meas = display();
        auto cur = currentCalibration();
        // Works on a display and calibration made anew for this case, so the changes do not add
        // up.
        c.change(meas, cur);
        SENCAL_CALDATA_USERPROOF out;
        for (double& v : out.value) v = 7.0;
        EXPECT_EQ(SENCALCalculateUserProof(&meas, &cur, &out), c.expected) << c.name;
        if (c.expected != 0) {
            for (double v : out.value) ASSERT_EQ(v, 7.0) << c.name << ": result touched";
        }
    }
}

TEST(SencalCodes, CorrectAndRescaleMapping) {
    const auto d = display();
    const SENCAL_MEASDATA_CORRECT_RGBK rgbk = primaries(d);
    const SENCAL_MEASDATA_CORRECT_GRAY gray = grayLevels(d);
    SENCAL_CALDATA_CORRECT out{};
    auto tiny = gray;
    // Exactly the limit, which is refused. The null rgbk shows that this test comes before that
    // pointer is looked at; with untouched gray levels the same call reports the pointer.
    tiny.level[12].Y = 1e-4;
    EXPECT_EQ(SENCALCalculateCorrect(nullptr, &tiny, &out), 0x8000000du);
    EXPECT_EQ(SENCALCalculateCorrect(nullptr, &gray, &out), 0x8000000au);
    auto steep = gray;  // 100, 50, 2 in Y: 50 is above 20 x 2
    // The level after these is 70 in Y, so the table also stops falling there, yet the steep step
    // is what gets reported.
    steep.level[9].Y = 100, steep.level[10].Y = 50, steep.level[11].Y = 2;
    EXPECT_EQ(SENCALCalculateCorrect(&rgbk, &steep, &out), 0x80000006u);
    auto darkest = gray;  // the last pair too: 30 is above 20 x 1
    darkest.level[17].Y = 1;
    EXPECT_EQ(SENCALCalculateCorrect(&rgbk, &darkest, &out), 0x80000006u);
    auto flat = gray;
    // Two equal neighbours pass the limit on steps, with a ratio of 1, and fail the test for
    // falling levels.
    flat.level[11] = flat.level[10];
    EXPECT_EQ(SENCALCalculateCorrect(&rgbk, &flat, &out), 0x80000005u);
    auto negative = gray;  // a level below black makes a factor negative: raised to 1e-9
    // Level 8 is the darkest of set 1, which may be 0 where set 2 may not.
    negative.level[8] = {0, 0, 0};
    ASSERT_EQ(SENCALCalculateCorrect(&rgbk, &negative, &out), 0u);
    // The darkest level's factors are entry 17 in the computation and entry 9 once the public
    // function has reversed the order.
    EXPECT_EQ(out.entry[9].X, 1e-9);

    const auto cur = currentCalibration();
    SENCAL_CALDATA_USERPROOF r{};
    // 1e-13 is below the smallest denominator accepted, so no factor is formed at all.
    EXPECT_EQ(SENCALRemakeUserProofWithAdjustLumi(&cur, &r, 1, 1e-13), 0x8000000cu);
    EXPECT_EQ(SENCALRemakeUserProofWithAdjustLumi(&cur, &r, -1, 1), 0x80000008u);
    EXPECT_EQ(SENCALRemakeUserProofWithAdjustLumi(nullptr, &r, 1, 1), 0x8000000au);
    auto bad = cur;
    bad.value[0] = SENCAL_NOT_SET;
    EXPECT_EQ(SENCALRemakeUserProofWithAdjustLumi(&bad, &r, 1, 1), 0x80000009u);
}

// Calls the computing function directly, because the public one leaves its caller's record alone
// on failure and would hide the not-set values.
TEST(SencalCodes, SubFunctionsFillNotSetOnFailure) {
    auto meas = display();
    meas.patch[0].X = -5;
    const auto cur = currentCalibration();
    SENCAL_CALDATA_USERPROOF out{};
    EXPECT_EQ(getMatrixCalib_sub(&out, &meas, &cur), -1);
    for (double v : out.value) EXPECT_EQ(v, SENCAL_NOT_SET);
}

TEST(SencalInfo, VersionAndTexts) {
    EXPECT_EQ(SENCALGetVersionNumber(), 1100000);
    char product[64] = {}, notice[64] = {};
    SENCALGetProductInfo(product);
    SENCALGetCopyright(notice);
    // A null pointer is accepted and nothing is written.
    SENCALGetProductInfo(nullptr);
    // The size constants count the terminator, which strlen leaves out. They give the length of
    // the text and not of the 64-byte arrays.
    EXPECT_EQ(strlen(product) + 1, SCAL_PRODUCTINFO_SIZE);
    EXPECT_EQ(strlen(notice) + 1, SCAL_COPYRIGHT_SIZE);
    EXPECT_STREQ(product, SCAL_PRODUCTINFO);
    EXPECT_STREQ(notice, SCAL_COPYRIGHT);
}

}  // namespace
