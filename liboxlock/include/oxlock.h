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
 * 0x8000000f: its short-procedure lock is held elsewhere.
 * 0x80000010: a call made inside another call of the same thread (by a signal handler of the
 * program's that runs while that call waits, or a fork handler there) that would change what the
 * waiting call holds or uses: OXLRelease; an unlock, or a request, of a lock the waiting call asks
 * for or takes on its way (an order lock's request uses that monitor's order lock; a short or long
 * procedure's request uses its short and long locks). Such a call answers at once and changes
 * nothing; the waiting call goes on as if it had not been made. Calls for other monitors and kinds
 * are made as anywhere else. */
#define OXL_ERROR_FAILED 0x80000000u
#define OXL_ERROR_LONG_BUSY 0x8000000eu
#define OXL_ERROR_SHORT_BUSY 0x8000000fu
#define OXL_ERROR_CALL_UNDER_WAY 0x80000010u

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
