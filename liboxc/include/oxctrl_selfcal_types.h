/* Records of the monitors' built-in self-calibration and self-correction in the formats V1 to V4:
 * targets, results, result settings, schedules, clock times and next runs. Plain C records
 * passed by value to the setters and filled through a pointer by the getters; field order and
 * widths are part of the interface. */
#ifndef OXCTRL_SELFCAL_TYPES_H
#define OXCTRL_SELFCAL_TYPES_H

#include <stdint.h>

#include <colour_types.h>

#include "oxctrl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OxCtrlGammaIndex (oxctrl_types.h) here: 1 to 17 for gamma 1.4 to 3.0 in steps of 0.1, 240 the
 * L* curve, 255 none, 256 to 264 the monitor's special curves (257 sRGB, 258 EBU); 0 none. */

/* Value of the self-calibration state item: 0 idle; writing 1 starts a run. */
typedef uint32_t OxCtrlSelfCalibrationState;

/* Usage time with the monitor's real-time clock: hours and minutes as in the plain usage time,
 * and the clock's own count. */
typedef struct OxCtrlUsageTimeWithRTC {
    uint32_t hours;
    uint32_t minutes;
    uint32_t clockValue;
} OxCtrlUsageTimeWithRTC;

/* V1 target: raw codes as the monitor keeps them. */
typedef struct OxCtrlSelfCalibrationTarget {
    uint16_t id;
    uint16_t luminance; /* cd/m2 */
    colour white;       /* x, y */
    uint16_t colorTemperature;
    uint8_t colorGamut;
    colour red, green, blue; /* x, y */
    uint32_t gamma;          /* raw gamma byte */
} OxCtrlSelfCalibrationTarget;

typedef struct OxCtrlSelfCalibrationTargetV2 {
    signed char enable;
    uint16_t id;
    double luminance;
    colour white;
    uint16_t colorTemperature;
    uint8_t colorGamut;
    colour red, green, blue;
    uint32_t gamma; /* raw gamma byte */
    signed char gamutClipping;
} OxCtrlSelfCalibrationTargetV2;

/* As V2 with library codes: colour temperature 0x1000FFFD = the white point, 0x1000FF00 + n the
 * monitor's presets, else kelvin; gamut 1 native, 255 the given primaries. */
typedef struct OxCtrlSelfCalibrationTargetV3 {
    signed char enable;
    uint16_t id;
    double luminance;
    colour white;
    uint32_t colorTemperature;
    uint32_t colorGamut;
    colour red, green, blue;
    OxCtrlGammaIndex gamma;
    signed char gamutClipping;
} OxCtrlSelfCalibrationTargetV3;

typedef struct OxCtrlSelfCalibrationResult {
    uint16_t error; /* 0: the run succeeded */
    uint16_t luminance;
    colour white, red, green, blue;
    uint64_t gamma; /* raw gamma value */
} OxCtrlSelfCalibrationResult;

typedef struct OxCtrlSelfCalibrationResultV2 {
    uint16_t error;
    double luminance;
    colour white, red, green, blue; /* with Y */
    uint64_t gamma;                 /* raw gamma byte */
} OxCtrlSelfCalibrationResultV2;

typedef struct OxCtrlSelfCalibrationResultV3 {
    uint16_t error;
    double luminance;
    colour white, red, green, blue;
    OxCtrlGammaIndex gamma;
} OxCtrlSelfCalibrationResultV3;

typedef struct OxCtrlSelfCalibrationResultV4 {
    uint16_t error;
    double luminance;
    colour white, red, green, blue, black;
    OxCtrlGammaIndex gamma;
} OxCtrlSelfCalibrationResultV4;

typedef struct OxCtrlSelfCalibrationResultSetting {
    uint64_t brightness;
    uint64_t contrast;
    double gainMatrix[9];      /* 3 x 3, row by row */
    double emulationMatrix[9]; /* 3 x 3, row by row */
} OxCtrlSelfCalibrationResultSetting;

/* Self-correction: the built-in sensor's P, Q, R values aimed at and reached. */
typedef struct OxCtrlSelfCorrectionTarget {
    signed char enable;
    uint16_t id;
    double p, q, r;
} OxCtrlSelfCorrectionTarget;

typedef struct OxCtrlSelfCorrectionResult {
    uint16_t error;
    double p, q, r;
} OxCtrlSelfCorrectionResult;

/* Schedule types: 0 every n months, 1 every n weeks, 2 and 31 every n hours, 16 a 32-bit
 * interval, 17 once, 32 daily, 33 weekly, 34 monthly on a day, 35 and 36 once per period,
 * 37 yearly, 50 monthly on a weekday, 51 to 53 a month of the quarter, half year or year. */
typedef int32_t OxCtrlSelfCalibrationScheduleType;

/* V1 schedule, types 0 to 2; the layout of `byType` follows `type`. */
typedef struct OxCtrlSelfCalibrationSchedule {
    uint32_t timing; /* 1 at the next power-save state, 2 at once, 0 neither */
    uint8_t type;
    union {
        struct {
            uint8_t interval, week, weekday, hour, minute;
        } months; /* type 0 */
        struct {
            uint8_t interval, weekday, hour, minute;
        } weeks; /* type 1 */
        struct {
            uint16_t interval;
        } hours; /* type 2 */
    } byType;
    uint16_t year;
    uint8_t month;
    uint8_t day;
} OxCtrlSelfCalibrationSchedule;

typedef struct OxCtrlSelfCalibrationScheduleV2 {
    uint32_t timing;
    OxCtrlSelfCalibrationScheduleType type;
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t week;
    uint32_t weekday;
    uint8_t hour;
    uint8_t minute;
    uint32_t interval;
} OxCtrlSelfCalibrationScheduleV2;

/* Self-QC schedule, types 16, 17 and 31 to 37; the layout of `byType` follows `type`. */
typedef struct OxCtrlSelfQCSchedule {
    uint32_t timing;
    uint32_t type;
    union {
        uint32_t interval;                   /* 16, 31 */
        OxCtrlSelfCalibrationClockTime time; /* 17 */
        struct {
            uint8_t hour, minute;
        } daily; /* 32 */
        struct {
            uint32_t weekday;
            uint8_t hour, minute;
        } weekly; /* 33 */
        struct {
            uint8_t day, hour, minute;
        } monthly; /* 34 */
        struct {
            uint32_t month;
            uint8_t day, hour, minute;
        } period; /* 35, 36 */
        struct {
            uint8_t month, day, hour, minute;
        } yearly; /* 37 */
    } byType;
} OxCtrlSelfQCSchedule;

/* 0 calibration, 1 grey-scale check, 2 LEA. */
typedef int32_t OxCtrlSelfQCFeature;
/* The kind of next run asked for; 0 the run of the stored schedule. */
typedef int32_t OxCtrlSelfNextScheduleType;

/* When the next run comes: kind 1 after a usage time, 2 at a clock time, -1 unknown (then
 * every byte of the record is 0xFF). */
typedef struct OxCtrlSelfNextSchedule {
    int32_t kind;
    union {
        struct {
            uint32_t hours;
            uint8_t minutes;
        } usage;
        OxCtrlSelfCalibrationClockTime time;
    } at;
} OxCtrlSelfNextSchedule;

#ifdef __cplusplus
}
#endif

#endif /* OXCTRL_SELFCAL_TYPES_H */
