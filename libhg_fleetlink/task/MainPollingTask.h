// The body of the agent's one-second tick. The first tick reads the server configuration
// files; every PollingInterval ticks the PC is registered or, once registered, the client
// report runs under the monitor-control lock. Also carries the loop's pause, resume and exit
// switches.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/CriticalSection.h"
#include "task/ClientReportTask.h"
#include "task/SubPollingTask.h"
#include "task/TaskBase.h"

namespace hg {
namespace fleetlink {
namespace task {

class MainPollingTask : public TaskBase {
public:
    MainPollingTask();

    // One tick; leaves the task cancelled when the loop is to end.
    void onTimer();
    // One polling cycle; false ends the loop.
    bool runTask() override;
    // Reads Proxy.xml, Connection.xml and config.xml once; false while Connection.xml
    // could not be read.
    bool initialize();
    // Counts one tick; true on a report tick.
    bool checkPollingCount();

    // Called from other threads than the loop's. pause() waits until the cycle in progress
    // has ended, so it must not be called from the loop thread.
    void pause();
    void resume();
    // Asks the loop to end at its next tick; the exchange under way ends at once, and so do
    // the waits that only pass time, on every thread (StopWaits).
    void exit();

    int lockMonitorControl();
    // With 0 ms one try; otherwise a try every 100 ms, milliseconds / 100 tries in all.
    bool tryLockMonitorControl(unsigned milliseconds);
    int unlockMonitorControl();

    bool isRegistered() const { return registered_; }
    // The loop ended because a cycle could not go on (no usable Connection.xml), not because
    // it was asked to end.
    bool endedByItself() const { return endedByItself_; }

private:
    bool registered_ = false;
    // The PC code in use was granted but is not in config.xml yet.
    bool codeNotStored_ = false;
    bool needsInitialize_ = true;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> inCycle_{false};
    bool initialNotificationPosted_ = false;
    bool endedByItself_ = false;
    uint32_t pollingCount_;
    ClientReportTask clientReportTask_;
    SubPollingTask subPollingTask_;
    CriticalSection monitorControlLock_;
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
