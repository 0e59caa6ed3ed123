// The built-in sensor drivers over the real monitor control library and sensor stack on
// simulated monitors: what each sensor kind answers, and the monitor lock around the drivers'
// operations (an operation waits while another user holds the monitor, sends nothing to the
// sensor meanwhile, and gives the monitor back afterwards, also when the sensor fails).
// One process: what the loaders found stays.
#include <functional>
#include <iterator>
#include <map>

#include "MDQORAColorSensor.h"
#include "libpanelio.h"
#include "meterbay.h"
#include "oxsim/oxsim.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("full");

using scenario::Holder;
using scenario::MonitorLockFn;
using Op = std::function<OxError(void*)>;

oxsim::ItemCode code(uint16_t page, uint16_t usage) {
    return oxsim::codeOrRaw(page, usage);
}

// Transfers that reached the monitor beyond its identity report.
std::vector<std::string> traffic(const oxsim::Monitor& monitor) {
    std::vector<std::string> lines;
    for (const auto& line : monitor.transcript())
        if (line.code != oxsim::item::kIdentity)
            lines.push_back(line.text());
    return lines;
}

// Monitors whose sensor kind the capability bytes (0xFF10/240) name, beside ZF110001 (the V3
// front sensor, 20 04) and ZF105001 (a front sensor without arm, 04 01).
const std::pair<const char*, const char*> kKinds[] = {
    {"KIND0010", "02 02"},  // the older hover sensor
    {"KIND0007", "04 04"},  // front sensor with arm
    {"KIND0006", "08 00"},  // monochrome front sensor
    {"KIND0008", "08 04"},  // monochrome front sensor with arm
    {"KIND0009", "10 04"},  // simplified front sensor
    {"KIND0012", "40 02"},  // hover sensor version 2
};

const std::pair<const char*, const char*> kWarning[] = {{"WARN0011", "20 04"},
                                                        {"WARN0007", "04 04"}};
const char* const kWarningSensor = R"({"module": "sensor", "kind": "monitor",
    "measure": {"xyz": [30, 40, 30], "busy": 0, "end": "warning"}, "arm": {"moving": 0},
    "framed": [[65300, 201, 0], [65300, 204, 2]]})";

class RealSensors : public ::testing::Test {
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
        // One monitor per further sensor kind, by its capability bytes.
        for (const auto& [serial, capability] : kKinds) {
            oxsim::Overrides o;
            o.serial = serial;
            o.product = "ZF104";
            bus_->loadText(
                R"({"extends": "sensor-ifs-v3", "items": [{"page": "0xff10", "usage": 240, "size": 2, "bytes": ")" +
                    std::string(capability) + R"("}]})",
                o);
        }
        // Sensors whose measurement ends with a warning: a V3 front sensor and one before V3.
        for (const auto& [serial, capability] : kWarning) {
            oxsim::Overrides o;
            o.serial = serial;
            o.product = "ZF104";
            bus_->loadText(
                std::string(
                    R"({"extends": "sensor-ifs-v3", "items": [{"page": "0xff10", "usage": 240, "size": 2, "bytes": ")") +
                    capability + R"("}], "modules": [)" + kWarningSensor + "]}",
                o);
        }
        bus_->load("sensor-clip-on");
        const int n = find(OX_FAMILY_MONITOR | OX_FAMILY_SENSOR);
        ASSERT_EQ(n, 3 + static_cast<int>(std::size(kKinds) + std::size(kWarning)));
        ASSERT_EQ(retrieve(OX_FAMILY_SENSOR, 0, &clipOnHid_), 0u);
        for (int i = 0; i < n - 1; ++i) {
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
    Held whileHeld(oxsim::Monitor& monitor, const char* serial, const char* product, void* h,
                   const Op& op) {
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
        return scenario::monitorIsFree(lock, unlock, serial, product);
    }

    MonitorLockFn lock =
        scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlLockMonitor");
    MonitorLockFn unlock =
        scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlUnlockMonitor");
    static oxsim::Bus* bus_;
    static oxsim::Monitor* v3_;
    static oxsim::Monitor* front_;
    static void* v3Hid_;
    static void* frontHid_;
    static std::map<std::string, void*> hids_;
    static void* clipOnHid_;
};
std::map<std::string, void*> RealSensors::hids_;
void* RealSensors::clipOnHid_ = nullptr;
oxsim::Bus* RealSensors::bus_ = nullptr;
oxsim::Monitor* RealSensors::v3_ = nullptr;
oxsim::Monitor* RealSensors::front_ = nullptr;
void* RealSensors::v3Hid_ = nullptr;
void* RealSensors::frontHid_ = nullptr;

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
        {"patch", [patch](void* h) { return MDMeasureXYZWithPatch(h, &g_colour, patch); },
         code(0xFF10, 101)},
    };
}

TEST_F(RealSensors, EveryOperationWaitsForTheMonitorAndGivesItBackAlsoWhenItFails) {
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

TEST_F(RealSensors, TheOtherDriversWaitForTheMonitorToo) {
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
        {"KIND0010", 301, "valid",
         [](void* h) { return static_cast<OxError>(MDIsValidConnection(h) ? 0 : 1); }, false},
        {"KIND0010", 301, "clear", [](void* h) { return MDClear9PointsCorrelationCorrection(h); },
         true, false},
        {"KIND0010", 301, "release", [](void* h) { return MDReleaseCorrelationCorrection(h); },
         true, false},
        {"KIND0010", 301, "apply", [](void* h) { return MDApplyCorrelationCorrection(h, 0); }, true,
         false},
        {"KIND0010", 301, "matrix", [](void* h) { return MDApplyCorrelationMatrix(h, 0); }, true,
         false},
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
            if (c.succeeds) {
                EXPECT_EQ(held.rc, 0u);
            } else {
                EXPECT_NE(held.rc, 0u);
            }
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

TEST_F(RealSensors, WithoutArmPositionAndArmAnswerAtOnceWithoutTheMonitor) {
    for (const char* serial : {"ZF105001", "KIND0006"}) {
        SCOPED_TRACE(serial);
        oxsim::Monitor& monitor = *bus_->find(serial);
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(hids_[serial], &h), 0u);
        ASSERT_EQ(MDGetDeviceID(h), 302);
        EXPECT_EQ(MDHasArm(h), 0);
        EXPECT_EQ(MDHasMultipleSensorPosition(h), 0);
        const std::pair<Op, OxError> ops[] = {
            {[](void* d) { return MDGetSensorPosition(d, &g_position); }, 0},
            {[](void* d) { return MDTakeOutArm(d); }, 0x80000007u},
            {[](void* d) { return MDTakeInArm(d); }, 0x80000007u}};
        g_position = 9;
        for (const auto& [op, expected] : ops) {
            Holder holder(lock, unlock, serial, "ZF104");
            ASSERT_TRUE(holder.held());
            monitor.clearTranscript();
            OxError rc = 0xFFFFFFFFu;
            EXPECT_TRUE(scenario::endsSoon([&, op = op] { rc = op(h); }));
            EXPECT_EQ(rc, expected);
            EXPECT_EQ(traffic(monitor), std::vector<std::string>{});
        }
        EXPECT_EQ(g_position, 0);  // the one position of a sensor without arm
        MDClose(&h);
    }
}

TEST_F(RealSensors, ThreadUnsafeModeLocksNothing) {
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

TEST_F(RealSensors, EachKindAnswersAsItsDriver) {
    struct Case {
        const char* serial;  // null: the clip-on sensor
        MDDeviceID id;
        int arm, positions;
        bool chromaticity;
    };
    const Case cases[] = {
        {nullptr, 301, 1, 1, true},     {"KIND0010", 301, 1, 1, true},
        {"ZF105001", 302, 0, 0, true},  {"KIND0007", 302, 1, 1, true},
        {"KIND0006", 302, 0, 0, true},  {"KIND0008", 302, 1, 1, true},
        {"KIND0009", 303, 1, 1, false}, {"ZF110001", 304, 1, 1, true},
        {"KIND0012", 305, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial ? c.serial : "clip-on");
        oxsim::Monitor& device = c.serial ? *bus_->find(c.serial) : bus_->monitor(bus_->size() - 1);
        void* hid = c.serial ? hids_[c.serial] : clipOnHid_;
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(hid, &h), 0u);
        EXPECT_EQ(MDGetDeviceID(h), c.id);
        if (c.serial) {  // a monitor's sensor goes by the monitor's identity
            EXPECT_STREQ(MDGetSerialNumber(h), c.serial);
            EXPECT_STREQ(MDGetName(h), device.product().c_str());
        }
        EXPECT_EQ(MDHasArm(h), c.arm);
        EXPECT_EQ(MDHasMultipleSensorPosition(h), c.positions);
        EXPECT_EQ(MDIsCalibrationNecessary(h), 1);
        EXPECT_EQ(MDSetMode(h, 0, 1), 0x80000007u);
        EXPECT_EQ(MDSetMode(h, 1, 0), 0x80000007u);
        EXPECT_EQ(MDSetMode(h, 0, 0), 0u);
        // The arm out and back in (on a few kinds: every move costs the sensor library's pauses).
        if (c.arm && c.serial &&
            (std::string(c.serial) == "KIND0010" || std::string(c.serial) == "KIND0007")) {
            ASSERT_EQ(MDTakeOutArm(h), 0u);
            MDSensorPosition position = 9;
            EXPECT_EQ(MDGetSensorPosition(h, &position), 0u);
            EXPECT_EQ(position, 2);
            ASSERT_EQ(MDTakeInArm(h), 0u);
            EXPECT_EQ(MDGetSensorPosition(h, &position), 0u);
            EXPECT_EQ(position, 1);
        }
        colour col{};
        for (double* v : {&col.R, &col.G, &col.B, &col.x, &col.y, &col.L})
            *v = -7;
        EXPECT_EQ(MDMeasureXYZ(h, &col), 0u);
        EXPECT_GT(col.Y, 0);
        if (c.chromaticity) {
            EXPECT_NEAR(col.x, col.X / (col.X + col.Y + col.Z), 1e-9);
        } else {
            EXPECT_EQ(col.x, 0.0);
        }
        EXPECT_EQ(col.R, -7);  // other members as the caller passed them
        EXPECT_EQ(col.L, -7);
        device.clearTranscript();
        EXPECT_EQ(MDClose(&h), 0u);
        if (!c.serial) {  // the clip-on sensor's control PIN is given back
            EXPECT_EQ(device.sets(code(0xFF10, 8)), 1);
        }
    }

    // The clip-on sensor refuses its control: the open fails with the code, no driver is
    // handed out.
    oxsim::Monitor& clipOn = bus_->monitor(bus_->size() - 1);
    clipOn.inject({code(0xFF10, 8), oxsim::Outcome::TransferFailure, 1});
    void* h = reinterpret_cast<void*>(3);
    EXPECT_NE(MDOpenWithHIDHandle(clipOnHid_, &h), 0u);
    EXPECT_EQ(h, reinterpret_cast<void*>(3));
    clipOn.clearInjections();
}

TEST_F(RealSensors, IdentifierAndNameUntilTheFirstOpen) {
    void* hid = hids_["KIND0007"];
    oxsim::Monitor& monitor = *bus_->find("KIND0007");
    monitor.clearTranscript();
    struct Case {
        std::unique_ptr<MDMeterbay> driver;
        MDDeviceID id;
        const char* name;
    };
    Case cases[] = {
        {std::make_unique<MDQORAColorSensor>(hid), 301, "Built-In Hover Sensor"},
        {std::make_unique<MDQORADeziRodizColorSensor>(hid), 302, "QORA Integrated Front Sensor"},
        {std::make_unique<MDQORADeziRodizColorSensorSimplified>(hid), 303,
         "QORA Integrated Front Sensor"},
        {std::make_unique<MDQORADeziRodizColorSensorBioMetalArm>(hid), 302,
         "QORA Integrated Front Sensor"},
        {std::make_unique<MDQORADeziRodizMonochroSensor>(hid), 302, "QORA Integrated Front Sensor"},
        {std::make_unique<MDQORADeziRodizMonochroSensorBioMetalArm>(hid), 302,
         "QORA Integrated Front Sensor"},
        {std::make_unique<MDQORAIFSv3>(hid), 304, "Integrated Front Sensor V3"},
        {std::make_unique<MDQORAHoverSensorV2>(hid), 305, "Hover Sensor Version 2"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.driver->getDeviceID(), c.id);
        EXPECT_EQ(c.driver->getName(), c.name);
        EXPECT_EQ(c.driver->getSerial(), "");
        c.driver.reset();  // an unopened driver gives nothing back
    }
    EXPECT_EQ(monitor.transcriptText(), "");  // nothing reached the monitor
}

TEST_F(RealSensors, AMeasurementWithAWarningIsKeptOnlyByTheV3Drivers) {
    struct Case {
        const char* serial;
        bool kept;
    };
    const Case cases[] = {{"WARN0011", true}, {"WARN0007", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(hids_[c.serial], &h), 0u);
        colour col{};
        col.Y = -7;
        col.x = -7;
        EXPECT_EQ(MDMeasureXYZ(h, &col), 0x80000020u);
        EXPECT_NEAR(col.Y, c.kept ? 40 : -7, 1e-6);
        EXPECT_NEAR(col.x, c.kept ? 0.3 : -7, 1e-6);
        MDClose(&h);
    }
}

TEST_F(RealSensors, ATemperatureFailureDoesNotStopTheSimplifiedMeasurement) {
    oxsim::Monitor& monitor = *bus_->find("KIND0009");
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(hids_["KIND0009"], &h), 0u);
    ASSERT_EQ(MDGetDeviceID(h), 303);
    monitor.clearTranscript();
    monitor.inject({code(0xFF14, 201), oxsim::Outcome::TransferFailure, 1});
    colour col{};
    EXPECT_EQ(MDMeasureXYZ(h, &col), 0u);
    EXPECT_GT(col.Z, 0);
    EXPECT_EQ(monitor.sets(code(0xFF14, 201)), 1);  // the temperature request was made, and failed
    EXPECT_GT(monitor.sets(code(0xFF10, 101)), 0);  // and the measurement went on
    monitor.clearInjections();
    MDClose(&h);
}

TEST_F(RealSensors, OnlyTheV3FrontSensorMeasuresWithAPatch) {
    colour patch{};
    patch.R = 0.5;
    patch.G = 0.25;
    patch.B = 1;
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(v3Hid_, &h), 0u);
    v3_->clearTranscript();
    colour col{};
    col.Y = -7;
    ASSERT_EQ(MDMeasureXYZWithPatch(h, &col, patch), 0u);
    EXPECT_NEAR(col.Y, 100.0, 1e-3);
    // The patch (10-bit colour: 511.5, 255.75, 1023 rounded) reaches the sensor before the
    // measurement.
    const auto lines = v3_->transcript();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().code, code(0xFF14, 231));
    const oxsim::Bytes& sent = lines.front().data;
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent[2] | sent[3] << 8, 512);
    EXPECT_EQ(sent[4] | sent[5] << 8, 256);
    EXPECT_EQ(sent[6] | sent[7] << 8, 1023);
    // A refused patch: its code, and no measurement after it.
    v3_->clearTranscript();
    v3_->inject({code(0xFF14, 231), oxsim::Outcome::TransferFailure, 1});
    EXPECT_NE(MDMeasureXYZWithPatch(h, &col, patch), 0u);
    EXPECT_EQ(v3_->sets(code(0xFF10, 101)), 0);
    v3_->clearInjections();
    MDClose(&h);

    // The version-2 hover sensor and the other built-in drivers take no patch and so measure
    // nothing with one; a plain measurement still works.
    for (const char* serial : {"KIND0012", "KIND0010"}) {
        SCOPED_TRACE(serial);
        oxsim::Monitor& monitor = *bus_->find(serial);
        ASSERT_EQ(MDOpenWithHIDHandle(hids_[serial], &h), 0u);
        monitor.clearTranscript();
        EXPECT_EQ(MDMeasureXYZWithPatch(h, &col, patch), 0x80000007u);
        EXPECT_EQ(traffic(monitor), std::vector<std::string>{});
        EXPECT_EQ(MDMeasureXYZ(h, &col), 0u);
        MDClose(&h);
    }
}

TEST_F(RealSensors, PositionFromTheArm) {
    oxsim::Monitor& monitor = *bus_->find("KIND0010");
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(hids_["KIND0010"], &h), 0u);
    struct Case {
        OxError (*move)(void*);  // null: a failing read of the arm's status
        OxError rc;
        MDSensorPosition position;
    };
    const Case cases[] = {
        {MDTakeInArm, 0, 1},
        {MDTakeOutArm, 0, 2},
        {nullptr, 0x80000000u, 9},  // the transport's own code is not what is returned
    };
    for (const Case& c : cases) {
        if (c.move) {
            ASSERT_EQ(c.move(h), 0u);
        } else {
            monitor.inject({code(0xFF10, 99), oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get});
        }
        MDSensorPosition position = 9;
        EXPECT_EQ(MDGetSensorPosition(h, &position), c.rc);
        EXPECT_EQ(position, c.position);
    }
    monitor.clearInjections();
    MDClose(&h);
}

}  // namespace
