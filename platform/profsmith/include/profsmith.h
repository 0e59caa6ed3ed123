/* profsmith: builds, reads and writes ICC profiles (ICC.1, header versions 2.x and 4.x).
 *
 * A profile is an int handle, non-zero when valid, made by IccProfCreate,
 * IccProfV2CreateQoraProfile or IccProfOpen and released by IccProfClose. Every call returns
 * ICCPROF_OK (0) on success or one of the ICCPROF_E_* codes; nothing is thrown across this
 * interface. Handles may be used from several threads; the library serialises the calls.
 *
 * Values: XYZ in the profile connection space scale (white Y = 1, except the luminance tag in
 * cd/m2); tone curves and LUT tables from 0 to 1; signatures four characters packed
 * big-endian (IccProfStrToSig). Languages and countries are two letters in 16 bits
 * (en 0x656E, US 0x5553, ja 0x6A61, JP 0x4A50).
 *
 * The header date comes from the clock: the seconds of SOURCE_DATE_EPOCH when that variable
 * holds a number (reproducible files), the system time otherwise. */
#ifndef PROFSMITH_H
#define PROFSMITH_H

#include <stdint.h>

#if defined(__GNUC__)
#define PROFSMITH_API __attribute__((visibility("default")))
#else
#define PROFSMITH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ICCPROF_OK = 0,
    ICCPROF_E_HANDLE = 0x101,      /* not a handle of an open profile or summary */
    ICCPROF_E_ARGUMENT = 0x102,    /* a missing pointer, a value out of range, a bad text */
    ICCPROF_E_IO = 0x103,          /* the file cannot be read or written */
    ICCPROF_E_FORMAT = 0x104,      /* the file is not a well-formed ICC profile */
    ICCPROF_E_NO_TAG = 0x105,      /* the profile has no such tag, or not of a readable type */
    ICCPROF_E_MEMORY = 0x106,      /* out of memory */
    ICCPROF_E_UNSUPPORTED = 0x107, /* a tag type or layout this library does not write */
    ICCPROF_E_INTERNAL = 0x108     /* anything else */
};

/* One entry of a file's tag table: signature, offset and size in bytes. */
typedef struct IccProfTagInfo {
    uint32_t signature;
    uint32_t offset;
    uint32_t size;
} IccProfTagInfo;

/* --- Lifecycle --- */

/* An empty version 4.2 profile: no tags, every header field 0 but the D50 illuminant. */
PROFSMITH_API int IccProfCreate(int* handle);
/* A version 2.2 monitor profile with the maker's defaults: class "mntr", colour space "RGB ",
 * connection space "XYZ ", CMM type "lcms", manufacturer and creator "Qora", the current date.
 * When *handle already names an open profile, that profile is kept (with its tags) and only its
 * header is brought to these defaults; otherwise a new profile is made. */
PROFSMITH_API int IccProfV2CreateQoraProfile(int* handle);
PROFSMITH_API int IccProfOpen(const char* path, int* handle);
/* Writes the file under a temporary name in the same folder (mode 0644, never through a
 * symbolic link), syncs it and renames it over path, then syncs the folder. Version 4 profiles
 * get their profile ID (MD5). An earlier regular file at path is first renamed aside and
 * removed once the new one is in place, so that a folder watcher sees it go before the new
 * file comes. The names in the folder meanwhile, which folder watchers such as colord's skip:
 * ".goutputstream-profsmith-" followed by six letters or digits (the new file) and
 * ".goutputstream-profsmith-kept-" followed by the file's name (the earlier file). A process
 * ended on the way may leave either; the earlier file is whole under the kept name.
 * ICCPROF_E_IO leaves errno telling the system's reason, and the earlier file as it was unless
 * only the final sync of the folder failed (the new file is in place then). */
PROFSMITH_API int IccProfSave(int handle, const char* path);
PROFSMITH_API int IccProfClose(int handle);
/* Major + minor / 10 + bug-fix / 100, e.g. 2.2 or 4.2. */
PROFSMITH_API int IccProfGetVersion(int handle, double* version);

/* --- Header --- */

PROFSMITH_API int IccProfSetCMMType(int handle, uint32_t signature);
PROFSMITH_API int IccProfSetPlatform(int handle, uint32_t signature);
PROFSMITH_API int IccProfSetProfClass(int handle, uint32_t signature);
PROFSMITH_API int IccProfSetColorSpace(int handle, uint32_t signature);
PROFSMITH_API int IccProfSetPCS(int handle, uint32_t signature);
PROFSMITH_API int IccProfSetManufacturer(int handle, uint32_t signature);
PROFSMITH_API int IccProfSetCreator(int handle, uint32_t signature);
PROFSMITH_API int IccProfSetModel(int handle, uint32_t model);
PROFSMITH_API int IccProfSetRenderingIntent(int handle, uint32_t intent);
/* Flag bits 0 (embedded) and 1 (cannot be used independently), each from a non-zero value. */
PROFSMITH_API int IccProfSetFlags(int handle, uint32_t embedded, uint32_t dependent);
/* Attribute bits 0 to 3: transparency, matte, negative, black and white. */
PROFSMITH_API int IccProfSetAttributes(int handle, uint32_t transparency, uint32_t matte,
                                       uint32_t negative, uint32_t blackAndWhite);
PROFSMITH_API int IccProfSetCurrentDateTime(int handle);
/* 2.2 gives 0x02200000, 4.2 gives 0x04200000; from 2.0 to below 5.0. */
PROFSMITH_API int IccProfSetVersion(int handle, double version);
/* The first four characters packed big-endian, blanks in place of missing ones; 0 for none. */
PROFSMITH_API uint32_t IccProfStrToSig(const char* text);

/* --- Text tags --- */

/* Version 2 description (textDescriptionType): the ASCII form ('?' for other characters) and
 * the Unicode form of a UTF-8 text. */
PROFSMITH_API int IccProfV2SetDESCtag(int handle, const char* text);
/* Version 2 rights text (textType), ASCII. */
PROFSMITH_API int IccProfV2SetCPRTtag(int handle, const char* text);
/* Version 4 multi-localised texts: each call adds or replaces the entry of one language and
 * country of a tag written through this interface (a tag read from a file is replaced). IccProfV4SetDESCtag reads the text as ISO 8859-1, the UTF8 form and the rights text
 * as UTF-8. */
PROFSMITH_API int IccProfV4SetDESCtag(int handle, uint16_t language, uint16_t country,
                                      const char* text);
PROFSMITH_API int IccProfV4SetDESCtagUTF8(int handle, uint16_t language, uint16_t country,
                                          const char* text);
PROFSMITH_API int IccProfV4SetCPRTtag(int handle, uint16_t language, uint16_t country,
                                      const char* text);
PROFSMITH_API int IccProfDeleteTag(int handle, uint32_t signature);

/* --- XYZ and adaptation --- */

PROFSMITH_API int IccProfSetRedXYZtag(int handle, double X, double Y, double Z);
PROFSMITH_API int IccProfSetGreenXYZtag(int handle, double X, double Y, double Z);
PROFSMITH_API int IccProfSetBlueXYZtag(int handle, double X, double Y, double Z);
PROFSMITH_API int IccProfSetWTPTtag(int handle, double X, double Y, double Z);
PROFSMITH_API int IccProfSetLUMItag(int handle, double X, double Y, double Z);
/* Nine values row by row (s15Fixed16ArrayType). */
PROFSMITH_API int IccProfSetCHADtag(int handle, const double* matrix);
/* The Bradford matrix (nine values row by row) that adapts colours seen under the white to D50
 * (0.9642, 1, 0.8249); the white's scale does not matter. */
PROFSMITH_API int IccProfGetChromaticAdaptationTransformsByBradford(double* matrix, double whiteX,
                                                                    double whiteY, double whiteZ);
/* (colour - black) adapted from the white to D50 by Bradford and divided by the white's Y, so
 * that the white itself gives D50. */
PROFSMITH_API int IccProfMeasuredXYZToAdaptedXYZByBradford(
    double* X, double* Y, double* Z, double colourX, double colourY, double colourZ, double blackX,
    double blackY, double blackZ, double whiteX, double whiteY, double whiteZ);

/* --- Tone response curves --- */

/* For each of Red, Green and Blue:
 * - Set...TRCtagGamma: a gamma curve;
 * - Set...TRCtagEntries: a table of count (2 to 4096) values from 0 to 1;
 * - Set...TRCtagParam: an ICC parametric function of type 0 to 4 with 1, 3, 4, 5 or 7
 *   parameters (g, a, b, c, ...); a profile saved as version 2 carries the same curve as a
 *   table of 1024 entries;
 * - Get...TRCtagInfo: count = table entries (1 for a gamma, 0 for the identity) or parameters,
 *   type = the tag type signature as saved ("curv" or "para");
 * - Get...TRCtagEntry: a table entry (0 to 1), the gamma of a one-entry curve, or a parameter. */
PROFSMITH_API int IccProfSetRedTRCtagGamma(int handle, double gamma);
PROFSMITH_API int IccProfSetRedTRCtagEntries(int handle, int count, const double* values);
PROFSMITH_API int IccProfSetRedTRCtagParam(int handle, int functionType, const double* parameters);
PROFSMITH_API int IccProfGetRedTRCtagInfo(int handle, int* count, uint32_t* type);
PROFSMITH_API int IccProfGetRedTRCtagEntry(int handle, int index, double* value);
PROFSMITH_API int IccProfSetGreenTRCtagGamma(int handle, double gamma);
PROFSMITH_API int IccProfSetGreenTRCtagEntries(int handle, int count, const double* values);
PROFSMITH_API int IccProfSetGreenTRCtagParam(int handle, int functionType,
                                             const double* parameters);
PROFSMITH_API int IccProfGetGreenTRCtagInfo(int handle, int* count, uint32_t* type);
PROFSMITH_API int IccProfGetGreenTRCtagEntry(int handle, int index, double* value);
PROFSMITH_API int IccProfSetBlueTRCtagGamma(int handle, double gamma);
PROFSMITH_API int IccProfSetBlueTRCtagEntries(int handle, int count, const double* values);
PROFSMITH_API int IccProfSetBlueTRCtagParam(int handle, int functionType, const double* parameters);
PROFSMITH_API int IccProfGetBlueTRCtagInfo(int handle, int* count, uint32_t* type);
PROFSMITH_API int IccProfGetBlueTRCtagEntry(int handle, int index, double* value);

/* A linear video-card gamma tag: three 256-entry 16-bit ramps. */
PROFSMITH_API int IccProfSetVCGTTagLiner(int handle);

/* --- LUT-type tags (lut16Type, "mft2") ---
 * Basic starts the tag afresh: inputs and outputs 1 to 15, the same grid points (2 to 255) for
 * every input, type 0x6D667432 and precision 2 (bytes per value). The matrix starts as the
 * identity, every table as the identity, every CLUT entry 0. Tables may be given per channel
 * with different lengths (2 to 4096); they are resampled to the longest one when saved. A CLUT
 * entry is given in a colour space: "XYZ " (connection-space encoding, 1.0 = 0x8000), "Lab "
 * (L* 0..100, a* and b* -128..127.996) or any other (values 0 to 1); the first outputs of the
 * three values are used. Set...TagCLUTInLutType sets every entry in one call: count is the
 * number of entries (grid points to the power of the inputs) and values holds three values per
 * entry, in entry order, read as the entry call reads them; when one is refused, no entry
 * changes. */
PROFSMITH_API int IccProfSetAToB0TagBasic(int handle, int inputs, const int* gridPoints,
                                          int outputs, uint32_t type, int precision);
PROFSMITH_API int IccProfSetAToB0TagMatrixInLutType(int handle, const double* matrix);
PROFSMITH_API int IccProfSetAToB0TagInputChannelInLutType(int handle, int channel, int count,
                                                          const double* values);
PROFSMITH_API int IccProfSetAToB0TagOutputChannelInLutType(int handle, int channel, int count,
                                                           const double* values);
PROFSMITH_API int IccProfSetAToB0TagCLUTEntryInLutType(int handle, uint32_t space, int index,
                                                       double v0, double v1, double v2);
PROFSMITH_API int IccProfSetAToB0TagCLUTInLutType(int handle, uint32_t space, int count,
                                                  const double* values);
PROFSMITH_API int IccProfSetAToB1TagBasic(int handle, int inputs, const int* gridPoints,
                                          int outputs, uint32_t type, int precision);
PROFSMITH_API int IccProfSetAToB1TagMatrixInLutType(int handle, const double* matrix);
PROFSMITH_API int IccProfSetAToB1TagInputChannelInLutType(int handle, int channel, int count,
                                                          const double* values);
PROFSMITH_API int IccProfSetAToB1TagOutputChannelInLutType(int handle, int channel, int count,
                                                           const double* values);
PROFSMITH_API int IccProfSetAToB1TagCLUTEntryInLutType(int handle, uint32_t space, int index,
                                                       double v0, double v1, double v2);
PROFSMITH_API int IccProfSetAToB1TagCLUTInLutType(int handle, uint32_t space, int count,
                                                  const double* values);
PROFSMITH_API int IccProfSetAToB2TagBasic(int handle, int inputs, const int* gridPoints,
                                          int outputs, uint32_t type, int precision);
PROFSMITH_API int IccProfSetAToB2TagMatrixInLutType(int handle, const double* matrix);
PROFSMITH_API int IccProfSetAToB2TagInputChannelInLutType(int handle, int channel, int count,
                                                          const double* values);
PROFSMITH_API int IccProfSetAToB2TagOutputChannelInLutType(int handle, int channel, int count,
                                                           const double* values);
PROFSMITH_API int IccProfSetAToB2TagCLUTEntryInLutType(int handle, uint32_t space, int index,
                                                       double v0, double v1, double v2);
PROFSMITH_API int IccProfSetAToB2TagCLUTInLutType(int handle, uint32_t space, int count,
                                                  const double* values);
PROFSMITH_API int IccProfSetBToA0TagBasic(int handle, int inputs, const int* gridPoints,
                                          int outputs, uint32_t type, int precision);
PROFSMITH_API int IccProfSetBToA0TagMatrixInLutType(int handle, const double* matrix);
PROFSMITH_API int IccProfSetBToA0TagInputChannelInLutType(int handle, int channel, int count,
                                                          const double* values);
PROFSMITH_API int IccProfSetBToA0TagOutputChannelInLutType(int handle, int channel, int count,
                                                           const double* values);
PROFSMITH_API int IccProfSetBToA0TagCLUTEntryInLutType(int handle, uint32_t space, int index,
                                                       double v0, double v1, double v2);
PROFSMITH_API int IccProfSetBToA0TagCLUTInLutType(int handle, uint32_t space, int count,
                                                  const double* values);
PROFSMITH_API int IccProfSetBToA1TagBasic(int handle, int inputs, const int* gridPoints,
                                          int outputs, uint32_t type, int precision);
PROFSMITH_API int IccProfSetBToA1TagMatrixInLutType(int handle, const double* matrix);
PROFSMITH_API int IccProfSetBToA1TagInputChannelInLutType(int handle, int channel, int count,
                                                          const double* values);
PROFSMITH_API int IccProfSetBToA1TagOutputChannelInLutType(int handle, int channel, int count,
                                                           const double* values);
PROFSMITH_API int IccProfSetBToA1TagCLUTEntryInLutType(int handle, uint32_t space, int index,
                                                       double v0, double v1, double v2);
PROFSMITH_API int IccProfSetBToA1TagCLUTInLutType(int handle, uint32_t space, int count,
                                                  const double* values);
PROFSMITH_API int IccProfSetBToA2TagBasic(int handle, int inputs, const int* gridPoints,
                                          int outputs, uint32_t type, int precision);
PROFSMITH_API int IccProfSetBToA2TagMatrixInLutType(int handle, const double* matrix);
PROFSMITH_API int IccProfSetBToA2TagInputChannelInLutType(int handle, int channel, int count,
                                                          const double* values);
PROFSMITH_API int IccProfSetBToA2TagOutputChannelInLutType(int handle, int channel, int count,
                                                           const double* values);
PROFSMITH_API int IccProfSetBToA2TagCLUTEntryInLutType(int handle, uint32_t space, int index,
                                                       double v0, double v1, double v2);
PROFSMITH_API int IccProfSetBToA2TagCLUTInLutType(int handle, uint32_t space, int count,
                                                  const double* values);
PROFSMITH_API int IccProfSetGamutTagBasic(int handle, int inputs, const int* gridPoints,
                                          int outputs, uint32_t type, int precision);
PROFSMITH_API int IccProfSetGamutTagMatrixInLutType(int handle, const double* matrix);
PROFSMITH_API int IccProfSetGamutTagInputChannelInLutType(int handle, int channel, int count,
                                                          const double* values);
PROFSMITH_API int IccProfSetGamutTagOutputChannelInLutType(int handle, int channel, int count,
                                                           const double* values);
PROFSMITH_API int IccProfSetGamutTagCLUTEntryInLutType(int handle, uint32_t space, int index,
                                                       double v0, double v1, double v2);
PROFSMITH_API int IccProfSetGamutTagCLUTInLutType(int handle, uint32_t space, int count,
                                                  const double* values);

/* --- Tag summary of a file --- */

PROFSMITH_API int IccProfSummaryCreate(const char* path, int* summary);
/* With no entries, *count receives the number of tags. With entries, *count is their room on
 * entry and the number copied on return. */
PROFSMITH_API int IccProfSummaryGetTagInfo(int summary, IccProfTagInfo* entries,
                                           unsigned int* count);
PROFSMITH_API int IccProfSummaryRelease(int summary);

#ifdef __cplusplus
}
#endif

#endif /* PROFSMITH_H */
