#include "ProcessLife.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <linux/kcmp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <hgsys/LockFolder.h>

namespace oxlock {
namespace {

void FutexWait(const void* word, uint32_t expected, const timespec* timeOut = nullptr) {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, timeOut, nullptr, 0);
}

void FutexWakeAll(const void* word) {
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// The free entries of a fixed table, given out and taken back by any thread without a lock: a
// stack of those given back (its first entry plus one in the low half of the head, 0: none; in
// the high half a count of the head's changes, so that an entry taken and given back meanwhile
// changes it), and the entries from given() up, never given out yet. Fixed, so that a child made
// while another thread of the parent changed it finds every entry whole.
template <int N>
class FreeEntries {
public:
    int Take() {
        uint64_t head = head_.load(std::memory_order_acquire);
        while (static_cast<uint32_t>(head) != 0) {
            const int entry = static_cast<int>(static_cast<uint32_t>(head)) - 1;
            const int next = next_[entry].load(std::memory_order_relaxed);
            if (head_.compare_exchange_weak(head, Head(head, next), std::memory_order_acq_rel,
                                            std::memory_order_acquire))
                return entry;
        }
        int given = given_.load();
        while (given < N)
            if (given_.compare_exchange_weak(given, given + 1))
                return given;
        return -1;
    }
    void GiveBack(int entry) {
        uint64_t head = head_.load(std::memory_order_relaxed);
        do {
            next_[entry].store(static_cast<int>(static_cast<uint32_t>(head)) - 1,
                               std::memory_order_relaxed);
        } while (!head_.compare_exchange_weak(head, Head(head, entry), std::memory_order_release,
                                              std::memory_order_relaxed));
    }
    // The entries given out at some time: every one in use is below it.
    int given() const { return std::min(given_.load(), N); }
    void Reset() {
        head_.store(0);
        given_.store(0);
    }

private:
    static uint64_t Head(uint64_t stamp, int entry) {
        return (((stamp >> 32) + 1) << 32) | static_cast<uint32_t>(entry + 1);
    }
    std::atomic<int> next_[N] = {};
    std::atomic<uint64_t> head_{0};
    std::atomic<int> given_{0};
};

// ---- forks under way ----

// Each fork gets a number as its prepare handler runs, and is under way until its parent's
// handler: a descriptor's knowledge that a child needs may go only once every fork that began
// before it went is over. A fork beyond kForkSlots under way at once holds every such going back.
std::atomic<uint64_t> forksBegun{0};
constexpr int kForkSlots = 64;
std::atomic<uint64_t> forksUnderWay[kForkSlots] = {};
std::atomic<uint32_t> untracked{0};
// Raised at every fork's end: a thread that waits for one sleeps on it.
std::atomic<uint32_t> forksEnded{0};
std::atomic<uint32_t> forkWaiters{0};
// This thread is forking (from the prepare handler to the parent's or the child's): its child
// knows from it that it is one. Its place among the forks under way (-1: untracked).
thread_local bool forking = false;
thread_local int forkSlot = -1;
// The number of the fork this thread makes: in its child, that child's.
thread_local uint64_t forkNumber = 0;

// The number of the oldest fork under way; none: above every number.
uint64_t OldestForkUnderWay() {
    if (untracked.load() != 0)
        return 0;
    uint64_t oldest = UINT64_MAX;
    for (const auto& fork : forksUnderWay) {
        const uint64_t number = fork.load();
        if (number != 0 && number < oldest)
            oldest = number;
    }
    return oldest;
}

// ---- the table of descriptors ----

// Each slot holds its descriptor's number plus one (0: free) and the file it was kept for, so
// that a child closes only a descriptor that is still that file (its parent's library may have
// kept a number in a table that is not the child's: a thread with a table of its own; or the
// child may have closed what it inherited and opened files of its own). A slot whose descriptor
// was closed stays, with the number of forks begun by then (plus one) in `closed`, until those
// forks are over.
constexpr int kSlots = 4096;
constexpr uint64_t kInUse = 0, kFreeing = UINT64_MAX;

struct Slot {
    std::atomic<int> entry{0};
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
    std::atomic<uint64_t> closed{kInUse};
};

Slot slots[kSlots];
FreeEntries<kSlots> freeSlots;
std::atomic<int> slotsClosed{0};

bool IsFile(int fd, hgsys::FileId file) {
    struct stat st;
    return fstat(fd, &st) == 0 && hgsys::FileId::Of(st) == file;
}

// The file a slot or a record names (none: not known).
template <typename Entry>
hgsys::FileId FileOf(const Entry& e) {
    return hgsys::FileId{static_cast<dev_t>(e.dev.load()), static_cast<ino_t>(e.ino.load())};
}

// A closed descriptor's slot, free once the forks it waited for are over.
void FreeIfDone(int slot) {
    Slot& s = slots[slot];
    uint64_t closed = s.closed.load();
    if (closed == kInUse || closed == kFreeing || OldestForkUnderWay() < closed ||
        !s.closed.compare_exchange_strong(closed, kFreeing))
        return;
    s.entry.store(0);
    s.closed.store(kInUse);
    slotsClosed.fetch_sub(1);
    freeSlots.GiveBack(slot);
}

void FreeSlotsDone() {
    if (slotsClosed.load() == 0)
        return;
    for (int i = 0; i < freeSlots.given(); ++i)
        FreeIfDone(i);
}

// A free slot. Where the table is full of slots that wait for forks to end, it waits for their
// ends (which wake it), a second at most; -1 when the table is full of descriptors in use, or
// the forks went on longer (a program's handler that waits for a lock this thread holds).
int TakeSlot() {
    constexpr int kLooks = 4;
    for (int look = 0;; ++look) {
        int slot = freeSlots.Take();
        if (slot >= 0)
            return slot;
        forkWaiters.fetch_add(1);
        const uint32_t ended = forksEnded.load();
        FreeSlotsDone();
        slot = freeSlots.Take();
        if (slot < 0 && slotsClosed.load() != 0 && look < kLooks) {
            const timespec quarter{0, 250'000'000};
            FutexWait(&forksEnded, ended, &quarter);
        }
        forkWaiters.fetch_sub(1);
        if (slot >= 0 || slotsClosed.load() == 0 || look == kLooks)
            return slot;
    }
}

void Occupy(int slot, int fd, hgsys::FileId file) {
    Slot& s = slots[slot];
    s.dev.store(static_cast<uint64_t>(file.dev), std::memory_order_relaxed);
    s.ino.store(static_cast<uint64_t>(file.ino), std::memory_order_relaxed);
    s.closed.store(kInUse, std::memory_order_relaxed);
    s.entry.store(fd + 1, std::memory_order_release);
}

// ---- the records of descriptors in the making ----

enum class Hint : int {
    Name,      // text is the name in the open folder (or a path, the folder AT_FDCWD)
    File,      // the file itself (dev, ino)
    Nameless,  // a file without a name in the folder
};
constexpr uint32_t kFree = 0, kLive = 1;
constexpr int kRecords = 64;
constexpr size_t kText = 1024;

struct Record {
    std::atomic<uint32_t> state{kFree};
    Hint hint = Hint::File;
    int folder = -1;
    char text[kText] = {};
    std::atomic<int> fd{-1};
    // The forks begun when the open had returned: a fork numbered above began after it, and its
    // child has the descriptor for sure.
    std::atomic<uint64_t> begun{0};
    // The file, where it was known before the open (what the name led to an instant before);
    // none otherwise.
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
};

Record records[kRecords];
FreeEntries<kRecords> freeRecords;
// Raised whenever a record ends while a thread that found none free sleeps on it.
std::atomic<uint32_t> recordsEnded{0};
std::atomic<uint32_t> recordWaiters{0};

int ClaimRecord(Hint hint, int folder, const std::string& text, hgsys::FileId file) {
    if (text.size() >= kText) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int index;
    for (;;) {
        recordWaiters.fetch_add(1);
        const uint32_t ended = recordsEnded.load();
        if ((index = freeRecords.Take()) < 0) {
            // Every record is some thread's open under way, which ends in some system calls.
            FutexWait(&recordsEnded, ended);
        }
        recordWaiters.fetch_sub(1);
        if (index >= 0)
            break;
    }
    Record& r = records[index];
    r.hint = hint;
    r.folder = folder;
    std::memcpy(r.text, text.c_str(), text.size() + 1);
    r.fd.store(-1, std::memory_order_relaxed);
    r.dev.store(static_cast<uint64_t>(file.dev), std::memory_order_relaxed);
    r.ino.store(static_cast<uint64_t>(file.ino), std::memory_order_relaxed);
    r.state.store(kLive, std::memory_order_release);
    return index;
}

void EndRecord(int index) {
    records[index].state.store(kFree, std::memory_order_release);
    freeRecords.GiveBack(index);
    if (recordWaiters.load() != 0) {
        recordsEnded.fetch_add(1);
        FutexWakeAll(&recordsEnded);
    }
}

// Every descriptor of this process, as /proc shows them; without /proc, every number below the
// limit of open files that is open. It runs in a child as it starts, where another thread of the
// parent may have held a lock of a memory allocator's at the fork: nothing here allocates.
template <typename Each>
void ForEachDescriptor(Each each) {
    const int list = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list >= 0) {
        alignas(8) char entries[1024];
        long size;
        while ((size = syscall(SYS_getdents64, list, entries, sizeof entries)) > 0) {
            for (long at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                int number = 0;
                bool digits = entry->d_name[0] != '\0';
                for (const char* c = entry->d_name; *c && digits; ++c) {
                    digits = *c >= '0' && *c <= '9';
                    number = number * 10 + (*c - '0');
                }
                if (digits && number != list)
                    each(number);
                at += entry->d_reclen;
            }
        }
        close(list);
        return;
    }
    struct rlimit limit {};
    const rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? std::min<rlim_t>(limit.rlim_cur, 1u << 20)
                           : 1u << 20;
    for (rlim_t n = 0; n < top; ++n)
        if (fcntl(static_cast<int>(n), F_GETFD) >= 0)
            each(static_cast<int>(n));
}

// The number in decimal at out (room for 21 bytes), ended by a null byte.
void Decimal(unsigned long long value, char* out) {
    char digits[20];
    int n = 0;
    do
        digits[n++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
}

// The text /proc shows for a descriptor (its path; without the mark of a path removed): its
// length, or -1 when there is none or it does not fit. Nothing allocates.
long LinkText(int fd, char* out, size_t size) {
    char path[40] = "/proc/self/fd/";
    Decimal(static_cast<unsigned>(fd), path + std::strlen(path));
    const ssize_t length = readlink(path, out, size - 1);
    if (length < 0 || static_cast<size_t>(length) >= size - 1)
        return -1;
    out[length] = '\0';
    static const char kRemoved[] = " (deleted)";
    const size_t mark = sizeof kRemoved - 1;
    if (static_cast<size_t>(length) > mark && std::strcmp(out + length - mark, kRemoved) == 0)
        out[length - mark] = '\0';
    return static_cast<long>(std::strlen(out));
}

// Whether the descriptor's path is the record's: the name in its folder, or for a file made
// without a name the one the kernel gave it there ("#" and its inode), which /proc goes on
// showing after the file was linked under a name. Nothing allocates.
bool PathIsTheRecords(int fd, int folder, const char* name, const struct stat& st, bool nameless) {
    char link[1536];
    char place[1536];
    const long length = LinkText(fd, link, sizeof link);
    if (length < 0)
        return false;
    if (folder == AT_FDCWD)
        return std::strcmp(link, name) == 0;
    const long at = LinkText(folder, place, sizeof place);
    if (at < 0 || std::strncmp(link, place, static_cast<size_t>(at)) != 0 || link[at] != '/')
        return false;
    if (!nameless)
        return std::strcmp(link + at + 1, name) == 0;
    char given[24] = "#";
    Decimal(static_cast<unsigned long long>(st.st_ino), given + 1);
    return std::strcmp(link + at + 1, given) == 0;
}

// In a child with a table of its own, before anything else is closed (the folders the records
// name are still open): the descriptor of every record whose open returned before the fork
// began is closed. Any other record's descriptor is closed where the child has one (the open
// returned while the fork copied the table) and it is the record's file: the file the name led
// to before the open, the one it leads to now, or a file whose path is the record's (the name
// may lead elsewhere by now, or nowhere). A record without the descriptor's number (the open
// had not returned, or the descriptor was being moved above the standard streams) has every
// descriptor of that file closed. Nothing allocates (ForEachDescriptor).
void CloseWhatRecordsName() {
    struct Found {
        int fd;
        const Record* record;
        hgsys::FileId before;
        hgsys::FileId now;
        dev_t folderDev;
    };
    Found found[kRecords];
    int count = 0;
    // Closed once every record was read: a record's folder may be another's descriptor.
    int sure[kRecords];
    int sureCount = 0;
    for (int i = 0; i < freeRecords.given(); ++i) {
        const Record& r = records[i];
        if (r.state.load(std::memory_order_acquire) != kLive)
            continue;
        const int fd = r.fd.load();
        // Opened before this child's fork began: the descriptor is that open's, whatever its
        // name leads to now.
        if (fd >= 0 && r.begun.load() < forkNumber) {
            sure[sureCount++] = fd;
            continue;
        }
        Found f{fd, &r, FileOf(r), {}, 0};
        struct stat st;
        if (r.hint == Hint::Name && fstatat(r.folder, r.text, &st, AT_SYMLINK_NOFOLLOW) == 0)
            f.now = hgsys::FileId::Of(st);
        if (r.hint != Hint::File && r.folder != AT_FDCWD) {
            if (fstat(r.folder, &st) != 0)
                continue;
            f.folderDev = st.st_dev;
        }
        found[count++] = f;
    }
    const auto isIt = [](const Found& f, int fd) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return false;
        const hgsys::FileId file = hgsys::FileId::Of(st);
        const hgsys::FileId none{};
        if ((f.before != none && file == f.before) || (f.now != none && file == f.now))
            return true;
        const Record& r = *f.record;
        if (r.hint == Hint::File || (r.folder != AT_FDCWD && st.st_dev != f.folderDev))
            return false;
        if (r.hint == Hint::Nameless && S_ISREG(st.st_mode) && st.st_nlink == 0)
            return true;
        return PathIsTheRecords(fd, r.folder, r.text, st, r.hint == Hint::Nameless);
    };
    bool unnumbered = false;
    bool is[kRecords] = {};
    for (int i = 0; i < count; ++i) {
        is[i] = found[i].fd >= 0 && isIt(found[i], found[i].fd);
        unnumbered = unnumbered || found[i].fd < 0;
    }
    if (unnumbered) {
        // Every descriptor of such a file: a few a record at most (the library's own of it).
        constexpr int kMatches = 256;
        int matches[kMatches];
        int matched = 0;
        ForEachDescriptor([&](int fd) {
            for (int i = 0; i < count && matched < kMatches; ++i)
                if (found[i].fd < 0 && isIt(found[i], fd)) {
                    matches[matched++] = fd;
                    return;
                }
        });
        for (int i = 0; i < matched; ++i)
            close(matches[i]);
    }
    for (int i = 0; i < count; ++i)
        if (is[i])
            close(found[i].fd);
    for (int i = 0; i < sureCount; ++i)
        close(sure[i]);
}

// What a child with a table of its own inherited: closed where it is still the file kept (also
// a descriptor closed in the parent after the child's descriptors were copied), never unlocked
// (the parent has its own descriptors of the same descriptions, and its locks stay with them).
void CloseInherited() {
    for (int i = 0; i < freeSlots.given(); ++i) {
        const int entry = slots[i].entry.load();
        if (entry != 0 && IsFile(entry - 1, FileOf(slots[i])))
            close(entry - 1);
    }
}

// ---- the pages of the library's mappings ----

constexpr int kPages = 4096;
char* pageRegion = nullptr;
size_t pageSize = 4096;
pthread_once_t regionMade = PTHREAD_ONCE_INIT;
FreeEntries<kPages> freePages;
// Pages that a failed mapping left in an unknown state: never given out or cleared again.
std::atomic<bool> lostPages[kPages] = {};
std::atomic<int> lost{0};

// Pages reserved and empty: the region as it is made, and each page where nothing is mapped.
bool Reserve(void* at, size_t pages) {
    const int fixed = at ? MAP_FIXED : 0;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed;
    void* made = mmap(at, pageSize * pages, PROT_NONE, flags, -1, 0);
    if (made == MAP_FAILED)
        return false;
    if (!at)
        pageRegion = static_cast<char*>(made);
    return true;
}

void MakeRegion() {
    pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    Reserve(nullptr, kPages);
}

// In a child: no mapping of the parent's is left in the region (not one made in the instant of
// the fork, before it was marked not to be inherited).
void ClearPages() {
    if (!pageRegion)
        return;
    if (lost.load() == 0) {
        Reserve(pageRegion, kPages);
    } else {
        for (int i = 0; i < kPages; ++i)
            if (!lostPages[i].load())
                Reserve(PageAddress(i), 1);
    }
    freePages.Reset();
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
// with the library: the mappings of the parent's are gone, what it inherited is closed where the
// table is its own, and the records and the folder start afresh. A child of fork has a table of
// its own (its thread is the one that forked: the fork handler's flag says so, also when a
// handler of the program's starts it first); a child of a raw clone asks the kernel.
void StartAsChild(pid_t parent) {
    const bool forkChild = forking;
    if (!forkChild)
        forkNumber = 0;
    forking = false;
    forkSlot = -1;
    for (auto& fork : forksUnderWay)
        fork.store(0);
    untracked.store(0);
    ClearPages();
    if (forkChild || HasTableOfItsOwn(parent)) {
        CloseWhatRecordsName();
        CloseInherited();
        for (int i = 0; i < freeSlots.given(); ++i) {
            slots[i].entry.store(0);
            slots[i].closed.store(kInUse);
        }
        freeSlots.Reset();
        slotsClosed.store(0);
    }
    for (int i = 0; i < freeRecords.given(); ++i)
        records[i].state.store(kFree);
    freeRecords.Reset();
    pthread_mutex_init(&folderLock, nullptr);
    folderUsers = 0;
    folder = Kept{};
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

// The prepare handler: the fork gets its number and is under way, so that what its child may
// need to learn stays known until the fork is over. Nothing waits.
void BeforeFork() {
    ThisProcess();
    const uint64_t number = forksBegun.fetch_add(1) + 1;
    forkNumber = number;
    forkSlot = -1;
    for (int i = 0; i < kForkSlots && forkSlot < 0; ++i) {
        uint64_t empty = 0;
        if (forksUnderWay[i].compare_exchange_strong(empty, number))
            forkSlot = i;
    }
    if (forkSlot < 0)
        untracked.fetch_add(1);
    forking = true;
}

void AfterForkInParent() {
    if (!forking)
        return;
    forking = false;
    if (forkSlot >= 0)
        forksUnderWay[forkSlot].store(0);
    else
        untracked.fetch_sub(1);
    forkSlot = -1;
    FreeSlotsDone();
    if (forkWaiters.load() != 0) {
        forksEnded.fetch_add(1);
        FutexWakeAll(&forksEnded);
    }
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
// later, whose child handlers then run after the library's.
const bool handlersRegistered =
    pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild) == 0;

}  // namespace

uint64_t ThisProcess() {
    pthread_once(&setUp, &SetUp);
    uint64_t n = 0;
    return Numbered(&n) ? n : NumberThisProcess();
}

// ---- records ----

// The file the name leads to an instant before the open is what a child looks for: by the
// child's start the name may lead elsewhere, or nowhere (a leave removed the file).
Making::Making(int folder, const std::string& name, hgsys::FileId expected) {
    struct stat st;
    if (expected == hgsys::FileId{} &&
        fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        expected = hgsys::FileId::Of(st);
    Claim(static_cast<int>(Hint::Name), folder, name, expected);
}

Making::Making(const std::string& path) : Making(AT_FDCWD, path) {}

Making::Making(hgsys::FileId file) {
    Claim(static_cast<int>(Hint::File), -1, "", file);
}

Making Making::Nameless(int folder) {
    Making m;
    m.Claim(static_cast<int>(Hint::Nameless), folder, "", {});
    return m;
}

void Making::Claim(int hint, int folder, const std::string& text, hgsys::FileId file) {
    record_ = ClaimRecord(static_cast<Hint>(hint), folder, text, file);
}

Making::Making(Making&& other) noexcept : record_(other.record_) {
    other.record_ = -1;
}

Making& Making::operator=(Making&& other) noexcept {
    if (this != &other) {
        if (record_ >= 0)
            EndRecord(record_);
        record_ = other.record_;
        other.record_ = -1;
    }
    return *this;
}

Making::~Making() {
    if (record_ >= 0)
        EndRecord(record_);
}

// A name too long for a record: the descriptor is not made, and the open is undone.
int Making::Made(int fd) {
    if (fd < 0)
        return -1;
    if (record_ < 0) {
        close(fd);
        errno = ENAMETOOLONG;
        return -1;
    }
    // Both numbers are the file's while it moves: the record names neither meanwhile, and a
    // child then looks for the file's descriptors.
    if (fd <= 2)
        fd = hgsys::aboveStandardStreams(fd);
    Record& r = records[record_];
    r.begun.store(forksBegun.load(), std::memory_order_relaxed);
    r.fd.store(fd, std::memory_order_release);
    return fd;
}

// ---- a step's descriptor ----

StepFile::StepFile(StepFile&& other) noexcept
    : making_(std::move(other.making_)), fd_(other.fd_), kept_(other.kept_) {
    other.fd_ = -1;
    other.kept_ = Kept{};
}

StepFile& StepFile::operator=(StepFile&& other) noexcept {
    if (this != &other) {
        Close();
        making_ = std::move(other.making_);
        fd_ = other.fd_;
        kept_ = other.kept_;
        other.fd_ = -1;
        other.kept_ = Kept{};
    }
    return *this;
}

// In the table before its record ends: a child made at any instant reads one or the other.
void StepFile::Is(hgsys::FileId file) {
    if (fd_ < 0 || kept_.fd >= 0)
        return;
    const int slot = TakeSlot();
    if (slot < 0)
        return;  // the record stays until the descriptor is closed
    Occupy(slot, fd_, file);
    kept_ = Kept{fd_, slot};
    making_ = Making();
}

// A descriptor that never got into the table is put there for its close, when its file can be
// read: its record ends only after.
void StepFile::Close() {
    const int error = errno;
    if (fd_ >= 0 && kept_.fd < 0) {
        struct stat st;
        if (fstat(fd_, &st) == 0)
            Is(hgsys::FileId::Of(st));
    }
    if (kept_.fd >= 0)
        CloseKept(kept_);
    else if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    making_ = Making();
    errno = error;
}

// ---- the table ----

Kept Keep(StepFile&& file, hgsys::FileId id) {
    if (file.fd_ < 0)
        return Kept{};
    file.Is(id);
    if (file.kept_.fd < 0) {
        file.Close();
        errno = EMFILE;
        return Kept{};
    }
    const Kept kept = file.kept_;
    file.kept_ = Kept{};
    file.fd_ = -1;
    return kept;
}

Kept Keep(StepFile&& file) {
    struct stat st;
    if (file.fd() < 0 || fstat(file.fd(), &st) != 0) {
        file.Close();
        return Kept{};
    }
    return Keep(std::move(file), hgsys::FileId::Of(st));
}

void CloseKept(Kept& kept) {
    if (kept.fd < 0)
        return;
    const int error = errno;
    Slot& s = slots[kept.slot];
    close(kept.fd);
    // Every fork begun before the close may have copied the descriptor.
    s.closed.store(forksBegun.load() + 1);
    slotsClosed.fetch_add(1);
    FreeIfDone(kept.slot);
    kept = Kept{};
    errno = error;
}

// ---- pages ----

int TakePage() {
    pthread_once(&regionMade, &MakeRegion);
    if (!pageRegion) {
        errno = ENOMEM;
        return -1;
    }
    const int page = freePages.Take();
    if (page < 0)
        errno = ENOMEM;
    return page;
}

void GivePageBack(int page) {
    if (page >= 0)
        freePages.GiveBack(page);
}

void LosePage(int page) {
    if (page < 0)
        return;
    lostPages[page].store(true);
    lost.fetch_add(1);
}

bool EmptyPage(int page) {
    if (Reserve(PageAddress(page), 1))
        return true;
    munmap(PageAddress(page), pageSize);
    LosePage(page);
    return false;
}

void* PageAddress(int page) {
    return pageRegion + pageSize * static_cast<size_t>(page);
}

// ---- the folder ----

int AcquireSemaphoreFolder() {
    pthread_mutex_lock(&folderLock);
    if (folderUsers == 0) {
        folder = Keep(OpenStep(Making(hgsys::semaphoreFolderPath()),
                               [] { return hgsys::openTrustedSemaphoreFolder(); }));
    }
    const int fd = folder.fd;
    if (fd >= 0)
        ++folderUsers;
    pthread_mutex_unlock(&folderLock);
    return fd;
}

void ReleaseSemaphoreFolder() {
    pthread_mutex_lock(&folderLock);
    if (folderUsers > 0 && --folderUsers == 0)
        CloseKept(folder);
    pthread_mutex_unlock(&folderLock);
}

}  // namespace oxlock
