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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ProcessNumber.h"

namespace oxlock {
namespace {

constexpr int kMostOpen = 4096;
constexpr int kRecords = 2 * kMostOpen;
// A record's state: free, open, or closed at a fork epoch (kClosed plus the epoch).
constexpr uint64_t kFree = 0, kOpen = 1, kClosed = 2;

// A number the library used and a file it had there, while a fork could still need it.
struct Record {
    std::atomic<uint64_t> state{kFree};
    std::atomic<int> number{-1};
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
};
Record records[kRecords];
std::atomic<int> used{0};  // the records from 0 that were ever in use
int openCount = 0;
int closedCount = 0;  // closed records not forgotten yet

// The open under way (its state 1 while it is): the file it is to give and the path it opens,
// written before the open; its number noted at the open's return; ended once the number's record
// holds the file.
Record inFlight;
char inFlightPath[PATH_MAX];

// Keeps the compiler's stores in program order: a child's memory holds a prefix of them.
void InOrder() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

FileId IdOf(const Record& r) {
    return FileId{static_cast<dev_t>(r.dev.load()), static_cast<ino_t>(r.ino.load())};
}

void Put(Record& r, int number, FileId file) {
    r.number.store(number);
    r.dev.store(static_cast<uint64_t>(file.dev));
    r.ino.store(static_cast<uint64_t>(file.ino));
}

bool Over(uint64_t state) {
    return state >= kClosed && ForksOverSince(static_cast<uint32_t>(state - kClosed));
}

// Forgets a closed file that no fork needs any more.
void Retire(Record* r) {
    if (r && Over(r->state.load())) {
        r->state.store(kFree);
        --closedCount;
    }
}

// Forgets every closed file that no fork needs any more: mostly there is none to look at.
void Tidy() {
    for (int i = 0, n = used.load(); closedCount > 0 && i < n; ++i)
        Retire(&records[i]);
}

// The number's record of the file as open: the one at the number's own place where it is free or
// that number's file closed before; else a free one; else (a fork that stays under way kept every
// record) a closed one, forgotten before its forks are over.
void AddOpen(int number, FileId file) {
    Tidy();
    Record* own = number < kRecords ? &records[number] : nullptr;
    const uint64_t state = own ? own->state.load() : kOpen;
    if (state >= kClosed && own->number.load() == number && IdOf(*own) == file) {
        own->state.store(kOpen);
        --closedCount;
        ++openCount;
        return;
    }
    Record* free = state == kFree ? own : nullptr;
    if (free && number >= used.load())
        used.store(number + 1);
    for (int i = 0, n = used.load(); !free && i < n; ++i)
        free = records[i].state.load() == kFree ? &records[i] : nullptr;
    if (!free && used.load() < kRecords)
        free = &records[used.fetch_add(1)];
    closedCount -= free ? 0 : 1;
    for (int i = 0; !free; ++i)
        free = records[i].state.load() >= kClosed ? &records[i] : nullptr;
    free->state.store(kFree);
    InOrder();
    Put(*free, number, file);
    InOrder();
    free->state.store(kOpen);
    ++openCount;
}

void CloseNumber(int fd) {
    // Its record: mostly the one at the number's own place.
    const auto openAt = [fd](Record& r) {
        return r.state.load() == kOpen && r.number.load() == fd ? &r : nullptr;
    };
    Record* r = fd < kRecords ? openAt(records[fd]) : nullptr;
    for (int i = 0, n = used.load(); !r && i < n; ++i)
        r = openAt(records[i]);
    if (r) {
        r->state.store(kClosed + ForkEpoch());
        --openCount;
        ++closedCount;
    }
    InOrder();
    close(fd);
    Retire(r);
    Tidy();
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
    for (long size; (size = syscall(SYS_getdents64, list, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && number != list)
                each(static_cast<int>(number));
            at += entry->d_reclen;
        }
    }
    close(list);
}

FileId IdOfPath(const char* path) {
    struct stat st;
    return lstat(*path ? path : "/", &st) == 0 ? FileId::Of(st) : FileId{};
}

// Whether the descriptor's path, as /proc shows it, names the path given (the same folder, by its
// identity, and the same name), the file removed or not.
bool PathIs(int fd, char* path) {
    char link[PATH_MAX], proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(proc, link, sizeof link - 1);
    char* slash = std::strrchr(path, '/');
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof link - 1) || !slash)
        return false;
    link[length] = '\0';
    static const char kRemoved[] = " (deleted)";
    const size_t mark = sizeof kRemoved - 1;
    if (static_cast<size_t>(length) > mark && std::strcmp(link + length - mark, kRemoved) == 0)
        link[length - mark] = '\0';
    char* linkSlash = std::strrchr(link, '/');
    if (!linkSlash || std::strcmp(linkSlash + 1, slash + 1) != 0)
        return false;
    *linkSlash = *slash = '\0';
    const bool same = IdOfPath(link) == IdOfPath(path);
    *slash = '/';
    return same;
}

// The open under way when the child's memory was copied: its descriptor, where the child has it,
// is the file it was to give, the one its path leads to now, or one whose path is it.
void CloseInFlight() {
    if (inFlight.state.load() == 0)
        return;
    const FileId expected = IdOf(inFlight);
    const FileId now = inFlightPath[0] ? IdOfPath(inFlightPath) : FileId{};
    const auto isIt = [&](int fd) {
        struct stat st;
        const FileId file = fstat(fd, &st) == 0 ? FileId::Of(st) : FileId{};
        return file != FileId{} &&
               (file == expected || file == now || (inFlightPath[0] && PathIs(fd, inFlightPath)));
    };
    const int number = inFlight.number.load();
    if (number >= 0 && isIt(number)) {
        close(number);
    } else if (number < 0) {
        FillStandardStreams();
        ForEachDescriptor([&](int fd) {
            if (isIt(fd))
                close(fd);
        });
    }
    inFlight.state.store(0);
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
    StartsKeeping();
    const size_t length = expected.path ? std::strlen(expected.path) : 0;
    if (openCount >= kMostOpen || length >= sizeof inFlightPath) {
        errno = openCount >= kMostOpen ? EMFILE : ENAMETOOLONG;
        return false;
    }
    std::memcpy(inFlightPath, expected.path ? expected.path : "", length + 1);
    Put(inFlight, -1, expected.file);
    InOrder();
    inFlight.state.store(1);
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
    inFlight.state.store(0);
    // A number the kernel gave at 0, 1 or 2 (the program closed one meanwhile) is moved above
    // them: both numbers are known while the file has both.
    if (file.fd_ >= 0 && file.fd_ <= 2) {
        const int low = file.fd_;
        StepFile moved = OpenStep(Expected{nullptr, file.file()},
                                  [&] { return fcntl(low, F_DUPFD_CLOEXEC, 3); });
        error = errno;
        file.fd_ = std::exchange(moved.fd_, -1);
        CloseNumber(low);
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

void FillStandardStreams() {
    struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (poll(standard, 3, 0) < 0)
        return;
    for (const struct pollfd& stream : standard) {
        // Not close-on-exec, and not the library's: a standard stream of the program's from now
        // on. Where another thread of the program took the number meanwhile, it is not needed.
        const int fd = (stream.revents & POLLNVAL) != 0 ? open("/dev/null", O_RDWR) : -1;
        if (fd > 2)
            close(fd);
    }
}

// Each descriptor still the library's is closed, and known as closed (a thread of a raw clone's
// child may fork meanwhile); what is not the library's any more is forgotten.
void CloseInherited() {
    CloseInFlight();
    openCount = closedCount = 0;
    for (int i = 0, n = used.load(); i < n; ++i) {
        Record& r = records[i];
        struct stat st;
        const int number = r.number.load();
        if (r.state.load() != kFree && fstat(number, &st) == 0 && FileId::Of(st) == IdOf(r)) {
            r.state.store(kClosed + ForkEpoch());
            ++closedCount;
            InOrder();
            close(number);
        } else {
            r.state.store(kFree);
        }
    }
}

void ForgetInherited() {
    inFlight.state.store(0);
    for (int i = 0, n = used.load(); i < n; ++i)
        records[i].state.store(kFree);
    openCount = closedCount = 0;
}

}  // namespace oxlock
