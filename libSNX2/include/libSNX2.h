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

#include "colour_types.h"
#include "snx2_types.h"

/* The numbers are part of the interface, since SNX2_Find takes the path as a plain int and
   SNX2_GetCommunicationPath returns it as uint32_t. The two transport classes in control.h report
   1 and 2. */
typedef enum SNX2_COMMUNICATION_PATH {
    SNX2_PATH_USB = 1,
    SNX2_PATH_SERIAL = 2,
    SNX2_PATH_NONE = 3
} SNX2_COMMUNICATION_PATH;

#define SNX2_LIB_VERSION 0x010B0100u

/* Result codes the sensor library adds. */
#define SNX2_ERR_NO_DEVICE ((OxError)0x8000000au)
/* Fits the busy flag kept per device: a call that finds it set can be told apart from one whose
   transfer failed. */
#define SNX2_ERR_BUSY ((OxError)0x8000000cu)
#define SNX2_ERR_NO_PIN ((OxError)0x8000000eu)
#define SNX2_ERR_NO_READING ((OxError)0x80000011u)
#define SNX2_ERR_TIMEOUT ((OxError)0x80000013u)
/* Called a warning, yet its value lies in the failure range given at the head of this header. A
   test for 0x80000000 and above treats it as an error, so a caller that wants to tell it apart
   must compare with this value first. */
#define SNX2_WARN_MEASURED ((OxError)0x80000020u)

#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

/* ---- number texts -------------------------------------------------------------------------- */
void strcpy_r(const char* source, int first, int last, char* destination);
/* Takes no length for the destination, so the caller has to know how much will be written. The
   same holds for strcpy_r, where first and last bound the part taken from the source. */
void strcpy_f(const char* text, int offset, char* destination);
void strTrim(char* text, char character);
void intToStrN(int value, int width, char* destination);
/* The argument order differs from intToStrN: width, destination, value here, against value, width,
   destination there. */
void doubleToIntStrN(int width, char* destination, double value);
/* The value in `width` characters (destination holds width + 1 bytes). */
void doubleToStrN(int width, char* destination, double value);
/* Three 11-character numbers at bytes 0, 12 and 24 with "," at 11 and 23 (35 bytes). */
bool DoubleToString_TriValue(char* text, double a, double b, double c);
/* Returns a bool, not an OxError, so true means success here while 0 means success in most of this
   interface. The three results come back through separate pointers. */
bool StringToDouble_TriValue(const char* text, double* a, double* b, double* c);

/* ---- command results ----------------------------------------------------------------------- */
bool SNX2P_WaitCommandSuccess(int index);
/* Gives back the command number with two flags, finished and succeeded, so a caller can tell a
   command still running from one that ended badly. SNX2P_WaitCommandSuccess folds the outcome into
   a single bool. */
OxError SNX2P_WaitCommandComplete(int index, uint16_t* command, bool* finished, bool* succeeded);
OxError SNX2C_GetResultLastCommand(int index, uint16_t* command, bool* finished, bool* succeeded);
/* Declared a second time in the generated list below. Both must stay identical, because two
   C-linkage declarations of one name with different parameters do not compile. */
OxError SNX2C_GetResultMonitorLastCommand(int index, uint16_t* command, bool* finished,
                                          bool* succeeded);

/* ---- device file store (page 0xFF02); names are 6 characters --------------------------------- */
bool SNX2P_FSSupported(int index, const char* name);
/* Delivers size first and count second. The outputs are written only when the device answers with
   the same name, so on failure they keep their old values. */
OxError SNX2P_FSGetFileSize(int index, const char* name, uint32_t* size, uint32_t* count);
/* Asks the device about usage 253 on each call; nothing is cached. Failure to ask counts as no. */
bool SNX2P_FSHasAtomicCommand(int index);
/* Uses atomic records when the device has them and streamed blocks otherwise, so callers normally
   need just this function and its setter. size is in bytes, and the destination must hold at least
   that many. On failure the leading blocks may already be filled. */
OxError SNX2P_FSGetFileData(int index, const char* name, uint16_t parameter, void* destination,
                            uint32_t size);
OxError SNX2P_FSSetFileData(int index, const char* name, uint16_t parameter, const void* source,
                            uint32_t size);
/* The direct form, which does not test for support first. Reading 1000 bytes takes two rounds of
   one 522-byte request and one 522-byte answer. */
OxError SNX2P_FSGetFileDataAtomic(int index, const char* name, uint16_t parameter,
                                  void* destination, uint32_t size);
/* Pads the last record with zeros, so writing 1000 bytes sends 1024 data bytes in two records. */
OxError SNX2P_FSSetFileDataAtomic(int index, const char* name, uint16_t parameter,
                                  const void* source, uint32_t size);

/* ---- commands and parameters (generated list; see the sources for each) ---- */
OxError SNX2C_GetResultMonitorLastCommand(int index, uint16_t* command, bool* finished, bool* succeeded);
/* The usage argument picks the bank: the command layer passes 129 for factory and 145 for user.
   The functions down to the threshold pair work the same way, with the user number 16 above the
   factory one. */
OxError SNX2P_GetColorSensorCorrectionDataIndex(int index, uint16_t usage, int* dataIndex);
OxError SNX2P_SetColorSensorCorrectionDataIndex(int index, uint16_t usage, int dataIndex);
/* Called with usage 130 or 146. The text comes back without a length argument, so the buffer size
   is an agreement between caller and library. */
OxError SNX2P_GetColorSensorDataDesc(int index, uint16_t usage, char* text);
OxError SNX2P_SetColorSensorDataDesc(int index, uint16_t usage, const char* text);
/* Called with usage 131 or 147; the getter returns the day as three ints and the setter takes the
   same order. */
OxError SNX2P_GetColorSensorDataCorrectDay(int index, uint16_t usage, int* year, int* month, int* day);
OxError SNX2P_SetColorSensorDataCorrectDay(int index, uint16_t usage, int year, int month, int day);
/* Called with usage 132 or 148. Brightness, temperature and kind come before the coefficients
   here; SNX2_SetColorSensorCalibData lists them differently, so arguments cannot be copied across
   as they stand. */
OxError SNX2P_GetColorSensorCalibData(int index, uint16_t usage, double* brightness, double* temperature, int* kind, double* coefficients);
OxError SNX2P_SetColorSensorCalibData(int index, uint16_t usage, double brightness, double temperature, int kind, const double* coefficients);
/* Called with usage 140 or 156. It has no setter in this header. */
OxError SNX2P_GetColorSensorTargetBrightAndTemp(int index, uint16_t usage, double* brightness, double* temperature, int* kind);
/* Called with usage 133 or 149; the count pair that follows has the same types but belongs to 134
   and 150. */
OxError SNX2P_GetColorSensorRefXYZForCalib(int index, uint16_t usage, double* reference);
OxError SNX2P_SetColorSensorRefXYZForCalib(int index, uint16_t usage, const double* reference);
OxError SNX2P_GetColorSensorXYZCountForCalib(int index, uint16_t usage, double* reference);
OxError SNX2P_SetColorSensorXYZCountForCalib(int index, uint16_t usage, const double* reference);
/* The form for G2 sensors, called with usage 135 or 151. The command layer chooses it after
   SNX2P_IsG2Sensor, and other sensors go to the New pair. The doubled t in the name is part of the
   exported symbol, so correcting it would break callers at link time. */
OxError SNX2P_GetColorSensorCorrecttionData(int index, uint16_t usage, double* data);
OxError SNX2P_SetColorSensorCorrecttionData(int index, uint16_t usage, const double* data);
/* The form for sensors that are not G2, called with usage 142 or 158. Both forms take a bare
   double pointer, so the compiler cannot tell if the wrong one is used. */
OxError SNX2P_GetColorSensorCorrecttionDataNew(int index, uint16_t usage, double* data);
OxError SNX2P_SetColorSensorCorrecttionDataNew(int index, uint16_t usage, const double* data);
/* Called with usage 136 or 152. The triples argument is contiguous rows of three doubles, and no
   row count is passed. */
OxError SNX2P_GetColorSensorRefXYZForCorrectionData(int index, uint16_t usage, double* values, double (*triples)[3]);
/* The const rows matter to C callers: before C23, C does not convert double (*)[3] to const double
   (*)[3] implicitly, so they need a cast where C++ accepts the call. */
OxError SNX2P_SetColorSensorRefXYZForCorrectionData(int index, uint16_t usage, const double* values, const double (*triples)[3]);
/* Called with usage 137 or 153, with the same shape as the RefXYZ pair above. */
OxError SNX2P_GetColorSensorRGBForCorrectionData(int index, uint16_t usage, double* values, double (*triples)[3]);
OxError SNX2P_SetColorSensorRGBForCorrectionData(int index, uint16_t usage, const double* values, const double (*triples)[3]);
/* Called with usage 138 or 154, and the threshold pair below with 139 or 155; each moves a single
   double. */
OxError SNX2P_GetColorSensorGammaForCorrectionData(int index, uint16_t usage, double* gamma);
OxError SNX2P_SetColorSensorGammaForCorrectionData(int index, uint16_t usage, double gamma);
OxError SNX2P_GetColorSensorThresholdForCorrection(int index, uint16_t usage, double* threshold);
OxError SNX2P_SetColorSensorThresholdForCorrection(int index, uint16_t usage, double threshold);
/* The getter lists value before second, the setter second before value. Numbers convert silently
   between double and uint16_t, so a setter call in the getter's order compiles and loses any
   fraction of the value. */
OxError SNX2P_GetIlluminanceSensorCorrection(int index, uint16_t usage, double* value, uint16_t* second);
OxError SNX2P_SetIlluminanceSensorCorrection(int index, uint16_t usage, uint16_t second, double value);
/* One function serves both ranges through the bool, while the SNX2C_ layer offers separately named
   Short and Long functions. */
OxError SNX2P_GetHumanDetectCorrectionParam(int index, bool shortRange, uint16_t* first, uint16_t* second);
OxError SNX2P_SetHumanDetectCorrectionParam(int index, bool shortRange, uint16_t first, uint16_t second);
/* The names and triples are parallel outputs with one count for the table. The count is a 64-bit
   value, matching the type the size queries further down return. */
OxError SNX2P_GetCorrelationTable(int index, uint16_t usage, char* names, double (*triples)[3], uint64_t count);
OxError SNX2P_SetCorrelationTable(int index, uint16_t usage, const char* names, const double (*triples)[3], uint64_t count);
/* Raw bytes addressed by two one-byte selectors; length is the size of the caller's buffer in
   bytes, not a count of table rows. */
OxError SNX2P_CorrelationControl_GetData(int index, uint8_t selector, uint8_t sub, uint8_t* destination, uint64_t length);
OxError SNX2P_CorrelationControl_SetData(int index, uint8_t selector, uint8_t sub, const uint8_t* source, uint64_t length);
bool SNX2P_CorrelationControl_GetIndexMax(int index, uint8_t* out);
bool SNX2P_SupportsExtendedCorretionTableCtrl(int index);
/* Asks about one command, where the function above asks about the extended control as a whole. */
bool SNX2P_SupportsExtendedCorretionTableCtrlWithCommand(int index, uint8_t command);
OxError SNX2P_GetExtendedCorrelationTable(int index, uint8_t dataSelector, uint8_t scaleSelector, char* names, double (*triples)[3], uint64_t count);
OxError SNX2P_SetExtendedCorrelationTable(int index, uint8_t dataSelector, uint8_t scaleSelector, const char* names, const double (*triples)[3], uint64_t count);
/* Decides both usage and payload format of the correction data: a yes leads to 135 or 151, a no to
   142 or 158. A wrong answer would therefore change where the data goes as well as how it is laid
   out. */
bool SNX2P_IsG2Sensor(int index);
bool SNX2P_IsZS101Sensor(int index);
bool SNX2P_IsAvailableFactoryColorSensorDataTable(int index, int table);
/* The device index is an unnamed parameter here, while the factory check above names it; the
   argument must be given all the same. */
bool SNX2P_IsAvailableUserColorSensorDataTable(int, int table);
/* Takes no buffer size, and neither does the serial number call; the text length must be known
   beforehand. */
OxError SNX2C_GetModelName(int index, char* name);
OxError SNX2C_SetModelName(int index, const char* name);
OxError SNX2C_GetSerialNumber(int index, char* serial);
OxError SNX2C_SetSerialNumber(int index, const char* serial);
OxError SNX2C_GetFirmVersion(int index, uint32_t* first, uint32_t* second);
OxError SNX2C_EachReset(int index, int kind);
/* The data calls take no address, so an EEPROM access is made of two separate calls. Anything that
   changes the address between them would redirect the access. */
OxError SNX2C_GetEEPROMAddress(int index, uint16_t* address);
OxError SNX2C_SetEEPROMAddress(int index, int address);
OxError SNX2C_GetEEPROMData(int index, uint16_t* data);
OxError SNX2C_SetEEPROMData(int index, int data);
/* The PIN is a 16-bit number, and framed USB writes send the one held by the control object in
   their first two bytes. SNX2_GetControl hands it out through an int pointer instead, so the two
   output types cannot be mixed. */
OxError SNX2C_AquireControlPIN(int index, uint16_t* pin);
OxError SNX2C_ReturnControlPIN(int index);
OxError SNX2C_ForceResetControlPIN(int index);
OxError SNX2C_GetFrontIlluminanceSensorRange(int index, int* range);
OxError SNX2C_SetFrontIlluminanceSensorRange(int index, int range);
/* Measuring is split at this layer: a Start call begins it and a Get call fetches the result. The
   SNX2_Measure functions offer the same quantities in a single call. */
OxError SNX2C_StartFrontIlluminanceMeasureLux(int index);
OxError SNX2C_GetFrontIlluminanceResultLux(int index, double* lux);
OxError SNX2C_StartUpperIlluminanceMeasureLux(int index);
OxError SNX2C_GetUpperIlluminanceResultLux(int index, double* lux);
OxError SNX2C_StartFrontIlluminanceMeasureVolt(int index);
/* Volt results are 16-bit at this layer but int in the SNX2_ functions, so a wrapper needs a local
   uint16_t and cannot pass its int pointer down. */
OxError SNX2C_GetFrontIlluminanceResultVolt(int index, uint16_t* volt);
OxError SNX2C_StartUpperIlluminanceMeasureVolt(int index);
OxError SNX2C_GetUpperIlluminanceResultVolt(int index, uint16_t* volt);
OxError SNX2C_GetHumanDetectOnOff(int index, bool* on);
/* Takes an int where the getter returns a bool; several on/off pairs in this list follow that
   pattern. */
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
/* The timeout comes with its own enabling flag, so 0 need not double as a marker for no timeout.
   The SNX2_ layer expresses the choice as two functions each for open and close. */
OxError SNX2C_SetColorSensorStatus(int index, int status, uint32_t timeout, bool useTimeout);
OxError SNX2C_GetArmMoveCounter(int index, uint32_t* count);
OxError SNX2C_SetArmMoveCounter(int index, uint32_t count);
OxError SNX2C_GetHoverWarmingUp(int index, bool* warming);
OxError SNX2C_SetHoverWarmingUp(int index, int on);
OxError SNX2C_GetSensorMode(int index, int* mode);
OxError SNX2C_SetSensorMode(int index, int mode);
OxError SNX2C_GetColorSensorJiguMode(int index, bool* on);
OxError SNX2C_SetColorSensorJiguMode(int index, int on);
/* Read as a bool but written as an int, unlike the sensor mode, which is an int both ways. */
OxError SNX2C_GetColorSensorGainMode(int index, bool* mode);
OxError SNX2C_SetColorSensorGainMode(int index, int mode);
/* Three settings without the gain mode; SNX2_GetColorSensorGainSetting returns mode and settings
   together. */
OxError SNX2C_GetColorSensorGainSetting(int index, int* a, int* b, int* c);
OxError SNX2C_SetColorSensorGainSetting(int index, int a, int b, int c);
/* Takes the expected value as an argument and returns an OxError, so the outcome is a result code
   and not a status to compare afterwards. */
OxError SNX2C_CheckColorMeasureStatus(int index, uint16_t expected);
OxError SNX2C_StartColorMeasure(int index, int mode);
OxError SNX2C_GetColorMeasureMode(int index, int* mode);
OxError SNX2C_GetColorMeasureResult(int index, double* x, double* y, double* z);
/* Returns a bool while the Start and Result calls beside it return an OxError, so the test for
   success is reversed. */
bool SNX2C_CheckColorSensorZeroCalibStatus(int index);
OxError SNX2C_StartColorSensorZeroCalib(int index);
OxError SNX2C_GetColorSensorZeroCalibResult(int index, int* result);
OxError SNX2C_StartColorMeasureXYZCount(int index);
/* Two answers come back: the OxError tells whether the question could be asked, the bool whether a
   count result exists. Check the first before using the second. */
OxError SNX2C_ExistColorXYZCountResult(int index, bool* exists);
OxError SNX2C_GetColorXYZCountResult(int index, double* x, double* y, double* z);
/* Names a table and is distinct from the correction data index declared further down, which goes
   through usages 129 and 145. SNX2_SetColorSensorDataIndex takes both numbers in one call. */
OxError SNX2C_GetColorSensorFactoryDataIndex(int index, int* table);
OxError SNX2C_SetColorSensorFactoryDataIndex(int index, int table);
OxError SNX2C_SendColorSensorCalibData(int index);
/* The front sensor has six pairs, two ranges (Low, Full) by three points (Low, Middle, High), and
   the upper sensor has three. The SNX2_ layer replaces the names with range and point arguments. */
OxError SNX2C_GetFrontIlluminanceSensorCorrectionLowLow(int index, double* value, uint16_t* second);
/* The setter's order is second, value, the reverse of the getter, as in the SNX2P_ function of the
   same purpose. */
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
/* The upper sensor has no range in its names, and the matching SNX2_ calls take a point but no
   range. */
OxError SNX2C_GetUpperIlluminanceSensorCorrectionLow(int index, double* value, uint16_t* second);
OxError SNX2C_SetUpperIlluminanceSensorCorrectionLow(int index, uint16_t second, double value);
OxError SNX2C_GetUpperIlluminanceSensorCorrectionMiddle(int index, double* value, uint16_t* second);
OxError SNX2C_SetUpperIlluminanceSensorCorrectionMiddle(int index, uint16_t second, double value);
OxError SNX2C_GetUpperIlluminanceSensorCorrectionHigh(int index, double* value, uint16_t* second);
OxError SNX2C_SetUpperIlluminanceSensorCorrectionHigh(int index, uint16_t second, double value);
OxError SNX2C_GetColorSensorFactoryCorrectionDataIndex(int index, int* v);
OxError SNX2C_GetColorSensorUserCorrectionDataIndex(int index, int* v);
/* Works outside factory mode, unlike the other factory setters in this group. */
OxError SNX2C_SetColorSensorFactoryCorrectionDataIndex(int index, int v);
OxError SNX2C_SetColorSensorUserCorrectionDataIndex(int index, int v);
OxError SNX2C_GetColorSensorFactoryDataDesc(int index, char* t);
OxError SNX2C_GetColorSensorUserDataDesc(int index, char* t);
/* Returns kNotSupported when the factory-mode guard refuses; the user counterpart below has no
   such case. */
OxError SNX2C_SetColorSensorFactoryDataDesc(int index, const char* t);
OxError SNX2C_SetColorSensorUserDataDesc(int index, const char* t);
OxError SNX2C_GetColorSensorFactoryDataCorrectDay(int index, int* y, int* m, int* d);
OxError SNX2C_GetColorSensorUserDataCorrectDay(int index, int* y, int* m, int* d);
OxError SNX2C_SetColorSensorFactoryDataCorrectDay(int index, int y, int m, int d);
OxError SNX2C_SetColorSensorUserDataCorrectDay(int index, int y, int m, int d);
OxError SNX2C_GetColorSensorFactoryCalibData(int index, double* b, double* t, int* k, double* c);
OxError SNX2C_GetColorSensorUserCalibData(int index, double* b, double* t, int* k, double* c);
/* Brightness, temperature and kind go by value in the order b, t, k, with the coefficient array
   last. */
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
/* Picks usage and payload form from the sensor type on its own, so callers need not ask
   SNX2P_IsG2Sensor first. */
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
/* The last guarded factory setter of the group; the target pair after it can just be read. */
OxError SNX2C_SetColorSensorFactoryThresholdForCorrection(int index, double t);
OxError SNX2C_SetColorSensorUserThresholdForCorrection(int index, double t);
OxError SNX2C_GetColorSensorFactoryTargetBrightAndTemp(int index, double* b, double* t, int* k);
OxError SNX2C_GetColorSensorUserTargetBrightAndTemp(int index, double* b, double* t, int* k);
bool SNX2C_CheckColorSensorCorrectionDataStatus(int index);
OxError SNX2C_SendColorSensorCorrectionData(int index);
OxError SNX2C_DeleteCorrectionData(int index);
/* Takes no bank or usage argument, unlike the factory and user calls above: it concerns the data
   currently in force. */
OxError SNX2C_GetColorSensorCurrentCalibData(int index, int* kind, double* values);
OxError SNX2C_GetColorSensorCurrentCorrecttionData(int index, double* data);
/* The name is spelled Colr here, while the SNX2_ function uses Color; both spellings are exported
   symbols that callers link against. */
OxError SNX2C_GetColrSensorMakerCalibData(int index, double* values);
/* The matrix is a bare pointer, so its element count is not checked by the compiler. The table
   number comes before it in both directions. */
OxError SNX2C_SetColorSensorMatrix(int index, int table, const double* m);
OxError SNX2C_GetColorSensorMatrix(int index, int table, double* m);
/* Tells how large the table is, so a caller can size its arrays before the Get call and pass the
   same number as the last argument. */
OxError SNX2C_GetMeasuredCorrelationTableSize(int index, uint64_t* size);
OxError SNX2C_SetMeasuredCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t size);
/* Fills two arrays at once, and the single size argument has to be true for both of them. */
OxError SNX2C_GetMeasuredCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t size);
OxError SNX2C_GetRatioCorrelationTableSize(int index, uint64_t* size);
OxError SNX2C_SetRatioCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t size);
OxError SNX2C_GetRatioCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t size);
bool SNX2C_SupportedGrayscaleCorrelationTable(int index);
/* Rows of three doubles with the count in rows: a count of 256 needs 768 doubles, or 6144 bytes at
   8 bytes each. */
OxError SNX2C_GetGrayscaleCorrelationTable(int index, double (*table)[3], uint64_t count);
OxError SNX2C_SetGrayscaleCorrelationTable(int index, const double (*table)[3], uint64_t count);
bool SNX2C_SupportedXYZCorrectionMatrix8DXT(int index);
bool SNX2C_SupportedXYZCorrectionMatrix(int index);
/* Takes the matrix as rows of three, while the plain variant below takes a flat double pointer; a
   buffer for one needs a cast for the other. */
OxError SNX2C_GetXYZCorrectionMatrix8DXT(int index, double (*m)[3]);
OxError SNX2C_SetXYZCorrectionMatrix8DXT(int index, const double (*m)[3]);
OxError SNX2C_GetXYZCorrectionMatrix(int index, double* m);
OxError SNX2C_SetXYZCorrectionMatrix(int index, const double* m);
/* The value is read as int64_t although the matching setter takes an int, so pass a 64-bit
   variable: a pointer to int would be of the wrong type. */
OxError SNX2C_GetTempSensorCurrentData(int index, int which, int64_t* value);
OxError SNX2C_SetCorrelationTemperatureSensorValue(int index, int table, int which, int value);
OxError SNX2C_GetCorrelationTemperatureSensorValue(int index, int table, int which, int64_t* value);
OxError SNX2C_GetTemperatureCoefficientTableSize(int index, uint64_t* size);
/* Rows have four doubles here, not three as in the correlation tables, so a row is 32 bytes with
   8-byte doubles. */
OxError SNX2C_SetTemperatureCoefficientTable(int index, const double (*rows)[4], uint64_t count);
OxError SNX2C_GetTemperatureCoefficientTable(int index, double (*rows)[4], uint64_t count);
OxError SNX2C_CalculateTempCorrectionCofficient(int index);
OxError SNX2C_SetHumanDetectAutoTransitionOnOff(int index, bool on);
OxError SNX2C_GetHumanDetectAutoTransitionOnOff(int index, bool* on);
OxError SNX2C_SetHumanDetectCorrectionOffset(int index, uint16_t offset);
OxError SNX2C_GetHumanDetectCorrectionOffset(int index, uint16_t* offset);
OxError SNX2C_GetHumanDetectTimeToEnable(int index, int which, uint16_t* time);
/* Each entry is one 16-bit value plus a coefficient array, addressed by table and entry together. */
OxError SNX2C_GetBrightnessCoefficientData(int index, int table, int entry, uint16_t* value, double* coefficients);
OxError SNX2C_SetBrightnessCoefficientData(int index, int table, int entry, uint16_t value, const double* coefficients);
/* The date goes in by value and comes back through a pointer; id is uint16_t when set but int when
   read. */
OxError SNX2C_SetCriterionSensorDescription(int index, SNX2_Date date, uint16_t id, const char* text);
OxError SNX2C_GetCriterionSensorDescription(int index, SNX2_Date* date, int* id, char* text);
OxError SNX2C_SetEveryUpdateBrightCorrectParam(int index, int on);
OxError SNX2C_GetEveryUpdateBrightCorrectParam(int index, bool* on);
bool SNX2C_SupportedLuminanceLevelCorrectionParams(int index);
/* The setter ends with second, level and the getter with level, second, the same reversal as in
   the illuminance corrections. */
OxError SNX2C_SetLuminanceLevelCorrectionParams(int index, int which, uint32_t parameter, int16_t second, double level);
OxError SNX2C_GetLuminanceLevelCorrectionParams(int index, int which, uint32_t parameter, double* level, int16_t* second);
bool SNX2C_SupportedsColorSensorDataIndex2(int index);
/* Two numbers in one call; the support query above it tells whether the device has this form. */
OxError SNX2C_GetColorSensorDataIndex2(int index, int* first, int* second);
OxError SNX2C_SetColorSensorDataIndex2(int index, int first, int second);
bool SNX2C_SupportedIRValue(int index);
OxError SNX2C_GetIRValue(int index, double* first, double* second);
bool SNX2C_FSSupportedIRTemperatureCorrectTable(int index);
/* Count comes before size here, the reverse of SNX2P_FSGetFileSize. Both are uint32_t pointers, so
   passing them in the other order compiles without a word. */
OxError SNX2C_FSGetIRTemperatureCorrectTableSize(int index, uint32_t* count, uint32_t* size);
/* The arguments after the index match the tail of the file store calls: a parameter number, an
   untyped buffer and its length. */
OxError SNX2C_FSGetIRTemperatureCorrectTable(int index, uint32_t parameter, void* buffer, uint32_t length);
OxError SNX2C_FSSetIRTemperatureCorrectTable(int index, uint32_t parameter, const void* data, uint32_t length);
/* Parameter structures go in by value and come back through a pointer. Their layout in
   snx2_types.h is thus part of the binary interface, and changing a field means rebuilding the
   callers too. */
OxError SNX2C_R2XCSetAmbientTempParam(int index, R2XC_AmbientTempParam p);
OxError SNX2C_R2XCGetAmbientTempParam(int index, R2XC_AmbientTempParam* p);
OxError SNX2C_R2XCSetSetTempParam(int index, R2XC_ValueRGBK p);
OxError SNX2C_R2XCGetSetTempParam(int index, R2XC_ValueRGBK* p);
OxError SNX2C_R2XCSetDimmerOutParam(int index, R2XC_DimmerOutParam p);
OxError SNX2C_R2XCGetDimmerOutParam(int index, R2XC_DimmerOutParam* p);
OxError SNX2C_R2XCSetYMaxParam(int index, R2XC_YMaxParam p);
OxError SNX2C_R2XCGetYMaxParam(int index, R2XC_YMaxParam* p);
OxError SNX2C_R2XCSetToneCorrectionParam(int index, R2XC_ToneCorrectionParam p);
OxError SNX2C_R2XCGetToneCorrectionParam(int index, R2XC_ToneCorrectionParam* p);
OxError SNX2C_R2XCSetNormalizedMeasurementValue(int index, R2XC_NormalizedMeasurementValue p);
OxError SNX2C_R2XCGetNormalizedMeasurementValue(int index, R2XC_NormalizedMeasurementValue* p);
OxError SNX2C_R2XCSetRefParam(int index, R2XC_RefParam p);
OxError SNX2C_R2XCGetRefParam(int index, R2XC_RefParam* p);
/* Passed by const pointer, unlike the other R2XC structure setters of this layer;
   SNX2_R2XCSetRefToneParam takes the same structure by value. */
OxError SNX2C_R2XCSetRefToneParam(int index, const R2XC_RefToneParam* p);
OxError SNX2C_R2XCGetRefToneParam(int index, R2XC_RefToneParam* p);
/* States the depth as a plain int; the variant below has no depth argument, so the caller cannot
   choose it there. */
OxError SNX2C_R2XCSetMeasurementPatchParamWithColorDepth(int index, int depth, colour patch);
OxError SNX2C_R2XCSetMeasurementPatchParam(int index, colour patch);
OxError SNX2C_R2XCSetBlackCancelParam(int index, double x, double y, double z);
OxError SNX2C_R2XCSetAmbientTempParamForBlack(int index, R2XC_Value p);
OxError SNX2C_R2XCGetAmbientTempParamForBlack(int index, R2XC_Value* p);
/* Set as three separate doubles but read back into one array, so the getter's buffer should hold
   three. The view angle pair is shaped the same way. */
OxError SNX2C_R2XCSetInnerSetTempParamForBlack(int index, double a, double b, double c);
OxError SNX2C_R2XCGetInnerSetTempParamForBlack(int index, double* v);
OxError SNX2C_R2XCSetViewAngleParamForBlack(int index, double a, double b, double c);
OxError SNX2C_R2XCGetViewAngleParamForBlack(int index, double* v);
OxError SNX2C_R2XCSetDarkFrequencyParam(int index, R2XC_DarkFrequencyParam p);
OxError SNX2C_R2XCGetDarkFrequencyParam(int index, R2XC_DarkFrequencyParam* p);
OxError SNX2C_R2XCSetDarkFrequencyTempParam(int index, R2XC_DarkFrequencyTempParam p);
OxError SNX2C_R2XCGetDarkFrequencyTempParam(int index, R2XC_DarkFrequencyTempParam* p);
/* Two doubles and one int come back from a single call; there is no setter, as these are sensor
   readings. */
OxError SNX2C_R2XCGetTempsAndDimmerOutSensorValue(int index, double* first, double* second, int* dimmer);
OxError SNX2C_R2XCUpdateBlackCancelParam(int index);
/* Returns the number itself, not an OxError, so the success rule at the head does not apply; the
   same goes for the next two functions. */
uint32_t SNX2_LibVersion(void);
uint32_t SNX2_Find(int path);
uint32_t SNX2_GetCommunicationPath(int index);
/* Counterpart of SNX2_ReleaseControl. SNX2_ForceRelease likewise takes no PIN, just the device
   index. */
OxError SNX2_GetControl(int index, int* pin);
OxError SNX2_ReleaseControl(int index);
OxError SNX2_ForceRelease(int index);
/* Joins two device items, serial and model, that the SNX2C_ layer handles separately. Both buffers
   come without a size. */
OxError SNX2_GetSerialModel(int index, char* serial, char* model);
OxError SNX2_SetSerialModel(int index, const char* serial, const char* model);
OxError SNX2_GetFirmVersion(int index, uint32_t* first, uint32_t* second);
OxError SNX2_Reset(int index, int kind);
OxError SNX2_SetSensorMode(int index, int mode);
OxError SNX2_GetSensorMode(int index, int* mode);
/* One call in place of the Start and Get pair below it, so it lasts as long as the measurement
   takes. */
OxError SNX2_MeasureFrontIlluminanceByLux(int index, double* lux);
OxError SNX2_MeasureUpperIlluminanceByLux(int index, double* lux);
OxError SNX2_MeasureFrontIlluminanceByVolt(int index, int* volt);
OxError SNX2_MeasureUpperIlluminanceByVolt(int index, int* volt);
/* Range and point choose among the six front corrections. The 16-bit number comes before the
   double when setting and after it when reading. */
OxError SNX2_SetFrontIlluminanceSensorCorrection(int index, int range, int point, unsigned r, double v);
OxError SNX2_GetFrontIlluminanceSensorCorrection(int index, int range, int point, double* v, int* r);
OxError SNX2_SetUpperIlluminanceSensorCorrection(int index, int point, unsigned r, double v);
OxError SNX2_GetUpperIlluminanceSensorCorrection(int index, int point, double* v, int* r);
OxError SNX2_SetFrontIlluminanceSensorRange(int index, int range);
OxError SNX2_GetFrontIlluminanceSensorRange(int index, int* range);
OxError SNX2_SetHumanDetectOnOff(int index, int on);
OxError SNX2_GetHumanDetectOnOff(int index, bool* on);
OxError SNX2_SetHumanDetectMode(int index, int mode);
OxError SNX2_GetHumanDetectMode(int index, int* mode);
OxError SNX2_GetHumanDetectStatus(int index, int* status);
OxError SNX2_MeasureHumanDetectVolt(int index, int* volt);
OxError SNX2_MeasureHumanDetectDistance(int index, int* distance);
/* The kind is an int here and the two numbers are unsigned, while the lower layer takes a bool and
   16-bit values, so larger numbers cannot pass down unchanged. */
OxError SNX2_SetHumanDetectCorrectionData(int index, int kind, unsigned first, unsigned second);
OxError SNX2_GetHumanDetectCorrectionData(int index, int kind, int* first, int* second);
OxError SNX2_SetHumanDetectAutoTransitionOnOff(int index, bool on);
OxError SNX2_GetHumanDetectAutoTransitionOnOff(int index, bool* on);
OxError SNX2_SetHumanDetectCorrectionOffset(int index, uint16_t offset);
OxError SNX2_GetHumanDetectCorrectionOffset(int index, uint16_t* offset);
OxError SNX2_GetHumanDetectTimeToEnable(int index, int which, uint16_t* time);
OxError SNX2_GetColorSensorSerial(int index, char* serial);
OxError SNX2_GetColorSensorFirmVersion(int index, char* version);
/* Opening and closing each have a second form with a timeout argument; its unit is not expressed
   by the type. */
OxError SNX2_ColorSensorOpen(int index);
OxError SNX2_ColorSensorOpenWithSpecifiedTimeout(int index, uint32_t timeout);
OxError SNX2_ColorSensorClose(int index);
OxError SNX2_ColorSensorCloseWithSpecifiedTimeout(int index, uint32_t timeout);
OxError SNX2_ColorSensorStatus(int index, int* status);
OxError SNX2_GetColorSensorNumMove(int index, uint32_t* count);
OxError SNX2_SetColorSensorNumMove(int index, uint32_t count);
OxError SNX2_GetColorSensorWarmingUp(int index, bool* warming);
OxError SNX2_SetColorSensorWarmingUp(int index, int on);
OxError SNX2_DoColorSensorZeroCalib(int index);
OxError SNX2_GetColorSensorZeroCalibStatus(int index, int* status);
OxError SNX2_SetColorSensorJiguMode(int index, int on);
OxError SNX2_GetColorSensorJiguMode(int index, bool* on);
/* Sets mode and the three settings in one call, which are two separate commands in the SNX2C_
   layer. */
OxError SNX2_SetColorSensorGainSetting(int index, int mode, int a, int b, int c);
OxError SNX2_GetColorSensorGainSetting(int index, int* mode, int* a, int* b, int* c);
/* The measuring functions from here on share one shape, three doubles through pointers. The type
   does not tell which quantity was measured, so results of different calls must be kept apart by
   the caller. */
OxError SNX2_MeasureXYZ(int index, double* x, double* y, double* z);
OxError SNX2_MeasureRGB(int index, double* r, double* g, double* b);
OxError SNX2_MeasureXYZCount(int index, double* x, double* y, double* z);
OxError SNX2_MeasureNotCorrelatedXYZCount(int index, double* x, double* y, double* z);
OxError SNX2_MeasureRaw(int index, double* x, double* y, double* z);
OxError SNX2_MeasurePQRCount(int index, double* p, double* q, double* r);
OxError SNX2_MeasureJiguXYZCount(int index, double* x, double* y, double* z);
/* Translates a monitor-link handle into the device index the other functions want. Registered
   monitors are numbered from 1000, so the third one registered has index 1002. */
int SNX2_GetHandleIndex(void* handle);
/* The Valid checks take the handle itself, not an index, and return a bool, so a caller can test a
   monitor before it has an index. */
bool SNX2_ValidSNX2Handle(void* h);
bool SNX2_ValidZS101Handle(void* h);
bool SNX2_ValidZF105Handle(void* h);
bool SNX2_ValidZF105HumanDetectHandle(void* h);
bool SNX2_ValidZA124Handle(void* h);
bool SNX2_ValidZA116Handle(void* h);
bool SNX2_ValidZG103Handle(void* h);
bool SNX2_ValidZF104Handle(void* h);
bool SNX2_ValidZG102Handle(void* h);
bool SNX2_ValidZJ106Handle(void* h);
bool SNX2_ValidIFSv3Handle(void* h);
bool SNX2_ValidHSv2Handle(void* h);
bool SNX2_ValidIlluminanceHandle(void* h);
bool SNX2_ValidHandle(void* handle);
/* Registration is what gives a monitor its index from 1000 upwards. The control object borrows the
   device handle and does not close it, so the monitor link must stay open while the index is in
   use. */
OxError SNX2_RegisterHandle(void* handle);
OxError SNX2_SetColorSensorDataIndex(int index, int table, unsigned correction);
OxError SNX2_GetColorSensorDataIndex(int index, int* table, int* correction);
OxError SNX2_SetColorSensorDataIndex2(int index, int first, int second);
OxError SNX2_GetColorSensorDataIndex2(int index, int* first, int* second);
/* Covers description and date in one call, which are separate usages below (130 and 131 for the
   factory bank). */
OxError SNX2_SetColorSensorDateDesc(int index, const char* text, int year, int month, int day);
OxError SNX2_GetColorSensorDateDesc(int index, char* text, int* year, int* month, int* day);
/* Order here is kind, coefficients, reference, brightness, temperature; the getter below starts
   with brightness and temperature. The two double pointers are next to each other, so a swap would
   go unnoticed by the compiler. */
OxError SNX2_SetColorSensorCalibData(int index, int kind, const double* coefficients, const double* reference, double brightness, double temperature);
OxError SNX2_GetColorSensorCalibData(int index, double* brightness, double* temperature, int* kind, double* coefficients, double* reference);
/* Bundles what the lower layer moves item by item: the correction data, a values and triples set,
   gamma and threshold. The getter takes the same order with pointers for the last two. */
OxError SNX2_SetColorSensorCorrectionData(int index, const double* data, const double* values, const double (*triples)[3], double gamma, double threshold);
OxError SNX2_GetColorSensorCorrectionData(int index, double* data, double* values, double (*triples)[3], double* gamma, double* threshold);
OxError SNX2_SendColorSensorCalibData(int index);
OxError SNX2_SendColorSensorCorrectionData(int index);
/* The int output is called table here and kind in the SNX2C_ declaration. */
OxError SNX2_GetColorSensorCurrentCalibData(int index, int* table, double* values);
OxError SNX2_GetColorSensorCurrentCorrectionData(int index, double* data);
OxError SNX2_DeleteColorSensorCorrectionData(int index);
OxError SNX2_GetColorSensorMakerCalibData(int index, double* values);
OxError SNX2_SetColorSensorMatrix(int index, int table, const double* m);
OxError SNX2_GetColorSensorMatrix(int index, int table, double* m);
OxError SNX2_GetMeasuredCorrelationTableSize(int index, uint64_t* size);
/* The last argument is named capacity, against size in the SNX2C_ layer. The names and values
   arrays share it. */
OxError SNX2_SetMeasuredCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t capacity);
OxError SNX2_GetMeasuredCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t capacity);
OxError SNX2_GetRatioCorrelationTableSize(int index, uint64_t* size);
OxError SNX2_SetRatioCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t capacity);
OxError SNX2_GetRatioCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t capacity);
bool SNX2_SupportedGrayscaleCorrelationTable(int index);
OxError SNX2_SetGrayscaleCorrelationTable(int index, const double (*table)[3], uint64_t count);
OxError SNX2_GetGrayscaleCorrelationTable(int index, double (*table)[3], uint64_t count);
bool SNX2_SupportedXYZCorrectionMatrix(int index);
OxError SNX2_GetXYZCorrectionMatrix(int index, double* m);
OxError SNX2_SetXYZCorrectionMatrix(int index, const double* m);
bool SNX2_SupportedXYZCorrectionMatrix8DXT(int index);
OxError SNX2_GetXYZCorrectionMatrix8DXT(int index, double (*m)[3]);
OxError SNX2_SetXYZCorrectionMatrix8DXT(int index, const double (*m)[3]);
OxError SNX2_GetCurrentTemperatureSensorValue(int index, int which, int64_t* value);
OxError SNX2_SetCorrelationTemperatureSensorValue(int index, int table, int which, int value);
OxError SNX2_GetCorrelationTemperatureSensorValue(int index, int table, int which, int64_t* value);
OxError SNX2_GetTemperatureCoefficientTableSize(int index, uint64_t* size);
OxError SNX2_SetTemperatureCoefficientTable(int index, const double (*rows)[4], uint64_t count);
/* The setter's last argument is the number of rows given, the getter's is the room available. */
OxError SNX2_GetTemperatureCoefficientTable(int index, double (*rows)[4], uint64_t capacity);
OxError SNX2_CalculateTempCorrectionCofficient(int index);
OxError SNX2_GetBrightnessCoefficientData(int index, int table, int entry, uint16_t* value, double* coefficients);
OxError SNX2_SetBrightnessCoefficientData(int index, int table, int entry, uint16_t value, const double* coefficients);
OxError SNX2_SetEveryUpdateBrightCorrectParam(int index, int on);
OxError SNX2_GetEveryUpdateBrightCorrectParam(int index, bool* on);
OxError SNX2_SetCriterionSensorDescription(int index, SNX2_Date date, unsigned id, const char* text);
OxError SNX2_GetCriterionSensorDescription(int index, SNX2_Date* date, int* id, char* text);
bool SNX2_SupportedLuminanceLevelCorrectionParams(int index);
OxError SNX2_SetLuminanceLevelCorrectionParams(int index, int which, unsigned parameter, int16_t second, double level);
OxError SNX2_GetLuminanceLevelCorrectionParams(int index, int which, unsigned parameter, double* level, int16_t* second);
bool SNX2_SupportedIRValue(int index);
OxError SNX2_GetIRValue(int index, double* first, double* second);
bool SNX2_FSSupportedIRTemperatureCorrectTable(int index);
OxError SNX2_FSGetIRTemperatureCorrectTableSize(int index, uint32_t* count, uint32_t* size);
OxError SNX2_FSGetIRTemperatureCorrectTable(int index, uint32_t parameter, void* buffer, uint32_t length);
OxError SNX2_FSSetIRTemperatureCorrectTable(int index, uint32_t parameter, const void* data, uint32_t length);
/* The Calc functions take no device index: they work on the caller's data alone, and their results
   can then be handed to the matching Set functions. Here levels and values are parallel arrays of
   count elements. */
OxError SNX2_R2XCCalcDimmerOutParam(const double* levels, const R2XC_NormalizedMeasurementValue* values, unsigned count, R2XC_DimmerOutParam* out);
/* No count is passed for the two input arrays, so their length is fixed by the library and must be
   met by the caller. */
OxError SNX2_R2XCCalcYMaxParam(const int* levels, const R2XC_ValueRGBK* values, R2XC_YMaxParam* out);
/* The result comes first here and in SNX2_R2XCCalcDarkFrequencyParam, but last in the dimmer,
   maximum and dark frequency temperature functions. */
OxError SNX2_R2XCCalcNormalizedMeasurementValue(R2XC_NormalizedMeasurementValue* out, double level, R2XC_DimmerOutParam m, R2XC_ValueRGBK measured);
/* Both tone and out are pointers to non-const, so tone should be treated as possibly changed by
   the call; measured is read-only. */
OxError SNX2_R2XCCalcToneCorrectionParam(const R2XC_ValueRGB* measured, R2XC_RefToneParam* tone, R2XC_ToneCorrectionParam* out, R2XC_ValueRGB reference);
OxError SNX2_R2XCCalcDarkFrequencyParam(R2XC_DarkFrequencyParam* out, R2XC_ValueRGBK values);
OxError SNX2_R2XCCalcDarkFrequencyTempParam(const R2XC_ValueRGBK* values, const double* temperatures, R2XC_DarkFrequencyTempParam* out);
/* By value here, by const pointer in the SNX2C_ layer, so a wrapper passes the address of its own
   copy. */
OxError SNX2_R2XCSetRefToneParam(int index, R2XC_RefToneParam p);
OxError SNX2_R2XCGetRefToneParam(int index, R2XC_RefToneParam* p);
OxError SNX2_R2XCSetInnerSetTempParamForBlack(int index, double a, double b, double c);
OxError SNX2_R2XCGetInnerSetTempParamForBlack(int index, double* v);
OxError SNX2_R2XCSetViewAngleParamForBlack(int index, double a, double b, double c);
OxError SNX2_R2XCGetViewAngleParamForBlack(int index, double* v);
OxError SNX2_R2XCSetMeasurementPatchParam(int index, colour patch);
OxError SNX2_R2XCSetMeasurementPatchParamWithColorDepth(int index, int depth, colour patch);
/* Three separate doubles with no getter; SNX2_R2XCUpdateBlackCancelParam takes just the index. */
OxError SNX2_R2XCSetBlackCancelParam(int index, double x, double y, double z);
OxError SNX2_R2XCUpdateBlackCancelParam(int index);
OxError SNX2_R2XCGetTempsAndDimmerOutSensorValue(int index, double* first, double* second, int* dimmer);
/* From here to the end the setters take structures by value and the getters fill one through a
   pointer, with the same types as the SNX2C_ functions of the same name. */
OxError SNX2_R2XCSetAmbientTempParam(int index, R2XC_AmbientTempParam p);
OxError SNX2_R2XCGetAmbientTempParam(int index, R2XC_AmbientTempParam* p);
OxError SNX2_R2XCSetSetTempParam(int index, R2XC_ValueRGBK p);
OxError SNX2_R2XCGetSetTempParam(int index, R2XC_ValueRGBK* p);
OxError SNX2_R2XCSetDimmerOutParam(int index, R2XC_DimmerOutParam p);
OxError SNX2_R2XCGetDimmerOutParam(int index, R2XC_DimmerOutParam* p);
OxError SNX2_R2XCSetToneCorrectionParam(int index, R2XC_ToneCorrectionParam p);
OxError SNX2_R2XCGetToneCorrectionParam(int index, R2XC_ToneCorrectionParam* p);
OxError SNX2_R2XCSetNormalizedMeasurementValue(int index, R2XC_NormalizedMeasurementValue p);
OxError SNX2_R2XCGetNormalizedMeasurementValue(int index, R2XC_NormalizedMeasurementValue* p);
OxError SNX2_R2XCSetRefParam(int index, R2XC_RefParam p);
OxError SNX2_R2XCGetRefParam(int index, R2XC_RefParam* p);
OxError SNX2_R2XCSetAmbientTempParamForBlack(int index, R2XC_Value p);
OxError SNX2_R2XCGetAmbientTempParamForBlack(int index, R2XC_Value* p);
OxError SNX2_R2XCSetYMaxParam(int index, R2XC_YMaxParam p);
OxError SNX2_R2XCGetYMaxParam(int index, R2XC_YMaxParam* p);
OxError SNX2_R2XCSetDarkFrequencyParam(int index, R2XC_DarkFrequencyParam p);
OxError SNX2_R2XCGetDarkFrequencyParam(int index, R2XC_DarkFrequencyParam* p);
OxError SNX2_R2XCSetDarkFrequencyTempParam(int index, R2XC_DarkFrequencyTempParam p);
OxError SNX2_R2XCGetDarkFrequencyTempParam(int index, R2XC_DarkFrequencyTempParam* p);
/* ---- end of commands and parameters ---- */

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop

#endif /* LIBSNX2_H */
