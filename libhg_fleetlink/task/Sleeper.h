// Every wait of the agent's loop, its tasks and the monitor searches goes through Sleep, so
// that a test can run the one-second tick and the search pauses without waiting real time.
//
// Waits that only pass time (the loop's tick, the pauses between monitor and screen searches
// and their retries) end at once when the process is stopping, so that a stop never waits for
// them; the waits that a monitor procedure needs between its commands do not.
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

// The process is stopping: SleepUnlessStopped returns at once from now on, and a wait under
// way ends at once. ResumeWaits undoes it for a new run of the loop.
void StopWaits();
void ResumeWaits();
bool WaitsStopped();
// Sleep, ended early when the waits are stopped: false when they were stopped before or
// during the wait. The real wait blocks until its time is up or StopWaits is called (it does
// not wake up in between), so an idle agent wakes once a tick.
bool SleepUnlessStopped(std::chrono::microseconds duration);

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
