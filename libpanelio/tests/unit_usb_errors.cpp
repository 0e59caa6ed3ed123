// Every way libusb can fail the transport, injected on the simulated bus: opening, claiming
// and detaching, the descriptor reads, short reads, and a transfer that fails in the middle of
// an item's traffic. The sleeper is replaced, so the search pauses cost no time.
#include <gtest/gtest.h>
#include <usb.h>

#include <cerrno>
#include <string>
#include <vector>

#include "hid.h"
#include "libpanelio.h"
#include "qsdkb.h"
#include "transfer_faults.h"
#include "usbsim/usbsim.h"

namespace {

using usbsim::Bytes;
using usbsim::Fault;
using usbsim::FaultKind;
using Model = usbsim::MonitorModel::Model;
using namespace transfer_faults;

// Drives the transport against a simulated USB bus, arms faults on it, and checks the error code,
// the number of calls made and the state left behind. The tests enter at two levels: some take a
// raw usb_device from prepare() and call the hid functions on it, others take a handle from open()
// and use the public Ox calls. Both routes plug the device, clear the transcript and leave its
// number in device_, the key for arming faults or unplugging. The bus, the transcript and the
// library's handles outlive a single case, so each looped case starts from a reset bus and
// releases its handles before the next.
constexpr uint16_t kProduct = 0x4001;
constexpr uint16_t kPage = 0xFF01;
constexpr uint16_t kLevel = 0x10;  // a 16-bit value, 0 to 300
constexpr uint16_t kTable = 0x2A;  // 40 bytes

void noSleep(unsigned) {}

// Gives the monitor one value item and one array item, so that value calls and array calls each
// have a target on either model.
std::shared_ptr<usbsim::MonitorModel> makeMonitor(Model model) {
    auto m = usbsim::makeMonitor(model, "S0000001", "ERRMON");
    usbsim::Item level;
    level.page = kPage;
    level.usage = kLevel;
    level.sizeBits = 16;
    level.logicalMax = 300;
    m->addItem(level);
    usbsim::Item table;
    table.page = kPage;
    table.usage = kTable;
    table.count = 40;
    m->addItem(table);
    return m;
}

// Matches on the libusb function name alone, unlike transferFault, which can also name a report's
// page and usage. The fault is used up after the given number of hits: with times 2, the third
// call goes through.
Fault errnoFault(const std::string& call, int value, int times = 1) {
    Fault f;
    f.kind = FaultKind::Errno;
    f.call = call;
    f.value = value;
    f.times = times;
    return f;
}

// Counts since the transcript was last cleared, so the caller must clear it just before the
// operation it measures.
int countCalls(const std::string& function) {
    int n = 0;
    for (const usbsim::Call& c : usbsim::transcript())
        n += c.function == function;
    return n;
}

class UsbErrors : public ::testing::Test {
protected:
    void SetUp() override {
        usbsim::reset();
        panelio::setSleeper(noSleep);
    }
    // Handles are closed and released before the bus they were opened on is reset. dev_ is still
    // set here only when a test stopped between opening and closing it.
    void TearDown() override {
        if (dev_)
            hid::CloseDevice(dev_);
        OxReleaseEx(OX_FAMILY_ALL);
        usbsim::reset();
        panelio::setSleeper(nullptr);
    }
    // Plugs the device and finds it on the bus as the transport's search would.
    struct usb_device* plugged(const usbsim::DeviceSpec& layout) {
        device_ = usbsim::plug(layout);
        // libusb needs this order: init, then the busses, then their devices. Until then the bus
        // list does not show the plugged device.
        usb_init();
        usb_find_busses();
        usb_find_devices();
        for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
            for (struct usb_device* d = bus->devices; d; d = d->next)
                if (d->descriptor.idProduct == layout.product)
                    return d;
        // Callers must check for null, which means that no device with this product id was
        // enumerated.
        return nullptr;
    }
    // A fresh bus with the device and the faults armed on it.
    struct usb_device* prepare(const usbsim::DeviceSpec& layout, const std::vector<Fault>& faults) {
        // Starting over also renews the faults, so a test can call this twice for one case and
        // meet the same failures both times.
        usbsim::reset();
        struct usb_device* device = plugged(layout);
        // Faults are armed only after the enumeration in plugged(), so they are left for the
        // operation under test.
        for (const Fault& f : faults)
            usbsim::injectFault(device_, f);
        usbsim::clearTranscript();
        return device;
    }
    // Returns the layout unplugged, so a test can alter its interfaces first. monitor_ is replaced
    // on every call.
    usbsim::DeviceSpec monitorLayout(Model model = Model::Plain) {
        monitor_ = makeMonitor(model);
        return usbsim::monitorDevice(OX_VENDOR_ID_0, kProduct, monitor_);
    }
    // Searches and hands back the one monitor's handle.
    OxHandle open(Model model) {
        device_ = usbsim::plug(monitorLayout(model));
        // Exactly one monitor must be found, so the bus has to be empty before open(). These
        // checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a
        // value; after a failure the handle may be null.
        EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), 1);
        OxHandle h = nullptr;
        EXPECT_EQ(OxRetrieve(0, &h), 0);
        usbsim::clearTranscript();
        return h;
    }

    // Shared with the plugged device, so a value set here is what the device answers next, without
    // any USB traffic.
    std::shared_ptr<usbsim::MonitorModel> monitor_;
    hid::myDev_t* dev_ = nullptr;
    int device_ = -1;
};

// Opening a device: usb_open, then each HID interface claimed, detaching the kernel driver
// after every failed claim, three claims at most.
TEST_F(UsbErrors, OpeningAndClaiming) {
    // With no fault armed the kernel driver still holds the interface: the first claim fails, one
    // detach follows and the second claim works, hence 2 claims and 1 detach. With 3 claim faults
    // and only 2 detach faults, the third detach works and the handle is made without a fourth
    // claim.
    const struct Case {
        const char* name;
        std::vector<Fault> faults;
        bool hid;
        OxError code;
        bool made;
        int claims, detaches, closes;
    } cases[] = {
        {"the kernel driver lets go after one detach", {}, true, 0, true, 2, 1, 0},
        {"usb_open fails", {errnoFault("usb_open", EACCES)}, true, 0x8000000C, false, 0, 0, 0},
        {"claims and detaches all fail",
         {errnoFault("usb_claim_interface", EBUSY, 3),
          errnoFault("usb_detach_kernel_driver_np", EPERM, 3)},
         true,
         0x8000000D,
         false,
         3,
         3,
         1},
        {"claims fail but the last detach works",
         {errnoFault("usb_claim_interface", EBUSY, 3),
          errnoFault("usb_detach_kernel_driver_np", EPERM, 2)},
         true,
         0,
         true,
         3,
         3,
         0},
        {"no HID interface", {}, false, 0x80000001, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usbsim::DeviceSpec layout = monitorLayout();
        // With the class changed there is nothing to claim, so the device is opened and closed
        // again with no claim or detach in between.
        if (!c.hid)
            layout.interfaces[0].interfaceClass = 8;
        struct usb_device* device = prepare(layout, c.faults);
        ASSERT_NE(device, nullptr);

        hid::myDev_t* made = nullptr;
        const panelio::CERR err = hid::makeHandle(&made, device);

        EXPECT_EQ(err.code(), c.code);
        // The function id is set on success as well as on failure.
        EXPECT_EQ(err.function(), panelio::kMakeHandle);
        EXPECT_EQ(made != nullptr, c.made);
        EXPECT_EQ(countCalls("usb_claim_interface"), c.claims);
        EXPECT_EQ(countCalls("usb_detach_kernel_driver_np"), c.detaches);
        EXPECT_EQ(countCalls("usb_close"), c.closes)
            << "a handle is closed when no object keeps it";
        // Closed only after the counts above, so that this close cannot be mistaken for one made
        // by makeHandle.
        if (made)
            hid::CloseDevice(made);

        // The search skips what cannot be opened and lists the rest.
        prepare(layout, c.faults);
        EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), c.made ? 1 : 0);
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

// Always builds nine bytes, whatever the length byte claims, so passing 6 gives a descriptor that
// contradicts its own size. The report length goes low byte first: 300 is 0x012C and becomes 0x2C,
// 0x01.
Bytes hidDescriptor(uint8_t length, uint8_t type, uint8_t classType, size_t reportLength) {
    return {length,
            type,
            0x11,
            0x01,
            0,
            1,
            classType,
            static_cast<uint8_t>(reportLength),
            static_cast<uint8_t>(reportLength >> 8)};
}

// Reading the HID class descriptor and the report descriptor into the feature table.
TEST_F(UsbErrors, ReadingTheDescriptors) {
    // The real length, taken from a throwaway monitor with the same items, so that a crafted
    // descriptor is wrong only in the field its case is about.
    const size_t reportLength = makeMonitor(Model::Plain)->usbReportDescriptor().size();
    // Two descriptor reads come before the report descriptor's own, so those cases let two pass
    // and fault the third. A report descriptor cut to 20 bytes is no error: parse returns 0, but
    // the level item is missing from the table.
    const struct Case {
        const char* name;
        Bytes classDescriptor;  // empty: the device's own
        std::vector<Fault> faults;
        OxError code;
        bool levelListed;
    } cases[] = {
        {"both read", {}, {}, 0, true},
        {"the class descriptor cannot be read",
         {},
         {transferFault(FaultKind::Errno, kGetDescriptor, EPIPE)},
         0x80000016,
         false},
        {"the class descriptor answers nothing",
         {},
         {transferFault(FaultKind::ShortCount, kGetDescriptor, 0)},
         0x80000016,
         false},
        {"the report descriptor cannot be read",
         {},
         {passing(kGetDescriptor, -1, -1, 2), transferFault(FaultKind::Errno, kGetDescriptor, EIO)},
         0x80000016,
         false},
        {"the class descriptor is of another type",
         hidDescriptor(9, 0x22, 0x22, reportLength),
         {},
         0x80000017,
         false},
        {"the class descriptor describes no report descriptor",
         hidDescriptor(9, 0x21, 0x23, reportLength),
         {},
         0x80000001,
         false},
        {"the class descriptor is too short for its fields",
         hidDescriptor(6, 0x21, 0x22, reportLength),
         {},
         0x80000016,
         false},
        {"the report descriptor arrives cut short",
         {},
         {passing(kGetDescriptor, -1, -1, 2),
          transferFault(FaultKind::ShortCount, kGetDescriptor, 20)},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usbsim::DeviceSpec layout = monitorLayout();
        layout.interfaces[0].hidDescriptor = c.classDescriptor;
        struct usb_device* device = prepare(layout, c.faults);
        ASSERT_NE(device, nullptr);
        // The faults are already armed here, but makeHandle must succeed, so that parse is the one
        // to meet them.
        ASSERT_TRUE(hid::makeHandle(&dev_, device).ok());

        const panelio::CERR err = hid::parse(dev_);

        EXPECT_EQ(err.code(), c.code);
        EXPECT_EQ(err.function(), panelio::kParse);
        bool found = false;
        // The lookup itself must succeed even after a failed parse; only the found flag tells that
        // the item is missing.
        EXPECT_TRUE(hid::checkSupport(dev_, kPage, kLevel, &found).ok());
        EXPECT_EQ(found, c.levelListed);
        hid::CloseDevice(dev_);
        // Cleared so that TearDown does not close the same device a second time.
        dev_ = nullptr;

        // A device whose descriptors fail is left out of the search.
        prepare(layout, c.faults);
        // Follows the parse code, not levelListed: the device with the cut report descriptor is
        // still found.
        EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), c.code == 0 ? 1 : 0);
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

// One transfer of an item's traffic fails: the operation reports the failure, nothing after
// the failed transfer is sent, and the handle works again for the next operation.
TEST_F(UsbErrors, ATransferFailingMidItem) {
    enum class Op { SetValue, GetValue, SetArray, CheckResult };
    // The counts include the failed transfer. Through the tunnel one transfer goes ahead of the
    // request, so a failed write or request makes 2, and a failed answer makes 3: that first
    // transfer, the request and the answer. A result check takes a single transfer on both models.
    const struct Case {
        const char* name;
        Model model;
        Op op;
        std::vector<Fault> faults;
        size_t transfers;  // control transfers made by the failing operation
    } cases[] = {
        {"plain write",
         Model::Plain,
         Op::SetValue,
         {transferFault(FaultKind::Errno, kSetReport, EPIPE, kPage, kLevel)},
         1},
        {"plain read",
         Model::Plain,
         Op::GetValue,
         {transferFault(FaultKind::Errno, kGetReport, EIO, kPage, kLevel)},
         1},
        {"plain result register",
         Model::Plain,
         Op::CheckResult,
         {transferFault(FaultKind::Errno, kGetReport, EPIPE, 0xFF01, 0xC0)},
         1},
        {"tunnelled write",
         Model::Reduced,
         Op::SetArray,
         {transferFault(FaultKind::Errno, kSetReport, EPIPE, 0xFF30, 4)},
         2},
        {"tunnelled read: the request goes, the answer fails",
         Model::Reduced,
         Op::GetValue,
         {transferFault(FaultKind::Errno, kGetReport, EIO, 0xFF30, 3)},
         3},
        {"tunnelled read: the request fails",
         Model::Reduced,
         Op::GetValue,
         {transferFault(FaultKind::Errno, kSetReport, EPIPE, 0xFF30, 3)},
         2},
        {"tunnelled result register",
         Model::Reduced,
         Op::CheckResult,
         {transferFault(FaultKind::Errno, kGetReport, EPIPE, 0xFF30, 7)},
         1},
    };
    const Bytes table(40, 0x5A);
    auto run = [&](OxHandle h, Op op) {
        uint64_t value = 0;
        switch (op) {
            case Op::SetValue:
                return OxSetFeatureValue(h, kPage, kLevel, 200);
            case Op::GetValue:
                return OxGetFeatureValue(h, kPage, kLevel, &value);
            case Op::SetArray:
                return OxSetFeatureArray(h, kPage, kTable, table.data(), table.size());
            case Op::CheckResult:
                return OxCheckResult(h, kPage, kLevel);
        }
        // Reached only by a value outside the enum; it gives every path a return.
        return OX_ERR_ARGUMENT;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usbsim::reset();
        OxHandle h = open(c.model);
        // Must come before the faults are armed, or this write would use up the one meant for the
        // plain write case. The transcript is cleared after it to keep it out of the count.
        ASSERT_EQ(OxSetFeatureValue(h, kPage, kLevel, 100), 0);  // a result to check
        usbsim::clearTranscript();
        for (const Fault& f : c.faults)
            usbsim::injectFault(device_, f);

        // Whether the transfer failed with EPIPE or EIO, the caller sees the same error.
        EXPECT_EQ(run(h, c.op), OX_ERR_FAILED);
        EXPECT_EQ(usbsim::controlTransfers().size(), c.transfers) << "no retry, nothing after";

        // The fault was spent on the first run, so the same operation now goes through whole.
        EXPECT_EQ(run(h, c.op), 0) << "the handle still works";
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

// A read answered with fewer bytes than asked succeeds; what did not arrive reads as zero.
TEST_F(UsbErrors, ShortReadsLeaveTheMissingBytesZero) {
    OxHandle h = open(Model::Plain);
    // 0x0123 is 291, within the item's limit of 300, and has a non-zero high byte, so losing that
    // byte shows in the result.
    monitor_->setIntValue(kPage, kLevel, 0x0123);
    // The count of 2 includes the report id, which leaves one data byte: 0x23 arrives, 0x01 does
    // not, and the read gives 0x0023.
    usbsim::injectFault(device_,
                        transferFault(FaultKind::ShortCount, kGetReport, 2, kPage, kLevel));
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kLevel, &value), 0);
    EXPECT_EQ(value, 0x23u) << "the report id and the low byte arrived";
    // The fault is spent, so the full value comes back, which shows that the short read changed
    // nothing in the monitor.
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kLevel, &value), 0);
    EXPECT_EQ(value, 0x0123u);
}

// A device unplugged while its handle is held: every transfer fails until a refresh drops it.
TEST_F(UsbErrors, UnpluggedDeviceFailsEveryTransfer) {
    OxHandle h = open(Model::Reduced);
    usbsim::unplug(device_);
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kLevel, &value), OX_ERR_FAILED);
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kLevel, 1), OX_ERR_FAILED);
    EXPECT_EQ(OxCheckResult(h, kPage, kLevel), OX_ERR_FAILED);
    // Taking the lock needs the monitor too, since its owner is read over USB, so it fails with
    // the transfer's error and not with a lock error.
    EXPECT_EQ(OxEnterCriticalSection(h), OX_ERR_FAILED);
    EXPECT_EQ(OxUpdateEx(OX_FAMILY_MONITOR), 0);
    // The caller still holds the old handle after the refresh, and using it must give an error,
    // not a crash.
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kLevel, &value), OX_ERR_FAILED);
}

}  // namespace
