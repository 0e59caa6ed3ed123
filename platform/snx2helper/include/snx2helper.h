/* SNX2Helper: recalculation of a built-in sensor's calibration record for a colour measured on
 * the monitor (libSNX2Helper_x64.so, loaded at run time by the measurement library).
 *
 * The recalculation of this implementation is a white-point rescaling: the first reference
 * colour is the reference instrument's reading of the white patch the record was made for, the
 * measured colour the reference instrument's reading of that patch on this monitor now. Each
 * tristimulus row of the record's conversion (values 3 to 5, and the rows of the second 3 x 3
 * block, values 15 to 23) is scaled by measured / reference for its component; every other
 * value is kept. Nothing is scaled and false is answered when a reference component is not
 * positive or a value involved is not finite. */
#ifndef SNX2HELPER_H
#define SNX2HELPER_H

#include "colour_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The calibration record of the sensor calibration maths: 24 doubles. */
typedef struct SNX2HelperCalibration {
    double values[24];
} SNX2HelperCalibration;

/* references: five colours (their X, Y, Z are read); current: the record in use; result:
 * receives the recalculated record (also on false it is left as the caller filled it). */
__attribute__((visibility("default"))) unsigned char SNX2HELPER_RecalcCalibData(
    const colour references[5], const SNX2HelperCalibration* current, SNX2HelperCalibration* result,
    colour measured);

#ifdef __cplusplus
}
#endif

#endif /* SNX2HELPER_H */
