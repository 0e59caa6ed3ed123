// Every library in the named folder: the real monitor control library and the real sensor
// stack (libpanelsense with libSNX2 and libsencal) over simulated monitors with built-in
// sensors, the real HID transport, and the SDK stand-ins. One process: what the loaders found
// stays for the process.
#include <hgsys/SystemPath.h>
#include <sys/stat.h>

#include <map>

#include "DllModule.h"
#include "libpanelio.h"
#include "meterbay.h"
#include "oxsim/oxsim.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("full");

using scenario::Holder;
using scenario::MonitorLockFn;

struct Oxc {
    uint32_t (*add)(void*, char*, char*) =
        scenario::function<uint32_t (*)(void*, char*, char*)>(kDir, "liboxc_x64.so", "OxCtrlAddMonitorInstance");
    unsigned long (*count)() = scenario::function<unsigned long (*)()>(kDir, "liboxc_x64.so", "OxCtrlGetNumMonitors");
    MonitorLockFn lock = scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlLockMonitor");
    MonitorLockFn unlock = scenario::function<MonitorLockFn>(kDir, "liboxc_x64.so", "OxCtrlUnlockMonitor");
    uint32_t (*release)() = scenario::function<uint32_t (*)()>(kDir, "liboxc_x64.so", "OxCtrlRelease");
};

// A simulated monitor with a built-in sensor whose capability bytes (0xFF10/240) name its kind.
std::string sensorMonitor(const std::string& capability) {
    return R"({"extends": "sensor-zf104", "items": [{"page": "0xff10", "usage": 240, "size": 2, "bytes": ")" +
           capability + R"("}]})";
}

oxsim::Overrides named(const char* serial, const char* product) {
    oxsim::Overrides o;
    o.serial = serial;
    o.product = product;
    return o;
}

// One sensor kind per monitor: the capability bytes, the serial, and the driver they select.
// Bytes that match several kinds show which kind is tried first.
struct KindCase {
    const char* capability;
    const char* serial;
    MDDeviceID id;
};
const KindCase kKinds[] = {
    {"02 02", "KIND0010", 301},  // the older hover sensor
    {"04 01", "KIND0003", 302},  // front sensor
    {"04 04", "KIND0007", 302},  // front sensor with arm
    {"08 00", "KIND0006", 302},  // monochrome front sensor
    {"08 04", "KIND0008", 302},  // monochrome front sensor with arm
    {"10 04", "KIND0009", 303},  // simplified front sensor
    {"20 04", "KIND0011", 304},  // V3 front sensor
    {"40 02", "KIND0012", 305},  // hover sensor version 2
    {"42 02", "KIND1012", 301},  // the older hover sensor before version 2
    {"30 04", "KIND0911", 303},  // the simplified sensor before V3
    {"60 06", "KIND1112", 304},  // V3 before the version-2 hover sensor
};

// The i1Display Pro devices (two of them on 002/009 and 002/003), another X-Rite device and the
// USB sensor with its identity report, beside the simulated monitors.
std::vector<usbsim::DeviceSpec> usbDevices() {
    std::vector<usbsim::DeviceSpec> devices;
    usbsim::DeviceSpec i1;
    i1.vendor = 0x0765;
    i1.product = 0x5020;
    i1.bus = "002";
    i1.file = "009";
    devices.push_back(i1);
    i1.file = "003";
    devices.push_back(i1);
    usbsim::DeviceSpec other = i1;
    other.product = 0x5021;
    other.file = "001";
    devices.push_back(other);
    devices.push_back(usbsim::monitorDevice(
        scenario::kMaker, 0x8000, usbsim::makeMonitor(usbsim::MonitorModel::Model::Plain, "TZ200001", "TZ2")));
    return devices;
}

// Transfers that reached the monitor beyond its identity report (which finding a monitor's
// names may read without its lock).
int sensorTraffic(const oxsim::Monitor& monitor) {
    int n = 0;
    for (const auto& line : monitor.transcript())
        n += line.code != oxsim::item::kIdentity;
    return n;
}

class Full : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
        bus_ = new oxsim::Bus;
        bus_->load("sensor-zf104");  // ZF104001, known to the monitor library
        // Known only by its identity report, whose product name ends in blanks.
        bus_->loadText(R"({"extends": "sensor-zf104", "identity": {"pad": "20 20"}})",
                       named("87654321", "CS2400S"));
        bus_->load("sensor-ifs-v3");
        bus_->load("base", named("NOSENSOR", "ZA000"));
        bus_->load("sensor-clip-on");
        for (const KindCase& k : kKinds)
            bus_->loadText(sensorMonitor(k.capability), named(k.serial, "ZF104"));
        for (const auto& d : usbDevices())
            usb_.push_back(usbsim::plug(d));
        findHandles();
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    // The HID handles the real libpanelio lists, by the serial of the monitors' identity
    // reports; the clip-on sensor (USB product 13) has none and goes by "clip-on".
    static void findHandles() {
        hids_ = scenario::handlesBySerial(kDir, OX_FAMILY_MONITOR | OX_FAMILY_SENSOR);
        ASSERT_FALSE(hids_.empty());
        using RetrieveEx = uint32_t (*)(uint32_t, int, void**);
        auto retrieve = scenario::function<RetrieveEx>(kDir, "libpanelio_x64.so", "OxRetrieveEx");
        auto productId = scenario::function<uint32_t (*)(void*, uint16_t*)>(kDir, "libpanelio_x64.so", "OxGetProductID");
        ASSERT_TRUE(retrieve && productId);
        void* h = nullptr;
        for (int i = 0; retrieve(OX_FAMILY_SENSOR, i, &h) == 0; ++i) {
            uint16_t product = 0;
            if (productId(h, &product) == 0 && product == 13)
                hids_["clip-on"] = h;
        }
        ASSERT_NE(hids_["clip-on"], nullptr);
    }

    void SetUp() override {
        ASSERT_TRUE(oxc.add && oxc.count && oxc.lock && oxc.unlock && oxc.release);
        ASSERT_NE(hid("ZF104001"), nullptr);
        ASSERT_NE(hid("87654321"), nullptr);
        if (oxc.count() == 0) {  // once: ZF104001 is known to the monitor library
            char serial[9] = {};
            char product[17] = {};
            ASSERT_EQ(oxc.add(hid("ZF104001"), serial, product), 0u);
            ASSERT_STREQ(serial, "ZF104001");
        }
        MDSetThreadUnsafeOption(0);
    }
    static void* hid(const std::string& serial) {
        const auto h = hids_.find(serial);
        return h == hids_.end() ? nullptr : h->second;
    }
    bool monitorIsFree(const char* serial, const char* product) {
        return scenario::monitorIsFree(oxc.lock, oxc.unlock, serial, product);
    }

    Oxc oxc;
    static oxsim::Bus* bus_;
    static std::map<std::string, void*> hids_;
    static std::vector<int> usb_;
};
oxsim::Bus* Full::bus_ = nullptr;
std::map<std::string, void*> Full::hids_;
std::vector<int> Full::usb_;

TEST_F(Full, TheNamedFolderIsUsed) {
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(hid("ZF104001"), &h), 0u);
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

TEST_F(Full, TheSensorKindDecidesTheDriverInItsOrder) {
    std::vector<std::pair<std::string, MDDeviceID>> cases = {{"clip-on", 301}, {"ZF104001", 302}, {"ZF110001", 304}};
    for (const KindCase& k : kKinds)
        cases.emplace_back(k.serial, k.id);
    for (const auto& [serial, id] : cases) {
        SCOPED_TRACE(serial);
        void* h = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(hid(serial), &h), 0u);
        EXPECT_EQ(MDGetDeviceID(h), id);
        EXPECT_EQ(MDGetHIDHandle(h), hid(serial));
        EXPECT_EQ(MDClose(&h), 0u);  // deletes the driver (the leak check at exit judges)
        EXPECT_EQ(h, nullptr);
    }
    // A monitor without a sensor: no driver, the handle as it was, and the monitor's lock given
    // back after the search.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(MDOpenWithHIDHandle(hid("NOSENSOR"), &h), 0x80000000u);
    EXPECT_EQ(h, reinterpret_cast<void*>(1));
    EXPECT_TRUE(monitorIsFree("ZF104001", "ZF104"));
    EXPECT_EQ(MDOpenWithHIDHandle(nullptr, &h), 0x80000001u);
    EXPECT_EQ(MDOpenWithHIDHandle(hid("ZF104001"), nullptr), 0x80000001u);
}

TEST_F(Full, TheMonitorIsLockedWhileItsSensorIsOpenedAndReleasedAfter) {
    oxsim::Monitor& monitor = *bus_->find("ZF104001");
    // Another user holds the monitor: the open sends nothing to the sensor until it is given
    // back, then opens.
    auto holder = std::make_unique<Holder>(oxc.lock, oxc.unlock, "ZF104001", "ZF104");
    ASSERT_TRUE(holder->held());
    monitor.clearTranscript();
    std::atomic<bool> opened{false};
    void* h = nullptr;
    OxError rc = 0xFFFFFFFFu;
    std::thread open([&] {
        rc = MDOpenWithHIDHandle(hid("ZF104001"), &h);
        opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened);
    EXPECT_EQ(sensorTraffic(monitor), 0);
    holder->letGo();
    open.join();
    ASSERT_EQ(rc, 0u);
    EXPECT_GT(monitor.gets(oxsim::codeOrRaw(0xFF10, 240)), 0);  // the kind search reached it
    // Both the kind search and the driver's open gave the monitor back.
    EXPECT_TRUE(monitorIsFree("ZF104001", "ZF104"));
    MDClose(&h);
    EXPECT_TRUE(monitorIsFree("ZF104001", "ZF104"));
}

TEST_F(Full, SerialAndProductOfAHandleFromTheRegistryOrTheIdentityReport) {
    struct Case {
        const char* hidSerial;
        const char* serial;
        const char* product;
    };
    const Case cases[] = {
        {"ZF104001", "ZF104001", "ZF104"},
        {"87654321", "87654321", "CS2400S"},  // trailing NULs and blanks dropped
    };
    for (const auto& c : cases) {
        char serial[9];
        char product[17];
        std::memset(serial, 'x', sizeof serial);
        std::memset(product, 'x', sizeof product);
        ASSERT_EQ(DllLiboxc::Inst().GetSerialProduct(hid(c.hidSerial), serial, product), 0u);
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
    // Another user holds the monitor; without locks the open and close do not wait for it.
    Holder holder(oxc.lock, oxc.unlock, "ZF104001", "ZF104");
    ASSERT_TRUE(holder.held());
    OxError rc = 0xFFFFFFFFu;
    EXPECT_TRUE(scenario::endsSoon([&] {
        void* h = nullptr;
        rc = MDOpenWithHIDHandle(hid("ZF104001"), &h);
        MDClose(&h);
    }));
    EXPECT_EQ(rc, 0u);
    holder.letGo();
    MDSetThreadUnsafeOption(0);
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
    oxsim::Monitor& monitor = *bus_->find("ZF110001");
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(hid("ZF110001"), &h), 0u);
    ASSERT_EQ(MDGetDeviceID(h), 304);
    monitor.clearTranscript();
    EXPECT_EQ(MDCalcIFSTempCorrectParam(h), 0u);
    EXPECT_EQ(monitor.sets(oxsim::codeOrRaw(0xFF14, 201)), 1);  // the sensor's temperature request
    signed char enabled = 7;
    EXPECT_EQ(MDSetIFSBrightCorrectParamUpdateEnabled(h, 1), 0u);
    EXPECT_EQ(MDGetIFSBrightCorrectParamUpdateEnabled(h, &enabled), 0u);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(MDSetIFSBrightCorrectParamUpdateEnabled(h, 0), 0u);
    EXPECT_EQ(MDGetIFSBrightCorrectParamUpdateEnabled(h, &enabled), 0u);
    EXPECT_EQ(enabled, 0);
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
    findHandles();
}

TEST_F(Full, OfTwoI1DisplayProsTheSmallerPathIsListedUntilItLeaves) {
    MDDeviceID id = 0;
    void* first = nullptr;
    ASSERT_EQ(MDEnumConnectedDevices(0, &id, &first), 1u);
    ASSERT_EQ(id, 11);
    // The second device is 002/003, the smaller path; the first is 002/009.
    const auto devices = usbDevices();
    usbsim::unplug(usb_[1]);
    void* second = nullptr;
    ASSERT_EQ(MDEnumConnectedDevices(0, &id, &second), 1u);
    EXPECT_EQ(id, 11);
    EXPECT_NE(second, first);
    usbsim::unplug(usb_[0]);
    ASSERT_EQ(MDEnumConnectedDevices(0, &id, nullptr), 1u);
    EXPECT_EQ(id, 19);
    EXPECT_EQ(MDIsConnected(11), 0u);
    usb_[0] = usbsim::plug(devices[0]);
    usb_[1] = usbsim::plug(devices[1]);
    findHandles();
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

TEST_F(Full, AMonitorFoundOnlyByItsIdentityReportLeavesNoRunningCall) {
    // The monitor library refuses a monitor it does not know.
    EXPECT_NE(oxc.lock("87654321", "CS2400S"), 0u);
    oxc.unlock("87654321", "CS2400S");
    void* h = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(hid("87654321"), &h), 0u);
    EXPECT_EQ(MDGetHIDHandle(h), hid("87654321"));
    EXPECT_STREQ(MDGetSerialNumber(h), "87654321");
    MDClose(&h);
    // No call of the kind search, open or close is left running: the monitor library's
    // release returns instead of waiting. (The release ends the monitor library's work for
    // the process, so this case runs last.)
    EXPECT_TRUE(monitorIsFree("ZF104001", "ZF104"));
    uint32_t rc = 0xFFFFFFFFu;
    EXPECT_TRUE(scenario::endsSoon([&] { rc = oxc.release(); }));
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(oxc.count(), 0u);
}

}  // namespace
