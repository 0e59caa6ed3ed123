// The USB sensor through the MD* interface: the scripted lumscout library behind the sensor on
// the simulated bus, and the real monitor control library, held by another user, to show that
// the USB sensor never waits for a monitor lock.
#include <cstring>
#include <sstream>

#include "MDQORAColorSensor.h"
#include "libpanelio.h"
#include "meterbay.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("scripted");
template <typename Fn>
Fn lum(const char* name) {
    return scenario::function<Fn>(kDir, "liblumscout_x64.so", name);
}

struct ParamDesc {
    uint16_t year;
    uint8_t month, day, hour, minute;
    uint8_t gap[2];
    uint32_t identifier;
    char name[33];
};

class TZ2 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
        scenario::plugDevices(false);
    }
    void SetUp() override {
        ASSERT_NE(reset, nullptr);
        reset();
        model(1);
    }
    void TearDown() override {
        if (h)
            MDClose(&h);
        EXPECT_EQ(alive(), 0);  // every sensor object was given back
    }
    std::string calls() { return callsText(); }

    void (*reset)() = lum<void (*)()>("standin_lumscout_reset");
    void (*model)(int) = lum<void (*)(int)>("standin_lumscout_model");
    int (*alive)() = lum<int (*)()>("standin_lumscout_alive");
    void (*fail)(const char*, int, int) = lum<void (*)(const char*, int, int)>("standin_lumscout_fail");
    void (*success)(int) = lum<void (*)(int)>("standin_lumscout_success");
    const char* (*callsText)() = lum<const char* (*)()>("standin_lumscout_calls");
    void (*identity)(const char*, const char*) = lum<void (*)(const char*, const char*)>("standin_lumscout_identity");
    void (*led)(uint32_t*, uint32_t*, uint32_t*) = lum<void (*)(uint32_t*, uint32_t*, uint32_t*)>("standin_lumscout_led");
    void (*setLed)(uint32_t, uint32_t, uint32_t) = lum<void (*)(uint32_t, uint32_t, uint32_t)>("standin_lumscout_set_led");
    void (*reading)(double, double, double) = lum<void (*)(double, double, double)>("standin_lumscout_reading");
    void (*correction)(unsigned*, unsigned*) = lum<void (*)(unsigned*, unsigned*)>("standin_lumscout_correction");
    int (*param)(int, unsigned, void*) = lum<int (*)(int, unsigned, void*)>("standin_lumscout_param");
    void (*putParam)(int, unsigned, const void*) = lum<void (*)(int, unsigned, const void*)>("standin_lumscout_put_param");
    void* h = nullptr;
};

TEST_F(TZ2, OpenReadsNameAndSerialBounded) {
    // Texts that fill their whole buffers, without a terminator.
    identity(std::string(33, 'M').c_str(), std::string(9, 'S').c_str());
    ASSERT_EQ(MDOpen(19, &h), 0u);
    EXPECT_EQ(MDGetDeviceID(h), 19);
    EXPECT_EQ(std::string(MDGetName(h)), std::string(32, 'M'));
    EXPECT_EQ(std::string(MDGetSerialNumber(h)), std::string(8, 'S'));
    EXPECT_EQ(MDIsValidConnection(h), 1);
    EXPECT_EQ(MDCalibrate(h), 0x80000007u);
    EXPECT_EQ(MDIsCalibrationNecessary(h), 0);
    EXPECT_EQ(MDHasExteriorLight(h), 1);
    EXPECT_EQ(MDSetMode(h, 0, 0), 0u);
    EXPECT_EQ(MDSetMode(h, 0, 1), 0x80000007u);
    EXPECT_EQ(MDSetMode(h, 1, 0), 0x80000007u);
    fail("LUMSCOUTGetSerialNumber", -5, 1);
    EXPECT_EQ(MDIsValidConnection(h), 0);
    auto* driver = static_cast<MDMeterbay*>(h);
    EXPECT_TRUE(driver->isConnected());  // it holds its sensor
    MDClose(&h);

    // A failed serial read fails the open: the sensor is given back all the same.
    fail("LUMSCOUTGetSerialNumber", -5, 1);
    EXPECT_EQ(MDOpen(19, &h), static_cast<OxError>(-5));
    EXPECT_EQ(h, nullptr);
}

TEST_F(TZ2, MeasurementsAndTheirFailures) {
    ASSERT_EQ(MDOpen(19, &h), 0u);
    reading(30, 40, 30);
    colour c{};
    c.R = 5;
    EXPECT_EQ(MDMeasureXYZ(h, &c), 0u);
    EXPECT_EQ(c.Y, 40);
    EXPECT_DOUBLE_EQ(c.x, 0.3);
    EXPECT_EQ(c.R, 5);
    MDMeasurementData raw{{7, 7, 7}};
    EXPECT_EQ(MDMeasureRaw(h, &raw), 0u);
    EXPECT_EQ(raw.values[1], 400);
    fail("LUMSCOUTMeasureRaw", -3, 1);
    raw = MDMeasurementData{{7, 7, 7}};
    EXPECT_EQ(MDMeasureRaw(h, &raw), static_cast<OxError>(-3));
    EXPECT_EQ(raw.values[0], 7);
    fail("LUMSCOUTMeasureXYZ", -3, 1);
    c = colour{};
    c.x = 0.9;
    EXPECT_EQ(MDMeasureXYZ(h, &c), static_cast<OxError>(-3));
    EXPECT_EQ(c.x, 0.9);  // no chromaticity from a failed measurement
    // Readings whose sum has no chromaticity are no readings: beyond a double, or below 0.
    for (double v : {1e308, -1.0}) {
        reading(v, v, v);
        c = colour{};
        c.Y = c.x = 0.9;
        EXPECT_EQ(MDMeasureXYZ(h, &c), 0x80000000u) << v;
        EXPECT_EQ(c.Y, 0.9) << v;
        EXPECT_EQ(c.x, 0.9) << v;
    }
}

TEST_F(TZ2, ExteriorLight) {
    ASSERT_EQ(MDOpen(19, &h), 0u);
    struct Case {
        signed char enabled;
        unsigned value;
        OxError rc;
        uint32_t wantValue, wantEnabled;
    };
    const Case cases[] = {
        {1, 0, 0x80000001u, 3, 0}, {1, 6, 0x80000001u, 3, 0}, {1, 1, 0, 1, 1}, {0, 5, 0, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        reset();
        setLed(1, 3, 0);
        EXPECT_EQ(MDSetExteriorLightEnabled(h, c.enabled, c.value), c.rc);
        uint32_t state = 0, value = 0, enabled = 0;
        led(&state, &value, &enabled);
        EXPECT_EQ(value, c.wantValue);
        EXPECT_EQ(enabled, c.wantEnabled);
        EXPECT_EQ(state, 1u);  // the lighting state stays as read
        if (c.rc) {
            EXPECT_EQ(calls(), "");  // refused before any lumscout call
        }
    }
    // Only 1 means on; value and enabled stay as read.
    setLed(1, 4, 1);
    EXPECT_EQ(MDSetExteriorLightingState(h, 2), 0u);
    uint32_t state = 9, value = 0, enabled = 0;
    led(&state, &value, &enabled);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(enabled, 1u);
    // A positive library result: 0 from the state read, passed on by the enabled read.
    success(3);
    MDExteriorLightingState s = 7;
    EXPECT_EQ(MDGetExteriorLightingState(h, &s), 0u);
    EXPECT_EQ(s, 0);
    signed char on = 0;
    unsigned v = 0;
    EXPECT_EQ(MDGetExteriorLightEnabled(h, &on, &v), 3u);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(MDGetExteriorLightEnabled(h, nullptr, &v), 0x80000002u);
    EXPECT_EQ(MDGetExteriorLightingState(h, nullptr), 0x80000002u);
}

TEST_F(TZ2, CalibrationSetOption) {
    ASSERT_EQ(MDOpen(19, &h), 0u);
    auto* driver = static_cast<MDQORATZ2*>(static_cast<MDMeterbay*>(h));
    ASSERT_EQ(driver->setCorrelationIndex(4, 9), 0u);
    EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_CALIBRATIONSET", 2), 0u);
    unsigned first = 0, second = 7;
    correction(&first, &second);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 0u);  // the second index set before is lost
    long value = 0;
    EXPECT_EQ(MDGetDeviceOptionValue(h, "OPT_CALIBRATIONSET", &value), 0u);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_OTHER", 2), 0x80000007u);
    fail("LUMSCOUTSetCorrectionSetting", -4, 1);
    EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_CALIBRATIONSET", 1), 0x80000000u);
    fail("LUMSCOUTGetCorrectionSetting", -4, 1);
    value = 11;
    EXPECT_EQ(MDGetDeviceOptionValue(h, "OPT_CALIBRATIONSET", &value), static_cast<OxError>(-4));
    EXPECT_EQ(value, 11);
}

TEST_F(TZ2, ParameterDescriptionsBothWays) {
    ASSERT_EQ(MDOpen(19, &h), 0u);
    ASSERT_EQ(MDSetDeviceOptionValue(h, "OPT_CALIBRATIONSET", 3), 0u);
    MDParameterDescription d{};
    d.id = 2026;
    d.byte0 = 12;
    d.byte1 = 31;
    d.byte2 = 23;
    d.byte3 = 59;
    d.value = 77;
    std::memset(d.text, 'N', sizeof d.text);  // 33 characters, no terminator
    ASSERT_EQ(MDSetParameterDescription(h, d), 0u);
    ParamDesc stored{};
    ASSERT_EQ(param(0, 3, &stored), 1);  // page 0 at the calibration set's index
    EXPECT_EQ(stored.year, 2026);
    EXPECT_EQ(stored.minute, 59);
    EXPECT_EQ(stored.identifier, 77u);
    EXPECT_EQ(std::string(stored.name), std::string(32, 'N'));  // terminated inside its field

    // A sensor entry without a terminator is read back terminated as well.
    std::memset(stored.name, 'Q', sizeof stored.name);
    putParam(0, 3, &stored);
    MDParameterDescription out{};
    out.value = -1;
    ASSERT_EQ(MDGetParameterDescription(h, &out), 0u);
    EXPECT_EQ(std::string(out.text), std::string(32, 'Q'));
    EXPECT_EQ(out.id, 2026);
    EXPECT_EQ(out.value, 77);

    // A failed read leaves the caller's record untouched.
    fail("LUMSCOUTGetParamDesc", -6, 1);
    MDParameterDescription keep{};
    keep.value = 5;
    EXPECT_EQ(MDGetParameterDescription(h, &keep), static_cast<OxError>(-6));
    EXPECT_EQ(keep.value, 5);
    EXPECT_EQ(MDGetParameterDescription(h, nullptr), 0x80000002u);
}

TEST_F(TZ2, NoOperationWaitsForTheMonitorLibrary) {
    // The sensor's own device is known to the monitor library, and another user holds both it
    // and the library's global lock: whatever the driver does ends all the same.
    auto add = scenario::function<uint32_t (*)(void*, char*, char*)>(kDir, "liboxc_x64.so", "OxCtrlAddMonitorInstance");
    auto lockAll = scenario::function<void (*)()>(kDir, "liboxc_x64.so", "OxCtrlLock");
    auto unlockAll = scenario::function<void (*)()>(kDir, "liboxc_x64.so", "OxCtrlUnlock");
    auto lock = scenario::function<scenario::MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlLockMonitor");
    auto unlock = scenario::function<scenario::MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlUnlockMonitor");
    ASSERT_TRUE(add && lockAll && unlockAll && lock && unlock);
    void* sensorHid = scenario::handlesBySerial(kDir, OX_FAMILY_SENSOR)["TZ200001"];
    ASSERT_NE(sensorHid, nullptr);
    char serial[9] = {};
    char product[17] = {};
    ASSERT_EQ(add(sensorHid, serial, product), 0u);
    ASSERT_STREQ(serial, "TZ200001");

    scenario::Holder monitor(lock, unlock, serial, product);
    ASSERT_TRUE(monitor.held());
    std::atomic<bool> go{false}, taken{false};
    std::thread library([&] {
        lockAll();
        taken = true;
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        unlockAll();
    });
    while (!taken)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    OxError rc = 0xFFFFFFFFu;
    EXPECT_TRUE(scenario::endsSoon([&] {
        void* d = nullptr;
        rc = MDOpen(19, &d);
        colour c{};
        MDMeasurementData raw{};
        MDExteriorLightingState s = 0;
        long value = 0;
        MDParameterDescription desc{};
        MDIsValidConnection(d);
        MDMeasureXYZ(d, &c);
        MDMeasureRaw(d, &raw);
        MDSetExteriorLightEnabled(d, 1, 1);
        MDGetExteriorLightingState(d, &s);
        MDSetDeviceOptionValue(d, "OPT_CALIBRATIONSET", 2);
        MDGetDeviceOptionValue(d, "OPT_CALIBRATIONSET", &value);
        MDSetParameterDescription(d, desc);
        MDGetParameterDescription(d, &desc);
        MDClose(&d);
    }));
    EXPECT_EQ(rc, 0u);
    go = true;
    library.join();
}

TEST_F(TZ2, ASecondOpenFailsAndTheSensorIsGivenBack) {
    ASSERT_EQ(MDOpen(19, &h), 0u);
    auto* driver = static_cast<MDMeterbay*>(h);
    {
        std::lock_guard<MDMeterbay> hold(*driver);
        EXPECT_EQ(driver->open(0), 0x80000000u);
    }
    EXPECT_EQ(alive(), 0);
    EXPECT_FALSE(driver->isConnected());  // closed: no sensor, cannot open
}

}  // namespace
