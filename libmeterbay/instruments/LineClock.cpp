/*
 * Provides the system clock for the instrument lines and hands out an installed replacement
 * instead while there is one.
 */
#include "LineClock.h"

#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace md {

namespace {

class RealClock : public LineClock {
public:
    double nowMs() override {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) * 0.001;
    }
    long wallSeconds() override { return static_cast<long>(time(nullptr)); }
    void sleepMs(double ms) override {
        // Written as a negation so that NaN is turned away together with zero and negative pauses.
        if (!(ms > 0))
            return;
        // Splits the pause into seconds and nanoseconds: 1250.5 ms become 1 s and 250500000 ns.
        timespec left{
            static_cast<time_t>(ms / 1000.0),
            static_cast<long>(
                (ms - static_cast<double>(static_cast<time_t>(ms / 1000.0)) * 1000.0) * 1e6)};
        // nanosleep stores the remaining time in left, so a pause interrupted by a signal
        // continues instead of starting over.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

RealClock& realClock() {
    static RealClock clock;
    return clock;
}

std::atomic<LineClock*> installedClock{nullptr};

}  // namespace

LineClock& GetLineClock() {
    LineClock* c = installedClock.load();
    return c ? *c : realClock();
}

void SetLineClock(LineClock* clock) {
    installedClock.store(clock);
}

}  // namespace md
