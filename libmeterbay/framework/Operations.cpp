// The operations on an open handle: thin forwarders to the driver, some under its lock, and
// the few functions that do more (options, correlation records).
#include <cstring>
#include <mutex>
#include <sstream>

#include "DllModule.h"
#include "Guard.h"
#include "MDEyeOneDisplayPro.h"
#include "MDQORAColorSensor.h"
#include "MDSpecbos1211.h"
#include "MDSpectraval1501.h"
#include "Subprocess.h"

using namespace md;

namespace {

// A cast from void* does no checking or pointer adjustment, so a handle must have been made from
// an MDMeterbay*, not from a pointer to a derived class.
MDMeterbay* driver(void* handle) { return static_cast<MDMeterbay*>(handle); }

// Null when the driver is some other kind of device; the dynamic_cast finds out at run time.
MDQORAColorSensor* sensor(void* handle) {
    return dynamic_cast<MDQORAColorSensor*>(driver(handle));
}

// Every forwarder below goes through one of these, so that nothing a driver throws crosses the
// C interface (Guard.h).

// An operation on the driver behind a handle: kBadArgument without one.
template <typename F>
OxError call(void* h, F f) noexcept {
    // The lambda runs before call() returns, so the forwarders can capture their arguments by
    // reference. The handle is tested for null only; a handle to a destroyed driver is not
    // detected.
    return h ? guarded([&] { return f(driver(h)); }) : kBadArgument;
}
// The same under the driver's own lock.
template <typename F>
OxError callLocked(void* h, F f) noexcept {
    // The lock is taken inside the guarded call, so an exception from locking is caught as well.
    // The lock_guard releases the driver both on return and when `f` throws.
    return call(h, [&](MDMeterbay* d) {
        std::lock_guard<MDMeterbay> hold(*d);
        return f(d);
    });
}
// An operation only built-in sensors have: kBadArgument for any other device or a missing
// argument.
template <typename F>
OxError callSensor(void* h, bool arguments, F f) noexcept {
    return call(h, [&](MDMeterbay*) {
        // `arguments` is the caller's own check of its pointers. If it is false the cast is
        // skipped, and the null sensor leads to the same kBadArgument as a wrong device.
        MDQORAColorSensor* s = arguments ? sensor(h) : nullptr;
        return s ? f(s) : kBadArgument;
    });
}
// A yes/no, count or text answer: `none` without a handle and when the driver throws.
template <typename R, typename F>
R ask(void* h, R none, F f) noexcept {
    // The explicit return type makes the lambda give exactly R, the type of `none`, whatever `f`
    // itself returns.
    return h ? guardedAnswer(none, [&]() -> R { return f(driver(h)); }) : none;
}
// A typed null, so that R becomes const char*. A bare nullptr would make R std::nullptr_t, to
// which a c_str() does not convert.
constexpr const char* kNoText = nullptr;

}  // namespace

extern "C" {

// Takes the lock by hand, because callLocked returns an OxError and not a yes/no answer. 0 can
// mean no handle, no valid connection or an exception.
int MDIsValidConnection(void* h) {
    return ask(h, 0, [](MDMeterbay* d) {
        std::lock_guard<MDMeterbay> hold(*d);
        return d->isValidConnection() ? 1 : 0;
    });
}
// The text belongs to the driver: the caller must not free it, and should copy it if the driver
// may change its serial number or be destroyed.
const char* MDGetSerialNumber(void* h) {
    return ask(h, kNoText, [](MDMeterbay* d) { return d->getSerial().c_str(); });
}
// A driver that does not name its probes gives an empty string, so null means there was no handle
// or the driver threw.
const char* MDGetProbeName(void* h, unsigned long index) {
    return ask(h, kNoText, [&](MDMeterbay* d) { return d->getProbeName(index).c_str(); });
}
const char* MDGetProbeSerialNumber(void* h, unsigned long index) {
    return ask(h, kNoText, [&](MDMeterbay* d) { return d->getProbeSerial(index).c_str(); });
}
// The C interface has no argument for the illumination key, so a call through here sets it to 0
// whatever it was before.
OxError MDSetMode(void* h, MDMeasurementMode mode, MDObserverKey observer) {
    return callLocked(h, [&](MDMeterbay* d) { return d->setMode(mode, 0, observer); });
}
// Like most of the yes/no questions, this does not wait for the driver's lock, so it can answer
// while another thread is measuring.
int MDIsCalibrationNecessary(void* h) {
    return ask(h, 0, [](MDMeterbay* d) { return d->isCalibrationNecessary() ? 1 : 0; });
}
int MDSupportsAmbient(void* h) {
    return ask(h, 0, [](MDMeterbay* d) { return d->supportsAmbient() ? 1 : 0; });
}
int MDSupportsReflectance(void* h) {
    return ask(h, 0, [](MDMeterbay* d) { return d->supportsReflectance() ? 1 : 0; });
}
// Holds the lock for the whole calibration, so measurements from other threads wait until it is
// done.
OxError MDCalibrate(void* h) {
    return callLocked(h, [](MDMeterbay* d) { return d->calibrate(); });
}
// A null result is passed on: the driver still measures, but nothing is corrected, recorded or
// returned.
OxError MDMeasureXYZ(void* h, colour* result) {
    return callLocked(h, [&](MDMeterbay* d) { return d->measureXYZ(result); });
}
OxError MDMeasureXYZ2(void* h, colour* raw, colour* corrected) {
    return callLocked(h, [&](MDMeterbay* d) { return d->measureXYZ(raw, corrected); });
}
// The patch is set and measured under a single hold of the lock, so no other locked call can set a
// different patch in between.
OxError MDMeasureXYZWithPatch(void* h, colour* result, colour patch) {
    return callLocked(h, [&](MDMeterbay* d) { return d->measureXYZWithPatch(result, patch); });
}
OxError MDMeasureXYZWithPatch2(void* h, colour* raw, colour* corrected, colour patch) {
    return callLocked(h, [&](MDMeterbay* d) { return d->measureXYZWithPatch(raw, corrected, patch); });
}
// The data should be initialised by the caller: measureRaw starts from a copy of it and refuses
// any value that is not finite in the end.
OxError MDMeasureRaw(void* h, MDMeasurementData* data) {
    return callLocked(h, [&](MDMeterbay* d) { return d->measureRaw(data); });
}
OxError MDMeasureFlickerFMA(void* h, double* value) {
    return callLocked(h, [&](MDMeterbay* d) { return d->measureFlickerFMA(value); });
}
OxError MDUpdateBlackCancelParam(void* h) {
    return callLocked(h, [](MDMeterbay* d) { return d->updateBlackCancelParam(); });
}
// The fallback is 1 here and not 0 as for most questions, so without a handle the answer is yes.
int MDSupportsMeasurementSpeed(void* h) {
    return ask(h, 1, [](MDMeterbay* d) { return d->supportsMeasurementSpeed() ? 1 : 0; });
}
// Not locked, unlike the measuring calls: a driver may get the new speed while another thread is
// measuring.
OxError MDSetMeasurementSpeed(void* h, int speed) {
    return call(h, [&](MDMeterbay* d) { return d->setMeasurementSpeed(speed); });
}
OxError MDGetMeasurementSpeed(void* h, int* speed) {
    return call(h, [&](MDMeterbay* d) { return d->getMeasurementSpeed(speed); });
}
OxError MDGetButtonState(void* h, MDButtonState* state) {
    return call(h, [&](MDMeterbay* d) { return d->getButtonState(state); });
}
int MDHasArm(void* h) {
    return ask(h, 0, [](MDMeterbay* d) { return d->hasArm() ? 1 : 0; });
}
OxError MDTakeOutArm(void* h) {
    return call(h, [](MDMeterbay* d) { return d->takeOutArm(); });
}
OxError MDTakeInArm(void* h) {
    return call(h, [](MDMeterbay* d) { return d->takeInArm(); });
}
int MDHasMultipleSensorPosition(void* h) {
    return ask(h, 0, [](MDMeterbay* d) { return d->hasMultipleSensorPosition() ? 1 : 0; });
}
// Locked, so the position is not asked for in the middle of another thread's measurement or
// calibration.
OxError MDGetSensorPosition(void* h, MDSensorPosition* position) {
    return callLocked(h, [&](MDMeterbay* d) { return d->getSensorPosition(position); });
}
int MDHasTargetMarker(void* h) {
    return ask(h, 0, [](MDMeterbay* d) { return d->hasTargetMarker() ? 1 : 0; });
}
OxError MDSetTargetMarker(void* h, MDTargetMarkerStatus status) {
    return callLocked(h, [&](MDMeterbay* d) { return d->setTargetMarkerStatus(status); });
}
OxError MDGetTargetMarker(void* h, MDTargetMarkerStatus* status) {
    return callLocked(h, [&](MDMeterbay* d) { return d->getTargetMarkerStatus(status); });
}
// Falls back to 1 like MDSupportsMeasurementSpeed, while a driver without its own override answers
// 0.
int MDHasExteriorLight(void* h) {
    return ask(h, 1, [](MDMeterbay* d) { return d->hasExteriorLight() ? 1 : 0; });
}
OxError MDGetExteriorLightingState(void* h, MDExteriorLightingState* state) {
    return call(h, [&](MDMeterbay* d) { return d->getExteriorLightingState(state); });
}
OxError MDSetExteriorLightingState(void* h, MDExteriorLightingState state) {
    return call(h, [&](MDMeterbay* d) { return d->setExteriorLightingState(state); });
}
OxError MDGetExteriorLightEnabled(void* h, signed char* enabled, unsigned int* value) {
    return call(h, [&](MDMeterbay* d) { return d->getExteriorLightEnabled(enabled, value); });
}
OxError MDSetExteriorLightEnabled(void* h, signed char enabled, unsigned int value) {
    return call(h, [&](MDMeterbay* d) { return d->setExteriorLightEnabled(enabled, value); });
}
// The C interface offers no choice of page: this call and the setter below both work on page 0.
OxError MDGetParameterDescription(void* h, MDParameterDescription* description) {
    return call(h, [&](MDMeterbay* d) { return d->getParameterDescription(0, description); });
}
OxError MDSetParameterDescription(void* h, MDParameterDescription description) {
    return call(h, [&](MDMeterbay* d) { return d->setParameterDescription(0, description); });
}
// The correction calls from here on are not locked. A program that changes the correction while
// another thread measures has to keep the two apart itself.
OxError MDApplyPlainCorrection(void* h) {
    return call(h, [](MDMeterbay* d) { return d->applyPlainCorrection(); });
}
OxError MDApplyPlainCorrectionForMonitor(void* h, const char* productName, unsigned short code) {
    return call(h, [&](MDMeterbay* d) { return d->applyPlainCorrectionForMonitor(productName, code); });
}
OxError MDApplyEmissionCorrection(void* h, MDObserverKey observer, const char* productName,
                                  unsigned short code) {
    return call(h, [&](MDMeterbay* d) { return d->applyEmissionCorrection(observer, productName, code); });
}
OxError MDApplyPaperWhiteCorrection(void* h, MDObserverKey observer) {
    return call(h, [&](MDMeterbay* d) { return d->applyPaperWhiteCorrection(observer); });
}
OxError MDReleaseCorrection(void* h) {
    return call(h, [](MDMeterbay* d) {
        // releaseCorrection returns nothing, so the answer is kOk unless it throws.
        d->releaseCorrection();
        return kOk;
    });
}
OxError MDApply10DegCorrectionFor2DegCorrelatedMeasurement(void* h) {
    return call(h, [](MDMeterbay* d) { return d->apply10DegCorrectionFor2DegCorrelatedMeasurement(); });
}
OxError MDApplyPlainCorrectionFor2DegCorrelatedMeasurement(void* h) {
    return call(h, [](MDMeterbay* d) { return d->applyPlainCorrectionFor2DegCorrelatedMeasurement(); });
}
// The suffix in 0u makes the answer type unsigned int, matching what the driver returns.
unsigned int MDGetExCorrectionCount(void* h) {
    return ask(h, 0u, [](MDMeterbay* d) { return d->GetCorrectionTableCount(); });
}
OxError MDSetExCorrectionIndex(void* h, unsigned int index) {
    return call(h, [&](MDMeterbay* d) { return d->SetCorrectionTableIndex(index); });
}
OxError MDGetExCorrectionIndex(void* h, unsigned int* index) {
    return call(h, [&](MDMeterbay* d) { return d->GetCorrectionTableIndex(index); });
}
OxError MDGetExCorrectionName(void* h, unsigned int index, char* buffer, unsigned int* size) {
    return call(h, [&](MDMeterbay* d) {
        // The size is checked here, while `buffer` goes to the driver as it is, null included. A
        // driver without correction tables sets the size to 0 and returns kNotSupported.
        return size ? d->GetCorrectionTableName(index, buffer, size) : kBadArgument;
    });
}
OxError MDGetExCorrectionObserver(void* h, unsigned int index, MDObserverKey* observer) {
    return call(h, [&](MDMeterbay* d) { return d->GetCorrectionTableObserver(index, observer); });
}
// The caller picks an entry by `index`; the id that comes back is the kind of number
// MDApplyCorrelationCorrection takes.
OxError MDEnumCorrelationCorrection(void* h, unsigned long index, MDDeviceID* reference,
                                    char (*first)[33], char (*second)[33], char (*third)[17],
                                    unsigned long* id) {
    return call(h, [&](MDMeterbay* d) {
        return d->enumCorrelationCorrection(index, reference, first, second, third, id);
    });
}
OxError MDApplyCorrelationCorrection(void* h, unsigned long id) {
    return call(h, [&](MDMeterbay* d) { return d->applyCorrelationCorrection(id); });
}
OxError MDReleaseCorrelationCorrection(void* h) {
    return call(h, [](MDMeterbay* d) { return d->releaseCorrelationCorrection(); });
}
OxError MDEnumCorrelationMatrix(void* h, const char* productName, unsigned short code,
                                unsigned long index, MDDeviceID* reference, char (*name)[33],
                                unsigned long* id) {
    return call(h, [&](MDMeterbay* d) {
        // The driver takes a std::string, and building one from a null pointer is undefined, so a
        // null name becomes an empty one.
        return d->enumCorrelationMatrix(productName ? productName : "", code, index, reference, name, id);
    });
}
OxError MDApplyCorrelationMatrix(void* h, unsigned long id) {
    return call(h, [&](MDMeterbay* d) { return d->applyCorrelationMatrix(id); });
}
OxError MDReleaseCorrelationMatrix(void* h) {
    return call(h, [](MDMeterbay* d) { return d->releaseCorrelationMatrix(); });
}
// There is no pointer to check, hence the constant true; kBadArgument then means no handle or a
// device that is not a built-in sensor.
OxError MDClear9PointsCorrelationCorrection(void* h) {
    return callSensor(h, true, [](MDQORAColorSensor* s) { return s->clear9PointsCorrection(); });
}
OxError MDApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(void* h,
                                                                       unsigned long correlationId,
                                                                       colour measured) {
    return callSensor(h, true, [&](MDQORAColorSensor* s) {
        return s->applyCorrelationCorrection(correlationId, measured);
    });
}
OxError MDCopyCurrentCorrelationData(void* h, MDCorrelationData** out) {
    // Checks the address where the result pointer is to be stored, not the pointer stored there,
    // which may be null or unset on entry.
    return callSensor(h, out != nullptr,
                      [&](MDQORAColorSensor* s) { return s->copyCurrentCorrelationData(out); });
}
OxError MDSetCorrelationData(void* h, const MDCorrelationData* data, const colour* measured) {
    // `data` is dereferenced for the sensor and so must not be null. `measured` may be null and is
    // passed on that way.
    return callSensor(h, data != nullptr,
                      [&](MDQORAColorSensor* s) { return s->setCorrelationData(*data, measured); });
}
// The three output pointers are not checked here but go to the sensor as they are.
OxError MDGetCurrentCorrelationDataDescAndID(void* h, MDParameterDescription* description,
                                             unsigned long* correlationId, unsigned long* second) {
    return callSensor(h, true, [&](MDQORAColorSensor* s) {
        return s->getCurrentCorrelationDataDescAndID(description, correlationId, second);
    });
}
// The spectral functions check their handle and result pointers like every other operation,
// rather than reaching the driver through a null pointer.
OxError MDMeasureSpectralRadiance(void* h, MDSpectralRadianceData* samples) {
    return call(h, [&](MDMeterbay* d) { return samples ? d->measureSpectralRadiance(samples) : kBadArgument; });
}
OxError MDSpectralRadianceFixedData(void* h, unsigned long* first, unsigned long* last,
                                    unsigned long* step, unsigned long* count) {
    return call(h, [&](MDMeterbay* d) { return d->getSpectralRadianceFixedData(first, last, step, count); });
}
OxError MDOpenXRiteControlPanel(void) { return kNotSupported; }

// Uses delete, so the data must have been created with new in the same C++ runtime; free() is no
// substitute for this call. Null is allowed and does nothing.
void MDCorrelationDataRelease(MDCorrelationData* data) { delete data; }

// Writes the data as one line of fields separated by '|'. The returned pointer refers to a static
// string that the next call replaces, whatever data it is given, so callers copy the text first
// and do not call this from two threads at once. Null comes back for null data or when building
// the text throws.
const char* MDCorrelationDataGetAsString(const MDCorrelationData* data) {
    static std::string text;
    if (!data)
        return nullptr;
    try {
        std::ostringstream out;
        const auto& d = data->data;
        // Puts a separator after each field, so the very last field must be written without it.
        // Numbers use the stream's default precision of six significant digits: 0.12345678 becomes
        // 0.123457.
        auto put = [&out](const auto& v) { out << v << '|'; };
        put(d.calibrationA);
        put(d.calibrationB);
        put(d.calibrationInteger);
        for (double v : d.calibrationTable1)
            put(v);
        for (double v : d.calibrationTable2)
            put(v);
        // Interleaves the two halves of the table: each row gives three values from the first 27,
        // then the three at the same place in the second 27. Row 1 writes indices 3, 4, 5 and then
        // 30, 31, 32; row 8 ends with 51, 52, 53.
        for (int row = 0; row < 9; ++row) {
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable1[row * 3 + k]);
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable1[27 + row * 3 + k]);
        }
        for (double v : d.correctionMatrix)
            put(v);
        // Same order as for correctionTable1; a reader of the text depends on both tables keeping
        // it.
        for (int row = 0; row < 9; ++row) {
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable2[row * 3 + k]);
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable2[27 + row * 3 + k]);
        }
        put(d.correctionA);
        put(d.correctionB);
        put(d.luminanceLevelFactor);
        // The cast makes a byte-sized value appear as a number: 65 is written as 65 and not as the
        // letter A.
        put(static_cast<unsigned>(d.luminanceLevel));
        for (const auto& row : data->correlationMatrix)
            for (double v : row)
                put(v);
        const auto& desc = data->description;
        put(desc.id);
        // strnlen stops at the end of the array, so a text that fills it without a terminating
        // zero is not read past its end.
        put(std::string(desc.text, strnlen(desc.text, sizeof desc.text)));
        put(static_cast<unsigned>(desc.value));
        for (int i = 0; i < 3; ++i)
            put(static_cast<unsigned>(desc.bytes[i]));
        // The fourth byte stands outside the loop so that the line ends without a separator.
        out << static_cast<unsigned>(desc.bytes[3]);
        // Assigned only once the line is complete, so an exception while building it leaves the
        // earlier text as it was.
        text = out.str();
        return text.c_str();
    } catch (...) {
        return nullptr;
    }
}

// Text options exist only for devices run in the measurement worker; for a driver in this process
// the answer is kBadArgument.
OxError MDSetDeviceOption(void* h, const char* name, const char* value) {
    if (!h)
        return kBadArgument;
    try {
        // The static_cast is unchecked and relies on a rule: only classes derived from
        // MDSubprocessManagedDevice may answer true to isSubprocessManaged.
        if (driver(h)->isSubprocessManaged())
            return cmd::SetDeviceOption(
                static_cast<MDSubprocessManagedDevice*>(driver(h))->remoteHandle(), name, value);
        return kBadArgument;
    } catch (...) {
        return kFailure;
    }
}

// Sets a whole-number option. Without a handle only OPT_BAUDRATE is known, and it applies to all
// drivers. With one, a worker-managed device forwards the option, and for the others the device
// identifier decides which option is valid. Exceptions end as kFailure.
OxError MDSetDeviceOptionValue(void* h, const char* name, long value) {
    try {
        // A null name becomes an empty string, which matches none of the options below.
        const std::string option = name ? name : "";
        if (!h) {
            if (option != "OPT_BAUDRATE")
                return kBadArgument;
            MDMeterbay::setBaudrate(value);
            return kOk;
        }
        MDMeterbay* d = driver(h);
        // Must come before the switch: a worker-managed device is a proxy, so the casts to the
        // concrete drivers below would not fit it, whatever its identifier.
        if (d->isSubprocessManaged())
            return cmd::SetDeviceOptionValue(
                null_throw(dynamic_cast<MDSubprocessManagedDevice*>(d))->remoteHandle(), name,
                value);
        switch (d->getDeviceID()) {
        case 11:
            if (option != "OPT_CALIBRATIONSET")
                return kNotSupported;
            // SwitchCalibrationSet answers with a bool, which is turned into a result code here.
            return null_throw(dynamic_cast<MDEyeOneDisplayPro*>(d))
                           ->SwitchCalibrationSet(static_cast<int>(value))
                       ? kOk
                       : kFailure;
        case 19: {
            auto* tz2 = null_throw(dynamic_cast<MDQORATZ2*>(d));
            if (option != "OPT_CALIBRATIONSET")
                return kNotSupported;
            // Only the first index comes from the caller; the second is set to 0. The driver's
            // particular error code is reduced to kFailure.
            return md::negative(tz2->setCorrelationIndex(static_cast<unsigned>(value), 0))
                       ? kFailure
                       : kOk;
        }
        case 111:
        case 112:
        case 114:
        // These identifiers are known but have no options, hence kNotSupported; the default case
        // answers kBadArgument for identifiers this function does not know.
        case 115:
            return kNotSupported;
        case 155:
        case 158: {
            if (option != "OPT_SYNCSET")
                return kNotSupported;
            bool synced = false;
            // Both identifiers share the option but belong to different classes, so the cast has
            // to follow the identifier.
            if (d->getDeviceID() == 155)
                synced = null_throw(dynamic_cast<MDSpecbos1211*>(d))->setSync();
            else
                synced = null_throw(dynamic_cast<MDSpectraval1501*>(d))->setSync();
            return synced ? kOk : kFailure;
        }
        default:
            return kBadArgument;
        }
    } catch (...) {
        return kFailure;
    }
}

// The reading counterpart of MDSetDeviceOptionValue. It needs a handle even for OPT_BAUDRATE,
// which cannot be read back here. A null `value` is allowed, and the call then returns just the
// result code.
OxError MDGetDeviceOptionValue(void* h, const char* name, long* value) {
    if (!h)
        return kBadArgument;
    try {
        const std::string option = name ? name : "";
        MDMeterbay* d = driver(h);
        if (d->isSubprocessManaged()) {
            // A local variable takes the worker's answer, so the caller's value is left alone when
            // the request fails.
            long v = 0;
            const OxError rc = cmd::GetDeviceOptionValue(
                null_throw(dynamic_cast<MDSubprocessManagedDevice*>(d))->remoteHandle(), name, v);
            if (!md::negative(rc) && value)
                *value = v;
            return rc;
        }
        const MDDeviceID id = d->getDeviceID();
        if (id == 19 && option == "OPT_CALIBRATIONSET") {
            auto* tz2 = null_throw(dynamic_cast<MDQORATZ2*>(d));
            // Two indices are read because the driver returns a pair; only the first, the one the
            // setter takes from the caller, is reported.
            unsigned setting = 0, other = 0;
            const OxError rc = tz2->getCorrelationIndex(&setting, &other);
            if (md::negative(rc))
                return rc;
            if (value)
                *value = static_cast<long>(setting);
            return rc;
        }
        if (id == 11 && option == "OPT_CALIBRATIONSET") {
            // Preset to -1, so a driver that writes nothing gives the caller -1. The value is
            // stored whatever the result code, so callers check the code first.
            int set = -1;
            const OxError rc = null_throw(dynamic_cast<MDEyeOneDisplayPro*>(d))->GetCurrentCalibrationSet(&set);
            if (value)
                *value = set;
            return rc;
        }
        // Reached when no readable option matched: known devices answer kNotSupported, others
        // kBadArgument. A new readable option has to be handled above this line.
        if (id == 11 || id == 19 || (id >= 111 && id <= 115) || id == 155 || id == 158)
            return kNotSupported;
        return kBadArgument;
    } catch (...) {
        return kFailure;
    }
}

// Only worker-managed devices have floating-point options. Unlike the whole-number getter, this
// one refuses a null `value`.
OxError MDGetDeviceOptionDoubleValue(void* h, const char* name, double* value) {
    if (!h || !value)
        return kBadArgument;
    try {
        MDMeterbay* d = driver(h);
        if (d->isSubprocessManaged()) {
            double v = 0;
            const OxError rc = cmd::GetDeviceOptionDoubleValue(
                static_cast<MDSubprocessManagedDevice*>(d)->remoteHandle(), name, v);
            // The caller's value changes only on success.
            if (!md::negative(rc))
                *value = v;
            return rc;
        }
        return kNotSupported;
    } catch (...) {
        return kFailure;
    }
}

// Forwards to the worker; a driver in this process answers kNotSupported, where MDSetDeviceOption
// answers kBadArgument.
OxError MDSetDeviceOptionDoubleValue(void* h, const char* name, double value) {
    if (!h)
        return kBadArgument;
    try {
        MDMeterbay* d = driver(h);
        if (d->isSubprocessManaged())
            return cmd::SetDeviceOptionDoubleValue(
                static_cast<MDSubprocessManagedDevice*>(d)->remoteHandle(), name, value);
        return kNotSupported;
    } catch (...) {
        return kFailure;
    }
}

// ---- Built-in front sensors ------------------------------------------------------------------

OxError MDCalcIFSTempCorrectParam(void* h) {
    // The sensor library works on the HID handle, not on the driver. A device without one gets
    // kBadArgument, as does a null handle.
    void* hid = h ? MDGetHIDHandle(h) : nullptr;
    if (!hid)
        return kBadArgument;
    try {
        auto f = DllLibpanelsense::Inst().fn<panelsense_fn::CalcTempFn>(
            panelsense_fn::CalculateTempCorrectionCofficient);
        // A function that could not be found in the library gives kLibraryMissing, the same code
        // as an exception from loading or calling it below.
        return f ? f(hid) : kLibraryMissing;
    } catch (...) {
        return kLibraryMissing;
    }
}

OxError MDGetIFSBrightCorrectParamUpdateEnabled(void* h, signed char* enabled) {
    void* hid = h ? MDGetHIDHandle(h) : nullptr;
    if (!hid)
        return kBadArgument;
    try {
        auto f = DllLibpanelsense::Inst().fn<panelsense_fn::GetBrightFn>(
            panelsense_fn::GetEveryUpdateBrightCorrectParam);
        // signed char and char are distinct types of the same size, so the pointer needs a cast
        // although the byte it refers to is the same. A null pointer is passed on to the library.
        return f ? f(hid, reinterpret_cast<char*>(enabled)) : kLibraryMissing;
    } catch (...) {
        return kLibraryMissing;
    }
}

// Same path as the getter, but the flag goes by value, so a plain conversion to char is enough.
OxError MDSetIFSBrightCorrectParamUpdateEnabled(void* h, signed char enabled) {
    void* hid = h ? MDGetHIDHandle(h) : nullptr;
    if (!hid)
        return kBadArgument;
    try {
        auto f = DllLibpanelsense::Inst().fn<panelsense_fn::SetBrightFn>(
            panelsense_fn::SetEveryUpdateBrightCorrectParam);
        return f ? f(hid, static_cast<char>(enabled)) : kLibraryMissing;
    } catch (...) {
        return kLibraryMissing;
    }
}

// ---- The measurement worker (switched off) ---------------------------------------------------

int MDSupportsSubprocess(const MDDeviceID* ids, unsigned long count) {
    // An exception counts as "not supported". The list is passed on unchecked, and
    // MDSupports32bitCompatibilityProcess calls this with null and a count of 0, so Supports has
    // to accept that.
    return guardedAnswer(0, [&] { return MDSubprocess::Inst().Supports(ids, count) ? 1 : 0; });
}
OxError MDLaunchSubprocess(const char* path, const char* second) {
    return guarded([&] { return MDSubprocess::Inst().launch(path, second) ? kOk : kFailure; });
}
OxError MDQuitSubprocess(void) {
    return guarded([] {
        // quit() gives no result, so kOk means only that it did not throw.
        MDSubprocess::Inst().quit();
        return kOk;
    });
}
int MDExecSubprocess(int argc, char** argv) {
    // An exception gives 1, which as a process exit code means failure.
    return guardedAnswer(1, [&] { return MDSubprocessApp::Inst().exec(argc, argv); });
}
int MDSupports32bitCompatibilityProcess(void) { return MDSupportsSubprocess(nullptr, 0); }
// The 32-bit compatibility calls have no process of their own: launching and quitting act on the
// same worker as the calls above.
OxError MDLaunch32bitCompatibilityProcess(const char* path, const char* second) {
    return MDLaunchSubprocess(path, second);
}
OxError MDQuit32bitCompatibilityProcess(void) { return MDQuitSubprocess(); }

}  // extern "C"

// Stands outside extern "C" because it overloads the C function of the same name: two functions
// with C linkage cannot differ in their parameters alone. It therefore has C++ linkage, and
// callers need a C++ declaration to reach it.
OxError MDMeasureSpectralRadiance(void* h, double* samples) {
    return call(h, [&](MDMeterbay* d) { return samples ? d->measureSpectralRadiance(samples) : kBadArgument; });
}
// Answers kNotSupported without looking at its arguments, so a null handle gives that code as well
// and not kBadArgument.
OxError MDMeasureSpectralRadiance2(void*, MDSpectralRadianceData*, MDSpectralRadianceData*) {
    return kNotSupported;
}
