// Where the built-in sensor measures, from the native resolution and the sensor position of the
// capability profile; pure arithmetic so that both facade members share one set of checks.
#ifndef OXC_CORE_SENSORPOSITION_H
#define OXC_CORE_SENSORPOSITION_H

#include <cstdint>

#include "core/OxResult.h"

namespace oxc {

// Upright (`upright` true): (X, Y), or (X / W, Y / H). Turned by a quarter: (H - Y, X), or
// ((H - Y) / H, X / W). A zero width or height, a position of (0, 0), a Y beyond the height or an X
// beyond the width answer 0x80000000 and write nothing.
OxError SensorPosition(uint32_t width, uint32_t height, uint32_t x, uint32_t y, bool upright,
                       unsigned int* outX, unsigned int* outY);
OxError SensorPositionFraction(uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                               bool upright, double* outX, double* outY);

}  // namespace oxc

#endif
