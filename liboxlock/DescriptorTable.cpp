#include "DescriptorTable.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "CallScope.h"
#include "DescriptorRecords.h"
#include "ProcessNumber.h"

namespace oxlock {

Record records[kRecords];
DescriptorRecords table;

namespace {

// How many closes were made: the order of closed records.
uint64_t closes = 0;
// The forks as the last look over the closed records left them.
ForksNow tidiedAt{ForkCount{UINT32_MAX, {0, 0}}, 0};
// Where the records run out, so many of those closed longest ago are forgotten at once, so that
// the next opens find a free record without a look over all.
constexpr int kForgetAtOnce = 64;

// Forgets a closed file that no fork needs any more.
void Retire(Record* r) {
    if (r && r->state.load(std::memory_order_relaxed) == RecordState::kClosed &&
        ForksOverSince(r->epoch.load(std::memory_order_relaxed))) {
        r->state.store(RecordState::kFree, std::memory_order_release);
        --table.closedCount;
        assert(table.closedCount >= 0);
    }
}

// Forgets every closed file that no fork needs any more: mostly there is none to look at, and
// while the forks stand as at the last look, none that could not go then.
// The forks are seen before the look: a fork that ends during it changes them, and the next Tidy
// looks again (seen after, that change would pass for one the look had already seen).
void Tidy() {
    if (table.closedCount == 0)
        return;
    const ForksNow seen = SeeForks();
    if (seen == tidiedAt)
        return;
    for (int i = 0, n = table.used.load(std::memory_order_relaxed); table.closedCount > 0 && i < n;
         ++i)
        Retire(&records[i]);
    tidiedAt = seen;
}

// Forgets the closed records closed longest ago, before their forks are over: a fork in flight
// needs those closed since it began.
void ForgetOldest() {
    // The kForgetAtOnce oldest closes seen so far, as a max-heap: its top is the newest of them.
    uint64_t oldest[kForgetAtOnce];
    int kept = 0;
    for (const Record& r : records) {
        if (r.state.load(std::memory_order_relaxed) != RecordState::kClosed)
            continue;
        if (kept < kForgetAtOnce) {
            oldest[kept++] = r.closedAt;
            std::push_heap(oldest, oldest + kept);
        } else if (r.closedAt < oldest[0]) {
            std::pop_heap(oldest, oldest + kept);
            oldest[kept - 1] = r.closedAt;
            std::push_heap(oldest, oldest + kept);
        }
    }
    for (Record& r : records) {
        if (kept > 0 && r.state.load(std::memory_order_relaxed) == RecordState::kClosed &&
            r.closedAt <= oldest[0]) {
            r.state.store(RecordState::kFree, std::memory_order_relaxed);
            --table.closedCount;
        }
    }
}

// A record for a number to hold a file: a free one, at the number's own place where it can be;
// else (a fork that stays under way kept every record) one of the kForgetAtOnce closed records
// closed longest ago, forgotten before their forks are over: a fork in flight needs those closed
// since it began.
Record& FreeRecord(int number) {
    Record* own = number < kRecords ? &records[number] : nullptr;
    const auto isFree = [](const Record& r) {
        return r.state.load(std::memory_order_relaxed) == RecordState::kFree;
    };
    if (own && isFree(*own)) {
        if (number >= table.used.load(std::memory_order_relaxed))
            table.used.store(number + 1, std::memory_order_relaxed);
        return *own;
    }
    // A free record below `used` where the counts leave one (a fork that stays under way keeps
    // them all taken: no look over them then).
    const int used = table.used.load(std::memory_order_relaxed);
    if (used > table.openCount + table.closedCount + table.setAsideCount)
        for (int i = 0; i < used; ++i)
            if (isFree(records[i]))
                return records[i];
    if (used < kRecords) {
        table.used.store(used + 1, std::memory_order_relaxed);
        return records[used];
    }
    // At most kMostOpen records are open, and no open begins while the open and the set-aside
    // ones take every record (BeginOpen): closed ones are there.
    assert(table.closedCount > 0);
    ForgetOldest();
    for (Record& r : records)
        if (isFree(r))
            return r;
    assert(false);
    return records[0];
}

// The number's record of the file as open: the one that has that file closed at that number
// where there is one (a request reopens the same few files), else a free one.
void AddOpen(int number, FileId file) {
    Tidy();
    Record* own = number < kRecords ? &records[number] : nullptr;
    Record* r = nullptr;
    if (own && own->state.load(std::memory_order_relaxed) == RecordState::kClosed &&
        own->number.load(std::memory_order_relaxed) == number && own->file() == file) {
        r = own;
        --table.closedCount;
    } else {
        r = &FreeRecord(number);
        // Retracted before it is rewritten: a child never reads one file's number with another's
        // identity.
        std::atomic_thread_fence(std::memory_order_release);
        r->Name(number, file);
    }
    r->state.store(RecordState::kOpen, std::memory_order_release);
    ++table.openCount;
    assert(table.openCount <= kMostOpen);
}

// The record that holds the number open: mostly the one at the number's own place.
Record* OpenRecordOf(int fd) {
    const auto openAt = [fd](Record& r) {
        return r.state.load(std::memory_order_relaxed) == RecordState::kOpen &&
                       r.number.load(std::memory_order_relaxed) == fd
                   ? &r
                   : nullptr;
    };
    Record* r = fd < kRecords ? openAt(records[fd]) : nullptr;
    for (int i = 0, n = table.used.load(std::memory_order_relaxed); !r && i < n; ++i)
        r = openAt(records[i]);
    return r;
}

void CloseNumber(int fd) {
    Record* r = OpenRecordOf(fd);
    if (r) {
        r->closedAt = ++closes;
        r->epoch.store(ForkEpoch(), std::memory_order_relaxed);
        r->state.store(RecordState::kClosed, std::memory_order_release);
        --table.openCount;
        ++table.closedCount;
        assert(table.openCount >= 0);
    }
    close(fd);
    Retire(r);
    Tidy();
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
    if (FirstOpenOfCall())
        FillStandardStreams();
    const size_t length = expected.path ? std::strlen(expected.path) : 0;
    const bool full =
        table.openCount >= kMostOpen || table.openCount + table.setAsideCount >= kRecords;
    if (full || length >= sizeof table.open.path) {
        errno = full ? EMFILE : ENAMETOOLONG;
        return false;
    }
    OpenUnderWay& open = table.open;
    std::memcpy(open.path, expected.path ? expected.path : "", length + 1);
    open.number.store(-1, std::memory_order_relaxed);
    open.lookedForByFile.store(expected.lookedForByFile, std::memory_order_relaxed);
    open.dev.store(static_cast<uint64_t>(expected.file.dev), std::memory_order_relaxed);
    open.ino.store(static_cast<uint64_t>(expected.file.ino), std::memory_order_relaxed);
    open.underWay.store(true, std::memory_order_release);
    return true;
}

StepFile FinishOpen(int fd) {
    StepFile file;
    int error = errno;
    if (fd >= 0) {
        table.open.number.store(fd, std::memory_order_release);
        if (fstat(fd, &file.st_) == 0) {
            AddOpen(fd, file.file());
            file.fd_ = fd;
        } else {
            error = errno;
            close(fd);
        }
    }
    table.open.underWay.store(false, std::memory_order_release);
    errno = error;
    return file;
}

StepFile OpenByNumberAlone(const char* path, int flags) {
    return OpenStep(Expected{path, FileId{}, false}, [&] { return open(path, flags | O_CLOEXEC); });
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
        // Standard error is opened for reading, as the C library fills it: what the program
        // writes there fails as on the closed one (a console that counts the lines it could not
        // write counts those).
        const int mode = stream.fd == 2 ? O_RDONLY : O_RDWR;
        const int fd = (stream.revents & POLLNVAL) != 0 ? open("/dev/null", mode) : -1;
        if (fd > 2)
            close(fd);
    }
}

}  // namespace oxlock
