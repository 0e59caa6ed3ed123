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
/* The calibration record is the sensor calibration library's own (24 doubles), the record the
 * built-in sensor drivers hand over. */
#include "libsencal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* references: five colours (their X, Y, Z are read); current: the record in use; result:
 * receives the recalculated record (also on false it is left as the caller filled it). */
__attribute__((visibility("default"))) unsigned char SNX2HELPER_RecalcCalibData(
    const colour references[5], const SENCAL_CALDATA_USERPROOF* current,
    SENCAL_CALDATA_USERPROOF* result, colour measured);

#ifdef __cplusplus
}
#endif

#endif /* SNX2HELPER_H */
