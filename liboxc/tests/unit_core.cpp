// Pure pieces of the device core: identity blocks, LUT page tables, dispatch rules, model
// names, the settings file, value conversions and EDID colour points.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "core/ColourPoints.h"
#include "core/Dispatch.h"
#include "core/QORAHIDMonitor.h"
#include "core/QORAInputPort.h"
#include "core/Utility.h"
#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"

namespace {

TEST(Identity, SerialAsReadProductWithoutPadding) {
    struct Case {
        // Built with explicit lengths, because the first block ends in zero bytes that a plain C
        // string would lose. It splits into eight characters of serial and a product, whose
        // trailing blanks and zeros are dropped. Eight bytes are enough and give an empty product;
        // seven fail.
        std::string block;
        bool ok;
        std::string serial;
        std::string product;
    } cases[] = {
        {std::string("ABCD1234ZA117  \0\0", 17), true, "ABCD1234", "ZA117"},
        {std::string("AB  1234ZA117", 13), true, "AB  1234", "ZA117"},  // blanks in the serial stay
        {std::string("ABCD1234", 8), true, "ABCD1234", ""},
        {std::string("ABCD123", 7), false, "", ""},                      // too short to name anything
    };
    for (const Case& c : cases) {
        std::string serial;
        std::string product;
        EXPECT_EQ(QORAHIDMonitor::SplitIdentity(reinterpret_cast<const unsigned char*>(c.block.data()),
                                                c.block.size(), &serial, &product),
                  c.ok);
        // Both strings start out empty, so for the block that is too short this shows that no
        // partial serial is handed back.
        EXPECT_EQ(serial, c.serial);
        EXPECT_EQ(product, c.product);
    }
}

TEST(LUTPages, FirstPagePerKindAndSelector) {
    const auto one = QORAHIDMonitor::GetMapPageLUT(1);
    const auto zero = QORAHIDMonitor::GetMapPageLUT(0);
    // Several kinds share a first page: 1, 4 and 8 start at page 4, 2 and 9 at 8, 3 and 10 at 12.
    // Selector 0 gives the same layout 128 pages higher, for example 40 + 128 = 168.
    const unsigned int expectOne[] = {0, 4, 8, 12, 4, 40, 44, 48, 4, 8, 12};
    const unsigned int expectZero[] = {128, 132, 136, 140, 132, 168, 172, 176, 132, 136, 140};
    for (int kind = 0; kind <= 10; ++kind) {
        // at() throws for a missing key, so a kind that is not in the map fails the test instead
        // of comparing as 0.
        EXPECT_EQ(one.at(kind), expectOne[kind]);
        EXPECT_EQ(zero.at(kind), expectZero[kind]);
    }
    EXPECT_EQ(zero.count(11), 0u);
    EXPECT_TRUE(QORAHIDMonitor::GetMapPageLUT(2).empty());
}

// The rules over three objects whose answers a table scripts; the objects themselves are never
// called.
struct RuleCase {
    const char* rule;
    // One answer per object, in the order they are asked. The number of answers also sets how many
    // objects take part.
    std::vector<OxError> answers;
    OxError result;
    int asked;
};

TEST(DispatchRules, WhomTheyAskAndWhatTheyReturn) {
    // The list given to the rules holds raw pointers, so the owners must live as long as the test
    // uses it.
    std::vector<std::unique_ptr<QORAHIDMonitor>> owned;
    oxc::dispatch::Interfaces objects;
    for (int i = 0; i < 3; ++i) {
        owned.push_back(std::make_unique<QORAHIDMonitor>(nullptr, "S", "P"));
        objects.push_back(owned.back().get());
    }
    // first-done moves on after 0x80000007 but stops at 0x80000006 and at any other answer shown,
    // even the positive 2. first-success moves on after both failures and returns the last one.
    // first-true stops at the first 1, and first-object takes the first answer whatever it is.
    const RuleCase cases[] = {
        {"first-done", {0x80000007, 0}, 0, 2},
        {"first-done", {0x80000006, 0}, 0x80000006, 1},
        {"first-done", {0x80000007, 0x80000001}, 0x80000001, 2},  // the last failure, not the first
        {"first-done", {2, 0}, 2, 1},
        {"first-success", {0x80000006, 0x80000007}, 0x80000007, 2},
        {"first-success", {0x80000006}, 0x80000006, 1},
        {"first-success", {0x80000006, 0}, 0, 2},
        {"first-true", {0, 1, 1}, 1, 2},
        {"first-true", {0, 0, 0}, 0, 3},
        {"first-object", {0x80000007, 0}, 0x80000007, 1},
    };
    for (const RuleCase& c : cases) {
        const oxc::dispatch::Interfaces asked(objects.begin(), objects.begin() + c.answers.size());
        int calls = 0;
        // The counter is both the index of the next answer and the number of objects asked. It
        // stays inside the list as long as a rule asks each object at most once.
        auto op = [&](QORAMonitorInterface&) { return c.answers[calls++]; };
        OxError result = 0;
        const std::string rule = c.rule;
        if (rule == "first-done") result = oxc::dispatch::firstDone(asked, op);
        if (rule == "first-success") result = oxc::dispatch::firstSuccess(asked, op);
        if (rule == "first-true") result = oxc::dispatch::firstTrue(asked, op);
        if (rule == "first-object") result = oxc::dispatch::firstObject(asked, op);
        EXPECT_EQ(result, c.result) << rule;
        EXPECT_EQ(calls, c.asked) << rule;
    }
    // With no object to ask, the rule has a failure code of its own and does not call the
    // operation.
    EXPECT_EQ(oxc::dispatch::firstDone({}, [](QORAMonitorInterface&) { return OxError(0); }),
              0x80000000u);
}

TEST(DispatchRules, TwoStageAndGate) {
    std::unique_ptr<QORAHIDMonitor> object = std::make_unique<QORAHIDMonitor>(nullptr, "S", "P");
    const oxc::dispatch::Interfaces objects{object.get()};
    struct Case {
        OxError firstResult;
        signed char firstFlag;
        bool secondAsked;
    } cases[] = {{0, 1, false}, {0x80000007, 0, true}, {0, 0, true}};
    // The second stage runs when the first fails and also when it succeeds but leaves the flag at
    // 0. Once it runs, its result 3 replaces the first one.
    for (const Case& c : cases) {
        signed char flag = 0;
        bool second = false;
        const OxError rc = oxc::dispatch::twoStage(
            objects, &flag,
            [&](QORAMonitorInterface&) { flag = c.firstFlag; return c.firstResult; },
            [&](QORAMonitorInterface&) { second = true; flag = 1; return OxError(3); });
        EXPECT_EQ(second, c.secondAsked);
        EXPECT_EQ(rc, c.secondAsked ? 3u : c.firstResult);
    }
    bool sent = false;
    // A closed gate returns the code it was given and does not run the operation.
    EXPECT_EQ(oxc::dispatch::gated(false, 0x80000007, [&] { sent = true; return OxError(0); }),
              0x80000007u);
    EXPECT_FALSE(sent);
}

TEST(DispatchRules, PacedWaitByExactModelName) {
    // Names that are longer, shorter or carry a suffix get 0, so a prefix match would break three
    // of these rows.
    const std::map<std::string, unsigned int> cases = {
        {"ZA117", 6000}, {"ZC104", 6000}, {"ZA127", 6000}, {"ZA117X", 0}, {"ZA117-A", 0},
        {"ZA11", 0}, {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(oxc::dispatch::GetTCWait(c.first), c.second) << c.first;
    }
}

TEST(Utility, NamesAndGrids) {
    EXPECT_EQ(GetProductNameTrimmedExtension("ZE105-AB-C"), "ZE105-AB");
    EXPECT_EQ(GetProductNameTrimmedExtension("ZA117"), "ZA117");
    EXPECT_EQ(GetSpecific3DLUTGridLevels(17).size(), 17u);
    EXPECT_EQ(GetSpecific3DLUTGridLevels(17).back(), 255);
    // Ten evenly spaced levels would have 3 * 255 / 9 = 85 here. The expected 64 shows that this
    // grid is a table of its own.
    EXPECT_EQ(GetSpecific3DLUTGridLevels(10)[3], 64);
    EXPECT_TRUE(GetSpecific3DLUTGridLevels(9).empty());
    EXPECT_EQ(MakeFileSystemName("LUT", 5), "LUT005");
    EXPECT_EQ(MakeFileSystemName("LUT", 1234), "LUT1234");
    EXPECT_EQ(QORAInputPort(0, 1), QORAInputPort::SIG2);
    EXPECT_EQ(QORAInputPort(0xA00, 0xA01, 0xA02, 0xA03, 0xA10, 0xA11, 0xA20, 0x300, 0x400).size(), 9u);
    // 0xffff and the small numbers 1 to 5 are left out of the list, and 0x300 is what remains.
    EXPECT_EQ(QORAInputPort(0xffff, 1, 2, 3, 4, 5, 0x300), (std::vector<int>{0x300}));
}

TEST(Utility, SettingsFilePasses) {
    struct Case {
        std::string text;
        std::vector<OxCtrlCommunicationPass> passes;
    } cases[] = {
        {"CommunicationPath = 0 , 1 ,0 \n", {0, 0}},
        {"CommunicationPath=\n", {}},
        {"# CommunicationPath=0\n", {0}},
        // Each piece is one whole number: "0abc", "0x1" and "0 1" are not the 0 in front.
        {"CommunicationPath=x,0abc,-0,2,0x1,0 1,00\nOther=0\nCommunicationPath=0\n", {0, 0, 0}},
    };
    const std::string path = ::testing::TempDir() + "oxc_setting";
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is read. Opening it again for the next case replaces the old content.
        std::ofstream(path) << c.text;
        // The 7 must be gone afterwards, even for an empty value: a file that can be read replaces
        // the list, while the missing file below leaves it alone.
        std::vector<OxCtrlCommunicationPass> passes = {7};
        EXPECT_TRUE(GetCommunicationPathFromFile(path.c_str(), passes)) << c.text;
        EXPECT_EQ(passes, c.passes) << c.text;
    }
    std::remove(path.c_str());
    std::vector<OxCtrlCommunicationPass> untouched = {7};
    EXPECT_FALSE(GetCommunicationPathFromFile(path.c_str(), untouched));
    EXPECT_EQ(untouched, std::vector<OxCtrlCommunicationPass>{7});
}

TEST(Conversions, PortsAndCodes) {
    EXPECT_EQ(ConvertOxcIPToPortValue(0xFFFF, false), 0);
    EXPECT_EQ(ConvertOxcIPToPortValue(0xFFFF, true), 0xFFFF);
    EXPECT_EQ(ConvertPortValueToOxcIP(0x0A11, false), 0x0A11);
    // The high byte counts tens and the low byte ones: 4 * 10 + 2 = 42.
    EXPECT_EQ(ConvertPortValueToOxcIP(0x0402, false), 42);
    EXPECT_EQ(ConvertPortValueToOxcIP(0x0900, false), 0);
    EXPECT_DOUBLE_EQ(ConvertToFixedPointNumber32bit(25, 0x8000), 25.5);
    // The fraction 0x8000 / 65536 = 0.5 is added to the signed whole part, so -1 gives -0.5 and
    // not -1.5.
    EXPECT_DOUBLE_EQ(ConvertToFixedPointNumber32bit(-1, 0x8000), -0.5);
    // 9300 has an index of its own. Steps of 500 from 6500 would put 9500 at 12, but it is 13.
    // Past 15000 the answer is 0.
    const std::pair<int, short> temps[] = {{6500, 6}, {9300, 12}, {9500, 13}, {15000, 24}, {15001, 0}};
    for (const auto& t : temps) EXPECT_EQ(ConvertFormatColorTempIndexToSelfQCData(t.first), t.second);
    EXPECT_EQ(ConvertFormatGammaIndexToSelfQCData(11), 240);
    EXPECT_EQ(ConvertFormatGammaIndexToSelfQCData(12), 0);
    unsigned char bytes[4];
    memcpy_float(bytes, 1.0f);
    // 0x3F800000 is the IEEE single 1.0, stored low byte first.
    EXPECT_EQ(lebytes_to_uint32(bytes), 0x3F800000u);
}

TEST(ColourPoints, EdidChromaticity) {
    unsigned char edid[128] = {};
    // Byte 27 holds the upper eight bits of red x and the top two bits of byte 25 the lower two:
    // 0xA2 * 4 + 3 = 651, and 651 / 1024 is about 0.636.
    edid[25] = 0xC0;
    edid[27] = 0xA2;
    const colour red = GetChromaticityFromEDID(edid, EDID_RED);
    EXPECT_DOUBLE_EQ(red.x, (0xA2 * 4 + 3) / 1024.0);
    EXPECT_DOUBLE_EQ(red.Y, 0.0);
    // sRGB primaries: the Y of the primaries sum to the white's Y of 1.
    colour r{}, g{}, b{}, w{};
    r.x = 0.64; r.y = 0.33; g.x = 0.30; g.y = 0.60; b.x = 0.15; b.y = 0.06;
    w.x = 0.3127; w.y = 0.3290; w.Y = 1.0;
    // The primaries go in with x and y alone and come back with the Y that lets them add up to the
    // white point. The white gets its X as x / y = 0.3127 / 0.3290, about 0.9505.
    ASSERT_TRUE(CalcXYZ(r, g, b, w));
    EXPECT_NEAR(r.Y + g.Y + b.Y, 1.0, 1e-9);
    EXPECT_NEAR(r.Y, 0.2126, 1e-3);
    EXPECT_NEAR(w.X, 0.9505, 1e-3);
}

}  // namespace
