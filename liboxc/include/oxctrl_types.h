/* Value types of the monitor control interface that other libraries pass on and store.
 * Plain C records and 32-bit codes; field order and widths are part of the interface. */
#ifndef OXCTRL_TYPES_H
#define OXCTRL_TYPES_H

#include <stdint.h>

#include <oxerror.h>

/* A clock time of the monitor's self-calibration schedule and results. */
typedef struct OxCtrlSelfCalibrationClockTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
} OxCtrlSelfCalibrationClockTime;

/* The path over which monitors are reached: 0 USB HID (the only one acted on), -1 none. */
typedef int32_t OxCtrlCommunicationPass;
#define OXC_COMMUNICATION_PASS_USB_HID 0
#define OXC_COMMUNICATION_PASS_NONE (-1)

/* Kind of a 256-entry tone LUT (0 to 10). */
typedef int32_t OxCtrlLUTKind;
/* Channel 0 red, 1 green, 2 blue. */
typedef int32_t OxCtrlRGBParameter;
typedef int32_t OxCtrlGlowstOperation;
typedef int32_t OxCtrlContrastEnhancer;
typedef int32_t OxCtrlInputSignalMode;
typedef int32_t OxCtrlResetKind;
typedef int32_t OxCtrlSaveUsage;
/* Input port as kind * 10 + number (DisplayPort 1 is 30); special inputs 0xA00 and up. */
typedef int32_t OxCtrlInputPort;
/* Colour-mode code; -1 none. */
typedef int32_t OxCtrlLumaform;
typedef int32_t OxCtrlFlavor;
/* Monochrome-model LUT selection (one byte of the monitor). */
typedef int32_t OxCtrlMonoModelLUT;
/* An adjustment function of a colour mode: bit n (modulo 32) of the mode's function word. */
typedef int32_t OxCtrlFCFunction;

/* Twelve yes/no flags of the adjustment functions a colour mode offers: bits 0 to 9, 14 and 15
 * of its function word. */
typedef struct OXC_FC_INFORMATION {
    signed char flag[12];
} OXC_FC_INFORMATION;

/* Values of monitor reports. A virtual key is its bit number (0 to 15). */
typedef int32_t OxCtrlDirection;
typedef int32_t OxCtrlVirtualKey;
typedef int32_t OxCtrlVirtualKeyMF;
typedef int32_t OxCtrlUSBSelection;

/* Report callbacks: the monitor's serial and product (valid during the call), the decoded value
 * and the caller's context as registered. */
typedef void (*OxCtrlTeardownReportCallback)(const char* serial, const char* product, void* context);
typedef void (*OxCtrlMonitorDirectionReportCallback)(const char* serial, const char* product,
                                                     OxCtrlDirection direction, void* context);
typedef void (*OxCtrlLumaformReportCallback)(const char* serial, const char* product,
                                             OxCtrlLumaform mode, void* context);
typedef void (*OxCtrlModeReportCallback)(const char* serial, const char* product,
                                         unsigned int mode, void* context);
typedef void (*OxCtrlVirtualKeyReportCallback)(const char* serial, const char* product,
                                               const OxCtrlVirtualKey* keys, unsigned int count,
                                               void* context);
typedef void (*OxCtrlVirtualKeyMFReportCallback)(const char* serial, const char* product,
                                                 const OxCtrlVirtualKeyMF* keys,
                                                 unsigned int count, void* context);
typedef void (*OxCtrlUSBSelectionReportCallback)(const char* serial, const char* product,
                                                 OxCtrlUSBSelection first,
                                                 OxCtrlUSBSelection second, void* context);
typedef void (*OxCtrlGenericReportCallback)(const char* serial, const char* product, void* context);

/* Usage time of the monitor. */
typedef struct OXC_USAGETIME {
    uint32_t hours;
    uint32_t minutes;
} OXC_USAGETIME;
/* Audio mute setting as the monitor keeps it. */
typedef int32_t OxCtrlAudioMuteSetting;

/* Image-stability (IIS) mode and one IIS area: seven fields as the monitor block carries them. */
typedef int32_t OxCtrlIISMode;
typedef struct OxCtrlIISArea {
    uint32_t field[7];
} OxCtrlIISArea;

/* One area of the pixel error analyser: its state, two result flags, the first start parameter
 * and six result words. */
typedef struct OxCtrlPixelErrorAnalyzerInfo {
    uint32_t state;
    signed char flag1;
    signed char flag2;
    uint16_t value[7];
} OxCtrlPixelErrorAnalyzerInfo;

/* Firmware version numbers: main, second, third. */
typedef struct OXC_FIRMWARE_VERSION {
    uint32_t main;
    uint32_t second;
    uint32_t third;
} OXC_FIRMWARE_VERSION;

/* Chromaticity pair. */
typedef struct OXC_CHROM {
    double x;
    double y;
} OXC_CHROM;

/* ---- Picture, luminance, 3D LUT, save and reset ------------------------------------------- */
#include "colour_types.h" /* PrimaryColours: red, green, blue, white (x and y used here) */

/* A colour temperature in kelvin, or 0x10000000 for native and 0x10000000 + code for the
 * monitor's special codes above 0xfeff. */
typedef int32_t OxCtrlColorTemperatureIndex;
/* Gamma code + 1 below 208; codes from 208 up unchanged; 0 is invalid. */
typedef int32_t OxCtrlGammaIndex;
/* Colour gamut code + 1; 0 is invalid. */
typedef int32_t OxCtrlGamutIndex;
/* Status of the luminance target: 0 reached, 0x80000000 not reached, 0x80000009 unknown. */
typedef uint32_t OxCtrlStatus;
typedef int32_t OxCtrlSaveParameter;
typedef int32_t OxCtrlResetParameter;
typedef int32_t OxCtrlLuminanceType;
/* Factory panel luminance: four values of the monitor's own meaning. */
typedef struct OxCtrlFactoryPanelLuminance {
    double value[4];
} OxCtrlFactoryPanelLuminance;
typedef int32_t OxCtrlLuminanceWarningSetting;
/* Instant backlight booster: mode 1 carries two levels, a colour temperature, a gamma and a
 * further byte; mode 2 one parameter (sharing the first level's place). */
typedef struct OxCtrlInstantBacklightBooster {
    int32_t mode;
    union {
        double level;
        uint32_t parameter;
    } first;
    double secondLevel;
    int32_t colorTemperature; /* OxCtrlColorTemperatureIndex */
    int32_t further;
    int32_t gamma; /* OxCtrlGammaIndex */
} OxCtrlInstantBacklightBooster;
typedef struct OxCtrlInstantBacklightBoosterUsageTime {
    uint32_t first;
    uint16_t second;
    uint16_t third;
} OxCtrlInstantBacklightBoosterUsageTime;
/* One gain definition: red, green and blue gain bytes, and its colour temperature. */
typedef struct OxCtrlGainDefinition {
    uint8_t red, green, blue;
    uint64_t kelvin;
} OxCtrlGainDefinition;
/* Black level: 0 red, 1 green, 2 blue, 3 overall. */
typedef int32_t OxCtrlBlackLevelKind;

/* Colour of a six-colour hue or saturation: 0 to 5 red, green, blue, cyan, magenta, yellow;
 * 6 the monitor's seventh item. */
typedef int32_t OxCtrlSixColorsHue;
typedef int32_t OxCtrlSixColorsSaturation;
/* Six-colour values: red, green, blue, cyan, magenta, yellow. */
typedef struct OXC_6COLORS_VALUE {
    int64_t value[6];
} OXC_6COLORS_VALUE;

#ifndef OXC_3DLUT_VALUE_DIRECT_DEFINED
#define OXC_3DLUT_VALUE_DIRECT_DEFINED
/* One 3D LUT node of a monitor: R, G, B, each 0 to 65535. A LUT of n levels per axis holds
 * n^3 nodes, node (r, g, b) at (r * n + g) * n + b. */
typedef struct OXC_3DLUT_VALUE_DIRECT {
    uint16_t R, G, B;
} OXC_3DLUT_VALUE_DIRECT;
#endif

#endif /* OXCTRL_TYPES_H */
