// The interface by device index: busy flag, argument checks, measurement results and the
// combined results that the interface builds itself.
#include "fixture.h"

namespace {

using namespace snx2test;

// Splices a fragment into the sensor module of the base model. It must be one or more complete
// "key": value pairs without outer braces, such as "lux": {...}, or the JSON will not parse.
std::string withModule(const char* module) {
    return std::string(R"({"extends": "sensor-zf104", "modules": [{"module": "sensor", )") + module + "}]}";
}

TEST_F(SensorTest, BusyDeviceAnswersBusyAfterSixtySecondsAndTouchesNothing) {
    EXPECT_EQ(SNX2_LibVersion(), 0x010B0100u);
    const int index = registerMonitor("sensor-zf104");
    // Taking the flag by hand plays a call that is still running. The wait goes through the
    // virtual clock, so the sixty seconds cost no real time.
    deviceManage().GetDevDevice(index)->LockDevice();
    double x = 7, y = 7, z = 7;
    EXPECT_EQ(SNX2_MeasureXYZ(index, &x, &y, &z), 0x8000000cu);
    EXPECT_EQ(slept(), 60000u);
    EXPECT_EQ(x, 7);
    EXPECT_FALSE(SNX2_SupportedIRValue(index));
    EXPECT_EQ(bus_.takeTranscript(), "");
    // Without this the calls below would also end as busy and never reach their argument checks.
    deviceManage().GetDevDevice(index)->UnlockDevice();
    // A null output is refused before any traffic, and the flag is given back.
    EXPECT_EQ(SNX2_MeasureXYZ(index, &x, nullptr, &z), 0x80000000u);
    EXPECT_EQ(deviceManage().GetDevDevice(index)->LockStatus(), 0);
    EXPECT_EQ(SNX2_GetSerialModel(index, nullptr, nullptr), 0u);
    EXPECT_EQ(bus_.takeTranscript(), "");
    // No device has index 5, and that is reported before the null output is looked at.
    EXPECT_EQ(SNX2_GetFrontIlluminanceSensorRange(5, nullptr), 0x8000000au);
}

TEST_F(SensorTest, AMeasurementWarningKeepsTheValuesOfXYZOnly) {
    const int index = registerMonitor(withModule(R"("measure": {"xyz": [1, 2, 3], "end": "warning"})"));
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(SNX2_MeasureXYZ(index, &x, &y, &z), 0x80000020u);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(SNX2_MeasureRGB(index, &x, &y, &z), 0x80000020u);
    // y still held 2 from the XYZ call, so the 0 shows that the RGB call clears its outputs on a
    // warning, although both calls return the same code.
    EXPECT_EQ(y, 0);
}

TEST_F(SensorTest, FrontLuxRetriesFiveTimesWhileItReadsZero) {
    const int index = registerMonitor(withModule(R"("lux": {"front": [0, 0], "upper": [65535, 65535]})"));
    double lux = -1;
    EXPECT_EQ(SNX2_MeasureFrontIlluminanceByLux(index, &lux), 0u);
    EXPECT_EQ(lux, 0);
    EXPECT_EQ(monitor_->sets(code(0xFF10, 33)), 5);
    EXPECT_EQ(monitor_->gets(code(0xFF10, 33)), 5);
    // Every attempt sends, reads and sleeps 200 ms, 1000 ms in all. A reading that is still zero
    // after the fifth is then accepted as a valid result.
    EXPECT_EQ(slept(), 5u * 200u);
    // A raw 65535 is not handed on as a measurement but has an error code of its own.
    EXPECT_EQ(SNX2_MeasureUpperIlluminanceByLux(index, &lux), 0x80000011u);
}

TEST_F(SensorTest, ArgumentChecksOfTheInterface) {
    const int index = registerMonitor("sensor-zf104");
    // Some rows break two rules at once to pin the order of the checks: with v at 4000.5 and point
    // 5 the value wins and gives 0x80000001, while 1023 and 4000 pass and leave point 3 to give
    // 0x80000000. Getter and setter can differ for the same mistake, as the two rows for upper
    // point 3 show.
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        OxError (*call)(int);
        OxError expected;
    } cases[] = {
        {"front v above 4000 with a bad point", [](int i) { return SNX2_SetFrontIlluminanceSensorCorrection(i, 5, 5, 0, 4000.5); }, 0x80000001},
        {"front r above 1023", [](int i) { return SNX2_SetFrontIlluminanceSensorCorrection(i, 0, 0, 1024, 1); }, 0x80000001},
        {"front range 1 point 3", [](int i) { return SNX2_SetFrontIlluminanceSensorCorrection(i, 1, 3, 1023, 4000); }, 0x80000000},
        {"upper get point 3", [](int i) { double v; int r; return SNX2_GetUpperIlluminanceSensorCorrection(i, 3, &v, &r); }, 0x80000001},
        {"upper set point 3", [](int i) { return SNX2_SetUpperIlluminanceSensorCorrection(i, 3, 0, 0); }, 0x80000000},
        {"human detect time 0", [](int i) { uint16_t t; return SNX2_GetHumanDetectTimeToEnable(i, 0, &t); }, 0x80000000},
        {"human detect second 1024", [](int i) { return SNX2_SetHumanDetectCorrectionData(i, 7, 0, 1024); }, 0x80000001},
        {"human detect kind 7", [](int i) { return SNX2_SetHumanDetectCorrectionData(i, 7, 0, 0); }, 0x80000000},
        {"human detect get kind 2", [](int i) { int a, b; return SNX2_GetHumanDetectCorrectionData(i, 2, &a, &b); }, 0x80000001},
        {"luminance second 1024", [](int i) { return SNX2_SetLuminanceLevelCorrectionParams(i, 0, 0, 1024, 1); }, 0x80000001},
        {"luminance null level first", [](int i) { int16_t s; return SNX2_GetLuminanceLevelCorrectionParams(i, 0, 5, nullptr, &s); }, 0x80000000},
        {"temperature which 255", [](int i) { int64_t v; return SNX2_GetCurrentTemperatureSensorValue(i, 255, &v); }, 0x80000000},
        {"matrix table 1", [](int i) { double m[9]; return SNX2_GetColorSensorMatrix(i, 1, m); }, 0x80000000},
    };
    for (const auto& c : cases) {
        bus_.clearTranscript();
        EXPECT_EQ(c.call(index), c.expected) << c.name;
        EXPECT_EQ(bus_.takeTranscript(), "") << c.name;
        // An early return that kept the busy flag would block the next call on this device, so it
        // is checked after each refusal.
        EXPECT_EQ(deviceManage().GetDevDevice(index)->LockStatus(), 0) << c.name;
    }
}

TEST_F(SensorTest, GainSettingReportsAFailureOfEitherCall) {
    const int index = registerMonitor("sensor-zf104");
    EXPECT_EQ(SNX2_SetColorSensorGainSetting(index, 1, 1, 0, 1), 0u);
    // The setting is spread over items 107 and 108. Refusing one at a time shows that neither
    // result is dropped.
    monitor_->inject({code(0xFF14, 107), oxsim::Outcome::Refused, 1});
    EXPECT_EQ(SNX2_SetColorSensorGainSetting(index, 1, 1, 0, 1), 0x80000000u);
    monitor_->inject({code(0xFF14, 108), oxsim::Outcome::Refused, 1});
    EXPECT_EQ(SNX2_SetColorSensorGainSetting(index, 1, 1, 0, 1), 0x80000000u);
    int mode = 9, a = 9, b = 9, c = 9;
    EXPECT_EQ(SNX2_GetColorSensorGainSetting(index, &mode, &a, &b, &c), 0u);
    EXPECT_EQ(mode, 1);
    // The values 1, 0 and 1 add up to 2; untouched outputs would give 27.
    EXPECT_EQ(a + b + c, 2);
}

TEST_F(SensorTest, ArmPollsAndZeroCalibration) {
    const int index = registerMonitor("sensor-zf104");  // the arm moves for two polls
    EXPECT_EQ(SNX2_ColorSensorOpenWithSpecifiedTimeout(index, 50), 0x80000000u);  // one poll only
    EXPECT_EQ(monitor_->gets(code(0xFF10, 99)), 1);
    // A timed-out opening must give the device back, or closing and calibrating would answer busy.
    EXPECT_EQ(SNX2_ColorSensorClose(index), 0u);
    EXPECT_EQ(SNX2_DoColorSensorZeroCalib(index), 0u);
}

TEST_F(SensorTest, ZeroCalibrationResultOneFails) {
    // With busy at 0 there is no waiting, so the failure can only come from result 1.
    const int index = registerMonitor(withModule(R"("zeroCalib": {"busy": 0, "result": 1})"));
    EXPECT_EQ(SNX2_DoColorSensorZeroCalib(index), 0x80000000u);
}

TEST_F(SensorTest, HandleRegistration) {
    bus_.load("sensor-zf104");
    // Fetches the handle without registering it, so the index is -1 although the handle is already
    // valid.
    void* h = listMonitor();
    EXPECT_EQ(SNX2_GetHandleIndex(h), -1);
    EXPECT_TRUE(SNX2_ValidHandle(h));
    EXPECT_EQ(SNX2_RegisterHandle(h), 0u);
    EXPECT_EQ(SNX2_RegisterHandle(h), 0x80000004u);
    // Registered handles are numbered from 1000, apart from stand-alone devices, whose first index
    // is 0. The refused second registration does not change the number.
    EXPECT_EQ(SNX2_GetHandleIndex(h), 1000);
    EXPECT_TRUE(SNX2_ValidZF104Handle(h));
    EXPECT_FALSE(SNX2_ValidSNX2Handle(h));
}

}  // namespace
