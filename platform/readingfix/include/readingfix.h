/* readingfix: corrections and correlations of measured colours (libreadingfix_x64.so.1).
 *
 * A corrector is an opaque handle that the library keeps for the life of the process; callers
 * never free it. The records below cross the library boundary, so their layouts are fixed.
 *
 * This implementation answers from a small catalogue: a text file named by the environment
 * variable READINGFIX_CATALOGUE, read anew on every query (see catalogue.md beside the
 * sources). Without a catalogue every query finds nothing. */
#ifndef READINGFIX_H
#define READINGFIX_H

#include <stddef.h>
#include <stdint.h>

#include <oxerror.h>

#include "colour_types.h"
#include "snx2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Instrument identifier of the measurement interface (a 32-bit signed enumeration). */
typedef int32_t MDDeviceID;
/* Standard observer: 0 two degree, 1 ten degree. */
typedef int32_t MDObserverKey;
/* Sensor calibration a corrector needs; the instrument driver selects it. */
typedef int32_t MDSensorCalType;

/* One correlation of an instrument with a reference instrument. */
typedef struct MDCorrelationInfo {
    uint8_t own[40];          /* readingfix's own block */
    MDDeviceID reference;     /* offset 40 */
    char first[33];           /* offset 44 */
    char second[33];          /* offset 77: passed on as the product name */
    char third[17];           /* offset 110 */
    uint16_t monitorCode;     /* offset 128 */
} MDCorrelationInfo;

/* One correlation matrix: nine doubles row by row, applied as 3x3. */
typedef struct MDCorrelationMatrixInfo {
    uint32_t own;             /* readingfix's own field */
    MDDeviceID reference;     /* offset 4 */
    char name[33];            /* offset 8 */
    char productName[33];     /* offset 41 */
    uint16_t monitorCode;     /* offset 74 */
} MDCorrelationMatrixInfo;

/* The built-in sensor's correlation record (calibration, correction and luminance-level data). */
typedef struct MDSNX2CorrelationDataEx {
    double calibrationA;
    double calibrationB;
    int32_t calibrationInteger;
    double calibrationTable1[24];
    double calibrationTable2[30];
    double correctionTable1[54]; /* blocks A and B, 9 rows of 3 each */
    double correctionMatrix[9];
    double correctionTable2[54]; /* blocks D and E, 9 rows of 3 each */
    double correctionA;
    double correctionB;
    double luminanceLevelFactor;
    uint16_t luminanceLevel;
} MDSNX2CorrelationDataEx;

/* The third-generation front sensor's correlation record: 1368 bytes whose fields belong to
 * the sensor driver; this library fills it whole. */
typedef struct MDIFSv3CorrelationData MDIFSv3CorrelationData;
#define MD_IFSV3_CORRELATION_DATA_SIZE 1368

/* Correctors. `device` is the measurement handle of the instrument. */
void* MDGetPlainCorrector(void* device);
void* MDGetEmissionCorrector(MDDeviceID device, MDObserverKey observer, const char* productName,
                             unsigned short monitorCode);
void* MDGetPaperWhiteCorrector(MDDeviceID device, MDObserverKey observer);
void* MDGet10DegCorrectorFor2DegCorrectedMeasurement(MDDeviceID reference, const char* productName,
                                                     unsigned short monitorCode);
void* MDGetPlainCorrectorFor2DegCorrectedMeasurement(MDDeviceID reference, const char* productName,
                                                     unsigned short monitorCode);
MDSensorCalType MDGetCorrectorSensorCalType(void* corrector);
MDSensorCalType MDGetCorrectorSensorCalTypeFromMonitor(MDDeviceID device, const char* productName,
                                                       unsigned short monitorCode);
OxError MDCorrectMeasuredValue(void* corrector, colour* out, colour measured);

/* Correlations. Negative results: no such entry (0x8000000b) or a null record (0x80000001). */
OxError MDEnumCorrelationInfo(MDDeviceID device, const char* serial, unsigned long index,
                              MDCorrelationInfo* info, unsigned long* id);
OxError MDGetCorrelationInfo(unsigned long id, MDCorrelationInfo* info);
OxError MDEnumCorrelationMatrixInfo(MDDeviceID device, const char* productName,
                                    unsigned short monitorCode, unsigned long index,
                                    MDCorrelationMatrixInfo* info, unsigned long* id);
OxError MDGetCorrelationMatrixInfo(unsigned long id, MDCorrelationMatrixInfo* info);
OxError MDGetCorrelationMatrix(unsigned long id, double (*matrix)[9], unsigned long* extra);
OxError MDGetCorrelationMatrixDate(unsigned long id, SNX2_Date* date);
OxError MDGetCorrelationID(MDDeviceID sensor, const char* sensorSerial, unsigned int referenceID,
                           const char* referenceSerial, const char* model, const char* serial,
                           SNX2_Date date, unsigned long* id, unsigned long* matrixId);

/* For the built-in sensor drivers. */
OxError MDGetSNX2CorrelationDataEx(unsigned long id, MDSNX2CorrelationDataEx* data);
OxError MDGetCorrelationDataDate(unsigned long id, SNX2_Date* date);
OxError MDGetCorrelationIDFromSNX2Data(MDDeviceID device, const char* sensorSerial,
                                       const char* productName, const char* serial,
                                       unsigned long* id, MDSNX2CorrelationDataEx data);
OxError MDGetIFSv3CorrelationData(unsigned long id, MDIFSv3CorrelationData* data);

#pragma GCC visibility pop

#ifdef __cplusplus
}
static_assert(offsetof(MDCorrelationInfo, reference) == 40, "MDCorrelationInfo layout");
static_assert(offsetof(MDCorrelationInfo, first) == 44, "MDCorrelationInfo layout");
static_assert(offsetof(MDCorrelationInfo, second) == 77, "MDCorrelationInfo layout");
static_assert(offsetof(MDCorrelationInfo, third) == 110, "MDCorrelationInfo layout");
static_assert(offsetof(MDCorrelationInfo, monitorCode) == 128, "MDCorrelationInfo layout");
static_assert(offsetof(MDCorrelationMatrixInfo, reference) == 4, "MDCorrelationMatrixInfo layout");
static_assert(offsetof(MDCorrelationMatrixInfo, name) == 8, "MDCorrelationMatrixInfo layout");
static_assert(offsetof(MDCorrelationMatrixInfo, productName) == 41, "MDCorrelationMatrixInfo layout");
static_assert(offsetof(MDCorrelationMatrixInfo, monitorCode) == 74, "MDCorrelationMatrixInfo layout");
#endif

#endif /* READINGFIX_H */
