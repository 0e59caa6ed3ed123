#include "SharedSemaphore.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "FaultGuard.h"

#if !defined(__x86_64__)
#error "the semaphore's layout and its 16-byte step are those of x86-64"
#endif

namespace oxlock {
namespace {

constexpr uint64_t kValueMask = 0xffffffffu;
constexpr unsigned kHalf = 32;
constexpr uint64_t kOneWaiter = uint64_t{1} << kHalf;

// The first 16 bytes of the sem_t: the value and waiters, then the shared futex word (low half)
// and the library's mark (high half).
struct Head {
    uint64_t count;
    uint64_t flags;
};

uint32_t ValueOf(const Head& h) {
    return static_cast<uint32_t>(h.count & kValueMask);
}
uint32_t WaitersOf(const Head& h) {
    return static_cast<uint32_t>(h.count >> kHalf);
}
uint32_t MarkOf(const Head& h) {
    return static_cast<uint32_t>(h.flags >> kHalf);
}

// What this C library writes to a process-shared sem_t, read from one it makes: the value
// where this class reads it, and the word that makes its futex calls shared.
struct Layout {
    bool expected = false;
    uint32_t sharedFlag = 0;
};

const Layout& LayoutOfThisLibrary() {
    static const Layout layout = [] {
        Layout l;
        if (sizeof(sem_t) != 32)
            return l;
        sem_t probe;
        std::memset(&probe, 0, sizeof probe);
        if (sem_init(&probe, 1, 5) != 0)
            return l;
        Head fresh;
        std::memcpy(&fresh, &probe, sizeof fresh);
        const bool taken = sem_trywait(&probe) == 0;
        Head after;
        std::memcpy(&after, &probe, sizeof after);
        sem_destroy(&probe);
        l.sharedFlag = static_cast<uint32_t>(fresh.flags & kValueMask);
        l.expected = fresh.count == 5 && taken && after.count == 4;
        return l;
    }();
    return layout;
}

uint64_t FlagsWith(uint32_t mark) {
    return (uint64_t{mark} << kHalf) | LayoutOfThisLibrary().sharedFlag;
}

// One atomic step over the 16 bytes: true when they held *expected and now hold desired;
// otherwise *expected is what they hold.
bool Swap(void* at, Head* expected, const Head& desired) {
    bool done;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(done), "+m"(*static_cast<volatile unsigned __int128*>(at)),
                           "+a"(expected->count), "+d"(expected->flags)
                         : "b"(desired.count), "c"(desired.flags)
                         : "memory", "cc");
    return done;
}

// A first guess of the 16 bytes; the step checks it.
Head Guess(const void* at) {
    const auto* words = static_cast<const uint64_t*>(at);
    return {__atomic_load_n(&words[0], __ATOMIC_RELAXED),
            __atomic_load_n(&words[1], __ATOMIC_RELAXED)};
}

// The value's 32 bits, where waiters sleep (the low half on a little-endian machine).
uint32_t* ValueWord(void* at) {
    return static_cast<uint32_t*>(at);
}

// Shared futexes: the semaphore is in a file that other processes map.
long FutexWait(void* at, uint32_t expected, const struct timespec* timeout) {
    return syscall(SYS_futex, ValueWord(at), FUTEX_WAIT, expected, timeout, nullptr, 0);
}
void FutexWake(void* at, int count) {
    syscall(SYS_futex, ValueWord(at), FUTEX_WAKE, count, nullptr, nullptr, 0);
}

}  // namespace

bool SharedSemaphore::Fresh(unsigned value, unsigned char (&bytes)[32]) {
    if (!LayoutOfThisLibrary().expected)
        return false;
    sem_t fresh;
    std::memset(&fresh, 0, sizeof fresh);
    if (sem_init(&fresh, 1, value) != 0)
        return false;
    std::memcpy(bytes, &fresh, sizeof bytes);
    // The bytes the C library leaves as they were: none of the library's mark.
    std::memset(bytes + 12, 0, 4);
    return true;
}

bool SharedSemaphore::Map(int fd, bool writable) {
    Unmap();
    if (!LayoutOfThisLibrary().expected)
        return false;
    void* at = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)),
                    writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        return false;
    page_ = at;
    return true;
}

void SharedSemaphore::Unmap() {
    if (page_)
        munmap(page_, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    page_ = nullptr;
}

SharedSemaphore::Outcome SharedSemaphore::Take(uint32_t mark, bool waiter, uint32_t* seenMark) {
    bool taken = false;
    void* at = page_;
    const bool whole = Guarded(page_, [&] {
        Head seen = Guess(at);
        for (;;) {
            if (ValueOf(seen) == 0) {
                *seenMark = MarkOf(seen);
                return;
            }
            Head next{seen.count & ~kValueMask, FlagsWith(mark)};
            if (waiter && WaitersOf(seen) > 0)
                next.count -= kOneWaiter;
            if (Swap(at, &seen, next)) {
                taken = true;
                return;
            }
        }
    });
    if (!whole)
        return Outcome::Cut;
    return taken ? Outcome::Taken : Outcome::Busy;
}

SharedSemaphore::Outcome SharedSemaphore::TakeOver(uint32_t mark, bool waiter) {
    void* at = page_;
    const bool whole = Guarded(page_, [&] {
        Head seen = Guess(at);
        for (;;) {
            Head next{seen.count & ~kValueMask, FlagsWith(mark)};
            if (waiter && WaitersOf(seen) > 0)
                next.count -= kOneWaiter;
            if (Swap(at, &seen, next))
                return;
        }
    });
    return whole ? Outcome::Taken : Outcome::Cut;
}

SharedSemaphore::Outcome SharedSemaphore::JoinWaiters() {
    void* at = page_;
    const bool whole = Guarded(page_, [&] {
        __atomic_fetch_add(static_cast<uint64_t*>(at), kOneWaiter, __ATOMIC_RELAXED);
    });
    return whole ? Outcome::Done : Outcome::Cut;
}

SharedSemaphore::Outcome SharedSemaphore::LeaveWaiters() {
    void* at = page_;
    const bool whole = Guarded(page_, [&] {
        auto* word = static_cast<uint64_t*>(at);
        uint64_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
        while ((seen >> kHalf) > 0 &&
               !__atomic_compare_exchange_n(word, &seen, seen - kOneWaiter, true, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED)) {
        }
    });
    return whole ? Outcome::Done : Outcome::Cut;
}

SharedSemaphore::Outcome SharedSemaphore::Sleep(int milliseconds) {
    const struct timespec timeout {
        milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000
    };
    // The kernel reads the word itself: a cut file fails the call instead of faulting.
    if (FutexWait(page_, 0, &timeout) == 0 || errno == EAGAIN || errno == ETIMEDOUT)
        return Outcome::Done;
    return errno == EINTR ? Outcome::Interrupted : Outcome::Cut;
}

SharedSemaphore::Outcome SharedSemaphore::GiveBack(bool wakeEvery) {
    void* at = page_;
    uint32_t waiters = 0;
    const bool whole = Guarded(page_, [&] {
        Head seen = Guess(at);
        for (;;) {
            const Head next{(seen.count & ~kValueMask) | 1, FlagsWith(0)};
            if (Swap(at, &seen, next)) {
                waiters = WaitersOf(seen);
                return;
            }
        }
    });
    if (!whole)
        return Outcome::Cut;
    if (wakeEvery)
        FutexWake(page_, INT_MAX);
    else if (waiters > 0)
        FutexWake(page_, 1);
    return Outcome::Done;
}

SharedSemaphore::Outcome SharedSemaphore::GiveBackLeftover(uint32_t mark) {
    void* at = page_;
    bool given = false;
    uint32_t waiters = 0;
    const bool whole = Guarded(page_, [&] {
        Head seen = Guess(at);
        for (;;) {
            if (ValueOf(seen) != 0 || MarkOf(seen) != mark)
                return;
            const Head next{seen.count | 1, FlagsWith(0)};
            if (Swap(at, &seen, next)) {
                given = true;
                waiters = WaitersOf(seen);
                return;
            }
        }
    });
    if (!whole)
        return Outcome::Cut;
    if (given && waiters > 0)
        FutexWake(page_, 1);
    return given ? Outcome::Done : Outcome::Busy;
}

bool SharedSemaphore::Free() {
    Head seen{};
    void* at = page_;
    if (!Guarded(page_, [&] { seen = Guess(at); }))
        return false;
    return ValueOf(seen) >= 1;
}

}  // namespace oxlock
