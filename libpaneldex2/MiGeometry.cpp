// The geometry helpers of the interface: pure functions on the value types.
#include <cmath>

#include "paneldex2.h"

extern "C" {

MiPoint MiPointMake(int32_t x, int32_t y) {
    return MiPoint{x, y};
}
MiPoint MiPointZero(void) {
    return MiPoint{0, 0};
}
bool MiPointEqual(MiPoint a, MiPoint b) {
    return a.x == b.x && a.y == b.y;
}
MiSize MiSizeMake(int32_t width, int32_t height) {
    return MiSize{width, height};
}
MiSize MiSizeZero(void) {
    return MiSize{0, 0};
}
bool MiSizeEqual(MiSize a, MiSize b) {
    return a.width == b.width && a.height == b.height;
}
MiRect MiRectMake(int32_t x, int32_t y, int32_t width, int32_t height) {
    return MiRect{{x, y}, {width, height}};
}
MiRect MiRectZero(void) {
    return MiRect{{0, 0}, {0, 0}};
}
bool MiRectEqual(MiRect a, MiRect b) {
    return MiPointEqual(a.origin, b.origin) && MiSizeEqual(a.size, b.size);
}
// The left and top edges belong to the rectangle, the right and bottom do not: origin (0, 0) with
// size 10 x 10 contains (9, 9) but not (10, 9). A zero or negative size therefore contains no
// point.
bool MiRectContainsPoint(MiRect rect, MiPoint point) {
    // Edges in 64 bits, so that a rectangle near the end of the 32-bit range cannot wrap.
    const int64_t right = static_cast<int64_t>(rect.origin.x) + rect.size.width;
    const int64_t bottom = static_cast<int64_t>(rect.origin.y) + rect.size.height;
    return rect.origin.x <= point.x && point.x < right && rect.origin.y <= point.y &&
           point.y < bottom;
}
MiScale MiScaleMake(double horizontal, double vertical) {
    return MiScale{horizontal, vertical};
}
MiScale MiScaleOne(void) {
    return MiScale{1.0, 1.0};
}
// The tolerance absorbs rounding in computed factors; a clearly larger difference counts as
// unequal, and a NaN equals nothing, not even itself.
bool MiScaleEqual(MiScale a, MiScale b) {
    return std::fabs(a.horizontal - b.horizontal) < 1e-6 &&
           std::fabs(a.vertical - b.vertical) < 1e-6;
}
MiScreenSize MiScreenSizeMake(double width, double height) {
    return MiScreenSize{width, height};
}
MiScreenSize MiScreenSizeZero(void) {
    return MiScreenSize{0.0, 0.0};
}
// Allows less than 0.01 per side: 600.0 equals 600.005 but not 600.02. The relation is not
// transitive, so it cannot serve to group sizes or key a container.
bool MiScreenSizeEqual(MiScreenSize a, MiScreenSize b) {
    return std::fabs(a.width - b.width) < 0.01 && std::fabs(a.height - b.height) < 0.01;
}
}  // extern "C"
