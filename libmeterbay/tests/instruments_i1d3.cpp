// The i1 Display Pro over the scripted SDK stand-in (named through the library folder): the
// open sequence with the clean-up of every failing step, readings, calibration sets both ways.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "MDEyeOneDisplayPro.h"
#include "meterbay.h"

namespace {

const std::string kDir = std::string(METERSTUBS_DIR) + "/full";

template <typename Fn>
Fn standin(const char* name) {
    // A file already loaded is not loaded a second time, so the hooks script the same copy the
    // driver uses when it opens this path.
    void* library = dlopen((kDir + "/libi1d3_x64.so").c_str(), RTLD_LAZY);
    return library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

class I1DisplayPro : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
        reset = standin<void (*)(unsigned)>("standin_i1d3_reset");
        ASSERT_NE(reset, nullptr);
        fail = standin<void (*)(const char*, int)>("standin_i1d3_fail");
        openFailures = standin<void (*)(int)>("standin_i1d3_open_failures");
        report = standin<void (*)(int, double)>("standin_i1d3_report");
        calibrations = standin<void (*)(const uint16_t*, int)>("standin_i1d3_calibrations");
        currentKey = standin<int (*)()>("standin_i1d3_current_key");
        setCurrentKey = standin<void (*)(uint16_t)>("standin_i1d3_set_current_key");
        result = standin<void (*)(double, double, double)>("standin_i1d3_result");
        callsFn = standin<const char* (*)()>("standin_i1d3_calls");
        serialFn = standin<void (*)(const char*)>("standin_i1d3_serial");
        initialized = standin<int (*)()>("standin_i1d3_is_initialized");
        instrument();
    }
    void TearDown() override {
        // Needed when a failed ASSERT leaves a test before its MDClose.
        if (MDEyeOneDisplayPro::Inst().opened())
            MDEyeOneDisplayPro::Inst().close();
    }
    // One instrument with the four calibrations the sets name and one more.
    void instrument() {
        // The argument is the number of attached instruments; 0 makes the open fail after
        // GetNumberOfDevices.
        reset(1);
        // Key 0 is the factory calibration an open selects. It is not first, so a driver that took
        // the first entry would end up with 7, the key no set stands for.
        const uint16_t keys[] = {7, 0, 9, 6, 18};
        calibrations(keys, 5);
    }
    std::string calls() const { return callsFn(); }

    void (*reset)(unsigned) = nullptr;
    void (*fail)(const char*, int) = nullptr;
    // How many DeviceOpen calls fail before one succeeds. The driver tries twice, so 1 still opens
    // and 2 does not.
    void (*openFailures)(int) = nullptr;
    void (*report)(int, double) = nullptr;
    void (*calibrations)(const uint16_t*, int) = nullptr;
    int (*currentKey)() = nullptr;
    void (*setCurrentKey)(uint16_t) = nullptr;
    void (*result)(double, double, double) = nullptr;
    const char* (*callsFn)() = nullptr;
    void (*serialFn)(const char*) = nullptr;
    int (*initialized)() = nullptr;
};

// The order matters: mode and time are each read back right after being set, and the calibration
// list is fetched before a calibration is chosen from it.
const std::string kOpened =
    "Initialize,GetNumberOfDevices,GetDeviceHandle,DeviceOpen,SetMeasurementMode,"
    "GetMeasurementMode,"
    "SetTargetLCDTime,GetTargetLCDTime,SetSupportFilePath,GetCalibrationList,SetCalibration,"
    "GetSerialNumber";

TEST_F(I1DisplayPro, OpenAndClose) {
    void* h = nullptr;
    ASSERT_EQ(MDOpen(11, &h), 0u);
    EXPECT_EQ(calls(), kOpened);
    EXPECT_STREQ(MDGetSerialNumber(h), "I1D3-000777");
    EXPECT_EQ(MDSupportsAmbient(h), 1);
    EXPECT_EQ(currentKey(), 0);
    EXPECT_EQ(MDIsValidConnection(h), 1);
    // Clears the log but not the session, so the next check sees the calls of the close alone.
    reset(1);
    EXPECT_EQ(MDClose(&h), 0u);
    EXPECT_EQ(calls(), "DeviceClose,Destroy");
    EXPECT_FALSE(MDEyeOneDisplayPro::Inst().supportsAmbient());
    EXPECT_EQ(MDEyeOneDisplayPro::Inst().calibrate(), 0x80000007u);
}

TEST_F(I1DisplayPro, EachFailingOpenStepCleansUpWhatWasSetUp) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain pointer. They reach the hooks through the
        // fixture reference, which is why the fixture's members are public.
        void (*script)(I1DisplayPro&);
        const char* calls;  // the calls from the failing step on
    };
    // The clean-up depends on how far the open got: nothing after a failed Initialize, Destroy
    // alone until the device is open, and DeviceClose before Destroy from then on.
    const Case cases[] = {
        {"initialize", [](I1DisplayPro& t) { t.fail("Initialize", 3); }, "Initialize"},
        {"no instrument", [](I1DisplayPro& t) { t.reset(0); }, "GetNumberOfDevices,Destroy"},
        {"handle", [](I1DisplayPro& t) { t.fail("GetDeviceHandle", 3); },
         "GetDeviceHandle,Destroy"},
        {"open twice", [](I1DisplayPro& t) { t.openFailures(2); }, "DeviceOpen,DeviceOpen,Destroy"},
        {"mode", [](I1DisplayPro& t) { t.fail("SetMeasurementMode", 3); },
         "SetMeasurementMode,DeviceClose,Destroy"},
        {"mode read back", [](I1DisplayPro& t) { t.report(2, -1); },
         "GetMeasurementMode,DeviceClose,Destroy"},
        {"time", [](I1DisplayPro& t) { t.fail("SetTargetLCDTime", 3); },
         "SetTargetLCDTime,DeviceClose,Destroy"},
        {"time read back", [](I1DisplayPro& t) { t.report(-1, 1.002); },
         "GetTargetLCDTime,DeviceClose,Destroy"},
        {"support folder", [](I1DisplayPro& t) { t.fail("SetSupportFilePath", 3); },
         "SetSupportFilePath,DeviceClose,Destroy"},
        {"no factory calibration",
         [](I1DisplayPro& t) {
             const uint16_t keys[] = {9};
             t.calibrations(keys, 1);
         },
         "GetCalibrationList,DeviceClose,Destroy"},
        {"serial", [](I1DisplayPro& t) { t.fail("GetSerialNumber", 3); },
         "GetSerialNumber,DeviceClose,Destroy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the failure scripted by the previous case; it has to run before the new script,
        // which it would otherwise wipe out.
        instrument();
        c.script(*this);
        void* h = nullptr;
        EXPECT_EQ(MDOpen(11, &h), 0x80000000u);
        EXPECT_EQ(h, nullptr);
        const std::string all = calls();
        const std::string tail = c.calls;
        // Without this check a log shorter than the expected end would make the unsigned
        // subtraction wrap, and substr would throw.
        ASSERT_GE(all.size(), tail.size());
        EXPECT_EQ(all.substr(all.size() - tail.size()), tail) << all;
        EXPECT_EQ(initialized(), 0);  // the session was ended
        // Nothing of the failed session is used afterwards.
        colour col{};
        // Called on the driver object directly, since the failed open gave no handle.
        EXPECT_EQ(MDEyeOneDisplayPro::Inst().doMeasureXYZ(&col), 0x80000000u);
    }
    // One failed device open and a time within the tolerance still open.
    instrument();
    openFailures(1);
    // 1.0005 is accepted while 1.002 above is refused, so the tolerance lies between the two.
    report(-1, 1.0005);
    void* h = nullptr;
    EXPECT_EQ(MDOpen(11, &h), 0u);
    MDClose(&h);
}

TEST_F(I1DisplayPro, ReadingsAndTheirMode) {
    void* h = nullptr;
    ASSERT_EQ(MDOpen(11, &h), 0u);
    struct Case {
        const char* name;
        MDMeasurementMode mode;
        double Y, x, y;
        OxError rc;
        const char* call;
        double X, Z;  // expected; NaN: untouched
    };
    // Marks rows whose reading must fail. NaN is unequal even to itself, so the loop tests for it
    // with isnan.
    const double untouched = std::nan("");
    // Expected values follow X = x * Y / y and Z = (1 - x - y) * Y / y: for Y = 50 and x = y =
    // 0.3333, X is 50 and Z about 50.015. Mode 2 alone takes the ambient call. Y = 0 is a valid
    // black reading, whereas a negative or non-finite Y, y = 0 or x above 1 is an error.
    const Case cases[] = {
        {"display", 0, 100, 0.3127, 0.3290, 0, "Measure", 0.3127 * 100 / 0.3290,
         (1 - 0.3127 - 0.3290) * 100 / 0.3290},
        {"ambient", 2, 50, 0.3333, 0.3333, 0, "MeasureAmbient", 50, 0.3334 * 50 / 0.3333},
        {"mode 3 is a display reading", 3, 50, 0.3333, 0.3333, 0, "Measure", 50,
         0.3334 * 50 / 0.3333},
        {"black", 1, 0, 0.3, 0.3, 0, "Measure", 0, 0},
        {"not a number", 0, std::nan(""), 0.3, 0.3, 0x80000000u, "Measure", untouched, untouched},
        {"infinite", 0, INFINITY, 0.3, 0.3, 0x80000000u, "Measure", untouched, untouched},
        {"negative", 0, -1, 0.3, 0.3, 0x80000000u, "Measure", untouched, untouched},
        {"x not a number", 0, 100, std::nan(""), 0.3, 0x80000000u, "Measure", untouched,
         untouched},
        {"y of 0", 0, 100, 0.3, 0, 0x80000000u, "Measure", untouched, untouched},
        {"x above 1", 0, 100, 1.5, 0.3, 0x80000000u, "Measure", untouched, untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MDSetMode(h, c.mode, 0), 0u);
        // Comes after MDSetMode so that the log holds the reading alone.
        reset(1);
        result(c.Y, c.x, c.y);
        colour col{};
        // The sevens show both outcomes: a failed reading must leave X at 7, and a black one must
        // overwrite x and y.
        col.X = col.Z = col.x = col.y = 7;  // what an earlier reading left
        col.T = 5;
        EXPECT_EQ(MDMeasureXYZ(h, &col), c.rc);
        EXPECT_EQ(calls(), c.call);
        if (std::isnan(c.X)) {
            EXPECT_EQ(col.X, 7);
            continue;
        }
        EXPECT_NEAR(col.X, c.X, 1e-9);
        EXPECT_NEAR(col.Z, c.Z, 1e-9);
        EXPECT_EQ(col.Y, c.Y);
        // A successful reading fills in the colour values but keeps the caller's T.
        EXPECT_EQ(col.T, 5u);
        if (c.Y == 0) {
            EXPECT_EQ(col.x + col.y, 0);
        }
    }
    // A mode is kept although its observer was refused.
    EXPECT_EQ(MDSetMode(h, 2, 1), 0x80000007u);
    reset(1);
    result(1, 0.3, 0.3);
    colour col{};
    MDMeasureXYZ(h, &col);
    EXPECT_EQ(calls(), "MeasureAmbient");
    MDClose(&h);
}

TEST_F(I1DisplayPro, CalibrationSetsBothWays) {
    void* h = nullptr;
    ASSERT_EQ(MDOpen(11, &h), 0u);
    // Sets 0, 2, 4 and 5 select keys 0, 9, 6 and 18. Sets 1 and 3 have no calibration, and 6 and
    // -1 lie outside the range. A refused set must leave the key of the row before it.
    const struct {
        long set;
        OxError rc;
        int key;  // current key afterwards
    } switches[] = {{2, 0, 9},
                    {1, 0x80000000u, 9},
                    {4, 0, 6},
                    {3, 0x80000000u, 6},
                    {5, 0, 18},
                    {6, 0x80000000u, 18},
                    {-1, 0x80000000u, 18},
                    {0, 0, 0}};
    int previous = 0;
    for (const auto& s : switches) {
        SCOPED_TRACE(s.set);
        reset(1);
        const uint16_t keys[] = {7, 0, 9, 6, 18};
        calibrations(keys, 5);
        // Puts back the key the previous row ended with, so a refused set can be seen to keep it.
        setCurrentKey(static_cast<uint16_t>(previous));
        EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_CALIBRATIONSET", s.set), s.rc);
        EXPECT_EQ(currentKey(), s.key);
        if (s.rc != 0) {
            EXPECT_EQ(calls(), "");  // a set without a calibration never asks the SDK
        }
        previous = s.key;
    }
    // A list without the wanted key.
    const uint16_t only9[] = {9};
    calibrations(only9, 1);
    // Set 4 needs key 6, which the list lacks; the driver fails and does not fall back to the 9
    // that is there.
    EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_CALIBRATIONSET", 4), 0x80000000u);
    // The way back from key to set. Keys 7 and 19 belong to no set, so the call fails and still
    // writes -1 over the 99.
    const struct {
        uint16_t key;
        OxError rc;
        long set;
    } reads[] = {
        {0, 0, 0}, {6, 0, 4}, {9, 0, 2}, {18, 0, 5}, {7, 0x80000000u, -1}, {19, 0x80000000u, -1}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.key);
        setCurrentKey(r.key);
        long value = 99;
        EXPECT_EQ(MDGetDeviceOptionValue(h, "OPT_CALIBRATIONSET", &value), r.rc);
        EXPECT_EQ(value, r.set);
    }
    long value = 0;
    EXPECT_EQ(MDGetDeviceOptionValue(h, "OTHER", &value), 0x80000007u);
    EXPECT_EQ(MDSetDeviceOptionValue(h, "OTHER", 1), 0x80000007u);

    // Corrections first return to set 0; without a factory calibration they fail.
    const uint16_t keys[] = {7, 0, 9, 6, 18};
    calibrations(keys, 5);
    setCurrentKey(9);
    EXPECT_EQ(MDReleaseCorrection(h), 0u);
    EXPECT_EQ(currentKey(), 0);
    const uint16_t noFactory[] = {9};
    calibrations(noFactory, 1);
    // The return to set 0 needs key 0, which is not in the list, so the correction fails and no
    // corrector is installed.
    EXPECT_EQ(MDApplyPaperWhiteCorrection(h, 0), 0x80000000u);
    EXPECT_EQ(MDEyeOneDisplayPro::Inst().currentCorrector(), nullptr);
    MDClose(&h);
}

TEST_F(I1DisplayPro, SerialOfThirtyTwoCharactersAndPresence) {
    // Scripted before the open, which is when the driver reads the serial number. Of the 32
    // characters the first 31 come back, without the final F.
    serialFn("0123456789abcdef0123456789ABCDEF");
    void* h = nullptr;
    ASSERT_EQ(MDOpen(11, &h), 0u);
    EXPECT_EQ(std::string(MDGetSerialNumber(h)), "0123456789abcdef0123456789ABCDE");
    // The presence test opens and closes the whole session and leaves the driver closed.
    EXPECT_EQ(MDIsConnected(11), 1u);
    EXPECT_FALSE(MDEyeOneDisplayPro::Inst().opened());
    EXPECT_EQ(initialized(), 0);
    reset(0);
    EXPECT_EQ(MDIsConnected(11), 0u);
}

}  // namespace
