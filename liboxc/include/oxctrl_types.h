/* Value types of the monitor control interface that other libraries pass on and store.
 * Plain C records; field order and widths are part of the interface. */
#ifndef OXCTRL_TYPES_H
#define OXCTRL_TYPES_H

#include <stdint.h>

/* A clock time of the monitor's self-calibration schedule and results. */
typedef struct OxCtrlSelfCalibrationClockTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
} OxCtrlSelfCalibrationClockTime;

#endif /* OXCTRL_TYPES_H */
