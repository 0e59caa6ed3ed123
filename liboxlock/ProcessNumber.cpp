#include "ProcessNumber.h"

#include <errno.h>
#include <linux/kcmp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "DescriptorTable.h"
#include "PageRegion.h"

namespace oxlock {
namespace {

// The words the fork handlers write, on a page the kernel empties for a child of fork or of a raw
// clone (MADV_WIPEONFORK), so that a child finds no fork under way and itself not numbered. Where
// the kernel cannot (before Linux 4.14) they live in the library's data, and a child tells itself
// from its parent by the process id in `numbered` (a child of another pid namespace numbered as its
// parent is the one case that misses).
struct ForkWords {
    // The epoch in the high half; the forks under way counted in odd and in even epochs in the
    // two low quarters.
    std::atomic<uint64_t> forks{0};
    // Forks under way that began before the process kept anything: they hold every epoch.
    std::atomic<uint32_t> uncounted{0};
    // The id of the process that numbered itself (0: none yet).
    std::atomic<pid_t> numbered{0};
};
ForkWords wordsWithoutPage;

// What the handlers read first, on one page that the library writes as it is loaded (present in
// every child): where the fork words are; whether the process kept anything a child must close
// (until then a fork costs it nothing more than the count); this process's number while it is
// numbered; the id of the process numbered last (in a child, its parent's, whose descriptor table
// it may share); the last number given out (copied into every child: a child's numbers are above
// its parent's).
struct Process {
    ForkWords* words = &wordsWithoutPage;
    bool pageTells = false;
    std::atomic<bool> keeping{false};
    uint64_t number = 0;
    pid_t numberedPid = 0;
    uint64_t lastNumber = 0;
} process;

// The forks this thread has under way, newest lowest: the parity each was counted in. A handler
// of the program's may fork inside a fork's handlers, so they nest. In a child of fork, not 0:
// the thread knows that it forked (a raw clone's child has to ask the kernel).
thread_local uint64_t forkParities = 0;
thread_local int forkDepth = 0;

uint32_t EpochOf(uint64_t forks) {
    return static_cast<uint32_t>(forks >> 32);
}

// A fork counted in the parity's quarter of the word.
uint64_t One(uint64_t parity) {
    return uint64_t{1} << (16 * parity);
}

bool Numbered() {
    const pid_t pid = process.words->numbered.load(std::memory_order_acquire);
    return process.pageTells ? pid != 0 : pid == getpid();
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

// A child's thread has no fork under way, nor has the child (the page is the parent's where the
// kernel does not empty it).
void ForgetForks() {
    forkParities = 0;
    forkDepth = 0;
    if (!process.pageTells) {
        process.words->forks.store(0);
        process.words->uncounted.store(0);
    }
}

// The first step of a child (of fork, as it starts; of a raw clone, at its first call): its
// mappings' region emptied, what it inherited closed where the table is its own (a child of fork
// has one: its thread is the one that forked, as the prepare handler noted, also when a handler of
// the program's starts it first), else forgotten. Nothing here allocates: another thread of the
// parent may have held a lock of the memory allocator's at the fork.
void StartAsChild(pid_t parent) {
    const bool forked = forkDepth > 0;
    ForgetForks();
    ClearRegion();
    if (forked || HasTableOfItsOwn(parent))
        CloseInherited();
    else
        ForgetInherited();
}

// Numbers this process (a child: once it started).
uint64_t Number() {
    process.number = ++process.lastNumber;
    process.numberedPid = getpid();
    process.words->numbered.store(process.numberedPid, std::memory_order_release);
    return process.number;
}

// The prepare handler: the fork counted in the parity of the epoch it sees (in a process that
// kept nothing yet, among those that hold every epoch, and nothing noted on the thread). Nothing
// waits.
void BeforeFork() {
    if (!process.keeping.load()) {
        process.words->uncounted.fetch_add(1);
        return;
    }
    uint64_t forks = process.words->forks.load(std::memory_order_relaxed);
    uint64_t parity;
    do
        parity = EpochOf(forks) & 1;
    while (!process.words->forks.compare_exchange_weak(forks, forks + One(parity)));
    forkParities = (forkParities << 1) | parity;
    ++forkDepth;
}

void AfterForkInParent() {
    if (forkDepth == 0) {
        process.words->uncounted.fetch_sub(1);
        return;
    }
    const uint64_t parity = forkParities & 1;
    forkParities >>= 1;
    --forkDepth;
    process.words->forks.fetch_sub(One(parity));
}

// A child of fork, before it returns from fork: alone in its process. It starts at once only when
// its parent kept something; otherwise at its first call. A fork handler of the program's that ran
// before this one and made a request started it already.
void AfterForkInChild() {
    if (process.keeping.load())
        ThisProcess();
}

// As the library is loaded: the page of the handlers' words, the process's first number, and the
// handlers, registered before any that the program registers later.
bool SetUp() {
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED && madvise(at, size, MADV_WIPEONFORK) == 0) {
        process.words = new (at) ForkWords;
        process.pageTells = true;
    } else if (at != MAP_FAILED) {
        munmap(at, size);
    }
    Number();
    return pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild) == 0;
}

const bool setUp = SetUp();

}  // namespace

// A child that no fork handler started starts here. One thread calls the library at a time, and
// a child of fork is alone as its handler starts it.
uint64_t ThisProcess() {
    if (Numbered())
        return process.number;
    StartAsChild(process.numberedPid);
    return Number();
}

uint32_t ForkEpoch() {
    return EpochOf(process.words->forks.load());
}

void StartsKeeping() {
    if (!process.keeping.load())
        process.keeping.store(true);
}

bool ForksOverSince(uint32_t epoch) {
    if (process.words->uncounted.load() != 0)
        return false;
    uint64_t forks = process.words->forks.load();
    for (;;) {
        const uint32_t now = EpochOf(forks);
        if (static_cast<uint32_t>(now - epoch) >= 2)
            return true;
        if (((forks / One((now + 1) & 1)) & 0xffff) != 0)
            return false;
        const uint64_t moved = (static_cast<uint64_t>(now + 1) << 32) | (forks & 0xffffffffu);
        process.words->forks.compare_exchange_weak(forks, moved);
    }
}

}  // namespace oxlock
