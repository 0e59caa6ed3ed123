// Result codes of the measurement interface.
#pragma once

#include <oxerror.h>

namespace md {
constexpr OxError kOk = 0;
constexpr OxError kTrue = 1;
constexpr OxError kFailure = 0x80000000u;
constexpr OxError kBadArgument = 0x80000001u;
constexpr OxError kNotSupported = 0x80000007u;
constexpr OxError kNotOnPlatform = 0x80000009u;
constexpr OxError kNoEntry = 0x8000000bu;
constexpr OxError kLibraryMissing = 0x80000010u;
constexpr OxError kMeasuredWithWarning = 0x80000020u;

inline bool negative(OxError rc) { return OxErrorIsNegative(rc) != 0; }
// A measurement counts when it succeeded or ended with a warning.
inline bool measured(OxError rc) { return !negative(rc) || rc == kMeasuredWithWarning; }
}  // namespace md
