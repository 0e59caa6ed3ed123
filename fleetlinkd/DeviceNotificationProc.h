// What fleetlinkd does when a USB device is plugged in or out: a monitor of the maker makes it
// search the monitors again.
#pragma once

#include <cstdint>

#include <fleetlink/MonitorManagement.h>
#include <libpanelio.h>

namespace fleetlinkd {

// The maker's USB vendor id, as the monitor link reports it.
constexpr uint16_t kMakerVendorId = OX_VENDOR_ID_0;
// The device category of the maker's monitors (DNHelperGetQORADeviceCategory).
constexpr int kMonitorCategory = 1;

// The hot-plug callback: for an arrival or removal of one of the maker's monitors, waits
// 0.5 s (the device settles), searches the monitors, waits 1 s and searches again. Every
// other device is ignored. Runs on the hot-plug thread, which it blocks meanwhile. Once the
// program stops (StopNotificationWaits) it neither waits nor searches any more.
void DeviceNotificationProc(DNHelperEvent event, DNHelperDeviceData data, void* user);

// How the callback waits; a test may replace it (null: a real sleep that the stop ends).
using Sleeper = void (*)(unsigned microseconds);
void SetSleeper(Sleeper sleeper);

// The program stops: a wait of the callback under way ends at once, and the callback does
// nothing more.
void StopNotificationWaits();

}  // namespace fleetlinkd
