// One inter-process lock (a monitor and a kind), shared by every process of the host that locks
// it: the library's users, and the maker's other programs that take the System V semaphore and
// then the POSIX named semaphore, or that semaphore alone. README.md beside this file writes the
// protocol down as one state machine; in short:
//
// State: the POSIX semaphore (SharedSemaphore.h: value, waiters, word, mark); the users' file
// beside it (byte 0: the open-file-description write lock of the library's holder, which the
// kernel drops with it; byte 1: a read lock of each lock object of the library, from its first
// request to its end; bytes 0-3: how many of those counted themselves in the key file); the key
// file and its System V set.
// Invariants:
//   L1  a user of the library writes the semaphore only while it holds byte 0, and has the
//       semaphore's file open for writing only then (a waiter sleeps on it mapped for reading;
//       a request that ends takes itself off the waiters in one step of its own);
//   L2  so the semaphore, taken with this lock's mark while nobody holds byte 0, was left by a
//       user of the library that died holding it; and a file that nobody has open for writing
//       (the kernel grants a read lease only then) is one that no program holds: every program
//       that may hold it has it mapped for writing;
//   L3  a semaphore found taken is taken over or given back only on one of those two proofs,
//       and only as it stood while the proof stood.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "SharedSemaphore.h"

class CSemaphoreControl {
public:
    CSemaphoreControl() = default;
    CSemaphoreControl(const CSemaphoreControl&) = delete;
    CSemaphoreControl& operator=(const CSemaphoreControl&) = delete;
    virtual ~CSemaphoreControl();

    // 0 when taken, -2 when busy, -1 on failure (also when a signal whose handler does not
    // restart calls ends a wait).
    int WaitSemaphore(const char* first, const char* second, const char* kind, signed char wait);
    // Gives back what this object took; false when it holds nothing.
    bool ReleaseSemaphore();
    // Takes nothing, but gives back a semaphore that a holder proven gone left taken, unless a
    // user of the library holds the lock now: for a request that another lock turns away before
    // this one, so that a program that waits for this lock (and holds the other meanwhile) is
    // woken all the same. Never waits.
    void MendLeftover(const char* first, const char* second, const char* kind);

private:
    using Result = oxlock::Result;

    // Joins the System V set of the key file of these texts (making either when missing), and
    // counts this object in the key file: the set's id, or -1 (the lock then rests on the POSIX
    // semaphore alone).
    int CreateNewSemaphore(const char* first, const char* second, const char* kind);
    static int LoadNumberFromFile(int fd);
    static void WriteNumberToFile(int fd, int number);

    bool SetNames(const char* first, const char* second, const char* kind);
    uint32_t Mark() const;
    Result JoinUsers(bool wait);
    uint32_t CountedUsers() const;
    void SetCountedUsers(uint32_t count);
    Result TakeHolder(bool wait);
    void LetHolderGo();
    Result OpenSemaphore(bool create);
    void CloseSemaphore();
    bool PutBackWhole();
    bool TakeSystemV();
    void GiveBackSystemV();
    Result TakeWithHolder(bool wait, bool* counted);
    Result ProveAndTakeOver(bool* counted);
    Result SleepWithoutHolder(bool counted);
    void ForgetWaiter(bool* counted);
    void RemoveSemaphoreName(int folder);
    void LeaveAsLastUser();
    bool CountOut();

    std::string first_, second_, kind_;
    std::string semFileName_, usersName_, keyFilePath_;
    int semId_ = -1;
    // A key file whose System V set stood before it: not asked about again while it stands.
    dev_t foreignKeyDev_ = 0;
    ino_t foreignKeyIno_ = 0;
    // The users' file, open from the first request to the end, with this object's read lock on
    // byte 1.
    int usersFd_ = -1;
    dev_t usersDev_ = 0;
    ino_t usersIno_ = 0;
    bool linksProtected_ = false;
    uid_t euid_ = 0;
    // The semaphore's file, open for writing and mapped only while this object holds byte 0.
    int semFd_ = -1;
    dev_t semDev_ = 0;
    ino_t semIno_ = 0;
    uid_t semOwner_ = 0;
    oxlock::SharedSemaphore semaphore_;
    // The file a waiting request counted itself in, mapped for reading alone while it sleeps.
    oxlock::SharedSemaphore watch_;
    dev_t watchDev_ = 0;
    ino_t watchIno_ = 0;
    // What this object took and must give back.
    bool held_ = false;
    bool heldSystemV_ = false;
};
