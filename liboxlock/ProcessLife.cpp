#include "ProcessLife.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace oxlock {
namespace {

// The descriptors kept, each as its number plus one (0: a free slot), up to the highest slot
// ever used. A fixed table: a child that a raw clone made while another thread of the parent
// changed it finds every slot whole.
constexpr int kSlots = 4096;
std::atomic<int> kept[kSlots];
std::atomic<int> slotsUsed{0};

// The page that tells a child from its parent: the kernel gives a child of fork or of a raw clone
// an empty one (MADV_WIPEONFORK). It holds the process's number; while a child closes what it
// inherited, kClosing.
struct Page {
    std::atomic<uint64_t> process;
};
constexpr uint64_t kClosing = ~0ull;
Page* page = nullptr;
// Where the kernel cannot empty a page for a child (before Linux 4.14): the process id that the
// number was given to.
std::atomic<pid_t> numberedPid{0};
std::atomic<uint64_t> fallbackNumber{0};
// The last number given out, copied into every child: a child's numbers are above its parent's.
std::atomic<uint64_t> lastNumber{0};
pthread_once_t setUp = PTHREAD_ONCE_INIT;

// What the child inherited: closed, never unlocked (the parent has its own descriptors of the
// same descriptions, and its locks stay with them).
void CloseInherited() {
    const int used = slotsUsed.load();
    for (int i = 0; i < used; ++i) {
        const int entry = kept[i].exchange(0);
        if (entry != 0)
            close(entry - 1);
    }
}

uint64_t NewNumber() {
    return lastNumber.fetch_add(1) + 1;
}

// A child of fork, before it returns from fork: alone in its process.
void InForkChild() {
    CloseInherited();
    if (page)
        page->process.store(NewNumber());
    else {
        numberedPid.store(getpid());
        fallbackNumber.store(NewNumber());
    }
}

void SetUp() {
    void* at = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED) {
        if (madvise(at, static_cast<size_t>(sysconf(_SC_PAGESIZE)), MADV_WIPEONFORK) == 0)
            page = static_cast<Page*>(at);
        else
            munmap(at, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    }
    if (page)
        page->process.store(NewNumber());
    else {
        numberedPid.store(getpid());
        fallbackNumber.store(NewNumber());
    }
    pthread_atfork(nullptr, nullptr, &InForkChild);
}

}  // namespace

uint64_t ThisProcess() {
    pthread_once(&setUp, &SetUp);
    if (!page) {
        // Process ids tell a child from its parent where no page can: a child of another pid
        // namespace numbered as its parent is the one case they miss.
        const pid_t pid = getpid();
        pid_t known = numberedPid.load();
        if (known != pid && numberedPid.compare_exchange_strong(known, pid)) {
            CloseInherited();
            fallbackNumber.store(NewNumber());
        }
        return fallbackNumber.load();
    }
    for (;;) {
        uint64_t number = page->process.load();
        if (number != 0 && number != kClosing)
            return number;
        // A child that no fork handler told (a raw clone): the first of its threads to ask closes
        // what it inherited before any of them keeps a descriptor of its own.
        if (number == 0 && page->process.compare_exchange_strong(number, kClosing)) {
            CloseInherited();
            const uint64_t fresh = NewNumber();
            page->process.store(fresh);
            return fresh;
        }
        sched_yield();
    }
}

int Keep(int fd) {
    if (fd < 0)
        return fd;
    for (;;) {
        const int used = slotsUsed.load();
        for (int i = 0; i < used; ++i) {
            int free = 0;
            if (kept[i].load() == 0 && kept[i].compare_exchange_strong(free, fd + 1))
                return fd;
        }
        if (used >= kSlots)
            break;
        int grown = used;
        if (slotsUsed.compare_exchange_strong(grown, used + 1)) {
            int free = 0;
            if (kept[used].compare_exchange_strong(free, fd + 1))
                return fd;
        }
    }
    close(fd);
    errno = EMFILE;
    return -1;
}

void CloseKept(int fd) {
    if (fd < 0)
        return;
    const int used = slotsUsed.load();
    for (int i = 0; i < used; ++i) {
        int entry = fd + 1;
        if (kept[i].compare_exchange_strong(entry, 0))
            break;
    }
    close(fd);
}

}  // namespace oxlock
