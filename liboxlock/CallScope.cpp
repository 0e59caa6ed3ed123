#include "CallScope.h"

#include <errno.h>
#include <pthread.h>

#include <initializer_list>

namespace oxlock {
namespace {

// What the program had when its call began: restored at its waits and at its return.
struct Caller {
    int depth = 0;
    sigset_t mask;
    int cancelState = PTHREAD_CANCEL_ENABLE;
    int cancelType = PTHREAD_CANCEL_DEFERRED;
};
thread_local Caller caller;

// Every signal but those of faults. (The C library keeps its own cancellation and set-id
// signals out of any mask: they reach the thread anyway, and its handlers return at once here.)
sigset_t HeldBack() {
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS})
        sigdelset(&held, fault);
    return held;
}
const sigset_t heldBack = HeldBack();

}  // namespace

CallScope::CallScope() {
    if (caller.depth++ > 0)
        return;
    const int error = errno;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller.cancelState);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &caller.cancelType);
    pthread_sigmask(SIG_BLOCK, &heldBack, &caller.mask);
    errno = error;
}

void CallScope::End() {
    if (ended_)
        return;
    ended_ = true;
    if (--caller.depth > 0)
        return;
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &caller.mask, nullptr);
    pthread_setcanceltype(caller.cancelType, nullptr);
    pthread_setcancelstate(caller.cancelState, nullptr);
    errno = error;
}

WaitScope::WaitScope() {
    if (caller.depth == 0)
        return;
    open_ = true;
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &caller.mask, nullptr);
    if (caller.cancelState == PTHREAD_CANCEL_ENABLE) {
        cancellable_ = true;
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        pthread_testcancel();
    }
    errno = error;
}

WaitScope::~WaitScope() {
    if (!open_)
        return;
    const int error = errno;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_sigmask(SIG_BLOCK, &heldBack, nullptr);
    errno = error;
}

}  // namespace oxlock
