/* Host information: facts about the Linux PC this process runs on.
 *
 * Every function has C linkage and never fails across the interface: a fact that cannot be
 * found is the empty text, 0, -1 or null. Texts are owned by the library and stay valid until
 * the next call that refreshes the same value, so copy them at once. Snapshots belong to the
 * caller until QSysReleaseSnapshot; their records die with them. QSysVGA records belong to the
 * library. The library holds no lock: call it from one thread at a time. */
#ifndef QSYS_H
#define QSYS_H

#include <stdint.h>

#if defined(__GNUC__)
#define QSYS_API __attribute__((visibility("default")))
#else
#define QSYS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QSysSnapshot QSysSnapshot;
typedef struct QSysProcess QSysProcess;
typedef struct QSysApplication QSysApplication;
typedef struct QSysUSB QSysUSB;
typedef struct QSysKEXT QSysKEXT;
typedef struct QSysPrinter QSysPrinter;
typedef struct QSysApplicationWindow QSysApplicationWindow;
typedef struct QSysVGA QSysVGA;

/* Filled by QSysGetMemoryInformation; sizes in KiB. */
typedef struct QSysMemoryInformation {
    uint32_t totalMemory;
    uint32_t availableMemory;
    double memoryLoad; /* used fraction, 0 to 1 */
} QSysMemoryInformation;

/* Flags of QSysEnumIPAddress. */
#define QSYS_IP_V4 1u
#define QSYS_IP_V6 2u

/* Library and operating system. The OS name is the first line of /etc/redhat-release, else the
 * PRETTY_NAME of os-release(5): /etc/os-release, else /usr/lib/os-release; empty while none of
 * them can be read (and read again at the next call). */
QSYS_API uint32_t QSysVersion(void);
QSYS_API int32_t QSysGetOSKind(void);
QSYS_API const char* QSysGetOSName(void);
QSYS_API const char* QSysGetOSNameShort(void);
QSYS_API const char* QSysGetOSEdition(void);
QSYS_API const char* QSysGetOSSPVersion(void);
QSYS_API const char* QSysGetOSReleaseID(void);
QSYS_API int32_t QSysGetOSArchitecture(void);
QSYS_API const char* QSysGetCPUArchitectureName(void);
QSYS_API const char* QSysGetKernelVersion(void);
QSYS_API const char* QSysGetBuildNumber(void);

/* Locale, time zone and identity */
QSYS_API const char* QSysGetLocaleName(void);
QSYS_API const char* QSysGetLocaleLanguage(void);
QSYS_API const char* QSysEnumLocaleLanguage(uint32_t index);
QSYS_API const char* QSysGetLocaleCountry(void);
QSYS_API const char* QSysGetLocaleDecimalSeparator(void);
QSYS_API const char* QSysGetLocaleThousandSeparator(void);
QSYS_API const char* QSysGetSystemLocaleName(void);
QSYS_API const char* QSysGetSystemLocaleLanguage(void);
QSYS_API const char* QSysGetSystemLocaleDecimalSeparator(void);
QSYS_API const char* QSysGetSystemLocaleThousandSeparator(void);
QSYS_API const char* QSysGetTimezoneName(void);
QSYS_API int64_t QSysGetTimezoneOffset(void);
QSYS_API const char* QSysGetUserName(void);
QSYS_API const char* QSysGetPCName(void);
QSYS_API const char* QSysGetDomainName(void);
QSYS_API const char* QSysGetCPUName(void);
QSYS_API const char* QSysGetPCModelName(void);
QSYS_API const char* QSysGetPCVendorName(void);
QSYS_API const char* QSysGetPCSerialNumber(void);
QSYS_API uint64_t QSysGetMemorySize(void);
QSYS_API int32_t QSysGetMemoryInformation(QSysMemoryInformation* information);
QSYS_API const char* QSysEnumIPAddress(uint32_t flags, uint32_t index);

/* Display adapters */
QSYS_API QSysVGA* QSysEnumVGA(uint32_t index);
QSYS_API QSysVGA* QSysGetVGAOfScreen(const char* screenName);
QSYS_API const char* QSysGetVGAName(QSysVGA* vga);
QSYS_API const char* QSysGetVGAVendor(QSysVGA* vga);
QSYS_API const char* QSysGetVGADriverName(QSysVGA* vga);
QSYS_API const char* QSysGetVGADriverVersion(QSysVGA* vga);
QSYS_API const char* QSysGetVGADeviceLocationID(QSysVGA* vga);
QSYS_API uint64_t QSysGetVGAVRAMSize(QSysVGA* vga);

/* Snapshots */
QSYS_API QSysSnapshot* QSysCreateRunningProcessSnapshot(void);
QSYS_API QSysSnapshot* QSysCreateRunningProcessSnapshotSimplified(void);
QSYS_API QSysProcess* QSysEnumRunningProcess(QSysSnapshot* snapshot, uint32_t index);
QSYS_API const char* QSysGetProcessName(QSysProcess* process);
QSYS_API const char* QSysGetProcessCommand(QSysProcess* process);
QSYS_API int64_t QSysGetProcessPID(QSysProcess* process);
QSYS_API int32_t QSysIsProcessRunning(const char* name, uint32_t option);

QSYS_API QSysSnapshot* QSysCreateInstalledApplicationSnapshot(void);
QSYS_API QSysApplication* QSysEnumInstalledApplication(QSysSnapshot* snapshot, uint32_t index);
QSYS_API const char* QSysGetApplicationName(QSysApplication* application);
QSYS_API const char* QSysGetApplicationVersion(QSysApplication* application);

QSYS_API QSysSnapshot* QSysCreateUSBDeviceSnapshot(void);
QSYS_API QSysUSB* QSysEnumUSBDevice(QSysSnapshot* snapshot, uint32_t index);
QSYS_API const char* QSysGetUSBDeviceName(QSysUSB* device);
QSYS_API int32_t QSysGetUSBDeviceVendorID(QSysUSB* device);
QSYS_API int32_t QSysGetUSBDeviceProductID(QSysUSB* device);
QSYS_API int32_t QSysGetUSBDeviceBcdDevice(QSysUSB* device);

QSYS_API QSysSnapshot* QSysCreateLoadedKEXTSnapshot(void);
QSYS_API QSysKEXT* QSysEnumLoadedKEXT(QSysSnapshot* snapshot, uint32_t index);
QSYS_API const char* QSysGetKEXTName(QSysKEXT* kext);
QSYS_API const char* QSysGetKEXTVersion(QSysKEXT* kext);

QSYS_API QSysSnapshot* QSysCreatePrinterSnapshot(void);
QSYS_API QSysPrinter* QSysEnumPrinter(QSysSnapshot* snapshot, uint32_t index);
QSYS_API const char* QSysGetPrinterName(QSysPrinter* printer);
QSYS_API const char* QSysGetPrinterDriverName(QSysPrinter* printer);
QSYS_API const char* QSysGetPrinterDriverVersion(QSysPrinter* printer);
QSYS_API int32_t QSysGetPrinterDefault(QSysPrinter* printer);

QSYS_API QSysSnapshot* QSysCreateCurrentApplicationWindowSnapshot(void);
QSYS_API QSysApplicationWindow* QSysEnumApplicationWindow(QSysSnapshot* snapshot, uint32_t index);
QSYS_API const char* QSysGetApplicationWindowTitle(QSysApplicationWindow* window);
QSYS_API const char* QSysGetApplicationWindowProcessName(QSysApplicationWindow* window);
QSYS_API const char* QSysGetApplicationWindowLocalizedName(QSysApplicationWindow* window);
QSYS_API const char* QSysGetApplicationWindowClassName(QSysApplicationWindow* window);
QSYS_API int32_t QSysIsActiveApplicationWindow(QSysApplicationWindow* window);

QSYS_API void QSysReleaseSnapshot(QSysSnapshot* snapshot);

#ifdef __cplusplus
}
#endif

#endif
