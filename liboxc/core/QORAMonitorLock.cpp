#include "core/QORAMonitorLock.h"

#include <atomic>
#include <condition_variable>
#include <memory>

namespace qora_oxc {

namespace {

// A release waits on this condition; every counter change wakes it.
std::mutex& waitLock() {
    static std::mutex m;
    return m;
}
std::condition_variable& countsChanged() {
    static std::condition_variable cv;
    return cv;
}
void wake() {
    { std::lock_guard<std::mutex> hold(waitLock()); }
    countsChanged().notify_all();
}

std::recursive_mutex& releaseLock() {
    static std::recursive_mutex m;
    return m;
}
AtomicCounter& running() {
    static AtomicCounter c;
    return c;
}
AtomicCounter& releases() {
    static AtomicCounter c;
    return c;
}
std::atomic<bool>& countingEnabled() {
    static std::atomic<bool> on{true};
    return on;
}

// The report-on counter is replaced while deliveries may read it: a shared pointer under its
// own small lock keeps a delivery's counter alive until it is done with it.
std::mutex& reportOnLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<AtomicCounter>& reportOn() {
    static std::shared_ptr<AtomicCounter> c;
    return c;
}
std::shared_ptr<AtomicCounter> currentReportOn() {
    std::lock_guard<std::mutex> hold(reportOnLock());
    return reportOn();
}

}  // namespace

bool AtomicCounter::increment() {
    std::lock_guard<std::mutex> hold(lock_);
    if (limit_ != 0 && static_cast<uint64_t>(count_) >= limit_) {
        return false;
    }
    ++count_;
    return true;
}

bool AtomicCounter::decrement() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (count_ <= 0) {
            return false;
        }
        --count_;
    }
    wake();
    return true;
}

int64_t AtomicCounter::get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
}

void ReleaseLock() {
    releaseLock().lock();
}
void ReleaseUnlock() {
    releaseLock().unlock();
}
bool ReleaseTryLock() {
    return releaseLock().try_lock();
}
bool IsReleaseProcessing() {
    return releases().get() > 0;
}
bool IncrementRunningFunctionCounter() {
    return running().increment();
}
bool DecrementRunningFunctionCounter() {
    return running().decrement();
}
int64_t GetRunningFunctionCounter() {
    return running().get();
}

bool IncrementReportOnCounter() {
    auto c = currentReportOn();
    return c && c->increment();
}
bool DecrementReportOnCounter() {
    auto c = currentReportOn();
    return c && c->decrement();
}
int64_t GetReportOnCounter() {
    auto c = currentReportOn();
    return c ? c->get() : 0;
}
void ResizeReportOnCounter(uint64_t monitors) {
    auto fresh = monitors > 0 ? std::make_shared<AtomicCounter>(monitors) : nullptr;
    std::lock_guard<std::mutex> hold(reportOnLock());
    reportOn() = std::move(fresh);
}

RunningFunctionCounter::RunningFunctionCounter() {
    if (countingEnabled().load()) {
        counted_ = running().increment();
    }
}

RunningFunctionCounter::~RunningFunctionCounter() {
    if (counted_) {
        running().decrement();
    }
}

void RunningFunctionCounter::enableMonitorLock(bool on) {
    countingEnabled().store(on);
}
bool RunningFunctionCounter::enableMonitorLock() {
    return countingEnabled().load();
}

ReleaseProcessing::ReleaseProcessing(MonitorCount monitorsAfter) : monitorsAfter_(monitorsAfter) {
    releases().increment();
    ReleaseLock();
    // Waits on a condition: a call that runs long costs the waiting release no processor time.
    std::unique_lock<std::mutex> hold(waitLock());
    countsChanged().wait(hold, [] { return GetReportOnCounter() == 0 && running().get() == 0; });
}

ReleaseProcessing::~ReleaseProcessing() {
    ResizeReportOnCounter(monitorsAfter_ ? monitorsAfter_() : 0);
    releases().decrement();
    ReleaseUnlock();
}

}  // namespace qora_oxc

namespace QORAMonitorReport {
bool IsInReportThreadProcessing();
}

namespace qora_oxc {

namespace {
// The explicit holds this thread has, and how many of them count as a running call.
thread_local unsigned long tHolds = 0;
thread_local unsigned long tCountedHolds = 0;
}  // namespace

bool ShouldCallReleaseTryLock() {
    // A thread that holds a monitor must not wait either: a release may be waiting for that
    // monitor.
    return (QORAMonitorReport::IsInReportThreadProcessing() || tHolds > 0) && IsReleaseProcessing();
}

CallAdmission::CallAdmission() {
    if (tCountedHolds > 0) {
        // This thread's own hold keeps every release from starting its work until the hold
        // ends, so the release lock has nothing to keep out; waiting for it would wait for a
        // release that waits for this thread.
        count_.emplace();
        admitted_ = true;
        return;
    }
    if (ShouldCallReleaseTryLock()) {
        if (!ReleaseTryLock()) {
            return;
        }
    } else {
        ReleaseLock();
    }
    count_.emplace();
    ReleaseUnlock();
    admitted_ = true;
}

bool AdmitExplicitHold(bool* counted) {
    const bool locked = tCountedHolds == 0;  // as for a call: a counted hold needs no lock
    if (locked) {
        if (ShouldCallReleaseTryLock()) {
            if (!ReleaseTryLock()) {
                *counted = false;
                return false;
            }
        } else {
            ReleaseLock();
        }
    }
    *counted = RunningFunctionCounter::enableMonitorLock() && IncrementRunningFunctionCounter();
    if (locked) {
        ReleaseUnlock();
    }
    ++tHolds;
    if (*counted) {
        ++tCountedHolds;
    }
    return true;
}

void EndExplicitHold(bool counted) {
    if (tHolds > 0) {
        --tHolds;
    }
    if (counted) {
        if (tCountedHolds > 0) {
            --tCountedHolds;
        }
        DecrementRunningFunctionCounter();
    }
}

}  // namespace qora_oxc

namespace QORAMonitorReport {

namespace {
thread_local bool tDelivering = false;
}

bool IsInReportThreadProcessing() {
    return tDelivering;
}

ReportThreadProcessing::ReportThreadProcessing() : previous_(tDelivering) {
    tDelivering = true;
}

ReportThreadProcessing::~ReportThreadProcessing() {
    tDelivering = previous_;
}

}  // namespace QORAMonitorReport
