/* Value types of the device-information, counter and power-timer functions of liboxc_x64.
 * Plain C records; field order and widths are part of the interface. */
#ifndef OXCTRL_DEVINFO_TYPES_H
#define OXCTRL_DEVINFO_TYPES_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include <colour_types.h>

#include "oxctrl_types.h"

/* A rectangle on the screen in pixels (calibration window, display areas). */
typedef struct OxCtrlColorPatchRect {
    uint16_t left;
    uint16_t top;
    uint16_t width;
    uint16_t height;
} OxCtrlColorPatchRect;

/* One entry of the on-screen firmware version list: the number, then the display name. */
typedef struct OxCtrlOSDDisplayFirmwareVersion {
    uint32_t version;
    char name[36];
} OxCtrlOSDDisplayFirmwareVersion;

/* 1 for a colour panel, 0 for a monochrome panel. */
typedef int32_t OxCtrlPanelType;
/* The brightness-curve number of the capability profile. */
typedef int32_t OxCtrlBrightnessCurveType;

/* The power timers: the first field at most 0xFFFFFF, the second at most 59. */
typedef struct OxCtrl2ndPowerOffTime {
    uint32_t hours;
    uint32_t minutes;
} OxCtrl2ndPowerOffTime;
typedef struct OxCtrlPowerSaveTime {
    uint32_t hours;
    uint32_t minutes;
} OxCtrlPowerSaveTime;

/* The backlight replacement record, in the units of the monitor. */
typedef struct OxCtrlBacklightReplaceInfo {
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
    uint32_t value5;
    uint32_t value6;
    uint8_t value7;
    uint8_t value8;
    uint16_t value9;
} OxCtrlBacklightReplaceInfo;

/* Output segments: the fixed properties of a segment ... */
typedef struct OxCtrlOutputSegmentPropertyConstant {
    uint8_t byte1;
    uint8_t byte2;
    uint8_t flag0;
    uint8_t flag1;
    uint8_t flag2;
    uint8_t flag3;
    uint16_t values[10];
} OxCtrlOutputSegmentPropertyConstant;

/* ... and the ones that can be changed; mode 1 or 2, 0 for a mode the monitor does not name. */
typedef struct OxCtrlOutputSegmentProperty {
    uint16_t values[4];
    bool flag;
    uint8_t byte1;
    uint8_t byte2;
    uint32_t mode;
} OxCtrlOutputSegmentProperty;

/* Active window and picture-by-picture layout of the ZQ series (codes of the monitor). */
typedef int32_t OxCtrlZQActiveWindow;
typedef int32_t OxCtrlZQPbyPLayout;

/* Temperature sensors: 0 main board, 0x100 panel, 0x200 front, 0x300 the fourth sensor,
 * 0xFE00 the estimated environment temperature. */
typedef int32_t OxCtrlTemperatureType;
#define OXC_TEMPERATURE_MAIN 0x000
#define OXC_TEMPERATURE_PANEL 0x100
#define OXC_TEMPERATURE_FRONT 0x200
#define OXC_TEMPERATURE_SW 0x300
#define OXC_TEMPERATURE_ESTIMATED_ENV 0xFE00

/* The accelerometer in units of g. */
typedef struct OxCtrlAccSensorData {
    double x;
    double y;
    double z;
} OxCtrlAccSensorData;

/* Correlation data of the remote-calibration sensor, in the units of the monitor. */
typedef struct OxCtrlRCCorrelationData {
    uint16_t values[256];
    uint32_t words[6];
} OxCtrlRCCorrelationData;

typedef struct OxCtrlRCSelfDiagnosisData {
    uint32_t value1;
    uint16_t value2;
    uint16_t value3;
} OxCtrlRCSelfDiagnosisData;

/* Signal and interface settings; the codes are the monitor's. */
typedef int32_t OxCtrlSignalFormat;
typedef int32_t OxCtrlRangeExtension;
typedef int32_t OxCtrlRangeExtensionRange;
typedef int32_t OxCtrlDPVersion;
typedef int32_t OxCtrlHDCPAuthenticationStatus;
/* DDC/CI: the kind (0, 1, 2) from the item's range, the setting as kind * 65536 + value. */
typedef int32_t OxCtrlDDCCISettingKind;
typedef int32_t OxCtrlDDCCISetting;

/* USB, KVM and power delivery; the codes are the monitor's. */
typedef int32_t OxCtrlUSBPowerDelivery;
typedef int32_t OxCtrlKVMSetting;

/* Colour patches and markers the monitor draws on its own screen. Levels are 0.0 to 1.0. */
typedef struct OxCtrlColorPatch {
    double red, green, blue;
    int32_t first;   /* counts as set when 1 */
    int32_t second;  /* counts as set when 1 */
    int32_t left, top, width, height;
} OxCtrlColorPatch;
typedef struct OxCtrlColorPatchFixed {
    double red, green, blue;
    int32_t pattern; /* 5, 6 or 7 */
} OxCtrlColorPatchFixed;
typedef struct OxCtrlColorPatchGenerationData {
    int32_t first;   /* set when nonzero */
    int32_t second;  /* set when 1 */
    colour level;    /* R, G, B carry the levels */
    OxCtrlColorPatchRect rect;
} OxCtrlColorPatchGenerationData;
typedef struct OxCtrlIFSCalibrationWindow {
    int32_t on;
    uint8_t first, second, third;
} OxCtrlIFSCalibrationWindow;
/* The safe-area marker: size value and kind 1 to 7. */
typedef struct OXC_SAFEAREAMARKER_PARAMS {
    uint16_t size;
    int32_t kind;
} OXC_SAFEAREAMARKER_PARAMS;
typedef struct OxCtrlPixelInspectionResult {
    uint32_t values[9];
} OxCtrlPixelInspectionResult;

#endif
