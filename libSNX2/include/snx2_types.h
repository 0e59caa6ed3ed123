/* Value types of the built-in sensor library that other libraries pass on and store.
 * Plain C records; field order and widths are part of the interface. */
#ifndef SNX2_TYPES_H
#define SNX2_TYPES_H

#include <stdint.h>

/* A date of the sensor's correlation data: an 8-byte record passed by value. */
typedef struct SNX2_Date {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t reserved[2];
} SNX2_Date;

#endif /* SNX2_TYPES_H */
