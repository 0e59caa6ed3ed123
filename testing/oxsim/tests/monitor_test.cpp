// Simulated monitors through the item interface (libHIDpanelio_x64 over libpanelio_x64 over
// usbsim): identity, paged tables, EDID by selector, the transcript, result injection, many
// items, tunnel lengths and monitors with two HID devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include <hg/testing/HangGuard.h>

#include "libHIDpanelio.h"
#include "oxsim/oxsim.h"
#include "scene_control.h"
#include "usbsim/usbsim.h"

namespace {

using oxsim::Bytes;
using oxsim::Injection;
using oxsim::ItemCode;
using oxsim::Outcome;
namespace item = oxsim::item;

class Simulated : public testing::Test {
protected:
    void TearDown() override { OxHIDRelease(); }

    // A fresh bus with the model alone; searches and hands back the first device's handle.
    OxHandle open(const std::string& model, const oxsim::Overrides& o = {}) {
        fresh();
        monitor_ = &bus_->load(model, o);
        return search();
    }
    void fresh() {
        OxHIDRelease();
        bus_.reset();
        bus_ = std::make_unique<oxsim::Bus>();
    }
    OxHandle search() {
        OxHIDRelease();
        EXPECT_GE(OxHIDFind(), 1);
        OxHandle h = nullptr;
        EXPECT_EQ(OxHIDRetrieve(0, &h), 0);
        bus_->clearTranscript();
        return h;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const oxsim::TranscriptLine& l : bus_->transcript())
            out.push_back(l.text());
        bus_->clearTranscript();
        return out;
    }
    static Bytes file(const std::string& name) {
        std::ifstream in(oxsim::Bus::edidDir() + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Sets a value with the range check off, as the library selects pages.
    static OxError select(OxHandle h, ItemCode code, int64_t v) { return OxHIDSetValue(h, code, v, 1); }

    std::unique_ptr<oxsim::Bus> bus_ = std::make_unique<oxsim::Bus>();
    oxsim::Monitor* monitor_ = nullptr;
};

TEST_F(Simulated, IdentityIsTheSerialThenThePaddedName) {
    for (const char* model : {"base", "za117"}) {
        SCOPED_TRACE(model);
        OxHandle h = open(model);
        bool supported = false;
        uint64_t size = 0;
        ASSERT_EQ(OxHIDGetFixedData(h, item::kIdentity, nullptr, nullptr, &supported, &size), 0);
        EXPECT_TRUE(supported);
        ASSERT_EQ(size, 24u);
        Bytes block(size);
        EXPECT_EQ(OxHIDGetData(h, item::kIdentity, block.data(), block.size()), std::string(model) == "base" ? 0 : OX_RESULT_NO_RESULT);
        EXPECT_EQ(block, monitor_->bytes(item::kIdentity));
        EXPECT_EQ(monitor_->gets(item::kIdentity), 1);
        uint8_t name[24] = {};
        EXPECT_NE(OxHIDSetData(h, item::kIdentity, name, sizeof name, 1), 0) << "read-only";
        OxHIDRelease();
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(monitor_->bytes(item::kIdentity).data()), 15),
              "ZA117001ZA117  ");
}

TEST_F(Simulated, ShortAndFailingIdentities) {
    OxHandle h = open("identity-short");
    uint64_t size = 0;
    ASSERT_EQ(OxHIDGetFixedData(h, item::kIdentity, nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 6u);
    OxHIDRelease();

    h = open("identity-failing");
    Bytes block(24);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(OxHIDGetData(h, item::kIdentity, block.data(), block.size()), OX_ERR_FAILED);
    EXPECT_EQ(lines(), std::vector<std::string>(3, "G 0x00000011 !transfer-failure"));
}

// The capability and mode-profile blocks read back whole, on both transports (the capability
// item travels as a special command on the reduced one); a model without them has no items.
TEST_F(Simulated, ProfileBlocksReadBackWhole) {
    for (const char* model : {"base", "za117", "no-profile"}) {
        SCOPED_TRACE(model);
        OxHandle h = open(model);
        for (ItemCode code : {item::kCapability, item::kModeProfile}) {
            bool supported = false;
            uint64_t size = 0;
            ASSERT_EQ(OxHIDGetFixedData(h, code, nullptr, nullptr, &supported, &size), 0);
            EXPECT_EQ(supported, monitor_->has(code));
            if (!supported)
                continue;
            Bytes block(size);
            EXPECT_GE(OxHIDGetData(h, code, block.data(), block.size()), 0);
            EXPECT_EQ(block, monitor_->bytes(code));
            EXPECT_EQ(block.back(), 0xFF);
        }
        OxHIDRelease();
    }
}

// The library's tone LUT: page select 136 + i, then that page's 128 bytes.
TEST_F(Simulated, LutPagesLandInTheirSlots) {
    OxHandle h = open("base");
    Bytes pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i].assign(128, static_cast<uint8_t>(0x10 * (i + 1)));
        ASSERT_EQ(select(h, item::kLutPage, 136 + i), 0);
        ASSERT_EQ(OxHIDSetData(h, item::kLutData, pages[i].data(), 128, 1), 0);
    }
    EXPECT_EQ(monitor_->sets(item::kLutPage), 4);
    const auto sent = lines();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0], "S 0x00000018 88");
    EXPECT_EQ(sent[1].substr(0, 17), "S 0x00000019 10 1");
    EXPECT_EQ(sent[6], "S 0x00000018 8b");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(monitor_->slot(item::kLutData, 136 + i), pages[i]);

    Bytes back(128);
    ASSERT_EQ(select(h, item::kLutPage, 138), 0);
    ASSERT_EQ(OxHIDGetData(h, item::kLutData, back.data(), back.size()), 0);
    EXPECT_EQ(back, pages[2]);
}

TEST_F(Simulated, SecondLutPairAndTwoByteSelect) {
    // ZA117 has no item 24: the library turns to 114 and 115.
    OxHandle h = open("za117");
    EXPECT_EQ(select(h, item::kLutPage, 136), OX_ERR_NOT_SUPPORTED);
    const Bytes page(128, 0x5A);
    ASSERT_EQ(select(h, item::kLutPage2, 8), 0);
    ASSERT_EQ(OxHIDSetData(h, item::kLutData2, page.data(), 128, 1), 0);
    EXPECT_EQ(monitor_->slot(item::kLutData2, 8), page);
    OxHIDRelease();

    // ZA101's page select is two bytes: a single value does not fit, two bytes do; pages
    // outside its tables are refused.
    h = open("za101");
    EXPECT_EQ(select(h, item::kLutPage, 137), OXHID_ERR_LENGTH);
    const uint8_t page137[2] = {137, 0}, page60[2] = {60, 0};
    EXPECT_EQ(OxHIDSetData(h, item::kLutPage, page137, 2, 1), 0);
    EXPECT_EQ(OxHIDSetData(h, item::kLutPage, page60, 2, 1), OX_ERR_FAILED);
    EXPECT_EQ(monitor_->value(item::kLutPage), 137u) << "a refused select changes nothing";
}

// A family of two data items behind one select item, with a preset slot and a closed set of
// selectors.
TEST_F(Simulated, SelectThenTransferFamilies) {
    fresh();
    monitor_ = &bus_->loadText(R"({"identity": {}, "modules": [{"module": "select-transfer",
        "select": "0x1b", "data": ["0x1c", "0x1d"], "dataSize": 4, "selectors": [1, [5, 6]],
        "slots": {"1": "aa bb"}}]})");
    OxHandle h = search();
    Bytes got(4);
    ASSERT_EQ(OxHIDSetValue(h, 0x1B, 1, 0), 0);
    ASSERT_EQ(OxHIDGetData(h, 0x1C, got.data(), got.size()), 0);
    EXPECT_EQ(got, (Bytes{0xAA, 0xBB, 0, 0}));
    EXPECT_EQ(OxHIDSetValue(h, 0x1B, 2, 0), OX_ERR_FAILED) << "not a selector of the family";
    ASSERT_EQ(OxHIDSetValue(h, 0x1B, 6, 0), 0);
    const Bytes four = {1, 2, 3, 4};
    ASSERT_EQ(OxHIDSetData(h, 0x1D, four.data(), four.size(), 1), 0);
    EXPECT_EQ(monitor_->slot(0x1D, 6), four);
    EXPECT_EQ(monitor_->slot(0x1D, 1), Bytes(4, 0));
    EXPECT_EQ(monitor_->slot(0x1C, 6), Bytes(4, 0)) << "each data item has slots of its own";
    EXPECT_THROW(monitor_->slot(item::kIdentity, 0), std::out_of_range);
}

// The library's EDID read: selectors 1, 2, 3, 4, 5, then 0, until a block starts with the header.
TEST_F(Simulated, EdidBySelector) {
    const Bytes header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    struct Case {
        const char* model;
        int found;  // the selector that answers the header
        Bytes expected;
    };
    const Bytes cta = file("cta-00.bin");
    const Case cases[] = {{"base", 1, file("digital-01.bin")},
                          {"za117", 0, Bytes(cta.begin(), cta.begin() + 128)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        OxHandle h = open(c.model);
        Bytes edid;
        int selects = 0;
        for (int selector : {1, 2, 3, 4, 5, 0}) {
            ++selects;
            EXPECT_EQ(OxHIDSetValue(h, item::kEdidSelect, selector, 0), 0);
            Bytes buffer(256, 0);
            OxHIDGetData(h, item::kEdidBlock, buffer.data(), buffer.size());
            if (Bytes(buffer.begin(), buffer.begin() + 8) == header) {
                edid = buffer;
                EXPECT_EQ(selector, c.found);
                break;
            }
        }
        ASSERT_EQ(edid.size(), 256u);
        EXPECT_EQ(Bytes(edid.begin(), edid.begin() + 128), c.expected);
        EXPECT_EQ(monitor_->sets(item::kEdidSelect), selects);
        EXPECT_EQ(monitor_->gets(item::kEdidBlock), selects);
        const uint8_t junk[128] = {};
        EXPECT_NE(OxHIDSetData(h, item::kEdidBlock, junk, sizeof junk, 1), 0) << "read-only";
        OxHIDRelease();
    }
}

// Each outcome as the item interface reports it, on both transports.
TEST_F(Simulated, InjectedOutcomes) {
    struct Case {
        Outcome outcome;
        OxError plainWrite, reducedWrite, plainRead, reducedRead;
        bool written;
    } cases[] = {
        {Outcome::Done, 0, 0, 0, 0, true},
        {Outcome::Working, OX_RESULT_PENDING, OX_RESULT_PENDING, OX_RESULT_PENDING, OX_RESULT_PENDING, true},
        {Outcome::Refused, OX_ERR_FAILED, OX_ERR_COMMAND, OX_ERR_FAILED, OX_ERR_COMMAND, false},
        {Outcome::Busy, OX_ERR_BUSY, OX_ERR_BUSY, OX_ERR_BUSY, OX_ERR_BUSY, false},
        {Outcome::OtherCommand, OX_WARN_MISMATCH, OX_WARN_MISMATCH, OX_WARN_MISMATCH, OX_WARN_MISMATCH, true},
        {Outcome::TransferFailure, OX_ERR_FAILED, OX_ERR_FAILED, OX_ERR_FAILED, OX_ERR_FAILED, false},
    };
    for (const char* model : {"base", "za117"}) {
        const bool reduced = std::string(model) == "za117";
        OxHandle h = open(model);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << model << " " << oxsim::outcomeName(c.outcome));
            monitor_->setValue(item::kBrightness, 10);
            Injection i;
            i.code = item::kBrightness;
            i.outcome = c.outcome;
            i.direction = oxsim::Direction::Set;
            monitor_->inject(i);
            EXPECT_EQ(OxHIDSetValue(h, item::kBrightness, 20, 0), reduced ? c.reducedWrite : c.plainWrite);
            EXPECT_EQ(monitor_->value(item::kBrightness), c.written ? 20u : 10u);
            i.direction = oxsim::Direction::Get;
            monitor_->inject(i);
            int64_t value = -1;
            EXPECT_EQ(OxHIDGetValue(h, item::kBrightness, &value), reduced ? c.reducedRead : c.plainRead);
            EXPECT_EQ(OxHIDGetValue(h, item::kBrightness, &value), 0) << "used up";
        }
        const auto transcript = lines();
        EXPECT_NE(std::find(transcript.begin(), transcript.end(), "S 0x00000088 14 00 !busy"), transcript.end());
        OxHIDRelease();
    }
}

TEST_F(Simulated, ShortAnswersCountsAndPages) {
    OxHandle h = open("base");
    monitor_->setValue(item::kBrightness, 0x0163);
    Injection cut;
    cut.code = item::kBrightness;
    cut.outcome = Outcome::ShortAnswer;
    cut.length = 1;
    cut.times = 2;
    monitor_->inject(cut);
    int64_t value = 0;
    for (int64_t expected : {0x63, 0x63, 0x163}) {
        EXPECT_EQ(OxHIDGetValue(h, item::kBrightness, &value), 0);
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(lines()[0], "G 0x00000088 63 !short-answer");

    // The tunnel's answer is cut the same way.
    OxHandle reduced = open("za117");
    monitor_->setValue(item::kBrightness, 0x0163);
    cut.times = 1;
    monitor_->inject(cut);
    EXPECT_EQ(OxHIDGetValue(reduced, item::kBrightness, &value), 0);
    EXPECT_EQ(value, 0x63);
    h = open("base");

    // For ever, then cleared.
    cut.outcome = Outcome::Busy;
    cut.times = -1;
    monitor_->inject(cut);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(OxHIDGetValue(h, item::kBrightness, &value), OX_ERR_BUSY);
    monitor_->clearInjections();
    EXPECT_EQ(OxHIDGetValue(h, item::kBrightness, &value), 0);

    // Per page: only the data of page 137, and only the select of page 138.
    Injection page;
    page.code = item::kLutData;
    page.outcome = Outcome::Refused;
    page.page = 137;
    monitor_->inject(page);
    page.code = item::kLutPage;
    page.page = 138;
    monitor_->inject(page);
    const Bytes data(128, 7);
    OxError results[4][2];
    for (int i = 0; i < 4; ++i) {
        results[i][0] = select(h, item::kLutPage, 136 + i);
        results[i][1] = OxHIDSetData(h, item::kLutData, data.data(), 128, 1);
    }
    EXPECT_EQ(results[0][1], 0);
    EXPECT_EQ(results[1][0], 0);
    EXPECT_EQ(results[1][1], OX_ERR_FAILED);
    EXPECT_EQ(results[2][0], OX_ERR_FAILED);
    EXPECT_EQ(results[3][1], 0);
    // The refused select of page 138 left page 137 selected: the third page's data went there.
    EXPECT_EQ(monitor_->slot(item::kLutData, 136), data);
    EXPECT_EQ(monitor_->slot(item::kLutData, 137), data);
    EXPECT_EQ(monitor_->slot(item::kLutData, 138), Bytes(128, 0));
}

// The tunnel echoes another usage for a wrong echo (the item interface would retry ten times,
// a tenth of a second each, so the model is asked directly here).
TEST_F(Simulated, WrongEchoOnTheTunnel) {
    open("za117");
    auto usb = monitor_->usb();
    Injection i;
    i.code = item::kBrightness;
    i.outcome = Outcome::WrongEcho;
    monitor_->inject(i);
    const uint8_t id = usb->usbReportId(0xFF30, 3);
    Bytes request(usb->tunnelLengths().shortForm, 0);
    request[0] = 0x82, request[2] = 0x10, request[4] = 0x34, request[5] = 0x12;
    for (uint16_t echoed : {0x11, 0x10}) {
        ASSERT_EQ(usb->setReport(id, request), 0);
        Bytes answer;
        ASSERT_EQ(usb->getReport(id, answer), 0);
        EXPECT_EQ(answer[2] | answer[3] << 8, echoed);
    }
}

TEST_F(Simulated, NoLimitOfItemsAndTunnelLengthsPerModel) {
    // 300 items of the table on a reduced monitor with a long tunnel form of 1030 bytes.
    std::string items = R"({"code": "0xff010100", "size": 1000})";
    int added = 0;
    for (const oxsim::ItemCodeRow& row : oxsim::itemCodeTable()) {
        if (added == 299)
            break;
        if (row.code == 0x11 || row.code == 0xFF010100)
            continue;
        items += R"(, {"code": )" + std::to_string(row.code) + R"(, "bits": 16, "value": )" + std::to_string(added++) + "}";
    }
    const std::string json = R"({"transport": "reduced", "identity": {}, "tunnel": {"long": 1030}, "items": [)" + items + "]}";
    OxHandle h = nullptr;
    fresh();
    monitor_ = &bus_->loadText(json);
    h = search();
    int64_t value = -1;
    const ItemCode last = oxsim::itemCodeTable()[300].code;
    EXPECT_EQ(OxHIDGetValue(h, last, &value), 0);
    EXPECT_EQ(static_cast<uint64_t>(value), monitor_->value(last));
    const Bytes big(1000, 0xC3);
    EXPECT_EQ(OxHIDSetData(h, 0xFF010100, big.data(), big.size(), 1), 0);
    EXPECT_EQ(monitor_->bytes(0xFF010100), big);

    // A plain monitor addresses each item by a one-byte report id.
    fresh();
    EXPECT_THROW(bus_->loadText(R"({"items": [)" + items + "]}"), oxsim::ModelError);
}

TEST_F(Simulated, DevicesOfOneMonitorShareItsState) {
    bus_->loadScene("za117-three-devices");
    OxHIDRelease();
    ASSERT_EQ(OxHIDFind(), 3);
    std::vector<std::string> identities;
    OxHandle handles[3] = {};
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(OxHIDRetrieve(n, &handles[n]), 0);
        Bytes block(24);
        OxHIDGetData(handles[n], item::kIdentity, block.data(), block.size());
        identities.emplace_back(block.begin(), block.begin() + 15);
    }
    EXPECT_EQ(identities, (std::vector<std::string>{"ABCD1234ZA117  ", "ABCD1234ZA117  ", "WXYZ0001ZA117  "}));
    bus_->clearTranscript();
    EXPECT_EQ(OxHIDSetValue(handles[0], item::kBrightness, 77, 0), 0);
    int64_t value = 0;
    EXPECT_EQ(OxHIDGetValue(handles[1], item::kBrightness, &value), 0);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(OxHIDGetValue(handles[2], item::kBrightness, &value), 0);
    EXPECT_EQ(value, 50) << "another monitor";
    EXPECT_EQ(bus_->takeTranscript(),
              "ABCD1234.0 S 0x00000088 4d 00\nABCD1234.1 G 0x00000088 4d 00\nWXYZ0001.0 G 0x00000088 32 00\n");
    EXPECT_EQ(bus_->monitor(0).gets(item::kBrightness), 0) << "cleared with the transcript";
}

TEST_F(Simulated, UnplugAndPlug) {
    open("base");
    monitor_->unplug();
    OxHIDRelease();
    EXPECT_EQ(OxHIDFind(), 0);
    monitor_->setValue(item::kBrightness, 33);
    monitor_->plug();
    OxHIDRelease();
    ASSERT_EQ(OxHIDFind(), 1);
    OxHandle h = nullptr;
    ASSERT_EQ(OxHIDRetrieve(0, &h), 0);
    int64_t value = 0;
    EXPECT_EQ(OxHIDGetValue(h, item::kBrightness, &value), 0);
    EXPECT_EQ(value, 33);
}

// A trigger on one monitor's item: at its second write the program's next transfer to the
// monitor is slowed, and another monitor leaves the bus while that transfer waits; without a
// "slow", the change comes a little later, from the control thread.
TEST_F(Simulated, ATriggerChangesTheBusAtAnItemsNthWrite) {
    fresh();
    bus_->loadScene(oxsim::Bus::modelsDir() + "/za117-three-devices.json");
    const std::string control = testing::TempDir() + "oxsim-trigger-control";
    oxsim::watchControlFile(*bus_, control);
    oxsim::Monitor& other = *bus_->find("WXYZ0001");
    EXPECT_EQ(oxsim::runControlCommand(
                  *bus_, "after ABCD1234 0x88 2 slow ABCD1234 0 ; slow ABCD1234 300 ; unplug WXYZ0001"),
              "ok");
    EXPECT_EQ(oxsim::runControlCommand(*bus_, "after ABCD1234 0x88 0 unplug WXYZ0001"),
              "error after needs a count from 1 and a command");
    OxHIDRelease();
    ASSERT_EQ(OxHIDFind(), 3);
    OxHandle h = nullptr;
    ASSERT_EQ(OxHIDRetrieve(0, &h), 0);
    // A write and a read back; the write's own transfers include a status read after it. What
    // the bus held back: the milliseconds of each transfer that a "slow" slowed, by its place
    // among the transfers counted from the write's (0).
    const auto slowed = [&](int64_t brightness) {
        usbsim::clearTranscript();
        EXPECT_EQ(OxHIDSetValue(h, item::kBrightness, brightness, 0), 0);
        int64_t value = 0;
        EXPECT_EQ(OxHIDGetValue(h, item::kBrightness, &value), 0);
        EXPECT_EQ(value, brightness);
        const std::vector<usbsim::Call> transfers = usbsim::controlTransfers();
        const auto write = std::find_if(transfers.begin(), transfers.end(),
                                        [](const usbsim::Call& c) { return c.isSetReport(); });
        std::map<long, int> held;
        for (auto t = transfers.begin(); t != transfers.end(); ++t)
            if (t->delayed > 0)
                held[std::distance(write, t)] = t->delayed;
        return held;
    };
    using Held = std::map<long, int>;
    EXPECT_EQ(slowed(40), Held{});
    EXPECT_TRUE(other.plugged());
    EXPECT_EQ(slowed(41), (Held{{2, 300}}));  // the second transfer after the write
    EXPECT_FALSE(other.plugged());
    EXPECT_EQ(slowed(42), Held{});  // once

    // Several commands on one line, one answer.
    EXPECT_EQ(oxsim::runControlCommand(*bus_, "plug WXYZ0001 ; sets ABCD1234 0x88"), "3");
    EXPECT_TRUE(other.plugged());
    EXPECT_EQ(oxsim::runControlCommand(*bus_, "after ABCD1234 0x88 1 unplug WXYZ0001"), "ok");
    EXPECT_EQ(slowed(43), Held{});
    // The watcher thread unplugs it within milliseconds; the limit only ends a hang.
    const auto deadline = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    while (other.plugged() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(other.plugged()) << "hung: the deferred unplug never ran";
    EXPECT_EQ(oxsim::runControlCommand(*bus_, "plug WXYZ0001 ; unplug NOPE ; unplug WXYZ0001"),
              "error no monitor NOPE");
    EXPECT_TRUE(other.plugged());
    oxsim::stopWatchingControlFile();
}

// "stretch-waits" hands its whole factor, from 1 to 100000, to the program's stretcher (the
// preloaded library's); without one it says so.
TEST_F(Simulated, StretchWaitsTakesAWholeFactorWhereWaitsCanBeStretched) {
    fresh();
    EXPECT_EQ(oxsim::runControlCommand(*bus_, "stretch-waits 10"),
              "error no waits to stretch here");
    std::vector<uint64_t> factors;
    oxsim::setWaitStretcher([&](uint64_t factor) { factors.push_back(factor); });
    const struct {
        const char* line;
        bool taken;
    } cases[] = {
        {"stretch-waits 1", true},      {"stretch-waits 100000", true},
        {"stretch-waits 0", false},     {"stretch-waits 100001", false},
        {"stretch-waits 2.5", false},   {"stretch-waits", false},
    };
    for (const auto& c : cases) {
        factors.clear();
        const std::string answer = oxsim::runControlCommand(*bus_, c.line);
        EXPECT_EQ(answer == "ok", c.taken) << c.line << ": " << answer;
        EXPECT_EQ(factors.size(), c.taken ? 1u : 0u) << c.line;
    }
    factors.clear();
    EXPECT_EQ(oxsim::runControlCommand(*bus_, "stretch-waits 0x3e8"), "ok");
    EXPECT_EQ(factors, std::vector<uint64_t>{1000});
    oxsim::setWaitStretcher(nullptr);
}

// The control file is watched again after its watcher was stopped (a test run repeated in one
// process starts it once per run): each watch answers a request.
TEST_F(Simulated, TheControlFileIsWatchedAgainAfterAStop) {
    fresh();
    bus_->loadScene(oxsim::Bus::modelsDir() + "/za117-three-devices.json");
    const std::string control = testing::TempDir() + "oxsim-rewatch-control";
    for (int watch = 1; watch <= 2; ++watch) {
        SCOPED_TRACE(watch);
        std::remove((control + ".out").c_str());
        oxsim::watchControlFile(*bus_, control);
        {
            std::ofstream(control + ".partial") << "gets ABCD1234 0x88\n";
        }
        std::rename((control + ".partial").c_str(), control.c_str());
        const auto deadline = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
        while (!std::ifstream(control + ".out") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream answer(control + ".out");
        std::string line;
        EXPECT_TRUE(std::getline(answer, line)) << "hung: no answer";
        EXPECT_EQ(line, "0");
        oxsim::stopWatchingControlFile();
    }
    std::remove((control + ".out").c_str());
}

}  // namespace
