// The executable's device-notification callback, reached through the agent's hot-plug
// manager with scripted USB events: only the maker's monitors make the agent search again.
#include <atomic>

#include "DeviceNotificationProc.h"
#include "device/DeviceNotification.h"
#include "tests/agent/AgentSupport.h"

namespace agent_test {
namespace {

std::atomic<int> searches{0};
std::atomic<int> pauses{0};

TEST(AgentHotPlug, OnlyTheMakersMonitorsTriggerTwoSearches) {
    const struct {
        DNHelperEvent event;
        uint16_t vendor, product;
        int searches;
    } cases[] = {
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x4000, 2},
        {DNHelperEventLeft, fleetlinkd::kMakerVendorId, 0x7FFF, 2},
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x0002, 2},
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x000D, 0},  // the maker's sensor
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x8000, 0},
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x3FFF, 0},
        {DNHelperEventArrived, 0x046D, 0x4000, 0},  // another maker's device
        {DNHelperEventLeft, 0x32A9, 0x4000, 0},
    };
    hg::fleetlink::device::SetMonitorSource([](bool find) {
        if (find)
            ++searches;
        return std::vector<hg::fleetlink::device::monitor_t>();
    });
    fleetlinkd::SetSleeper([](unsigned) { ++pauses; });
    hg::fleetlink::task::SetSleeper([](std::chrono::microseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    DNHelperHandle handle = DNHelperSetupDeviceNotification();
    ASSERT_NE(nullptr, handle);
    DNHelperRegisterDeviceNotification(handle, &fleetlinkd::DeviceNotificationProc, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << ":" << c.product);
        searches = 0;
        pauses = 0;
        DNHelperDeviceData data{};
        data.vendorId = c.vendor;
        data.productId = c.product;
        hg::fleetlink::device::DeliverDeviceEvent(handle, c.event, data);
        EXPECT_EQ(c.searches, searches.load());
        EXPECT_EQ(c.searches, pauses.load());
    }
    DNHelperUnregisterDeviceNotification(handle, &fleetlinkd::DeviceNotificationProc);
    DNHelperDeviceData monitor{};
    monitor.vendorId = fleetlinkd::kMakerVendorId;
    monitor.productId = 0x4000;
    searches = 0;
    hg::fleetlink::device::DeliverDeviceEvent(handle, DNHelperEventArrived, monitor);
    EXPECT_EQ(0, searches.load());
    DNHelperCleanupDeviceNotification(handle);
    hg::fleetlink::task::SetSleeper(nullptr);
    fleetlinkd::SetSleeper(nullptr);
    hg::fleetlink::device::SetMonitorSource(nullptr);
}

TEST(AgentHotPlug, DeviceCategoryByProductId) {
    const struct {
        int productId, category;
    } cases[] = {{0x4000, 1}, {0x5A5A, 1}, {0x7FFF, 1}, {0x8000, 0}, {0xC000, 0},
                 {0xFFFF, 0}, {2, 1},      {13, 2},     {0, 0},      {1, 0},
                 {14, 0},     {0x3FFF, 0}, {0x14000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.category, DNHelperGetQORADeviceCategory(c.productId)) << c.productId;
}

}  // namespace
}  // namespace agent_test
