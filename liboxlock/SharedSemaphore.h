// A POSIX named semaphore as every program on the host uses it: the sem_t at the start of its
// file in /dev/shm, mapped shared. The operations do what sem_trywait, sem_wait and sem_post do
// to it, so that programs that call those on the same semaphore and this library wait for and
// wake each other: glibc's process-shared sem_t on a 64-bit target is one 64-bit word, the
// value in its low 32 bits and the number of sleeping waiters in its high 32 bits; a waiter
// sleeps on the value's 32 bits with a shared futex, and a post wakes one when the waiter count
// is not 0. Every access to the mapping is guarded: anybody may cut the file short.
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
        Done,         // given back
    };

    SharedSemaphore() = default;
    SharedSemaphore(const SharedSemaphore&) = delete;
    SharedSemaphore& operator=(const SharedSemaphore&) = delete;
    ~SharedSemaphore() { Unmap(); }

    // Maps the semaphore at the start of the file fd (a whole sem_t long, checked by the
    // caller); at the same place again when it is mapped already. False on failure, also when
    // the C library lays its semaphores out otherwise than this class reads them.
    bool Map(int fd);
    void Unmap();

    // As sem_trywait, but it takes the whole value: a value above 1 (that somebody posted or
    // planted) lets no second holder in while this process holds the semaphore.
    Outcome TryTake();
    // As sem_wait: counted among the waiters, it sleeps until the value is above 0, then takes
    // the whole value. A signal whose handler does not restart system calls ends the wait.
    Outcome WaitTake();
    // As sem_post, but it leaves the value at 1 whatever it was, and it wakes one sleeper
    // whatever the waiter count says (a program that wrote a whole sem_t over the file may have
    // erased it).
    Outcome GiveBack();
    // Whether the semaphore is free and nobody sleeps waiting for it (a waiter that was woken
    // counts until it has taken it); false when the file was cut.
    bool FreeAndUnwaited();

private:
    void* page_ = nullptr;
    uint64_t* word_ = nullptr;
};

}  // namespace oxlock
