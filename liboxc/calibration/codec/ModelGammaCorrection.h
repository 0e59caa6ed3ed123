// The gamma offset of two monitor models: ZA114 (targets and results) and ZA124 (results only)
// count their gamma one lower than every other model, so their records are raised by one after
// reading and lowered by one before writing. Model names compare exactly and whole.
//
// Rules for the caller:
// - Apply the read adjustment only after a read that passed and filled the record; a failed
//   read leaves the record as the caller gave it, unadjusted.
// - Apply the write adjustment to a copy of the caller's record, so the caller's record keeps
//   its own value.
//
// Raw V1 values: 255 (no gamma) stays 255; 0 is never lowered to -1 (it stays 0).
// Gamma indexes of V3 targets and V4 results: every index but 0 and those above 239 moves
// (compared as signed numbers); 0, 240 (L*) and the special curves from 255 up stay.
#ifndef OXC_CALIBRATION_CODEC_MODELGAMMACORRECTION_H
#define OXC_CALIBRATION_CODEC_MODELGAMMACORRECTION_H

#include <string>

#include "oxctrl_selfcal_types.h"

namespace qora_oxc {

bool CorrectsSelfTargetGamma(const std::string& product);  // ZA114
bool CorrectsSelfResultGamma(const std::string& product);  // ZA114, ZA124

// Each changes the record only for a model that the rule names.
void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationTarget& target);
void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationTarget& target);
void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationResult& result);
void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationResult& result);
void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationTargetV3& target);
void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationTargetV3& target);
void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationResultV4& result);
void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationResultV4& result);

}  // namespace qora_oxc

#endif
