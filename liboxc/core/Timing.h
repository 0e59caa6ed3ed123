// The library's one clock and sleeper. Every wait of the library (retries of the file store,
// polls of long-running monitor operations) goes through here, so a test can replace both and
// run minutes of waiting in no time. Production uses the steady clock and real sleeps.
#ifndef OXC_CORE_TIMING_H
#define OXC_CORE_TIMING_H

#include <chrono>
#include <functional>

namespace oxc::timing {

using Clock = std::chrono::steady_clock;
using Sleeper = std::function<void(std::chrono::microseconds)>;
using Now = std::function<Clock::time_point()>;

// Blocks the calling thread for `duration` (or whatever the installed sleeper does).
void sleepFor(std::chrono::microseconds duration);
Clock::time_point now();

// A short random back-off of 1 to 20 ms between attempts of a retried transfer.
void backOff();

// Test seam: replaces the sleeper and the clock; empty functions restore the real ones.
void install(Sleeper sleeper, Now now);

}  // namespace oxc::timing

#endif
