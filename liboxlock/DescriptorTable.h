// Every descriptor of the library's, known by its number to a child made at any instant
// (DescriptorRecords.h; README.md, "A process's life", gives the invariant step by step).
//
// The kernel copies a process's descriptor table first and its memory after, while the parent's
// other threads go on: a child's memory may be later than its table. So a record keeps each
// number with the file (device, inode) it had there while a fork under way could still need it:
// open, or closed until every fork that began before the close is over (ProcessNumber.h). An open
// under way has a record of its own from before the open until its number's record holds the
// file: what it is to give (the file expected, and its path), and its number once the open
// returned. A child closes a number only when its file is the one a record names there, and finds
// an open under way by that open's file alone: never by a likeness (an unlinked file, another
// descriptor of the same folder). Only the library's calls (one thread at a time) change the
// table; the fork handlers never touch it. Nothing waits, and nothing fails for a fork: where a
// fork stays under way until every record is taken, the 64 records closed longest ago are forgotten
// at once (a fork in flight needs those closed since it began).
#pragma once

#include <sys/stat.h>

#include <utility>

#include <hgsys/FileId.h>
#include <hgsys/LockFolder.h>

namespace oxlock {

using hgsys::FileId;

// What an open is to give, told before it is made: the file (what the path led to an instant
// before, or a file just made) and the path it opens, where a child looks for it.
struct Expected {
    const char* path;  // none: nullptr
    FileId file;
    // A lock file's open is looked for by its file in a child made before its number was noted.
    // A folder's or a setting of the system's is not (a program may well have one of its own,
    // which a child must never take for the library's): such a child may keep that descriptor, of
    // no lock's, until it runs another program or ends.
    bool lookedForByFile = true;
};

// A descriptor the library keeps across calls.
struct Kept {
    int fd = -1;
};

// A descriptor of the library's for one step: known by its number from its open, closed at the
// step's end.
class StepFile {
public:
    StepFile() = default;
    StepFile(StepFile&& other) noexcept : fd_(other.fd_), st_(other.st_) { other.fd_ = -1; }
    StepFile& operator=(StepFile&& other) noexcept;
    StepFile(const StepFile&) = delete;
    StepFile& operator=(const StepFile&) = delete;
    ~StepFile() { Close(); }

    int fd() const { return fd_; }
    // The file as the open found it (or as Restat read it since).
    const struct stat& status() const { return st_; }
    bool Restat() { return fd_ >= 0 && fstat(fd_, &st_) == 0; }
    FileId file() const { return FileId::Of(st_); }
    // Closes the descriptor; errno stays as it was.
    void Close();

private:
    friend StepFile FinishOpen(int fd);
    friend Kept Keep(StepFile&& file);
    int fd_ = -1;
    struct stat st_ {};
};

// An open in two halves around the system call: the record made (false, errno EMFILE, when the
// library keeps as many descriptors as it may: kMostOpen), and the number noted, its file read
// and its record marked open, and the open's record ended (none, errno kept, when the open
// failed). The first open of a call fills the standard streams the program closed (below).
bool BeginOpen(const Expected& expected);
StepFile FinishOpen(int fd);

// Each open's descriptor, where the kernel gave it at 0, 1 or 2 (another thread of the program
// closed one after the call filled them), is moved above them at once
// (hgsys::aboveStandardStreams): the kernel gives the lowest free number, and what the program
// writes to that stream meanwhile reaches the file for the two system calls of the move alone.
template <typename Open>
StepFile OpenStep(const Expected& expected, Open open) {
    return BeginOpen(expected) ? FinishOpen(hgsys::aboveStandardStreams(open())) : StepFile();
}

// A folder or a setting of the system's, opened for one step: known to a child by its number
// alone (Expected::lookedForByFile).
StepFile OpenByNumberAlone(const char* path, int flags);

// A step's descriptor kept across calls, and closed.
Kept Keep(StepFile&& file);
void CloseKept(Kept& kept);

// Where the program closed 0, 1 or 2, /dev/null is opened there (as the C library does for a
// set-id program; standard error for reading, so that a write there fails as on the closed one),
// so that the kernel never gives the library one of those numbers.
void FillStandardStreams();

}  // namespace oxlock
