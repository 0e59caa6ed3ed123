// A POSIX named semaphore as every program on the host uses it: the sem_t at the start of its
// file in /dev/shm, mapped shared. The operations do to it what sem_trywait, sem_wait and
// sem_post do, so that programs that call those on the same semaphore and this library wait for
// and wake each other. The C library's process-shared sem_t on x86-64 is one 64-bit word (the
// value in its low half, the number of sleeping waiters in its high half), then the word that
// makes its futex calls shared, then four bytes it does not use, where this library keeps its
// mark; a waiter sleeps on the value's 32 bits with a shared futex, and a post wakes one when
// the waiter count is not 0. The value and the two words after it change together, in one
// atomic 16-byte step. Every access to the mapping is guarded: anybody may cut the file short.
#pragma once

#include <cstdint>

namespace oxlock {

class SharedSemaphore {
public:
    enum class Outcome {
        Taken,        // the semaphore is now this process's
        Busy,         // held elsewhere (value 0)
        Interrupted,  // a signal ended the wait
        Cut,          // the file was cut short under the mapping; nothing read counts
        Done,         // given back, or a sleep ended (woken, or time to look again)
    };

    SharedSemaphore() = default;
    SharedSemaphore(const SharedSemaphore&) = delete;
    SharedSemaphore& operator=(const SharedSemaphore&) = delete;
    ~SharedSemaphore() { Unmap(); }

    // Maps the semaphore at the start of the file fd, for reading and writing, or for reading
    // alone (enough to sleep on it). False on failure, also when the C library lays its
    // semaphores out otherwise than this class reads them.
    bool Map(int fd, bool writable = true);
    void Unmap();

    // As sem_trywait, but it takes the whole value (a value above 1 that somebody posted or
    // planted lets no second holder in) and, in the same step, sets the mark and the shared
    // futex word. A waiter (counted by JoinWaiters) also takes itself off the waiter count.
    // When busy, *seenMark is the mark found beside the value.
    Outcome Take(uint32_t mark, bool waiter, uint32_t* seenMark);
    // Gives it back when it is taken and carries this mark (its taker, a user of the library
    // that marks so, left it): Done when given back, Busy when not so taken.
    Outcome GiveBackLeftover(uint32_t mark);
    // Takes it as it stands, whatever its value: only when nobody else can touch it.
    Outcome TakeOver(uint32_t mark, bool waiter);
    // Counted among the waiters, as sem_wait counts itself before it sleeps; and no longer.
    Outcome JoinWaiters();
    Outcome LeaveWaiters();
    // Sleeps while the value is 0, at most the time given: Done when woken or when it is time
    // to look again, Interrupted by a signal, Cut.
    Outcome Sleep(int milliseconds);
    // As sem_post, but it leaves the value at 1 whatever it was, clears the mark and puts the
    // shared futex word right in the same step; it wakes one sleeper when the count says there
    // is one, or every sleeper when asked (after a cut erased the count).
    Outcome GiveBack(bool wakeEvery);
    // Whether the semaphore is free; false when cut.
    bool Free();

    // A whole process-shared sem_t of the given value, as sem_open writes it to a new file.
    static bool Fresh(unsigned value, unsigned char (&bytes)[32]);

private:
    void* page_ = nullptr;
};

}  // namespace oxlock
