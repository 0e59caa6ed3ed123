// The list of the maker's monitors that the agent reports, by serial and model, and the
// inter-process short lock of one monitor.
//
// The monitors are those that the monitor control library finds. A monitor source can be
// installed to stand in for that search (tests of the agent's loop do).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hg {
namespace fleetlink {
namespace device {

struct monitor_t {
    std::string serial;
    std::string model;
    // Serial followed by model, compared as byte strings.
    bool operator<(const monitor_t& other) const {
        return serial + model < other.serial + other.model;
    }
};

// Finds the monitors (anew when find is true) and lists them in search order.
using MonitorSource = std::function<std::vector<monitor_t>(bool find)>;
// Replaces the source (null: the monitor control library). Install it while no search runs.
void SetMonitorSource(MonitorSource source);

// The monitors, searched anew first when find is true; never fails.
std::vector<monitor_t> GetMonitors(bool find);
// Lets go of the monitors found.
void ReleaseMonitors();
// Searches the monitors anew; the number found.
size_t FindMonitors();
// The number of monitors held now.
size_t CountMonitors();
// Whether a source stands in for the monitor control library.
bool HasMonitorSource();

// Between rounds, on the thread that asks for the monitor locks, while it holds none: when a
// monitor whose lock was asked is no longer among those found, lets the lock library go
// (OXLRelease) and starts it again (OXLInit), so that it closes the files it kept open for
// every lock it was asked for. The locks of the monitors still there are opened again as they
// are next asked for. Nothing when the library was not started.
void CloseLocksOfGoneMonitors();

// Holds the inter-process short lock of one monitor ("Huegate", serial, product) without
// waiting for it; releases it when destroyed. A failure either way is logged as a warning; a
// caller that tells of a lock held elsewhere itself asks for no warning of it (`quiet`). What
// stands at the name of one of the lock's semaphores is moved aside where that is safe and the
// lock asked again, or told as an error naming that file (device/MonitorLockNames.h), once a
// run, whether quiet or not; so is a semaphore held by a program that nothing proves alive.
// One thread asks for locks at a time (the lock library's rule).
class OxShortProcLocker {
public:
    OxShortProcLocker(const std::string& serial, const std::string& product, bool quiet = false);
    ~OxShortProcLocker();
    OxShortProcLocker(const OxShortProcLocker&) = delete;
    OxShortProcLocker& operator=(const OxShortProcLocker&) = delete;

    bool locked() const { return locked_; }
    // Not locked because another program holds the lock (rather than refused for what stands
    // at a lock's name, which has its own error line).
    bool heldElsewhere() const { return heldElsewhere_; }
    // Releases the lock now (nothing when it is not held).
    void unlock();

private:
    std::string serial_;
    std::string product_;
    bool locked_ = false;
    bool heldElsewhere_ = false;
};

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
