// The item interface over a monitor of the reduced descriptor model (items through the 0xFF30
// tunnel): the monitor's refusal and other statuses as results, values cut to their low 32
// bits, an item offered only as an input report, and the lock's read-back.
#include <gtest/gtest.h>

#include <memory>

#include "libHIDpanelio.h"
#include "usbsim/usbsim.h"

namespace {

using usbsim::MonitorModel;

constexpr _OxID kBrightness = 0x88;    // (0x0082, 0x10): 16 bits, 0 to 100
constexpr _OxID kCounter = 0x00;       // (0xFF00, 0x07): one 64-bit field
constexpr _OxID kSensor = 0xFF010031;  // (0xFF01, 0x31): an input report only

class ReducedItems : public testing::Test {
protected:
    void SetUp() override {
        monitor_ = usbsim::makeMonitor(MonitorModel::Model::Reduced, "12345678", "CG2700X", 0x1234);
        usbsim::Item brightness;
        brightness.page = 0x0082;
        brightness.usage = 0x10;
        brightness.sizeBits = 16;
        brightness.logicalMax = 100;
        monitor_->addItem(brightness);
        usbsim::Item counter;
        counter.page = 0xFF00;
        counter.usage = 0x07;
        counter.sizeBits = 64;
        monitor_->addItem(counter);
        usbsim::Item sensor;
        sensor.page = 0xFF01;
        sensor.usage = 0x31;
        sensor.sizeBits = 16;
        sensor.logicalMax = 4000;
        sensor.kind = usbsim::ItemKind::Input;
        monitor_->addItem(sensor);
        device_ = usbsim::load({usbsim::monitorDevice(OX_VENDOR_ID_0, 0x4001, monitor_)}).front();
        ASSERT_EQ(OxHIDFind(), 1);
        ASSERT_EQ(OxHIDRetrieve(0, &handle_), 0);
    }
    void TearDown() override {
        OxHIDRelease();
        usbsim::reset();
    }
    std::shared_ptr<MonitorModel> monitor_;
    int device_ = -1;
    OxHandle handle_ = nullptr;
};

TEST_F(ReducedItems, TheMonitorsStatusIsTheResultOfAWrite) {
    const struct {
        uint8_t status;
        OxError result;
    } cases[] = {
        {usbsim::status::kDone, 0},
        {usbsim::status::kWorking, OX_RESULT_PENDING},
        {3, OX_RESULT_PENDING},
        {usbsim::status::kRefused, 0x8000001Fu},
        {usbsim::status::kBusy, OX_ERR_BUSY},
        {9, OX_ERR_FAILED},
    };
    for (const auto& c : cases) {
        monitor_->forceStatus(c.status, 1);
        EXPECT_EQ(OxHIDSetValue(handle_, kBrightness, 10, 0), c.result) << int(c.status);
    }
}

TEST_F(ReducedItems, ValuesKeepTheirLow32Bits) {
    monitor_->setIntValue(0xFF00, 0x07, 0x8877665544332211u);
    int64_t value = 0;
    EXPECT_EQ(OxHIDGetValue(handle_, kCounter, &value), 0);
    EXPECT_EQ(value, 0x44332211);
    EXPECT_EQ(OxHIDSetValue(handle_, kCounter, 0x7766554433221100, 1), 0);
    EXPECT_EQ(monitor_->intValue(0xFF00, 0x07), 0x33221100u);
}

TEST_F(ReducedItems, AnInputOnlyItemIsDescribedButNotTransferred) {
    int64_t max = 0, min = -1;
    bool supported = false;
    uint64_t length = 0;
    EXPECT_EQ(OxHIDGetFixedData(handle_, kSensor, &max, &min, &supported, &length), 0);
    EXPECT_TRUE(supported);
    EXPECT_EQ(max, 4000);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(length, 2u);
    int64_t value = 0;
    EXPECT_EQ(OxHIDGetValue(handle_, kSensor, &value), OX_ERR_FAILED);
}

TEST_F(ReducedItems, TheLockCountsOnlyWhenItsReadBackShowsThePin) {
    // The owner is read, the PIN written, and the read-back answers without data.
    usbsim::Fault passing;
    passing.kind = usbsim::FaultKind::ShortCount;
    passing.request = 1;
    passing.page = 0xFF30;
    passing.usage = 10;
    passing.value = 0xFFFF;
    usbsim::injectFault(device_, passing);
    usbsim::Fault empty = passing;
    empty.value = 1;
    usbsim::injectFault(device_, empty);
    EXPECT_EQ(OxHIDEnterCriticalSection(handle_), OX_ERR_LOCK_NOT_OBTAINED);
    EXPECT_EQ(OxHIDEnterCriticalSection(handle_), 0);
    EXPECT_EQ(monitor_->lockOwner(), 0x1234);
}

}  // namespace
