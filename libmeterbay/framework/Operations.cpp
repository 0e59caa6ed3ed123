// The operations on an open handle: thin forwarders to the driver, some under its lock, and
// the few functions that do more (options, correlation records).
#include <cstring>
#include <mutex>
#include <sstream>

#include "DllModule.h"
#include "MDEyeOneDisplayPro.h"
#include "MDQORAColorSensor.h"
#include "MDSpecbos1211.h"
#include "MDSpectraval1501.h"
#include "Subprocess.h"

using namespace md;

namespace {

MDMeterbay* driver(void* handle) { return static_cast<MDMeterbay*>(handle); }

template <typename F>
auto locked(void* handle, F f) -> decltype(f(driver(handle))) {
    MDMeterbay* d = driver(handle);
    std::lock_guard<MDMeterbay> hold(*d);
    return f(d);
}

MDQORAColorSensor* sensor(void* handle) {
    return dynamic_cast<MDQORAColorSensor*>(driver(handle));
}

}  // namespace

extern "C" {

int MDIsValidConnection(void* h) {
    return h ? locked(h, [](MDMeterbay* d) { return d->isValidConnection(); }) : 0;
}
const char* MDGetSerialNumber(void* h) { return h ? driver(h)->getSerial().c_str() : nullptr; }
const char* MDGetProbeName(void* h, unsigned long index) {
    return h ? driver(h)->getProbeName(index).c_str() : nullptr;
}
const char* MDGetProbeSerialNumber(void* h, unsigned long index) {
    return h ? driver(h)->getProbeSerial(index).c_str() : nullptr;
}
OxError MDSetMode(void* h, MDMeasurementMode mode, MDObserverKey observer) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->setMode(mode, 0, observer); })
             : kBadArgument;
}
int MDIsCalibrationNecessary(void* h) { return h ? driver(h)->isCalibrationNecessary() : 0; }
int MDSupportsAmbient(void* h) { return h ? driver(h)->supportsAmbient() : 0; }
int MDSupportsReflectance(void* h) { return h ? driver(h)->supportsReflectance() : 0; }
OxError MDCalibrate(void* h) {
    return h ? locked(h, [](MDMeterbay* d) { return d->calibrate(); }) : kBadArgument;
}
OxError MDMeasureXYZ(void* h, colour* result) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->measureXYZ(result); }) : kBadArgument;
}
OxError MDMeasureXYZ2(void* h, colour* raw, colour* corrected) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->measureXYZ(raw, corrected); })
             : kBadArgument;
}
OxError MDMeasureXYZWithPatch(void* h, colour* result, colour patch) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->measureXYZWithPatch(result, patch); })
             : kBadArgument;
}
OxError MDMeasureXYZWithPatch2(void* h, colour* raw, colour* corrected, colour patch) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->measureXYZWithPatch(raw, corrected, patch); })
             : kBadArgument;
}
OxError MDMeasureRaw(void* h, MDMeasurementData* data) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->measureRaw(data); }) : kBadArgument;
}
OxError MDMeasureFlickerFMA(void* h, double* value) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->measureFlickerFMA(value); }) : kBadArgument;
}
OxError MDUpdateBlackCancelParam(void* h) {
    return h ? locked(h, [](MDMeterbay* d) { return d->updateBlackCancelParam(); }) : kBadArgument;
}
int MDSupportsMeasurementSpeed(void* h) { return h ? driver(h)->supportsMeasurementSpeed() : 1; }
OxError MDSetMeasurementSpeed(void* h, int speed) {
    return h ? driver(h)->setMeasurementSpeed(speed) : kBadArgument;
}
OxError MDGetMeasurementSpeed(void* h, int* speed) {
    return h ? driver(h)->getMeasurementSpeed(speed) : kBadArgument;
}
OxError MDGetButtonState(void* h, MDButtonState* state) {
    return h ? driver(h)->getButtonState(state) : kBadArgument;
}
int MDHasArm(void* h) { return h ? driver(h)->hasArm() : 0; }
OxError MDTakeOutArm(void* h) { return h ? driver(h)->takeOutArm() : kBadArgument; }
OxError MDTakeInArm(void* h) { return h ? driver(h)->takeInArm() : kBadArgument; }
int MDHasMultipleSensorPosition(void* h) { return h ? driver(h)->hasMultipleSensorPosition() : 0; }
OxError MDGetSensorPosition(void* h, MDSensorPosition* position) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->getSensorPosition(position); })
             : kBadArgument;
}
int MDHasTargetMarker(void* h) { return h ? driver(h)->hasTargetMarker() : 0; }
OxError MDSetTargetMarker(void* h, MDTargetMarkerStatus status) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->setTargetMarkerStatus(status); })
             : kBadArgument;
}
OxError MDGetTargetMarker(void* h, MDTargetMarkerStatus* status) {
    return h ? locked(h, [&](MDMeterbay* d) { return d->getTargetMarkerStatus(status); })
             : kBadArgument;
}
int MDHasExteriorLight(void* h) { return h ? driver(h)->hasExteriorLight() : 1; }
OxError MDGetExteriorLightingState(void* h, MDExteriorLightingState* state) {
    return h ? driver(h)->getExteriorLightingState(state) : kBadArgument;
}
OxError MDSetExteriorLightingState(void* h, MDExteriorLightingState state) {
    return h ? driver(h)->setExteriorLightingState(state) : kBadArgument;
}
OxError MDGetExteriorLightEnabled(void* h, signed char* enabled, unsigned int* value) {
    return h ? driver(h)->getExteriorLightEnabled(enabled, value) : kBadArgument;
}
OxError MDSetExteriorLightEnabled(void* h, signed char enabled, unsigned int value) {
    return h ? driver(h)->setExteriorLightEnabled(enabled, value) : kBadArgument;
}
OxError MDGetParameterDescription(void* h, MDParameterDescription* description) {
    return h ? driver(h)->getParameterDescription(0, description) : kBadArgument;
}
OxError MDSetParameterDescription(void* h, MDParameterDescription description) {
    return h ? driver(h)->setParameterDescription(0, description) : kBadArgument;
}
OxError MDApplyPlainCorrection(void* h) { return h ? driver(h)->applyPlainCorrection() : kBadArgument; }
OxError MDApplyPlainCorrectionForMonitor(void* h, const char* productName, unsigned short code) {
    return h ? driver(h)->applyPlainCorrectionForMonitor(productName, code) : kBadArgument;
}
OxError MDApplyEmissionCorrection(void* h, MDObserverKey observer, const char* productName,
                                  unsigned short code) {
    return h ? driver(h)->applyEmissionCorrection(observer, productName, code) : kBadArgument;
}
OxError MDApplyPaperWhiteCorrection(void* h, MDObserverKey observer) {
    return h ? driver(h)->applyPaperWhiteCorrection(observer) : kBadArgument;
}
OxError MDReleaseCorrection(void* h) {
    if (!h)
        return kBadArgument;
    driver(h)->releaseCorrection();
    return kOk;
}
OxError MDApply10DegCorrectionFor2DegCorrelatedMeasurement(void* h) {
    return h ? driver(h)->apply10DegCorrectionFor2DegCorrelatedMeasurement() : kBadArgument;
}
OxError MDApplyPlainCorrectionFor2DegCorrelatedMeasurement(void* h) {
    return h ? driver(h)->applyPlainCorrectionFor2DegCorrelatedMeasurement() : kBadArgument;
}
unsigned int MDGetExCorrectionCount(void* h) { return h ? driver(h)->GetCorrectionTableCount() : 0; }
OxError MDSetExCorrectionIndex(void* h, unsigned int index) {
    return h ? driver(h)->SetCorrectionTableIndex(index) : kBadArgument;
}
OxError MDGetExCorrectionIndex(void* h, unsigned int* index) {
    return h ? driver(h)->GetCorrectionTableIndex(index) : kBadArgument;
}
OxError MDGetExCorrectionName(void* h, unsigned int index, char* buffer, unsigned int* size) {
    return h && size ? driver(h)->GetCorrectionTableName(index, buffer, size) : kBadArgument;
}
OxError MDGetExCorrectionObserver(void* h, unsigned int index, MDObserverKey* observer) {
    return h ? driver(h)->GetCorrectionTableObserver(index, observer) : kBadArgument;
}
OxError MDEnumCorrelationCorrection(void* h, unsigned long index, MDDeviceID* reference,
                                    char (*first)[33], char (*second)[33], char (*third)[17],
                                    unsigned long* id) {
    return h ? driver(h)->enumCorrelationCorrection(index, reference, first, second, third, id)
             : kBadArgument;
}
OxError MDApplyCorrelationCorrection(void* h, unsigned long id) {
    return h ? driver(h)->applyCorrelationCorrection(id) : kBadArgument;
}
OxError MDReleaseCorrelationCorrection(void* h) {
    return h ? driver(h)->releaseCorrelationCorrection() : kBadArgument;
}
OxError MDEnumCorrelationMatrix(void* h, const char* productName, unsigned short code,
                                unsigned long index, MDDeviceID* reference, char (*name)[33],
                                unsigned long* id) {
    return h ? driver(h)->enumCorrelationMatrix(productName ? productName : "", code, index,
                                                reference, name, id)
             : kBadArgument;
}
OxError MDApplyCorrelationMatrix(void* h, unsigned long id) {
    return h ? driver(h)->applyCorrelationMatrix(id) : kBadArgument;
}
OxError MDReleaseCorrelationMatrix(void* h) {
    return h ? driver(h)->releaseCorrelationMatrix() : kBadArgument;
}
OxError MDClear9PointsCorrelationCorrection(void* h) {
    MDQORAColorSensor* s = h ? sensor(h) : nullptr;
    return s ? s->clear9PointsCorrection() : kBadArgument;
}
OxError MDApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(void* h,
                                                                       unsigned long correlationId,
                                                                       colour measured) {
    MDQORAColorSensor* s = h ? sensor(h) : nullptr;
    return s ? s->applyCorrelationCorrection(correlationId, measured) : kBadArgument;
}
OxError MDCopyCurrentCorrelationData(void* h, MDCorrelationData** out) {
    MDQORAColorSensor* s = h && out ? sensor(h) : nullptr;
    return s ? s->copyCurrentCorrelationData(out) : kBadArgument;
}
OxError MDSetCorrelationData(void* h, const MDCorrelationData* data, const colour* measured) {
    MDQORAColorSensor* s = h && data ? sensor(h) : nullptr;
    return s ? s->setCorrelationData(*data, measured) : kBadArgument;
}
OxError MDGetCurrentCorrelationDataDescAndID(void* h, MDParameterDescription* description,
                                             unsigned long* correlationId, unsigned long* second) {
    MDQORAColorSensor* s = h ? sensor(h) : nullptr;
    return s ? s->getCurrentCorrelationDataDescAndID(description, correlationId, second)
             : kBadArgument;
}
// The spectral functions check their handle and result pointers like every other operation,
// rather than reaching the driver through a null pointer.
OxError MDMeasureSpectralRadiance(void* h, MDSpectralRadianceData* samples) {
    return h && samples ? driver(h)->measureSpectralRadiance(samples) : kBadArgument;
}
OxError MDSpectralRadianceFixedData(void* h, unsigned long* first, unsigned long* last,
                                    unsigned long* step, unsigned long* count) {
    return h ? driver(h)->getSpectralRadianceFixedData(first, last, step, count) : kBadArgument;
}
OxError MDOpenXRiteControlPanel(void) { return kNotSupported; }

void MDCorrelationDataRelease(MDCorrelationData* data) { delete data; }

const char* MDCorrelationDataGetAsString(const MDCorrelationData* data) {
    static std::string text;
    if (!data)
        return nullptr;
    try {
        std::ostringstream out;
        const auto& d = data->data;
        auto put = [&out](const auto& v) { out << v << '|'; };
        put(d.calibrationA);
        put(d.calibrationB);
        put(d.calibrationInteger);
        for (double v : d.calibrationTable1)
            put(v);
        for (double v : d.calibrationTable2)
            put(v);
        for (int row = 0; row < 9; ++row) {
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable1[row * 3 + k]);
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable1[27 + row * 3 + k]);
        }
        for (double v : d.correctionMatrix)
            put(v);
        for (int row = 0; row < 9; ++row) {
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable2[row * 3 + k]);
            for (int k = 0; k < 3; ++k)
                put(d.correctionTable2[27 + row * 3 + k]);
        }
        put(d.correctionA);
        put(d.correctionB);
        put(d.luminanceLevelFactor);
        put(static_cast<unsigned>(d.luminanceLevel));
        for (const auto& row : data->correlationMatrix)
            for (double v : row)
                put(v);
        const auto& desc = data->description;
        put(desc.id);
        put(std::string(desc.text, strnlen(desc.text, sizeof desc.text)));
        put(static_cast<unsigned>(desc.value));
        for (int i = 0; i < 3; ++i)
            put(static_cast<unsigned>(desc.bytes[i]));
        out << static_cast<unsigned>(desc.bytes[3]);
        text = out.str();
        return text.c_str();
    } catch (...) {
        return nullptr;
    }
}

OxError MDSetDeviceOption(void* h, const char* name, const char* value) {
    if (!h)
        return kBadArgument;
    try {
        if (driver(h)->isSubprocessManaged())
            return cmd::SetDeviceOption(
                static_cast<MDSubprocessManagedDevice*>(driver(h))->remoteHandle(), name, value);
        return kBadArgument;
    } catch (...) {
        return kFailure;
    }
}

OxError MDSetDeviceOptionValue(void* h, const char* name, long value) {
    const std::string option = name ? name : "";
    try {
        if (!h) {
            if (option != "OPT_BAUDRATE")
                return kBadArgument;
            MDMeterbay::setBaudrate(value);
            return kOk;
        }
        MDMeterbay* d = driver(h);
        if (d->isSubprocessManaged())
            return cmd::SetDeviceOptionValue(
                null_throw(dynamic_cast<MDSubprocessManagedDevice*>(d))->remoteHandle(), name,
                value);
        switch (d->getDeviceID()) {
        case 11:
            if (option != "OPT_CALIBRATIONSET")
                return kNotSupported;
            return null_throw(dynamic_cast<MDEyeOneDisplayPro*>(d))
                           ->SwitchCalibrationSet(static_cast<int>(value))
                       ? kOk
                       : kFailure;
        case 19: {
            auto* tz2 = null_throw(dynamic_cast<MDQORATZ2*>(d));
            if (option != "OPT_CALIBRATIONSET")
                return kNotSupported;
            return md::negative(tz2->setCorrelationIndex(static_cast<unsigned>(value), 0))
                       ? kFailure
                       : kOk;
        }
        case 111:
        case 112:
        case 114:
        case 115:
            return kNotSupported;
        case 155:
        case 158: {
            if (option != "OPT_SYNCSET")
                return kNotSupported;
            bool synced = false;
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

OxError MDGetDeviceOptionValue(void* h, const char* name, long* value) {
    if (!h)
        return kBadArgument;
    const std::string option = name ? name : "";
    try {
        MDMeterbay* d = driver(h);
        if (d->isSubprocessManaged()) {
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
            unsigned setting = 0, other = 0;
            const OxError rc = tz2->getCorrelationIndex(&setting, &other);
            if (md::negative(rc))
                return rc;
            if (value)
                *value = static_cast<long>(setting);
            return rc;
        }
        if (id == 11 && option == "OPT_CALIBRATIONSET") {
            int set = -1;
            const OxError rc = null_throw(dynamic_cast<MDEyeOneDisplayPro*>(d))->GetCurrentCalibrationSet(&set);
            if (value)
                *value = set;
            return rc;
        }
        if (id == 11 || id == 19 || (id >= 111 && id <= 115) || id == 155 || id == 158)
            return kNotSupported;
        return kBadArgument;
    } catch (...) {
        return kFailure;
    }
}

OxError MDGetDeviceOptionDoubleValue(void* h, const char* name, double* value) {
    if (!h || !value)
        return kBadArgument;
    try {
        MDMeterbay* d = driver(h);
        if (d->isSubprocessManaged()) {
            double v = 0;
            const OxError rc = cmd::GetDeviceOptionDoubleValue(
                static_cast<MDSubprocessManagedDevice*>(d)->remoteHandle(), name, v);
            if (!md::negative(rc))
                *value = v;
            return rc;
        }
        return kNotSupported;
    } catch (...) {
        return kFailure;
    }
}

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
    void* hid = h ? MDGetHIDHandle(h) : nullptr;
    if (!hid)
        return kBadArgument;
    try {
        auto f = DllLibpanelsense::Inst().fn<panelsense_fn::CalcTempFn>(
            panelsense_fn::CalculateTempCorrectionCofficient);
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
        return f ? f(hid, reinterpret_cast<char*>(enabled)) : kLibraryMissing;
    } catch (...) {
        return kLibraryMissing;
    }
}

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
    return MDSubprocess::Inst().Supports(ids, count) ? 1 : 0;
}
OxError MDLaunchSubprocess(const char* path, const char* second) {
    return MDSubprocess::Inst().launch(path, second) ? kOk : kFailure;
}
OxError MDQuitSubprocess(void) {
    MDSubprocess::Inst().quit();
    return kOk;
}
int MDExecSubprocess(int argc, char** argv) { return MDSubprocessApp::Inst().exec(argc, argv); }
int MDSupports32bitCompatibilityProcess(void) { return MDSupportsSubprocess(nullptr, 0); }
OxError MDLaunch32bitCompatibilityProcess(const char* path, const char* second) {
    return MDLaunchSubprocess(path, second);
}
OxError MDQuit32bitCompatibilityProcess(void) { return MDQuitSubprocess(); }

}  // extern "C"

OxError MDMeasureSpectralRadiance(void* h, double* samples) {
    return h && samples ? driver(h)->measureSpectralRadiance(samples) : kBadArgument;
}
OxError MDMeasureSpectralRadiance2(void*, MDSpectralRadianceData*, MDSpectralRadianceData*) {
    return kNotSupported;
}
