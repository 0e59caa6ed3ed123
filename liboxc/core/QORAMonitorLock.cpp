#include "core/QORAMonitorLock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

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

// Where a guarded call or a hold stands with the release lock.
enum class Passage { Refused, Unlocked, Locked };

// Passes the release lock for the counting step. A thread whose counted hold keeps every
// release waiting needs no lock: a release cannot start its work before the hold ends, and
// waiting for the lock would wait for a release that waits for this thread. A thread with an
// uncounted hold (calls not counted) must not wait either, since a release may wait for the
// monitor it holds: it only tries, refused while a release is pending. The report thread fails
// fast during a release; any other thread waits.
Passage passReleaseLock() {
    if (tCountedHolds > 0) {
        return Passage::Unlocked;
    }
    if (tHolds > 0) {
        while (!ReleaseTryLock()) {
            if (IsReleaseProcessing()) {
                return Passage::Refused;
            }
            std::this_thread::yield();  // another caller counts itself; that takes no time
        }
        return Passage::Locked;
    }
    if (ShouldCallReleaseTryLock()) {
        return ReleaseTryLock() ? Passage::Locked : Passage::Refused;
    }
    ReleaseLock();
    return Passage::Locked;
}

}  // namespace

bool ShouldCallReleaseTryLock() {
    return QORAMonitorReport::IsInReportThreadProcessing() && IsReleaseProcessing();
}

CallAdmission::CallAdmission() {
    const Passage passage = passReleaseLock();
    if (passage == Passage::Refused) {
        return;
    }
    count_.emplace();
    if (passage == Passage::Locked) {
        ReleaseUnlock();
    }
    admitted_ = true;
}

bool AdmitExplicitHold(bool* counted) {
    *counted = false;
    const Passage passage = passReleaseLock();
    if (passage == Passage::Refused) {
        return false;
    }
    *counted = RunningFunctionCounter::enableMonitorLock() && IncrementRunningFunctionCounter();
    if (passage == Passage::Locked) {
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
