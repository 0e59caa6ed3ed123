// The monitors' fixed sensor PIN is a setting: its default, or a number from the environment
// read once. Each case runs in a fresh process, where the setting has not been read yet.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "sensor_pin.h"

namespace {

void expectPin(const char* text, uint16_t expected) {
    if (text)
        setenv("FLEETLINK_SENSOR_PIN", text, 1);
    else
        unsetenv("FLEETLINK_SENSOR_PIN");
    const uint16_t first = snx2::monitorSensorPin();
    setenv("FLEETLINK_SENSOR_PIN", "0x1111", 1);  // read once: later changes do not count
    exit(first == expected && snx2::monitorSensorPin() == expected ? 0 : 1);
}

TEST(SensorPinSetting, DefaultOrAnOverrideReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* text;
        uint16_t expected;
    } cases[] = {{nullptr, snx2::kDefaultMonitorSensorPin},
                 {"0x1357", 0x1357},
                 {"4660", 0x1234},
                 {"0", snx2::kDefaultMonitorSensorPin},
                 {"0x10000", snx2::kDefaultMonitorSensorPin},
                 {"12ab", snx2::kDefaultMonitorSensorPin}};
    for (const auto& c : cases)
        EXPECT_EXIT(expectPin(c.text, c.expected), ::testing::ExitedWithCode(0), "") << (c.text ? c.text : "unset");
}

}  // namespace
