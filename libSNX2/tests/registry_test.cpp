// Registration by sensor kind, the colour depth of the profile block, the busy flag and the
// clip-on sensor search.
#include <thread>

#include "fixture.h"
#include "sensor_pin.h"

namespace {

using namespace snx2test;

// A monitor of the ZF104 family with other capability bytes and another model name.
std::string variant(const char* capability, const char* product, bool illuminance = true) {
    // Only what differs from the base monitor is written out. The capability text is two hex bytes
    // for usage 240.
    std::string m = R"({"extends": "sensor-zf104", "identity": {"product": ")" + std::string(product) +
                    R"("}, "items": [{"page": "0xff10", "usage": 240, "size": 2, "bytes": ")" +
                    capability + R"("}])";
    // 65296 is 0xFF10, so this takes usages 33 and 34 of that page away from the sensor module,
    // which leaves the monitor without its illuminance sensor.
    if (!illuminance)
        m += R"(, "modules": [{"module": "sensor", "omit": [[65296, 33], [65296, 34]]}])";
    return m + "}";
}

TEST_F(SensorTest, RegistrationSetsModelFlagsAndTheFixedPin) {
    // The capability bytes decide most rows: product ZX100 appears with five of them and gets a
    // different result each time. For 02 00 the flag differs between the two rows whose product
    // and illuminance sensor differ.
    struct Case {
        const char* capability;
        const char* product;
        bool illuminance;
        const char* flag;  // the one model flag expected
        bool pin;
    } cases[] = {
        {"04 04", "ZF104", true, "ZF104", true},
        {"08 04", "ZX100", true, "ZG102", true},
        {"10 04", "ZX100", true, "ZJ106", true},
        {"20 04", "ZX100", true, "IFSv3", true},
        {"40 02", "ZX100", true, "HSv2", true},
        {"02 00", "ZA124", true, "ZA124", true},
        {"02 00", "ZA114", false, "ZS101", false},  // negotiates its own PIN
        {"00 00", "ZX100", true, "", true},         // illuminance sensor only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.capability) + " " + c.product);
        oxsim::Bus bus;
        bus.loadText(variant(c.capability, c.product, c.illuminance));
        const OxHandle h = listMonitor();
        CSNX2Manage& m = deviceManage();
        ASSERT_EQ(m.AddHandle(h), 0u);
        // Adding the same handle twice is refused with its own code and must leave the first entry
        // usable. Monitors are numbered from 1000, apart from clip-on sensors, which start at 0.
        EXPECT_EQ(m.AddHandle(h), 0x80000004u);
        const int index = m.GetHandleIndex(h);
        EXPECT_EQ(index, 1000);
        // The names of all set flags are joined, so a second flag set by mistake makes the text
        // longer and fails the comparison.
        const std::string flags = std::string(m.IsZF104(index) ? "ZF104" : "") +
                                  (m.IsZG102(index) ? "ZG102" : "") + (m.IsZJ106(index) ? "ZJ106" : "") +
                                  (m.IsIFSv3(index) ? "IFSv3" : "") + (m.IsHSv2(index) ? "HSv2" : "") +
                                  (m.IsZA124(index) ? "ZA124" : "") + (m.IsZS101(index) ? "ZS101" : "") +
                                  (m.IsSNX2(index) ? "SNX2" : "");
        EXPECT_EQ(flags, c.flag);
        EXPECT_EQ(m.GetPIN(index), c.pin ? snx2::monitorSensorPin() : 0);
        EXPECT_EQ(m.GetNativeColorDepth(index), 10u);
        EXPECT_EQ(m.GetLUTNativeMaxTone(index), 1023u);
        m.DeleteAllHandle();
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

TEST_F(SensorTest, AMonitorWithoutSensorOrNotListedIsRefused) {
    bus_.load("base");
    const OxHandle h = listMonitor();
    EXPECT_EQ(deviceManage().AddHandle(h), 0x80000000u);
    // A made-up handle that was never listed is refused like a monitor without a sensor, and the
    // refused monitor gets no index.
    EXPECT_EQ(deviceManage().AddHandle(reinterpret_cast<OxHandle>(0x1234)), 0x80000000u);
    EXPECT_EQ(deviceManage().GetHandleIndex(h), -1);
}

TEST(MonitorProfile, ColourDepthFromTag95) {
    // A block is a run of entries: tag, length, then that many value bytes, ended by FF 00.
    // Without a usable tag 95 the depth is 8. The value is little-endian over its whole length, so
    // 10, 0, 0, 1 is 16777226 and counts as unknown, not as 10.
    struct Case {
        std::vector<uint8_t> block;
        uint32_t depth;
    } cases[] = {
        {{}, 8},
        {{95, 1}, 8},                          // too short to hold a tag
        {{95, 1, 10, 0xFF, 0}, 10},
        {{1, 1, 0, 95, 2, 12, 0, 0xFF, 0}, 12},
        {{1, 1, 0, 95, 1, 10}, 8},             // ends on the block's last byte: passed over
        {{1, 1, 0, 0xFF, 0, 95, 1, 10, 0}, 8},  // after the end tag
        {{2, 200, 95, 1, 10}, 8},              // a length that runs off the end
        {{95, 1, 16, 0xFF, 0}, 16},
        // Depths no panel has are kept as unknown (0), never used to scale tone levels.
        {{95, 1, 0, 0xFF, 0}, 0},
        {{95, 1, 17, 0xFF, 0}, 0},
        {{95, 1, 200, 0xFF, 0}, 0},
        {{95, 4, 10, 0, 0, 1, 0xFF, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(CSNX2Manage::GetNativeColorDepthFromMonProf(c.block)), c.depth)
            << testing::PrintToString(c.block);
}

TEST_F(SensorTest, BusyFlagTimesOutAfterSixtySecondsAndAFailedSearchGivesItsFlagsBack) {
    oxsim::Overrides second;
    second.serial = "SN000002";
    bus_.load("sensor-clip-on");
    bus_.load("sensor-clip-on", second);
    CSNX2Manage& m = deviceManage();
    ASSERT_EQ(m.Find(1), 2);
    m.GetDevDevice(1)->LockDevice();
    slept() = 0;
    EXPECT_FALSE(m.StartProcessing(1));
    // The wait is 300 tries with a sleep of 200 ms after each, 60000 ms in all. The fixture adds
    // up the sleeps, so they can be checked exactly.
    EXPECT_EQ(slept(), 300u * 200u);
    // Without an index the call needs every device. It takes device 0, fails on the locked device
    // 1 and has to give device 0 back.
    EXPECT_FALSE(m.StartProcessing());
    EXPECT_EQ(m.GetDevDevice(0)->LockStatus(), 0) << "device 0 left busy by a failed search";
    EXPECT_TRUE(m.StartProcessing(-1));  // no device: passes at once
    // Ending without an index clears the flag of every device, including the lock set by hand
    // above, which is why the next start succeeds.
    m.EndProcessing();
    EXPECT_TRUE(m.StartProcessing());
    EXPECT_EQ(m.GetDevDevice(1)->LockStatus(), 1);
    m.EndProcessing();
    EXPECT_EQ(m.Find(2), 0);
    EXPECT_EQ(m.GetNumDevices(), 0);
}

TEST_F(SensorTest, TheBusyFlagIsTakenByOneCallerAtATime) {
    const int index = findClipOn();
    CSNX2Manage& m = deviceManage();
    std::atomic<int> holders{0}, most{0};
    auto worker = [&] {
        for (int i = 0; i < 2000; ++i) {
            if (!m.StartProcessing(index)) continue;
            const int now = ++holders;
            int seen = most.load();
            // Raises the recorded maximum without a lock. A failed exchange reloads seen, so the
            // loop ends as soon as either thread has stored a value at least as high as now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // The count goes down before the flag is given back. In the other order the second
            // thread could enter first and be counted as a second holder.
            --holders;
            m.EndProcessing(index);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1);
}

TEST_F(SensorTest, SearchKeepsOnlyClipOnSensorsAndRegistersNoPin) {
    bus_.load("sensor-clip-on");
    oxsim::Overrides other;
    other.serial = "SN000003";
    // The second sensor has another USB product number and another name, so the search finds two
    // devices and keeps one.
    other.usbProduct = 0x8000;
    oxsim::Monitor& foreign = bus_.load("sensor-clip-on", other);
    foreign.setBytes(code(0xFF10, 1), {0, 0, 'O', 't', 'h', 'e', 'r'});
    CSNX2Manage& m = deviceManage();
    EXPECT_EQ(m.Find(0), 1);
    EXPECT_TRUE(m.IsSNX2(0));
    EXPECT_EQ(m.GetPIN(0), 0);
    EXPECT_EQ(m.GetCommunicationPath(0), 1u);
    // Index 1 has no device behind it, and its path is reported as 3, not as the 1 of the sensor
    // that was kept.
    EXPECT_EQ(m.GetCommunicationPath(1), 3u);
}

}  // namespace
