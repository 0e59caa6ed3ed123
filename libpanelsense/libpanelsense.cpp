// Built-in sensor functions by monitor-link handle, forwarded to the sensor library by index.
#include "libpanelsense.h"

namespace {

// Made in this layer, not by the library: it is returned when a reset kind or a sensor mode falls
// outside the accepted values. Other error codes pass through from the library unchanged.
constexpr OxError kRange = 0x80000001;

// An unregistered handle's 0xFFFFFFFF becomes -1 in this int. The value is not checked here; it
// goes on to the library function like any other index. Just the PANELSENSE_ functions use this
// helper, while the SNX2H_ forwarders call SNX2_GetHandleIndex themselves, so a change here does
// not reach them.
int indexOf(void* handle) { return SNX2_GetHandleIndex(handle); }

using Test = bool (*)(void*);

}  // namespace

extern "C" {

// Needs no handle, so it can be called before any handle has been validated.
uint32_t PANELSENSE_LibVersion(void) { return SNX2_LIB_VERSION; }

// This is the step that gives a handle its index, so it has to succeed before the other functions
// can reach a device through that handle. The type selects either a row of tests, of which one
// pass is enough, or a single test. The result tells whether the test passed; what the
// registration itself returned is not looked at.
bool PANELSENSE_ValidHandle(void* handle, uint32_t sensorType) {
    // Type 0 accepts three kinds of handle. The ZS101 and ZA124 tests appear in this row alone, so
    // no other type number reaches them.
    static const Test kAny0[] = {SNX2_ValidSNX2Handle, SNX2_ValidZS101Handle, SNX2_ValidZA124Handle};
    // Type 4 accepts whatever types 3, 6, 7 or 8 would accept one by one, since these are the same
    // four tests.
    static const Test kAny4[] = {SNX2_ValidZF105Handle, SNX2_ValidZG103Handle, SNX2_ValidZF104Handle,
                                 SNX2_ValidZG102Handle};
    // The position in this table is the sensor type, so entries must not be moved or removed.
    // Positions 0 and 4 are null because those types are handled by the rows above and never read
    // this table. Types 1 and 2 share one test, so a handle that passes for one passes for the
    // other under the same conditions.
    static const Test kOne[] = {nullptr,
                                SNX2_ValidSNX2Handle,
                                SNX2_ValidSNX2Handle,
                                SNX2_ValidZF105Handle,
                                nullptr,
                                SNX2_ValidZF105HumanDetectHandle,
                                SNX2_ValidZG103Handle,
                                SNX2_ValidZF104Handle,
                                SNX2_ValidZG102Handle,
                                SNX2_ValidZJ106Handle,
                                SNX2_ValidZA116Handle,
                                SNX2_ValidIFSv3Handle,
                                SNX2_ValidHSv2Handle,
                                SNX2_ValidIlluminanceHandle};
    // 13 is the last position in kOne, so this bound has to grow with the table. Because the type
    // is unsigned, a caller's -1 arrives as 4294967295 and is turned away here too.
    if (sensorType > 13) return false;
    bool pass = false;
    // In both loops the test call stands to the left of ||, so a pass found earlier does not skip
    // the later tests. Written as pass || t(handle), the loop would stop calling tests after the
    // first success.
    if (sensorType == 0)
        for (Test t : kAny0) pass = t(handle) || pass;  // every test of the row runs
    else if (sensorType == 4)
        for (Test t : kAny4) pass = t(handle) || pass;
    else
        pass = kOne[sensorType](handle);
    // Registration happens after a pass only, so a handle that fails gets no index from this call.
    // A failure also does not undo a registration made earlier, for example under another sensor
    // type.
    if (pass) SNX2_RegisterHandle(handle);  // a handle registered before still passes
    return pass;
}

// The index is looked up anew on every call and not kept here, so a handle registered between two
// calls is found by the second one.
OxError PANELSENSE_GetControl(void* handle, int* pin) { return SNX2_GetControl(indexOf(handle), pin); }
OxError PANELSENSE_ReleaseControl(void* handle) { return SNX2_ReleaseControl(indexOf(handle)); }
// Takes the same argument as PANELSENSE_ReleaseControl; the difference lies wholly in the library
// function called, so mixing up the two would compile without a complaint.
OxError PANELSENSE_ForceRelease(void* handle) { return SNX2_ForceRelease(indexOf(handle)); }
// Both pointers go on untested and no length is added, so any demand the library makes on the
// buffers applies directly to the caller.
OxError PANELSENSE_GetSerialModel(void* handle, char* serial, char* model) {
    return SNX2_GetSerialModel(indexOf(handle), serial, model);
}
OxError PANELSENSE_SetSerialModel(void* handle, const char* serial, const char* model) {
    return SNX2_SetSerialModel(indexOf(handle), serial, model);
}
OxError PANELSENSE_GetFirmVersion(void* handle, uint32_t* first, uint32_t* second) {
    return SNX2_GetFirmVersion(indexOf(handle), first, second);
}

// Translates the caller's kind into the library's reset number. Kind 1 stays 1, kind 3 is sent as
// 4 and kind 4 is sent as 3, so a caller that moves between this function and SNX2_Reset has to
// exchange those two numbers.
OxError PANELSENSE_Reset(void* handle, int kind) {
    // The lookup comes before the range check, so it takes place even when the kind is then
    // refused.
    const int index = indexOf(handle);
    // Indexed by the caller's kind, with the library's number as the entry. Both numberings cover
    // 0 to 4, so each library number can be reached by exactly one kind.
    static const int kKinds[] = {0, 1, 2, 4, 3};
    // Guards the array access below as well as the argument: -1 or 5 would read outside the five
    // entries. The 4 here has to follow the length of kKinds.
    if (kind < 0 || kind > 4) return kRange;
    return SNX2_Reset(index, kKinds[kind]);
}

OxError PANELSENSE_SetSensorMode(void* handle, int mode) {
    const int index = indexOf(handle);
    // Only these two values are let through, and PANELSENSE_GetSensorMode applies the same pair to
    // what it reads. A further mode has to be added in both places.
    if (mode != 0 && mode != 1) return kRange;
    return SNX2_SetSensorMode(index, mode);
}

// Reads into a local variable first, so that the caller's variable is written only with a value of
// 0 or 1.
OxError PANELSENSE_GetSensorMode(void* handle, int* mode) {
    // Starting at 0 gives the check below a defined value even if the library returns an error
    // without writing one.
    int value = 0;
    const OxError r = SNX2_GetSensorMode(indexOf(handle), &value);
    // This check comes before r is returned, so an out-of-range mode gives kRange whatever the
    // library call reported, and *mode is left alone. A mode of 2 with a successful r, for
    // example, still ends in kRange.
    if (value != 0 && value != 1) return kRange;
    // This does not depend on r: when the call fails and value is still 0, a 0 is stored. The
    // caller has to look at the returned code before using *mode.
    if (mode) *mode = value;
    return r;
}

// ---- forwarders by handle ------------------------------------------------------------------

OxError SNX2H_CalculateTempCorrectionCofficient(void* handle) {
    return SNX2_CalculateTempCorrectionCofficient(SNX2_GetHandleIndex(handle));
}

// Closing leaves the handle's registration alone as far as this layer is concerned; no call here
// removes a handle from the library's list.
OxError SNX2H_ColorSensorClose(void* handle) {
    return SNX2_ColorSensorClose(SNX2_GetHandleIndex(handle));
}

OxError SNX2H_ColorSensorCloseWithSpecifiedTimeout(void* handle, uint32_t timeout) {
    return SNX2_ColorSensorCloseWithSpecifiedTimeout(SNX2_GetHandleIndex(handle), timeout);
}

OxError SNX2H_ColorSensorOpen(void* handle) {
    return SNX2_ColorSensorOpen(SNX2_GetHandleIndex(handle));
}

// A timeout of 0 is passed on as 0. It is not turned into a call to the plain open function, whose
// signature has no timeout at all.
OxError SNX2H_ColorSensorOpenWithSpecifiedTimeout(void* handle, uint32_t timeout) {
    return SNX2_ColorSensorOpenWithSpecifiedTimeout(SNX2_GetHandleIndex(handle), timeout);
}

OxError SNX2H_ColorSensorStatus(void* handle, int* status) {
    return SNX2_ColorSensorStatus(SNX2_GetHandleIndex(handle), status);
}

// No table or index is given, so which correction data is deleted is up to the library.
OxError SNX2H_DeleteColorSensorCorrectionData(void* handle) {
    return SNX2_DeleteColorSensorCorrectionData(SNX2_GetHandleIndex(handle));
}

OxError SNX2H_DoColorSensorZeroCalib(void* handle) {
    return SNX2_DoColorSensorZeroCalib(SNX2_GetHandleIndex(handle));
}

// The buffer is untyped and length is the only thing that describes it. This layer does not
// compare it with the numbers from the size function below.
OxError SNX2H_FSGetIRTemperatureCorrectTable(void* handle, uint32_t parameter, void* buffer, uint32_t length) {
    return SNX2_FSGetIRTemperatureCorrectTable(SNX2_GetHandleIndex(handle), parameter, buffer, length);
}

OxError SNX2H_FSGetIRTemperatureCorrectTableSize(void* handle, uint32_t* count, uint32_t* size) {
    return SNX2_FSGetIRTemperatureCorrectTableSize(SNX2_GetHandleIndex(handle), count, size);
}

OxError SNX2H_FSSetIRTemperatureCorrectTable(void* handle, uint32_t parameter, const void* data, uint32_t length) {
    return SNX2_FSSetIRTemperatureCorrectTable(SNX2_GetHandleIndex(handle), parameter, data, length);
}

// The library's bool is returned directly, so an unregistered handle yields whatever the library
// answers for index -1.
bool SNX2H_FSSupportedIRTemperatureCorrectTable(void* handle) {
    return SNX2_FSSupportedIRTemperatureCorrectTable(SNX2_GetHandleIndex(handle));
}

OxError SNX2H_GetBrightnessCoefficientData(void* handle, int table, int entry, uint16_t* value, double* coefficients) {
    return SNX2_GetBrightnessCoefficientData(SNX2_GetHandleIndex(handle), table, entry, value, coefficients);
}

OxError SNX2H_GetColorSensorCalibData(void* handle, double* brightness, double* temperature, int* kind, double* coefficients, double* reference) {
    return SNX2_GetColorSensorCalibData(SNX2_GetHandleIndex(handle), brightness, temperature, kind, coefficients, reference);
}

OxError SNX2H_GetColorSensorCorrectionData(void* handle, double* data, double* values, double (*triples)[3], double* gamma, double* threshold) {
    return SNX2_GetColorSensorCorrectionData(SNX2_GetHandleIndex(handle), data, values, triples, gamma, threshold);
}

// Delivers a table number along with the values, unlike the current correction data below, which
// comes without a number.
OxError SNX2H_GetColorSensorCurrentCalibData(void* handle, int* table, double* values) {
    return SNX2_GetColorSensorCurrentCalibData(SNX2_GetHandleIndex(handle), table, values);
}

OxError SNX2H_GetColorSensorCurrentCorrectionData(void* handle, double* data) {
    return SNX2_GetColorSensorCurrentCorrectionData(SNX2_GetHandleIndex(handle), data);
}

// Both numbers are read as signed, yet SNX2H_SetColorSensorDataIndex takes the correction as
// unsigned: a -1 passed back there becomes 4294967295.
OxError SNX2H_GetColorSensorDataIndex(void* handle, int* table, int* correction) {
    return SNX2_GetColorSensorDataIndex(SNX2_GetHandleIndex(handle), table, correction);
}

OxError SNX2H_GetColorSensorDataIndex2(void* handle, int* first, int* second) {
    return SNX2_GetColorSensorDataIndex2(SNX2_GetHandleIndex(handle), first, second);
}

OxError SNX2H_GetColorSensorDateDesc(void* handle, char* text, int* year, int* month, int* day) {
    return SNX2_GetColorSensorDateDesc(SNX2_GetHandleIndex(handle), text, year, month, day);
}

OxError SNX2H_GetColorSensorFirmVersion(void* handle, char* version) {
    return SNX2_GetColorSensorFirmVersion(SNX2_GetHandleIndex(handle), version);
}

// The three numbers after mode have the same type, so only their order tells them apart. The
// setter uses the same order with plain values.
OxError SNX2H_GetColorSensorGainSetting(void* handle, int* mode, int* a, int* b, int* c) {
    return SNX2_GetColorSensorGainSetting(SNX2_GetHandleIndex(handle), mode, a, b, c);
}

OxError SNX2H_GetColorSensorJiguMode(void* handle, bool* on) {
    return SNX2_GetColorSensorJiguMode(SNX2_GetHandleIndex(handle), on);
}

// There is a getter but no matching setter among these functions, so these values can only be read
// through this interface.
OxError SNX2H_GetColorSensorMakerCalibData(void* handle, double* values) {
    return SNX2_GetColorSensorMakerCalibData(SNX2_GetHandleIndex(handle), values);
}

OxError SNX2H_GetColorSensorMatrix(void* handle, int table, double* m) {
    return SNX2_GetColorSensorMatrix(SNX2_GetHandleIndex(handle), table, m);
}

OxError SNX2H_GetColorSensorNumMove(void* handle, uint32_t* count) {
    return SNX2_GetColorSensorNumMove(SNX2_GetHandleIndex(handle), count);
}

// The text buffer has no length beside it; the caller must know how much room the library needs.
OxError SNX2H_GetColorSensorSerial(void* handle, char* serial) {
    return SNX2_GetColorSensorSerial(SNX2_GetHandleIndex(handle), serial);
}

OxError SNX2H_GetColorSensorWarmingUp(void* handle, bool* warming) {
    return SNX2_GetColorSensorWarmingUp(SNX2_GetHandleIndex(handle), warming);
}

OxError SNX2H_GetColorSensorZeroCalibStatus(void* handle, int* status) {
    return SNX2_GetColorSensorZeroCalibStatus(SNX2_GetHandleIndex(handle), status);
}

OxError SNX2H_GetCorrelationTemperatureSensorValue(void* handle, int table, int which, int64_t* value) {
    return SNX2_GetCorrelationTemperatureSensorValue(SNX2_GetHandleIndex(handle), table, which, value);
}

// The date comes back as one structure, whereas SNX2H_GetColorSensorDateDesc hands out year, month
// and day as separate numbers.
OxError SNX2H_GetCriterionSensorDescription(void* handle, SNX2_Date* date, int* id, char* text) {
    return SNX2_GetCriterionSensorDescription(SNX2_GetHandleIndex(handle), date, id, text);
}

OxError SNX2H_GetCurrentTemperatureSensorValue(void* handle, int which, int64_t* value) {
    return SNX2_GetCurrentTemperatureSensorValue(SNX2_GetHandleIndex(handle), which, value);
}

OxError SNX2H_GetEveryUpdateBrightCorrectParam(void* handle, bool* on) {
    return SNX2_GetEveryUpdateBrightCorrectParam(SNX2_GetHandleIndex(handle), on);
}

OxError SNX2H_GetFrontIlluminanceSensorCorrection(void* handle, int range, int point, double* v, int* r) {
    return SNX2_GetFrontIlluminanceSensorCorrection(SNX2_GetHandleIndex(handle), range, point, v, r);
}

OxError SNX2H_GetFrontIlluminanceSensorRange(void* handle, int* range) {
    return SNX2_GetFrontIlluminanceSensorRange(SNX2_GetHandleIndex(handle), range);
}

// count goes in and nothing comes back but the error code, so the caller cannot learn from this
// call how many rows were filled. No size query for this table exists among the forwarders, only
// SNX2H_SupportedGrayscaleCorrelationTable.
OxError SNX2H_GetGrayscaleCorrelationTable(void* handle, double (*table)[3], uint64_t count) {
    return SNX2_GetGrayscaleCorrelationTable(SNX2_GetHandleIndex(handle), table, count);
}

OxError SNX2H_GetHumanDetectAutoTransitionOnOff(void* handle, bool* on) {
    return SNX2_GetHumanDetectAutoTransitionOnOff(SNX2_GetHandleIndex(handle), on);
}

OxError SNX2H_GetHumanDetectCorrectionData(void* handle, int kind, int* first, int* second) {
    return SNX2_GetHumanDetectCorrectionData(SNX2_GetHandleIndex(handle), kind, first, second);
}

OxError SNX2H_GetHumanDetectCorrectionOffset(void* handle, uint16_t* offset) {
    return SNX2_GetHumanDetectCorrectionOffset(SNX2_GetHandleIndex(handle), offset);
}

OxError SNX2H_GetHumanDetectMode(void* handle, int* mode) {
    return SNX2_GetHumanDetectMode(SNX2_GetHandleIndex(handle), mode);
}

OxError SNX2H_GetHumanDetectOnOff(void* handle, bool* on) {
    return SNX2_GetHumanDetectOnOff(SNX2_GetHandleIndex(handle), on);
}

OxError SNX2H_GetHumanDetectStatus(void* handle, int* status) {
    return SNX2_GetHumanDetectStatus(SNX2_GetHandleIndex(handle), status);
}

// time is a pointer to 16 bits; passing the address of a wider integer behind a cast would leave
// its other bytes unset.
OxError SNX2H_GetHumanDetectTimeToEnable(void* handle, int which, uint16_t* time) {
    return SNX2_GetHumanDetectTimeToEnable(SNX2_GetHandleIndex(handle), which, time);
}

OxError SNX2H_GetIRValue(void* handle, double* first, double* second) {
    return SNX2_GetIRValue(SNX2_GetHandleIndex(handle), first, second);
}

OxError SNX2H_GetLuminanceLevelCorrectionParams(void* handle, int which, unsigned parameter, double* level, int16_t* second) {
    return SNX2_GetLuminanceLevelCorrectionParams(SNX2_GetHandleIndex(handle), which, parameter, level, second);
}

// capacity is one number for two buffers, data and values. It is not checked against the size
// query here, so a caller that passes too large a number gets no protection from this layer.
OxError SNX2H_GetMeasuredCorrelationTable(void* handle, int table, char* data, double (*values)[3], uint64_t capacity) {
    return SNX2_GetMeasuredCorrelationTable(SNX2_GetHandleIndex(handle), table, data, values, capacity);
}

OxError SNX2H_GetMeasuredCorrelationTableSize(void* handle, uint64_t* size) {
    return SNX2_GetMeasuredCorrelationTableSize(SNX2_GetHandleIndex(handle), size);
}

OxError SNX2H_GetRatioCorrelationTable(void* handle, int table, char* data, double (*values)[3], uint64_t capacity) {
    return SNX2_GetRatioCorrelationTable(SNX2_GetHandleIndex(handle), table, data, values, capacity);
}

OxError SNX2H_GetRatioCorrelationTableSize(void* handle, uint64_t* size) {
    return SNX2_GetRatioCorrelationTableSize(SNX2_GetHandleIndex(handle), size);
}

// A pointer step on rows moves by four doubles, so rows[2][0] is the ninth double of the caller's
// buffer.
OxError SNX2H_GetTemperatureCoefficientTable(void* handle, double (*rows)[4], uint64_t capacity) {
    return SNX2_GetTemperatureCoefficientTable(SNX2_GetHandleIndex(handle), rows, capacity);
}

OxError SNX2H_GetTemperatureCoefficientTableSize(void* handle, uint64_t* size) {
    return SNX2_GetTemperatureCoefficientTableSize(SNX2_GetHandleIndex(handle), size);
}

OxError SNX2H_GetUpperIlluminanceSensorCorrection(void* handle, int point, double* v, int* r) {
    return SNX2_GetUpperIlluminanceSensorCorrection(SNX2_GetHandleIndex(handle), point, v, r);
}

OxError SNX2H_GetXYZCorrectionMatrix(void* handle, double* m) {
    return SNX2_GetXYZCorrectionMatrix(SNX2_GetHandleIndex(handle), m);
}

OxError SNX2H_GetXYZCorrectionMatrix8DXT(void* handle, double (*m)[3]) {
    return SNX2_GetXYZCorrectionMatrix8DXT(SNX2_GetHandleIndex(handle), m);
}

// The lux reading is a double and the volt reading an int, so the two calls need different
// variables even though they concern the same sensor.
OxError SNX2H_MeasureFrontIlluminanceByLux(void* handle, double* lux) {
    return SNX2_MeasureFrontIlluminanceByLux(SNX2_GetHandleIndex(handle), lux);
}

OxError SNX2H_MeasureFrontIlluminanceByVolt(void* handle, int* volt) {
    return SNX2_MeasureFrontIlluminanceByVolt(SNX2_GetHandleIndex(handle), volt);
}

OxError SNX2H_MeasureHumanDetectDistance(void* handle, int* distance) {
    return SNX2_MeasureHumanDetectDistance(SNX2_GetHandleIndex(handle), distance);
}

OxError SNX2H_MeasureHumanDetectVolt(void* handle, int* volt) {
    return SNX2_MeasureHumanDetectVolt(SNX2_GetHandleIndex(handle), volt);
}

// The seven measuring forwarders that return three doubles differ in name alone. The compiler
// cannot notice if one of them calls the wrong library function, so compare the names whenever one
// is edited.
OxError SNX2H_MeasureJiguXYZCount(void* handle, double* x, double* y, double* z) {
    return SNX2_MeasureJiguXYZCount(SNX2_GetHandleIndex(handle), x, y, z);
}

OxError SNX2H_MeasureNotCorrelatedXYZCount(void* handle, double* x, double* y, double* z) {
    return SNX2_MeasureNotCorrelatedXYZCount(SNX2_GetHandleIndex(handle), x, y, z);
}

OxError SNX2H_MeasurePQRCount(void* handle, double* p, double* q, double* r) {
    return SNX2_MeasurePQRCount(SNX2_GetHandleIndex(handle), p, q, r);
}

OxError SNX2H_MeasureRGB(void* handle, double* r, double* g, double* b) {
    return SNX2_MeasureRGB(SNX2_GetHandleIndex(handle), r, g, b);
}

OxError SNX2H_MeasureRaw(void* handle, double* x, double* y, double* z) {
    return SNX2_MeasureRaw(SNX2_GetHandleIndex(handle), x, y, z);
}

OxError SNX2H_MeasureUpperIlluminanceByLux(void* handle, double* lux) {
    return SNX2_MeasureUpperIlluminanceByLux(SNX2_GetHandleIndex(handle), lux);
}

OxError SNX2H_MeasureUpperIlluminanceByVolt(void* handle, int* volt) {
    return SNX2_MeasureUpperIlluminanceByVolt(SNX2_GetHandleIndex(handle), volt);
}

OxError SNX2H_MeasureXYZ(void* handle, double* x, double* y, double* z) {
    return SNX2_MeasureXYZ(SNX2_GetHandleIndex(handle), x, y, z);
}

OxError SNX2H_MeasureXYZCount(void* handle, double* x, double* y, double* z) {
    return SNX2_MeasureXYZCount(SNX2_GetHandleIndex(handle), x, y, z);
}

// The calculation forwarders have no handle and look up no index, so they can be used before any
// handle is registered. To apply a result, the caller passes it to the matching setter, here
// SNX2H_R2XCSetDarkFrequencyParam.
OxError SNX2H_R2XCCalcDarkFrequencyParam(R2XC_DarkFrequencyParam* out, R2XC_ValueRGBK values) {
    return SNX2_R2XCCalcDarkFrequencyParam(out, values);
}

// Both input arrays come without a count, so their lengths are fixed by the library and the caller
// has to supply that many elements.
OxError SNX2H_R2XCCalcDarkFrequencyTempParam(const R2XC_ValueRGBK* values, const double* temperatures, R2XC_DarkFrequencyTempParam* out) {
    return SNX2_R2XCCalcDarkFrequencyTempParam(values, temperatures, out);
}

// This is the only one of the calculations with an element count. The one number covers both
// levels and values, so the two arrays must have at least that many elements and be in matching
// order.
OxError SNX2H_R2XCCalcDimmerOutParam(const double* levels, const R2XC_NormalizedMeasurementValue* values, unsigned count, R2XC_DimmerOutParam* out) {
    return SNX2_R2XCCalcDimmerOutParam(levels, values, count, out);
}

// Takes a dimmer structure of the type SNX2H_R2XCCalcDimmerOutParam produces, and in turn produces
// the type that calculation reads as input. A caller chaining the two has to keep track of which
// dimmer values went into which result.
OxError SNX2H_R2XCCalcNormalizedMeasurementValue(R2XC_NormalizedMeasurementValue* out, double level, R2XC_DimmerOutParam m, R2XC_ValueRGBK measured) {
    return SNX2_R2XCCalcNormalizedMeasurementValue(out, level, m, measured);
}

OxError SNX2H_R2XCCalcToneCorrectionParam(const R2XC_ValueRGB* measured, R2XC_RefToneParam* tone, R2XC_ToneCorrectionParam* out, R2XC_ValueRGB reference) {
    return SNX2_R2XCCalcToneCorrectionParam(measured, tone, out, reference);
}

// The levels are integers here but doubles in the dimmer calculation, so one array cannot serve
// both.
OxError SNX2H_R2XCCalcYMaxParam(const int* levels, const R2XC_ValueRGBK* values, R2XC_YMaxParam* out) {
    return SNX2_R2XCCalcYMaxParam(levels, values, out);
}

OxError SNX2H_R2XCGetAmbientTempParam(void* handle, R2XC_AmbientTempParam* p) {
    return SNX2_R2XCGetAmbientTempParam(SNX2_GetHandleIndex(handle), p);
}

// The black variant uses a different structure from SNX2H_R2XCGetAmbientTempParam, so the results
// of the two are not interchangeable.
OxError SNX2H_R2XCGetAmbientTempParamForBlack(void* handle, R2XC_Value* p) {
    return SNX2_R2XCGetAmbientTempParamForBlack(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetDarkFrequencyParam(void* handle, R2XC_DarkFrequencyParam* p) {
    return SNX2_R2XCGetDarkFrequencyParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetDarkFrequencyTempParam(void* handle, R2XC_DarkFrequencyTempParam* p) {
    return SNX2_R2XCGetDarkFrequencyTempParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetDimmerOutParam(void* handle, R2XC_DimmerOutParam* p) {
    return SNX2_R2XCGetDimmerOutParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetInnerSetTempParamForBlack(void* handle, double* v) {
    return SNX2_R2XCGetInnerSetTempParamForBlack(SNX2_GetHandleIndex(handle), v);
}

OxError SNX2H_R2XCGetNormalizedMeasurementValue(void* handle, R2XC_NormalizedMeasurementValue* p) {
    return SNX2_R2XCGetNormalizedMeasurementValue(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetRefParam(void* handle, R2XC_RefParam* p) {
    return SNX2_R2XCGetRefParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetRefToneParam(void* handle, R2XC_RefToneParam* p) {
    return SNX2_R2XCGetRefToneParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetSetTempParam(void* handle, R2XC_ValueRGBK* p) {
    return SNX2_R2XCGetSetTempParam(SNX2_GetHandleIndex(handle), p);
}

// Returns three readings through one library call, so they share one error code and a failure does
// not show which of them is affected.
OxError SNX2H_R2XCGetTempsAndDimmerOutSensorValue(void* handle, double* first, double* second, int* dimmer) {
    return SNX2_R2XCGetTempsAndDimmerOutSensorValue(SNX2_GetHandleIndex(handle), first, second, dimmer);
}

OxError SNX2H_R2XCGetToneCorrectionParam(void* handle, R2XC_ToneCorrectionParam* p) {
    return SNX2_R2XCGetToneCorrectionParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCGetViewAngleParamForBlack(void* handle, double* v) {
    return SNX2_R2XCGetViewAngleParamForBlack(SNX2_GetHandleIndex(handle), v);
}

OxError SNX2H_R2XCGetYMaxParam(void* handle, R2XC_YMaxParam* p) {
    return SNX2_R2XCGetYMaxParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetAmbientTempParam(void* handle, R2XC_AmbientTempParam p) {
    return SNX2_R2XCSetAmbientTempParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetAmbientTempParamForBlack(void* handle, R2XC_Value p) {
    return SNX2_R2XCSetAmbientTempParamForBlack(SNX2_GetHandleIndex(handle), p);
}

// No getter for these values exists among the forwarders, so a caller that needs them later has to
// keep its own copy.
OxError SNX2H_R2XCSetBlackCancelParam(void* handle, double x, double y, double z) {
    return SNX2_R2XCSetBlackCancelParam(SNX2_GetHandleIndex(handle), x, y, z);
}

OxError SNX2H_R2XCSetDarkFrequencyParam(void* handle, R2XC_DarkFrequencyParam p) {
    return SNX2_R2XCSetDarkFrequencyParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetDarkFrequencyTempParam(void* handle, R2XC_DarkFrequencyTempParam p) {
    return SNX2_R2XCSetDarkFrequencyTempParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetDimmerOutParam(void* handle, R2XC_DimmerOutParam p) {
    return SNX2_R2XCSetDimmerOutParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetInnerSetTempParamForBlack(void* handle, double a, double b, double c) {
    return SNX2_R2XCSetInnerSetTempParamForBlack(SNX2_GetHandleIndex(handle), a, b, c);
}

// Passes the colour without a depth. The variant below adds one as an argument of its own; no
// default depth is filled in here.
OxError SNX2H_R2XCSetMeasurementPatchParam(void* handle, colour patch) {
    return SNX2_R2XCSetMeasurementPatchParam(SNX2_GetHandleIndex(handle), patch);
}

OxError SNX2H_R2XCSetMeasurementPatchParamWithColorDepth(void* handle, int depth, colour patch) {
    return SNX2_R2XCSetMeasurementPatchParamWithColorDepth(SNX2_GetHandleIndex(handle), depth, patch);
}

OxError SNX2H_R2XCSetNormalizedMeasurementValue(void* handle, R2XC_NormalizedMeasurementValue p) {
    return SNX2_R2XCSetNormalizedMeasurementValue(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetRefParam(void* handle, R2XC_RefParam p) {
    return SNX2_R2XCSetRefParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetRefToneParam(void* handle, R2XC_RefToneParam p) {
    return SNX2_R2XCSetRefToneParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetSetTempParam(void* handle, R2XC_ValueRGBK p) {
    return SNX2_R2XCSetSetTempParam(SNX2_GetHandleIndex(handle), p);
}

OxError SNX2H_R2XCSetToneCorrectionParam(void* handle, R2XC_ToneCorrectionParam p) {
    return SNX2_R2XCSetToneCorrectionParam(SNX2_GetHandleIndex(handle), p);
}

// Three doubles of the same type follow the handle, so exchanged arguments compile without notice.
// The order is kept exactly as the caller gave it.
OxError SNX2H_R2XCSetViewAngleParamForBlack(void* handle, double a, double b, double c) {
    return SNX2_R2XCSetViewAngleParamForBlack(SNX2_GetHandleIndex(handle), a, b, c);
}

OxError SNX2H_R2XCSetYMaxParam(void* handle, R2XC_YMaxParam p) {
    return SNX2_R2XCSetYMaxParam(SNX2_GetHandleIndex(handle), p);
}

// Carries no values, unlike SNX2H_R2XCSetBlackCancelParam, so the library has to obtain what it
// needs for the update by itself.
OxError SNX2H_R2XCUpdateBlackCancelParam(void* handle) {
    return SNX2_R2XCUpdateBlackCancelParam(SNX2_GetHandleIndex(handle));
}

// Only the index is passed on, so this can act just on data the library or the device already has.
// New values go in through SNX2H_SetColorSensorCalibData.
OxError SNX2H_SendColorSensorCalibData(void* handle) {
    return SNX2_SendColorSensorCalibData(SNX2_GetHandleIndex(handle));
}

OxError SNX2H_SendColorSensorCorrectionData(void* handle) {
    return SNX2_SendColorSensorCorrectionData(SNX2_GetHandleIndex(handle));
}

OxError SNX2H_SetBrightnessCoefficientData(void* handle, int table, int entry, uint16_t value, const double* coefficients) {
    return SNX2_SetBrightnessCoefficientData(SNX2_GetHandleIndex(handle), table, entry, value, coefficients);
}

// kind and the two arrays lead here, while the getter begins with brightness and temperature. The
// two doubles at the end have the same type, so exchanging them would not be caught.
OxError SNX2H_SetColorSensorCalibData(void* handle, int kind, const double* coefficients, const double* reference, double brightness, double temperature) {
    return SNX2_SetColorSensorCalibData(SNX2_GetHandleIndex(handle), kind, coefficients, reference, brightness, temperature);
}

OxError SNX2H_SetColorSensorCorrectionData(void* handle, const double* data, const double* values, const double (*triples)[3], double gamma, double threshold) {
    return SNX2_SetColorSensorCorrectionData(SNX2_GetHandleIndex(handle), data, values, triples, gamma, threshold);
}

OxError SNX2H_SetColorSensorDataIndex(void* handle, int table, unsigned correction) {
    return SNX2_SetColorSensorDataIndex(SNX2_GetHandleIndex(handle), table, correction);
}

OxError SNX2H_SetColorSensorDataIndex2(void* handle, int first, int second) {
    return SNX2_SetColorSensorDataIndex2(SNX2_GetHandleIndex(handle), first, second);
}

// Year, month and day are not tested as a calendar date here; an impossible day goes on to the
// library as it is.
OxError SNX2H_SetColorSensorDateDesc(void* handle, const char* text, int year, int month, int day) {
    return SNX2_SetColorSensorDateDesc(SNX2_GetHandleIndex(handle), text, year, month, day);
}

OxError SNX2H_SetColorSensorGainSetting(void* handle, int mode, int a, int b, int c) {
    return SNX2_SetColorSensorGainSetting(SNX2_GetHandleIndex(handle), mode, a, b, c);
}

// on is an int and this layer does not reduce it to 0 or 1, so a 2 leaves here as 2 and the
// library's parameter type decides what becomes of it.
OxError SNX2H_SetColorSensorJiguMode(void* handle, int on) {
    return SNX2_SetColorSensorJiguMode(SNX2_GetHandleIndex(handle), on);
}

OxError SNX2H_SetColorSensorMatrix(void* handle, int table, const double* m) {
    return SNX2_SetColorSensorMatrix(SNX2_GetHandleIndex(handle), table, m);
}

OxError SNX2H_SetColorSensorNumMove(void* handle, uint32_t count) {
    return SNX2_SetColorSensorNumMove(SNX2_GetHandleIndex(handle), count);
}

OxError SNX2H_SetColorSensorWarmingUp(void* handle, int on) {
    return SNX2_SetColorSensorWarmingUp(SNX2_GetHandleIndex(handle), on);
}

OxError SNX2H_SetCorrelationTemperatureSensorValue(void* handle, int table, int which, int value) {
    return SNX2_SetCorrelationTemperatureSensorValue(SNX2_GetHandleIndex(handle), table, which, value);
}

OxError SNX2H_SetCriterionSensorDescription(void* handle, SNX2_Date date, unsigned id, const char* text) {
    return SNX2_SetCriterionSensorDescription(SNX2_GetHandleIndex(handle), date, id, text);
}

OxError SNX2H_SetEveryUpdateBrightCorrectParam(void* handle, int on) {
    return SNX2_SetEveryUpdateBrightCorrectParam(SNX2_GetHandleIndex(handle), on);
}

OxError SNX2H_SetFrontIlluminanceSensorCorrection(void* handle, int range, int point, unsigned r, double v) {
    return SNX2_SetFrontIlluminanceSensorCorrection(SNX2_GetHandleIndex(handle), range, point, r, v);
}

OxError SNX2H_SetFrontIlluminanceSensorRange(void* handle, int range) {
    return SNX2_SetFrontIlluminanceSensorRange(SNX2_GetHandleIndex(handle), range);
}

OxError SNX2H_SetGrayscaleCorrelationTable(void* handle, const double (*table)[3], uint64_t count) {
    return SNX2_SetGrayscaleCorrelationTable(SNX2_GetHandleIndex(handle), table, count);
}

// This switch is a bool, unlike the other on/off setters, so a caller's 2 has already become true
// when it gets here.
OxError SNX2H_SetHumanDetectAutoTransitionOnOff(void* handle, bool on) {
    return SNX2_SetHumanDetectAutoTransitionOnOff(SNX2_GetHandleIndex(handle), on);
}

OxError SNX2H_SetHumanDetectCorrectionData(void* handle, int kind, unsigned first, unsigned second) {
    return SNX2_SetHumanDetectCorrectionData(SNX2_GetHandleIndex(handle), kind, first, second);
}

OxError SNX2H_SetHumanDetectCorrectionOffset(void* handle, uint16_t offset) {
    return SNX2_SetHumanDetectCorrectionOffset(SNX2_GetHandleIndex(handle), offset);
}

OxError SNX2H_SetHumanDetectMode(void* handle, int mode) {
    return SNX2_SetHumanDetectMode(SNX2_GetHandleIndex(handle), mode);
}

OxError SNX2H_SetHumanDetectOnOff(void* handle, int on) {
    return SNX2_SetHumanDetectOnOff(SNX2_GetHandleIndex(handle), on);
}

// second is a signed 16-bit number placed before level, the reverse of the getter's order. A
// caller's 40000 does not fit and arrives as 40000 - 65536 = -25536.
OxError SNX2H_SetLuminanceLevelCorrectionParams(void* handle, int which, unsigned parameter, int16_t second, double level) {
    return SNX2_SetLuminanceLevelCorrectionParams(SNX2_GetHandleIndex(handle), which, parameter, second, level);
}

// data and values are pointers to const, so the caller's table is read and not changed. As in the
// getter, a single capacity describes both.
OxError SNX2H_SetMeasuredCorrelationTable(void* handle, int table, const char* data, const double (*values)[3], uint64_t capacity) {
    return SNX2_SetMeasuredCorrelationTable(SNX2_GetHandleIndex(handle), table, data, values, capacity);
}

OxError SNX2H_SetRatioCorrelationTable(void* handle, int table, const char* data, const double (*values)[3], uint64_t capacity) {
    return SNX2_SetRatioCorrelationTable(SNX2_GetHandleIndex(handle), table, data, values, capacity);
}

OxError SNX2H_SetTemperatureCoefficientTable(void* handle, const double (*rows)[4], uint64_t count) {
    return SNX2_SetTemperatureCoefficientTable(SNX2_GetHandleIndex(handle), rows, count);
}

// Same order as the front sensor's setter, r before v, but without a range argument; the getter
// has v first.
OxError SNX2H_SetUpperIlluminanceSensorCorrection(void* handle, int point, unsigned r, double v) {
    return SNX2_SetUpperIlluminanceSensorCorrection(SNX2_GetHandleIndex(handle), point, r, v);
}

OxError SNX2H_SetXYZCorrectionMatrix(void* handle, const double* m) {
    return SNX2_SetXYZCorrectionMatrix(SNX2_GetHandleIndex(handle), m);
}

OxError SNX2H_SetXYZCorrectionMatrix8DXT(void* handle, const double (*m)[3]) {
    return SNX2_SetXYZCorrectionMatrix8DXT(SNX2_GetHandleIndex(handle), m);
}

// The support queries ask the library on each call and keep no answer here, and the forwarders for
// the feature do not call them. A caller that wants to know beforehand has to ask first.
bool SNX2H_SupportedGrayscaleCorrelationTable(void* handle) {
    return SNX2_SupportedGrayscaleCorrelationTable(SNX2_GetHandleIndex(handle));
}

bool SNX2H_SupportedIRValue(void* handle) {
    return SNX2_SupportedIRValue(SNX2_GetHandleIndex(handle));
}

bool SNX2H_SupportedLuminanceLevelCorrectionParams(void* handle) {
    return SNX2_SupportedLuminanceLevelCorrectionParams(SNX2_GetHandleIndex(handle));
}

bool SNX2H_SupportedXYZCorrectionMatrix(void* handle) {
    return SNX2_SupportedXYZCorrectionMatrix(SNX2_GetHandleIndex(handle));
}

// Separate from SNX2H_SupportedXYZCorrectionMatrix: each matrix form has its own query, and the
// answer for one says nothing about the other.
bool SNX2H_SupportedXYZCorrectionMatrix8DXT(void* handle) {
    return SNX2_SupportedXYZCorrectionMatrix8DXT(SNX2_GetHandleIndex(handle));
}
}  // extern "C"
