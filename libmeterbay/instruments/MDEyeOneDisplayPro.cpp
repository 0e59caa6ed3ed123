/*
 * Drives the i1 Display Pro through SDK functions that each method looks up by index. doOpen
 * builds a session from an initialised SDK, an opened device and calibration set 0, and leaves the
 * device in the shared handle; measuring and switching sets fail while that handle is null. A
 * reading arrives as Y, x and y and becomes XYZ only after range checks. The software corrections
 * first select calibration set 0 and then go on in the base class.
 */
#include "MDEyeOneDisplayPro.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <libcolour.h>

#include "DllModule.h"
#include "Numbers.h"

namespace {

// Calibration set index to the SDK's 16-bit calibration key; -1 where a set has none.
constexpr int kSetKeys[6] = {0, -1, 9, -1, 6, 18};
// Where the key lies in the SDK's calibration entry.
constexpr size_t kKeyOffset = 752;

// Fn must be the pointer type that belongs to the entry at this index, as the caller picks both.
// The result can be null, so callers test it before the call.
template <typename Fn>
Fn sdk(std::size_t index) {
    return DllEyeOneDisplayPro::Inst().fn<Fn>(index);
}

// The key is copied out because the entry is an untyped block whose alignment is not assumed. The
// entry must have at least 752 + 2 = 754 readable bytes.
uint16_t entryKey(const void* entry) {
    uint16_t key = 0;
    memcpy(&key, static_cast<const unsigned char*>(entry) + kKeyOffset, sizeof key);
    return key;
}

}  // namespace

MDEyeOneDisplayPro& MDEyeOneDisplayPro::Inst() {
    static MDEyeOneDisplayPro instance;
    return instance;
}

void MDEyeOneDisplayPro::LoadSDK() {
    DllEyeOneDisplayPro::Inst();
}

bool MDEyeOneDisplayPro::isConnected() {
    if (md::negative(open(0)))
        return false;
    close();
    return true;
}

// The serial number serves only as a sign of life: its text is dropped and status 0 counts.
bool MDEyeOneDisplayPro::isValidConnection() {
    auto serial = sdk<i1d3_fn::GetSerialNumberFn>(i1d3_fn::GetSerialNumber);
    char buffer[32] = {};
    return handle && serial && serial(handle, buffer) == 0;
}

OxError MDEyeOneDisplayPro::doOpen() {
    using namespace i1d3_fn;
    // Every entry is looked up before the first SDK call, so a missing one leaves nothing to undo.
    auto initialize = sdk<StatusFn>(Initialize);
    auto destroy = sdk<StatusFn>(Destroy);
    auto count = sdk<CountFn>(GetNumberOfDevices);
    auto getHandle = sdk<GetDeviceHandleFn>(GetDeviceHandle);
    auto deviceOpen = sdk<HandleFn>(DeviceOpen);
    auto deviceClose = sdk<HandleFn>(DeviceClose);
    auto setMode = sdk<SetModeFn>(SetMeasurementMode);
    auto getMode = sdk<GetModeFn>(GetMeasurementMode);
    auto setTime = sdk<SetTimeFn>(SetTargetLCDTime);
    auto getTime = sdk<GetTimeFn>(GetTargetLCDTime);
    auto serial = sdk<GetSerialNumberFn>(GetSerialNumber);
    if (!initialize || !destroy || !count || !getHandle || !deviceOpen || !deviceClose ||
        !setMode || !getMode || !setTime || !getTime || !serial)
        return md::kFailure;  // an SDK without the calls the open needs

    if (initialize() != 0)
        return md::kFailure;
    // Each failing step undoes what the steps before it set up; no stale handle is kept.
    const auto destroyed = [&] {
        destroy();
        handle = nullptr;
        return md::kFailure;
    };
    // For failures after the device was opened: it is closed while its handle and the SDK still
    // exist, then the common clean-up follows.
    const auto closed = [&] {
        deviceClose(handle);
        return destroyed();
    };
    if (count() == 0)
        return destroyed();
    if (getHandle(0, &handle) != 0)
        return destroyed();
    // One refusal is followed by a second attempt; two in a row end the open.
    if (deviceOpen(handle) != 0 && deviceOpen(handle) != 0)
        return destroyed();
    if (setMode(handle, 1) != 0)
        return closed();
    // The mode is read back, so a setting that was accepted but not taken up also ends the open.
    int mode = 0;
    if (getMode(handle, &mode) != 0 || mode != 1)
        return closed();
    if (setTime(handle, 1.0) != 0)
        return closed();
    double time = 0;
    // Written as a negated comparison so that NaN fails too; 1.0005 passes, 1.002 does not.
    if (getTime(handle, &time) != 0 || !(std::fabs(1.0 - time) <= 0.001))
        return closed();
    if (DllEyeOneDisplayPro::Inst().SetSupportFilePath(handle) != 0)
        return closed();
    // SwitchCalibrationSet refuses a null handle, so this step has to come after getHandle.
    if (!SwitchCalibrationSet(0))
        return closed();
    char buffer[32] = {};
    if (serial(handle, buffer) != 0)
        return closed();
    // Ends the text inside the buffer even if all 32 bytes were filled.
    buffer[31] = 0;
    serialNumber = buffer;
    ambientSupported = true;
    return md::kOk;
}

OxError MDEyeOneDisplayPro::doClose() {
    auto deviceClose = sdk<i1d3_fn::HandleFn>(i1d3_fn::DeviceClose);
    auto destroy = sdk<i1d3_fn::StatusFn>(i1d3_fn::Destroy);
    // The device goes before the SDK, the reverse of the order in doOpen.
    if (deviceClose)
        deviceClose(handle);
    handle = nullptr;
    if (destroy)
        destroy();
    ambientSupported = false;
    return md::kOk;
}

OxError MDEyeOneDisplayPro::doSetMode(MDMeasurementMode mode, MDIlluminationKey,
                                      MDObserverKey observer) {
    if (observer != 0)
        return md::kNotSupported;
    // Only stored here; doMeasureXYZ reads it and takes the ambient path for 2 and the emissive
    // path for other values.
    measurementMode = mode;
    return md::kOk;
}

OxError MDEyeOneDisplayPro::doMeasureXYZ(colour* result) {
    if (!handle)
        return md::kFailure;  // no SDK session
    double reading[3] = {0, 0, 0};
    int status;
    if (measurementMode == 2) {
        auto ambient = sdk<i1d3_fn::MeasureAmbientFn>(i1d3_fn::MeasureAmbient);
        // A missing entry yields -1, which the status test below turns into a failure.
        status = ambient ? ambient(handle, reading) : -1;
    } else {
        auto measure = sdk<i1d3_fn::MeasureFn>(i1d3_fn::Measure);
        status = measure ? measure(handle, 1, 1, reading) : -1;
    }
    // A luminance that is not a number, or below 0, is no reading; nor is a chromaticity
    // outside 0..1 or one with y = 0, from which no X and Z follow.
    if (status != 0 || !md::IsReading(reading[0]))
        return md::kFailure;
    // Y = 0 skips the chromaticity test, as black has no meaningful x and y. With Y = 50, the pair
    // x = 0.3, y = 0 is refused.
    if (reading[0] != 0 &&
        !(reading[1] >= 0 && reading[1] <= 1 && reading[2] > 0 && reading[2] <= 1))
        return md::kFailure;
    // A null result is allowed: the reading has been taken and checked, and the caller gets just
    // the status.
    if (!result)
        return md::kOk;
    result->Y = reading[0];
    if (reading[0] != 0) {
        result->x = reading[1];
        result->y = reading[2];
        Colour_Yxy2XZ(result, *result);
    } else {
        // Black: every component is 0, not what an earlier reading left.
        result->X = result->Z = 0;
        result->x = result->y = 0;
    }
    return md::kOk;
}

bool MDEyeOneDisplayPro::SwitchCalibrationSet(int index) {
    // The cast turns a negative index into a very large one, so one comparison guards both ends of
    // the table. Indexes 1 and 3 stop at their key of -1.
    if (static_cast<unsigned>(index) > 5 || kSetKeys[index] < 0 || !handle)
        return false;
    auto list = sdk<i1d3_fn::GetCalibrationListFn>(i1d3_fn::GetCalibrationList);
    auto set = sdk<i1d3_fn::SetCalibrationFn>(i1d3_fn::SetCalibration);
    if (!list || !set)
        return false;
    int count = 0;
    void** entries = nullptr;
    if (list(handle, &count, &entries) != 0 || count <= 0 || !entries)
        return false;
    // The first entry with the wanted key is used; index 2, for example, looks for key 9. Null
    // entries are skipped.
    for (int i = 0; i < count; ++i) {
        if (entries[i] && entryKey(entries[i]) == kSetKeys[index])
            return set(handle, entries[i]) == 0;
    }
    return false;
}

OxError MDEyeOneDisplayPro::GetCurrentCalibrationSet(int* index) {
    auto get = sdk<i1d3_fn::GetCalibrationFn>(i1d3_fn::GetCalibration);
    void* entry = nullptr;
    if (!handle || !get || get(handle, &entry) != 0 || !entry)
        return md::kFailure;
    const uint16_t key = entryKey(entry);
    // The 16-bit key is widened to int for the comparison, so 65535 stays 65535 and cannot match
    // the -1 of a set without a key.
    for (int set = 0; set < 6; ++set) {
        if (kSetKeys[set] == key) {
            if (index)
                *index = set;
            return md::kOk;
        }
    }
    return md::kFailure;
}

OxError MDEyeOneDisplayPro::setSensorCalType(MDSensorCalType type) {
    return SwitchCalibrationSet(type) ? md::kOk : md::kFailure;
}

OxError MDEyeOneDisplayPro::applyPlainCorrection() {
    // The base class is reached only with set 0 selected; otherwise the correction would lie over
    // whatever set was chosen before.
    if (!SwitchCalibrationSet(0))
        return md::kFailure;
    return MDMeterbay::applyPlainCorrection();
}

OxError MDEyeOneDisplayPro::applyEmissionCorrection(MDObserverKey observer, const char* name,
                                                    unsigned short number) {
    if (!SwitchCalibrationSet(0))
        return md::kFailure;
    return MDMeterbay::applyEmissionCorrection(observer, name, number);
}

OxError MDEyeOneDisplayPro::applyPaperWhiteCorrection(MDObserverKey observer) {
    if (!SwitchCalibrationSet(0))
        return md::kFailure;
    return MDMeterbay::applyPaperWhiteCorrection(observer);
}

void MDEyeOneDisplayPro::releaseCorrection() {
    // The result is not tested, so the base class releases its correction even when no session is
    // open.
    SwitchCalibrationSet(0);
    MDMeterbay::releaseCorrection();
}
