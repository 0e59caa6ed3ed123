/* The futex sleep of a waiting request, made a cancellation point as sem_wait's sleep is: where the
 * program's cancellation is on, the thread's type is asynchronous for the system call alone, so a
 * cancellation while it blocks unwinds the thread from it. Written in C, without exception
 * tables: the unwinding passes this frame by its call-frame information alone, wherever in it the
 * cancellation's signal came, and reaches the C++ caller at a call that its tables know (a frame
 * whose tables do not know the place would end the process). The frame keeps none of
 * AddressSanitizer's marks on the stack, which an unwinding that never returns would leave. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

__attribute__((visibility("hidden"), noinline, no_sanitize_address)) long oxlock_sleep(
    const uint32_t* word, uint32_t expected, int shared, const struct timespec* until, int waitv,
    int cancellable) {
    int type = PTHREAD_CANCEL_DEFERRED;
    if (cancellable)
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &type);
    long slept;
    if (waitv) {
        struct futex_waitv waiter = {0};
        waiter.val = expected;
        waiter.uaddr = (uintptr_t)word;
        waiter.flags = FUTEX_32 | (shared ? 0 : FUTEX_PRIVATE_FLAG);
        slept = syscall(SYS_futex_waitv, &waiter, 1, 0, until, CLOCK_MONOTONIC);
    } else {
        const int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
        slept = syscall(SYS_futex, word, op, expected, until, NULL, FUTEX_BITSET_MATCH_ANY);
    }
    const int error = errno;
    if (cancellable)
        pthread_setcanceltype(type, &type);
    errno = error;
    return slept;
}
