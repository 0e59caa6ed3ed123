// Numbers that come from outside the library (instrument replies, readings of the SDKs and
// sensor libraries, settings files) are used only when they are numbers and in range. Every
// reader of such a number, and every conversion of a floating value to an integer, goes
// through these checks.
#pragma once

#include <cmath>

#include <hgsys/Numbers.h>
#include <libcolour.h>

namespace md {

// The shared readers of decimal numbers and whole integers, and the checked conversion to an
// integer.
using hgsys::ReadDecimal;
using hgsys::ReadInteger;
using hgsys::ToInteger;

// A tristimulus or luminance reading: finite and not negative.
inline bool IsReading(double v) {
    return std::isfinite(v) && v >= 0;
}

// Sets the chromaticity x, y of a reading from its X, Y, Z. A reading whose X + Y + Z is not
// finite (each may be while their sum overflows) or is negative is no reading: false, with the
// colour untouched. A sum of 0 (black) has no chromaticity: x and y stay as they were.
bool SetChromaticity(colour* c);

// Whether every member of a measured colour that a driver writes (X, Y, Z, x, y) is finite.
bool IsFiniteColour(const colour& c);
// Whether every one of those members that a driver changed from `before` is finite: what the
// caller's colour held already (a driver leaves x and y of a black reading as they were) is the
// caller's own.
bool WroteFiniteColour(const colour& before, const colour& after);

}  // namespace md
