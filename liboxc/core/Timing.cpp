/*
 * Keeps one replaceable sleeper and clock, plus a random generator, behind a single mutex; an
 * empty function means the real one is used.
 */
#include "core/Timing.h"

#include <mutex>
#include <random>
#include <thread>

namespace oxc::timing {

namespace {

struct State {
    std::mutex mutex;
    Sleeper sleeper;
    Now now;
    std::minstd_rand random{std::random_device{}()};
};

State& state() {
    static auto* s = new State();  // used from exports that may run during exit
    return *s;
}

}  // namespace

void sleepFor(std::chrono::microseconds duration) {
    // Copied under the lock and called after it is freed, so a long sleep does not block other
    // threads and a sleeper may itself call now() or install().
    Sleeper sleeper;
    {
        std::lock_guard<std::mutex> hold(state().mutex);
        sleeper = state().sleeper;
    }
    if (sleeper) {
        sleeper(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

Clock::time_point now() {
    Now clock;
    {
        std::lock_guard<std::mutex> hold(state().mutex);
        clock = state().now;
    }
    return clock ? clock() : Clock::now();
}

void backOff() {
    unsigned int r = 0;
    {
        std::lock_guard<std::mutex> hold(state().mutex);
        r = static_cast<unsigned int>(state().random());
    }
    // The remainder is 0 to 19, so r = 45 waits 6 ms.
    sleepFor(std::chrono::milliseconds(r % 20 + 1));
}

void install(Sleeper sleeper, Now clock) {
    std::lock_guard<std::mutex> hold(state().mutex);
    state().sleeper = std::move(sleeper);
    state().now = std::move(clock);
}

}  // namespace oxc::timing
