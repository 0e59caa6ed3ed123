#include "Sleeper.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "CallScope.h"

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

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

// One sleep until `until` (CLOCK_MONOTONIC) while the word holds `expected`: 0 when woken, or -1
// with errno. A cancellation unwinds the thread from inside its system call, out of the C
// library's handler, without the calls that tell AddressSanitizer that frames went: the frames
// of the sleep keep none of the sanitizer's marks on the stack (its own code, run first at the
// unwinding's first stop, would meet them there and take them for a fault).
__attribute__((no_sanitize_address)) long WaitV(const uint32_t* word, uint32_t expected,
                                                bool shared, const timespec& until) {
    struct futex_waitv waiter {};
    waiter.val = expected;
    waiter.uaddr = reinterpret_cast<uintptr_t>(word);
    waiter.flags = FUTEX_32 | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    return syscall(SYS_futex_waitv, &waiter, 1, 0, &until, CLOCK_MONOTONIC);
}

// The same where futex_waitv is missing: an absolute time-out on CLOCK_MONOTONIC.
__attribute__((no_sanitize_address)) long WaitBitset(const uint32_t* word, uint32_t expected,
                                                     bool shared, const timespec& until) {
    const int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    return syscall(SYS_futex, word, op, expected, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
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
        const long slept = scope.Cancellable([&] {
            return waitv ? WaitV(word, expected, shared, until)
                         : WaitBitset(word, expected, shared, until);
        });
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
