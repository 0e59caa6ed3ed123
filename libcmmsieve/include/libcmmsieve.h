/* libcmmsieve: a small platform-neutral front to the host's colour management.
 *
 * Lists the colour profiles the platform's profile service knows (colord), lists the
 * colour-management modules that can build transforms (Little CMS 2), builds transforms
 * between ICC profile files and applies them to `colour` records. Little CMS, colord and GLib
 * are opened at run time; when one is missing the functions that need it answer with empty
 * results (count 0, null transform) instead of failing to load.
 *
 * Nothing is thrown across this interface. Every transform handed out belongs to the caller,
 * who frees it with CmmrReleaseTransform. */
#ifndef LIBCMMSIEVE_H
#define LIBCMMSIEVE_H

#include <stdbool.h>
#include <stdint.h>

#include "colour_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of one slot of the profile path list that CmmrGetProfilePaths fills: a path of at most
 * 1023 characters and its terminating zero byte. */
#define CMMR_PROFILE_PATH_SLOT_SIZE 1024

/* One colour-management module. */
typedef struct CmmrCMMInfo {
    /* ICC CMM signature in the low 32 bits, first character most significant
     * ('lcms' = 0x6c636d73). */
    uint64_t signature;
    /* Name, zero-terminated, the rest of the field zero. */
    char name[64];
} CmmrCMMInfo;

/* ICC rendering intent, handed to the CMM unchanged: 0 perceptual, 1 relative colorimetric,
 * 2 saturation, 3 absolute colorimetric. */
typedef uint32_t CmmrRenderingIntent;

/* Opaque colour transform. */
typedef struct CmmrTransform CmmrTransform;

/* 0x01000001. */
unsigned int CmmrGetVersion(void);

/* Number of colour profiles the platform's profile service knows; 0 without the service. */
unsigned long CmmrGetProfileCount(void);

/* Copies the file paths of the known profiles that have a file, at most maxCount, into
 * consecutive slots of CMMR_PROFILE_PATH_SLOT_SIZE bytes (each cut to 1023 characters) and
 * returns how many were copied. slots must hold maxCount slots; null or 0 copies nothing. */
unsigned long CmmrGetProfilePaths(char* slots, unsigned long maxCount);

/* Number of colour-management modules: 1 with Little CMS on the host, else 0. */
unsigned long CmmrGetCMMCount(void);

/* Copies at most maxCount module entries and returns how many were copied. */
unsigned long CmmrGetCMMs(CmmrCMMInfo* cmms, unsigned long maxCount);

/* A transform through count (at least 2) profile files, profilePaths[i] applied with
 * intents[i]; null when the module is not 'lcms', a profile cannot be opened or the CMM
 * refuses the chain. */
CmmrTransform* CmmrCreateTransform(unsigned long cmmSignature, const char** profilePaths,
                                   const CmmrRenderingIntent* intents, unsigned long count);

/* A soft-proofing transform from the input to the output profile that shows how the proofing
 * profile's device would render; null on any failure. */
CmmrTransform* CmmrCreateProofingTransform(unsigned long cmmSignature, const char* inputPath,
                                           const char* outputPath, const char* proofingPath,
                                           CmmrRenderingIntent intent,
                                           CmmrRenderingIntent proofingIntent);

/* Transforms the R, G and B (0 to 1; values outside are clamped) of count colours into the R,
 * G and B of out, in steps of 1/65535; other fields of out are untouched. 1 on success, 0 on
 * failure. */
int CmmrTransformColors(CmmrTransform* transform, const colour* in, colour* out,
                        unsigned long count);

/* Frees a transform; nothing for null. */
void CmmrReleaseTransform(CmmrTransform* transform);

/* This platform has no DCC state: all three answer false and change nothing. */
bool CmmrSupportsDCCState(void);
bool CmmrGetDCCState(signed char* state);
bool CmmrSetDCCState(signed char state);

#ifdef __cplusplus
}
#endif

#endif /* LIBCMMSIEVE_H */
