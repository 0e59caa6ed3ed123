/*
 * Holds one replaceable sleeper for pauses and one for the loop's tick, both guarded by one mutex,
 * and a single stop switch for the waits that may end early. A tick without its own sleeper falls
 * through to SleepUnlessStopped, so the pause sleeper still catches it.
 */
#include "task/Sleeper.h"

#include <hgsys/StopSwitch.h>

#include <mutex>
#include <thread>

namespace hg {
namespace fleetlink {
namespace task {
namespace {

std::mutex sleeperLock;

constexpr std::chrono::seconds kTick{1};

// Never destroyed: a thread may still wait on it while the process exits.
hgsys::StopSwitch& Waits() {
    static hgsys::StopSwitch* waits = new hgsys::StopSwitch;
    return *waits;
}

Sleeper& CurrentSleeper() {
    static Sleeper sleeper;
    return sleeper;
}

Sleeper& CurrentTickSleeper() {
    static Sleeper sleeper;
    return sleeper;
}

// Hands out a copy made under the lock, so the sleeper then runs without it and may itself call
// SetSleeper.
Sleeper Installed(Sleeper& slot) {
    std::lock_guard<std::mutex> guard(sleeperLock);
    return slot;
}

}  // namespace

void Sleep(std::chrono::microseconds duration) {
    const Sleeper sleeper = Installed(CurrentSleeper());
    if (sleeper)
        sleeper(duration);
    else
        std::this_thread::sleep_for(duration);
}

void SetSleeper(Sleeper sleeper) {
    std::lock_guard<std::mutex> guard(sleeperLock);
    CurrentSleeper() = std::move(sleeper);
}

void SleepUntilNextTick() {
    const Sleeper sleeper = Installed(CurrentTickSleeper());
    if (sleeper)
        sleeper(kTick);
    else
        SleepUnlessStopped(kTick);
}

void SetTickSleeper(Sleeper sleeper) {
    std::lock_guard<std::mutex> guard(sleeperLock);
    CurrentTickSleeper() = std::move(sleeper);
}

void StopWaits() {
    Waits().stop();
}

void ResumeWaits() {
    Waits().resume();
}

bool WaitsStopped() {
    return Waits().stopped();
}

bool SleepUnlessStopped(std::chrono::microseconds duration) {
    if (WaitsStopped())
        return false;
    // An installed sleeper is not cut short by StopWaits, so the switch is asked again once it
    // returns.
    if (const Sleeper sleeper = Installed(CurrentSleeper())) {
        sleeper(duration);
        return !WaitsStopped();
    }
    return Waits().waitFor(duration);
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
