// The built-in sensor drivers over the real sensor stack: the folder holds the real
// libpanelsense (with libSNX2 and libsencal beside it), libpanelio and liboxc, and the simulated
// monitor's sensor answers on the simulated bus. One process: what the loaders found stays.
#include <cmath>

#include "libpanelio.h"
#include "meterbay.h"
#include "oxsim/oxsim.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("full");

using AddFn = uint32_t (*)(void*, char*, char*);
using scenario::Holder;
using scenario::MonitorLockFn;
using ReleaseFn = uint32_t (*)();
using CountFn = unsigned long (*)();

oxsim::ItemCode code(uint16_t page, uint16_t usage) { return oxsim::codeOrRaw(page, usage); }

TEST(RealSensorStack, MeasurementCyclesThroughTheHidHandle) {
    oxsim::Bus bus;
    oxsim::Monitor& front = bus.load("sensor-zf104");
    oxsim::Monitor& clipOn = bus.load("sensor-clip-on");
    ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);

    using FindEx = int (*)(uint32_t);
    using RetrieveEx = uint32_t (*)(uint32_t, int, void**);
    auto find = scenario::function<FindEx>(kDir, "libpanelio_x64.so", "OxFindEx");
    auto retrieve = scenario::function<RetrieveEx>(kDir, "libpanelio_x64.so", "OxRetrieveEx");
    auto releaseHid = scenario::function<uint32_t (*)(uint32_t)>(kDir, "libpanelio_x64.so", "OxReleaseEx");
    auto add = scenario::function<AddFn>(kDir, "liboxc_x64.so", "OxCtrlAddMonitorInstance");
    auto lock = scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlLockMonitor");
    auto unlock = scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlUnlockMonitor");
    auto count = scenario::function<CountFn>(kDir, "liboxc_x64.so", "OxCtrlGetNumMonitors");
    auto release = scenario::function<ReleaseFn>(kDir, "liboxc_x64.so", "OxCtrlRelease");
    ASSERT_TRUE(find && retrieve && releaseHid && add && lock && unlock && count && release);

    ASSERT_EQ(find(OX_FAMILY_MONITOR | OX_FAMILY_SENSOR), 2);
    void* monitorHid = nullptr;
    void* clipOnHid = nullptr;
    ASSERT_EQ(retrieve(OX_FAMILY_MONITOR, 0, &monitorHid), 0u);
    ASSERT_EQ(retrieve(OX_FAMILY_SENSOR, 0, &clipOnHid), 0u);
    // The monitor is known to the monitor library, so its sensor is worked on under its lock.
    char serial[9] = {};
    char product[17] = {};
    ASSERT_EQ(add(monitorHid, serial, product), 0u);
    ASSERT_STREQ(serial, "ZF104001");

    struct Case {
        oxsim::Monitor* device;
        void* hid;
        MDDeviceID id;        // the driver the sensor's kind selects
        const char* serial;   // what the open reads from the sensor
        const char* name;
        double X, Y, Z;       // what the simulated sensor measures
        bool underMonitorLock;
    } cases[] = {
        {&front, monitorHid, 302, "ZF104001", "ZF104", 95.047, 100.0, 108.883, true},
        {&clipOn, clipOnHid, 301, nullptr, nullptr, 41.24, 21.26, 1.93, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(c.hid, &h), 0u);
        EXPECT_EQ(MDGetDeviceID(h), c.id);
        EXPECT_EQ(MDGetHIDHandle(h), c.hid);
        if (c.serial) {
            EXPECT_STREQ(MDGetSerialNumber(h), c.serial);
            EXPECT_STREQ(MDGetName(h), c.name);
        }

        c.device->clearTranscript();
        colour result{};
        result.L = -7;  // not the driver's to touch
        std::unique_ptr<Holder> holder;
        OxError rc = 0xFFFFFFFFu;
        if (c.underMonitorLock) {
            // Another user holds the monitor: the measurement waits for it and sends nothing to
            // the sensor until the monitor is given back.
            holder = std::make_unique<Holder>(lock, unlock, serial, product);
            ASSERT_TRUE(holder->held());
            std::atomic<bool> measured{false};
            std::thread measure([&] {
                rc = MDMeasureXYZ(h, &result);
                measured = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(measured);
            EXPECT_EQ(c.device->transcriptText(), "");
            holder->letGo();
            measure.join();
        } else {
            rc = MDMeasureXYZ(h, &result);
        }
        ASSERT_EQ(rc, 0u);
        EXPECT_GT(c.device->gets(code(0xFF10, 102)), 0);
        EXPECT_NEAR(result.X, c.X, 1e-3);
        EXPECT_NEAR(result.Y, c.Y, 1e-3);
        EXPECT_NEAR(result.Z, c.Z, 1e-3);
        const double sum = c.X + c.Y + c.Z;
        EXPECT_NEAR(result.x, c.X / sum, 1e-6);
        EXPECT_NEAR(result.y, c.Y / sum, 1e-6);
        EXPECT_EQ(result.L, -7);
        EXPECT_EQ(MDClose(&h), 0u);
        EXPECT_EQ(h, nullptr);
    }

    // Every lock the drivers took was given back: another thread gets the monitor at once, and
    // the monitor library's release finds no call left running.
    EXPECT_TRUE(scenario::endsSoon([=] {
        Holder other(lock, unlock, serial, product);
        EXPECT_TRUE(other.held());
    }));
    EXPECT_TRUE(scenario::endsSoon(release));
    EXPECT_EQ(count(), 0u);
    releaseHid(OX_FAMILY_ALL);
}

}  // namespace
