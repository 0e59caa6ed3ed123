// Tolerance tests for telling whether two descriptions of a screen describe the same one.
#pragma once

#include <colour_types.h>
#include <paneldex2.h>

namespace hg {
namespace fleetlink {

// |a - b| strictly below the double epsilon (an absolute tolerance); false for NaN.
bool dEquals(double a, double b);
// The x and y of red, green, blue and white agree; black and other fields are not compared.
bool isSameChromaticity(const PrimaryColours& p, const PrimaryColours& q);
bool isSameMiManufactureYear(const MiManufactureYear& p, const MiManufactureYear& q);

}  // namespace fleetlink
}  // namespace hg
