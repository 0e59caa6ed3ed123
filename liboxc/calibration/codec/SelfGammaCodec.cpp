/*
 * Converts between raw monitor bytes and the codes held in self-calibration records. Gamma goes
 * through one shared constant table, searched by byte or by index, and values outside it fall back
 * to an offset of one. Colour temperature and gamut are computed directly, and nothing else is
 * kept between calls.
 */
#include "calibration/codec/SelfGammaCodec.h"

#include "core/OxResult.h"

namespace qora_oxc {

namespace {

const std::map<uint8_t, OxCtrlGammaIndex>& gammaTable() {
    // Byte 215 is index 264: the monitors skip 263.
    static const std::map<uint8_t, OxCtrlGammaIndex> table = {
        {208, 256}, {209, 257}, {210, 258}, {211, 259}, {212, 260},
        {213, 261}, {214, 262}, {215, 264}, {240, 240}, {255, 255},
    };
    return table;
}

}  // namespace

std::map<uint8_t, OxCtrlGammaIndex> GetSpecificGammaMap() {
    return gammaTable();
}

uint8_t SpecificGammaIndexToSelfGammaByte(OxCtrlGammaIndex index) {
    for (const auto& [byte, value] : gammaTable()) {
        if (value == index) {
            return byte;
        }
    }
    return 0;
}

OxCtrlGammaIndex SpecificSelfGammaByteToGammaIndex(uint8_t byte) {
    const auto it = gammaTable().find(byte);
    return it == gammaTable().end() ? 0 : it->second;
}

OxCtrlGammaIndex SelfGammaByteToIndex(uint8_t byte) {
    const auto it = gammaTable().find(byte);
    return it == gammaTable().end() ? byte + 1 : it->second;
}

uint8_t SelfGammaIndexToByte(OxCtrlGammaIndex index) {
    if (index == 0) {
        return 255;
    }
    // The table is searched before the offset rule because two bytes can read as one index: 239
    // and 240 both give 240, and 240 is the byte written.
    for (const auto& [byte, value] : gammaTable()) {
        if (value == index) {
            return byte;
        }
    }
    // index - 1 only when that byte reads back as the index.
    if (index >= 1 && index <= 256 && gammaTable().count(static_cast<uint8_t>(index - 1)) == 0) {
        return static_cast<uint8_t>(index - 1);
    }
    oxc::throw_oxerror_r(oxc::kBadArgument);
}

uint32_t SelfColorTemperatureFromRaw(uint16_t raw) {
    if (raw == 0) {
        return 0x1000FFFDu;
    }
    return raw <= 254 ? 0x1000FF00u + raw : raw;
}

uint16_t SelfColorTemperatureToRaw(uint32_t code) {
    if (code == 0x1000FFFDu) {
        return 0;
    }
    if (code >= 0x1000FFD0u && code <= 0x1000FFD0u + 44) {
        return static_cast<uint16_t>(code - 0x1000FF00u);
    }
    return static_cast<uint16_t>(code);
}

uint32_t SelfGamutFromRaw(uint8_t raw) {
    if (raw == 0) {
        return 1;
    }
    // Raw bytes 2 to 205 wrap below zero as unsigned numbers. SelfGamutToRaw subtracts another 50,
    // 256 in total, so the low byte comes back: 208 gives 2, and 2 - 50 gives 208 again.
    return raw == 1 ? 255u : static_cast<uint32_t>(raw) - 206u;
}

uint8_t SelfGamutToRaw(uint32_t code) {
    if (code == 1) {
        return 0;
    }
    return code == 255 ? 1 : static_cast<uint8_t>(code - 50u);
}

}  // namespace qora_oxc
