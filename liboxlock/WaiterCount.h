// A waiting request's count among the sleepers of one semaphore's file, and its undo, in one
// place: as sem_wait adds itself to the count before it sleeps and takes itself off on every way
// out. The request makes one when it goes to sleep; its take uses it up (the take's own step
// takes the count off); any other way out (a failure, a signal, a busy answer, the name that
// now leads to another file, the end of the request) undoes it.
//
// The undo passes on a wake the request may have been given: a post that woke this request
// rather than a program asleep on the same file is lost unless somebody takes the value or
// wakes another sleeper. So the undo takes the count off and, when the value is above 0 and
// somebody else is counted, wakes one sleeper there, as a post would.
#pragma once

#include "LockFiles.h"
#include "SharedSemaphore.h"

namespace oxlock {

class WaiterCount {
public:
    WaiterCount() = default;
    WaiterCount(const WaiterCount&) = delete;
    WaiterCount& operator=(const WaiterCount&) = delete;
    ~WaiterCount() { Undo(); }

    // Counts the request in, on the semaphore mapped for writing from the file open for writing
    // (fd), which is `file`. The file is kept open for reading alone: to sleep on it without a
    // description open for writing, and to reach it for the undo wherever its name leads then.
    // Declined when the file cannot be kept so (the request then sleeps without a count).
    Step Join(SharedSemaphore& semaphore, int fd, FileId file);
    bool counted() const { return fd_ >= 0; }
    // Whether the request is counted among the sleepers of this file.
    bool on(FileId file) const { return counted() && file_ == file; }
    // The request's take took the count off in its own step; or a cut of the file erased it.
    void UsedUp();
    // Sleeps on the file counted in (Sleeper.h).
    Result Sleep() const { return watch_.Sleep(); }
    // Takes the count off the file and passes on a wake this request may have been given.
    void Undo();

private:
    int fd_ = -1;  // the file counted in, open for reading alone
    FileId file_;
    SharedSemaphore watch_;  // the same, mapped for reading alone
};

}  // namespace oxlock
