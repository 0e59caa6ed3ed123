// The libusb-0.1 face of the simulator: bus walk, claiming, transfers, faults, transcript.
#include <gtest/gtest.h>
#include <usb.h>

#include <cerrno>
#include <string>
#include <vector>

#include "usbsim/usbsim.h"

namespace {

std::vector<struct usb_device*> walk() {
    std::vector<struct usb_device*> devices;
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next)
            devices.push_back(dev);
    return devices;
}

struct usb_device* find(uint16_t vendor, uint16_t product) {
    for (struct usb_device* d : walk())
        if (d->descriptor.idVendor == vendor && d->descriptor.idProduct == product)
            return d;
    return nullptr;
}

// Scanning after the reset leaves libusb with empty lists, so the counts checked in the tests
// cover only what each test plugs in.
class Bus : public ::testing::Test {
protected:
    void SetUp() override {
        usbsim::reset();
        usb_init();
        usb_find_busses();
        usb_find_devices();
    }
};

TEST_F(Bus, PlainDevicesAppearOnTheirBusesWithTheirIds) {
    usbsim::DeviceSpec keyboard;
    keyboard.vendor = 0x046D;
    keyboard.product = 0xC31C;
    keyboard.bcdDevice = 0x6400;
    keyboard.productName = "Keyboard";
    usbsim::DeviceSpec stick = keyboard;
    stick.bus = "002";
    stick.vendor = 0x0781;
    stick.product = 0x5567;
    usbsim::plug(keyboard);
    usbsim::plug(stick);
    // Both scans return the number of changes since the scan before, not a total: two new buses,
    // then two new devices.
    EXPECT_EQ(usb_find_busses(), 2);
    EXPECT_EQ(usb_find_devices(), 2);

    struct usb_device* k = find(0x046D, 0xC31C);
    struct usb_device* s = find(0x0781, 0x5567);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(k->bus->dirname, "001");
    EXPECT_STREQ(s->bus->dirname, "002");
    EXPECT_EQ(k->descriptor.bcdDevice, 0x6400);
    EXPECT_STREQ(k->filename, "002");

    usb_dev_handle* h = usb_open(k);
    ASSERT_NE(h, nullptr);
    char name[64];
    // The return value is the length of the string without its terminator, 8 for "Keyboard".
    EXPECT_EQ(usb_get_string_simple(h, k->descriptor.iProduct, name, sizeof name), 8);
    EXPECT_STREQ(name, "Keyboard");
    usb_close(h);
}

TEST_F(Bus, UnplugAndPlugShowAtTheNextDeviceScan) {
    usbsim::DeviceSpec d;
    d.vendor = 1;
    d.product = 2;
    const int id = usbsim::plug(d);
    usb_find_busses();
    EXPECT_EQ(usb_find_devices(), 1);
    // Nothing changed since the first scan, hence 0. The removal further down counts as a change
    // again and gives 1.
    EXPECT_EQ(usb_find_devices(), 0);
    struct usb_device* dev = find(1, 2);
    ASSERT_NE(dev, nullptr);
    usb_dev_handle* h = usb_open(dev);
    usbsim::unplug(id);
    EXPECT_NE(find(1, 2), nullptr) << "still listed until the next scan";
    EXPECT_EQ(usb_find_devices(), 1);
    EXPECT_EQ(find(1, 2), nullptr);
    char buffer[18];
    // The open handle outlives the list entry, so the call goes through h; dev may not be used
    // after the scan that dropped it.
    EXPECT_EQ(usb_get_descriptor(h, USB_DT_DEVICE, 0, buffer, sizeof buffer), -ENODEV);
    usb_close(h);
}

TEST_F(Bus, HidInterfaceIsClaimedOnlyAfterTheKernelDriverIsDetached) {
    auto monitor = usbsim::makeMonitor(usbsim::MonitorModel::Model::Plain, "12345678", "EV1");
    usbsim::plug(usbsim::monitorDevice(0x32A8, 0x4001, monitor));
    usb_find_busses();
    usb_find_devices();
    usb_dev_handle* a = usb_open(find(0x32A8, 0x4001));
    // Two handles on one device stand in for two programs competing for the interface.
    usb_dev_handle* b = usb_open(find(0x32A8, 0x4001));
    char hid[9];
    // Asks the interface for its HID descriptor, type 0x21 in the high byte of 0x2100. A request
    // to an interface needs the claim, which the kernel driver still blocks here; the same call
    // returns all 9 bytes once a holds it.
    EXPECT_EQ(usb_control_msg(a, 0x81, 6, 0x2100, 0, hid, 9, 100), -EBUSY);
    EXPECT_EQ(usb_claim_interface(a, 0), -EBUSY);
    EXPECT_EQ(usb_detach_kernel_driver_np(a, 0), 0);
    EXPECT_EQ(usb_detach_kernel_driver_np(a, 0), -ENODATA);
    EXPECT_EQ(usb_claim_interface(a, 0), 0);
    EXPECT_EQ(usb_claim_interface(b, 0), -EBUSY) << "another open file holds it";
    EXPECT_EQ(usb_set_altinterface(a, 0), 0);
    EXPECT_EQ(usb_control_msg(a, 0x81, 6, 0x2100, 0, hid, 9, 100), 9);
    EXPECT_EQ(hid[1], 0x21);
    usb_close(a);
    // No second detach is needed: closing a gives up its claim but does not bring the kernel
    // driver back.
    EXPECT_EQ(usb_claim_interface(b, 0), 0) << "closing frees the claim";
    usb_close(b);
}

TEST_F(Bus, FaultsAndTranscript) {
    auto monitor = usbsim::makeMonitor(usbsim::MonitorModel::Model::Plain, "12345678", "EV1");
    usbsim::Item brightness;
    brightness.page = 0xFF01;
    brightness.usage = 0x10;
    brightness.sizeBits = 16;
    brightness.logicalMax = 300;
    const uint8_t id = monitor->addItem(brightness).reportId;
    const int dev = usbsim::plug(usbsim::monitorDevice(0x32A8, 0x4001, monitor));
    usb_find_busses();
    usb_find_devices();
    usb_dev_handle* h = usb_open(find(0x32A8, 0x4001));
    usb_detach_kernel_driver_np(h, 0);
    ASSERT_EQ(usb_claim_interface(h, 0), 0);
    monitor->setIntValue(0xFF01, 0x10, 0x0123);

    // The meaning of value depends on the kind: an errno, a byte count or a delay. The calls below
    // pass a timeout of 10, so a delay of 1 still delivers all 3 bytes while 50 ends in
    // -ETIMEDOUT.
    struct Case {
        usbsim::FaultKind kind;
        int value;
        int expected;
    } cases[] = {
        {usbsim::FaultKind::Errno, EIO, -EIO},
        {usbsim::FaultKind::ShortCount, 2, 2},
        {usbsim::FaultKind::Delay, 1, 3},
        {usbsim::FaultKind::Delay, 50, -ETIMEDOUT},
    };
    for (const Case& c : cases) {
        usbsim::Fault f;
        f.kind = c.kind;
        // Request 1 is the HID GET_REPORT; with page and usage it ties the fault to reads of this
        // one item.
        f.request = 1;
        f.page = 0xFF01;
        f.usage = 0x10;
        f.value = c.value;
        usbsim::injectFault(dev, f);
        char report[3] = {};
        // In 0x0300 | id the high byte 3 selects a feature report and the low byte its id. The 3
        // bytes are the id and the two-byte value.
        EXPECT_EQ(usb_control_msg(h, 0xA1, 1, 0x0300 | id, 0, report, 3, 10), c.expected);
    }
    // Drops the calls of the setup and the loop so that exactly one transfer is left to check.
    // That read must succeed without any clearing of faults, so the last delay may not linger.
    usbsim::clearTranscript();
    char report[3] = {};
    ASSERT_EQ(usb_control_msg(h, 0xA1, 1, 0x0300 | id, 0, report, 3, 10), 3);
    const auto calls = usbsim::controlTransfers();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].isGetReport());
    EXPECT_EQ(calls[0].reportId(), id);
    // The report id comes first, then 0x0123 with its low byte ahead.
    EXPECT_EQ(calls[0].data, (usbsim::Bytes{id, 0x23, 0x01}));
    char expected[64];
    snprintf(expected, sizeof expected, "usb_control_msg dev=%d A1 01 03%02X 0000 ->3 [%02X2301]",
             dev, id, id);
    EXPECT_EQ(calls[0].text(), expected);
    usb_close(h);
}

}  // namespace
