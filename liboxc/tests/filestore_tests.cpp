// The monitor's file store, key maps and data files over simulated monitors: pages, retries,
// echoes, the key-map record and the single-key stores.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/QORAMonitor.h"
#include "core/Timing.h"
#include "logic/KeyMaps.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

using Bytes = oxsim::Bytes;
// The select names the file, record and page for the page transfers that follow on kPage128, which
// serves reads and writes alike. On za134 the writes go through kAtomicWrite instead, and no
// kSelect is sent for them.
constexpr oxsim::ItemCode kSelect = 0xff0200c2;
constexpr oxsim::ItemCode kInfo = 0xff0200c3;
constexpr oxsim::ItemCode kPage128 = 0xff0200c4;
constexpr oxsim::ItemCode kAtomicWrite = 0xff0200fe;

// Formats bytes as the transcript prints them, with a space before each two-digit lowercase value,
// so {0x00, 0x10} gives " 00 10". The four chars of text hold exactly the space, two digits and
// the terminating zero.
std::string hex(const Bytes& bytes) {
    std::string out;
    char text[4];
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, " %02x", b);
        out += text;
    }
    return out;
}

// The select block as the transcript shows it.
std::string select(const std::string& name, unsigned record, unsigned page) {
    // The block is ten bytes: six for the name, then record and page as 16-bit words, low byte
    // first. Record 1, page 1 of "AIC652" gives "S 0xff0200c2 41 49 43 36 35 32 01 00 01 00".
    Bytes b(name.begin(), name.end());
    b.resize(6, 0);
    b.insert(b.end(), {uint8_t(record), uint8_t(record >> 8), uint8_t(page), uint8_t(page >> 8)});
    return "S 0xff0200c2" + hex(b) + "\n";
}

// Test data in which a misplaced page shows. As 7 is odd, the byte values repeat only after 256
// bytes, and the same place in two neighbouring 128-byte pages differs by 128: index 0 holds 0x03,
// index 128 holds 0x83.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

class FileStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Waits go into the waits list instead of passing in real time, so tests can count the
        // retries and check their lengths. The hook captures this fixture, so it has to be taken
        // out again before the fixture is destroyed.
        oxc::timing::install([this](std::chrono::microseconds d) { waits.push_back(d); }, nullptr);
    }
    void TearDown() override {
        // The release comes first, while the recording hook is still installed and the simulated
        // bus still exists.
        OxCtrlRelease();
        oxc::timing::install(nullptr, nullptr);
    }
    // The monitor's first interface object after a search.
    QORAMonitorInterface& load(const std::string& model, bool text = false) {
        // m points to the monitor loaded last. The search must find exactly one, so a test that
        // loads a second model has to unplug the first. Clearing the transcript leaves only the
        // traffic of the test itself, without that of the search. The returned object belongs to
        // the library; don't use it after OxCtrlRelease.
        m = text ? &bus.loadText(model) : &bus.load(model);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        bus.clearTranscript();
        return *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    }
    // Collects the transcript lines that start with the prefix, newline included and in their
    // order, so that the result compares directly with joined select() strings. Stepping at by one
    // past a match keeps the search from finding the same line again.
    std::string pageLines(const std::string& text, const char* prefix) {
        std::string out;
        size_t at = 0;
        while ((at = text.find(prefix, at)) != std::string::npos) {
            out += text.substr(at, text.find('\n', at) - at + 1);
            ++at;
        }
        return out;
    }

    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::vector<std::chrono::microseconds> waits;
};

TEST_F(FileStore, ReadsCutTheRequestedBytesOutOfWholePages) {
    QORAMonitorInterface& o = load("zb105");
    m->setFileRecord("AIC652", 1, counting(4096));
    unsigned char out[4] = {};
    // Bytes 126 to 129 straddle a page border: the last two of page 0 and the first two of page 1.
    // Hence two page reads, and a select before each of them, whereas a write of consecutive pages
    // gets by with one select.
    ASSERT_EQ(o.FSGetFileDataWithOffset("AIC652", 1, out, 4, 126), 0u);
    const Bytes expected = counting(4096);
    EXPECT_EQ(Bytes(out, out + 4), Bytes(expected.begin() + 126, expected.begin() + 130));
    EXPECT_EQ(m->gets(kPage128), 2);
    EXPECT_EQ(pageLines(bus.takeTranscript(), "S 0xff0200c2"),
              select("AIC652", 1, 0) + select("AIC652", 1, 1));
    EXPECT_TRUE(waits.empty());
}

TEST_F(FileStore, WritesWholePagesAndPadsOnlyTheLastPartialPage) {
    struct Case {
        size_t length;
        int pages;
        std::string lastPageTail;  // bytes of the last page past the data
    } cases[] = {
        {300, 3, std::string(84, '\0')},  // 2 full pages and 44 data bytes
        {256, 2, ""},                     // no padding page
        {0, 0, ""},                       // only the select
    };
    QORAMonitorInterface& o = load("zb105");
    for (const Case& c : cases) {
        // The 0xEE fill tells padding from untouched bytes: padding arrives as zeros, while bytes
        // that were not written stay 0xEE. At 4096 bytes the record is longer than the 384 written
        // at most, so stored[written] below is in range.
        m->setFileRecord("AIC652", 2, Bytes(4096, 0xEE));
        m->clearTranscript();
        Bytes data = counting(c.length);
        data.reserve(1);  // a real pointer also for no data
        EXPECT_EQ(o.FSSetFileData("AIC652", 2, data.data(), static_cast<unsigned>(c.length)), 0u)
            << c.length;
        // One select serves the whole run of pages, and it is sent even for a length of 0, where
        // no page follows.
        EXPECT_EQ(m->sets(kSelect), 1) << c.length;
        EXPECT_EQ(m->sets(kPage128), c.pages) << c.length;
        const Bytes stored = m->fileRecord("AIC652", 2);
        EXPECT_EQ(Bytes(stored.begin(), stored.begin() + c.length), data) << c.length;
        // The padding reached the record; the bytes past the last page are untouched.
        const size_t written = static_cast<size_t>(c.pages) * 128;
        // For 300 bytes, three pages make 384 written bytes, so bytes 300 to 383 must be zero and
        // byte 384 still 0xEE. For 0 bytes the range is empty and the check below looks at byte 0.
        EXPECT_EQ(std::string(stored.begin() + c.length, stored.begin() + written), c.lastPageTail);
        EXPECT_EQ(stored[written], 0xEE) << c.length;
    }
    EXPECT_TRUE(waits.empty());
}

TEST_F(FileStore, APageAnsweredForAnotherCommandIsWrittenAgainFromThatPage) {
    QORAMonitorInterface& o = load("zb105");
    oxsim::Injection fault;
    fault.code = kPage128;
    fault.outcome = oxsim::Outcome::OtherCommand;
    // The fault hits the second of three pages, so the test can tell a resumption at the failed
    // page from a restart at page 0. The second select, for page 1, is what puts the monitor back
    // on that page before the data is sent again.
    fault.page = 1;
    fault.direction = oxsim::Direction::Set;
    m->inject(fault);
    const Bytes data = counting(384);
    ASSERT_EQ(o.FSSetFileData("AIC652", 0, data.data(), 384), 0u);
    EXPECT_EQ(m->sets(kPage128), 4);  // pages 0, 1, then 1 and 2 again
    EXPECT_EQ(pageLines(bus.takeTranscript(), "S 0xff0200c2"),
              select("AIC652", 0, 0) + select("AIC652", 0, 1));
    // One failure costs one wait, and its length has to lie between 1 and 20 ms.
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_GE(waits[0], std::chrono::milliseconds(1));
    EXPECT_LE(waits[0], std::chrono::milliseconds(20));
    const Bytes stored = m->fileRecord("AIC652", 0);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 384), data);
}

TEST_F(FileStore, PersistentFailuresEndAfterTheirAttemptsWithoutRealWaits) {
    QORAMonitorInterface& o = load("zb105");
    oxsim::Injection fault;
    fault.code = kPage128;
    fault.outcome = oxsim::Outcome::TransferFailure;
    // With -1 the fault stays for the rest of the test, in both directions, so the read and the
    // write below each run out of attempts.
    fault.times = -1;
    m->inject(fault);
    unsigned char out[8] = {};
    const OxError read = o.FSGetFileData("AIC652", 0, out, 8);
    EXPECT_TRUE(oxc::negative(read));
    // The read waits after each of its 50 attempts, the last included. The write makes a first
    // attempt and 50 more with a wait before each of those, hence 51 sets but again 50 waits. The
    // results differ too: the read gives a negative error, the write gives kFailed.
    EXPECT_EQ(m->gets(kPage128), 50);
    EXPECT_EQ(waits.size(), 50u);
    waits.clear();
    EXPECT_EQ(o.FSSetFileData("AIC652", 0, out, 8), oxc::kFailed);
    EXPECT_EQ(m->sets(kPage128), 51);
    EXPECT_EQ(waits.size(), 50u);
}

TEST_F(FileStore, FileSizesAndTheirEchoes) {
    QORAMonitorInterface& o = load("zb105");
    // The 7s are markers: they show below whether a call wrote its outputs. In the 16-byte answer
    // the name comes back first, then the size as 00 10 (0x1000, or 4096) and the count as 04 00
    // (4), low byte first.
    unsigned int size = 7;
    unsigned int count = 7;
    EXPECT_EQ(o.FSGetFileSize("AIC652", &size, &count), 0u);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(bus.takeTranscript(), select("AIC652", 0, 0) + "G 0xff0200c3" +
                                        hex({'A', 'I', 'C', '6', '5', '2', 0x00, 0x10, 0x04, 0x00,
                                             0, 0, 0, 0, 0, 0}) + "\n");
    size = count = 7;
    EXPECT_EQ(o.FSGetFileSize("XYZ999", &size, &count), oxc::kFailed);  // absent: no echo
    EXPECT_EQ(size, 7u);
    // The pair 4 and 10 is accepted for this file. Changing either number alone is refused with
    // kNotSupported, which keeps a file of another layout apart from an absent one, reported as
    // kFailed above.
    EXPECT_EQ(o.FSGetFileSizeWithCheckSize("BAK400", &size, &count, 4, 10), 0u);
    EXPECT_EQ(o.FSGetFileSizeWithCheckSize("BAK400", &size, &count, 4, 11), oxc::kNotSupported);
    EXPECT_EQ(o.FSGetFileSizeWithCheckSize("BAK400", &size, &count, 5, 10), oxc::kNotSupported);
}

TEST_F(FileStore, AtomicPagesCarryTheirSelectBlock) {
    QORAMonitorInterface& o = load("za134");
    EXPECT_EQ(o.FSUtilGetPageSize(), 512u);
    // With 512-byte pages, 600 bytes take two writes, of 512 and 88 data bytes. The read of 100
    // bytes from 500 crosses the border: 12 bytes from page 0 and 88 from page 1, ending exactly
    // at the end of the data.
    const Bytes data = counting(600);
    ASSERT_EQ(o.FSSetFileData("AIC652", 3, data.data(), 600), 0u);
    EXPECT_EQ(m->sets(kSelect), 0);
    EXPECT_EQ(m->sets(kAtomicWrite), 2);
    std::vector<unsigned char> back(100);
    ASSERT_EQ(o.FSGetFileDataWithOffset("AIC652", 3, back.data(), 100, 500), 0u);
    EXPECT_EQ(Bytes(back.begin(), back.end()), Bytes(data.begin() + 500, data.end()));
}

// A page item whose size is not the store's page size would overrun (or half fill) the slot of
// one page: the read is refused.
TEST_F(FileStore, APageItemOfAnotherSizeIsRefused) {
    QORAMonitorInterface& o = load(
        R"({"extends": "zb105", "items": [{"code": "0xff0200c4", "size": 512}]})", true);
    // The 0xAA fill proves that the refusal leaves the caller's buffer alone. The zero gets show
    // that the size is checked before a page is requested, not after its answer.
    std::vector<unsigned char> out(16, 0xAA);
    EXPECT_EQ(o.FSGetFileData("AIC652", 0, out.data(), 16), oxc::kWrongSize);
    EXPECT_EQ(m->gets(kPage128), 0);
    EXPECT_EQ(out, std::vector<unsigned char>(16, 0xAA));
}

// ---- Key maps ------------------------------------------------------------------------------

using KeyMap = QORAMonitorInterface::KeyMap;

// Builds a key-map record around a body: four fixed header bytes, then the checksum, low byte
// first, at offsets 4 and 5, then the body. The sum covers the body alone. It comes from the
// library's own GetChecksum, so the Checksum test with its fixed numbers is what pins the sum
// itself.
std::vector<unsigned char> record(std::vector<unsigned char> body) {
    std::vector<unsigned char> r = {0x41, 0x50, 0x50, 0x00, 0, 0};
    const unsigned short sum = QORAMonitorInterface::GetChecksum(body);
    r[4] = static_cast<unsigned char>(sum);
    r[5] = static_cast<unsigned char>(sum >> 8);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// The sum adds 16-bit words, low byte first. For 01 02 03 that is 0x0201 + 0x0003 = 0x0204; for FF
// FF 02 00 it is 0xFFFF + 0x0002 = 0x10001, cut to 0x0001.
TEST(KeyMapRecord, Checksum) {
    struct Case {
        std::vector<unsigned char> body;
        unsigned short sum;
    } cases[] = {
        {{}, 0},
        {{0x01, 0x02, 0x03}, 0x0204},         // odd length: a zero byte is added
        {{0xFF, 0xFF, 0x02, 0x00}, 0x0001},  // wraps at 16 bits
    };
    for (const Case& c : cases) EXPECT_EQ(QORAMonitorInterface::GetChecksum(c.body), c.sum);
}

// An entry is a one-byte key length, the key, a 16-bit value length and the value; a zero byte
// ends the list. With the six header bytes, key "A" and two value bytes need 6 + 6 + 1 = 13.
// Shorter content is filled with zeros up to the record size. A 256-character key can't be
// expressed in its length byte, so it is refused although 400 bytes would hold it.
TEST(KeyMapRecord, EncodesWhatFitsAndRefusesWhatDoesNot) {
    struct Case {
        KeyMap map;
        unsigned int recordSize;
        OxError rc;
        std::vector<unsigned char> body;
    } cases[] = {
        {{{"A", {0x10, 0x20}}}, 13, 0, {0x01, 0x41, 0x02, 0x00, 0x10, 0x20, 0x00}},  // exactly fits
        {{{"A", {0x10, 0x20, 0x30}}}, 13, oxc::keymap::kTooLong, {}},              // one byte more
        {{}, 7, 0, {0x00}},
        // An empty value would end the list for every reader: it is left out.
        {{{"A", {}}, {"B", {0x05}}}, 13, 0, {0x01, 0x42, 0x01, 0x00, 0x05, 0x00, 0x00}},
        {{{"", {0x01}}}, 13, oxc::kBadArgument, {}},
        {{{std::string(256, 'k'), {0x01}}}, 400, oxc::kBadArgument, {}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out;
        EXPECT_EQ(oxc::keymap::Encode(c.map, c.recordSize, &out), c.rc) << c.recordSize;
        if (c.rc == 0) {
            EXPECT_EQ(out, record(c.body));
        }
    }
}

TEST(KeyMapRecord, DecodesIntoTheCallersMapAndStopsAtDamage) {
    std::vector<unsigned char> bad = record({0x01, 0x41, 0x01, 0x00, 0x07, 0x00});
    // Flips the lowest bit of the stored checksum and leaves the body intact: the sum 0x4109 is
    // stored as 09 41 and becomes 08 41.
    bad[4] ^= 1;
    struct Case {
        std::vector<unsigned char> record;
        OxError rc;
        KeyMap after;
    } cases[] = {
        {record({0x01, 0x41, 0x01, 0x00, 0x07, 0x00}), 0, {{"A", {0x07}}, {"Z", {0x09}}}},
        {std::vector<unsigned char>(13, 0xFF), oxc::keymap::kNoHeader, {{"Z", {0x09}}}},  // reset
        {bad, oxc::keymap::kChecksum, {{"Z", {0x09}}}},
        // The second entry's value runs past the body; the first stays.
        {record({0x01, 0x41, 0x01, 0x00, 0x07, 0x01, 0x42, 0x09, 0x00, 0x00}), oxc::keymap::kTooLong,
         {{"A", {0x07}}, {"Z", {0x09}}}},
        // A value length of 0 stops the list.
        {record({0x01, 0x41, 0x00, 0x00, 0x01, 0x42, 0x01, 0x00, 0x05, 0x00}), oxc::kFailed,
         {{"Z", {0x09}}}},
    };
    for (const Case& c : cases) {
        // The map already holds "Z", which has to survive each outcome: decoding adds entries to
        // what the caller has and doesn't clear it first, even when it ends in an error.
        KeyMap map = {{"Z", {0x09}}};
        EXPECT_EQ(oxc::keymap::Decode(c.record, &map), c.rc);
        EXPECT_EQ(map, c.after);
    }
}

// The stores by key through the exports: a fresh (reset) store starts afresh, a damaged one is
// left alone, keys are set, read, measured and removed.
TEST_F(FileStore, SingleKeysOfTheStores) {
    load("zb105");
    const char* s = "ZB105001";
    const char* p = "ZB105";
    unsigned int size = 99;
    EXPECT_EQ(OxCtrlFSGetSDKDataForKey(s, p, "AB", nullptr, &size), 0x80000005u);  // reset record
    EXPECT_EQ(size, 0u);

    const unsigned char one[] = {1, 2, 3, 4, 5};
    const unsigned char two[] = {9};
    // "AB" and "ABC" share a beginning, so the reads below, with "A" as well, prove that keys are
    // compared whole. The application store gets its own "AB" to show that the two stores don't
    // mix.
    ASSERT_EQ(OxCtrlFSSetSDKDataForKey(s, p, "AB", one, 5), 0u);
    ASSERT_EQ(OxCtrlFSSetSDKDataForKey(s, p, "ABC", two, 1), 0u);
    ASSERT_EQ(OxCtrlPrivateFSSetApplicationDataForKey(s, p, "AB", two, 1), 0u);

    unsigned char buffer[8] = {};
    // size goes in as the room in the buffer and comes back as the number of bytes copied. Without
    // a buffer it comes back as the full length of the value, so a caller can ask first and then
    // allocate.
    struct Read {
        const char* key;
        bool withBuffer;
        unsigned int size;
        unsigned int sizeAfter;
        std::vector<unsigned char> bytes;
    } reads[] = {
        {"AB", false, 0, 5, {}},             // the length first
        {"AB", true, 3, 3, {1, 2, 3}},       // a short buffer gets the first bytes
        {"AB", true, 8, 5, {1, 2, 3, 4, 5}},
        {"ABC", true, 8, 1, {9}},
        {"A", true, 8, 0, {}},               // absent: success with length 0
    };
    for (const Read& r : reads) {
        // Cleared for each case, so bytes left by the previous read can't make a short or missing
        // copy pass.
        std::memset(buffer, 0, sizeof buffer);
        size = r.size;
        EXPECT_EQ(OxCtrlFSGetSDKDataForKey(s, p, r.key, r.withBuffer ? buffer : nullptr, &size), 0u);
        EXPECT_EQ(size, r.sizeAfter) << r.key;
        EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + r.bytes.size()), r.bytes) << r.key;
    }
    EXPECT_EQ(OxCtrlFSGetSDKDataForKey(s, p, "AB", buffer, nullptr), oxc::kBadArgument);

    size = 8;
    ASSERT_EQ(OxCtrlFSSetSDKDataForKey(s, p, "AB", nullptr, 0), 0u);  // removes the key
    EXPECT_EQ(OxCtrlFSGetSDKDataForKey(s, p, "AB", buffer, &size), 0u);
    EXPECT_EQ(size, 0u);
    size = 8;
    // The same key in the application store still has its one byte after the removal from the SDK
    // store.
    EXPECT_EQ(OxCtrlPrivateFSGetApplicationDataForKey(s, p, "AB", buffer, &size), 0u);
    EXPECT_EQ(size, 1u);

    // A store that fails its checksum keeps other applications' keys: no write.
    Bytes damaged = m->fileRecord("BAK328", 0);
    // Offset 4 is the low checksum byte. The body stays readable, yet the write must be refused
    // before a page is sent, and the record must stay as it is.
    damaged[4] ^= 0x01;
    m->setFileRecord("BAK328", 0, damaged);
    m->clearTranscript();
    EXPECT_EQ(OxCtrlFSSetSDKDataForKey(s, p, "NEW", one, 1), 0x80000016u);
    EXPECT_EQ(m->sets(kPage128), 0);
    EXPECT_EQ(m->fileRecord("BAK328", 0), damaged);

    // Reset: every byte 0xFF; a following write starts a new store.
    EXPECT_EQ(OxCtrlFSResetSDKData(s, p), 0u);
    EXPECT_EQ(m->fileRecord("BAK328", 0), Bytes(64, 0xFF));
    EXPECT_EQ(OxCtrlFSSetSDKDataForKey(s, p, "NEW", one, 2), 0u);
    size = 8;
    EXPECT_EQ(OxCtrlFSGetSDKDataForKey(s, p, "NEW", buffer, &size), 0u);
    EXPECT_EQ(size, 2u);
}

TEST_F(FileStore, SupportQueriesOfTheStoresAndDataFiles) {
    load("zb105");
    EXPECT_EQ(OxCtrlFSSupportedSDKData("ZB105001", "ZB105"), 1);
    EXPECT_EQ(OxCtrlPrivateFSSupportedApplicationData("ZB105001", "ZB105"), 1);
    EXPECT_EQ(OxCtrlFSSupportedUsageTimeEachBrightness("ZB105001", "ZB105"), 1);
    EXPECT_EQ(OxCtrlFSSupportedEthernetEnable("ZB105001", "ZB105"), 1);
    // The first monitor has to be released and unplugged before the next load, since load()
    // expects a search to find exactly one.
    OxCtrlRelease();
    m->unplug();
    // ZA134 has the network switch but not the file that tells it is wired.
    load("za134");
    EXPECT_EQ(OxCtrlFSSupportedEthernetEnable("ZA134001", "ZA134"), 0);
    EXPECT_EQ(OxCtrlFSSupportedSDKData("ZA134001", "ZA134"), 1);
}

TEST_F(FileStore, DataFiles) {
    QORAMonitorInterface& o = load("zb105");
    const char* s = "ZB105001";
    const char* p = "ZB105";
    unsigned int table[10] = {};
    ASSERT_EQ(OxCtrlFSGetUsageTimeEachBrightness(s, p, &table), 0u);
    EXPECT_EQ(table[0], 0x10u);
    // 100000 is more than 16 bits can hold, so this also shows that the table entries are read at
    // full width.
    EXPECT_EQ(table[9], 100000u);
    EXPECT_EQ(OxCtrlFSGetUsageTimeEachBrightness(s, p, nullptr), oxc::kNoBuffer);

    // The network switch: working copy, then backup, the byte unchanged.
    ASSERT_EQ(OxCtrlFSSetEthernetEnable(s, p, 2), 0u);
    EXPECT_EQ(m->fileRecord("PRM534", 0), Bytes{2});
    EXPECT_EQ(m->fileRecord("BAK534", 0), Bytes{2});
    signed char on = 0;
    EXPECT_EQ(OxCtrlFSGetEthernetEnable(s, p, &on), 0u);
    EXPECT_EQ(on, 2);

    std::vector<unsigned char> page;
    EXPECT_EQ(o.FSGetMediaEmuSelectionPage(1, &page), 0u);
    EXPECT_EQ(page, (std::vector<unsigned char>{3, 1}));
    EXPECT_EQ(o.FSGetMediaEmuSelectionPage(5, &page), oxc::kBadArgument);
    EXPECT_EQ(o.FSSupportedMediaEmuSelectionFile(), 1);

    const unsigned char data[3] = {1, 2, 3};
    EXPECT_EQ(OxCtrlFSSetCalDataData(s, p, 0, nullptr, 3), oxc::kBadArgument);
    // The read may ask for less than was written: two of the three bytes come back.
    EXPECT_EQ(OxCtrlFSSetQZDData(s, p, 1, data, 3), 0u);
    unsigned char back[2] = {};
    EXPECT_EQ(OxCtrlFSGetQZDData(s, p, 1, back, 2), 0u);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(OxCtrlFSGetCalDataData("NOPE0000", p, 0, back, 2), oxc::kFailed);
}

}  // namespace
