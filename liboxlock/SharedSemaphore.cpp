#include "SharedSemaphore.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "FaultGuard.h"

#if !defined(__x86_64__)
#error "the semaphore's layout and its 16-byte step are those of x86-64"
#endif

namespace oxlock {
namespace {

static_assert(sizeof(Head) == 16, "the step covers the sem_t's first 16 bytes");

// What this C library writes to a process-shared sem_t, read from one it makes: whether its
// value and waiters sit where Head reads them, and the word that makes its futex calls shared.
struct Layout {
    bool expected = false;
    uint32_t sharedWord = 0;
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
        Head fresh, after;
        std::memcpy(&fresh, &probe, sizeof fresh);
        const bool taken = sem_trywait(&probe) == 0;
        std::memcpy(&after, &probe, sizeof after);
        sem_destroy(&probe);
        l.sharedWord = fresh.word;
        l.expected = fresh.value == 5 && fresh.waiters == 0 && taken && after.value == 4;
        return l;
    }();
    return layout;
}

unsigned __int128 Packed(const Head& h) {
    unsigned __int128 bytes;
    std::memcpy(&bytes, &h, sizeof bytes);
    return bytes;
}

Head Unpacked(unsigned __int128 bytes) {
    Head h;
    std::memcpy(&h, &bytes, sizeof h);
    return h;
}

// The 16 bytes swapped in one atomic instruction: true when they held *expected and now hold
// desired; otherwise *expected is what they hold.
bool Swap(void* at, unsigned __int128* expected, unsigned __int128 desired) {
    uint64_t low = static_cast<uint64_t>(*expected), high = static_cast<uint64_t>(*expected >> 64);
    bool done;
    __asm__ __volatile__(
        "lock cmpxchg16b %1"
        : "=@ccz"(done), "+m"(*static_cast<volatile unsigned __int128*>(at)), "+a"(low), "+d"(high)
        : "b"(static_cast<uint64_t>(desired)), "c"(static_cast<uint64_t>(desired >> 64))
        : "memory", "cc");
    *expected = (static_cast<unsigned __int128>(high) << 64) | low;
    return done;
}

// A first guess of the 16 bytes; the swap checks it.
unsigned __int128 Guess(const void* at) {
    const auto* words = static_cast<const uint64_t*>(at);
    const uint64_t low = __atomic_load_n(&words[0], __ATOMIC_RELAXED);
    const uint64_t high = __atomic_load_n(&words[1], __ATOMIC_RELAXED);
    return (static_cast<unsigned __int128>(high) << 64) | low;
}

void TakenBy(Head& h, uint32_t mark, bool counted) {
    h.value = 0;
    if (counted && h.waiters > 0)
        --h.waiters;
    h.word = LayoutOfThisLibrary().sharedWord;
    h.mark = mark;
}

void GivenBack(Head& h) {
    h.value = 1;
    h.word = LayoutOfThisLibrary().sharedWord;
    h.mark = 0;
}

// Waiters sleep on the value's 32 bits (the low half of the first word) with a shared futex:
// the semaphore is in a file that other processes map.
void Wake(void* at, int count) {
    syscall(SYS_futex, at, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

// The signals whose handler may run on this thread now: those whose handler restarts calls
// (SA_RESTART), and whether some handler does not.
struct Handlers {
    sigset_t restarting;
    bool someRestart = false;
    bool someEnd = false;
};

// The signals whose handlers the kernel shows installed (SigCgt of /proc/thread-self/status):
// the sigaction calls below ask only of those. All of them when that cannot be read.
uint64_t SignalsCaught() {
    const int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ~uint64_t{0};
    char text[8192];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return ~uint64_t{0};
    text[n] = '\0';
    const char* cgt = std::strstr(text, "\nSigCgt:");
    return cgt ? std::strtoull(cgt + 8, nullptr, 16) : ~uint64_t{0};
}

// Only a signal that is caught and not blocked on this thread can run a handler during a sleep.
Handlers HandlersNow() {
    Handlers h;
    sigemptyset(&h.restarting);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    const uint64_t caught = SignalsCaught();
    for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
        struct sigaction action;
        if ((caught & (uint64_t{1} << (signal - 1))) == 0 || signal == SIGKILL ||
            signal == SIGSTOP || sigismember(&blocked, signal) == 1 ||
            sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_DFL ||
            action.sa_handler == SIG_IGN)
            continue;
        if (action.sa_flags & SA_RESTART) {
            sigaddset(&h.restarting, signal);
            h.someRestart = true;
        } else {
            h.someEnd = true;
        }
    }
    return h;
}

}  // namespace

Result SleepOn(const uint32_t* word, uint32_t expected, bool shared) {
    // The kernel ends a futex wait with a time-out by EINTR whenever a handler runs, whatever
    // its flags. Where handlers of both kinds are installed, those that restart calls are held
    // back for the sleep (they run as it ends, at most kLookAgainMs later), so that an EINTR
    // tells of a handler that does not; where all restart, an EINTR ends nothing.
    const Handlers handlers = HandlersNow();
    const bool holdBack = handlers.someEnd && handlers.someRestart;
    sigset_t before;
    if (holdBack)
        pthread_sigmask(SIG_BLOCK, &handlers.restarting, &before);
    const struct timespec timeout { 0, static_cast<long>(kLookAgainMs) * 1000000 };
    const long slept = syscall(SYS_futex, word, shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, expected,
                               &timeout, nullptr, 0);
    const int error = errno;
    if (holdBack)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return slept != 0 && error == EINTR && handlers.someEnd ? Result::Failed : Result::Done;
}

bool SharedSemaphore::Fresh(unsigned value, unsigned char (&bytes)[32]) {
    if (!LayoutOfThisLibrary().expected)
        return false;
    sem_t fresh;
    std::memset(&fresh, 0, sizeof fresh);
    if (sem_init(&fresh, 1, value) != 0)
        return false;
    std::memcpy(bytes, &fresh, sizeof bytes);
    // The bytes the C library leaves as they were: no mark.
    std::memset(bytes + offsetof(Head, mark), 0, sizeof(uint32_t));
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

// The one compare-and-swap of the state: change(head) returns false to leave the bytes as they
// are, or changes head and returns true to write it; retried while other processes change the
// bytes meanwhile. *seen is what the step saw last (before its write).
template <typename Change>
Result SharedSemaphore::Step(Change change, Head* seen) {
    void* at = page_;
    bool written = false;
    Head last{};
    const bool whole = Guarded(page_, [&] {
        unsigned __int128 expected = Guess(at);
        for (;;) {
            last = Unpacked(expected);
            Head next = last;
            if (!change(next))
                return;
            if (Swap(at, &expected, Packed(next))) {
                written = true;
                return;
            }
        }
    });
    if (seen)
        *seen = last;
    if (!whole)
        return Result::Failed;
    return written ? Result::Done : Result::Busy;
}

Result SharedSemaphore::Take(uint32_t mark, bool counted, Head* seen) {
    return Step(
        [&](Head& h) {
            if (h.value == 0)
                return false;
            TakenBy(h, mark, counted);
            return true;
        },
        seen);
}

Result SharedSemaphore::TakeOver(const Head& proven, uint32_t mark, bool counted) {
    return Step(
        [&](Head& h) {
            if (h.value != 0 || h.word != proven.word || h.mark != proven.mark)
                return false;
            TakenBy(h, mark, counted);
            return true;
        },
        nullptr);
}

Result SharedSemaphore::GiveBack(bool wakeEvery) {
    Head seen;
    const Result given = Step(
        [](Head& h) {
            GivenBack(h);
            return true;
        },
        &seen);
    if (given == Result::Done && (wakeEvery || seen.waiters > 0))
        Wake(page_, wakeEvery ? INT_MAX : 1);
    return given;
}

Result SharedSemaphore::GiveBackLeftover(uint32_t mark, Head* seenOut) {
    Head seen;
    const Result given = Step(
        [&](Head& h) {
            if (h.value != 0 || h.mark != mark)
                return false;
            GivenBack(h);
            return true;
        },
        &seen);
    if (given == Result::Done && seen.waiters > 0)
        Wake(page_, 1);
    if (seenOut)
        *seenOut = seen;
    return given;
}

Result SharedSemaphore::JoinWaiters() {
    return Step(
        [](Head& h) {
            ++h.waiters;
            return true;
        },
        nullptr);
}

Result SharedSemaphore::LeaveWaiters() {
    return Step(
        [](Head& h) {
            if (h.waiters == 0)
                return false;
            --h.waiters;
            return true;
        },
        nullptr);
}

Result SharedSemaphore::Sleep() const {
    // A post that came meanwhile needs no sleep (nor the look at the handlers); a file cut under
    // the look is looked at again. The kernel reads the word itself: a cut file fails the wait
    // instead of faulting.
    const auto* value = static_cast<const uint32_t*>(page_);
    uint32_t seen = 1;
    if (!Guarded(page_, [&] { seen = __atomic_load_n(value, __ATOMIC_RELAXED); }) || seen != 0)
        return Result::Done;
    return SleepOn(value, 0, true);
}

}  // namespace oxlock
