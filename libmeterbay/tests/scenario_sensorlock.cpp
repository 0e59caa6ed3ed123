// The monitor lock around the built-in sensor drivers' operations, over the real monitor control
// library and sensor stack on simulated monitors: an operation waits while another user holds
// the monitor, sends nothing to the sensor meanwhile, and gives the monitor back afterwards,
// also when the sensor fails. One process: what the loaders found stays.
#include <functional>
#include <map>

#include "libpanelio.h"
#include "meterbay.h"
#include "oxsim/oxsim.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("full");

using scenario::Holder;
using scenario::MonitorLockFn;
using Op = std::function<OxError(void*)>;

oxsim::ItemCode code(uint16_t page, uint16_t usage) { return oxsim::codeOrRaw(page, usage); }

// Transfers that reached the monitor beyond its identity report.
std::vector<std::string> traffic(const oxsim::Monitor& monitor) {
    std::vector<std::string> lines;
    for (const auto& line : monitor.transcript())
        if (line.code != oxsim::item::kIdentity)
            lines.push_back(line.text());
    return lines;
}

class SensorLock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
        bus_ = new oxsim::Bus;
        v3_ = &bus_->load("sensor-ifs-v3");
        oxsim::Overrides front;
        front.serial = "ZF105001";
        front.product = "ZF104";
        // A front sensor without arm (capability 04 01).
        front_ = &bus_->loadText(
            R"({"extends": "sensor-zf104", "items": [{"page": "0xff10", "usage": 240, "size": 2, "bytes": "04 01"}]})",
            front);
        using FindEx = int (*)(uint32_t);
        using RetrieveEx = uint32_t (*)(uint32_t, int, void**);
        using AddFn = uint32_t (*)(void*, char*, char*);
        auto find = scenario::function<FindEx>(kDir, "libpanelio_x64.so", "OxFindEx");
        auto retrieve = scenario::function<RetrieveEx>(kDir, "libpanelio_x64.so", "OxRetrieveEx");
        auto add = scenario::function<AddFn>(kDir, "liboxc_x64.so", "OxCtrlAddMonitorInstance");
        ASSERT_TRUE(find && retrieve && add);
        // The older hover sensor and the simplified front sensor.
        for (const auto& [serial, capability] : {std::pair<const char*, const char*>{"KIND0010", "02 02"},
                                                 {"KIND0009", "10 04"}}) {
            oxsim::Overrides o;
            o.serial = serial;
            o.product = "ZF104";
            bus_->loadText(R"({"extends": "sensor-ifs-v3", "items": [{"page": "0xff10", "usage": 240, "size": 2, "bytes": ")" +
                               std::string(capability) + R"("}]})",
                           o);
        }
        ASSERT_EQ(find(OX_FAMILY_MONITOR), 4);
        for (int i = 0; i < 4; ++i) {
            void* hid = nullptr;
            char serial[9] = {};
            char product[17] = {};
            ASSERT_EQ(retrieve(OX_FAMILY_MONITOR, i, &hid), 0u);
            ASSERT_EQ(add(hid, serial, product), 0u);  // all known to the monitor library
            hids_[serial] = hid;
        }
        v3Hid_ = hids_["ZF110001"];
        frontHid_ = hids_["ZF105001"];
        ASSERT_TRUE(v3Hid_ && frontHid_);
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(lock && unlock);
        MDSetThreadUnsafeOption(0);
        v3_->clearInjections();
        front_->clearInjections();
    }

    // Runs op while another user holds the monitor: what reached the monitor while held, and
    // whether the operation had ended before the monitor was given back.
    struct Held {
        std::vector<std::string> traffic;
        bool endedWhileHeld = false;
        OxError rc = 0xFFFFFFFFu;
    };
    Held whileHeld(oxsim::Monitor& monitor, const char* serial, const char* product, void* h, const Op& op) {
        Held out;
        Holder holder(lock, unlock, serial, product);
        EXPECT_TRUE(holder.held());
        monitor.clearTranscript();
        std::atomic<bool> ended{false};
        std::thread run([&] {
            out.rc = op(h);
            ended = true;
        });
        // A lock that works keeps the operation waiting however long this is; a missing one
        // shows within it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        out.endedWhileHeld = ended;
        out.traffic = traffic(monitor);
        holder.letGo();
        run.join();
        return out;
    }
    bool monitorIsFree(const char* serial, const char* product) {
        return scenario::endsSoon([=] {
            Holder other(lock, unlock, serial, product);
            EXPECT_TRUE(other.held());
        });
    }

    MonitorLockFn lock = scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlLockMonitor");
    MonitorLockFn unlock = scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlUnlockMonitor");
    static oxsim::Bus* bus_;
    static oxsim::Monitor* v3_;
    static oxsim::Monitor* front_;
    static void* v3Hid_;
    static void* frontHid_;
    static std::map<std::string, void*> hids_;
};
std::map<std::string, void*> SensorLock::hids_;
oxsim::Bus* SensorLock::bus_ = nullptr;
oxsim::Monitor* SensorLock::v3_ = nullptr;
oxsim::Monitor* SensorLock::front_ = nullptr;
void* SensorLock::v3Hid_ = nullptr;
void* SensorLock::frontHid_ = nullptr;

colour g_colour{};
MDSensorPosition g_position = 0;

struct Case {
    const char* name;
    Op op;
    oxsim::ItemCode failing;  // the item made to fail, or 0
};

std::vector<Case> v3Cases() {
    colour patch{};
    patch.R = 0.5;
    patch.G = 0.25;
    patch.B = 1;
    return {
        {"calibrate", [](void* h) { return MDCalibrate(h); }, code(0xFF10, 103)},
        {"arm out", [](void* h) { return MDTakeOutArm(h); }, code(0xFF10, 99)},
        {"arm in", [](void* h) { return MDTakeInArm(h); }, code(0xFF10, 99)},
        {"position", [](void* h) { return MDGetSensorPosition(h, &g_position); }, code(0xFF10, 99)},
        {"measure", [](void* h) { return MDMeasureXYZ(h, &g_colour); }, code(0xFF10, 101)},
        {"valid", [](void* h) { return static_cast<OxError>(MDIsValidConnection(h) ? 0 : 1); }, 0},
        {"black", [](void* h) { return MDUpdateBlackCancelParam(h); }, code(0xFF01, 82)},
        {"patch", [patch](void* h) { return MDMeasureXYZWithPatch(h, &g_colour, patch); }, code(0xFF10, 101)},
    };
}

TEST_F(SensorLock, EveryOperationWaitsForTheMonitorAndGivesItBackAlsoWhenItFails) {
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(v3Hid_, &h), 0u);
    ASSERT_EQ(MDGetDeviceID(h), 304);
    for (const Case& c : v3Cases()) {
        SCOPED_TRACE(c.name);
        const Held held = whileHeld(*v3_, "ZF110001", "ZF110", h, c.op);
        EXPECT_FALSE(held.endedWhileHeld);
        // Only the patch is handed over without the monitor: the measurement waits for it.
        if (std::string(c.name) == "patch") {
            ASSERT_EQ(held.traffic.size(), 1u);
            EXPECT_EQ(held.traffic[0].rfind("S 0xff1400e7", 0), 0u) << held.traffic[0];
        } else {
            EXPECT_EQ(held.traffic, std::vector<std::string>{});
        }
        EXPECT_EQ(held.rc, 0u);
        EXPECT_TRUE(monitorIsFree("ZF110001", "ZF110"));
        if (!c.failing)
            continue;
        // The sensor fails the operation: its code, and the monitor given back all the same.
        v3_->inject({c.failing, oxsim::Outcome::TransferFailure, -1});
        EXPECT_NE(c.op(h), 0u);
        v3_->clearInjections();
        EXPECT_TRUE(monitorIsFree("ZF110001", "ZF110"));
    }
    MDClose(&h);
    EXPECT_TRUE(monitorIsFree("ZF110001", "ZF110"));
}

TEST_F(SensorLock, TheOtherDriversWaitForTheMonitorToo) {
    struct Other {
        const char* serial;
        MDDeviceID id;
        const char* name;
        Op op;
        bool waits;
        bool succeeds = true;  // false: the simulated sensor lacks the correlation tables and
                               // the operation fails; the monitor lock is what is looked at
    };
    const Other cases[] = {
        {"KIND0010", 301, "measure", [](void* h) { return MDMeasureXYZ(h, &g_colour); }, true},
        {"KIND0010", 301, "calibrate", [](void* h) { return MDCalibrate(h); }, true},
        // The older drivers ask the sensor's identity without the monitor.
        {"KIND0010", 301, "valid", [](void* h) { return static_cast<OxError>(MDIsValidConnection(h) ? 0 : 1); }, false},
        {"KIND0010", 301, "clear", [](void* h) { return MDClear9PointsCorrelationCorrection(h); }, true, false},
        {"KIND0010", 301, "release", [](void* h) { return MDReleaseCorrelationCorrection(h); }, true, false},
        {"KIND0010", 301, "apply", [](void* h) { return MDApplyCorrelationCorrection(h, 0); }, true, false},
        {"KIND0010", 301, "matrix", [](void* h) { return MDApplyCorrelationMatrix(h, 0); }, true, false},
        {"KIND0009", 303, "measure", [](void* h) { return MDMeasureXYZ(h, &g_colour); }, true},
    };
    for (const Other& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " " + c.name);
        oxsim::Monitor& monitor = *bus_->find(c.serial);
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(hids_[c.serial], &h), 0u);
        ASSERT_EQ(MDGetDeviceID(h), c.id);
        if (c.waits) {
            const Held held = whileHeld(monitor, c.serial, "ZF104", h, c.op);
            EXPECT_FALSE(held.endedWhileHeld);
            EXPECT_EQ(held.traffic, std::vector<std::string>{});
            if (c.succeeds)
                EXPECT_EQ(held.rc, 0u);
            else
                EXPECT_NE(held.rc, 0u);
        } else {
            Holder holder(lock, unlock, c.serial, "ZF104");
            ASSERT_TRUE(holder.held());
            OxError rc = 0xFFFFFFFFu;
            EXPECT_TRUE(scenario::endsSoon([&] { rc = c.op(h); }));
            EXPECT_EQ(rc, 0u);
        }
        EXPECT_TRUE(monitorIsFree(c.serial, "ZF104"));
        MDClose(&h);
    }
}

TEST_F(SensorLock, WithoutArmPositionAndArmAnswerAtOnceWithoutTheMonitor) {
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(frontHid_, &h), 0u);
    ASSERT_EQ(MDGetDeviceID(h), 302);
    EXPECT_EQ(MDHasArm(h), 0);
    EXPECT_EQ(MDHasMultipleSensorPosition(h), 0);
    const std::pair<Op, OxError> ops[] = {{[](void* d) { return MDGetSensorPosition(d, &g_position); }, 0},
                                          {[](void* d) { return MDTakeOutArm(d); }, 0x80000007u},
                                          {[](void* d) { return MDTakeInArm(d); }, 0x80000007u}};
    g_position = 9;
    for (const auto& [op, expected] : ops) {
        Holder holder(lock, unlock, "ZF105001", "ZF104");
        ASSERT_TRUE(holder.held());
        front_->clearTranscript();
        OxError rc = 0xFFFFFFFFu;
        EXPECT_TRUE(scenario::endsSoon([&, op = op] { rc = op(h); }));
        EXPECT_EQ(rc, expected);
        EXPECT_EQ(traffic(*front_), std::vector<std::string>{});
    }
    EXPECT_EQ(g_position, 0);  // the one position of a sensor without arm
    MDClose(&h);
}

TEST_F(SensorLock, ThreadUnsafeModeLocksNothing) {
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(v3Hid_, &h), 0u);
    ASSERT_EQ(MDSetThreadUnsafeOption(1), 0u);
    {
        // Another user holds the monitor; every operation goes ahead all the same.
        Holder holder(lock, unlock, "ZF110001", "ZF110");
        ASSERT_TRUE(holder.held());
        for (const Case& c : v3Cases()) {
            if (std::string(c.name) != "calibrate" && std::string(c.name) != "arm out" &&
                std::string(c.name) != "measure")
                continue;  // a few that reach the sensor (each costs the sensor library's pauses)
            SCOPED_TRACE(c.name);
            OxError rc = 0xFFFFFFFFu;
            EXPECT_TRUE(scenario::endsSoon([&] { rc = c.op(h); }));
            EXPECT_EQ(rc, 0u);
        }
    }
    MDSetThreadUnsafeOption(0);
    MDClose(&h);
}

}  // namespace
