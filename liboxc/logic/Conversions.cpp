/*
 * Translates port, fixed-point, colour-temperature and gamma values between the monitor's codes
 * and the library's. The port functions search one shared table in opposite directions, so a new
 * pair serves both at once; the colour and gamma functions use arithmetic on fixed ranges. Nothing
 * here keeps state, and unknown port, colour or gamma codes come back as 0.
 */
#include "logic/Conversions.h"

#include <cstdint>

namespace {

// (monitor word, library port) pairs; the special inputs 0xA00.. are the same on both sides.
struct PortPair {
    unsigned short word;
    OxCtrlInputPort port;
};
constexpr PortPair kPorts[] = {
    {0x0100, 10}, {0x0101, 11}, {0x0200, 20}, {0x0201, 21}, {0x0300, 30}, {0x0301, 31},
    {0x0302, 32}, {0x0400, 40}, {0x0401, 41}, {0x0402, 42}, {0x0500, 50}, {0x0501, 51},
    {0x0502, 52}, {0x0503, 53}, {0x0600, 60}, {0x0601, 61}, {0x0700, 70}, {0x0701, 71},
    {0x0800, 80}, {0x0801, 81},
};
constexpr unsigned short kSpecial[] = {0x0A00, 0x0A01, 0x0A02, 0x0A03, 0x0A10, 0x0A11, 0x0A20};

bool special(unsigned int v) {
    for (unsigned short s : kSpecial) {
        if (s == v) {
            return true;
        }
    }
    return false;
}

}  // namespace

OxCtrlInputPort ConvertPortValueToOxcIP(unsigned short word, bool noneAllowed) {
    for (const PortPair& p : kPorts) {
        if (p.word == word) {
            return p.port;
        }
    }
    if (special(word)) {
        return word;
    }
    return (word == 0xFFFF && noneAllowed) ? 0xFFFF : 0;
}

unsigned short ConvertOxcIPToPortValue(OxCtrlInputPort port, bool noneAllowed) {
    for (const PortPair& p : kPorts) {
        if (p.port == port) {
            return p.word;
        }
    }
    if (port >= 0 && special(static_cast<unsigned int>(port))) {
        return static_cast<unsigned short>(port);
    }
    return (port == 0xFFFF && noneAllowed) ? 0xFFFF : 0;
}

double ConvertToFixedPointNumber32bit(short high, unsigned short low) {
    // The halves are joined as unsigned bits and only then read as signed, so `high` carries the
    // sign: high -1 with low 0x8000 gives 0xFFFF8000, which is -32768 / 65536 = -0.5.
    const uint32_t word = (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) | low;
    return static_cast<int32_t>(word) / 65536.0;
}

unsigned int FrontLUTLuminanceWarningValue(unsigned int bits) {
    switch (bits) {
        case 16: return 0xFFFFu;
        case 24: return 0xFFFF00u;
        case 32: return 0xFFFF0000u;
        default: return 0;
    }
}

OxCtrlColorTemperatureIndex ConvertFormatSelfQCDataToColorTempIndex(unsigned short code) {
    if (code == 0) return 0x10000000;
    // Codes 1 to 11 give 4000 to 9000 and codes 13 to 24 give 9500 to 15000, both in steps of 500.
    if (code <= 11) return 3500 + 500 * code;
    if (code == 12) return 9300;
    if (code <= 24) return 3000 + 500 * code;
    if (code == 25) return 0x1000FFFD;
    return 0;
}

short ConvertFormatColorTempIndexToSelfQCData(OxCtrlColorTemperatureIndex index) {
    if (index == 0x10000000) return 0;
    if (index < 9300) return static_cast<short>((index - 3500) / 500.0 + 0.5);
    // 9300 lies off the 500 grid and needs its own case: the formula below would round it to 13.
    if (index == 9300) return 12;
    if (index <= 15000) return static_cast<short>((index - 3000) / 500.0 + 0.5);
    if (index == 0x1000FFFD) return 25;
    return 0;
}

OxCtrlGammaIndex ConvertFormatSelfQCDataToGammaIndex(unsigned char code) {
    if (code >= 160 && code <= 240 && code % 10 == 0) {
        return 3 + (code - 160) / 10;
    }
    return 0;
}

unsigned char ConvertFormatGammaIndexToSelfQCData(OxCtrlGammaIndex index) {
    if (index < 3 || index > 11) return 0;
    // Index 9 gives 160 + 10 * 6 = 220, which the reverse function turns back into 3 + 60 / 10 =
    // 9.
    return static_cast<unsigned char>(160 + 10 * (index - 3));
}
