// The R2XC records' little-endian wire form and the monitor's 10-bit LUTs moved in blocks.
#ifndef SNX2_R2XC_WIRE_H
#define SNX2_R2XC_WIRE_H

#include <cstdint>

#include "libSNX2.h"

namespace snx2 {

// Six int32 per value: trunc(v x scale + 0.5), read back as n / scale. Writing answers false for
// a value that is not a number or does not fit an int32 once scaled.
bool write_lebytes_R2XC_Value(uint8_t* out, const R2XC_Value& value, double first, double second);
bool write_lebytes_R2XC_ValueRGBK(uint8_t* out, const R2XC_ValueRGBK& value, double first, double second);
R2XC_Value read_lebytes_R2XC_Value(const uint8_t* in, double first, double second);
R2XC_ValueRGBK read_lebytes_R2XC_ValueRGBK(const uint8_t* in, double first, double second);

using LutTable = uint8_t;
// The monitor's 10-bit LUT of a table number, 1024 entries in four blocks of 256.
OxError get_lut_10bit(int index, LutTable table, uint16_t lut[1024]);
OxError set_lut_10bit(int index, LutTable table, const uint16_t lut[1024]);

}  // namespace snx2

#endif  // SNX2_R2XC_WIRE_H
