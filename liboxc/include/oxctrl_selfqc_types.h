/* Self-QC LEA measurement records as the monitor control interface hands them out. Plain C
 * records; field order and widths are part of the interface. */
#ifndef OXCTRL_SELFQC_TYPES_H
#define OXCTRL_SELFQC_TYPES_H

#include <stdint.h>

#include <colour_types.h>

#include "oxctrl_types.h"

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

#endif /* OXCTRL_SELFQC_TYPES_H */
