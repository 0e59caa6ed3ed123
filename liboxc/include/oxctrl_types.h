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

/* Tone tables, front LUTs and keys. A bit depth as a number (8, 10, 12); the kind of LUT two
 * curves are compared as (0 front LUT, 16 emulation LUT); the key-lock state (0 none, 1 to 3
 * lock levels, 10 all keys); a key whose presses the monitor counts; a front-key function
 * (255 none); six values of a six-colour adjustment (red, green, blue, cyan, magenta, yellow). */
typedef int32_t OxCtrlBitDepth;
typedef int32_t OxCtrlLUTType;
typedef int32_t OxCtrlKeyLockState;
typedef int32_t OxCtrlKeyPushCountKeyID;
typedef int32_t OxCtrlFrontKeyShortcutFunction;
typedef int32_t OxCtrlSixColorsHue;
typedef int32_t OxCtrlSixColorsSaturation;
/* Information screen of the on-screen menu (255 hides it), menu language, wall-light status:
 * the monitor's own codes. */
typedef int32_t OxCtrlInformationOSD;
typedef int32_t OxCtrlOSDLanguage;
typedef int32_t OxCtrlWallLightStatus;
/* RC self-compensation: the target (the monitor's code), four brightness parameters, the
 * colour balance. */
typedef int32_t OxCtrlRCSelfCompensationTarget;
typedef struct OxCtrlRCSelfCompensationBrightParam {
    uint16_t first;
    uint16_t second;
    uint16_t third;
    uint16_t fourth;
} OxCtrlRCSelfCompensationBrightParam;
typedef struct OxCtrlRCSelfCompensationColorBalance {
    uint16_t first;
    uint16_t second;
    uint16_t third;
} OxCtrlRCSelfCompensationColorBalance;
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

/* Source data of a monitor profile (OxCtrlProfGetData). */
typedef struct OxCtrlProfToneCurve {
    int32_t type;       /* 1: a gamma value in values[0]; 2: a 256-entry table */
    double values[256];
} OxCtrlProfToneCurve;
typedef struct OxCtrlProfData {
    double candela;                         /* white luminance in cd/m2; 0 when unknown */
    colour white, black, red, green, blue;  /* X, Y, Z, x, y only; white Y = 1 */
    OxCtrlProfToneCurve toneR, toneG, toneB;
} OxCtrlProfData;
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

/* OxCtrlSixColorsHue and OxCtrlSixColorsSaturation (above) also name the colour of a six-colour
 * hue or saturation: 0 to 5 red, green, blue, cyan, magenta, yellow; 6 the monitor's seventh
 * item. */
/* Six-colour values: red, green, blue, cyan, magenta, yellow. */
typedef struct OXC_6COLORS_VALUE {
    int64_t value[6];
} OXC_6COLORS_VALUE;

/* Split display: 0, 1, 3 and 4 are modes (1 with layout 16 is the inset picture); 2 and values
 * above 4 are none. */
typedef int32_t OxCtrlSplitDisplayMode;
/* Layout value (a single bit), the inset picture's two parameters (1-based; mode 1 with layout
 * 16 only) and two further fields as the monitor keeps them. */
typedef struct OxCtrlSplitDisplaySettings {
    uint32_t layout;
    uint32_t insetFirst;
    uint32_t insetSecond;
    uint32_t fourth;
    uint32_t fifth;
} OxCtrlSplitDisplaySettings;

/* What one input receives, from the monitor's 8-byte record per port: eight flags and values
 * as the monitor numbers them, then two rates (value x 0.01). */
typedef struct OxCtrlSignalInformation {
    uint32_t flag1;
    uint32_t flag2;
    uint32_t kind; /* 0 to 3 */
    uint32_t flag4;
    unsigned char flag5;
    unsigned char flag6;
    unsigned char flag7;
    unsigned char flag8;
    double rate1;
    double rate2;
} OxCtrlSignalInformation;

/* 0 full (VESA) range, 1 limited (CTA) range; -1 unknown. */
typedef int32_t OxCtrlInputRange;
/* OxCtrlBitDepth (above): bits per colour, 6, 7, 8, 10, 12, 14, 16; -1 unknown. */
/* 0 RGB, 1 YCbCr 4:2:2, 2 YCbCr 4:4:4, 3 YCbCr 4:2:0, 4 Y only, 5 RAW; -1 unknown. */
typedef int32_t OxCtrlColorFormat;
/* Numbered colorimetry codes 0 to 34; -1 unknown. */
typedef int32_t OxCtrlColorimetry;
/* The colour description of the signal shown, from its attribute packets and info frames;
 * transfer function 0 SDR gamma, 1 HDR gamma, 2 SMPTE ST 2084, 3 HLG. -1: unknown. */
typedef struct OxCtrlSignalInfoFrame {
    OxCtrlInputPort port;
    OxCtrlInputRange inputRange;
    OxCtrlBitDepth bitDepth;
    OxCtrlColorFormat colorFormat;
    OxCtrlColorimetry colorimetry;
    int32_t transferFunction;
} OxCtrlSignalInfoFrame;

/* 0 finished, 1 to 4 the kinds of automatic adjustment of an analogue signal. */
typedef int32_t OxCtrlAutoAdjustKind;

/* The presence and ambient sensor: its setting word, status (0 none, 1 present, 0xFFFF
 * unknown), level 0 to 3, sensitivity and control words, time index and power state as the
 * monitor counts them, and its three timing words. */
typedef uint32_t OxCtrlGreenGlanceSenseV2Type;
typedef uint32_t OxCtrlGreenGlanceSenseStatus;
typedef uint32_t OxCtrlGreenGlanceSenseLevel;
typedef uint32_t OxCtrlGreenGlanceSenseSensitivity;
typedef uint32_t OxCtrlGreenGlanceSenseControlType;
typedef uint32_t OxCtrlGreenGlanceSenseTimeIndex;
typedef uint32_t OxCtrlGreenGlanceSensePowerState;
typedef struct OxCtrlGreenGlanceSenseTime {
    uint16_t first;
    uint16_t second;
    uint16_t third;
} OxCtrlGreenGlanceSenseTime;

/* Automatic power saving by ambient light: eight fields as the monitor keeps them; field6 is
 * the ambient-light threshold, field7 and field8 are read only. */
typedef struct OxCtrlAutoGreenGlanceSettings {
    uint16_t field1;
    uint32_t field2;
    uint16_t field3;
    uint32_t field4;
    uint16_t field5;
    uint16_t field6;
    uint16_t field7;
    unsigned char field8;
} OxCtrlAutoGreenGlanceSettings;
/* The newer form: five fields, the fifth read only. */
typedef struct OxCtrlAutoGreenGlanceSettingsV2 {
    uint16_t field1;
    uint16_t field2;
    uint16_t field3;
    uint16_t field4;
    uint16_t field5;
} OxCtrlAutoGreenGlanceSettingsV2;
/* Power saving: 0 off, 1 on, 2 the monitor's third setting. */
typedef uint32_t OxCtrlPowerSaveSettingV2;

/* The picture-by-picture type the monitor's capability profile states. */
typedef int32_t OxCtrlMonitorPbyPType;

/* The selected signal: a position in the monitor's input-port list. */
typedef uint32_t OxCtrlSignal;

/* A signal type chosen for an input: the monitor's raw code, or on monochrome panels the
 * library's codes 128 to 145 and 256 to 260. */
typedef uint32_t OxCtrlSignalTypeSelection;

/* The JRV feature's priority: 1 or 2; 0 when the monitor reports something else. */
typedef uint32_t OxCtrlJRVPriority;
/* The screen size (scaling) setting, counted from 1. */
typedef uint32_t OxCtrlScreenSize;
/* ---- HDR and tone settings, colour-mode features ------------------------------------------ */
/* HLG system gamma code, Limited109 setting, gamma TC and JRV TC status: the monitor's codes. */
typedef int32_t OxCtrlHLGSystemGamma;
typedef int32_t OxCtrlLimited109Setting;
typedef int32_t OxCtrlGammaTCStatus;
typedef int32_t OxCtrlJRVTCStatus;
/* The two gamma TC parameters; -1 in a field leaves that parameter as it is when writing. */
typedef struct OxCtrlGammaTCParameter {
    int32_t first;
    int32_t second;
} OxCtrlGammaTCParameter;
#ifndef OXC_MODE_FEATURE_DEFINED
#define OXC_MODE_FEATURE_DEFINED
/* The features of a numbered colour mode: flag i is bit i of the mode's feature word (0 to 14);
 * flags 15 to 31 are 0. */
typedef struct OXC_MODE_FEATURE {
    signed char flag[32];
} OXC_MODE_FEATURE;
#endif
#ifndef OXC_3DLUT_VALUE_DIRECT_DEFINED
#define OXC_3DLUT_VALUE_DIRECT_DEFINED
/* One 3D LUT node of a monitor: R, G, B, each 0 to 65535. A LUT of n levels per axis holds
 * n^3 nodes, node (r, g, b) at (r * n + g) * n + b. */
typedef struct OXC_3DLUT_VALUE_DIRECT {
    uint16_t R, G, B;
} OXC_3DLUT_VALUE_DIRECT;
#endif

#endif /* OXCTRL_TYPES_H */
