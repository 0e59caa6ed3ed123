/* Colour records shared by the colour library and its users.
 *
 * The layout of `colour` crosses the C interfaces of several libraries, so it is fixed:
 * 18 fields of 8 bytes (144 bytes) in this order. The CMYK yellow is `Ye` and the CIELAB
 * chroma `Cab` because C has no two fields of one name and no '*' in names. */
#ifndef COLOUR_TYPES_H
#define COLOUR_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct colour {
    double C, M, Ye, K; /* leading components no colour operation reads or writes */
    double R, G, B;     /* device RGB, 0 to 1 */
    double X, Y, Z;     /* CIE tristimulus values */
    double x, y;        /* CIE 1931 chromaticity */
    uint64_t T;         /* correlated colour temperature in kelvin */
    double L, a, b;     /* CIELAB L*, a*, b* */
    double Cab;         /* CIELAB chroma C* */
    double h;           /* CIELAB hue */
} colour, *pcolour;

/* Red, green, blue, white, black. */
typedef struct PrimaryColours {
    colour red, green, blue, white, black;
} PrimaryColours;

typedef struct RGBColour {
    double R, G, B;
} RGBColour;

typedef struct XYZColour {
    double X, Y, Z, x, y;
} XYZColour;

#ifdef __cplusplus
}
static_assert(sizeof(colour) == 144, "colour crosses C interfaces: 144 bytes");
static_assert(sizeof(PrimaryColours) == 720, "PrimaryColours crosses C interfaces: 720 bytes");
#endif

#endif /* COLOUR_TYPES_H */
