#include "ProcessLife.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <linux/kcmp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <hgsys/LockFolder.h>

namespace oxlock {
namespace {

// Sleeps while the word (private to the process) holds the value; any wake, signal or change
// returns, and the caller looks again.
void FutexWait(const void* word, uint32_t expected) {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(const void* word) {
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// ---- the table of kept descriptors ----

// A fixed table: a child that a raw clone made while another thread of the parent changed it
// finds every slot whole. Each slot holds its descriptor's number plus one (0: free) and the
// file it was kept for, so that a child closes only a descriptor that is still that file (its
// parent's library may have kept a number in a table that is not the child's: a thread with a
// table of its own; or the child may have closed what it inherited and opened files of its own).
constexpr int kSlots = 4096;

struct Slot {
    std::atomic<int> entry{0};
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
    std::atomic<int> next{-1};  // the next free slot while this one is free
};

Slot slots[kSlots];
// The free slots that were given out before, as a stack: the first one plus one in the low half
// (0: none), in the high half a count of its changes (a slot taken and given back meanwhile
// changes it). Slots from slotsGiven up were never given out.
std::atomic<uint64_t> freeSlots{0};
std::atomic<int> slotsGiven{0};

uint64_t FreeHead(uint64_t stamp, int slot) {
    return (((stamp >> 32) + 1) << 32) | static_cast<uint32_t>(slot + 1);
}

int TakeSlot() {
    uint64_t head = freeSlots.load(std::memory_order_acquire);
    while (static_cast<uint32_t>(head) != 0) {
        const int slot = static_cast<int>(static_cast<uint32_t>(head)) - 1;
        const int next = slots[slot].next.load(std::memory_order_relaxed);
        if (freeSlots.compare_exchange_weak(head, FreeHead(head, next), std::memory_order_acq_rel,
                                            std::memory_order_acquire))
            return slot;
    }
    int given = slotsGiven.load();
    while (given < kSlots)
        if (slotsGiven.compare_exchange_weak(given, given + 1))
            return given;
    return -1;
}

void GiveSlotBack(int slot) {
    uint64_t head = freeSlots.load(std::memory_order_relaxed);
    do {
        slots[slot].next.store(static_cast<int>(static_cast<uint32_t>(head)) - 1,
                               std::memory_order_relaxed);
    } while (!freeSlots.compare_exchange_weak(head, FreeHead(head, slot), std::memory_order_release,
                                              std::memory_order_relaxed));
}

// What a child with a table of its own inherited: closed where it is still the file kept, never
// unlocked (the parent has its own descriptors of the same descriptions, and its locks stay with
// them). Only fstat and close: it runs in a fork handler.
void CloseInherited() {
    const int given = std::min(slotsGiven.load(), kSlots);
    for (int i = 0; i < given; ++i) {
        const int entry = slots[i].entry.exchange(0);
        struct stat st;
        if (entry != 0 && fstat(entry - 1, &st) == 0 &&
            static_cast<uint64_t>(st.st_dev) == slots[i].dev.load() &&
            static_cast<uint64_t>(st.st_ino) == slots[i].ino.load())
            close(entry - 1);
    }
    freeSlots.store(0);
    slotsGiven.store(0);
}

// ---- the fork lock ----

// Its readers in the low bits (the threads inside a ForkGuard); kForking while a fork is being
// prepared: newcomers wait, and the fork waits until the readers are gone; kWaiting once a
// thread sleeps until the fork is over (the fork's end wakes them only then: a fork with nobody
// waiting makes no call more).
constexpr uint32_t kForking = 1u << 31;
constexpr uint32_t kWaiting = 1u << 30;
constexpr uint32_t kReaders = kWaiting - 1;
std::atomic<uint32_t> forkWord{0};
thread_local int guardDepth = 0;
// This thread is forking: its guards (a fork handler of the program's that locks) wait for
// nothing.
thread_local bool forking = false;

// Sleeps until the fork under way is over (seen: the word with kForking).
void AwaitTheFork(uint32_t seen) {
    if ((seen & kWaiting) != 0 ||
        forkWord.compare_exchange_strong(seen, seen | kWaiting, std::memory_order_acquire))
        FutexWait(&forkWord, seen | kWaiting);
}

void EnterAsReader() {
    uint32_t seen = forkWord.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & kForking) != 0) {
            AwaitTheFork(seen);
            seen = forkWord.load(std::memory_order_acquire);
        } else if (forkWord.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire)) {
            return;
        }
    }
}

void LeaveAsReader() {
    if ((forkWord.fetch_sub(1, std::memory_order_release) & kForking) != 0)
        FutexWakeAll(&forkWord);
}

// ---- the process's number ----

// The page that tells a child from its parent: the kernel gives a child of fork or of a raw clone
// an empty one (MADV_WIPEONFORK).
struct Page {
    std::atomic<uint32_t> state;  // kUnnumbered, kStarting, kNumbered
    std::atomic<uint64_t> number;
};
constexpr uint32_t kUnnumbered = 0, kStarting = 1, kNumbered = 2;
Page* page = nullptr;
// The process id of the process numbered last: in a child, its parent's (whose descriptor table
// it may share). Where the kernel cannot empty a page for a child (before Linux 4.14) it tells a
// child instead (a child of another pid namespace numbered as its parent is the one case it
// misses); a negative id while that process starts.
std::atomic<pid_t> numberedPid{0};
std::atomic<uint64_t> fallbackNumber{0};
// The last number given out, copied into every child: a child's numbers are above its parent's.
std::atomic<uint64_t> lastNumber{0};
pthread_once_t setUp = PTHREAD_ONCE_INIT;

// The one descriptor of the semaphore folder that every lock object uses.
pthread_mutex_t folderLock = PTHREAD_MUTEX_INITIALIZER;
int folderUsers = 0;
Kept folder;

uint64_t NewNumber() {
    return lastNumber.fetch_add(1) + 1;
}

// Whether this child has a descriptor table of its own rather than its parent's (clone with
// CLONE_FILES): what the kernel shows (kcmp). A parent that is gone shares no table any more;
// where nothing can tell (no kcmp, not allowed, a parent out of sight in another pid namespace),
// the answer is no: closing nothing is the safe side.
bool HasTableOfItsOwn(pid_t parent) {
    if (parent <= 0)
        return false;
    const long same = syscall(SYS_kcmp, getpid(), parent, KCMP_FILES, 0, 0);
    if (same >= 0)
        return same != 0;
    return errno == ESRCH && getppid() != 0;
}

// The first step of a child (of fork, as it starts; of a raw clone, at its first request): alone
// with the library, which none of its threads used yet. What it inherited is closed where the
// table is its own, the fork lock and the folder start afresh; then it gets its number.
uint64_t StartAsChild(pid_t parent, bool forkChild) {
    forkWord.store(0);
    guardDepth = 0;
    forking = false;
    const pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    folderLock = fresh;
    folderUsers = 0;
    folder = Kept{};
    if (forkChild || HasTableOfItsOwn(parent))
        CloseInherited();
    return NewNumber();
}

// Whether this process has its number already; then *number is it.
bool Numbered(uint64_t* number) {
    if (page) {
        if (page->state.load(std::memory_order_acquire) != kNumbered)
            return false;
        *number = page->number.load(std::memory_order_relaxed);
        return true;
    }
    if (numberedPid.load(std::memory_order_acquire) != getpid())
        return false;
    *number = fallbackNumber.load();
    return true;
}

// Starts this process (a child that no fork handler told) and numbers it: the first of its
// threads to ask does it, the others wait until it is done.
uint64_t NumberThisProcess(bool forkChild) {
    const pid_t self = getpid();
    if (page) {
        for (;;) {
            uint32_t state = page->state.load(std::memory_order_acquire);
            if (state == kNumbered)
                return page->number.load(std::memory_order_relaxed);
            if (state == kStarting) {
                FutexWait(&page->state, kStarting);
            } else if (page->state.compare_exchange_strong(state, kStarting)) {
                const uint64_t number = StartAsChild(numberedPid.load(), forkChild);
                page->number.store(number, std::memory_order_relaxed);
                numberedPid.store(self);
                page->state.store(kNumbered, std::memory_order_release);
                // A child of fork is alone: nobody to wake.
                if (!forkChild)
                    FutexWakeAll(&page->state);
                return number;
            }
        }
    }
    for (;;) {
        pid_t seen = numberedPid.load(std::memory_order_acquire);
        if (seen == self)
            return fallbackNumber.load();
        if (seen == -self) {
            FutexWait(&numberedPid, static_cast<uint32_t>(seen));
        } else if (numberedPid.compare_exchange_strong(seen, -self)) {
            fallbackNumber.store(StartAsChild(seen < 0 ? -seen : seen, forkChild));
            numberedPid.store(self, std::memory_order_release);
            if (!forkChild)
                FutexWakeAll(&numberedPid);
            return fallbackNumber.load();
        }
    }
}

// The prepare handler: no thread of the process is inside a guard while the fork copies the
// descriptor table and the memory. A fork made inside one of this thread's own guards (from a
// signal handler) does not wait for itself.
void BeforeFork() {
    if (forking)
        return;  // these handlers registered twice (a child whose set-up a fork interrupted)
    ThisProcess();
    uint32_t seen = forkWord.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & kForking) != 0) {
            AwaitTheFork(seen);  // another thread's fork
            seen = forkWord.load(std::memory_order_acquire);
        } else if (forkWord.compare_exchange_weak(seen, seen | kForking,
                                                  std::memory_order_acquire)) {
            break;
        }
    }
    const uint32_t own = guardDepth > 0 ? 1 : 0;
    for (seen = forkWord.load(std::memory_order_acquire); (seen & kReaders) != own;
         seen = forkWord.load(std::memory_order_acquire))
        FutexWait(&forkWord, seen);
    forking = true;
}

void AfterForkInParent() {
    if (!forking)
        return;
    forking = false;
    if ((forkWord.fetch_and(~(kForking | kWaiting), std::memory_order_release) & kWaiting) != 0)
        FutexWakeAll(&forkWord);
}

// A child of fork, before it returns from fork: alone in its process. A fork handler of the
// program's that ran before this one and made a request started it already: nothing is done to
// a child that has its number.
void AfterForkInChild() {
    NumberThisProcess(true);
}

void SetUp() {
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED) {
        if (madvise(at, size, MADV_WIPEONFORK) == 0)
            page = static_cast<Page*>(at);
        else
            munmap(at, size);
    }
    const uint64_t number = NewNumber();
    if (page) {
        page->number.store(number);
        page->state.store(kNumbered);
    } else {
        fallbackNumber.store(number);
    }
    numberedPid.store(getpid());
    pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
}

}  // namespace

uint64_t ThisProcess() {
    // pthread_once, unlike a C++ initialization guard, is begun anew in a child whose parent's
    // thread was inside it at the fork.
    pthread_once(&setUp, &SetUp);
    uint64_t number = 0;
    return Numbered(&number) ? number : NumberThisProcess(false);
}

// A guard leaves errno as the calls inside it left it: callers read an open's error after it.
ForkGuard::ForkGuard() {
    if (guardDepth > 0) {
        ++guardDepth;
        return;
    }
    const int error = errno;
    ThisProcess();
    if (!forking) {
        EnterAsReader();
        counted_ = true;
    }
    ++guardDepth;
    errno = error;
}

ForkGuard::~ForkGuard() {
    --guardDepth;
    if (counted_) {
        const int error = errno;
        LeaveAsReader();
        errno = error;
    }
}

Kept Keep(int fd, hgsys::FileId file) {
    if (fd < 0)
        return Kept{};
    const int slot = TakeSlot();
    if (slot < 0) {
        close(fd);
        errno = EMFILE;
        return Kept{};
    }
    slots[slot].dev.store(static_cast<uint64_t>(file.dev), std::memory_order_relaxed);
    slots[slot].ino.store(static_cast<uint64_t>(file.ino), std::memory_order_relaxed);
    slots[slot].entry.store(fd + 1, std::memory_order_release);
    return Kept{fd, slot};
}

Kept Keep(int fd) {
    if (fd < 0)
        return Kept{};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return Kept{};
    }
    return Keep(fd, hgsys::FileId::Of(st));
}

void CloseKept(Kept& kept) {
    if (kept.fd < 0)
        return;
    ForkGuard guard;
    if (kept.slot >= 0) {
        slots[kept.slot].entry.store(0, std::memory_order_release);
        GiveSlotBack(kept.slot);
    }
    close(kept.fd);
    kept = Kept{};
}

int AcquireSemaphoreFolder() {
    ForkGuard guard;
    pthread_mutex_lock(&folderLock);
    if (folderUsers == 0)
        folder = Keep(hgsys::openTrustedSemaphoreFolder());
    const int fd = folder.fd;
    if (fd >= 0)
        ++folderUsers;
    pthread_mutex_unlock(&folderLock);
    return fd;
}

void ReleaseSemaphoreFolder() {
    ForkGuard guard;
    pthread_mutex_lock(&folderLock);
    if (folderUsers > 0 && --folderUsers == 0)
        CloseKept(folder);
    pthread_mutex_unlock(&folderLock);
}

}  // namespace oxlock
