#include "SharedSemaphore.h"

#include <limits.h>
#include <linux/futex.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "FaultGuard.h"
#include "PageRegion.h"
#include "Sleeper.h"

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

Layout ReadLayout() {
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
}

// Read as the library is loaded, never at a request: a one-time set-up inside a request (a C++
// initialization guard) that a fork interrupts stays "in progress" in the child for ever.
const Layout layoutOfThisLibrary = ReadLayout();

const Layout& LayoutOfThisLibrary() {
    return layoutOfThisLibrary;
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

}  // namespace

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
    if (slot_ < 0 && (slot_ = TakePage()) < 0)
        return false;
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* at = mmap(PageAddress(slot_), size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                    MAP_SHARED | MAP_FIXED, fd, 0);
    if (at == MAP_FAILED) {
        // What stands at the page now is not known: it is the library's no more.
        GivePageBack(slot_, true);
        slot_ = -1;
        return false;
    }
    page_ = at;
    // Not inherited by a child (PageRegion.h): its copy would keep the file open for writing.
    if (madvise(at, size, MADV_DONTFORK) != 0) {
        Unmap();
        return false;
    }
    cut_ = false;
    return true;
}

// The page goes back to the library's region as it was, reserved and empty.
void SharedSemaphore::Unmap() {
    if (!page_)
        return;
    if (!EmptyPage(slot_))
        slot_ = -1;
    page_ = nullptr;
}

SharedSemaphore::~SharedSemaphore() {
    Unmap();
    GivePageBack(slot_);
}

void SharedSemaphore::Forget() {
    page_ = nullptr;
    slot_ = -1;
}

// The one compare-and-swap of the state: change(head) returns false to leave the bytes as they
// are, or changes head and returns true to write it; retried while other processes change the
// bytes meanwhile. *seen is what the step saw last (before its write).
template <typename Change>
Step SharedSemaphore::Apply(Change change, Head* seen) {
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
    if (!whole) {
        cut_ = true;
        return Step::Cut;
    }
    return written ? Step::Written : Step::Declined;
}

Step SharedSemaphore::Take(uint32_t mark, bool counted, Head* seen) {
    return Apply(
        [&](Head& h) {
            if (h.value == 0)
                return false;
            TakenBy(h, mark, counted);
            return true;
        },
        seen);
}

Step SharedSemaphore::TakeOver(const Head& proven, uint32_t mark, bool counted) {
    return Apply(
        [&](Head& h) {
            if (h.value != 0 || h.word != proven.word || h.mark != proven.mark)
                return false;
            TakenBy(h, mark, counted);
            return true;
        },
        nullptr);
}

Step SharedSemaphore::GiveBack(bool wakeEvery) {
    Head seen;
    const Step given = Apply(
        [](Head& h) {
            GivenBack(h);
            return true;
        },
        &seen);
    if (given == Step::Written && (wakeEvery || seen.waiters > 0))
        Wake(page_, wakeEvery ? INT_MAX : 1);
    return given;
}

Step SharedSemaphore::GiveBackLeftover(uint32_t mark, Head* seenOut) {
    Head seen;
    const Step given = Apply(
        [&](Head& h) {
            if (h.value != 0 || h.mark != mark)
                return false;
            GivenBack(h);
            return true;
        },
        &seen);
    if (given == Step::Written && seen.waiters > 0)
        Wake(page_, 1);
    if (seenOut)
        *seenOut = seen;
    return given;
}

Step SharedSemaphore::JoinWaiters() {
    return Apply(
        [](Head& h) {
            ++h.waiters;
            return true;
        },
        nullptr);
}

Step SharedSemaphore::LeaveWaiters(Head* seen) {
    return Apply(
        [](Head& h) {
            if (h.waiters == 0)
                return false;
            --h.waiters;
            return true;
        },
        seen);
}

void SharedSemaphore::WakeOne() {
    Wake(page_, 1);
}

Result SharedSemaphore::Sleep() {
    // A post that came meanwhile needs no sleep; a file cut under the look is looked at again
    // at once. The kernel reads the word itself: a page cut under the sleep fails the futex's
    // read, and the sleep lasts until the look-again (Sleeper.h).
    const auto* value = static_cast<const uint32_t*>(page_);
    uint32_t seen = 1;
    if (!Guarded(page_, [&] { seen = __atomic_load_n(value, __ATOMIC_RELAXED); })) {
        cut_ = true;
        return Result::Done;
    }
    return seen != 0 ? Result::Done : SleepOn(value, 0, true);
}

bool SharedSemaphore::Peek(Head* seen) {
    const bool whole = Guarded(page_, [&] {
        const auto* words = static_cast<const uint32_t*>(page_);
        seen->value = __atomic_load_n(&words[0], __ATOMIC_RELAXED);
        seen->waiters = __atomic_load_n(&words[1], __ATOMIC_RELAXED);
        seen->word = __atomic_load_n(&words[2], __ATOMIC_RELAXED);
        seen->mark = __atomic_load_n(&words[3], __ATOMIC_RELAXED);
    });
    if (!whole)
        cut_ = true;
    return whole;
}

}  // namespace oxlock
