// A one-shot gate that test threads wait at until the test opens it. A wait is bounded: a
// gate that stays shut (the code under test blocks where it should not) fails the test in
// seconds instead of hanging it; nothing waits that long when the code works.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hg {
namespace testing {

class Gate {
public:
    static constexpr std::chrono::seconds kPatience{5};

    void open() {
        {
            std::lock_guard<std::mutex> hold(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // False when the gate stayed shut for kPatience.
    bool wait() {
        std::unique_lock<std::mutex> hold(m_);
        return cv_.wait_for(hold, kPatience, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace testing
}  // namespace hg
