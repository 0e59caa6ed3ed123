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

// Tells the administrator, once while it lasts, that the monitors' lock folder is there but
// gets no key files (another user's, not a folder, or open to others without the sticky bit);
// the monitor locks do not depend on it. Called at start and before each lock.
void TellOfLockFolder();

// Holds the inter-process short lock of one monitor ("Huegate", serial, product) without
// waiting for it; releases it when destroyed. A failure either way is logged as a warning; a
// caller that tells of a lock held elsewhere itself asks for no warning of it (`quiet`). A lock
// refused for what stands at the name of one of its semaphores is told as an error naming that
// file, once a run, whether quiet or not.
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
