// The item interface end to end: item codes through libpanelio_x64 to the simulated monitor
// (usbsim stands in for libusb-0.1), checked against the transcript of USB transfers.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <vector>

#include "libHIDpanelio.h"
#include "oxsim/oxsim.h"

namespace {

using usbsim::Bytes;
using usbsim::MonitorModel;

constexpr uint16_t kVendor = OX_VENDOR_ID_0;
constexpr uint16_t kMonitorProduct = 0x4001;
constexpr uint16_t kPin = 0x1234;

// Items of the test monitor (models/item-test.json), by item code and the pair the table
// gives it.
constexpr _OxID kBrightness = 0x88;  // (0x0082, 0x10): one 16-bit value, 0 to 100, 42
constexpr _OxID kBlock = 0x00;       // (0xFF00, 0x07): four bytes, 1 2 3 4
constexpr _OxID kLongBlock = 0x01;   // (0xFF00, 0x09): forty bytes, the long tunnel form
constexpr _OxID kUnknown = 0x6C;     // not in the table

// One feature report on the wire: the direction, the pair its report id belongs to on the
// USB descriptor, and its data after the report id.
struct Report {
    char direction;  // 'S' SET_REPORT, 'G' GET_REPORT
    uint16_t page;
    uint16_t usage;
    Bytes data;
    bool operator==(const Report& o) const {
        return direction == o.direction && page == o.page && usage == o.usage;
    }
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << r.direction << std::hex << "(0x" << r.page << ", 0x" << r.usage << ")";
}

Report set(uint16_t page, uint16_t usage) {
    return {'S', page, usage, {}};
}
Report get(uint16_t page, uint16_t usage) {
    return {'G', page, usage, {}};
}

const char* modelFile(MonitorModel::Model model) {
    return model == MonitorModel::Model::Plain ? "item-test" : "item-test-reduced";
}

class HIDpanelioItems : public testing::Test {
protected:
    void attach(MonitorModel::Model model) {
        oxsim::Overrides o;
        o.vendor = kVendor;
        o.usbProduct = kMonitorProduct;
        sim_ = &bus_.load(modelFile(model), o);
        monitor_ = sim_->usb();
        ASSERT_EQ(OxHIDFind(), 1);
        ASSERT_EQ(OxHIDRetrieve(0, &handle_), 0);
        usbsim::clearTranscript();
    }

    void TearDown() override { OxHIDRelease(); }

    // The feature reports sent since the last look, oldest first.
    std::vector<Report> reports() {
        std::vector<Report> result;
        for (const usbsim::Call& call : usbsim::controlTransfers()) {
            if (!call.isSetReport() && !call.isGetReport()) {
                continue;
            }
            const auto [page, usage] = monitor_->usbUsage(call.reportId());
            const Bytes data =
                call.data.empty() ? Bytes{} : Bytes(call.data.begin() + 1, call.data.end());
            result.push_back({call.isSetReport() ? 'S' : 'G', page, usage, data});
        }
        usbsim::clearTranscript();
        return result;
    }

    oxsim::Bus bus_;
    oxsim::Monitor* sim_ = nullptr;
    std::shared_ptr<MonitorModel> monitor_;
    OxHandle handle_ = nullptr;
};

// ---- plain monitors: every item is a USB feature report ----------------------------------

TEST_F(HIDpanelioItems, PlainReadTakesTheItemThenTheResultRegister) {
    attach(MonitorModel::Model::Plain);
    int64_t value = -1;
    EXPECT_EQ(OxHIDGetValue(handle_, kBrightness, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(reports(), (std::vector<Report>{get(0x0082, 0x10), get(0xFF01, 0xC0)}));

    uint8_t block[4] = {};
    EXPECT_EQ(OxHIDGetData(handle_, kBlock, block, sizeof block), 0);
    EXPECT_EQ(Bytes(block, block + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(reports(), (std::vector<Report>{get(0xFF00, 0x07), get(0xFF01, 0xC0)}));
}

TEST_F(HIDpanelioItems, PlainWriteTakesTheItemThenTheResultRegister) {
    attach(MonitorModel::Model::Plain);
    EXPECT_EQ(OxHIDSetValue(handle_, kBrightness, 77, 0), 0);
    const std::vector<Report> sent = reports();
    ASSERT_EQ(sent, (std::vector<Report>{set(0x0082, 0x10), get(0xFF01, 0xC0)}));
    EXPECT_EQ(sent[0].data, (Bytes{77, 0}));
    EXPECT_EQ(sim_->value(kBrightness), 77u);

    const uint8_t block[4] = {9, 8, 7, 6};
    EXPECT_EQ(OxHIDSetData(handle_, kBlock, block, sizeof block, 0), 0);
    EXPECT_EQ(reports(), (std::vector<Report>{set(0xFF00, 0x07), get(0xFF01, 0xC0)}));
    EXPECT_EQ(sim_->bytes(kBlock), (Bytes{9, 8, 7, 6}));
}

TEST_F(HIDpanelioItems, WithoutCheckResultOnlyTheItemIsSent) {
    attach(MonitorModel::Model::Plain);
    monitor_->forceStatus(usbsim::status::kBusy, 1);  // would fail a result check
    const uint8_t block[4] = {5, 5, 5, 5};
    EXPECT_EQ(OxHIDSetDataNoCheckResult(handle_, kBlock, block, sizeof block, 0), 0);
    EXPECT_EQ(reports(), (std::vector<Report>{set(0xFF00, 0x07)}));
}

// The monitor's command status becomes the result of the write.
TEST_F(HIDpanelioItems, CommandStatusIsTheResult) {
    attach(MonitorModel::Model::Plain);
    const struct {
        uint8_t status;
        OxError result;
    } cases[] = {
        {usbsim::status::kDone, 0},
        {usbsim::status::kWorking, OX_RESULT_PENDING},
        {usbsim::status::kBusy, OX_ERR_BUSY},
        {usbsim::status::kRefused, OX_ERR_FAILED},
    };
    for (const auto& c : cases) {
        monitor_->forceStatus(c.status, 1);
        EXPECT_EQ(OxHIDSetValue(handle_, kBrightness, 10, 0), c.result) << int(c.status);
    }
}

// Values outside the logical range are refused before anything is sent, unless the caller
// switches the check off.
TEST_F(HIDpanelioItems, RangeCheckGuardsSingleValues) {
    attach(MonitorModel::Model::Plain);
    const struct {
        int64_t value;
        signed char checkOff;
        OxError result;
    } cases[] = {
        {0, 0, 0},
        {100, 0, 0},
        {101, 0, OX_ERR_ARGUMENT},
        {300, 0, OX_ERR_ARGUMENT},
        {-1, 0, OX_ERR_ARGUMENT},
        {300, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " check off " << int(c.checkOff));
        EXPECT_EQ(OxHIDSetValue(handle_, kBrightness, c.value, c.checkOff), c.result);
        EXPECT_EQ(reports().empty(), c.result != 0);

        // The same through the data form: the value's two bytes, low byte first (-1 reads
        // as 65535 there, which is out of range too).
        const uint8_t bytes[2] = {static_cast<uint8_t>(c.value),
                                  static_cast<uint8_t>(c.value >> 8)};
        EXPECT_EQ(OxHIDSetData(handle_, kBrightness, bytes, 2, c.checkOff), c.result);
        EXPECT_EQ(reports().empty(), c.result != 0);
    }
    EXPECT_EQ(sim_->value(kBrightness), 300u);
}

TEST_F(HIDpanelioItems, LengthsMustFitArrayReports) {
    attach(MonitorModel::Model::Plain);
    uint8_t buffer[5] = {};
    EXPECT_EQ(OxHIDGetData(handle_, kBlock, buffer, 3), OXHID_ERR_LENGTH);
    EXPECT_EQ(OxHIDSetData(handle_, kBlock, buffer, 5, 0), OXHID_ERR_LENGTH);
    EXPECT_TRUE(reports().empty());
    // A single value is not measured here; the transport refuses a buffer too short for it.
    EXPECT_EQ(OxHIDGetData(handle_, kBrightness, buffer, 1), OX_ERR_FAILED);
}

TEST_F(HIDpanelioItems, ItemsOutsideTheTableOrTheMonitorAreRefused) {
    attach(MonitorModel::Model::Plain);
    int64_t value = 0;
    uint8_t byte = 0;
    EXPECT_EQ(OxHIDGetValue(handle_, kUnknown, &value), OX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(OxHIDSetValue(handle_, kUnknown, 1, 1), OX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(OxHIDSetData(handle_, kUnknown, &byte, 1, 1), OX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(OxHIDGetData(handle_, kUnknown, &byte, 1), OX_ERR_NOT_SUPPORTED);
    const _OxID absentFromMonitor = 0x89;  // in the table, not offered by this monitor
    EXPECT_EQ(OxHIDGetValue(handle_, absentFromMonitor, &value), OX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(OxHIDSetData(handle_, absentFromMonitor, &byte, 1, 1), OX_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(reports().empty());

    bool supported = true;
    EXPECT_EQ(OxHIDGetFixedData(handle_, kUnknown, nullptr, nullptr, &supported, nullptr), 0);
    EXPECT_FALSE(supported);
}

TEST_F(HIDpanelioItems, MissingArgumentsAreRefused) {
    attach(MonitorModel::Model::Plain);
    uint8_t byte = 0;
    EXPECT_EQ(OxHIDSetData(nullptr, kBlock, &byte, 1, 0), OX_ERR_ARGUMENT);
    EXPECT_EQ(OxHIDSetData(handle_, kBlock, nullptr, 1, 0), OX_ERR_ARGUMENT);
    EXPECT_EQ(OxHIDGetData(handle_, kBlock, nullptr, 4), OX_ERR_ARGUMENT);
    EXPECT_EQ(OxHIDGetValue(handle_, kBrightness, nullptr), OX_ERR_ARGUMENT);
    EXPECT_EQ(OxHIDGetFixedData(nullptr, kBrightness, nullptr, nullptr, nullptr, nullptr),
              OX_ERR_FAILED);
    EXPECT_FALSE(OxHIDSupportsCriticalSection(nullptr));
    EXPECT_EQ(OxHIDEnterCriticalSection(nullptr), OX_ERR_ARGUMENT);
    EXPECT_EQ(OxHIDExitCriticalSection(nullptr), OX_ERR_ARGUMENT);
    EXPECT_TRUE(reports().empty());
}

TEST_F(HIDpanelioItems, FixedDataDescribesTheItem) {
    attach(MonitorModel::Model::Plain);
    int64_t max = 0, min = -1;
    bool supported = false;
    uint64_t length = 0;
    EXPECT_EQ(OxHIDGetFixedData(handle_, kBrightness, &max, &min, &supported, &length), 0);
    EXPECT_EQ(max, 100);
    EXPECT_EQ(min, 0);
    EXPECT_TRUE(supported);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(OxHIDGetFixedData(handle_, kBlock, nullptr, nullptr, nullptr, &length), 0);
    EXPECT_EQ(length, 4u);
}

TEST_F(HIDpanelioItems, ReleasedHandlesAreRefusedAndTheTableComesBack) {
    attach(MonitorModel::Model::Plain);
    const OxHandle stale = handle_;
    EXPECT_EQ(OxHIDRelease(), 0);
    int64_t value = 0;
    EXPECT_EQ(OxHIDGetValue(stale, kBrightness, &value), OX_ERR_FAILED);
    ASSERT_EQ(OxHIDFind(), 1);
    ASSERT_EQ(OxHIDRetrieve(0, &handle_), 0);
    EXPECT_EQ(OxHIDGetValue(handle_, kBrightness, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(OxHIDRetrieve(1, &handle_), OX_ERR_FAILED);
}

TEST_F(HIDpanelioItems, ReportsAreNotDeliveredOnThisPlatform) {
    attach(MonitorModel::Model::Plain);
    int user = 0;
    // The context made for the callbacks is freed again (the leak checker would see it).
    EXPECT_EQ(OxHIDReportON(
                  handle_, [](OxHandle, _OxID, const uint8_t*, uint64_t, void*) {},
                  [](OxHandle, void*) {}, &user),
              OX_ERR_PLATFORM);
    EXPECT_EQ(OxHIDReportOFF(handle_), OX_ERR_PLATFORM);
    EXPECT_TRUE(reports().empty());
}

// A device may answer a block read with fewer bytes than the item holds: the read passes with
// the rest zero, and the number answered is there for a caller whose record needs all of them.
TEST_F(HIDpanelioItems, ShortAnswerIsCountedOnBothTransports) {
    for (MonitorModel::Model model : {MonitorModel::Model::Plain, MonitorModel::Model::Reduced}) {
        attach(model);
        unsigned char block[24];
        ASSERT_LT(OxHIDGetData(handle_, 0x11, block, sizeof block), 0x80000000u);
        EXPECT_EQ(OxHIDGetDataAnswered(), 24u);
        oxsim::Injection cut{0x11, oxsim::Outcome::ShortAnswer, 1, -1, oxsim::Direction::Get};
        cut.length = 10;
        sim_->inject(cut);
        std::fill(std::begin(block), std::end(block), 0xEE);
        ASSERT_LT(OxHIDGetData(handle_, 0x11, block, sizeof block), 0x80000000u);
        EXPECT_EQ(OxHIDGetDataAnswered(), 10u);
        EXPECT_EQ(block[10], 0) << "the part not answered reads as zeros";
        OxHIDRelease();
        sim_->unplug();
    }
}

TEST(HIDpanelioFind, FindsMonitorsOnly) {
    oxsim::Bus bus;
    const std::pair<uint16_t, MonitorModel::Model> devices[] = {
        {0x0002, MonitorModel::Model::Plain},
        {0x8000, MonitorModel::Model::Plain},
        {0x7FFF, MonitorModel::Model::Reduced},
        {0xC000, MonitorModel::Model::Plain}};
    for (const auto& [product, model] : devices) {
        oxsim::Overrides o;
        o.vendor = kVendor;
        o.usbProduct = product;
        bus.load(modelFile(model), o);
    }
    EXPECT_EQ(OxHIDFind(), 2);
    OxHIDRelease();
}

TEST(HIDpanelioVersion, Version) {
    EXPECT_EQ(OxHIDVersion(), 0x0103000Fu);
}

// ---- reduced monitors: items travel through the 0xFF30 tunnel ----------------------------

uint16_t le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST_F(HIDpanelioItems, TunnelledReadAndWriteTakeTheTunnelThenTheResultRegister) {
    attach(MonitorModel::Model::Reduced);
    int64_t value = 0;
    EXPECT_EQ(OxHIDGetValue(handle_, kBrightness, &value), 0);
    EXPECT_EQ(value, 42);
    // The lock owner first: a locked monitor takes the exclusive forms of the tunnel.
    std::vector<Report> sent = reports();
    ASSERT_EQ(sent, (std::vector<Report>{get(0xFF30, 10), set(0xFF30, 3), get(0xFF30, 3),
                                         get(0xFF30, 7)}));
    EXPECT_EQ(le16(sent[1].data, 0), 0x0082);
    EXPECT_EQ(le16(sent[1].data, 2), 0x10);
    EXPECT_EQ(le16(sent[1].data, 4), kPin);

    EXPECT_EQ(OxHIDSetValue(handle_, kBrightness, 55, 0), 0);
    sent = reports();
    ASSERT_EQ(sent, (std::vector<Report>{get(0xFF30, 10), set(0xFF30, 2), get(0xFF30, 7)}));
    EXPECT_EQ(Bytes(sent[1].data.begin(), sent[1].data.begin() + 14),
              (Bytes{0x82, 0x00, 0x10, 0x00, 0x34, 0x12, 55, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim_->value(kBrightness), 55u);

    // Forty bytes do not fit the short form.
    const Bytes block(40, 0xAB);
    EXPECT_EQ(OxHIDSetData(handle_, kLongBlock, block.data(), block.size(), 0), 0);
    EXPECT_EQ(reports(), (std::vector<Report>{get(0xFF30, 10), set(0xFF30, 4), get(0xFF30, 7)}));
    EXPECT_EQ(sim_->bytes(kLongBlock), block);
}

TEST_F(HIDpanelioItems, TunnelledReadThatNeverEchoesFails) {
    attach(MonitorModel::Model::Reduced);
    monitor_->armEchoMismatches(-1);
    int64_t value = 0;
    EXPECT_EQ(OxHIDGetValue(handle_, kBrightness, &value), OX_ERR_FAILED);
    int requests = 0;
    for (const Report& report : reports()) {
        requests += report == set(0xFF30, 3);
    }
    EXPECT_EQ(requests, 10) << "the transport's attempts";
}

TEST_F(HIDpanelioItems, MonitorLockTakesThePin) {
    attach(MonitorModel::Model::Reduced);
    EXPECT_TRUE(OxHIDSupportsCriticalSection(handle_));
    EXPECT_EQ(OxHIDEnterCriticalSection(handle_), 0);
    EXPECT_EQ(monitor_->lockOwner(), kPin);
    EXPECT_EQ(OxHIDExitCriticalSection(handle_), 0);
    EXPECT_EQ(monitor_->lockOwner(), 0);

    monitor_->setLockOwner(0x9999);
    EXPECT_EQ(OxHIDEnterCriticalSection(handle_), OX_ERR_LOCK_NOT_OBTAINED);
    EXPECT_EQ(OxHIDExitCriticalSection(handle_), OX_ERR_LOCK_HELD);
    EXPECT_EQ(monitor_->lockOwner(), 0x9999);
}

}  // namespace
