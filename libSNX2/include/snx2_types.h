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

/* R2XC calibration records of the built-in colour sensor (doubles unless said otherwise). */

/* Six values: values 1-3 and 4-6 travel with their own scales. */
typedef struct R2XC_Value {
    double v[6];
} R2XC_Value;

/* R, G, B and K (black). */
typedef struct R2XC_ValueRGBK {
    R2XC_Value R, G, B, K;
} R2XC_ValueRGBK;

/* A measurement at one dimmer level, or brought back to the model's highest level. */
typedef struct R2XC_NormalizedMeasurementValue {
    R2XC_Value R, G, B, K;
} R2XC_NormalizedMeasurementValue;

typedef struct R2XC_ValueRGB {
    R2XC_Value R, G, B;
} R2XC_ValueRGB;

/* Piecewise-linear model over three falling levels. */
typedef struct R2XC_DimmerOutParam {
    int32_t level[3];
    R2XC_ValueRGBK slope1, slope2, slope3, offset1, offset2;
} R2XC_DimmerOutParam;

typedef R2XC_DimmerOutParam R2XC_YMaxParam;

typedef struct R2XC_ToneCorrectionParam {
    R2XC_ValueRGB tone[7];
} R2XC_ToneCorrectionParam;

/* Tone levels 1-7 (fractions of full scale), then exponents 1-8. */
typedef struct R2XC_RefToneParam {
    double level[7];
    double exponent[8];
} R2XC_RefToneParam;

typedef struct R2XC_RefParam {
    double first, second;
    int32_t integer;
    double tone[3];
} R2XC_RefParam;

typedef struct R2XC_AmbientTempParam {
    R2XC_ValueRGBK first, second;
} R2XC_AmbientTempParam;

typedef struct R2XC_DarkFrequencyParam {
    double dark[3];
} R2XC_DarkFrequencyParam;

/* Reference temperature, then the relative change per unit of temperature of each channel. */
typedef struct R2XC_DarkFrequencyTempParam {
    double reference;
    double slope[3];
} R2XC_DarkFrequencyTempParam;

#endif /* SNX2_TYPES_H */
