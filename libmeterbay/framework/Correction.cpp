// The driver base's side of measurement corrections: choosing the corrector through readingfix
// and handing correlations to the driver.
#include <cstring>

#include "Logger.h"
#include "MDMeterbay.h"

// Sets the driver's calibration type first and stores the corrector only when that returns exactly
// kOk. With any other result the former corrector stays in place and the code goes back to the
// caller, so a new corrector is never paired with a type the driver did not take.
OxError MDMeterbay::chooseWithCalType(void* newCorrector, MDSensorCalType type,
                                      const char* function) {
    // Logged before the driver is asked, so a refused type shows up in the log too.
    md::Logger::get().log(2, this, function, "Calibration type" + md::ToString(type));
    const OxError rc = setSensorCalType(type);
    if (rc == md::kOk)
        corrector = newCorrector;
    return rc;
}

// The calibration type comes from the corrector itself. A null corrector ends the call before the
// driver's type is touched.
OxError MDMeterbay::applyPlainCorrection() {
    void* c = MDGetPlainCorrector(this);
    if (!c)
        return md::kFailure;
    return chooseWithCalType(c, MDGetCorrectorSensorCalType(c), MD_FUNCTION);
}

// Uses the same corrector as applyPlainCorrection; only the calibration type differs, being looked
// up by device, product name and monitor code.
OxError MDMeterbay::applyPlainCorrectionForMonitor(const char* productName,
                                                   unsigned short monitorCode) {
    void* c = MDGetPlainCorrector(this);
    if (!c)
        return md::kFailure;
    return chooseWithCalType(
        c, MDGetCorrectorSensorCalTypeFromMonitor(deviceID, productName, monitorCode), MD_FUNCTION);
}

// Here the monitor and observer select the corrector itself, so its calibration type can be read
// from it directly.
OxError MDMeterbay::applyEmissionCorrection(MDObserverKey observer, const char* productName,
                                            unsigned short monitorCode) {
    void* c = MDGetEmissionCorrector(deviceID, observer, productName, monitorCode);
    if (!c)
        return md::kFailure;
    return chooseWithCalType(c, MDGetCorrectorSensorCalType(c), MD_FUNCTION);
}

// Stores the corrector without going through chooseWithCalType, so the driver keeps whatever
// calibration type was set before.
OxError MDMeterbay::applyPaperWhiteCorrection(MDObserverKey observer) {
    void* c = MDGetPaperWhiteCorrector(deviceID, observer);
    if (!c)
        return md::kFailure;
    corrector = c;
    return md::kOk;
}

// Only forgets the pointer: the corrector is not freed here, and the driver's calibration type is
// not set back.
void MDMeterbay::releaseCorrection() { corrector = nullptr; }

// The lookup goes by the caller's reference device, not by this object's deviceID, and the
// calibration type is left alone.
OxError MDMeterbay::apply10DegCorrectionFor2DegCorrectedMeasurement(MDDeviceID reference,
                                                                    const char* productName,
                                                                    unsigned short monitorCode) {
    void* c = MDGet10DegCorrectorFor2DegCorrectedMeasurement(reference, productName, monitorCode);
    if (!c)
        return md::kFailure;
    corrector = c;
    return md::kOk;
}

OxError MDMeterbay::applyPlainCorrectionFor2DegCorrectedMeasurement(MDDeviceID reference,
                                                                    const char* productName,
                                                                    unsigned short monitorCode) {
    void* c = MDGetPlainCorrectorFor2DegCorrectedMeasurement(reference, productName, monitorCode);
    if (!c)
        return md::kFailure;
    corrector = c;
    return md::kOk;
}

namespace {

// The defaults matter when the driver is asked, since its hook receives pointers to these fields.
struct Tie {
    MDDeviceID reference = 0;
    std::string productName;
    unsigned short monitorCode = 0;
};

// What the current measurement is tied to: the correlation matrix, else the correlation
// correction, else the driver's own answer.
OxError findTie(MDMeterbay& device, unsigned long matrixID, unsigned long correctionID, Tie& tie) {
    // An id of 0 means none is applied. The matrix wins when both are set: with matrix 5 and
    // correction 7 only 5 is looked up, and if that lookup fails the result is kFailure, with no
    // fallback to 7.
    if (matrixID != 0) {
        MDCorrelationMatrixInfo info{};
        if (md::negative(MDGetCorrelationMatrixInfo(matrixID, &info)))
            return md::kFailure;
        tie.reference = info.reference;
        // strnlen keeps the read inside the array even if the name fills the field without an end
        // mark.
        tie.productName.assign(info.productName, strnlen(info.productName, sizeof info.productName));
        tie.monitorCode = info.monitorCode;
        return md::kOk;
    }
    if (correctionID != 0) {
        MDCorrelationInfo info{};
        if (md::negative(MDGetCorrelationInfo(correctionID, &info)))
            return md::kFailure;
        tie.reference = info.reference;
        // A correlation record has its product name taken from its second text.
        tie.productName.assign(info.second, strnlen(info.second, sizeof info.second));
        tie.monitorCode = info.monitorCode;
        return md::kOk;
    }
    if (md::negative(device.doGetCorrelationRefCorrectionInfo(&tie.reference, &tie.productName,
                                                              &tie.monitorCode)))
        return md::kFailure;
    return md::kOk;
}

}  // namespace

// Depends on the ids kept by the apply and release methods for correlations, so the outcome
// follows whichever correlation is in force at the time of the call.
OxError MDMeterbay::apply10DegCorrectionFor2DegCorrelatedMeasurement() {
    Tie tie;
    if (md::negative(findTie(*this, correlationMatrixID, correlationCorrectionID, tie)))
        return md::kFailure;
    return apply10DegCorrectionFor2DegCorrectedMeasurement(tie.reference, tie.productName.c_str(),
                                                           tie.monitorCode);
}

OxError MDMeterbay::applyPlainCorrectionFor2DegCorrelatedMeasurement() {
    Tie tie;
    if (md::negative(findTie(*this, correlationMatrixID, correlationCorrectionID, tie)))
        return md::kFailure;
    return applyPlainCorrectionFor2DegCorrectedMeasurement(tie.reference, tie.productName.c_str(),
                                                           tie.monitorCode);
}

OxError MDMeterbay::enumCorrelationCorrection(unsigned long index, MDDeviceID* reference,
                                              char (*first)[33], char (*second)[33],
                                              char (*third)[17], unsigned long* id) {
    MDCorrelationInfo info{};
    unsigned long found = 0;
    const OxError rc =
        MDEnumCorrelationInfo(deviceID, serialNumber.c_str(), index, &info, &found);
    if (md::negative(rc))
        return rc;
    // The texts are copied with their end mark, which the record's fields always hold.
    info.first[sizeof info.first - 1] = '\0';
    info.second[sizeof info.second - 1] = '\0';
    info.third[sizeof info.third - 1] = '\0';
    // Each output is optional, and none is written when the enumeration fails.
    if (reference)
        *reference = info.reference;
    // The byte count comes from the record's field, so that field must never be larger than the
    // caller's array.
    if (first)
        std::memcpy(*first, info.first, sizeof info.first);
    if (second)
        std::memcpy(*second, info.second, sizeof info.second);
    if (third)
        std::memcpy(*third, info.third, sizeof info.third);
    if (id)
        *id = found;
    return rc;
}

// The id is kept only once the driver has accepted it, because findTie later relies on it.
OxError MDMeterbay::applyCorrelationCorrection(unsigned long id) {
    const OxError rc = doApplyCorrelationCorrection(id);
    if (!md::negative(rc))
        correlationCorrectionID = id;
    return rc;
}

// If the driver fails to release, the id stays and findTie keeps resolving to that correction.
OxError MDMeterbay::releaseCorrelationCorrection() {
    const OxError rc = doReleaseCorrelationCorrection();
    if (!md::negative(rc))
        correlationCorrectionID = 0;
    return rc;
}

OxError MDMeterbay::enumCorrelationMatrix(const std::string& productName, unsigned short monitorCode,
                                          unsigned long index, MDDeviceID* reference,
                                          char (*name)[33], unsigned long* id) const {
    MDCorrelationMatrixInfo info{};
    unsigned long found = 0;
    const OxError rc = MDEnumCorrelationMatrixInfo(deviceID, productName.c_str(), monitorCode,
                                                   index, &info, &found);
    if (md::negative(rc))
        return rc;
    // Forces an end mark, so the whole-field copy below always gives the caller a terminated
    // string.
    info.name[sizeof info.name - 1] = '\0';
    if (reference)
        *reference = info.reference;
    if (name)
        std::memcpy(*name, info.name, sizeof info.name);
    if (id)
        *id = found;
    return rc;
}

// An id of 0 is valid: the driver then gets the identity matrix with zeroed info and date, and on
// success the stored id becomes 0, which findTie reads as no matrix.
OxError MDMeterbay::applyCorrelationMatrix(unsigned long id) {
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    MDCorrelationMatrixInfo info{};
    SNX2_Date date{};
    unsigned long extra = 0;
    if (id != 0) {
        const OxError rc = MDGetCorrelationMatrix(id, &matrix, &extra);
        MDGetCorrelationMatrixInfo(id, &info);
        MDGetCorrelationMatrixDate(id, &date);
        // Returns before the driver is called, so the matrix in force and its stored id stay as
        // they were.
        if (md::negative(rc))
            return rc;
    }
    const OxError rc = doApplyCorrelationMatrix(&matrix, info, date);
    if (!md::negative(rc))
        correlationMatrixID = id;
    return rc;
}

// Clearing the id lets findTie move on to the correlation correction: with matrix 5 and correction
// 7 set, a successful release makes 7 the one looked up.
OxError MDMeterbay::releaseCorrelationMatrix() {
    const OxError rc = doReleaseCorrelationMatrix();
    if (!md::negative(rc))
        correlationMatrixID = 0;
    return rc;
}
