/*
 * Works out which descriptors a new child inherited from the library's records, and closes them or
 * marks them for later. A number counts as the library's only while the device and inode found
 * there match the record, so a number reused for another file is left alone. The start takes one
 * of two routes: closing everything at once, or setting it aside and closing it in a later step
 * that spares what the child has opened itself. Both work on the shared record table and its
 * counts, and on an open that was still in progress.
 */
#include "ChildStart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DescriptorRecords.h"
#include "DescriptorTable.h"
#include "ProcessNumber.h"

namespace oxlock {
namespace {

// Every descriptor of this process, as /proc shows them; without /proc, every number below the
// limit of open files that is open.
template <typename Each>
void ForEachDescriptor(Each each) {
    const int list = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0) {
        struct rlimit limit {};
        // A limit of 1024 probes 0 to 1023; a missing, unlimited or larger limit stops at 1048576,
        // so the loop stays bounded.
        const rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? std::min<rlim_t>(limit.rlim_cur, 1u << 20)
                               : 1u << 20;
        for (rlim_t n = 0; n < top; ++n)
            if (fcntl(static_cast<int>(n), F_GETFD) >= 0)
                each(static_cast<int>(n));
        return;
    }
    alignas(8) char buffer[1024];
    // The raw system call fills a stack buffer, where opendir would allocate.
    for (long size; (size = syscall(SYS_getdents64, list, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            // "." and ".." give no digits and are passed over, as is the listing's own descriptor,
            // which must stay open until the loop ends.
            if (end != entry->d_name && *end == '\0' && number != list)
                each(static_cast<int>(number));
            at += entry->d_reclen;
        }
    }
    close(list);
}

FileId FileOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? FileId::Of(st) : FileId{};
}

FileId FileAtPath(const char* path) {
    struct stat st;
    // The path is empty when PathIs cuts "/name" at its only slash: the folder is then the root.
    return lstat(*path ? path : "/", &st) == 0 ? FileId::Of(st) : FileId{};
}

// Whether the descriptor's path, as /proc shows it, names the path given (the same folder, by its
// identity, and the same name), the file removed or not.
bool PathIs(int fd, char* path) {
    char link[PATH_MAX], proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(proc, link, sizeof link - 1);
    char* slash = std::strrchr(path, '/');
    // readlink neither terminates its result nor reports truncation, so a link that fills the
    // buffer counts as no match.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof link - 1) || !slash)
        return false;
    link[length] = '\0';
    static const char kRemoved[] = " (deleted)";
    const size_t mark = sizeof kRemoved - 1;
    // "/dev/shm/x (deleted)" becomes "/dev/shm/x", so a removed file still compares by its name.
    if (static_cast<size_t>(length) > mark && std::strcmp(link + length - mark, kRemoved) == 0)
        link[length - mark] = '\0';
    char* linkSlash = std::strrchr(link, '/');
    if (!linkSlash || std::strcmp(linkSlash + 1, slash + 1) != 0)
        return false;
    *linkSlash = *slash = '\0';
    const bool same = FileAtPath(link) == FileAtPath(path);
    *slash = '/';
    return same;
}

// Whether the child has a file of its own open at the number now (its own start's records).
bool OwnOpenAt(int fd) {
    for (int i = 0, n = table.used.load(std::memory_order_relaxed); i < n; ++i) {
        const Record& r = records[i];
        if (r.state.load(std::memory_order_relaxed) == RecordState::kOpen &&
            r.number.load(std::memory_order_relaxed) == fd)
            return true;
    }
    return false;
}

// The open under way when the child's memory was copied: its descriptor, where the child has it,
// is the file it was to give, the one its path leads to now, or one whose path is it. Numbers
// `spare` says are the child's own are left.
template <typename Spare>
void CloseOpenUnderWay(OpenUnderWay& open, Spare spare) {
    if (!open.underWay.load(std::memory_order_acquire))
        return;
    const FileId expected = open.file();
    const FileId now = open.path[0] ? FileAtPath(open.path) : FileId{};
    const auto isIt = [&](int fd) {
        const FileId file = FileOf(fd);
        // A failed fstat gives the empty identity, which would otherwise equal an expected file or
        // a path that is not known.
        return file != FileId{} && !spare(fd) &&
               (file == expected || file == now || (open.path[0] && PathIs(fd, open.path)));
    };
    const int number = open.number.load(std::memory_order_relaxed);
    // A known number is the only candidate: if another file is there now, nothing is searched for
    // or closed.
    if (number >= 0 && isIt(number)) {
        close(number);
    } else if (number < 0 && open.lookedForByFile.load(std::memory_order_relaxed)) {
        FillStandardStreams();
        ForEachDescriptor([&](int fd) {
            if (isIt(fd))
                close(fd);
        });
    }
    open.underWay.store(false, std::memory_order_relaxed);
}

// Whether the record's number holds the file the record names there.
bool HoldsItsFile(const Record& r) {
    return FileOf(r.number.load(std::memory_order_relaxed)) == r.file();
}

}  // namespace

void CloseInherited() {
    const auto none = [](int) { return false; };
    CloseOpenUnderWay(table.open, none);
    CloseOpenUnderWay(table.setAsideOpen, none);
    table.openCount = table.closedCount = table.setAsideCount = 0;
    for (int i = 0, n = table.used.load(std::memory_order_relaxed); i < n; ++i) {
        Record& r = records[i];
        // Records already marked closed are tested too: the parent may have been copied after the
        // mark but before the close itself.
        if (r.state.load(std::memory_order_relaxed) != RecordState::kFree && HoldsItsFile(r)) {
            r.epoch.store(ForkEpoch(), std::memory_order_relaxed);
            // Marked before the close, with the epoch stored first, so that whoever reads this
            // state with acquire also sees its epoch.
            r.state.store(RecordState::kClosed, std::memory_order_release);
            ++table.closedCount;
            close(r.number.load(std::memory_order_relaxed));
        } else {
            r.state.store(RecordState::kFree, std::memory_order_relaxed);
        }
    }
}

void SetInheritedAside() {
    OpenUnderWay& aside = table.setAsideOpen;
    if (table.open.underWay.load(std::memory_order_acquire) &&
        !aside.underWay.load(std::memory_order_relaxed)) {
        aside.number.store(table.open.number.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
        aside.lookedForByFile.store(table.open.lookedForByFile.load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
        aside.dev.store(table.open.dev.load(std::memory_order_relaxed), std::memory_order_relaxed);
        aside.ino.store(table.open.ino.load(std::memory_order_relaxed), std::memory_order_relaxed);
        std::memcpy(aside.path, table.open.path, sizeof aside.path);
        // Stored last, with release: CloseOpenUnderWay's acquire load then finds the number, file
        // and path complete.
        aside.underWay.store(true, std::memory_order_release);
    }
    table.open.underWay.store(false, std::memory_order_release);
    table.openCount = table.closedCount = table.setAsideCount = 0;
    for (int i = 0, n = table.used.load(std::memory_order_relaxed); i < n; ++i) {
        Record& r = records[i];
        const bool held =
            r.state.load(std::memory_order_relaxed) != RecordState::kFree && HoldsItsFile(r);
        r.state.store(held ? RecordState::kSetAside : RecordState::kFree,
                      std::memory_order_release);
        // Of three records, one free, one whose number now holds another file and one still
        // matching, only the last is set aside, and the count is 1.
        table.setAsideCount += held ? 1 : 0;
    }
}

void CloseSetAside() {
    CloseOpenUnderWay(table.setAsideOpen, OwnOpenAt);
    for (int i = 0, n = table.used.load(std::memory_order_relaxed);
         table.setAsideCount > 0 && i < n; ++i) {
        Record& r = records[i];
        if (r.state.load(std::memory_order_relaxed) != RecordState::kSetAside)
            continue;
        const int number = r.number.load(std::memory_order_relaxed);
        // Identity alone is not enough here: if the program closed 5 and the library then opened
        // the same file at 5 again, the file matches but the descriptor is the child's own.
        if (!OwnOpenAt(number) && HoldsItsFile(r))
            close(number);
        // Freed whether closed or spared; the count falls with it, and the loop stops once none is
        // left.
        r.state.store(RecordState::kFree, std::memory_order_release);
        --table.setAsideCount;
    }
}

}  // namespace oxlock
