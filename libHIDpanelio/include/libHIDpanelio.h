// libHIDpanelio_x64: the maker's monitors by item code.
//
// The monitor control library names every monitor setting, measurement and command by a
// 32-bit item code. These functions translate the code into its HID (usage page, usage) pair
// and move the item through the HID transport (libpanelio_x64), asking the monitor for its
// command result after each transfer. Values travel as the raw integers of the report; range
// checks use the report's logical minimum and maximum.
//
// Every function returns an OxError (or a count or boolean where stated) and never throws.
// Besides the transport's codes (libpanelio.h): OX_ERR_ARGUMENT for a missing handle, buffer
// or data and for a value outside the item's logical range, OX_ERR_NOT_SUPPORTED for an item
// the monitor does not offer or the table does not know, OXHID_ERR_LENGTH for a length that
// does not fit the report, OX_ERR_FAILED for a failed transfer, and whatever the monitor's
// command result says afterwards (OX_RESULT_PENDING and OX_RESULT_NO_RESULT included).
//
// Calls for one monitor must not overlap; the caller serialises them.
#ifndef LIBHIDPANELIO_H
#define LIBHIDPANELIO_H

#include <stdint.h>

#include "libpanelio.h"

#define OXHID_API __attribute__((visibility("default")))

#define OXHID_ERR_LENGTH ((OxError)0x80000003u)  // length does not fit the report

#ifdef __cplusplus
extern "C" {
#endif

// Monitor item code: a small number (0x00-0xBD) or 0xPPPPUUUU naming usage page and usage.
typedef uint32_t _OxID;

// Input reports (never delivered on this platform).
typedef void (*OxHIDReportOnCallback)(OxHandle handle, _OxID item, const uint8_t* data,
                                      uint64_t length, void* userData);
typedef void (*OxHIDReportOffCallback)(OxHandle handle, void* userData);

// ---- Monitors ------------------------------------------------------------------------------
// Searches the bus and returns the number of listed monitors.
OXHID_API int OxHIDFind(void);
// The index-th (0-based) listed monitor.
OXHID_API OxError OxHIDRetrieve(int index, OxHandle* handle);
// Closes every monitor (their handles become invalid) and drops the item table; 0.
OXHID_API OxError OxHIDRelease(void);

// ---- Items ---------------------------------------------------------------------------------
// The item's logical range, whether the monitor offers it and its size in bytes. Every out
// pointer may be null.
OXHID_API OxError OxHIDGetFixedData(OxHandle handle, _OxID item, int64_t* logicalMax,
                                    int64_t* logicalMin, bool* supported, uint64_t* byteLength);
OXHID_API OxError OxHIDGetData(OxHandle handle, _OxID item, void* buffer, uint64_t length);
// The data bytes the device answered to the last OxHIDGetData of the calling thread. A device
// may answer fewer than the item holds; the read passes and the rest of the buffer is zero, so a
// caller whose record needs every byte compares this with the length it asked for.
OXHID_API uint64_t OxHIDGetDataAnswered(void);
OXHID_API OxError OxHIDGetValue(OxHandle handle, _OxID item, int64_t* value);
// rangeCheckOff 0 refuses data of a single-value item outside its logical range.
OXHID_API OxError OxHIDSetData(OxHandle handle, _OxID item, const void* data, uint64_t length,
                               signed char rangeCheckOff);
// As OxHIDSetData, without asking the monitor for the command result.
OXHID_API OxError OxHIDSetDataNoCheckResult(OxHandle handle, _OxID item, const void* data,
                                            uint64_t length, signed char rangeCheckOff);
OXHID_API OxError OxHIDSetValue(OxHandle handle, _OxID item, int64_t value,
                                signed char rangeCheckOff);

// ---- Monitor lock --------------------------------------------------------------------------
OXHID_API bool OxHIDSupportsCriticalSection(OxHandle handle);
OXHID_API OxError OxHIDEnterCriticalSection(OxHandle handle);
OXHID_API OxError OxHIDExitCriticalSection(OxHandle handle);

// ---- Input reports -------------------------------------------------------------------------
// OX_ERR_PLATFORM on this platform; nothing is kept.
OXHID_API OxError OxHIDReportON(OxHandle handle, OxHIDReportOnCallback onReport,
                                OxHIDReportOffCallback onEnd, void* userData);
OXHID_API OxError OxHIDReportOFF(OxHandle handle);

OXHID_API uint32_t OxHIDVersion(void);  // 0x0103000F

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // LIBHIDPANELIO_H
