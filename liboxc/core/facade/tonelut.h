// The 8-bit tone LUT word forms the facade converts curves to and from.
#ifndef OXC_CORE_FACADE_TONELUT_H
#define OXC_CORE_FACADE_TONELUT_H

#include "core/OxResult.h"

namespace oxc::tonelut {

// Compressed word: a 10-bit mantissa and a 4-bit shift; the linear level is
// mantissa / 2^shift / 1020 and the LUT value that level to the power `gamma`.
double DecodeCompressed(unsigned short raw, double gamma);
// 0x8000000A for a value outside 0..1.
OxError EncodeCompressed(double value, double gamma, unsigned short* raw);
// Plain word: value x maximum, rounded; 0x8000000A outside 0..1.
OxError EncodePlain(double value, unsigned long maximum, unsigned short* raw);

}  // namespace oxc::tonelut

#endif
