// One inter-process lock, shared by every process of the host that locks the monitor: the
// library's users, the maker's other programs that take the System V semaphore and then the
// POSIX named semaphore (or that semaphore alone), and earlier releases. The library's users
// exclude each other first, with an open-file-description lock on a file of their own beside
// the semaphore (the kernel drops it with its holder); the holder then takes the System V
// semaphore when it can (in a lock folder the process trusts) and the POSIX semaphore as those
// programs take it, and gives them back as they give them back, so that each keeps the other
// out and wakes the other's waiters. A semaphore found taken is taken over or given back only
// on a proof that no living program holds it. README.md beside this file tells the protocol.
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
    // other meanwhile) is woken all the same. Never waits.
    void MendLeftover(const char* first, const char* second, const char* kind);

    // The shared lock folder's parent.
    static std::string GetSharedUserDataFolderPath();

private:
    int CreateNewSemaphore(const char* first, const char* second, const char* kind);
    std::string GetSemName(const std::string& first, const std::string& second,
                           const std::string& kind) const;
    static int LoadNumberFromFile(int fd);
    static void WriteNumberToFile(int fd, int number);

    bool SetNames(const char* first, const char* second, const char* kind);
    int OpenUsersFile(bool wait);
    void CloseUsersFile();
    bool UsersNameLeadsToFile() const;
    uint32_t Mark() const;
    uint32_t CountedUsers() const;
    void SetCountedUsers(uint32_t count);
    int TakeHolder(bool wait);
    void UnlockHolder();
    int OpenSemaphore(bool wait, bool create);
    void CloseSemaphore();
    bool SemaphoreNameLeadsToFile() const;
    bool TakeSystemV();
    void GiveBackSystemV();
    int TakePosix(bool wait);
    int OpenReadOnly() const;
    int ProveAndTakeOver(bool* waiter);
    int SleepWithoutHolding(bool* sameFile);
    void GiveBackPosix();
    bool PutBackWhole();
    bool WholeOrPutBack();
    void LeaveAlone();
    bool CountOut();

    int semId_ = -1;
    std::string first_, second_, kind_;
    std::string keyFilePath_;
    // The key file whose System V set stood before it (0: none found).
    dev_t foreignKeyDev_ = 0;
    ino_t foreignKeyIno_ = 0;
    std::string semName_;
    // The users' file, open from the first request to the end, with this object's read lock on
    // its users' byte.
    int usersFd_ = -1;
    std::string usersName_;
    dev_t usersDev_ = 0;
    ino_t usersIno_ = 0;
    bool linksProtected_ = false;
    uid_t euid_ = 0;
    // The semaphore's file, open and mapped only while this object holds the users' file's
    // holder byte: the file that was judged.
    int semFd_ = -1;
    std::string semFileName_;
    dev_t semDev_ = 0;
    ino_t semIno_ = 0;
    uid_t semOwner_ = 0;
    oxlock::SharedSemaphore semaphore_;
    // While a waiting request sleeps: the semaphore mapped for reading alone.
    oxlock::SharedSemaphore watch_;
    // What this object took and must give back.
    bool held_ = false;
    bool heldSystemV_ = false;
};
