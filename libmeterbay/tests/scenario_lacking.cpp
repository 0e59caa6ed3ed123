// Libraries that load but each lack one name: they load, and nothing calls through the
// missing name.
#include "DllModule.h"
#include "meterbay.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("lacking");

TEST(Lacking, LibrariesLackingANameLoadAndNothingCallsThroughIt) {
    ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
    scenario::plugDevices();
    const auto monitors = scenario::findMonitors(kDir);
    ASSERT_NE(monitors.registered, nullptr);

    auto add = scenario::function<void (*)(const char*, const char*, void*)>(
        kDir, "liboxc_x64.so", "standin_oxc_register");
    auto held = scenario::function<int (*)()>(kDir, "liboxc_x64.so", "standin_oxc_held");
    auto locks = scenario::function<int (*)()>(kDir, "liboxc_x64.so", "standin_oxc_lock_calls");
    auto unlocks = scenario::function<int (*)()>(kDir, "liboxc_x64.so", "standin_oxc_unlock_calls");
    auto answer = scenario::function<void (*)(int)>(kDir, "libpanelsense_x64.so",
                                                    "standin_panelsense_answer");
    ASSERT_TRUE(add && held && locks && unlocks && answer);
    add("12345678", "CG2700X", monitors.registered);

    // Without the monitor lock functions the guard takes the library's global lock.
    answer(11);
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(monitors.registered, &h), 0u);
    EXPECT_EQ(locks(), 2);  // the sensor kind search, then the driver's own open
    EXPECT_EQ(unlocks(), 2);
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(DllLiboxc::Inst().raw(oxc_fn::LockMonitor), nullptr);

    // The sensor library lacks the temperature function: a clear code, no call.
    EXPECT_EQ(MDCalcIFSTempCorrectParam(h), 0x80000010u);
    signed char enabled = 0;
    EXPECT_EQ(MDSetIFSBrightCorrectParamUpdateEnabled(h, 1), 0u);
    EXPECT_EQ(MDGetIFSBrightCorrectParamUpdateEnabled(h, &enabled), 0u);
    EXPECT_EQ(enabled, 1);
    MDClose(&h);

    // Without the timed arm calls the arm front sensors move with the plain ones.
    auto reset = scenario::function<void (*)()>(kDir, "libpanelsense_x64.so", "standin_panelsense_reset");
    auto calls = scenario::function<const char* (*)()>(kDir, "libpanelsense_x64.so",
                                                       "standin_panelsense_calls");
    ASSERT_TRUE(reset && calls);
    for (int kind : {7, 8}) {
        reset();
        answer(kind);
        ASSERT_EQ(MDOpenWithHIDHandle(monitors.registered, &h), 0u);
        EXPECT_EQ(MDTakeOutArm(h), 0u);
        EXPECT_EQ(MDTakeInArm(h), 0u);
        EXPECT_EQ(std::string(calls()),
                  "PANELSENSE_GetControl\nPANELSENSE_GetSerialModel\nSNX2H_ColorSensorOpen\n"
                  "SNX2H_ColorSensorClose\n");
        MDClose(&h);
    }

    // Without SNX2Helper nothing can be recalculated, and nothing is written.
    reset();
    answer(0);
    ASSERT_EQ(MDOpenWithHIDHandle(monitors.registered, &h), 0u);
    colour measured{};
    measured.Y = 100;
    EXPECT_EQ(MDApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(h, 0, measured),
              0x80000010u);
    MDCorrelationData data{};
    EXPECT_EQ(MDSetCorrelationData(h, &data, &measured), 0x80000010u);
    EXPECT_EQ(std::string(calls()).find("SNX2H_SetColorSensorCalibData"), std::string::npos);
    EXPECT_EQ(std::string(calls()).find("SNX2H_SetXYZCorrectionMatrix"), std::string::npos);
    MDClose(&h);

    // The SDK without its support-folder function loads; the folder cannot be handed over.
    EXPECT_EQ(MDInitEyeOneDisplayProEDRDirectoryPath("/x"), 0u);
    EXPECT_EQ(DllEyeOneDisplayPro::Inst().SetSupportFilePath(nullptr), static_cast<int>(0x80000007u));
}

}  // namespace
