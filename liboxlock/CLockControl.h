// Per monitor and lock kind one inter-process lock; the order, short-procedure and
// long-procedure locks of every monitor this process has used.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "CSemaphoreControl.h"

class CLockControl {
public:
    using Key = std::pair<std::string, std::string>;
    using LockMap = std::map<Key, std::unique_ptr<CSemaphoreControl>>;

    CLockControl() = default;
    virtual ~CLockControl();

    int OrderLock(const char* first, const char* second);
    int ShortProcLock(const char* first, const char* second, signed char wait);
    // As the gate of a request that waits (waitOutLeavers), it waits out a leaver's clean-up
    // rather than be told busy by it, though it never waits for the lock itself.
    int LongProcLock(const char* first, const char* second, bool waitOutLeavers = false);
    bool OrderUnLock(const char* first, const char* second);
    bool ShortProcUnLock(const char* first, const char* second);
    bool LongProcUnLock(const char* first, const char* second);
    // For a short or long procedure that the long lock turns away: the short lock's semaphore
    // that a dead user of the library left taken is given back all the same.
    void MendShortProc(const char* first, const char* second);
    // The long lock, which a short or long procedure takes as its gate: given back at the
    // request's end, unless a long procedure keeps it as its hold.
    void GiveBackGate(const char* first, const char* second);
    void KeepGate(const char* first, const char* second);
    // After a handler of the program's jumped out of waits: what the requests of the calls it left
    // held is given back (their counts among the sleepers, files they were joining, their long
    // gates), and nothing of a call that still waits.
    void GiveBackAbandoned(const oxlock::AbandonedCalls& calls);

private:
    int SemaphoreLock(const char* first, const char* second, signed char wait, LockMap& map,
                      const char* kind, bool waitOutLeavers = false);
    bool SemaphoreUnLock(const char* first, const char* second, LockMap& map);

    LockMap orderLocks_;
    LockMap shortLocks_;
    LockMap longLocks_;
};
