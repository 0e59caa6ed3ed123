// Where the program's signals and cancellation reach a call of the library's. A call holds the
// program's asynchronous signals back and keeps cancellation off from its entry to its return,
// but where it waits: there the thread's own mask and cancellation state stand, and the wait is a
// cancellation point, as sem_wait's is. So a handler of the program's (one that forks, ends the
// thread with pthread_exit, or jumps out with longjmp) and a cancellation meet a call only
// between two of its steps, with nothing half made: no descriptor opened and not yet kept, no
// turn taken and not yet recorded. A signal that comes meanwhile waits for the wait or for the
// call's return. The signals of faults (SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS) are
// never held back: a fault while they are blocked would end the process.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>

namespace oxlock {

// From a call's entry to its return (End, reached only when the call returns: a forced unwind,
// which ends the thread, leaves the thread as it is). Scopes nest within a thread.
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
    bool ended_ = false;
};

// Around a wait inside a call: the thread's own mask and cancellation state, and a cancellation
// that came meanwhile taken (the thread unwinds from here, as from sem_wait). Unwound or ended,
// it holds signals back and keeps cancellation off again. Outside a call it does nothing.
class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

    // Runs a blocking system call that is no cancellation point of the C library's (a futex
    // sleep) as one: a cancellation while it blocks unwinds the thread from it. (Its frame, which
    // that unwinding leaves without a return, keeps no AddressSanitizer marks: Sleeper.cpp.)
    template <typename Call>
    __attribute__((no_sanitize_address)) long Cancellable(Call call) {
        if (!cancellable_)
            return call();
        int type = 0;
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &type);
        const long result = call();
        const int error = errno;
        pthread_setcanceltype(type, &type);
        errno = error;
        return result;
    }

private:
    bool open_ = false;
    bool cancellable_ = false;
};

}  // namespace oxlock
