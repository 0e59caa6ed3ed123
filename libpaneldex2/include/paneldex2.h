/* libpaneldex2: the host's X11 screens with their geometry, EDID, colour profile and
 * video-card gamma, and a parser for EDID bytes obtained elsewhere.
 *
 * No function reports an error code: a failure or a null handle gives a fixed fallback (null,
 * 0, false, a zero value or an empty text). Screen handles and the EDIDs of screens belong to
 * the library and stay valid until the next MiFindScreens or MiReleaseScreens. Calls must be
 * serialised by the caller. */
#ifndef PANELDEX2_H
#define PANELDEX2_H

#include <stdbool.h>
#include <stdint.h>

#include "colour_types.h"

#ifdef __cplusplus
class MiScreen;
class MiEdid;
extern "C" {
#else
typedef struct MiScreen MiScreen;
typedef struct MiEdid MiEdid;
#endif

#define MI_API __attribute__((visibility("default")))

typedef struct MiPoint {
    int32_t x;
    int32_t y;
} MiPoint;

typedef struct MiSize {
    int32_t width;
    int32_t height;
} MiSize;

typedef struct MiRect {
    MiPoint origin;
    MiSize size;
} MiRect;

typedef struct MiScale {
    double horizontal;
    double vertical;
} MiScale;

/* Degrees: 0, 90, 180 or 270. */
typedef uint32_t MiRotation;

/* Millimetres. */
typedef struct MiScreenSize {
    double width;
    double height;
} MiScreenSize;

/* kind: 0 unknown, 1 week and year of manufacture, 2 model year (week 0). */
typedef struct MiManufactureYear {
    uint32_t kind;
    uint32_t year;
    uint32_t week;
} MiManufactureYear;

/* Geometry helpers. */
MI_API MiPoint MiPointMake(int32_t x, int32_t y);
MI_API MiPoint MiPointZero(void);
MI_API bool MiPointEqual(MiPoint a, MiPoint b);
MI_API MiSize MiSizeMake(int32_t width, int32_t height);
MI_API MiSize MiSizeZero(void);
MI_API bool MiSizeEqual(MiSize a, MiSize b);
MI_API MiRect MiRectMake(int32_t x, int32_t y, int32_t width, int32_t height);
MI_API MiRect MiRectZero(void);
MI_API bool MiRectEqual(MiRect a, MiRect b);
/* x <= px < x + width and y <= py < y + height. */
MI_API bool MiRectContainsPoint(MiRect rect, MiPoint point);
MI_API MiScale MiScaleMake(double horizontal, double vertical);
MI_API MiScale MiScaleOne(void);
/* Both factors within 1e-6. */
MI_API bool MiScaleEqual(MiScale a, MiScale b);
MI_API MiScreenSize MiScreenSizeMake(double width, double height);
MI_API MiScreenSize MiScreenSizeZero(void);
/* Both lengths within 0.01 mm. */
MI_API bool MiScreenSizeEqual(MiScreenSize a, MiScreenSize b);
/* 0x02040501: 2.4.5.1. */
MI_API uint32_t MiLibraryVersion(void);

/* Finding screens. A monitor matches a screen whose EDID serial text equals serial exactly
 * and whose EDID product name, cut at its first '-', equals product cut the same way. */
MI_API bool MiSupportsScreen(void);
MI_API uint32_t MiFindScreens(void);
MI_API uint32_t MiGetScreenCount(void);
MI_API MiScreen* MiGetScreenAtIndex(uint32_t index);
MI_API MiScreen* MiGetScreenForMonitor(const char* serial, const char* product);
MI_API uint32_t MiGetScreenCountForMonitor(const char* serial, const char* product);
MI_API MiScreen* MiGetScreenForMonitorAtIndex(const char* serial, const char* product,
                                              uint32_t index);
MI_API MiScreen* MiGetScreenForPoint(MiPoint point);
MI_API uint32_t MiGetScreenCountForPoint(MiPoint point);
MI_API MiScreen* MiGetScreenForPointAtIndex(MiPoint point, uint32_t index);
MI_API void MiReleaseScreens(void);

/* Screen properties. */
MI_API MiRect MiGetScreenBounds(const MiScreen* screen);
MI_API uint32_t MiGetScreenColorDepth(const MiScreen* screen);
MI_API double MiGetScreenRefreshRate(const MiScreen* screen);
MI_API bool MiIsScreenPrimary(const MiScreen* screen);
MI_API bool MiIsScreenMirroring(const MiScreen* screen);
MI_API MiRotation MiGetScreenRotation(const MiScreen* screen);
MI_API MiScale MiGetScreenScale(const MiScreen* screen);
MI_API MiScale MiGetScreenPixelRatio(const MiScreen* screen);
MI_API MiSize MiGetScreenRenderingSize(const MiScreen* screen);
MI_API MiEdid* MiGetScreenEdid(const MiScreen* screen);
MI_API const char* MiGetX11ScreenDisplayName(const MiScreen* screen);
MI_API const char* MiGetWindowsScreenDeviceName(const MiScreen* screen);
MI_API const char* MiGetWindowsScreenDeviceId(const MiScreen* screen);
MI_API uint32_t MiGetMacScreenDisplayId(const MiScreen* screen);
MI_API uint32_t MiGetMacScreenDisplayLocation(const MiScreen* screen);
/* The Xrandr event base; 0 without a screen manager or without X11. */
MI_API int MiGetX11ScreenEventBase(void);

/* Colour profiles and video-card gamma. */
MI_API bool MiSupportsScreenProfile(const MiScreen* screen);
/* The path of the screen's default profile. With a null buffer *size receives its length plus
 * one. With a buffer the first *size bytes are zeroed and the path is copied with its
 * terminating zero; a buffer too small for that gets no path and the result is false. */
MI_API bool MiGetScreenProfile(const MiScreen* screen, char* buffer, uint32_t* size);
/* Makes the ICC file the screen's default profile; a null path switches colour management
 * off for the screen. */
MI_API bool MiSetScreenProfile(const MiScreen* screen, const char* path);
MI_API bool MiSupportsScreenGraphicsCardGamma(const MiScreen* screen);
/* Tables of 256 values each, 0.0 lowest to 1.0 highest; a null destination is skipped. */
MI_API bool MiGetScreenGraphicsCardGamma(const MiScreen* screen, double* red, double* green,
                                         double* blue);
MI_API bool MiSetScreenGraphicsCardGamma(const MiScreen* screen, const double* red,
                                         const double* green, const double* blue);

/* EDID values. */
MI_API bool MiIsEdidQoraMonitor(const MiEdid* edid);
MI_API uint16_t MiGetEdidManufacturerId(const MiEdid* edid);
MI_API uint16_t MiGetEdidProductId(const MiEdid* edid);
MI_API uint32_t MiGetEdidSerialId(const MiEdid* edid);
MI_API const char* MiGetEdidManufacturer(const MiEdid* edid);
MI_API const char* MiGetEdidProductName(const MiEdid* edid);
MI_API const char* MiGetEdidSerialNumber(const MiEdid* edid);
MI_API MiSize MiGetEdidPreferredResolution(const MiEdid* edid);
MI_API PrimaryColours MiGetEdidChromaticity(const MiEdid* edid);
MI_API MiScreenSize MiGetEdidScreenSize(const MiEdid* edid);
MI_API MiManufactureYear MiGetEdidManufactureYear(const MiEdid* edid);
MI_API uint32_t MiGetEdidByteSize(const MiEdid* edid);
/* Copies at most size raw bytes and returns how many were copied. */
MI_API uint32_t MiGetEdidByteData(const MiEdid* edid, uint8_t* buffer, uint32_t size);

/* Parses EDID bytes; null when they are not a valid EDID. The caller releases the result. */
MI_API MiEdid* MiCreateEdidFromBytes(const uint8_t* bytes, uint32_t count);
/* Deletes an EDID made by MiCreateEdidFromBytes; the EDID of a current screen is left alone. */
MI_API void MiReleaseEdid(MiEdid* edid);

#ifdef __cplusplus
}
#endif

#endif /* PANELDEX2_H */
