#include "DeviceNotificationProc.h"

#include <unistd.h>

#include <atomic>

namespace fleetlinkd {
namespace {

constexpr unsigned kSettleMicroseconds = 500000;
constexpr unsigned kRecheckMicroseconds = 1000000;
// The real wait passes in plain sleeps of this length (a test's shortened clock shortens every
// sleep of the process), each followed by a look at the stop.
constexpr unsigned kStopCheckMicroseconds = 20000;

std::atomic<bool> stopped{false};

void RealSleep(unsigned microseconds) {
    while (microseconds > 0 && !stopped) {
        const unsigned step = microseconds < kStopCheckMicroseconds ? microseconds
                                                                    : kStopCheckMicroseconds;
        usleep(step);
        microseconds -= step;
    }
}

std::atomic<Sleeper> sleeper{&RealSleep};

// The wait, unless the program stops; false when it does.
bool Pause(unsigned microseconds) {
    if (stopped)
        return false;
    sleeper.load()(microseconds);
    return !stopped;
}

}  // namespace

void SetSleeper(Sleeper replacement) {
    sleeper = replacement ? replacement : &RealSleep;
}

void StopNotificationWaits() {
    stopped = true;
}

void DeviceNotificationProc(DNHelperEvent, DNHelperDeviceData data, void*) {
    if (data.vendorId != kMakerVendorId)
        return;
    if (DNHelperGetQORADeviceCategory(data.productId) != kMonitorCategory)
        return;
    if (!Pause(kSettleMicroseconds))
        return;
    UpdateMonitors();
    if (!Pause(kRecheckMicroseconds))
        return;
    UpdateMonitors();
}

}  // namespace fleetlinkd
