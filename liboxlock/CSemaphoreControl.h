// One inter-process lock, the same for every process of the host: an open-file-description
// lock on the POSIX semaphore's own file, which the kernel drops when its holder ends. The
// semaphore's value, and a System V semaphore found through a key file that counts its users,
// are kept in step with it for other programs; neither decides who holds the lock. README.md
// beside this file describes the protocol.
#pragma once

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
    int OpenSharedFile(bool wait);
    bool NameLeadsToFile() const;
    void TakeSystemV();
    void LeaveSystemV(bool alone);

    int semId_ = -1;
    std::string first_, second_, kind_;
    std::string keyFilePath_;
    std::string semName_;
    // The semaphore folder and the semaphore's file, open from the first request to the end;
    // the file that was judged and whose name was checked.
    int folderFd_ = -1;
    int fd_ = -1;
    std::string fileName_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    // What this object took and must give back.
    bool held_ = false;
    bool heldSystemV_ = false;
};
