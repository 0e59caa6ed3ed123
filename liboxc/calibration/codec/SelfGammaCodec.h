// The self-calibration codes that travel as raw monitor bytes: the gamma byte against
// OxCtrlGammaIndex, and the V3 target's colour-temperature and gamut codes.
#ifndef OXC_CALIBRATION_CODEC_SELFGAMMACODEC_H
#define OXC_CALIBRATION_CODEC_SELFGAMMACODEC_H

#include <cstdint>
#include <map>

#include "oxctrl_selfcal_types.h"

namespace qora_oxc {

// The monitor's special gamma bytes and their indexes (208-215 -> 256-262 and 264, 240 -> 240,
// 255 -> 255), built once; a copy.
std::map<uint8_t, OxCtrlGammaIndex> GetSpecificGammaMap();
// The byte of an index of the table (first in byte order), 0 when the index is none of them.
uint8_t SpecificGammaIndexToSelfGammaByte(OxCtrlGammaIndex index);
// The index of a byte of the table, 0 when the byte is none of them.
OxCtrlGammaIndex SpecificSelfGammaByteToGammaIndex(uint8_t byte);

// A gamma byte as an index: the table's index, else byte + 1 (bytes 0 to 16 are gamma 1.4 to
// 3.0).
OxCtrlGammaIndex SelfGammaByteToIndex(uint8_t byte);
// The byte that reads back as the index: the table's byte, else index - 1. Index 0 (none) is
// written as 255. An index that no byte reads back as (263, 241, 209 to 216, negative ones,
// 265 and above) is refused with 0x80000001 instead of being written as some other gamma.
uint8_t SelfGammaIndexToByte(OxCtrlGammaIndex index);

// V3 target colour temperature: raw 0 -> 0x1000FFFD (the white point), 1-254 -> 0x1000FF00 +
// raw (presets), 255 and up -> kelvin. Writing: 0x1000FFFD -> 0, 0x1000FFD0 to 0x1000FFFC ->
// 208 to 252, anything else its low 16 bits.
uint32_t SelfColorTemperatureFromRaw(uint16_t raw);
uint16_t SelfColorTemperatureToRaw(uint32_t code);

// V3 target gamut: raw 0 -> 1 (native), 1 -> 255 (given primaries), r -> r - 206 (208 -> 2).
// Writing: 1 -> 0, 255 -> 1, c -> (c - 50) modulo 256.
uint32_t SelfGamutFromRaw(uint8_t raw);
uint8_t SelfGamutToRaw(uint32_t code);

}  // namespace qora_oxc

#endif
