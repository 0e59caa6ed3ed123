// One inter-process lock, shared by every process of the host that locks the monitor: the
// library's users, the maker's other programs that take the System V semaphore and then the
// POSIX named semaphore, and earlier releases. Among the library's users an
// open-file-description lock on the semaphore's file decides first (the kernel drops it with
// its holder); then the System V semaphore (in a lock folder the process trusts) and the POSIX
// semaphore are taken as those programs take them, and given back as they give them back, so
// that each keeps the other out and wakes the other's waiters. README.md beside this file
// describes the protocol.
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

    // 0 when taken, -2 when busy, -1 on failure (also when a signal ends a wait).
    int WaitSemaphore(const char* first, const char* second, const char* kind, signed char wait);
    // Gives back what this object took; false when it holds nothing.
    bool ReleaseSemaphore();
    // Takes nothing, but gives back the semaphore that a user of the library left taken when it
    // died, unless a user of the library holds the lock now: for a request that another lock
    // turns away before this one, so that a program that waits for this lock (and holds the
    // other meanwhile) is woken all the same.
    void MendLeftover(const char* first, const char* second, const char* kind);

    // The shared lock folder's parent.
    static std::string GetSharedUserDataFolderPath();

private:
    int CreateNewSemaphore(const char* first, const char* second, const char* kind);
    std::string GetSemName(const std::string& first, const std::string& second,
                           const std::string& kind) const;
    static int LoadNumberFromFile(int fd);
    static void WriteNumberToFile(int fd, int number);

    int OpenSharedFile(bool wait);
    void CloseSharedFile();
    bool NameLeadsToFile() const;
    int TakeHeld(bool wait);
    int TakeSystemV(bool wait, pid_t* lastUser, pid_t* libraryUser);
    void GiveBackSystemV();
    int TakePosix(bool wait, pid_t lastUser, pid_t libraryUser);
    void GiveBackPosix();
    bool PutBackSize();
    bool WholeOrPutBack();
    bool ReadWord(uint32_t* tag, pid_t* pid) const;
    bool WriteWord(uint32_t tag, pid_t pid);
    pid_t LibrarySystemVUser() const;
    void GiveBackLeftover();
    void UnlockHolder();
    void LeaveSystemV(bool alone);

    int semId_ = -1;
    std::string first_, second_, kind_;
    std::string keyFilePath_;
    std::string semName_;
    // The semaphore's file, open from the first request to the end: the file that was judged,
    // whose name was checked, and whose semaphore is mapped.
    int fd_ = -1;
    std::string fileName_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    oxlock::SharedSemaphore semaphore_;
    // What this object took and must give back.
    bool held_ = false;
    bool heldSystemV_ = false;
    // Whether the request under way may wait, and whether this object counted itself in the
    // key file (then it counts itself out at its end).
    bool waiting_ = false;
    bool joined_ = false;
    // The last user of a set that stood before any user counted itself in its key file (0 for
    // none): not a holder of this lock.
    pid_t foreignLastUser_ = 0;
};
