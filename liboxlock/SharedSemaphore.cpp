#include "SharedSemaphore.h"

#include <errno.h>
#include <linux/futex.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "FaultGuard.h"

namespace oxlock {
namespace {

constexpr uint64_t kValueMask = 0xffffffffu;
constexpr unsigned kWaitersShift = 32;
constexpr uint64_t kOneWaiter = uint64_t{1} << kWaitersShift;

// Whether this C library's process-shared semaphores are laid out as this class reads them: a
// sem_t made with a value holds exactly that value in its first 64-bit word.
bool LayoutAsExpected() {
    static const bool expected = [] {
        if (sizeof(sem_t) < sizeof(uint64_t))
            return false;
        sem_t probe;
        if (sem_init(&probe, 1, 5) != 0)
            return false;
        uint64_t word = 0;
        std::memcpy(&word, &probe, sizeof word);
        const bool fresh = word == 5;
        const bool taken = sem_trywait(&probe) == 0 && (std::memcpy(&word, &probe, sizeof word), word == 4);
        sem_destroy(&probe);
        return fresh && taken;
    }();
    return expected;
}

// The value's 32 bits, where waiters sleep (the low half on a little-endian machine).
uint32_t* ValueWord(uint64_t* word) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the value is the word's low half");
    return reinterpret_cast<uint32_t*>(word);
}

// Shared futexes: the semaphore is in a file that other processes map.
long FutexWait(uint32_t* address, uint32_t expected) {
    return syscall(SYS_futex, address, FUTEX_WAIT, expected, nullptr, nullptr, 0);
}
void FutexWakeOne(uint32_t* address) {
    syscall(SYS_futex, address, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Takes the whole value when it is above 0; a waiter also takes itself off the waiter count.
bool TakeWhole(uint64_t* word, bool waiter) {
    uint64_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
    for (;;) {
        if ((seen & kValueMask) == 0)
            return false;
        uint64_t next = seen & ~kValueMask;
        if (waiter && (next >> kWaitersShift) > 0)
            next -= kOneWaiter;
        if (__atomic_compare_exchange_n(word, &seen, next, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return true;
    }
}

void LeaveWaiters(uint64_t* word) {
    uint64_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
    while ((seen >> kWaitersShift) > 0 &&
           !__atomic_compare_exchange_n(word, &seen, seen - kOneWaiter, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
}

}  // namespace

bool SharedSemaphore::Map(int fd) {
    if (!LayoutAsExpected())
        return false;
    const long pageSize = sysconf(_SC_PAGESIZE);
    void* at = mmap(page_, static_cast<size_t>(pageSize), PROT_READ | PROT_WRITE,
                    MAP_SHARED | (page_ ? MAP_FIXED : 0), fd, 0);
    if (at == MAP_FAILED)
        return false;
    page_ = at;
    word_ = static_cast<uint64_t*>(at);
    return true;
}

void SharedSemaphore::Unmap() {
    if (page_)
        munmap(page_, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    page_ = nullptr;
    word_ = nullptr;
}

SharedSemaphore::Outcome SharedSemaphore::TryTake() {
    bool taken = false;
    uint64_t* word = word_;
    if (!Guarded(page_, [&] { taken = TakeWhole(word, false); }))
        return Outcome::Cut;
    return taken ? Outcome::Taken : Outcome::Busy;
}

SharedSemaphore::Outcome SharedSemaphore::WaitTake() {
    uint64_t* word = word_;
    if (!Guarded(page_, [&] { __atomic_fetch_add(word, kOneWaiter, __ATOMIC_RELAXED); }))
        return Outcome::Cut;
    for (;;) {
        bool taken = false;
        if (!Guarded(page_, [&] { taken = TakeWhole(word, true); }))
            return Outcome::Cut;
        if (taken)
            return Outcome::Taken;
        // The kernel reads the word itself: a cut file fails the call instead of faulting.
        if (FutexWait(ValueWord(word), 0) == 0 || errno == EAGAIN)
            continue;
        // A signal (or a cut file) ends the wait: no longer among the waiters.
        const int error = errno;
        if (!Guarded(page_, [&] { LeaveWaiters(word); }) || error == EFAULT)
            return Outcome::Cut;
        return Outcome::Interrupted;
    }
}

SharedSemaphore::Outcome SharedSemaphore::GiveBack() {
    uint64_t* word = word_;
    const bool whole = Guarded(page_, [&] {
        uint64_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
        while (!__atomic_compare_exchange_n(word, &seen, (seen & ~kValueMask) | 1, true,
                                            __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
        }
    });
    if (!whole)
        return Outcome::Cut;
    FutexWakeOne(ValueWord(word));
    return Outcome::Done;
}

bool SharedSemaphore::FreeAndUnwaited() {
    uint64_t seen = 0;
    uint64_t* word = word_;
    if (!Guarded(page_, [&] { seen = __atomic_load_n(word, __ATOMIC_ACQUIRE); }))
        return false;
    return (seen & kValueMask) >= 1 && (seen >> kWaitersShift) == 0;
}

}  // namespace oxlock
