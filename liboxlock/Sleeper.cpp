#include "Sleeper.h"

#include <errno.h>
#include <time.h>

#include <atomic>

#include "CallScope.h"

extern "C" long oxlock_sleep(const uint32_t* word, uint32_t expected, int shared,
                             const struct timespec* until, int waitv, int cancellable);

namespace oxlock {
namespace {

// Set once the kernel (or a filter in front of it) refused futex_waitv.
std::atomic<bool> waitvMissing{false};

timespec LookAgainAt() {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_nsec += static_cast<long>(kLookAgainMs % 1000) * 1000000L;
    at.tv_sec += kLookAgainMs / 1000 + at.tv_nsec / 1000000000L;
    at.tv_nsec %= 1000000000L;
    return at;
}

}  // namespace

Result SleepOn(const uint32_t* word, uint32_t expected, bool shared) {
    const timespec until = LookAgainAt();
    // The program's handlers and cancellation reach the request here.
    WaitScope scope;
    // A word of this sleep's own, which nobody wakes: slept on when the word given cannot be.
    const uint32_t own = 0;
    for (;;) {
        const bool waitv = !waitvMissing.load(std::memory_order_relaxed);
        // A cancellation point (CancellableSleep.c), as sem_wait's sleep is.
        const long slept = oxlock_sleep(word, expected, shared ? 1 : 0, &until, waitv ? 1 : 0,
                                        scope.cancellable() ? 1 : 0);
        const int error = errno;
        if (slept == 0)
            return Result::Done;
        switch (error) {
            case EAGAIN:     // the word changed before the sleep
            case ETIMEDOUT:  // the time to look again
                return Result::Done;
            case EINTR:
                // futex_waitv's sleep was restarted after every handler that restarts calls:
                // this one does not. The timed FUTEX_WAIT ends after any handler: there it only
                // means "look again".
                return waitv ? Result::Failed : Result::Done;
            case ENOSYS:
            case EPERM:
                if (waitv) {
                    waitvMissing.store(true, std::memory_order_relaxed);
                    continue;
                }
                break;
            default:
                break;
        }
        // A word the kernel cannot read (EFAULT: its page was cut from the file under the
        // mapping), or any other refusal: the rest of the time on the sleep's own word.
        if (word == &own)
            return Result::Done;
        word = &own;
        expected = own;
        shared = false;
    }
}

Result SleepUntilLookAgain() {
    const uint32_t nothing = 0;
    return SleepOn(&nothing, 0, false);
}

}  // namespace oxlock
