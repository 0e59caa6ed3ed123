// How a waiting request sleeps: in the calling thread, on a futex word, until a wake or the time
// to look again, with nothing of the library's running meanwhile (no thread, no timer).
//
// The sleep is futex_waitv with an absolute time-out. The kernel restarts that call after a
// handler installed with SA_RESTART (any of them: the program's, the C library's own that runs
// on every thread when another calls setuid or setgid, one installed or changed during the sleep)
// and ends it with EINTR after any other handler, exactly as it treats sem_wait's sleep; the
// absolute time-out keeps its bound across restarts. (A FUTEX_WAIT with a time-out is never
// restarted after a handler, whatever its flags: it is used only where futex_waitv is missing,
// before Linux 5.16 or under a filter that refuses it, and there an EINTR means "look again".)
#pragma once

#include <cstdint>

#include "Result.h"

namespace oxlock {

// How long a sleep lasts at most before the request looks again: a wake that never comes (a
// poster that died between its post and its wake; a word that somebody spoiled; a file cut under
// the sleeper) keeps a waiter no longer, and a holder that died meanwhile is proven gone.
constexpr int kLookAgainMs = 250;

// Sleeps while the 32-bit word holds `expected` (shared between processes, or private to this
// one), until a wake or the look-again. A word that cannot be read (its page cut from under a
// mapping of a file) is not slept on: the sleep lasts until the look-again. Done when the
// request is to look again (woken, the word changed, or the time came); Failed when a handler
// that does not restart calls ended the sleep (the wait ends, as sem_wait's ends with EINTR).
Result SleepOn(const uint32_t* word, uint32_t expected, bool shared);

// Sleeps until the look-again, with nothing to be woken by: as SleepOn.
Result SleepUntilLookAgain();

}  // namespace oxlock
