/* libcolour: the colour science of the system.
 *
 * Conversions between CIE XYZ, xyY, CIELAB, u'v' and CIELUV, correlated colour temperature,
 * colour differences, the CIECAM02 appearance model, RGB/XYZ matrices, and the standard gamuts,
 * white points and tone curves. The library keeps no state: every function may be called from
 * any thread at once, as long as two calls do not share an output record or a matrix handle.
 *
 * Two layers, both exported:
 * - the C interface (`Colour_*`) takes and fills `colour` records and returns an OxError:
 *     0           success
 *     0x80000000  failure (a zero divisor, a missing white, an index outside a table,
 *                 a singular matrix, a result that is not a number)
 *     0x80000001  bad argument (a null pointer, a type without a table of that size,
 *                 a near-zero L*, v* or white Y in the CIELUV conversions)
 *     0x80000003  a tone-curve length other than 256 or 1024
 *     0x80000006  success with a warning
 *     0x8000000d  out of range (colour temperature)
 *     0x80010005  a denominator whose magnitude is below 2^-52 (u'v' and CIELUV)
 * - the core (`COLOUR_*`, C++ linkage, names that carry their parameter types) takes plain
 *   doubles and returns 1 for success, -1 for failure and -2 for out of range.
 *
 * Every function writes only the outputs its comment names; other fields of an output record
 * keep what the caller put there. Nothing is thrown across this interface. */
#ifndef LIBCOLOUR_H
#define LIBCOLOUR_H

#include <stdint.h>

#include "colour_types.h"

#if defined(__GNUC__)
#define COLOUR_EXPORT __attribute__((visibility("default")))
#else
#define COLOUR_EXPORT
#endif

#include <oxerror.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of a 3x3 matrix made by Colour_GetMatrix or Colour_GetMultiMatrix; the caller
 * frees it with Colour_ReleaseMatrix. */
typedef void* HMATRIX;

/* CIE 1976 UCS chromaticity u', v'. */
typedef struct CIEUCSColour {
    double u, v;
} CIEUCSColour;

/* CIE 1976 L*, u*, v*. */
typedef struct CIELUVColour {
    double L, u, v;
} CIELUVColour;

/* CIECAM02 surround. Other values run the model with F = c = Nc = 0 (results not meaningful);
 * the last enumerator only makes every 32-bit value a valid one. */
typedef enum ciecam02_surround_type {
    CIECAM02_SURROUND_AVERAGE = 0,
    CIECAM02_SURROUND_DIM = 1,
    CIECAM02_SURROUND_DARK = 2,
    CIECAM02_SURROUND_32BIT = 0x7fffffff
} ciecam02_surround_type;

typedef struct ciecam02_surround {
    ciecam02_surround_type surround;
} ciecam02_surround;

/* Way of an RGB/XYZ matrix: 1 builds XYZ to RGB, every other value RGB to XYZ (0 by
 * convention); the last enumerator only makes every 32-bit value a valid one. */
typedef enum direction {
    COLOUR_RGB_TO_XYZ = 0,
    COLOUR_XYZ_TO_RGB = 1,
    COLOUR_DIRECTION_32BIT = 0x7fffffff
} direction;

/* --- Chromaticity and CIE conversions --- */

/* outxy.x, outxy.y from c.X, c.Y, c.Z; 0x80000000 when X + Y + Z is 0 (outputs untouched). */
COLOUR_EXPORT OxError Colour_XYZ2xy(pcolour outxy, colour c);
/* c.x, c.y from c.X, c.Y, c.Z. */
COLOUR_EXPORT OxError Colour_XYZ2Yxy_UsingOneStruct(pcolour c);
/* outXZ.X = x Y / y, outXZ.Z = (1 - x - y) Y / y; 0x80000000 when y is 0 (outputs untouched). */
COLOUR_EXPORT OxError Colour_Yxy2XZ(pcolour outXZ, colour c);
/* Clears outXYZ.X, Y, Z, x, y, then writes X and Z as Colour_Yxy2XZ and copies c.Y, also when
 * the conversion fails. */
COLOUR_EXPORT OxError Colour_Yxy2XYZ(pcolour outXYZ, colour c);
/* c.X, c.Z from c.Y, c.x, c.y. */
COLOUR_EXPORT OxError Colour_Yxy2XYZ_UsingOneStruct(pcolour c);
/* outLab.L, a, b, Cab and h (arctangent of b/a in radians, -pi/2 to pi/2, 0 when a is 0) of
 * c.X, c.Y, c.Z relative to white.X, Y, Z; 0x80000000 when a white component is 0 (the five
 * outputs are then 0). */
COLOUR_EXPORT OxError Colour_XYZ2Lab(pcolour outLab, colour c, colour white);
/* outXYZ.X, Y, Z of c.L, c.a, c.b relative to white.X, Y, Z. */
COLOUR_EXPORT OxError Colour_Lab2XYZ(pcolour outXYZ, colour c, colour white);
/* c2.x, c2.y: the Judd-Vos corrected chromaticity of c.x, c.y. */
COLOUR_EXPORT OxError Colour_JuddVosCorrection(pcolour c2, colour c);
/* u', v' of c.x, c.y. */
COLOUR_EXPORT OxError Colour_xy2uv_CIE1976(CIEUCSColour* uv, colour c);
/* u', v' of c.X, c.Y, c.Z. */
COLOUR_EXPORT OxError Colour_XYZ2uv_CIE1976(CIEUCSColour* uv, colour c);
/* out.x, out.y of u', v'. */
COLOUR_EXPORT OxError Colour_uv2xy_CIE1976(pcolour out, CIEUCSColour uv);
/* L*, u*, v* of c.X, c.Y, c.Z relative to white.X, Y, Z. */
COLOUR_EXPORT OxError Colour_XYZ2Luv(CIELUVColour* out, colour c, colour white);
/* L*, u*, v* of c.Y, c.x, c.y relative to white.X, Y, Z. */
COLOUR_EXPORT OxError Colour_Yxy2Luv(CIELUVColour* out, colour c, colour white);
/* out.X, Y, Z of L*, u*, v*; a colour with v* or L* near 0 is refused with 0x80000001. */
COLOUR_EXPORT OxError Colour_Luv2XYZ(pcolour out, CIELUVColour luv, colour white);
/* out.Y, x, y of L*, u*, v*; refused as Colour_Luv2XYZ. */
COLOUR_EXPORT OxError Colour_Luv2Yxy(pcolour out, CIELUVColour luv, colour white);

/* --- Correlated colour temperature --- */

/* outxy.x, outxy.y of the temperature c.T: Planckian from 2000 K to below 3500 K, CIE daylight
 * locus from 4000 K to 25000 K; 0x8000000d (with x = y = 0) for every other temperature. */
COLOUR_EXPORT OxError Colour_tmp2xy(pcolour outxy, colour c);
/* outtmp.T: the correlated colour temperature of c.x, c.y in whole kelvin; 0x80000000 with
 * T = 0 when y is 0.1858; 0x8000000d with T = 0 when the estimate is not a temperature. */
COLOUR_EXPORT OxError Colour_xy2tmp(pcolour outtmp, colour c);

/* --- Colour differences (X, Y and Z of the samples and the white are read) --- */

/* CIE 1976 dE*ab with dL* and dC* (sample 1 minus sample 2) and dH*. */
COLOUR_EXPORT OxError Colour_cieDeltaE(double* dE, double* dL, double* dC, double* dH, colour c1,
                                       colour c2, colour white);
/* CIE 1994 dE*94 with the weights kL, kC, kH (none may be 0); the chroma of c1 weights. */
COLOUR_EXPORT OxError Colour_cieDeltaE94(double* dE94, colour c1, colour c2, colour white,
                                         double kL, double kC, double kH);
/* CIEDE2000 with kL = kC = kH = 1. */
COLOUR_EXPORT OxError Colour_cieDeltaE2000(double* dE2000, colour c1, colour c2, colour white);
/* CIE 1976 dE*uv. */
COLOUR_EXPORT OxError Colour_CIEDeltaEuv(double* dEuv, colour c1, colour c2, colour white);

/* --- CIECAM02 (sample and white: X, Y, Z; Yb in the scale of the white's Y; La in cd/m2) ---
 * 0x80000000 when the white's Y, Yb or La is 0, a CAT02 response of the white is 0, or an
 * output would not be a number; no output is written then. */

COLOUR_EXPORT OxError Colour_XYZ2JCh(double* J, double* C, double* h, colour sample, colour white,
                                     double Yb, double La, ciecam02_surround surround);
COLOUR_EXPORT OxError Colour_JCh2XYZ(pcolour outXYZ, double J, double C, double h, colour white,
                                     double Yb, double La, ciecam02_surround surround);
COLOUR_EXPORT OxError Colour_XYZ2JChQMsH(double* J, double* C, double* h, double* Q, double* M,
                                         double* s, double* H, colour sample, colour white,
                                         double Yb, double La, ciecam02_surround surround);

/* --- RGB/XYZ matrices --- */

/* A new matrix from the x, y of the primaries and the white: linear RGB to XYZ scaled so that
 * RGB (1, 1, 1) gives the white with Y = 1, or its inverse for COLOUR_XYZ_TO_RGB. 0x80000000
 * (no handle stored) when the chromaticities give a singular matrix. */
COLOUR_EXPORT OxError Colour_GetMatrix(HMATRIX* h, direction d, colour red, colour green,
                                       colour blue, colour white);
/* A new matrix b x a: applying it equals applying a first, then b. */
COLOUR_EXPORT OxError Colour_GetMultiMatrix(HMATRIX* out, HMATRIX a, HMATRIX b);
/* (vo1, vo2, vo3) = m x (c1, c2, c3). */
COLOUR_EXPORT OxError Colour_ConvUsingMatrix(double* vo1, double* vo2, double* vo3, HMATRIX m,
                                             double c1, double c2, double c3);
/* *d = m(row, col); 0x80000000 for an index outside 0 to 2 (*d untouched). */
COLOUR_EXPORT OxError Colour_GetMatrixValue(double* d, HMATRIX m, int row, int col);
/* Divides every element by the largest row sum; 0x80000000 (unchanged) when it is not
 * positive. */
COLOUR_EXPORT OxError Colour_NormalizeMatrix_byAllRow(HMATRIX* h);
/* Divides every element by the sum of the Y row; 0x80000000 (unchanged) when it is not
 * positive. */
COLOUR_EXPORT OxError Colour_NormalizeMatrix_byY(HMATRIX* h);
/* Frees the matrix *h names and sets *h to null; 0 also when *h is null. */
COLOUR_EXPORT OxError Colour_ReleaseMatrix(HMATRIX* h);

/* --- Standard gamuts, white points and tone curves ---
 * Index: 0 Adobe RGB, 1 sRGB, 2 EBU, 3 REC709, 4 REC1886, 5 REC2020, 6 SMPTE-C, 7 DCI, 8 D50,
 * 9 D65, 10 PQ (tone curve only), 11 HLG (tone curve only). */

/* Clears the record and writes x, y of red, green, blue and white for index 0 to 7;
 * 0x80000000 (all zero) for any other index. */
COLOUR_EXPORT OxError Colour_getStandardRGBWgamutValue(PrimaryColours* out, unsigned int index);
/* Clears the record and writes x, y for index 0 to 9; 0x80000000 otherwise. */
COLOUR_EXPORT OxError Colour_getStandardWhitePointValue(pcolour out, unsigned int index);
/* The 256-entry tone curve of types 0 to 7; 0x80000001 for 10 and 11, 0x80000000 for other
 * types. */
COLOUR_EXPORT OxError Colour_getStandardLutValue(double* out, unsigned int type);
/* The tone curve of size 256 (as Colour_getStandardLutValue) or 1024 (types 0 to 7, 10 and 11;
 * 0x80000001 for others); 0x80000003 for any other size. out is untouched on failure. */
COLOUR_EXPORT OxError Colour_getStandardLut(double* out, int size, unsigned int type);
/* 256 entries of a curve linear in CIE L* from the black luminance (entry 0 = 0) to the white
 * luminance (last entry = 1); 0x80000000 when Ywhite is 0, 0x80000001 when it equals Yblack. */
COLOUR_EXPORT OxError Colour_getLSTARLutValue(double* out, double Ywhite, double Yblack);
/* The same curve with count entries (256 or 1024, else 0x80000003). */
COLOUR_EXPORT OxError Colour_getLSTARLut(double* out, unsigned int count, double Ywhite,
                                         double Yblack);

#ifdef __cplusplus
}

/* --- Core --- */

/* 0x01070000. */
COLOUR_EXPORT unsigned int COLOUR_GetVersion();

/* x = X / (X + Y + Z), y = Y / (X + Y + Z); -1 (untouched) when the sum is 0. */
COLOUR_EXPORT int COLOUR_XYZ2xy(double* x, double* y, double X, double Y, double Z);
/* X = x Y / y, Z = (1 - x - y) Y / y; -1 (untouched) when y is 0. */
COLOUR_EXPORT int COLOUR_Yxy2XZ(double* X, double* Z, double Y, double x, double y);
/* CIELAB with chroma and hue (radians, arctangent of b/a); the outputs are zeroed first and
 * stay 0 on failure (a white component of 0). */
COLOUR_EXPORT int COLOUR_XYZ2Lab(double* L, double* a, double* b, double* C, double* h,
                                 const double& X, const double& Y, const double& Z,
                                 const double& Xn, const double& Yn, const double& Zn);
COLOUR_EXPORT int COLOUR_Lab2XYZ(double* X, double* Y, double* Z, const double& L, const double& a,
                                 const double& b, const double& Xn, const double& Yn,
                                 const double& Zn);
COLOUR_EXPORT int COLOUR_JuddVosCorrection(double* x2, double* y2, const double& x,
                                           const double& y);

/* -2 (x = y = 0) outside 2000 K to below 3500 K and 4000 K to 25000 K. */
COLOUR_EXPORT int COLOUR_tmp2xy(double* x, double* y, const double& T);
/* -1 (T = 0) when y is 0.1858. */
COLOUR_EXPORT int COLOUR_xy2tmp(double* T, const double& x, const double& y);

COLOUR_EXPORT int COLOUR_cieDeltaE(double* dE, double* dL, double* dC, double* dH, double X1,
                                   double Y1, double Z1, double X2, double Y2, double Z2,
                                   const double& Xn, const double& Yn, const double& Zn);
COLOUR_EXPORT int COLOUR_cieDeltaE94(double* dE94, double X1, double Y1, double Z1, double X2,
                                     double Y2, double Z2, const double& Xn, const double& Yn,
                                     const double& Zn, const double& kL, const double& kC,
                                     const double& kH);
COLOUR_EXPORT int COLOUR_cieDeltaE2000(double* dE2000, double X1, double Y1, double Z1, double X2,
                                       double Y2, double Z2, const double& Xn, const double& Yn,
                                       const double& Zn);

COLOUR_EXPORT int COLOUR_XYZ2JCh(double* J, double* C, double* h, const double& X, const double& Y,
                                 const double& Z, const double& Xw, const double& Yw,
                                 const double& Zw, const double& Yb, const double& La,
                                 const ciecam02_surround& surround);
COLOUR_EXPORT int COLOUR_JCh2XYZ(double* X, double* Y, double* Z, const double& J, const double& C,
                                 const double& h, const double& Xw, const double& Yw,
                                 const double& Zw, const double& Yb, const double& La,
                                 const ciecam02_surround& surround);
COLOUR_EXPORT int COLOUR_XYZ2JChQMsH(double* J, double* C, double* h, double* Q, double* M,
                                     double* s, double* H, const double& X, const double& Y,
                                     const double& Z, const double& Xw, const double& Yw,
                                     const double& Zw, const double& Yb, const double& La,
                                     const ciecam02_surround& surround);

/* Stores a new matrix in *h (see Colour_GetMatrix). */
COLOUR_EXPORT int COLOUR_Get_hMatrix(void** h, const direction& d, const double& xr,
                                     const double& yr, const double& xg, const double& yg,
                                     const double& xb, const double& yb, const double& xw,
                                     const double& yw);
/* Stores a new matrix b x a in *out. */
COLOUR_EXPORT int COLOUR_Get_hMultiMatrix(void** out, void* const& a, void* const& b);
COLOUR_EXPORT int COLOUR_ConvUsingMatrix(double* vo1, double* vo2, double* vo3, void* const& m,
                                         const double& c1, const double& c2, const double& c3);
COLOUR_EXPORT int COLOUR_Get_MatrixValue(double* out, void* const& m, const int& row,
                                         const int& col);
COLOUR_EXPORT int COLOUR_Normalize_hMatrix(void** h);
/* Frees the matrix *h names and sets *h to null; 1 also when *h is null. */
COLOUR_EXPORT int COLOUR_Release_hMatrix(void** h);

#endif /* __cplusplus */

#endif /* LIBCOLOUR_H */
