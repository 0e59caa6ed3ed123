// Records passed by value to the exports, written in a script as their fields in declaration
// order, e.g. {2023,12,31,23,59} for a clock time; a field left out is 0. A record type without
// an entry here takes its 32-bit fields in order.
#ifndef OXSIM_RUN_RECORDS_H
#define OXSIM_RUN_RECORDS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "oxctrl.h"

namespace oxsim_run {

class Fields {
public:
    explicit Fields(const std::string& text) {
        const size_t open = text.find('{');
        const size_t close = text.rfind('}');
        if (open == std::string::npos || close == std::string::npos || close < open) return;
        std::stringstream items(text.substr(open + 1, close - open - 1));
        for (std::string item; std::getline(items, item, ',');) values_.push_back(item);
    }
    double real() { return next_ < values_.size() ? std::strtod(values_[next_++].c_str(), nullptr) : 0; }
    long long whole() {
        return next_ < values_.size() ? std::strtoll(values_[next_++].c_str(), nullptr, 0) : 0;
    }

private:
    std::vector<std::string> values_;
    size_t next_ = 0;
};

// A record without its own entry: its 32-bit fields in order.
template <typename T>
void fillRecord(T& r, Fields& f) {
    for (size_t at = 0; at + 4 <= sizeof r; at += 4) {
        const uint32_t field = static_cast<uint32_t>(f.whole());
        std::memcpy(reinterpret_cast<unsigned char*>(&r) + at, &field, 4);
    }
}

inline void fillRecord(OxCtrlSelfCalibrationClockTime& r, Fields& f) {
    r.year = static_cast<uint16_t>(f.whole());
    r.month = static_cast<uint8_t>(f.whole());
    r.day = static_cast<uint8_t>(f.whole());
    r.hour = static_cast<uint8_t>(f.whole());
    r.minute = static_cast<uint8_t>(f.whole());
}

inline void fillRecord(OxCtrlSelfCalibrationScheduleV2& r, Fields& f) {
    r.timing = static_cast<uint32_t>(f.whole());
    r.type = static_cast<int32_t>(f.whole());
    r.year = static_cast<uint16_t>(f.whole());
    r.month = static_cast<uint8_t>(f.whole());
    r.day = static_cast<uint8_t>(f.whole());
    r.week = static_cast<uint8_t>(f.whole());
    r.weekday = static_cast<uint32_t>(f.whole());
    r.hour = static_cast<uint8_t>(f.whole());
    r.minute = static_cast<uint8_t>(f.whole());
    r.interval = static_cast<uint32_t>(f.whole());
}

// enable, id, luminance, white x, y, colour temperature, gamut, red x, y, green x, y, blue x, y,
// gamma, gamut clipping
inline void fillRecord(OxCtrlSelfCalibrationTargetV3& r, Fields& f) {
    r.enable = static_cast<signed char>(f.whole());
    r.id = static_cast<uint16_t>(f.whole());
    r.luminance = f.real();
    r.white.x = f.real();
    r.white.y = f.real();
    r.colorTemperature = static_cast<uint32_t>(f.whole());
    r.colorGamut = static_cast<uint32_t>(f.whole());
    for (colour* c : {&r.red, &r.green, &r.blue}) {
        c->x = f.real();
        c->y = f.real();
    }
    r.gamma = static_cast<int32_t>(f.whole());
    r.gamutClipping = static_cast<signed char>(f.whole());
}

// A colour: chromaticity x, y, then luminance Y (X and Z stay 0).
inline void fillRecord(colour& r, Fields& f) {
    r.x = f.real();
    r.y = f.real();
    r.Y = f.real();
}

// enable, id, P, Q, R
inline void fillRecord(OxCtrlSelfCorrectionTarget& r, Fields& f) {
    r.enable = static_cast<signed char>(f.whole());
    r.id = static_cast<uint16_t>(f.whole());
    r.p = f.real();
    r.q = f.real();
    r.r = f.real();
}

// flag1, number1, value1, value2
inline void fillRecord(OxCtrlSelfQCGSCTarget& r, Fields& f) {
    r.flag1 = static_cast<int8_t>(f.whole());
    r.number1 = static_cast<int32_t>(f.whole());
    r.value1 = f.real();
    r.value2 = f.real();
}

// timing, type, then by type: the interval (16, 31) or year, month, day, hour, minute (17)
inline void fillRecord(OxCtrlSelfQCSchedule& r, Fields& f) {
    r.timing = static_cast<uint32_t>(f.whole());
    r.type = static_cast<uint32_t>(f.whole());
    if (r.type == 17) {
        fillRecord(r.byType.time, f);
    } else {
        r.byType.interval = static_cast<uint32_t>(f.whole());
    }
}

template <typename T>
T makeRecord(const std::string& text) {
    T record{};
    Fields fields(text);
    fillRecord(record, fields);
    return record;
}

}  // namespace oxsim_run

#endif
