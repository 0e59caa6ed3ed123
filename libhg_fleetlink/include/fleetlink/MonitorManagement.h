/* The monitor and screen searches and USB hot-plug notification of the agent library, for
 * the agent executable: it searches the monitors at start and again whenever one of the maker's
 * monitors is plugged in or out, while the agent's loop runs on its worker thread. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <fleetlink/Export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Searches the monitors, switches compatibility mode on for every one that supports it and
 * reports it off, and lets go of them again. */
FLEETLINK_API void EnableCompatibilityMode(void);
/* Lets go of the monitors found before and searches anew; while none is found, tries up to
 * nine more times 200 ms apart. Returns the number found. */
FLEETLINK_API int InitializeMonitors(void);
/* The same with a single search. */
FLEETLINK_API int UpdateMonitors(void);
/* The number of monitors held now. */
FLEETLINK_API int GetMonitorCount(void);
/* Lets go of the monitors found by the last search, and of the screens read with it. */
FLEETLINK_API void ReleaseMonitors(void);

/* The screens. Every monitor search reads them anew; the screen-updated flag rises when the
 * reading differs from the last one (a screen added or removed, another geometry, refresh
 * rate, rotation, scale or EDID identity) and whenever the screens are let go, and falls only
 * through ResetScreenUpdatedFlag. */
FLEETLINK_API void UpdateScreens(void);
FLEETLINK_API void ReleaseScreens(void);
FLEETLINK_API void ResetScreenUpdatedFlag(void);
FLEETLINK_API bool GetScreenUpdatedFlag(void);

/* The kind of a USB event: a device arrived, a device left, or any other event. */
typedef enum DNHelperEvent {
    DNHelperEventOther = 0,
    DNHelperEventArrived = 1,
    DNHelperEventLeft = 2,
} DNHelperEvent;

/* The device of a USB event; vendor and product id are 0 when its descriptor could not be
 * read. */
typedef struct DNHelperDeviceData {
    uint16_t vendorId;
    uint16_t productId;
    uint8_t reserved[512];
} DNHelperDeviceData;

typedef void (*DNHelperCallback)(DNHelperEvent event, DNHelperDeviceData data, void* user);
typedef void* DNHelperHandle;

/* Whether USB hot-plug notification can be had: libusb-1.0 loads and offers hot-plug. */
FLEETLINK_API bool DNHelperSupportsDeviceNotification(void);
/* Starts hot-plug notification: a thread that handles the USB events and passes every
 * arrival and removal to the registered callbacks (without events when libusb-1.0 is
 * missing or fails). Returns its handle; null only when the thread cannot be started. */
FLEETLINK_API DNHelperHandle DNHelperSetupDeviceNotification(void);
/* Adds a callback with its user pointer, or gives a callback already added the new pointer.
 * Callbacks run on the notification thread. */
FLEETLINK_API void DNHelperRegisterDeviceNotification(DNHelperHandle handle,
                                                      DNHelperCallback callback, void* user);
FLEETLINK_API void DNHelperUnregisterDeviceNotification(DNHelperHandle handle,
                                                        DNHelperCallback callback);
/* Stops the notification thread and frees the handle; null is ignored. */
FLEETLINK_API void DNHelperCleanupDeviceNotification(DNHelperHandle handle);
/* The kind of one of the maker's USB devices by its product id (low 16 bits): 1 for a
 * monitor, 2 and 0 for other devices. */
FLEETLINK_API int DNHelperGetQORADeviceCategory(int productId);

#ifdef __cplusplus
}
#endif
