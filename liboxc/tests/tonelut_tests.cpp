// Tone tables and front LUTs over simulated monitors: the table select and pages of items 27/28,
// the LUT switches, the front LUT pages of 0xff01010f, the two 8-bit word forms of the typed
// LUT pages, and comparing curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/QORAMonitor.h"
#include "core/facade/tonelut.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"
#include "SimMonitorTest.h"

namespace {

using Bytes = oxsim::Bytes;
// Item code of the front LUT pages. A page is named by depth << 16 | colour << 8 | page, so 12 <<
// 16 | 0 << 8 | 31 is the last red page of the 12-bit table and 10 << 16 | 1 << 8 | 3 is page 3 of
// 10-bit green.
constexpr uint32_t kFrontLUT = 0xff01010f;

class ToneLUT : public SimMonitorTest {
protected:
    // Counts the transfers on the bus, one per line of the transcript. The count covers all the
    // transcript holds, so a test clears it first or earlier traffic is counted too.
    size_t lines() {
        const std::string text = bus.transcriptText();
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(ToneLUT, TableSelectAndSwitchesOnTheWire) {
    load("za113-tone");
    EXPECT_EQ(object().SetTableSelect(1, 2, 3, 2, 1), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0x0000001b 01 c2 02 00\n");
    // The third argument is the colour. The value 4 is refused before anything reaches the bus,
    // hence the empty transcript.
    EXPECT_EQ(object().SetTableSelect(1, 1, 4, 0, 0), 0x80000007u) << "no fourth colour";
    EXPECT_EQ(bus.takeTranscript(), "");

    // One value carries both switches, the front one in the low hex digit and the second in the
    // high one. Both on is 0x11, and the 0x10 put in below reads as front 0, second 1.
    EXPECT_EQ(object().SetLUTEnabled(1, 1), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0xff02000d 11\n");
    m->setValue(0xff02000d, 0x10);
    // 9 is neither state of a switch, so an output left unwritten would show.
    signed char front = 9, second = 9;
    EXPECT_EQ(object().GetLUTEnabled(&front, &second), 0u);
    EXPECT_EQ(front, 0);
    EXPECT_EQ(second, 1);

    // The front switch alone: nothing is written when it already has the value asked.
    bus.clearTranscript();
    // Since both switches share a value, changing one takes a read first. From 0x10 the front
    // switch is already 0 and the read is all; asking for 1 gives 0x10 | 0x01 = 0x11.
    EXPECT_EQ(OxCtrlSetFrontLUTEnabled(s(), p(), 0), 0u);
    EXPECT_EQ(bus.takeTranscript(), "G 0xff02000d 10\n");
    EXPECT_EQ(OxCtrlSetFrontLUTEnabled(s(), p(), 1), 0u);
    EXPECT_EQ(bus.takeTranscript(), "G 0xff02000d 10\nS 0xff02000d 11\n") << "the second switch is kept";
}

// 10-bit tables: four pages of 256 words, 1.0 = 65472. Above the maximum the monitor with the
// luminance warning gets the mark 0xFFFF (read back as 32768.0); any other monitor the maximum.
TEST_F(ToneLUT, TenBitTablesClampOrMarkAboveTheMaximum) {
    // What an entry above 1.0 becomes on the wire and what the same word gives when read back.
    // 0xFFC0 is 65472, or 1023 << 6, the raw value of 1.0.
    struct Case {
        const char* model;
        unsigned short above;
        double readBack;
    } cases[] = {{"za113-tone", 0xFFC0, 1.0}, {"za113-tone-warning", 0xFFFF, 32768.0}};
    for (const Case& c : cases) {
        load(c.model);
        // The filler 0.25 has an exact raw value, 0.25 * 65472 = 16368, so the check of word 5
        // needs no tolerance. Entries 0 to 4 hold the edge cases: both ends, too high, below zero
        // and no number.
        std::vector<double> in(1024, 0.25);
        in[0] = 0.0;
        in[1] = 1.0;
        in[2] = 1.01;
        in[3] = -0.5;
        in[4] = std::nan("");
        // The call takes a pointer to an array of 1024 doubles, so the vector behind the cast must
        // hold at least that many.
        ASSERT_EQ(object().SetLUT10bitData(2, reinterpret_cast<const double (*)[1024]>(in.data())), 0u);
        // 1024 entries of two bytes fill four pages of 512, and each page needs its own select on
        // 0x1b before the data on 0x1c.
        EXPECT_EQ(m->sets(0x1b), 4);
        EXPECT_EQ(m->sets(0x1c), 4);
        // The slot key is the select read as a little-endian number: 01 22 00 00 is 0x2201.
        const Bytes page = m->slot(0x1c, 0x2201);  // select 01 22 00 00: 10-bit, colour 2, page 0
        ASSERT_EQ(page.size(), 512u);
        // Words are stored low byte first.
        const auto word = [&](int i) { return static_cast<unsigned>(page[2 * i] | page[2 * i + 1] << 8); };
        EXPECT_EQ(word(0), 0u);
        EXPECT_EQ(word(1), 0xFFC0u);
        EXPECT_EQ(word(2), c.above) << c.model;
        EXPECT_EQ(word(3), 0u) << "below 0 is 0";
        EXPECT_EQ(word(4), 0u) << "no number is 0";
        EXPECT_EQ(word(5), 16368u);

        std::vector<double> out(1024, -1.0);
        ASSERT_EQ(object().GetLUT10bitData(2, reinterpret_cast<double (*)[1024]>(out.data())), 0u);
        EXPECT_EQ(out[1], 1.0);
        EXPECT_EQ(out[2], c.readBack) << c.model;
        // Entry 1023 is the last word of page 3, so this shows that the read went through all four
        // pages.
        EXPECT_NEAR(out[1023], 0.25, 1e-4);
    }
}

TEST_F(ToneLUT, EightBitStepFormStoresDifferences) {
    load("za113-tone");
    double in[256];
    for (int i = 0; i < 256; ++i) in[i] = i / 255.0;
    // The step form needs a page of at least 256 bytes; item 28 has 512.
    ASSERT_EQ(object().SetLUT8bitData(1, &in, 255, 0, 1), 0u);
    const Bytes page = m->slot(0x1c, 0x1101);  // select 01 11 00 00: 8-bit, colour 1, page 0
    ASSERT_EQ(page.size(), 512u);
    // Each byte is the rise over the entry before. The ramp 0, 1, 2 ... 255 at a maximum of 255
    // therefore becomes one 0 followed by 1s, one byte per entry, and needs half of the page.
    EXPECT_EQ(page[0], 0);
    EXPECT_EQ(page[1], 1);
    EXPECT_EQ(page[255], 1);
    double out[256] = {};
    ASSERT_EQ(object().GetLUT8bitData(1, &out, 255, 0, 1), 0u);
    // Decoding sums the bytes up again: 255 rises of 1 over the maximum 255 make 1.0, and entry
    // 128 is 128 / 255. One wrong byte would shift every entry after it.
    EXPECT_DOUBLE_EQ(out[255], 1.0);
    EXPECT_DOUBLE_EQ(out[128], 128 / 255.0);
}

// The 12-bit front LUT: 32 pages per colour, no other traffic; read back as 32 selects and 32
// reads per colour.
TEST_F(ToneLUT, TwelveBitFrontLUTInPages) {
    load("za113-tone");
    // A rising, a falling and a flat curve, so swapped colours would show in the read back.
    std::vector<double> r(4096), g(4096), b(4096);
    for (int i = 0; i < 4096; ++i) {
        r[i] = i / 4095.0;
        g[i] = 1.0 - r[i];
        b[i] = 0.5;
    }
    // The count must be the exact table size, 2^12 = 4096. One entry less is refused as a whole,
    // with no page sent.
    EXPECT_EQ(OxCtrlSetFrontLUT(s(), p(), 12, r.data(), g.data(), b.data(), 4095), 0x8000001bu);
    EXPECT_EQ(m->sets(kFrontLUT), 0);
    bus.clearTranscript();
    ASSERT_EQ(OxCtrlSetFrontLUT(s(), p(), 12, r.data(), g.data(), b.data(), 4096), 0u);
    // An entry takes four bytes, so a page of 512 bytes holds 128 of them: 4096 / 128 = 32 pages,
    // times three colours is 96.
    EXPECT_EQ(m->sets(kFrontLUT), 96);
    EXPECT_EQ(lines(), 96u) << "nothing but the pages";
    const Bytes page = m->slot(kFrontLUT, 12 << 16 | 0 << 8 | 31);
    // Entry 127 of the page starts at byte 127 * 4 = 508. It is entry 31 * 128 + 127 = 4095 of the
    // ramp, which is 1.0, and 4095 << 4 is 0xFFF0.
    EXPECT_EQ(page[508] | page[509] << 8, 0xFFF0) << "the last red entry: 12 bits left-aligned in 16";

    bus.clearTranscript();
    std::vector<double> r2(4096, -1), g2(4096, -1), b2(4096, -1);
    ASSERT_EQ(OxCtrlGetFrontLUT(s(), p(), 12, r2.data(), g2.data(), b2.data(), 4096), 0u);
    // A select is itself a set on the front LUT item, so a read shows up as 96 sets and 96 gets,
    // 192 lines together. The sets of the write above are not in this count, because clearing the
    // transcript restarts it.
    EXPECT_EQ(m->sets(kFrontLUT), 96);
    EXPECT_EQ(m->gets(kFrontLUT), 96);
    EXPECT_EQ(lines(), 192u);
    // Steps of 97 are shorter than a page of 128 entries and share no factor with it, so each page
    // is sampled, at changing positions.
    for (int i = 0; i < 4096; i += 97) {
        EXPECT_NEAR(r2[i], r[i], 1.0 / 65520) << i;
        EXPECT_NEAR(g2[i], g[i], 1.0 / 65520) << i;
        // The tolerance is one raw unit. Blue 0.5 is 32760 of 65520, midway between two 12-bit
        // steps, so rounding it to 12 bits would miss by 8 units and fail here.
        EXPECT_NEAR(b2[i], b[i], 1.0 / 65520) << i;
    }
}

// A page that cannot be selected ends the read with the failure: its entries would be stale.
TEST_F(ToneLUT, FrontLUTReadStopsAtAFailedSelect) {
    load("za113-tone");
    // The refusal is tied to one select, 10-bit, colour 1, page 3, and to the set direction, so
    // pages 0 to 2 still go through.
    m->inject({kFrontLUT, oxsim::Outcome::Refused, -1, 10 << 16 | 1 << 8 | 3, oxsim::Direction::Set});
    std::vector<double> g(1024, -1.0);
    // A null array leaves its colour out: with green alone asked for, the sets counted below are
    // all green pages.
    const OxError rc = object().GetFrontLUT(10, nullptr, g.data(), nullptr, 1024, 16, 0);
    EXPECT_TRUE(oxc::negative(rc)) << std::hex << rc;
    EXPECT_EQ(m->sets(kFrontLUT), 4) << "pages 0 to 2, then the refused select";
    // 3 * 128 is the first entry of the page that failed. It still has its starting value, so the
    // caller keeps what it had there.
    EXPECT_EQ(g[3 * 128], -1.0);

    // Arguments refused before any traffic.
    bus.clearTranscript();
    // The refused arguments in turn: depth 9, a count of 0, no array at all for a read and for a
    // write, and a word precision of 10 instead of 16. The missing arrays give a different code in
    // each direction.
    EXPECT_EQ(object().GetFrontLUT(9, g.data(), nullptr, nullptr, 1024, 16, 0), 0x80000001u);
    EXPECT_EQ(object().GetFrontLUT(10, g.data(), nullptr, nullptr, 0, 16, 0), 0x80000003u);
    EXPECT_EQ(object().GetFrontLUT(10, nullptr, nullptr, nullptr, 1024, 16, 0), 0x80000002u);
    EXPECT_EQ(object().SetFrontLUT(10, nullptr, nullptr, nullptr, 1024, 16, 0), 0x8000001au);
    EXPECT_EQ(object().GetFrontLUT(10, g.data(), nullptr, nullptr, 1024, 10, 0), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
    unsigned int max = 7;
    EXPECT_EQ(object().GetFrontLUTMaxValue(10, 16, &max), 0u);
    // 65472 is 1023 << 6, the largest 10-bit value moved to the top of a 16-bit word.
    EXPECT_EQ(max, 65472u);
    EXPECT_EQ(object().GetFrontLUTMaxValue(16, 16, &max), 0x80000000u);
    // A refused depth also sets the output to 0, so the earlier 65472 does not survive the
    // failure.
    EXPECT_EQ(max, 0u);
}

// The front LUT follows the same rule as the 10-bit tables: 1.01 becomes the maximum, or the mark
// 0xFFFF on the model with the warning.
TEST_F(ToneLUT, FrontLUTAboveTheMaximum) {
    struct Case {
        const char* model;
        uint32_t written;
        double readBack;
    } cases[] = {{"za113-tone", 65472, 1.0}, {"za113-tone-warning", 0xFFFF, 32768.0}};
    for (const Case& c : cases) {
        load(c.model);
        std::vector<double> in(1024, 1.01);
        ASSERT_EQ(object().SetFrontLUT(10, in.data(), nullptr, nullptr, 1024, 16, 0), 0u);
        const Bytes page = m->slot(kFrontLUT, 10 << 16);
        // The front LUT word has four bytes. Joining all of them shows that the mark stays 0xFFFF
        // and does not spread into the upper half.
        EXPECT_EQ(static_cast<uint32_t>(page[0] | page[1] << 8 | page[2] << 16 | page[3] << 24), c.written)
            << c.model;
        std::vector<double> out(1024);
        ASSERT_EQ(object().GetFrontLUT(10, out.data(), nullptr, nullptr, 1024, 16, 0), 0u);
        EXPECT_EQ(out[0], c.readBack) << c.model;
    }
}

TEST_F(ToneLUT, EightBitWordForms) {
    using oxc::tonelut::EncodeCompressed;
    using oxc::tonelut::EncodePlain;
    // Both encoders share this table. The plain form ignores gamma and the compressed form ignores
    // maximum, so the unused one is 0. Where rc is a failure, raw is a filler that is not
    // compared.
    struct Case {
        bool compressed;
        double value;
        double gamma;  // compressed: 2.2, or 1.0 in colour mode 10
        unsigned long maximum;
        OxError rc;
        // In the compressed form 1.0 is 1020. 0.25 at gamma 1.0 is 0x0BFC, which is 2 << 10 |
        // 1020: the same low ten bits, with a 2 above them for a value halved twice. Zero is 15 <<
        // 10 with low bits 0. The plain form is value times maximum, 0.5 * 1020 = 510.
        unsigned short raw;
    } cases[] = {
        {true, 1.0, 2.2, 0, 0, 1020},
        {true, 0.0, 2.2, 0, 0, 0x3C00},
        {true, 0.25, 1.0, 0, 0, 0x0BFC},
        {true, 1.2, 2.2, 0, 0x8000000A, 0},
        {true, -0.1, 2.2, 0, 0x8000000A, 0},
        {false, 0.5, 0, 1020, 0, 510},
        {false, 1.0, 0, 1020, 0, 1020},
        {false, 1.2, 0, 1020, 0x8000000A, 0},
    };
    for (const Case& c : cases) {
        unsigned short raw = 0;
        const OxError rc = c.compressed ? EncodeCompressed(c.value, c.gamma, &raw)
                                        : EncodePlain(c.value, c.maximum, &raw);
        EXPECT_EQ(rc, c.rc) << c.value;
        // Values outside 0 to 1 are refused here, not clamped as in the 10-bit tables, so there is
        // no word to compare or decode.
        if (rc != 0) continue;
        EXPECT_EQ(raw, c.raw) << c.value;
        if (c.compressed) {
            EXPECT_NEAR(oxc::tonelut::DecodeCompressed(raw, c.gamma), c.value, 1e-3) << c.value;
        }
    }
}

// The base monitor keeps its tone LUTs in typed pages (items 24/25) in the compressed form.
TEST_F(ToneLUT, ToneLUTThroughTypedPages) {
    load("base");
    double lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = i / 255.0;
    ASSERT_EQ(OxCtrlSetLUT(s(), p(), 2, &lut, 0), 0u);
    EXPECT_GT(m->sets(0x19), 0u);
    double back[256] = {};
    ASSERT_EQ(OxCtrlGetLUT(s(), p(), 2, &back, 0), 0u);
    // 255 is 17 * 15, so the samples include both ends of the curve.
    for (int i = 0; i < 256; i += 15) EXPECT_NEAR(back[i], lut[i], 2e-3) << i;

    bus.clearTranscript();
    // One bad entry far into the table must stop the whole write. The check has to come before the
    // first page goes out, or the monitor would be left with half a curve.
    lut[200] = 1.2;
    EXPECT_EQ(OxCtrlSetLUT(s(), p(), 2, &lut, 0), 0x8000000Au);
    EXPECT_EQ(m->sets(0x19), 0) << "nothing is sent";
    EXPECT_EQ(OxCtrlSupportedLUT(s(), p(), 3), 1);
    EXPECT_EQ(OxCtrlSupportedLUT(s(), p(), 4), 0) << "kinds 1-3 and 5-7";
    // An unknown serial is answered with plain "not supported", not with an error code.
    EXPECT_EQ(OxCtrlSupportedLUT("nobody", p(), 3), 0);
}

TEST_F(ToneLUT, ComparingCurves) {
    load("za113-tone");
    std::vector<double> a(256), b(256);
    for (int i = 0; i < 256; ++i) a[i] = b[i] = i / 255.0;
    const double step = 1.0 / 65280;  // the 8-bit front LUT in 16-bit words
    std::vector<double> moved = a;
    // Entry 100 is 100 / 255, raw 25600 of 65280, and moves to 25602. The tolerance counts raw
    // units and includes its limit: 1 is too small, 2 is enough.
    moved[100] += 2 * step;
    std::vector<double> e1021(1021, 0.5);
    std::vector<double> huge = a, hugeMoved = moved, notANumber = a;
    huge[0] = hugeMoved[0] = 1e300;  // no raw value: equal only as identical values
    // A NaN is not equal even to itself, so this curve differs from its own copy.
    notANumber[0] = std::nan("");
    // The rows with 300 entries pass arrays of 256, so the count has to be refused before any
    // entry is read. The pair of huge curves shows that identical entries without a raw value do
    // not end the comparison: entry 100 is still found to differ.
    struct Case {
        OxCtrlLUTType type;
        const double* first;
        const double* second;
        unsigned int count;
        unsigned int tolerance;
        signed char equal;
    } cases[] = {
        {0, a.data(), b.data(), 256, 0, 1},
        {0, a.data(), moved.data(), 256, 1, 0},
        {0, a.data(), moved.data(), 256, 2, 1},
        {0, a.data(), nullptr, 256, 0, 0},
        {0, huge.data(), huge.data(), 256, 0, 1},
        {0, huge.data(), hugeMoved.data(), 256, 1, 0},
        {0, notANumber.data(), notANumber.data(), 256, 0, 0},
        {0, a.data(), b.data(), 300, 0, 0},    // no depth of that size
        {16, e1021.data(), e1021.data(), 1020, 0, 0},
        {16, e1021.data(), e1021.data(), 1021, 0, 0},  // no media emulation
        {5, a.data(), b.data(), 256, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlIsEqualLUT(s(), p(), c.type, c.first, c.second, c.count, c.tolerance), c.equal)
            << c.type << " " << c.count << " " << c.tolerance;
    }
    unsigned int max = 0;
    EXPECT_EQ(OxCtrlGetFrontLUTMaxRawValue(s(), p(), 8, &max), 0u);
    // 65280 is 255 << 8. The size of a depth is 2 to its power, and 0 for a depth the front LUT
    // does not have.
    EXPECT_EQ(max, 65280u);
    EXPECT_EQ(OxCtrlGetFrontLUTSize(s(), p(), 12), 4096u);
    EXPECT_EQ(OxCtrlGetFrontLUTSize(s(), p(), 9), 0u);
    OxCtrlBitDepth precision = 0;
    EXPECT_EQ(OxCtrlGetFrontLUTPrecision(s(), p(), &precision), 0u);
    EXPECT_EQ(precision, 16);
}

}  // namespace

namespace {

// RC self-compensation tone data behind the table select of application 3: 256 words, or the
// even points in the half form.
TEST_F(ToneLUT, SelfCompensationToneData) {
    load("za113-tone");
    double in[256];
    for (int i = 0; i < 256; ++i) in[i] = 0.5;
    ASSERT_EQ(object().SetRCSelfCompensationToneData(nullptr, &in, nullptr, 65535, 0), 0u);
    // The first 26 characters are the whole select line and the S of the next transfer, so the
    // select is proven to come first without spelling out the page data.
    EXPECT_EQ(bus.takeTranscript().substr(0, 26), "S 0x0000001b 03 22 00 00\nS") << "kind 2 only";
    Bytes page = m->slot(0x1c, 0x2203);
    ASSERT_EQ(page.size(), 512u);
    // 0.5 * 65535 is 32767.5, which is rounded up to 32768.
    EXPECT_EQ(page[0] | page[1] << 8, 32768);

    page.assign(512, 0);
    // The half form stores entry 2 * i as q[i]. With a maximum of 1000, q[1] = 100 gives out[2] =
    // 0.1, and out[1] is the mean of q[0] = 0 and q[1], 0.05.
    page[2] = 100;  // q[1]
    m->setSlot(0x1c, 0x2203, page);
    double out[256];
    ASSERT_EQ(object().GetRCSelfCompensationToneData(nullptr, &out, nullptr, 1000, 1), 0u);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 0.05);
    EXPECT_DOUBLE_EQ(out[2], 0.1);
    // The last entry has no even point after it. It is 1.0 although the page holds zeros apart
    // from q[1].
    EXPECT_EQ(out[255], 1.0);
    EXPECT_EQ(object().GetRCSelfCompensationToneData(nullptr, nullptr, nullptr, 1000, 1), 0x80000001u);

    OxCtrlRCSelfCompensationBrightParam param{};
    ASSERT_EQ(OxCtrlGetRCSelfCompensationBrightParam(s(), p(), &param), 0u);
    EXPECT_EQ(param.first, 5);
    EXPECT_EQ(param.second, 2);
    EXPECT_EQ(param.third, 0x1234);
    EXPECT_EQ(param.fourth, 16);
    param.first = 0x107;  // the 6-byte form keeps the low byte
    ASSERT_EQ(OxCtrlSetRCSelfCompensationBrightParam(s(), p(), param), 0u);
    // The first two fields take one byte each and the last two take two, low byte first: 0x1234
    // goes out as 34 12, and 0x107 is cut to 07.
    EXPECT_EQ(m->bytes(0xff000077), (Bytes{0x07, 0x02, 0x34, 0x12, 0x10, 0x00}));
}

}  // namespace

namespace {

// Whether a tone LUT may move: the profile lists its kind, and the monitor has the calibration
// modes, a "ZA" name or the special gamma -1.0 in its gamma list.
TEST_F(ToneLUT, LUTKindChecks) {
    // The last two rows differ in the tag 14 entry alone, and it turns the refusal 0x8000000b into
    // 0. The choice of table data commands is checked on its own, also for rows whose kind is
    // refused.
    struct Case {
        const char* model;
        OxCtrlLUTKind kind;
        OxError rc;
        bool tableData;
    } cases[] = {
        {R"({"extends": "base"})", 1, 0, false},                       // colour mode 28
        {R"({"extends": "base"})", 4, 0x80000007, false},              // kind not listed
        {R"({"extends": "za113-tone"})", 2, 0, true},                  // 10-bit, no LUT pages
        {R"({"extends": "base", "identity": {"serial": "ZN200001", "product": "ZN200"},
             "capability": [{"tag": 5, "u32": "0x98"}]})", 1, 0x8000000b, false},
        {R"({"extends": "base", "identity": {"serial": "ZN200001", "product": "ZN200"},
             "capability": [{"tag": 5, "u32": "0x98"}, {"tag": 14, "u16": "0x8004"}]})", 1, 0, false},
    };
    for (const Case& c : cases) {
        // Each row brings its own monitor as profile text, so no answer can carry over from the
        // row before.
        loadText(c.model);
        EXPECT_EQ(monitor().CheckLUTType(c.kind), c.rc) << c.model << " " << c.kind;
        EXPECT_EQ(monitor().ShouldUseTableDataCommands(), c.tableData) << c.model;
    }
}

}  // namespace
