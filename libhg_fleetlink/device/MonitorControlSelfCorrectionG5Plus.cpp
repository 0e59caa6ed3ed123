/*
 * Drives self-correction on a monitor whose colour modes are addressed by Lumaform code. Reading
 * results selects a self target in each calibration mode and appends what it reports. The
 * post-process walks the configuration's entries, applies each to its mode and collects skip marks
 * and enable flags in local vectors, which one closing call receives. Several helpers take no mode
 * or target and act on whatever was selected last, so each selection has to come directly before
 * its use.
 */
#include "device/MonitorControlSelfCorrectionG5Plus.h"

#include "device/CalibrationProcedure.h"
#include "device/OxErrorException.h"
#include "device/SelfCorrectionSupport.h"

namespace hg {
namespace fleetlink {
namespace device {

namespace {

// Each calibration mode keeps this many self-correction targets (self indexes 0 to 4).
constexpr int kTargetsPerCalibrationMode = 5;
// The colour modes past the standard ones: the three calibration modes at the list's end.
constexpr long kCalibrationModesAtEnd = 3;

}  // namespace

MonitorControlSelfCorrectionG5Plus::MonitorControlSelfCorrectionG5Plus(const std::string& serial,
                                                                       const std::string& model)
    : MonitorControl(serial, model) {}

MonitorControlSelfCorrectionG5Plus::~MonitorControlSelfCorrectionG5Plus() = default;

std::string MonitorControlSelfCorrectionG5Plus::monitorType() const {
    return "SelfCorrectionG5Plus";
}

OxError MonitorControlSelfCorrectionG5Plus::getSelfCalibrationResultData(
    data::SelfCalibrationResult& result) {
    const std::string s = serial.value;
    const std::string p = model.value;
    return selfcorrection::RunResultData(s, p, [&]() -> OxError {
        result.items.value.clear();
        // The end is inclusive. Only self index 0 of each mode is read, although the post-process
        // resets all five.
        for (OxCtrlLumaform mode = procedure::kFirstCalibrationMode;
             mode <= procedure::kLastCalibrationMode; ++mode) {
            HG_OX_CHECK(OxCtrlSetSelfIndex(s.c_str(), p.c_str(), mode, 0));
            selfcorrection::AppendCorrectionResult(s, p, getIndexOfLumaform(mode), result);
        }
        return 0;
    });
}

OxError MonitorControlSelfCorrectionG5Plus::executePostProcess(
    data::RemoteCommand::Response* command) {
    const std::string s = serial.value;
    const std::string p = model.value;
    ColorModeKeeper keeper(this);
    return selfcorrection::RunPostProcess(s, p, [&]() -> OxError {
        if (command == nullptr)
            return kOxFailed;
        const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
        // Both vectors are edited locally and handed over only after the loop, so a step that
        // fails midway leaves with these edits undelivered, while modes already handled have been
        // saved.
        std::vector<signed char> flags = selfcorrection::ReadEnableFlags(s, p);
        std::vector<signed char> skipRow = selfcorrection::ReadSkipRow(s, p);

        for (const auto& entry : configuration.colorModeSettings.value.items.value) {
            const unsigned int index = entry.index.value;
            const OxCtrlLumaform mode = getLumaformOfIndex(index);
            if (mode == static_cast<OxCtrlLumaform>(-1))
                continue;  // the monitor has no colour mode at that index
            selfcorrection::MarkSkipped(skipRow, index, entry.availability.value);
            HG_OX_CHECK(setColorModeName(entry.name.value, index));
            const bool calibration = selfcorrection::IsCalibrationEntry(entry);
            // A calibration entry aimed at a mode that is not a calibration mode matches neither
            // branch: it gets its skip mark, its name and the save, but no reset and no settings.
            if (calibration && procedure::IsCalibrationMode(mode)) {
                // Flags count from the first calibration mode, so with modes 28 to 30, mode 30
                // clears flag 2.
                flags[mode - procedure::kFirstCalibrationMode] = 0;
                for (int self = 0; self < kTargetsPerCalibrationMode; ++self) {
                    HG_OX_CHECK(OxCtrlSetSelfIndex(s.c_str(), p.c_str(), mode, self));
                    selfcorrection::ResetSelectedTarget(s, p);
                }
            } else if (!calibration && entry.parameterSetting.isSet) {
                // setParameterSetting is given no mode, so the mode must be current, and the wait
                // over, before it is called.
                HG_OX_CHECK(OxCtrlSetLumaform(s.c_str(), p.c_str(), mode));
                procedure::WaitAfterModeSwitch();
                hg::ParameterSetting setting = entry.parameterSetting.value;
                HG_OX_CHECK(setParameterSetting(setting, false));
            }
            // Saved once per existing mode, even if only the name was written.
            HG_OX_CHECK(OxCtrlSave(s.c_str(), p.c_str(), 1));
        }

        selfcorrection::FinishPostProcess(*this, keeper, configuration, skipRow, flags);
        return 0;
    });
}

// The correlation and the out code are not used; the caller's out code stays untouched.
OxError MonitorControlSelfCorrectionG5Plus::getCalibrationModeResult(
    hg::MonitorConfiguration& configuration, const hg::CorrelationInfo&,
    hg::CalibrationModeResult& result, unsigned int*) {
    ColorModeKeeper keeper(this);
    return CatchOxError([&]() -> OxError {
        const hg::ColorModeSettings& settings = configuration.colorModeSettings.value;
        // Signed: a failed count reads 0 and a short list has no standard mode at all.
        const long standardModes =
            static_cast<long>(OxCtrlGetLumaformCount(serial.value.c_str(), model.value.c_str())) -
            kCalibrationModesAtEnd;
        // With a count of 8, indexes 0 to 4 are visited; with a count of 0 the bound is -3 and the
        // loop never runs.
        for (long i = 0; i < standardModes; ++i) {
            const unsigned int index = static_cast<unsigned int>(i);
            const hg::ColorModeSettingsObject* entry = selfcorrection::FirstEntry(settings, index);
            if (entry == nullptr || entry->availability.value == 0)
                continue;
            selfcorrection::AppendStandardModeResult(
                *this, settings, index, selfcorrection::ModeName(*this, index), result);
        }
        return 0;
    });
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
