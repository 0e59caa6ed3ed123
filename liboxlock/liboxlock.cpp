// The exported lock interface. Nothing is thrown across it: every entry catches and answers
// with a result code, but lets the C library's forced unwind (a thread cancelled in a wait, or
// ended by pthread_exit from a handler that ran there) pass on, after what the call took was
// given back by the unwinding.
#include <oxlock.h>

#include <cxxabi.h>

#include <memory>

#include "CLockControl.h"
#include "CallScope.h"
#include "DescriptorTable.h"
#include "LockFiles.h"
#include "ProcessNumber.h"

namespace {

constexpr OxError kOk = 0;

// The lock objects of this process (made by OXLInit, gone after OXLRelease), and the process
// they were made in. A child (of fork or of a raw clone) never touches those it inherited: a
// thread of its parent may have been changing them at the fork (a request, OXLInit, OXLRelease),
// and their files and holds are the parent's. It starts with objects of its own at its first
// call; the inherited ones stay as they are, listed so that they are still reachable (a leak
// checker of the child's sees memory it keeps, not memory it lost).
CLockControl* lockControl = nullptr;
uint64_t controlProcess = 0;
// A control that OXLRelease is destroying, named meanwhile for the same reason.
CLockControl* volatile leaving = nullptr;

struct Inherited {
    CLockControl* control;
    const Inherited* next;
};
const Inherited* inherited = nullptr;

// The lock objects of this process: none before OXLInit and after OXLRelease.
CLockControl* ControlOfThisProcess() {
    if (lockControl && controlProcess != oxlock::ServeThisProcess()) {
        std::unique_ptr<CLockControl> own = std::make_unique<CLockControl>();
        inherited = new Inherited{lockControl, inherited};
        lockControl = own.release();
        controlProcess = oxlock::ServeThisProcess();
    }
    return lockControl;
}

OxError lockResult(int r, OxError busy) {
    return r == 0 ? kOk : r == -2 ? busy : OXL_ERROR_FAILED;
}

// The long lock turned a procedure away. A program that waits for the short lock holds the
// long one meanwhile, and may wait for a semaphore that a user of the library left taken when it
// died: it is given back here, since this request never reaches the short lock.
OxError longLockRefused(CLockControl& c, const char* first, const char* second, int gate) {
    if (gate == -2)
        c.MendShortProc(first, second);
    return lockResult(gate, OXL_ERROR_LONG_BUSY);
}

// The long lock held as the gate of a request for the short one: given back when the request
// ends, also when it is unwound in its wait (and at the next call, when a handler jumped out of
// the wait), unless a long procedure kept it.
struct Gate {
    CLockControl& c;
    const char* first;
    const char* second;
    ~Gate() { c.GiveBackGate(first, second); }
};

// The body of a call, with everything thrown inside it made a result code and the C library's
// forced unwind passed on. The unwind carries no object of its own, so the handler that names its
// type binds a null reference by design: not a fault for the null check to end the process on. A
// function of its own, never inlined, so that the exemption stays on that handler wherever the
// compiler would otherwise fold it into a caller checked in full.
__attribute__((noinline, no_sanitize("null"))) OxError Caught(OxError (*body)(void*),
                                                              void* context) {
    try {
        return body(context);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return OXL_ERROR_FAILED;
    }
}

// What a call uses (a monitor's kinds, whose lock objects it steps on or holds) and what it would
// change: a handler's call inside a wait that would change what the waiting call uses answers at
// once and changes nothing (CallScope.h).
struct Uses {
    const char* first;
    const char* second;
    unsigned uses;
    unsigned changes;
    bool changesAll = false;  // every lock object (OXLRelease)
};

// One exported call: the program's signals and cancellation reach it only where it waits
// (CallScope.h). Before anything else, what the requests of calls that a handler's jump abandoned
// held is given back.
template <typename Body>
OxError Called(const Uses& what, Body body) {
    oxlock::CallScope scope;
    OxError result;
    if (what.changesAll ? oxlock::OuterCallOpen()
                        : what.first && what.second &&
                              oxlock::OuterCallUses(what.first, what.second, what.changes)) {
        result = OXL_ERROR_CALL_UNDER_WAY;
    } else {
        if (what.first && what.second)
            oxlock::UsesLocks(what.first, what.second, what.uses);
        auto run = [](void* context) -> OxError {
            const oxlock::AbandonedCalls abandoned = oxlock::TakeAbandoned();
            if (abandoned.any() && lockControl && controlProcess == oxlock::ServeThisProcess())
                lockControl->GiveBackAbandoned(abandoned);
            return (*static_cast<Body*>(context))();
        };
        result = Caught(run, &body);
    }
    scope.End();
    return result;
}

template <typename Body>
OxError guarded(const Uses& what, Body body) {
    return Called(what, [&]() -> OxError {
        CLockControl* c = ControlOfThisProcess();
        if (!c || !what.first || !what.second)
            return OXL_ERROR_FAILED;
        // A request looks for what killed makers left (a bounded part of it) before it takes
        // anything: no monitor, not even its own gate, is held while it does.
        if (what.uses != 0)
            oxlock::SweepLeftovers();
        return body(*c);
    });
}

constexpr unsigned kProcedures = oxlock::kShortKind | oxlock::kLongKind;

}  // namespace

extern "C" {

OxError OXLVersion(void) {
    return 0x01000100;
}

OxError OXLInit(void) {
    return Called(Uses{}, []() -> OxError {
        if (!ControlOfThisProcess()) {
            lockControl = new CLockControl();
            controlProcess = oxlock::ServeThisProcess();
        }
        return kOk;
    });
}

// Unpublished before it is destroyed: a child forked meanwhile finds no lock objects (and makes
// its own at its OXLInit), never half-destroyed ones. Inside another call of the thread (a
// handler's, in a wait) it destroys nothing: the waiting call steps on those objects.
OxError OXLRelease(void) {
    return Called(Uses{nullptr, nullptr, 0, 0, true}, []() -> OxError {
        CLockControl* c = ControlOfThisProcess();
        if (!c)
            return OXL_ERROR_FAILED;
        leaving = c;
        lockControl = nullptr;
        delete c;
        leaving = nullptr;
        return kOk;
    });
}

OxError OXLOrderLock(const char*, const char* first, const char* second) {
    return guarded(Uses{first, second, oxlock::kOrderKind, oxlock::kOrderKind}, [&](CLockControl& c) {
        return c.OrderLock(first, second) == 0 ? kOk : OXL_ERROR_FAILED;
    });
}

OxError OXLOrderUnlock(const char*, const char* first, const char* second) {
    return guarded(Uses{first, second, 0, oxlock::kOrderKind}, [&](CLockControl& c) {
        return c.OrderUnLock(first, second) ? kOk : OXL_ERROR_FAILED;
    });
}

OxError OXLShortProcLock(const char*, const char* first, const char* second, int8_t wait) {
    return guarded(Uses{first, second, kProcedures, kProcedures}, [&](CLockControl& c) {
        const int gate = c.LongProcLock(first, second, wait != 0);
        if (gate != 0)
            return longLockRefused(c, first, second, gate);
        const Gate held{c, first, second};
        return lockResult(c.ShortProcLock(first, second, wait), OXL_ERROR_SHORT_BUSY);
    });
}

OxError OXLShortProcUnlock(const char*, const char* first, const char* second) {
    return guarded(Uses{first, second, 0, oxlock::kShortKind}, [&](CLockControl& c) {
        return c.ShortProcUnLock(first, second) ? kOk : OXL_ERROR_FAILED;
    });
}

OxError OXLLongProcLock(const char*, const char* first, const char* second) {
    return guarded(Uses{first, second, kProcedures, kProcedures}, [&](CLockControl& c) {
        const int gate = c.LongProcLock(first, second, true);
        if (gate != 0)
            return longLockRefused(c, first, second, gate);
        const Gate held{c, first, second};
        if (c.ShortProcLock(first, second, 1) != 0)
            return OXL_ERROR_FAILED;
        c.KeepGate(first, second);
        return kOk;
    });
}

OxError OXLLongProcUnlock(const char*, const char* first, const char* second) {
    return guarded(Uses{first, second, 0, kProcedures}, [&](CLockControl& c) {
        const bool shortDone = c.ShortProcUnLock(first, second);
        const bool longDone = c.LongProcUnLock(first, second);
        return shortDone && longDone ? kOk : OXL_ERROR_FAILED;
    });
}

}  // extern "C"
