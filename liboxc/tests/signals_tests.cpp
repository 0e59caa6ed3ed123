// The selected signal as a position in the profile's port list, image stability, the analogue
// and audio ranges and setters, the monitor mutex, resets and saving, over simulated monitors.
#include <string>

#include "SimMonitorTest.h"

using oxsim::Bytes;

namespace {

class Signals : public SimMonitorTest {};

// ZT101: profile ports DVI1, DP1, HDMI1 (words 0x100, 0x300, 0x400); the monitor shows DP1 and
// lists its ports in its own order 0x300, 0x100, 0x400.
TEST_F(Signals, SignalIsThePositionInTheProfileList) {
    load("zt101");
    OxCtrlSignal signal = 9;
    EXPECT_EQ(OxCtrlGetSignal(s(), p(), &signal), 0u);
    EXPECT_EQ(signal, 1u);
    EXPECT_EQ(bus.takeTranscript(), "G 0x00000071 00 03 00 01 00 04 00 00\n");
    struct Case {
        OxCtrlSignal set;
        OxError rc;
        const char* sent;
        OxCtrlSignal after;
    } cases[] = {
        {2, 0, "S 0x00000071 00 04 00 00 00 00 00 00\n", 2},
        {0, 0, "S 0x00000071 00 01 00 00 00 00 00 00\n", 0},
        // past the end of the list: the port word 0, which this monitor refuses
        {3, 0x80000001u, "S 0x00000071 00 00 00 00 00 00 00 00\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlSetSignal(s(), p(), c.set), c.rc) << c.set;
        EXPECT_EQ(bus.takeTranscript(), c.sent) << c.set;
        EXPECT_EQ(OxCtrlGetSignal(s(), p(), &signal), 0u);
        EXPECT_EQ(signal, c.after) << c.set;
        bus.clearTranscript();
    }
    // A port the profile does not list, and a read that fails: signal 0 all the same.
    m->setBytes(0x71, Bytes{0x00, 0x05, 0, 0, 0, 0, 0, 0});
    signal = 9;
    EXPECT_EQ(OxCtrlGetSignal(s(), p(), &signal), 0u);
    EXPECT_EQ(signal, 0u);
    m->inject({0x71, oxsim::Outcome::TransferFailure, -1});
    signal = 9;
    EXPECT_TRUE(static_cast<int32_t>(OxCtrlGetSignal(s(), p(), &signal)) < 0);
    EXPECT_EQ(signal, 0u);
    EXPECT_EQ(OxCtrlGetSignal("nobody", p(), &signal), 0x80000000u);
}

TEST_F(Signals, ImageStabilityModeAreasAndRoutes) {
    load("zt101");
    OxCtrlIISMode mode = -1;
    EXPECT_EQ(OxCtrlGetIISMode(s(), p(), &mode), 0u);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(OxCtrlSetIISMode(s(), p(), 3), 0u);
    EXPECT_EQ(m->value(0xff0000f5), 3u);
    bus.clearTranscript();

    const OxCtrlIISArea area{{1, 2, 3, 0x1234, 0x5678, 0x10000 + 7, 1080}};
    EXPECT_EQ(OxCtrlSetIISArea(s(), p(), 2, area), 0u);
    EXPECT_EQ(bus.takeTranscript(),
              "S 0xff0000f7 02\n"
              "S 0xff0000f8 01 02 03 00 34 12 78 56 07 00 38 04\n");
    OxCtrlIISArea back{};
    EXPECT_EQ(OxCtrlGetIISArea(s(), p(), 2, &back), 0u);
    EXPECT_EQ(back.field[3], 0x1234u);
    EXPECT_EQ(back.field[5], 7u);  // only the low 16 bits travel
    EXPECT_EQ(back.field[6], 1080u);
    bus.clearTranscript();
    // Area 3 is at the selector's maximum, route 3 past the three routes: refused unsent.
    EXPECT_EQ(OxCtrlSetIISArea(s(), p(), 3, area), 0x80000001u);
    EXPECT_EQ(OxCtrlGetIISArea(s(), p(), 3, &back), 0x80000001u);
    unsigned int route = 9;
    EXPECT_EQ(OxCtrlSetModeForCustomIIS(s(), p(), 3, 1), 0x80000001u);
    EXPECT_EQ(OxCtrlGetModeForCustomIIS(s(), p(), 3, &route), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
    // An area the monitor will not select: its block is neither written nor read.
    m->inject({0xff0000f7, oxsim::Outcome::Refused, 2});
    EXPECT_TRUE(static_cast<int32_t>(OxCtrlSetIISArea(s(), p(), 1, area)) < 0);
    EXPECT_TRUE(static_cast<int32_t>(OxCtrlGetIISArea(s(), p(), 1, &back)) < 0);
    EXPECT_EQ(m->sets(0xff0000f8) + m->gets(0xff0000f8), 0u);
    EXPECT_EQ(OxCtrlSetModeForCustomIIS(s(), p(), 2, 0x107), 0u);
    EXPECT_EQ(m->bytes(0xff0000f6), (Bytes{0x00, 0x01, 0x07}));
    EXPECT_EQ(OxCtrlGetModeForCustomIIS(s(), p(), 1, &route), 0u);
    EXPECT_EQ(route, 1u);
}

using Support = signed char (*)(const char*, const char*);
using Range = OxError (*)(const char*, const char*, unsigned long*, unsigned long*);
using Setter = OxError (*)(const char*, const char*, unsigned long);

struct Adjustment {
    const char* name;
    uint32_t code;
    Support supported;
    Range range;
    Setter set;
    unsigned long max, min;
    bool checked;  // the library checks the range before it writes
};

const Adjustment kAdjustments[] = {
    {"clock", 0x3c, OxCtrlSupportedClock, OxCtrlGetRangeClock, OxCtrlSetClock, 1100, 100, true},
    {"phase", 0x3d, OxCtrlSupportedClockPhase, OxCtrlGetRangeClockPhase, OxCtrlSetClockPhase, 63, 0, true},
    {"h position", 0x8d, OxCtrlSupportedHPosition, OxCtrlGetRangeHPosition, OxCtrlSetHPosition, 100, 0, true},
    {"v position", 0x8e, OxCtrlSupportedVPosition, OxCtrlGetRangeVPosition, OxCtrlSetVPosition, 90, 10, true},
    {"audio volume", 0xb0, OxCtrlSupportedAudioVolume, OxCtrlGetRangeAudioVolume, OxCtrlSetAudioVolume, 30, 0, false},
};

TEST_F(Signals, AnalogueAndAudioRangesAndSetters) {
    load("zt101");
    for (const Adjustment& a : kAdjustments) {
        EXPECT_EQ(a.supported(s(), p()), 1) << a.name;
        unsigned long max = 0, min = 7;
        EXPECT_EQ(a.range(s(), p(), &max, &min), 0u) << a.name;
        EXPECT_EQ(max, a.max) << a.name;
        EXPECT_EQ(min, a.min) << a.name;
        EXPECT_EQ(a.set(s(), p(), a.max), 0u) << a.name;
        EXPECT_EQ(m->value(a.code), a.max) << a.name;
        bus.clearTranscript();
        // Above the range: refused unsent, but the volume goes to the monitor as it is.
        EXPECT_EQ(a.set(s(), p(), a.max + 1), a.checked ? 0x80000001u : 0u) << a.name;
        EXPECT_EQ(m->sets(a.code), a.checked ? 0u : 1u) << a.name;
    }
    // The range-less forms of the library pass null pointers on; the audio range refuses them
    // first, even for a monitor nobody has.
    EXPECT_EQ(OxCtrlGetRangeClock(s(), p(), nullptr, nullptr), 0u);
    unsigned long v = 0;
    EXPECT_EQ(OxCtrlGetRangeAudioVolume(s(), p(), nullptr, &v), 0x80000001u);
    EXPECT_EQ(OxCtrlGetRangeAudioVolume("nobody", "ZT101", &v, nullptr), 0x80000001u);
    EXPECT_EQ(OxCtrlGetRangeAudioVolume("nobody", "ZT101", &v, &v), 0x80000000u);

    // A monitor without the items: not supported, the range says so.
    load("base");
    for (const Adjustment& a : kAdjustments) {
        unsigned long max = 7, min = 7;
        EXPECT_EQ(a.supported(s(), p()), 0) << a.name;
        EXPECT_EQ(a.range(s(), p(), &max, &min), 0x80000007u) << a.name;
    }
}

// The USB transport carries neither the power-saving resolution, the monitor mutex item nor the
// single reset: unsupported, and nothing reaches the monitor.
TEST_F(Signals, ItemsTheTransportDoesNotCarry) {
    load("zt101");
    unsigned long max = 7, min = 7, value = 7;
    EXPECT_EQ(OxCtrlSupportedPowerResolution(s(), p()), 0);
    EXPECT_EQ(OxCtrlGetRangePowerResolution(s(), p(), &max, &min), 0x80000000u);
    EXPECT_EQ(OxCtrlGetPowerResolution(s(), p(), &value), 0x80000009u);
    EXPECT_EQ(OxCtrlSetPowerResolution(s(), p(), 2), 0x80000009u);
    EXPECT_EQ(OxCtrlGetMonitorMutex(s(), p(), 1), 0);
    EXPECT_EQ(OxCtrlReleaseMonitorMutex(s(), p(), 1), 0);
    EXPECT_EQ(OxCtrlEachReset(s(), p(), 1), 0x80000009u);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(max, 7u);
    EXPECT_EQ(value, 7u);
}

TEST_F(Signals, AudioMuteAndSavingTheCurrentSettings) {
    loadText(R"({"extends": "zt101", "items": [{"code": "0x52", "size": 2}]})");
    OxCtrlAudioMuteSetting mute = -1;
    EXPECT_EQ(OxCtrlGetAudioMuteSetting(s(), p(), &mute), 0u);
    EXPECT_EQ(mute, 0);
    EXPECT_EQ(OxCtrlSetAudioMuteSetting(s(), p(), 2), 0u);
    EXPECT_EQ(m->value(0xb2), 2u);
    EXPECT_EQ(OxCtrlSetAudioMuteSetting(s(), p(), 3), 0x80000001u);  // above the item's maximum
    EXPECT_EQ(OxCtrlGetAudioMuteSetting(s(), p(), nullptr), 0x80000001u);
    bus.clearTranscript();
    // The key texts reach the facade again; any texts behave alike once the monitor is found.
    EXPECT_EQ(OxCtrlCurrentSave(s(), p(), 0, 0x0105), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0x00000052 05 01\n");
    EXPECT_EQ(OxCtrlCurrentSave(s(), p(), 3, 1), 0x80000000u);
    EXPECT_EQ(OxCtrlCurrentSave("nobody", p(), 0, 1), 0x80000000u);
    EXPECT_EQ(bus.takeTranscript(), "");
}

// Ranges of the six-colour hue and saturation, shifted by half their span as the values are: a
// range from 0 is centred on 0 with the odd step on the top.
TEST_F(Signals, SixColourRangesCentred) {
    struct Case {
        int hueMax, hueMin, satMax, satMin;
        long hue[2], sat[2];
    } cases[] = {
        {100, 0, 127, 0, {50, -50}, {64, -63}},
        // a minimum above 0 shifts like the values do (raw - half the span)
        {20, 10, 255, 1, {15, 5}, {128, -126}},
    };
    for (const Case& c : cases) {
        std::string items;
        for (int code = 0x25; code <= 0x30; ++code) {
            const bool hue = code <= 0x2a;
            items += (items.empty() ? "" : ",") + std::string(R"({"code": )") + std::to_string(code) +
                     R"(, "bits": 8, "min": )" + std::to_string(hue ? c.hueMin : c.satMin) +
                     R"(, "max": )" + std::to_string(hue ? c.hueMax : c.satMax) + R"(, "value": 15})";
        }
        loadText(R"({"extends": "base", "items": [)" + items + "]}");
        long max = 0, min = 0;
        EXPECT_EQ(OxCtrlGetRange6ColorsHue2(s(), p(), &max, &min), 0u);
        EXPECT_EQ(max, c.hue[0]);
        EXPECT_EQ(min, c.hue[1]);
        EXPECT_EQ(OxCtrlGetRange6ColorsSaturation2(s(), p(), &max, &min), 0u);
        EXPECT_EQ(max, c.sat[0]);
        EXPECT_EQ(min, c.sat[1]);
    }
}

// The older calibration-time files and the on-screen firmware list from the file store.
TEST_F(Signals, ExecutionTimesAndFirmwareListFromFiles) {
    load("za124-files");
    struct Case {
        OxCtrlLumaform mode;
        unsigned long time;
    } cases[] = {{28, 300}, {29, 600}, {30, 900}, {-1, 1000}};
    for (const Case& c : cases) {
        unsigned long time = 0;
        EXPECT_EQ(object().GetCalibrationExecutionTimeForG5(c.mode, &time), 0u) << c.mode;
        EXPECT_EQ(time, c.time) << c.mode;
    }
    // A mode's time goes to the working file and, when that passed, to its copy.
    EXPECT_EQ(object().SetCalibrationExecutionTimeForG5(29, 0x0102), 0u);
    EXPECT_EQ(m->fileRecord("MON655", 9), (Bytes{0x02, 0x01, 0x00, 0x00}));
    EXPECT_EQ(m->fileRecord("MON376", 9), (Bytes{0x02, 0x01, 0x00, 0x00}));

    ASSERT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsCount(s(), p()), 3u);
    OxCtrlOSDDisplayFirmwareVersion entries[3] = {};
    ASSERT_EQ(OxCtrlGetOSDDisplayFirmwareVersions(s(), p(), entries, 3), 0u);
    EXPECT_STREQ(entries[0].name, "System");
    EXPECT_STREQ(entries[1].name, "Controller");
    EXPECT_STREQ(entries[2].name, "DP");
    char text[18] = {};
    EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsString(entries, 3, text, sizeof text), 0u);
    EXPECT_STREQ(text, "00001-00020-00300");
}

}  // namespace
