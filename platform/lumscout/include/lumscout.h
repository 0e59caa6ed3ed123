/* lumscout: control of the maker's USB colour sensor (liblumscout_x64.so, loaded at run time
 * by the measurement library).
 *
 * A sensor is reached through its HID handle of the HID transport (libpanelio). This
 * implementation talks to the sensor through these items of the sensor's HID interface:
 *   0xFF00/0x35  identity: 8 bytes of serial number, then the model name (24 bytes)
 *   0xFF40/1     LED setting: lighting state, value (1 to 5), enabled (one byte each)
 *   0xFF40/2     correction setting: first and second index (one byte each)
 *   0xFF40/3     XYZ measurement: written (one byte 1) to measure, then read: X, Y, Z as
 *                little-endian IEEE singles (12 bytes)
 *   0xFF40/4     raw measurement: written (one byte 1) to measure, then read: three
 *                little-endian 32-bit counts (12 bytes)
 *   0xFF40/5     parameter selection: page (one byte), index (32-bit little-endian)
 *   0xFF40/6     parameter entry of the selection: the 48-byte LUMSCOUTParamDesc record
 * Results are 32-bit signed codes: 0 success, negative failures (the transport's codes, or
 * -1 for a null argument and -2 for a device that is not a TZ2 sensor). */
#ifndef LUMSCOUT_H
#define LUMSCOUT_H

#include <stdint.h>

#include "colour_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

typedef struct LUMSCOUTSensor LUMSCOUTSensor;

typedef struct LUMSCOUTLEDSetting {
    uint32_t lightingState; /* 0 off, otherwise on */
    uint32_t value;         /* 1 to 5 */
    uint32_t enabled;       /* 0 or 1 */
} LUMSCOUTLEDSetting;

typedef struct LUMSCOUTParamDesc {
    uint16_t year;
    uint8_t month, day, hour, minute;
    uint8_t gap[2];
    uint32_t identifier;
    char name[33];
} LUMSCOUTParamDesc;

/* Model id of the TZ2. */
#define LUMSCOUT_MODEL_TZ2 1

/* Finding: the number of USB sensors on the bus; each found one by index; the found list
 * released. */
int LUMSCOUTFind(void);
int LUMSCOUTRelease(void);
LUMSCOUTSensor* LUMSCOUTGetSensor(int index);

LUMSCOUTSensor* LUMSCOUTCreateSensorWithHIDHandle(void* hid);
int LUMSCOUTReleaseSensor(LUMSCOUTSensor* sensor);
int LUMSCOUTGetModelID(LUMSCOUTSensor* sensor);
int LUMSCOUTGetModelName(LUMSCOUTSensor* sensor, char name[33]);
int LUMSCOUTGetSerialNumber(LUMSCOUTSensor* sensor, char serial[9]);
int LUMSCOUTGetFirmwareVersion(LUMSCOUTSensor* sensor, uint16_t* version);
int LUMSCOUTReset(LUMSCOUTSensor* sensor);
int LUMSCOUTSupportsLEDSetting(LUMSCOUTSensor* sensor);
int LUMSCOUTGetLEDSetting(LUMSCOUTSensor* sensor, LUMSCOUTLEDSetting* setting);
int LUMSCOUTSetLEDSetting(LUMSCOUTSensor* sensor, LUMSCOUTLEDSetting setting);
int LUMSCOUTMeasureRaw(LUMSCOUTSensor* sensor, double values[3]);
int LUMSCOUTMeasureXYZ(LUMSCOUTSensor* sensor, colour* result);
int LUMSCOUTGetCorrectionSetting(LUMSCOUTSensor* sensor, unsigned int* first, unsigned int* second);
int LUMSCOUTSetCorrectionSetting(LUMSCOUTSensor* sensor, unsigned int first, unsigned int second);
int LUMSCOUTGetParamPageAndIndex(LUMSCOUTSensor* sensor, int* page, unsigned int* index);
int LUMSCOUTSetParamPageAndIndex(LUMSCOUTSensor* sensor, int page, unsigned int index);
int LUMSCOUTGetParamDesc(LUMSCOUTSensor* sensor, LUMSCOUTParamDesc* desc);
int LUMSCOUTSetParamDesc(LUMSCOUTSensor* sensor, LUMSCOUTParamDesc desc);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* LUMSCOUT_H */
