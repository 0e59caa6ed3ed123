/*
 * Drives self-calibration through V5 target, result and result-setting objects, which are reached
 * by first selecting a self-target index on the monitor. The pre-process unties the targets from
 * the colour modes, marks them prepared and writes empty results. The post-process turns prepared
 * marks into accepted ones, writes the pairing and applies the results to the modes, while
 * cancelling marks the targets cancelled and clears the enable mask. The status and result readers
 * depend on the target IDs and result errors left by those steps. The selected index is state
 * shared by these calls, so it must be set before an object is read or written.
 */
#include "device/MonitorControlSelfCalibrationSelfV5.h"

#include <Poco/DateTime.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <hgcommon.h>
#include <libcolour.h>

#include "app/Logger.h"
#include "app/Utilities.h"
#include "device/CalibrationProcedure.h"
#include "device/CalibrationResults.h"
#include "device/ModelLists.h"
#include "device/MonitorProfileData.h"
#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"
#include "device/SelfCalibrationTargets.h"

namespace hg {
namespace fleetlink {
namespace device {

// The V5 objects a procedure holds at one time; whatever is still held when a failure ends
// the procedure is released once, by release().
struct MonitorControlSelfCalibrationSelfV5::HeldObjects {
    // A member is non-null only from the call that handed the object out until its release, and
    // release() relies on that to tell what is still owed.
    OxCtrlSelfCalTargetV5* target = nullptr;
    OxCtrlSelfCalResultV5* result = nullptr;
    OxCtrlSelfCalResultSettingV5* setting = nullptr;

    // Each release forgets the object before its result is checked, so that a failing
    // release is never followed by a second one.
    OxError releaseTarget() {
        OxCtrlSelfCalTargetV5* t = target;
        target = nullptr;
        return OxCtrlReleaseSelfCalTargetV5(t);
    }
    OxError releaseResult() {
        OxCtrlSelfCalResultV5* r = result;
        result = nullptr;
        return OxCtrlReleaseSelfCalResultV5(r);
    }
    OxError releaseSetting() {
        OxCtrlSelfCalResultSettingV5* s = setting;
        setting = nullptr;
        return OxCtrlReleaseSelfCalResultSettingV5(s);
    }
    // Clean-up for the failure paths. The release codes are dropped here, so the error that ended
    // the procedure stays the one reported. Null members are skipped, which makes a call with
    // nothing held, or a second call, harmless.
    void release() {
        if (result != nullptr)
            releaseResult();
        if (setting != nullptr)
            releaseSetting();
        if (target != nullptr)
            releaseTarget();
    }
};

namespace {

using Held = MonitorControlSelfCalibrationSelfV5::HeldObjects;
// Plays two parts: as a self-target index it selects the standard mode, and as an entry of the
// pairing table it marks a target tied to no colour mode.
constexpr unsigned int kStandardTarget = 0xFFFFFFFFu;
// Stored as the error of a fresh result. getSelfCalibrationStatus tells it apart from 0, which
// counts as success, and from other values, which count as calibration errors.
constexpr int kNoResult = -1;

// A create or get call that handed out no object.
template <typename T>
T* Need(T* object, int line) {
    // A null object takes the same exception path as a failed monitor call, so a procedure needs
    // only one error exit. The throw comes before the caller's assignment, so a null is never
    // stored as a held object.
    if (object == nullptr) {
        GetLogStream().debug() << "Error at: " << line << std::endl;
        throw OxErrorException("Error: self calibration settings.", kOxFailed);
    }
    return object;
}
// A macro, so that __LINE__ is the line of the call that gave no object and not a line inside
// Need.
#define HG_V5_NEED(call) Need((call), __LINE__)

// Does not return: code after a call to it may rely on the tested condition being met. The line is
// the caller's, so the log points to the step that failed.
void Fail(OxError code, int line) {
    GetLogStream().debug() << "Error at: " << line << std::endl;
    throw OxErrorException(Poco::format("Error: %?i.", code), code);
}

// The end of a procedure that logs its failure: "<product>(<serial>) <what> <code>." at error
// level, the code as a signed number; the objects still held are released.
OxError Failed(const std::string& product, const std::string& serial, const char* what,
               const OxErrorException& e, Held& held) {
    procedure::LogProcedureFailure(serial, product, what, e.result(), procedure::CodeForm::Signed);
    held.release();
    return e.result();
}

// Expands the monitor's enable mask into one flag per position, with the standard mode's flag in
// the last slot, which is why the vector has kSelfV5StandardFlag + 1 elements. Throws if the mask
// cannot be read, so the calls belong inside a try block.
std::vector<signed char> EnableFlags(const char* s, const char* m) {
    unsigned short mask = 0;
    HG_OX_CHECK(OxCtrlGetSelfTargetEnable(s, m, &mask));
    std::vector<signed char> flags(kSelfV5StandardFlag + 1, 0);
    GetTargetEnablesSettingWithSelfTargetEnableFlagsCombination(mask, flags.data());
    return flags;
}

// Whether a colour-mode position has a set flag of its own.
bool FlagSet(const std::vector<signed char>& flags, unsigned int position) {
    // The bound comes first, so a colour mode numbered past the target flags counts as not enabled
    // instead of reading a slot that is not its own.
    return position < kSelfV5TargetFlags && flags[position] == 1;
}

// A position at or past kSelfV5TargetFlags is dropped silently: a configuration entry with a high
// index leaves the flags as they are and does not fail the procedure.
void SetFlag(std::vector<signed char>& flags, unsigned int position, signed char value) {
    if (position < kSelfV5TargetFlags)
        flags[position] = value;
}

// Ties target n to colour mode n and leaves surplus targets untied. With 8 targets and 6 modes the
// table is 0, 1, 2, 3, 4, 5, 0xFFFFFFFF, 0xFFFFFFFF; with 4 targets and 6 modes it is 0 to 3, and
// modes 4 and 5 have no target.
std::vector<unsigned int> PairingTable(unsigned int targets, unsigned int modes) {
    std::vector<unsigned int> table(targets);
    for (unsigned int i = 0; i < targets; ++i)
        table[i] = i < modes ? i : kStandardTarget;
    return table;
}

// Writes a pairing table; an empty one goes out as a count of 0 with a valid pointer.
OxError WritePairing(const char* s, const char* m, const std::vector<unsigned int>& table) {
    // data() of an empty vector may be null, so the address of this static word is passed in its
    // place; it has to be static or otherwise outlive the call.
    static const unsigned int none = kStandardTarget;
    return OxCtrlSetSelfTargetPairing(s, m, table.empty() ? &none : table.data(),
                                      static_cast<unsigned int>(table.size()));
}

// Writes a fresh result whose error says that no self-calibration has run yet.
void WriteEmptyResult(const char* s, const char* m, Held& held) {
    // Acts on whichever self-target is selected, so the caller sets the index first. The new
    // result is kept in held while it is written; if a step throws, the caller's catch block
    // releases it.
    held.result = HG_V5_NEED(OxCtrlCreateSelfCalResultV5(s, m));
    HG_OX_CHECK(OxCtrlSelfCalResultV5SetError(held.result, kNoResult));
    HG_OX_CHECK(OxCtrlSetCurrentSelfCalResultV5(s, m, held.result));
    HG_OX_CHECK(held.releaseResult());
}

// The numbers are compared with the monitor's flavour in the post-process and written if they
// differ. A type not listed here, an empty one included, gives 0.
unsigned int FlavourOfType(const std::string& type) {
    if (type == "Calibration")
        return 2;
    if (type == "Standard")
        return 1;
    if (type == "SyncSignal")
        return 5;
    return 0;
}

// The self-calibration LUT size; a monitor that reports none has no curve to read.
unsigned int LutSize(const char* s, const char* m, int line) {
    // The size is used to allocate buffers, so 0 is refused by throwing. The line is passed in to
    // let the log name the read that needed the size.
    const unsigned int size = OxCtrlGetSelfCalLUTSize(s, m);
    if (size == 0)
        Fail(kOxFailed, line);
    return size;
}

// The curve setter takes 1024 values; a LUT of the monitor's own size is resampled to them.
void SetCurvesFromLut(const std::vector<double>& lut, hg::ProfileData& data, const char* type) {
    // A LUT that already has 1024 values is passed on unchanged; one of 256 values, for example,
    // is resampled to 1024 first, since the setter is given only a pointer and no length.
    if (lut.size() == 1024) {
        SetAllCurveWith10bitLutToProfileData(lut.data(), data, type);
        return;
    }
    const std::vector<double> curve = detail::ResampleCurve(lut, 1024);
    SetAllCurveWith10bitLutToProfileData(curve.data(), data, type);
}

// The XYZ values read from one result. The second row is filled only when the target has the
// limited-109 option on, and otherwise keeps its initial values.
struct Measured {
    colour white{}, black{}, red{}, green{}, blue{};
    colour white109{}, red109{}, green109{}, blue109{};
};

colour Clipped(const colour& measured, const colour& primary, bool clip) {
    return clip ? GetClippingGamutColour(measured, primary) : measured;
}

// Builds the profile in two steps, the tone curve and then the primaries. A non-zero gammaValue
// goes straight to the formula. With 0.0 the index decides: 240 gives the L* curve, 268 to 273 a
// standard LUT, 254 the LUT stored in the target, which must therefore still be held; another
// index falls through to the formula with 0.0.
void FillProfileData(const std::string& product, const std::string& serial,
                     const std::string& name, double gammaValue, unsigned int gammaIndex,
                     unsigned int lutSize, OxCtrlSelfCalTargetV5* target, const Measured& c,
                     bool limited109, const hg::TargetSetting& targetSetting,
                     const char* s, const char* m, hg::ProfileData& data) {
    data.description = procedure::ProfileDescription(product, serial, name);
    if (gammaValue == 0.0 && gammaIndex == 240) {
        std::vector<double> lut(lutSize);
        // This curve is computed from the measured luminance of white and black, so both must have
        // been read from the result before.
        HG_OX_CHECK(Colour_getLSTARLut(lut.data(), lutSize, c.white.Y, c.black.Y));
        SetCurvesFromLut(lut, data, "LStar");
    } else if (gammaValue == 0.0 && gammaIndex >= 268 && gammaIndex <= 273) {
        std::vector<double> lut(lutSize);
        // Indexes 268 to 272 pass 10 here and only 273 passes 11.
        HG_OX_CHECK(Colour_getStandardLut(lut.data(), static_cast<int>(lutSize),
                                          gammaIndex == 273 ? 11u : 10u));
        SetCurvesFromLut(lut, data, "Lut");
    } else if (gammaValue == 0.0 && gammaIndex == 254) {
        std::vector<double> lut(LutSize(s, m, __LINE__), 0.0);
        HG_OX_CHECK(OxCtrlSelfCalTargetV5GetLUTValue(target, lut.data(),
                                                     static_cast<unsigned int>(lut.size())));
        SetCurvesFromLut(lut, data, "Lut");
    } else {
        SetAllCurveWithFormulaToProfileData(gammaValue, data);
    }

    // The measured primaries are clipped only if the target asks for it and its gamut is not the
    // native one; otherwise the profile carries them as measured. White and black are not clipped
    // in either case.
    const hg::TargetSetting::gamut_t& gamut = targetSetting.gamut.value;
    const bool clip = gamut.clipping != 0 && !gamut.isNative();
    PrimaryColours primaries{};
    primaries.white = c.white;
    primaries.black = c.black;
    primaries.red = Clipped(c.red, gamut.red_x(), clip);
    primaries.green = Clipped(c.green, gamut.green_x(), clip);
    primaries.blue = Clipped(c.blue, gamut.blue_x(), clip);
    data.measuredXYZ_x(primaries);
    // This set has a white and three primaries but no black, so l109.black keeps its initial
    // value.
    if (limited109) {
        PrimaryColours l109{};
        l109.white = c.white109;
        l109.red = Clipped(c.red109, gamut.red_x(), clip);
        l109.green = Clipped(c.green109, gamut.green_x(), clip);
        l109.blue = Clipped(c.blue109, gamut.blue_x(), clip);
        data.measuredXYZLimited109_x(l109);
    }
}

// Puts the prepared mark back on the selected target, which a failed post-process had marked
// as taken over.
OxError PutBackPrepared(const char* s, const char* m) {
    // Works on the selected self-target and is registered with takenOver during the post-process.
    // It reports by code instead of throwing. The target is released whether or not the writes
    // succeeded, and the code returned is that of the first write that failed, not of the release.
    OxCtrlSelfCalTargetV5* target = OxCtrlGetCurrentSelfCalTargetV5Category0(s, m);
    if (target == nullptr)
        return kOxFailed;
    OxError r = OxCtrlSelfCalTargetV5SetIDInt16(target, procedure::kTargetPrepared);
    if (IsOxDone(r))
        r = OxCtrlSetCurrentSelfCalTargetV5(s, m, target);
    OxCtrlReleaseSelfCalTargetV5(target);
    return r;
}

}  // namespace

MonitorControlSelfCalibrationSelfV5::MonitorControlSelfCalibrationSelfV5(const std::string& serial,
                                                                         const std::string& model)
    : MonitorControl(serial, model) {}

std::string MonitorControlSelfCalibrationSelfV5::monitorType() const {
    return "SelfCalibrationSelfV5";
}

// Selects the self-targets in turn and compares their IDs, stopping as soon as the answer is
// known. For IDs 5, 5, 7 and targetId 5, all = false returns true at the first target, and all =
// true returns false at the third. Without targets the answer is the value of all; a failing
// monitor call gives false in both cases. The selected index is left changed, so callers must
// select their own afterwards.
bool MonitorControlSelfCalibrationSelfV5::existsTargetWithIndex(unsigned int targetId, bool all) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    const unsigned int count = OxCtrlGetSelfTargetCount(s, m);
    for (unsigned int i = 0; i < count; ++i) {
        if (!IsOxDone(OxCtrlSetSelfTargetIndex(s, m, i)))
            return false;
        OxCtrlSelfCalTargetV5* target = OxCtrlGetCurrentSelfCalTargetV5Category0(s, m);
        if (target == nullptr)
            return false;
        short id = 0;
        const bool read = IsOxDone(OxCtrlSelfCalTargetV5GetIDInt16(target, &id));
        // Released before the outcome of the read is examined, so that none of the returns below
        // leaves a target held.
        OxCtrlReleaseSelfCalTargetV5(target);
        if (!read)
            return false;
        // The ID comes back as a signed short. Without the cast through unsigned short, an ID of
        // 0xFFFE would be read as -2 and widened to 0xFFFFFFFE, which never equals 0xFFFE.
        const bool same = static_cast<unsigned short>(id) == targetId;
        if (same && !all)
            return true;
        if (!same && all)
            return false;
    }
    return all;
}

// Goes from the pairing over the targets and their results to the standard mode, the enable mask
// and the schedule. When a step fails, the held objects are released and the code is returned, but
// what was already written to the monitor stays there.
OxError MonitorControlSelfCalibrationSelfV5::executePreProcess(
    data::RemoteCommand::Response* command, unsigned int* detail) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    Held held;
    try {
        *detail = procedure::kOutNone;
        const unsigned int targets = OxCtrlGetSelfTargetCount(s, m);
        // One 0xFFFFFFFF per target, so that no target is tied to a colour mode while the monitor
        // calibrates; the post-process or the cancel process writes the real pairing again.
        const std::vector<unsigned int> unpaired(targets, kStandardTarget);
        HG_OX_CHECK(WritePairing(s, m, unpaired));

        std::vector<signed char> flags(kSelfV5StandardFlag + 1, 0);
        const OxCtrlSelfCalibrationClockTime when =
            GetSelfCalClockTimeFromDateTime(command->forceExecutionDate.value);
        const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
        for (const hg::ColorModeSettingsObject& entry : configuration.colorModeSettings.value.items.value) {
            const unsigned int index = entry.index.value;
            // Both conditions are needed: an available entry without a target setting gets flag 0,
            // as does one with a setting but availability 0.
            const bool enabled = entry.targetSetting.isSet && entry.availability.value != 0;
            SetFlag(flags, index, enabled ? 1 : 0);
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, index));
            // A Calibration entry gets a new target built from its setting. For the other types
            // the monitor's current target is kept and only its ID changes.
            if (entry.type.value == "Calibration") {
                held.target = HG_V5_NEED(OxCtrlCreateSelfCalTargetV5(s, m));
                HG_OX_CHECK(TargetV5WithTargetSetting(entry.targetSetting.value, held.target));
            } else {
                held.target = HG_V5_NEED(OxCtrlGetCurrentSelfCalTargetV5Category0(s, m));
            }
            // The ID records how far a target has come: prepared here, accepted by the
            // post-process, cancelled by the cancel process. The post-process takes over only
            // targets that still carry the prepared mark.
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetIDInt16(held.target, procedure::kTargetPrepared));
            HG_OX_CHECK(OxCtrlSetCurrentSelfCalTargetV5(s, m, held.target));
            HG_OX_CHECK(held.releaseTarget());
            WriteEmptyResult(s, m, held);
            // Disabled entries get the empty result as well, but only enabled ones are stamped
            // with the forced execution date.
            if (enabled)
                HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s, m, when));
        }
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, kStandardTarget));
        WriteEmptyResult(s, m, held);
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s, m, when));

        // The standard mode takes part in the run whatever the configuration says. The
        // post-process later replaces this flag with the configured standardModeCalibration.
        flags[kSelfV5StandardFlag] = 1;
        // The mask can be built only now that the loop has filled in the flags. The schedule
        // follows last, so a failure in an earlier step leaves the monitor's schedule as it was.
        HG_OX_CHECK(OxCtrlSetSelfTargetEnable(s, m, CreateSelfTargetEnableFlagsCombination(flags)));
        HG_OX_CHECK(OxCtrlSetSelfCalibrationScheduleV2(
            s, m, ScheduleWithSelfCalibrationScheduleV2(configuration.selfCalibrationSchedule.value)));
        return 0;
    } catch (const OxErrorException& e) {
        return Failed(model.value, serial.value, "Failed to execute pre process", e, held);
    } catch (...) {
        // Exceptions of other types, such as a failed allocation, end as a plain kOxFailed without
        // a log entry.
        held.release();
        return kOxFailed;
    }
}

OxError MonitorControlSelfCalibrationSelfV5::executeCancelProcess(data::RemoteCommand::Response*,
                                                                  unsigned int* detail) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    *detail = procedure::kOutNone;
    // Once a target has been accepted, its result is already being taken over, so nothing is
    // written to the monitor and only detail tells the caller. A failing monitor call makes this
    // test false, and the cancelling below is then attempted.
    if (existsTargetWithIndex(procedure::kTargetAccepted, false)) {
        *detail = procedure::kOutCancelled;
        return 0;
    }
    Held held;
    try {
        const unsigned int modes = OxCtrlGetModeCount(s, m);
        const unsigned int targets = OxCtrlGetSelfTargetCount(s, m);
        for (unsigned int i = 0; i < targets; ++i) {
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, i));
            held.target = HG_V5_NEED(OxCtrlGetCurrentSelfCalTargetV5Category0(s, m));
            short id = 0;
            HG_OX_CHECK(OxCtrlSelfCalTargetV5GetIDInt16(held.target, &id));
            // A target that already carries the cancelled mark is not written again, so repeating
            // the cancel process after a partial failure only touches the remaining ones.
            if (static_cast<unsigned short>(id) != procedure::kTargetCancelled) {
                HG_OX_CHECK(OxCtrlSelfCalTargetV5SetIDInt16(held.target, procedure::kTargetCancelled));
                HG_OX_CHECK(OxCtrlSetCurrentSelfCalTargetV5(s, m, held.target));
            }
            HG_OX_CHECK(held.releaseTarget());
        }
        // The standard mode is reached by its own index and has no ID changed here. Instead, the
        // kNoResult error left by the pre-process is replaced with 0 and the result is stamped
        // with the present local time.
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, kStandardTarget));
        held.result = HG_V5_NEED(OxCtrlGetCurrentSelfCalResultV5(s, m));
        HG_OX_CHECK(OxCtrlSelfCalResultV5SetError(held.result, 0));
        HG_OX_CHECK(OxCtrlSetCurrentSelfCalResultV5(s, m, held.result));
        HG_OX_CHECK(held.releaseResult());
        HG_OX_CHECK(OxCtrlSetSelfCalibrationResultTime(s, m, procedure::LocalClockTimeNow()));

        // Ties the targets to the colour modes again, which the pre-process had undone.
        const std::vector<unsigned int> pairing = PairingTable(targets, modes);
        HG_OX_CHECK(WritePairing(s, m, pairing));
        HG_OX_CHECK(OxCtrlSetSelfTargetEnable(s, m, 0));
        OxCtrlSelfCalibrationScheduleV2 schedule{};
        // The schedule is read, changed in one field and written back, so its other settings
        // survive the cancelling.
        HG_OX_CHECK(OxCtrlGetSelfCalibrationScheduleV2(s, m, &schedule));
        schedule.timing = 0;
        HG_OX_CHECK(OxCtrlSetSelfCalibrationScheduleV2(s, m, schedule));
        return 0;
    } catch (const OxErrorException& e) {
        held.release();
        return e.result();
    } catch (...) {
        // Not this procedure's to answer, but no object outlives it.
        held.release();
        throw;
    }
}

// Makes two passes over the configured colour modes. The first sets up each mode and moves its
// target from prepared to accepted; after the pairing is written, the second applies the results
// or the parameter settings. The skip flags, schedule, enable mask and key lock follow. On failure
// the targets taken over go back through takenOver, so that a repeated call does not find them
// accepted and pass them by.
OxError MonitorControlSelfCalibrationSelfV5::executePostProcess(
    data::RemoteCommand::Response* command) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    // With all targets accepted there is nothing left to take over, and a repeated call ends here
    // with success. A monitor without targets also ends here, while a failing monitor call gives
    // false and lets the procedure go on.
    if (existsTargetWithIndex(procedure::kTargetAccepted, true))
        return 0;
    ColorModeKeeper keeper(this);
    Held held;
    procedure::TakenOverTargets takenOver(serial.value, model.value);
    try {
        const hg::MonitorConfiguration& configuration = command->monitorConfiguration.value;
        const std::vector<hg::ColorModeSettingsObject>& entries =
            configuration.colorModeSettings.value.items.value;
        // Starts from the monitor's present mask, so a target that no configuration entry names
        // keeps the flag it has.
        std::vector<signed char> flags = EnableFlags(s, m);

        const std::vector<std::vector<signed char>> skipTable =
            procedure::ReadModeSkipTable(serial.value, model.value);
        // The first row becomes the pattern for the input ports, and front() on an empty table
        // would be undefined. Modes without a configuration entry keep the value they have in that
        // row.
        if (skipTable.empty())
            Fail(kOxFailed, __LINE__);
        std::vector<signed char> skipRow = skipTable.front();

        const unsigned int targets = OxCtrlGetSelfTargetCount(s, m);
        const unsigned int modes = OxCtrlGetModeCount(s, m);
        const std::vector<unsigned int> pairing = PairingTable(targets, modes);

        for (const hg::ColorModeSettingsObject& entry : entries) {
            const unsigned int index = entry.index.value;
            HG_OX_CHECK(setColorModeIndex(index));
            procedure::WaitAfterModeSwitch();
            HG_OX_CHECK(switchOffGamutWarning(serial.value, model.value));
            OxCtrlFlavor flavour = 0;
            HG_OX_CHECK(OxCtrlGetFlavor(s, m, &flavour));
            const unsigned int wanted = FlavourOfType(entry.type.value);
            // The flavour is written only if it differs, which also saves the second wait for
            // modes that are already right.
            if (static_cast<unsigned int>(flavour) != wanted) {
                HG_OX_CHECK(OxCtrlSetFlavor(s, m, static_cast<OxCtrlFlavor>(wanted)));
                procedure::WaitAfterModeSwitch();
            }
            // A position past the skip row has no flag there; it is left out.
            if (index < skipRow.size())
                skipRow[index] = entry.availability.value == 0 ? 1 : 0;
            HG_OX_CHECK(setColorModeName(entry.name.value, index));
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, index));
            held.result = HG_V5_NEED(OxCtrlGetCurrentSelfCalResultV5(s, m));
            held.setting = HG_V5_NEED(OxCtrlGetCurrentSelfCalResultSettingV5(s, m));
            held.target = HG_V5_NEED(OxCtrlGetCurrentSelfCalTargetV5Category0(s, m));
            short id = 0;
            HG_OX_CHECK(OxCtrlSelfCalTargetV5GetIDInt16(held.target, &id));
            // Only a target still marked prepared is taken over. One with another ID, for example
            // cancelled, has its enable flag cleared instead, and that keeps the second pass from
            // applying its result.
            const bool prepared = static_cast<unsigned short>(id) == procedure::kTargetPrepared;
            if (prepared) {
                // Registered before the ID is changed, so that a failure in one of the writes
                // below already finds this target on the list to be put back.
                takenOver.add(procedure::SelfTargetSlot(index), PutBackPrepared);
                HG_OX_CHECK(OxCtrlSelfCalTargetV5SetIDInt16(held.target, procedure::kTargetAccepted));
            } else {
                SetFlag(flags, index, 0);
            }
            HG_OX_CHECK(OxCtrlSetCurrentSelfCalTargetV5(s, m, held.target));
            HG_OX_CHECK(OxCtrlSetCurrentSelfCalResultV5(s, m, held.result));
            HG_OX_CHECK(OxCtrlSetCurrentSelfCalResultSettingV5(s, m, held.setting));
            HG_OX_CHECK(held.releaseTarget());
            HG_OX_CHECK(held.releaseResult());
            HG_OX_CHECK(held.releaseSetting());
        }
        // Written after the marks are set and before the second pass, because the pre-process left
        // the targets tied to no colour mode.
        HG_OX_CHECK(WritePairing(s, m, pairing));

        for (const hg::ColorModeSettingsObject& entry : entries) {
            const unsigned int index = entry.index.value;
            HG_OX_CHECK(setColorModeIndex(index));
            procedure::WaitAfterModeSwitch();
            if (OxCtrlSupportedMediaEmu(s, m)) {
                signed char oneD = 0, threeD = 0;
                HG_OX_CHECK(OxCtrlGetMediaEmuEnable(s, m, &oneD, &threeD));
                // Only threeD is tested, but both emulations are then switched off by the one
                // call; with oneD set alone, nothing changes.
                if (threeD != 0)
                    HG_OX_CHECK(OxCtrlSetMediaEmuEnable(s, m, 0, 0));
            }
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, index));
            if (entry.type.value == "Calibration") {
                held.target = HG_V5_NEED(OxCtrlGetCurrentSelfCalTargetV5Category0(s, m));
                short id = 0;
                HG_OX_CHECK(OxCtrlSelfCalTargetV5GetIDInt16(held.target, &id));
                HG_OX_CHECK(held.releaseTarget());
                // The flag matters as well as the ID: a target accepted in an earlier run still
                // reads as accepted, but the first pass has cleared its flag. A mode whose index
                // has no flag of its own is never applied.
                if (static_cast<unsigned short>(id) == procedure::kTargetAccepted &&
                    FlagSet(flags, index) && entry.availability.value != 0) {
                    HG_OX_CHECK(setMonitorParameterWithResultSettingV5());
                    // Hue, saturation and lightness of the six colours go to zero after the result
                    // is applied, so that no earlier adjustment stays on top of it.
                    const OXC_6COLORS_VALUE zero{};
                    HG_OX_CHECK(OxCtrlSet6ColorsAllHue2(s, m, zero));
                    HG_OX_CHECK(OxCtrlSet6ColorsAllSaturation2(s, m, zero));
                    HG_OX_CHECK(OxCtrlSet6ColorsAllLightness(s, m, zero));
                }
                // Calibration entries reach this save whether or not a result was applied; the
                // other types get only the save with 1 below.
                HG_OX_CHECK(OxCtrlSave(s, m, static_cast<OxCtrlSaveParameter>(0)));
            } else {
                if (entry.parameterSetting.isSet) {
                    hg::ParameterSetting setting = entry.parameterSetting.value;
                    HG_OX_CHECK(setParameterSetting(setting, true));
                }
                // The code of the format call is not checked, so a monitor that refuses it does
                // not end the post-process.
                if (entry.parameterSetting.value.gamut.value.fixed != "DCI" &&
                    OxCtrlSupportedXYZFormat(s, m))
                    OxCtrlSetXYZFormat(s, m, 0);
            }
            HG_OX_CHECK(OxCtrlSave(s, m, static_cast<OxCtrlSaveParameter>(1)));
        }

        const unsigned int ports = OxCtrlGetSupportedInputPortCount(s, m);
        // Stays in place when the monitor reports no input ports: there is no row to write, and
        // the check below then judges this code instead of that of a call.
        OxError written = 0x8000001au;
        if (ports > 0) {
            // The ports share one row: with 2 ports, rows holds the same pointer twice. It points
            // into skipRow, which must not be resized before the call.
            std::vector<const signed char*> rows(ports, skipRow.data());
            written = OxCtrlSetModeSkipAll(s, m, rows.data(), ports,
                                           static_cast<unsigned int>(skipRow.size()));
        }
        HG_OX_CHECK(written);

        keeper.validate(skipRow);
        HG_OX_CHECK(OxCtrlSetSelfCalibrationScheduleV2(
            s, m, ScheduleWithSelfCalibrationScheduleV2(configuration.selfCalibrationSchedule.value)));
        flags[kSelfV5StandardFlag] = configuration.standardModeCalibration.value != 0 ? 1 : 0;
        // Written only after both passes, when the flags of targets that were not taken over have
        // been cleared and the standard mode's flag follows the configuration.
        HG_OX_CHECK(OxCtrlSetSelfTargetEnable(s, m, CreateSelfTargetEnableFlagsCombination(flags)));
        HG_OX_CHECK(OxCtrlSetKeyLockState(s, m, KeyLockStateFromValue(configuration.keyLock.value)));
        return 0;
    } catch (const OxErrorException& e) {
        // Failed runs first, as the argument: it logs, releases the held objects and gives the
        // code, and only then are the targets fetched again to be put back.
        return takenOver.putBackOnFailure(
            Failed(model.value, serial.value, "Failed to execute post process", e, held));
    } catch (...) {
        held.release();
        return takenOver.putBackOnFailure(kOxFailed);
    }
}

// Gathers the errors of the enabled targets and reduces them to one status. The standard mode is
// asked last, and the evaluation below depends on that order. A cancelled monitor is answered at
// once, without reading a result.
OxError MonitorControlSelfCalibrationSelfV5::getSelfCalibrationStatus(ResultCode* status,
                                                                      unsigned int* errorCode,
                                                                      unsigned int* outCode) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    *status = ResultCodeSuccess;
    *errorCode = 0;
    *outCode = procedure::kOutNone;
    if (isMonitorCancel()) {
        *status = ResultCodeCancelled;
        *outCode = procedure::kOutCancelled;
        return 0;
    }
    Held held;
    try {
        const unsigned int targets = OxCtrlGetSelfTargetCount(s, m);
        const std::vector<signed char> flags = EnableFlags(s, m);
        const unsigned int modes = OxCtrlGetModeCount(s, m);
        std::vector<unsigned int> indexes;
        // Bounded by both counts, since a position needs a mode as well as a target: with 8
        // targets and 6 modes only 0 to 5 are considered.
        for (unsigned int i = 0; i < modes && i < targets; ++i)
            if (FlagSet(flags, i))
                indexes.push_back(i);
        if (flags[kSelfV5StandardFlag] == 1)
            indexes.push_back(kStandardTarget);

        std::vector<int> errors;
        for (unsigned int index : indexes) {
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, index));
            held.result = HG_V5_NEED(OxCtrlGetCurrentSelfCalResultV5(s, m));
            int error = 0;
            HG_OX_CHECK(OxCtrlSelfCalResultV5GetError(held.result, &error));
            errors.push_back(error);
            HG_OX_CHECK(held.releaseResult());
        }
        ResultCode code = ResultCodeSuccess;
        unsigned int firstError = 0;
        // With nothing enabled the list is empty and the status stays success with error 0.
        if (!errors.empty()) {
            // The last error belongs to the standard mode if it is enabled, otherwise to the
            // highest enabled colour mode. Errors 0, 12, -1 give not executed, in spite of the 12;
            // 0, 12, 7 give a calibration error with 12, the first one found; -1, 0 give success,
            // because the loop passes over -1.
            if (errors.back() == kNoResult) {
                code = ResultCodeNotExecuted;
            } else {
                for (int error : errors) {
                    if (error != 0 && error != kNoResult) {
                        code = ResultCodeSelfCalibrationError;
                        firstError = static_cast<unsigned int>(error);
                        break;
                    }
                }
            }
        }
        *status = code;
        *errorCode = firstError;
        return 0;
    } catch (const OxErrorException& e) {
        held.release();
        return e.result();
    } catch (...) {
        // Not this procedure's to answer, but no object outlives it.
        held.release();
        throw;
    }
}

// Gives one entry per colour mode, in index order, and the standard mode's at the end. Disabled
// modes are listed too, with availability 0. items.isSet is set only after the last entry, so a
// failure midway can leave entries in the list without this call having marked it as set.
OxError MonitorControlSelfCalibrationSelfV5::getSelfCalibrationResultData(
    data::SelfCalibrationResult& list) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    Held held;
    try {
        list.items.value.clear();
        const unsigned int modes = OxCtrlGetModeCount(s, m);
        std::vector<unsigned int> indexes;
        for (unsigned int i = 0; i < modes; ++i)
            indexes.push_back(i);
        indexes.push_back(kStandardTarget);
        const std::vector<signed char> flags = EnableFlags(s, m);

        for (size_t k = 0; k < indexes.size(); ++k) {
            const unsigned int index = indexes[k];
            OxCtrlSelfCalibrationClockTime clock{};
            unsigned long executionTime = 0;
            int error = 0;
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, index));
            held.result = HG_V5_NEED(OxCtrlGetCurrentSelfCalResultV5(s, m));
            HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s, m, &clock));
            HG_OX_CHECK(OxCtrlGetCalibrationExecutionTime(s, m, &executionTime));
            HG_OX_CHECK(OxCtrlSelfCalResultV5GetError(held.result, &error));

            data::SelfCalibrationResultObject entry;
            // The standard mode's entry carries neither an index nor a target ID nor measurements;
            // standardMode is what identifies it.
            if (index == kStandardTarget) {
                entry.standardMode = true;
                entry.availability = flags[kSelfV5StandardFlag] == 1 ? 1 : 0;
            } else {
                held.target = HG_V5_NEED(OxCtrlGetCurrentSelfCalTargetV5(s, m));
                short id = 0;
                HG_OX_CHECK(OxCtrlSelfCalTargetV5GetIDInt16(held.target, &id));
                HG_OX_CHECK(held.releaseTarget());
                entry.index = index;
                entry.targetID = static_cast<unsigned short>(id);
                entry.availability = FlagSet(flags, static_cast<unsigned int>(k)) ? 1 : 0;
                // Colours are read only from a result without an error. With kNoResult or a
                // calibration error the entry keeps an empty measurement list.
                if (error == 0) {
                    colour white{}, red{}, green{}, blue{};
                    HG_OX_CHECK(OxCtrlSelfCalResultV5GetWhite(held.result, &white));
                    HG_OX_CHECK(OxCtrlSelfCalResultV5GetRed(held.result, &red));
                    HG_OX_CHECK(OxCtrlSelfCalResultV5GetGreen(held.result, &green));
                    HG_OX_CHECK(OxCtrlSelfCalResultV5GetBlue(held.result, &blue));
                    auto& measurements = entry.measurementData.items.value;
                    measurements.push_back(MeasurementsWithXYZ(255, 255, 255, white.X, white.Y, white.Z));
                    measurements.push_back(MeasurementsWithXYZ(255, 0, 0, red.X, red.Y, red.Z));
                    measurements.push_back(MeasurementsWithXYZ(0, 255, 0, green.X, green.Y, green.Z));
                    measurements.push_back(MeasurementsWithXYZ(0, 0, 255, blue.X, blue.Y, blue.Z));
                    entry.measurementData.items.isSet = true;
                }
            }
            HG_OX_CHECK(held.releaseResult());
            // No time yet (0xFFFF / 255 markers) and a time that is no calendar date give an
            // empty date instead of failing the whole list.
            const bool marker = clock.year == 0xFFFF || clock.month == 255 || clock.day == 255 ||
                                clock.hour == 255 || clock.minute == 255;
            // The range tests alone would let 31 April through; isValid rejects it. Only a time
            // that passes both is used to construct a DateTime.
            const bool valid = clock.month >= 1 && clock.month <= 12 && clock.day >= 1 &&
                               clock.day <= 31 && clock.hour < 24 && clock.minute < 60 &&
                               Poco::DateTime::isValid(clock.year, clock.month, clock.day,
                                                       clock.hour, clock.minute, 0);
            if (!marker && valid)
                entry.date = GetDateTimeString(
                    Poco::DateTime(clock.year, clock.month, clock.day, clock.hour, clock.minute, 0));
            // The value 0xFFFFFFFF is reported as 0, so it does not appear as an enormous usage
            // time.
            entry.usageTime = executionTime == 0xFFFFFFFFul ? 0 : static_cast<uint32_t>(executionTime);
            // The signed error keeps its bit pattern: kNoResult, -1, goes out as 0xFFFFFFFF.
            entry.resultCode = static_cast<uint32_t>(error);
            list.items.value.push_back(entry);
        }
        list.items.isSet = true;
        return 0;
    } catch (const OxErrorException& e) {
        return Failed(model.value, serial.value, "Cannot get SelfCalibration result", e, held);
    } catch (...) {
        held.release();
        return kOxFailed;
    }
}

// Builds a result for each available colour mode: Calibration modes through appendCalibrationMode,
// the others from a generated profile. outCode is written only when a target turns out not to be
// accepted, so the caller must give it a starting value. Without colour modes it returns success
// and leaves result untouched.
OxError MonitorControlSelfCalibrationSelfV5::getCalibrationModeResult(
    hg::MonitorConfiguration& configuration, const hg::CorrelationInfo& correlation,
    hg::CalibrationModeResult& result, unsigned int* outCode) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    ColorModeKeeper keeper(this);
    configuration.hdrSupported = SupportsHDR(model.value);
    const unsigned int modes = OxCtrlGetModeCount(s, m);
    if (modes == 0)
        return 0;
    Held held;
    try {
        const std::vector<hg::ColorModeSettingsObject>& entries =
            configuration.colorModeSettings.value.items.value;
        for (unsigned int i = 0; i < modes; ++i) {
            // appendCalibrationMode reads the time, target, result and setting through this
            // selection, so no other index may be selected before it is called.
            HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, i));
            const hg::ColorModeSettingsObject* setting = nullptr;
            // The search does not stop at a match, so if two entries share an index the later one
            // is used.
            for (const hg::ColorModeSettingsObject& entry : entries)
                if (entry.index.value == i)
                    setting = &entry;
            if (setting == nullptr || setting->availability.value == 0)
                continue;
            hg::CalibrationModeResultObject entry;
            entry.type = setting->type.value;
            entry.index = i;
            std::string name;
            HG_OX_CHECK(getModeNameAtIndex(name, i));
            entry.name = name;
            if (setting->type.value == "Calibration") {
                appendCalibrationMode(i, entry, correlation, *setting, result, outCode, held);
                continue;
            }
            // A type that is neither Calibration nor Standard is handled as a sync-signal mode.
            const bool standard = setting->type.value == "Standard";
            const std::string text = procedure::ProfileDataText(
                standard ? hg::profile::CreateProfileDataForStandardMode
                         : hg::profile::CreateProfileDataForSyncSignalMode,
                serial.value, model.value,
                configuration.colorModeSettings.value.toXMLString(true, true), i);
            hg::ProfileData profile;
            // Empty or unreadable profile text costs only the profile; the entry with its type,
            // index and name is still added.
            if (!text.empty() && profile.parseXMLString(text))
                entry.profileData = profile;
            result.items.value.push_back(entry);
            result.items.isSet = true;
        }
        return 0;
    } catch (const OxErrorException& e) {
        held.release();
        return e.result();
    } catch (...) {
        // Not this procedure's to answer, but no object outlives it.
        held.release();
        throw;
    }
}

// Expects the self-target for index to be selected already. Errors leave as exceptions, and the
// objects in held are then released by getCalibrationModeResult. The entry is appended only after
// its data is complete, so a failure while gathering adds no half-filled mode.
void MonitorControlSelfCalibrationSelfV5::appendCalibrationMode(
    unsigned int index, hg::CalibrationModeResultObject& entry,
    const hg::CorrelationInfo& correlation, const hg::ColorModeSettingsObject& setting,
    hg::CalibrationModeResult& result, unsigned int* outCode, HeldObjects& held) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    OxCtrlSelfCalibrationClockTime clock{};
    HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s, m, &clock));
    entry.calibratedTime = GetSelfCalibrationTimeString(clock);

    held.target = HG_V5_NEED(OxCtrlGetCurrentSelfCalTargetV5(s, m));
    short id = 0;
    HG_OX_CHECK(OxCtrlSelfCalTargetV5GetIDInt16(held.target, &id));
    bool limited109 = false;
    // The call with a null pointer only asks whether the option exists: kOxNotSupported leaves
    // limited109 false, and other codes lead to the real read, whose outcome is checked.
    if (OxCtrlSelfCalTargetV5GetLimited109Optimization(held.target, nullptr) != kOxNotSupported) {
        char value = 0;
        HG_OX_CHECK(OxCtrlSelfCalTargetV5GetLimited109Optimization(held.target, &value));
        limited109 = value != 0;
    }
    // Returns normally without appending the entry, so the caller goes on with the next mode and
    // learns of the skipped one only through outCode.
    if (static_cast<unsigned short>(id) != procedure::kTargetAccepted) {
        *outCode = procedure::kOutNotAccepted;
        HG_OX_CHECK(held.releaseTarget());
        return;
    }

    Measured c;
    held.result = HG_V5_NEED(OxCtrlGetCurrentSelfCalResultV5(s, m));
    HG_OX_CHECK(OxCtrlSelfCalResultV5GetWhite(held.result, &c.white));
    HG_OX_CHECK(OxCtrlSelfCalResultV5GetBlack(held.result, &c.black));
    HG_OX_CHECK(OxCtrlSelfCalResultV5GetRed(held.result, &c.red));
    HG_OX_CHECK(OxCtrlSelfCalResultV5GetGreen(held.result, &c.green));
    HG_OX_CHECK(OxCtrlSelfCalResultV5GetBlue(held.result, &c.blue));
    if (limited109) {
        HG_OX_CHECK(OxCtrlSelfCalResultV5GetLimited109White(held.result, &c.white109));
        HG_OX_CHECK(OxCtrlSelfCalResultV5GetLimited109Red(held.result, &c.red109));
        HG_OX_CHECK(OxCtrlSelfCalResultV5GetLimited109Green(held.result, &c.green109));
        HG_OX_CHECK(OxCtrlSelfCalResultV5GetLimited109Blue(held.result, &c.blue109));
    }
    held.setting = HG_V5_NEED(OxCtrlGetCurrentSelfCalResultSettingV5(s, m));
    double gammaValue = 0.0;
    int gammaIndex = 0;
    HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetTargetGammaValue(held.setting, &gammaValue));
    // A value of 0.0 means that the index describes the gamma. Otherwise the index stays 0 and has
    // no effect, because FillProfileData looks at it only together with 0.0.
    if (gammaValue == 0.0)
        HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetTargetGammaIndex(held.setting, &gammaIndex));
    // The LUTs are read at the monitor's own size; a monitor that reports none is refused
    // rather than handing empty buffers on.
    const unsigned int lutSize = LutSize(s, m, __LINE__);
    std::vector<double> red(lutSize), green(lutSize), blue(lutSize);
    HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetLUT(held.setting, red.data(), green.data(),
                                                   blue.data(), lutSize));
    int hlgSystemGamma = static_cast<int>(0xFFFFFFFFu);
    char hlgClipping = 0;
    HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetHLGSystemGamma(held.setting, &hlgSystemGamma));
    HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetHLGClipping(held.setting, &hlgClipping));
    bool hasMeasuredBlack = false;
    // Asked with a null pointer first, as above. If the monitor cannot tell, the values decide: a
    // black of 0, 0.2, 0 counts as measured, one of 0, 0, 0 does not.
    if (OxCtrlSelfCalResultV5GetHasMeasuredBlack(held.result, nullptr) == kOxNotSupported) {
        hasMeasuredBlack = c.black.X > 0 || c.black.Y > 0 || c.black.Z > 0;
    } else {
        char value = 0;
        HG_OX_CHECK(OxCtrlSelfCalResultV5GetHasMeasuredBlack(held.result, &value));
        hasMeasuredBlack = value != 0;
    }
    // What is needed from these two has been copied into locals. The target stays held until the
    // end, because FillProfileData may still read its LUT.
    HG_OX_CHECK(held.releaseResult());
    HG_OX_CHECK(held.releaseSetting());

    colour targetWhite{};
    double luminance = 0.0;
    int temperature = 0;
    HG_OX_CHECK(OxCtrlSelfCalTargetV5GetWhite(held.target, &targetWhite));
    HG_OX_CHECK(OxCtrlSelfCalTargetV5GetLuminance(held.target, &luminance));
    HG_OX_CHECK(OxCtrlSelfCalTargetV5GetColorTemperature(held.target, &temperature));

    hg::BasicData basic;
    const colour reference = getTargetWhiteForBasicData(
        targetWhite, luminance, static_cast<OxCtrlColorTemperatureIndex>(temperature));
    // With the limited-109 option on, the white handed over as the measured one is that of the
    // limited set, not the full-range white.
    HG_OX_CHECK(getBasicDataForCAL(index, reference, limited109 ? c.white109 : c.white,
                                   correlation, &basic));
    entry.basicData = basic;

    hg::MeasurementData measurements;
    auto& list = measurements.items.value;
    list.push_back(MeasurementsWithXYZ(0, 0, 0, c.black.X, c.black.Y, c.black.Z));
    list.push_back(MeasurementsWithXYZ(255, 0, 0, c.red.X, c.red.Y, c.red.Z));
    list.push_back(MeasurementsWithXYZ(0, 255, 0, c.green.X, c.green.Y, c.green.Z));
    list.push_back(MeasurementsWithXYZ(0, 0, 255, c.blue.X, c.blue.Y, c.blue.Z));
    list.push_back(MeasurementsWithXYZ(255, 255, 255, c.white.X, c.white.Y, c.white.Z));
    if (limited109) {
        // The limited-109 colours are listed at level 234 instead of 255, which keeps them
        // distinct from the full-range rows: five rows without the option, nine with it.
        list.push_back(MeasurementsWithXYZ(234, 234, 234, c.white109.X, c.white109.Y, c.white109.Z));
        list.push_back(MeasurementsWithXYZ(234, 0, 0, c.red109.X, c.red109.Y, c.red109.Z));
        list.push_back(MeasurementsWithXYZ(0, 234, 0, c.green109.X, c.green109.Y, c.green109.Z));
        list.push_back(MeasurementsWithXYZ(0, 0, 234, c.blue109.X, c.blue109.Y, c.blue109.Z));
    }
    measurements.items.isSet = true;
    entry.measurementData = measurements;
    entry.hasValidMeasuredBlackValue = hasMeasuredBlack;

    // The reads so far went by the selected self-target. The colour mode itself is switched only
    // now, before the monitor parameters are gathered.
    HG_OX_CHECK(setColorModeIndex(index));
    procedure::WaitAfterModeSwitch();
    hg::MonitorParameter parameter;
    HG_OX_CHECK(getMonitorParameterWithResultSettingV5Gamma(
        parameter, red.data(), green.data(), blue.data(), lutSize,
        static_cast<OxCtrlHLGSystemGamma>(hlgSystemGamma), hlgClipping != 0 ? 1 : 0,
        limited109 ? 1 : 0));
    entry.monitorParameter = parameter;

    hg::ProfileData profile;
    FillProfileData(model.value, serial.value, entry.name.value, gammaValue,
                    static_cast<unsigned int>(gammaIndex), lutSize, held.target, c, limited109,
                    setting.targetSetting.value, s, m, profile);
    entry.profileData = profile;
    result.items.value.push_back(entry);
    result.items.isSet = true;
    // A failing release throws after the entry has been appended, so result can already contain
    // this mode when the caller returns an error.
    HG_OX_CHECK(held.releaseTarget());
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
