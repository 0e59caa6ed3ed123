// Chromaticity of one EDID colour point and the X, Y, Z of a set of primaries.
#ifndef OXC_CORE_COLOURPOINTS_H
#define OXC_CORE_COLOURPOINTS_H

#include <colour_types.h>

// Index of a colour point's x byte in the EDID: 27 red, 29 green, 31 blue, 33 white.
enum EDIDOffset { EDID_RED = 27, EDID_GREEN = 29, EDID_BLUE = 31, EDID_WHITE = 33 };

// x and y of the 10-bit EDID coordinates at the offset; every other field 0.
colour GetChromaticityFromEDID(const unsigned char* edid, EDIDOffset offset);

// Sets the Y of red, green and blue from the RGB-to-XYZ matrix of the four chromaticities and
// completes X and Z of all four; false, with nothing changed, when the matrix cannot be made.
bool CalcXYZ(colour& red, colour& green, colour& blue, colour& white);

#endif
