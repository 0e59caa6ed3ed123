// Automatic input selection and the on-screen firmware list over simulated monitors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>
#include <string>

#include "core/Timing.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

class Inputs : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& json) {
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
        oxsim::Monitor& m = bus.loadText(json);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m.serial();
        product = m.product();
        bus.clearTranscript();
        return m;
    }
    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }
    oxsim::Bus bus;
    std::string serial, product;
};

// ZN104 has no automatic input selection whatever its monitor answers; the same monitor under
// another name switches it through item 0x9A.
TEST_F(Inputs, InputAutoOfModelsWithout) {
    load(R"({"extends": "zn104"})");
    EXPECT_EQ(OxCtrlSupportedInputAuto(s(), p()), 0);
    signed char on = -1;
    EXPECT_EQ(OxCtrlGetInputAuto(s(), p(), &on), 0x80000007u);
    EXPECT_EQ(OxCtrlSetInputAuto(s(), p(), 1), 0x80000007u);
    EXPECT_EQ(on, -1);
    EXPECT_EQ(bus.takeTranscript(), "");

    oxsim::Monitor& m = load(R"({"extends": "zn104", "identity": {"serial": "ZN106001", "product": "ZN106", "size": 24}})");
    EXPECT_EQ(OxCtrlSupportedInputAuto(s(), p()), 1);
    ASSERT_EQ(OxCtrlSetInputAuto(s(), p(), 0), 0u);
    EXPECT_EQ(m.value(0x9a), 0u);
    ASSERT_EQ(OxCtrlGetInputAuto(s(), p(), &on), 0u);
    EXPECT_EQ(on, 0);
}

// The item answers entries with order keys 2, 0 and 1: listed in key order, the key-0 entry
// left out, the versions read from their texts without dots, the long name cut to its field.
TEST_F(Inputs, FirmwareListFromTheItem) {
    load(R"({"extends": "zn104"})");
    EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsCount(s(), p()), 2u);
    OxCtrlOSDDisplayFirmwareVersion entries[4];
    std::memset(entries, 0x55, sizeof entries);
    ASSERT_EQ(OxCtrlGetOSDDisplayFirmwareVersions(s(), p(), entries, 4), 0u);
    EXPECT_EQ(entries[0].version, 20u);
    EXPECT_STREQ(entries[0].name, "A display name far longer than thir");
    EXPECT_EQ(entries[1].version, 1023u);
    EXPECT_STREQ(entries[1].name, "Main board");
    EXPECT_EQ(entries[2].version, 0x55555555u);  // beyond the list: untouched
    EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersions(s(), p(), entries, 0), 0x80000001u);
}

// A listed version is the text without its dots read as one whole number: any other text (letters
// after the digits, two numbers, a hexadecimal form, a value beyond the field) gives 0, as a
// text without digits does.
TEST_F(Inputs, FirmwareListVersionsAreWholeNumbers) {
    const struct {
        const char* text;
        uint32_t version;
    } cases[] = {
        {"1.02.3", 1023}, {" 2.0 ", 20}, {"4294967295", 4294967295u},
        {"1.02a", 0},     {"1.0 2", 0},  {"1\\r2", 0}, {"0x1A", 0},
        {"4294967296", 0}, {"-1", 0},    {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        load(std::string(R"({"extends": "base", "modules": [
            {"module": "firmware-text", "texts": {"0.1": ")") + c.text + R"("}},
            {"module": "osd-firmware", "size": 40, "entries": [
                {"kind": 0, "index": 1, "key": 1, "name": "Main board"}]}]})");
        OxCtrlOSDDisplayFirmwareVersion entries[1];
        std::memset(entries, 0x55, sizeof entries);
        ASSERT_EQ(OxCtrlGetOSDDisplayFirmwareVersions(s(), p(), entries, 1), 0u);
        EXPECT_EQ(entries[0].version, c.version);
        EXPECT_STREQ(entries[0].name, "Main board");
    }
}

// Without the list's item or files: the three numbers of the firmware version.
TEST_F(Inputs, PlainFirmwareList) {
    load(R"({"extends": "base", "modules": [{"module": "firmware-text",
             "texts": {"0.1": "1.2.3", "1.0": "4.5", "2.0": "6"}}]})");
    ASSERT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsCount(s(), p()), 3u);
    OxCtrlOSDDisplayFirmwareVersion entries[3] = {};
    EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersions(s(), p(), entries, 2), 0x80000001u);
    ASSERT_EQ(OxCtrlGetOSDDisplayFirmwareVersions(s(), p(), entries, 3), 0u);
    const char* names[] = {"System", "Controller", "DP"};
    for (int k = 0; k < 3; ++k) EXPECT_STREQ(entries[k].name, names[k]);
    OXC_FIRMWARE_VERSION version{};
    ASSERT_EQ(OxCtrlGetFirmwareVersion(s(), p(), &version), 0u);
    EXPECT_EQ(entries[0].version, version.main);
    EXPECT_EQ(entries[1].version, version.second);
    EXPECT_EQ(entries[2].version, version.third);
}

// Port words 0x0300, 0xFFFF, 0x0000, 0x0400: two ports; the words convert to kind * 10 +
// number, 0xFFFF and unknown words to 0.
TEST_F(Inputs, PortsOfItem71) {
    oxsim::Monitor& m = load(R"({"extends": "base", "items": [
        {"code": "0x71", "size": 8, "bytes": "00 03 ff ff 00 00 00 04"}]})");
    EXPECT_EQ(OxCtrlGetInputPortCount(s(), p()), 2u);
    OxCtrlInputPort ports[8];
    for (auto& port : ports) port = -5;
    ASSERT_EQ(OxCtrlGetInputPorts(s(), p(), ports, 8), 0u);
    const OxCtrlInputPort expected[8] = {30, 0, 0, 40, -5, -5, -5, -5};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(ports[k], expected[k]) << k;
    OxCtrlInputPort shown = -5;
    ASSERT_EQ(OxCtrlGetInputPort(s(), p(), &shown), 0u);
    EXPECT_EQ(shown, 30);
    ASSERT_EQ(OxCtrlSetInputPort(s(), p(), 40), 0u);
    EXPECT_EQ(m.bytes(0x71), (oxsim::Bytes{0, 4, 0, 0, 0, 0, 0, 0}));
    load(R"({"extends": "base"})");
    EXPECT_EQ(OxCtrlGetInputPorts(s(), p(), ports, 8), 0x80000007u);
}

TEST_F(Inputs, SplitDisplaySettings) {
    oxsim::Monitor& m = load(R"({"extends": "base", "modules": [{"module": "split-display",
        "settings": {"2": "00 02 03 07 00 00 09 00 03 00 04", "3": "00 03 20 00 00 00 00"}}]})");
    OxCtrlSplitDisplaySettings settings{};
    OxCtrlInputPort ports[2] = {};
    ASSERT_EQ(OxCtrlGetSplitDisplaySettings(s(), p(), 3, &settings, ports, 2), 0u);
    EXPECT_EQ(settings.layout, 8u);
    EXPECT_EQ(settings.fourth, 7u);
    EXPECT_EQ(settings.fifth, 9u);
    EXPECT_EQ(ports[0], 30);
    EXPECT_EQ(ports[1], 40);
    // A layout bit number of 32 names no 32-bit layout: refused, nothing written.
    settings = {};
    EXPECT_EQ(OxCtrlGetSplitDisplaySettings(s(), p(), 4, &settings, nullptr, 0), 0x80000000u);
    EXPECT_EQ(settings.layout, 0u);

    bus.clearTranscript();
    struct Refused {
        OxCtrlSplitDisplayMode mode;
        uint32_t layout, first, second;
        unsigned int count;
    } refused[] = {{2, 8, 0, 0, 1}, {5, 8, 0, 0, 1}, {1, 24, 0, 0, 1}, {1, 16, 1, 0, 1},
                   {1, 0, 0, 0, 1}, {0, 8, 0, 0, 5}};
    for (const Refused& c : refused) {
        OxCtrlSplitDisplaySettings bad{c.layout, c.first, c.second, 0, 0};
        EXPECT_EQ(OxCtrlSetSplitDisplaySettings(s(), p(), c.mode, bad, ports, c.count), 0x80000001u)
            << c.mode << "/" << c.layout;
    }
    EXPECT_EQ(bus.takeTranscript(), "");
    OxCtrlSplitDisplaySettings pinp{16, 2, 3, 1, 0};
    ASSERT_EQ(OxCtrlSetSplitDisplaySettings(s(), p(), 1, pinp, ports, 1), 0u);
    const oxsim::Bytes sent = m.transcript().back().data;
    EXPECT_EQ(oxsim::Bytes(sent.begin(), sent.begin() + 9), (oxsim::Bytes{0, 1, 4, 1, 1, 2, 0, 0, 3}));
    OxCtrlSplitDisplaySettings back{};
    ASSERT_EQ(OxCtrlGetSplitDisplaySettings(s(), p(), 1, &back, nullptr, 0), 0u);
    EXPECT_EQ(back.layout, 16u);
    EXPECT_EQ(back.insetFirst, 2u);
    EXPECT_EQ(back.insetSecond, 3u);
}

// The info-frame record of the signal shown: port word, MSA MISC0/1, VSC bytes, the general
// control packet, the AVI frame at 34 and the mastering frame at 79.
std::string infoFrameItem(size_t size, unsigned short port, unsigned char misc0,
                          unsigned char misc1) {
    std::vector<unsigned char> b(size, 0);
    b[0] = static_cast<unsigned char>(port);
    b[1] = static_cast<unsigned char>(port >> 8);
    b[2] = misc0;
    b[3] = misc1;
    b[4] = 0x06;  // VSC: RGB BT.2020
    b[5] = 0x02;  // 10 bits
    b[18] = 0x06;  // HDMI: 12 bits
    const unsigned char aviFrame[] = {2, 2, 13, 0x40, 0x80, 0x00, 0, 0};  // 4:4:4, BT.709
    std::copy(std::begin(aviFrame), std::end(aviFrame), b.begin() + 34);
    b[79] = 7;
    b[80] = 1;
    b[81] = 26;
    b[82] = 2;  // ST 2084
    std::string hex;
    char text[4];
    for (unsigned char byte : b) {
        std::snprintf(text, sizeof text, "%02x ", byte);
        hex += text;
    }
    return R"({"code": "0xff01010a", "size": )" + std::to_string(size) + R"(, "bytes": ")" + hex + R"("})";
}

TEST_F(Inputs, SignalInfoFrame) {
    struct Case {
        const char* product;
        size_t size;
        unsigned short port;
        unsigned char misc0, misc1;
        OxError rc;
        OxCtrlSignalInfoFrame frame;
    } cases[] = {
        {"ZA000", 107, 0x0300, 0, 0, 0x80000007u, {-9, -9, -9, -9, -9, -9}},
        {"ZA000", 108, 0x0300, 0, 0x40, 0, {30, 1, 10, 2, 2, 2}},    // VSC, then AVI over it
        {"ZA128", 108, 0x0300, 0x2A, 0, 0, {30, 1, 8, 2, 2, 2}},     // MSA, first form
        {"ZA128-X", 108, 0x0400, 0x2A, 0, 0, {40, 1, 12, 2, 2, 2}},  // HDMI
        {"ZA000", 108, 0x0302, 0x2A, 0x40, 0, {32, 1, -1, 2, 2, 2}}, // neither branch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.size));
        load(std::string(R"({"extends": "base", "identity": {"serial": "SI000001", "product": ")") +
             c.product + R"(", "size": 24}, "items": [)" + infoFrameItem(c.size, c.port, c.misc0, c.misc1) + "]}");
        OxCtrlSignalInfoFrame f{-9, -9, -9, -9, -9, -9};
        ASSERT_EQ(OxCtrlGetSignalInfoFrame(s(), p(), &f), c.rc);
        EXPECT_EQ(f.port, c.frame.port);
        EXPECT_EQ(f.inputRange, c.frame.inputRange);
        EXPECT_EQ(f.bitDepth, c.frame.bitDepth);
        EXPECT_EQ(f.colorFormat, c.frame.colorFormat);
        EXPECT_EQ(f.colorimetry, c.frame.colorimetry);
        EXPECT_EQ(f.transferFunction, c.frame.transferFunction);
    }
}

// The adjustment is polled every half second through the library's sleeper until the monitor
// reports it finished (6), at most 20 times.
TEST_F(Inputs, AutoAdjustPollsThroughTheSleeper) {
    oxsim::Monitor& m = load(R"({"extends": "base", "items": [
        {"code": "0x03", "bits": 8, "min": 0, "max": 7, "value": 6}]})");
    struct Case {
        int finishAfter;  // sleeps before the monitor reports 6; -1 never
        OxError rc;
        size_t sleeps;
    } cases[] = {{3, 0, 3}, {-1, 0x80000013u, 20}};
    for (const Case& c : cases) {
        std::vector<std::chrono::microseconds> waits;
        oxc::timing::install([&](std::chrono::microseconds d) {
            waits.push_back(d);
            if (static_cast<int>(waits.size()) == c.finishAfter) m.setValue(0x03, 6);
        }, nullptr);
        EXPECT_EQ(OxCtrlSetAutoAdjust(s(), p(), 2, 1), c.rc);
        oxc::timing::install(nullptr, nullptr);
        EXPECT_EQ(waits.size(), c.sleeps);
        for (auto w : waits) EXPECT_EQ(w, std::chrono::milliseconds(500));
    }
    EXPECT_EQ(OxCtrlSetAutoAdjust(s(), p(), 5, 0), 0x80000007u);
    struct Read {
        uint64_t raw;
        OxError rc;
        OxCtrlAutoAdjustKind kind;
    } reads[] = {{0, 0, 1}, {4, 0, 2}, {6, 0, 0}, {7, 0, 4}, {2, 0x80000006u, -3}};
    for (const Read& r : reads) {
        m.setValue(0x03, r.raw);
        OxCtrlAutoAdjustKind kind = -3;
        EXPECT_EQ(OxCtrlGetAutoAdjust(s(), p(), &kind), r.rc) << r.raw;
        EXPECT_EQ(kind, r.kind) << r.raw;
    }
}

// The file form: names (EFW000, the first 32 characters), versions (EFW002) and order keys
// (EFW003); a later record with the same key replaces the earlier one, key 0 is not listed.
TEST_F(Inputs, FirmwareListFromTheFiles) {
    load(R"({"extends": "base", "modules": [{"module": "file-store", "page": 128, "files": {
        "EFW000": {"size": 40, "count": 4, "records": {
            "0": {"text": "Board"}, "1": {"text": "Panel controller with a long name here"},
            "2": {"text": "Hidden"}, "3": {"text": "Board again"}}},
        "EFW002": {"size": 4, "count": 4, "records": {
            "0": "0a 00 00 00", "1": "14 00 00 00", "2": "1e 00 00 00", "3": "28 00 00 00"}},
        "EFW003": {"size": 1, "count": 4, "records": {"0": "02", "1": "01", "2": "00", "3": "02"}}}}]})");
    EXPECT_EQ(OxCtrlGetOSDDisplayFirmwareVersionsCount(s(), p()), 2u);
    OxCtrlOSDDisplayFirmwareVersion entries[3] = {};
    ASSERT_EQ(OxCtrlGetOSDDisplayFirmwareVersions(s(), p(), entries, 3), 0u);
    EXPECT_EQ(entries[0].version, 20u);
    EXPECT_STREQ(entries[0].name, "Panel controller with a long nam");
    EXPECT_EQ(entries[1].version, 40u);
    EXPECT_STREQ(entries[1].name, "Board again");
    EXPECT_EQ(entries[2].version, 0u);
}

// Split-display layouts are the profile's answer: refused modes cost no transfer.
TEST_F(Inputs, SplitDisplayLayoutsFromTheProfile) {
    load(R"({"extends": "base"})");
    unsigned int layouts = 7;
    for (OxCtrlSplitDisplayMode mode : {2, 5, 0x7fffffff}) {
        EXPECT_EQ(OxCtrlGetSupportedSplitDisplayLayout(s(), p(), mode, &layouts), 0x80000001u) << mode;
    }
    EXPECT_EQ(layouts, 7u);
    EXPECT_NE(OxCtrlGetSupportedSplitDisplayLayout(s(), p(), 0, nullptr), 0x80000001u);
    OxCtrlMonitorPbyPType type = -9;
    EXPECT_EQ(OxCtrlGetMonitorPbyPType(s(), p(), &type), 0u);
    EXPECT_NE(type, -9);
    EXPECT_EQ(bus.takeTranscript(), "");
}

// The one-value form: its maximum tells the choices; on monochrome panels (capability tag 1 = 0)
// the values travel as the library's codes.
TEST_F(Inputs, SignalTypeSelectionOneValue) {
    struct Case {
        const char* capability;
        int max;
        unsigned int count;           // of the choices
        OxCtrlSignalTypeSelection set;  // written ...
        OxError setRc;
        uint64_t raw;                 // ... as
    } cases[] = {
        {R"([{"tag": 1, "u8": 0}])", 17, 18, 137, 0, 3},
        {R"([{"tag": 1, "u8": 0}])", 2, 3, 137, 0x80000001u, 0},
        {R"([{"tag": 1, "u8": 0}])", 2, 3, 260, 0, 2},
        {R"([{"tag": 1, "u8": 1}])", 17, 18, 5, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.capability) + " max " + std::to_string(c.max));
        oxsim::Monitor& m = load(std::string(R"({"extends": "base", "capability": )") + c.capability +
                                 R"(, "items": [{"code": "0xff01003b", "bits": 8, "min": 0, "max": )" +
                                 std::to_string(c.max) + R"(, "value": 0}]})");
        EXPECT_EQ(OxCtrlGetSupportedSignalTypeSelectionsCount(s(), p()), c.count);
        EXPECT_EQ(OxCtrlSetSignalTypeSelection(s(), p(), 0, c.set), c.setRc);
        EXPECT_EQ(m.value(0xff01003b), c.raw);
        if (c.setRc == 0) {
            OxCtrlSignalTypeSelection back = 0;
            ASSERT_EQ(OxCtrlGetSignalTypeSelection(s(), p(), 0, &back), 0u);
            EXPECT_EQ(back, c.set);
        }
    }
    // Too small an array for the code list.
    load(R"({"extends": "base", "capability": [{"tag": 1, "u8": 0}], "items": [
        {"code": "0xff01003b", "bits": 8, "min": 0, "max": 2, "value": 0}]})");
    OxCtrlSignalTypeSelection codes[3] = {};
    EXPECT_EQ(OxCtrlGetSupportedSignalTypeSelections(s(), p(), codes, 2), 0x80000003u);
    ASSERT_EQ(OxCtrlGetSupportedSignalTypeSelections(s(), p(), codes, 3), 0u);
    EXPECT_EQ(codes[0], 258u);
    EXPECT_EQ(codes[2], 260u);
}

}  // namespace
