#include "DeviceNotificationProc.h"

#include <hgsys/StopSwitch.h>

#include <atomic>

namespace fleetlinkd {
namespace {

constexpr unsigned kSettleMicroseconds = 500000;
constexpr unsigned kRecheckMicroseconds = 1000000;

// Never destroyed: the hot-plug thread may still wait on it while the program exits.
hgsys::StopSwitch& Stop() {
    static hgsys::StopSwitch* stop = new hgsys::StopSwitch;
    return *stop;
}

// Blocks until the time is up or the program stops.
void RealSleep(unsigned microseconds) {
    Stop().waitFor(std::chrono::microseconds(microseconds));
}

std::atomic<Sleeper> sleeper{&RealSleep};

// The wait, unless the program stops; false when it does.
bool Pause(unsigned microseconds) {
    if (Stop().stopped())
        return false;
    sleeper.load()(microseconds);
    return !Stop().stopped();
}

}  // namespace

void SetSleeper(Sleeper replacement) {
    sleeper = replacement ? replacement : &RealSleep;
}

void StopNotificationWaits() {
    Stop().stop();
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
