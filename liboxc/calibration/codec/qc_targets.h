// Self-QC targets, last targets, results and summaries: which parameter of a self-QC parameter
// map fills which field, with its width, scale and the value a missing parameter gives; and
// the two target records back into maps for writing.
#ifndef OXC_CALIBRATION_CODEC_QC_TARGETS_H
#define OXC_CALIBRATION_CODEC_QC_TARGETS_H

#include <oxctrl_selfqc_types.h>

#include "calibration/codec/qc_pages.h"

namespace qora_oxc {

// A parameter shorter than its field reads as the bytes present followed by zeros; every field
// of the record is written, missing parameters with their defaults.
void ConvertSelfQCParameterMapToCalTarget(const SelfQCParameterMap& map, OxCtrlSelfQCCalTarget* out);
void ConvertSelfQCParameterMapToCalLastTarget(const SelfQCParameterMap& map, OxCtrlSelfQCCalLastTarget* out);
void ConvertSelfQCParameterMapToGSCTarget(const SelfQCParameterMap& map, OxCtrlSelfQCGSCTarget* out);
// Ids 1 to 7 fill the first record, 8 to 14 the second; a null record is skipped.
void ConvertSelfQCParameterMapToGSCLastTarget(const SelfQCParameterMap& map, OxCtrlSelfQCGSCLastTarget* first,
                                              OxCtrlSelfQCGSCLastTarget* second);
// `divisor` is the monitor's LUT maximum level, dividing the curves; 0 (a profile without
// one): kNotSupported, with the record untouched.
void ConvertSelfQCParameterMapToCalResult(const SelfQCParameterMap& map, OxCtrlSelfQCCalResult* out,
                                          unsigned long divisor);
void ConvertSelfQCParameterMapToGSCResult(const SelfQCParameterMap& map, OxCtrlSelfQCGSCResult* out);

// Parameters the record gives; number1/number2 of -1 and a colour temperature or gamma of 0
// stay out, so the monitor keeps its own.
SelfQCParameterMap ConvertSelfQCCalTargetToParameterMap(const OxCtrlSelfQCCalTarget& target);
SelfQCParameterMap ConvertSelfQCGSCTargetToParameterMap(const OxCtrlSelfQCGSCTarget& target);

}  // namespace qora_oxc

#endif
