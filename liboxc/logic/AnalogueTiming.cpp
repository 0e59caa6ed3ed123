// Analogue-signal timing (clock, phase, positions) and the power-saving resolution: item-free
// forms of the transport's typed slots, so the facade can ask every interface object alike.
#include "logic/QORAMonitorInterface.h"

namespace {

// Each item code is written once here and goes as the first argument to the overload of the same
// name, whose OxError comes back unchanged. The range query and the setter of one position
// therefore address the same item.
constexpr _OxID kClock = 0x3C;
constexpr _OxID kClockPhase = 0x3D;
constexpr _OxID kHPosition = 0x8D;
constexpr _OxID kVPosition = 0x8E;
constexpr _OxID kPowerResolution = 0xB6;

}  // namespace

// The extra leading argument is what selects the other overload; without kClock this function
// would call itself endlessly.
OxError QORAMonitorInterface::SetClock(unsigned long const& value) {
    return SetClock(kClock, value);
}

OxError QORAMonitorInterface::SetClockPhase(unsigned long const& value) {
    return SetClockPhase(kClockPhase, value);
}

// The maximum comes before the minimum, and both are unsigned long pointers, so a swapped pair
// would still compile.
OxError QORAMonitorInterface::GetFixedDataHPosition(signed char* supported, unsigned long* max,
                                                    unsigned long* min) {
    return GetFixedDataHPosition(kHPosition, supported, max, min);
}

OxError QORAMonitorInterface::SetHPosition(unsigned long const& value) {
    return SetHPosition(kHPosition, value);
}

OxError QORAMonitorInterface::GetFixedDataVPosition(signed char* supported, unsigned long* max,
                                                    unsigned long* min) {
    return GetFixedDataVPosition(kVPosition, supported, max, min);
}

OxError QORAMonitorInterface::SetVPosition(unsigned long const& value) {
    return SetVPosition(kVPosition, value);
}

OxError QORAMonitorInterface::GetFixedDataPowerResolution(signed char* supported, unsigned long* max,
                                                          unsigned long* min) {
    return GetFixedDataPowerResolution(kPowerResolution, supported, max, min);
}

// Range query, read and write of this setting all pass 0xB6, so a changed code moves the three
// together.
OxError QORAMonitorInterface::GetPowerResolution(unsigned long* value) {
    return GetPowerResolution(kPowerResolution, value);
}

OxError QORAMonitorInterface::SetPowerResolution(unsigned long const& value) {
    return SetPowerResolution(kPowerResolution, value);
}
