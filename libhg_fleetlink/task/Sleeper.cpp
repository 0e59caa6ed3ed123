#include "task/Sleeper.h"

#include <mutex>
#include <thread>

namespace hg {
namespace fleetlink {
namespace task {
namespace {

std::mutex sleeperLock;

constexpr std::chrono::seconds kTick{1};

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
        Sleep(kTick);
}

void SetTickSleeper(Sleeper sleeper) {
    std::lock_guard<std::mutex> guard(sleeperLock);
    CurrentTickSleeper() = std::move(sleeper);
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
