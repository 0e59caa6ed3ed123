// The count of holders that the churn's programs keep in a file of the test's (oxlock_probe's
// and oxlock_peer's "churn"): every holder enters it as it takes the lock and leaves it before
// it gives the lock back, so that a holder that finds somebody counted there is a second holder.
// The file's bytes 4-7, when not 0, tell the programs to stop.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <string>

class HoldersCount {
public:
    explicit HoldersCount(const std::string& path) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        void* at = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (at != MAP_FAILED)
            words_ = static_cast<int*>(at);
    }
    ~HoldersCount() {
        if (words_)
            munmap(words_, kSize);
    }
    HoldersCount(const HoldersCount&) = delete;
    HoldersCount& operator=(const HoldersCount&) = delete;

    bool usable() const { return words_ != nullptr; }
    // False when somebody else was counted already: a second holder.
    bool Enter() { return __atomic_fetch_add(&words_[0], 1, __ATOMIC_SEQ_CST) == 0; }
    void Leave() { __atomic_fetch_sub(&words_[0], 1, __ATOMIC_SEQ_CST); }
    bool Stopped() const { return __atomic_load_n(&words_[1], __ATOMIC_SEQ_CST) != 0; }

    // A brief hold that keeps the processor: on a busy machine a holder that gave it up would
    // keep every other one waiting for a turn of the scheduler.
    static void HoldBriefly() {
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        do {
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 20000);
    }

private:
    static constexpr size_t kSize = 4096;
    int* words_ = nullptr;
};
