/* libSNX2_x64: the colour, illuminance and human-detect sensors built into the maker's
 * monitors and the clip-on sensor, over HID feature reports.
 *
 * Devices are named by index: 0-999 the clip-on sensors found by SNX2_Find, 1000 + i the i-th
 * monitor registered by its monitor-link handle. Layers, all exported as plain C names:
 *   SNX2_   the interface by device index (busy flag, argument checks);
 *   SNX2C_  one command of the device each;
 *   SNX2P_  multi-value parameters, the file store and the command-result waits;
 *   and the number-text helpers.
 * Every function returns an OxError (0 success, 0x80000000 and above failure) unless its
 * comment says otherwise, and never throws. */
#ifndef LIBSNX2_H
#define LIBSNX2_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include <oxerror.h>

#include "snx2_types.h"

typedef enum SNX2_COMMUNICATION_PATH {
    SNX2_PATH_USB = 1,
    SNX2_PATH_SERIAL = 2,
    SNX2_PATH_NONE = 3
} SNX2_COMMUNICATION_PATH;

#define SNX2_LIB_VERSION 0x010B0100u

/* Result codes the sensor library adds. */
#define SNX2_ERR_NO_DEVICE ((OxError)0x8000000au)
#define SNX2_ERR_BUSY ((OxError)0x8000000cu)
#define SNX2_ERR_NO_PIN ((OxError)0x8000000eu)
#define SNX2_ERR_NO_READING ((OxError)0x80000011u)
#define SNX2_ERR_TIMEOUT ((OxError)0x80000013u)
#define SNX2_WARN_MEASURED ((OxError)0x80000020u)

#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

/* ---- number texts -------------------------------------------------------------------------- */
void strcpy_r(const char* source, int first, int last, char* destination);
void strcpy_f(const char* text, int offset, char* destination);
void strTrim(char* text, char character);
void intToStrN(int value, int width, char* destination);
void doubleToIntStrN(int width, char* destination, double value);
/* The value in `width` characters (destination holds width + 1 bytes). */
void doubleToStrN(int width, char* destination, double value);
/* Three 11-character numbers at bytes 0, 12 and 24 with "," at 11 and 23 (35 bytes). */
bool DoubleToString_TriValue(char* text, double a, double b, double c);
bool StringToDouble_TriValue(const char* text, double* a, double* b, double* c);

/* ---- command results ----------------------------------------------------------------------- */
bool SNX2P_WaitCommandSuccess(int index);
OxError SNX2P_WaitCommandComplete(int index, uint16_t* command, bool* finished, bool* succeeded);
OxError SNX2C_GetResultLastCommand(int index, uint16_t* command, bool* finished, bool* succeeded);
OxError SNX2C_GetResultMonitorLastCommand(int index, uint16_t* command, bool* finished,
                                          bool* succeeded);

/* ---- device file store (page 0xFF02); names are 6 characters --------------------------------- */
bool SNX2P_FSSupported(int index, const char* name);
OxError SNX2P_FSGetFileSize(int index, const char* name, uint32_t* size, uint32_t* count);
bool SNX2P_FSHasAtomicCommand(int index);
OxError SNX2P_FSGetFileData(int index, const char* name, uint16_t parameter, void* destination,
                            uint32_t size);
OxError SNX2P_FSSetFileData(int index, const char* name, uint16_t parameter, const void* source,
                            uint32_t size);
OxError SNX2P_FSGetFileDataAtomic(int index, const char* name, uint16_t parameter,
                                  void* destination, uint32_t size);
OxError SNX2P_FSSetFileDataAtomic(int index, const char* name, uint16_t parameter,
                                  const void* source, uint32_t size);

/* ---- commands and parameters (generated list; see the sources for each) ---- */
OxError SNX2P_GetColorSensorCorrectionDataIndex(int index, uint16_t usage, int* dataIndex);
OxError SNX2P_SetColorSensorCorrectionDataIndex(int index, uint16_t usage, int dataIndex);
OxError SNX2P_GetColorSensorDataDesc(int index, uint16_t usage, char* text);
OxError SNX2P_SetColorSensorDataDesc(int index, uint16_t usage, const char* text);
OxError SNX2P_GetColorSensorDataCorrectDay(int index, uint16_t usage, int* year, int* month, int* day);
OxError SNX2P_SetColorSensorDataCorrectDay(int index, uint16_t usage, int year, int month, int day);
OxError SNX2P_GetColorSensorCalibData(int index, uint16_t usage, double* brightness, double* temperature, int* kind, double* coefficients);
OxError SNX2P_SetColorSensorCalibData(int index, uint16_t usage, double brightness, double temperature, int kind, const double* coefficients);
OxError SNX2P_GetColorSensorTargetBrightAndTemp(int index, uint16_t usage, double* brightness, double* temperature, int* kind);
OxError SNX2P_GetColorSensorRefXYZForCalib(int index, uint16_t usage, double* reference);
OxError SNX2P_SetColorSensorRefXYZForCalib(int index, uint16_t usage, const double* reference);
OxError SNX2P_GetColorSensorXYZCountForCalib(int index, uint16_t usage, double* reference);
OxError SNX2P_SetColorSensorXYZCountForCalib(int index, uint16_t usage, const double* reference);
OxError SNX2P_GetColorSensorCorrecttionData(int index, uint16_t usage, double* data);
OxError SNX2P_SetColorSensorCorrecttionData(int index, uint16_t usage, const double* data);
OxError SNX2P_GetColorSensorCorrecttionDataNew(int index, uint16_t usage, double* data);
OxError SNX2P_SetColorSensorCorrecttionDataNew(int index, uint16_t usage, const double* data);
OxError SNX2P_GetColorSensorRefXYZForCorrectionData(int index, uint16_t usage, double* values, double (*triples)[3]);
OxError SNX2P_SetColorSensorRefXYZForCorrectionData(int index, uint16_t usage, const double* values, const double (*triples)[3]);
OxError SNX2P_GetColorSensorRGBForCorrectionData(int index, uint16_t usage, double* values, double (*triples)[3]);
OxError SNX2P_SetColorSensorRGBForCorrectionData(int index, uint16_t usage, const double* values, const double (*triples)[3]);
OxError SNX2P_GetColorSensorGammaForCorrectionData(int index, uint16_t usage, double* gamma);
OxError SNX2P_SetColorSensorGammaForCorrectionData(int index, uint16_t usage, double gamma);
OxError SNX2P_GetColorSensorThresholdForCorrection(int index, uint16_t usage, double* threshold);
OxError SNX2P_SetColorSensorThresholdForCorrection(int index, uint16_t usage, double threshold);
OxError SNX2P_GetIlluminanceSensorCorrection(int index, uint16_t usage, double* value, uint16_t* second);
OxError SNX2P_SetIlluminanceSensorCorrection(int index, uint16_t usage, uint16_t second, double value);
OxError SNX2P_GetHumanDetectCorrectionParam(int index, bool shortRange, uint16_t* first, uint16_t* second);
OxError SNX2P_SetHumanDetectCorrectionParam(int index, bool shortRange, uint16_t first, uint16_t second);
OxError SNX2P_GetCorrelationTable(int index, uint16_t usage, char* names, double (*triples)[3], uint64_t count);
OxError SNX2P_SetCorrelationTable(int index, uint16_t usage, const char* names, const double (*triples)[3], uint64_t count);
OxError SNX2P_CorrelationControl_GetData(int index, uint8_t selector, uint8_t sub, uint8_t* destination, uint64_t length);
OxError SNX2P_CorrelationControl_SetData(int index, uint8_t selector, uint8_t sub, const uint8_t* source, uint64_t length);
bool SNX2P_CorrelationControl_GetIndexMax(int index, uint8_t* out);
bool SNX2P_SupportsExtendedCorretionTableCtrl(int index);
bool SNX2P_SupportsExtendedCorretionTableCtrlWithCommand(int index, uint8_t command);
OxError SNX2P_GetExtendedCorrelationTable(int index, uint8_t dataSelector, uint8_t scaleSelector, char* names, double (*triples)[3], uint64_t count);
OxError SNX2P_SetExtendedCorrelationTable(int index, uint8_t dataSelector, uint8_t scaleSelector, const char* names, const double (*triples)[3], uint64_t count);
bool SNX2P_IsG2Sensor(int index);
bool SNX2P_IsZS101Sensor(int index);
bool SNX2P_IsAvailableFactoryColorSensorDataTable(int index, int table);
bool SNX2P_IsAvailableUserColorSensorDataTable(int, int table);
OxError SNX2C_GetModelName(int index, char* name);
OxError SNX2C_SetModelName(int index, const char* name);
OxError SNX2C_GetSerialNumber(int index, char* serial);
OxError SNX2C_SetSerialNumber(int index, const char* serial);
OxError SNX2C_GetFirmVersion(int index, uint32_t* first, uint32_t* second);
OxError SNX2C_EachReset(int index, int kind);
OxError SNX2C_GetEEPROMAddress(int index, uint16_t* address);
OxError SNX2C_SetEEPROMAddress(int index, int address);
OxError SNX2C_GetEEPROMData(int index, uint16_t* data);
OxError SNX2C_SetEEPROMData(int index, int data);
OxError SNX2C_AquireControlPIN(int index, uint16_t* pin);
OxError SNX2C_ReturnControlPIN(int index);
OxError SNX2C_ForceResetControlPIN(int index);
OxError SNX2C_GetFrontIlluminanceSensorRange(int index, int* range);
OxError SNX2C_SetFrontIlluminanceSensorRange(int index, int range);
OxError SNX2C_StartFrontIlluminanceMeasureLux(int index);
OxError SNX2C_GetFrontIlluminanceResultLux(int index, double* lux);
OxError SNX2C_StartUpperIlluminanceMeasureLux(int index);
OxError SNX2C_GetUpperIlluminanceResultLux(int index, double* lux);
OxError SNX2C_StartFrontIlluminanceMeasureVolt(int index);
OxError SNX2C_GetFrontIlluminanceResultVolt(int index, uint16_t* volt);
OxError SNX2C_StartUpperIlluminanceMeasureVolt(int index);
OxError SNX2C_GetUpperIlluminanceResultVolt(int index, uint16_t* volt);
OxError SNX2C_GetHumanDetectOnOff(int index, bool* on);
OxError SNX2C_SetHumanDetectOnOff(int index, int on);
OxError SNX2C_GetHumanDetectStatus(int index, int* status);
OxError SNX2C_GetHumanDetectMode(int index, int* mode);
OxError SNX2C_SetHumanDetectMode(int index, int mode);
OxError SNX2C_GetHumanDetectCorrectionShort(int index, uint16_t* first, uint16_t* second);
OxError SNX2C_SetHumanDetectCorrectionShort(int index, uint16_t first, uint16_t second);
OxError SNX2C_GetHumanDetectCorrectionLong(int index, uint16_t* first, uint16_t* second);
OxError SNX2C_SetHumanDetectCorrectionLong(int index, uint16_t first, uint16_t second);
OxError SNX2C_StartHumanDetectMeasureVolt(int index);
OxError SNX2C_GetHumanDetectResultVolt(int index, uint16_t* volt);
OxError SNX2C_StartHumanDetectMeasureDistance(int index);
OxError SNX2C_GetHumanDetectResultDistance(int index, uint16_t* distance);
OxError SNX2C_GetColorSensorSerialNumber(int index, char* serial);
OxError SNX2C_GetColorSensorFirmVersion(int index, char* version);
OxError SNX2C_GetColorSensorStatus(int index, int* status);
OxError SNX2C_SetColorSensorStatus(int index, int status, uint32_t timeout, bool useTimeout);
OxError SNX2C_GetArmMoveCounter(int index, uint32_t* count);
OxError SNX2C_SetArmMoveCounter(int index, uint32_t count);
OxError SNX2C_GetHoverWarmingUp(int index, bool* warming);
OxError SNX2C_SetHoverWarmingUp(int index, int on);
OxError SNX2C_GetSensorMode(int index, int* mode);
OxError SNX2C_SetSensorMode(int index, int mode);
OxError SNX2C_GetColorSensorJiguMode(int index, bool* on);
OxError SNX2C_SetColorSensorJiguMode(int index, int on);
OxError SNX2C_GetColorSensorGainMode(int index, bool* mode);
OxError SNX2C_SetColorSensorGainMode(int index, int mode);
OxError SNX2C_GetColorSensorGainSetting(int index, int* a, int* b, int* c);
OxError SNX2C_SetColorSensorGainSetting(int index, int a, int b, int c);
OxError SNX2C_CheckColorMeasureStatus(int index, uint16_t expected);
OxError SNX2C_StartColorMeasure(int index, int mode);
OxError SNX2C_GetColorMeasureMode(int index, int* mode);
OxError SNX2C_GetColorMeasureResult(int index, double* x, double* y, double* z);
bool SNX2C_CheckColorSensorZeroCalibStatus(int index);
OxError SNX2C_StartColorSensorZeroCalib(int index);
OxError SNX2C_GetColorSensorZeroCalibResult(int index, int* result);
OxError SNX2C_StartColorMeasureXYZCount(int index);
OxError SNX2C_ExistColorXYZCountResult(int index, bool* exists);
OxError SNX2C_GetColorXYZCountResult(int index, double* x, double* y, double* z);
OxError SNX2C_GetColorSensorFactoryDataIndex(int index, int* table);
OxError SNX2C_SetColorSensorFactoryDataIndex(int index, int table);
OxError SNX2C_SendColorSensorCalibData(int index);
OxError SNX2C_GetFrontIlluminanceSensorCorrectionLowLow(int index, double* value, uint16_t* second);
OxError SNX2C_SetFrontIlluminanceSensorCorrectionLowLow(int index, uint16_t second, double value);
OxError SNX2C_GetFrontIlluminanceSensorCorrectionLowMiddle(int index, double* value, uint16_t* second);
OxError SNX2C_SetFrontIlluminanceSensorCorrectionLowMiddle(int index, uint16_t second, double value);
OxError SNX2C_GetFrontIlluminanceSensorCorrectionLowHigh(int index, double* value, uint16_t* second);
OxError SNX2C_SetFrontIlluminanceSensorCorrectionLowHigh(int index, uint16_t second, double value);
OxError SNX2C_GetFrontIlluminanceSensorCorrectionFullLow(int index, double* value, uint16_t* second);
OxError SNX2C_SetFrontIlluminanceSensorCorrectionFullLow(int index, uint16_t second, double value);
OxError SNX2C_GetFrontIlluminanceSensorCorrectionFullMiddle(int index, double* value, uint16_t* second);
OxError SNX2C_SetFrontIlluminanceSensorCorrectionFullMiddle(int index, uint16_t second, double value);
OxError SNX2C_GetFrontIlluminanceSensorCorrectionFullHigh(int index, double* value, uint16_t* second);
OxError SNX2C_SetFrontIlluminanceSensorCorrectionFullHigh(int index, uint16_t second, double value);
OxError SNX2C_GetUpperIlluminanceSensorCorrectionLow(int index, double* value, uint16_t* second);
OxError SNX2C_SetUpperIlluminanceSensorCorrectionLow(int index, uint16_t second, double value);
OxError SNX2C_GetUpperIlluminanceSensorCorrectionMiddle(int index, double* value, uint16_t* second);
OxError SNX2C_SetUpperIlluminanceSensorCorrectionMiddle(int index, uint16_t second, double value);
OxError SNX2C_GetUpperIlluminanceSensorCorrectionHigh(int index, double* value, uint16_t* second);
OxError SNX2C_SetUpperIlluminanceSensorCorrectionHigh(int index, uint16_t second, double value);
OxError SNX2C_GetColorSensorFactoryCorrectionDataIndex(int index, int* v);
OxError SNX2C_GetColorSensorUserCorrectionDataIndex(int index, int* v);
OxError SNX2C_SetColorSensorFactoryCorrectionDataIndex(int index, int v);
OxError SNX2C_SetColorSensorUserCorrectionDataIndex(int index, int v);
OxError SNX2C_GetColorSensorFactoryDataDesc(int index, char* t);
OxError SNX2C_GetColorSensorUserDataDesc(int index, char* t);
OxError SNX2C_SetColorSensorFactoryDataDesc(int index, const char* t);
OxError SNX2C_SetColorSensorUserDataDesc(int index, const char* t);
OxError SNX2C_GetColorSensorFactoryDataCorrectDay(int index, int* y, int* m, int* d);
OxError SNX2C_GetColorSensorUserDataCorrectDay(int index, int* y, int* m, int* d);
OxError SNX2C_SetColorSensorFactoryDataCorrectDay(int index, int y, int m, int d);
OxError SNX2C_SetColorSensorUserDataCorrectDay(int index, int y, int m, int d);
OxError SNX2C_GetColorSensorFactoryCalibData(int index, double* b, double* t, int* k, double* c);
OxError SNX2C_GetColorSensorUserCalibData(int index, double* b, double* t, int* k, double* c);
OxError SNX2C_SetColorSensorFactoryCalibData(int index, double b, double t, int k, const double* c);
OxError SNX2C_SetColorSensorUserCalibData(int index, double b, double t, int k, const double* c);
OxError SNX2C_GetColorSensorFactoryRefXYZForCalib(int index, double* r);
OxError SNX2C_GetColorSensorUserRefXYZForCalib(int index, double* r);
OxError SNX2C_SetColorSensorFactoryRefXYZForCalib(int index, const double* r);
OxError SNX2C_SetColorSensorUserRefXYZForCalib(int index, const double* r);
OxError SNX2C_GetColorSensorFactoryXYZCountForCalib(int index, double* r);
OxError SNX2C_GetColorSensorUserXYZCountForCalib(int index, double* r);
OxError SNX2C_SetColorSensorFactoryXYZCountForCalib(int index, const double* r);
OxError SNX2C_SetColorSensorUserXYZCountForCalib(int index, const double* r);
OxError SNX2C_GetColorSensorFactoryCorrecttionData(int index, double* d);
OxError SNX2C_GetColorSensorUserCorrecttionData(int index, double* d);
OxError SNX2C_SetColorSensorFactoryCorrecttionData(int index, const double* d);
OxError SNX2C_SetColorSensorUserCorrecttionData(int index, const double* d);
OxError SNX2C_GetColorSensorFactoryRefXYZForCorrectionData(int index, double* v, double (*t)[3]);
OxError SNX2C_GetColorSensorUserRefXYZForCorrectionData(int index, double* v, double (*t)[3]);
OxError SNX2C_SetColorSensorFactoryRefXYZForCorrectionData(int index, const double* v, const double (*t)[3]);
OxError SNX2C_SetColorSensorUserRefXYZForCorrectionData(int index, const double* v, const double (*t)[3]);
OxError SNX2C_GetColorSensorFactoryRGBForCorrectionData(int index, double* v, double (*t)[3]);
OxError SNX2C_GetColorSensorUserRGBForCorrectionData(int index, double* v, double (*t)[3]);
OxError SNX2C_SetColorSensorFactoryRGBForCorrectionData(int index, const double* v, const double (*t)[3]);
OxError SNX2C_SetColorSensorUserRGBForCorrectionData(int index, const double* v, const double (*t)[3]);
OxError SNX2C_GetColorSensorFactoryGammaForCorrectionData(int index, double* g);
OxError SNX2C_GetColorSensorUserGammaForCorrectionData(int index, double* g);
OxError SNX2C_SetColorSensorFactoryGammaForCorrectionData(int index, double g);
OxError SNX2C_SetColorSensorUserGammaForCorrectionData(int index, double g);
OxError SNX2C_GetColorSensorFactoryThresholdForCorrection(int index, double* t);
OxError SNX2C_GetColorSensorUserThresholdForCorrection(int index, double* t);
OxError SNX2C_SetColorSensorFactoryThresholdForCorrection(int index, double t);
OxError SNX2C_SetColorSensorUserThresholdForCorrection(int index, double t);
OxError SNX2C_GetColorSensorFactoryTargetBrightAndTemp(int index, double* b, double* t, int* k);
OxError SNX2C_GetColorSensorUserTargetBrightAndTemp(int index, double* b, double* t, int* k);
/* ---- end of commands and parameters ---- */

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop

#endif /* LIBSNX2_H */
