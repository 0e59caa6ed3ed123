/* libsencal_x64: calibration matrices of the colour sensors, computed from measured patches.
 *
 * Pure functions over caller-owned plain records; no device, no state, no thread. Three
 * layers: the public SENCAL functions (pointer checks and OxError codes), the scal_ entry
 * points (records by value) and the _sub computing functions (small negative codes). */
#ifndef LIBSENCAL_H
#define LIBSENCAL_H

#include <stdint.h>

#include <oxerror.h>

typedef struct SENCAL_StdXYZ {
    double X, Y, Z;
} SENCAL_StdXYZ;

/* Two sets of five patches, each red, green, blue, black, white: set 1 is 0-4, set 2 5-9. */
typedef struct SENCAL_MEASDATA_USERPROOF {
    SENCAL_StdXYZ patch[10];
} SENCAL_MEASDATA_USERPROOF;

/* Gains 0-2, black offset 3-5, matrix 1 at 6-14, matrix 2 at 15-23 (3x3, row order). */
typedef struct SENCAL_CALDATA_USERPROOF {
    double value[24];
} SENCAL_CALDATA_USERPROOF;

/* Red, green, blue, black. */
typedef struct SENCAL_MEASDATA_CORRECT_RGBK {
    SENCAL_StdXYZ patch[4];
} SENCAL_MEASDATA_CORRECT_RGBK;

/* Two sets of nine gray levels: set 1 entries 0-8, set 2 entries 9-17 (brightest first). */
typedef struct SENCAL_MEASDATA_CORRECT_GRAY {
    SENCAL_StdXYZ level[18];
} SENCAL_MEASDATA_CORRECT_GRAY;

/* Gray set 2 (entries 0-8) and per-channel correction factors (9-17). */
typedef struct SENCAL_CALDATA_CORRECT {
    SENCAL_StdXYZ entry[18];
} SENCAL_CALDATA_CORRECT;

/* A value v is "not set" when v + 1e12 < 1e-9. */
#define SENCAL_NOT_SET (-1e12)

#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

extern const char SCAL_PRODUCTINFO[64];
extern const uint32_t SCAL_PRODUCTINFO_SIZE;
extern const char SCAL_COPYRIGHT[64];
extern const uint32_t SCAL_COPYRIGHT_SIZE;

/* Public functions. */
int SENCALGetVersionNumber(void);
void SENCALGetProductInfo(char* text);  /* 28 bytes with the terminator */
void SENCALGetCopyright(char* text);    /* 26 bytes with the terminator */
OxError SENCALCalculateUserProof(const SENCAL_MEASDATA_USERPROOF* meas,
                                 const SENCAL_CALDATA_USERPROOF* current,
                                 SENCAL_CALDATA_USERPROOF* result);
OxError SENCALCalculateCorrect(const SENCAL_MEASDATA_CORRECT_RGBK* rgbk,
                               const SENCAL_MEASDATA_CORRECT_GRAY* gray,
                               SENCAL_CALDATA_CORRECT* result);
OxError SENCALRemakeUserProofWithAdjustLumi(const SENCAL_CALDATA_USERPROOF* current,
                                            SENCAL_CALDATA_USERPROOF* result, double numerator,
                                            double denominator);

/* Entry points: records by value. */
int scal_getMatrixCalib(SENCAL_CALDATA_USERPROOF* result, SENCAL_MEASDATA_USERPROOF meas,
                        SENCAL_CALDATA_USERPROOF current);
int scal_getLinerCalib(SENCAL_CALDATA_CORRECT* result, SENCAL_MEASDATA_CORRECT_RGBK rgbk,
                       SENCAL_MEASDATA_CORRECT_GRAY gray);
int scal_remakeMatrixCalib(SENCAL_CALDATA_USERPROOF* result, double factor,
                           SENCAL_CALDATA_USERPROOF current);
int scal_getVerNumber(void);
void scal_getCopyright(char* text);
void scal_getProductinfo(char* text);

/* Computing functions: 0 or a negative code; on failure the result is all not-set. */
int getMatrixCalib_sub(SENCAL_CALDATA_USERPROOF* result, const SENCAL_MEASDATA_USERPROOF* meas,
                       const SENCAL_CALDATA_USERPROOF* current);
int getLinerCalib_sub(SENCAL_CALDATA_CORRECT* result, const SENCAL_MEASDATA_CORRECT_RGBK* rgbk,
                      const SENCAL_MEASDATA_CORRECT_GRAY* gray);
int remakeMatrixCalib_sub(SENCAL_CALDATA_USERPROOF* result, double factor,
                          const SENCAL_CALDATA_USERPROOF* current);
int getVerNumber_sub(void);

#ifdef __cplusplus
}

/* Error mappers of the public functions (C++ linkage). */
OxError GetUserProofError(int code, const SENCAL_MEASDATA_USERPROOF* meas);
OxError GetCorrectError(int code, const SENCAL_MEASDATA_CORRECT_RGBK* rgbk,
                        const SENCAL_MEASDATA_CORRECT_GRAY* gray);
OxError GetRemakeUserProofError(int code);
#endif

#pragma GCC visibility pop

#endif /* LIBSENCAL_H */
