// The exported lock interface. Nothing is thrown across it: every entry catches and answers
// with a result code.
#include <oxlock.h>

#include <new>

#include "CLockControl.h"

namespace {

CLockControl* lockControl = nullptr;

constexpr OxError kOk = 0;

bool validTexts(const char* first, const char* second) {
    return first && second;
}

OxError lockResult(int r, OxError busy) {
    if (r == 0)
        return kOk;
    return r == -2 ? busy : OXL_ERROR_FAILED;
}

// The long lock turned a procedure away. A program that waits for the short lock holds the
// long one meanwhile, and may wait for a semaphore that a user of the library left taken when it
// died: it is given back here, since this request never reaches the short lock.
OxError longLockRefused(CLockControl& c, const char* first, const char* second, int gate) {
    if (gate == -2)
        c.MendShortProc(first, second);
    return lockResult(gate, OXL_ERROR_LONG_BUSY);
}

template <typename Body>
OxError guarded(const char* first, const char* second, Body body) {
    if (!lockControl || !validTexts(first, second))
        return OXL_ERROR_FAILED;
    try {
        return body(*lockControl);
    } catch (...) {
        return OXL_ERROR_FAILED;
    }
}

}  // namespace

extern "C" {

OxError OXLVersion(void) {
    return 0x01000100;
}

OxError OXLInit(void) {
    try {
        if (!lockControl)
            lockControl = new CLockControl();
        return kOk;
    } catch (...) {
        return OXL_ERROR_FAILED;
    }
}

OxError OXLRelease(void) {
    if (!lockControl)
        return OXL_ERROR_FAILED;
    delete lockControl;
    lockControl = nullptr;
    return kOk;
}

OxError OXLOrderLock(const char*, const char* first, const char* second) {
    return guarded(first, second, [&](CLockControl& c) {
        return c.OrderLock(first, second) == 0 ? kOk : OXL_ERROR_FAILED;
    });
}

OxError OXLOrderUnlock(const char*, const char* first, const char* second) {
    return guarded(first, second, [&](CLockControl& c) {
        return c.OrderUnLock(first, second) ? kOk : OXL_ERROR_FAILED;
    });
}

OxError OXLShortProcLock(const char*, const char* first, const char* second, int8_t wait) {
    return guarded(first, second, [&](CLockControl& c) {
        const int gate = c.LongProcLock(first, second, wait != 0);
        if (gate != 0)
            return longLockRefused(c, first, second, gate);
        const int taken = c.ShortProcLock(first, second, wait);
        c.LongProcUnLock(first, second);
        return lockResult(taken, OXL_ERROR_SHORT_BUSY);
    });
}

OxError OXLShortProcUnlock(const char*, const char* first, const char* second) {
    return guarded(first, second, [&](CLockControl& c) {
        return c.ShortProcUnLock(first, second) ? kOk : OXL_ERROR_FAILED;
    });
}

OxError OXLLongProcLock(const char*, const char* first, const char* second) {
    return guarded(first, second, [&](CLockControl& c) {
        const int gate = c.LongProcLock(first, second, true);
        if (gate != 0)
            return longLockRefused(c, first, second, gate);
        if (c.ShortProcLock(first, second, 1) == 0)
            return kOk;
        c.LongProcUnLock(first, second);
        return OXL_ERROR_FAILED;
    });
}

OxError OXLLongProcUnlock(const char*, const char* first, const char* second) {
    return guarded(first, second, [&](CLockControl& c) {
        const bool shortDone = c.ShortProcUnLock(first, second);
        const bool longDone = c.LongProcUnLock(first, second);
        return shortDone && longDone ? kOk : OXL_ERROR_FAILED;
    });
}

}  // extern "C"
