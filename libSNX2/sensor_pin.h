// The control PIN that the monitors' sensor firmware expects ahead of every framed set.
//
// Every monitor with a built-in sensor (other than the clip-on sensor and the first sensor
// generation, which hand out their own PIN) takes the same 16-bit value; it is never read from
// the device. It lives here once, as a setting: the default below, or a number given in the
// environment variable FLEETLINK_SENSOR_PIN (read once, when first asked for). The simulated
// monitor includes this header so both sides agree. The value is never logged.
#ifndef SNX2_SENSOR_PIN_H
#define SNX2_SENSOR_PIN_H

#include <cstdint>
#include <cstdlib>

namespace snx2 {

constexpr uint16_t kDefaultMonitorSensorPin = 0x6B2D;

inline uint16_t monitorSensorPin() {
    static const uint16_t pin = [] {
        const char* text = std::getenv("FLEETLINK_SENSOR_PIN");
        if (!text || !*text) return kDefaultMonitorSensorPin;
        char* end = nullptr;
        const unsigned long v = std::strtoul(text, &end, 0);
        // Only a whole, non-zero 16-bit number replaces the default.
        if (*end != '\0' || v == 0 || v > 0xFFFF) return kDefaultMonitorSensorPin;
        return static_cast<uint16_t>(v);
    }();
    return pin;
}

}  // namespace snx2

#endif  // SNX2_SENSOR_PIN_H
