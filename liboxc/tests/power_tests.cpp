// Power and power saving over simulated monitors: the dedicated items, the flag word of the
// older monitors behind them, and the two models without the power-save setting.
#include <gtest/gtest.h>

#include <string>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

constexpr const char* kFlagWord = R"({"code": "0x01", "bits": 16, "min": 0, "max": 65535, "value": "0x21"})";
constexpr const char* kPowerItem = R"({"code": "0x4a", "bits": 8, "min": 0, "max": 1, "value": 1})";
constexpr const char* kSaveItem = R"({"code": "0xff010054", "bits": 8, "min": 0, "max": 1, "value": 0})";

class Power : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& product, const std::string& items) {
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
        oxsim::Monitor& m = bus.loadText(R"({"extends": "base", "identity": {"serial": "PW000001", "product": ")" +
                                         product + R"(", "size": 24}, "items": [)" + items + "]}");
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        bus.clearTranscript();
        return m;
    }
    oxsim::Bus bus;
    const char* s = "PW000001";
};

// Power saving lives in its own item where the monitor has one, else in bit 5 of the flag word
// ("power saving off").
TEST_F(Power, PowerSaveSettingItemOrFlagWord) {
    struct Case {
        const char* items;
        oxsim::ItemCode code;  // where the setting lands
        uint64_t onValue, offValue;
    } cases[] = {
        {"FLAG,SAVE", 0xff010054, 1, 0},
        {"FLAG", 0x01, 0x01, 0x21},
    };
    for (const Case& c : cases) {
        std::string items = c.items;
        items.replace(items.find("FLAG"), 4, kFlagWord);
        if (items.find("SAVE") != std::string::npos) items.replace(items.find("SAVE"), 4, kSaveItem);
        oxsim::Monitor& m = load("ZA000", items);
        SCOPED_TRACE(c.items);
        EXPECT_EQ(OxCtrlSupportedPowerSaveSetting(s, "ZA000"), 1);
        ASSERT_EQ(OxCtrlSetPowerSaveSetting(s, "ZA000", 1), 0u);
        EXPECT_EQ(m.value(c.code), c.onValue);
        signed char on = -1;
        ASSERT_EQ(OxCtrlGetPowerSaveSetting(s, "ZA000", &on), 0u);
        EXPECT_EQ(on, 1);
        ASSERT_EQ(OxCtrlSetPowerSaveSetting(s, "ZA000", 0), 0u);
        EXPECT_EQ(m.value(c.code), c.offValue);
        ASSERT_EQ(OxCtrlGetPowerSaveSetting(s, "ZA000", &on), 0u);
        EXPECT_EQ(on, 0);
    }
}

TEST_F(Power, TwoModelsHaveNoPowerSaveSetting) {
    const std::string items = std::string(kFlagWord) + "," + kSaveItem;
    for (const char* product : {"ZH103", "ZH101-X", "ZH103-AB"}) {
        load(product, items);
        EXPECT_EQ(OxCtrlSupportedPowerSaveSetting(s, product), 0) << product;
        EXPECT_EQ(bus.takeTranscript(), "") << product;
    }
    load("ZH1031", items);
    EXPECT_EQ(OxCtrlSupportedPowerSaveSetting(s, "ZH1031"), 1);
}

TEST_F(Power, PowerItemThenFlagWord) {
    oxsim::Monitor& m = load("ZA000", std::string(kFlagWord) + "," + kPowerItem);
    EXPECT_EQ(OxCtrlSupportedPower(s, "ZA000"), 1);
    ASSERT_EQ(OxCtrlSetPower(s, "ZA000", 0), 0u);
    EXPECT_EQ(m.value(0x4a), 0u);
    signed char on = -1;
    ASSERT_EQ(OxCtrlGetPower(s, "ZA000", &on), 0u);
    EXPECT_EQ(on, 0);
    // Without the power item the flag word still says the monitor can be switched.
    load("ZA000", kFlagWord);
    EXPECT_EQ(OxCtrlSupportedPower(s, "ZA000"), 1);
    load("ZA000", kSaveItem);
    EXPECT_EQ(OxCtrlSupportedPower(s, "ZA000"), 0);
}

// Which sensor questions apply follows the sensor type: the level item 0xAC with the offset
// item is a level sensor, 0xAC alone a sensitivity sensor, the smoothing item alone a V2 sensor.
TEST_F(Power, PresenceSensorByType) {
    const std::string sense = R"({"code": "0xaa", "size": 4, "bytes": "00 00 01 00"})";
    const std::string level = R"({"code": "0xac", "size": 4, "bytes": "00 00 03 00"})";
    const std::string offset = R"({"code": "0xff0200c9", "bits": 8, "min": 0, "max": 255, "value": 0})";
    const std::string smoothing = R"({"code": "0xff0200cd", "bits": 8, "min": 0, "max": 255, "value": 0})";
    struct Case {
        std::string items;
        signed char v2, level, sensitivity;
    } cases[] = {
        {sense + "," + level + "," + offset, 0, 1, 0},
        {sense + "," + smoothing, 1, 0, 0},
        {sense + "," + level, 0, 0, 1},
        {sense, 0, 0, 0},
    };
    for (const Case& c : cases) {
        oxsim::Monitor& m = load("ZA000", c.items);
        SCOPED_TRACE(c.items);
        EXPECT_EQ(OxCtrlSupportedGreenGlanceSenseV2(s, "ZA000"), c.v2);
        EXPECT_EQ(OxCtrlSupportedGreenGlanceSenseLevel(s, "ZA000"), c.level);
        EXPECT_EQ(OxCtrlSupportedGreenGlanceSenseSensitivity(s, "ZA000"), c.sensitivity);
        OxCtrlGreenGlanceSenseLevel l = 9;
        if (c.level) {
            EXPECT_EQ(OxCtrlGetGreenGlanceSenseLevel(s, "ZA000", &l), 0u);
            EXPECT_EQ(l, 1u);  // raw word 3
            ASSERT_EQ(OxCtrlSetGreenGlanceSenseLevel(s, "ZA000", 0), 0u);
            EXPECT_EQ(m.bytes(0xac), (oxsim::Bytes{0, 0, 2, 0}));
            EXPECT_EQ(OxCtrlSetGreenGlanceSenseLevel(s, "ZA000", 4), 0x80000007u);
        } else {
            EXPECT_EQ(OxCtrlGetGreenGlanceSenseLevel(s, "ZA000", &l), 0x80000007u);
            EXPECT_EQ(l, 9u);
        }
    }
}

// The 9-byte automatic power-saving block keeps its threshold in bytes 5-6: high byte first on
// ZE106 (and ZE108), low byte first on the others; fields 7 and 8 are read only.
TEST_F(Power, AutoPowerSavingThresholdByteOrder) {
    struct Case {
        const char* model;
        const char* product;
        uint16_t threshold;  // bytes 01 2c
        oxsim::Bytes written;
    } cases[] = {
        {"ze106", "ZE106", 0x012c, {1, 2, 3, 4, 5, 0x03, 0xe8, 0, 0}},
        {"ze110", "ZE110", 0x2c01, {1, 2, 3, 4, 5, 0xe8, 0x03, 0, 0}},
    };
    for (const Case& c : cases) {
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
        oxsim::Monitor& m = bus.load(c.model);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        const std::string name = m.serial();
        const char* serial = name.c_str();
        OxCtrlAutoGreenGlanceSettings settings{};
        ASSERT_EQ(OxCtrlGetAutoGreenGlanceSettings(serial, c.product, &settings), 0u);
        EXPECT_EQ(settings.field6, c.threshold) << c.model;
        EXPECT_EQ(settings.field7, 7u);
        EXPECT_EQ(settings.field8, 1u);
        settings.field6 = 1000;
        ASSERT_EQ(OxCtrlSetAutoGreenGlanceSettings(serial, c.product, settings), 0u);
        EXPECT_EQ(m.bytes(0xff010057), c.written) << c.model;
        unsigned int upper = 0, lower = 9;
        ASSERT_EQ(OxCtrlGetAutoGreenGlanceAmbientLightRange(serial, c.product, &upper, &lower), 0u);
        EXPECT_EQ(upper, 65535u);
        EXPECT_EQ(lower, 0u);
        EXPECT_EQ(OxCtrlSupportedPowerSaveSettingV2(serial, c.product), 1);
    }
}

}  // namespace
