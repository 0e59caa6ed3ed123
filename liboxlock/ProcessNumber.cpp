#include "ProcessNumber.h"

#include <errno.h>
#include <linux/kcmp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "ChildStart.h"
#include "PageRegion.h"

namespace oxlock {
namespace {

static_assert(std::atomic<ForkCount>::is_always_lock_free, "the count is one word");

// A thread's forks under way, newest lowest: the parity each was counted in. Only the thread that
// owns the slot changes it.
constexpr uint32_t kMostNested = 64;
struct ForkSlot {
    std::atomic<uintptr_t> owner{0};  // the thread (pthread_self), 0 while free
    uint32_t depth = 0;               // its forks under way; those past kMostNested unslotted
    uint64_t parities = 0;
};

constexpr int kSlots = 160;

// What the fork handlers write, on a page the kernel empties for a child of fork or of a raw clone
// (MADV_WIPEONFORK), so that a child finds no fork under way and itself not numbered. Where the
// kernel cannot (before Linux 4.14) it lives in the library's data, and a child tells itself from
// its parent by the process id in `numbered` (a child of another pid namespace numbered as its
// parent is the one case that misses).
struct ForkPage {
    std::atomic<ForkCount> forks{ForkCount{}};
    // Forks of threads that found no slot free (more forking at once than there are slots, or
    // nested deeper than a slot keeps): they hold every epoch while under way.
    std::atomic<uint32_t> unslotted{0};
    // The id of the process that numbered itself (0: none yet).
    std::atomic<pid_t> numbered{0};
    // The page's own number (PageNumber), 0 until asked.
    std::atomic<uint64_t> number{0};
    ForkSlot slots[kSlots];
};
static_assert(sizeof(ForkPage) <= 4096, "one page");
ForkPage pageWithoutWipe;

// What the library writes as it is loaded, and a process as it numbers itself (present in every
// child): where the fork page is; whether the process kept anything a child must close; this
// process's number while it is numbered; the id of the process numbered last (in a child, its
// parent's, whose descriptor table it may share); the last number given out (copied into every
// child: a child's numbers are above its parent's).
struct Process {
    ForkPage* page = &pageWithoutWipe;
    bool pageTells = false;
    // Where no page is emptied for a child: a page of the process's own that the kernel leaves
    // out of every child (MADV_DONTFORK), made anew as each process numbers itself. A process
    // that has it mapped is the one that numbered itself, whatever its id (a child of a raw clone
    // into a new process-id namespace has the same id as a parent that is the first process of
    // its own namespace).
    void* present = nullptr;
    std::atomic<bool> keeping{false};
    uint64_t number = 0;
    pid_t numberedPid = 0;
    uint64_t lastNumber = 0;
    // The key whose value, per thread, is the fork slot the thread had last; its destructor
    // takes off the forks of a thread that ends inside them.
    pthread_key_t slotKey{};
} process;

unsigned ParityOf(uint32_t epoch) {
    return epoch & 1u;
}

uintptr_t Self() {
    return static_cast<uintptr_t>(pthread_self());
}

// A count taken down by one, never below 0: a take-off without its count (which the handlers'
// order rules out) leaves it at 0 rather than at a count no fork would ever bring down, which
// would hold every grace period for good.
uint32_t Less(uint32_t count) {
    return count > 0 ? count - 1 : 0;
}

// A fork counted in the parity of the epoch seen in the same step.
unsigned CountIn(ForkPage& page) {
    ForkCount now = page.forks.load(std::memory_order_relaxed), counted;
    unsigned parity;
    do {
        parity = ParityOf(now.epoch);
        counted = now;
        ++counted.underWay[parity];
    } while (!page.forks.compare_exchange_weak(now, counted, std::memory_order_acq_rel));
    return parity;
}

void TakeOff(ForkPage& page, unsigned parity) {
    ForkCount now = page.forks.load(std::memory_order_relaxed), less;
    do {
        less = now;
        less.underWay[parity] = static_cast<uint16_t>(Less(less.underWay[parity]));
    } while (!page.forks.compare_exchange_weak(now, less, std::memory_order_acq_rel));
}

void TakeOffUnslotted(ForkPage& page) {
    uint32_t now = page.unslotted.load(std::memory_order_relaxed);
    while (!page.unslotted.compare_exchange_weak(now, Less(now), std::memory_order_acq_rel)) {
    }
}

// Which process's fork page counted a thread's forks: a number of the page's own, given the first
// time it is asked in a process (the page of a child is empty). Along a line of parents and
// children the numbers only grow (a child's are above every number its parent gave before the
// fork), so a child never takes its parent's for its own.
std::atomic<uint64_t> lastPageNumber{0};

uint64_t PageNumber() {
    ForkPage& page = *process.page;
    uint64_t number = page.number.load(std::memory_order_acquire);
    if (number != 0)
        return number;
    const uint64_t fresh = lastPageNumber.fetch_add(1, std::memory_order_relaxed) + 1;
    return page.number.compare_exchange_strong(number, fresh, std::memory_order_acq_rel) ? fresh
                                                                                        : number;
}

// A thread's forks that found no slot, and the page that counted them: a fork whose prepare
// handler ran in another process (a fork made inside a fork's handler, whose child goes on with
// the outer fork) was counted on that process's page, and is never taken off this one. In the
// thread's static storage (nothing allocated in a fork's handlers).
struct ThreadForks {
    uint64_t page = 0;
    uint32_t unslotted = 0;
};
thread_local ThreadForks threadForks __attribute__((tls_model("initial-exec")));

// What a thread's key holds while its forks have no slot: not 0, so that the thread's end takes
// them off (ThreadEnds), and no slot.
char unslottedThread;

bool OnPage(const ForkSlot* slot) {
    return slot >= process.page->slots && slot < process.page->slots + kSlots;
}

// The slot this thread owns, or none.
ForkSlot* OwnSlot() {
    auto* slot = static_cast<ForkSlot*>(pthread_getspecific(process.slotKey));
    return slot && OnPage(slot) && slot->owner.load(std::memory_order_relaxed) == Self() ? slot
                                                                                         : nullptr;
}

bool Claim(ForkSlot* slot) {
    uintptr_t free = 0;
    return slot->owner.compare_exchange_strong(free, Self(), std::memory_order_acquire);
}

// A slot for a thread that owns none: the one it had last where that is free, else a free one (and
// the key set to it); none when every slot is taken, or when the key cannot be set (a slot the
// thread could not find again is given up at once).
ForkSlot* ClaimSlot() {
    auto* last = static_cast<ForkSlot*>(pthread_getspecific(process.slotKey));
    if (last && OnPage(last) && Claim(last))
        return last;
    for (ForkSlot& slot : process.page->slots) {
        if (Claim(&slot)) {
            if (pthread_setspecific(process.slotKey, &slot) == 0)
                return &slot;
            slot.owner.store(0, std::memory_order_release);
            return nullptr;
        }
    }
    return nullptr;
}

// A fork of a thread without a slot: counted on the page and in the thread's own storage.
void CountUnslotted() {
    ForkPage& page = *process.page;
    page.unslotted.fetch_add(1, std::memory_order_acq_rel);
    ThreadForks& mine = threadForks;
    const uint64_t here = PageNumber();
    if (mine.page != here)
        mine = ThreadForks{here, 0};
    ++mine.unslotted;
    // So that the thread's end takes it off, should the thread end inside the fork. Where the key
    // cannot be set, such an end leaves the fork counted: the records it keeps are then kept
    // longer, never let go early.
    if (!pthread_getspecific(process.slotKey))
        pthread_setspecific(process.slotKey, &unslottedThread);
}

// The newest fork of a thread without a slot is over: taken off only where this process's page
// counted it.
void EndUnslottedFork() {
    ThreadForks& mine = threadForks;
    if (mine.unslotted == 0 || mine.page != PageNumber())
        return;
    --mine.unslotted;
    TakeOffUnslotted(*process.page);
}

// The newest fork of the slot's thread is over (its parent's handler, or the thread's end): its
// count taken off, and the slot freed once none is under way. The slot's place is given up last,
// so that a fork a signal's handler makes in between finds the slot still the thread's.
void EndNewestFork(ForkSlot* slot) {
    ForkPage& page = *process.page;
    if (slot->depth > kMostNested) {
        TakeOffUnslotted(page);
        --slot->depth;
        return;
    }
    const unsigned parity = static_cast<unsigned>(slot->parities & 1);
    slot->parities >>= 1;
    TakeOff(page, parity);
    if (slot->depth > 0 && --slot->depth == 0)
        slot->owner.store(0, std::memory_order_release);
}

// A thread that ends inside forks of its own (cancelled, or ended by pthread_exit, in a prepare
// handler of the program's): they never come to their parent's handler, and hold no epoch any
// more.
void ThreadEnds(void* value) {
    auto* slot = static_cast<ForkSlot*>(value);
    if (OnPage(slot) && slot->owner.load(std::memory_order_relaxed) == Self()) {
        while (slot->depth > 0)
            EndNewestFork(slot);
    }
    while (threadForks.unslotted > 0 && threadForks.page == PageNumber())
        EndUnslottedFork();
    threadForks = ThreadForks{};
}

// Whether the page given is mapped in this process (the kernel's answer: mincore fails on an
// address without a mapping).
bool Mapped(void* page) {
    unsigned char resident;
    return page && mincore(page, static_cast<size_t>(sysconf(_SC_PAGESIZE)), &resident) == 0;
}

bool Numbered() {
    const pid_t pid = process.page->numbered.load(std::memory_order_acquire);
    if (process.pageTells)
        return pid != 0;
    // Without either page the process's id alone tells, which misses the one case above.
    return pid == getpid() && (process.present == nullptr || Mapped(process.present));
}

// The page that tells this process from its children, where no fork page does: none when the
// kernel refuses it.
void* PresencePage() {
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* at = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED)
        return nullptr;
    if (madvise(at, size, MADV_DONTFORK) != 0) {
        munmap(at, size);
        return nullptr;
    }
    return at;
}

// Whether this child has a descriptor table of its own rather than its parent's (clone with
// CLONE_FILES): what the kernel shows (kcmp). A parent that is gone shares no table any more;
// where nothing can tell (no kcmp, not allowed, a parent out of sight in another pid namespace),
// the answer is no: closing nothing is the safe side.
bool HasTableOfItsOwn(pid_t parent) {
    if (parent <= 0)
        return false;
    const long same = syscall(SYS_kcmp, getpid(), parent, KCMP_FILES, 0, 0);
    return same >= 0 ? same != 0 : errno == ESRCH && getppid() != 0;
}

// Where the fork page is the parent's copy (no MADV_WIPEONFORK), a child empties it: no fork of
// its own is under way yet.
void ForgetParentsForks() {
    if (!process.pageTells) {
        std::memset(static_cast<void*>(process.page), 0, sizeof *process.page);
        new (process.page) ForkPage;
    }
}

// A child's first step (of fork, in the library's child handler; of a raw clone, or of a fork
// that a program's handler calls into first, at its first call): its mappings' region emptied,
// what it inherited closed where its table is its own, else set aside. Nothing here allocates:
// another thread of the parent may have held a lock of the memory allocator's at the fork.
void StartAsChild(bool forked) {
    ForgetParentsForks();
    ClearRegion();
    if (forked || HasTableOfItsOwn(process.numberedPid))
        CloseInherited();
    else
        SetInheritedAside();
}

// Numbers this process (a child: once it started).
void Number() {
    if (!process.pageTells)
        process.present = PresencePage();
    process.number = ++process.lastNumber;
    process.numberedPid = getpid();
    process.page->numbered.store(process.numberedPid, std::memory_order_release);
}

// As the library is loaded: the fork page, the process's first number, the threads' key and the
// handlers, registered before any that the program registers later.
bool SetUp() {
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED && madvise(at, size, MADV_WIPEONFORK) == 0) {
        process.page = new (at) ForkPage;
        process.pageTells = true;
    } else if (at != MAP_FAILED) {
        munmap(at, size);
    }
    Number();
    return pthread_key_create(&process.slotKey, &ThreadEnds) == 0 &&
           pthread_atfork(&ForkPrepare, &ForkParent, &ForkChild) == 0;
}

const bool setUp = SetUp();

}  // namespace

// The prepare handler: the fork counted in the parity of the epoch it sees, and the parity kept in
// the thread's slot. Nothing waits. A signal's handler may fork in any instant of it (and its fork
// runs both handlers there): each step leaves the slot as a nested fork needs it, the depth taken
// before the count and the parity.
void ForkPrepare() {
    ForkSlot* slot = OwnSlot();
    // A slot of the thread's with no fork under way is one that a prepare of this thread, which a
    // signal's handler interrupted, is claiming or giving up: this fork leaves it to that one.
    if (slot && slot->depth == 0) {
        CountUnslotted();
        return;
    }
    if (!slot)
        slot = ClaimSlot();
    if (!slot) {
        CountUnslotted();
        return;
    }
    if (slot->depth >= kMostNested) {
        process.page->unslotted.fetch_add(1, std::memory_order_acq_rel);
        ++slot->depth;
        return;
    }
    ++slot->depth;
    const unsigned parity = CountIn(*process.page);
    slot->parities = (slot->parities << 1) | parity;
}

// The parent's handler: the count taken off, where this process counted it. It writes the fork
// page alone (and the thread's own storage).
void ForkParent() {
    ForkSlot* slot = OwnSlot();
    if (slot && slot->depth > 0)
        EndNewestFork(slot);
    else
        EndUnslottedFork();
}

// A child of fork, before it returns from fork: alone in its process, and sure that its table is
// its own. It starts at once only when its parent kept something. A fork handler of the program's
// that ran before this one and called the library started it already, and set aside what it
// could not tell then: closed now.
void ForkChild() {
    if (!process.keeping.load(std::memory_order_acquire)) {
        ForgetParentsForks();
        return;
    }
    if (Numbered()) {
        CloseSetAside();
        return;
    }
    StartAsChild(true);
    Number();
}

// One thread calls the library at a time, and a child of fork is alone as its handler starts it.
uint64_t ServeThisProcess() {
    if (!Numbered()) {
        StartAsChild(false);
        Number();
    }
    return process.number;
}

ForksNow SeeForks() {
    return ForksNow{process.page->forks.load(std::memory_order_acquire),
                    process.page->unslotted.load(std::memory_order_acquire)};
}

uint32_t ForkEpoch() {
    return process.page->forks.load(std::memory_order_acquire).epoch;
}

void StartsKeeping() {
    if (!process.keeping.load(std::memory_order_relaxed))
        process.keeping.store(true, std::memory_order_release);
}

bool ForksOverSince(uint32_t epoch) {
    ForkPage& page = *process.page;
    if (page.unslotted.load(std::memory_order_acquire) != 0)
        return false;
    ForkCount now = page.forks.load(std::memory_order_acquire);
    for (;;) {
        if (static_cast<uint32_t>(now.epoch - epoch) >= 2)
            return true;
        const unsigned next = ParityOf(now.epoch + 1);
        if (now.underWay[next] != 0)
            return false;
        ForkCount moved = now;
        ++moved.epoch;
        page.forks.compare_exchange_weak(now, moved, std::memory_order_acq_rel);
    }
}

}  // namespace oxlock
