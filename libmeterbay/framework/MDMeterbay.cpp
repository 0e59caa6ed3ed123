/*
 * Runs one instrument driver: it opens and closes the device, sets its mode and measures, leaving
 * the device work to virtuals that the driver supplies. A measured colour passes from doMeasureXYZ
 * through a finite check, then through the corrector if one is set, and on to the caller and the
 * recorder. During playback recorded colours replace that whole path. Operations that a driver
 * does not override answer with a neutral default, mostly kNotSupported. The measuring methods
 * take no lock themselves, so callers that share a driver hold lock() around them.
 */
#include "MDMeterbay.h"

#include <cmath>

#include "Logger.h"
#include "Numbers.h"

long MDMeterbay::s_baudrate_ = 0;

MDMeterbay::MDMeterbay(const MDDeviceID& id, const char* name)
    : deviceID(id), deviceName(name ? name : "") {}

// Does not close the device: by the time a base destructor runs, the derived driver and its
// doClose are gone. Whoever destroys an open driver has to call close() first.
MDMeterbay::~MDMeterbay() = default;

OxError MDMeterbay::open(MDOpenOptionFlags flags) {
    // A second open() starts afresh. On a device that is not open close() returns kFailure, which
    // is of no interest here and is dropped.
    close();
    const OxError opened = doOpen();
    if (md::negative(opened))
        return opened;
    // Set before the mode is sent, because close() does nothing while isOpen is false and could
    // not undo a failed doSetMode below.
    isOpen = true;
    // With this flag neither the stored mode fields nor the device's mode are touched; without it
    // all three go back to 0.
    if (flags & MD_OPEN_KEEP_MODE)
        return opened;
    measurementMode = 0;
    illuminationKey = 0;
    observerKey = 0;
    const OxError rc = doSetMode(0, 0, 0);
    if (md::negative(rc))
        close();
    return rc;
}

OxError MDMeterbay::close() {
    if (!isOpen)
        return md::kFailure;
    // The driver's result is ignored: the device counts as closed whatever doClose returns.
    doClose();
    isOpen = false;
    return md::kOk;
}

bool MDMeterbay::isValidConnection() { return false; }
const std::string& MDMeterbay::getSerial() const { return serialNumber; }
OxError MDMeterbay::setMeasurementSpeed(int) { return md::kNotSupported; }
OxError MDMeterbay::getMeasurementSpeed(int*) { return md::kNotSupported; }
OxError MDMeterbay::getButtonState(MDButtonState*) { return md::kNotSupported; }
bool MDMeterbay::supportsAmbient() { return ambientSupported; }
bool MDMeterbay::supportsReflectance() { return reflectanceSupported; }

void MDMeterbay::record(const colour& c) {
    // A stream that has failed stays failed, so recording stops after the first write error. A
    // stream that was never opened is still good() at first; its first write fails and later calls
    // return here.
    if (!recorder.good())
        return;
    recorder << md::recordLine(c);
    recorder.flush();
}

// The driver measures into a copy: a reading that is not a number never reaches the caller,
// whatever instrument, SDK or sensor library it came from.
OxError MDMeterbay::measureChecked(colour* result) {
    if (!result)
        return doMeasureXYZ(nullptr);
    // Starts from the caller's colour rather than an empty one, so members the driver leaves
    // alone, such as x and y of a black reading, keep the caller's values.
    colour reading = *result;
    const OxError rc = doMeasureXYZ(&reading);
    // A driver's own error code is passed on. Only a code that counts as measured is replaced by
    // kFailure, since the numbers contradict it.
    if (!md::WroteFiniteColour(*result, reading))
        return md::measured(rc) ? md::kFailure : rc;
    *result = reading;
    return rc;
}

// The same for what the corrector makes of a reading; `rc` is the measurement's result.
OxError MDMeterbay::correctChecked(colour* out, colour reading, OxError rc) {
    colour corrected = *out;
    // `reading` is the corrector's input and `corrected` its output, preset from *out so that
    // members it does not write stay as the caller had them.
    MDCorrectMeasuredValue(corrector, &corrected, reading);
    if (!md::WroteFiniteColour(*out, corrected))
        return md::kFailure;
    *out = corrected;
    return rc;
}

OxError MDMeterbay::measureXYZ(colour* result) {
    // Played colours return before the finite check, the corrector and the recorder, so none of
    // them touches a played value. A null result still uses up one recorded colour.
    if (player.isPlaying()) {
        const colour c = player.next();
        if (result)
            *result = c;
        return md::kOk;
    }
    if (!result)
        return measureChecked(nullptr);
    // The reading is corrected on its way to the caller: a correction that is refused leaves
    // the caller's colour as it was, not holding the uncorrected reading.
    colour reading = *result;
    // If the reading is refused, `reading` still equals *result, so copying it back below changes
    // nothing.
    OxError rc = measureChecked(&reading);
    if (corrector && md::measured(rc))
        rc = correctChecked(result, reading, rc);
    else
        *result = reading;
    record(*result);
    return rc;
}

// Gives the uncorrected and the corrected colour of one measurement. The corrected one is worked
// out from *raw, so with a null raw it is left untouched. If the correction is refused, *raw keeps
// the valid reading and the result is kFailure.
OxError MDMeterbay::measureXYZ(colour* raw, colour* corrected) {
    if (player.isPlaying()) {
        const colour c = player.next();
        if (corrected)
            *corrected = c;
        if (raw)
            *raw = c;
        return md::kOk;
    }
    OxError rc = measureChecked(raw);
    if (raw && corrected && md::measured(rc)) {
        if (corrector)
            rc = correctChecked(corrected, *raw, rc);
        else
            *corrected = *raw;
    }
    if (corrected)
        record(*corrected);
    return rc;
}

OxError MDMeterbay::measureXYZWithPatch(colour* result, colour patch) {
    // No patch goes out during playback, as nothing is measured then. Otherwise a negative answer
    // from the patch setter ends the call before any measurement.
    if (!player.isPlaying()) {
        const OxError rc = setRGBPatchToBeMeasrued(patch);
        if (md::negative(rc))
            return rc;
    }
    return measureXYZ(result);
}

OxError MDMeterbay::measureXYZWithPatch(colour* raw, colour* corrected, colour patch) {
    if (!player.isPlaying()) {
        const OxError rc = setRGBPatchToBeMeasrued(patch);
        if (md::negative(rc))
            return rc;
    }
    return measureXYZ(raw, corrected);
}

OxError MDMeterbay::measureFlickerFMA(double*) { return md::kNotSupported; }
OxError MDMeterbay::updateBlackCancelParam() { return md::kNotSupported; }
bool MDMeterbay::hasArm() { return false; }
OxError MDMeterbay::takeOutArm() { return md::kNotSupported; }
OxError MDMeterbay::takeInArm() { return md::kNotSupported; }
bool MDMeterbay::hasMultipleSensorPosition() { return false; }
// Succeeds even without several positions: a device with a single one is always at position 0.
OxError MDMeterbay::getSensorPosition(MDSensorPosition* position) {
    if (position)
        *position = 0;
    return md::kOk;
}
bool MDMeterbay::hasTargetMarker() { return false; }
OxError MDMeterbay::setTargetMarkerStatus(MDTargetMarkerStatus) { return md::kNotSupported; }
OxError MDMeterbay::getTargetMarkerStatus(MDTargetMarkerStatus*) { return md::kNotSupported; }
bool MDMeterbay::hasExteriorLight() { return false; }
OxError MDMeterbay::getExteriorLightingState(MDExteriorLightingState*) { return md::kNotSupported; }
OxError MDMeterbay::setExteriorLightingState(MDExteriorLightingState) { return md::kNotSupported; }
OxError MDMeterbay::getExteriorLightEnabled(signed char*, unsigned int*) { return md::kNotSupported; }
OxError MDMeterbay::setExteriorLightEnabled(signed char, unsigned int) { return md::kNotSupported; }
OxError MDMeterbay::getParameterDescription(MDParamPage, MDParameterDescription*) {
    return md::kNotSupported;
}
OxError MDMeterbay::setParameterDescription(MDParamPage, MDParameterDescription) {
    return md::kNotSupported;
}
OxError MDMeterbay::doGetCorrelationRefCorrectionInfo(MDDeviceID*, std::string*, unsigned short*) {
    return md::kNotSupported;
}
// Accepts any type by default, so a driver without calibration types does not block the choice of
// a corrector in chooseWithCalType.
OxError MDMeterbay::setSensorCalType(MDSensorCalType) { return md::kOk; }
OxError MDMeterbay::doApplyCorrelationCorrection(unsigned long) { return md::kNotSupported; }
OxError MDMeterbay::doReleaseCorrelationCorrection() { return md::kNotSupported; }
OxError MDMeterbay::doApplyCorrelationMatrix(const double (*)[9], const MDCorrelationMatrixInfo&,
                                             const SNX2_Date&) {
    return md::kNotSupported;
}
// Releasing means applying the 3x3 identity (ones at indices 0, 4 and 8) with empty info and date.
// The call is virtual, so a driver that overrides only doApplyCorrelationMatrix gets a working
// release too.
OxError MDMeterbay::doReleaseCorrelationMatrix() {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const MDCorrelationMatrixInfo info{};
    const SNX2_Date date{};
    return doApplyCorrelationMatrix(&identity, info, date);
}
unsigned int MDMeterbay::GetCorrectionTableCount() { return 0; }
OxError MDMeterbay::SetCorrectionTableIndex(unsigned int) { return md::kNotSupported; }
OxError MDMeterbay::GetCorrectionTableIndex(unsigned int* index) {
    if (index)
        *index = 0;
    return md::kNotSupported;
}
OxError MDMeterbay::GetCorrectionTableName(unsigned int, char*, unsigned int* size) {
    if (size)
        *size = 0;
    return md::kNotSupported;
}
OxError MDMeterbay::GetCorrectionTableObserver(unsigned int, MDObserverKey*) {
    return md::kNotSupported;
}
OxError MDMeterbay::measureSpectralRadiance(double*) { return md::kNotSupported; }
OxError MDMeterbay::getSpectralRadianceFixedData(unsigned long*, unsigned long*, unsigned long*,
                                                 unsigned long*) {
    return md::kNotSupported;
}
OxError MDMeterbay::measureSpectralRadiance(MDSpectralRadianceData*) { return md::kNotSupported; }
bool MDMeterbay::isSubprocessManaged() const { return false; }
OxError MDMeterbay::doMeasureRaw(MDMeasurementData*) { return md::kNotSupported; }

OxError MDMeterbay::measureRaw(MDMeasurementData* data) {
    if (!data)
        return doMeasureRaw(nullptr);
    MDMeasurementData reading = *data;
    const OxError rc = doMeasureRaw(&reading);
    // Unlike the colour check, this looks at the final values only. A value that is not finite in
    // the caller's own data, left alone by the driver, also refuses the reading, so callers should
    // pass initialised data.
    for (double v : reading.values)
        if (!std::isfinite(v))
            return md::measured(rc) ? md::kFailure : rc;
    *data = reading;
    return rc;
}
OxError MDMeterbay::setRGBPatchToBeMeasrued(colour) { return md::kNotSupported; }

const std::string& MDMeterbay::doGetProbeName(unsigned long) {
    // Static, because the method returns a reference and the C interface hands out its c_str()
    // after the call has ended.
    static const std::string empty;
    return empty;
}
const std::string& MDMeterbay::doGetProbeSerial(unsigned long) {
    static const std::string empty;
    return empty;
}

OxError MDMeterbay::setMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                            MDObserverKey observer) {
    // The fields are stored before the driver is asked, so they hold the requested mode even if
    // doSetMode refuses it.
    measurementMode = mode;
    illuminationKey = illumination;
    observerKey = observer;
    return doSetMode(mode, illumination, observer);
}

MDMock& MDMock::Inst() {
    static MDMock mock;
    return mock;
}
