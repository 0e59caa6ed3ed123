/* libmeterbay_x64: the measurement interface.
 *
 * An application names an instrument by its MDDeviceID, finds out whether it is attached,
 * opens it and receives a measurement handle, works with the handle and closes it with
 * MDClose. Nothing is thrown across this interface: every function answers with a result
 * code (OxError), a boolean, a count or a text that belongs to the library. */
#ifndef METERBAY_H
#define METERBAY_H

#include <stdint.h>

#include <oxerror.h>
#include <readingfix.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

typedef int32_t MDMeasurementMode;      /* 0: emission (a display) */
typedef int32_t MDIlluminationKey;      /* 0 Emission, 1 A, 2 B, 3 C, 4 D50 ... 10 F11 */
typedef int32_t MDSensorPosition;       /* values defined by the drivers */
typedef int32_t MDTargetMarkerStatus;
typedef int32_t MDExteriorLightingState;
typedef int32_t MDButtonState;
typedef int32_t MDParamPage;
typedef uint32_t MDOpenOptionFlags;     /* bit 0: keep the instrument's current mode */

#define MD_OPEN_KEEP_MODE 0x1u

/* Result codes beside the common ones of oxerror.h. */
#define MD_ERR_LIBRARY_MISSING 0x80000010u /* a library loaded at run time is missing */
#define MD_WARN_MEASURED 0x80000020u       /* measured with a warning: still a measurement */

/* One driver parameter (48 bytes); the built-in and USB sensors keep a date in it: year in
 * `id`, month, day, hour and minute in byte0 to byte3, the identifier in `value`. */
typedef struct MDParameterDescription {
    uint16_t id;
    uint8_t byte0, byte1, byte2, byte3;
    int32_t value;
    char text[33];
} MDParameterDescription;

typedef struct MDMeasurementData {
    double values[3];
} MDMeasurementData;

typedef struct MDSpectralRadianceData {
    double wavelength; /* nm */
    double radiance;
} MDSpectralRadianceData;

/* The criterion sensor's description as the sensor stores it (48 bytes): the text holds the
 * sensor's 32-byte block and one byte more; value and bytes are the date's year, month, day,
 * hour and minute (an SNX2_Date from offset 38, whose two last bytes open `reserved`). */
typedef struct MDCorrelationDataDesc {
    int32_t id;
    char text[34];
    uint16_t value;
    uint8_t bytes[4];
    uint8_t reserved[4];
} MDCorrelationDataDesc;

typedef struct MDCorrelationData {
    MDSNX2CorrelationDataEx data;
    double correlationMatrix[8][3];
    MDCorrelationDataDesc description;
} MDCorrelationData;

/* Frame: set-up, finding, opening and closing. */
uint32_t MDVersion(void);
OxError MDInitDeviceLibrariesDirectoryPath(const char* directory);
OxError MDInitEyeOneDisplayProEDRDirectoryPath(const char* folder);
void MDSetDeviceSettingsFilePath(const char* path);
OxError MDSetThreadUnsafeOption(int unsafe);
const char* MDGetNameFromDeviceID(MDDeviceID id);
OxError MDIsConnected(MDDeviceID id);
OxError MDEnumConnectedDevices(unsigned int index, MDDeviceID* id, void** individualID);
OxError MDOpen(MDDeviceID id, void** handle);
OxError MDOpenWithOptions(MDDeviceID id, void** handle, MDOpenOptionFlags flags);
OxError MDOpenWithIndividualID(void* individualID, void** handle);
OxError MDOpenWithHIDHandle(void* hid, void** handle);
OxError MDClose(void** handle);
MDDeviceID MDGetDeviceID(void* handle);
const char* MDGetName(void* handle);
void* MDGetHIDHandle(void* handle);

/* Operations on an open handle. */
int MDIsValidConnection(void* handle);
const char* MDGetSerialNumber(void* handle);
const char* MDGetProbeName(void* handle, unsigned long index);
const char* MDGetProbeSerialNumber(void* handle, unsigned long index);
OxError MDSetMode(void* handle, MDMeasurementMode mode, MDObserverKey observer);
int MDIsCalibrationNecessary(void* handle);
int MDSupportsAmbient(void* handle);
int MDSupportsReflectance(void* handle);
OxError MDCalibrate(void* handle);
OxError MDMeasureXYZ(void* handle, colour* result);
OxError MDMeasureXYZ2(void* handle, colour* raw, colour* corrected);
OxError MDMeasureXYZWithPatch(void* handle, colour* result, colour patch);
OxError MDMeasureXYZWithPatch2(void* handle, colour* raw, colour* corrected, colour patch);
OxError MDMeasureRaw(void* handle, MDMeasurementData* data);
OxError MDMeasureFlickerFMA(void* handle, double* flicker);
OxError MDUpdateBlackCancelParam(void* handle);
int MDSupportsMeasurementSpeed(void* handle);
OxError MDSetMeasurementSpeed(void* handle, int speed);
OxError MDGetMeasurementSpeed(void* handle, int* speed);
OxError MDGetButtonState(void* handle, MDButtonState* state);
int MDHasArm(void* handle);
OxError MDTakeOutArm(void* handle);
OxError MDTakeInArm(void* handle);
int MDHasMultipleSensorPosition(void* handle);
OxError MDGetSensorPosition(void* handle, MDSensorPosition* position);
int MDHasTargetMarker(void* handle);
OxError MDSetTargetMarker(void* handle, MDTargetMarkerStatus status);
OxError MDGetTargetMarker(void* handle, MDTargetMarkerStatus* status);
int MDHasExteriorLight(void* handle);
OxError MDGetExteriorLightingState(void* handle, MDExteriorLightingState* state);
OxError MDSetExteriorLightingState(void* handle, MDExteriorLightingState state);
OxError MDGetExteriorLightEnabled(void* handle, signed char* enabled, unsigned int* value);
OxError MDSetExteriorLightEnabled(void* handle, signed char enabled, unsigned int value);
OxError MDGetParameterDescription(void* handle, MDParameterDescription* description);
OxError MDSetParameterDescription(void* handle, MDParameterDescription description);
OxError MDApplyPlainCorrection(void* handle);
OxError MDApplyPlainCorrectionForMonitor(void* handle, const char* productName,
                                         unsigned short monitorCode);
OxError MDApplyEmissionCorrection(void* handle, MDObserverKey observer, const char* productName,
                                  unsigned short monitorCode);
OxError MDApplyPaperWhiteCorrection(void* handle, MDObserverKey observer);
OxError MDReleaseCorrection(void* handle);
OxError MDApply10DegCorrectionFor2DegCorrelatedMeasurement(void* handle);
OxError MDApplyPlainCorrectionFor2DegCorrelatedMeasurement(void* handle);
unsigned int MDGetExCorrectionCount(void* handle);
OxError MDSetExCorrectionIndex(void* handle, unsigned int index);
OxError MDGetExCorrectionIndex(void* handle, unsigned int* index);
OxError MDGetExCorrectionName(void* handle, unsigned int index, char* buffer, unsigned int* size);
OxError MDGetExCorrectionObserver(void* handle, unsigned int index, MDObserverKey* observer);
OxError MDEnumCorrelationCorrection(void* handle, unsigned long index, MDDeviceID* reference,
                                    char (*first)[33], char (*second)[33], char (*third)[17],
                                    unsigned long* id);
OxError MDApplyCorrelationCorrection(void* handle, unsigned long id);
OxError MDReleaseCorrelationCorrection(void* handle);
OxError MDEnumCorrelationMatrix(void* handle, const char* productName, unsigned short monitorCode,
                                unsigned long index, MDDeviceID* reference, char (*name)[33],
                                unsigned long* id);
OxError MDApplyCorrelationMatrix(void* handle, unsigned long id);
OxError MDReleaseCorrelationMatrix(void* handle);
OxError MDClear9PointsCorrelationCorrection(void* handle);
OxError MDApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(void* handle,
                                                                       unsigned long correlationId,
                                                                       colour measured);
OxError MDCopyCurrentCorrelationData(void* handle, MDCorrelationData** out);
OxError MDSetCorrelationData(void* handle, const MDCorrelationData* data, const colour* measured);
OxError MDGetCurrentCorrelationDataDescAndID(void* handle, MDParameterDescription* description,
                                             unsigned long* correlationId, unsigned long* second);
OxError MDMeasureSpectralRadiance(void* handle, MDSpectralRadianceData* samples);
OxError MDSpectralRadianceFixedData(void* handle, unsigned long* first, unsigned long* last,
                                    unsigned long* step, unsigned long* count);
OxError MDOpenXRiteControlPanel(void);
void MDCorrelationDataRelease(MDCorrelationData* data);
const char* MDCorrelationDataGetAsString(const MDCorrelationData* data);
OxError MDSetDeviceOption(void* handle, const char* name, const char* value);
OxError MDSetDeviceOptionValue(void* handle, const char* name, long value);
OxError MDGetDeviceOptionValue(void* handle, const char* name, long* value);
OxError MDGetDeviceOptionDoubleValue(void* handle, const char* name, double* value);
OxError MDSetDeviceOptionDoubleValue(void* handle, const char* name, double value);

/* Built-in front sensors of the monitors. */
OxError MDCalcIFSTempCorrectParam(void* handle);
OxError MDGetIFSBrightCorrectParamUpdateEnabled(void* handle, signed char* enabled);
OxError MDSetIFSBrightCorrectParamUpdateEnabled(void* handle, signed char enabled);

/* The measurement worker process (switched off in this build). */
int MDSupportsSubprocess(const MDDeviceID* ids, unsigned long count);
OxError MDLaunchSubprocess(const char* path, const char* second);
OxError MDQuitSubprocess(void);
int MDExecSubprocess(int argc, char** argv);
int MDSupports32bitCompatibilityProcess(void);
OxError MDLaunch32bitCompatibilityProcess(const char* path, const char* second);
OxError MDQuit32bitCompatibilityProcess(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}

#pragma GCC visibility push(default)
/* Spectra as plain doubles, and the two-array form that no instrument offers. */
OxError MDMeasureSpectralRadiance(void* handle, double* samples);
OxError MDMeasureSpectralRadiance2(void* handle, MDSpectralRadianceData* first,
                                   MDSpectralRadianceData* second);
#pragma GCC visibility pop
#endif

#endif /* METERBAY_H */
