// Rules of the transport that the item traffic depends on: how values travel in plain reports
// and through the tunnel, the monitor's refusal, items offered only as input reports, the
// tolerance for stale descriptor chunks and the monitor lock's read-back. The sleeper is
// replaced and records the pauses.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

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

constexpr uint16_t kPin = 0x1234;
constexpr uint16_t kPage = 0xFF01;
constexpr uint16_t kLevel = 0x10;   // 2 data bytes
constexpr uint16_t kWide = 0x12;    // 6 data bytes
constexpr uint16_t kLong = 0x13;    // 10 data bytes
constexpr uint16_t kQuad = 0x14;    // 8 data bytes
constexpr uint16_t kSensor = 0x50;  // an input report only

std::vector<unsigned> sleeps;
void recordSleep(unsigned ms) {
    sleeps.push_back(ms);
}

usbsim::Item item(uint16_t page, uint16_t usage, uint16_t count, uint16_t sizeBits = 8) {
    usbsim::Item i;
    i.page = page;
    i.usage = usage;
    i.count = count;
    i.sizeBits = sizeBits;
    return i;
}

std::shared_ptr<usbsim::MonitorModel> makeMonitor(Model model) {
    auto m = usbsim::makeMonitor(model, "S0000001", "RULEMON", kPin);
    m->addItem(item(kPage, kLevel, 1, 16));
    m->addItem(item(kPage, kWide, 6));
    m->addItem(item(kPage, kLong, 10));
    m->addItem(item(kPage, kQuad, 1, 64));
    m->addItem(item(0xFF00, 0xCE, 8));  // a special command, plain on the reduced model
    usbsim::Item sensor = item(kPage, kSensor, 1, 16);
    sensor.kind = usbsim::ItemKind::Input;
    sensor.logicalMin = 10;
    sensor.logicalMax = 1000;
    m->addItem(sensor);
    return m;
}

Bytes le(uint64_t value, size_t bytes) {
    Bytes out(bytes);
    for (size_t n = 0; n < bytes; ++n)
        out[n] = static_cast<uint8_t>(value >> (8 * n));
    return out;
}

class TransportRules : public ::testing::Test {
protected:
    void SetUp() override {
        usbsim::reset();
        sleeps.clear();
        panelio::setSleeper(recordSleep);
    }
    void TearDown() override {
        OxReleaseEx(OX_FAMILY_ALL);
        OxSetPINCode(0);
        usbsim::reset();
        panelio::setSleeper(nullptr);
    }
    OxHandle open(Model model) {
        monitor = makeMonitor(model);
        device = usbsim::plug(usbsim::monitorDevice(OX_VENDOR_ID_0, 0x4001, monitor));
        EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), 1);
        OxHandle h = nullptr;
        EXPECT_EQ(OxRetrieve(0, &h), 0);
        usbsim::clearTranscript();
        sleeps.clear();
        return h;
    }
    // The data bytes (after the report id) of the last report sent.
    static Bytes lastSent() {
        Bytes data;
        for (const usbsim::Call& c : usbsim::controlTransfers())
            if (c.isSetReport())
                data.assign(c.data.begin() + 1, c.data.end());
        return data;
    }
    std::shared_ptr<usbsim::MonitorModel> monitor;
    int device = -1;
};

// A value in a plain report: at most four bytes of it travel, low byte first, the rest of the
// report zero; a read takes up to eight data bytes, low byte first.
TEST_F(TransportRules, PlainValuesTakeFourBytesOutAndEightIn) {
    OxHandle h = open(Model::Plain);
    const struct {
        uint16_t usage;
        uint64_t stored;
        Bytes sent;
        uint64_t read;
    } cases[] = {
        {kLevel, 0x8877665544332211u, {0x11, 0x22}, 0x2211},
        {kWide, 0x8877665544332211u, {0x11, 0x22, 0x33, 0x44, 0, 0}, 0x44332211},
        {kQuad, 0x8877665544332211u, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}, 0x44332211},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        const uint16_t page = kPage, usage = c.usage;
        usbsim::clearTranscript();
        EXPECT_EQ(OxSetFeatureValueRaw(h, &page, &usage, &c.stored), 0);
        EXPECT_EQ(lastSent(), c.sent);
        uint64_t value = ~0ull;
        EXPECT_EQ(OxGetFeatureValueRaw(h, &page, &usage, &value), 0);
        EXPECT_EQ(value, c.read);
        // The dispatching form passes the value by address to the same rule.
        usbsim::clearTranscript();
        EXPECT_EQ(OxSetFeatureValue(h, kPage, c.usage, c.stored), 0);
        EXPECT_EQ(lastSent(), c.sent);
    }
    // Reads: the first data byte is the low byte; beyond eight bytes nothing more is taken.
    monitor->setValue(kPage, kWide, {1, 2, 3, 4, 5, 6});
    monitor->setValue(kPage, kLong, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kWide, &value), 0);
    EXPECT_EQ(value, 0x060504030201u);
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kLong, &value), 0);
    EXPECT_EQ(value, 0x0807060504030201u);
}

// On the reduced model a value travels as its low 32 bits followed by four zero bytes, and a
// read, tunnelled or special, keeps only the low 32 bits of what arrives.
TEST_F(TransportRules, ReducedValuesKeepTheirLow32Bits) {
    OxHandle h = open(Model::Reduced);
    const uint64_t wide = 0x8877665544332211u;

    // Tunnelled: header, then 11 22 33 44 00 00 00 00.
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kQuad, wide), 0);
    Bytes payload = {0x01, 0xFF, 0x14, 0x00, 0x34, 0x12, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
    payload.resize(usbsim::MonitorModel::kShortLength, 0);
    EXPECT_EQ(lastSent(), payload);
    EXPECT_EQ(monitor->intValue(kPage, kQuad), 0x44332211u);
    monitor->setIntValue(kPage, kQuad, wide);
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kQuad, &value), 0);
    EXPECT_EQ(value, 0x44332211u);

    // Special command: a plain report of its own, no header; the value's four low bytes.
    usbsim::clearTranscript();
    EXPECT_EQ(OxSetFeatureValue(h, 0xFF00, 0xCE, wide), 0);
    EXPECT_EQ(lastSent(), (Bytes{0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}));
    EXPECT_EQ(usbsim::controlTransfers().back().reportId(), monitor->usbReportId(0xFF30, 9));
    monitor->setValue(0xFF00, 0xCE, le(wide, 8));
    value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, 0xFF00, 0xCE, &value), 0);
    EXPECT_EQ(value, 0x44332211u);
    value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, 0xFF00, 0x35, &value), 0);
    EXPECT_EQ(value, 0x30303053u) << "the first four serial characters, S000";
}

// The monitor's answer to the last command, plain and through the tunnel. A refusal has a code
// of its own only on the reduced model.
TEST_F(TransportRules, CommandStatusesOfBothModels) {
    const struct {
        Model model;
        uint8_t status;
        OxError result;
    } cases[] = {
        {Model::Plain, usbsim::status::kDone, 0},
        {Model::Plain, 3, OX_RESULT_PENDING},
        {Model::Plain, usbsim::status::kRefused, OX_ERR_FAILED},
        {Model::Reduced, usbsim::status::kDone, 0},
        {Model::Reduced, 3, OX_RESULT_PENDING},
        {Model::Reduced, usbsim::status::kRefused, OX_ERR_COMMAND},
        {Model::Reduced, 0x40, OX_ERR_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.model == Model::Plain ? "plain " : "reduced ") << int(c.status));
        usbsim::reset();
        OxHandle h = open(c.model);
        monitor->forceStatus(c.status, 1);
        ASSERT_EQ(OxSetFeatureValue(h, kPage, kLevel, 1), 0);
        EXPECT_EQ(OxCheckResult(h, kPage, kLevel), c.result);
        OxReleaseEx(OX_FAMILY_ALL);
    }
    // Another host takes the lock between the owner check and the write: the write goes in
    // the ordinary form, and the monitor refuses it.
    usbsim::reset();
    OxHandle h = open(Model::Reduced);
    monitor->setLockOwner(0x9999);
    usbsim::injectFault(device, transferFault(FaultKind::ShortCount, kGetReport, 1, 0xFF30, 10));
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kLevel, 2), 0);
    EXPECT_EQ(OxCheckResult(h, kPage, kLevel), OX_ERR_COMMAND);
    EXPECT_EQ(monitor->intValue(kPage, kLevel), 0u);
}

// An item that the tunnelled descriptor offers only as an input report: its facts come from
// that input item, but it cannot be read or written through the tunnel.
TEST_F(TransportRules, InputOnlyItemsGiveTheirFactsThroughTheTunnel) {
    OxHandle h = open(Model::Reduced);
    uint8_t id = 0, notSupported = 9;
    int64_t max = 0, min = 0;
    uint64_t length = 0;
    int16_t size = 0, count = 0;
    EXPECT_EQ(OxGetFixedDataEx(h, kPage, kSensor, &id, &max, &min, &notSupported, &length, &size,
                               &count, nullptr),
              0);
    EXPECT_EQ(notSupported, 0);
    EXPECT_EQ(id, monitor->item(kPage, kSensor)->reportId);
    EXPECT_EQ(max, 1000);
    EXPECT_EQ(min, 10);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(usbsim::controlTransfers().empty()) << "the descriptor answers, not the monitor";

    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kSensor, &value), OX_ERR_FAILED);
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kSensor, 20), OX_ERR_FAILED);
    EXPECT_TRUE(usbsim::controlTransfers().empty());
}

// Stale chunks of the descriptor fetch are tolerated twenty times in a row; a good chunk
// starts the count again, and the twenty-first miss in a row ends the fetch.
TEST_F(TransportRules, StaleChunksCountOnlyInARow) {
    const struct {
        int first, second;  // misses before the first chunk, then after it
        bool listed;
    } cases[] = {{20, 20, true}, {0, 21, false}, {5, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " then " << c.second);
        usbsim::reset();
        monitor = makeMonitor(Model::Reduced);
        for (uint16_t usage = 0x60; usage < 0x6C; ++usage)  // a descriptor of three chunks
            monitor->addItem(item(kPage, usage, 4));
        ASSERT_GT(monitor->tunnelDescriptor().size(), 2 * (usbsim::MonitorModel::kFetchLength - 4));
        device = usbsim::plug(usbsim::monitorDevice(OX_VENDOR_ID_0, 0x4001, monitor));
        // Before the first chunk the monitor answers with a stale offset; after it, with an
        // empty chunk (offset 0), which the fetch also counts as a miss and asks again.
        Fault stale;
        stale.kind = FaultKind::StaleChunk;
        stale.times = c.first;
        if (c.first)
            usbsim::injectFault(device, stale);
        usbsim::injectFault(device, passing(kGetReport, 0xFF30, 1, c.first + 1));
        if (c.second)
            usbsim::injectFault(
                device, transferFault(FaultKind::ShortCount, kGetReport, 1, 0xFF30, 1, c.second));
        sleeps.clear();

        EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), c.listed ? 1 : 0);

        const size_t backOffs = sleeps.size() - 1;  // after the search's own pause
        EXPECT_EQ(backOffs, static_cast<size_t>(c.first + std::min(c.second, 20)));
        for (size_t n = 1; n < sleeps.size(); ++n)
            EXPECT_TRUE(sleeps[n] >= 50 && sleeps[n] <= 500 && sleeps[n] % 50 == 0) << sleeps[n];
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

// Taking the monitor lock reads the owner, writes the PIN and reads the owner back; the
// read-back decides, and a failed transfer on the way gives the transfer's failure.
TEST_F(TransportRules, LockIsTakenOnlyWhenTheReadBackShowsThePin) {
    const struct {
        const char* name;
        std::vector<Fault> faults;
        OxError result;
        bool written;
    } cases[] = {
        {"taken", {}, 0, true},
        {"the owner cannot be read",
         {transferFault(FaultKind::Errno, kGetReport, EIO, 0xFF30, 10)},
         OX_ERR_FAILED,
         false},
        {"the PIN cannot be written",
         {transferFault(FaultKind::Errno, kSetReport, EPIPE, 0xFF30, 10)},
         OX_ERR_FAILED,
         false},
        {"the read-back shows no owner",
         {passing(kGetReport, 0xFF30, 10),
          transferFault(FaultKind::ShortCount, kGetReport, 1, 0xFF30, 10)},
         OX_ERR_LOCK_NOT_OBTAINED,
         true},
        {"the read-back shows part of the PIN",
         {passing(kGetReport, 0xFF30, 10),
          transferFault(FaultKind::ShortCount, kGetReport, 2, 0xFF30, 10)},
         OX_ERR_LOCK_NOT_OBTAINED,
         true},
        {"the read-back fails",
         {passing(kGetReport, 0xFF30, 10),
          transferFault(FaultKind::Errno, kGetReport, EIO, 0xFF30, 10)},
         OX_ERR_FAILED,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usbsim::reset();
        OxHandle h = open(Model::Reduced);
        for (const Fault& f : c.faults)
            usbsim::injectFault(device, f);

        EXPECT_EQ(OxEnterCriticalSection(h), c.result);
        EXPECT_EQ(monitor->lockOwner(), c.written ? kPin : 0);
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

// In exclusive mode the tunnel checks the owner once more before it sends: another owner
// refuses the command, an owner that cannot be read lets it go in the exclusive form.
TEST_F(TransportRules, ExclusiveTunnelChecksTheOwnerBeforeSending) {
    OxHandle h = open(Model::Reduced);
    ASSERT_EQ(OxEnterCriticalSection(h), 0);
    usbsim::clearTranscript();
    usbsim::injectFault(device, passing(kGetReport, 0xFF30, 10));
    usbsim::injectFault(device, transferFault(FaultKind::Errno, kGetReport, EIO, 0xFF30, 10));
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kLevel, 0x0102), 0);
    EXPECT_EQ(usbsim::controlTransfers().back().reportId(), monitor->usbReportId(0xFF30, 11));
    EXPECT_EQ(monitor->intValue(kPage, kLevel), 0x0102u);
    Bytes payload = {0x34, 0x12, 0x01, 0xFF, 0x10, 0x00, 0x34, 0x12, 0x02, 0x01, 0, 0, 0, 0, 0, 0};
    payload.resize(usbsim::MonitorModel::kShortLength + 2, 0);
    EXPECT_EQ(lastSent(), payload) << "owner, page, usage, PIN, then the value";
}

}  // namespace
