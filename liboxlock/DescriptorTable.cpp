#include "DescriptorTable.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ProcessNumber.h"

namespace oxlock {
namespace {

constexpr int kMostOpen = 4096;
constexpr int kEntries = kMostOpen + 512;
constexpr int kIdentities = 3;
constexpr int kDirect = 8192;
// An identity's state: none, open, or closed at a fork epoch (kClosed plus the epoch).
constexpr uint64_t kNone = 0, kOpen = 1, kClosed = 2;

struct Identity {
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
    std::atomic<uint64_t> state{kNone};
};

// A number the library used, with the identities it had while a fork could still need them, and
// whether a child must also judge it by its path (an identity was forgotten too early there).
struct Entry {
    std::atomic<int> number{-1};
    std::atomic<uint64_t> byPath{kNone};
    Identity ids[kIdentities];
};

Entry entries[kEntries];
std::atomic<int> used{0};  // the entries from 0 that ever held a number
int freeEntries[kEntries];
int freeCount = 0;
int inUse = 0;         // entries that hold a number
short direct[kDirect];  // the entry of a number below kDirect, plus one
int openCount = 0;
uint32_t tidiedAt = 0;
// Set when no entry was left for a number (every one keeps a number that a fork may still need):
// a child then judges every descriptor by its path.
std::atomic<uint64_t> allByPath{kNone};
// The folders the library's files lie in, where a child judges a descriptor by its path.
std::atomic<uint64_t> folderDev[2], folderIno[2];

// The open under way: written before the open, its number noted at the open's return, ended
// once the number's entry holds the file.
struct InFlight {
    std::atomic<uint32_t> live{0};
    std::atomic<int> number{-1};
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
    char path[PATH_MAX];
};
InFlight inFlight;

// Keeps the compiler's stores in program order: a child's memory holds a prefix of them.
void InOrder() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

FileId IdOf(const Identity& id) {
    return FileId{static_cast<dev_t>(id.dev.load()), static_cast<ino_t>(id.ino.load())};
}

void Set(Identity& id, FileId file, uint64_t state) {
    id.state.store(kNone);
    InOrder();
    id.dev.store(static_cast<uint64_t>(file.dev));
    id.ino.store(static_cast<uint64_t>(file.ino));
    InOrder();
    id.state.store(state);
}

bool Over(uint64_t state) {
    return state >= kClosed && ForksOverSince(static_cast<uint32_t>(state - kClosed));
}

int EntryOf(int number) {
    if (number < kDirect)
        return direct[number] - 1;
    for (int e = 0, n = used.load(); e < n; ++e)
        if (entries[e].number.load() == number)
            return e;
    return -1;
}

void Free(int e) {
    Entry& entry = entries[e];
    const int number = entry.number.load();
    for (Identity& id : entry.ids)
        id.state.store(kNone);
    entry.byPath.store(kNone);
    entry.number.store(-1);
    if (number >= 0 && number < kDirect)
        direct[number] = 0;
    freeEntries[freeCount++] = e;
    --inUse;
}

// Forgets the closed identities that no fork needs any more; frees the entry when none is left.
void Tidy(int e) {
    Entry& entry = entries[e];
    bool left = false;
    for (Identity& id : entry.ids) {
        const uint64_t state = id.state.load();
        if (Over(state))
            id.state.store(kNone);
        else
            left = left || state != kNone;
    }
    if (Over(entry.byPath.load()))
        entry.byPath.store(kNone);
    if (!left && entry.byPath.load() == kNone)
        Free(e);
}

void TidyAll() {
    tidiedAt = ForkEpoch();
    for (int e = 0, n = used.load(); e < n; ++e)
        if (entries[e].number.load() >= 0)
            Tidy(e);
    if (Over(allByPath.load()))
        allByPath.store(kNone);
}

bool HasOpen(const Entry& entry) {
    for (const Identity& id : entry.ids)
        if (id.state.load() == kOpen)
            return true;
    return false;
}

// The number's entry, made when it has none: a free one; else (every entry keeps a number that a
// fork may still need) one that keeps only closed identities, which are forgotten too early.
int EntryFor(int number) {
    int e = EntryOf(number);
    if (e >= 0)
        return e;
    if (freeCount == 0)
        TidyAll();
    if (freeCount > 0) {
        e = freeEntries[--freeCount];
    } else if (used.load() < kEntries) {
        e = used.load();
        used.store(e + 1);
    } else {
        e = 0;
        while (HasOpen(entries[e]))
            ++e;
        allByPath.store(kClosed + ForkEpoch());
        Free(e);
        --freeCount;
    }
    ++inUse;
    InOrder();
    entries[e].number.store(number);
    if (number < kDirect)
        direct[number] = static_cast<short>(e + 1);
    return e;
}

void AddOpen(int number, FileId file) {
    Entry& entry = entries[EntryFor(number)];
    Identity* place = nullptr;
    for (Identity& id : entry.ids) {
        const uint64_t state = id.state.load();
        if (state != kNone && IdOf(id) == file)
            place = &id;  // the same file, closed there before
        else if (!place && (state == kNone || Over(state)))
            place = &id;
    }
    if (!place) {
        // Every place keeps a closed identity that a fork may still need: one is forgotten, and
        // the number is judged by its path too until those forks are over.
        entry.byPath.store(kClosed + ForkEpoch());
        InOrder();
        place = &entry.ids[0];
    }
    Set(*place, file, kOpen);
    ++openCount;
}

void CloseNumber(int fd) {
    const int e = EntryOf(fd);
    if (e >= 0)
        for (Identity& id : entries[e].ids)
            if (id.state.load() == kOpen) {
                id.state.store(kClosed + ForkEpoch());
                --openCount;
            }
    InOrder();
    close(fd);
    if (e >= 0)
        Tidy(e);
    if (tidiedAt != ForkEpoch() && inUse > openCount)
        TidyAll();
}

// A descriptor the kernel gave at 0, 1 or 2, moved above them: both numbers are known while the
// file has both.
int MovedUp(int low, FileId file) {
    int moved = -1;
    if (BeginOpen(Expected{nullptr, file})) {
        moved = fcntl(low, F_DUPFD_CLOEXEC, 3);
        if (moved >= 0) {
            inFlight.number.store(moved);
            AddOpen(moved, file);
        }
        inFlight.live.store(0);
    }
    const int error = errno;
    CloseNumber(low);
    errno = error;
    return moved;
}

// ---- a child's start: nothing here allocates ----

// Every descriptor of this process, as /proc shows them; without /proc, every number below the
// limit of open files that is open.
template <typename Each>
void ForEachDescriptor(Each each) {
    const int list = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0) {
        struct rlimit limit {};
        const rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? std::min<rlim_t>(limit.rlim_cur, 1u << 20)
                               : 1u << 20;
        for (rlim_t n = 0; n < top; ++n)
            if (fcntl(static_cast<int>(n), F_GETFD) >= 0)
                each(static_cast<int>(n));
        return;
    }
    alignas(8) char buffer[1024];
    long size;
    while ((size = syscall(SYS_getdents64, list, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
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
}

// The descriptor's path as /proc shows it, split at its last slash into its folder (*name set to
// the name); the mark of a removed file cut. False when there is none.
bool PathOf(int fd, char (&link)[PATH_MAX], const char** name) {
    char proc[32] = "/proc/self/fd/";
    char digits[12];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(fd); n == 0 || v != 0; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    for (char* at = proc + std::strlen(proc); n > 0;)
        *at++ = digits[--n], *at = '\0';
    const ssize_t length = readlink(proc, link, sizeof link - 1);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof link - 1))
        return false;
    link[length] = '\0';
    static const char kRemoved[] = " (deleted)";
    const size_t mark = sizeof kRemoved - 1;
    if (static_cast<size_t>(length) > mark && std::strcmp(link + length - mark, kRemoved) == 0)
        link[length - mark] = '\0';
    char* slash = std::strrchr(link, '/');
    if (!slash)
        return false;
    *slash = '\0';
    *name = slash + 1;
    return true;
}

FileId FolderOf(const char* folder) {
    struct stat st;
    return stat(*folder ? folder : "/", &st) == 0 ? FileId::Of(st) : FileId{};
}

// Whether the descriptor's path names the path given (the same folder and name), removed or not.
bool PathIs(int fd, const char* path) {
    const char* slash = std::strrchr(path, '/');
    char link[PATH_MAX];
    const char* name = nullptr;
    if (!slash || !PathOf(fd, link, &name) || std::strcmp(name, slash + 1) != 0)
        return false;
    char folder[PATH_MAX];
    const size_t length = static_cast<size_t>(slash - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return FolderOf(link) == FolderOf(folder);
}

// Whether the descriptor's path is a lock file's, or one the library makes, in one of its folders.
bool LibrarysPath(int fd) {
    char link[PATH_MAX];
    const char* name = nullptr;
    if (!PathOf(fd, link, &name))
        return false;
    bool named = false;
    for (const char* prefix : {"sem.com.qora.lock.", "oxlock.com.qora.lock.", "QORA.", ".oxlock-new."})
        named = named || std::strncmp(name, prefix, std::strlen(prefix)) == 0;
    const FileId folder = FolderOf(link);
    for (int i = 0; i < 2 && named; ++i)
        if (folder != FileId{} && folder.dev == static_cast<dev_t>(folderDev[i].load()) &&
            folder.ino == static_cast<ino_t>(folderIno[i].load()))
            return true;
    return false;
}

// The open under way when the child's memory was copied: its descriptor, where the child has it,
// is the file it was to give, the one its path leads to now, or one whose path is it.
void CloseInFlight() {
    if (inFlight.live.load() == 0)
        return;
    const FileId expected{static_cast<dev_t>(inFlight.dev.load()),
                          static_cast<ino_t>(inFlight.ino.load())};
    FileId now;
    struct stat st;
    if (inFlight.path[0] && lstat(inFlight.path, &st) == 0)
        now = FileId::Of(st);
    const auto isIt = [&](int fd) {
        struct stat at;
        if (fstat(fd, &at) != 0)
            return false;
        const FileId file = FileId::Of(at);
        return (expected != FileId{} && file == expected) || (now != FileId{} && file == now) ||
               (inFlight.path[0] && PathIs(fd, inFlight.path));
    };
    const int number = inFlight.number.load();
    if (number >= 0) {
        if (isIt(number))
            close(number);
    } else {
        FillStandardStreams();
        ForEachDescriptor([&](int fd) {
            if (isIt(fd))
                close(fd);
        });
    }
    inFlight.live.store(0);
}

void RebuildFreeEntries() {
    freeCount = 0;
    inUse = 0;
    openCount = 0;
    for (int e = 0, n = used.load(); e < n; ++e) {
        if (entries[e].number.load() >= 0)
            ++inUse;
        else
            freeEntries[freeCount++] = e;
    }
}

}  // namespace

StepFile& StepFile::operator=(StepFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        st_ = other.st_;
    }
    return *this;
}

void StepFile::Close() {
    Kept kept{std::exchange(fd_, -1)};
    CloseKept(kept);
}

bool BeginOpen(const Expected& expected) {
    const size_t length = expected.path ? std::strlen(expected.path) : 0;
    if (openCount >= kMostOpen || length >= sizeof inFlight.path) {
        errno = openCount >= kMostOpen ? EMFILE : ENAMETOOLONG;
        return false;
    }
    std::memcpy(inFlight.path, expected.path ? expected.path : "", length + 1);
    inFlight.dev.store(static_cast<uint64_t>(expected.file.dev));
    inFlight.ino.store(static_cast<uint64_t>(expected.file.ino));
    inFlight.number.store(-1);
    InOrder();
    inFlight.live.store(1);
    InOrder();
    return true;
}

StepFile FinishOpen(int fd) {
    StepFile file;
    int error = errno;
    if (fd >= 0) {
        inFlight.number.store(fd);
        if (fstat(fd, &file.st_) == 0) {
            AddOpen(fd, file.file());
            file.fd_ = fd;
        } else {
            error = errno;
            close(fd);
        }
    }
    InOrder();
    inFlight.live.store(0);
    if (file.fd_ >= 0 && file.fd_ <= 2) {
        file.fd_ = MovedUp(file.fd_, file.file());
        error = errno;
    }
    errno = error;
    return file;
}

Kept Keep(StepFile&& file) {
    return Kept{std::exchange(file.fd_, -1)};
}

void CloseKept(Kept& kept) {
    if (kept.fd < 0)
        return;
    const int error = errno;
    CloseNumber(std::exchange(kept.fd, -1));
    errno = error;
}

void NoteFolder(int which, FileId folder) {
    folderDev[which].store(static_cast<uint64_t>(folder.dev));
    folderIno[which].store(static_cast<uint64_t>(folder.ino));
}

void FillStandardStreams() {
    struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (poll(standard, 3, 0) < 0)
        return;
    for (const struct pollfd& stream : standard) {
        if ((stream.revents & POLLNVAL) == 0)
            continue;
        // Not close-on-exec, and not the library's: a standard stream of the program's from now
        // on. Where another thread of the program took the number meanwhile, it is not needed.
        const int fd = open("/dev/null", O_RDWR);
        if (fd > 2)
            close(fd);
    }
}

bool KeepsNothing() {
    return inUse == 0 && inFlight.live.load() == 0 && allByPath.load() == kNone;
}

// Each descriptor still the library's is closed, its identity kept as closed (a thread of a raw
// clone's child may fork meanwhile); what is not the library's any more is forgotten.
void CloseInherited() {
    CloseInFlight();
    const bool byPath = allByPath.load() != kNone;
    for (int e = 0, n = used.load(); e < n; ++e) {
        Entry& entry = entries[e];
        const int number = entry.number.load();
        if (number < 0)
            continue;
        struct stat st;
        Identity* match = nullptr;
        if (fstat(number, &st) == 0) {
            for (Identity& id : entry.ids)
                if (id.state.load() != kNone && IdOf(id) == FileId::Of(st))
                    match = &id;
            if (!match && (byPath || entry.byPath.load() != kNone) && LibrarysPath(number)) {
                match = &entry.ids[0];
                Set(*match, FileId::Of(st), kOpen);
            }
        }
        if (match) {
            match->state.store(kClosed + ForkEpoch());
            InOrder();
            close(number);
        }
        for (Identity& id : entry.ids)
            if (&id != match)
                id.state.store(kNone);
        entry.byPath.store(kNone);
        if (!match) {
            entry.number.store(-1);
            if (number < kDirect)
                direct[number] = 0;
        }
    }
    allByPath.store(kNone);
    RebuildFreeEntries();
}

void ForgetInherited() {
    inFlight.live.store(0);
    for (int e = 0, n = used.load(); e < n; ++e) {
        const int number = entries[e].number.load();
        for (Identity& id : entries[e].ids)
            id.state.store(kNone);
        entries[e].byPath.store(kNone);
        entries[e].number.store(-1);
        if (number >= 0 && number < kDirect)
            direct[number] = 0;
    }
    allByPath.store(kNone);
    RebuildFreeEntries();
}

}  // namespace oxlock
