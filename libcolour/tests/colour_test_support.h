// Small helpers the colour library's tests share.
#ifndef COLOUR_TEST_SUPPORT_H
#define COLOUR_TEST_SUPPORT_H

#include <cstdint>
#include <cstring>

#include "libcolour.h"

namespace colour_test {

constexpr OxError kSuccess = 0;
constexpr OxError kFailure = 0x80000000;
constexpr OxError kBadArgument = 0x80000001;
constexpr OxError kBadLength = 0x80000003;
constexpr OxError kOutOfRange = 0x8000000d;
constexpr OxError kDenominatorTooSmall = 0x80010005;

inline colour XYZ(double X, double Y, double Z) {
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

inline colour Yxy(double Y, double x, double y) {
    colour c{};
    c.Y = Y;
    c.x = x;
    c.y = y;
    return c;
}

inline colour xy(double x, double y) {
    return Yxy(0.0, x, y);
}

inline colour temperature(uint64_t T) {
    colour c{};
    c.T = T;
    return c;
}

// A record whose every field holds a recognisable value, to see what an operation touched.
inline colour marked() {
    colour c;
    double* fields = reinterpret_cast<double*>(&c);
    for (int i = 0; i < 18; ++i)
        fields[i] = 1000.0 + i;
    c.T = 4242;
    return c;
}

inline bool sameBytes(const colour& a, const colour& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace colour_test

#endif  // COLOUR_TEST_SUPPORT_H
