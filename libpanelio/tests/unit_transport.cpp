// The transport over simulated monitors: search, exact transfers, the tunnel, the lock and
// the mends. The sleeper is replaced, so back-offs and retries cost no time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "libpanelio.h"
#include "oxsim/oxsim.h"
#include "qsdkb.h"

namespace {

using usbsim::Bytes;
using usbsim::Call;
using Model = usbsim::MonitorModel::Model;

// Items of the transport's test monitor (models/transport-test.json).
constexpr uint16_t kPage = 0xFF01;
constexpr uint16_t kBrightness = 0x10;  // 16-bit value, 0 to 300
constexpr uint16_t kName = 0x2A;        // 40 bytes
constexpr uint16_t kShort = 0x11;       // 2 data bytes

// The test monitor of either model, with a serial, a USB product id and a bus of its own.
oxsim::Overrides named(const std::string& serial, uint16_t product = 0x4001,
                       const std::string& bus = "") {
    oxsim::Overrides o;
    o.serial = serial;
    o.usbProduct = product;
    o.bus = bus;
    return o;
}
// Each model other than Plain gets the reduced file, so a new model would need a case of its own.
const char* modelFile(Model model) {
    return model == Model::Plain ? "transport-test" : "transport-test-reduced";
}

// A Sleeper is a plain function pointer and cannot carry the fixture, so the record is global and
// SetUp empties it.
std::vector<unsigned> sleeps;
void recordSleep(unsigned ms) {
    sleeps.push_back(ms);
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        sleeps.clear();
        panelio::setSleeper(recordSleep);
    }
    // The device list, the PIN override and the sleeper belong to the process, not to the fixture.
    // Whatever stayed set here would reach the next test.
    void TearDown() override {
        OxReleaseEx(OX_FAMILY_ALL);
        OxSetPINCode(0);
        panelio::setSleeper(nullptr);
    }
    // A fresh bus.
    void reset() {
        // The old bus is destroyed before the new one is built. The assignment alone would build
        // the new one first, and two would exist at once.
        bus.reset();
        bus = std::make_unique<oxsim::Bus>();
    }
    oxsim::Monitor& load(Model model, const oxsim::Overrides& o) {
        return bus->load(modelFile(model), o);
    }
    // Plugs a monitor alone on the bus, searches and hands back its handle.
    OxHandle open(Model model, uint16_t product = 0x4001) {
        // The device list is not emptied here, and a search appends to it. A test that opens a
        // second monitor has to call OxReleaseEx first, or the search below no longer returns 1.
        reset();
        sim = &load(model, named("S0000001", product));
        monitor = sim->usb();
        device = sim->deviceId();
        EXPECT_EQ(OxFindEx(OX_FAMILY_ALL), 1);
        OxHandle h = nullptr;
        EXPECT_EQ(OxRetrieveEx(OX_FAMILY_ALL, 0, &h), 0);
        // The search leaves its own transfers and its pause behind. Both are dropped so that a
        // test counts just what it causes itself.
        usbsim::clearTranscript();
        sleeps.clear();
        return h;
    }
    // The simulated model hands out the report ids, so tests ask for them instead of fixing
    // numbers.
    uint8_t id(uint16_t page, uint16_t usage) const { return monitor->usbReportId(page, usage); }
    // This reads the simulated monitor directly and not through the library, so a write can be
    // checked without trusting the library's read.
    uint64_t value(uint16_t page, uint16_t usage) const {
        return sim->value(oxsim::codeOrRaw(page, usage));
    }
    // The control transfers since the last clear, as (SET or GET, report id, bytes).
    static std::vector<std::tuple<char, uint8_t, Bytes>> transfers() {
        std::vector<std::tuple<char, uint8_t, Bytes>> out;
        // A control transfer that is neither a set nor a get is kept as '?', so an unexpected one
        // breaks a comparison instead of vanishing from it.
        for (const Call& c : usbsim::controlTransfers())
            out.emplace_back(c.isSetReport()   ? 'S'
                             : c.isGetReport() ? 'G'
                                               : '?',
                             c.reportId(), c.data);
        return out;
    }
    std::unique_ptr<oxsim::Bus> bus = std::make_unique<oxsim::Bus>();
    oxsim::Monitor* sim = nullptr;
    std::shared_ptr<usbsim::MonitorModel> monitor;
    int device = 0;
};

// Eight devices are offered over three searches and four are listed. Product 0xC000, the device
// whose tunnel descriptor names no monitor, and the one of another vendor stay out.
TEST_F(Transport, FindsBothModelsAndOnlyTheSelectedFamilies) {
    load(Model::Plain, named("S0000001", 0x4001));
    load(Model::Reduced, named("S0000002", 0x0002, "002"));
    load(Model::Plain, named("S0000003", 0x8000));
    load(Model::Plain, named("S0000004", 0x8105));
    load(Model::Plain, named("S0000005", 0xC000));
    oxsim::Overrides notMonitor = named("S0000009", 0x7FFF);
    // The device stays unplugged until its tunnel descriptor is replaced, so the bus shows it with
    // the changed descriptor from the start. That descriptor has usage 2 on the monitor page where
    // a monitor has 1.
    notMonitor.plug = false;
    oxsim::Monitor& reducedNotMonitor = load(Model::Reduced, notMonitor);
    reducedNotMonitor.usb()->replaceTunnelDescriptor({0x05, 0x80, 0x09, 0x02, 0xA1, 0x01, 0xC0});
    reducedNotMonitor.plug();
    oxsim::Overrides otherVendor = named("X", 0x4001);
    otherVendor.vendor = 0x1234;
    load(Model::Plain, otherVendor);

    // Each search returns the number of its own family and adds to the same list, so 2, 1 and 1
    // make the 4 below.
    EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), 2);
    EXPECT_EQ(OxFindEx(OX_FAMILY_SENSOR), 1);
    EXPECT_EQ(OxFindEx(OX_FAMILY_8100), 1);
    int listed = 0;
    EXPECT_EQ(OxGetNumDevices(&listed), 0);
    EXPECT_EQ(listed, 4);

    OxHandle h = nullptr;
    EXPECT_EQ(OxRetrieveEx(0, 0, &h), OX_ERR_FAILED) << "flags 0 select nothing";
    // The index counts within the selected families: with two monitors, 0 and 1 are valid and 2 is
    // past the end.
    EXPECT_EQ(OxRetrieveEx(OX_FAMILY_MONITOR, 2, &h), OX_ERR_FAILED);
    EXPECT_EQ(OxRetrieveEx(OX_FAMILY_MONITOR, 0, nullptr), OX_ERR_FAILED);
    // The list keeps the order of the searches: both monitors, then the sensor, then 0x8105.
    const uint16_t expected[] = {0x4001, 0x0002, 0x8000, 0x8105};
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(OxRetrieveEx(OX_FAMILY_ALL, n, &h), 0);
        uint16_t product = 0;
        EXPECT_EQ(OxGetProductID(h, &product), 0);
        EXPECT_EQ(product, expected[n]);
    }
    ASSERT_EQ(sleeps.size(), 3u) << "one random pause per search";
    for (unsigned ms : sleeps)
        EXPECT_TRUE(ms >= 10 && ms <= 500 && ms % 10 == 0) << ms;

    // The search does not look for devices already listed, so the same two monitors now count as
    // four.
    EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), 4) << "a second search appends the devices again";
}

// A caller that draws the pause waits it itself: the thread's next search or refresh starts
// without one, the search after it pauses again, and a pause drawn on another thread leaves
// this thread's searches as they were.
TEST_F(Transport, ADrawnPauseIsTheNextSearchsOnThatThreadOnly) {
    load(Model::Plain, named("S0000001", 0x4001));
    const struct {
        const char* name;
        std::function<int()> search;
    } searches[] = {
        {"search", [] { return OxFindEx(OX_FAMILY_MONITOR); }},
        {"refresh", [] { return OxUpdateEx(OX_FAMILY_MONITOR); }},
    };
    for (const auto& s : searches) {
        SCOPED_TRACE(s.name);
        // Without this release the second round would start with the first round's device still
        // listed.
        OxReleaseEx(OX_FAMILY_ALL);
        sleeps.clear();
        std::set<unsigned> drawn;
        // The possible pauses are 10 to 500 in steps of 10, fifty values, so 2000 draws reach both
        // ends all but certainly.
        for (int i = 0; i < 2000; ++i)
            drawn.insert(OxDrawSearchPause());
        EXPECT_EQ(*drawn.begin(), 10u);
        EXPECT_EQ(*drawn.rbegin(), 500u);
        for (unsigned ms : drawn)
            EXPECT_EQ(ms % 10, 0u) << ms;
        // However many pauses were drawn, they spare one search. The second search below has to
        // wait again.
        EXPECT_EQ(s.search(), 1);
        EXPECT_TRUE(sleeps.empty()) << sleeps.size();
        // The join makes sure that the other thread has drawn before this thread searches.
        std::thread([] { OxDrawSearchPause(); }).join();
        s.search();
        ASSERT_EQ(sleeps.size(), 1u);
        EXPECT_TRUE(sleeps[0] >= 10 && sleeps[0] <= 500) << sleeps[0];
    }
}

TEST_F(Transport, PlainItemTransfersAreOneReportEach) {
    OxHandle h = open(Model::Plain);
    const uint8_t b = id(kPage, kBrightness);
    // The item is 16 bits wide, so 0x12345 is cut to 0x2345 and travels as 45 23. The item's
    // maximum of 300 is not applied to the write.
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 0x12345), 0);
    EXPECT_EQ(value(kPage, kBrightness), 0x2345u) << "two data bytes travel";
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kBrightness, &value), 0);
    EXPECT_EQ(value, 0x2345u);
    EXPECT_EQ(OxCheckResult(h, kPage, kBrightness), 0);
    // The result of a command is read from a report of its own. Here it names the report id of the
    // command, b, followed by status 0.
    const uint8_t r = id(0xFF01, 0xC0);
    using T = std::tuple<char, uint8_t, Bytes>;
    EXPECT_EQ(transfers(), (std::vector<T>{T{'S', b, {b, 0x45, 0x23}}, T{'G', b, {b, 0x45, 0x23}},
                                           T{'G', r, {r, b, 0x00}}}));
}

TEST_F(Transport, TunnelledItemTransfersFollowTheTunnelLayout) {
    OxHandle h = open(Model::Reduced);
    // On the tunnel's page, usage 10 is the lock, 2 the short write and 3 the short read.
    const uint8_t lock = id(0xFF30, 10), w = id(0xFF30, 2), r = id(0xFF30, 3);
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 0x0123), 0);
    EXPECT_EQ(value(kPage, kBrightness), 0x0123u);
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kBrightness, &value), 0);
    EXPECT_EQ(value, 0x0123u);

    Bytes write(1 + usbsim::MonitorModel::kShortLength, 0);
    // After the report id come page, usage and PIN, each low byte first, and then the value. The
    // rest of the report is zero up to its fixed length.
    write = {w, 0x01, 0xFF, 0x10, 0x00, 0x34, 0x12, 0x23, 0x01};
    write.resize(1 + usbsim::MonitorModel::kShortLength, 0);
    // A read takes two transfers: a set that names the item, and a get on the same report whose
    // answer repeats that header.
    Bytes request = {r, 0x01, 0xFF, 0x10, 0x00, 0x34, 0x12};
    request.resize(write.size(), 0);
    Bytes answer = request;
    // Index 0 is the report id and 1 to 6 the header, so the value starts at 7.
    answer[7] = 0x23, answer[8] = 0x01;
    using T = std::tuple<char, uint8_t, Bytes>;
    // The lock is read anew before each command. Its two zero bytes mean that no one holds it,
    // which lets the command go out in the ordinary form.
    EXPECT_EQ(transfers(),
              (std::vector<T>{T{'G', lock, {lock, 0, 0}}, T{'S', w, write},
                              T{'G', lock, {lock, 0, 0}}, T{'S', r, request}, T{'G', r, answer}}));
}

TEST_F(Transport, WideArraysTakeTheLongFormAndSpecialCommandsNoTunnel) {
    OxHandle h = open(Model::Reduced);
    // Forty bytes and the six header bytes do not fit the short report of 38, so the write has to
    // go out under usage 4.
    Bytes name(40, 'n');
    EXPECT_EQ(OxSetFeatureArray(h, kPage, kName, name.data(), name.size()), 0);
    EXPECT_EQ(sim->bytes(oxsim::codeOrRaw(kPage, kName)), name);
    EXPECT_EQ(usbsim::controlTransfers().back().reportId(), id(0xFF30, 4));
    Bytes identity(24, 0);
    EXPECT_EQ(OxGetFeatureArray(h, 0xFF00, 0x35, identity.data(), identity.size()), 0);
    EXPECT_EQ(std::string(identity.begin(), identity.begin() + 8), "S0000001");
    // This pair has a report of its own in the tunnel, usage 8, and so needs no header in front of
    // its data.
    EXPECT_EQ(usbsim::controlTransfers().back().reportId(), id(0xFF30, 8));
    EXPECT_EQ(OxCheckResult(h, 0xFF00, 0x35), OX_RESULT_NO_RESULT);
}

TEST_F(Transport, EchoMismatchGivesItsCodeAfterTenAttempts) {
    OxHandle h = open(Model::Reduced);
    usbsim::Fault f;
    f.kind = usbsim::FaultKind::EchoMismatch;
    // With -1 the fault does not run out, so each attempt fails until the library gives up.
    f.times = -1;
    usbsim::injectFault(device, f);
    uint64_t value = 7;
    EXPECT_EQ(OxGetFeatureValue(h, kPage, kBrightness, &value), OX_ERR_TUNNEL_ECHO);
    // There are ten waits for ten attempts, so the last failure is followed by a wait too.
    EXPECT_EQ(sleeps, std::vector<unsigned>(10, 100));
    // The lock is read once for the whole command and not per attempt. Each attempt is a set and a
    // get, which makes 1 + 10 * 2 = 21 transfers.
    EXPECT_EQ(usbsim::controlTransfers().size(), 1u + 10 * 2) << "the lock read, ten attempts";

    // A command the monitor may not support is not retried.
    usbsim::Item unsupported;
    unsupported.page = 0xFF02;
    unsupported.usage = 0xC4;
    monitor->addItem(unsupported);
    // The item was added after the first search, so the monitor has to be found again for the
    // library to see it. The fault is lifted for that search and armed again afterwards.
    OxReleaseEx(OX_FAMILY_ALL);
    usbsim::clearFaults();
    ASSERT_EQ(OxFindEx(OX_FAMILY_MONITOR), 1);
    ASSERT_EQ(OxRetrieve(0, &h), 0);
    usbsim::injectFault(device, f);
    sleeps.clear();
    EXPECT_EQ(OxGetFeatureValue(h, 0xFF02, 0xC4, &value), OX_ERR_TUNNEL_ECHO);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(Transport, StaleDescriptorChunksAreToleratedTwentyTimesInARow) {
    // 20 is the last number of stale chunks that is tolerated. With 21 the descriptor cannot be
    // completed and the device is left out of the list.
    for (int stale : {20, 21}) {
        reset();
        device = load(Model::Reduced, named("S0000001")).deviceId();
        usbsim::Fault f;
        f.kind = usbsim::FaultKind::StaleChunk;
        f.times = stale;
        // The descriptor is fetched during the search, so the fault has to be armed before it.
        usbsim::injectFault(device, f);
        sleeps.clear();
        EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), stale == 20 ? 1 : 0) << stale;
        // The first wait is the search's own pause and each stale chunk adds one. The 21st ends
        // the fetch without a wait, so both cases record 21.
        ASSERT_EQ(sleeps.size(), 1u + std::min(stale, 20));
        for (size_t n = 1; n < sleeps.size(); ++n)
            EXPECT_TRUE(sleeps[n] >= 50 && sleeps[n] <= 500 && sleeps[n] % 50 == 0);
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

TEST_F(Transport, FetchReportWithoutRoomForAChunkEndsAtOnce) {
    // The tunnel's descriptor usage offers 4 data bytes: no chunk can ever arrive.
    oxsim::Overrides unplugged = named("S0000001");
    // The original stays unplugged. Its device entry is copied, given the short descriptor and
    // plugged in its place.
    unplugged.plug = false;
    monitor = load(Model::Reduced, unplugged).usb();
    usbsim::DeviceSpec layout = bus->monitor(0).deviceEntry();
    layout.interfaces[0].reportDescriptor = {
        0x06, 0x30, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01, 0x85, monitor->usbReportId(0xFF30, 1),
        0x75, 0x08, 0x95, 0x04, 0xB1, 0x02, 0xC0};
    usbsim::plug(layout);
    // A fetch that kept asking for chunks would not return, so reaching this result is part of the
    // test.
    EXPECT_EQ(OxFindEx(OX_FAMILY_MONITOR), 0);
}

TEST_F(Transport, WritesThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    OxHandle h = open(Model::Reduced);
    Bytes big(40, 1);
    EXPECT_EQ(OxSetFeatureArray(h, kPage, kBrightness, big.data(), big.size()), OX_ERR_FAILED)
        << "38-byte tunnel report cannot carry 6 header and 40 data bytes";
    // The size is checked after the lock read but before the write, so the monitor sees no part of
    // the array.
    EXPECT_EQ(usbsim::controlTransfers().size(), 1u) << "only the lock read";
    OxReleaseEx(OX_FAMILY_ALL);

    h = open(Model::Plain);
    const uint16_t page = kPage, usage = kBrightness;
    // The raw length counts data bytes without the report id: the item has two, so 3 is refused
    // and 2 goes through.
    uint64_t length = 3;
    EXPECT_EQ(OxSetFeatureArrayRaw(h, &page, &usage, big.data(), &length), OX_ERR_FAILED);
    length = 2;
    EXPECT_EQ(OxSetFeatureArrayRaw(h, &page, &usage, big.data(), &length), 0);
    // The single transfer is the accepted write, so the refused one sent nothing.
    EXPECT_EQ(usbsim::controlTransfers().size(), 1u);
    length = 1;
    EXPECT_EQ(OxGetFeatureArrayRaw(h, &page, &usage, big.data(), &length), OX_ERR_FAILED)
        << "a buffer shorter than the report";
}

TEST_F(Transport, RefreshKeepsHandlesOfDevicesStillPresent) {
    load(Model::Plain, named("SENSOR01", 0x8000));
    load(Model::Plain, named("S0000001", 0x4001));
    oxsim::Monitor& unplugged = load(Model::Reduced, named("S0000002", 0x4002));
    // The sensor is searched first so that it stands in front of the monitors, where a refresh of
    // the monitor family has to leave it.
    ASSERT_EQ(OxFindEx(OX_FAMILY_SENSOR), 1);
    ASSERT_EQ(OxFindEx(OX_FAMILY_MONITOR), 2);
    OxHandle sensor = nullptr, kept = nullptr, gone = nullptr;
    ASSERT_EQ(OxRetrieveEx(OX_FAMILY_SENSOR, 0, &sensor), 0);
    ASSERT_EQ(OxRetrieve(0, &kept), 0);
    ASSERT_EQ(OxRetrieve(1, &gone), 0);

    unplugged.unplug();
    oxsim::Monitor& added = load(Model::Plain, named("S3", 0x4003));
    // The refresh returns the length of the whole list: the sensor, the kept monitor and the new
    // one. OxFindEx above returned 2 with the sensor already listed, since it counts the family
    // alone.
    EXPECT_EQ(OxUpdateEx(OX_FAMILY_MONITOR), 3);
    OxHandle h = nullptr;
    ASSERT_EQ(OxRetrieveEx(OX_FAMILY_ALL, 0, &h), 0);
    EXPECT_EQ(h, sensor) << "other families stay in front, untouched";
    ASSERT_EQ(OxRetrieveEx(OX_FAMILY_ALL, 1, &h), 0);
    EXPECT_EQ(h, kept);
    uint16_t product = 0;
    // The handle is still a non-null value, but its token left the list with the device, so the
    // call fails instead of reaching the monitor added since.
    EXPECT_EQ(OxGetProductID(gone, &product), OX_ERR_FAILED) << "unplugged: handle gone";
    ASSERT_EQ(OxRetrieveEx(OX_FAMILY_ALL, 2, &h), 0);
    EXPECT_EQ(OxGetProductID(h, &product), 0);
    EXPECT_EQ(product, 0x4003);
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(kept, kPage, kBrightness, &value), 0) << "still works";
    EXPECT_EQ(added.usb()->lastResult().usage, 0) << "new monitor untouched";
    // A refresh lists a new monitor without sending it a command.
    EXPECT_TRUE(added.transcript().empty());
}

TEST_F(Transport, StaleHandlesNeverReachAnotherDevice) {
    OxHandle first = open(Model::Plain);
    OxReleaseEx(OX_FAMILY_MONITOR);
    ASSERT_EQ(OxFindEx(OX_FAMILY_MONITOR), 1);
    OxHandle second = nullptr;
    ASSERT_EQ(OxRetrieve(0, &second), 0);
    // It is the same device, released and found again, and still its handle has to differ.
    EXPECT_NE(first, second);
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(first, kPage, kBrightness, &value), OX_ERR_FAILED);
    EXPECT_EQ(OxGetFeatureValue(nullptr, kPage, kBrightness, &value), OX_ERR_FAILED);
    EXPECT_EQ(OxGetFeatureValue(second, kPage, kBrightness, &value), 0);
}

TEST_F(Transport, MonitorLockAndPin) {
    OxHandle h = open(Model::Reduced);
    EXPECT_TRUE(OxSupportsCriticalSection(h));
    EXPECT_FALSE(OxIsExclusiveMode(h));
    // Leaving a lock that is free counts as success, so a caller need not know whether it was
    // taken.
    EXPECT_EQ(OxExitCriticalSection(h), 0) << "already free";
    EXPECT_EQ(OxEnterCriticalSection(h), 0);
    EXPECT_EQ(OxEnterCriticalSection(h), 0) << "same PIN again";
    // 0x1234 is the PIN the library uses while no other is set.
    EXPECT_EQ(monitor->lockOwner(), 0x1234);
    EXPECT_TRUE(OxIsExclusiveMode(h));
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 5), 0);
    // While the lock is held, the short write changes from usage 2 to usage 11, the form that also
    // names the owner.
    EXPECT_EQ(usbsim::controlTransfers().back().reportId(), id(0xFF30, 11));
    EXPECT_EQ(OxExitCriticalSection(h), 0);
    EXPECT_EQ(monitor->lockOwner(), 0);

    // From here another PIN owns the lock. Entering and leaving then fail with different codes,
    // and a write is refused.
    monitor->setLockOwner(0x9999);
    EXPECT_EQ(OxEnterCriticalSection(h), OX_ERR_LOCK_NOT_OBTAINED);
    EXPECT_EQ(OxExitCriticalSection(h), OX_ERR_LOCK_HELD);
    usbsim::clearTranscript();
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 6), OX_ERR_LOCK_HELD);
    // The refusal comes from reading the lock, so reads may appear here but no set report.
    for (const Call& c : usbsim::controlTransfers())
        EXPECT_FALSE(c.isSetReport());

    EXPECT_EQ(OxSetPINCode(5), OX_ERR_ARGUMENT);
    // The lock is compared with the PIN in force. Once the override equals the owner, the write
    // passes without a call to enter.
    EXPECT_EQ(OxSetPINCode(0x9999), 0);
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 7), 0) << "the override owns the lock";
    EXPECT_EQ(value(kPage, kBrightness), 7u);
    // Zero takes the override back, and the same lock is foreign again.
    EXPECT_EQ(OxSetPINCode(0), 0);
    EXPECT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 8), OX_ERR_LOCK_HELD);
}

TEST_F(Transport, CommandResults) {
    for (Model model : {Model::Plain, Model::Reduced}) {
        OxHandle h = open(model);
        // A busy monitor gives OX_ERR_BUSY even though its status says done, and a status with no
        // meaning of its own, such as 7, gives OX_ERR_FAILED.
        struct Case {
            uint8_t status;
            int busy;
            OxError expected;
        } cases[] = {{usbsim::status::kDone, 0, 0},
                     {usbsim::status::kWorking, 0, OX_RESULT_PENDING},
                     {usbsim::status::kDone, 1, OX_ERR_BUSY},
                     {7, 0, OX_ERR_FAILED}};
        for (const Case& c : cases) {
            monitor->forceStatus(c.status, 1);
            monitor->armBusy(c.busy);
            // The write itself returns 0 in each case. The outcome of the command shows only when
            // its result is asked for.
            ASSERT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 1), 0);
            EXPECT_EQ(OxCheckResult(h, kPage, kBrightness), c.expected) << int(c.status);
        }
        // The last command was a brightness write, so asking about another usage finds a result
        // that does not belong to it.
        EXPECT_EQ(OxCheckResult(h, kPage, kShort), OX_WARN_MISMATCH)
            << "the result names another command";
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

TEST_F(Transport, ReportFactsPlainAndTunnelled) {
    for (Model model : {Model::Plain, Model::Reduced}) {
        OxHandle h = open(model);
        // The odd starting values make it visible whether a call wrote an output or left it alone.
        int64_t max = -5, min = -5;
        uint8_t notSupported = 9;
        uint64_t length = 0;
        int16_t count = 0;
        // Outputs that are not wanted are passed as null and skipped.
        EXPECT_EQ(OxGetFixedDataEx(h, kPage, kName, nullptr, &max, &min, &notSupported, &length,
                                   nullptr, &count, nullptr),
                  0);
        EXPECT_EQ(notSupported, 0);
        EXPECT_EQ(length, 40u);
        EXPECT_EQ(count, 40);
        EXPECT_EQ(max, 255);
        max = -5;
        // An unknown usage is no error: the call returns 0 and says so through notSupported.
        EXPECT_EQ(OxGetFixedData(h, kPage, 0x77, nullptr, &max, nullptr, &notSupported, nullptr),
                  0);
        EXPECT_EQ(notSupported, 1);
        EXPECT_EQ(max, model == Model::Plain ? 0 : -5) << "tunnelled: nothing written";
        OxReleaseEx(OX_FAMILY_ALL);
    }
    EXPECT_EQ(OxGetFixedData(nullptr, kPage, kName, nullptr, nullptr, nullptr, nullptr, nullptr),
              OX_ERR_FAILED);
    EXPECT_EQ(OxReportON(nullptr, nullptr, nullptr, nullptr), OX_ERR_PLATFORM);
    EXPECT_EQ(OxVersion(), 0x02020801u);
}

// The second thread uses handles while this one fills, refreshes and empties the list. The test
// fails by a crash, a hang or a device left in the list.
TEST_F(Transport, ListSurvivesThreadsSearchingReleasingAndTransferring) {
    load(Model::Plain, named("S0000001", 0x4001));
    load(Model::Plain, named("S0000002", 0x4002));
    std::atomic<bool> stop{false};
    std::thread user([&] {
        while (!stop) {
            OxHandle h = nullptr;
            uint64_t value = 0;
            // The handle may leave the list between the two calls, so the result of the read is
            // not checked.
            if (OxRetrieve(0, &h) == 0)
                OxGetFeatureValue(h, kPage, kBrightness, &value);
        }
    });
    for (int n = 0; n < 20; ++n) {
        OxFindEx(OX_FAMILY_MONITOR);
        OxUpdateEx(OX_FAMILY_MONITOR);
        OxReleaseEx(OX_FAMILY_MONITOR);
    }
    stop = true;
    // The thread has to end before the locals it refers to and the bus go away.
    user.join();
    int listed = -1;
    EXPECT_EQ(OxGetNumDevices(&listed), 0);
    EXPECT_EQ(listed, 0);
}

}  // namespace
