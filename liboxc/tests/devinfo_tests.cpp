// Device information over simulated monitors: the firmware versions as text, what the capability
// profile answers without traffic, where the sensor measures, the counters, the power timers,
// the power-emergency state, the asset tag and the unique device identifier.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/SensorPosition.h"
#include "core/Timing.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

// Every number is padded to five digits and joined with a dash, so a record takes six bytes: five
// digits plus the dash, or the terminator after the last one. Three records make 17 characters and
// fit 18 bytes exactly. A smaller buffer gets as many characters as leave room for the terminator:
// 6 bytes hold "00001" and 1 byte holds the empty string. With no records or a size of zero the
// call still answers 0.
TEST(FirmwareVersionsText, FiveDigitsSeparatedAndCutToTheBuffer) {
    const OxCtrlOSDDisplayFirmwareVersion records[] = {{1, "System"}, {20, "Controller"},
                                                       {300, "DP"}, {123456, "Long"}};
    struct Case {
        unsigned int count, size;
        const char* text;
    } cases[] = {
        {3, 18, "00001-00020-00300"},
        {3, 6, "00001"},
        {3, 1, ""},
        {1, 64, "00001"},
        {4, 64, "00001-00020-00300-123456"},      // a sixth digit is kept ...
        {4, 24, "00001-00020-00300-12345"},       // ... and the size for four no longer holds it
        {0, 64, "untouched"},
        {3, 0, "untouched"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The buffer starts with known text, so a call that writes nothing can be told from one
        // that writes an empty string: a size of 1 must give "", a size of 0 must leave
        // "untouched".
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsString(records, c.count, buffer, c.size), 0u);
        EXPECT_STREQ(buffer, c.text) << c.count << " records, " << c.size << " bytes";
    }
    // The size follows from the count alone, six bytes a record: 2 give 12 and 4 give 24. It
    // assumes five digits each, so the four records above, with a six-digit number, come to 24
    // characters plus a terminator and lose their last digit in 24 bytes.
    EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsStringSize(2), 12u);
    EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsStringSize(4), 24u);
    char negative[16] = {};
    // 0xFFFFFFFF read as a signed number is -1, and the sign counts towards the width of five,
    // which leaves four digits.
    const OxCtrlOSDDisplayFirmwareVersion minus{0xFFFFFFFFu, ""};
    OxCtrlGetOSDDisplayFirmwareVersionsString(&minus, 1, negative, sizeof negative);
    EXPECT_STREQ(negative, "-0001");  // the number is taken as signed
}

// A turned position is (height - y, x), and its fractions divide by the swapped dimensions: (100,
// 50) on 1920 x 1200 becomes (1200 - 50, 100) = (1150, 100), that is 1150 / 1200 and 100 / 1920.
// The edges are inclusive, so y = 1200 turns into 0. The point (0, 0) is refused as a whole, while
// x = 0 with y = 50 is a position like any other.
TEST(SensorPosition, UprightTurnedAndRefusedPositions) {
    struct Case {
        uint32_t w, h, x, y;
        bool upright;
        OxError rc;
        unsigned int px, py;
        double fx, fy;
    } cases[] = {
        {1920, 1200, 100, 50, false, 0, 1150, 100, 1150 / 1200.0, 100 / 1920.0},
        {1920, 1200, 100, 50, true, 0, 100, 50, 100 / 1920.0, 50 / 1200.0},
        {1920, 1200, 0, 50, true, 0, 0, 50, 0.0, 50 / 1200.0},
        {1920, 1200, 100, 1200, false, 0, 0, 100, 0.0, 100 / 1920.0},
        {0, 0, 100, 50, true, 0x80000000u, 7, 7, 7, 7},
        {1920, 1200, 0, 0, true, 0x80000000u, 7, 7, 7, 7},
        // refused beyond the documented pair: a single zero dimension, a Y below the screen
        {1920, 0, 100, 50, true, 0x80000000u, 7, 7, 7, 7},
        {0, 1200, 100, 50, false, 0x80000000u, 7, 7, 7, 7},
        {1920, 1200, 100, 1201, false, 0x80000000u, 7, 7, 7, 7},
        {1920, 1200, 1921, 50, true, 0x80000000u, 7, 7, 7, 7},  // an X beyond the width
        {1920, 1200, 1920, 1200, false, 0, 0, 1920, 0.0, 1.0},   // the far corner still counts
    };
    for (const Case& c : cases) {
        // The outputs start at 7, the value the refused rows expect back: both functions must
        // leave the caller's variables alone when they return an error.
        unsigned int px = 7, py = 7;
        double fx = 7, fy = 7;
        // The pixel form and the fraction form get the same input and must agree on the result
        // code, so a change to the checks in one has to be made in the other.
        EXPECT_EQ(oxc::SensorPosition(c.w, c.h, c.x, c.y, c.upright, &px, &py), c.rc);
        EXPECT_EQ(oxc::SensorPositionFraction(c.w, c.h, c.x, c.y, c.upright, &fx, &fy), c.rc);
        EXPECT_EQ(px, c.px) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_EQ(py, c.py);
        EXPECT_DOUBLE_EQ(fx, c.fx);
        EXPECT_DOUBLE_EQ(fy, c.fy);
    }
}

// Base fixture for the device tests here: load() puts one simulated monitor on the bus and runs
// the library's search, then the test calls the exports with the stored serial and product and
// checks the bus transcript or the monitor's items. Suites derived from it share this sequence and
// differ in name or in added set-up.
class DeviceInfo : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so the library is released while
    // the simulated bus still exists.
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& model) {
        oxsim::Monitor& m = bus.load(model);
        // EXPECT is used because load() returns a value: the ASSERT macros return without one and
        // compile only in functions returning void. After a failed search the test therefore goes
        // on.
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        // Clearing after the search makes the transcript start with the test's own calls;
        // otherwise an expectation of an empty transcript would also cover what the search sent.
        bus.clearTranscript();
        s = m.serial();
        p = m.product();
        return m;
    }
    oxsim::Bus bus;
    // Copies of the identity of the monitor loaded last. A further load() assigns them anew, so a
    // pointer taken earlier with c_str() must not be used after it; tests that load twice call
    // c_str() again.
    std::string s, p;
};

TEST_F(DeviceInfo, ProfileAnswersCostNoTraffic) {
    oxsim::Monitor& m = load("ze113");
    m.unplug();  // the profile was read at the search; nothing below may reach the monitor
    OxCtrlPanelType type = -1;
    colour white{};
    OxCtrlBrightnessCurveType curve = -1;
    OxCtrlColorPatchRect rect{};
    EXPECT_EQ(OxCtrlGetPanelType(s.c_str(), p.c_str(), &type), 0u);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(OxCtrlGetD65CRTColor(s.c_str(), p.c_str(), &white), 0u);
    EXPECT_DOUBLE_EQ(white.x, 0.3127);
    EXPECT_DOUBLE_EQ(white.y, 0.329);
    EXPECT_EQ(OxCtrlGetBrightnessCurveType(s.c_str(), p.c_str(), &curve), 0u);
    EXPECT_EQ(curve, 2);
    // A null output is accepted here and answers 0, while the panel type and the D65 colour refuse
    // it with 0x80000001. The two behaviours are part of what callers see.
    EXPECT_EQ(OxCtrlGetBrightnessCurveType(s.c_str(), p.c_str(), nullptr), 0u);
    EXPECT_EQ(OxCtrlGetSensorMeasurementRect(s.c_str(), p.c_str(), &rect), 0u);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.height, 200);
    EXPECT_EQ(OxCtrlGetPanelType(s.c_str(), p.c_str(), nullptr), 0x80000001u);
    EXPECT_EQ(OxCtrlGetD65CRTColor(s.c_str(), p.c_str(), nullptr), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
    // An unknown serial number gives 0x80000000, a different code from the 0x80000001 of a null
    // output, even though the product name matches.
    EXPECT_EQ(OxCtrlGetPanelType("NOPE0000", p.c_str(), &type), 0x80000000u);
}

// The position comes from the capability profile and its native resolution: no traffic.
TEST_F(DeviceInfo, SensorMeasurementPositionFromTheProfile) {
    struct Case {
        const char* model;
        signed char upright;
        OxError rc;
        unsigned int x, y;
        double fx, fy;
    } cases[] = {
        {"za115", 1, 0, 849, 1126, 849 / 1920.0, 1126 / 1200.0},  // 1920 x 1200 at (849, 1126)
        {"za115", 0, 0, 74, 849, 74 / 1200.0, 849 / 1920.0},      // turned by a quarter
        {"ze113", 1, 0x80000000u, 7, 7, 7, 7},                    // no position in the profile
    };
    for (const Case& c : cases) {
        oxsim::Monitor& m = load(c.model);
        // Unplugged after the search, so an answer can come from nothing but what the library
        // already holds. For the turned case of ZA115 that is x = 1200 - 1126 = 74 and y = 849.
        m.unplug();
        unsigned int x = 7, y = 7;
        double fx = 7, fy = 7;
        EXPECT_EQ(OxCtrlGetSensorMeasurementPosition(s.c_str(), p.c_str(), &x, &y, c.upright),
                  c.rc) << c.model;
        // The export named Percent returns fractions from 0 to 1, not percentages: 849 / 1920 is
        // about 0.44.
        EXPECT_EQ(OxCtrlGetSensorMeasurementPositionPercent(s.c_str(), p.c_str(), &fx, &fy,
                                                            c.upright), c.rc) << c.model;
        EXPECT_EQ(x, c.x) << c.model << int(c.upright);
        EXPECT_EQ(y, c.y) << c.model << int(c.upright);
        EXPECT_DOUBLE_EQ(fx, c.fx) << c.model << int(c.upright);
        EXPECT_DOUBLE_EQ(fy, c.fy) << c.model << int(c.upright);
        EXPECT_EQ(bus.takeTranscript(), "") << c.model;
        OxCtrlRelease();
    }
}

// Each area is four little-endian 16-bit values, eight bytes in all, so the 16-byte block holds
// two. In the first, 80 07 is 0x0780 = 1920 and b0 04 is 0x04b0 = 1200. The call fills the smaller
// of the caller's count and the number in the block and answers 0 either way; asking for four
// fills two and does not report the shortfall.
TEST_F(DeviceInfo, InputSignalDisplayAreasAsManyAsBothSidesHold) {
    bus.loadText(R"({"extends": "base", "identity": {"serial": "ZA115009", "product": "ZA115"},
        "items": [{"code": "0xff010134", "size": 16,
                   "bytes": "01 00 02 00 80 07 b0 04 10 00 20 00 00 01 34 12"}]})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    const char* serial = "ZA115009";
    const char* product = "ZA115";
    EXPECT_EQ(OxCtrlSupportedInputSignalDisplayArea(serial, product), 1);
    struct Case {
        unsigned int count, filled;
    } cases[] = {{1, 1}, {2, 2}, {4, 2}};
    const OxCtrlColorPatchRect expected[] = {{1, 2, 1920, 1200}, {16, 32, 256, 0x1234}};
    for (const Case& c : cases) {
        OxCtrlColorPatchRect areas[4];
        // The 0x5a pattern marks entries the call has not written. Comparing all four areas byte
        // by byte shows both a missing area and a write past the count, for example into areas[1]
        // when one was asked for.
        std::memset(areas, 0x5a, sizeof areas);
        EXPECT_EQ(OxCtrlGetInputSignalDisplayArea(serial, product, areas, c.count), 0u);
        for (unsigned int i = 0; i < 4; ++i) {
            OxCtrlColorPatchRect want;
            std::memset(&want, 0x5a, sizeof want);
            if (i < c.filled) want = expected[i];
            EXPECT_EQ(std::memcmp(&areas[i], &want, sizeof want), 0) << c.count << " " << i;
        }
    }
    OxCtrlColorPatchRect one{};
    // Neither a missing array nor a count of zero passes as an empty request; both are argument
    // errors.
    EXPECT_EQ(OxCtrlGetInputSignalDisplayArea(serial, product, nullptr, 2), 0x80000001u);
    EXPECT_EQ(OxCtrlGetInputSignalDisplayArea(serial, product, &one, 0), 0x80000001u);
}

// The current record has 32-bit counters, the older one (ZE109) 16-bit counters.
const OxCtrlBacklightReplaceInfo kReplaceCurrent = {0x04030201, 0x05, 0x09080706, 0x0a,
                                                    0x0e0d0c0b, 0x0f, 0x10, 0x11, 0x1312};
// The 16-bit counters of the older record arrive in the same 32-bit fields as the current ones,
// with the upper half zero: 0x1234 is 0x00001234 here. Callers read one structure whatever record
// the monitor has.
const OxCtrlBacklightReplaceInfo kReplaceOlder = {0x1234, 0x05, 0x5678, 0x06, 0x9abc,
                                                  0x07, 0x08, 0x09, 0xabcd};

// Facts missing from the profile are not all reported alike. The panel type still succeeds and
// gives 0, while the D65 colour and the brightness curve answer 0x80000007, and the curve keeps
// the caller's 5.
TEST_F(DeviceInfo, ProfileWithoutTheFacts) {
    load("ze109");
    OxCtrlPanelType type = -1;
    colour white{};
    OxCtrlBrightnessCurveType curve = 5;
    EXPECT_EQ(OxCtrlGetPanelType(s.c_str(), p.c_str(), &type), 0u);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(OxCtrlGetD65CRTColor(s.c_str(), p.c_str(), &white), 0x80000007u);
    EXPECT_EQ(OxCtrlGetBrightnessCurveType(s.c_str(), p.c_str(), &curve), 0x80000007u);
    EXPECT_EQ(curve, 5);
    OxCtrlBacklightReplaceInfo info{};
    EXPECT_EQ(OxCtrlSupportedBacklightReplaceInfo(s.c_str(), p.c_str()), 1);
    EXPECT_EQ(OxCtrlGetBacklightReplaceInfo(s.c_str(), p.c_str(), &info), 0u);
    // memcmp covers the entire structure, so a field left unfilled shows up as a zero from the
    // initialiser above.
    EXPECT_EQ(std::memcmp(&info, &kReplaceOlder, sizeof info), 0);
}

// Both timers use a five-byte block: the hours in little-endian order with the fourth byte zero,
// then the minutes. 0xFFFFFF hours and 59 minutes are the largest accepted values and travel as ff
// ff ff 00 3b. One more hour or a 60th minute is refused with 0x80000001 before anything is sent.
TEST_F(DeviceInfo, PowerTimersAndEmergencyBlocks) {
    oxsim::Monitor& m = load("ze113");
    const char* serial = s.c_str();
    const char* product = p.c_str();
    struct Case {
        uint32_t hours, minutes;
        OxError rc;
    } cases[] = {{0xFFFFFF, 59, 0}, {0x1000000, 0, 0x80000001u}, {0, 60, 0x80000001u}};
    for (const Case& c : cases) {
        // The fourth byte holds 4 beforehand and goes out as 00 in the write expected below, which
        // shows that the old contents are not merged into the new block.
        m.setBytes(0xff01006d, oxsim::Bytes{1, 2, 3, 4, 5});
        EXPECT_EQ(OxCtrlSet2ndPowerOffTime(serial, product, {c.hours, c.minutes}), c.rc);
        EXPECT_EQ(OxCtrlSetPowerSaveTime(serial, product, {c.hours, c.minutes}), c.rc);
    }
    EXPECT_EQ(bus.takeTranscript(),
              "S 0xff01006d ff ff ff 00 3b\n"
              "S 0xff01006e ff ff ff 00 3b\n");  // the refused fields sent nothing
    OxCtrl2ndPowerOffTime off{};
    // 0x10 is 16 hours and the last byte, 0x1e, is 30 minutes.
    m.setBytes(0xff01006d, oxsim::Bytes{0x10, 0, 0, 0, 0x1e});
    EXPECT_EQ(OxCtrlGet2ndPowerOffTime(serial, product, &off), 0u);
    EXPECT_EQ(off.hours, 16u);
    EXPECT_EQ(off.minutes, 30u);

    // The state word is replaced whole: other bits of the state are not kept.
    m.setBytes(0xff0000c5, oxsim::Bytes{0x5a, 0x5a, 0x5a, 0x5a});
    // The flag works in reverse: disabling sends 00 00 00 80, which is 0x80000000 in little-endian
    // order, and enabling sends a zero word. The 0x5a bytes set before appear in neither write.
    EXPECT_EQ(OxCtrlSetPowerEmergencyEnable(serial, product, 0), 0u);
    EXPECT_EQ(OxCtrlSetPowerEmergencyEnable(serial, product, 1), 0u);
    unsigned int state = 0, size = 0;
    unsigned char data[8] = {};
    EXPECT_EQ(OxCtrlGetPowerEmergencyDirect(serial, product, &state), 0u);
    EXPECT_EQ(OxCtrlGetPowerEmergencyDirectSize(serial, product, &size), 0u);
    EXPECT_EQ(size, 4u);
    // The caller may ask for fewer bytes than the reported size; 2 of the 4 are requested here and
    // the call succeeds.
    EXPECT_EQ(OxCtrlGetPowerEmergencyDirectData(serial, product, data, 2), 0u);
    // The transcript also covers the calls made after the two writes, so the pair is searched for
    // as adjacent lines instead of comparing the whole text.
    const std::string t = bus.takeTranscript();
    EXPECT_NE(t.find("S 0xff0000c5 00 00 00 80\nS 0xff0000c5 00 00 00 00\n"), std::string::npos) << t;
}

TEST_F(DeviceInfo, AssetTagAndUDITexts) {
    oxsim::Monitor& m = load("ze113");  // a full 16-character tag, enabled
    const char* serial = s.c_str();
    const char* product = p.c_str();
    unsigned int size = 0;
    // The size includes the terminator: 16 characters need 17 bytes.
    EXPECT_EQ(OxCtrlGetAssetTagSize(serial, product), 17u);
    struct Case {
        unsigned int length;
        OxError rc;
        const char* text;
    } cases[] = {{17, 0, "ASSET-0001234567"}, {40, 0, "ASSET-0001234567"}, {5, 0, "ASSE"},
                 {1, 0, ""}, {0, 0x80000003u, "~~~~~~~~~~~~~~~~~~~"}};
    for (const Case& c : cases) {
        char text[48];
        std::memset(text, '~', sizeof text);
        // The terminator at index 19 lies beyond the 17 bytes a full tag takes and turns the fill
        // into a string of 19 tildes. That string is what the refused length 0 must leave behind,
        // while length 1 must give the empty string.
        text[19] = '\0';
        EXPECT_EQ(OxCtrlGetAssetTag(serial, product, text, c.length), c.rc) << c.length;
        EXPECT_STREQ(text, c.text) << c.length;
    }
    // Twenty letters are cut to the sixteen the item holds, and the call still succeeds. Byte 0 of
    // the item is the enable flag and the text follows it, so 'A' is at index 1 and 'P' at index
    // 16.
    EXPECT_EQ(OxCtrlSetAssetTag(serial, product, "ABCDEFGHIJKLMNOPQRST"), 0u);
    EXPECT_EQ(m.bytes(0x12), oxsim::Bytes({1, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                            'K', 'L', 'M', 'N', 'O', 'P'}));
    EXPECT_EQ(OxCtrlSetEnableAssetTag(serial, product, 0), 0u);
    signed char on = 1;
    EXPECT_EQ(OxCtrlGetEnableAssetTag(serial, product, &on), 0u);
    EXPECT_EQ(on, 0);
    // Switching the tag off changes the flag and keeps the text, so 'A' is still in its place.
    EXPECT_EQ(m.bytes(0x12)[1], 'A');
    EXPECT_EQ(OxCtrlSetAssetTag(serial, product, ""), 0u);
    // After an empty tag the size is 0, not 1 for a lone terminator. The device identifier below
    // differs: its empty text has size 1. A null tag is refused with 0x80000001 instead of being
    // taken as empty.
    EXPECT_EQ(OxCtrlGetAssetTagSize(serial, product), 0u);
    EXPECT_EQ(OxCtrlSetAssetTag(serial, product, nullptr), 0x80000001u);

    EXPECT_EQ(OxCtrlGetUDISize(serial, product), 31u);
    char udi[64];
    // Eight bytes hold seven characters and the terminator, so the identifier is cut to "(01)040"
    // and the call still answers 0.
    EXPECT_EQ(OxCtrlGetUDI(serial, product, udi, 8), 0u);
    EXPECT_STREQ(udi, "(01)040");
    EXPECT_EQ(OxCtrlSetUDI(serial, product, ""), 0u);
    EXPECT_EQ(OxCtrlGetUDISize(serial, product), 1u);
    // Writing an empty identifier clears the item's full 64 bytes, so no tail of the old text
    // remains behind the terminator.
    EXPECT_EQ(m.bytes(0xff0000e5), oxsim::Bytes(64, 0));
    (void)size;
}

TEST_F(DeviceInfo, CountersAndTheReplacementRecord) {
    load("ze113");
    OxCtrlBacklightReplaceInfo info{};
    EXPECT_EQ(OxCtrlSupportedBacklightReplaceInfo(s.c_str(), p.c_str()), 1);
    EXPECT_EQ(OxCtrlGetBacklightReplaceInfo(s.c_str(), p.c_str(), &info), 0u);
    // The expected constants, laid out as little-endian fields, spell the bytes 01 to 13
    // hexadecimal in rising order: the first counter 0x04030201 is 01 02 03 04. A field read from
    // a wrong offset or with a wrong width would therefore give a different number.
    EXPECT_EQ(std::memcmp(&info, &kReplaceCurrent, sizeof info), 0);
    load("ze113");
    unsigned int value = 0;
    unsigned short dimmer = 0;
    EXPECT_EQ(OxCtrlGetAccumulatedDimmerOut(s.c_str(), p.c_str(), &value), 0u);
    EXPECT_EQ(value, 0x12345678u);
    // Index 3 is the last one accepted; index 4 is refused with 0x80000001 below.
    EXPECT_EQ(OxCtrlGetGreenGlanceDimmerOut(s.c_str(), p.c_str(), 3, &value), 0u);
    EXPECT_EQ(value, 0x104u);
    EXPECT_EQ(OxCtrlGetGreenGlanceDimmerOut(s.c_str(), p.c_str(), 4, &value), 0x80000001u);
    EXPECT_EQ(OxCtrlGetAccumulatedDimmerOut(s.c_str(), p.c_str(), nullptr), 0x80000001u);
    EXPECT_EQ(OxCtrlGetBackLightLightingTime(s.c_str(), p.c_str(), &value), 0u);
    EXPECT_EQ(value, 4321u);
    EXPECT_EQ(OxCtrlGetDimmerOut(s.c_str(), p.c_str(), &dimmer), 0u);
    EXPECT_EQ(dimmer, 640u);
}

}  // namespace

namespace {

// The empty subclass gives these tests a suite name of their own while keeping the bus, load() and
// the release from DeviceInfo. The other empty fixtures further down do the same.
class Layouts : public DeviceInfo {};

TEST_F(Layouts, OutputSegmentsEnabledListModesAndProperties) {
    oxsim::Monitor& m = load("ze122");  // segments 0 and 2 enabled, a mode byte for four
    const char* serial = s.c_str();
    const char* product = p.c_str();
    struct Enum {
        unsigned int index;
        OxError rc;
        unsigned int id;
    } enums[] = {{0, 0, 0}, {1, 0, 2}, {2, 0x8000000bu, 99}};
    // The index counts enabled segments, not segment numbers: with 0 and 2 enabled, index 1 gives
    // segment 2. Index 2 is past the end and answers 0x8000000b, and the id keeps its 99.
    for (const Enum& c : enums) {
        unsigned int id = 99;
        EXPECT_EQ(OxCtrlEnumEnabledOutputSegmentID(serial, product, c.index, &id), c.rc) << c.index;
        EXPECT_EQ(id, c.id) << c.index;
    }
    bus.clearTranscript();
    struct Mode {
        unsigned int segment;
        OxError rc;
    } modes[] = {{2, 0}, {1, 0x80000001u}, {4, 0x80000001u}};
    // A segment must exist and be enabled to take a mode: 1 is disabled and 4 is out of range, and
    // both answer 0x80000001.
    for (const Mode& c : modes) {
        EXPECT_EQ(OxCtrlSetModeOfOutputSegment(serial, product, c.segment, 7), c.rc) << c.segment;
    }
    const std::string t = bus.takeTranscript();
    EXPECT_NE(t.find("S 0xff0000fa ff ff 07 ff\n"), std::string::npos) << t;
    // Equal first and last positions mean that this item was written exactly once, by the accepted
    // call for segment 2.
    EXPECT_EQ(t.find("S 0xff0000fa"), t.rfind("S 0xff0000fa")) << "refused segments send nothing";
    // The monitor kept the other segments' modes: 0xFF leaves a segment as it is.
    EXPECT_EQ(m.bytes(0xff0000fa), (oxsim::Bytes{1, 2, 7, 4}));
    unsigned int mode = 0;
    EXPECT_EQ(OxCtrlGetModeOfOutputSegment(serial, product, 2, &mode), 0u);
    EXPECT_EQ(mode, 7u);

    OxCtrlOutputSegmentPropertyConstant constant{};
    EXPECT_EQ(OxCtrlGetOutputSegmentPropertyConstant(serial, product, 2, &constant), 0u);
    EXPECT_EQ(constant.byte1, 7);
    // The four flags are packed into one number to compare them together: 11 = 1 + 2 + 8, so
    // flag0, flag1 and flag3 are set and flag2 is clear.
    EXPECT_EQ(constant.flag0 + 2 * constant.flag1 + 4 * constant.flag2 + 8 * constant.flag3, 11);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(constant.values[i], i + 1) << i;  // last four swapped back

    struct Prop {
        uint8_t byte11;
        uint32_t mode;
    } props[] = {{1, 2}, {0, 1}, {5, 0}};
    // Byte 11 is translated, not copied: 1 reads as mode 2, 0 as mode 1, and 5, a value that is
    // neither, as mode 0. Byte 8 gives the flag in each case.
    for (const Prop& c : props) {
        oxsim::Bytes block(24, 0);
        block[8] = 1;
        block[11] = c.byte11;
        m.setSlot(0xff010105, 2, block);
        OxCtrlOutputSegmentProperty property{};
        EXPECT_EQ(OxCtrlGetOutputSegmentProperty(serial, product, 2, &property), 0u);
        EXPECT_EQ(property.mode, c.mode) << int(c.byte11);
        EXPECT_TRUE(property.flag);
    }
    bus.clearTranscript();
    // Each write first selects the segment through 0xff010103 and then sends twelve bytes with the
    // mode in the last one. Mode 2 goes out as 01, matching the read above, and mode 0 as ff, a
    // value distinct from the 00 and 01 that stand for modes 1 and 2. Without the select, the
    // block would not be tied to segment 1.
    for (uint32_t written : {2u, 0u}) {
        OxCtrlOutputSegmentProperty property{};
        property.mode = written;
        EXPECT_EQ(OxCtrlSetOutputSegmentProperty(serial, product, 1, property), 0u);
    }
    EXPECT_EQ(bus.takeTranscript(),
              "S 0xff010103 01\nS 0xff010105 00 00 00 00 00 00 00 00 00 00 00 01\n"
              "S 0xff010103 01\nS 0xff010105 00 00 00 00 00 00 00 00 00 00 00 ff\n");
}

TEST_F(Layouts, TargetSelectionEntriesAndLayouts) {
    oxsim::Monitor& m = load("ze122");  // target selection 05 00 03 00 04 09
    const char* serial = s.c_str();
    const char* product = p.c_str();
    unsigned int mode = 0, layout = 0, count = 0;
    OxCtrlInputPort port = -1;
    EXPECT_EQ(OxCtrlGetTargetSelectionMode(serial, product, &mode), 0u);
    EXPECT_EQ(OxCtrlGetTargetSelectionLayoutID(serial, product, &layout), 0u);
    EXPECT_EQ(OxCtrlGetTargetSelectionInputPort(serial, product, &port), 0u);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(layout, 9u);
    EXPECT_EQ(port, 0);  // its valid bit is clear
    // 0xFFFFFFFF stands for no layout. Writing it clears bit 2 of the first byte, 5 becoming 1,
    // and zeroes the layout byte at the end, while the bytes between stay. With the bit clear, the
    // layout reads back as 0xFFFFFFFF and not as the stored 0, which would be a real layout
    // number.
    EXPECT_EQ(OxCtrlSetTargetSelectionLayoutID(serial, product, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(m.bytes(0xff010100), oxsim::Bytes({1, 0, 3, 0, 4, 0}));
    EXPECT_EQ(OxCtrlSetTargetSelectionInputPort(serial, product, 30), 0u);  // DisplayPort 1
    EXPECT_EQ(OxCtrlGetTargetSelectionInputPort(serial, product, &port), 0u);
    EXPECT_EQ(port, 30);
    // Setting the port must not bring the layout back: its valid bit was cleared above and stays
    // clear.
    EXPECT_EQ(OxCtrlGetTargetSelectionLayoutID(serial, product, &layout), 0u);
    EXPECT_EQ(layout, 0xFFFFFFFFu);

    count = OxCtrlGetLayoutCount(serial, product);
    EXPECT_EQ(count, 4u);
    // Layouts count from 0, so with four of them 3 is the last one accepted and 4, equal to the
    // count, is refused.
    EXPECT_EQ(OxCtrlSetLayout(serial, product, 4), 0x80000001u);
    EXPECT_EQ(OxCtrlSetLayout(serial, product, 3), 0u);
    EXPECT_EQ(OxCtrlGetLayout(serial, product, &layout), 0u);
    EXPECT_EQ(layout, 3u);
    OxCtrlDirection direction = -1;
    EXPECT_EQ(OxCtrlGetMonitorDirection(serial, product, &direction), 0u);
    EXPECT_EQ(direction, 1);
}

}  // namespace

namespace {

class Sensors : public DeviceInfo {};

// The Celsius answer is a signed integer part plus a fraction in 65536ths, and the fraction is
// always added: 38 and 0x8000 give 38.5, and -1 and 0x8000 give -0.5, not -1.5. The older answer
// counts half degrees, so 70 is 35.0. A sensor absent in both forms answers 0x80000007 and a type
// the library does not take 0x80000001.
TEST_F(Sensors, TemperaturesNewestFormFirst) {
    struct Case {
        const char* model;
        OxCtrlTemperatureType type;
        OxError rc;
        double celsius;
        signed char supported;
    } cases[] = {
        {"ze114", 0x100, 0, 38.5, 1},          // the Celsius answer, integer 38, fraction 0x8000
        {"ze114", 0x000, 0, -0.5, 1},          // integer -1, fraction 0x8000
        {"ze114", 0x200, 0, 35.0, 1},          // no Celsius answer: 70 half degrees
        {"ze114", 0x300, 0x80000007u, 99, 0},  // absent in both forms
        {"ze114", 0xFE00, 0, 21.25, 1},
        {"ze114", 0x400, 0x80000001u, 99, 0},
        {"zn102", 0x100, 0, 40.0, 1},          // only the older panel item: 80 half degrees
        {"zn102", 0x200, 0x80000007u, 99, 0},
        {"zn102", 0x000, 0x80000007u, 99, 0},
    };
    std::string loaded;
    for (const Case& c : cases) {
        // A new search is made just when the model changes, so rows of one model belong together.
        // The previous monitor is released and unplugged first because load() expects to find
        // exactly one. monitor(0) is that previous one, as the table changes model once.
        if (loaded != c.model) {
            if (!loaded.empty()) {
                OxCtrlRelease();
                bus.monitor(0).unplug();
            }
            load(c.model);
            loaded = c.model;
        }
        // The start value 99 is what the failing rows expect, so an error must not touch the
        // output.
        double celsius = 99;
        EXPECT_EQ(OxCtrlGetTemperature(s.c_str(), p.c_str(), c.type, &celsius), c.rc)
            << c.model << " " << c.type;
        EXPECT_DOUBLE_EQ(celsius, c.celsius) << c.model << " " << c.type;
        EXPECT_EQ(OxCtrlSupportedTemperature(s.c_str(), p.c_str(), c.type), c.supported)
            << c.model << " " << c.type;
    }
}

TEST_F(Sensors, SensorKindAccelerometerAndCorrelation) {
    oxsim::Monitor& m = load("ze114");
    const char* serial = s.c_str();
    const char* product = p.c_str();
    unsigned long kind = 0;
    EXPECT_EQ(OxCtrlHasSensor(serial, product, &kind), 1);
    EXPECT_EQ(kind, 0x20u);
    OxCtrlAccSensorData acc{};
    EXPECT_EQ(OxCtrlGetAccSensorData(serial, product, &acc), 0u);
    EXPECT_DOUBLE_EQ(acc.x, 1.0);
    EXPECT_DOUBLE_EQ(acc.y, -1.0);
    EXPECT_DOUBLE_EQ(acc.z, 0.0);
    char number[9];
    std::memset(number, 'x', sizeof number);
    // The function takes the address of a nine-byte array, which fixes the size in its type: eight
    // characters and the terminator. The fill with 'x' makes a missing terminator show in the
    // comparison.
    EXPECT_EQ(OxCtrlGetRCCorrelationSensorSN(serial, product, &number), 0u);
    EXPECT_STREQ(number, "RC123456");
    // The block is 256 16-bit values followed by six 32-bit words: 512 + 24 = 536 bytes. Marking
    // the first and last element of each part checks both ends of the layout: bytes 510 and 511,
    // ff ee, read as 0xeeff in values[255], and byte 535 is the top byte of words[5], giving
    // 0x80000000.
    oxsim::Bytes block(536, 0);
    block[0] = 0x34; block[1] = 0x12;          // the first 16-bit value
    block[510] = 0xff; block[511] = 0xee;      // the last one
    block[512] = 1; block[535] = 0x80;         // the first and the last 32-bit word
    m.setBytes(0xff01009c, block);
    auto data = std::make_unique<OxCtrlRCCorrelationData>();
    EXPECT_EQ(OxCtrlGetRCCorrelationData(serial, product, data.get()), 0u);
    EXPECT_EQ(data->values[0], 0x1234);
    EXPECT_EQ(data->values[255], 0xeeff);
    EXPECT_EQ(data->words[0], 1u);
    EXPECT_EQ(data->words[5], 0x80000000u);
    OxCtrlRCSelfDiagnosisData diagnosis{};
    EXPECT_EQ(OxCtrlGetRCSelfDiagnosisData(serial, product, &diagnosis), 0u);
    EXPECT_EQ(diagnosis.value3, 3);
    long maximum = 0, minimum = -1;
    // The maximum comes before the minimum in the argument list. The different start values, 0 and
    // -1, make sure that both results were really written.
    EXPECT_EQ(OxCtrlGetRangePhotoSensorAD(serial, product, &maximum, &minimum), 0u);
    EXPECT_EQ(maximum, 4095);
    EXPECT_EQ(minimum, 0);

    OxCtrlRelease();
    m.unplug();
    load("zn102");  // only the correlation sensor's serial number
    kind = 0;
    EXPECT_EQ(OxCtrlHasSensor(s.c_str(), p.c_str(), &kind), 1);
    EXPECT_EQ(kind, 0x10000u);
}

}  // namespace

namespace {

class Connections : public DeviceInfo {};

// The block has one half for USB selection 0 and one for selection 1, each with two port entries
// of two bytes. Writing one half leaves a filled partner alone, but an empty partner receives the
// same ports, as the first and third rows show. Entries beyond the given ports are zeroed.
TEST_F(Connections, InterlockHalvesPerUSBSelection) {
    oxsim::Monitor& m = load("ze122");  // an 8-byte interlock block: two ports per half
    const char* serial = s.c_str();
    const char* product = p.c_str();
    const OxCtrlInputPort dvi1dp1[] = {10, 30};
    const OxCtrlInputPort hdmi[] = {40};
    struct Case {
        const char* before;
        OxCtrlUSBSelection selection;
        const OxCtrlInputPort* ports;
        unsigned int count;
        OxError rc;
        oxsim::Bytes after;
    } cases[] = {
        {"", 0, dvi1dp1, 2, 0, {0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x03}},   // empty partner
        {"x", 0, dvi1dp1, 2, 0, {0x00, 0x01, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00}},  // partner kept
        {"x", 1, hdmi, 1, 0, {0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},  // empty partner 0
        {"x", 2, dvi1dp1, 2, 0x80000001u, {}},
        {"x", 3, dvi1dp1, 2, 0x80000001u, {}},
        {"x", static_cast<OxCtrlUSBSelection>(0x80000001), dvi1dp1, 2, 0x80000001u, {}},
        {"x", 255, dvi1dp1, 2, 0x80000001u, {}},
        {"x", 0, nullptr, 0, 0x80000001u, {}},
        {"x", 0, dvi1dp1, 3, 0x80000001u, {}},  // more ports than a half holds
    };
    for (const Case& c : cases) {
        // The "x" rows start with a port, bytes 00 04, in the second half and an empty first half;
        // the row with an empty string starts with a blank block.
        const oxsim::Bytes before = *c.before ? oxsim::Bytes{0, 0, 0, 0, 0x00, 0x04, 0, 0}
                                              : oxsim::Bytes(8, 0);
        m.setBytes(0xff010125, before);
        // The selection must be 0 or 1 as a whole value: 0x80000001 is refused although its low
        // byte is 1. No ports at all, or three where a half holds two, are refused as well.
        EXPECT_EQ(OxCtrlSetInputPortInterlockedWithUSBSelection(serial, product, c.selection, c.ports, c.count), c.rc)
            << c.selection;
        // A refused call must leave the block exactly as it was before.
        EXPECT_EQ(m.bytes(0xff010125), c.rc == 0 ? c.after : before) << c.selection;
    }
    OxCtrlInputPort ports[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // An entry's first byte is the port number counted from 0 and its second the kind, so the port
    // code is kind * 10 + number: 01 03 gives 31 and 00 04 gives 40.
    m.setBytes(0xff010125, oxsim::Bytes{0, 1, 0, 3, 0, 4, 1, 3});
    EXPECT_EQ(OxCtrlGetInputPortInterlockedWithUSBSelection(serial, product, 1, ports, 8), 0u);
    EXPECT_EQ(ports[0], 40);
    EXPECT_EQ(ports[1], 31);
    EXPECT_EQ(ports[2], -1);  // only the two words of the half
    for (OxCtrlUSBSelection bad : {2, 3, 255}) {
        EXPECT_EQ(OxCtrlGetInputPortInterlockedWithUSBSelection(serial, product, bad, ports, 8), 0x80000001u);
    }
}

TEST_F(Connections, USBSelectionKVMPowerAndDDCCI) {
    oxsim::Monitor& m = load("ze122");
    const char* serial = s.c_str();
    const char* product = p.c_str();
    OxCtrlUSBSelection selection = -1;
    EXPECT_EQ(OxCtrlGetUSBSelection(serial, product, &selection), 0u);
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(OxCtrlGetUSBSelectionActive(serial, product, &selection), 0x80000007u);
    EXPECT_EQ(OxCtrlSupportedUSBSelectionActive(serial, product), 0);
    EXPECT_EQ(OxCtrlSupportedKVMSetting(serial, product), 0);  // its maximum is 2
    EXPECT_EQ(OxCtrlSupportedKVMSettingV2(serial, product), 1);
    // The export's value is not the item's: 2 is stored as 0.
    EXPECT_EQ(OxCtrlSetEnableDC5VOutput(serial, product, 2), 0u);
    EXPECT_EQ(m.value(0xff0000d9), 0u);
    unsigned int first = 0, second = 0;
    EXPECT_EQ(OxCtrlGetUSBPowerDeliveryADValue(serial, product, &first, &second), 0u);
    EXPECT_EQ(first, 10000u);
    EXPECT_EQ(second, 1000u);

    OxCtrlDDCCISetting setting = 0;
    EXPECT_EQ(OxCtrlGetDDCCISetting(serial, product, &setting), 0u);  // maximum 2: kind 1
    // The upper 16 bits carry the kind and the lower 16 the value: kind 1 with value 1 is 0x10001.
    // A setting of another kind is refused without a write, so 0x00000001, kind 0, fails below,
    // while 0x10000 stores the value 0.
    EXPECT_EQ(setting, 0x10001);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetDDCCISetting(serial, product, 0x00000001), 0x80000001u);
    EXPECT_EQ(m.sets(0x66), 0u);
    EXPECT_EQ(OxCtrlSetDDCCISetting(serial, product, 0x10000), 0u);
    EXPECT_EQ(m.value(0x66), 0u);

    // The range extension is written only when it changes (raw 1 is extension 2).
    bus.clearTranscript();
    // The raw value is the extension minus 1. Extension 2 is already raw 1 and causes no write;
    // extension 1 is stored as raw 0.
    EXPECT_EQ(OxCtrlSetRangeExtension(serial, product, 2), 0u);
    EXPECT_EQ(m.sets(0xff0100c7), 0u);
    EXPECT_EQ(OxCtrlSetRangeExtension(serial, product, 1), 0u);
    EXPECT_EQ(m.value(0xff0100c7), 0u);
}

TEST_F(Connections, DisplayPortVersionByModel) {
    struct Case {
        const char* model;
        OxError rc;
        OxCtrlDPVersion version;
        bool asksItem;
    } cases[] = {
        {"ze113", 0, 1, true},              // daisy chain 0, but a named model: item 11, bit 15
        {"za117", 0x80000007u, -1, false},
    };
    for (const Case& c : cases) {
        oxsim::Monitor& m = load(c.model);
        OxCtrlDPVersion version = -1;
        EXPECT_EQ(OxCtrlGetDPVersion(s.c_str(), p.c_str(), &version), c.rc) << c.model;
        EXPECT_EQ(version, c.version) << c.model;
        // The item is read once for the model that has the feature and not at all for the other,
        // whose refusal leaves the version at -1.
        EXPECT_EQ(m.gets(0x0B), c.asksItem ? 1u : 0u) << c.model;
        OxCtrlRelease();
        m.unplug();
    }
}

TEST_F(Connections, CompatibilityModeThroughHotPlugAndPowerSaving) {
    oxsim::Monitor& m = bus.loadText(R"({"extends": "base",
        "identity": {"serial": "ZE105001", "product": "ZE105"},
        "items": [{"code": "0x0B", "size": 4, "bytes": "00 80 aa bb"},
                  {"code": "0xff010068", "bits": 8, "min": 0, "max": 1, "value": 1}]})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    const char* serial = "ZE105001";
    const char* product = "ZE105";
    EXPECT_EQ(OxCtrlSupportedCompatibilityMode(serial, product), 1);
    signed char on = -1;
    EXPECT_EQ(OxCtrlGetCompatibilityMode(serial, product, &on), 0u);
    EXPECT_EQ(on, 0);
    // Switching on sets bit 14 of the first two bytes, taken as a little-endian word: 00 80 is
    // 0x8000 and 00 c0 is 0xc000, so bit 15 stays as it was. It also writes 0 to the power-saving
    // item.
    EXPECT_EQ(OxCtrlSetCompatibilityMode(serial, product, 1), 0u);
    EXPECT_EQ(m.bytes(0x0B), oxsim::Bytes({0x00, 0xc0, 0xaa, 0xbb}));  // bytes 2-3 kept
    EXPECT_EQ(m.value(0xff010068), 0u);
    EXPECT_EQ(OxCtrlGetCompatibilityMode(serial, product, &on), 0u);
    EXPECT_EQ(on, 1);
    // The mode reads as on while bit 14 is set and the power-saving item is 0. Raising the item
    // again is enough to make it read as off, with the bit untouched.
    m.setValue(0xff010068, 1);
    EXPECT_EQ(OxCtrlGetCompatibilityMode(serial, product, &on), 0u);
    EXPECT_EQ(on, 0);
}

}  // namespace

namespace {

// Patches and markers run with the library's sleeper and clock replaced: every wait is recorded
// and moves the clock on by its length.
class Patches : public DeviceInfo {
protected:
    // The clock starts at zero and moves by nothing but the recorded waits, so a timeout of many
    // seconds passes at once and the number of waits is exact. Both callbacks hold a pointer to
    // this fixture, so they must be taken out before it is destroyed.
    void SetUp() override {
        oxc::timing::install(
            [this](std::chrono::microseconds d) {
                waits.push_back(d);
                elapsed += d;
            },
            [this] { return oxc::timing::Clock::time_point(elapsed); });
    }
    void TearDown() override {
        // The library is released first, while the replacements are still installed, so a wait
        // during the release would be recorded instead of really slept. The null arguments then
        // remove them, before the members they use are gone.
        DeviceInfo::TearDown();
        oxc::timing::install(nullptr, nullptr);
    }
    std::vector<std::chrono::microseconds> waits;
    std::chrono::microseconds elapsed{0};
};

TEST_F(Patches, SafeAreaMarkerAndColourPatches) {
    load("ze109");  // second-generation patches, patch depth 10
    const char* serial = s.c_str();
    const char* product = p.c_str();
    OXC_SAFEAREAMARKER_PARAMS params{90, 3};
    EXPECT_EQ(OxCtrlSetSafeAreaMarker(serial, product, 1, &params), 0u);
    EXPECT_EQ(OxCtrlSetSafeAreaMarker(serial, product, 1, nullptr), 0x80000001u);
    // The bytes are the on flag, the size 0x5a = 90 and the kind minus 1, so kind 3 travels as 02
    // and is read back as 3. The null call in between adds no line.
    EXPECT_EQ(bus.takeTranscript(), "S 0xff0100ce 01 5a 02\n");
    signed char on = 0;
    OXC_SAFEAREAMARKER_PARAMS back{};
    EXPECT_EQ(OxCtrlGetSafeAreaMarker(serial, product, &on, &back), 0u);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(back.size, 90);
    EXPECT_EQ(back.kind, 3);

    bus.clearTranscript();
    OxCtrlColorPatch patch{1.0, 0.5, 0.0, 1, 1, 10, 20, 300, 200};
    EXPECT_EQ(OxCtrlShowColorPatch(serial, product, patch), 0u);
    // Colours are scaled to the patch depth of 10 bits and sent as little-endian words: 1.0 is
    // 1023 or ff 03, and 0.5 is 511.5, rounded to 512 or 00 02. Position and size follow in the
    // same form, 300 being 2c 01.
    EXPECT_EQ(bus.takeTranscript(), "S 0xff010110 04 ff 03 00 02 00 00 0a 00 14 00 2c 01 c8 00\n");
    OxCtrlBitDepth depth = 0;
    EXPECT_EQ(OxCtrlGetColorPatchBitDepth(serial, product, &depth), 0u);
    EXPECT_EQ(depth, 10);
}

TEST_F(Patches, DshotColourScaledToTheDepth) {
    oxsim::Monitor& m = load("ze109");
    struct Case {
        OxCtrlBitDepth depth;
        unsigned short red;
        OxError rc;
        double r;
    } cases[] = {{8, 1020, 0, 1.0}, {10, 512, 0, 512 / 1023.0}, {1, 512, 0, 1.0},
                 {0, 512, 0x80000001u, -1}, {11, 512, 0x80000001u, -1}};
    for (const Case& c : cases) {
        // Red is a 10-bit value in bytes 6 and 7, low byte first. It is shifted down to the
        // requested depth and divided by that depth's maximum: 1020 at 8 bits is 1020 >> 2 = 255,
        // exactly 1.0, and 512 at 1 bit is 512 >> 9 = 1, also 1.0. At 10 bits it stays 512 / 1023.
        // Depths 0 and 11 are refused and leave the colour at -1.
        m.setBytes(0xff01011b, oxsim::Bytes{1, 0, 0, 0, 0, 0, uint8_t(c.red), uint8_t(c.red >> 8), 0, 0, 0, 0});
        RGBColour rgb{-1, -1, -1};
        EXPECT_EQ(OxCtrlGetDshotRGBAsXBitValue(s.c_str(), p.c_str(), c.depth, &rgb), c.rc) << c.depth;
        EXPECT_DOUBLE_EQ(rgb.R, c.r) << c.depth;
    }
}

TEST_F(Patches, PixelInspectionPollsUntilDoneOrFifteenSeconds) {
    oxsim::Monitor& m = load("ze109");  // busy for two reads, then nine results
    OxCtrlPixelInspectionResult result{};
    EXPECT_EQ(OxCtrlExecutePixelInspection(s.c_str(), p.c_str(), 100, 200, 1, &result), 0u);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(result.values[k], k + 1);
    // Each read is preceded by a wait: two busy answers and the final one make three waits and
    // three reads.
    EXPECT_EQ(waits.size(), 3u);
    EXPECT_EQ(m.gets(0xff01012e), 3u);

    OxCtrlRelease();
    m.unplug();
    oxsim::Monitor& busy = bus.loadText(R"({"extends": "ze109", "identity": {"serial": "ZE109002"},
        "modules": [{"module": "pixel-inspection", "name": "inspection", "busyPolls": -1}]})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    // The waits of the first inspection are dropped so that the count below covers the endless one
    // alone.
    waits.clear();
    EXPECT_EQ(OxCtrlExecutePixelInspection("ZE109002", "ZE109", 1, 1, 0, &result), 0x80000013u);
    // 150 polls of 100 ms reach exactly 15 s, which is not yet more than the limit, so one further
    // wait is made before the call gives up with 0x80000013.
    EXPECT_EQ(waits.size(), 151u);  // 100 ms polls until more than 15 s have passed
    EXPECT_EQ(OxCtrlExecutePixelInspection("ZE109002", "ZE109", 1, 1, 0, nullptr), 0x80000001u);
    (void)busy;
}

TEST_F(Patches, CentreCrossHiddenAfterAStubbornWrite) {
    oxsim::Monitor& m = load("ze109");
    m.setValue(0x3B, 127);
    // One refused write is followed by a wait and a second attempt, which succeeds: two writes,
    // one wait, and the caller sees no error.
    m.inject({0x3B, oxsim::Outcome::Refused, 1, -1, oxsim::Direction::Set});
    EXPECT_EQ(OxCtrlHideCenterCrossMarker(s.c_str(), p.c_str()), 0u);
    EXPECT_EQ(m.sets(0x3B), 2u);
    EXPECT_EQ(waits.size(), 1u);
    // With every write refused, the retries run out and the call reports 0x80000000. The item is
    // set to 127 again because the first call had hidden the cross.
    m.inject({0x3B, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
    m.setValue(0x3B, 127);
    EXPECT_EQ(OxCtrlHideCenterCrossMarker(s.c_str(), p.c_str()), 0x80000000u);
}

}  // namespace

namespace {

// The report registrations and the later features answer 0x80000000 for a monitor the library
// does not know, and call nothing.
TEST_F(DeviceInfo, LateFeatureAndReportEntriesRefuseAnUnknownMonitor) {
    load("ze113");
    // These two names hide the fixture's strings of the same name. The product is the one loaded
    // and the serial number is not, so a lookup by product alone would find a monitor and fail the
    // test.
    const char* s = "NOPE0000";
    const char* p = "ZE113";
    OxCtrlDPVersion version = 7;
    RGBColour rgb{};
    OxCtrlHDCPAuthenticationStatus hdcp = 7;
    OxCtrlPixelInspectionResult result{};
    // Initialisers in braces are evaluated in order, so the index printed on a failure is the
    // position of the call in this list.
    const OxError results[] = {
        OxCtrlRegisterCallbackForTeardownReport(s, p, nullptr, nullptr),
        OxCtrlRegisterCallbackForMonitorDirectionReport(s, p, nullptr, nullptr),
        OxCtrlRegisterCallbackForLumaformReport(s, p, nullptr, nullptr),
        OxCtrlRegisterCallbackForModeReport(s, p, nullptr, nullptr),
        OxCtrlRegisterCallbackForVirtualKeyReport(s, p, nullptr, nullptr),
        OxCtrlRegisterCallbackForVirtualKeyMFReport(s, p, nullptr, nullptr),
        OxCtrlRegisterCallbackForUSBSelectionReport(s, p, nullptr, nullptr),
        OxCtrlRegisterCallbackForGenericReport(s, p, 1, nullptr, nullptr),
        OxCtrlGetDPVersion(s, p, &version),
        OxCtrlSetDshotMarker(s, p, 1, 2, 1),
        OxCtrlGetDshotRGBAsXBitValue(s, p, 8, &rgb),
        OxCtrlGetHDCPAuthenticationStatus(s, p, &hdcp),
        OxCtrlExecutePixelInspection(s, p, 1, 1, 0, &result),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) {
        EXPECT_EQ(results[i], 0x80000000u) << i;
    }
    // The outputs still hold their starting 7: a refused call must not write to them. Together
    // with the empty transcript this shows that the loaded monitor was not asked either.
    EXPECT_EQ(version, 7);
    EXPECT_EQ(hdcp, 7);
    EXPECT_EQ(bus.takeTranscript(), "");
}

}  // namespace

namespace {

class PortList : public DeviceInfo {};

// The signal count and the port list are separate answers: ZN102 reports no switchable signals and
// still lists two ports. Signals without a name are listed as port 0, so equal entries are valid
// and must be kept.
TEST_F(PortList, SignalCountAndPortNumbersFromTheProfile) {
    struct Case {
        const char* model;
        unsigned int signals;
        std::vector<OxCtrlInputPort> ports;
    } cases[] = {
        {"zn102", 0, {0, 0}},          // two unnamed signals, but a model without switching
        {"za124", 3, {20, 30, 31}},    // the model's own list: DVI 1, DisplayPort 2
        {R"({"extends": "za117", "items": [{"code": "0x01", "bits": 16, "min": 0, "max": 65535}]})",
         2, {0, 0}},                   // two unnamed signals switched through the flag word
    };
    std::string loaded;
    for (const Case& c : cases) {
        if (!loaded.empty()) {
            OxCtrlRelease();
            // The monitor loaded last is the highest index on the bus; it is unplugged so that the
            // next search finds a single one.
            bus.monitor(bus.size() - 1).unplug();
        }
        // A model that starts with a brace is JSON text for the simulator, anything else the name
        // of a stored model. Both paths must leave s and p set for the calls below.
        if (c.model[0] == '{') {
            oxsim::Monitor& m = bus.loadText(c.model);
            ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
            s = m.serial();
            p = m.product();
        } else {
            load(c.model);
        }
        loaded = c.model;
        EXPECT_EQ(OxCtrlGetSignalCount(s.c_str(), p.c_str()), c.signals) << c.model;
        ASSERT_EQ(OxCtrlGetSupportedInputPortCount(s.c_str(), p.c_str()), c.ports.size()) << c.model;
        // One element more than the caller's size is allocated and set to -1, so a write past that
        // size lands in valid memory and is detected.
        std::vector<OxCtrlInputPort> ports(c.ports.size() + 1, -1);
        EXPECT_EQ(OxCtrlGetSupportedInputPort(s.c_str(), p.c_str(), ports.data(), c.ports.size()), 0u);
        EXPECT_EQ(std::vector<OxCtrlInputPort>(ports.begin(), ports.end() - 1), c.ports) << c.model;
        EXPECT_EQ(ports.back(), -1) << c.model;  // nothing past the caller's size
    }
}

}  // namespace

namespace {

TEST_F(Patches, FirstGenerationPatchWaitsOnlyWhenItAppears) {
    // ZA117 is one of the models that need 6 s after a patch appears.
    oxsim::Monitor& m = bus.loadText(R"({"extends": "za117", "items": [
        {"code": "0x77", "size": 16}, {"code": "0xff020049", "bits": 8, "min": 0, "max": 1},
        {"code": "0xff0100a6", "size": 4, "bytes": "01 0a 14 1e"}]})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    const std::string serial = m.serial();
    bus.clearTranscript();
    OxCtrlColorPatch patch{1.0, 0.5, 0.0, 1, 1, 10, 20, 300, 200};
    EXPECT_EQ(OxCtrlShowColorPatch(serial.c_str(), "ZA117", patch), 0u);
    // This form uses 8-bit colours, so 1.0 is 255 and 0.5 is 127.5, rounded to 128. The position
    // and size are little-endian words, 300 being 2c 01, and the rest of the 16 bytes is zero.
    EXPECT_EQ(m.bytes(0x77), oxsim::Bytes({4, 255, 128, 0, 10, 0, 20, 0, 0x2c, 1, 200, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.sets(0xff020049), 1u);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], std::chrono::milliseconds(6000));
    // Showing the same patch again neither writes the switch item nor waits, so a series of
    // patches pays for the 6 s once.
    EXPECT_EQ(OxCtrlShowColorPatch(serial.c_str(), "ZA117", patch), 0u);  // already shown
    EXPECT_EQ(m.sets(0xff020049), 1u);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(OxCtrlHideColorPatch(serial.c_str(), "ZA117"), 0u);
    // Hiding overwrites the entire block with zeros, not just the first byte.
    EXPECT_EQ(m.bytes(0x77), oxsim::Bytes(16, 0));

    // A colour panel keeps three window positions; switching off an open window writes.
    OxCtrlIFSCalibrationWindow window{};
    // The block 01 0a 14 1e is the on flag followed by the three positions, so the third is 0x1e.
    EXPECT_EQ(OxCtrlGetIFSCalibrationWindow(serial.c_str(), "ZA117", &window), 0u);
    EXPECT_EQ(window.on, 1);
    EXPECT_EQ(window.third, 0x1e);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetIFSCalibrationWindow(serial.c_str(), "ZA117", OxCtrlIFSCalibrationWindow{0, 0, 0, 0}), 0u);
    EXPECT_EQ(OxCtrlSetIFSCalibrationWindow(serial.c_str(), "ZA117", OxCtrlIFSCalibrationWindow{0, 0, 0, 0}), 0u);
    EXPECT_EQ(m.sets(0xff0100a6), 1u);  // the second finds it off and writes nothing
}

TEST_F(Connections, TwoByteUSBSelectionAndHDCPStatus) {
    oxsim::Monitor& m = bus.loadText(R"({"extends": "ze122", "items": [
        {"code": "0xff010073", "size": 2, "bytes": "01 02"},
        {"code": "0xff02010c", "bits": 8, "min": 0, "max": 3, "value": 2}]})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    const char* serial = "ZE122001";
    const char* product = "ZE122";
    OxCtrlUSBSelection active = -1;
    EXPECT_EQ(OxCtrlSupportedUSBSelectionActive(serial, product), 1);
    EXPECT_EQ(OxCtrlGetUSBSelectionActive(serial, product, &active), 0u);
    // Byte 0 of the pair is the chosen selection and byte 1 the active one, so 01 02 reports 2 as
    // active. A monitor without this second byte does not support the active query.
    EXPECT_EQ(active, 2);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetUSBSelection(serial, product, 0), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0xff010073 00 00\n");  // zeroed block, selection in byte 0
    OxCtrlHDCPAuthenticationStatus hdcp = -1;
    EXPECT_EQ(OxCtrlGetHDCPAuthenticationStatus(serial, product, &hdcp), 0u);
    EXPECT_EQ(hdcp, 2);
    EXPECT_EQ(OxCtrlGetHDCPAuthenticationStatus(serial, product, nullptr), 0x80000001u);
    (void)m;
}

}  // namespace
