// Every library in the named folder: the scripted monitor control and sensor libraries, the
// SDK stand-ins and the real HID transport over the simulated bus. One process: what the
// loaders found stays for the process.
#include <hgsys/SystemPath.h>
#include <sys/stat.h>

#include "DllModule.h"
#include "meterbay.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("full");

struct OxcStandIn {
    void (*reset)() = scenario::function<void (*)()>(kDir, "liboxc_x64.so", "standin_oxc_reset");
    void (*add)(const char*, const char*, void*) = scenario::function<void (*)(const char*, const char*, void*)>(
        kDir, "liboxc_x64.so", "standin_oxc_register");
    int (*running)() = scenario::function<int (*)()>(kDir, "liboxc_x64.so", "standin_oxc_running");
    int (*held)() = scenario::function<int (*)()>(kDir, "liboxc_x64.so", "standin_oxc_held");
    int (*locks)() = scenario::function<int (*)()>(kDir, "liboxc_x64.so", "standin_oxc_lock_calls");
    int (*unlocks)() = scenario::function<int (*)()>(kDir, "liboxc_x64.so", "standin_oxc_unlock_calls");
    uint32_t (*release)() = scenario::function<uint32_t (*)()>(kDir, "liboxc_x64.so", "OxCtrlRelease");
};

struct SenseStandIn {
    void (*reset)() = scenario::function<void (*)()>(kDir, "libpanelsense_x64.so", "standin_panelsense_reset");
    void (*answer)(int) = scenario::function<void (*)(int)>(kDir, "libpanelsense_x64.so", "standin_panelsense_answer");
    int (*asked)(int*, int) = scenario::function<int (*)(int*, int)>(kDir, "libpanelsense_x64.so", "standin_panelsense_asked");
    void (*onAsk)(void (*)(int)) = scenario::function<void (*)(void (*)(int))>(
        kDir, "libpanelsense_x64.so", "standin_panelsense_on_ask");
    int (*tempCalls)() = scenario::function<int (*)()>(kDir, "libpanelsense_x64.so", "standin_panelsense_temp_calls");
};

class Full : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
        scenario::plugDevices();
        monitors_ = scenario::findMonitors(kDir);
    }
    void SetUp() override {
        ASSERT_NE(oxc.reset, nullptr);
        ASSERT_NE(sense.reset, nullptr);
        ASSERT_NE(monitors_.registered, nullptr);
        ASSERT_NE(monitors_.identityOnly, nullptr);
        oxc.reset();
        oxc.add("12345678", "CG2700X", monitors_.registered);
        sense.reset();
        MDSetThreadUnsafeOption(0);
    }
    std::vector<int> asked() {
        int kinds[32];
        const int n = sense.asked(kinds, 32);
        return std::vector<int>(kinds, kinds + std::min(n, 32));
    }
    OxcStandIn oxc;
    SenseStandIn sense;
    static scenario::Monitors monitors_;
};
scenario::Monitors Full::monitors_;

TEST_F(Full, TheNamedFolderIsUsed) {
    void* h = nullptr;
    sense.answer(0);
    ASSERT_EQ(MDOpenWithHIDHandle(monitors_.registered, &h), 0u);
    MDClose(&h);
    // The functions the loaders bound come from the files in the folder.
    const std::pair<void*, const char*> bound[] = {
        {DllLibpanelsense::Inst().raw(panelsense_fn::ValidHandle), "libpanelsense_x64.so"},
        {DllLiboxc::Inst().raw(oxc_fn::LockMonitor), "liboxc_x64.so"},
        {DllLibpanelio::Inst().raw(panelio_fn::GetProductID), "libpanelio_x64.so"},
    };
    for (const auto& b : bound) {
        Dl_info info{};
        ASSERT_NE(dladdr(b.first, &info), 0) << b.second;
        EXPECT_EQ(std::string(info.dli_fname), kDir + "/" + b.second);
    }
}

TEST_F(Full, SensorKindsAreAskedInOrderAndDecideTheDriver) {
    struct Case {
        int kind;
        MDDeviceID id;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {0, 301, {0}},
        {10, 301, {0, 10}},
        {3, 302, {0, 10, 3}},
        {7, 302, {0, 10, 3, 7}},
        {6, 302, {0, 10, 3, 7, 6}},
        {8, 302, {0, 10, 3, 7, 6, 8}},
        {9, 303, {0, 10, 3, 7, 6, 8, 9}},
        {11, 304, {0, 10, 3, 7, 6, 8, 9, 11}},
        {12, 305, {0, 10, 3, 7, 6, 8, 9, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        sense.reset();
        sense.answer(c.kind);
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(monitors_.registered, &h), 0u);
        EXPECT_EQ(MDGetDeviceID(h), c.id);
        EXPECT_EQ(asked(), c.asked);
        EXPECT_EQ(MDGetHIDHandle(h), monitors_.registered);
        EXPECT_EQ(MDClose(&h), 0u);  // deletes the driver (the leak check at exit judges)
        EXPECT_EQ(h, nullptr);
    }
    sense.reset();
    sense.answer(-1);
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(MDOpenWithHIDHandle(monitors_.registered, &h), 0x80000000u);
    EXPECT_EQ(asked(), (std::vector<int>{0, 10, 3, 7, 6, 8, 9, 11, 12}));
    EXPECT_EQ(h, reinterpret_cast<void*>(1));
    EXPECT_EQ(oxc.held(), 0);
    EXPECT_EQ(MDOpenWithHIDHandle(nullptr, &h), 0x80000001u);
    EXPECT_EQ(MDOpenWithHIDHandle(monitors_.registered, nullptr), 0x80000001u);
}

int g_heldWhileAsked = -1;
int (*g_held)() = nullptr;
void recordHeld(int) { g_heldWhileAsked = g_held(); }

TEST_F(Full, TheMonitorIsLockedWhileItsSensorKindIsFoundAndReleasedAfter) {
    g_held = oxc.held;
    sense.onAsk(&recordHeld);
    sense.answer(3);
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(monitors_.registered, &h), 0u);
    EXPECT_EQ(g_heldWhileAsked, 1);
    EXPECT_EQ(oxc.held(), 0);
    EXPECT_EQ(oxc.locks(), 2);  // the sensor kind search, then the driver's own open
    EXPECT_EQ(oxc.unlocks(), 2);
    EXPECT_EQ(oxc.running(), 0);
    MDClose(&h);
}

TEST_F(Full, AMonitorFoundOnlyByItsIdentityReportLeavesNoRunningCall) {
    sense.answer(0);
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(monitors_.identityOnly, &h), 0u);
    EXPECT_EQ(MDGetHIDHandle(h), monitors_.identityOnly);
    MDClose(&h);
    // The lock was asked for with the identity report's names: kind search, open and close.
    EXPECT_EQ(oxc.locks(), 3);
    EXPECT_EQ(oxc.unlocks(), 3);
    EXPECT_EQ(oxc.running(), 0);
    EXPECT_EQ(oxc.release(), 0u);  // a release would not wait
}

TEST_F(Full, SerialAndProductOfAHandleFromTheRegistryOrTheIdentityReport) {
    struct Case {
        void* hid;
        const char* serial;
        const char* product;
    };
    const Case cases[] = {
        {monitors_.registered, "12345678", "CG2700X"},
        {monitors_.identityOnly, "87654321", "CS2400S"},  // trailing NULs and blanks dropped
    };
    for (const auto& c : cases) {
        char serial[9];
        char product[17];
        std::memset(serial, 'x', sizeof serial);
        std::memset(product, 'x', sizeof product);
        ASSERT_EQ(DllLiboxc::Inst().GetSerialProduct(c.hid, serial, product), 0u);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_STREQ(product, c.product);
    }
    char serial[9] = "keep";
    char product[17] = "keep";
    EXPECT_EQ(DllLiboxc::Inst().GetSerialProduct(nullptr, serial, product), 0x80000001u);
    EXPECT_STREQ(serial, "keep");
}

TEST_F(Full, ThreadUnsafeModeTakesNoLock) {
    ASSERT_EQ(MDSetThreadUnsafeOption(1), 0u);
    sense.answer(11);
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(monitors_.registered, &h), 0u);
    MDClose(&h);
    EXPECT_EQ(oxc.locks(), 0);
    EXPECT_EQ(oxc.unlocks(), 0);
}

TEST_F(Full, RegistryDriversStayAcrossClose) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(MDOpen(299, &a), 0u);
    void* first = a;
    MDClose(&a);
    ASSERT_EQ(MDOpen(299, &b), 0u);
    EXPECT_EQ(b, first);
    EXPECT_STREQ(MDGetName(b), "Mock");
    MDClose(&b);
}

TEST_F(Full, FrontSensorExportsReachTheSensorLibrary) {
    sense.answer(11);
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(monitors_.registered, &h), 0u);
    EXPECT_EQ(MDCalcIFSTempCorrectParam(h), 0u);
    EXPECT_EQ(sense.tempCalls(), 1);
    signed char enabled = 7;
    EXPECT_EQ(MDSetIFSBrightCorrectParamUpdateEnabled(h, 1), 0u);
    EXPECT_EQ(MDGetIFSBrightCorrectParamUpdateEnabled(h, &enabled), 0u);
    EXPECT_EQ(enabled, 1);
    MDClose(&h);
    void* mock = nullptr;
    MDOpen(299, &mock);
    EXPECT_EQ(MDCalcIFSTempCorrectParam(mock), 0x80000001u);
    MDClose(&mock);
}

TEST_F(Full, TheUSBSensorOpensByIdentifierAndItsModelIsChecked) {
    auto model = scenario::function<void (*)(int)>(kDir, "liblumscout_x64.so", "standin_lumscout_model");
    auto alive = scenario::function<int (*)()>(kDir, "liblumscout_x64.so", "standin_lumscout_alive");
    ASSERT_NE(model, nullptr);
    model(1);
    void* h = nullptr;
    ASSERT_EQ(MDOpen(19, &h), 0u);
    EXPECT_EQ(MDGetDeviceID(h), 19);
    EXPECT_STREQ(MDGetName(h), "TZ2");  // the sensor's model name from the open
    EXPECT_EQ(MDGetHIDHandle(h), nullptr);
    EXPECT_EQ(MDCalcIFSTempCorrectParam(h), 0x80000001u);
    EXPECT_EQ(alive(), 1);
    EXPECT_EQ(MDClose(&h), 0u);
    EXPECT_EQ(alive(), 0);
    model(2);
    h = reinterpret_cast<void*>(2);
    EXPECT_EQ(MDOpen(19, &h), 0x80000000u);
    EXPECT_EQ(alive(), 0);  // the sensor object of the wrong model was given back
    model(1);
}

TEST_F(Full, USBDetectionListsWhatItsSDKsDriveAndKeepsRecords) {
    MDDeviceID ids[4] = {};
    void* individual[4] = {};
    ASSERT_EQ(MDEnumConnectedDevices(0, &ids[0], &individual[0]), 1u);
    ASSERT_EQ(MDEnumConnectedDevices(1, &ids[1], &individual[1]), 1u);
    MDDeviceID untouched = 77;
    EXPECT_EQ(MDEnumConnectedDevices(2, &untouched, nullptr), 0x8000000bu);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(ids[0], 11);  // sorted by identifier first
    EXPECT_EQ(ids[1], 19);
    EXPECT_EQ(MDIsConnected(11), 1u);
    EXPECT_EQ(MDIsConnected(0), 0u);

    // A rescan keeps the records (and so the individual IDs) of devices still attached.
    ASSERT_EQ(MDEnumConnectedDevices(0, &ids[2], &individual[2]), 1u);
    EXPECT_EQ(individual[2], individual[0]);
    EXPECT_EQ(MDEnumConnectedDevices(0, nullptr, nullptr), 1u);

    // The USB sensor opens through its list entry.
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithIndividualID(individual[1], &h), 0u);
    EXPECT_EQ(MDGetDeviceID(h), 19);
    MDClose(&h);
    int stale = 0;
    EXPECT_EQ(MDOpenWithIndividualID(&stale, &h), 0x80000000u);
}

TEST_F(Full, OfTwoI1DisplayProsTheSmallerPathIsListedUntilItLeaves) {
    const std::vector<int> devices = scenario::plugDevices();
    monitors_ = scenario::findMonitors(kDir);
    MDDeviceID id = 0;
    void* first = nullptr;
    ASSERT_EQ(MDEnumConnectedDevices(0, &id, &first), 1u);
    ASSERT_EQ(id, 11);
    // Device 4 is 002/003, the smaller path; device 3 is 002/009.
    usbsim::unplug(devices[4]);
    void* second = nullptr;
    ASSERT_EQ(MDEnumConnectedDevices(0, &id, &second), 1u);
    EXPECT_EQ(id, 11);
    EXPECT_NE(second, first);
    usbsim::unplug(devices[3]);
    ASSERT_EQ(MDEnumConnectedDevices(0, &id, nullptr), 1u);
    EXPECT_EQ(id, 19);
    EXPECT_EQ(MDIsConnected(11), 0u);
    scenario::plugDevices();
    monitors_ = scenario::findMonitors(kDir);
}

TEST_F(Full, TheEDRFolderReachesTheSDK) {
    auto folder = scenario::function<const char* (*)()>(kDir, "libi1d3_x64.so", "standin_i1d3_folder");
    ASSERT_EQ(MDInitEyeOneDisplayProEDRDirectoryPath("/opt/edr"), 0u);
    EXPECT_EQ(DllEyeOneDisplayPro::Inst().SetSupportFilePath(nullptr), 0);
    EXPECT_STREQ(folder(), "/opt/edr");

    char pattern[] = "/tmp/meterbay_edr_XXXXXX";
    const std::string root = mkdtemp(pattern);
    mkdir((root + "/var").c_str(), 0755);
    mkdir((root + "/var/opt").c_str(), 0755);
    setenv("HG_SYSTEM_ROOT", root.c_str(), 1);
    ASSERT_EQ(MDInitEyeOneDisplayProEDRDirectoryPath(""), 0u);
    EXPECT_EQ(DllEyeOneDisplayPro::Inst().SetSupportFilePath(nullptr), 0);
    EXPECT_EQ(std::string(folder()), root + "/var/opt/QORA/Sensor/i1DisplayProEDR/");
    unsetenv("HG_SYSTEM_ROOT");
    std::system(("rm -rf " + root).c_str());
}

}  // namespace
