/*
 * Runs self-calibration for the three calibration colour modes, each with several self indexes,
 * and for the standard mode, through OxCtrl calls to one monitor. The pre-process stores targets,
 * flags and a schedule on the monitor; the post-process takes over what was measured or the cancel
 * process withdraws the targets, and the report methods read the outcome. Progress is kept on the
 * monitor itself, in the ID of each target (prepared, accepted or cancelled), so the steps find
 * out from there what has already been done. The calls for targets, results and times name no self
 * index: they work on the one last chosen with OxCtrlSetSelfIndex, so that choice must come before
 * them.
 */
#include "device/MonitorControlSelfCalibrationG5Plus.h"

#include <Poco/DateTime.h>

#include <cmath>
#include <cstdint>
#include <vector>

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

// Self index 1 of a calibration mode receives the server's target; the monitor calibrates
// against it and the post-process moves the result to self index 0, which the reports read.
constexpr int kTargetSelfIndex = 1;
constexpr int kResultSelfIndex = 0;
// The cancel and the post-process walk a fixed five self indexes of every calibration mode.
constexpr int kFixedSelfIndexCount = 5;
// The self-calibration gamma code of the L* curve.
constexpr OxCtrlGammaIndex kLStarGamma = 240;
// The colour modes of the Lumaform list after the standard modes: 28, 29 and 30.
constexpr long long kCalibrationModeCount = 3;

// The tolerance absorbs rounding in gains that were computed or read back: 1.0000005 counts as
// one, 1.00001 does not.
bool SameAsOne(double gain) {
    return std::fabs(gain - 1.0) < 1e-6;
}

// The number of self indexes per calibration mode; a failed count (0) or a nonsensical
// negative one walks none.
int SelfIndexCount(const char* serial, const char* model) {
    const int n = OxCtrlGetSelfIndexCount(serial, model);
    return n > 0 ? n : 0;
}

// The measured red, green and blue of a result, at full level of their channel.
void AppendPrimaries(std::vector<hg::MeasurementDataObject>& list,
                     const OxCtrlSelfCalibrationResultV4& r) {
    // The order red, green, blue is fixed here for both reports that use it; each caller adds
    // white itself, one before and one after these three.
    list.push_back(MeasurementsWithXYZ(255, 0, 0, r.red.X, r.red.Y, r.red.Z));
    list.push_back(MeasurementsWithXYZ(0, 255, 0, r.green.X, r.green.Y, r.green.Z));
    list.push_back(MeasurementsWithXYZ(0, 0, 255, r.blue.X, r.blue.Y, r.blue.Z));
}

// Returns the first entry with the index, so a later duplicate is ignored, or null when there is
// none. The pointer refers into the configuration passed in and is valid only as long as its list
// of items is not changed.
const hg::ColorModeSettingsObject* FindEntryWithIndex(const hg::MonitorConfiguration& c,
                                                      unsigned int index) {
    for (const hg::ColorModeSettingsObject& entry : c.colorModeSettings.value.items.value) {
        if (entry.index.value == index)
            return &entry;
    }
    return nullptr;
}

}  // namespace

MonitorControlSelfCalibrationG5Plus::MonitorControlSelfCalibrationG5Plus(const std::string& serial,
                                                                         const std::string& model)
    : MonitorControl(serial, model) {}

MonitorControlSelfCalibrationG5Plus::~MonitorControlSelfCalibrationG5Plus() = default;

std::string MonitorControlSelfCalibrationG5Plus::monitorType() const {
    return "SelfCalibrationG5Plus";
}

// Walks the self indexes of the three modes and stops as soon as the answer is certain: at the
// first match when one is enough, at the first mismatch when all must match. With five self
// indexes per mode, a full walk reads 15 targets. It leaves the self index wherever it stopped, so
// callers have to choose their own again before reading or writing.
bool MonitorControlSelfCalibrationG5Plus::existsTargetWithIndex(unsigned int targetId, bool all) {
    const int n = SelfIndexCount(s(), m());
    for (OxCtrlLumaform lumaform = kFirstCalibrationMode; lumaform <= kLastCalibrationMode;
         ++lumaform) {
        for (int index = 0; index < n; ++index) {
            if (!IsOxDone(OxCtrlSetSelfIndex(s(), m(), lumaform, index)))
                return false;
            OxCtrlSelfCalibrationTargetV3 target{};
            if (!IsOxDone(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target)))
                return false;
            const bool same = target.id == targetId;
            if (same && !all)
                return true;
            if (!same && all)
                return false;
        }
    }
    return all;
}

// ---- Pre-process and cancel ------------------------------------------------------------------

OxError MonitorControlSelfCalibrationG5Plus::executePreProcess(
    data::RemoteCommand::Response* command, unsigned int* outCode) {
    if (outCode != nullptr)
        *outCode = kOutNone;
    return RunLogged(
        serial.value, model.value, CodeForm::Signed, "Failed to execute pre process",
        [&]() -> OxError {
            // Declared before the first mode switch, because the loop below may change the current
            // colour mode while it looks at the gains.
            ColorModeKeeper keeper(this);
            HG_OX_CHECK(OxCtrlSetCalibrationAlertTime(s(), m(), 0));
            // The flags are read first and changed in this copy, so a calibration mode the
            // configuration does not mention keeps its present flag when the whole set is written
            // back. Modes 28, 29 and 30 use positions 0, 1 and 2.
            std::vector<signed char> enable(kEnableFlagCount, 0);
            HG_OX_CHECK(
                OxCtrlGetEnableSelfCalibrationMode(s(), m(), enable.data(), kEnableFlagCount));

            const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
            const OxCtrlSelfCalibrationClockTime requested =
                GetSelfCalClockTimeFromDateTime(command->forceExecutionDate.value);
            for (const hg::ColorModeSettingsObject& entry :
                 configuration.colorModeSettings.value.items.value) {
                // The configuration counts by colour mode index, the monitor by Lumaform code; an
                // index without a code (-1) is passed over and does not fail the run.
                const OxCtrlLumaform lumaform = getLumaformOfIndex(entry.index.value);
                if (lumaform == -1)
                    continue;
                if (entry.type.value != "Calibration" || !IsCalibrationMode(lumaform))
                    continue;
                // A mode takes part only if the server sent a target and the mode is available.
                // Otherwise its flag is cleared here and its targets are all switched off below.
                const bool apply = entry.targetSetting.isSet && entry.availability.value != 0;
                enable[lumaform - kFirstCalibrationMode] = apply ? 1 : 0;

                const int n = SelfIndexCount(s(), m());
                for (int index = 0; index < n; ++index) {
                    HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, index));
                    OxCtrlSelfCalibrationTargetV3 target{};
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target));
                    // At most one self index per mode gets the new target. With five indexes and
                    // apply true, index 1 is enabled and 0, 2, 3 and 4 are disabled; with apply
                    // false all five are disabled.
                    const bool newTarget = index == kTargetSelfIndex && apply;
                    if (newTarget) {
                        // Replaces the whole target just read from the monitor. The other self
                        // indexes keep their stored values, apart from the enable field and the
                        // ID.
                        target = TargetV3WithTargetSetting(entry.targetSetting.value);
                        if (!OxCtrlSupportedMediaEmu(s(), m())) {
                            // Without media emulation an untouched colour matrix means the 3D LUT
                            // still carries an emulation that would distort the measurement.
                            HG_OX_CHECK(OxCtrlSetLumaform(s(), m(), lumaform));
                            WaitAfterModeSwitch();
                            double red = 0.0, green = 0.0, blue = 0.0;
                            HG_OX_CHECK(getGainAndEmulationMatrix(&red, &green, &blue, nullptr));
                            if (SameAsOne(red) && SameAsOne(green) && SameAsOne(blue))
                                HG_OX_CHECK(OxCtrlReset(s(), m(), 3));
                        }
                        target.enable = 1;
                    } else {
                        target.enable = 0;
                    }
                    // Disabled targets get the prepared ID as well. No accepted ID is then left
                    // over in this mode from an earlier run, which would otherwise count when the
                    // post-process or the cancel process looks for accepted targets.
                    target.id = kTargetPrepared;
                    HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), m(), target));
                    if (newTarget)
                        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s(), m(), requested));
                }
            }

            // Leaves the last calibration mode's self index, so that the empty result and the time
            // below land on the standard mode and not on that mode's result.
            HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), kStandardModeSelfIndex, 0));
            enable[kStandardModeEnableFlag] = 1;
            OxCtrlSelfCalibrationResultV4 result{};
            // The status query reports this value as not executed, so a result from an earlier run
            // cannot be mistaken for the outcome of the one now being prepared.
            result.error = static_cast<uint16_t>(kResultNotRun);
            HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s(), m(), result));
            HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s(), m(), requested));
            HG_OX_CHECK(
                OxCtrlSetEnableSelfCalibrationMode(s(), m(), enable.data(), kEnableFlagCount));
            // The schedule goes out last, when targets, result and flags are in place. If an
            // earlier step fails, the monitor still has the schedule it had before.
            HG_OX_CHECK(OxCtrlSetSelfCalibrationSchedule(
                s(), m(),
                ScheduleWithSelfCalibrationSchedule(configuration.selfCalibrationSchedule.value)));
            return 0;
        });
}

OxError MonitorControlSelfCalibrationG5Plus::executeCancelProcess(data::RemoteCommand::Response*,
                                                                  unsigned int* outCode) {
    if (outCode != nullptr)
        *outCode = kOutNone;
    // Once a single calibration target has been accepted, the post-process has begun to take
    // results over, so nothing on the monitor is changed. The caller gets the cancelled code in
    // outCode together with a return value of 0.
    if (existsTargetWithIndex(kTargetAccepted, false)) {
        if (outCode != nullptr)
            *outCode = kOutCancelled;
        return 0;
    }
    return CatchOxError([&]() -> OxError {
        for (OxCtrlLumaform lumaform = kFirstCalibrationMode; lumaform <= kLastCalibrationMode;
             ++lumaform) {
            // Walks the fixed count and not the one the monitor reports, so a count that cannot be
            // read does not leave targets uncancelled.
            for (int index = 0; index < kFixedSelfIndexCount; ++index) {
                HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, index));
                OxCtrlSelfCalibrationTargetV3 target{};
                HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target));
                // A target that is already disabled and cancelled is not written again, so
                // repeating a cancel that stopped halfway writes only the targets still open.
                if (target.enable == 0 && target.id == kTargetCancelled)
                    continue;
                target.enable = 0;
                target.id = kTargetCancelled;
                HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), m(), target));
            }
        }
        // The standard mode has no target to mark. Its result is read back and only the error is
        // cleared, so the measured values stay, and the time becomes the moment of the cancel.
        HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), kStandardModeSelfIndex, 0));
        OxCtrlSelfCalibrationResultV4 result{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), m(), &result));
        result.error = 0;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s(), m(), result));
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s(), m(), LocalClockTimeNow()));
        // Clears the flags of the calibration modes and of the standard mode in one write, without
        // reading the old ones, since none of them is to survive.
        const std::vector<signed char> off(kEnableFlagCount, 0);
        HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s(), m(), off.data(), kEnableFlagCount));
        // Reads the schedule first so that only its timing is set to 0 and the other fields keep
        // their values.
        OxCtrlSelfCalibrationSchedule schedule{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationSchedule(s(), m(), &schedule));
        schedule.timing = 0;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationSchedule(s(), m(), schedule));
        return 0;
    });
}

// ---- Post-process ----------------------------------------------------------------------------

// Moves the monitor's result for the target of self index 1 into self index 0, retires every
// target of the mode (60000) and applies the calibrated settings and tone curve to the current
// colour mode, which is this calibration mode. Each target is added to takenOver as it was
// found before it is retired.
void MonitorControlSelfCalibrationG5Plus::takeOver(OxCtrlLumaform lumaform,
                                                   TakenOverTargets& takenOver) {
    // Everything is read from self index 1 before anything is written, so a failing read leaves
    // this mode's targets and results as they were.
    OxCtrlSelfCalibrationTargetV3 target{};
    OxCtrlSelfCalibrationResultV4 result{};
    OxCtrlSelfCalibrationResultSetting setting{};
    OxCtrlSelfCalibrationClockTime time{};
    unsigned long executionTime = 0;
    HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, kTargetSelfIndex));
    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target));
    HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), m(), &result));
    HG_OX_CHECK(OxCtrlGetSelfCalibrationResultSetting(s(), m(), &setting));
    HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s(), m(), &time));
    HG_OX_CHECK(OxCtrlGetCalibrationExecutionTime(s(), m(), &executionTime));

    // Recorded before the ID changes, because the copy must still hold the prepared target for it
    // to be put back after a failure.
    takenOver.add(SelfIndexSlot(lumaform, kTargetSelfIndex), target);
    target.id = kTargetAccepted;
    target.enable = 0;
    HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), m(), target));

    // The same target is written twice with the accepted ID: disabled at self index 1 above,
    // enabled at self index 0 below. Afterwards index 0 holds the active target next to its
    // result.
    target.enable = 1;
    HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, kResultSelfIndex));
    // The target that self index 0 held is read only to be put back should the run fail.
    OxCtrlSelfCalibrationTargetV3 replaced{};
    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &replaced));
    takenOver.add(SelfIndexSlot(lumaform, kResultSelfIndex), replaced);
    HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s(), m(), result));
    HG_OX_CHECK(OxCtrlSetSelfCalibrationResultSetting(s(), m(), setting));
    HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s(), m(), time));
    HG_OX_CHECK(OxCtrlSetCalibrationExecutionTime(s(), m(), executionTime));
    // Written after the result, its settings and both times. getCalibrationModeResult reads a
    // result only if the target at self index 0 is accepted, so that mark must not appear before
    // the data it vouches for.
    HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), m(), target));

    // Covers self indexes 2, 3 and 4. Only the ID changes; enable stays as it was found. Without
    // this step the check for all targets accepted would fail and a repeated post-process would
    // run again.
    for (int index = kTargetSelfIndex + 1; index < kFixedSelfIndexCount; ++index) {
        HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, index));
        OxCtrlSelfCalibrationTargetV3 other{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &other));
        takenOver.add(SelfIndexSlot(lumaform, index), other);
        other.id = kTargetAccepted;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), m(), other));
    }

    // These settings and the tone curve name no colour mode and go to the one currently shown, so
    // the caller must have switched to this mode and waited before calling.
    HG_OX_CHECK(setMonitorParameter(setting));
    // The L* target has no power-law gamma: its curve comes from the measured white and black,
    // as an L* mode's LUT is written everywhere else.
    if (result.gamma == kLStarGamma)
        HG_OX_CHECK(setGammaWithLUTLstar(result.white.Y, result.black.Y));
    else
        HG_OX_CHECK(setGammaWithLUT(
            GammaFromSelfCalibrationGammaEnum(static_cast<unsigned int>(result.gamma))));
    // The value-initialised structure is all zeros, so hue and saturation of the six colours are
    // set to 0 and no earlier adjustment lies on top of the calibrated state.
    const OXC_6COLORS_VALUE neutral{};
    HG_OX_CHECK(OxCtrlSet6ColorsAllHue2(s(), m(), neutral));
    HG_OX_CHECK(OxCtrlSet6ColorsAllSaturation2(s(), m(), neutral));
}

// Finishes what the pre-process began, entry by entry of the configuration. When every calibration
// target is already accepted there is nothing left to do and a repeated call returns 0 at once.
// Mode skip flags, schedule, enable flags and key lock are written after the loop, so they are not
// touched if an entry fails.
OxError MonitorControlSelfCalibrationG5Plus::executePostProcess(
    data::RemoteCommand::Response* command) {
    if (existsTargetWithIndex(kTargetAccepted, true))
        return 0;
    // Lives outside the lambda because it is needed after the run. The run is the argument of
    // putBackOnFailure, so it has ended, and filled this list through the reference capture,
    // before that method receives its result.
    TakenOverTargets takenOver(serial.value, model.value);
    return takenOver.putBackOnFailure(RunLogged(
        serial.value, model.value, CodeForm::Signed, "Failed to execute post process",
        [&]() -> OxError {
            ColorModeKeeper keeper(this);
            std::vector<signed char> enable(kEnableFlagCount, 0);
            HG_OX_CHECK(
                OxCtrlGetEnableSelfCalibrationMode(s(), m(), enable.data(), kEnableFlagCount));

            // The skip flags of the first input port, written back to every port at the end.
            const std::vector<std::vector<signed char>> table =
                ReadModeSkipTable(serial.value, model.value);
            // An empty table must fail here, since front() on an empty vector is undefined.
            if (table.empty())
                HG_OX_CHECK(kOxFailed);
            // In this row 1 means that a mode is skipped, so the sense is the reverse of
            // availability: an entry with index 5 and availability 0 puts 1 at position 5.
            // Positions without an entry keep the value read from the monitor.
            std::vector<signed char> skipRow = table.front();

            const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
            for (const hg::ColorModeSettingsObject& entry :
                 configuration.colorModeSettings.value.items.value) {
                const unsigned int index = entry.index.value;
                const OxCtrlLumaform lumaform = getLumaformOfIndex(index);
                if (lumaform == -1)
                    continue;
                // The index comes from the server: only positions the row has are changed.
                if (index < skipRow.size())
                    skipRow[index] = entry.availability.value == 0 ? 1 : 0;
                // The name is written for unavailable modes as well, before the cases below part.
                HG_OX_CHECK(setColorModeName(entry.name.value, index));

                if (entry.type.value == "Calibration" && IsCalibrationMode(lumaform)) {
                    // A reference into the flag vector, so each of the three cases below sets the
                    // flag of this mode directly and the vector is sent once after the loop.
                    signed char& flag = enable[lumaform - kFirstCalibrationMode];
                    // The target at self index 1 is read up front because its ID tells whether the
                    // pre-process prepared this mode, and the second and third case below depend
                    // on that.
                    HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, kTargetSelfIndex));
                    OxCtrlSelfCalibrationTargetV3 prepared{};
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &prepared));
                    // Needed before takeOver, which writes settings and tone curve to the current
                    // mode, and before the media emulation calls, which name no mode either.
                    HG_OX_CHECK(OxCtrlSetLumaform(s(), m(), lumaform));
                    WaitAfterModeSwitch();
                    if (OxCtrlSupportedMediaEmu(s(), m())) {
                        signed char oneD = 0, threeD = 0;
                        HG_OX_CHECK(OxCtrlGetMediaEmuEnable(s(), m(), &oneD, &threeD));
                        // Emulation is turned off, both parts together, only when its 3D part is
                        // on; a mode with just the 1D part on is left as it is.
                        if (threeD != 0)
                            HG_OX_CHECK(OxCtrlSetMediaEmuEnable(s(), m(), false, false));
                    }
                    // The mode is unavailable, so its results are not taken over. Prepared targets
                    // are recorded and marked accepted, which lets a later check find the mode
                    // finished; targets with another ID keep it and are only disabled.
                    if (entry.availability.value == 0) {
                        flag = 0;
                        for (int i = 0; i < kFixedSelfIndexCount; ++i) {
                            HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, i));
                            OxCtrlSelfCalibrationTargetV3 target{};
                            HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target));
                            if (target.id == kTargetPrepared) {
                                takenOver.add(SelfIndexSlot(lumaform, i), target);
                                target.id = kTargetAccepted;
                            } else {
                                target.enable = 0;
                            }
                            HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), m(), target));
                        }
                    } else if (prepared.id != kTargetPrepared) {
                        // The mode is available but self index 1 holds no prepared target, so
                        // there is no new result to move. All five targets are disabled with their
                        // IDs unchanged, and the mode's flag is cleared.
                        flag = 0;
                        for (int i = 0; i < kFixedSelfIndexCount; ++i) {
                            HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, i));
                            OxCtrlSelfCalibrationTargetV3 target{};
                            HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target));
                            target.enable = 0;
                            HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), m(), target));
                        }
                    } else {
                        // Available and prepared: the flag stays on for further runs by the
                        // schedule, and the result moves to self index 0.
                        flag = 1;
                        takeOver(lumaform, takenOver);
                    }
                    HG_OX_CHECK(OxCtrlSave(s(), m(), 0));
                } else if (entry.type.value != "Calibration" && entry.parameterSetting.isSet) {
                    // Other modes get their parameters from the server. The switch comes first
                    // because setParameterSetting is given no mode, and the wait lets the monitor
                    // settle in the new one.
                    HG_OX_CHECK(OxCtrlSetLumaform(s(), m(), lumaform));
                    WaitAfterModeSwitch();
                    hg::ParameterSetting setting = entry.parameterSetting.value;
                    HG_OX_CHECK(setParameterSetting(setting, false));
                }
                HG_OX_CHECK(OxCtrlSave(s(), m(), 1));
            }

            {
                // Every input port gets the same row: with three ports, rows holds three pointers
                // to the one skipRow, which must stay unchanged in size until the call returns.
                // With no port or an empty row nothing is written and the starting value of r goes
                // to the check.
                const unsigned int portCount = OxCtrlGetSupportedInputPortCount(s(), m());
                OxError r = 0x8000001au;
                if (portCount != 0 && !skipRow.empty()) {
                    std::vector<const signed char*> rows(portCount, skipRow.data());
                    r = OxCtrlSetModeSkipAll(s(), m(), rows.data(), portCount,
                                             static_cast<unsigned int>(skipRow.size()));
                }
                HG_OX_CHECK(r);
            }
            // Comes after the loop because the row must already hold the availability of all
            // entries.
            keeper.validate(skipRow);
            HG_OX_CHECK(OxCtrlSetSelfCalibrationSchedule(
                s(), m(),
                ScheduleWithSelfCalibrationSchedule(configuration.selfCalibrationSchedule.value)));
            // The pre-process switches this flag on for the run whatever the server wants; here it
            // takes the configured value, which decides whether the standard mode goes on
            // calibrating.
            enable[kStandardModeEnableFlag] =
                configuration.standardModeCalibration.value != 0 ? 1 : 0;
            HG_OX_CHECK(
                OxCtrlSetEnableSelfCalibrationMode(s(), m(), enable.data(), kEnableFlagCount));
            HG_OX_CHECK(OxCtrlSetKeyLockState(s(), m(),
                                              KeyLockStateFromValue(configuration.keyLock.value)));
            return 0;
        }));
}

// ---- Status and result data ------------------------------------------------------------------

OxError MonitorControlSelfCalibrationG5Plus::getStandardModeSelfCalibrationStatus(
    ResultCode* result, unsigned int* errorCode, unsigned int* outCode) {
    *result = ResultCodeSuccess;
    *errorCode = 0;
    *outCode = kOutNone;
    // A cancel takes precedence over whatever result the monitor holds, and it counts as a
    // successful query: the return value is 0 and the two codes carry the news.
    if (isMonitorCancel()) {
        *result = ResultCodeCancelled;
        *outCode = kOutCancelled;
        return 0;
    }
    return CatchOxError([&]() -> OxError {
        // Asks which self index is chosen and changes it only if it is not the standard mode's, so
        // repeated status queries do not write to the monitor each time.
        OxCtrlLumaform lumaform = kStandardModeSelfIndex;
        int index = 0;
        HG_OX_CHECK(OxCtrlGetSelfIndex(s(), m(), &lumaform, &index));
        if (lumaform != kStandardModeSelfIndex || index != 0)
            HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), kStandardModeSelfIndex, 0));
        OxCtrlSelfCalibrationResultV4 standard{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), m(), &standard));
        // Not run is tested before the general case of a non-zero error, as it would otherwise be
        // reported as a failed calibration with an error code.
        if (standard.error == kResultNotRun) {
            *result = ResultCodeNotExecuted;
        } else if (standard.error != 0) {
            *result = ResultCodeSelfCalibrationError;
            *errorCode = standard.error;
        }
        return 0;
    });
}

// Builds the list afresh on each call. Entries are added as they are completed, so after a failure
// the list still holds the modes read before it and the return value tells that it is incomplete.
OxError MonitorControlSelfCalibrationG5Plus::getSelfCalibrationResultData(
    data::SelfCalibrationResult& list) {
    list.items.value.clear();
    list.items.isSet = true;
    return RunLogged(
        serial.value, model.value, CodeForm::Signed, "Cannot get SelfCalibration result",
        [&]() -> OxError {
            const OxCtrlLumaform order[] = {28, 29, 30, kStandardModeSelfIndex};
            for (const OxCtrlLumaform lumaform : order) {
                HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, kResultSelfIndex));
                OxCtrlSelfCalibrationResultV4 result{};
                OxCtrlSelfCalibrationClockTime time{};
                unsigned long executionTime = 0;
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), m(), &result));
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s(), m(), &time));
                HG_OX_CHECK(OxCtrlGetCalibrationExecutionTime(s(), m(), &executionTime));

                data::SelfCalibrationResultObject entry;
                // Availability has two sources: the standard mode has no target and takes it from
                // the enable flags, a calibration mode takes it from the enable field of its
                // target at self index 0.
                if (lumaform == kStandardModeSelfIndex) {
                    std::vector<signed char> enable(kEnableFlagCount, 0);
                    HG_OX_CHECK(OxCtrlGetEnableSelfCalibrationMode(s(), m(), enable.data(),
                                                                   kEnableFlagCount));
                    entry.standardMode = true;
                    entry.availability = enable[kStandardModeEnableFlag] != 0 ? 1 : 0;
                } else {
                    OxCtrlSelfCalibrationTargetV3 target{};
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target));
                    entry.standardMode = false;
                    entry.index = getIndexOfLumaform(lumaform);
                    entry.targetID = target.id;
                    entry.availability = target.enable != 0 ? 1 : 0;
                    // Measured colours are added only for a result without error; for a failed
                    // mode the entry still carries date, usage time and result code.
                    if (result.error == 0) {
                        auto& measurements = entry.measurementData.items.value;
                        measurements.push_back(MeasurementsWithXYZ(255, 255, 255, result.white.X,
                                                                   result.white.Y, result.white.Z));
                        AppendPrimaries(measurements, result);
                        entry.measurementData.items.isSet = true;
                    }
                }
                entry.date = ResultDateText(time);
                // The date type allows 32 bits while unsigned long may have 64, so only the low 32
                // are kept: 4294967301 would become 5.
                entry.usageTime = static_cast<uint32_t>(executionTime & 0xFFFFFFFFu);
                entry.resultCode = result.error;
                list.items.value.push_back(entry);
            }
            return 0;
        });
}

// ---- Calibration-mode results ----------------------------------------------------------------

OxError MonitorControlSelfCalibrationG5Plus::getCalibrationModeResult(
    hg::MonitorConfiguration& configuration, const hg::CorrelationInfo& correlation,
    hg::CalibrationModeResult& out, unsigned int* outCode) {
    // Reports the calibration modes from their stored results and then the standard modes from
    // their profiles. Modes that are missing from the configuration or unavailable are left out
    // without an error. Records are added to out one by one, after anything it already holds.
    return CatchOxError([&]() -> OxError {
        ColorModeKeeper keeper(this);
        out.items.isSet = true;
        for (OxCtrlLumaform lumaform = kFirstCalibrationMode; lumaform <= kLastCalibrationMode;
             ++lumaform) {
            HG_OX_CHECK(OxCtrlSetSelfIndex(s(), m(), lumaform, kResultSelfIndex));
            const unsigned int index = getIndexOfLumaform(lumaform);
            const hg::ColorModeSettingsObject* entry = FindEntryWithIndex(configuration, index);
            if (entry == nullptr)
                continue;
            const hg::TargetSetting targetSetting = entry->targetSetting.value;
            if (entry->availability.value == 0)
                continue;
            OxCtrlSelfCalibrationTargetV3 target{};
            HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), m(), &target));
            // A mode whose result has not been taken over is left out, but the others are still
            // reported. outCode is written only in this case, so the caller has to set it
            // beforehand to tell the two outcomes apart.
            if (target.id != kTargetAccepted) {
                if (outCode != nullptr)
                    *outCode = kOutNotAccepted;
                continue;
            }

            hg::CalibrationModeResultObject mode = StartModeRecord(*this, "Calibration", index);
            const std::string name = mode.name.value;
            OxCtrlSelfCalibrationClockTime time{};
            HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s(), m(), &time));
            mode.calibratedTime = GetSelfCalibrationTimeString(time);
            OxCtrlSelfCalibrationResultV4 result{};
            HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), m(), &result));

            // The white aimed at comes from the target and the white reached from the result; the
            // basic data is worked out from the pair.
            const colour white = getTargetWhiteForBasicData(
                target.white, target.luminance,
                static_cast<OxCtrlColorTemperatureIndex>(target.colorTemperature));
            hg::BasicData basic;
            HG_OX_CHECK(getBasicDataForCAL(lumaform, white, result.white, correlation, &basic));
            mode.basicData = basic;

            hg::MeasurementData measurements;
            auto& list = measurements.items.value;
            // The black entry is filled with zeros. The measured black is used further down, for
            // the parameters and the curve of an L* mode.
            list.push_back(MeasurementsWithXYZ(0, 0, 0, 0.0, 0.0, 0.0));
            AppendPrimaries(list, result);
            list.push_back(
                MeasurementsWithXYZ(255, 255, 255, result.white.X, result.white.Y, result.white.Z));
            measurements.items.isSet = true;
            mode.measurementData = measurements;

            // The parameters are read from the current colour mode, so the monitor must show this
            // mode and have settled before the read below.
            HG_OX_CHECK(setColorModeIndex(index));
            WaitAfterModeSwitch();
            // An L* mode (as the take-over writes it) has its tone curve from the measured white
            // and black; a power-law mode needs neither.
            const bool lstar = result.gamma == kLStarGamma;
            hg::MonitorParameter parameter;
            HG_OX_CHECK(getMonitorParameterWithResultGamma(
                parameter, static_cast<unsigned int>(result.gamma), lstar ? result.white.Y : 0.0,
                lstar ? result.black.Y : 0.0));
            mode.monitorParameter = parameter;

            hg::ProfileData profile;
            profile.description = ProfileDescription(m(), s(), name);
            if (lstar) {
                // One value for each of the 256 levels. The vector has to have its full size
                // beforehand, because the library call gets only a bare pointer.
                std::vector<double> curve(256, 0.0);
                HG_OX_CHECK(Colour_getLSTARLutValue(curve.data(), result.white.Y, result.black.Y));
                SetAllCurveWithLutToProfileData(curve.data(), profile);
            } else {
                SetAllCurveWithFormulaToProfileData(
                    GammaFromSelfCalibrationGammaEnum(static_cast<unsigned int>(result.gamma)),
                    profile);
            }

            PrimaryColours primaries{};
            primaries.white = result.white;
            const hg::TargetSetting::gamut_t& gamut = targetSetting.gamut.value;
            // The profile should describe the colours the mode really shows: with clipping to a
            // gamut other than the native one, each primary is derived from the measured one and
            // the target's; otherwise the measured primaries are used as they are. White is the
            // measured one in both cases.
            if (gamut.clipping != 0 && !gamut.isNative()) {
                primaries.red = GetClippingGamutColour(result.red, gamut.red_x());
                primaries.green = GetClippingGamutColour(result.green, gamut.green_x());
                primaries.blue = GetClippingGamutColour(result.blue, gamut.blue_x());
            } else {
                primaries.red = result.red;
                primaries.green = result.green;
                primaries.blue = result.blue;
            }
            profile.measuredXYZ_x(primaries);
            mode.profileData = profile;
            out.items.value.push_back(mode);
        }

        // The standard modes come first in the Lumaform list, the three calibration modes
        // last. The count is 0 when it cannot be read: the bound is computed signed so that a
        // short or failed count walks no index at all.
        const long long count = OxCtrlGetLumaformCount(s(), m());
        // With a count of 31 this walks indexes 0 to 27; with a count of 0 the bound is -3 and the
        // loop does not start. The list position serves directly as the colour mode index.
        for (long long i = 0; i < count - kCalibrationModeCount; ++i) {
            const unsigned int index = static_cast<unsigned int>(i);
            const hg::ColorModeSettingsObject* entry = FindEntryWithIndex(configuration, index);
            if (entry == nullptr || entry->availability.value == 0)
                continue;
            hg::CalibrationModeResultObject mode = StartModeRecord(*this, "Standard", index);
            const std::string xml = configuration.colorModeSettings.value.toXMLString(true, true);
            const std::string text = ProfileDataText(hg::profile::CreateProfileDataForStandardMode,
                                                     s(), m(), xml, index);
            hg::ProfileData profile;
            // The record is added in any case: if the profile text is empty or cannot be parsed,
            // the mode is reported without profile data and the call does not fail.
            if (!text.empty() && profile.parseXMLString(text))
                mode.profileData = profile;
            out.items.value.push_back(mode);
        }
        return 0;
    });
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
