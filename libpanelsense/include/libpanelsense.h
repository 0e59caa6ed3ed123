/* libpanelsense_x64: the built-in sensor functions by monitor-link handle.
 *
 * Every SNX2H_ function turns the handle into the sensor library's device index
 * (SNX2_GetHandleIndex; 0xFFFFFFFF for a handle never registered) and calls the SNX2_
 * function of the same name with the same further arguments; the six R2XC calculations take
 * no handle. The PANELSENSE_ functions register a handle by sensor kind and reach control,
 * identity, firmware, reset and sensor mode. No state of its own, no thread. */
#ifndef LIBPANELSENSE_H
#define LIBPANELSENSE_H

#include "libSNX2.h"

#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

uint32_t PANELSENSE_LibVersion(void);
/* Tests the handle for one sensor type (0-13) and registers it when the test passes. */
bool PANELSENSE_ValidHandle(void* handle, uint32_t sensorType);
/* The pin comes out through a pointer and neither release function takes it back; releasing needs
   just the handle. */
OxError PANELSENSE_GetControl(void* handle, int* pin);
OxError PANELSENSE_ReleaseControl(void* handle);
OxError PANELSENSE_ForceRelease(void* handle);
/* Neither buffer comes with a length, so the library cannot learn from the call how much room
   there is. The caller has to provide enough for both texts. */
OxError PANELSENSE_GetSerialModel(void* handle, char* serial, char* model);
/* Serial and model travel in one call, so a caller that wants to change one of them has to supply
   the other as well, for instance from PANELSENSE_GetSerialModel. */
OxError PANELSENSE_SetSerialModel(void* handle, const char* serial, const char* model);
/* The version arrives as two numbers here, while SNX2H_GetColorSensorFirmVersion fills a text
   buffer; the two results cannot be compared directly. */
OxError PANELSENSE_GetFirmVersion(void* handle, uint32_t* first, uint32_t* second);
/* Kinds 0, 1, 2 reset as they are; 3 and 4 swap. */
OxError PANELSENSE_Reset(void* handle, int kind);
/* Accepts 0 and 1. Another value returns 0x80000001 and the library is not asked to change the
   mode. */
OxError PANELSENSE_SetSensorMode(void* handle, int mode);
/* mode may be null, in which case just the error code is of use. A mode other than 0 or 1 from the
   library gives 0x80000001 and leaves *mode as it was. */
OxError PANELSENSE_GetSensorMode(void* handle, int* mode);

/* The spelling "Cofficient" is part of the exported symbol and of the library function behind it,
   so correcting it would stop callers from linking. */
OxError SNX2H_CalculateTempCorrectionCofficient(void* handle);
OxError SNX2H_ColorSensorClose(void* handle);
/* The timeout is handed on without conversion, so its unit is the one the library uses. */
OxError SNX2H_ColorSensorCloseWithSpecifiedTimeout(void* handle, uint32_t timeout);
OxError SNX2H_ColorSensorOpen(void* handle);
OxError SNX2H_ColorSensorOpenWithSpecifiedTimeout(void* handle, uint32_t timeout);
OxError SNX2H_ColorSensorStatus(void* handle, int* status);
OxError SNX2H_DeleteColorSensorCorrectionData(void* handle);
OxError SNX2H_DoColorSensorZeroCalib(void* handle);
/* length is 32 bits wide here, as are the numbers from the matching size function; the correlation
   and coefficient tables further down use 64 bits. */
OxError SNX2H_FSGetIRTemperatureCorrectTable(void* handle, uint32_t parameter, void* buffer, uint32_t length);
OxError SNX2H_FSGetIRTemperatureCorrectTableSize(void* handle, uint32_t* count, uint32_t* size);
OxError SNX2H_FSSetIRTemperatureCorrectTable(void* handle, uint32_t parameter, const void* data, uint32_t length);
bool SNX2H_FSSupportedIRTemperatureCorrectTable(void* handle);
OxError SNX2H_GetBrightnessCoefficientData(void* handle, int table, int entry, uint16_t* value, double* coefficients);
/* The order differs from SNX2H_SetColorSensorCalibData: here brightness and temperature come
   first, there they come last, after kind, coefficients and reference. */
OxError SNX2H_GetColorSensorCalibData(void* handle, double* brightness, double* temperature, int* kind, double* coefficients, double* reference);
/* triples points to rows of three doubles, so triples[1][0] is the fourth double in memory. The
   signature gives no number of rows, and none can be passed. */
OxError SNX2H_GetColorSensorCorrectionData(void* handle, double* data, double* values, double (*triples)[3], double* gamma, double* threshold);
OxError SNX2H_GetColorSensorCurrentCalibData(void* handle, int* table, double* values);
OxError SNX2H_GetColorSensorCurrentCorrectionData(void* handle, double* data);
OxError SNX2H_GetColorSensorDataIndex(void* handle, int* table, int* correction);
OxError SNX2H_GetColorSensorDataIndex2(void* handle, int* first, int* second);
OxError SNX2H_GetColorSensorDateDesc(void* handle, char* text, int* year, int* month, int* day);
OxError SNX2H_GetColorSensorFirmVersion(void* handle, char* version);
OxError SNX2H_GetColorSensorGainSetting(void* handle, int* mode, int* a, int* b, int* c);
OxError SNX2H_GetColorSensorJiguMode(void* handle, bool* on);
OxError SNX2H_GetColorSensorMakerCalibData(void* handle, double* values);
OxError SNX2H_GetColorSensorMatrix(void* handle, int table, double* m);
OxError SNX2H_GetColorSensorNumMove(void* handle, uint32_t* count);
OxError SNX2H_GetColorSensorSerial(void* handle, char* serial);
OxError SNX2H_GetColorSensorWarmingUp(void* handle, bool* warming);
OxError SNX2H_GetColorSensorZeroCalibStatus(void* handle, int* status);
/* The value is read as 64 bits but SNX2H_SetCorrelationTemperatureSensorValue takes an int, so a
   reading above 2147483647 cannot be written back unchanged. */
OxError SNX2H_GetCorrelationTemperatureSensorValue(void* handle, int table, int which, int64_t* value);
OxError SNX2H_GetCriterionSensorDescription(void* handle, SNX2_Date* date, int* id, char* text);
OxError SNX2H_GetCurrentTemperatureSensorValue(void* handle, int which, int64_t* value);
OxError SNX2H_GetEveryUpdateBrightCorrectParam(void* handle, bool* on);
/* v comes before r here and after it in the setter, so the argument list of one cannot be copied
   to the other. */
OxError SNX2H_GetFrontIlluminanceSensorCorrection(void* handle, int range, int point, double* v, int* r);
OxError SNX2H_GetFrontIlluminanceSensorRange(void* handle, int* range);
OxError SNX2H_GetGrayscaleCorrelationTable(void* handle, double (*table)[3], uint64_t count);
OxError SNX2H_GetHumanDetectAutoTransitionOnOff(void* handle, bool* on);
/* The two results are signed while SNX2H_SetHumanDetectCorrectionData takes unsigned values; a
   negative number passed there turns into a large positive one. */
OxError SNX2H_GetHumanDetectCorrectionData(void* handle, int kind, int* first, int* second);
OxError SNX2H_GetHumanDetectCorrectionOffset(void* handle, uint16_t* offset);
OxError SNX2H_GetHumanDetectMode(void* handle, int* mode);
OxError SNX2H_GetHumanDetectOnOff(void* handle, bool* on);
OxError SNX2H_GetHumanDetectStatus(void* handle, int* status);
OxError SNX2H_GetHumanDetectTimeToEnable(void* handle, int which, uint16_t* time);
OxError SNX2H_GetIRValue(void* handle, double* first, double* second);
OxError SNX2H_GetLuminanceLevelCorrectionParams(void* handle, int which, unsigned parameter, double* level, int16_t* second);
/* SNX2H_GetMeasuredCorrelationTableSize delivers its result in the same 64-bit type as capacity,
   which lets a caller ask for the size before providing data and values. Both buffers belong to
   the caller. */
OxError SNX2H_GetMeasuredCorrelationTable(void* handle, int table, char* data, double (*values)[3], uint64_t capacity);
OxError SNX2H_GetMeasuredCorrelationTableSize(void* handle, uint64_t* size);
OxError SNX2H_GetRatioCorrelationTable(void* handle, int table, char* data, double (*values)[3], uint64_t capacity);
OxError SNX2H_GetRatioCorrelationTableSize(void* handle, uint64_t* size);
/* A row holds four doubles here, against three in the correlation tables, so the two kinds of
   buffer are not interchangeable. */
OxError SNX2H_GetTemperatureCoefficientTable(void* handle, double (*rows)[4], uint64_t capacity);
OxError SNX2H_GetTemperatureCoefficientTableSize(void* handle, uint64_t* size);
OxError SNX2H_GetUpperIlluminanceSensorCorrection(void* handle, int point, double* v, int* r);
OxError SNX2H_GetXYZCorrectionMatrix(void* handle, double* m);
/* This matrix is addressed by rows of three doubles, whereas SNX2H_GetXYZCorrectionMatrix takes a
   plain pointer to double; a buffer for one needs a cast to be used with the other. */
OxError SNX2H_GetXYZCorrectionMatrix8DXT(void* handle, double (*m)[3]);
OxError SNX2H_MeasureFrontIlluminanceByLux(void* handle, double* lux);
OxError SNX2H_MeasureFrontIlluminanceByVolt(void* handle, int* volt);
OxError SNX2H_MeasureHumanDetectDistance(void* handle, int* distance);
OxError SNX2H_MeasureHumanDetectVolt(void* handle, int* volt);
OxError SNX2H_MeasureJiguXYZCount(void* handle, double* x, double* y, double* z);
OxError SNX2H_MeasureNotCorrelatedXYZCount(void* handle, double* x, double* y, double* z);
OxError SNX2H_MeasurePQRCount(void* handle, double* p, double* q, double* r);
OxError SNX2H_MeasureRGB(void* handle, double* r, double* g, double* b);
OxError SNX2H_MeasureRaw(void* handle, double* x, double* y, double* z);
OxError SNX2H_MeasureUpperIlluminanceByLux(void* handle, double* lux);
OxError SNX2H_MeasureUpperIlluminanceByVolt(void* handle, int* volt);
OxError SNX2H_MeasureXYZ(void* handle, double* x, double* y, double* z);
OxError SNX2H_MeasureXYZCount(void* handle, double* x, double* y, double* z);
/* The position of out changes among the calculations: first here and in the normalized value
   calculation, third in the tone correction, last in the other three. */
OxError SNX2H_R2XCCalcDarkFrequencyParam(R2XC_DarkFrequencyParam* out, R2XC_ValueRGBK values);
OxError SNX2H_R2XCCalcDarkFrequencyTempParam(const R2XC_ValueRGBK* values, const double* temperatures, R2XC_DarkFrequencyTempParam* out);
OxError SNX2H_R2XCCalcDimmerOutParam(const double* levels, const R2XC_NormalizedMeasurementValue* values, unsigned count, R2XC_DimmerOutParam* out);
OxError SNX2H_R2XCCalcNormalizedMeasurementValue(R2XC_NormalizedMeasurementValue* out, double level, R2XC_DimmerOutParam m, R2XC_ValueRGBK measured);
/* tone is a pointer to non-const, unlike measured, so a caller should not count on its contents
   staying the same across the call. */
OxError SNX2H_R2XCCalcToneCorrectionParam(const R2XC_ValueRGB* measured, R2XC_RefToneParam* tone, R2XC_ToneCorrectionParam* out, R2XC_ValueRGB reference);
OxError SNX2H_R2XCCalcYMaxParam(const int* levels, const R2XC_ValueRGBK* values, R2XC_YMaxParam* out);
OxError SNX2H_R2XCGetAmbientTempParam(void* handle, R2XC_AmbientTempParam* p);
OxError SNX2H_R2XCGetAmbientTempParamForBlack(void* handle, R2XC_Value* p);
OxError SNX2H_R2XCGetDarkFrequencyParam(void* handle, R2XC_DarkFrequencyParam* p);
OxError SNX2H_R2XCGetDarkFrequencyTempParam(void* handle, R2XC_DarkFrequencyTempParam* p);
OxError SNX2H_R2XCGetDimmerOutParam(void* handle, R2XC_DimmerOutParam* p);
/* One pointer receives the result, but the setter takes three separate doubles, so a caller that
   writes values back has to spread them out itself. */
OxError SNX2H_R2XCGetInnerSetTempParamForBlack(void* handle, double* v);
OxError SNX2H_R2XCGetNormalizedMeasurementValue(void* handle, R2XC_NormalizedMeasurementValue* p);
OxError SNX2H_R2XCGetRefParam(void* handle, R2XC_RefParam* p);
OxError SNX2H_R2XCGetRefToneParam(void* handle, R2XC_RefToneParam* p);
OxError SNX2H_R2XCGetSetTempParam(void* handle, R2XC_ValueRGBK* p);
OxError SNX2H_R2XCGetTempsAndDimmerOutSensorValue(void* handle, double* first, double* second, int* dimmer);
OxError SNX2H_R2XCGetToneCorrectionParam(void* handle, R2XC_ToneCorrectionParam* p);
OxError SNX2H_R2XCGetViewAngleParamForBlack(void* handle, double* v);
OxError SNX2H_R2XCGetYMaxParam(void* handle, R2XC_YMaxParam* p);
/* The R2XC setters that take a parameter structure take it by value, so the caller's own copy
   stays unchanged. The structure's size and layout are thereby part of the binary interface:
   adding a field means rebuilding the callers. */
OxError SNX2H_R2XCSetAmbientTempParam(void* handle, R2XC_AmbientTempParam p);
OxError SNX2H_R2XCSetAmbientTempParamForBlack(void* handle, R2XC_Value p);
OxError SNX2H_R2XCSetBlackCancelParam(void* handle, double x, double y, double z);
OxError SNX2H_R2XCSetDarkFrequencyParam(void* handle, R2XC_DarkFrequencyParam p);
OxError SNX2H_R2XCSetDarkFrequencyTempParam(void* handle, R2XC_DarkFrequencyTempParam p);
OxError SNX2H_R2XCSetDimmerOutParam(void* handle, R2XC_DimmerOutParam p);
OxError SNX2H_R2XCSetInnerSetTempParamForBlack(void* handle, double a, double b, double c);
OxError SNX2H_R2XCSetMeasurementPatchParam(void* handle, colour patch);
OxError SNX2H_R2XCSetMeasurementPatchParamWithColorDepth(void* handle, int depth, colour patch);
OxError SNX2H_R2XCSetNormalizedMeasurementValue(void* handle, R2XC_NormalizedMeasurementValue p);
OxError SNX2H_R2XCSetRefParam(void* handle, R2XC_RefParam p);
OxError SNX2H_R2XCSetRefToneParam(void* handle, R2XC_RefToneParam p);
/* The doubled "Set" is intended: this is the setter that pairs with SNX2H_R2XCGetSetTempParam. */
OxError SNX2H_R2XCSetSetTempParam(void* handle, R2XC_ValueRGBK p);
OxError SNX2H_R2XCSetToneCorrectionParam(void* handle, R2XC_ToneCorrectionParam p);
OxError SNX2H_R2XCSetViewAngleParamForBlack(void* handle, double a, double b, double c);
OxError SNX2H_R2XCSetYMaxParam(void* handle, R2XC_YMaxParam p);
OxError SNX2H_R2XCUpdateBlackCancelParam(void* handle);
OxError SNX2H_SendColorSensorCalibData(void* handle);
OxError SNX2H_SendColorSensorCorrectionData(void* handle);
OxError SNX2H_SetBrightnessCoefficientData(void* handle, int table, int entry, uint16_t value, const double* coefficients);
OxError SNX2H_SetColorSensorCalibData(void* handle, int kind, const double* coefficients, const double* reference, double brightness, double temperature);
OxError SNX2H_SetColorSensorCorrectionData(void* handle, const double* data, const double* values, const double (*triples)[3], double gamma, double threshold);
OxError SNX2H_SetColorSensorDataIndex(void* handle, int table, unsigned correction);
OxError SNX2H_SetColorSensorDataIndex2(void* handle, int first, int second);
OxError SNX2H_SetColorSensorDateDesc(void* handle, const char* text, int year, int month, int day);
OxError SNX2H_SetColorSensorGainSetting(void* handle, int mode, int a, int b, int c);
/* The switch goes in as an int but the getter writes a bool, so a variable used for setting cannot
   be passed by address for reading. */
OxError SNX2H_SetColorSensorJiguMode(void* handle, int on);
OxError SNX2H_SetColorSensorMatrix(void* handle, int table, const double* m);
OxError SNX2H_SetColorSensorNumMove(void* handle, uint32_t count);
OxError SNX2H_SetColorSensorWarmingUp(void* handle, int on);
OxError SNX2H_SetCorrelationTemperatureSensorValue(void* handle, int table, int which, int value);
OxError SNX2H_SetCriterionSensorDescription(void* handle, SNX2_Date date, unsigned id, const char* text);
OxError SNX2H_SetEveryUpdateBrightCorrectParam(void* handle, int on);
/* r and v convert into each other without an error from the compiler. Passing 0.5 and then 3 by
   mistake gives r = 0 and v = 3.0. */
OxError SNX2H_SetFrontIlluminanceSensorCorrection(void* handle, int range, int point, unsigned r, double v);
OxError SNX2H_SetFrontIlluminanceSensorRange(void* handle, int range);
OxError SNX2H_SetGrayscaleCorrelationTable(void* handle, const double (*table)[3], uint64_t count);
OxError SNX2H_SetHumanDetectAutoTransitionOnOff(void* handle, bool on);
OxError SNX2H_SetHumanDetectCorrectionData(void* handle, int kind, unsigned first, unsigned second);
/* The offset is cut to 16 bits at the call: 70000 arrives as 70000 - 65536 = 4464. */
OxError SNX2H_SetHumanDetectCorrectionOffset(void* handle, uint16_t offset);
OxError SNX2H_SetHumanDetectMode(void* handle, int mode);
OxError SNX2H_SetHumanDetectOnOff(void* handle, int on);
OxError SNX2H_SetLuminanceLevelCorrectionParams(void* handle, int which, unsigned parameter, int16_t second, double level);
OxError SNX2H_SetMeasuredCorrelationTable(void* handle, int table, const char* data, const double (*values)[3], uint64_t capacity);
OxError SNX2H_SetRatioCorrelationTable(void* handle, int table, const char* data, const double (*values)[3], uint64_t capacity);
OxError SNX2H_SetTemperatureCoefficientTable(void* handle, const double (*rows)[4], uint64_t count);
OxError SNX2H_SetUpperIlluminanceSensorCorrection(void* handle, int point, unsigned r, double v);
OxError SNX2H_SetXYZCorrectionMatrix(void* handle, const double* m);
OxError SNX2H_SetXYZCorrectionMatrix8DXT(void* handle, const double (*m)[3]);
/* The support queries return a bool with no error code beside it, so a false does not tell why the
   answer is no. */
bool SNX2H_SupportedGrayscaleCorrelationTable(void* handle);
bool SNX2H_SupportedIRValue(void* handle);
bool SNX2H_SupportedLuminanceLevelCorrectionParams(void* handle);
bool SNX2H_SupportedXYZCorrectionMatrix(void* handle);
bool SNX2H_SupportedXYZCorrectionMatrix8DXT(void* handle);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop

#endif /* LIBPANELSENSE_H */
