// Every wait of the agent's loop, its tasks and the monitor searches goes through Sleep, so
// that a test can run the one-second tick and the search pauses without waiting real time.
#pragma once

#include <chrono>
#include <functional>

namespace hg {
namespace fleetlink {
namespace task {

using Sleeper = std::function<void(std::chrono::microseconds)>;

// Waits for the duration through the installed sleeper (the real clock by default).
void Sleep(std::chrono::microseconds duration);
// Installs the sleeper that Sleep uses from now on; null brings the real clock back.
void SetSleeper(Sleeper sleeper);

// The pause of the main loop between two ticks (one second), through the tick sleeper when one
// is installed, else through Sleep.
void SleepUntilNextTick();
void SetTickSleeper(Sleeper sleeper);

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
