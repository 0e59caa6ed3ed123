/*
 * Drives the self-calibration of a monitor that measures with its own sensor: it prepares a run,
 * takes it over or cancels it afterwards, and reports what was achieved. The state of a run is
 * kept in the monitor itself, as the id of each calibration mode's target and the error field of
 * the standard mode's result. Preparing stamps targets as prepared, the post process turns
 * prepared into accepted, cancelling stamps them cancelled, and the mode results cover accepted
 * ones only. Results and targets are read and written for the self index selected last, so each
 * group of calls must start by selecting its mode.
 */
#include "device/MonitorControlSelfCalibrationG5.h"

#include <Poco/DateTime.h>

#include <cmath>
#include <cstring>

#include <hgcommon.h>
#include <libcolour.h>

#include "app/Logger.h"
#include "app/Utilities.h"
#include "device/CalibrationProcedure.h"
#include "device/CalibrationResults.h"
#include "device/MonitorProfileData.h"
#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"
#include "device/SelfCalibrationTargets.h"

namespace hg {
namespace fleetlink {
namespace device {

using namespace procedure;

namespace {

// Settings entries of this type are handled as self-calibration modes; the post process applies
// the parameter settings of the others directly.
const char* const kCalibrationType = "Calibration";

// Everything but the error field is zero, so storing it also wipes the measurements of an earlier
// run. The status query recognises this error value as not executed.
OxCtrlSelfCalibrationResultV4 NotRunResult() {
    OxCtrlSelfCalibrationResultV4 result;
    std::memset(&result, 0, sizeof result);
    result.error = static_cast<uint16_t>(kResultNotRun);
    return result;
}

}  // namespace

MonitorControlSelfCalibrationG5::MonitorControlSelfCalibrationG5(const std::string& serial,
                                                                 const std::string& model)
    : MonitorControl(serial, model) {}

MonitorControlSelfCalibrationG5::~MonitorControlSelfCalibrationG5() = default;

// getDetailMonitorInfo compares this text to leave the range extension out of the report, so both
// places must change together.
std::string MonitorControlSelfCalibrationG5::monitorType() const {
    return "SelfCalibrationG5";
}

// With all set, tells whether every calibration mode's target has the id; without it, whether at
// least one has. If the first mode is prepared and the second accepted, asking for accepted gives
// true at the second mode without all, and false at the first mode with it. A failed call gives
// false in both cases. The self index is left on the last mode visited, so callers must select
// their own mode afterwards.
bool MonitorControlSelfCalibrationG5::existsTargetWithIndex(unsigned int targetId, bool all) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    for (OxCtrlLumaform mode = kFirstCalibrationMode; mode <= kLastCalibrationMode; ++mode) {
        if (!IsOxDone(OxCtrlSetSelfIndex(s, m, mode, 0)))
            return false;
        OxCtrlSelfCalibrationTargetV3 target;
        std::memset(&target, 0, sizeof target);
        if (!IsOxDone(OxCtrlGetSelfCalibrationTargetV3(s, m, &target)))
            return false;
        const bool same = target.id == targetId;
        if (same && !all)
            return true;
        if (!same && all)
            return false;
    }
    // Reaching the end means no mode decided early: with all set each one matched, without it none
    // did.
    return all;
}

// Prepares the calibration modes named in the command and the standard mode for the monitor's next
// self-calibration. Steps already written stay in the monitor when a later one fails; the enable
// flags and the schedule are written last, after all targets are in place.
OxError MonitorControlSelfCalibrationG5::executePreProcess(data::RemoteCommand::Response* command,
                                                           unsigned int* outCode) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    unsigned int unusedOutCode = 0;
    // The reference gives the code below a place to write the outcome even when the caller passed
    // no pointer.
    unsigned int& out = outCode != nullptr ? *outCode : unusedOutCode;
    out = kOutNone;
    if (command == nullptr)
        return kOxFailed;  // nothing to prepare from
    return RunLogged(
        serial.value, model.value, CodeForm::Signed, "Failed to execute pre process",
        [&]() -> OxError {
            ColorModeKeeper keeper(this);
            // Prepared targets together with a standard result without error mean that the earlier
            // run finished but was never taken over. The caller is told so through the outcome
            // code, and the preparation still goes on.
            if (existsTargetWithIndex(kTargetPrepared, false)) {
                // The search above has moved the self index, so the standard mode must be selected
                // before its result is read.
                HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, kStandardModeSelfIndex, 0));
                OxCtrlSelfCalibrationResultV4 standard;
                std::memset(&standard, 0, sizeof standard);
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s, m, &standard));
                if (standard.error == 0)
                    out = kOutNotPostProcessed;
            }
            HG_OX_CHECK(OxCtrlSetCalibrationAlertTime(s, m, 0));
            std::vector<signed char> flags(kEnableFlagCount, 0);
            // The present flags are the starting point, so a calibration mode without an entry in
            // the settings keeps its own.
            HG_OX_CHECK(OxCtrlGetEnableSelfCalibrationMode(s, m, flags.data(), kEnableFlagCount));

            const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
            const OxCtrlSelfCalibrationClockTime forced =
                GetSelfCalClockTimeFromDateTime(command->forceExecutionDate.value);
            for (const auto& entry : configuration.colorModeSettings.value.items.value) {
                const OxCtrlLumaform code = getLumaformOfIndex(entry.index.value);
                // Entries that have no mode code on this monitor, are of another type or lie
                // outside the calibration modes are passed over. The range check also keeps the
                // index into flags valid.
                if (code == -1 || entry.type.value != kCalibrationType || !IsCalibrationMode(code))
                    continue;
                const bool enabled = entry.availability.value != 0;
                // Flags are counted from the first calibration mode: that one uses flags[0], the
                // next flags[1].
                flags[code - kFirstCalibrationMode] = enabled ? 1 : 0;
                HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, code, 0));
                OxCtrlSelfCalibrationTargetV3 target;
                std::memset(&target, 0, sizeof target);
                // Needed for a disabled mode, whose target is written back below with nothing but
                // its id changed.
                HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s, m, &target));
                if (enabled) {
                    // This replaces the whole target, id included, which is why the id is stamped
                    // further down and not before.
                    target = TargetV3WithTargetSetting(entry.targetSetting.value);
                    // The gains are read from the mode being shown, so the monitor must have
                    // switched and settled first.
                    HG_OX_CHECK(OxCtrlSetLumaform(s, m, code));
                    WaitAfterModeSwitch();
                    double red = 0.0, green = 0.0, blue = 0.0;
                    HG_OX_CHECK(getGainAndEmulationMatrix(&red, &green, &blue, nullptr));
                    // A mode whose gains are all one still carries the user's 3D LUT, which the
                    // self-calibration must not build on.
                    if (std::fabs(red - 1.0) < 1e-6 && std::fabs(green - 1.0) < 1e-6 &&
                        std::fabs(blue - 1.0) < 1e-6)
                        HG_OX_CHECK(OxCtrlReset(s, m, 3));
                }
                target.id = kTargetPrepared;
                // Without this the error-free result of an earlier run would pass for the outcome
                // of the new one.
                HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s, m, NotRunResult()));
                HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s, m, target));
                if (enabled)
                    HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s, m, forced));
            }

            HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, kStandardModeSelfIndex, 0));
            // The standard mode is enabled in every prepared run whatever the settings say,
            // because its result is what the status query and the cancel process go by. The post
            // process later sets the flag as configured.
            flags[kStandardModeEnableFlag] = 1;
            HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s, m, NotRunResult()));
            HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s, m, forced));
            HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s, m, flags.data(), kEnableFlagCount));
            HG_OX_CHECK(OxCtrlSetSelfCalibrationSchedule(
                s, m,
                ScheduleWithSelfCalibrationSchedule(configuration.selfCalibrationSchedule.value)));
            return 0;
        });
}

// Withdraws a prepared run. The outcome tells two cases apart in which nothing is changed: a
// target was already accepted, or the standard mode's result has no error and so nothing is
// pending. Both return 0.
OxError MonitorControlSelfCalibrationG5::executeCancelProcess(data::RemoteCommand::Response*,
                                                              unsigned int* outCode) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    unsigned int unusedOutCode = 0;
    unsigned int& out = outCode != nullptr ? *outCode : unusedOutCode;
    out = kOutNone;
    if (existsTargetWithIndex(kTargetAccepted, false)) {
        out = kOutCancelled;
        return 0;
    }
    return CatchOxError([&]() -> OxError {
        OxCtrlSelfCalibrationResultV4 standard;
        std::memset(&standard, 0, sizeof standard);
        // The search for accepted targets left a calibration mode selected.
        HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, kStandardModeSelfIndex, 0));
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s, m, &standard));
        if (standard.error == 0) {
            out = kOutNothingPending;
            return 0;
        }
        // All calibration modes are stamped, not just the prepared ones; a target that already has
        // the id is spared the write.
        for (OxCtrlLumaform mode = kFirstCalibrationMode; mode <= kLastCalibrationMode; ++mode) {
            HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, mode, 0));
            OxCtrlSelfCalibrationTargetV3 target;
            std::memset(&target, 0, sizeof target);
            HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s, m, &target));
            if (target.id != kTargetCancelled) {
                target.id = kTargetCancelled;
                HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s, m, target));
            }
        }
        // The loop ended on a calibration mode, so the standard mode is selected again and its
        // result read afresh. Only the error is cleared and the other fields go back unchanged.
        // With the error at 0 a second cancel finds nothing pending.
        HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, kStandardModeSelfIndex, 0));
        std::memset(&standard, 0, sizeof standard);
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s, m, &standard));
        standard.error = 0;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s, m, standard));
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s, m, LocalClockTimeNow()));
        std::vector<signed char> flags(kEnableFlagCount, 0);
        // The flags are all zero, which disables the standard mode along with the calibration
        // modes.
        HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s, m, flags.data(), kEnableFlagCount));
        OxCtrlSelfCalibrationSchedule schedule;
        std::memset(&schedule, 0, sizeof schedule);
        // The schedule is read first so that clearing the timing keeps its other fields.
        HG_OX_CHECK(OxCtrlGetSelfCalibrationSchedule(s, m, &schedule));
        schedule.timing = 0;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationSchedule(s, m, schedule));
        return 0;
    });
}

// Takes a finished run over: prepared targets become accepted, and names, parameter settings, mode
// skips, schedule and key lock are set from the command. When every target is accepted already it
// returns 0 and changes nothing, so none of those settings is applied again.
OxError MonitorControlSelfCalibrationG5::executePostProcess(
    data::RemoteCommand::Response* command) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    if (command == nullptr)
        return kOxFailed;  // no colour-mode settings to take over
    if (existsTargetWithIndex(kTargetAccepted, true))
        return 0;
    // Lives outside the lambda because it needs the code the whole run returned: on a failure the
    // targets noted in it are put back, so they are prepared again and a later run can take them
    // over.
    TakenOverTargets takenOver(serial.value, model.value);
    return takenOver.putBackOnFailure(RunLogged(
        serial.value, model.value, CodeForm::Signed, "Failed to execute post process",
        [&]() -> OxError {
            ColorModeKeeper keeper(this);
            std::vector<signed char> flags(kEnableFlagCount, 0);
            HG_OX_CHECK(OxCtrlGetEnableSelfCalibrationMode(s, m, flags.data(), kEnableFlagCount));
            const std::vector<std::vector<signed char>> table =
                ReadModeSkipTable(serial.value, model.value);
            // The check must come before front(), which is undefined on an empty vector.
            if (table.empty())
                HG_OX_CHECK(kOxFailed);
            // The first row serves as the starting point for all inputs, so an index without an
            // entry in the settings keeps that row's value.
            std::vector<signed char> skip = table.front();

            const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
            for (const auto& entry : configuration.colorModeSettings.value.items.value) {
                const unsigned int index = entry.index.value;
                const OxCtrlLumaform code = getLumaformOfIndex(index);
                if (code == -1)
                    continue;
                // 1 means skipped, the opposite sense of availability. An index beyond the row is
                // ignored here, but its name and settings are still applied.
                if (index < skip.size())
                    skip[index] = entry.availability.value == 0 ? 1 : 0;
                HG_OX_CHECK(setColorModeName(entry.name.value, index));
                const bool calibration = entry.type.value == kCalibrationType;
                if (calibration && IsCalibrationMode(code)) {
                    HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, code, 0));
                    OxCtrlSelfCalibrationTargetV3 target;
                    std::memset(&target, 0, sizeof target);
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s, m, &target));
                    // A target that is cancelled or accepted already is left as it is, so a
                    // repeated run after a partial one does not reset its colours again.
                    if (target.id == kTargetPrepared) {
                        HG_OX_CHECK(OxCtrlSetLumaform(s, m, code));
                        WaitAfterModeSwitch();
                        // Noted before the id changes, since the copy put back on a failure must
                        // still say prepared.
                        takenOver.add(SelfIndexSlot(code, 0), target);
                        target.id = kTargetAccepted;
                        HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s, m, target));
                        // Hue and saturation of the six colours are zeroed for the mode now shown,
                        // which is why the switch above comes first.
                        OXC_6COLORS_VALUE zero;
                        std::memset(&zero, 0, sizeof zero);
                        HG_OX_CHECK(OxCtrlSet6ColorsAllHue2(s, m, zero));
                        HG_OX_CHECK(OxCtrlSet6ColorsAllSaturation2(s, m, zero));
                    }
                    HG_OX_CHECK(OxCtrlSave(s, m, 0));
                } else if (!calibration && entry.parameterSetting.isSet) {
                    // Parameter settings act on the mode being shown, so it is switched to and
                    // given time to settle before they are written.
                    HG_OX_CHECK(OxCtrlSetLumaform(s, m, code));
                    WaitAfterModeSwitch();
                    hg::ParameterSetting setting = entry.parameterSetting.value;
                    HG_OX_CHECK(setParameterSetting(setting, false));
                }
                HG_OX_CHECK(OxCtrlSave(s, m, 1));
            }

            const unsigned int inputs = OxCtrlGetSupportedInputPortCount(s, m);
            // With no inputs or an empty row there is nothing to write, and the run fails so that
            // the targets taken over are put back.
            if (inputs == 0 || skip.empty())
                HG_OX_CHECK(0x8000001au);
            // Every input gets the same row. buffers holds pointers into rows, so rows must stay
            // unchanged until the call below has returned.
            std::vector<std::vector<signed char>> rows(inputs, skip);
            std::vector<const signed char*> buffers;
            for (const auto& row : rows)
                buffers.push_back(row.data());
            HG_OX_CHECK(::OxCtrlSetModeSkipAll(s, m, buffers.data(), inputs,
                                               static_cast<unsigned int>(skip.size())));
            keeper.validate(skip);
            HG_OX_CHECK(OxCtrlSetSelfCalibrationSchedule(
                s, m,
                ScheduleWithSelfCalibrationSchedule(configuration.selfCalibrationSchedule.value)));
            // Here the standard mode follows the configuration, where the preparation had forced
            // it on. The calibration modes' flags go back as they were read.
            flags[kStandardModeEnableFlag] =
                configuration.standardModeCalibration.value != 0 ? 1 : 0;
            HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s, m, flags.data(), kEnableFlagCount));
            HG_OX_CHECK(
                OxCtrlSetKeyLockState(s, m, KeyLockStateFromValue(configuration.keyLock.value)));
            return 0;
        }));
}

// A cancelled monitor is answered first, without reading its result. The outputs start as success
// and keep that when a library call fails, so the returned code must be checked before they are
// believed. All three pointers must be valid.
OxError MonitorControlSelfCalibrationG5::getStandardModeSelfCalibrationStatus(
    ResultCode* statusCode, unsigned int* errorCode, unsigned int* outCode) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    *statusCode = ResultCodeSuccess;
    *errorCode = 0;
    *outCode = kOutNone;
    if (isMonitorCancel()) {
        *statusCode = ResultCodeCancelled;
        *outCode = kOutCancelled;
        return 0;
    }
    return CatchOxError([&]() -> OxError {
        OxCtrlLumaform selected = -1;
        int subIndex = 0;
        HG_OX_CHECK(OxCtrlGetSelfIndex(s, m, &selected, &subIndex));
        // The selection is changed only when it is not already the standard mode with sub-index 0;
        // it is not put back afterwards.
        if (selected != kStandardModeSelfIndex || subIndex != 0)
            HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, kStandardModeSelfIndex, 0));
        OxCtrlSelfCalibrationResultV4 standard;
        std::memset(&standard, 0, sizeof standard);
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s, m, &standard));
        // Not run is an error value too, so it must be told apart before the general case. Only a
        // real failure passes its number on in *errorCode.
        if (standard.error == kResultNotRun) {
            *statusCode = ResultCodeNotExecuted;
        } else if (standard.error != 0) {
            *statusCode = ResultCodeSelfCalibrationError;
            *errorCode = standard.error;
        }
        return 0;
    });
}

// The result holds chromaticities and one white luminance. This finds the luminance of each
// primary for which red, green and blue add up to white, and fills in all tristimulus values. For
// sRGB primaries with their usual white at 100, red, green and blue come to about 21.3, 71.5 and
// 7.2.
void MonitorControlSelfCalibrationG5::calclateSelfCalibrationResultXYZ(
    OxCtrlSelfCalibrationResultV4& result) {
    // The measured luminance must be in Y before the conversion, as the equations below use the
    // white's X, Y and Z.
    result.white.Y = result.luminance;
    Colour_Yxy2XYZ_UsingOneStruct(&result.white);
    colour* primaries[3] = {&result.red, &result.green, &result.blue};
    // Columns: the tristimulus values per unit luminance of red, green and blue.
    double a[3][3];
    for (int c = 0; c < 3; ++c) {
        const colour& p = *primaries[c];
        // A primary with y of 0 gets 0 here instead of a division by zero. For red at x 0.64 and y
        // 0.33 the column is about 1.939, 1 and 0.091.
        a[0][c] = p.y != 0.0 ? p.x / p.y : 0.0;
        a[1][c] = 1.0;
        a[2][c] = p.y != 0.0 ? (1.0 - p.x - p.y) / p.y : 0.0;
    }
    // Zero when the primaries span no triangle, for instance when two coincide. A result that was
    // never run has all its chromaticities at 0 and also ends here; its luminances then become 0.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    const double w[3] = {result.white.X, result.white.Y, result.white.Z};
    for (int c = 0; c < 3; ++c) {
        double luminance = 0.0;
        if (det != 0.0) {
            // Cramer's rule: column c replaced by white.
            double b[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    b[r][k] = k == c ? w[r] : a[r][k];
            luminance = (b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                         b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                         b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0])) /
                        det;
        }
        primaries[c]->Y = luminance;
        Colour_Yxy2XYZ_UsingOneStruct(primaries[c]);
    }
}

// Lists the calibration modes and then the standard mode, whether or not they are enabled. The
// list is emptied first, and after a failure it holds the modes read until then. The monitor is
// left with the last visited mode as self index.
OxError MonitorControlSelfCalibrationG5::getSelfCalibrationResultData(
    data::SelfCalibrationResult& result) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    result.items.value.clear();
    result.items.isSet = true;
    return RunLogged(
        serial.value, model.value, CodeForm::Signed, "Cannot get SelfCalibration result",
        [&]() -> OxError {
            std::vector<signed char> flags(kEnableFlagCount, 0);
            HG_OX_CHECK(OxCtrlGetEnableSelfCalibrationMode(s, m, flags.data(), kEnableFlagCount));
            const OxCtrlLumaform order[4] = {28, 29, 30, kStandardModeSelfIndex};
            for (const OxCtrlLumaform code : order) {
                HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, code, 0));
                OxCtrlSelfCalibrationResultV4 measured;
                std::memset(&measured, 0, sizeof measured);
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s, m, &measured));
                OxCtrlSelfCalibrationClockTime time{};
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s, m, &time));
                // Done before the error is looked at, which is harmless as a result without
                // measurements turns into zeros.
                calclateSelfCalibrationResultXYZ(measured);

                data::SelfCalibrationResultObject entry;
                // The standard mode has no colour-mode index, target or execution time to report;
                // the flag marks its entry instead.
                if (code == kStandardModeSelfIndex) {
                    entry.standardMode = true;
                    entry.availability = flags[kStandardModeEnableFlag] != 0 ? 1 : 0;
                } else {
                    OxCtrlSelfCalibrationTargetV3 target;
                    std::memset(&target, 0, sizeof target);
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s, m, &target));
                    unsigned long executed = 0;
                    HG_OX_CHECK(OxCtrlGetCalibrationExecutionTimeForG5(s, m, code, &executed));
                    entry.index = getIndexOfLumaform(code);
                    entry.targetID = target.id;
                    entry.availability = flags[code - kFirstCalibrationMode] != 0 ? 1 : 0;
                    entry.usageTime = static_cast<uint32_t>(executed);
                    // A run that failed or has not taken place is reported with its date and code
                    // but without measurements.
                    if (measured.error == 0) {
                        auto& list = entry.measurementData.items.value;
                        entry.measurementData.items.isSet = true;
                        // colours and levels are read with the same index, so their orders must
                        // match.
                        const colour* colours[4] = {&measured.white, &measured.red, &measured.green,
                                                    &measured.blue};
                        const unsigned levels[4][3] = {
                            {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                        for (int i = 0; i < 4; ++i)
                            list.push_back(MeasurementsWithXYZ(levels[i][0], levels[i][1],
                                                               levels[i][2], colours[i]->X,
                                                               colours[i]->Y, colours[i]->Z));
                    }
                }
                entry.date = ResultDateText(time);
                entry.resultCode = measured.error;
                result.items.value.push_back(entry);
            }
            return 0;
        });
}

// Builds a record for each available calibration mode whose target was accepted, then one for each
// available standard mode. Records are added to what result already holds. A failure ends the walk
// and leaves the records made before it.
OxError MonitorControlSelfCalibrationG5::getCalibrationModeResult(
    hg::MonitorConfiguration& configuration, const hg::CorrelationInfo& correlation,
    hg::CalibrationModeResult& result, unsigned int* outCode) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    const auto& entries = configuration.colorModeSettings.value.items.value;
    // An index without an entry counts as not available, and if an index occurs twice the first
    // entry decides.
    const auto available = [&](unsigned int index) {
        for (const auto& entry : entries) {
            if (entry.index.value == index)
                return entry.availability.value != 0;
        }
        return false;
    };
    result.items.isSet = true;
    auto& out = result.items.value;
    return CatchOxError([&]() -> OxError {
        ColorModeKeeper keeper(this);
        for (OxCtrlLumaform code = kFirstCalibrationMode; code <= kLastCalibrationMode; ++code) {
            HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, code, 0));
            const unsigned int index = getIndexOfLumaform(code);
            if (!available(index))
                continue;
            OxCtrlSelfCalibrationTargetV3 target;
            std::memset(&target, 0, sizeof target);
            HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s, m, &target));
            // A mode that was not taken over gives no record, but the walk goes on. The outcome
            // code is not cleared by a later accepted mode, so it means that at least one was left
            // out; it is not written when there was none.
            if (target.id != kTargetAccepted) {
                if (outCode != nullptr)
                    *outCode = kOutNotAccepted;
                continue;
            }
            HG_OX_CHECK(OxCtrlSetLumaform(s, m, code));
            WaitAfterModeSwitch();

            hg::CalibrationModeResultObject entry = StartModeRecord(*this, "Calibration", index);
            OxCtrlSelfCalibrationClockTime time{};
            HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s, m, &time));
            entry.calibratedTime = GetSelfCalibrationTimeString(time);
            OxCtrlSelfCalibrationResultV4 measured;
            std::memset(&measured, 0, sizeof measured);
            HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s, m, &measured));
            // Must come before the measured colours are used below, since the basic data, the
            // entries and the profile all need X, Y and Z.
            calclateSelfCalibrationResultXYZ(measured);

            // The target's colour temperature decides the white if it is in the kelvin range,
            // otherwise the target's own white does.
            const colour targetWhite = getTargetWhiteForBasicData(
                target.white, target.luminance,
                static_cast<OxCtrlColorTemperatureIndex>(target.colorTemperature));
            hg::BasicData basic;
            // code has the type OxCtrlLumaform, which picks the overload by self index; it selects
            // the same mode again, so the reads after it still address this mode.
            HG_OX_CHECK(getBasicDataForCAL(code, targetWhite, measured.white, correlation, &basic));
            entry.basicData = basic;

            hg::MeasurementData measurements;
            measurements.items.isSet = true;
            auto& list = measurements.items.value;
            // No black reading is taken from the result, so black is entered as zeros, and the
            // flag below tells readers not to take it for a measurement.
            list.push_back(MeasurementsWithXYZ(0, 0, 0, 0.0, 0.0, 0.0));
            // White comes last here, after black and the primaries, unlike in
            // getSelfCalibrationResultData.
            const colour* colours[4] = {&measured.red, &measured.green, &measured.blue,
                                        &measured.white};
            const unsigned levels[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            for (int i = 0; i < 4; ++i)
                list.push_back(MeasurementsWithXYZ(levels[i][0], levels[i][1], levels[i][2],
                                                   colours[i]->X, colours[i]->Y, colours[i]->Z));
            entry.measurementData = measurements;
            entry.hasValidMeasuredBlackValue = false;

            hg::MonitorParameter parameter;
            // The parameters are given the gamma the run reported, the same one the profile's
            // curves are built from below.
            HG_OX_CHECK(getMonitorParameterWithResultGamma(
                parameter, static_cast<unsigned int>(measured.gamma), 0.0, 0.0));
            entry.monitorParameter = parameter;

            hg::ProfileData profile;
            profile.description = ProfileDescription(model.value, serial.value, entry.name.value);
            SetAllCurveWithFormulaToProfileData(
                GammaFromSelfCalibrationGammaEnum(static_cast<unsigned int>(measured.gamma)),
                profile);
            PrimaryColours primaries;
            // Black stays at zero in the profile as well.
            std::memset(&primaries, 0, sizeof primaries);
            primaries.red = measured.red;
            primaries.green = measured.green;
            primaries.blue = measured.blue;
            primaries.white = measured.white;
            profile.measuredXYZ_x(primaries);
            entry.profileData = profile;
            out.push_back(entry);
        }

        // The last three colour-mode indexes are the calibration modes' places; the bound is
        // signed so that a failed (0) or short count walks nothing.
        const long count = static_cast<long>(OxCtrlGetLumaformCount(s, m));
        // The profile builder takes the settings as text, so they are written out once for the
        // whole loop.
        const std::string settingsXml =
            configuration.colorModeSettings.value.toXMLString(false, false);
        // With a count of 10 this walks the indexes 0 to 6 and leaves out 7, 8 and 9, which the
        // loop above has covered.
        for (long i = 0; i <= count - 4; ++i) {
            const unsigned int index = static_cast<unsigned int>(i);
            if (!available(index))
                continue;
            hg::CalibrationModeResultObject entry = StartModeRecord(*this, "Standard", index);
            const std::string text = ProfileDataText(hg::profile::CreateProfileDataForStandardMode,
                                                     s, m, settingsXml, index);
            hg::ProfileData profile;
            // A mode whose profile text is empty or cannot be parsed still gets its record, only
            // without profile data.
            if (!text.empty() && profile.parseXMLString(text))
                entry.profileData = profile;
            out.push_back(entry);
        }
        return 0;
    });
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
