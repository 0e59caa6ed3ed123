// The USB device list over the simulated libusb-0.1 bus.
#include <gtest/gtest.h>
#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <tuple>

#include "QSys.h"
#include "support/TestHost.h"
#include "usbsim/usbsim.h"

using hostprobe_test::ScopedEnv;
using hostprobe_test::TempDir;

namespace {

// Vendor lines start at the margin and product lines are indented by a tab below their vendor.
// Product 0011 of vendor 1d6b and the whole of vendor 1234 are left out, so the tests can reach
// half-known and unknown devices.
const char kUsbIds[] =
    "# List of USB ID's\n"
    "0409  NEC Corp.\n"
    "\t8000  Hub Plus\n"
    "1d6b  Linux Foundation\n"
    "\t0002  2.0 root hub\n"
    "\t0003  3.0 root hub\n";

usbsim::DeviceSpec device(const char* bus, uint16_t vendor, uint16_t product, uint16_t release,
                          const char* productName = "") {
    usbsim::DeviceSpec desc;
    desc.bus = bus;
    desc.vendor = vendor;
    desc.product = product;
    desc.bcdDevice = release;
    desc.productName = productName;
    return desc;
}

using Record = std::tuple<std::string, int32_t, int32_t, int32_t>;

// Enumerates by rising index until the first null, then releases the snapshot. The names are held
// as std::string in the records, so the result stays usable after the release.
std::vector<Record> snapshot() {
    QSysSnapshot* snapshot = QSysCreateUSBDeviceSnapshot();
    EXPECT_NE(snapshot, nullptr);
    std::vector<Record> records;
    for (uint32_t i = 0; QSysUSB* usb = QSysEnumUSBDevice(snapshot, i); ++i) {
        records.emplace_back(QSysGetUSBDeviceName(usb), QSysGetUSBDeviceVendorID(usb),
                             QSysGetUSBDeviceProductID(usb), QSysGetUSBDeviceBcdDevice(usb));
    }
    QSysReleaseSnapshot(snapshot);
    return records;
}

// The order libusb-0.1 itself walks the bus in.
std::vector<std::pair<int32_t, int32_t>> walkOrder() {
    // The calls build on each other: libusb-0.1 must be initialised, then find the busses, then
    // the devices on them, before usb_get_busses has a list to walk.
    usb_init();
    usb_find_busses();
    usb_find_devices();
    std::vector<std::pair<int32_t, int32_t>> ids;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* d = bus->devices; d != nullptr; d = d->next) {
            const int32_t vendor = d->descriptor.idVendor;
            const int32_t product = d->descriptor.idProduct;
            ids.emplace_back(vendor, product);
        }
    }
    return ids;
}

class UsbBus : public ::testing::Test {
protected:
    void SetUp() override { root.write("usr/share/hwdata/usb.ids", kUsbIds); }
    // The simulated bus is shared by the whole process, so devices loaded by one test would
    // otherwise still be there in the next.
    void TearDown() override { usbsim::reset(); }
    // Must stay above rootEnv, whose initialiser reads its path. Destruction runs the other way:
    // the variable is restored before the folder goes.
    TempDir root;
    ScopedEnv rootEnv{"HG_SYSTEM_ROOT", root.path()};
};

TEST_F(UsbBus, DevicesAreNamedByTheirProductStringOrTheIdDatabase) {
    usbsim::load({
        device("001", 0x0409, 0x8000, 0x0102, "Sim Monitor"),
        device("001", 0x1d6b, 0x0002, 0x0610),
        device("002", 0x1d6b, 0x0011, 0x0001),
        device("002", 0x1234, 0x5678, 0xffff),
        device("002", 0x1d6b, 0x0003, 0x0610),
        device("002", 0x1d6b, 0x0003, 0x0610),
    });
    // Keyed by vendor and product, so the two identical 3.0 hubs share one entry. A name from the
    // database is vendor, blank, product, and the blank stays when a half is missing: "Linux
    // Foundation " for 1d6b:0011, " " for 1234:5678. Release 0xffff must come back as 65535, not
    // -1.
    const std::map<std::pair<int32_t, int32_t>, Record> expected = {
        {{0x0409, 0x8000}, {"Sim Monitor", 0x0409, 32768, 0x0102}},
        {{0x1d6b, 0x0002}, {"Linux Foundation 2.0 root hub", 0x1d6b, 2, 0x0610}},
        {{0x1d6b, 0x0011}, {"Linux Foundation ", 0x1d6b, 0x11, 1}},
        {{0x1234, 0x5678}, {" ", 0x1234, 0x5678, 0xffff}},
        {{0x1d6b, 0x0003}, {"Linux Foundation 3.0 root hub", 0x1d6b, 3, 0x0610}},
    };
    std::vector<Record> want;
    // The wanted order is taken from libusb's own walk, not from the order of loading; at() throws
    // if the walk meets a device without an entry.
    for (const auto& ids : walkOrder()) {
        want.push_back(expected.at(ids));
    }
    // Six from five entries, because the duplicate hub is listed twice.
    ASSERT_EQ(want.size(), 6u);
    EXPECT_EQ(snapshot(), want);
    // Every device opened for its product string was closed again.
    int open = 0;
    for (const usbsim::Call& call : usbsim::transcript()) {
        open += call.function == "usb_open" && call.result >= 0 ? 1 : 0;
        open -= call.function == "usb_close" && call.result >= 0 ? 1 : 0;
    }
    EXPECT_EQ(open, 0);
}

TEST_F(UsbBus, AnUnreadableProductStringFallsBackToTheIdDatabase) {
    std::vector<int> ids = usbsim::load({device("001", 0x1d6b, 0x0002, 0x0100, "Cannot open"),
                                         device("001", 0x0409, 0x8000, 0x0100, "Cannot read")});
    // The two devices fail at different steps: the first cannot be opened at all, the second opens
    // but its string transfer fails. Both must end at the database name.
    usbsim::Fault openFails;
    openFails.call = "usb_open";
    openFails.value = EACCES;
    openFails.times = -1;
    usbsim::injectFault(ids[0], openFails);
    usbsim::Fault readFails;
    readFails.call = "usb_control_msg";
    readFails.value = EPIPE;
    readFails.times = -1;
    usbsim::injectFault(ids[1], readFails);
    std::vector<Record> records = snapshot();
    // Tuples compare by name first, so "Linux..." precedes "NEC..." whatever order the bus was
    // walked in.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<Record>{{"Linux Foundation 2.0 root hub", 0x1d6b, 2, 0x100},
                                            {"NEC Corp. Hub Plus", 0x0409, 0x8000, 0x100}}));
}

TEST_F(UsbBus, AMissingDatabaseOrBusGivesBlanksOrNothing) {
    std::filesystem::remove(root.path() + "/usr/share/hwdata/usb.ids");
    usbsim::load({device("001", 0x1d6b, 0x0002, 0x0100)});
    EXPECT_EQ(snapshot(), (std::vector<Record>{{" ", 0x1d6b, 2, 0x100}}));
    usbsim::reset();
    // With no devices the snapshot is still non-null, as snapshot() checks, and its first entry is
    // already null.
    EXPECT_EQ(snapshot(), std::vector<Record>{});
}

}  // namespace
