// libpanelio_x64: USB HID transport to the maker's monitors and sensors.
//
// Devices are found on the USB buses (libusb-0.1), kept in one process-wide device list and
// handed out as opaque handles. Feature reports are named by HID usage page and usage; the
// report id byte is handled here. Monitors of the reduced descriptor model (vendor page
// 0xFF30) are reached through their tunnel transparently by the dispatching functions.
//
// Every function returns an OxError (or a count or boolean where stated) and never throws.
#ifndef LIBPANELIO_H
#define LIBPANELIO_H

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
#else
#include <stdbool.h>
#endif

#include <oxerror.h>

// Opaque handle of one listed device. A handle stays valid until the device leaves the list
// (release, or a refresh that no longer finds it); a stale handle is refused, never reused.
typedef struct OxDeviceHandle_* OxHandle;

// Result codes produced by this library.
#define OX_OK ((OxError)0)
#define OX_ERR_FAILED ((OxError)0x80000000u)         // failure, unknown handle, bad index
#define OX_ERR_ARGUMENT ((OxError)0x80000001u)       // bad argument (PIN code)
#define OX_WARN_MISMATCH ((OxError)0x80000006u)      // result belongs to another command
#define OX_ERR_NOT_SUPPORTED ((OxError)0x80000007u)  // monitor lock not offered
#define OX_ERR_BUSY ((OxError)0x80000008u)           // monitor answered "busy"
#define OX_ERR_PLATFORM ((OxError)0x80000009u)       // not supported on this platform
#define OX_ERR_TUNNEL_ECHO ((OxError)0x80000017u)    // tunnelled command not answered
#define OX_ERR_COMMAND ((OxError)0x8000001fu)        // monitor refused the command
#define OX_ERR_LOCK_NOT_OBTAINED ((OxError)0x80010009u)
#define OX_ERR_LOCK_HELD ((OxError)0x8001000au)  // monitor lock held by another PIN

// OxCheckResult answers besides 0 and failures.
#define OX_RESULT_PENDING ((OxError)2)    // the monitor still works on the command
#define OX_RESULT_NO_RESULT ((OxError)3)  // the monitor offers no result to check

// The maker's USB vendor ids, in search order.
#define OX_VENDOR_ID_0 0x32A8u
#define OX_VENDOR_ID_1 0x32A9u
#define OX_VENDOR_ID_2 0x32AAu

// Product-family flags of the search functions.
#define OX_FAMILY_MONITOR 0x1u      // product ids 2 and 0x4000-0x7FFF
#define OX_FAMILY_SENSOR 0x2u       // product ids 13 and 0x8000-0x80FF
#define OX_FAMILY_15 0x4u           // product id 15
#define OX_FAMILY_20 0x8u           // product id 20
#define OX_FAMILY_8100 0x10u        // product ids 0x8100-0x81FF
#define OX_FAMILY_6_14 0x20000000u  // product ids 6 and 14
#define OX_FAMILY_5 0x40000000u     // product id 5
#define OX_FAMILY_6 0x80000000u     // product id 6
#define OX_FAMILY_ALL 0xFFFFFFFFu

// Input-report callbacks; never called on this platform.
typedef void (*OxInputReportCallback)(OxHandle handle, uint16_t usagePage, uint16_t usage,
                                      uint16_t reportSize, uint16_t reportCount,
                                      const uint8_t* data, void* context);
typedef void (*OxReportEndCallback)(OxHandle handle, void* context);

#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

// ---- Device search -------------------------------------------------------------------------
// Searches the buses for the selected families, appends every device that opens to the list
// and returns how many listed devices belong to the selected families.
int OxFindEx(uint32_t flags);
int OxFind(void);  // OxFindEx(OX_FAMILY_MONITOR)
// The index-th (0-based) listed device of the selected families.
OxError OxRetrieveEx(uint32_t flags, int index, OxHandle* handle);
OxError OxRetrieve(int index, OxHandle* handle);
// Closes the listed devices of the selected families; always 0.
OxError OxReleaseEx(uint32_t flags);
OxError OxRelease(void);
// Refreshes the selected families: devices still present keep their handles, gone ones are
// closed, new ones appended. Returns the size of the whole list.
int OxUpdateEx(uint32_t flags);
int OxUpdate(void);
OxError OxGetNumDevices(int* count);
// The random pause (10 to 500 ms, in steps of 10 ms) that a search or refresh waits before it
// touches the bus, drawn for the caller to wait itself: the calling thread's next search or
// refresh then starts at once. For a caller that keeps others off the devices while it
// searches: it waits the pause before it does, and the maker's programs still do not search
// in step.
unsigned OxDrawSearchPause(void);

// ---- Report facts --------------------------------------------------------------------------
// Every out pointer may be null. byteLength counts data bytes without the report id.
// Plain layer: the device's USB report descriptor.
OxError OxGetFixedDataRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                          uint8_t* reportId, int64_t* logicalMax, int64_t* logicalMin,
                          uint8_t* notSupported, uint64_t* byteLength);
OxError OxGetFixedDataExRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                            uint8_t* reportId, int64_t* logicalMax, int64_t* logicalMin,
                            uint8_t* notSupported, uint64_t* byteLength, int16_t* reportSize,
                            int16_t* reportCount, void* reserved);
// Dispatching layer: the tunnelled descriptor for reduced-model monitors.
OxError OxGetFixedData(OxHandle handle, int usagePage, int usage, uint8_t* reportId,
                       int64_t* logicalMax, int64_t* logicalMin, uint8_t* notSupported,
                       uint64_t* byteLength);
OxError OxGetFixedDataEx(OxHandle handle, int usagePage, int usage, uint8_t* reportId,
                         int64_t* logicalMax, int64_t* logicalMin, uint8_t* notSupported,
                         uint64_t* byteLength, int16_t* reportSize, int16_t* reportCount,
                         void* reserved);

// ---- Data transfer -------------------------------------------------------------------------
// Plain layer: one feature report of the USB descriptor; data excludes the report id.
OxError OxGetFeatureArrayRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             void* buffer, const uint64_t* length);
OxError OxSetFeatureArrayRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             const void* data, const uint64_t* length);
OxError OxGetFeatureValueRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             uint64_t* value);
OxError OxSetFeatureValueRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             const uint64_t* value);
// Dispatching layer: plain or tunnelled by the device's model.
OxError OxGetFeatureArray(OxHandle handle, int usagePage, int usage, void* buffer, uint64_t length);
OxError OxSetFeatureArray(OxHandle handle, int usagePage, int usage, const void* data,
                          uint64_t length);
OxError OxGetFeatureValue(OxHandle handle, int usagePage, int usage, uint64_t* value);
OxError OxSetFeatureValue(OxHandle handle, int usagePage, int usage, uint64_t value);
// Data bytes the last array read of the calling thread received from the device: a device may
// answer fewer bytes than the report holds, and the read then passes with the rest zero.
uint64_t OxGetLastAnswerLength(void);
// The monitor's result for the last command on (usagePage, usage): 0, OX_RESULT_PENDING,
// OX_RESULT_NO_RESULT, OX_WARN_MISMATCH or a failure.
OxError OxCheckResult(OxHandle handle, int usagePage, int usage);

// Tunnelled transfer of a reduced-model monitor (array: bytes; otherwise a value whose first
// four bytes travel). Used by the dispatching layer.
OxError SetFeature(bool array, OxHandle handle, uint16_t usagePage, uint16_t usage,
                   const void* data, uint64_t length);
OxError GetFeature(bool array, OxHandle handle, uint16_t usagePage, uint16_t usage, void* data,
                   uint64_t length);

// ---- Handle facts --------------------------------------------------------------------------
OxError OxGetVendorID(OxHandle handle, uint16_t* vendorId);
OxError OxGetProductID(OxHandle handle, uint16_t* productId);

// ---- Monitor lock and PIN ------------------------------------------------------------------
bool OxSupportsCriticalSection(OxHandle handle);
OxError OxEnterCriticalSection(OxHandle handle);
OxError OxExitCriticalSection(OxHandle handle);
OxError OxGetCriticalSectionID(OxHandle handle, uint16_t* owner);
bool OxIsExclusiveMode(OxHandle handle);
// pin: 0 clears the override; 0x8000-0xFFFF (low 16 bits) set it; 1-0x7FFF are refused.
OxError OxSetPINCode(int pin);

// ---- Input reports and functions of other platforms (no effect here) -----------------------
OxError OxReportON(OxHandle handle, OxInputReportCallback onReport, OxReportEndCallback onEnd,
                   void* context);     // OX_ERR_PLATFORM
OxError OxReportOFF(OxHandle handle);  // OX_ERR_PLATFORM
OxError OxGetVersion(void);            // OX_ERR_PLATFORM
OxError OxGetFixedDataN(void);         // OX_ERR_PLATFORM
OxError OxGetFeatureArrayN(void);      // OX_ERR_PLATFORM
OxError OxSetFeatureArrayN(void);      // OX_ERR_PLATFORM
OxError OxSetFeatureValueN(void);      // OX_ERR_PLATFORM
OxError OxReportONN(void);             // OX_ERR_PLATFORM
OxError OxReportOFFN(void);            // OX_ERR_PLATFORM
OxError OxGetDevicePath(void);         // 0

uint32_t OxVersion(void);  // 0x02020801

#ifdef __cplusplus
}  // extern "C"

// ---- Exported data -------------------------------------------------------------------------
// The process-wide device list (guarded inside the library; use the functions above).
class OxDeviceList;
extern OxDeviceList lspMonitors;
// PIN override set by OxSetPINCode; 0 means each monitor's own PIN.
extern std::atomic<uint16_t> specificPINCode;
#endif

#pragma GCC visibility pop

#endif  // LIBPANELIO_H
