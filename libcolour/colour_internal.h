// What the sources of the colour library share and do not export.
#ifndef COLOUR_INTERNAL_H
#define COLOUR_INTERNAL_H

#include "libcolour.h"

namespace colour_codes {
constexpr OxError kSuccess = 0;
constexpr OxError kFailure = 0x80000000;
constexpr OxError kBadArgument = 0x80000001;
constexpr OxError kBadLength = 0x80000003;
constexpr OxError kWarning = 0x80000006;
constexpr OxError kOutOfRange = 0x8000000d;
constexpr OxError kDenominatorTooSmall = 0x80010005;
}  // namespace colour_codes

// Core results: 1 success, -1 failure, -2 out of range.
namespace core_result {
constexpr int kSuccess = 1;
constexpr int kFailure = -1;
constexpr int kOutOfRange = -2;
}  // namespace core_result

// The one mapping from a core result to the code of the C interface.
struct ResultCode {
    static OxError convert(int coreResult) {
        switch (coreResult) {
            case core_result::kSuccess:
                return colour_codes::kSuccess;
            case core_result::kFailure:
                return colour_codes::kFailure;
            case core_result::kOutOfRange:
                return colour_codes::kOutOfRange;
            default:
                return colour_codes::kWarning;
        }
    }
};

// The D50 white (X = 0.9642 Y, Z = 0.8249 Y) of luminance Y with its x, y; every other field 0.
colour Colour_D50(double Y);

// The CIE 1931 2-degree standard observer, 380 nm to 780 nm in steps of 1 nm: wavelength in nm,
// then x-bar, y-bar and z-bar.
constexpr int kObserverRows = 401;
extern const double kCie1931Observer[kObserverRows][4];

#endif  // COLOUR_INTERNAL_H
