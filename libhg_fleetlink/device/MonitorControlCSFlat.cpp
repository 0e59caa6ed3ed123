/*
 * Applies server settings per colour mode and collects results for standard modes, while the
 * self-calibration calls return fixed answers. Both working methods create a ColorModeKeeper
 * first, which notes the current mode and goes back to it at the end, unless validate() has moved
 * the monitor elsewhere. Inside their lambdas HG_OX_CHECK ends the work at the first failing step,
 * so later steps depend on the success of earlier ones.
 */
#include "device/MonitorControlCSFlat.h"

#include "device/CalibrationProcedure.h"
#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"
#include "device/SelfCorrectionSupport.h"

namespace hg {
namespace fleetlink {
namespace device {

MonitorControlCSFlat::MonitorControlCSFlat(const std::string& serial, const std::string& model)
    : MonitorControl(serial, model) {}

MonitorControlCSFlat::~MonitorControlCSFlat() = default;

std::string MonitorControlCSFlat::monitorType() const {
    return "CSFlat";
}

// These monitors run no self-calibration: there is no clock to set, nothing running, no
// monitor-side lock and no result.
OxError MonitorControlCSFlat::setSelfCalibrationClockTimeNow() {
    return 0;
}

OxError MonitorControlCSFlat::getSelfCalibrationStatus(bool* running) {
    if (running != nullptr)
        *running = false;
    return 0;
}

OxError MonitorControlCSFlat::lockSelfCalibration() {
    return 0;
}

OxError MonitorControlCSFlat::unlockSelfCalibration() {
    return 0;
}

// Clearing the list keeps items from an earlier use of the same object from passing as a result.
OxError MonitorControlCSFlat::getSelfCalibrationResultData(data::SelfCalibrationResult& result) {
    result.items.value.clear();
    return 0;
}

OxError MonitorControlCSFlat::executePostProcess(data::RemoteCommand::Response* command) {
    const std::string s = serial.value;
    const std::string p = model.value;
    // Declared outside the lambda, so the mode is restored after the whole post-process, also when
    // a step fails midway.
    ColorModeKeeper keeper(this);
    return selfcorrection::RunPostProcess(s, p, [&]() -> OxError {
        if (command == nullptr)
            return kOxFailed;
        const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
        // The row is read before the loop and written after it, so a failed check inside the loop
        // leaves the stored row as it was.
        std::vector<signed char> skipRow = selfcorrection::ReadSkipRow(s, p);

        for (const auto& entry : configuration.colorModeSettings.value.items.value) {
            const unsigned int index = entry.index.value;
            // The mode must be current before its parameters are set, because
            // setParameterSetting() takes no index.
            HG_OX_CHECK(setColorModeIndex(index));
            procedure::WaitAfterModeSwitch();
            HG_OX_CHECK(setColorModeName(entry.name.value, index));
            selfcorrection::MarkSkipped(skipRow, index, entry.availability.value);
            selfcorrection::SetFlavorFor(s, p, entry);
            // Calibration entries still get their name, skip flag and flavor, but no parameters.
            if (!selfcorrection::IsCalibrationEntry(entry) && entry.parameterSetting.isSet) {
                hg::ParameterSetting setting = entry.parameterSetting.value;
                HG_OX_CHECK(setParameterSetting(setting, false));
                HG_OX_CHECK(OxCtrlSave(s.c_str(), p.c_str(), 1));
            }
        }

        selfcorrection::WriteSkipRow(s, p, skipRow);
        // Needs the updated row. Starting in mode 2 with flags {0, 1, 1, 0}, it tries mode 3 first
        // and looks at lower modes only if no higher one can be taken.
        keeper.validate(skipRow);
        HG_OX_CHECK(OxCtrlSetKeyLockState(s.c_str(), p.c_str(),
                                          KeyLockStateFromValue(configuration.keyLock.value)));
        return 0;
    });
}

OxError MonitorControlCSFlat::getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                                       const hg::CorrelationInfo&,
                                                       hg::CalibrationModeResult& result,
                                                       unsigned int*) {
    ColorModeKeeper keeper(this);
    return CatchOxError([&]() -> OxError {
        const hg::ColorModeSettings& settings = configuration.colorModeSettings.value;
        const unsigned int modes = OxCtrlGetModeCount(serial.value.c_str(), model.value.c_str());
        for (unsigned int index = 0; index < modes; ++index) {
            const hg::ColorModeSettingsObject* entry = selfcorrection::LastEntry(settings, index);
            // Modes without an entry, with availability 0 or of another type add nothing to the
            // result.
            if (entry == nullptr || entry->availability.value == 0 ||
                entry->type.value != "Standard")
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
