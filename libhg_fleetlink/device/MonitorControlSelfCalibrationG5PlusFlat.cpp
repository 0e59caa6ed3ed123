/*
 * Drives the self-calibration of monitors that hold one target per colour mode, target n belonging
 * to mode n, plus a separate slot for the standard mode. The target's id carries the state from
 * one request to the next: the pre-process marks targets as prepared, and the post-process accepts
 * those still carrying that mark or disables the others, then moves the results into the colour
 * modes; a cancel marks them as cancelled. Most target, result and time calls act on the target
 * selected last, so a select has to come before them. The status and result methods read the same
 * slots back for the server.
 */
#include "device/MonitorControlSelfCalibrationG5PlusFlat.h"

#include <Poco/DateTime.h>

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
namespace {

using namespace procedure;

// The self-target index that addresses the standard mode's target.
constexpr unsigned int kStandardTarget = 0xFFFFFFFFu;
// Shares its bit pattern with kStandardTarget but is used differently: this one is an entry in the
// pairing table, the other an index passed to OxCtrlSetSelfTargetIndex.
constexpr unsigned int kUnpaired = 0xFFFFFFFFu;
// Compared with the gamma field of a result. On a match the curve is built from the measured white
// and black luminance; other values go through GammaFromSelfCalibrationGammaEnum.
constexpr unsigned char kGammaLStar = 240;
constexpr OxCtrlFlavor kFlavorCalibration = 2;
constexpr OxCtrlFlavor kFlavorOther = 1;
// Calibration modes are saved with this parameter and then with kSaveModeSettings, other modes
// with the latter alone.
constexpr OxCtrlSaveParameter kSaveColourMode = 0;
constexpr OxCtrlSaveParameter kSaveModeSettings = 1;
// Raised by the post-process when there is no input port or no skip flag to write.
constexpr OxError kNoSkipFlags = 0x8000001au;

bool IsCalibration(const hg::ColorModeSettingsObject& entry) {
    return entry.type.value == "Calibration";
}

// An entry without the field counts as unavailable, so it gets a skip flag of 1 and no result
// record.
uint32_t AvailabilityOf(const hg::ColorModeSettingsObject& entry) {
    return entry.availability.isSet ? entry.availability.value : 0;
}

// Returns a reference into the configuration, which therefore has to outlive the loops that use
// it.
const std::vector<hg::ColorModeSettingsObject>& EntriesOf(
    const hg::MonitorConfiguration& configuration) {
    return configuration.colorModeSettings.value.items.value;
}

// The pairing table after a finished or withdrawn self-calibration: target n to colour mode n.
std::vector<unsigned int> IdentityPairing(unsigned int targetCount, unsigned int modeCount) {
    // Starting from unpaired matters when there are more targets than modes: 6 targets and 4 modes
    // give 0, 1, 2, 3 and two unpaired entries. With 3 targets and 4 modes the table is 0, 1, 2,
    // since its length follows the target count.
    std::vector<unsigned int> pairing(targetCount, kUnpaired);
    for (unsigned int n = 0; n < targetCount && n < modeCount; ++n)
        pairing[n] = n;
    return pairing;
}

// A result time that names no real date: the monitor's markers (year 0xFFFF, a part 255) and a
// time that was never written (all zero) alike.
bool IsNoTime(const OxCtrlSelfCalibrationClockTime& t) {
    // One range check covers these cases: year 65535 lies above Poco's limit of 9999, 255 is too
    // large for a month, day, hour or minute, and an all-zero time fails on month 0.
    return !Poco::DateTime::isValid(t.year, t.month, t.day, t.hour, t.minute, 0);
}

// Writes a flag only where the array has a position for it; a request index beyond it has no
// flag of its own.
template <typename Flags>
void SetFlag(Flags& flags, unsigned int index, signed char value) {
    if (index < flags.size())
        flags[index] = value;
}

}  // namespace

MonitorControlSelfCalibrationG5PlusFlat::MonitorControlSelfCalibrationG5PlusFlat(
    const std::string& serial, const std::string& model)
    : MonitorControl(serial, model) {}

MonitorControlSelfCalibrationG5PlusFlat::~MonitorControlSelfCalibrationG5PlusFlat() = default;

std::string MonitorControlSelfCalibrationG5PlusFlat::monitorType() const {
    return "SelfCalibrationG5PlusFlat";
}

// Walks the targets by selecting each in turn, so the monitor's selected target has changed
// afterwards and callers must select again before they read or write one.
bool MonitorControlSelfCalibrationG5PlusFlat::existsTargetWithIndex(unsigned int targetId,
                                                                    bool all) {
    const unsigned int count = OxCtrlGetSelfTargetCount(s(), p());
    for (unsigned int i = 0; i < count; ++i) {
        OxCtrlSelfCalibrationTargetV3 target{};
        if (!IsOxDone(OxCtrlSetSelfTargetIndex(s(), p(), i)) ||
            !IsOxDone(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target)))
            return false;
        // The two modes stop early on opposite findings: the first match settles "some", the first
        // mismatch settles "every".
        if (target.id == targetId && !all)
            return true;
        if (target.id != targetId && all)
            return false;
    }
    // Reaching the end means no match was found for "some" and no mismatch for "every", so the
    // flag itself is the answer. With ids 1, 1, 1 and targetId 1, all = true ends here with true;
    // with targetId 2, all = false ends here with false.
    return all;
}

// ---- Pre-process and cancel ----------------------------------------------------------------

OxError MonitorControlSelfCalibrationG5PlusFlat::executePreProcess(
    data::RemoteCommand::Response* request, unsigned int* outCode) {
    // Breaks the pairing, writes the targets, resets the standard slot and only then writes the
    // enable flags and the schedule. A failing call ends the sequence, so a schedule is not
    // written on top of incomplete targets.
    return RunLogged(
        serial.value, model.value, CodeForm::Unsigned, "Failed to execute pre process",
        [&]() -> OxError {
            *outCode = kOutNone;
            const hg::MonitorConfiguration& configuration = request->monitorConfiguration.value;
            const OxCtrlSelfCalibrationClockTime forced =
                GetSelfCalClockTimeFromDateTime(request->forceExecutionDate.value);
            OxCtrlSelfCalibrationResultV4 cleared{};
            // This marker is what getStandardModeSelfCalibrationStatus later reports as not
            // executed, until another result replaces it.
            cleared.error = kResultNotRun;

            const unsigned int modeCount = OxCtrlGetModeCount(s(), p());
            const unsigned int targetCount = OxCtrlGetSelfTargetCount(s(), p());
            // No target is paired with a colour mode while the monitor calibrates.
            const std::vector<unsigned int> unpaired(targetCount, kUnpaired);
            HG_OX_CHECK(OxCtrlSetSelfTargetPairing(s(), p(), unpaired.data(), targetCount));

            for (const hg::ColorModeSettingsObject& entry : EntriesOf(configuration)) {
                // The colour mode's index doubles as the target index. Modes that the
                // configuration does not name are left out of this loop and keep their targets.
                HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), entry.index.value));
                OxCtrlSelfCalibrationTargetV3 target{};
                if (IsCalibration(entry)) {
                    // A Calibration entry without a target setting still gets a target, built from
                    // a default-constructed TargetSetting.
                    target = TargetV3WithTargetSetting(entry.targetSetting.isSet
                                                           ? entry.targetSetting.value
                                                           : hg::TargetSetting());
                    target.enable = 1;
                } else {
                    // For other modes the stored target is read first, so that the write below
                    // changes only its enable field and id.
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
                    target.enable = 0;
                }
                // The post-process looks for this id: a target that still carries it can be
                // accepted, one with another id is treated as replaced.
                target.id = kTargetPrepared;
                HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s(), p(), cleared));
                HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), p(), target));
                // An unavailable calibration mode still receives the server's target, but it ends
                // up disabled. Reading it back first means the second write keeps what the monitor
                // stored and alters enable alone.
                if (IsCalibration(entry) && AvailabilityOf(entry) == 0) {
                    OxCtrlSelfCalibrationTargetV3 back{};
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &back));
                    back.enable = 0;
                    HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), p(), back));
                }
                // The forced date goes only to available modes that carry a target setting; the
                // result times of the others are not written.
                if (entry.targetSetting.isSet && AvailabilityOf(entry) != 0)
                    HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s(), p(), forced));
            }

            // Targets from modeCount upwards belong to no colour mode; with 6 targets and 4 modes
            // these are 4 and 5. They are disabled but also marked as prepared, because the
            // post-process can accept them only with that id, and its check for a finished run
            // covers the full target count.
            for (unsigned int i = modeCount; i < targetCount; ++i) {
                HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), i));
                OxCtrlSelfCalibrationTargetV3 target{};
                HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
                target.enable = 0;
                target.id = kTargetPrepared;
                HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), p(), target));
            }

            // The standard slot gets a cleared result and the forced date but no target of its
            // own.
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), kStandardTarget));
            HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s(), p(), cleared));
            HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s(), p(), forced));

            // During the run only the standard mode's flag is on. The flags of the single colour
            // modes are filled in by the post-process, once their targets have been checked.
            signed char flags[kEnableFlagCount] = {};
            flags[kStandardModeEnableFlag] = 1;
            HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s(), p(), flags, kEnableFlagCount));
            HG_OX_CHECK(OxCtrlSetSelfCalibrationScheduleV2(
                s(), p(),
                ScheduleWithSelfCalibrationScheduleV2(
                    configuration.selfCalibrationSchedule.value)));
            return 0;
        });
}

OxError MonitorControlSelfCalibrationG5PlusFlat::executeCancelProcess(
    data::RemoteCommand::Response*, unsigned int* outCode) {
    // Withdraws a prepared calibration: disables the targets, settles the standard slot, restores
    // the pairing and switches the flags and the schedule's timing to zero.
    return CatchOxError([&]() -> OxError {
        *outCode = kOutNone;
        // One accepted target is enough to show that the post-process has started taking results
        // over, so targets, pairing, flags and schedule stay as they are. A failing read also
        // answers false here; the loop below then meets the monitor again through checked calls
        // that report the error.
        if (existsTargetWithIndex(kTargetAccepted, false)) {
            *outCode = kOutCancelled;
            return 0;
        }
        const unsigned int modeCount = OxCtrlGetModeCount(s(), p());
        const unsigned int targetCount = OxCtrlGetSelfTargetCount(s(), p());
        for (unsigned int i = 0; i < targetCount; ++i) {
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), i));
            OxCtrlSelfCalibrationTargetV3 target{};
            HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
            // Both conditions are needed: a target with the cancelled id that is enabled again is
            // still rewritten. Skipping the settled ones spares a repeated cancel the writes.
            if (target.enable == 0 && target.id == kTargetCancelled)
                continue;
            target.enable = 0;
            target.id = kTargetCancelled;
            HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), p(), target));
        }

        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), kStandardTarget));
        // The result is read first so that only its error field changes and measured values stay.
        // With error 0 the not-run marker is gone, and the time is set to the moment of the
        // cancel.
        OxCtrlSelfCalibrationResultV4 result{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), p(), &result));
        result.error = 0;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultV4(s(), p(), result));
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s(), p(), LocalClockTimeNow()));

        // Undoes the unpairing made by the pre-process.
        const std::vector<unsigned int> pairing = IdentityPairing(targetCount, modeCount);
        HG_OX_CHECK(OxCtrlSetSelfTargetPairing(s(), p(), pairing.data(), targetCount));
        const signed char flags[kEnableFlagCount] = {};
        HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s(), p(), flags, kEnableFlagCount));
        // Reading the schedule first keeps its other fields; only timing is set to zero.
        OxCtrlSelfCalibrationScheduleV2 schedule{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationScheduleV2(s(), p(), &schedule));
        schedule.timing = 0;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationScheduleV2(s(), p(), schedule));
        return 0;
    });
}

// ---- Post-process ----------------------------------------------------------------------------

OxError MonitorControlSelfCalibrationG5PlusFlat::executePostProcess(
    data::RemoteCommand::Response* request) {
    // Lives outside the lambda because it has to survive the run: runPostProcess fills it with the
    // targets it changes, and putBackOnFailure needs them once RunLogged has returned the outcome.
    TakenOverTargets takenOver(serial.value, model.value);
    return takenOver.putBackOnFailure(RunLogged(serial.value, model.value, CodeForm::Unsigned,
                                                "Failed to execute post process", [&]() -> OxError {
                                                    runPostProcess(request, takenOver);
                                                    return 0;
                                                }));
}

// Works in two passes over the entries with the pairing restored between them. The first settles
// names, flavours and targets, the second fills and saves the colour modes; skip flags, schedule,
// enable flags and key lock follow once both have succeeded.
void MonitorControlSelfCalibrationG5PlusFlat::runPostProcess(data::RemoteCommand::Response* request,
                                                             TakenOverTargets& takenOver) {
    // A run that was already completed is recognised by its ids, so a repeated request changes
    // nothing more. A monitor that reports no targets also returns here.
    if (existsTargetWithIndex(kTargetAccepted, true))
        return;
    // Created before the first colour mode switch, as both passes below move the monitor through
    // the modes.
    ColorModeKeeper keeper(this);
    const hg::MonitorConfiguration& configuration = request->monitorConfiguration.value;
    const std::vector<hg::ColorModeSettingsObject>& entries = EntriesOf(configuration);

    std::vector<signed char> enable(kEnableFlagCount, 0);
    // The current flags are the starting point, so modes that the configuration does not name keep
    // theirs.
    HG_OX_CHECK(OxCtrlGetEnableSelfCalibrationMode(s(), p(), enable.data(), kEnableFlagCount));
    const std::vector<std::vector<signed char>> table =
        ReadModeSkipTable(serial.value, model.value);
    // Without this check front() would be called on an empty table, which is undefined.
    if (table.empty())
        HG_OX_CHECK(kOxFailed);
    // The first row serves as the base for all input ports; flags of modes not named in the
    // configuration come from it.
    std::vector<signed char> skip = table.front();

    const unsigned int targetCount = OxCtrlGetSelfTargetCount(s(), p());
    const unsigned int modeCount = OxCtrlGetModeCount(s(), p());
    const std::vector<unsigned int> pairing = IdentityPairing(targetCount, modeCount);

    // Names, flavours and targets of every named colour mode, before the pairing is restored.
    for (const hg::ColorModeSettingsObject& entry : entries) {
        const unsigned int index = entry.index.value;
        const bool available = AvailabilityOf(entry) != 0;
        HG_OX_CHECK(setColorModeIndex(index));
        WaitAfterModeSwitch();
        HG_OX_CHECK(switchOffGamutWarning(serial.value, model.value));
        OxCtrlFlavor flavor = 0;
        HG_OX_CHECK(OxCtrlGetFlavor(s(), p(), &flavor));
        const OxCtrlFlavor wanted = IsCalibration(entry) ? kFlavorCalibration : kFlavorOther;
        // The flavour is written only when it differs, which also saves the second wait.
        if (flavor != wanted) {
            HG_OX_CHECK(OxCtrlSetFlavor(s(), p(), wanted));
            WaitAfterModeSwitch();
        }
        // Skip is the inverse of availability: an available mode gets 0, an unavailable one 1.
        SetFlag(skip, index, available ? 0 : 1);
        HG_OX_CHECK(setColorModeName(entry.name.value, index));
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), index));
        OxCtrlSelfCalibrationTargetV3 target{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
        // Must come before the id is changed, so that the recorded copy still carries the prepared
        // mark.
        if (target.id == kTargetPrepared)
            takenOver.add(SelfTargetSlot(index), target);
        if (IsCalibration(entry)) {
            if (target.id == kTargetPrepared) {
                // Self-calibration is enabled only for a target that is still ours and a mode that
                // is available; a prepared target of an unavailable mode is accepted with flag 0.
                SetFlag(enable, index, available ? 1 : 0);
                target.id = kTargetAccepted;
            } else {
                // The monitor replaced the target: its self-calibration is not ours to keep.
                SetFlag(enable, index, 0);
                target.enable = 0;
            }
        } else {
            // Unlike for calibration modes, the flag here follows availability alone, whatever id
            // the target carries.
            SetFlag(enable, index, available ? 1 : 0);
            if (target.id == kTargetPrepared)
                target.id = kTargetAccepted;
            else
                target.enable = 0;
        }
        HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), p(), target));
    }

    // The surplus targets have no entry to name them, so they are settled here: flag off, and
    // accepted if they were still prepared.
    for (unsigned int i = modeCount; i < targetCount; ++i) {
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), i));
        OxCtrlSelfCalibrationTargetV3 target{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
        SetFlag(enable, i, 0);
        if (target.id == kTargetPrepared) {
            takenOver.add(SelfTargetSlot(i), target);
            target.id = kTargetAccepted;
        } else {
            target.enable = 0;
        }
        HG_OX_CHECK(OxCtrlSetSelfCalibrationTargetV3(s(), p(), target));
    }

    // The table has one element per target, and every target counts here, so its length has to be
    // targetCount.
    HG_OX_CHECK(OxCtrlSetSelfTargetPairing(s(), p(), pairing.data(), targetCount));

    // The results go into the colour modes only now that targets and modes are paired again.
    for (const hg::ColorModeSettingsObject& entry : entries) {
        const unsigned int index = entry.index.value;
        HG_OX_CHECK(setColorModeIndex(index));
        WaitAfterModeSwitch();
        // Media emulation is switched off when its 3D part is on; a mode with only the 1D part on
        // is left alone.
        if (OxCtrlSupportedMediaEmu(s(), p())) {
            signed char oneD = 0;
            signed char threeD = 0;
            HG_OX_CHECK(OxCtrlGetMediaEmuEnable(s(), p(), &oneD, &threeD));
            if (threeD != 0)
                HG_OX_CHECK(OxCtrlSetMediaEmuEnable(s(), p(), 0, 0));
        }
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), index));
        if (IsCalibration(entry)) {
            OxCtrlSelfCalibrationTargetV3 target{};
            HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
            // Results are applied only if the target was accepted in the first pass, is enabled
            // and its mode is available. A replaced target fails on enable, which the first pass
            // set to 0.
            if (target.id == kTargetAccepted && target.enable != 0 && AvailabilityOf(entry) != 0) {
                OxCtrlSelfCalibrationResultSetting setting{};
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultSetting(s(), p(), &setting));
                HG_OX_CHECK(setMonitorParameter(setting));
                OxCtrlSelfCalibrationResultV4 result{};
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), p(), &result));
                // The L* curve depends on the measured luminance of white and black, whereas the
                // other gammas need only the converted value.
                if (result.gamma == kGammaLStar)
                    HG_OX_CHECK(setGammaWithLUTLstar(result.white.Y, result.black.Y));
                else
                    HG_OX_CHECK(setGammaWithLUT(GammaFromSelfCalibrationGammaEnum(result.gamma)));
                // A zero-initialised value for hue, saturation and lightness clears six-colour
                // adjustments left in the mode, which would otherwise act on top of the calibrated
                // result.
                const OXC_6COLORS_VALUE neutral{};
                HG_OX_CHECK(OxCtrlSet6ColorsAllHue2(s(), p(), neutral));
                HG_OX_CHECK(OxCtrlSet6ColorsAllSaturation2(s(), p(), neutral));
                HG_OX_CHECK(OxCtrlSet6ColorsAllLightness(s(), p(), neutral));
            }
            HG_OX_CHECK(OxCtrlSave(s(), p(), kSaveColourMode));
        } else {
            hg::ParameterSetting setting = entry.parameterSetting.value;
            std::string fixedGamut;
            if (entry.parameterSetting.isSet) {
                HG_OX_CHECK(setParameterSetting(setting, false));
                if (setting.gamut.isSet && setting.gamut.value.type == "Fixed")
                    fixedGamut = setting.gamut.value.fixed;
            }
            // Only a fixed DCI gamut keeps the current XYZ format. Entries with another gamut, or
            // without a parameter setting, go to format 0.
            if (fixedGamut != "DCI" && OxCtrlSupportedXYZFormat(s(), p()))
                OxCtrlSetXYZFormat(s(), p(), 0);  // a monitor that keeps its format is no failure
        }
        HG_OX_CHECK(OxCtrlSave(s(), p(), kSaveModeSettings));
    }

    const unsigned int portCount = OxCtrlGetSupportedInputPortCount(s(), p());
    // Checked before the table is built, since zero ports would give no rows and an empty skip
    // list no flags to point to.
    if (portCount == 0 || skip.empty())
        HG_OX_CHECK(kNoSkipFlags);
    // All rows point to the same flags: 3 ports give three equal pointers. The skip vector must
    // therefore not be resized before the call below has returned.
    std::vector<const signed char*> rows(portCount, skip.data());
    HG_OX_CHECK(OxCtrlSetModeSkipAll(s(), p(), rows.data(), portCount,
                                     static_cast<unsigned int>(skip.size())));
    keeper.validate(skip);

    HG_OX_CHECK(OxCtrlSetSelfCalibrationScheduleV2(
        s(), p(),
        ScheduleWithSelfCalibrationScheduleV2(configuration.selfCalibrationSchedule.value)));
    // Set after both passes, so this position holds the configured standard-mode value even if a
    // loop index has written to it.
    enable[kStandardModeEnableFlag] = configuration.standardModeCalibration.value != 0 ? 1 : 0;
    HG_OX_CHECK(OxCtrlSetEnableSelfCalibrationMode(s(), p(), enable.data(), kEnableFlagCount));
    // Comes last, so a failure in an earlier step leaves the key lock unchanged.
    HG_OX_CHECK(
        OxCtrlSetKeyLockState(s(), p(), KeyLockStateFromValue(configuration.keyLock.value)));
}

// ---- Status and result data ------------------------------------------------------------------

OxError MonitorControlSelfCalibrationG5PlusFlat::getStandardModeSelfCalibrationStatus(
    ResultCode* code, unsigned int* errorCode, unsigned int* outCode) {
    return CatchOxError([&]() -> OxError {
        *code = ResultCodeSuccess;
        *errorCode = 0;
        *outCode = kOutNone;
        // Cancellation is asked first and answers the request without reading a result.
        if (isMonitorCancel()) {
            *code = ResultCodeCancelled;
            *outCode = kOutCancelled;
            return 0;
        }
        unsigned int selected = 0;
        HG_OX_CHECK(OxCtrlGetSelfTargetIndex(s(), p(), &selected));
        if (selected != kStandardTarget)
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), kStandardTarget));
        OxCtrlSelfCalibrationResultV4 result{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), p(), &result));
        // The marker is tested before the general error case, so a calibration that has not run is
        // reported as such and errorCode stays 0 instead of carrying the marker.
        if (result.error == kResultNotRun) {
            *code = ResultCodeNotExecuted;
        } else if (result.error != 0) {
            *code = ResultCodeSelfCalibrationError;
            *errorCode = result.error;
        }
        return 0;
    });
}

// Builds one object per colour mode and a last one for the standard mode; old content of the
// record is dropped first.
OxError MonitorControlSelfCalibrationG5PlusFlat::getSelfCalibrationResultData(
    data::SelfCalibrationResult& record) {
    return RunLogged(
        serial.value, model.value, CodeForm::Unsigned, "Cannot get SelfCalibration result",
        [&]() -> OxError {
            std::vector<data::SelfCalibrationResultObject>& objects = record.items.value;
            objects.clear();
            record.items.isSet = true;
            const unsigned int modeCount = OxCtrlGetModeCount(s(), p());
            std::vector<unsigned int> order;
            for (unsigned int n = 0; n < modeCount; ++n)
                order.push_back(n);
            // With 3 colour modes the order is 0, 1, 2 and then the standard slot, giving four
            // objects.
            order.push_back(kStandardTarget);

            for (unsigned int index : order) {
                HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), index));
                OxCtrlSelfCalibrationResultV4 result{};
                OxCtrlSelfCalibrationClockTime time{};
                unsigned long executionTime = 0;
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), p(), &result));
                HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s(), p(), &time));
                HG_OX_CHECK(OxCtrlGetCalibrationExecutionTime(s(), p(), &executionTime));

                data::SelfCalibrationResultObject object;
                if (index == kStandardTarget) {
                    // For the standard slot availability comes from the enable flags, while colour
                    // modes take it from their target's enable field.
                    signed char flags[kEnableFlagCount] = {};
                    HG_OX_CHECK(
                        OxCtrlGetEnableSelfCalibrationMode(s(), p(), flags, kEnableFlagCount));
                    object.standardMode = true;
                    object.availability = flags[kStandardModeEnableFlag] != 0 ? 1 : 0;
                } else {
                    OxCtrlSelfCalibrationTargetV3 target{};
                    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
                    object.index = index;
                    object.targetID = target.id;
                    object.availability = target.enable != 0 ? 1 : 0;
                    // Measured colours are listed only for a result without error, as white, red,
                    // green and blue. The standard slot gets no measurements.
                    if (result.error == 0) {
                        auto& list = object.measurementData.items.value;
                        object.measurementData.items.isSet = true;
                        list.push_back(MeasurementsWithXYZ(255, 255, 255, result.white.X,
                                                           result.white.Y, result.white.Z));
                        list.push_back(MeasurementsWithXYZ(255, 0, 0, result.red.X, result.red.Y,
                                                           result.red.Z));
                        list.push_back(MeasurementsWithXYZ(0, 255, 0, result.green.X,
                                                           result.green.Y, result.green.Z));
                        list.push_back(MeasurementsWithXYZ(0, 0, 255, result.blue.X, result.blue.Y,
                                                           result.blue.Z));
                    }
                }
                // A target that never ran holds no date; an invalid one is reported as none rather
                // than failing the whole record.
                if (!IsNoTime(time))
                    object.date = GetDateTimeString(
                        Poco::DateTime(time.year, time.month, time.day, time.hour, time.minute, 0));
                // All 32 bits set is reported as a usage time of 0; other values are narrowed to
                // 32 bits.
                object.usageTime =
                    executionTime == 0xFFFFFFFFul ? 0 : static_cast<uint32_t>(executionTime);
                object.resultCode = result.error;
                objects.push_back(object);
            }
            return 0;
        });
}

// ---- Calibration-mode results ----------------------------------------------------------------

OxError MonitorControlSelfCalibrationG5PlusFlat::getCalibrationModeResult(
    hg::MonitorConfiguration& configuration, const hg::CorrelationInfo& correlation,
    hg::CalibrationModeResult& result, unsigned int* outCode) {
    // Declared outside the lambda so that it spans all the colour mode switches made in
    // appendCalibrationMode.
    ColorModeKeeper keeper(this);
    return CatchOxError([&]() -> OxError {
        const unsigned int modeCount = OxCtrlGetModeCount(s(), p());
        for (unsigned int i = 0; i < modeCount; ++i) {
            // appendCalibrationMode reads time, target and result without selecting a target
            // itself, so the selection has to be made here.
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s(), p(), i));
            const hg::ColorModeSettingsObject* entry = nullptr;
            for (const hg::ColorModeSettingsObject& candidate : EntriesOf(configuration)) {
                if (candidate.index.value == i)
                    entry = &candidate;  // the last entry for a mode counts
            }
            if (entry == nullptr || AvailabilityOf(*entry) == 0)
                continue;
            if (IsCalibration(*entry))
                appendCalibrationMode(i, *entry, correlation, result, outCode);
            else
                appendStandardMode(i, configuration, result);
        }
        return 0;
    });
}

// Expects the target of this mode to be selected already. It combines the stored target, the
// measured result and the mode's parameters into one record.
void MonitorControlSelfCalibrationG5PlusFlat::appendCalibrationMode(
    unsigned int index, const hg::ColorModeSettingsObject& entry,
    const hg::CorrelationInfo& correlation, hg::CalibrationModeResult& result,
    unsigned int* outCode) {
    hg::CalibrationModeResultObject record = StartModeRecord(*this, "Calibration", index);

    OxCtrlSelfCalibrationClockTime time{};
    HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s(), p(), &time));
    record.calibratedTime = GetSelfCalibrationTimeString(time);
    OxCtrlSelfCalibrationTargetV3 target{};
    HG_OX_CHECK(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &target));
    // A target that was not accepted yields no record, only the out code. The caller carries on
    // with the next mode, so records of other modes can appear beside this code.
    if (target.id != kTargetAccepted) {
        *outCode = kOutNotAccepted;
        return;
    }
    OxCtrlSelfCalibrationResultV4 measured{};
    HG_OX_CHECK(OxCtrlGetSelfCalibrationResultV4(s(), p(), &measured));

    const colour targetWhite = getTargetWhiteForBasicData(
        target.white, target.luminance,
        static_cast<OxCtrlColorTemperatureIndex>(target.colorTemperature));
    hg::BasicData basic;
    HG_OX_CHECK(getBasicDataForCAL(index, targetWhite, measured.white, correlation, &basic));
    record.basicData = basic;

    hg::MeasurementData measurements;
    auto& list = measurements.items.value;
    measurements.items.isSet = true;
    list.push_back(
        MeasurementsWithXYZ(0, 0, 0, measured.black.X, measured.black.Y, measured.black.Z));
    list.push_back(MeasurementsWithXYZ(255, 0, 0, measured.red.X, measured.red.Y, measured.red.Z));
    list.push_back(
        MeasurementsWithXYZ(0, 255, 0, measured.green.X, measured.green.Y, measured.green.Z));
    list.push_back(
        MeasurementsWithXYZ(0, 0, 255, measured.blue.X, measured.blue.Y, measured.blue.Z));
    list.push_back(
        MeasurementsWithXYZ(255, 255, 255, measured.white.X, measured.white.Y, measured.white.Z));
    record.measurementData = measurements;
    // One component above zero is enough: 0, 0.2, 0 counts as a measured black, whereas all zeros
    // means there is none.
    record.hasValidMeasuredBlackValue =
        measured.black.Y > 0 || measured.black.X > 0 || measured.black.Z > 0;

    // The parameter read below takes no mode index, so the monitor has to be switched to this mode
    // first and given time to settle.
    HG_OX_CHECK(setColorModeIndex(index));
    WaitAfterModeSwitch();
    hg::MonitorParameter parameter;
    HG_OX_CHECK(getMonitorParameterWithResultGamma(parameter, measured.gamma, measured.white.Y,
                                                   measured.black.Y));
    record.monitorParameter = parameter;

    hg::ProfileData profile;
    profile.description = ProfileDescription(p(), s(), record.name.value);
    // Same choice as in the post-process: L* fills a table of 256 values from the measured
    // luminances, other gammas are described by a formula.
    if (measured.gamma == kGammaLStar) {
        double values[256] = {};
        HG_OX_CHECK(Colour_getLSTARLutValue(values, measured.white.Y, measured.black.Y));
        SetAllCurveWithLutToProfileData(values, profile);
    } else {
        SetAllCurveWithFormulaToProfileData(GammaFromSelfCalibrationGammaEnum(measured.gamma),
                                            profile);
    }
    PrimaryColours primaries{};
    primaries.red = measured.red;
    primaries.green = measured.green;
    primaries.blue = measured.blue;
    primaries.white = measured.white;
    primaries.black = measured.black;
    if (entry.targetSetting.isSet && entry.targetSetting.value.gamut.isSet) {
        const hg::TargetSetting::gamut_t& gamut = entry.targetSetting.value.gamut.value;
        // With clipping on and a gamut that is not native, the profile's primaries are derived
        // from the measured ones and the target's x values. White and black stay as measured, and
        // so does the measurement list filled above.
        if (gamut.clipping != 0 && !gamut.isNative()) {
            primaries.red = GetClippingGamutColour(measured.red, gamut.red_x());
            primaries.green = GetClippingGamutColour(measured.green, gamut.green_x());
            primaries.blue = GetClippingGamutColour(measured.blue, gamut.blue_x());
        }
    }
    profile.measuredXYZ_x(primaries);
    record.profileData = profile;
    result.items.value.push_back(record);
    result.items.isSet = true;
}

// Builds the record from the configuration rather than from a self-calibration result. A profile
// that cannot be created or parsed is left out, but the record itself is still added.
void MonitorControlSelfCalibrationG5PlusFlat::appendStandardMode(
    unsigned int index, const hg::MonitorConfiguration& configuration,
    hg::CalibrationModeResult& result) {
    hg::CalibrationModeResultObject record = StartModeRecord(*this, "Standard", index);

    const std::string settings = configuration.colorModeSettings.value.toXMLString(true, true);
    unsigned long size = 0;
    // The first call passes no buffer and only asks for the size; the second one fills a buffer of
    // that size.
    if (hg::profile::CreateProfileDataForStandardMode(s(), p(), settings.c_str(), index, nullptr,
                                                      &size) == 0 &&
        size > 0) {
        std::vector<char> buffer(size, 0);
        if (hg::profile::CreateProfileDataForStandardMode(s(), p(), settings.c_str(), index,
                                                          buffer.data(), &size) == 0) {
            // strnlen bounds the text by the buffer, so the profile may come with or without a
            // terminating zero: 5 filled bytes without one give 5 characters.
            const std::string text(buffer.data(), strnlen(buffer.data(), buffer.size()));
            hg::ProfileData profile;
            if (!text.empty() && profile.parseXMLString(text))
                record.profileData = profile;
        }
    }
    result.items.value.push_back(record);
    result.items.isSet = true;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
