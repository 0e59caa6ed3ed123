// What the library keeps of a process's life, and how a child of the process starts afresh.
//
// A child made by fork (or by a raw clone call, which runs no fork handlers) shares its parent's
// open file descriptions, and the kernel keeps the open-file-description locks on them (the
// library's turn and users' count) for the description, not for a process: whatever the child
// did with an inherited descriptor would be done to the parent's locks, and a descriptor the
// child keeps keeps the parent's locks alive after the parent ended. So every descriptor of the
// library's is known here, from the instant before it is made to the instant after it is closed,
// and a child that has a descriptor table of its own closes each of them that is still that
// file before anything else (closing a copy unlocks nothing while the parent has its own). A
// child of fork does so as it starts (a fork handler); a child of a raw clone at its first call.
// A child that shares its parent's table (clone with CLONE_FILES) closes nothing: the descriptors
// are its parent's own. The library's mappings lie in a region of its own, which a child clears
// as it starts: a child's copy of a semaphore's mapping would keep the file open for writing and
// hide a dead holder from the proof (they are also not inherited at all: MADV_DONTFORK).
//
// Nobody waits for anybody at a fork. The kernel copies a process's descriptor table first and
// its memory after, at instants of its own, while the parent's other threads go on: so what a
// child reads in its memory (the table of descriptors, the records of descriptors in the making)
// may be later than its descriptors. A descriptor therefore has a record from before it is made
// (how a child finds the file: its name, or the file itself) until it is in the table with its
// file, and its place in the table stays after its close until every fork that began before the
// close is over: a child made at any instant reads the record or the table, and closes every
// descriptor they name that is still the file they name. The lock objects a child inherited are
// never touched again (liboxlock.cpp): it starts with its own.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>

#include <hgsys/FileId.h>

namespace oxlock {

// The process the library serves now: a number that is new in every child and stays the same
// for the process's life.
uint64_t ThisProcess();

// A descriptor of the library's in the making: a record from before its open until the
// descriptor is in the table (it is known by its file then), which a child made meanwhile reads
// (ProcessLife.cpp). A record that cannot be had waits for another thread's open to end.
class Making {
public:
    // Where the descriptor's file is found by a child that does not know its number: the file
    // the name in the open folder (or the path) leads to now, or the one expected there.
    Making(int folder, const std::string& name, hgsys::FileId expected = {});
    explicit Making(const std::string& path);
    explicit Making(hgsys::FileId file);          // the file itself, known before
    static Making Nameless(int folder);           // a file without a name, made in the folder
    // No record: for no descriptor.
    Making() = default;
    Making(Making&& other) noexcept;
    Making& operator=(Making&& other) noexcept;
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
    ~Making();

    // The descriptor the open gave (-1 for none), moved above the standard streams where the
    // kernel gave 0, 1 or 2 (a program started with them closed): what the program writes to its
    // standard output or error, or reads from its input, never reaches a lock's file. The
    // descriptor, or -1 with errno.
    int Made(int fd);

private:
    void Claim(int hint, int folder, const std::string& text, hgsys::FileId file);
    int record_ = -1;
};

// A descriptor the library keeps across calls: its number and its place in the table.
struct Kept {
    int fd = -1;
    int slot = -1;
};

// A descriptor of the library's for one step: in the table once its file is known (Is), closed
// at the step's end, and known to a child made at any instant of it.
class StepFile {
public:
    StepFile() = default;
    StepFile(Making making, int fd) : making_(std::move(making)), fd_(fd) {}
    StepFile(StepFile&& other) noexcept;
    StepFile& operator=(StepFile&& other) noexcept;
    StepFile(const StepFile&) = delete;
    StepFile& operator=(const StepFile&) = delete;
    ~StepFile() { Close(); }

    int fd() const { return fd_; }
    // The file the descriptor is open on: from here on the table knows the descriptor.
    void Is(hgsys::FileId file);
    // Closes the descriptor; errno stays as it was.
    void Close();

private:
    friend Kept Keep(StepFile&& file, hgsys::FileId id);
    Making making_;
    int fd_ = -1;
    Kept kept_;
};

// A step's descriptor from an open made once its record is: open() answers the descriptor, or -1
// with errno (which the step's descriptor keeps for the caller).
template <typename Open>
StepFile OpenStep(Making making, Open open) {
    const int fd = making.Made(open());
    return StepFile(std::move(making), fd);
}

// Takes a step's descriptor into the library's keeping across calls, so that a child closes it
// (when it is still the file given): the descriptor kept; none (the descriptor closed, errno
// EMFILE) when the table holds as many as it can; none for none.
Kept Keep(StepFile&& file, hgsys::FileId id);
// The same for a file whose identity is read now (fstat).
Kept Keep(StepFile&& file);

// Closes a descriptor that the library keeps, and sets it to none. Its place in the table stays
// until every fork that began before the close is over: a child whose memory was copied after
// the close (the kernel copies the descriptors first) still learns of it.
void CloseKept(Kept& kept);

// A kept descriptor that a step owns until it hands it on (Release): closed on every other way
// out, an unwinding included.
class OwnedKept {
public:
    explicit OwnedKept(Kept kept) : kept_(kept) {}
    ~OwnedKept() { CloseKept(kept_); }
    OwnedKept(const OwnedKept&) = delete;
    OwnedKept& operator=(const OwnedKept&) = delete;
    int fd() const { return kept_.fd; }
    Kept Release() {
        const Kept kept = kept_;
        kept_ = Kept{};
        return kept;
    }
    // In a child that goes on with its parent's step: the descriptor was the parent's, and the
    // child's start closed it.
    void Forget() { kept_ = Kept{}; }

private:
    Kept kept_;
};

// The library's mappings: pages of a region of its own (a child clears it as it starts). A page
// is taken by an object that maps a file, and given back when the object goes. -1 when the
// library maps as many at once as it can.
int TakePage();
void GivePageBack(int page);
void* PageAddress(int page);
// A page whose mapping failed and may be in any state: never given out or touched again.
void LosePage(int page);
// The page back as it was taken, reserved and empty: false (the page lost) when that fails.
bool EmptyPage(int page);

// The semaphore folder, opened without following a link and judged (hgsys), one descriptor for
// every lock object of the process: opened by the first that asks, closed when the last gives it
// back. -1 when it is not fit to hold the locks, or cannot be opened.
int AcquireSemaphoreFolder();
void ReleaseSemaphoreFolder();

}  // namespace oxlock
