// The POSIX named semaphore of one lock, as every program of the host uses it: the sem_t at the
// start of its file in /dev/shm, mapped shared. Its steps do to it what sem_trywait, sem_wait
// and sem_post do, so that programs that call those and the lock library wait for and wake each
// other.
//
// The state (the first 16 bytes of the C library's process-shared sem_t on x86-64):
//   value    bytes 0-3    1 free, 0 taken (more than 1 after stray posts)
//   waiters  bytes 4-7    sleepers counted in (sem_wait adds itself before it sleeps and takes
//                         itself off when it takes the value or gives up); a post wakes one
//                         sleeper when it is not 0
//   word     bytes 8-11   what makes the C library's futex calls shared between processes
//   mark     bytes 12-15  unused by the C library: the lock library's mark, not 0 exactly while
//                         a user of the library holds the semaphore (or died holding it)
// Invariants:
//   M1  value and mark change together, in one atomic 16-byte step: no instant shows a value
//       above 0 with a mark, nor a semaphore taken by a user of the library without its mark.
//   M2  the C library never writes the word or the mark; only a program that writes the bytes
//       itself changes them otherwise.
//   M3  waiters counts each sleeper once: only a step of a request that counted itself takes it
//       off again.
// Every step (Take, TakeOver, GiveBack, GiveBackLeftover, JoinWaiters, LeaveWaiters) is one
// compare-and-swap of the 16 bytes, retried while other processes change them; a step that
// depends on what it saw (Take: a value above 0; TakeOver: exactly the bytes a proof saw;
// GiveBackLeftover: this lock's mark) declines when that is gone. Every touch of the mapping is
// guarded: anybody may cut the file short, and a step that met the cut reports it (Failed) and
// changed nothing the caller may trust.
#pragma once

#include <cstdint>

namespace oxlock {

// The library's one result convention, that of a lock request: taken or done, failed, busy (a
// step declined: held elsewhere, or what the step depended on is gone).
enum class Result : int { Done = 0, Failed = -1, Busy = -2 };

struct Head {
    uint32_t value;
    uint32_t waiters;
    uint32_t word;
    uint32_t mark;
};

class SharedSemaphore {
public:
    SharedSemaphore() = default;
    SharedSemaphore(const SharedSemaphore&) = delete;
    SharedSemaphore& operator=(const SharedSemaphore&) = delete;
    ~SharedSemaphore() { Unmap(); }

    // Maps the semaphore at the start of the open file, for reading and writing or for reading
    // alone (enough to sleep on it); false also when the C library lays its semaphores out
    // otherwise than this class reads them.
    bool Map(int fd, bool writable);
    void Unmap();
    bool Mapped() const { return page_ != nullptr; }

    // As sem_trywait, but down to 0 whatever the value (a value above 1 that somebody posted or
    // planted lets no second holder in); sets the mark, puts the word right and, for a request
    // that counted itself, takes it off the waiters. Busy when the value is 0: *seen is what
    // was there.
    Result Take(uint32_t mark, bool counted, Head* seen);
    // Takes a semaphore that a proof showed left by a holder that is gone: only while its bytes
    // are still exactly those (value 0, the same word and mark), whatever the waiters.
    Result TakeOver(const Head& proven, uint32_t mark, bool counted);
    // As sem_post, but leaves the value at 1 whatever it was; clears the mark, puts the word
    // right, and wakes one sleeper when the count says there is one (every sleeper when asked:
    // after a put-back erased the count).
    Result GiveBack(bool wakeEvery);
    // Gives back a semaphore left taken with this mark (by a user of the library that died
    // holding it); Busy when it is not so (*seen, when given, is what was there).
    Result GiveBackLeftover(uint32_t mark, Head* seen);
    // Counted among the sleepers, as sem_wait counts itself; and taken off again.
    Result JoinWaiters();
    Result LeaveWaiters();
    // Sleeps while the value is 0, until a post wakes it or the time to look again has come.
    Result Sleep() const;

    // The bytes of a whole process-shared sem_t of the value, as sem_open writes a new file;
    // false when the C library lays its semaphores out otherwise.
    static bool Fresh(unsigned value, unsigned char (&bytes)[32]);

private:
    template <typename Change>
    Result Step(Change change, Head* seen);

    void* page_ = nullptr;
};

// How long a wait sleeps at most before it looks again: a wake that never comes (a poster that
// died between its post and its wake; a word that somebody spoiled) keeps a waiter no longer,
// and a holder that died meanwhile is proven gone.
constexpr int kLookAgainMs = 250;

// Sleeps on the 32-bit word while it holds `expected`, shared between processes or private to
// this one, at most kLookAgainMs. Done when woken, when the time is up, or when a handler that
// restarts calls ran (the wait goes on, as sem_wait's does); Failed when a handler that does not
// restart calls ran (the wait ends, as sem_wait's ends with EINTR).
Result SleepOn(const uint32_t* word, uint32_t expected, bool shared);

}  // namespace oxlock
