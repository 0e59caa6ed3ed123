/* liblutmorph_x64: the emulation LUT engine.
 *
 * Computes the LUTs and matrices that make a monitor emulate another device, a second ICC
 * profile or a film print, reads and writes 3D LUT files, and offers the patch lists and the
 * estimation and tone analysis of measured devices. Every function returns its failures as
 * result codes (OxError); no exception leaves the library.
 *
 * Enumerations are 32-bit integers; a value outside an enumeration is a bad argument.
 *
 * Exports marked "C++" are exported with their C++ (mangled) names because their argument
 * types are part of their names; the others are plain C symbols. */
#ifndef LIBLUTMORPH_H
#define LIBLUTMORPH_H

#include <cstdint>
#include <cstdio>

#include "LutContainers.h"
#include "colour_types.h"
#include "oxerror.h"

/* This is GCC/Clang syntax. When the library is built with hidden visibility by default, a
   declaration without this macro compiles but its symbol is not exported, so callers fail at link
   time or at dynamic lookup. */
#define LIBLUTMORPH_EXPORT __attribute__((visibility("default")))

extern "C" {

#ifndef OXC_3DLUT_VALUE_DIRECT_DEFINED
#define OXC_3DLUT_VALUE_DIRECT_DEFINED
/* One 3D LUT node of a monitor: R, G, B, each 0 to 65535. */
typedef struct OXC_3DLUT_VALUE_DIRECT {
    /* The field order and the 16-bit width fix the node layout at 6 bytes with no padding, so a
       grid of 17 takes 17 * 17 * 17 = 4913 nodes or 29478 bytes. The guard lets another header
       define the same struct first; both definitions must then agree field for field. */
    uint16_t R, G, B;
} OXC_3DLUT_VALUE_DIRECT;
#endif

/* Emulation data of one monitor. The record never owns the node buffer: the caller allocates
 * gridCount^3 nodes, node (r, g, b) at (r * gridCount + g) * gridCount + b. */
typedef struct _LIBLUTMORPH_MONITORPARAM {
    /* The matrix and the tables are stored in the record itself, which makes it large: 72 bytes
       here, 6144 for lut1d, 6232 in total on a 64-bit platform. Passing the record by value copies
       these parts, so a callee can change its own copy without touching the caller's. */
    double matrix[3][3];
    double lut1d[3][256];
    /* Sets both the size and the indexing of nodes. With gridCount 17, node (1, 2, 3) is at (1 *
       17 + 2) * 17 + 3 = 326. The field promotes to int in arithmetic, and a cube above 1290 nodes
       per axis overflows a 32-bit int, so widen to std::size_t before multiplying. */
    uint16_t gridCount;
    /* Copying the record copies this pointer, not the nodes: a by-value argument and the caller's
       record refer to the same buffer. The buffer must therefore stay allocated until the call
       returns, and in an output record it has to be set, with room for the grid, before the call. */
    OXC_3DLUT_VALUE_DIRECT* nodes;
} _LIBLUTMORPH_MONITORPARAM;

/* The fixed underlying type makes any int32_t value representable in the enumeration, so an
   unlisted number from a caller can be compared and rejected without undefined behaviour. The same
   holds for the enumerations below. */
typedef enum LIBLUTMORPH_EMULATIONMODE : int32_t {
    LIBLUTMORPH_EMULATIONMODE_SOFTPROOF = 0,
    LIBLUTMORPH_EMULATIONMODE_TWOPROFILES = 1
} LIBLUTMORPH_EMULATIONMODE;

/* Chosen through LIBLUTMORPH_Set3DLUTAlgorithm rather than per call. The numbers are part of the
   binary interface, so new entries belong at the end and existing ones must keep their values. */
typedef enum LIBLUTMORPH_3DLUT_ALGORITHM : int32_t {
    LIBLUTMORPH_3DLUT_ALGORITHM_SCANBOXES = 0,
    LIBLUTMORPH_3DLUT_ALGORITHM_DESCENT = 1
} LIBLUTMORPH_3DLUT_ALGORITHM;

/* Like the algorithm, this is set through a separate function and is not an argument of the patch
   list calls. Keep the same setting from the request for a patch count to the use of the list, so
   that the two cannot disagree. */
typedef enum LIBLUTMORPH_3DLUT_PATCHINTERVAL : int32_t {
    LIBLUTMORPH_3DLUT_PATCHINTERVAL_ROUNDED = 0,
    LIBLUTMORPH_3DLUT_PATCHINTERVAL_WHOLESTEP = 1
} LIBLUTMORPH_3DLUT_PATCHINTERVAL;

/* These enumerators carry no prefix and, being unscoped, land in the global namespace of each file
   that includes this header, so a name such as INTERPOLATE cannot be declared there again. In the
   type-specific functions below, the two MATRIX_GAMMA types take a single step where the other
   four take a grid. */
typedef enum LIBLUTMORPH_PATCHLISTTYPE : int32_t {
    STANDARDFOR3DLUT = 0,
    COLORMODEL_A = 1,
    COLORMODEL_B = 2,
    INTERPOLATE = 3,
    MATRIX_GAMMA_GRAY = 4,
    MATRIX_GAMMA_RGB = 5
} LIBLUTMORPH_PATCHLISTTYPE;

/* The values are labels, not bit depths: 5BIT is 1 and 6BIT is 2. Choose by name and do not
   calculate with the number. */
typedef enum LIBLUTMORPH_TONECURVETYPE : int32_t {
    LIBLUTMORPH_TONECURVE_NORMAL = 0,
    LIBLUTMORPH_TONECURVE_5BIT = 1,
    LIBLUTMORPH_TONECURVE_6BIT = 2,
    LIBLUTMORPH_TONECURVE_FLAT = 3
} LIBLUTMORPH_TONECURVETYPE;

/* NONE and UNKNOWN are different answers, so a test for "not NONE" also accepts UNKNOWN. A
   zero-filled tone feature record reads as NORMAL curves with no highlight. */
typedef enum LIBLUTMORPH_HIGHLIGHTTYPE : int32_t {
    LIBLUTMORPH_HIGHLIGHT_NONE = 0,
    LIBLUTMORPH_HIGHLIGHT_SATURATED = 1,
    LIBLUTMORPH_HIGHLIGHT_UNKNOWN = 2
} LIBLUTMORPH_HIGHLIGHTTYPE;

/* UNKNOWN lies inside the enumeration, so a plain range test of 0 to 4 lets it through; code that
   needs a real file kind has to test for it separately. */
typedef enum LIBLUTMORPH_LUTMODE : int32_t {
    LIBLUTMORPH_LUTMODE_3DL = 0,
    LIBLUTMORPH_LUTMODE_CUB = 1,
    LIBLUTMORPH_LUTMODE_ADOBE_CUBE = 2,
    LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE = 3,
    LIBLUTMORPH_LUTMODE_UNKNOWN = 4
} LIBLUTMORPH_LUTMODE;

/* A zeroed variable selects ITU709. The type fixes the reference display, so a conversion from RGB
   to XYZ and the one back must be given the same value to be inverses of each other. */
typedef enum LIBLUTMORPH_DISPTYPE : int32_t {
    LIBLUTMORPH_DISPTYPE_ITU709 = 0,
    LIBLUTMORPH_DISPTYPE_DCI = 1
} LIBLUTMORPH_DISPTYPE;

/* Tone features of a device, per channel R, G, B. */
typedef struct _LIBLUTMORPH_DEVEMU_TONEFEATURE {
    /* The four arrays are parallel: index 0, 1 or 2 selects R, G or B, and toneStepStart[c]
       belongs to toneCurveType[c] as highlightStart[c] belongs to highlightType[c]. The record
       holds no pointers, so a by-value copy is complete. */
    LIBLUTMORPH_TONECURVETYPE toneCurveType[3];
    int toneStepStart[3];
    LIBLUTMORPH_HIGHLIGHTTYPE highlightType[3];
    int highlightStart[3];
} _LIBLUTMORPH_DEVEMU_TONEFEATURE;

/* A measured tone curve: count input codes (0..255) and the measured Y at each. The arrays
 * belong to the caller; 256 entries are always enough. */
typedef struct LIBLUTMORPH_TONECURVE {
    /* Number of valid entries in both arrays: values[i] is the measurement at code levels[i] for i
       from 0 to count - 1. The index is not the code itself; with levels {0, 128, 255}, values[1]
       is the Y at code 128. */
    int32_t count;
    /* Codes 0 to 255 give at most 256 distinct levels, which is why 256 entries suffice. The
       record has no capacity field, so a smaller array cannot be detected by a function that fills
       it. */
    int32_t* levels;
    double* values;
} LIBLUTMORPH_TONECURVE;

/* Primaries and tone curves of a measured device. */
typedef struct LIBLUTMORPH_DEVICE_FEATURE {
    /* The five colours are held inside the record, while the four tone curves below hold pointers.
       A copy of the record therefore has its own primaries but shares the curve arrays with the
       original. */
    double whiteXYZ[3];
    double blackXYZ[3];
    double redXYZ[3];
    double greenXYZ[3];
    double blueXYZ[3];
    /* The four curves need eight caller arrays in all. At 256 entries a curve takes 1024 bytes of
       levels and 2048 bytes of values, 12288 bytes for the four. Giving two curves the same array
       would make them overwrite each other when the record is filled. */
    LIBLUTMORPH_TONECURVE redTone;
    LIBLUTMORPH_TONECURVE greenTone;
    LIBLUTMORPH_TONECURVE blueTone;
    LIBLUTMORPH_TONECURVE grayTone;
} LIBLUTMORPH_DEVICE_FEATURE;

/* One colour management module offered by the library. */
typedef struct LIBLUTMORPH_CMMInfo {
    /* The record is 56 bytes (4 + 36 + 16) without padding and holds its texts inline, so it can
       be copied as a whole. As terminated strings, name has room for 35 characters and stringId
       for 15; longer text must be cut to fit. */
    uint32_t signature;
    char name[36];
    char stringId[16];
} LIBLUTMORPH_CMMInfo;

/* Frame */
LIBLUTMORPH_EXPORT uint32_t LIBLUTMORPH_LiblutmorphVersion(void);

/* Colour management modules */
LIBLUTMORPH_EXPORT unsigned int LIBLUTMORPH_CMMGetCMMCount(void);
/* The records are reached through a pointer to pointer, so an ordinary array of
   LIBLUTMORPH_CMMInfo does not match the argument. The count has the same unsigned type as the
   result of LIBLUTMORPH_CMMGetCMMCount. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_CMMGetCMMInfos(LIBLUTMORPH_CMMInfo** infos, unsigned int count);
LIBLUTMORPH_EXPORT uint32_t LIBLUTMORPH_CMMGetCMMIDForLUTMORPH(LIBLUTMORPH_CMMInfo* info);
/* The result is a pointer to constant text and must not be written through. Nothing in the
   signature passes ownership, so do not free it. */
LIBLUTMORPH_EXPORT const char* LIBLUTMORPH_CMMGetCMMStringID(LIBLUTMORPH_CMMInfo* info);
LIBLUTMORPH_EXPORT const char* LIBLUTMORPH_CMMGetCMMName(LIBLUTMORPH_CMMInfo* info);

/* Device emulation: patch lists (values 0..255). */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumAheadMeasurePatch(int* count);
/* Ask LIBLUTMORPH_DevEmu_GetNumAheadMeasurePatch for the count first, allocate that many RGBColour
   records, then pass the buffer with that count. The buffer belongs to the caller. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetAheadMeasurePatchList(RGBColour* patches, int count);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumToneMeasurePatch(int* count);
/* Follows the same two steps as the ahead list. The results measured from these patches are the
   input of the tone analysis below, so keep them in list order: the results carry XYZ alone and
   can be matched to a patch by position only. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetToneMeasurePatchList(RGBColour* patches, int count);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchListType(const XYZColour* results, int count,
                                                              LIBLUTMORPH_PATCHLISTTYPE* type);
/* The grid is a bare pointer, so its length cannot be checked from the arguments. There is no step
   argument here, unlike in the type-specific MATRIX_GAMMA functions. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumPatch(const int* grid, LIBLUTMORPH_PATCHLISTTYPE type,
                                                         int* count);
/* Use the same grid and type as in the request for the count; a count obtained for another type
   describes a list of a different kind. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchList(const int* grid, LIBLUTMORPH_PATCHLISTTYPE type,
                                                          RGBColour* patches, int count);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumPatch_STANDARDFOR3DLUT(const int* grid, int* count);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumPatch_COLORMODEL_A(const int* grid, int* count);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumPatch_COLORMODEL_B(const int* grid, int* count);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumPatch_INTERPOLATE(const int* grid, int* count);
/* The step is passed by value where the grid-based variants take a pointer, so the type-specific
   functions do not share one signature and cannot sit in a single table of function pointers. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumPatch_MATRIX_GAMMA_GRAY(int step, int* count);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetNumPatch_MATRIX_GAMMA_RGB(int step, int* count);
/* The type-specific list functions take no buffer size. Size the buffer with the matching
   GetNumPatch function and the same grid or step; a buffer that is too small cannot be detected
   from the arguments. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchList_STANDARDFOR3DLUT(const int* grid, RGBColour* patches);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchList_COLORMODEL_A(const int* grid, RGBColour* patches);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchList_COLORMODEL_B(const int* grid, RGBColour* patches);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchList_INTERPOLATE(const int* grid, RGBColour* patches);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchList_MATRIX_GAMMA_GRAY(int step, RGBColour* patches);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_GetPatchList_MATRIX_GAMMA_RGB(int step, RGBColour* patches);

/* Device emulation: 3D LUT estimation (lut: n^3 records, blue fastest). */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_Estimate3DLUT(const int* grid, LIBLUTMORPH_PATCHLISTTYPE type,
                                                           const XYZColour* results, int count, int* status,
                                                           XYZColour* lut, int* nodeCount);
/* The spelling COLOFMODEL is part of an exported C symbol, so correcting it would break callers
   that link to it or look it up by name. Unlike the general function, the variants return no
   status and no node count: the caller has to size lut for the full cube, for instance 4913
   records for n = 17. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_A(const int* grid, const XYZColour* results,
                                                                        int count, XYZColour* lut);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_B(const int* grid, const XYZColour* results,
                                                                        int count, XYZColour* lut);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_Estimate3DLUT_INTERPOLATE(const int* grid, const XYZColour* results,
                                                                       int count, XYZColour* lut);

/* Device emulation: tone analysis of the 154 tone-measure results. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_CheckToneCurveType(const XYZColour* results, int count,
                                                                LIBLUTMORPH_TONECURVETYPE* typeR,
                                                                LIBLUTMORPH_TONECURVETYPE* typeG,
                                                                LIBLUTMORPH_TONECURVETYPE* typeB);
/* Adds a start value for each channel to the plain type check. The pairs match toneCurveType and
   toneStepStart of the tone feature record. The three channels have identical types, so arguments
   given in the wrong channel order still compile. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_CheckDetailToneCurveType(
    const XYZColour* results, int count, LIBLUTMORPH_TONECURVETYPE* typeR, int* startR,
    LIBLUTMORPH_TONECURVETYPE* typeG, int* startG, LIBLUTMORPH_TONECURVETYPE* typeB, int* startB);
/* Supplies the other half of the tone feature record, highlightType and highlightStart, from the
   same tone-measure results. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_CheckHighlightType(
    const XYZColour* results, int count, LIBLUTMORPH_HIGHLIGHTTYPE* typeR, int* startR,
    LIBLUTMORPH_HIGHLIGHTTYPE* typeG, int* startG, LIBLUTMORPH_HIGHLIGHTTYPE* typeB, int* startB);

/* Device emulation: tags of a profile held open by the profile-building library (an IccProf
 * handle). Grids are three equal counts: the AToB tags, the BToA and gamut tags, the
 * measurements. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_AppendLUTBaseTag(int profile, const int* a2bGrid, const int* b2aGrid,
                                                              LIBLUTMORPH_PATCHLISTTYPE type,
                                                              const int* measuredGrid, const XYZColour* results,
                                                              int count);
/* The type is fixed by the name and so is no argument here. The three grids have the same pointer
   type; a swapped A2B, B2A or measurement grid is not caught by the compiler. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_AppendLUTBaseTag_STANDARDFOR3DLUT(int profile, const int* a2bGrid,
                                                                               const int* b2aGrid,
                                                                               const int* measuredGrid,
                                                                               const XYZColour* results, int count);
/* Takes two separate measurement sets, each with its own count: the patches of the chosen list
   type and the tone-measure patches. Both pairs have the same types, so their order matters. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_AppendLUTBaseTagUseToneData(
    int profile, const int* a2bGrid, const int* b2aGrid, LIBLUTMORPH_PATCHLISTTYPE type, const int* measuredGrid,
    const XYZColour* results, int count, const XYZColour* toneResults, int toneCount);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_Append1DLUTInLutType(int profile, const int* a2bGrid,
                                                                  const int* b2aGrid, const XYZColour* toneResults,
                                                                  int toneCount);
/* A matrix profile has no colour lookup table, so there are no tag grids here; measuredGrid
   describes the measurements alone. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_AppendMatrixBaseTagUseToneData(
    int profile, LIBLUTMORPH_PATCHLISTTYPE type, const int* measuredGrid, const XYZColour* results, int count,
    const XYZColour* toneResults, int toneCount);

/* Film emulation: LUT files. Returns the parse result code of a .cube file (0 valid). */
LIBLUTMORPH_EXPORT int LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(const char* path);
/* 1 when a LUT file of any known kind can be opened, read and parsed, else 0. */
LIBLUTMORPH_EXPORT int LIBLUTMORPH_FilmEmu_Check3DLUTFile(const char* path);

/* Monitor queries and writing. Per-monitor functions take the monitor's serial number and
 * product name first. Emulation data crosses by value as input and by pointer as output. */
LIBLUTMORPH_EXPORT unsigned short LIBLUTMORPH_GetNum3DLUTPoints(const char* serial, const char* product);
/* The record comes by value, but its nodes still point to the caller's buffer, which must hold
   gridCount^3 nodes and outlive the call. LIBLUTMORPH_GetNum3DLUTPoints reports the monitor's
   count in the same 16-bit range. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ApplyEmulationData(const char* serial, const char* product,
                                                         _LIBLUTMORPH_MONITORPARAM data);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ApplyEmulationDataToEmuLUT(const char* serial, const char* product,
                                                                 unsigned int selection,
                                                                 _LIBLUTMORPH_MONITORPARAM data);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ApplyEmulationDataToBasicLUT(const char* serial, const char* product,
                                                                   _LIBLUTMORPH_MONITORPARAM data);

/* Emulation data from two ICC profiles (soft proofing of the second on the first). The
 * caller's output record holds a node buffer for the monitor's grid. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ProfEmu_CreateEmulationData(const char* serial, const char* product,
                                                                  const char* firstProfile,
                                                                  const char* secondProfile, int intent,
                                                                  unsigned int cmm, _LIBLUTMORPH_MONITORPARAM base,
                                                                  _LIBLUTMORPH_MONITORPARAM* out);
/* There is no base record here, in contrast to the BasicLUT variant below. The output record must
   still arrive with its node buffer in place, since the record does not own one. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ProfEmu_CreateEmulationDataForEmuLUT(
    const char* serial, const char* product, const char* firstProfile, const char* secondProfile, int intent,
    unsigned int cmm, int option, _LIBLUTMORPH_MONITORPARAM* out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ProfEmu_CreateEmulationDataForBasicLUT(
    const char* serial, const char* product, const char* firstProfile, const char* secondProfile, int intent,
    unsigned int cmm, _LIBLUTMORPH_MONITORPARAM base, int option, _LIBLUTMORPH_MONITORPARAM* out);

/* Emulation data of a measured device's profile (the second) on the monitor's (the first). */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_CreateEmulationData(const char* serial, const char* product,
                                                                 const char* firstProfile,
                                                                 const char* secondProfile, int intent,
                                                                 unsigned cmm, _LIBLUTMORPH_MONITORPARAM param,
                                                                 _LIBLUTMORPH_MONITORPARAM* data);
/* Here data is the output record, while in the film functions below data is the input bytes of a
   LUT file. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_CreateEmulationDataForEmuLUT(
    const char* serial, const char* product, const char* firstProfile, const char* secondProfile, int intent,
    unsigned cmm, int option, _LIBLUTMORPH_MONITORPARAM* data);
/* param is the input record by value and data the output. If both point to one node buffer,
   writing the output also changes the input's nodes, so use separate buffers. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_CreateEmulationDataForBasicLUT(
    const char* serial, const char* product, const char* firstProfile, const char* secondProfile, int intent,
    unsigned cmm, _LIBLUTMORPH_MONITORPARAM param, int option, _LIBLUTMORPH_MONITORPARAM* data);

/* Film emulation data of a LUT file (its bytes and kind, or its path) for a monitor. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationData(const char* serial, const char* product,
                                                                  const unsigned char* data, int length,
                                                                  LIBLUTMORPH_LUTMODE mode,
                                                                  _LIBLUTMORPH_MONITORPARAM current,
                                                                  _LIBLUTMORPH_MONITORPARAM* out);
/* The bytes are bounded by length and need no terminating zero. The length is a signed int, so a
   larger file size must be rejected before it is narrowed. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUT(const char* serial, const char* product,
                                                                           const unsigned char* data, int length,
                                                                           LIBLUTMORPH_LUTMODE mode, int option,
                                                                           _LIBLUTMORPH_MONITORPARAM* out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForBasicLUT(
    const char* serial, const char* product, const unsigned char* data, int length, LIBLUTMORPH_LUTMODE mode,
    _LIBLUTMORPH_MONITORPARAM current, int option, _LIBLUTMORPH_MONITORPARAM* out);
/* The path variants take no LUT mode, so the kind has to be found from the file itself; the byte
   variants above rely on the caller to name it. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataFrom3DLUTFile(const char* serial,
                                                                               const char* product,
                                                                               const char* path,
                                                                               _LIBLUTMORPH_MONITORPARAM current,
                                                                               _LIBLUTMORPH_MONITORPARAM* out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForEmuLUTFrom3DLUTFile(
    const char* serial, const char* product, const char* path, int option, _LIBLUTMORPH_MONITORPARAM* out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationDataForBasicLUTFrom3DLUTFile(
    const char* serial, const char* product, const char* path, _LIBLUTMORPH_MONITORPARAM current, int option,
    _LIBLUTMORPH_MONITORPARAM* out);

} /* extern "C" */

/* C++ exports */
LIBLUTMORPH_EXPORT void LIBLUTMORPH_Set3DLUTAlgorithm(LIBLUTMORPH_3DLUT_ALGORITHM algorithm);
/* Neither setter takes a handle or returns a result, so its effect has to live in library state
   rather than with a monitor or a LUT. Set both before the work that depends on them. Their C++
   symbols contain the enumeration names, so renaming an enumeration breaks existing binaries. */
LIBLUTMORPH_EXPORT void LIBLUTMORPH_Set3DLUTPatchInterval(LIBLUTMORPH_3DLUT_PATCHINTERVAL interval);

/* Grids are single counts here, not arrays of three. No number of measurements is passed, so
   gridCount is the sole guide to how many records measured must hold. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_SetIccProfileLUTBasedTagInLutType(int profile, int gridCount,
                                                                        const XYZColour* measured, int gridA2B,
                                                                        int gridB2A);
/* Handles one channel per call. The last four arguments correspond to one index of the tone
   feature record, so a whole record takes three calls. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_DevEmu_SetIccProfile1DLUTInLutType(int profile, int gridA2B, int gridB2A,
                                                                         int channel, LIBLUTMORPH_TONECURVETYPE type,
                                                                         int stepStart,
                                                                         LIBLUTMORPH_HIGHLIGHTTYPE highlightType,
                                                                         int highlightStart);
/* The feature is filled in place: point the levels and values of its curves at caller arrays
   before the call, because the record has no storage for them. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_SetDevFeatureFromLUTBaseData(int gridCount, const XYZColour* measured,
                                                                   LIBLUTMORPH_DEVICE_FEATURE* feature);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_SetDevFeatureFromMatrixBaseData(const XYZColour* measured, int count,
                                                                      LIBLUTMORPH_PATCHLISTTYPE type,
                                                                      LIBLUTMORPH_DEVICE_FEATURE* feature);
/* Both records are passed by value, but the feature's copy is shallow: its eight curve arrays are
   still the caller's and must stay valid until the call returns. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_SetIccProfileMatrixBasedTag(int profile, LIBLUTMORPH_DEVICE_FEATURE feature,
                                                                  _LIBLUTMORPH_DEVEMU_TONEFEATURE tone);
/* The LUT-based tags of a film LUT file seen on a reference display (80 cd/m2 ITU709, 48 DCI). */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_AppendLUTbaseTag(int profile, int gridCount, int b2aGridCount,
                                                               const char* path, LIBLUTMORPH_DISPTYPE type);

LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_GetLutMode(const char* path, LIBLUTMORPH_LUTMODE* mode);
/* Hands out a C stream together with the detected kind. Close it with
   LIBLUTMORPH_FilmEmu_FileClose, so that the C runtime that opened the stream also closes it. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_FileOpen(const char* path, FILE** file, LIBLUTMORPH_LUTMODE* mode);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_FileClose(FILE* file);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo(const unsigned char* data, int length,
                                                           LIBLUTMORPH_LUTMODE mode, int& gridCount,
                                                           int& size1D, int& scale);
/* The containers allocate in inline code and free in their destructors, so memory obtained inside
   the library may be released in the caller. Both sides must be built with the same class layout
   and a compatible allocator. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue(const unsigned char* data, int length,
                                                            LIBLUTMORPH_LUTMODE mode,
                                                            LIBLUTMORPH_FILMEMU_LUTDATA& lut);
/* The LUT data is copied deeply on the way in: a 33-node cube alone takes 35937 * 48 = 1724976
   bytes. That copy is made by the calling code, so a std::bad_alloc from it arises in the caller
   and not as a result code. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_Normalize3DLUT(LIBLUTMORPH_FILMEMU_LUTDATA lut,
                                                             LIBLUTMORPH_LUTMODE mode, int gridCount, C3D& out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_GetPoint_RGBtoXYZ(RGBColour rgb, LIBLUTMORPH_DISPTYPE type,
                                                                XYZColour& xyz);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_GetPoint_XYZtoRGB(XYZColour xyz, LIBLUTMORPH_DISPTYPE type,
                                                                RGBColour& rgb);
/* The input is a non-const reference because the colour accessors of C3D are non-const. Pass two
   distinct objects: C3D::resize drops the old nodes, so an output that is also the input would
   lose its source once resized. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_Get3DLUT_RGBtoXYZ(C3D& in, LIBLUTMORPH_DISPTYPE type, C3D& out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_Get3DLUT_XYZtoRGB(C3D& in, LIBLUTMORPH_DISPTYPE type, C3D& out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(const char* sourcePath,
                                                                               int gridCount,
                                                                               const char* targetPath);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(const char* sourcePath, int gridCount,
                                                                         LIBLUTMORPH_DISPTYPE type,
                                                                         double luminance, int steps,
                                                                         int pattern, const char* targetPath);

/* Monitor queries and writers (emulation type: 0 none, 1 3D LUT stage, 2 media-emulation stage). */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_GetEmulationType(const char* serial, const char* product, int* type);
/* The caller supplies the array and its length in entries. Levels are 16-bit here, but 8-bit in
   LIBLUTMORPH_GetMonitor3DLUT, so one buffer cannot serve both. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_Get3DLUTGridLevels(const char* serial, const char* product,
                                                         unsigned short* levels, unsigned short count);
/* No length comes with levels, so the caller must provide enough bytes for the monitor's grid. The
   C3D needs no preparation, as it can be resized through the reference. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_GetMonitor3DLUT(const char* serial, const char* product,
                                                      unsigned char* levels, C3D& lut);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ApplyEmulationData_Single3DLUT(const char* serial, const char* product,
                                                                     _LIBLUTMORPH_MONITORPARAM data);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_ApplyEmulationData_Double3DLUT(const char* serial, const char* product,
                                                                     unsigned int selection,
                                                                     _LIBLUTMORPH_MONITORPARAM data,
                                                                     signed char enable);
/* The base record comes before the profile paths here, while the plain C functions take it after
   the CMM. The Single3DLUT function below has the same parameter list, so calling the wrong one of
   the two still compiles. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_CreateEmulationDataByCMM_Double3DLUT(
    LIBLUTMORPH_EMULATIONMODE mode, const char* serial, const char* product, _LIBLUTMORPH_MONITORPARAM base,
    const char* firstProfile, const char* secondProfile, int intent, unsigned int cmm,
    _LIBLUTMORPH_MONITORPARAM* out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_CreateEmulationDataByCMM_Single3DLUT(
    LIBLUTMORPH_EMULATIONMODE mode, const char* serial, const char* product, _LIBLUTMORPH_MONITORPARAM base,
    const char* firstProfile, const char* secondProfile, int intent, unsigned int cmm,
    _LIBLUTMORPH_MONITORPARAM* out);
/* The output is a reference and not a pointer, yet its nodes must still point to a caller buffer.
   The current record also precedes the LUT bytes, the reverse of the plain C film functions. */
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationData_Double3DLUT(
    const char* serial, const char* product, _LIBLUTMORPH_MONITORPARAM current, const unsigned char* data,
    int length, LIBLUTMORPH_LUTMODE mode, _LIBLUTMORPH_MONITORPARAM& out);
LIBLUTMORPH_EXPORT OxError LIBLUTMORPH_FilmEmu_CreateEmulationData_Single3DLUT(
    const char* serial, const char* product, _LIBLUTMORPH_MONITORPARAM current, const unsigned char* data,
    int length, LIBLUTMORPH_LUTMODE mode, _LIBLUTMORPH_MONITORPARAM& out);

#endif /* LIBLUTMORPH_H */
