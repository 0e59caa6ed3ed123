// How a waiting request sleeps, and the library's one thread.
//
// A request sleeps on a futex word without a time-out: the kernel then restarts the sleep after a
// handler installed with SA_RESTART (any of them: the program's, the C library's own, one
// installed or changed during the sleep) and ends it with EINTR after any other handler, exactly
// as it treats sem_wait's sleep. (A futex wait with a time-out is never restarted after a
// handler, whatever its flags.) The bound that a time-out would give comes from the library's
// thread instead: while anybody of the process sleeps, it wakes the library's sleepers every
// kLookAgainMs with a futex bit of their own, and each looks again. A program's sem_post wakes
// them too (a post wakes every bit).
//
// The thread starts at the first sleep of the process, and blocks every signal a thread may
// block.
#pragma once

#include <cstdint>

#include "Result.h"

namespace oxlock {

// How long a sleep lasts at most before the request looks again: a wake that never comes (a
// poster that died between its post and its wake; a word that somebody spoiled) keeps a waiter
// no longer, and a holder that died meanwhile is proven gone.
constexpr int kLookAgainMs = 250;

// Sleeps while the 32-bit word holds `expected` (shared between processes, or private to this
// one), until a wake, a handler, or the next look-again. Done when woken, when the word changed,
// or when a handler that restarts calls ran; Failed when a handler that does not restart calls
// ran (the wait ends, as sem_wait's ends with EINTR), or when the library's thread cannot run
// (the sleep would have no bound).
Result SleepOn(const uint32_t* word, uint32_t expected, bool shared);

// Sleeps until the next look-again, with nothing to be woken by: as SleepOn.
Result SleepUntilLookAgain();

}  // namespace oxlock
