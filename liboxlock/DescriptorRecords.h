// The records of the library's descriptors, as the parent's calls write them (DescriptorTable.cpp)
// and a child reads them as it starts (ChildStart.cpp). README.md ("A process's life") gives the
// invariant step by step.
//
// A child's memory is a copy the kernel takes while the parent's other threads go on, after it
// copied the descriptor table: the copy holds the parent's stores in the order they were made, up
// to some instant no earlier than the table's. So a record is published by its state, stored last
// with release order after what it names, and retracted (made free) before it is rewritten.
#pragma once

#include <limits.h>

#include <atomic>
#include <cstdint>

#include <hgsys/FileId.h>

namespace oxlock {

using hgsys::FileId;

// How many descriptors the library keeps open at most, and how many records it has: each open
// one has its record, and the rest keep closed ones while a fork may still need them.
constexpr int kMostOpen = 4096;
constexpr int kRecords = 2 * kMostOpen;

enum class RecordState : uint32_t {
    kFree,
    kOpen,
    kClosed,  // closed at `epoch`, kept while a fork that began before may need it
    // Inherited by a child that could not tell whether its table is its own: neither closed nor
    // forgotten until it can (ChildStart.h), and never matched by the child's own opens and closes.
    kSetAside,
};

// A number the library used and the file it had there.
struct Record {
    std::atomic<RecordState> state{RecordState::kFree};
    std::atomic<uint32_t> epoch{0};
    std::atomic<int> number{-1};
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
    // The order of closes, so that those closed longest ago are the ones forgotten when the table
    // must forget (the parent's calls alone read it).
    uint64_t closedAt = 0;

    FileId file() const {
        return FileId{static_cast<dev_t>(dev.load(std::memory_order_relaxed)),
                      static_cast<ino_t>(ino.load(std::memory_order_relaxed))};
    }
    void Name(int n, FileId f) {
        number.store(n, std::memory_order_relaxed);
        dev.store(static_cast<uint64_t>(f.dev), std::memory_order_relaxed);
        ino.store(static_cast<uint64_t>(f.ino), std::memory_order_relaxed);
    }
};

// An open from before its system call until the number's record holds its file: the file it is
// to give (what the path led to an instant before, or a file just made), the path it opens, and
// the number once the open returned.
struct OpenUnderWay {
    std::atomic<bool> underWay{false};
    // Whether a child that has no number looks for it by its file (DescriptorTable.h, Expected).
    std::atomic<bool> lookedForByFile{true};
    std::atomic<int> number{-1};
    std::atomic<uint64_t> dev{0};
    std::atomic<uint64_t> ino{0};
    char path[PATH_MAX] = {};

    FileId file() const {
        return FileId{static_cast<dev_t>(dev.load(std::memory_order_relaxed)),
                      static_cast<ino_t>(ino.load(std::memory_order_relaxed))};
    }
};

// The records, an array of its own (a number past its end is never its place), and what counts
// them.
extern Record records[kRecords];

struct DescriptorRecords {
    // The records from 0 that were ever in use.
    std::atomic<int> used{0};
    int openCount = 0;
    int closedCount = 0;
    int setAsideCount = 0;
    OpenUnderWay open;
    // An open under way that a child inherited and set aside with the records (kSetAside).
    OpenUnderWay setAsideOpen;
};

extern DescriptorRecords table;

}  // namespace oxlock
