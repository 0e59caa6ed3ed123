// The POSIX named semaphore of one lock, as every program of the host uses it: the sem_t at the
// start of its file in /dev/shm, mapped shared. Its steps do to it what sem_trywait, sem_wait
// and sem_post do, so that programs that call those and the lock library wait for and wake each
// other.
//
// The state: the first 16 bytes of the C library's process-shared sem_t on x86-64 (Head; a
// file of the lock is exactly a sem_t, 32 bytes). README.md beside this file tells who writes
// which bytes, and the invariants M1-M3 that the steps keep.
//
// Every step is one compare-and-swap of the 16 bytes, retried while other processes change them
// meanwhile; a step that depends on what it saw (Take: a value above 0; TakeOver: exactly the
// bytes a proof saw; GiveBackLeftover: this lock's mark; LeaveWaiters: a count above 0)
// declines when that is not so. Every touch of the mapping is guarded: anybody may cut the file
// short, and a step that met the cut says so and changed nothing the caller may trust.
#pragma once

#include <cstdint>

#include "Result.h"

namespace oxlock {

struct Head {
    uint32_t value;    // 1 free, 0 taken (above 1 after stray posts)
    uint32_t waiters;  // the sleepers counted in; a post wakes one when it is not 0
    uint32_t word;     // what makes the C library's futex calls shared between processes
    uint32_t mark;     // unused by the C library: the lock library's holder's mark
};

// What a step did: wrote the bytes, declined (what it depends on is not so), or met a cut.
enum class Step { Written, Declined, Cut };

class SharedSemaphore {
public:
    SharedSemaphore() = default;
    SharedSemaphore(const SharedSemaphore&) = delete;
    SharedSemaphore& operator=(const SharedSemaphore&) = delete;
    ~SharedSemaphore();

    // Maps the semaphore at the start of the open file, for reading and writing or for reading
    // alone (enough to sleep on it), at a page of the library's region (PageRegion.h), the same
    // one for the object's life; false also when the C library lays its semaphores out otherwise
    // than this class reads them. The mapping is not inherited by a child.
    bool Map(int fd, bool writable);
    void Unmap();
    // In a child, which did not inherit the mapping: drops it without unmapping (the child's
    // start cleared the library's region).
    void Forget();
    // Whether a touch of the mapping met a cut since it was mapped: the page is then an empty
    // one of this process's, and the file must be mapped again to be seen.
    bool cut() const { return cut_; }

    // As sem_trywait, but down to 0 whatever the value (a value above 1 that somebody posted or
    // planted lets no second holder in); sets the mark, puts the word right and, for a request
    // that counted itself, takes it off the waiters. Declined when the value is 0: *seen is what
    // was there.
    Step Take(uint32_t mark, bool counted, Head* seen);
    // Takes a semaphore that a proof showed left by a holder that is gone: only while its bytes
    // are still exactly those (value 0, the same word and mark), whatever the waiters.
    Step TakeOver(const Head& proven, uint32_t mark, bool counted);
    // As sem_post, but leaves the value at 1 whatever it was; clears the mark, puts the word
    // right, and wakes one sleeper when the count says there is one (every sleeper when asked:
    // after a put-back erased the count).
    Step GiveBack(bool wakeEvery);
    // Gives back a semaphore left taken with this mark (by a user of the library that died
    // holding it); declined when it is not so (*seen, when given, is what was there).
    Step GiveBackLeftover(uint32_t mark, Head* seen);
    // Counted among the sleepers, as sem_wait counts itself; and taken off again (*seen, when
    // given, is what was there before).
    Step JoinWaiters();
    Step LeaveWaiters(Head* seen);
    // Wakes one sleeper, as a post does.
    void WakeOne();
    // The 16 bytes as they stand; false when a cut met the look.
    bool Peek(Head* seen);
    // Sleeps while the value is 0, until a post wakes it or the time to look again has come
    // (Sleeper.h).
    Result Sleep();

    // The bytes of a whole process-shared sem_t of the value, as sem_open writes a new file;
    // false when the C library lays its semaphores out otherwise.
    static bool Fresh(unsigned value, unsigned char (&bytes)[32]);

private:
    template <typename Change>
    Step Apply(Change change, Head* seen);

    void* page_ = nullptr;  // while mapped
    int slot_ = -1;         // the page of the library's region the object maps at
    bool cut_ = false;
};

}  // namespace oxlock
