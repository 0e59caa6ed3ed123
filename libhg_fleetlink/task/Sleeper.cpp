#include "task/Sleeper.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace hg {
namespace fleetlink {
namespace task {
namespace {

std::mutex sleeperLock;

constexpr std::chrono::seconds kTick{1};
// A real wait that may end early passes in steps of this length: plain sleeps, so that a
// test's shortened clock (which shortens every sleep of the process) shortens them too.
constexpr std::chrono::milliseconds kStopCheckStep{20};

std::atomic<bool> waitsStopped{false};

Sleeper& CurrentSleeper() {
    static Sleeper sleeper;
    return sleeper;
}

Sleeper& CurrentTickSleeper() {
    static Sleeper sleeper;
    return sleeper;
}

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
    waitsStopped = true;
}

void ResumeWaits() {
    waitsStopped = false;
}

bool WaitsStopped() {
    return waitsStopped;
}

bool SleepUnlessStopped(std::chrono::microseconds duration) {
    if (waitsStopped)
        return false;
    if (const Sleeper sleeper = Installed(CurrentSleeper())) {
        sleeper(duration);
        return !waitsStopped;
    }
    while (duration.count() > 0 && !waitsStopped) {
        const std::chrono::microseconds step = std::min<std::chrono::microseconds>(
            duration, std::chrono::duration_cast<std::chrono::microseconds>(kStopCheckStep));
        std::this_thread::sleep_for(step);
        duration -= step;
    }
    return !waitsStopped;
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
