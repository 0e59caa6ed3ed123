// Call guards: a release of the monitors (search, full release, removal of one) waits until no
// library call and no report delivery runs, and keeps new calls out while it runs, without
// dead-locking a report callback that calls back in.
//
// Lock order, outermost first: the release lock, the counters' own locks, the flat interface's
// map lock, the registry lock, a monitor's lock.
#ifndef OXC_CORE_QORAMONITORLOCK_H
#define OXC_CORE_QORAMONITORLOCK_H

#include <cstdint>
#include <mutex>
#include <optional>

namespace qora_oxc {

// A bounded counter with a lock of its own; limit 0 means none. Every change wakes a release
// that waits for the counts to fall to 0.
class AtomicCounter {
public:
    explicit AtomicCounter(uint64_t limit = 0) : limit_(limit) {}
    bool increment();
    bool decrement();
    int64_t get() const;

private:
    const uint64_t limit_;
    int64_t count_ = 0;
    mutable std::mutex lock_;
};

void ReleaseLock();
void ReleaseUnlock();
bool ReleaseTryLock();
bool IsReleaseProcessing();
bool IncrementRunningFunctionCounter();
bool DecrementRunningFunctionCounter();
int64_t GetRunningFunctionCounter();

// Report deliveries in progress, limited to the number of monitors; none while the registry is
// empty. Replaced at the end of every release.
bool IncrementReportOnCounter();
bool DecrementReportOnCounter();
int64_t GetReportOnCounter();
void ResizeReportOnCounter(uint64_t monitors);

// Counts one guarded call for its lifetime while counting is enabled.
class RunningFunctionCounter {
public:
    RunningFunctionCounter();
    ~RunningFunctionCounter();
    RunningFunctionCounter(const RunningFunctionCounter&) = delete;
    RunningFunctionCounter& operator=(const RunningFunctionCounter&) = delete;

    static void enableMonitorLock(bool on);
    static bool enableMonitorLock();

private:
    bool counted_ = false;
};

// The release guard. `monitorsAfter` is asked at the end for the size of the new report-on
// counter.
class ReleaseProcessing {
public:
    using MonitorCount = uint64_t (*)();
    explicit ReleaseProcessing(MonitorCount monitorsAfter);
    ~ReleaseProcessing();
    ReleaseProcessing(const ReleaseProcessing&) = delete;
    ReleaseProcessing& operator=(const ReleaseProcessing&) = delete;

private:
    MonitorCount monitorsAfter_;
};

// True on the report-delivery thread while a release is pending: a call there must not wait.
bool ShouldCallReleaseTryLock();

// The steps of a guarded call before its member: pass the release lock (or fail fast on the
// report thread during a release) and count the call for the admission's lifetime. A thread
// that holds a monitor never waits for a release: with its hold counted it needs no release
// lock, otherwise it is refused while a release is pending.
class CallAdmission {
public:
    CallAdmission();
    bool admitted() const { return admitted_; }

private:
    bool admitted_ = false;
    std::optional<RunningFunctionCounter> count_;
};

// The same steps for an explicit monitor hold, whose count outlives the call: false when
// refused (nothing counted); `counted` says whether a running call was added. An admitted hold
// is this thread's until EndExplicitHold(counted) on the same thread.
bool AdmitExplicitHold(bool* counted);
void EndExplicitHold(bool counted);

}  // namespace qora_oxc

namespace QORAMonitorReport {

// True while the calling thread delivers a report callback.
bool IsInReportThreadProcessing();

// Marks the calling thread as delivering a report callback for the guard's lifetime.
class ReportThreadProcessing {
public:
    ReportThreadProcessing();
    ~ReportThreadProcessing();
    ReportThreadProcessing(const ReportThreadProcessing&) = delete;
    ReportThreadProcessing& operator=(const ReportThreadProcessing&) = delete;

private:
    bool previous_;
};

}  // namespace QORAMonitorReport

#endif
