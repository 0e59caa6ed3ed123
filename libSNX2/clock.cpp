/*
 * Routes each library wait through one atomic function pointer, falling back to a real thread
 * sleep when none is set.
 */
#include "clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace snx2 {

namespace {
std::atomic<Sleeper> g_sleeper{nullptr};
}

void sleepMs(unsigned milliseconds) {
    if (Sleeper s = g_sleeper.load()) {
        s(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void setSleeper(Sleeper sleeper) { g_sleeper.store(sleeper); }

}  // namespace snx2
