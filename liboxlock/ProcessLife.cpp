#include "ProcessLife.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <linux/kcmp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <hgsys/LockFolder.h>

namespace oxlock {
namespace {

// Sleeps while the word (private to the process) holds the value, until the time given
// (CLOCK_MONOTONIC, absolute; none: no end). 0 when woken or the word changed (the caller looks
// again), else the error (ETIMEDOUT once the time came).
int FutexWait(const void* word, uint32_t expected, const timespec* until = nullptr) {
    return syscall(SYS_futex, word, FUTEX_WAIT_BITSET_PRIVATE, expected, until, nullptr,
                   FUTEX_BITSET_MATCH_ANY) == 0
               ? 0
               : errno;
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
// them). Only fstat and close: it runs in a fork handler. The table starts empty.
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
// prepared and until it is over: newcomers wait, and the fork waits until the readers are gone;
// kWaiting once a thread sleeps until the fork is over (the fork's end wakes them only then: a
// fork with nobody waiting makes no call more).
constexpr uint32_t kForking = 1u << 31;
constexpr uint32_t kWaiting = 1u << 30;
constexpr uint32_t kReaders = kWaiting - 1;
std::atomic<uint32_t> forkWord{0};
// The steps that a fork kept out and that have not come in yet: the next fork lets them in
// before it begins, so that forks one after another never keep a step out for good.
std::atomic<uint32_t> keptOut{0};
// The fork under way: its thread, and how many forks began.
std::atomic<pid_t> forker{0};
std::atomic<uint64_t> forksBegun{0};
thread_local int guardDepth = 0;
// The fork (its count in forksBegun) that this thread found held up last: the thread's later
// steps go in at once while that fork lasts, rather than wait out two looks each (a program that
// holds its own lock around its calls holds the fork up until its call's end).
thread_local uint64_t heldUpFork = 0;
// This thread's guard counts it among the readers.
thread_local bool readerCounted = false;
// This thread is forking (from the prepare handler to the parent's or the child's): its guards
// (a fork handler of the program's that locks) wait for nothing, and its child knows it is one.
thread_local bool forking = false;
thread_local pid_t threadId = 0;

// A step that meets a fork waits for its end; but the fork's prepare handler was registered as
// the library was loaded, and handlers that a program registered before that (a program that
// loaded the library with dlopen) run after it, within the fork: such a handler may wait for a
// lock of the program's that the waiting thread holds around its call. A fork whose thread uses
// no processor time over two looks (kLookMs apart), or that lasts kLooks looks, is held up so:
// the step goes in all the same (README.md: what a child of that fork may keep).
constexpr long kLookMs = 100;
constexpr int kLooks = 10;

// The processor time the thread of this process has used (its clock); -1 when unknown.
long long ThreadTime(pid_t thread) {
    if (thread <= 0)
        return -1;
    // The kernel's clock of one thread: MAKE_THREAD_CPUCLOCK(tid, CPUCLOCK_SCHED).
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(thread) << 3) | 6u);
    timespec used{};
    if (clock_gettime(clock, &used) != 0)
        return -1;
    return used.tv_sec * 1000000000LL + used.tv_nsec;
}

class ForkProgress {
public:
    // The end of the next look's wait.
    timespec NextLook() {
        const uint64_t fork = forksBegun.load();
        if (fork != fork_) {
            fork_ = fork;
            looks_ = stalled_ = 0;
            used_ = ThreadTime(forker.load());
        }
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        at.tv_nsec += kLookMs * 1000000L;
        at.tv_sec += at.tv_nsec / 1000000000L;
        at.tv_nsec %= 1000000000L;
        return at;
    }
    // At a look: whether the fork is held up.
    bool HeldUp() {
        const long long used = ThreadTime(forker.load());
        stalled_ = used >= 0 && used == used_ ? stalled_ + 1 : 0;
        used_ = used;
        return stalled_ >= 2 || ++looks_ >= kLooks;
    }

private:
    uint64_t fork_ = ~0ull;
    int looks_ = 0;
    int stalled_ = 0;
    long long used_ = -1;
};

// Sleeps until the fork under way is over (seen: the word with kForking), at most until the time
// given (none: no end): false when that time came.
bool AwaitTheFork(uint32_t seen, const timespec* until) {
    if ((seen & kWaiting) == 0 &&
        !forkWord.compare_exchange_strong(seen, seen | kWaiting, std::memory_order_acquire))
        return true;
    return FutexWait(&forkWord, seen | kWaiting, until) != ETIMEDOUT;
}

void EnterAsReader() {
    uint32_t seen = forkWord.load(std::memory_order_acquire);
    bool counted = false;
    bool late = false;
    ForkProgress progress;
    for (;;) {
        if ((seen & kForking) == 0 || late) {
            if (forkWord.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire))
                break;
            continue;
        }
        // A fork that began since that one (its count not raised yet) waits for this step as for
        // every reader counted before its wait.
        if (heldUpFork != 0 && heldUpFork == forksBegun.load()) {
            late = true;
            continue;
        }
        if (!counted) {
            keptOut.fetch_add(1);
            counted = true;
        }
        const timespec look = progress.NextLook();
        if (!AwaitTheFork(seen, &look) && progress.HeldUp()) {
            late = true;
            heldUpFork = forksBegun.load();
        }
        seen = forkWord.load(std::memory_order_acquire);
    }
    if (counted && keptOut.fetch_sub(1) == 1)
        FutexWakeAll(&keptOut);
}

void LeaveAsReader() {
    if ((forkWord.fetch_sub(1, std::memory_order_release) & kForking) != 0)
        FutexWakeAll(&forkWord);
}

// ---- the process's number ----

// Whether this process is numbered, in one word: the id of the process that numbered itself and
// its state (the highest process id, 2^22, leaves two bits). Where the kernel empties a page for
// a child of fork or of a raw clone (MADV_WIPEONFORK), the word lives there and a child finds 0;
// elsewhere (before Linux 4.14) it finds its parent's id there, which tells it the same (a child
// of another pid namespace numbered as its parent is the one case that misses).
constexpr uint32_t kUnnumbered = 0, kStarting = 1, kNumbered = 2, kStateBits = 3;
std::atomic<uint32_t> wordWithoutPage{0};
std::atomic<uint32_t>* state = &wordWithoutPage;
bool pageTells = false;
pthread_once_t setUp = PTHREAD_ONCE_INIT;
// This process's number while it is numbered; the id of the process numbered last (in a child,
// its parent's, whose descriptor table it may share); the last number given out (copied into
// every child: a child's numbers are above its parent's).
uint64_t number = 0;
pid_t numberedPid = 0;
uint64_t lastNumber = 0;

uint32_t StateWord(pid_t pid, uint32_t which) {
    return (static_cast<uint32_t>(pid) << 2) | which;
}

// The state of the word as this process sees it.
uint32_t StateOf(uint32_t word, pid_t self) {
    return pageTells || (word >> 2) == static_cast<uint32_t>(self) ? word & kStateBits
                                                                   : kUnnumbered;
}

// The one descriptor of the semaphore folder that every lock object uses.
pthread_mutex_t folderLock = PTHREAD_MUTEX_INITIALIZER;
int folderUsers = 0;
Kept folder;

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

// The first step of a child (of fork, as it starts; of a raw clone, at its first call), alone
// with the library: the fork lock and the folder start afresh, what it inherited is closed where
// the table is its own. A child of fork has one (its thread is the one that forked: the fork
// handler's flag says so, also when a handler of the program's starts it first); a child of a
// raw clone asks the kernel. The guards of the thread stay as they are.
void StartAsChild(pid_t parent) {
    const bool forkChild = forking;
    forkWord.store(readerCounted ? 1 : 0);
    keptOut.store(0);
    forker.store(0);
    forking = false;
    threadId = 0;
    pthread_mutex_init(&folderLock, nullptr);
    folderUsers = 0;
    folder = Kept{};
    if (forkChild || HasTableOfItsOwn(parent))
        CloseInherited();
}

// Starts this process (a child that no fork handler told yet) and numbers it: the first of its
// threads to ask does it, the others wait until it is done.
uint64_t NumberThisProcess() {
    const pid_t self = getpid();
    for (;;) {
        uint32_t word = state->load(std::memory_order_acquire);
        const uint32_t seen = StateOf(word, self);
        if (seen == kNumbered)
            return number;
        if (seen == kStarting) {
            FutexWait(state, word);
        } else if (state->compare_exchange_strong(word, StateWord(self, kStarting))) {
            // A child of fork is alone: nobody to wake.
            const bool alone = forking;
            StartAsChild(numberedPid);
            number = ++lastNumber;
            numberedPid = self;
            state->store(StateWord(self, kNumbered), std::memory_order_release);
            if (!alone)
                FutexWakeAll(state);
            return number;
        }
    }
}

// Whether this process has its number already; then *n is it.
bool Numbered(uint64_t* n) {
    const uint32_t word = state->load(std::memory_order_acquire);
    if ((word & kStateBits) != kNumbered ||
        (!pageTells && (word >> 2) != static_cast<uint32_t>(getpid())))
        return false;
    *n = number;
    return true;
}

pid_t ThisThread() {
    if (threadId == 0)
        threadId = static_cast<pid_t>(syscall(SYS_gettid));
    return threadId;
}

// The prepare handler: no thread of the process is inside a guard while the fork copies the
// descriptor table and the memory. Steps that an earlier fork kept out come in first; a fork of
// another thread under way is waited out.
void BeforeFork() {
    ThisProcess();
    for (uint32_t waiting = keptOut.load(); waiting != 0; waiting = keptOut.load())
        FutexWait(&keptOut, waiting);
    uint32_t seen = forkWord.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & kForking) != 0) {
            AwaitTheFork(seen, nullptr);
            seen = forkWord.load(std::memory_order_acquire);
        } else if (forkWord.compare_exchange_weak(seen, seen | kForking,
                                                  std::memory_order_acquire)) {
            break;
        }
    }
    forker.store(ThisThread());
    forksBegun.fetch_add(1);
    for (seen = forkWord.load(std::memory_order_acquire); (seen & kReaders) != 0;
         seen = forkWord.load(std::memory_order_acquire))
        FutexWait(&forkWord, seen);
    forking = true;
}

void AfterForkInParent() {
    if (!forking)
        return;
    forking = false;
    forker.store(0);
    if ((forkWord.fetch_and(~(kForking | kWaiting), std::memory_order_release) & kWaiting) != 0)
        FutexWakeAll(&forkWord);
}

// A child of fork, before it returns from fork: alone in its process. A fork handler of the
// program's that ran before this one and made a request started it already.
void AfterForkInChild() {
    NumberThisProcess();
}

// The page that tells a child from its parent, and the process's first number. Made at the first
// call rather than at load, and under pthread_once, which the C library begins anew in a child
// whose parent's thread was inside it at the fork.
void SetUp() {
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED) {
        if (madvise(at, size, MADV_WIPEONFORK) == 0) {
            state = static_cast<std::atomic<uint32_t>*>(at);
            pageTells = true;
        } else {
            munmap(at, size);
        }
    }
    numberedPid = getpid();
    number = ++lastNumber;
    state->store(StateWord(numberedPid, kNumbered), std::memory_order_release);
}

// The fork handlers, registered as the library is loaded: before any that the program registers
// later, whose prepare handlers then run before the library's (they may lock what the program
// holds around its calls into the library, and the C library takes its own locks after all of
// them), and whose child handlers after it.
const bool handlersRegistered =
    pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild) == 0;

}  // namespace

uint64_t ThisProcess() {
    pthread_once(&setUp, &SetUp);
    uint64_t n = 0;
    return Numbered(&n) ? n : NumberThisProcess();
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
        counted_ = readerCounted = true;
    }
    ++guardDepth;
    errno = error;
}

ForkGuard::~ForkGuard() {
    --guardDepth;
    if (counted_) {
        const int error = errno;
        readerCounted = false;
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
