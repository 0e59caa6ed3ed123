// A waiting request's count among the sleepers of one semaphore's file, and its undo, in one
// place: as sem_wait adds itself to the count before it sleeps and takes itself off on every way
// out. The request makes one when it goes to sleep; its take uses it up (the take's own step
// takes the count off); any other way out (a failure, a signal, a busy answer, the name that now
// leads to another file, the end of the request) undoes it.
//
// The undo passes on a wake the request may have been given: a post that woke this request
// rather than a program asleep on the same file is lost unless somebody takes the value or
// wakes another sleeper. So the undo takes the count off and, when the value is above 0 and
// somebody else is counted, wakes one sleeper there, as a post would. Where it cannot open the
// file for writing to take the count off (no /proc to reach a file whose name went away; a lease
// this instant; no descriptor left), the count stays one too high (a later post costs one wake
// that finds nobody), and the wake is passed on all the same: a wake needs only the mapping for
// reading.
#pragma once

#include <string>

#include "LockFiles.h"
#include "SharedSemaphore.h"

namespace oxlock {

class WaiterCount {
public:
    WaiterCount() = default;
    WaiterCount(const WaiterCount&) = delete;
    WaiterCount& operator=(const WaiterCount&) = delete;
    ~WaiterCount() { Undo(); }

    // Counts the request in, on the semaphore mapped for writing from `file`, the file at the
    // path, which stays open and mapped for reading alone: to sleep on it without a description
    // open for writing, and to reach it for the undo wherever its name leads then.
    enum class Joined {
        Counted,
        NotKept,  // the file could not be kept for reading (no descriptor, no memory, the name
                  // led elsewhere): not counted
        Cut,      // the file was cut under the step: not counted
    };
    Joined Join(SharedSemaphore& semaphore, const std::string& path, FileId file);
    bool counted() const { return fd_.fd >= 0; }
    // Whether the request is counted among the sleepers of this file.
    bool on(FileId file) const { return counted() && file_ == file; }
    // The request's take took the count off in its own step (or the cut of a file erased it):
    // nothing to undo.
    void UsedUp();
    // Sleeps on the file counted in (Sleeper.h); a mapping that met a cut is made anew first.
    Result Sleep();
    // Takes the count off the file and passes on a wake this request may have been given.
    void Undo();
    // In a child that goes on with its parent's request: the count is the parent's, and nothing
    // of it is touched.
    void Forget();

private:
    Kept fd_;  // the file counted in, open for reading alone
    FileId file_;
    std::string path_;
    SharedSemaphore watch_;  // the same, mapped for reading alone
};

}  // namespace oxlock
