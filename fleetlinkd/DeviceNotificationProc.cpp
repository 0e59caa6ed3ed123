#include "DeviceNotificationProc.h"

#include <unistd.h>

#include <atomic>

namespace fleetlinkd {
namespace {

constexpr unsigned kSettleMicroseconds = 500000;
constexpr unsigned kRecheckMicroseconds = 1000000;

void RealSleep(unsigned microseconds) {
    usleep(microseconds);
}

std::atomic<Sleeper> sleeper{&RealSleep};

}  // namespace

void SetSleeper(Sleeper replacement) {
    sleeper = replacement ? replacement : &RealSleep;
}

void DeviceNotificationProc(DNHelperEvent, DNHelperDeviceData data, void*) {
    if (data.vendorId != kMakerVendorId)
        return;
    if (DNHelperGetQORADeviceCategory(data.productId) != kMonitorCategory)
        return;
    sleeper.load()(kSettleMicroseconds);
    UpdateMonitors();
    sleeper.load()(kRecheckMicroseconds);
    UpdateMonitors();
}

}  // namespace fleetlinkd
