// A switch that ends waits. While it is on, every wait on it returns at once; turning it on
// ends the waits under way on every thread. A waiting thread blocks in the kernel until its
// time is up or the switch goes on (an eventfd that turning the switch on makes readable), so
// an idle program does not wake up in between to look at it.
#pragma once

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace hgsys {

class StopSwitch {
public:
    StopSwitch() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StopSwitch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StopSwitch(const StopSwitch&) = delete;
    StopSwitch& operator=(const StopSwitch&) = delete;

    // On: the waits under way end, later ones return at once.
    void stop() {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopped_.exchange(true))
            return;
        const uint64_t one = 1;
        while (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // Off again: waits last their time.
    void resume() {
        std::lock_guard<std::mutex> guard(lock_);
        if (!stopped_.exchange(false))
            return;
        uint64_t count = 0;
        while (fd_ >= 0 && ::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    bool stopped() const { return stopped_.load(); }
    // Readable (POLLIN) while the switch is on, for a wait of the caller's own on more than the
    // switch; -1 when none could be made, and then nothing can wait on it so.
    int fd() const { return fd_; }

    // Waits for the duration unless the switch is on or goes on meanwhile: true when the whole
    // time passed, false when the switch cut the wait short or was on already.
    //
    // A wait that the kernel reports as over is over, even when the clock says otherwise, so
    // that a test that shortens the program's timed waits shortens these too.
    bool waitFor(std::chrono::nanoseconds duration) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + duration;
        for (;;) {
            if (stopped())
                return false;
            const std::chrono::nanoseconds left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
            if (left.count() <= 0)
                return true;
            if (fd_ < 0) {
                // Without its eventfd (none could be made) the switch is looked at between
                // short sleeps: a stop still ends the wait, if less promptly.
                std::this_thread::sleep_for(std::min(left, kFallbackStep));
                continue;
            }
            const timespec pause{static_cast<time_t>(left.count() / 1000000000),
                                 static_cast<long>(left.count() % 1000000000)};
            pollfd readable{fd_, POLLIN, 0};
            const int result = ::ppoll(&readable, 1, &pause, nullptr);
            if (result == 0)
                return !stopped();
            if (result > 0)
                return false;
            if (errno != EINTR)
                std::this_thread::sleep_for(std::min(left, kFallbackStep));
        }
    }

private:
    static constexpr std::chrono::nanoseconds kFallbackStep{50000000};

    std::mutex lock_;
    std::atomic<bool> stopped_{false};
    const int fd_;
};

}  // namespace hgsys
