// What the lock library's benchmarks share: the clock, a run's own lock names (removed at the
// end, whatever the run left), another program of the maker's side of a monitor's lock (one
// that locks as the library's interface documents it, without the library), and what the
// benchmarks of many processes on one lock use to watch them: settings, whether a process
// lives, a semaphore's bytes and the look for a second holder.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <type_traits>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

namespace oxlock_bench {

constexpr int64_t kMillisecond = 1000000;
constexpr int64_t kSecond = 1000 * kMillisecond;
// The other user of the benchmarks whose participants are of two users (nobody).
constexpr uid_t kOtherUser = 65534;
// The application text the benchmarks' requests pass.
constexpr char kApp[] = "Huegate";

inline int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A whole number above 0 from the environment, else the fallback.
inline int64_t Setting(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end && *end == '\0' && value > 0 ? value : fallback;
}

inline std::string Seconds(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / kSecond);
    return text;
}

// A file of a process in /proc, as far as it could be read: empty when the process is gone (its
// end in the middle of the read ends the read; a stream would throw then).
inline std::string ProcessFile(pid_t pid, const char* name) {
    std::string text;
    const int fd =
        open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Whether the process lives (a zombie does not): /proc shows every user's processes.
inline bool Lives(pid_t pid) {
    const std::string text = ProcessFile(pid, "stat");
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
           text[close + 2] != 'X';
}

// Changes the process to the user (its group too, no others) for good: false when refused.
inline bool BecomeUser(uid_t uid) {
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

inline void Sleep(int64_t ns) {
    const timespec t{static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)};
    nanosleep(&t, nullptr);
}

// A random pause of a participant, from `fromUs` to `toUs` microseconds.
inline void Pause(std::mt19937& random, int fromUs, int toUs) {
    const int us = fromUs + static_cast<int>(random() % static_cast<unsigned>(toUs - fromUs + 1));
    const timespec t{0, static_cast<long>(us) * 1000};
    nanosleep(&t, nullptr);
}

// A board that a runner and every participant it forks share (memory mapped before the forks),
// made as a Board{}; every participant slot (`active`) and every slot of the ring of the killed
// last (`killed`) empty (-1).
template <typename Board>
Board* MapBoard() {
    void* area =
        mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        std::abort();
    Board* board = new (area) Board{};
    for (auto& slot : board->active)
        slot.store(-1);
    for (auto& slot : board->killed)
        slot.store(-1);
    return board;
}

template <typename Board>
void UnmapBoard(Board* board) {
    munmap(board, sizeof(Board));
}

// A deed of a participant in a board's ring of the last deeds (`events`, `eventCount`).
struct Event {
    std::atomic<int64_t> at;
    std::atomic<int> instance;
    std::atomic<int> deed;
};

template <typename Board>
void Tell(Board* board, int instance, int deed, int64_t at = 0) {
    Event& event =
        board->events[board->eventCount.fetch_add(1) % std::extent<decltype(board->events)>::value];
    event.at.store(at ? at : Now());
    event.instance.store(instance);
    event.deed.store(deed);
}

// Whether a participant that says it holds the lock held it beside one that took it at `at`:
// its process lived (no kill was sent to it) when it was looked at, or the kill was sent after
// `at`. A holder killed before that was no second holder: its death gave its hold up.
template <typename Instance>
bool HeldBeside(const Instance& other, int64_t at) {
    // Read the kill after the process was looked at: a kill that ended it meanwhile shows.
    const bool lives = other.killSentAt.load() == 0 && Lives(other.pid.load());
    const int64_t killed = other.killSentAt.load();
    return (lives && killed == 0) || (killed != 0 && killed > at);
}

// Calls `found(other)` for every other participant that held the lock beside participant `me`,
// which took it at `at`: of those in a position now (`active`) and those killed last (`killed`),
// each that says it holds (its `phase` is `holding`) and held beside (HeldBeside).
template <typename Board, typename Found>
void ForEachSecondHolder(Board* board, int me, int holding, int64_t at, Found found) {
    int candidates[std::extent<decltype(board->active)>::value +
                   std::extent<decltype(board->killed)>::value];
    int n = 0;
    for (const auto& slot : board->active)
        candidates[n++] = slot.load();
    for (const auto& slot : board->killed)
        candidates[n++] = slot.load();
    for (int i = 0; i < n; ++i) {
        const int other = candidates[i];
        if (other < 0 || other == me)
            continue;
        const auto& o = board->instances[other];
        if (o.pid.load() > 0 && o.phase.load() == holding && HeldBeside(o, at))
            found(other);
    }
}

// A semaphore's first 16 bytes (the value, the sleepers, the word and the library's mark) as
// another process finds them, opened only for that moment, without waiting for a lease: false
// when unreadable.
inline bool ReadSemaphoreHead(const std::string& path, uint32_t (&words)[4]) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    const bool read = fd >= 0 && pread(fd, words, sizeof words, 0) == sizeof words;
    if (fd >= 0)
        close(fd);
    return read;
}

inline std::string HeadText(const uint32_t (&words)[4]) {
    char text[80];
    std::snprintf(text, sizeof text, "value %u, sleepers %u, mark %08x", words[0], words[1],
                  words[3]);
    return text;
}

// A run's own lock names: HG_SYSTEM_ROOT names a fresh folder (with the lock folder's parent,
// open to all and sticky as /run/lock is, unless the run wants none), so that the key files are
// the run's, and a serial that no other run uses makes the POSIX names the run's. The folder
// lies in /dev/shm, a file system of its own where there is one: the System V keys are made of
// the key files' inodes, and those of other file systems' files that are gone would collide.
// At the end the System V sets that the key files name, the run's files in /dev/shm and the
// folder are removed.
class PrivateRoot {
public:
    PrivateRoot(const std::string& tag, bool lockFolder) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        serial_ = tag + std::to_string(getpid()) + "x" + std::to_string(std::random_device()());
        path_ = base / ("oxlock-bench-" + serial_);
        fs::create_directories(path_);
        // Other users' programs of a run reach the lock folder through it.
        chmod(path_.c_str(), 0755);
        if (lockFolder) {
            fs::create_directories(path_ / "var/lock");
            chmod((path_ / "var/lock").c_str(), 01777);
        }
        setenv("HG_SYSTEM_ROOT", path_.c_str(), 1);
    }
    ~PrivateRoot() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path_ / "var/lock/QORA", ec)) {
            const int id = semget(ftok(entry.path().c_str(), 0), 1, 0);
            if (id != -1)
                semctl(id, 0, IPC_RMID);
        }
        const std::string mine = "." + serial_ + ".";
        for (const auto& entry : fs::directory_iterator(hgsys::semaphoreFolderPath(), ec)) {
            const std::string name = entry.path().filename().string();
            if ((name.rfind("sem.com.qora.lock.", 0) == 0 ||
                 name.rfind("oxlock.com.qora.lock.", 0) == 0) &&
                name.find(mine) != std::string::npos)
                fs::remove_all(entry.path(), ec);
        }
        unsetenv("HG_SYSTEM_ROOT");
        fs::remove_all(path_, ec);
    }
    PrivateRoot(const PrivateRoot&) = delete;
    PrivateRoot& operator=(const PrivateRoot&) = delete;

    // The monitor's first text (the agent passes its serial number).
    const std::string& serial() const { return serial_; }
    // The folder HG_SYSTEM_ROOT names.
    const std::filesystem::path& path() const { return path_; }

private:
    std::string serial_;
    std::filesystem::path path_;
};

// One lock of a monitor as another program of the maker takes it without the library, as the
// library's interface documents it: the System V semaphore found through the key file (made or
// joined, and counted there), taken with undo, then the POSIX named semaphore; given back in
// the same order. Or, posixOnly, the POSIX semaphore alone, as such a program does when it
// cannot use the lock folder. The POSIX semaphore stays open (mapped) for the object's life,
// as those programs keep it. Making the key file sets the process's file-creation mask for a
// moment: for single-threaded programs.
class DocumentedLock {
public:
    DocumentedLock(const std::string& first, const std::string& second, const std::string& kind,
                   bool posixOnly)
        : posixOnly_(posixOnly), keyPath_(hgsys::lockKeyFilePath(first, second, kind)) {
        const mode_t mask = umask(0);
        sem_ = sem_open(hgsys::lockSemaphoreName(first, second, kind).c_str(), O_CREAT, 0777, 1);
        umask(mask);
    }
    ~DocumentedLock() {
        if (sem_ != SEM_FAILED)
            sem_close(sem_);
    }
    DocumentedLock(const DocumentedLock&) = delete;
    DocumentedLock& operator=(const DocumentedLock&) = delete;

    bool usable() const { return sem_ != SEM_FAILED; }

    // 0 taken, -2 busy (when not waiting). The System V semaphore, once taken, is kept when the
    // POSIX one turns the request away (as those programs may), and taken again by a later
    // request only when it is free.
    int Take(bool wait) {
        if (!posixOnly_ && !heldSystemV_)
            heldSystemV_ = TakeSystemV(wait);
        if (wait) {
            while (sem_wait(sem_) != 0 && errno == EINTR) {
            }
            return 0;
        }
        return sem_trywait(sem_) == 0 ? 0 : -2;
    }
    // As Take(true), but waiting `milliseconds` at the most, as a program with a time-out waits
    // (semtimedop, then sem_timedwait for what is left): 0 taken, -2 not in time.
    int TakeWithin(int milliseconds) {
        const int64_t until = Now() + int64_t{milliseconds} * 1000000;
        if (!posixOnly_ && !heldSystemV_)
            heldSystemV_ = TakeSystemV(true, milliseconds);
        const int64_t left = std::max<int64_t>(until - Now(), 0);
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += static_cast<time_t>(left / 1000000000);
        deadline.tv_nsec += static_cast<long>(left % 1000000000);
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000;
        }
        int r;
        while ((r = sem_timedwait(sem_, &deadline)) != 0 && errno == EINTR) {
        }
        return r == 0 ? 0 : -2;
    }
    void GiveBack() {
        if (heldSystemV_) {
            sembuf op{0, +1, SEM_UNDO};
            semop(set_, &op, 1);
            heldSystemV_ = false;
        }
        sem_post(sem_);
    }
    // Whether somebody sleeps waiting for the lock: on the System V semaphore, or among the
    // POSIX semaphore's sleepers (the high half of the C library's 64-bit word).
    // Also from a process that never took it (that does not join the set).
    bool SomebodyWaits() const {
        const int set = set_ != -1 || posixOnly_ ? set_ : semget(ftok(keyPath_.c_str(), 0), 1, 0);
        if (set != -1 && semctl(set, 0, GETNCNT) > 0)
            return true;
        const uint64_t word = __atomic_load_n(reinterpret_cast<uint64_t*>(sem_), __ATOMIC_ACQUIRE);
        return (word >> 32) > 0;
    }

private:
    // Takes the System V semaphore (with undo; waiting or not, a wait bounded by `milliseconds`
    // when not 0), making or joining the set first and joining anew once when it was removed
    // meanwhile.
    bool TakeSystemV(bool wait, int milliseconds = 0) {
        const timespec limit{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (set_ == -1)
                set_ = JoinSet();
            if (set_ == -1)
                return false;
            sembuf op{0, -1, static_cast<short>(SEM_UNDO | (wait ? 0 : IPC_NOWAIT))};
            int r;
            while ((r = semtimedop(set_, &op, 1, wait && milliseconds ? &limit : nullptr)) != 0 &&
                   errno == EINTR) {
            }
            if (r == 0)
                return true;
            if (errno != EIDRM && errno != EINVAL)
                return false;
            set_ = -1;
        }
        return false;
    }
    // The set of the key file: made (value 1, the count 1) or joined (the count one more).
    int JoinSet() {
        const mode_t mask = umask(0);
        mkdir(hgsys::lockFolderPath().c_str(), 0777);
        const int fd = open(keyPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0777);
        umask(mask);
        if (fd < 0)
            return -1;
        if (lockf(fd, F_TLOCK, 0) != 0) {
            // Counted without the lock, as those programs go on whatever its outcome.
        }
        const key_t key = ftok(keyPath_.c_str(), 0);
        int id = key == -1 ? -1 : semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
        const bool exists = id == -1 && key != -1 && errno == EEXIST;
        int count = Count(fd);
        bool counted = false;
        if (id != -1) {
            counted = semctl(id, 0, SETVAL, 1) == 0;
            count = 1;
            if (!counted)
                id = -1;
        } else if (exists) {
            id = semget(key, 1, 0);
            ++count;
            counted = true;
        }
        if (counted && lseek(fd, 0, SEEK_SET) == 0 && ftruncate(fd, 0) == 0) {
            const std::string text = std::to_string(count);
            if (write(fd, text.data(), text.size()) < 0) {
                // The count is advice; the set is joined all the same.
            }
        }
        close(fd);
        return id;
    }
    static int Count(int fd) {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        return n > 0 ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
    }

    bool posixOnly_;
    std::string keyPath_;
    sem_t* sem_ = SEM_FAILED;
    int set_ = -1;
    bool heldSystemV_ = false;
};

}  // namespace oxlock_bench
