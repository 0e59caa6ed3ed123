/* Self-QC records as the monitor control interface hands them out: targets, results, LEA
 * measurement records. Plain C
 * records; field order and widths are part of the interface. */
#ifndef OXCTRL_SELFQC_TYPES_H
#define OXCTRL_SELFQC_TYPES_H

#include <stdint.h>

#include <colour_types.h>

#include "oxctrl_types.h"

/* The state of the grey-scale check and of the LEA run, and the LEA measurement timing: the
 * monitor's 32-bit values, passed through. */
typedef uint32_t OxCtrlSelfQCState;
typedef uint32_t OxCtrlSelfQCMeasTiming;

/* Record index of the LEA run, sent as one byte. */
typedef uint32_t OxCtrlSelfQCLEAIndex;

/* Record kinds. */
#define OXC_SELFQC_LEA_COLOR 0
#define OXC_SELFQC_LEA_MONO 1
#define OXC_SELFQC_LEA_COLOR_AMBIENT 2
#define OXC_SELFQC_LEA_MONO_AMBIENT 3

typedef struct OxCtrlSelfQCLEADataMono {
    uint16_t number1;
    char text1[17];
    colour measured1;
    double floats[9];
    double values[7];
    double level;
    uint16_t words[3];
    colour measured2;
    uint32_t count;
    uint16_t number2;
    OxCtrlSelfCalibrationClockTime date;
    uint16_t number3;
    uint16_t number4;
    double value1;
    double value2;
    uint16_t number5;
    uint16_t number6;
    int8_t flag1;
} OxCtrlSelfQCLEADataMono;

typedef struct OxCtrlSelfQCLEADataColor {
    uint16_t number1;
    char text1[17];
    colour measured1[4];
    double floats[9];
    double values[4];
    double ratios[3];
    double levels[3];
    uint16_t words[2];
    colour measured2[4];
    uint32_t count;
    uint16_t number2;
    OxCtrlSelfCalibrationClockTime date;
    uint16_t number3;
    uint16_t number4;
    double value1;
    double value2;
    uint16_t number5;
    uint16_t number6;
    int8_t flag1;
} OxCtrlSelfQCLEADataColor;

typedef struct OxCtrlSelfQCLEADataAmb {
    double value1;
    double value2;
    double value3;
    double value4;
} OxCtrlSelfQCLEADataAmb;

typedef struct OxCtrlSelfQCLEAData {
    int32_t kind;
    union {
        struct {
            OxCtrlSelfQCLEADataMono data;
            OxCtrlSelfQCLEADataAmb amb;
        } mono; /* kinds 1 and 3 */
        struct {
            OxCtrlSelfQCLEADataColor data;
            OxCtrlSelfQCLEADataAmb amb;
        } color; /* kinds 0 and 2 */
    } u;
} OxCtrlSelfQCLEAData;

typedef struct OxCtrlSelfQCLEADataRaw {
    int32_t kind;
    uint8_t data[228];
} OxCtrlSelfQCLEADataRaw;

/* Self-QC targets, last targets, results and summaries. The fields named number, value, flag,
 * text, table, curves and gains carry the monitor's self-QC parameters with the widths and
 * scales the library moves them with. */

typedef struct OxCtrlSelfQCCalTarget {
    int32_t number1;
    double value1;
    int8_t flag1;
    double value2;
    OxCtrlColorTemperatureIndex colorTemperature;
    colour white;
    int32_t number2;
    OxCtrlGammaIndex gamma;
    char text1[17];
    int8_t flag2;
    double value3;
    double value4;
    char text2[17];
    char text3[17];
    double curves[4][64];
} OxCtrlSelfQCCalTarget;

typedef struct OxCtrlSelfQCCalLastTarget {
    int32_t number1;
    double value1;
    int8_t flag1;
    double value2;
    OxCtrlColorTemperatureIndex colorTemperature;
    colour white;
    int32_t number2;
    OxCtrlGammaIndex gamma;
    char text1[17];
    int8_t flag2;
    double value3;
    double value4;
    char text2[17];
    char text3[17];
    double values[18];
} OxCtrlSelfQCCalLastTarget;

typedef struct OxCtrlSelfQCGSCTarget {
    int8_t flag1;
    int32_t number1;
    double value1;
    double value2;
} OxCtrlSelfQCGSCTarget;

typedef struct OxCtrlSelfQCGSCLastTarget {
    double value1;
    double value2;
    int32_t number1;
    OxCtrlGammaIndex gamma;
    char text1[17];
    int8_t flag1;
    int8_t flag2;
} OxCtrlSelfQCGSCLastTarget;

typedef struct OxCtrlSelfQCCalSummary {
    OxCtrlSelfCalibrationClockTime date;
    double value1;
    uint32_t errorCode;
} OxCtrlSelfQCCalSummary;

typedef struct OxCtrlSelfQCGSCSummary {
    OxCtrlSelfCalibrationClockTime date;
    uint32_t number1;
    uint32_t errorCode;
} OxCtrlSelfQCGSCSummary;

typedef struct OxCtrlSelfQCPatch {
    uint32_t level;
    colour measured;
    double value1;
} OxCtrlSelfQCPatch;

typedef struct OxCtrlSelfQCCalResult {
    OxCtrlSelfQCCalSummary summaries[5];
    OxCtrlSelfQCPatch patches[18];
    double table[17][5];
    double value1;
    double value2;
    uint32_t number1;
    double gains[3];
    int32_t number2;
    int32_t number3;
    double value3;
    double value4;
    double value5;
    double values[6];
    double curves[6][128];
} OxCtrlSelfQCCalResult;

typedef struct OxCtrlSelfQCGSCMeasurement {
    OxCtrlSelfQCPatch patches[18];
    double values1[18];
    double table[17][5];
    double value1;
    double value2;
    double value3;
    double value4;
    int8_t flag1;
    double value5;
    char text1[17];
    char text2[17];
    double value6;
    double value7;
    double values2[6];
} OxCtrlSelfQCGSCMeasurement;

typedef struct OxCtrlSelfQCGSCResult {
    OxCtrlSelfQCGSCSummary summaries[5];
    OxCtrlSelfQCGSCMeasurement blocks[2];
} OxCtrlSelfQCGSCResult;

#endif /* OXCTRL_SELFQC_TYPES_H */
