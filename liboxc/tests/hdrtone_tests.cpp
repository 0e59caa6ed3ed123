// Tone settings around HDR signals on the simulated ZX120: the HLG system gamma block whose size
// tells which fields exist, the black level lift centred on half its range, the gamma TC
// parameter block written back around its two words, and the plain switches and codes.
#include <gtest/gtest.h>

#include <string>

#include "SimMonitorTest.h"

namespace {

using HdrTone = SimMonitorTest;

constexpr oxsim::ItemCode kHLG = 0xff010114;
constexpr oxsim::ItemCode kLift = 0xff010119;
constexpr oxsim::ItemCode kGammaTC = 0xff020048;

// Makes a model description that takes over "hdr-tone" and gives the listed items the properties a
// case needs. items is the JSON text of one or more item objects, without the brackets around
// them.
std::string withItems(const std::string& items) {
    return R"({"extends": "hdr-tone", "items": [)" + items + "]}";
}

// Each field needs the block to reach its byte: a short block refuses the field with 0x80000007
// and sends nothing, while the fields it holds are read and written whole.
TEST_F(HdrTone, HLGFieldsFollowTheBlockSize) {
    // Byte 0 holds the enable switch, byte 1 the gamma and byte 2 the clipping, so a field exists
    // from block size 1, 2 or 3 on.
    const struct {
        const char* bytes;
        size_t size;
        OxError enable, gamma, clipping;
        signed char supportedClipping;
    } cases[] = {
        {"01", 1, 0, 0x80000007u, 0x80000007u, 0},
        {"01 02", 2, 0, 0, 0x80000007u, 0},
        {"01 02 01", 3, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        loadText(withItems(R"({"code": "0xff010114", "size": )" + std::to_string(c.size) + R"(, "bytes": ")" +
                           c.bytes + R"("})"));
        EXPECT_EQ(OxCtrlSupportedHLGSystemGamma(s(), p()), 1);
        EXPECT_EQ(OxCtrlSupportedHLGSystemGammaClipping(s(), p()), c.supportedClipping);
        // The -1 start values show that a refused get leaves the caller's variable alone. They are
        // not values the blocks above would yield.
        signed char on = -1, clip = -1;
        OxCtrlHLGSystemGamma gamma = -1;
        EXPECT_EQ(OxCtrlGetHLGSystemGammaEnable(s(), p(), &on), c.enable);
        EXPECT_EQ(OxCtrlGetHLGSystemGamma(s(), p(), &gamma), c.gamma);
        EXPECT_EQ(OxCtrlGetHLGSystemGammaClipping(s(), p(), &clip), c.clipping);
        EXPECT_EQ(on, 1);
        EXPECT_EQ(gamma, c.gamma == 0 ? 2 : -1);
        EXPECT_EQ(clip, c.clipping == 0 ? 1 : -1);
        m->clearTranscript();
        EXPECT_EQ(OxCtrlSetHLGSystemGamma(s(), p(), 3), c.gamma);
        EXPECT_EQ(OxCtrlSetHLGSystemGammaClipping(s(), p(), 0), c.clipping);
        // Only accepted setters send a block: none for size 1, one for size 2 and two for size 3.
        EXPECT_EQ(m->sets(kHLG), (c.gamma == 0 ? 1u : 0u) + (c.clipping == 0 ? 1u : 0u));
    }
}

TEST_F(HdrTone, HLGWritesTheWholeBlockBack) {
    loadText(withItems(R"({"code": "0xff010114", "size": 3, "bytes": "01 00 00"})"));
    // The gamma takes one byte, so 0x103 goes out as 0x03. The transcript shows the order: the
    // block is read first, so that the two neighbouring bytes can be sent back with the new one.
    EXPECT_EQ(OxCtrlSetHLGSystemGamma(s(), p(), 0x103), 0u);  // the low byte of the code
    EXPECT_EQ(bus.takeTranscript(), "G 0xff010114 01 00 00\nS 0xff010114 01 03 00\n");
    // The switches are written as 0 or 1: 7 is stored as 1, and the gamma of 3 set before stays in
    // place.
    EXPECT_EQ(OxCtrlSetHLGSystemGammaEnable(s(), p(), 7), 0u);
    EXPECT_EQ(OxCtrlSetHLGSystemGammaClipping(s(), p(), 1), 0u);
    EXPECT_EQ(m->bytes(kHLG), (oxsim::Bytes{1, 3, 1}));
    EXPECT_EQ(OxCtrlSetHLGSystemGammaEnable(s(), p(), 0), 0u);
    EXPECT_EQ(m->bytes(kHLG), (oxsim::Bytes{0, 3, 1}));
    m->setBytes(kHLG, {2, 3, 2});  // only 1 reads as on
    signed char on = -1, clip = -1;
    EXPECT_EQ(OxCtrlGetHLGSystemGammaEnable(s(), p(), &on), 0u);
    EXPECT_EQ(OxCtrlGetHLGSystemGammaClipping(s(), p(), &clip), 0u);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(clip, 0);

    // A failed read of the block writes nothing back.
    m->inject({kHLG, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get});
    m->clearTranscript();
    EXPECT_TRUE(oxc::negative(OxCtrlSetHLGSystemGamma(s(), p(), 9)));
    EXPECT_EQ(m->sets(kHLG), 0u);
    EXPECT_EQ(m->bytes(kHLG), (oxsim::Bytes{2, 3, 2}));
}

// Callers see the lift centred on zero: offset (max - min) / 2 taken off the raw value.
TEST_F(HdrTone, BlackLevelLiftIsCentred) {
    // The offset is a whole-number division: for 0 to 101 it is 50, so the range becomes -50 to 51
    // and is not symmetric. Setting adds the offset back: 51 + 50 = 101. For 10 to 20 the offset
    // is 5, so raw 10 reads as 5.
    const struct {
        int min, max, raw;
        long read, rangeMax, rangeMin, set;
        uint64_t written;
    } cases[] = {
        {0, 100, 50, 0, 50, -50, -10, 40},
        {0, 101, 50, 0, 51, -50, 51, 101},
        {10, 20, 10, 5, 15, 5, 15, 20},  // the offset is half the span, whatever the minimum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        loadText(withItems(R"({"code": "0xff010119", "bits": 8, "min": )" + std::to_string(c.min) +
                           R"(, "max": )" + std::to_string(c.max) + R"(, "value": )" + std::to_string(c.raw) + "}"));
        EXPECT_EQ(OxCtrlSupportedBlackLevelLift(s(), p()), 1);
        long value = 99, maximum = 0, minimum = 0;
        EXPECT_EQ(OxCtrlGetBlackLevelLift(s(), p(), &value), 0u);
        EXPECT_EQ(value, c.read);
        EXPECT_EQ(object().GetRangeBlackLevelLift(&maximum, &minimum), 0u);
        EXPECT_EQ(maximum, c.rangeMax);
        EXPECT_EQ(minimum, c.rangeMin);
        EXPECT_EQ(OxCtrlSetBlackLevelLift(s(), p(), c.set), 0u);
        EXPECT_EQ(m->value(kLift), c.written);
    }
    // The model of the last case, 10 to 20 with offset 5, is still loaded here, which is why 16
    // turns into raw 21 below.
    EXPECT_EQ(OxCtrlGetBlackLevelLift(s(), p(), nullptr), 0x80000001u);
    m->clearTranscript();
    EXPECT_TRUE(oxc::negative(OxCtrlSetBlackLevelLift(s(), p(), 16))) << "raw 21 is past the item";
    EXPECT_EQ(m->sets(kLift), 0u);
    // This model lacks the item: the range query fails and leaves maximum at 7.
    load("base");
    long maximum = 7;
    EXPECT_EQ(object().GetRangeBlackLevelLift(&maximum, nullptr), 0x80000007u);
    EXPECT_EQ(maximum, 7);
    EXPECT_EQ(OxCtrlSupportedBlackLevelLift(s(), p()), 0);
}

// The block holds the words at 104 and 116; -1 keeps a word, the other 124 bytes go back as read.
TEST_F(HdrTone, GammaTCParameterWords) {
    load("hdr-tone");
    // The reference for the whole loop: each case replaces just the four bytes of the two words
    // and compares the complete block, so a change elsewhere in it is noticed.
    const oxsim::Bytes original = m->bytes(kGammaTC);
    OxCtrlGammaTCParameter parameter{};
    EXPECT_EQ(OxCtrlGetGammaTCParameter(s(), p(), &parameter), 0u);
    // The words are signed 16-bit values, low byte first: 9c ff is 0xFF9C, or -100, and c8 00 is
    // 200.
    EXPECT_EQ(parameter.first, -100);
    EXPECT_EQ(parameter.second, 200);

    // The cases build on each other, as the block isn't reset between them. 300 is 0x012C, stored
    // as 2c 01, and it stays there in the later rows; -32768 is stored as 00 80. The two refused
    // rows, outside -32768 to 32767, therefore expect the bytes of the row before.
    const struct {
        int32_t first, second;
        OxError rc;
        unsigned char b104, b105, b116, b117;
    } cases[] = {
        {-1, 200, 0, 0x9c, 0xff, 0xc8, 0x00},
        {-1, 300, 0, 0x9c, 0xff, 0x2c, 0x01},
        {-32768, -1, 0, 0x00, 0x80, 0x2c, 0x01},
        {40000, -1, 0x80000001u, 0x00, 0x80, 0x2c, 0x01},  // no 16-bit word carries it
        {-1, -40000, 0x80000001u, 0x00, 0x80, 0x2c, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        m->clearTranscript();
        EXPECT_EQ(OxCtrlSetGammaTCParameter(s(), p(), {c.first, c.second}), c.rc);
        EXPECT_EQ(m->sets(kGammaTC), c.rc == 0 ? 1u : 0u);
        oxsim::Bytes expected = original;
        expected[104] = c.b104;
        expected[105] = c.b105;
        expected[116] = c.b116;
        expected[117] = c.b117;
        EXPECT_EQ(m->bytes(kGammaTC), expected);
    }
    m->inject({kGammaTC, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get});
    m->clearTranscript();
    EXPECT_TRUE(oxc::negative(OxCtrlSetGammaTCParameter(s(), p(), {1, 2})));
    EXPECT_EQ(m->sets(kGammaTC), 0u);
}

TEST_F(HdrTone, SwitchesAndCodes) {
    load("hdr-tone");
    EXPECT_EQ(OxCtrlSupportedClipping(s(), p()), 1);
    // Like the HLG switches, clipping is stored as 1 for a nonzero argument such as 5.
    EXPECT_EQ(OxCtrlSetClipping(s(), p(), 5), 0u);
    EXPECT_EQ(m->value(0xff010064), 1u);
    signed char on = -1;
    EXPECT_EQ(OxCtrlGetClipping(s(), p(), &on), 0u);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(OxCtrlSetClipping(s(), p(), 0), 0u);
    EXPECT_EQ(m->value(0xff010064), 0u);

    // The settings from here to the JRVTC status are codes, not switches: 2 and 0x21 reach the
    // item unchanged and read back the same.
    EXPECT_EQ(OxCtrlSetLimited109Setting(s(), p(), 2), 0u);
    EXPECT_EQ(m->value(0xff01011a), 2u);
    OxCtrlLimited109Setting limited = 0;
    EXPECT_EQ(OxCtrlGetLimited109Setting(s(), p(), &limited), 0u);
    EXPECT_EQ(limited, 2);
    EXPECT_EQ(OxCtrlGetLimited109Setting(s(), p(), nullptr), 0x80000001u);

    EXPECT_EQ(OxCtrlSetGammaTCStatus(s(), p(), 0x21), 0u);
    EXPECT_EQ(m->value(0xff020047), 0x21u);
    OxCtrlGammaTCStatus status = 0;
    EXPECT_EQ(OxCtrlGetGammaTCStatus(s(), p(), &status), 0u);
    EXPECT_EQ(status, 0x21);
    EXPECT_EQ(OxCtrlSetJRVTCStatus(s(), p(), 1), 0u);
    OxCtrlJRVTCStatus jrv = 0;
    EXPECT_EQ(OxCtrlGetJRVTCStatus(s(), p(), &jrv), 0u);
    EXPECT_EQ(jrv, 1);

    // A clipping value other than 1 reads as off.
    m->setValue(0xff010064, 2);
    EXPECT_EQ(OxCtrlGetClipping(s(), p(), &on), 0u);
    EXPECT_EQ(on, 0);
}

TEST_F(HdrTone, WithoutTheItems) {
    load("base");
    using Query = signed char (*)(const char*, const char*);
    // The support queries share one signature, so a table of function pointers can ask them in
    // turn.
    for (Query q : {OxCtrlSupportedClipping, OxCtrlSupportedHLGSystemGamma, OxCtrlSupportedHLGSystemGammaClipping,
                    OxCtrlSupportedBlackLevelLift, OxCtrlSupportedLimited109Setting, OxCtrlSupportedGammaTCStatus,
                    OxCtrlSupportedJRVTCStatus, OxCtrlSupportedGammaTCParameter}) {
        EXPECT_EQ(q(s(), p()), 0);
    }
    OxCtrlHLGSystemGamma gamma = 5;
    EXPECT_TRUE(oxc::negative(OxCtrlGetHLGSystemGamma(s(), p(), &gamma)));
    EXPECT_EQ(gamma, 5);
    // An unknown serial has an error code of its own, 0x80000000. The empty transcript below
    // covers the whole test: the queries, the failed get and this set cause no traffic.
    EXPECT_EQ(OxCtrlSetHLGSystemGamma("NOSUCH01", p(), 1), 0x80000000u);
    EXPECT_EQ(bus.takeTranscript(), "");
}

}  // namespace
