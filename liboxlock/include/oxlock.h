/* The inter-process monitor lock: per monitor an order lock, a short-procedure lock and a
 * long-procedure lock, shared by every process on the host. A monitor is named by two texts
 * (the agent passes its serial number and product name). Call from one thread at a time. */
#ifndef OXLOCK_H
#define OXLOCK_H

#include <stdint.h>

#include <oxerror.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OXLOCK_API __attribute__((visibility("default")))

/* 0x8000000e: the monitor's long-procedure lock is held elsewhere.
 * 0x8000000f: its short-procedure lock is held elsewhere. */
#define OXL_ERROR_FAILED 0x80000000u
#define OXL_ERROR_LONG_BUSY 0x8000000eu
#define OXL_ERROR_SHORT_BUSY 0x8000000fu

OXLOCK_API OxError OXLVersion(void);
OXLOCK_API OxError OXLInit(void);
OXLOCK_API OxError OXLRelease(void);
OXLOCK_API OxError OXLOrderLock(const char* application, const char* first, const char* second);
OXLOCK_API OxError OXLOrderUnlock(const char* application, const char* first, const char* second);
OXLOCK_API OxError OXLShortProcLock(const char* application, const char* first, const char* second,
                                    int8_t wait);
OXLOCK_API OxError OXLShortProcUnlock(const char* application, const char* first,
                                      const char* second);
OXLOCK_API OxError OXLLongProcLock(const char* application, const char* first, const char* second);
OXLOCK_API OxError OXLLongProcUnlock(const char* application, const char* first,
                                     const char* second);

#ifdef __cplusplus
}
#endif

#endif /* OXLOCK_H */
