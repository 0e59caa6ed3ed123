#include "CallScope.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <utility>

// The C library's cleanup of the frames a longjmp leaves (and a forced unwind passes): the
// handlers registered so are run by both.
extern "C" void _pthread_cleanup_push(struct _pthread_cleanup_buffer* buffer,
                                      void (*routine)(void*), void* arg);
extern "C" void _pthread_cleanup_pop(struct _pthread_cleanup_buffer* buffer, int execute);

namespace oxlock {
namespace {

// The innermost call of this thread, while one is open.
thread_local CallScope* openCall = nullptr;
// The calls numbered in order (one thread calls at a time, and calls nest on it).
std::atomic<uint64_t> calls{0};
// The first call a handler's jump left since the last look, 0 for none.
std::atomic<uint64_t> firstAbandoned{0};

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

// A wait left by a handler's jump (or by the unwinding of the thread's end): the thread gets the
// cancellation state and type its call found (the wait's asynchronous type goes with it), the
// call is no longer open, and the next call gives back what the request held.
void Abandon(void* scope) {
    CallScope* call = static_cast<CallScope*>(scope);
    pthread_setcanceltype(call->cancelType_, nullptr);
    pthread_setcancelstate(call->cancelState_, nullptr);
    openCall = call->outer_;
    // A jump out of nested waits leaves the inner call first: the outer one, numbered lower, is
    // the first of those left.
    uint64_t first = firstAbandoned.load(std::memory_order_relaxed);
    while ((first == 0 || call->number_ < first) &&
           !firstAbandoned.compare_exchange_weak(first, call->number_, std::memory_order_relaxed)) {
    }
}

CallScope::CallScope()
    : outer_(openCall), number_(calls.fetch_add(1, std::memory_order_relaxed) + 1) {
    const int error = errno;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState_);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &cancelType_);
    pthread_sigmask(SIG_BLOCK, &heldBack, &mask_);
    openCall = this;
    errno = error;
}

void CallScope::End() {
    if (ended_)
        return;
    ended_ = true;
    openCall = outer_;
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    pthread_setcanceltype(cancelType_, nullptr);
    pthread_setcancelstate(cancelState_, nullptr);
    errno = error;
}

WaitScope::WaitScope() : call_(openCall) {
    if (!call_)
        return;
    const int error = errno;
    _pthread_cleanup_push(&jump_, &Abandon, call_);
    pthread_sigmask(SIG_SETMASK, &call_->mask_, nullptr);
    if (call_->cancelState_ == PTHREAD_CANCEL_ENABLE) {
        cancellable_ = true;
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        pthread_testcancel();
    }
    errno = error;
}

WaitScope::~WaitScope() {
    if (!call_)
        return;
    const int error = errno;
    _pthread_cleanup_pop(&jump_, 0);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_sigmask(SIG_BLOCK, &heldBack, nullptr);
    errno = error;
}

uint64_t CurrentCall() {
    return openCall ? openCall->number_ : 0;
}

bool FirstOpenOfCall() {
    if (!openCall)
        return true;
    return !std::exchange(openCall->opened_, true);
}

void UsesLocks(const char* first, const char* second, unsigned kinds) {
    if (!openCall)
        return;
    openCall->first_ = first;
    openCall->second_ = second;
    openCall->kinds_ = kinds;
}

bool OuterCallUses(const char* first, const char* second, unsigned kinds) {
    for (const CallScope* call = openCall ? openCall->outer_ : nullptr; call; call = call->outer_)
        if ((call->kinds_ & kinds) != 0 && std::strcmp(call->first_, first) == 0 &&
            std::strcmp(call->second_, second) == 0)
            return true;
    return false;
}

bool OuterCallOpen() {
    return openCall && openCall->outer_;
}

AbandonedCalls TakeAbandoned() {
    return AbandonedCalls(firstAbandoned.load(std::memory_order_relaxed) == 0
                              ? 0
                              : firstAbandoned.exchange(0, std::memory_order_relaxed));
}

}  // namespace oxlock
