// Where the program's signals and cancellation reach a call of the library's. A call holds the
// program's asynchronous signals back and keeps cancellation off from its entry to its return,
// but where it waits: there the thread's own mask and cancellation state stand, and the wait is a
// cancellation point, as sem_wait's is. So a handler of the program's (one that forks, ends the
// thread with pthread_exit, or jumps out with longjmp) and a cancellation meet a call only
// between two of its steps, with nothing half made: no descriptor opened and not yet kept, no
// turn taken and not yet recorded. A signal that comes meanwhile waits for the wait or for the
// call's return. The signals of faults (SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS) are
// never held back: a fault while they are blocked would end the process.
//
// A call leaves its thread as it found it on every way out. Each call keeps what the thread had
// in its own scope, so calls nest (a handler's call inside a wait, a fork handler's in a child)
// and none depends on another's return. A handler that jumps out of a wait (longjmp, siglongjmp)
// runs the wait's cleanup (the C library's longjmp runs the cleanups of the frames it leaves): the
// thread gets back the cancellation state and type the call found, and the library's next call
// gives back what the abandoned call's requests held (TakeAbandoned), and nothing of an outer
// call's that still waits: each call has a number of its own, and a request is known by its call's.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <cstdint>

namespace oxlock {

// From a call's entry to its return (End, reached only when the call returns: a forced unwind,
// which ends the thread, leaves the thread as the wait left it).
class CallScope {
public:
    CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    // Gives the thread its mask and its cancellation state and type back; a signal that waited
    // is handled now, and a cancellation that came meanwhile takes effect as the program's
    // state says.
    void End();

private:
    friend class WaitScope;
    friend void Abandon(void* scope);
    friend uint64_t CurrentCall();
    friend bool FirstOpenOfCall();
    friend void UsesLocks(const char* first, const char* second, unsigned kinds);
    friend bool OuterCallUses(const char* first, const char* second, unsigned kinds);
    friend bool OuterCallOpen();
    sigset_t mask_;
    int cancelState_ = PTHREAD_CANCEL_ENABLE;
    int cancelType_ = PTHREAD_CANCEL_DEFERRED;
    CallScope* outer_ = nullptr;
    uint64_t number_ = 0;
    bool opened_ = false;
    bool ended_ = false;
    // The lock objects the call uses: a monitor's texts (the caller's, alive while the call is
    // open) and its kinds (LockKind bits).
    const char* first_ = nullptr;
    const char* second_ = nullptr;
    unsigned kinds_ = 0;
};

// The kinds of a monitor's locks, as bits: what a call uses or would change.
enum LockKind : unsigned { kOrderKind = 1, kShortKind = 2, kLongKind = 4 };

// A call of the program's handler (or fork handler) runs inside another call of the same thread
// only where that one waits. It may not change what the waiting call holds or uses: the lock
// objects it steps on, their files, its gate and its count among the sleepers. The innermost call
// names the monitor and kinds it uses; a later call inside it asks whether an outer one uses any of
// those it would change, and answers at once without changing anything when one does.
void UsesLocks(const char* first, const char* second, unsigned kinds);
bool OuterCallUses(const char* first, const char* second, unsigned kinds);
// Whether the innermost call runs inside another of the thread's (a handler's call in a wait).
bool OuterCallOpen();

// The number of the innermost call open on this thread (0 outside any): what a request and a
// gate are known by when a handler's jump abandons a call.
uint64_t CurrentCall();

// Whether the call has not opened a file yet (true outside any call): where the standard streams
// are looked at, once a call.
bool FirstOpenOfCall();

// Around a wait inside a call: the thread's own mask and cancellation state, and a cancellation
// that came meanwhile taken (the thread unwinds from here, as from sem_wait). Unwound or ended,
// it holds signals back and keeps cancellation off again. Outside a call it does nothing.
class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

    // Whether a cancellation ends the wait: a blocking system call that is no cancellation point
    // of the C library's (a futex sleep) is then made one (Sleeper.cpp).
    bool cancellable() const { return cancellable_; }

private:
    CallScope* call_ = nullptr;
    bool cancellable_ = false;
    struct _pthread_cleanup_buffer jump_ {};
};

// The calls that a handler's jump left since the last look (each while it waited): the call that
// asks gives back what their requests held, and nothing else. A jump leaves the innermost calls,
// opened after every call that stays open; so the calls left are those numbered from the first of
// them on (a call that returned has no request left).
class AbandonedCalls {
public:
    explicit AbandonedCalls(uint64_t first = 0) : first_(first) {}
    bool any() const { return first_ != 0; }
    bool contains(uint64_t call) const { return first_ != 0 && call >= first_; }

private:
    uint64_t first_;
};
AbandonedCalls TakeAbandoned();

}  // namespace oxlock
