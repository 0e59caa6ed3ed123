// One inter-process lock (a monitor and a kind), shared by every process of the host that locks
// it: the library's users, and the maker's other programs that take the System V semaphore and
// then the POSIX named semaphore, or that semaphore alone. README.md beside this file writes the
// protocol down as one state machine: the state, the invariants (M1-M3 of the semaphore's bytes,
// L1-L3 of the library's users) and each step of a request with what it tolerates. This class
// holds the request's steps (CSemaphoreControl.cpp; its join and leave: LockUsers.cpp); LockFiles.h
// the making, opening and judging of the files; SharedSemaphore.h the steps on the semaphore's
// bytes; WaiterCount.h a waiting request's count among the sleepers; Sleeper.h how it sleeps;
// KeyFile.h the System V set and its count; ProcessNumber.h and DescriptorTable.h what a child of
// the process inherits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "CallScope.h"
#include "KeyFile.h"
#include "LockFiles.h"
#include "SharedSemaphore.h"
#include "WaiterCount.h"

class CSemaphoreControl {
public:
    CSemaphoreControl() = default;
    CSemaphoreControl(const CSemaphoreControl&) = delete;
    CSemaphoreControl& operator=(const CSemaphoreControl&) = delete;
    virtual ~CSemaphoreControl();

    // 0 when taken, -2 when busy, -1 on failure (also when a signal whose handler does not
    // restart calls ends a wait, or when a file cannot be opened for want of a descriptor). A
    // request that does not wait for the lock but belongs to one that waits (the long lock asked
    // as the gate of a waiting request: waitOutLeavers) waits out a leaver's clean-up of the
    // users' file, which lasts only some system calls, rather than be told busy by it.
    int WaitSemaphore(const char* first, const char* second, const char* kind, signed char wait,
                      bool waitOutLeavers);
    // Gives back what this object took; false when it holds nothing.
    bool ReleaseSemaphore();
    // The lock held as the gate of a request for another (the long lock of a short or long
    // procedure's request, in the call that asks), until the request ends or keeps it as a hold
    // of its own.
    void TakenAsGate();
    bool HeldAsGate() const { return own_.gate; }
    void KeepAsHold() { own_.gate = false; }
    // After a handler of the program's jumped out of waits: what a request of a call it left took
    // is given back (its count among the sleepers, a file it was joining, a gate); a request of a
    // call that still waits keeps all of it.
    void GiveBackAbandoned(const oxlock::AbandonedCalls& calls);
    // Takes nothing, but gives back a semaphore that a holder proven gone left taken, unless a
    // user of the library holds the lock now: for a request that another lock turns away before
    // this one, so that a program that waits for this lock (and holds the other meanwhile) is
    // woken all the same. Never waits.
    void MendLeftover(const char* first, const char* second, const char* kind);

private:
    using Result = oxlock::Result;
    using FileId = oxlock::FileId;

    // The System V set of the key file of these texts, made or joined (the key file made when
    // missing), with this object counted in the key file: the set's id, or -1 (the lock then
    // rests on the POSIX semaphore alone).
    int JoinSystemV();

    bool SetNames(const char* first, const char* second, const char* kind);
    // Whether this object's files were opened in another process: this one is a child of it that
    // goes on with a call its parent's thread was in (a handler of the program's forked in a
    // wait of the call's). liboxlock.cpp gives every child lock objects of its own otherwise.
    bool Inherited();
    // An inherited object forgets its files and holds, the parent's, without closing or unlocking
    // anything (the child's start closed the descriptors, and the mappings were never inherited).
    void ForgetIfInherited();
    Result Abandoned();
    // The end of a request, on every way out but a jump: its count among the sleepers undone, a
    // file it was joining closed.
    void EndRequest();
    uint32_t Mark() const;
    Result JoinUsers(bool wait);
    // Byte 0 of the users' file: the turn among the library's users to step on the semaphore
    // (and, for the one that holds it, to hold it).
    Result TakeTurn(bool wait);
    Result OpenSemaphore(bool create);
    void CloseSemaphore();
    // The semaphore's file closed and the turn let go: a request's end without the lock, a
    // sleep, a give-back.
    void LetGo();
    bool PutBackWhole(bool* countErased);
    bool PutBackAfterCut(oxlock::WaiterCount& count);
    bool TakeSystemV();
    void GiveBackSystemV();
    Result StepWithTurn(bool wait);
    Result ProveAndTakeOver(oxlock::WaiterCount& count);
    Result SleepWithoutTurn();
    void LeaveAsLastUser();

    std::string first_, second_, kind_;
    std::string semPath_, usersPath_, keyFilePath_;
    uid_t euid_ = 0;

    // What the process that opened this object's files has of them: in a child that goes on with
    // its parent's call, forgotten as a whole (with the objects below, which know theirs).
    struct Own {
        // The process (ProcessNumber.h), 0 before the first request.
        uint64_t process = 0;
        // The users' file, open from the first request to the end, with this object's read lock
        // on byte 1.
        oxlock::Kept users;
        FileId usersFile;
        // The semaphore's file, open for writing and mapped only while this object has the turn.
        oxlock::Kept sem;
        FileId semFile;
        uid_t semOwner = 0;
        int semId = -1;
        // What this object took and must give back: the lock, the System V set, the lock as a
        // gate (and the call that took it so).
        bool held = false;
        bool heldSystemV = false;
        bool gate = false;
        uint64_t gateCall = 0;
        // What a request in progress holds, kept in the object so that a request of a call that
        // a handler's jump abandoned is given back at the library's next call: the request's call,
        // a users' file it was joining (and its count among the sleepers, count_).
        bool inRequest = false;
        uint64_t requestCall = 0;
        oxlock::Kept joining;
    } own_;
    oxlock::KeyFile keyFile_;
    oxlock::SharedSemaphore semaphore_;
    oxlock::WaiterCount count_;
};
