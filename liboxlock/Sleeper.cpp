#include "Sleeper.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace oxlock {
namespace {

// The futex bit of the library's sleepers: the thread's wake reaches them and no sleeper of
// another bit. (The C library's sleepers wait on every bit: they are woken too, find the
// semaphore still taken and sleep on.)
constexpr uint32_t kOwnBit = 0x10000000u;

struct Sleeping {
    const uint32_t* word;
    bool shared;
};

struct Clock {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<const Sleeping*> sleepers;
    bool running = false;
};

// Never destroyed: the thread waits on it while the process exits. A child of fork gets a new
// one (the thread did not come along).
Clock* theClock = new Clock;
pthread_once_t forkHandlers = PTHREAD_ONCE_INIT;

long Futex(const uint32_t* word, int op, bool shared, uint32_t value) {
    return syscall(SYS_futex, word, shared ? op : op | FUTEX_PRIVATE_FLAG, value, nullptr,
                   nullptr, kOwnBit);
}

void* Run(void* context) {
    Clock& c = *static_cast<Clock*>(context);
    // Named for whoever lists the program's threads (ps -T, top -H).
    pthread_setname_np(pthread_self(), "oxlock-look");
    std::unique_lock<std::mutex> held(c.lock);
    for (;;) {
        c.changed.wait(held, [&] { return !c.sleepers.empty(); });
        // A sleeper that comes meanwhile does not shorten the time: it is woken with the others.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLookAgainMs);
        while (c.changed.wait_until(held, until) != std::cv_status::timeout) {
        }
        // Woken after the lock is let go, so that the sleepers do not wait for it to take
        // themselves off the list. A sleeper that has gone meanwhile, and its word with it,
        // costs a wake that finds nobody, or a spurious wake of whoever sleeps at that address
        // now (every futex sleeper allows for those).
        std::vector<Sleeping> now;
        now.reserve(c.sleepers.size());
        for (const Sleeping* s : c.sleepers)
            now.push_back(*s);
        held.unlock();
        for (const Sleeping& s : now)
            Futex(s.word, FUTEX_WAKE_BITSET, s.shared, INT_MAX);
        held.lock();
    }
    return nullptr;
}

// With the clock's lock held: whether the thread runs, started when it does not.
bool Started(Clock& c) {
    if (!c.running) {
        // Created with every signal blocked, which it keeps: no handler of the program runs on
        // it, and no signal of the program's is kept waiting for it.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t id;
        c.running = pthread_create(&id, &attributes, &Run, &c) == 0;
        pthread_attr_destroy(&attributes);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    return c.running;
}

void BeforeFork() {
    theClock->lock.lock();
}
void InParent() {
    theClock->lock.unlock();
}
void InChild() {
    theClock = new Clock;
}

void KeepAcrossFork() {
    pthread_once(&forkHandlers, [] { pthread_atfork(&BeforeFork, &InParent, &InChild); });
}

}  // namespace

Result SleepOn(const uint32_t* word, uint32_t expected, bool shared) {
    KeepAcrossFork();
    Clock& c = *theClock;
    const Sleeping me{word, shared};
    {
        std::lock_guard<std::mutex> held(c.lock);
        if (!Started(c))
            return Result::Failed;
        c.sleepers.push_back(&me);
        if (c.sleepers.size() == 1)
            c.changed.notify_all();
    }
    const long slept = Futex(word, FUTEX_WAIT_BITSET, shared, expected);
    const int error = errno;
    {
        std::lock_guard<std::mutex> held(c.lock);
        c.sleepers.erase(std::find(c.sleepers.begin(), c.sleepers.end(), &me));
    }
    return slept != 0 && error == EINTR ? Result::Failed : Result::Done;
}

Result SleepUntilLookAgain() {
    const uint32_t nothing = 0;
    return SleepOn(&nothing, 0, false);
}

}  // namespace oxlock
