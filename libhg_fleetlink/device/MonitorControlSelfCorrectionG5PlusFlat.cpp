/*
 * Drives self-correction on a monitor where one index serves both the colour mode and its self
 * target, while the standard mode has a target index and an enable flag of its own. The
 * post-process makes two passes over the configuration's entries: the first sets up modes, flags
 * and targets, the second applies parameter settings once the pairing is written. Colour mode and
 * self target are separate selections, each made before the calls that depend on it. The skip row
 * and flags stay local until the closing call.
 */
#include "device/MonitorControlSelfCorrectionG5PlusFlat.h"

#include "device/CalibrationProcedure.h"
#include "device/OxErrorException.h"
#include "device/SelfCorrectionSupport.h"

namespace hg {
namespace fleetlink {
namespace device {

namespace {

// The self target of the standard mode.
constexpr unsigned int kStandardModeTarget = 0xFFFFFFFFu;
// A pairing entry of a self target that no colour mode uses.
constexpr unsigned int kUnpaired = 0xFFFFFFFFu;

// Self target i owns enable flag i. Flag 15 is the standard mode's and is set only from
// "StandardModeCalibration": a target or mode index that would reach it (or lie beyond the 16
// flags) changes no flag.
void SetTargetFlag(std::vector<signed char>& flags, unsigned int target, signed char value) {
    // Index 14 still changes its flag; 15 and 0xFFFFFFFF are ignored without an error.
    if (target < procedure::kStandardModeEnableFlag)
        flags[target] = value;
}

}  // namespace

MonitorControlSelfCorrectionG5PlusFlat::MonitorControlSelfCorrectionG5PlusFlat(
    const std::string& serial, const std::string& model)
    : MonitorControl(serial, model) {}

MonitorControlSelfCorrectionG5PlusFlat::~MonitorControlSelfCorrectionG5PlusFlat() = default;

std::string MonitorControlSelfCorrectionG5PlusFlat::monitorType() const {
    return "SelfCorrectionG5PlusFlat";
}

OxError MonitorControlSelfCorrectionG5PlusFlat::getSelfCalibrationResultData(
    data::SelfCalibrationResult& result) {
    const std::string s = serial.value;
    const std::string p = model.value;
    return selfcorrection::RunResultData(s, p, [&]() -> OxError {
        result.items.value.clear();
        const unsigned int modes = OxCtrlGetModeCount(s.c_str(), p.c_str());
        for (unsigned int target = 0; target < modes; ++target) {
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s.c_str(), p.c_str(), target));
            selfcorrection::AppendCorrectionResult(s, p, target, result);
        }

        // The standard mode's entry: its availability is its enable flag, and it never
        // carries a measurement.
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s.c_str(), p.c_str(), kStandardModeTarget));
        // Result and execution time are both read from the selected target, so these calls must
        // follow the selection of the standard mode's target.
        OxCtrlSelfCorrectionResult correction{};
        HG_OX_CHECK(OxCtrlGetSelfCorrectionResult(s.c_str(), p.c_str(), &correction));
        unsigned long executionTime = 0;
        HG_OX_CHECK(OxCtrlGetCalibrationExecutionTime(s.c_str(), p.c_str(), &executionTime));
        const std::vector<signed char> flags = selfcorrection::ReadEnableFlags(s, p);
        data::SelfCalibrationResultObject entry;
        entry.standardMode = true;
        // Any nonzero flag is reported as 1.
        entry.availability = flags[procedure::kStandardModeEnableFlag] != 0 ? 1 : 0;
        // Index 0 is also the first colour mode's index, so standardMode is what tells this entry
        // apart.
        entry.index = 0;
        entry.targetID = 0;
        // Keeps the low 32 bits where unsigned long is wider: 0x100000005 would be reported as 5.
        entry.usageTime = static_cast<uint32_t>(executionTime & 0xFFFFFFFFu);
        entry.resultCode = correction.error;
        result.items.value.push_back(entry);
        // The list is marked as set even if the monitor reports no colour modes, since the
        // standard mode's entry is always added by then.
        result.items.isSet = true;
        return 0;
    });
}

OxError MonitorControlSelfCorrectionG5PlusFlat::executePostProcess(
    data::RemoteCommand::Response* command) {
    const std::string s = serial.value;
    const std::string p = model.value;
    ColorModeKeeper keeper(this);
    return selfcorrection::RunPostProcess(s, p, [&]() -> OxError {
        if (command == nullptr)
            return kOxFailed;
        const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
        const auto& entries = configuration.colorModeSettings.value.items.value;
        std::vector<signed char> flags = selfcorrection::ReadEnableFlags(s, p);
        std::vector<signed char> skipRow = selfcorrection::ReadSkipRow(s, p);

        const unsigned int targets = OxCtrlGetSelfTargetCount(s.c_str(), p.c_str());
        const unsigned int modes = OxCtrlGetModeCount(s.c_str(), p.c_str());
        // One element per self target, not per mode. With 12 targets and 8 modes, targets 0 to 7
        // pair with the mode of the same index and 8 to 11 are unpaired.
        std::vector<unsigned int> pairing(targets);
        for (unsigned int i = 0; i < targets; ++i)
            pairing[i] = i < modes ? i : kUnpaired;

        // Names, flavours, skip flags, enable flags and reset targets of the server's modes.
        for (const auto& entry : entries) {
            const unsigned int index = entry.index.value;
            HG_OX_CHECK(setColorModeIndex(index));
            procedure::WaitAfterModeSwitch();
            selfcorrection::SetFlavorFor(s, p, entry);
            selfcorrection::MarkSkipped(skipRow, index, entry.availability.value);
            HG_OX_CHECK(setColorModeName(entry.name.value, index));
            // Selecting the colour mode above does not replace this call: the reset below is given
            // no index and works on the selected self target.
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s.c_str(), p.c_str(), index));
            const bool available = entry.availability.value != 0;
            // The condition covers both tests, so the flag becomes 1 only for an available entry
            // that is not a calibration entry. An available calibration entry still gets 0.
            SetTargetFlag(flags, index,
                          selfcorrection::IsCalibrationEntry(entry) || !available ? 0 : 1);
            selfcorrection::ResetSelectedTarget(s, p);
        }
        // The self targets that no colour mode has.
        for (unsigned int target = modes; target < targets; ++target) {
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s.c_str(), p.c_str(), target));
            SetTargetFlag(flags, target, 0);
            selfcorrection::ResetSelectedTarget(s, p);
        }
        HG_OX_CHECK(OxCtrlSetSelfTargetPairing(s.c_str(), p.c_str(), pairing.data(), targets));

        // The parameter settings of the modes that are not calibration modes.
        for (const auto& entry : entries) {
            if (selfcorrection::IsCalibrationEntry(entry))
                continue;
            // The first pass left its last entry's mode current, so each mode is selected again
            // before its settings are written.
            HG_OX_CHECK(setColorModeIndex(entry.index.value));
            procedure::WaitAfterModeSwitch();
            if (entry.parameterSetting.isSet) {
                hg::ParameterSetting setting = entry.parameterSetting.value;
                HG_OX_CHECK(setParameterSetting(setting, false));
                // Saved only where a setting was applied, while the mode is still current.
                HG_OX_CHECK(OxCtrlSave(s.c_str(), p.c_str(), 1));
            }
        }

        // The standard mode's execution time starts at the current usage time.
        OXC_USAGETIME usage{};
        HG_OX_CHECK(OxCtrlGetUsageTime(s.c_str(), p.c_str(), &usage));
        // The loops above left a colour mode's or unpaired target selected; without this call the
        // time would be stored there. A usage of 1200 hours is stored as 1200, and
        // getSelfCalibrationResultData reads the time back through the same selection.
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s.c_str(), p.c_str(), kStandardModeTarget));
        HG_OX_CHECK(OxCtrlSetCalibrationExecutionTime(s.c_str(), p.c_str(), usage.hours));

        // Comes last because the skip row and flags are complete only after both loops over the
        // targets.
        selfcorrection::FinishPostProcess(*this, keeper, configuration, skipRow, flags);
        return 0;
    });
}

OxError MonitorControlSelfCorrectionG5PlusFlat::getCalibrationModeResult(
    hg::MonitorConfiguration& configuration, const hg::CorrelationInfo&,
    hg::CalibrationModeResult& result, unsigned int*) {
    ColorModeKeeper keeper(this);
    return CatchOxError([&]() -> OxError {
        const hg::ColorModeSettings& settings = configuration.colorModeSettings.value;
        const unsigned int modes = OxCtrlGetModeCount(serial.value.c_str(), model.value.c_str());
        // Visits every mode the monitor counts, not the configuration's entries, so an entry whose
        // index lies beyond the count adds no result.
        for (unsigned int index = 0; index < modes; ++index) {
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(serial.value.c_str(), model.value.c_str(), index));
            const hg::ColorModeSettingsObject* entry = selfcorrection::LastEntry(settings, index);
            // A mode without an entry, or with an unavailable one, is left out of the result.
            if (entry == nullptr || entry->availability.value == 0)
                continue;
            const std::string name = selfcorrection::ModeName(*this, index);
            // Calibration entries are passed over, so only the other available modes add a result
            // here.
            if (!selfcorrection::IsCalibrationEntry(*entry))
                selfcorrection::AppendStandardModeResult(*this, settings, index, name, result);
        }
        return 0;
    });
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
