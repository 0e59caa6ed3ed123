// The real monitor control library in the named folder, over the simulated bus, beside the real
// libpanelio and the scripted sensor interface. One process: what the loaders found stays.
#include "meterbay.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("realoxc");

using AddFn = uint32_t (*)(void*, char*, char*);
using ReleaseFn = uint32_t (*)();
using CountFn = unsigned long (*)();

TEST(RealMonitorControl, LocksBalanceForRegisteredAndIdentityOnlyMonitors) {
    ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
    scenario::plugDevices(false);
    const scenario::Monitors monitors = scenario::findMonitors(kDir);
    ASSERT_NE(monitors.registered, nullptr);
    ASSERT_NE(monitors.identityOnly, nullptr);

    // Only one of the two monitors is known to the monitor library; the other is found by the
    // measurement library through its identity report alone.
    auto add = scenario::function<AddFn>(kDir, "liboxc_x64.so", "OxCtrlAddMonitorInstance");
    auto count = scenario::function<CountFn>(kDir, "liboxc_x64.so", "OxCtrlGetNumMonitors");
    auto release = scenario::function<ReleaseFn>(kDir, "liboxc_x64.so", "OxCtrlRelease");
    auto answer = scenario::function<void (*)(int)>(kDir, "libpanelsense_x64.so",
                                                    "standin_panelsense_answer");
    ASSERT_TRUE(add && count && release && answer);
    char serial[9] = {};
    char product[17] = {};
    ASSERT_EQ(add(monitors.registered, serial, product), 0u);
    EXPECT_STREQ(serial, "12345678");
    ASSERT_EQ(count(), 1u);

    answer(0);
    for (void* hid : {monitors.registered, monitors.identityOnly}) {
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(hid, &h), 0u);
        EXPECT_EQ(MDGetHIDHandle(h), hid);
        MDClose(&h);
    }
    EXPECT_TRUE(scenario::openedFrom(kDir, "liboxc_x64.so"));

    // No running call is left counted by either open: the release returns.
    EXPECT_TRUE(scenario::endsSoon(release));
    EXPECT_EQ(count(), 0u);
}

}  // namespace
