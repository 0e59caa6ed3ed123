// Colour matrices over a simulated monitor: the fixed-point forms on the wire, the mask, the
// corrected write of the models that need it, and the six-colour sector matrices judged by an
// independent numpy computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "core/QORAMonitor.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

#ifndef OXC_TESTS_DIR
#error "OXC_TESTS_DIR names the folder of the test scripts"
#endif

namespace {

using Bytes = oxsim::Bytes;

// OxError is unsigned in the expectations below (0x80000001u and the like), so a set top bit
// becomes a negative int32_t, while 0 and small positive codes pass as success.
bool failed(OxError e) { return static_cast<int32_t>(e) < 0; }

// Each test gets its own simulated bus. TearDown runs before gtest destroys the fixture, so the
// library lets go of its monitors while the bus member still exists.
class Matrices : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& model) { return found(bus.load(model)); }
    // Call this after putting a monitor on the bus and before using object(), serial or product.
    // Discovery must find exactly one monitor, otherwise the saved names and object() could refer
    // to different ones. Clearing the transcript drops the discovery traffic, so a test sees only
    // what it causes itself.
    oxsim::Monitor& found(oxsim::Monitor& m) {
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m.serial();
        product = m.product();
        bus.clearTranscript();
        return m;
    }
    // Needs a successful load() or found() first: both the monitor map and its interface list are
    // dereferenced without an empty check.
    QORAMonitorInterface& object() {
        return *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    }
    oxsim::Bus bus;
    std::string serial, product;
};

// Packs each value as two bytes, low byte first. Going through unsigned gives negatives their
// two's complement form: -8192 is 0xE000 and becomes 00 E0.
Bytes words16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
    }
    return b;
}

TEST_F(Matrices, FixedPointOnTheWire) {
    oxsim::Monitor& m = load("za112");
    QORAMonitorInterface& o = object();
    const double minusOne[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(o.SetMultiMatrix(1, &minusOne, false), 0u);
    const Bytes sixteen = m.slot(0x7d, 1);
    // The 16-bit multi-matrix counts 8192 to 1.0, yet -1.0 goes out as -8191 (bytes 01 E0), one
    // step short of the exact product.
    EXPECT_EQ(Bytes(sixteen.begin(), sixteen.begin() + 2), words16({1 - 8192}));
    // Placing -8192 in the slot directly tests the read by itself: it must give exactly -1.0,
    // which the bytes written above would not.
    m.setSlot(0x7d, 1, words16({-8192, 0, 0, 0, 8192, 0, 0, 0, 8192}));
    double read[9] = {};
    EXPECT_EQ(o.GetMultiMatrix(1, &read), 0u);
    EXPECT_EQ(read[0], -1.0);
    const double one[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(o.SetMultiMatrix32(1, &one, false), 0u);
    const Bytes thirtyTwo = m.slot(0xff0100d7, 1);
    // In the 32-bit form 1.0 is 2^29, or 0x20000000, sent low byte first.
    EXPECT_EQ(Bytes(thirtyTwo.begin(), thirtyTwo.begin() + 4), (Bytes{0, 0, 0, 0x20}));
    m.setBytes(0x1a, words16({0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o.GetDirectMatrix(&read), 0u);
    // The direct matrix counts 512 to 1.0 and this word is read as unsigned: 65535 / 512 =
    // 127.998046875. A signed reading would give a small negative number.
    EXPECT_EQ(read[0], 127.998046875);
    bus.clearTranscript();
    EXPECT_EQ(o.Set6ColorsMatrix(3, &one, true), 0u);
    // The selector must precede the matrix data. Its byte has one bit per matrix number plus 0x80
    // for the apply flag: number 3 with apply is 0x08 + 0x80 = 0x88. The 18 characters compared
    // end just after the second "S ", so the data itself is not checked here.
    EXPECT_EQ(bus.takeTranscript().substr(0, 18), "S 0x00000053 88\nS ");
    EXPECT_EQ(o.SetMultiMatrix(2, &one, true), 0u);
    EXPECT_EQ(m.value(0x7e), 3u);
    double asic[9] = {};
    EXPECT_EQ(OxCtrlGetAsicMatrix32(serial.c_str(), product.c_str(), &asic), 0u);
    EXPECT_EQ(asic[0], 1.0);
    EXPECT_EQ(asic[8], 1.0);
}

TEST_F(Matrices, InvertibilityTreatsNotANumberAsSingular) {
    load("za112");
    // With d on the diagonal the determinant is d cubed, so cbrt(1e-7) yields about 1e-7, which
    // must already count as singular although it is not zero. NaN needs its own case because every
    // ordered comparison with it is false, so a plain "too small" test would let it through.
    struct Case {
        double diagonal;
        bool invertible;
    } cases[] = {{1, true}, {std::cbrt(1e-7), false}, {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        matrixtmp<double> m(3, 3);
        for (int i = 0; i < 3; ++i) m(i, i) = c.diagonal;
        EXPECT_EQ(object().hasInverseMatrix(m), c.invertible) << c.diagonal;
    }
}

// Base matrix 255 of the model: diag(2, 1, 0.5); four multi-matrices.
TEST_F(Matrices, CorrectedWriteCarriesTheBaseMatrix) {
    oxsim::Monitor& m = load("za113");
    const double wanted[9] = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.75};
    EXPECT_EQ(OxCtrlSetColorMatrixAdjustedForG5Bug32(serial.c_str(), product.c_str(), 2, &wanted), 0u);
    // The corrected write copies the base matrix into slot 0 and leaves the wanted matrix
    // unchanged in slot 2.
    EXPECT_EQ(m.slot(0xff0100d7, 0), m.slot(0xff0100d7, 255));
    double got[9] = {};
    ASSERT_EQ(object().GetMultiMatrix32(2, &got), 0u);
    EXPECT_EQ(got[4], 0.25);
    ASSERT_EQ(object().GetMultiMatrix32(3, &got), 0u);
    // The last of the four matrices receives the inverse of the base: 1/2, 1/1 and 1/0.5 give 0.5,
    // 1 and 2. Multiplied with the base in slot 0, it yields the identity.
    EXPECT_EQ(got[0], 0.5);
    EXPECT_EQ(got[4], 1.0);
    EXPECT_EQ(got[8], 2.0);
    EXPECT_EQ(m.value(0x7e), 0xFFF2u);
    // A singular base matrix or an unreadable count: nothing is written.
    const struct {
        const char* what;
        oxsim::Injection injection;
        // Thirty-six zero bytes are nine 32-bit zeros. An empty base means the slot keeps its
        // present matrix, just as code 0 means no fault is injected.
        Bytes base;
    } refusals[] = {
        {"singular base", {0, oxsim::Outcome::Done, 0}, Bytes(36, 0)},
        {"count unreadable", {0x7b, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get}, {}},
    };
    for (const auto& r : refusals) {
        if (!r.base.empty()) m.setSlot(0xff0100d7, 255, r.base);
        if (r.injection.code) m.inject(r.injection);
        // sets() counts from the last clearing, so without this the successful write above would
        // still be counted.
        bus.clearTranscript();
        EXPECT_TRUE(failed(OxCtrlSetColorMatrixAdjustedForG5Bug32(serial.c_str(), product.c_str(), 2, &wanted)))
            << r.what;
        EXPECT_EQ(m.sets(0xff0100d7), 0u) << r.what;
        EXPECT_EQ(m.sets(0x7e), 0u) << r.what;
        // Slot 0 still holds the base copied by the successful write, because refused writes do
        // not touch it. It serves to restore slot 255 for the next case.
        m.setSlot(0xff0100d7, 255, m.slot(0xff0100d7, 0));
    }
}

TEST_F(Matrices, OtherModelsWriteTheMatrixAsGiven) {
    oxsim::Monitor& m = load("za112");
    const double wanted[9] = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.75};
    EXPECT_EQ(OxCtrlSetColorMatrixAdjustedForG5Bug32(serial.c_str(), product.c_str(), 2, &wanted), 0u);
    EXPECT_EQ(m.value(0x7e), 3u);
    // A single matrix write shows that neither a base copy nor an inverse accompanies the matrix
    // on this model.
    EXPECT_EQ(m.sets(0xff0100d7), 1u);
}

std::string judge(const std::string& input) {
    const std::string file = ::testing::TempDir() + "six_colour_cases.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script reads it.
    std::ofstream(file) << input;
    return runCommand("/usr/bin/python3 " OXC_TESTS_DIR "/six_colour_judge.py < '" + file + "'");
}

// numpy computes the same geometry on its own; the doubles before fixed point must agree.
TEST(SixColourMatrices, AgreeWithNumpy) {
    struct Case {
        int n;
        long hue, saturation, hp, sp, hq, sq;
        double master[9];
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {0, 50, 0, 0, 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {0, -50, 100, 0, 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {2, 30, -40, -20, 10, 15, 25, {0.9, 0.05, 0.05, 0.1, 0.8, 0.1, 0.02, 0.03, 0.95}},
        {5, -100, 60, 100, -30, -7, 0, {1.2, -0.1, 0, 0, 1.1, -0.05, 0.01, 0, 0.97}},
        {3, 99, -99, 1, -1, -99, 99, {2, 0, 0, 0, 1, 0, 0, 0, 0.5}},
    };
    std::ostringstream input;
    // Seventeen significant digits let a double survive the trip through text unchanged, so both
    // sides start from the same inputs.
    input.precision(17);
    for (const Case& c : cases) {
        input << c.n << ' ' << c.hue << ' ' << c.saturation << ' ' << c.hp << ' ' << c.sp << ' ' << c.hq << ' '
              << c.sq;
        for (double v : c.master) input << ' ' << v;
        input << '\n';
    }
    std::istringstream answers(judge(input.str()));
    for (const Case& c : cases) {
        matrixtmp<double> master(3, 3);
        // The nine values are row by row: index 5 lands in row 1, column 2.
        for (int i = 0; i < 9; ++i) master(i / 3, i % 3) = c.master[i];
        double s1[9], s2[9];
        QORAMonitorInterface::SixColorSectorMatrices(c.n, c.hue, c.saturation, c.hp, c.sp, c.hq, c.sq, master,
                                                     &s1, &s2);
        std::string line;
        // The script answers with one line per case in input order. If it fails to run or stops
        // early, the test ends here instead of comparing leftovers.
        ASSERT_TRUE(std::getline(answers, line)) << "the judge gave no answer for colour " << c.n;
        std::istringstream values(line);
        for (int i = 0; i < 18; ++i) {
            double expect = 0;
            values >> expect;
            // The line's first nine numbers belong to the first result and the next nine to the
            // second, so value 11 is checked against s2[2]. The tolerance allows for different
            // rounding in the two computations.
            EXPECT_NEAR(i < 9 ? s1[i] : s2[i - 9], expect, 1e-9) << "colour " << c.n << " value " << i;
        }
    }
}

// Changing red rewrites the magenta-to-red sector without the apply flag, then red-to-yellow
// with it; unadjusted neighbours and an identity master leave identity matrices.
TEST_F(Matrices, SixColourChangeRewritesTwoSectors) {
    oxsim::Monitor& m = load("za112");
    EXPECT_EQ(object().Set6ColorsHueSaturationWithMatrix(0, 0, 0), 0u);
    const std::string t = bus.takeTranscript();
    // Selector 0x40 is bit 6 without the apply flag; 0x82 further down is bit 1 with 0x80 added.
    // The data bytes are the words 512, 0, 0, 0, 512, the first five elements of an identity at
    // 512 to 1.0.
    EXPECT_NE(t.find("S 0x00000053 40\nS 0x00000054 00 02 00 00 00 00 00 00 00 02"), std::string::npos) << t;
    EXPECT_NE(t.find("S 0x00000053 82\nS 0x00000054 "), std::string::npos) << t;
    // The order matters because only the second write carries the apply flag. The two searches
    // above have already ruled out npos, which would distort this comparison.
    EXPECT_LT(t.find("S 0x00000053 40"), t.find("S 0x00000053 82"));
    // A master matrix that cannot be read stops the change before anything is written.
    m.inject({0x54, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get});
    EXPECT_TRUE(failed(object().Set6ColorsHueSaturationWithMatrix(0, 20, 0)));
    // Taking the transcript earlier also reset the counts, so the writes of the first, successful
    // change are not included.
    EXPECT_EQ(m.sets(0x54), 0u);
    EXPECT_EQ(m.sets(0x5a), 0u);
}

// The profile's colour adjustments choose the hardware form behind the 16-bit colour matrix:
// one round trip per form, with the bytes it leaves on the wire.
TEST(ColourMatrixForms, FollowTheProfilesAdjustments) {
    const struct {
        const char* form;
        const char* adjustments;
        unsigned short index;
        unsigned short count;
        oxsim::ItemCode data;
        int slot;  // -1: a plain item
        // The bytes expected for 0.5: 4096 at 8192 to 1.0 for the multi-matrix, 256 at 512 to 1.0
        // for the other two forms.
        Bytes firstWord;
    } forms[] = {
        {"multi", "0x10", 1, 4, 0x7d, 1, words16({4096})},
        {"six-colour", "0x80000000", 0, 1, 0x54, 0, words16({256})},
        {"direct", "0", 0, 1, 0x1a, -1, words16({256})},
    };
    const double wanted[9] = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.75};
    const short raw[9] = {100, 0, 0, 0, 200, 0, 0, 0, 300};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        oxsim::Bus bus;
        oxsim::Monitor& m = bus.loadText(std::string(R"({"extends": "za112", "capability": [{"tag": 7, "u32": ")") +
                                         f.adjustments + R"("}]})");
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        const std::string serial = m.serial(), product = m.product();
        const char* s = serial.c_str();
        const char* p = product.c_str();
        EXPECT_EQ(OxCtrlSupportedColorMatrix(s, p), 1);
        unsigned short count = 0;
        EXPECT_EQ(OxCtrlGetColorMatrixCount(s, p, &count), 0u);
        EXPECT_EQ(count, f.count);
        ASSERT_EQ(OxCtrlSetColorMatrix(s, p, f.index, &wanted), 0u);
        const Bytes wire = f.slot < 0 ? m.bytes(f.data) : m.slot(f.data, f.slot);
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 2), f.firstWord);
        double read[9] = {};
        ASSERT_EQ(OxCtrlGetColorMatrix(s, p, f.index, &read), 0u);
        // Exact equality is fair because 0.5, 0.25 and 0.75 are whole numbers of steps in each
        // form; 0.75 x 512 is 384, for instance.
        EXPECT_TRUE(std::equal(read, read + 9, wanted));
        short rawRead[9] = {};
        ASSERT_EQ(OxCtrlSetColorMatrixDirect(s, p, f.index, &raw), 0u);
        ASSERT_EQ(OxCtrlGetColorMatrixDirect(s, p, f.index, &rawRead), 0u);
        // The direct calls carry raw fixed-point words without scaling, so the shorts must return
        // unchanged.
        EXPECT_TRUE(std::equal(rawRead, rawRead + 9, raw));
        // Released inside the loop, while this round's bus is still alive, so that the next
        // round's search again finds one monitor.
        OxCtrlRelease();
    }
}

TEST_F(Matrices, SixColourMatrixHasOnlyNumberZero) {
    oxsim::Monitor& m = found(bus.loadText(R"({"extends": "za112", "capability": [{"tag": 7, "u32": "0x80000000"}]})"));
    const double half[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
    m.setSlot(0x54, 0, words16({256, 0, 0, 0, 256, 0, 0, 0, 256}));
    double read[9] = {};
    // Reading ignores the matrix number: 3 still returns slot 0, where 256 / 512 = 0.5. Writing is
    // strict, and number 1 is refused below before any traffic to 0x54.
    EXPECT_EQ(OxCtrlGetColorMatrix(serial.c_str(), product.c_str(), 3, &read), 0u);
    EXPECT_EQ(read[4], 0.5);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetColorMatrix(serial.c_str(), product.c_str(), 1, &half), 0x80000001u);
    const short raw[9] = {};
    EXPECT_EQ(OxCtrlSetColorMatrixDirect(serial.c_str(), product.c_str(), 1, &raw), 0x80000001u);
    EXPECT_EQ(m.sets(0x54), 0);
}

// With the six-colour matrix, hue and saturation live in the sector matrices: each colour keeps
// its own value and the all-colour members see it in the slot of that colour.
TEST_F(Matrices, Hue2ThroughTheSixColourMatrix) {
    found(bus.loadText(R"({"extends": "za112", "capability": [{"tag": 7, "u32": "0x80000000"}]})"));
    const char* s = serial.c_str();
    const char* p = product.c_str();
    EXPECT_EQ(OxCtrlSetYellowHue2(s, p, 12), 0u);
    EXPECT_EQ(OxCtrlSetBlueSaturation2(s, p, -7), 0u);
    long value = 0;
    // Read after the blue saturation write, so this also shows that changing one colour leaves
    // another's stored hue alone.
    EXPECT_EQ(OxCtrlGetYellowHue2(s, p, &value), 0u);
    EXPECT_EQ(value, 12);
    OXC_6COLORS_VALUE hues{}, saturations{};
    EXPECT_EQ(OxCtrlGet6ColorsAllHue2(s, p, &hues), 0u);
    EXPECT_EQ(OxCtrlGet6ColorsAllSaturation2(s, p, &saturations), 0u);
    // Yellow sits at index 5 and blue at index 2. The zeros checked at other indexes show that a
    // value does not spill into its neighbours or from hue into saturation.
    EXPECT_EQ(hues.value[5], 12);
    EXPECT_EQ(hues.value[0], 0);
    EXPECT_EQ(saturations.value[2], -7);
    EXPECT_EQ(saturations.value[5], 0);
}

}  // namespace
