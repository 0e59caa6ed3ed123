// Another program of the maker that locks a monitor as the lock library's interface documents
// it, without the library: per lock the System V semaphore found through its key file in
// "/var/lock/QORA/", taken with undo, then the POSIX named semaphore with sem_trywait, sem_wait
// or sem_timedwait; given back with semop(+1) and sem_post; left as documented (the user count
// in the key file, the names removed by the last user when free). The locks combine as the
// library's do (a short procedure first tries the long lock without waiting). Started with the
// argument "posix-only" it never uses the lock folder: the POSIX semaphore alone, as such a
// program does when the folder cannot be used.
//
// Reads one command per line from stdin and answers each with one line, the result code in hex:
//   init | release | short F S WAIT | unshort F S | long F S | unlong F S | order F S |
//   unorder F S | take F S KIND WAIT | give F S KIND | churn F S KIND FILE | leader-exit | exit
// "take" and "give" take and give back one lock of the kind (Order, Short, Long) alone, as
// "order" does the order lock: without the long lock that a short procedure tries first.
// "churn" runs rounds until the test writes a non-zero word at bytes 4-7 of FILE (a file of the
// test's): each round opens the kind's POSIX semaphore (sem_open), takes the System V set (but
// on the POSIX semaphore alone) and then the POSIX semaphore (sem_wait), counts itself in the
// holders' count at bytes 0-3 of FILE (a second holder when somebody is counted there already),
// holds briefly, counts itself out, gives both back (semop, sem_post) and closes the semaphore
// (sem_close). It answers "<rounds> <second holders>".
// "leader-exit" answers, then goes on reading commands on a new thread while the main thread
// ends (pthread_exit): a process whose leader /proc shows as a zombie while its other threads
// hold what they took.
// WAIT is 0 (sem_trywait), 1 (sem_wait) or tN (sem_timedwait with a time-out of N ms). "exit"
// (or the end of the input) ends the process without leaving its locks.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <hgsys/LockFolder.h>
#include <hgsys/SystemPath.h>

#include "HoldersCount.h"

namespace {

bool posixOnly = false;

// How a request waits for the POSIX semaphore: -1 not at all, 0 without limit, else the
// time-out in milliseconds.
struct Wait {
    int ms;
    bool waits() const { return ms >= 0; }
};

class PeerSemaphore {
public:
    ~PeerSemaphore() {
        if (handle_) {
            usleep(10000);
            int value = -1;
            sem_getvalue(handle_, &value);
            sem_close(handle_);
            if (value == 1)
                sem_unlink(name_.c_str());
        }
        if (id_ == -1)
            return;
        const int fd = open(keyPath_.c_str(), O_RDWR);
        if (fd >= 0) {
            lockf(fd, F_TLOCK, 0);
            const int count = Load(fd);
            if (count > 0) {
                Write(fd, count - 1);
                close(fd);
                if (count - 1 > 0)
                    return;
            } else {
                close(fd);
            }
        }
        if (semctl(id_, 0, GETNCNT) == 0 && semctl(id_, 0, GETVAL) == 1 &&
            semctl(id_, 0, IPC_RMID) == 0)
            unlink(keyPath_.c_str());
    }

    int Take(const std::string& first, const std::string& second, const std::string& kind,
             Wait wait) {
        int step = -1;
        id_ = Create(first, second, kind);
        if (id_ != -1) {
            step = SystemV(wait.waits());
            if (step == -3) {
                id_ = -1;
                id_ = Create(first, second, kind);
                step = id_ == -1 ? -1 : SystemV(wait.waits());
                if (step == -3)
                    step = -1;
            }
        }
        if (!handle_) {
            name_ = hgsys::lockSemaphoreName(first, second, kind);
            handle_ = sem_open(name_.c_str(), O_CREAT, 0777, 1);
            if (handle_ == SEM_FAILED) {
                handle_ = nullptr;
                return step;
            }
        }
        if (!wait.waits())
            return sem_trywait(handle_) == 0 ? 0 : -2;
        if (wait.ms == 0)
            return sem_wait(handle_) == 0 ? 0 : step;
        struct timespec until {};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += wait.ms / 1000;
        until.tv_nsec += static_cast<long>(wait.ms % 1000) * 1000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        return sem_timedwait(handle_, &until) == 0 ? 0 : step;
    }

    bool Give() {
        bool done = false;
        if (id_ != -1) {
            struct sembuf op {
                0, +1, SEM_UNDO
            };
            done = semop(id_, &op, 1) == 0;
        }
        if (handle_)
            done = sem_post(handle_) == 0;
        return done;
    }

    // The System V set alone: made or joined through the key file (and counted there), -1
    // without one.
    int JoinSet(const std::string& first, const std::string& second, const std::string& kind) {
        id_ = Create(first, second, kind);
        return id_;
    }
    // The set taken (waiting) and given back, with undo: false when it could not be.
    bool TakeSet() {
        struct sembuf op {
            0, -1, SEM_UNDO
        };
        int r;
        while ((r = semop(id_, &op, 1)) != 0 && errno == EINTR) {
        }
        return r == 0;
    }
    bool GiveSet() {
        struct sembuf op {
            0, +1, SEM_UNDO
        };
        return semop(id_, &op, 1) == 0;
    }

private:
    static int Load(int fd) {
        lseek(fd, 0, SEEK_SET);
        char text[32] = {};
        const ssize_t n = read(fd, text, sizeof text - 1);
        return n > 0 ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
    }
    static void Write(int fd, int n) {
        lseek(fd, 0, SEEK_SET);
        if (ftruncate(fd, 0) != 0)
            return;
        const std::string text = std::to_string(n);
        if (write(fd, text.data(), text.size()) < 0)
            return;
    }

    int Create(const std::string& first, const std::string& second, const std::string& kind) {
        if (posixOnly)
            return -1;
        if (id_ != -1)
            return id_;
        const std::string folder = hgsys::systemPath("/var/lock") + "/QORA/";
        keyPath_ = folder + "QORA." + first + "." + second + "." + kind;
        const mode_t mask = umask(0);
        mkdir(folder.c_str(), 0777);
        const int fd = open(keyPath_.c_str(), O_RDWR | O_CREAT, 0777);
        if (fd >= 0)
            lockf(fd, F_TLOCK, 0);
        umask(mask);
        if (fd < 0)
            return -1;
        const key_t key = ftok(keyPath_.c_str(), 0);
        if (key == -1) {
            close(fd);
            return -1;
        }
        int count = Load(fd);
        bool changed = false;
        int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
        if (id != -1) {
            if (semctl(id, 0, SETVAL, 1) == 0) {
                count = 1;
                changed = true;
            } else {
                id = -1;
            }
        } else if (errno == EEXIST) {
            id = semget(key, 1, 0);
            ++count;
            changed = true;
        }
        if (changed)
            Write(fd, count);
        close(fd);
        return id;
    }

    // 0 taken, -2 busy, -1 failed, -3 the set is gone.
    int SystemV(bool wait) {
        struct sembuf op {
            0, -1, static_cast<short>(SEM_UNDO | (wait ? 0 : IPC_NOWAIT))
        };
        if (semop(id_, &op, 1) == 0)
            return 0;
        if (errno == EIDRM || errno == EINVAL)
            return -3;
        return errno == EAGAIN ? -2 : -1;
    }

    int id_ = -1;
    std::string keyPath_;
    std::string name_;
    sem_t* handle_ = nullptr;
};

using Key = std::pair<std::string, std::string>;
using Locks = std::map<Key, std::unique_ptr<PeerSemaphore>>;

struct Control {
    Locks order, shortLocks, longLocks;
    ~Control() {
        order.clear();
        shortLocks.clear();
        longLocks.clear();
    }
    int Lock(Locks& map, const char* kind, const Key& key, Wait wait) {
        auto& entry = map[key];
        if (!entry)
            entry = std::make_unique<PeerSemaphore>();
        return entry->Take(key.first, key.second, kind, wait);
    }
    bool Unlock(Locks& map, const Key& key) {
        const auto it = map.find(key);
        return it != map.end() && it->second->Give();
    }
    Locks* OfKind(const std::string& kind) {
        return kind == "Order"   ? &order
               : kind == "Short" ? &shortLocks
               : kind == "Long"  ? &longLocks
                                 : nullptr;
    }
};

constexpr unsigned kFailed = 0x80000000u, kLongBusy = 0x8000000eu, kShortBusy = 0x8000000fu;

unsigned Result(int r, unsigned busy) {
    return r == 0 ? 0 : r == -2 ? busy : kFailed;
}

// Rounds of a program that opens the semaphore, takes it, holds it briefly, gives it back and
// closes it, until the test says stop (see "churn" above).
std::string Churn(const std::string& first, const std::string& second, const std::string& kind,
                  const std::string& file) {
    HoldersCount holders(file);
    if (!holders.usable())
        return "0x80000000";
    PeerSemaphore set;
    const bool systemV = !posixOnly && set.JoinSet(first, second, kind) != -1;
    const std::string name = hgsys::lockSemaphoreName(first, second, kind);
    long rounds = 0, overlaps = 0;
    bool failed = false;
    while (!failed && !holders.Stopped()) {
        const mode_t mask = umask(0);
        sem_t* sem = sem_open(name.c_str(), O_CREAT, 0777, 1);
        umask(mask);
        if (sem == SEM_FAILED)
            break;
        const bool heldSet = systemV && set.TakeSet();
        int r;
        while ((r = sem_wait(sem)) != 0 && errno == EINTR) {
        }
        if (r == 0) {
            if (!holders.Enter())
                ++overlaps;
            HoldersCount::HoldBriefly();
            holders.Leave();
        }
        if (heldSet)
            set.GiveSet();
        failed = r != 0 || sem_post(sem) != 0;
        sem_close(sem);
        ++rounds;
    }
    if (failed)
        return "0x80000000";
    return std::to_string(rounds) + " " + std::to_string(overlaps);
}

std::unique_ptr<Control> control;

void* Serve(void*) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, first, second, waitText;
        in >> cmd >> first >> second >> waitText;
        const Key key(first, second);
        unsigned r = 0xffffffffu;
        // Ends the process as a program that dies with its locks: no lock object is left, so
        // nothing is given back, closed, removed or counted out. std::exit (and leaving main by
        // return) would destroy the lock objects, which give back and leave.
        if (cmd == "exit")
            std::_Exit(0);
        if (cmd == "leader-exit") {
            std::cout << "0x0" << std::endl;
            pthread_t next;
            if (pthread_create(&next, nullptr, Serve, nullptr) != 0)
                std::exit(1);
            return nullptr;
        }
        if (cmd == "init") {
            if (!control)
                control = std::make_unique<Control>();
            r = 0;
        } else if (cmd == "release") {
            r = control ? 0 : kFailed;
            control.reset();
        } else if (!control) {
            r = kFailed;
        } else if (cmd == "short") {
            Wait wait{-1};
            if (waitText == "1")
                wait.ms = 0;
            else if (!waitText.empty() && waitText[0] == 't')
                wait.ms = std::atoi(waitText.c_str() + 1);
            const int gate = control->Lock(control->longLocks, "Long", key, Wait{-1});
            if (gate != 0) {
                r = Result(gate, kLongBusy);
            } else {
                const int taken = control->Lock(control->shortLocks, "Short", key, wait);
                control->Unlock(control->longLocks, key);
                r = Result(taken, kShortBusy);
            }
        } else if (cmd == "unshort") {
            r = control->Unlock(control->shortLocks, key) ? 0 : kFailed;
        } else if (cmd == "long") {
            const int gate = control->Lock(control->longLocks, "Long", key, Wait{-1});
            if (gate != 0) {
                r = Result(gate, kLongBusy);
            } else if (control->Lock(control->shortLocks, "Short", key, Wait{0}) == 0) {
                r = 0;
            } else {
                control->Unlock(control->longLocks, key);
                r = kFailed;
            }
        } else if (cmd == "unlong") {
            const bool shortDone = control->Unlock(control->shortLocks, key);
            const bool longDone = control->Unlock(control->longLocks, key);
            r = shortDone && longDone ? 0 : kFailed;
        } else if (cmd == "order") {
            r = control->Lock(control->order, "Order", key, Wait{0}) == 0 ? 0 : kFailed;
        } else if (cmd == "unorder") {
            r = control->Unlock(control->order, key) ? 0 : kFailed;
        } else if (cmd == "take" || cmd == "give") {
            // The kind, then (for take) the wait: 0 or 1.
            const std::string& kind = waitText;
            std::string how;
            in >> how;
            Locks* locks = control->OfKind(kind);
            if (!locks)
                r = kFailed;
            else if (cmd == "give")
                r = control->Unlock(*locks, key) ? 0 : kFailed;
            else
                r = Result(control->Lock(*locks, kind.c_str(), key, Wait{how == "1" ? 0 : -1}),
                           kind == "Long" ? kLongBusy : kShortBusy);
        } else if (cmd == "churn") {
            std::string file;
            in >> file;
            std::cout << Churn(first, second, waitText, file) << std::endl;
            continue;
        }
        char answer[16];
        std::snprintf(answer, sizeof answer, "0x%x", r);
        std::cout << answer << std::endl;
    }
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    posixOnly = argc > 1 && std::strcmp(argv[1], "posix-only") == 0;
    std::cout << "ready" << std::endl;
    if (Serve(nullptr) == nullptr)
        pthread_exit(nullptr);
    return 0;
}
