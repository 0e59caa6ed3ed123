// One inter-process lock: a System V semaphore (given back by the system when its holder
// dies) found through a key file that counts its users, joined with a POSIX named semaphore.
// The System V semaphore decides who holds the lock; the POSIX one is kept in step with it
// for the other programs that look at it.
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <string>

class CSemaphoreControl {
public:
    CSemaphoreControl() = default;
    CSemaphoreControl(const CSemaphoreControl&) = delete;
    CSemaphoreControl& operator=(const CSemaphoreControl&) = delete;
    virtual ~CSemaphoreControl();

    // 0 when taken, -2 when busy, -1 on failure.
    int WaitSemaphore(const char* first, const char* second, const char* kind, signed char wait);
    // Gives back what this object took; false when it holds nothing.
    bool ReleaseSemaphore();

    // The shared lock folder's parent.
    static std::string GetSharedUserDataFolderPath();

private:
    int CreateNewSemaphore(const char* first, const char* second, const char* kind);
    std::string GetSemName(const std::string& first, const std::string& second,
                           const std::string& kind) const;
    static int LoadNumberFromFile(int fd);
    static void WriteNumberToFile(int fd, int number);
    int TakeSystemV(bool wait, pid_t* lastUser);
    bool HolderProvenGone(pid_t lastUser) const;

    int semId_ = -1;
    std::string first_, second_, kind_;
    std::string keyFilePath_;
    std::string semName_;
    sem_t* sem_ = nullptr;
    // The key file the System V set was found through, to tell a recreated file apart.
    dev_t keyDev_ = 0;
    ino_t keyIno_ = 0;
    // Whether the set was made through the key file or had users that the file counted.
    bool setCountedByKeyFile_ = false;
    // What this object took and must give back.
    bool heldSystemV_ = false;
    bool heldPosix_ = false;
};
