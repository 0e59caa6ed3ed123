/*
 * Holds the steps that the post-processes and result readers string together. A post-process reads
 * the skip row and enable flags, changes them in memory, and hands both to FinishPostProcess,
 * which writes them back with the schedule and key lock. The result functions each append one
 * entry to the caller's list. Monitor calls are addressed by serial and product, and a failing one
 * leaves through HG_OX_CHECK as an exception, which RunPostProcess and RunResultData turn into a
 * code.
 */
#include "device/SelfCorrectionSupport.h"

#include <hgcommon.h>
#include <hg/ProfileData.h>

#include "app/Logger.h"
#include "device/CalibrationProcedure.h"
#include "device/CalibrationResults.h"
#include "device/MonitorControl.h"
#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"
#include "device/SelfCalibrationTargets.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace selfcorrection {

namespace {

// The result of a skip-table write that had nothing to write.
constexpr OxError kNoSkipTable = 0x8000001au;

}  // namespace

std::vector<signed char> ReadSkipRow(const std::string& serial, const std::string& product) {
    // Only an outright success counts: a warning may have left the rows half filled.
    const std::vector<std::vector<signed char>> rows =
        procedure::ReadModeSkipTable(serial, product);
    if (rows.empty())
        HG_OX_CHECK(kOxFailed);
    // Only the first port's row survives. WriteSkipRow later copies it to every port, so a port
    // that differed takes on the first port's flags.
    return rows.front();
}

void WriteSkipRow(const std::string& serial, const std::string& product,
                  const std::vector<signed char>& row) {
    const char* s = serial.c_str();
    const char* p = product.c_str();
    const unsigned int ports = OxCtrlGetSupportedInputPortCount(s, p);
    // Stays the result when there is no port or no flag to write, so the check at the end reports
    // that case as a failure too.
    OxError result = kNoSkipTable;
    if (ports != 0 && !row.empty()) {
        // The library takes one pointer per port. The pointers lead into these copies, so rows
        // must stay alive and unchanged until the call returns.
        std::vector<std::vector<signed char>> rows(ports, row);
        std::vector<const signed char*> pointers;
        for (const auto& r : rows)
            pointers.push_back(r.data());
        result = OxCtrlSetModeSkipAll(s, p, pointers.data(), ports,
                                      static_cast<unsigned int>(row.size()));
    }
    HG_OX_CHECK(result);
}

// The sense flips: availability 0 stores 1 (skip), and any other availability stores 0.
void MarkSkipped(std::vector<signed char>& row, unsigned int index, unsigned int availability) {
    if (index < row.size())
        row[index] = availability == 0 ? 1 : 0;
}

void ResetSelectedTarget(const std::string& serial, const std::string& product) {
    OxCtrlSelfCorrectionTarget target{};
    // The target is read whole first because the write sends the whole record; only the flag and
    // ID are replaced in between.
    HG_OX_CHECK(OxCtrlGetSelfCorrectionTarget(serial.c_str(), product.c_str(), &target));
    target.enable = 0;
    target.id = procedure::kTargetAccepted;
    HG_OX_CHECK(OxCtrlSetSelfCorrectionTarget(serial.c_str(), product.c_str(), target));
}

void SetFlavorFor(const std::string& serial, const std::string& product,
                  const hg::ColorModeSettingsObject& entry) {
    const OxCtrlFlavor wanted = IsCalibrationEntry(entry) ? 2 : 1;
    OxCtrlFlavor current = 0;
    HG_OX_CHECK(OxCtrlGetFlavor(serial.c_str(), product.c_str(), &current));
    // Writing only on a difference spares the monitor a needless switch and the caller the wait
    // that follows one.
    if (current != wanted) {
        HG_OX_CHECK(OxCtrlSetFlavor(serial.c_str(), product.c_str(), wanted));
        procedure::WaitAfterModeSwitch();
    }
}

// The result points into the settings' own list, so it holds only while that list lives and is not
// changed. With duplicate entries for an index, the earliest wins.
const hg::ColorModeSettingsObject* FirstEntry(const hg::ColorModeSettings& settings,
                                              unsigned int index) {
    for (const auto& entry : settings.items.value)
        if (entry.index.value == index)
            return &entry;
    return nullptr;
}

// Runs through the whole list without stopping, so a later duplicate replaces an earlier one. The
// pointer is bound to the settings just as in FirstEntry.
const hg::ColorModeSettingsObject* LastEntry(const hg::ColorModeSettings& settings,
                                             unsigned int index) {
    const hg::ColorModeSettingsObject* found = nullptr;
    for (const auto& entry : settings.items.value)
        if (entry.index.value == index)
            found = &entry;
    return found;
}

// An exact match on the type text; with any other text SetFlavorFor picks flavour 1.
bool IsCalibrationEntry(const hg::ColorModeSettingsObject& entry) {
    return entry.type.value == "Calibration";
}

std::string ModeName(MonitorControl& control, unsigned int index) {
    std::string name;
    HG_OX_CHECK(control.getModeNameAtIndex(name, index));
    return name;
}

void AppendStandardModeResult(MonitorControl& control, const hg::ColorModeSettings& settings,
                              unsigned int index, const std::string& name,
                              hg::CalibrationModeResult& result) {
    hg::CalibrationModeResultObject entry;
    entry.type = std::string("Standard");
    entry.index = index;
    entry.name = name;

    const std::string serial = control.serial.value;
    const std::string product = control.model.value;
    const std::string xml = settings.toXMLString(true, true);
    const std::string text = procedure::ProfileDataText(
        hg::profile::CreateProfileDataForStandardMode, serial, product, xml, index);
    // The text is parsed into a local profile first, so one that fails to parse never reaches the
    // entry.
    if (!text.empty()) {
        hg::ProfileData profile;
        if (profile.parseXMLString(text))
            entry.profileData = profile;
    }
    result.items.value.push_back(entry);
    // Pushing into value directly does not mark the list as set, so the flag is raised by hand.
    result.items.isSet = true;
}

void AppendCorrectionResult(const std::string& serial, const std::string& product,
                            unsigned int index, data::SelfCalibrationResult& result) {
    const char* s = serial.c_str();
    const char* p = product.c_str();
    OxCtrlSelfCorrectionResult correction{};
    // All three reads come before anything is appended, so a failed read leaves the caller's
    // result as it was.
    HG_OX_CHECK(OxCtrlGetSelfCorrectionResult(s, p, &correction));
    unsigned long executionTime = 0;
    HG_OX_CHECK(OxCtrlGetCalibrationExecutionTime(s, p, &executionTime));
    OxCtrlSelfCorrectionTarget target{};
    HG_OX_CHECK(OxCtrlGetSelfCorrectionTarget(s, p, &target));

    data::SelfCalibrationResultObject entry;
    entry.standardMode = false;
    entry.index = index;
    entry.availability = target.enable != 0 ? 1 : 0;
    entry.targetID = target.id;
    // An unsigned long may be 64 bits wide; the entry keeps the low 32.
    entry.usageTime = static_cast<uint32_t>(executionTime & 0xFFFFFFFFu);
    entry.resultCode = correction.error;
    // A measurement is added only for a correction without error; otherwise the entry carries just
    // the result code and an empty measurement list.
    if (correction.error == 0) {
        entry.measurementData.items.value.push_back(
            MeasurementsWithPQR(255, 255, 255, correction.p, correction.q, correction.r));
        entry.measurementData.items.isSet = true;
    }
    result.items.value.push_back(entry);
    result.items.isSet = true;
}

std::vector<signed char> ReadEnableFlags(const std::string& serial, const std::string& product) {
    // Sized up front, because the library fills the buffer in place and is told this same count.
    std::vector<signed char> flags(procedure::kEnableFlagCount, 0);
    HG_OX_CHECK(OxCtrlGetEnableSelfCalibrationMode(serial.c_str(), product.c_str(), flags.data(),
                                                   procedure::kEnableFlagCount));
    return flags;
}

void FinishPostProcess(MonitorControl& control, MonitorControl::ColorModeKeeper& keeper,
                       const hg::MonitorConfiguration& configuration,
                       const std::vector<signed char>& skipRow, std::vector<signed char>& flags) {
    const std::string serial = control.serial.value;
    const std::string product = control.model.value;
    const char* s = serial.c_str();
    const char* p = product.c_str();
    // The skip row goes out before the keeper is checked against it. Each step is checked, and a
    // failure stops the rest while the writes already made stay on the monitor.
    WriteSkipRow(serial, product, skipRow);
    keeper.validate(skipRow);
    HG_OX_CHECK(OxCtrlSetSelfCalibrationSchedule(
        s, p, ScheduleWithSelfCalibrationSchedule(configuration.selfCalibrationSchedule.value)));
    // The access is bounds-checked, so a list too short for this flag throws here, before the
    // flags are written. The write below reads kEnableFlagCount entries, the size that
    // ReadEnableFlags returns.
    flags.at(procedure::kStandardModeEnableFlag) =
        configuration.standardModeCalibration.value != 0 ? 1 : 0;
    HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s, p, flags.data(),
                                                   procedure::kEnableFlagCount));
    HG_OX_CHECK(OxCtrlSetKeyLockState(s, p, KeyLockStateFromValue(configuration.keyLock.value)));
}

}  // namespace selfcorrection
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
