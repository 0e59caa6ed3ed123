/*
 * Keeps one semaphore object per pair of names in each of three maps and passes lock and unlock
 * calls on to it. An entry is made at the first request, even one that fails, and stays until
 * destruction, because the object itself remembers whether it is held. A long lock starts as a
 * gate, which KeepGate() turns into a hold or GiveBackGate() releases.
 */
#include "CLockControl.h"

CLockControl::~CLockControl() {
    // Leave every lock in a fixed order: order locks, then short, then long.
    orderLocks_.clear();
    shortLocks_.clear();
    longLocks_.clear();
}

int CLockControl::SemaphoreLock(const char* first, const char* second, signed char wait,
                                LockMap& map, const char* kind, bool waitOutLeavers) {
    std::unique_ptr<CSemaphoreControl>& entry = map[Key(first, second)];
    if (!entry)
        entry = std::make_unique<CSemaphoreControl>();
    // A signal handler's call may add entries to the map during this wait; std::map keeps the
    // reference valid.
    return entry->WaitSemaphore(first, second, kind, wait, waitOutLeavers);
}

bool CLockControl::SemaphoreUnLock(const char* first, const char* second, LockMap& map) {
    auto it = map.find(Key(first, second));
    return it != map.end() && it->second->ReleaseSemaphore();
}

int CLockControl::OrderLock(const char* first, const char* second) {
    return SemaphoreLock(first, second, 1, orderLocks_, "Order");
}
int CLockControl::ShortProcLock(const char* first, const char* second, signed char wait) {
    return SemaphoreLock(first, second, wait, shortLocks_, "Short");
}
int CLockControl::LongProcLock(const char* first, const char* second, bool waitOutLeavers) {
    const int taken = SemaphoreLock(first, second, 0, longLocks_, "Long", waitOutLeavers);
    // Only a lock taken just now becomes a gate. A busy answer can mean that this object already
    // has it as a hold, which GiveBackGate() must not release.
    if (taken == 0)
        longLocks_[Key(first, second)]->TakenAsGate();
    return taken;
}
void CLockControl::MendShortProc(const char* first, const char* second) {
    std::unique_ptr<CSemaphoreControl>& entry = shortLocks_[Key(first, second)];
    if (!entry)
        entry = std::make_unique<CSemaphoreControl>();
    entry->MendLeftover(first, second, "Short");
}
bool CLockControl::OrderUnLock(const char* first, const char* second) {
    return SemaphoreUnLock(first, second, orderLocks_);
}
bool CLockControl::ShortProcUnLock(const char* first, const char* second) {
    return SemaphoreUnLock(first, second, shortLocks_);
}
bool CLockControl::LongProcUnLock(const char* first, const char* second) {
    return SemaphoreUnLock(first, second, longLocks_);
}
void CLockControl::GiveBackGate(const char* first, const char* second) {
    auto it = longLocks_.find(Key(first, second));
    if (it != longLocks_.end() && it->second->HeldAsGate())
        it->second->ReleaseSemaphore();
}
void CLockControl::KeepGate(const char* first, const char* second) {
    // Needs an earlier LongProcLock() for the pair: operator[] would otherwise insert an empty
    // pointer.
    longLocks_[Key(first, second)]->KeepAsHold();
}
void CLockControl::GiveBackAbandoned(const oxlock::AbandonedCalls& calls) {
    for (LockMap* map : {&orderLocks_, &shortLocks_, &longLocks_})
        for (auto& entry : *map)
            entry.second->GiveBackAbandoned(calls);
}
