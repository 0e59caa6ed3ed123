/*
 * Unpacks chromaticities from an EDID and completes primaries and white to X, Y, Z through
 * libcolour's RGB-to-XYZ matrix.
 */
#include "core/ColourPoints.h"

#include <initializer_list>

#include <libcolour.h>

colour GetChromaticityFromEDID(const unsigned char* edid, EDIDOffset offset) {
    colour c{};
    // The lowest two bits of all eight coordinates, red x on top: red x is shifted by 68 - 54 =
    // 14, white y by 66 - 66 = 0.
    const unsigned int low = (static_cast<unsigned int>(edid[25]) << 8) | edid[26];
    const int o = static_cast<int>(offset);
    c.x = ((edid[o] * 4) + ((low >> (68 - 2 * o)) & 3u)) / 1024.0;
    c.y = ((edid[o + 1] * 4) + ((low >> (66 - 2 * o)) & 3u)) / 1024.0;
    return c;
}

bool CalcXYZ(colour& red, colour& green, colour& blue, colour& white) {
    HMATRIX matrix = nullptr;
    if (Colour_GetMatrix(&matrix, COLOUR_RGB_TO_XYZ, red, green, blue, white) != 0) {
        return false;
    }
    double y[3] = {};
    for (int col = 0; col < 3; ++col) {
        Colour_GetMatrixValue(&y[col], matrix, 1, col);
    }
    red.Y = y[0];
    green.Y = y[1];
    blue.Y = y[2];
    for (colour* c : {&red, &green, &blue, &white}) {
        Colour_Yxy2XZ(c, *c);
    }
    Colour_ReleaseMatrix(&matrix);
    return true;
}
