// What the post-processes and colour-mode results of the self-correction monitors and the
// colour-sensor (CSFlat) monitors share: the skip row of the colour modes, the reset of a
// self-correction target, the wait after a switch and the standard-mode result entry.
#pragma once

#include <string>
#include <vector>

#include <hg/CalibrationModeResult.h>
#include <hg/ColorModeSettings.h>
#include <oxctrl.h>
#include <oxerror.h>

#include "data/SelfCalibrationResult.h"
#include "device/CalibrationProcedure.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {

namespace selfcorrection {

// The skip flags of the first input port, one per Lumaform colour mode. Throws
// OxErrorException with 0x80000000 when the monitor reports no port, no mode, or the read
// does not succeed outright (a warning 0x80000006 counts as failed here).
std::vector<signed char> ReadSkipRow(const std::string& serial, const std::string& product);

// Writes the row to every input port the monitor reports now; checked. No port (or an empty
// row) writes nothing and fails with 0x8000001a.
void WriteSkipRow(const std::string& serial, const std::string& product,
                  const std::vector<signed char>& row);

// Marks the colour mode at index skipped (availability 0) or shown. An index beyond the row
// changes nothing: the row has no position for it.
void MarkSkipped(std::vector<signed char>& row, unsigned int index, unsigned int availability);

// Re-marks the selected self-correction target as taken over: flag 0, ID 60000, its P, Q, R
// written back as read; checked.
void ResetSelectedTarget(const std::string& serial, const std::string& product);

// The flavour a command entry wants (2 for a calibration mode, else 1); when the monitor's
// differs it is written (checked) and followed by the wait.
void SetFlavorFor(const std::string& serial, const std::string& product,
                  const hg::ColorModeSettingsObject& entry);

// The first or last entry of the command's list for a colour-mode index; null when none.
const hg::ColorModeSettingsObject* FirstEntry(const hg::ColorModeSettings& settings,
                                              unsigned int index);
const hg::ColorModeSettingsObject* LastEntry(const hg::ColorModeSettings& settings,
                                             unsigned int index);

bool IsCalibrationEntry(const hg::ColorModeSettingsObject& entry);

// The monitor's name of the colour mode at index; checked.
std::string ModeName(MonitorControl& control, unsigned int index);

// Appends the result entry of the standard mode at index: type "Standard", the index, the
// name and, when it can be made, the profile data made from the command's colour-mode
// settings (a profile that cannot be made is no failure: the entry goes without it).
void AppendStandardModeResult(MonitorControl& control, const hg::ColorModeSettings& settings,
                              unsigned int index, const std::string& name,
                              hg::CalibrationModeResult& result);

// The 16 self-calibration enable flags as the monitor holds them; checked.
std::vector<signed char> ReadEnableFlags(const std::string& serial, const std::string& product);

// The end of a self-correction post-process: the skip row to every port, the keeper moved off
// a mode that is now skipped, the schedule, the enable flags with the standard mode's from
// "StandardModeCalibration", and the key lock; each checked.
void FinishPostProcess(MonitorControl& control, MonitorControl::ColorModeKeeper& keeper,
                       const hg::MonitorConfiguration& configuration,
                       const std::vector<signed char>& skipRow, std::vector<signed char>& flags);

// Runs a post-process body: an OxErrorException is logged as "Failed to execute post process"
// and its code returned; any other failure gives 0x80000000.
template <typename Body>
OxError RunPostProcess(const std::string& serial, const std::string& product, Body body);

// Runs a result-data body the same way, logging "Cannot get SelfCorrection result".
template <typename Body>
OxError RunResultData(const std::string& serial, const std::string& product, Body body);

// One entry of the self-calibration result for the selected self-correction target (result,
// execution time, target), appended to the list; checked.
void AppendCorrectionResult(const std::string& serial, const std::string& product,
                            unsigned int index, data::SelfCalibrationResult& result);

template <typename Body>
OxError RunPostProcess(const std::string& serial, const std::string& product, Body body) {
    return procedure::RunLogged(serial, product, procedure::CodeForm::Unsigned,
                                "Failed to execute post process", body);
}

template <typename Body>
OxError RunResultData(const std::string& serial, const std::string& product, Body body) {
    return procedure::RunLogged(serial, product, procedure::CodeForm::Unsigned,
                                "Cannot get SelfCorrection result", body);
}

}  // namespace selfcorrection
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
