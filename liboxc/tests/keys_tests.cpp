// Key lock, front keys, key push counts and configuration values over simulated monitors:
// ZN103 has a lock level (0x6E), the all-keys lock (0x6F), front keys, push counts and the
// configuration table; ZE105 locks its keys only by the flag word's bit 15.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QORAMonitor.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"
#include "SimMonitorTest.h"

namespace {

using Bytes = oxsim::Bytes;
using Profile = QORAMonitorInterface::MonitorConfigurationProfileTagData;

using Keys = SimMonitorTest;

// ZN103 spreads one lock state over two items. State 10 sets the all-keys lock 0x6F, states 1 and
// 2 are levels in 0x6E, and 0 clears both. The transcripts fix the order as well as the values:
// the item not in use is cleared first, so a level and the all-keys lock are never set together.
TEST_F(Keys, LockStatesOnALevelAndAllKeysMonitor) {
    load("zn103");
    EXPECT_EQ(OxCtrlSetKeyLockState(s(), p(), 10), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0x0000006e 00\nS 0x0000006f 01\n");
    OxCtrlKeyLockState state = -1;
    EXPECT_EQ(OxCtrlGetKeyLockState(s(), p(), &state), 0u);
    EXPECT_EQ(state, 10);
    EXPECT_EQ(bus.takeTranscript(), "G 0x0000006f 01\n") << "the level is not read";

    struct Case {
        OxCtrlKeyLockState state;
        OxError rc;
        const char* transcript;
    } cases[] = {
        {2, 0, "S 0x0000006f 00\nS 0x0000006e 02\n"},
        {1, 0, "S 0x0000006f 00\nS 0x0000006e 01\n"},
        {0, 0, "S 0x0000006e 00\nS 0x0000006f 00\n"},
        {5, 0x80000007, ""},
        {11, 0x80000007, ""},
    };
    // The states run in sequence on one monitor, so each starts from what the last one left. The
    // refused states 5 and 11 must leave an empty transcript, which means they are turned down
    // before any transfer.
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlSetKeyLockState(s(), p(), c.state), c.rc) << c.state;
        EXPECT_EQ(bus.takeTranscript(), c.transcript) << c.state;
    }
    // 0x6F is still 0 from the accepted state 0 above, so the read has to go on to the level,
    // where it finds 5.
    m->setValue(0x6e, 5);
    EXPECT_EQ(OxCtrlGetKeyLockState(s(), p(), &state), 0u);
    EXPECT_EQ(state, 0) << "an unknown level reads as unlocked";
}

TEST_F(Keys, LockStatesOnAFlagOnlyMonitor) {
    load("ze105");
    EXPECT_EQ(OxCtrlSetKeyLockState(s(), p(), 1), 0u);
    EXPECT_EQ(m->value(0x01), 0x8003u) << "bit 15 set, bits 0 and 1 kept";
    OxCtrlKeyLockState state = -1;
    EXPECT_EQ(OxCtrlGetKeyLockState(s(), p(), &state), 0u);
    EXPECT_EQ(state, 1);
    // Neither a second level nor the all-keys state fits in one bit, so both are refused. The word
    // stays 0x8003, and the unlock below then has a set bit to clear.
    EXPECT_EQ(OxCtrlSetKeyLockState(s(), p(), 2), 0x80000007u);
    EXPECT_EQ(OxCtrlSetKeyLockState(s(), p(), 10), 0x80000007u);
    EXPECT_EQ(OxCtrlSetKeyLockState(s(), p(), 0), 0u);
    EXPECT_EQ(m->value(0x01), 0x0003u);
    EXPECT_EQ(OxCtrlGetKeyLockState(s(), p(), &state), 0u);
    EXPECT_EQ(state, 0);
}

// The indicator: a monitor with virtual key 0x4000 presses it; ZE105 lacks it, so the keys are
// unlocked for the menu keys and the saved state is restored on hiding.
TEST_F(Keys, KeyLockIndicator) {
    load("ze105");
    // Starting locked makes both steps visible: showing reports state 1 and clears bit 15 (0x8003
    // to 0x0003), and hiding sets it again.
    m->setValue(0x01, 0x8003);
    OxCtrlKeyLockState saved = -1;
    EXPECT_EQ(OxCtrlShowIndicatorOSD(s(), p(), &saved), 0u);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(m->value(0x01), 0x0003u);
    // The caller carries the state between the two calls; hiding restores the value it is handed.
    EXPECT_EQ(OxCtrlHideIndicatorOSD(s(), p(), saved), 0u);
    EXPECT_EQ(m->value(0x01), 0x8003u);
}

TEST_F(Keys, PushCountsAndFrontKeys) {
    load("zn103");
    unsigned int count = 0;
    // A count takes two transfers, a write that makes the request and then a read. The count
    // follows the answer's first byte, low byte first: 34 12 is 0x1234.
    EXPECT_EQ(OxCtrlGetKeyPushCount(s(), p(), 0, &count), 0u);
    EXPECT_EQ(count, 0x1234u);
    EXPECT_EQ(bus.takeTranscript(), "S 0xff01006f 00 00 00\nG 0xff01006f 00 34 12\n");
    EXPECT_EQ(OxCtrlGetKeyPushCount(s(), p(), 1, &count), 0x80000000u) << "answer FF 00 00";
    EXPECT_EQ(OxCtrlGetKeyPushCount(s(), p(), 4, &count), 0x80000001u);
    bus.clearTranscript();

    EXPECT_EQ(OxCtrlGetFrontKeyCount(s(), p()), 2u) << "functions 3, 255, 7, 255 ... 255";
    // Mask 0x008c has bits 2, 3 and 7 set, so function 2 is offered and 4 is not; 255 lies beyond
    // the mask's 16 bits.
    EXPECT_EQ(OxCtrlSupportedFrontKeyShortcutFunction(s(), p(), 2), 1) << "mask 0x008c";
    EXPECT_EQ(OxCtrlSupportedFrontKeyShortcutFunction(s(), p(), 4), 0);
    EXPECT_EQ(OxCtrlSupportedFrontKeyShortcutFunction(s(), p(), 255), 0);
    // Twenty functions are passed but only the first 16 reach the block. Since each value equals
    // its index, a copy running too far would show as 16 in block[16].
    std::vector<OxCtrlFrontKeyShortcutFunction> functions(20);
    for (int i = 0; i < 20; ++i) functions[i] = i;
    EXPECT_EQ(OxCtrlSetFrontKeyShortcut(s(), p(), functions.data(), 20), 0u);
    const Bytes block = m->bytes(0xff010112);
    ASSERT_EQ(block.size(), 20u);
    EXPECT_EQ(block[15], 15);
    EXPECT_EQ(block[16], 0) << "the mask is cleared";
    EXPECT_EQ(block[17], 0);
    EXPECT_EQ(block[18], 0xaa) << "the rest is written back";

    // A monitor whose list lacks the key's virtual key is not asked.
    load("ze105");
    EXPECT_EQ(OxCtrlGetKeyPushCount(s(), p(), 3, &count), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
}

TEST_F(Keys, ConfigurationValues) {
    load("zn103");
    unsigned int value = 0;
    // The key travels high byte first (ff 0a 2b) but the value low byte first (0f 00 is 15). The
    // leading byte is 01 in the request to read and 00 when a value is set.
    EXPECT_EQ(object().GetMonitorConfigurationValue(0xFF0A2B, &value), 0u);
    EXPECT_EQ(value, 15u);
    EXPECT_EQ(bus.takeTranscript(), "S 0xff01005a 01 ff 0a 2b 00 00\nG 0xff01005a 00 ff 0a 2b 0f 00\n");
    EXPECT_EQ(OxCtrlSetZQCustomKeyLock(s(), p(), 0x10022), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0xff01005a 00 ff 0a 2b 22 00\n") << "the low 16 bits";
    EXPECT_EQ(OxCtrlGetZQCustomKeyLock(s(), p(), &value), 0u);
    EXPECT_EQ(value, 0x22u);
    EXPECT_EQ(OxCtrlGetAvailableZQCustomKeyLock(s(), p(), &value), 0u);
    EXPECT_EQ(value, 0x001Fu);
    EXPECT_EQ(OxCtrlSupportedZQCustomKeyLock(s(), p()), 1);

    // A monitor that answers another key.
    loadText(R"({"extends": "zn103", "modules": [{"module": "configuration", "name": "configuration",
                 "answerKey": "0xff0a2c", "values": {"0xff0a2b": 15}}]})");
    // The monitor does hold 15 for the requested key but answers under 0xFF0A2C. The mismatch
    // fails the call, and the 7 shows that the output is left alone.
    value = 7;
    EXPECT_EQ(object().GetMonitorConfigurationValue(0xFF0A2B, &value), 0x80000000u);
    EXPECT_EQ(value, 7u);
}

TEST_F(Keys, ConfigurationProfileRecords) {
    // Three key bytes, a payload length of 5, then the payload, whose second and third bytes are
    // the value 1F 00. The record fills all 9 bytes, and the parser accepts it only when at least
    // one more byte follows.
    const Bytes record = {0xFF, 0x0A, 0x2B, 0x05, 0x00, 0x1F, 0x00, 0x00, 0x01};
    Bytes longer = record;
    longer.push_back(0);
    // Key 0x000001 with a 2-byte payload takes 4 + 2 bytes, so the parser has to resume at offset
    // 6 to find the good record.
    Bytes skipped = {0x00, 0x00, 0x01, 0x02, 0xAA, 0xBB};
    skipped.insert(skipped.end(), longer.begin(), longer.end());
    struct Case {
        const char* what;
        Bytes bytes;
        size_t records;
    } cases[] = {
        {"a record and one more byte", longer, 1},
        {"a payload ending at the end of the data", record, 0},
        {"a short payload is skipped", skipped, 1},
        {"under five bytes", {0xFF, 0x0A, 0x2B, 0x00}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Profile> parsed = QORAMonitorInterface::ParseMonitorConfigurationProfile(c.bytes);
        ASSERT_EQ(parsed.size(), c.records) << c.what;
        // back() on an empty vector is undefined, so cases without records stop here.
        if (parsed.empty()) continue;
        EXPECT_EQ(parsed.back().key, 0xFF0A2Bu) << c.what;
        EXPECT_TRUE(parsed.back().flag) << c.what;
        EXPECT_EQ(parsed.back().value, (std::vector<unsigned char>{0x1F, 0x00})) << c.what;
    }

    // Whole pages of 62 bytes: 124 bytes are two pages, 125 three, none no page.
    for (const auto& [length, pages] : {std::pair<int, int>{124, 2}, {125, 3}, {0, 0}}) {
        std::string profile;
        for (int i = 0; i < length; ++i) profile += "00 ";
        loadText(R"({"extends": "zn103", "modules": [{"module": "configuration", "name": "configuration",
                     "profile": ")" + profile + R"("}]})");
        std::vector<unsigned char> data;
        EXPECT_EQ(object().GetMonitorConfigurationProfileData(data), 0u) << length;
        EXPECT_EQ(m->gets(0xff010059), pages) << length;
        // The last page is kept whole: 125 bytes come back as 186, and the caller gets the filler
        // too.
        EXPECT_EQ(data.size(), static_cast<size_t>(62 * pages)) << length;
    }
}

}  // namespace

namespace {

// The logo and the power LED: items of their own on ZN103, bits of the flag word on ZE105
// (bit 13 logo shown, bit 12 LED off).
TEST_F(Keys, LogoPowerLEDAndOnScreenDisplay) {
    load("ze105");
    EXPECT_EQ(OxCtrlSupportedEnableQORALogo(s(), p()), 1);
    EXPECT_EQ(OxCtrlSetEnableQORALogo(s(), p(), 1), 0u);
    EXPECT_EQ(m->value(0x01), 0x2003u);
    signed char shown = 0;
    EXPECT_EQ(OxCtrlGetEnableQORALogo(s(), p(), &shown), 0u);
    EXPECT_EQ(shown, 1);
    // The LED bit is inverted: setting bit 12 turns the LED off, so switching it on below takes
    // 0x1003 to 0x0003.
    m->setValue(0x01, 0x1003);
    unsigned long led = 9, max = 9, min = 9;
    EXPECT_EQ(OxCtrlGetPowerLED(s(), p(), &led), 0u);
    EXPECT_EQ(led, 0u) << "bit 12 set: off";
    EXPECT_EQ(OxCtrlSetPowerLED(s(), p(), 1), 0u);
    EXPECT_EQ(m->value(0x01), 0x0003u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetPowerLED(s(), p(), 2), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(OxCtrlGetRangePowerLED(s(), p(), &max, &min), 0u);
    EXPECT_EQ(max, 1u);
    EXPECT_EQ(min, 0u);

    // The same flag word under a name whose flag word has no logo bit.
    loadText(R"({"extends": "ze105", "identity": {"serial": "ZN103002", "product": "ZN103-EX"}})");
    // Only the identity differs from ZE105, so the answer follows the product name and not what
    // the monitor reports.
    EXPECT_EQ(OxCtrlSupportedEnableQORALogo(s(), p()), 0);

    load("zn103");
    EXPECT_EQ(OxCtrlSupportedEnableQORALogo(s(), p()), 1);
    m->clearTranscript();
    // A logo value of 2 is accepted, yet goes out as 00.
    EXPECT_EQ(OxCtrlSetEnableQORALogo(s(), p(), 2), 0u);
    EXPECT_EQ(OxCtrlHideInformationOSD(s(), p()), 0u);
    EXPECT_EQ(OxCtrlSetPowerLED(s(), p(), 4), 0u);
    EXPECT_EQ(m->transcriptText(), "S 0xff0000d4 00\nS 0xff010115 ff\nS 0xff0000d3 04\n");
    // max and min still hold ZE105's 1 and 0, so the 4 and 1 expected here prove that both are
    // written.
    EXPECT_EQ(OxCtrlGetRangePowerLED(s(), p(), &max, &min), 0u);
    EXPECT_EQ(max, 4u);
    EXPECT_EQ(min, 1u);
    EXPECT_EQ(OxCtrlGetRangeWallLightBrightness(s(), p(), &max, &min), 0u);
    EXPECT_EQ(max, 90u);
    EXPECT_EQ(min, 10u);
    EXPECT_EQ(OxCtrlGetWallLightStatus(s(), p(), nullptr), 0x80000001u);
}

}  // namespace
