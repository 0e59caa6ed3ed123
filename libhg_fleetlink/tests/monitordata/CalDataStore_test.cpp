// CAL data in the monitor's calibration-data file and in the external files, over the real
// monitor control library and a simulated ZA120 (record form) and ZB105 (one blob).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include <hg/testing/FileHooks.h>

#include <fleetlink/ConfigurationFiles.h>

#include "SimulatedMonitors.h"
#include "config/Config.h"
#include "device/CalDataJournal.h"
#include "device/CalDataJournalFormat.h"
#include "device/CalDataStore.h"
#include "tests/agent/SmallFileSystem.h"
#include "tests/unit/StoredRecords.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

namespace monitordata_test {
namespace {

namespace device = hg::fleetlink::device;
using oxsim::Bytes;

constexpr oxsim::ItemCode kKeyLock = 0x6e;
constexpr oxsim::ItemCode kFileSelect = 0xff0200c2;
constexpr oxsim::ItemCode kFilePage = 0xff0200c4;
constexpr OxError kFailed = 0x80000000u;

// A MonitorInfo text of `modes` colour modes with their settings; some modes have a result.
std::string ModesMonitorInfo(int modes, const std::string& location = "Desk 4",
                             const std::string& nameTail = "") {
    std::string settings, results;
    for (int i = 0; i < modes; ++i) {
        const std::string n = std::to_string(i);
        settings += "<ColorMode Type=\"Standard\"><Index>" + n + "</Index><Name>Mode " + n +
                    nameTail +
                    "</Name><Availability>1</Availability><ParameterSetting><Brightness>" +
                    std::to_string(100 + i) + "</Brightness></ParameterSetting></ColorMode>";
        if (i % 3 != 2)  // some modes have no result yet
            results += "<ColorMode><Index>" + n + "</Index><ProfileData><Description>P" + n +
                       "</Description></ProfileData></ColorMode>";
    }
    return "<MonitorInfo><MonitorConfiguration><ColorModeSettings Version=\"3\" "
           "MinorVersion=\"1\">" +
           settings + "</ColorModeSettings></MonitorConfiguration><CalibrationModeResult>" +
           results + "</CalibrationModeResult><AssetInfo><Location>" + location +
           "</Location></AssetInfo></MonitorInfo>";
}

std::string TenModeMonitorInfo(const std::string& location = "Desk 4") {
    return ModesMonitorInfo(10, location);
}

std::vector<std::string> RecordsOf(const std::string& text) {
    return device::CreateRecordsXMLStringsByCALDataXMLString(text);
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

using fleetlink_test::Output;
using fleetlink_test::ReadFile;
using fleetlink_test::WriteFile;

// Every descriptor the process may open is taken (under a limit of 512 at the most) until
// giveBack, which returns why the last open failed (EMFILE when the limit was reached).
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        ::getrlimit(RLIMIT_NOFILE, &limit_);
        struct rlimit low = limit_;
        low.rlim_cur = std::min<rlim_t>(limit_.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
        why_ = errno;
    }
    ~DescriptorsTaken() { giveBack(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    int giveBack() {
        for (const int fd : taken_)
            ::close(fd);
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &limit_);
        return why_;
    }

private:
    struct rlimit limit_ {};
    std::vector<int> taken_;
    int why_ = 0;
};

// Decodes an external file without the agent's code: python3 reads the big-endian header,
// inflates the payload and turns the hexadecimal text into bytes; openssl decrypts them. The
// output is "hash-ok" or "hash-bad", a line feed and the record text.
std::string DecodeIndependently(const std::string& path, const std::string& key) {
    const std::string script = R"PY(
import hashlib, subprocess, sys, zlib
data = open(sys.argv[1], 'rb').read()
header = int.from_bytes(data[1:3], 'big')
payload = int.from_bytes(data[3:7], 'big')
assert data[0] == 1 and header == 41 and len(data) == header + payload
cipher = bytes.fromhex(zlib.decompress(data[header:]).decode('ascii'))
text = subprocess.run(['openssl', 'enc', '-d', '-aes-256-ecb', '-K', sys.argv[2].encode().hex()],
                      input=cipher, capture_output=True, check=True).stdout
print('hash-ok' if hashlib.sha256(text).digest() == data[8:40] else 'hash-bad')
sys.stdout.write(text.decode('utf-8'))
)PY";
    const std::string scriptPath = ::testing::TempDir() + "hg_decode_caldata.py";
    WriteFile(scriptPath, script);
    return Output("python3 '" + scriptPath + "' '" + path + "' '" + key + "' 2>&1");
}

// One simulated monitor of the model named and its control object.
class OneMonitor : public SimulatedMonitors {
protected:
    explicit OneMonitor(const char* model) : model_(model) {}
    void SetUp() override {
        SimulatedMonitors::SetUp();
        find({model_});
        monitor = &bus.monitor(0);
        cal = control(0);
        ASSERT_TRUE(cal);
    }

    const char* model_;
    oxsim::Monitor* monitor = nullptr;
    device::MonitorControl::Ptr cal;
};

// The journal in the agent's own folder, as an installed agent keeps it: AdjustmentDataPath is
// the default folder in the data folder, under a system root of the test's own.
class CalDataStore : public OneMonitor {
protected:
    explicit CalDataStore(const char* model = "agent-caldata") : OneMonitor(model) {}
    void SetUp() override {
        OneMonitor::SetUp();
        const std::string adjustment = root.dataFolder() + "/Adjustmentdata";
        std::filesystem::create_directories(adjustment);
        ::chmod(root.dataFolder().c_str(), 0755);
        ::chmod(adjustment.c_str(), 0755);
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath = adjustment;
    }
    std::string externalFile(int index) const {
        return device::CreateExternalFilePath(monitor->serial(), monitor->product(), index);
    }
    std::string read() {
        std::string text = "untouched";
        EXPECT_EQ(cal->getCALDataString(text), 0u);
        return text;
    }
    // The monitor's slots, its key-lock state and the external files' bytes.
    struct Snapshot {
        std::vector<Bytes> slots;
        uint64_t keyLock = 0;
        std::vector<std::string> files;
        bool operator==(const Snapshot& o) const {
            return slots == o.slots && keyLock == o.keyLock && files == o.files;
        }
    };
    Snapshot snapshot() const {
        Snapshot shot;
        for (unsigned i = 0; i < 11; ++i) {
            shot.slots.push_back(monitor->fileRecord("AIC652", i));
            shot.files.push_back(std::filesystem::exists(externalFile(int(i)))
                                     ? ReadFile(externalFile(int(i)))
                                     : "(none)");
        }
        shot.keyLock = monitor->value(kKeyLock);
        return shot;
    }
    // After a look at the monitor that found its CAL data held back by what stands at `path`:
    // no store begins, the file stays where it was (never set aside), its folder keeps its
    // mode, and one error was told.
    void expectHeldBack(const std::string& path, const std::string& folder, unsigned mode,
                        const fleetlink_test::LogCapture& log) {
        EXPECT_EQ(cal->setCALDataString(ModesMonitorInfo(4, "Desk 9")), 0x80000000u);
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_NE(::lstat((path + ".untrusted").c_str(), &st), 0);
        EXPECT_EQ(fleetlink_test::Mode(folder), mode);
        EXPECT_EQ(Count(log.text(), "[Error]"), 1) << log.text();
    }

    fleetlink_test::SystemRoot root;
};

TEST_F(CalDataStore, FirstUseReadsEmptyThenTenModesRoundTripThroughBothCopies) {
    EXPECT_EQ(read(), "");

    const std::string text = TenModeMonitorInfo();
    const std::vector<std::string> records = RecordsOf(text);
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    // Every slot was written, and the keys are back in the state the user had.
    for (unsigned i = 0; i < records.size(); ++i)
        EXPECT_EQ(device::DecodeMonitorRecord(monitor->fileRecord("AIC652", i).data(), 4096),
                  records[i])
            << "slot " << i;
    EXPECT_EQ(monitor->value(kKeyLock), 1u);

    // The external files, judged by python3 and openssl: the record text, its SHA-256 in
    // bytes 8 to 39, owner-only permissions.
    const std::string key = hg::fleetlink::config::DetailConfig::Inst()->DataEncryptionKey.value;
    for (unsigned i = 0; i < records.size(); ++i) {
        EXPECT_EQ(DecodeIndependently(externalFile(static_cast<int>(i)), key),
                  "hash-ok\n" + records[i])
            << "record " << i;
        struct stat st {};
        ASSERT_EQ(::stat(externalFile(static_cast<int>(i)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    // Read back from the external files: only the record headers come from the monitor.
    monitor->clearTranscript();
    const std::string back = read();
    EXPECT_EQ(RecordsOf(back), records);
    EXPECT_EQ(monitor->gets(kFilePage), 11 * 4);  // 512 bytes of each slot, in 128-byte pages

    // Without the files every record comes from the monitor.
    for (unsigned i = 0; i < records.size(); ++i)
        std::remove(externalFile(static_cast<int>(i)).c_str());
    EXPECT_EQ(RecordsOf(read()), records);
}

TEST_F(CalDataStore, SecondIdenticalStoreRewritesTheFilesAndNoSlot) {
    const std::string text = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    for (int i = 0; i < 11; ++i)
        std::remove(externalFile(i).c_str());

    monitor->clearTranscript();
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    EXPECT_EQ(monitor->sets(kFilePage), 0) << monitor->transcriptText();
    for (int i = 0; i < 11; ++i) {
        const Bytes slot = monitor->fileRecord("AIC652", i);
        EXPECT_EQ(ReadFile(externalFile(i)).substr(8, 32),
                  std::string(slot.begin() + 8, slot.begin() + 40));
    }
    // Keys locked for the store, then the user's state again.
    EXPECT_EQ(monitor->sets(kKeyLock), 2);
    EXPECT_EQ(monitor->value(kKeyLock), 1u);

    // One changed mode writes its slot only; record 0 holds no mode and stays.
    std::string changed = text;
    changed.replace(changed.find("<Brightness>104<"), 16, "<Brightness>140<");
    monitor->clearTranscript();
    const Bytes before0 = monitor->fileRecord("AIC652", 0);
    ASSERT_EQ(cal->setCALDataString(changed), 0u);
    EXPECT_GT(monitor->sets(kFilePage), 0);
    EXPECT_EQ(monitor->fileRecord("AIC652", 0), before0);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(changed));
}

// The reads of each slot in a transcript: the reads that start at the slot's first page.
std::vector<int> SlotReads(const std::vector<oxsim::TranscriptLine>& lines) {
    std::vector<int> reads(11, 0);
    size_t slot = 0, page = 0;
    for (const oxsim::TranscriptLine& line : lines) {
        if (line.direction == 'S' && line.code == kFileSelect && line.data.size() >= 10) {
            slot = line.data[6] | line.data[7] << 8;
            page = line.data[8] | line.data[9] << 8;
        } else if (line.code == kFilePage) {
            if (line.direction == 'G' && page == 0 && slot < reads.size())
                ++reads[slot];
            ++page;
        }
    }
    return reads;
}

// A store reads each slot once, as far as the plan's record reaches in whole 512-byte pages
// (what the journal saves should the slot be written), the first page at least: a slot it
// keeps costs that one read, a slot it writes that read and the read-back. Record 0 reaches
// past the first page here, the colour modes' records do not.
TEST_F(CalDataStore, AStoreReadsEachSlotOnce) {
    const std::string text = ModesMonitorInfo(10, "Desk 4 " + Noise(1200));
    std::string changed = text;
    changed.replace(changed.find("<Name>Mode 5<"), 13, "<Name>Mode 5b<");
    std::string moved = changed;
    moved.replace(moved.find("Desk 4"), 6, "Desk 5");
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    const struct {
        const char* name;
        std::string text;
        std::set<int> written;
    } stores[] = {
        {"the same text", text, {}},
        {"one colour mode changed", changed, {6}},
        {"record 0 changed", moved, {0}},
        {"four modes after ten", ModesMonitorInfo(4, "Desk 5 " + Noise(1200)), {5, 6, 7, 8, 9, 10}},
    };
    for (const auto& store : stores) {
        SCOPED_TRACE(store.name);
        const std::vector<std::string> records = RecordsOf(store.text);
        monitor->clearTranscript();
        ASSERT_EQ(cal->setCALDataString(store.text), 0u);
        const std::vector<int> reads = SlotReads(monitor->transcript());
        int pages = 0;
        for (int i = 0; i < 11; ++i) {
            const size_t length =
                i < int(records.size())
                    ? device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(records[i]), records[i])
                          .size()
                    : device::kRecordHeaderLength;
            if (i == 0) {
                ASSERT_GT(length, 512u);
            }
            const bool written = store.written.count(i) > 0;
            EXPECT_EQ(reads[i], written ? 2 : 1) << "slot " << i;
            pages += int((length + 511) / 512 * 4) + (written ? int((length + 127) / 128) : 0);
        }
        EXPECT_EQ(monitor->gets(kFilePage), pages);
        EXPECT_EQ(RecordsOf(read()), records);
    }
}

// Every file the agent writes reaches the disk whole and stays: its temporary file is renamed
// into place and, before the writer goes on, the folder is synced (without it a power cut soon
// after may bring the earlier file back). The CAL data store's external files and journal, and
// the configuration files.
TEST_F(CalDataStore, EveryRenameIntoPlaceIsFollowedByASyncOfItsFolder) {
    namespace fs = std::filesystem;
    const std::string config = folder.path() + "/state/config.xml";
    const std::string connection = folder.path() + "/Connection.xml";
    fs::create_directories(folder.path() + "/state");
    hg::testing::FileStepRecord record;
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    hg::fleetlink::config::Config settings;
    settings.PCCode = std::string("PC-0001");
    settings.ConnectionCode = std::string("network");
    ASSERT_TRUE(settings.save(config));
    ASSERT_TRUE(hg::fleetlink::WriteConnectionFile(connection.c_str(), "https://example.com/",
                                                   "network", "", 0));

    const std::vector<hg::testing::FileStep> steps = record.steps();
    std::set<std::string> placed;
    for (size_t i = 0; i < steps.size(); ++i) {
        const hg::testing::FileStep& step = steps[i];
        if (step.kind != hg::testing::FileStep::Rename)
            continue;
        const fs::path to(step.to);
        placed.insert(to.filename().string());
        // The writer's next step: the sync of the destination's folder.
        const auto next = std::find_if(steps.begin() + static_cast<long>(i) + 1, steps.end(),
                                       [&](const auto& s) { return s.thread == step.thread; });
        ASSERT_NE(next, steps.end()) << step.to;
        EXPECT_EQ(next->kind, hg::testing::FileStep::FolderSync) << step.to;
        EXPECT_EQ(next->from, fs::canonical(to.parent_path()).string()) << step.to;
    }
    for (const std::string& name :
         {fs::path(externalFile(0)).filename().string(),
          fs::path(externalFile(10)).filename().string(),
          fs::path(device::CalDataJournalPath(monitor->serial(), monitor->product()))
              .filename()
              .string(),
          std::string("config.xml"), std::string("Connection.xml")})
        EXPECT_EQ(placed.count(name), 1u) << name;
}

// External copies that must not stand in for the monitor's record: the read still gives the
// monitor's text.
TEST_F(CalDataStore, AnUntrustworthyExternalFileFallsBackToTheMonitorCopy) {
    const std::string text = TenModeMonitorInfo();
    const std::vector<std::string> records = RecordsOf(text);
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    const std::string original = ReadFile(externalFile(4));
    const std::vector<unsigned char> monitorHash = hg::fleetlink::SHA256::Of(records[4]);

    struct Case {
        const char* name;
        std::string file;
    };
    const std::string forgedText = RecordsOf(TenModeMonitorInfo("Elsewhere"))[4] + " ";
    std::vector<unsigned char> forged = device::EncodeExternalRecord(monitorHash, forgedText);
    const std::vector<unsigned char> older =
        device::EncodeExternalRecord(hg::fleetlink::SHA256::Of(forgedText), forgedText);
    const Case cases[] = {
        {"valid header with the monitor's hash, other text",
         std::string(forged.begin(), forged.end())},
        {"an older record with its own hash", std::string(older.begin(), older.end())},
        {"truncated inside the payload", original.substr(0, original.size() - 7)},
        {"truncated inside the header", original.substr(0, 20)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        WriteFile(externalFile(4), c.file);
        EXPECT_EQ(RecordsOf(read())[4], records[4]) << c.name;
    }
}

TEST_F(CalDataStore, ARecordLongerThanItsSlotIsRefusedAndRewrittenByTheNextStore) {
    const std::string text = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    for (int i = 0; i < 11; ++i)
        std::remove(externalFile(i).c_str());
    Bytes slot = monitor->fileRecord("AIC652", 6);
    slot[3] = 0x00;  // payload length 0x2000: past the 4096-byte slot
    slot[4] = 0x20;
    monitor->setFileRecord("AIC652", 6, slot);

    std::string out = "kept";
    EXPECT_EQ(cal->getCALDataString(out), kFailed);
    EXPECT_EQ(out, "");
    // The damaged slot carries no usable hash, so the next store writes it again.
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(text));
}

// Stored records beyond the bounds of anything the agent writes are refused before a document
// is built: the monitor reads as holding no CAL data, with one warning. A damaged record fails
// the read, also with one warning. Either way the read tells that the stored data, not the
// monitor, is at fault.
TEST_F(CalDataStore, UndecodableRecordsReadAsNoCALDataWithOneWarning) {
    const auto& repeat = fleetlink_test::Repeat;
    auto mode = [](const std::string& inner, const std::string& doctype = "") {
        return fleetlink_test::ModeRecord(inner, doctype, "4");
    };
    auto record = [](const std::string& text) {
        return device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(text), text);
    };
    // Text that entities multiply far beyond what the record shows.
    const std::string entities = "<!DOCTYPE MonitorInfoModeData [<!ENTITY e \"" +
                                 std::string(1000, 'x') + "\"><!ENTITY f \"" + repeat("&e;", 100) +
                                 "\"><!ENTITY g \"" + repeat("&f;", 20) + "\">]>";
    const struct {
        const char* name;
        Bytes slot;
        OxError result;
        const char* reason;
    } cases[] = {
        {"deep", record(mode(repeat("<a>", 30000) + repeat("</a>", 30000))), 0,
         "elements nested deeper than 32 levels"},
        {"wide", record(mode(repeat("<a/>", 20000))), 0, "more than 16384 elements"},
        {"inflating", record(mode(std::string(3 * 1024 * 1024, 'x'))), 0,
         "the record inflates to more than 262144 bytes"},
        {"entities", record(mode("<Name>&g;</Name>", entities)), 0,
         "a document type that declares the entity \"e\""},
        {"damaged",
         device::BuildRecordBlob(device::RecordByteOrder::Monitor, hg::fleetlink::SHA256::Of("x"),
                                 "not a zlib stream"),
         kFailed, "payload does not inflate"},
    };
    const std::string text = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.slot.size(), monitor->fileRecord("AIC652", 5).size());
        monitor->setFileRecord("AIC652", 5, c.slot);
        std::remove(externalFile(5).c_str());
        fleetlink_test::LogCapture log("warning");
        std::string out = "kept";
        EXPECT_EQ(cal->getCALDataString(out), c.result);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(cal->calDataUndecodable());
        const std::string lines = log.text();
        EXPECT_EQ(Count(lines, "The stored CAL data cannot be decoded"), 1) << lines;
        EXPECT_NE(lines.find(c.reason), std::string::npos) << lines;
    }
    // The next store writes the record again, and it reads back whole.
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(text));
    EXPECT_FALSE(cal->calDataUndecodable());
}

// The store's journal lives in the adjustment folder: where it cannot be written, the store
// does not begin (it could not be undone after a cut), and the monitor is not written at all.
TEST_F(CalDataStore, AnUnwritableAdjustmentFolderRefusesTheStoreBeforeAnyWrite) {
    const std::string stored = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(stored), 0u);
    // A regular file where the folder should be: no file can be made below it, not even by
    // root.
    const std::string blocker = folder.path() + "/blocker";
    WriteFile(blocker, "x");
    hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath = blocker + "/adjustment";

    fleetlink_test::LogCapture log;
    monitor->clearTranscript();
    EXPECT_EQ(cal->setCALDataString(ModesMonitorInfo(4, "Desk 9")), kFailed);
    EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
    EXPECT_EQ(monitor->value(kKeyLock), 1u);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(stored));
    EXPECT_NE(log.text().find("ZA120(CAL00001) CAL data cannot be stored: its journal cannot be "
                              "written: "),
              std::string::npos)
        << log.text();
}

TEST_F(CalDataStore, KeyLockIsRestoredOnlyWhenItWasRead) {
    const std::string text = TenModeMonitorInfo();
    // The state cannot be read: nothing is written, the keys stay as they are.
    monitor->inject({kKeyLock, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Get});
    EXPECT_EQ(cal->setCALDataString(text), kFailed);
    EXPECT_EQ(monitor->sets(kKeyLock), 0);
    EXPECT_EQ(monitor->sets(kFilePage), 0);
    EXPECT_EQ(monitor->value(kKeyLock), 1u);
    monitor->clearInjections();

    // A failure part-way: the state read is written back.
    monitor->clearTranscript();
    monitor->inject({kFilePage, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Set});
    EXPECT_EQ(cal->setCALDataString(text), kFailed);
    EXPECT_EQ(monitor->sets(kKeyLock), 2);
    EXPECT_EQ(monitor->value(kKeyLock), 1u);
}

// The slot check refuses an index at the slot count without asking the monitor for it: one
// select (the size query), no page read or written.
TEST_F(CalDataStore, ASlotIndexAtTheSlotCountIsRefusedUnread) {
    const std::string s = monitor->serial(), m = monitor->product();
    const std::vector<unsigned char> hash(32, 7);
    struct Case {
        const char* name;
        std::function<OxError()> call;
    } cases[] = {
        {"hash",
         [&] {
             std::vector<unsigned char> h = hash;
             const OxError r = device::GetCALDataHashByRecordIndexFromMonitor(s, m, 11, h);
             EXPECT_EQ(h, hash);
             return r;
         }},
        {"text",
         [&] {
             std::string text = "kept";
             const OxError r = device::GetCALDataXMLStringByRecordIndexFromMonitor(s, m, 11, text);
             EXPECT_EQ(text, "kept");
             return r;
         }},
        {"save", [&] { return device::SaveCALDataToMonitor(s, m, 11, hash, "<a/>"); }},
        {"negative",
         [&] {
             std::vector<unsigned char> h;
             return device::GetCALDataHashByRecordIndexFromMonitor(s, m, -1, h);
         }},
    };
    for (const Case& c : cases) {
        monitor->clearTranscript();
        EXPECT_EQ(c.call(), 0x80000001u) << c.name;
        EXPECT_EQ(monitor->sets(kFileSelect), 1) << c.name << "\n" << monitor->transcriptText();
        EXPECT_EQ(monitor->gets(kFilePage) + monitor->sets(kFilePage), 0) << c.name;
    }
    // The last slot itself is read.
    std::vector<unsigned char> h;
    monitor->clearTranscript();
    EXPECT_EQ(device::GetCALDataHashByRecordIndexFromMonitor(s, m, 10, h), 0u);
    EXPECT_GT(monitor->gets(kFilePage), 0);
}

// Texts that cannot be stored whole: refused before the first monitor write, with one line
// saying why; the slots, the keys and the external files stay as they were, and the check
// without writing gives the same answer.
TEST_F(CalDataStore, WhatCannotBeStoredWholeIsRefusedBeforeAnyWrite) {
    const std::string stored = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(stored), 0u);
    // Four modes whose asset information stands in a default namespace of its own: only
    // record 0 holds it.
    std::string assetsApart = ModesMonitorInfo(4);
    assetsApart.insert(assetsApart.find("<AssetInfo>") + 10, " xmlns=\"urn:x\"");
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"eleven colour modes", ModesMonitorInfo(11), "11 colour modes; at most 10 have a record"},
        {"a mode record larger than its slot", ModesMonitorInfo(4, "Desk 4", Noise(9000)),
         "record 1 of"},
        {"no colour-mode settings", "<MonitorInfo><AssetInfo/></MonitorInfo>",
         "no element /MonitorInfo/MonitorConfiguration/ColorModeSettings"},
        {"no XML", "MonitorInfo", ""},
        // Compressible enough for its slot, but more text than a read takes back.
        {"a mode record larger than a read takes",
         ModesMonitorInfo(2, "Desk 4", std::string(300 * 1024, ' ')),
         "a colour-mode record of 307"},
        // The record's writer names an element of a default namespace with a prefix of its
        // own, which the join would not find.
        {"a record that would not read back",
         "<MonitorInfo xmlns=\"urn:example:monitor\"" + ModesMonitorInfo(4).substr(12),
         "record 1 would not read back as it was cut (\"ColorMode\" reads back as "
         "\"ns1:ColorMode\")"},
        {"a record 0 that would not read back", assetsApart,
         "record 0 would not read back as it was cut (\"AssetInfo\" reads back as "
         "\"ns1:AssetInfo\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = snapshot();
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        EXPECT_EQ(cal->checkCALDataString(c.text), kFailed);
        EXPECT_EQ(cal->setCALDataString(c.text), kFailed);
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0)
            << monitor->transcriptText();
        EXPECT_EQ(snapshot(), before);
        const std::string text = log.text();
        EXPECT_NE(text.find("ZA120(CAL00001) CAL data cannot be stored: "), std::string::npos)
            << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // Said once, without the exception's name.
        EXPECT_EQ(text.find("CAL data: "), std::string::npos) << text;
        EXPECT_EQ(text.find("Monitor Exception"), std::string::npos) << text;
    }
    EXPECT_EQ(cal->checkCALDataString(ModesMonitorInfo(4)), 0u);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(stored));
}

// A write that fails part-way (the first page, one inside a record, the emptying of a slot):
// the slots written before it get their old bytes back, the keys their state, and the
// external files are not touched.
TEST_F(CalDataStore, AFailedWritePutsBackWhatTheStoreWrote) {
    const std::string ten = TenModeMonitorInfo();
    const std::string four = ModesMonitorInfo(4, "Desk 9");
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    monitor->clearTranscript();
    ASSERT_EQ(cal->setCALDataString(four), 0u);
    const int pages = monitor->sets(kFilePage);
    ASSERT_GT(pages, 7);
    for (const int failing : {1, pages / 2, pages}) {
        SCOPED_TRACE(failing);
        ASSERT_EQ(cal->setCALDataString(ten), 0u);
        const Snapshot before = snapshot();
        monitor->clearTranscript();
        for (int i = 1; i < failing; ++i)
            monitor->inject({kFilePage, oxsim::Outcome::Done, 1, -1, oxsim::Direction::Set});
        // Failing as often as the library tries the page.
        monitor->inject(
            {kFilePage, oxsim::Outcome::TransferFailure, 51, -1, oxsim::Direction::Set});
        EXPECT_EQ(cal->setCALDataString(four), kFailed);
        monitor->clearInjections();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
    }
}

// A monitor of the CSFlat kind with four colour modes: its CAL data holds record 0 and four
// mode records, read back as four; a ten-mode text before it leaves no mode behind.
class CsFlatCalData : public OneMonitor {
protected:
    CsFlatCalData() : OneMonitor("cal-csflat") {}
};

TEST_F(CsFlatCalData, FourModesOverATenModeRecordSetReadBackAsFour) {
    const std::string ten = TenModeMonitorInfo();
    const std::string four = ModesMonitorInfo(4, "Desk 9");
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    ASSERT_EQ(cal->setCALDataString(four), 0u);

    const std::vector<std::string> records = RecordsOf(four);
    ASSERT_EQ(records.size(), 5u);
    for (unsigned i = 0; i < 11; ++i) {
        const Bytes slot = monitor->fileRecord("AIC652", i);
        EXPECT_EQ(device::DecodeMonitorRecord(slot.data(), slot.size()),
                  i < records.size() ? records[i] : "")
            << "slot " << i;
        const std::string file =
            device::CreateExternalFilePath(monitor->serial(), monitor->product(), int(i));
        EXPECT_EQ(std::filesystem::exists(file), i < records.size()) << file;
    }
    std::string back;
    EXPECT_EQ(cal->getCALDataString(back), 0u);
    EXPECT_EQ(RecordsOf(back), records);

    // From the monitor alone, and then growing again to ten.
    std::filesystem::remove_all(
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value);
    back.clear();
    EXPECT_EQ(cal->getCALDataString(back), 0u);
    EXPECT_EQ(RecordsOf(back), records);
    std::filesystem::create_directories(
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value);
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    EXPECT_EQ(cal->getCALDataString(back), 0u);
    EXPECT_EQ(RecordsOf(back), RecordsOf(ten));

    // A record after an empty slot belongs to no stored text: nothing is read.
    ASSERT_EQ(cal->setCALDataString(four), 0u);
    monitor->setFileRecord("AIC652", 7, monitor->fileRecord("AIC652", 3));
    EXPECT_EQ(cal->getCALDataString(back), 0u);
    EXPECT_EQ(back, "");
}

class CalDataBlob : public OneMonitor {
protected:
    CalDataBlob() : OneMonitor("agent-caldata-blob") {}
};

TEST_F(CalDataBlob, OneBlobRoundTripsAndRefusesWhatDoesNotFit) {
    monitor->setFileRecord("AIC652", 0, Bytes(2048, 0xFF));
    std::string text = "caller's";
    EXPECT_EQ(cal->getCALDataString(text), 0u);
    EXPECT_EQ(text, "caller's");  // an empty slot leaves the caller's text

    const std::string info = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(info), 0u);
    EXPECT_EQ(cal->getCALDataString(text), 0u);
    EXPECT_EQ(text, info);
    EXPECT_TRUE(std::filesystem::is_empty(
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value));

    // Incompressible text larger than the slot: refused, the slot keeps the old blob.
    const Bytes before = monitor->fileRecord("AIC652", 0);
    EXPECT_EQ(cal->setCALDataString("<MonitorInfo>" + Noise(4000) + "</MonitorInfo>"), kFailed);
    EXPECT_EQ(monitor->fileRecord("AIC652", 0), before);
    EXPECT_EQ(monitor->value(kKeyLock), 1u);

    // A blob that inflates beyond any CAL data the agent writes reads as none.
    const std::string flood = device::DeflateRecord(std::string(1536 * 1024, ' '));
    monitor->setFileRecord(
        "AIC652", 0, device::PackCALDataSlot(Bytes(flood.begin(), flood.end()), before.size()));
    EXPECT_EQ(cal->getCALDataString(text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(cal->calDataUndecodable());
}

// A text that the read would refuse is not stored, so that a store that reports success never
// leaves data that reads as none: refused before any write, the slot and keys as they were.
TEST_F(CalDataBlob, ATextItsReadWouldRefuseIsNotStored) {
    const std::string info = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(info), 0u);
    const Bytes before = monitor->fileRecord("AIC652", 0);
    const auto nested = [](int levels) {
        std::string text = "<MonitorInfo>";
        for (int i = 1; i < levels; ++i)
            text += "<d>";
        for (int i = 1; i < levels; ++i)
            text += "</d>";
        return text + "</MonitorInfo>";
    };
    const struct {
        const char* name;
        std::string text;
        const char* reason;  // null: stored
    } cases[] = {
        {"32 levels", nested(32), nullptr},
        {"33 levels", nested(33), "nested deeper than 32"},
        {"an undeclared entity", "<MonitorInfo>&x;</MonitorInfo>", "not XML to its end"},
        // The reader takes processing instructions ahead of everything else only, and the
        // bytes as UTF-8 whatever the text declares.
        {"a processing instruction first", "<?pi x?><MonitorInfo><A/></MonitorInfo>", nullptr},
        {"a processing instruction inside an element", "<MonitorInfo><A><?pi x?></A></MonitorInfo>",
         "processing instruction after the start"},
        {"UTF-16 with its byte-order mark",
         fleetlink_test::Utf16("<MonitorInfo><A/></MonitorInfo>", true, true), "not UTF-8"},
        {"another encoding declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><MonitorInfo/>", "not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cal->setCALDataString(info), 0u);
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        const OxError stored = cal->setCALDataString(c.text);
        std::string text;
        EXPECT_EQ(cal->getCALDataString(text), 0u);
        if (!c.reason) {
            EXPECT_EQ(stored, 0u);
            EXPECT_EQ(text, c.text);
            continue;
        }
        EXPECT_EQ(stored, kFailed);
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0)
            << monitor->transcriptText();
        EXPECT_EQ(monitor->fileRecord("AIC652", 0), before);
        EXPECT_EQ(text, info);
        EXPECT_NE(log.text().find(c.reason), std::string::npos) << log.text();
    }
}

}  // namespace
}  // namespace monitordata_test

// ---- stores cut short -----------------------------------------------------------------------

namespace monitordata_test {
namespace {

// The monitor leaves when that page of that slot of the calibration-data file is written.
oxsim::Cut UnplugAt(size_t slot, size_t page) {
    oxsim::Cut cut;
    cut.file = "AIC652";
    cut.record = slot;
    cut.page = page;
    return cut;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// A store of the text that the monitor leaves at the first page of the slot; it is back at
// once, holding what the store had written (its journal stays).
void CutShort(oxsim::Monitor& monitor, device::MonitorControl& cal, const std::string& text,
              size_t slot) {
    monitor.cutAt(UnplugAt(slot, 0));
    EXPECT_EQ(cal.setCALDataString(text), kFailed);
    monitor.plug();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
}

// The monitor leaves in the middle of a store of four modes over ten, at each slot: nothing
// can be put back then. Until it is back its CAL data reads as none and no store begins; back,
// it holds its earlier slots byte for byte and its key lock, and the journal is gone. Cut at
// the first slot, the store changed no CAL data: only the key lock it had taken goes back.
TEST_F(CalDataStore, AStoreCutAtAnySlotIsUndoneWhenTheMonitorIsBack) {
    const std::string ten = TenModeMonitorInfo();
    const std::string four = ModesMonitorInfo(4, "Desk 9", " new");  // every slot changes
    const std::string journal = device::CalDataJournalPath(monitor->serial(), monitor->product());
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    EXPECT_FALSE(Exists(journal));
    for (size_t slot = 0; slot < 11; ++slot) {
        SCOPED_TRACE(slot);
        const Snapshot before = snapshot();
        monitor->cutAt(UnplugAt(slot, 0));
        EXPECT_EQ(cal->setCALDataString(four), kFailed);
        ASSERT_TRUE(Exists(journal));
        struct stat st {};
        ASSERT_EQ(::stat(journal.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(monitor->value(kKeyLock), 2u);  // as the store left it

        std::string text = "kept";
        EXPECT_EQ(cal->getCALDataString(text), 0u);
        EXPECT_EQ(text, "");
        EXPECT_EQ(cal->setCALDataString(four), kFailed);
        EXPECT_TRUE(Exists(journal));

        monitor->plug();
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(Exists(journal));
        const std::string line =
            slot == 0 ? "ZA120(CAL00001) A CAL data store was cut short before it changed the "
                        "monitor's CAL data; the monitor keeps it. The keys that it held locked "
                        "are back in their earlier state."
                      : "ZA120(CAL00001) A CAL data store was cut short; the monitor holds again "
                        "the CAL data and the key lock (1) that it had before the store.";
        EXPECT_EQ(Count(log.text(), line), 1) << log.text();
        EXPECT_EQ(monitor->sets(kFilePage) > 0, slot > 0);
    }
    // And the store goes through once nothing is pending.
    ASSERT_EQ(cal->setCALDataString(four), 0u);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
}

// A monitor stored again on another PC while it was away keeps what that store wrote.
TEST_F(CalDataStore, AMonitorStoredAgainElsewhereKeepsItsData) {
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    monitor->cutAt(UnplugAt(3, 0));
    EXPECT_EQ(cal->setCALDataString(ModesMonitorInfo(4, "Desk 9", " new")), kFailed);

    const std::string other = ModesMonitorInfo(2, "Other PC");
    const std::vector<std::string> records = RecordsOf(other);
    for (size_t i = 0; i < 11; ++i)
        monitor->setFileRecord(
            "AIC652", i,
            i < records.size()
                ? device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(records[i]), records[i])
                : Bytes(4096, 0xFF));
    monitor->setValue(kKeyLock, 0);
    const Snapshot elsewhere = snapshot();

    monitor->plug();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    fleetlink_test::LogCapture log;
    monitor->clearTranscript();
    EXPECT_EQ(RecordsOf(read()), records);
    EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
    EXPECT_EQ(snapshot().slots, elsewhere.slots);
    EXPECT_EQ(monitor->value(kKeyLock), 0u);
    EXPECT_FALSE(Exists(device::CalDataJournalPath(monitor->serial(), monitor->product())));
    EXPECT_EQ(Count(log.text(),
                    "ZA120(CAL00001) A CAL data store was cut short, but the "
                    "monitor's CAL data has been stored again since; the monitor "
                    "keeps it."),
              1)
        << log.text();
}

// Whether anything (a file, a link, a folder) has the name.
bool Present(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void Plant(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
    WriteFile(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The journal of a store of the agent's own that was cut in a slot (1 unless told): the slot
// holds some chunks of what it held before (the first) and some of what the store wrote (the
// third), so the journal puts the slot back.
struct TornSlot {
    Bytes earlier;  // the slot's first 512 bytes before the store
    device::CalDataJournal journal;
};

TornSlot TearSlot(const oxsim::Monitor& m, unsigned index = 1, unsigned slotCount = 11) {
    const Bytes slot = m.fileRecord("AIC652", index);
    const Bytes now(slot.begin(), slot.begin() + 512);
    TornSlot torn;
    torn.earlier = now;
    torn.earlier[300] ^= 0x5A;
    Bytes written = now;
    written[10] ^= 0x5A;
    torn.journal.serial = m.serial();
    torn.journal.model = m.product();
    torn.journal.keyLock = 1;
    torn.journal.slotSize = 4096;
    torn.journal.slotCount = slotCount;
    torn.journal.add(index, torn.earlier, written);
    return torn;
}

// What stands at the journal's name, and what the agent makes of it. The agent's own journal
// puts slot 1 back, also when others may read it (a restore from a backup: it is given mode
// 0600 first) and when it lies in the agent's own folder that others could write (closed to
// them first). The placeholder a store writes before any monitor write (zero bytes) is
// removed. Anything else (a file others could have written, in a folder or below one that
// others can change, a link, a second link, a journal damaged since it was written, values
// that do not fit the monitor) never reaches the monitor and is never set aside: it stays where
// it is, as it is, the monitor's CAL data counts as none and no store begins, with one error
// that names the file, why and the mend.
TEST_F(CalDataStore, JournalsThatAreNotTheAgentsNeverReachTheMonitor) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user (uid 65534) can only be made by root";
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    const Bytes slot1 = monitor->fileRecord("AIC652", 1);
    const TornSlot torn = TearSlot(*monitor);
    auto* config = hg::fleetlink::config::DetailConfig::Inst();
    const std::string own = config->AdjustmentDataPath.value;
    const std::string outside = folder.path() + "/outside", open = folder.path() + "/open";
    const std::string below = open + "/adjustment";
    const std::string good = device::EncodeCalDataJournal(torn.journal);
    const auto variant = [&](const std::function<void(device::CalDataJournal&)>& edit) {
        device::CalDataJournal j = torn.journal;
        edit(j);
        return device::EncodeCalDataJournal(j);
    };
    std::string flipped = good;
    flipped[good.size() / 2] ^= 1;
    const std::string placeholder(good.size(), '\0');
    std::string placeholderFlipped = placeholder;
    placeholderFlipped[good.size() / 2] = 1;
    const std::string damaged =
        "its checksum does not match (the file was cut short or changed "
        "after the agent wrote it)";
    enum Fate { Restored, Removed, HeldBack };
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> plant;
        Fate fate;
        std::string reason = "";  // HeldBack: why; Restored: the line of a mode changed
        std::string mend = "";    // HeldBack: a part of the mend
        std::string in = "";      // the folder, when it is not the agent's own
        mode_t folderMode = 0755;
    };
    const std::string chown = "sudo chown root '%' && sudo chmod 600 '%'";
    const std::string moveAside = "sudo mv '%' '%.untrusted'";
    const std::string damagedAside = "sudo mv '%' '%.damaged'; the monitor is marked torn";
    const Case cases[] = {
        {"the agent's own", [&](auto& path) { Plant(path, good); }, Restored, ""},
        {"the store's placeholder", [&](auto& path) { Plant(path, placeholder); }, Removed},
        {"the placeholder with one byte not zero",
         [&](auto& path) { Plant(path, placeholderFlipped); }, HeldBack, damaged, damagedAside},
        {"cut to half", [&](auto& path) { Plant(path, good.substr(0, good.size() / 2)); }, HeldBack,
         damaged, damagedAside},
        {"one byte short", [&](auto& path) { Plant(path, good.substr(0, good.size() - 1)); },
         HeldBack, damaged, damagedAside},
        {"one bit flipped", [&](auto& path) { Plant(path, flipped); }, HeldBack, damaged,
         damagedAside},
        {"empty", [&](auto& path) { Plant(path, ""); }, HeldBack, damaged, damagedAside},
        {"of another user",
         [&](auto& path) {
             Plant(path, good);
             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         },
         HeldBack, "it belongs to user 65534, not to the agent's user 0", chown},
        {"writable by its group", [&](auto& path) { Plant(path, good, 0620); }, HeldBack,
         "other users can write it (mode 0620)", chown},
        {"writable by all", [&](auto& path) { Plant(path, good, 0606); }, HeldBack,
         "other users can write it (mode 0606)", chown},
        {"readable by its group", [&](auto& path) { Plant(path, good, 0640); }, Restored,
         "could be read by other users (mode 0640); its mode is now 0600."},
        {"readable by all", [&](auto& path) { Plant(path, good, 0604); }, Restored,
         "could be read by other users (mode 0604); its mode is now 0600."},
        {"in the agent's folder, others can write it", [&](auto& path) { Plant(path, good); },
         Restored, "The folder " + own + " could be written by other users; its mode is now 0755.",
         "", "", 0777},
        {"in the agent's folder, its group can write it", [&](auto& path) { Plant(path, good); },
         Restored, "its mode is now 0755.", "", "", 0775},
        {"in the agent's folder, all others can write it", [&](auto& path) { Plant(path, good); },
         Restored, "its mode is now 0755.", "", "", 0757},
        {"in the agent's folder, just closed to others", [&](auto& path) { Plant(path, good); },
         Restored, "", "", "", 0755},
        {"in a folder of the setting's that its group can write",
         [&](auto& path) { Plant(path, good); }, HeldBack,
         "the folder " + outside + " can be written by other users (owner 0, mode 0775)",
         "sudo chmod go-w '" + outside + "'", outside, 0775},
        {"below a folder that others can write", [&](auto& path) { Plant(path, good); }, HeldBack,
         "on the path to the folder " + below + ", " + open +
             " can be written by other users "
             "(owner 0, mode 0777), who could put a folder of their own in the place of what it "
             "holds",
         "sudo chmod go-w '" + open + "'", below},
        {"with a second link",
         [&](auto& path) {
             Plant(path, good);
             ASSERT_EQ(::link(path.c_str(), (own + "/second").c_str()), 0);
         },
         HeldBack, "it has 2 links", chown},
        {"a symbolic link",
         [&](auto& path) {
             Plant(own + "/elsewhere", good);
             ASSERT_EQ(::symlink((own + "/elsewhere").c_str(), path.c_str()), 0);
         },
         HeldBack, "it is a symbolic link", "remove the link: sudo rm '%'"},
        {"a folder", [&](auto& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); },
         HeldBack, "it is not a regular file", "sudo rm -r '%'"},
        {"key lock 3, the largest",
         [&](auto& path) { Plant(path, variant([](auto& j) { j.keyLock = 3; })); }, Restored, ""},
        {"key lock 4", [&](auto& path) { Plant(path, variant([](auto& j) { j.keyLock = 4; })); },
         HeldBack, "its key lock 4 is outside 0 to 3", moveAside},
        {"key lock 7", [&](auto& path) { Plant(path, variant([](auto& j) { j.keyLock = 7; })); },
         HeldBack, "its key lock 7 is outside 0 to 3", moveAside},
        {"a slot beyond the file store",
         [&](auto& path) {
             Plant(path, variant([](auto& j) {
                       j.slotCount = 20;
                       j.slots[0].index = 15;
                   }));
         },
         HeldBack, "its slot 15 lies beyond the monitor's 11 slots", moveAside},
        {"more than a slot",
         [&](auto& path) {
             Plant(path, variant([](auto& j) {
                       j.slotSize = 8192;
                       j.slots.clear();
                       j.add(1, Bytes(5120, 1), Bytes(5000, 2));
                   }));
         },
         HeldBack, "its slot 1 covers 5120 bytes, more than the monitor's slots of 4096",
         moveAside},
        {"one slot twice",
         [&](auto& path) { Plant(path, variant([](auto& j) { j.slots.push_back(j.slots[0]); })); },
         HeldBack, "its content is not a CAL data journal of this agent", moveAside},
        {"another monitor's",
         [&](auto& path) { Plant(path, variant([](auto& j) { j.serial = "CAL00002"; })); },
         HeldBack, "it names the monitor ZA120(CAL00002)", moveAside},
    };
    const auto withPath = [](std::string text, const std::string& path) {
        for (size_t at; (at = text.find('%')) != std::string::npos;)
            text.replace(at, 1, path);
        return text;
    };
    uint64_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor->setFileRecord("AIC652", 1, slot1);
        monitor->setValue(kKeyLock, 1);
        std::filesystem::remove_all(folder.path() + "/outside");
        std::filesystem::remove_all(open);
        std::filesystem::remove_all(own);
        std::filesystem::create_directories(own);
        const std::string in = c.in.empty() ? own : c.in;
        std::filesystem::create_directories(in);
        if (c.in == below) {
            ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
        }
        config->AdjustmentDataPath = in;
        // A report round of its own for each case, before anything is planted: the lines of a
        // round are told once, and two cases may earn the same line.
        device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), ++round);
        const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
        c.plant(path);
        ASSERT_EQ(::chmod(in.c_str(), c.folderMode), 0);
        struct stat planted {};
        const bool regular = ::lstat(path.c_str(), &planted) == 0 && S_ISREG(planted.st_mode);
        const std::string plantedBytes = regular ? ReadFile(path) : std::string();
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        const std::string text = read();
        const Bytes now = monitor->fileRecord("AIC652", 1);
        if (c.fate == Restored) {
            EXPECT_EQ(Bytes(now.begin(), now.begin() + 512), torn.earlier);
            EXPECT_FALSE(Present(path));
            EXPECT_EQ(fleetlink_test::Mode(in), 0755u);
            if (!c.reason.empty()) {
                EXPECT_EQ(Count(log.text(), c.reason), 1) << log.text();
            }
            EXPECT_EQ(Count(log.text(), "[Error]"), 0) << log.text();
            continue;
        }
        EXPECT_EQ(now, slot1);
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
        if (c.fate == Removed) {
            EXPECT_FALSE(Present(path));
            EXPECT_EQ(Count(log.text(), "[Warning]"), 1) << log.text();
            EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The CAL data journal " + path +
                                            " is incomplete (cut while it was written, before "
                                            "any monitor write); it is removed."),
                      1)
                << log.text();
            continue;
        }
        EXPECT_EQ(text, "");
        expectHeldBack(path, in, c.folderMode, log);
        if (regular) {
            EXPECT_EQ(ReadFile(path), plantedBytes);
        }
        const std::string line = "ZA120(CAL00001) The CAL data journal " + path +
                                 " cannot be used: " + c.reason +
                                 ". The monitor's CAL data counts as none and nothing writes to "
                                 "it until that is mended; to mend: ";
        EXPECT_EQ(Count(log.text(), line), 1) << log.text();
        EXPECT_NE(log.text().find(withPath(c.mend, path)), std::string::npos) << log.text();
    }
}

// The journal's folder is the agent's, or no store begins: a folder of the agent's own that
// others can write is brought back to 0755 and the store goes on; one of another user, or one
// outside the agent's data folder that others can write (a folder of the setting's, which the
// agent never changes), is refused before any monitor write, with one error naming it, its
// owner and mode, and the mend.
TEST_F(CalDataStore, AStoreKeepsItsJournalOnlyInAFolderOfTheAgents) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user (uid 65534) can only be made by root";
    auto* config = hg::fleetlink::config::DetailConfig::Inst();
    const std::string own = config->AdjustmentDataPath.value;
    const std::string outside = SimulatedMonitors::folder.path() + "/outside";
    std::filesystem::create_directories(outside);
    const std::string four = ModesMonitorInfo(4, "Desk 9", " new");
    const struct Case {
        const char* name;
        std::string folder;
        uid_t owner;
        mode_t mode;
        bool stored;
        std::string reason;
    } cases[] = {
        {"the agent's, open to all", own, 0, 0777, true, ""},
        {"the agent's, open to its group", own, 0, 0775, true, ""},
        {"the agent's, closed", own, 0, 0755, true, ""},
        {"another user's", own, 65534, 0755, false,
         "the folder " + own +
             " belongs to user 65534 (mode 0755), and the agent would not "
             "trust a journal kept there; to mend: check what it holds, then: sudo chown root '" +
             own + "'"},
        {"another user's, open to all", own, 65534, 0777, false,
         "the folder " + own + " belongs to user 65534 (mode 0777)"},
        {"the setting's, open to its group", outside, 0, 0775, false,
         "the folder " + outside +
             " can be written by other users (owner 0, mode 0775), and "
             "the agent would not trust a journal kept there; to mend: check what it holds, then: "
             "sudo chmod go-w '" +
             outside + "'"},
        {"the setting's, closed", outside, 0, 0755, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config->AdjustmentDataPath = own;
        ASSERT_EQ(::chown(own.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
        ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
        config->AdjustmentDataPath = c.folder;
        ASSERT_EQ(::chown(c.folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        EXPECT_EQ(cal->setCALDataString(four), c.stored ? 0u : kFailed);
        if (c.stored) {
            EXPECT_EQ(fleetlink_test::Mode(c.folder), 0755u);
            EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
            continue;
        }
        EXPECT_EQ(fleetlink_test::Mode(c.folder), c.mode);
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
        EXPECT_EQ(Count(log.text(), "[Error]"), 1) << log.text();
        EXPECT_EQ(Count(log.text(),
                        "ZA120(CAL00001) CAL data cannot be stored: its journal "
                        "cannot be written: " +
                            c.reason),
                  1)
            << log.text();
    }
    ::chown(own.c_str(), 0, 0);
}

// A folder at the journal's name is no journal the agent could use, but it may stand where
// one was: the monitor's CAL data counts as none and no store begins, round after round, with
// one error a round (none more for the looks between rounds). Once it is gone, the data is read
// again.
TEST_F(CalDataStore, AFolderAtTheJournalsNameHoldsTheDataBackWithOneErrorARound) {
    const std::string ten = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    ASSERT_TRUE(std::filesystem::create_directory(path));
    fleetlink_test::LogCapture log;
    monitor->clearTranscript();
    for (uint64_t round = 1; round <= 3; ++round) {
        EXPECT_EQ(
            device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), round),
            device::StoreRecovery::Pending);
        EXPECT_EQ(read(), "");
        EXPECT_EQ(read(), "");
    }
    EXPECT_EQ(cal->setCALDataString(ModesMonitorInfo(4, "Desk 9")), kFailed);
    EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
    EXPECT_EQ(Count(log.text(), "[Error]"), 3) << log.text();
    EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The CAL data journal " + path +
                                    " cannot be used: it is not a regular file. The monitor's "
                                    "CAL data counts as none and nothing writes to it until that "
                                    "is mended; to mend: look at it, then remove it: sudo rm -r '" +
                                    path + "'."),
              3)
        << log.text();
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::remove(path);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
}

// The journal cannot be opened now (every descriptor of the process in use): the file stays,
// the store counts as pending (no CAL data), one warning a round names the file and the
// reason. Once it can be read, the store is put back. (Nothing but the journal's own steps runs
// while the descriptors are used up: the sanitizers need one for a check of their own.)
TEST_F(CalDataStore, AJournalThatCannotBeReadNowStaysPending) {
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    const Snapshot before = snapshot();
    CutShort(*monitor, *cal, four, 3);
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    ASSERT_TRUE(Exists(path));

    fleetlink_test::LogCapture log;
    // The log opens its file with its first line: before the descriptors run out.
    hg::fleetlink::GetLogStream().information() << "Every descriptor is taken." << std::endl;
    monitor->clearTranscript();
    {
        DescriptorsTaken taken;
        const device::StoreRecovery recovery =
            device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), 1);
        std::string text = "kept";
        const OxError got = cal->getCALDataString(text);
        ASSERT_EQ(taken.giveBack(), EMFILE);
        EXPECT_EQ(recovery, device::StoreRecovery::Pending);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(text, "");
    }
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
    EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The CAL data journal " + path +
                                    " cannot be read now (Too many open files); it is kept"),
              1)
        << log.text();

    EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(Exists(path));
}

// A file that takes the journal's place between the agent's look at its name and its open is
// not the file the look judged, though it is a journal of the agent's own form that would put a
// torn slot back: another file of the journal's file system renamed over it (another inode), or
// a file of another file system that has the journal's inode number, mounted over it. Nothing of
// it reaches the monitor: the journal counts as one that cannot be read now, with one warning
// that says why; the file at the name stays as it is and the monitor's CAL data counts as none.
// The next look judges the journal that stands there then, and puts its slot back. The swap
// happens in the agent's own open, after its look: no race decides what the open finds.
TEST_F(CalDataStore, AFileThatTakesTheJournalsPlaceBeforeItsOpenIsNotUsed) {
    const std::string ten = TenModeMonitorInfo();
    const std::string adjustment =
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value;
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string other = folder.path() + "/other";
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    const Bytes slot1 = monitor->fileRecord("AIC652", 1), slot2 = monitor->fileRecord("AIC652", 2);
    const TornSlot looked = TearSlot(*monitor, 1), replacement = TearSlot(*monitor, 2);
    const std::string lookedBytes = device::EncodeCalDataJournal(looked.journal);
    const std::string replacementBytes = device::EncodeCalDataJournal(replacement.journal);
    const struct Case {
        const char* name;
        // The journal's folder and the replacement's each on a tmpfs of its own: a new one
        // numbers its files from 1, so the replacement can be given the journal's inode number.
        bool fileSystems;
        // Puts the replacement made at `made` in the journal's place.
        std::function<void(const std::string& made)> replace;
        // Takes it away again, when it does not stay at the name.
        std::function<void()> giveBack;
        const TornSlot& putBackNext;  // what the next look finds, and puts back
    } cases[] = {
        {"renamed over it on its file system", false,
         [&](const std::string& made) { ASSERT_EQ(::rename(made.c_str(), path.c_str()), 0); },
         nullptr, replacement},
        {"mounted over it from another file system, with its inode number", true,
         [&](const std::string& made) {
             ASSERT_EQ(::mount(made.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0)
                 << std::strerror(errno);
         },
         [&] { ASSERT_EQ(::umount2(path.c_str(), 0), 0) << std::strerror(errno); }, looked},
    };
    uint64_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<agent_test::SmallFileSystem> journals, elsewhere;
        if (c.fileSystems) {
            journals.emplace(adjustment, 1 << 20);
            if (!journals->mounted())
                GTEST_SKIP() << journals->whyNot();
            elsewhere.emplace(other, 1 << 20);
            ASSERT_TRUE(elsewhere->mounted()) << elsewhere->whyNot();
            // The new folder holds what a store leaves there, as the journal's folder would.
            ASSERT_EQ(cal->setCALDataString(ten), 0u);
        }
        monitor->setFileRecord("AIC652", 1, slot1);
        monitor->setFileRecord("AIC652", 2, slot2);
        monitor->setValue(kKeyLock, 1);
        // A round of its own for each case: a line is told once a round.
        device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), ++round);
        Plant(path, lookedBytes);
        const std::string made = (c.fileSystems ? other : adjustment) + "/replacement";
        Plant(made, replacementBytes);
        if (c.fileSystems) {
            struct stat journal {};
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &journal), 0);
            ASSERT_EQ(::stat(made.c_str(), &st), 0);
            // Made again, each time under the next number, until it has the journal's.
            while (st.st_ino < journal.st_ino) {
                std::remove(made.c_str());
                Plant(made, replacementBytes);
                ASSERT_EQ(::stat(made.c_str(), &st), 0);
            }
            if (st.st_ino != journal.st_ino)
                GTEST_SKIP() << "this kernel's tmpfs does not number each mount's files from 1";
            ASSERT_NE(st.st_dev, journal.st_dev);
        }

        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        std::string text = "kept";
        {
            hg::testing::BeforeNextOpen swap("Adjustmentdata.journal", [&] { c.replace(made); });
            EXPECT_EQ(cal->getCALDataString(text), 0u);
            ASSERT_TRUE(swap.ran());
        }
        EXPECT_EQ(text, "");
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
        EXPECT_EQ(monitor->fileRecord("AIC652", 1), slot1);
        EXPECT_EQ(monitor->fileRecord("AIC652", 2), slot2);
        EXPECT_EQ(ReadFile(path), replacementBytes);
        EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The CAL data journal " + path +
                                        " cannot be read now (it was replaced while it was "
                                        "opened); it is kept and read again next round."),
                  1)
            << log.text();
        EXPECT_EQ(Count(log.text(), "cut short"), 0) << log.text();

        if (c.giveBack)
            c.giveBack();
        read();
        const unsigned index = c.putBackNext.journal.slots[0].index;
        const Bytes now = monitor->fileRecord("AIC652", index);
        EXPECT_EQ(Bytes(now.begin(), now.begin() + 512), c.putBackNext.earlier);
        EXPECT_FALSE(Present(path));
    }
}

// A store cut short, then a new store before anything read the monitor: the new store first
// puts the cut one back, so that its own journal saves the monitor's earlier data, not the torn
// slots. Cut short in turn, it leaves the monitor with its earliest data once back.
TEST_F(CalDataStore, ANewStorePutsBackTheStoreCutShortBeforeIt) {
    const std::string ten = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    const Snapshot before = snapshot();
    CutShort(*monitor, *cal, ModesMonitorInfo(4, "Desk 9", " new"), 3);
    CutShort(*monitor, *cal, ModesMonitorInfo(7, "Desk 2", " other"), 5);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
    EXPECT_EQ(snapshot(), before);
}

// An undo counts only what reads back as saved: slots that take the write and hold other bytes
// afterwards (another writer at that moment) leave the store pending, its journal kept, and the
// next look puts it back.
TEST_F(CalDataStore, AnUndoCountsOnlyWhatReadsBackAsSaved) {
    const std::string ten = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    const Snapshot before = snapshot();
    CutShort(*monitor, *cal, ModesMonitorInfo(4, "Desk 9", " new"), 3);
    std::vector<Bytes> torn;
    for (size_t i = 0; i < 3; ++i)
        torn.push_back(monitor->fileRecord("AIC652", i));
    oxsim::Monitor* m = monitor;
    monitor->afterSet(kFilePage, [m, torn] {
        for (size_t i = 0; i < torn.size(); ++i)
            m->setFileRecord("AIC652", i, torn[i]);
    });
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    fleetlink_test::LogCapture log;
    EXPECT_EQ(device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), 1),
              device::StoreRecovery::Pending);
    monitor->afterSet(kFilePage, nullptr);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(Count(log.text(), "that it had before the store"), 0) << log.text();
    EXPECT_EQ(Count(log.text(), "the monitor refuses the saved data, 1 of 3 rounds"), 1)
        << log.text();
    EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
    EXPECT_EQ(snapshot(), before);
}

// A monitor that answers but does not take its saved data back is not shut out: after the
// third round the journal is moved aside with one error that names the monitor, the file and
// what to do; the torn data is not read as CAL data, and a new store is allowed and counts.
TEST_F(CalDataStore, AMonitorThatRefusesItsSavedDataThreeRoundsIsWrittenAgain) {
    const std::string four = ModesMonitorInfo(4, "Desk 9", " new");
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    CutShort(*monitor, *cal, four, 3);
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
    fleetlink_test::LogCapture log;
    for (uint64_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(
            device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), round),
            round < 3 ? device::StoreRecovery::Pending : device::StoreRecovery::Torn);
        EXPECT_EQ(read(), "");  // nor a second warning in the round
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(path + ".unrestored"));
    const std::string text = log.text();
    EXPECT_EQ(Count(text, "[Warning]"), 2) << text;
    EXPECT_EQ(Count(text,
                    "ZA120(CAL00001) A CAL data store was cut short and the monitor "
                    "cannot take its earlier CAL data back yet (the monitor refuses the "
                    "saved data, 1 of 3 rounds); its CAL data counts as none and its keys "
                    "stay locked until it is put back from " +
                        path + "."),
              1)
        << text;
    EXPECT_EQ(Count(text, "[Error]"), 1) << text;
    EXPECT_EQ(Count(text,
                    "ZA120(CAL00001) The monitor refused to take back the CAL data saved "
                    "in " +
                        path + " for 3 rounds; the journal is kept as " + path +
                        ".unrestored and the monitor may be written again."),
              1)
        << text;
    EXPECT_NE(text.find("move " + path + ".unrestored back to " + path), std::string::npos);

    monitor->clearInjections();
    EXPECT_EQ(read(), "");
    ASSERT_EQ(cal->setCALDataString(four), 0u);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
}

// Two monitors whose serials differ only in a byte that a plain file name could not hold keep
// a journal each: putting one back leaves the other's alone.
TEST_F(SimulatedMonitors, TwoSerialsThatDifferInAnEscapedByteKeepTwoJournals) {
    const std::vector<std::string> serials{"RVJ5_B01", std::string("RVJ5\x01"
                                                                   "B01")};
    for (const std::string& serial : serials) {
        oxsim::Overrides overrides;
        overrides.serial = serial;
        bus.load("agent-caldata", overrides);
    }
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    std::vector<std::string> journals;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        oxsim::Monitor& m = bus.monitor(i);
        ASSERT_EQ(m.serial(), serials[i]);
        device::MonitorControl::Ptr c = control(i);
        ASSERT_EQ(c->setCALDataString(ten), 0u);
        m.cutAt(UnplugAt(3, 0));
        EXPECT_EQ(c->setCALDataString(four), kFailed);
        journals.push_back(device::CalDataJournalPath(m.serial(), m.product()));
        EXPECT_TRUE(Exists(journals.back()));
    }
    EXPECT_NE(journals[0], journals[1]);
    OxCtrlRelease();
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        bus.monitor(i).plug();
        ASSERT_EQ(OxCtrlFind(nullptr, 0), i + 1);
        std::string text;
        EXPECT_EQ(control(i)->getCALDataString(text), 0u);
        EXPECT_EQ(RecordsOf(text), RecordsOf(ten));
        EXPECT_FALSE(Exists(journals[i]));
        EXPECT_EQ(Exists(journals[1 - i]), i == 0);
    }
}

// A journal of the first version, under its earlier name: put back over a torn store as
// before, its other slots taken as unchanged, then removed.
TEST_F(CalDataStore, AJournalOfTheFirstVersionIsStillPutBack) {
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    const TornSlot torn = TearSlot(*monitor);
    const device::JournalSlot& slot = torn.journal.slots[0];
    // "HGCJ", version 1, the record form, key lock, slot size and count, the names, one slot
    // (index, length, saved bytes, check values), the SHA-256 of it all.
    std::string bytes = std::string("HGCJ") + '\x01' + '\x01';
    const auto number = [&](uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    number(1, 4);
    number(4096, 4);
    number(11, 4);
    for (const std::string& name : {monitor->serial(), monitor->product()}) {
        number(name.size(), 1);
        bytes += name;
    }
    number(1, 2);
    number(slot.index, 2);
    number(slot.saved.size(), 4);
    bytes.append(slot.saved.begin(), slot.saved.end());
    for (const uint32_t crc : slot.given)
        number(crc, 4);
    const Bytes digest = hg::fleetlink::SHA256::Of(bytes);
    bytes.append(digest.begin(), digest.end());
    const std::string path = hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value +
                             "/ZA120CAL00001Adjustmentdata.journal";
    Plant(path, bytes);

    read();
    const Bytes now = monitor->fileRecord("AIC652", 1);
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 512), torn.earlier);
    EXPECT_FALSE(Exists(path));
}

// A store of the text that completes while the folder on the small file system turns
// read-only, once the store has written its first page to the monitor (its journal saved).
bool StoreAsTheFolderTurnsReadOnly(oxsim::Monitor& monitor, device::MonitorControl& cal,
                                   agent_test::SmallFileSystem& small, const std::string& text) {
    bool once = false;
    monitor.afterSet(kFilePage, [&] {
        if (!once)
            once = small.readOnly(true);
    });
    const OxError stored = cal.setCALDataString(text);
    monitor.afterSet(kFilePage, nullptr);
    return stored == 0 && once;
}

// The journal's folder turns read-only while a store writes the monitor, and again after a cut
// store is put back: the store counts as stored, each journal that stays gives one error and
// is never judged again (no second line about it); the key lock is written once, and the key
// lock the user sets afterwards stays through the rounds that follow, even the store's lock
// state, which a journal judged again would take for its own.
TEST_F(CalDataStore, AJournalThatCannotBeRemovedIsNotUsedAgain) {
    const std::string adjustment =
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value;
    agent_test::SmallFileSystem small(adjustment, 1 << 20);
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    uint64_t round = 0;
    const auto rounds = [&] {
        for (int n = 0; n < 3; ++n) {
            device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(),
                                                     ++round);
            read();
        }
    };

    // A store that completes.
    fleetlink_test::LogCapture log;
    ASSERT_TRUE(StoreAsTheFolderTurnsReadOnly(*monitor, *cal, small, four));
    EXPECT_TRUE(Exists(path));
    for (const uint64_t user : {3u, 2u}) {
        monitor->setValue(kKeyLock, user);
        monitor->clearTranscript();
        rounds();
        EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
        EXPECT_EQ(monitor->value(kKeyLock), user);
    }

    // A cut store, put back.
    ASSERT_TRUE(small.readOnly(false));
    monitor->setValue(kKeyLock, 1);
    monitor->cutAt(UnplugAt(3, 0));
    EXPECT_EQ(cal->setCALDataString(ten), kFailed);
    ASSERT_TRUE(small.readOnly(true));
    monitor->plug();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    monitor->clearTranscript();
    EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
    EXPECT_EQ(monitor->sets(kKeyLock), 1);
    monitor->setValue(kKeyLock, 0);
    rounds();
    EXPECT_EQ(monitor->sets(kKeyLock), 1);
    EXPECT_EQ(monitor->value(kKeyLock), 0u);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The CAL data journal " + path +
                                    " has been dealt with but cannot be removed (Read-only file "
                                    "system); it is not used again."),
              2)
        << log.text();
    EXPECT_EQ(Count(log.text(), "cut short"), 1) << log.text();  // the put-back's own line
    small.readOnly(false);
}

// The journal's folder is judged, and mended, on one descriptor opened without following a
// link: a journal behind a link at the folder's name holds the monitor's CAL data back (no
// journal there reaches the monitor) and stays; with none there, no store begins; and the
// folder that the link points to keeps its mode.
TEST_F(CalDataStore, AFolderThatIsALinkIsNeitherTrustedNorChanged) {
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    const Bytes slot1 = monitor->fileRecord("AIC652", 1);
    const TornSlot torn = TearSlot(*monitor);
    auto* config = hg::fleetlink::config::DetailConfig::Inst();
    const std::string real = config->AdjustmentDataPath.value;
    const std::string link = folder.path() + "/linked";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(real.c_str(), 0777), 0);
    config->AdjustmentDataPath = link;
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    Plant(path, device::EncodeCalDataJournal(torn.journal));

    fleetlink_test::LogCapture log;
    monitor->clearTranscript();
    EXPECT_EQ(read(), "");
    EXPECT_EQ(cal->setCALDataString(ModesMonitorInfo(4, "Desk 9")), kFailed);
    EXPECT_EQ(monitor->fileRecord("AIC652", 1), slot1);
    EXPECT_TRUE(Present(path));
    EXPECT_EQ(
        Count(log.text(), "ZA120(CAL00001) The CAL data journal " + path +
                              " cannot be "
                              "used: the folder " +
                              link +
                              " is a symbolic link. The monitor's "
                              "CAL data counts as none and nothing writes to it until that is "
                              "mended; to mend: give AdjustmentDataPath the folder that the "
                              "link leads to, once it is the agent's alone."),
        1)
        << log.text();
    ::unlink(path.c_str());
    EXPECT_EQ(cal->setCALDataString(ModesMonitorInfo(4, "Desk 9")), kFailed);
    EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
    EXPECT_EQ(fleetlink_test::Mode(real), 0777u);
    EXPECT_EQ(Count(log.text(),
                    "ZA120(CAL00001) CAL data cannot be stored: its journal cannot "
                    "be written: the folder " +
                        link +
                        " is a symbolic link, and the "
                        "agent would not trust a journal kept there"),
              1)
        << log.text();
}

// A monitor whose file store has a slot past the eleven of the CAL data: a journal may name
// slot 10, the last CAL data slot, and is put back; one that names slot 11, which no store
// writes, never reaches the monitor (it holds the monitor's CAL data back instead).
class WideCalDataStore : public CalDataStore {
protected:
    WideCalDataStore() : CalDataStore("agent-caldata-wide") {}
};

TEST_F(WideCalDataStore, AJournalOfASlotPastTheCALDataIsRefused) {
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const struct Case {
        unsigned index;
        bool restored;
    } cases[] = {{10, true}, {11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const Bytes slot = monitor->fileRecord("AIC652", c.index);
        const TornSlot torn = TearSlot(*monitor, c.index, 12);
        Plant(path, device::EncodeCalDataJournal(torn.journal));
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        read();
        const Bytes now = monitor->fileRecord("AIC652", c.index);
        if (c.restored) {
            EXPECT_FALSE(Present(path));
            EXPECT_EQ(Bytes(now.begin(), now.begin() + 512), torn.earlier);
            continue;
        }
        EXPECT_EQ(now, slot);
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
        EXPECT_TRUE(Present(path));
        EXPECT_EQ(Count(log.text(), "ZA120(CAL00012) The CAL data journal " + path +
                                        " cannot be used: its slot 11 is not one of the CAL data "
                                        "slots. The monitor's CAL data counts as none"),
                  1)
            << log.text();
        ::unlink(path.c_str());
    }
}

// The rounds in which a monitor refuses its saved data count only in a row of report rounds:
// a look outside them counts nothing, a second look in one round counts nothing more, rounds in
// which the monitor does not answer end a run of refusals, and a put-back that it takes starts
// the count anew (even within one round), also one after which it refuses the key lock alone
// (then loses what was put back, torn again). The journal goes aside on the third report round
// in a row of refusals, not before.
TEST_F(CalDataStore, RefusedRoundsCountOnlyInARow) {
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    CutShort(*monitor, *cal, four, 3);
    std::vector<Bytes> torn;
    for (unsigned i = 0; i < 11; ++i)
        torn.push_back(monitor->fileRecord("AIC652", i));
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    using R = device::StoreRecovery;
    enum Answer { Refuses, Silent, Takes, TakesTheDataOnly };
    enum Before { Nothing, CutAgain, TornAgain };
    const struct Step {
        uint64_t round;  // 0: a look outside the report rounds
        Answer answer;
        R expected;
        std::string told;  // what the pending warning says the monitor does
        Before before = Nothing;
    } steps[] = {
        {0, Refuses, R::Pending, "the monitor refuses the saved data)"},
        {1, Refuses, R::Pending, "the monitor refuses the saved data, 1 of 3 rounds"},
        {2, Silent, R::Pending, "the monitor does not answer"},
        {49, Silent, R::Pending, "the monitor does not answer"},
        {50, Refuses, R::Pending, "the monitor refuses the saved data, 1 of 3 rounds"},
        {50, Refuses, R::Pending, ""},  // told once a round
        {51, Refuses, R::Pending, "the monitor refuses the saved data, 2 of 3 rounds"},
        {0, TakesTheDataOnly, R::KeyLockPending, ""},
        {52, Refuses, R::Pending, "the monitor refuses the saved data, 1 of 3 rounds", TornAgain},
        {53, Refuses, R::Pending, "the monitor refuses the saved data, 2 of 3 rounds"},
        {54, Takes, R::Undone, ""},
        {54, Refuses, R::Pending, "the monitor refuses the saved data, 1 of 3 rounds", CutAgain},
        {55, Refuses, R::Pending, "the monitor refuses the saved data, 2 of 3 rounds"},
        {56, Refuses, R::Torn, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.round) + (step.before == CutAgain    ? " after a new cut"
                                                   : step.before == TornAgain ? " torn again"
                                                                              : ""));
        monitor->clearInjections();
        if (step.before == CutAgain)
            CutShort(*monitor, *cal, four, 3);
        if (step.before == TornAgain) {
            for (unsigned i = 0; i < 11; ++i)
                monitor->setFileRecord("AIC652", i, torn[i]);
        }
        if (step.answer == Refuses)
            monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
        if (step.answer == TakesTheDataOnly)
            monitor->inject({kKeyLock, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
        if (step.answer == Silent)
            monitor->inject(
                {kFileSelect, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Both});
        fleetlink_test::LogCapture log;
        const R got = step.round == 0
                          ? device::RecoverCalDataStore(monitor->serial(), monitor->product())
                          : device::RecoverCalDataStoreInReportRound(
                                monitor->serial(), monitor->product(), step.round);
        EXPECT_EQ(got, step.expected);
        EXPECT_EQ(Exists(path), step.expected == R::Pending || step.expected == R::KeyLockPending);
        if (!step.told.empty()) {
            EXPECT_EQ(Count(log.text(), "cannot take its earlier CAL data back yet (" + step.told),
                      1)
                << log.text();
        }
    }
    EXPECT_TRUE(Exists(path + ".unrestored"));
}

// A store cut short whose slots are whole (it had written them all), untouched (it had
// changed none) or put back (the monitor takes its saved data but not its key lock) is not torn
// when the monitor refuses the key lock back: its CAL data reads as it is, and no store begins
// meanwhile; one warning a round names the key lock and says that only it was refused. Two
// report rounds of refusals keep the journal: in the third the monitor either takes the key lock
// (the journal goes) or refuses it again, and then the journal is moved aside with one error
// naming the key lock to set on the monitor, and the monitor may be written again.
TEST_F(CalDataStore, AStoreWhoseKeyLockAloneIsRefusedIsNotTorn) {
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string mark = device::CalDataTornMarkPath(monitor->serial(), monitor->product());
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    monitor->clearTranscript();
    ASSERT_EQ(cal->setCALDataString(four), 0u);
    const int pages = monitor->sets(kFilePage);
    const struct Cut {
        const char* name;
        std::function<void()> cut;
        std::string reads;
    } cuts[] = {
        {"whole",
         [&] {
             // Every page lands; then the monitor stops answering reads, before the read-back.
             int landed = 0;
             oxsim::Monitor* m = monitor;
             monitor->afterSet(kFilePage, [m, &landed, pages] {
                 if (++landed == pages)
                     m->inject({kFilePage, oxsim::Outcome::TransferFailure, -1, -1,
                                oxsim::Direction::Get});
             });
             EXPECT_EQ(cal->setCALDataString(four), kFailed);
             monitor->afterSet(kFilePage, nullptr);
             monitor->clearInjections();
         },
         four},
        {"untouched", [&] { CutShort(*monitor, *cal, four, 0); }, ten},
        {"torn, its data put back", [&] { CutShort(*monitor, *cal, four, 3); }, ten},
    };
    uint64_t round = 0;
    for (const Cut& c : cuts) {
        for (const bool takes : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (takes ? ", taken in the third round" : ", refused in the third round"));
            std::filesystem::remove(path + ".keylock");
            monitor->clearInjections();
            monitor->setValue(kKeyLock, 1);
            ASSERT_EQ(cal->setCALDataString(ten), 0u);
            c.cut();
            ASSERT_TRUE(Exists(path));
            ASSERT_EQ(monitor->value(kKeyLock), 2u);
            monitor->inject({kKeyLock, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
            fleetlink_test::LogCapture log;
            ++round;  // a round without a look: the run starts with the next
            for (int n = 0; n < 2; ++n) {
                EXPECT_EQ(device::RecoverCalDataStoreInReportRound(monitor->serial(),
                                                                   monitor->product(), ++round),
                          device::StoreRecovery::KeyLockPending);
                EXPECT_EQ(RecordsOf(read()), RecordsOf(c.reads));
            }
            monitor->clearTranscript();
            EXPECT_EQ(cal->setCALDataString(ten), kFailed);
            EXPECT_EQ(monitor->sets(kFilePage), 0);
            EXPECT_TRUE(Exists(path));
            EXPECT_FALSE(Present(path + ".unrestored"));
            EXPECT_FALSE(Present(path + ".keylock"));
            EXPECT_FALSE(Present(mark));
            EXPECT_EQ(Count(log.text(), "[Warning]"), 3) << log.text();
            EXPECT_EQ(Count(log.text(),
                            "ZA120(CAL00001) A CAL data store was cut short; the "
                            "monitor keeps its CAL data, but refuses the key lock (1) "
                            "saved in " +
                                path + ": only the key lock was refused."),
                      2)
                << log.text();
            EXPECT_EQ(Count(log.text(),
                            "the key lock of a store cut short before it is not put "
                            "back yet (" +
                                path + ")"),
                      1)
                << log.text();

            if (takes) {
                monitor->clearInjections();
                EXPECT_EQ(device::RecoverCalDataStoreInReportRound(monitor->serial(),
                                                                   monitor->product(), ++round),
                          device::StoreRecovery::Whole);
                EXPECT_EQ(monitor->value(kKeyLock), 1u);
                EXPECT_FALSE(Exists(path));
                EXPECT_EQ(RecordsOf(read()), RecordsOf(c.reads));
                EXPECT_EQ(Count(log.text(), "[Error]"), 0) << log.text();
                continue;
            }
            EXPECT_EQ(device::RecoverCalDataStoreInReportRound(monitor->serial(),
                                                               monitor->product(), ++round),
                      device::StoreRecovery::None);
            EXPECT_FALSE(Exists(path));
            EXPECT_TRUE(Exists(path + ".keylock"));
            EXPECT_FALSE(Present(mark));
            EXPECT_EQ(RecordsOf(read()), RecordsOf(c.reads));
            EXPECT_EQ(Count(log.text(), "[Error]"), 1) << log.text();
            EXPECT_EQ(Count(log.text(),
                            "ZA120(CAL00001) The monitor refused the key lock (1) "
                            "saved in " +
                                path +
                                " for 3 rounds; its CAL data is "
                                "whole, so the journal is kept as " +
                                path +
                                ".keylock and the monitor may be written again. Set "
                                "its key lock to 1 on the monitor itself"),
                      1)
                << log.text();
            // Written again: a store goes through (the user's keys set since).
            monitor->clearInjections();
            monitor->setValue(kKeyLock, 1);
            ASSERT_EQ(cal->setCALDataString(four), 0u);
            EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
        }
    }
}

// A torn store whose slot 0 got the first pages of its new record only (they carry the new
// record's hash), refused back three rounds: a store of the same text rewrites the slot, for
// its first pages do not tell what the rest holds, and the record then reads back from the
// monitor alone.
TEST_F(CalDataStore, AStoreOfTheSameTextRewritesASlotLeftTorn) {
    const std::string ten = TenModeMonitorInfo();
    const std::string four = ModesMonitorInfo(4, "Desk 9 " + Noise(1500), " new");
    const std::vector<std::string> records = RecordsOf(four);
    const Bytes record0 =
        device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(records[0]), records[0]);
    ASSERT_GT(record0.size(), 5u * 128);  // past the 512 bytes that carry the hash
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    monitor->cutAt(UnplugAt(0, 4));
    EXPECT_EQ(cal->setCALDataString(four), kFailed);
    monitor->plug();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
    for (uint64_t round = 1; round <= 3; ++round)
        device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), round);
    monitor->clearInjections();
    ASSERT_EQ(read(), "");
    const Bytes torn = monitor->fileRecord("AIC652", 0);
    ASSERT_TRUE(std::equal(record0.begin(), record0.begin() + 512, torn.begin()));
    ASSERT_NE(Bytes(torn.begin(), torn.begin() + long(record0.size())), record0);

    ASSERT_EQ(cal->setCALDataString(four), 0u);
    const Bytes slot0 = monitor->fileRecord("AIC652", 0);
    EXPECT_EQ(Bytes(slot0.begin(), slot0.begin() + long(record0.size())), record0);
    for (int i = 0; i < 11; ++i)
        std::remove(externalFile(i).c_str());
    EXPECT_EQ(RecordsOf(read()), records);
}

// A monitor that refused its saved data three rounds is marked torn on disk: its CAL data
// counts as none, with one warning a round naming the mark, whatever this run knows (a copy
// of the mark put back in place is heeded again, also one that others may read, which is given
// mode 0600). The mark ends with a put-back of the journal it names (moved back by an
// administrator), with a store that completes, or with a journal found whole. It does not end
// with a put-back of a later store's journal, which brings back the torn slots that store
// found (and while the monitor refuses that journal's key lock, the monitor stays pending: no
// store begins), nor with a store that fails and is undone at once, nor with a later journal
// that the monitor refuses too (the mark keeps naming the first journal, whose put-back alone
// ends it).
TEST_F(CalDataStore, ATornMarkLastsUntilAPutBackOrAStoreEndsIt) {
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    const std::string seven = ModesMonitorInfo(7, "Desk 2", " other");
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string mark = device::CalDataTornMarkPath(monitor->serial(), monitor->product());
    const std::string tornLine =
        "ZA120(CAL00001) The monitor holds a torn CAL data store that it "
        "did not take back (marked in " +
        mark + ")";
    uint64_t round = 0;
    const auto rounds = [&](int count, device::StoreRecovery expected) {
        for (int n = 0; n < count; ++n)
            EXPECT_EQ(device::RecoverCalDataStoreInReportRound(monitor->serial(),
                                                               monitor->product(), ++round),
                      expected);
    };
    const auto stillTorn = [&] {
        EXPECT_TRUE(Exists(mark));
        EXPECT_EQ(read(), "");
    };
    const struct Case {
        const char* name;
        std::function<void()> end;
        std::string reads;
    } cases[] = {
        {"the journal moved back and put back",
         [&] {
             ASSERT_EQ(::rename((path + ".unrestored").c_str(), path.c_str()), 0);
             rounds(1, device::StoreRecovery::Undone);
         },
         ten},
        {"a store that completes", [&] { ASSERT_EQ(cal->setCALDataString(four), 0u); }, four},
        {"a later store's journal put back, then a store that completes",
         [&] {
             CutShort(*monitor, *cal, seven, 5);
             rounds(1, device::StoreRecovery::Torn);
             EXPECT_FALSE(Exists(path));
             stillTorn();
             ASSERT_EQ(cal->setCALDataString(seven), 0u);
         },
         seven},
        {"a later store's journal put back but its key lock refused, then a store that "
         "completes",
         [&] {
             // Still torn, and waiting for the key lock: nothing writes to the monitor, for a
             // store would save the store's lock state as the key lock to go back to.
             monitor->setValue(kKeyLock, 1);
             CutShort(*monitor, *cal, seven, 5);
             monitor->inject({kKeyLock, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
             rounds(1, device::StoreRecovery::Pending);
             EXPECT_TRUE(Exists(path));
             stillTorn();
             monitor->clearTranscript();
             EXPECT_EQ(cal->setCALDataString(seven), kFailed);
             EXPECT_EQ(monitor->sets(kFilePage), 0);
             monitor->clearInjections();
             rounds(1, device::StoreRecovery::Torn);
             EXPECT_FALSE(Exists(path));
             stillTorn();
             ASSERT_EQ(cal->setCALDataString(seven), 0u);
         },
         seven},
        {"a store undone at once, then a store that completes",
         [&] {
             monitor->inject(
                 {kFilePage, oxsim::Outcome::TransferFailure, -1, 1, oxsim::Direction::Set});
             EXPECT_EQ(cal->setCALDataString(seven), kFailed);
             monitor->clearInjections();
             EXPECT_FALSE(Exists(path));
             stillTorn();
             rounds(1, device::StoreRecovery::Torn);
             ASSERT_EQ(cal->setCALDataString(seven), 0u);
         },
         seven},
        {"a journal found whole",
         [&] {
             // Every page of a store lands (slot 2 is its last); the monitor stops answering
             // before the read-back, and the store stays unfinished.
             const std::vector<std::string> records = RecordsOf(ten);
             const Bytes last =
                 device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(records[2]), records[2]);
             oxsim::Monitor* m = monitor;
             monitor->afterSet(kFilePage, [m, last] {
                 const Bytes now = m->fileRecord("AIC652", 2);
                 if (std::equal(last.begin(), last.end(), now.begin()))
                     m->inject({kFilePage, oxsim::Outcome::TransferFailure, -1, -1,
                                oxsim::Direction::Get});
             });
             EXPECT_EQ(cal->setCALDataString(ten), kFailed);
             monitor->afterSet(kFilePage, nullptr);
             monitor->clearInjections();
             EXPECT_TRUE(Exists(path));
             EXPECT_TRUE(Exists(mark));
             rounds(1, device::StoreRecovery::Whole);
         },
         ten},
        {"a later journal refused three rounds, then the first one put back",
         [&] {
             // The same store again, cut after its slot 3: torn in turn, and refused.
             CutShort(*monitor, *cal, four, 4);
             monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
             ++round;
             rounds(2, device::StoreRecovery::Pending);
             rounds(1, device::StoreRecovery::Torn);
             monitor->clearInjections();
             EXPECT_TRUE(Exists(path + ".unrestored-2"));
             stillTorn();
             ASSERT_EQ(::rename((path + ".unrestored").c_str(), path.c_str()), 0);
             rounds(1, device::StoreRecovery::Undone);
             std::filesystem::remove(path + ".unrestored-2");
         },
         ten},
    };
    std::string copy;  // of the last mark
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cal->setCALDataString(ten), 0u);
        std::filesystem::remove(path + ".unrestored");
        CutShort(*monitor, *cal, four, 3);
        monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
        ++round;
        rounds(2, device::StoreRecovery::Pending);
        rounds(1, device::StoreRecovery::Torn);
        monitor->clearInjections();
        ASSERT_TRUE(Exists(mark));
        EXPECT_EQ(fleetlink_test::Mode(mark), 0600u);
        copy = ReadFile(mark);

        fleetlink_test::LogCapture log;
        rounds(2, device::StoreRecovery::Torn);
        EXPECT_EQ(read(), "");
        EXPECT_EQ(Count(log.text(), tornLine), 2) << log.text();
        c.end();
        EXPECT_FALSE(Present(mark));
        EXPECT_EQ(RecordsOf(read()), RecordsOf(c.reads));
        EXPECT_EQ(Count(log.text(),
                        "ZA120(CAL00001) The monitor's CAL data is torn no longer; "
                        "its torn mark " +
                            mark + " is removed."),
                  1)
            << log.text();
    }

    // The mark is the state: in place again, it is heeded, also when others may read it.
    Plant(mark, copy);
    EXPECT_EQ(read(), "");
    Plant(mark, copy, 0640);
    fleetlink_test::LogCapture log;
    EXPECT_EQ(read(), "");
    EXPECT_EQ(fleetlink_test::Mode(mark), 0600u);
    EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The torn CAL data mark " + mark +
                                    " could be "
                                    "read by other users (mode 0640); its mode is now 0600."),
              1)
        << log.text();
}

// The journal of a monitor that refuses its saved data is moved aside only once its torn mark
// is on disk: while the mark cannot be written, the journal stays (the monitor's CAL data
// counts as none) and the next round tries again.
TEST_F(CalDataStore, AJournalStaysWhileItsTornMarkCannotBeWritten) {
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string mark = device::CalDataTornMarkPath(monitor->serial(), monitor->product());
    ASSERT_EQ(cal->setCALDataString(TenModeMonitorInfo()), 0u);
    CutShort(*monitor, *cal, ModesMonitorInfo(4, "Desk 9", " new"), 3);
    monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
    fleetlink_test::LogCapture log;
    for (uint64_t round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        if (round == 3)
            hg::testing::FailNextRenameTo("Adjustmentdata.torn", EIO);
        EXPECT_EQ(
            device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), round),
            round < 4 ? device::StoreRecovery::Pending : device::StoreRecovery::Torn);
        EXPECT_EQ(read(), "");
        EXPECT_EQ(Exists(path), round < 4);
        EXPECT_EQ(Exists(mark), round == 4);
        EXPECT_EQ(Exists(path + ".unrestored"), round == 4);
    }
    EXPECT_FALSE(hg::testing::RenameFailurePending());
    EXPECT_EQ(Count(log.text(),
                    "ZA120(CAL00001) The monitor refuses to take back the CAL data "
                    "saved in " +
                        path + ", and its torn state cannot be kept ("),
              1)
        << log.text();
    EXPECT_EQ(Count(log.text(), "; the journal stays and is tried again next round."), 1)
        << log.text();
}

// Whatever way the torn slots of a store cut short lose the journal that could put them back,
// the monitor is marked torn: the journal damaged (cut to any length, to nothing too, or a byte
// changed) and then moved aside as its line says, or refused by the monitor for three report
// rounds and moved aside by the agent. A damaged journal holds the monitor back and marks it in
// the round it is found; while the mark cannot be written, that is named once a round and the
// journal keeps holding the monitor back. From then on the monitor's CAL data counts as none,
// round after round, until a store completes. Every round looks at the monitor three times (its
// report look, a second look of the round, a read): the refusals count once a round.
TEST_F(CalDataStore, AMonitorThatLosesItsJournalIsTornUntilAStoreCompletes) {
    using R = device::StoreRecovery;
    using Held = device::MonitorControl::CalDataHeldBack;
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    const std::string seven = ModesMonitorInfo(7, "Desk 2", " other");
    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string mark = device::CalDataTornMarkPath(monitor->serial(), monitor->product());
    const std::string heldBack = "ZA120(CAL00001) The CAL data journal " + path +
                                 " cannot be used: its checksum does not match";
    const std::string unmarked = "ZA120(CAL00001) The CAL data journal " + path +
                                 " is damaged, and the monitor's torn state cannot be kept (";
    const std::string tornLine =
        "ZA120(CAL00001) The monitor holds a torn CAL data store that it "
        "did not take back (marked in " +
        mark + ")";
    const auto cutTo = [](size_t length) {
        return [length](std::string bytes) { return bytes.substr(0, length); };
    };
    const struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;  // none: whole, the monitor refuses it
    } cases[] = {
        {"cut to nothing", cutTo(0)},
        {"cut to 1 byte", cutTo(1)},
        {"cut to 20 bytes", cutTo(20)},
        {"cut to 31 bytes", cutTo(31)},
        {"cut to 32 bytes", cutTo(32)},
        {"cut to half", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }},
        {"a byte changed",
         [](std::string bytes) {
             bytes[bytes.size() / 2] ^= 0x20;
             return bytes;
         }},
        {"whole, refused by the monitor", nullptr},
    };
    uint64_t round = 0;
    // One report round: what its two looks find; the read after them finds no CAL data and
    // tells why. In a round `unmarkable`, every write of a torn mark fails.
    const auto reportRound = [&](bool unmarkable, Held held) {
        ++round;
        std::vector<R> found;
        for (int look = 0; look < 3; ++look) {
            if (unmarkable)
                hg::testing::FailNextRenameTo("Adjustmentdata.torn", ENOSPC);
            if (look < 2)
                found.push_back(device::RecoverCalDataStoreInReportRound(
                    monitor->serial(), monitor->product(), round));
            else
                EXPECT_EQ(read(), "");
            EXPECT_FALSE(hg::testing::RenameFailurePending());
        }
        EXPECT_EQ(cal->calDataHeldBack(), held);
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cal->setCALDataString(ten), 0u);
        ASSERT_FALSE(Present(mark));
        CutShort(*monitor, *cal, four, 3);
        ASSERT_TRUE(Exists(path));
        fleetlink_test::LogCapture log;
        std::string aside = path + ".unrestored";
        if (c.damage) {
            const std::string damaged = c.damage(ReadFile(path));
            Plant(path, damaged);
            for (unsigned n = 1; n <= 3; ++n) {
                SCOPED_TRACE("round " + std::to_string(n) + " after the damage");
                EXPECT_EQ(reportRound(n < 3, Held::Pending), std::vector<R>(2, R::Pending));
                EXPECT_EQ(Present(mark), n == 3);
                EXPECT_EQ(Count(log.text(), unmarked), std::min(n, 2u)) << log.text();
                EXPECT_EQ(Count(log.text(), heldBack), n) << log.text();
            }
            EXPECT_EQ(ReadFile(path), damaged);
            aside = path + ".damaged";
            ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
        } else {
            monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
            for (unsigned n = 1; n <= 3; ++n) {
                SCOPED_TRACE("refused round " + std::to_string(n));
                EXPECT_EQ(reportRound(false, n < 3 ? Held::Pending : Held::Torn),
                          std::vector<R>(2, n < 3 ? R::Pending : R::Torn));
                EXPECT_EQ(Exists(path), n < 3);
                EXPECT_EQ(Present(mark), n == 3);
            }
            monitor->clearInjections();
            EXPECT_EQ(Count(log.text(), "the monitor refuses the saved data, 2 of 3 rounds"), 1)
                << log.text();
            EXPECT_EQ(Count(log.text(), tornLine), 0) << log.text();  // the error said so
        }
        EXPECT_TRUE(Exists(aside));
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(reportRound(false, Held::Torn), std::vector<R>(2, R::Torn));
        EXPECT_EQ(Count(log.text(), tornLine), 2) << log.text();
        EXPECT_TRUE(Present(mark));

        ASSERT_EQ(cal->setCALDataString(seven), 0u);
        EXPECT_FALSE(Present(mark));
        EXPECT_EQ(RecordsOf(read()), RecordsOf(seven));
        EXPECT_EQ(cal->calDataHeldBack(), Held::No);
        std::filesystem::remove(aside);
    }
}

// A torn mark that ends while its folder has turned read-only (a store completes; the folder
// goes read-only once the store has begun to write the monitor) stays on disk, with one error
// naming it, and this run no longer heeds it: the monitor's CAL data reads as stored, round
// after round (a restart counts it as none again until the mark is removed, as the line says).
TEST_F(CalDataStore, ATornMarkThatCannotBeRemovedIsNotHeededAgainInThisRun) {
    const std::string adjustment =
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value;
    agent_test::SmallFileSystem small(adjustment, 1 << 20);
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    const std::string mark = device::CalDataTornMarkPath(monitor->serial(), monitor->product());
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    CutShort(*monitor, *cal, four, 3);
    monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
    uint64_t round = 0;
    while (round < 3)
        device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), ++round);
    monitor->clearInjections();
    ASSERT_TRUE(Exists(mark));
    ASSERT_EQ(read(), "");

    fleetlink_test::LogCapture log;
    ASSERT_TRUE(StoreAsTheFolderTurnsReadOnly(*monitor, *cal, small, four));
    EXPECT_TRUE(Exists(mark));
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(),
                                                           ++round),
                  device::StoreRecovery::None);
        EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
    }
    EXPECT_EQ(Count(log.text(),
                    "ZA120(CAL00001) The monitor's CAL data is torn no longer, but "
                    "its torn mark " +
                        mark +
                        " cannot be removed (Read-only file "
                        "system); this run reads its CAL data, a restart counts it as "
                        "none until the mark is removed."),
              1)
        << log.text();
    EXPECT_EQ(Count(log.text(), "The monitor holds a torn CAL data store"), 0) << log.text();
    small.readOnly(false);
}

// A store of fewer colour modes than the monitor holds writes "no record" over every slot past
// its records that a read would not take for holding none: a record, whatever its version
// byte says, is cleared; a slot whose header length reads as none (0 or 0xFFFF) is left as it
// is. The monitor's CAL data then reads back as stored.
TEST_F(CalDataStore, ASlotPastTheRecordsIsClearedUnlessItReadsAsNone) {
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    const std::vector<std::string> records = RecordsOf(ten);
    const Bytes record7 =
        device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(records[7]), records[7]);
    const auto with = [&](size_t at, std::vector<unsigned char> bytes) {
        Bytes slot = record7;
        std::copy(bytes.begin(), bytes.end(), slot.begin() + long(at));
        return slot;
    };
    const struct {
        const char* name;
        Bytes slot;
        bool cleared;
    } cases[] = {
        {"a record", record7, true},
        {"a record of version byte 2", with(0, {2}), true},
        {"a record of version byte 0", with(0, {0}), true},
        {"a record of version byte 0xFF", with(0, {0xFF}), true},
        {"a header length of 0", with(1, {0, 0}), false},
        {"a header length of 0xFFFF", with(1, {0xFF, 0xFF}), false},
        {"erased", Bytes(512, 0xFF), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cal->setCALDataString(ten), 0u);
        Bytes slot = c.slot;
        slot.resize(monitor->fileRecord("AIC652", 7).size(), 0);
        monitor->setFileRecord("AIC652", 7, slot);
        ASSERT_EQ(cal->setCALDataString(four), 0u);
        const Bytes now = monitor->fileRecord("AIC652", 7);
        if (c.cleared) {
            EXPECT_EQ(Bytes(now.begin(), now.begin() + 41), Bytes(41, 0xFF));
        } else {
            EXPECT_EQ(now, slot);
        }
        EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
    }
}

// What stands at the torn mark's name of a monitor marked torn (its slots torn, its journal
// kept as ".unrestored"), or of a healthy monitor. The agent's mark is heeded, also when
// others may read it (given mode 0600) and when it lies in the agent's own folder that others
// could write (closed to them first). Anything else (a file others could have written, a link,
// a second link, content that is not the agent's mark of this monitor, a folder outside the
// agent's data folder that others can write, the mark left in the folder AdjustmentDataPath
// named before) is never set aside: the monitor's CAL data counts as none and no store begins,
// with one error that names the file, why and the mend. Once mended, the torn state is the
// mark's again, and the administrator's way out (the journal moved back) ends it as before.
TEST_F(CalDataStore, WhatStandsAtTheMarksNameNeverMakesTornSlotsReadAsGood) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user (uid 65534) can only be made by root";
    const std::string ten = TenModeMonitorInfo();
    auto* config = hg::fleetlink::config::DetailConfig::Inst();
    const std::string own = config->AdjustmentDataPath.value;
    const std::string outside = folder.path() + "/outside";
    const std::string journalName =
        std::filesystem::path(device::CalDataJournalPath(monitor->serial(), monitor->product()))
            .filename();
    const std::string markName =
        std::filesystem::path(device::CalDataTornMarkPath(monitor->serial(), monitor->product()))
            .filename();

    // The torn monitor, made once: its slots and key lock, its mark and its journal.
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    CutShort(*monitor, *cal, ModesMonitorInfo(4, "Desk 9", " new"), 3);
    monitor->inject({kFilePage, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
    for (uint64_t round = 1; round <= 3; ++round)
        device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), round);
    monitor->clearInjections();
    const std::string markBytes = ReadFile(own + "/" + markName);
    const std::string journalBytes = ReadFile(own + "/" + journalName + ".unrestored");
    std::vector<Bytes> tornSlots;
    for (unsigned i = 0; i < 11; ++i)
        tornSlots.push_back(monitor->fileRecord("AIC652", i));
    const uint64_t tornKeyLock = monitor->value(kKeyLock);
    ASSERT_EQ(cal->setCALDataString(ten), 0u);  // the mark ends; the slots whole again
    std::vector<Bytes> wholeSlots;
    for (unsigned i = 0; i < 11; ++i)
        wholeSlots.push_back(monitor->fileRecord("AIC652", i));

    std::string mark;  // the mark's path in the case's folder
    const std::string chownMend = "sudo chown root '%' && sudo chmod 600 '%'";
    const std::string asideMend = "sudo mv '%' '%.untrusted'";
    struct Case {
        const char* name;
        bool torn;                               // the monitor is marked torn (else healthy)
        std::function<void()> plant;             // what stands at the mark's name
        std::string reason = "";                 // why it holds the data back; "" when heeded
        std::string mend = "";                   // a part of the mend in the line
        std::function<void()> mended = nullptr;  // the administrator's mend
        std::string in = "";                     // the folder, when not the agent's own
        mode_t folderMode = 0755;
        std::string setting = "";  // AdjustmentDataPath, when not the folder
    };
    const Case cases[] = {
        {"the agent's mark", true, [] {}, ""},
        {"the agent's mark, readable by its group", true,
         [&] { ASSERT_EQ(::chmod(mark.c_str(), 0640), 0); }, ""},
        {"the agent's mark in its folder open to its group", true, [] {}, "", "", nullptr, "",
         0775},
        {"the agent's mark given to another user", true,
         [&] { ASSERT_EQ(::chown(mark.c_str(), 65534, 65534), 0); },
         "it belongs to user 65534, not to the agent's user 0", chownMend,
         [&] { ASSERT_EQ(::chown(mark.c_str(), 0, 0), 0); }},
        {"the agent's mark, writable by its group", true,
         [&] { ASSERT_EQ(::chmod(mark.c_str(), 0660), 0); }, "other users can write it (mode 0660)",
         chownMend, [&] { ASSERT_EQ(::chmod(mark.c_str(), 0600), 0); }},
        {"the agent's mark with a second link", true,
         [&] { ASSERT_EQ(::link(mark.c_str(), (own + "/second").c_str()), 0); }, "it has 2 links",
         chownMend, [&] { ::unlink((own + "/second").c_str()); }},
        {"a link to the agent's mark", true,
         [&] {
             ASSERT_EQ(::rename(mark.c_str(), (own + "/kept").c_str()), 0);
             ASSERT_EQ(::symlink((own + "/kept").c_str(), mark.c_str()), 0);
         },
         "it is a symbolic link", "remove the link: sudo rm '%'",
         [&] { ASSERT_EQ(::rename((own + "/kept").c_str(), mark.c_str()), 0); }},
        {"another monitor's mark in its place", true,
         [&] {
             device::journal::TornMarkContent other;
             ASSERT_TRUE(device::journal::DecodeTornMark(markBytes, other));
             other.serial = "CAL00002";
             Plant(mark, device::journal::EncodeTornMark(other));
         },
         "it names the monitor ZA120(CAL00002)", asideMend, [&] { Plant(mark, markBytes); }},
        {"other bytes in its place", true, [&] { Plant(mark, "HGCT" + std::string(80, 'x')); },
         "its content is not a torn CAL data mark of this agent", asideMend,
         [&] { Plant(mark, markBytes); }},
        {"the mark in a folder of the setting's that its group can write", true, [] {},
         "the folder " + outside + " can be written by other users (owner 0, mode 0775)",
         "sudo chmod go-w '" + outside + "'", [&] { ::chmod(outside.c_str(), 0755); }, outside,
         0775},
        {"the mark in the folder AdjustmentDataPath named before", true, [] {},
         "stands in " + own +
             ", where the agent kept CAL data journals before "
             "AdjustmentDataPath named " +
             outside,
         "(sudo mv '%' '" + outside + "/') or AdjustmentDataPath names " + own + " again.",
         [&] { config->AdjustmentDataPath = own; }, own, 0755, outside},
        {"another user's file at a healthy monitor's mark", false,
         [&] {
             Plant(mark, "planted");
             ASSERT_EQ(::chown(mark.c_str(), 65534, 65534), 0);
         },
         "it belongs to user 65534, not to the agent's user 0", chownMend,
         [&] { ::unlink(mark.c_str()); }},
    };
    const auto withPath = [](std::string text, const std::string& path) {
        for (size_t at; (at = text.find('%')) != std::string::npos;)
            text.replace(at, 1, path);
        return text;
    };
    uint64_t round = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(outside);
        std::filesystem::remove_all(own);
        const std::string in = c.in.empty() ? own : c.in;
        std::filesystem::create_directories(own);
        std::filesystem::create_directories(in);
        config->AdjustmentDataPath = c.setting.empty() ? in : c.setting;
        std::filesystem::create_directories(config->AdjustmentDataPath.value);
        const std::vector<Bytes>& slots = c.torn ? tornSlots : wholeSlots;
        for (unsigned i = 0; i < 11; ++i)
            monitor->setFileRecord("AIC652", i, slots[i]);
        monitor->setValue(kKeyLock, c.torn ? tornKeyLock : 1);
        mark = in + "/" + markName;
        const std::string journal = in + "/" + journalName;
        if (c.torn) {
            Plant(mark, markBytes);
            Plant(journal + ".unrestored", journalBytes);
        }
        c.plant();
        ASSERT_EQ(::chmod(in.c_str(), c.folderMode), 0);

        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), ++round);
        EXPECT_EQ(read(), "");
        if (c.reason.empty()) {
            EXPECT_EQ(fleetlink_test::Mode(mark), 0600u);
            EXPECT_EQ(fleetlink_test::Mode(in), 0755u);
            EXPECT_EQ(Count(log.text(), "[Error]"), 0) << log.text();
            EXPECT_EQ(Count(log.text(),
                            "ZA120(CAL00001) The monitor holds a torn CAL data store "
                            "that it did not take back (marked in " +
                                mark + ")"),
                      1)
                << log.text();
        } else {
            expectHeldBack(mark, in, c.folderMode, log);
            EXPECT_EQ(
                Count(log.text(), "ZA120(CAL00001) The torn CAL data mark " + mark + " " +
                                      (c.setting.empty() ? "cannot be used: " : "") + c.reason),
                1)
                << log.text();
            EXPECT_NE(log.text().find(withPath(c.mend, mark)), std::string::npos) << log.text();
            c.mended();
            if (!c.torn) {
                EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
                continue;
            }
            EXPECT_EQ(read(), "");
            EXPECT_TRUE(Exists(mark));
        }
        // The way out: the journal moved back is put back, and the mark ends.
        ASSERT_EQ(::rename((journal + ".unrestored").c_str(), journal.c_str()), 0);
        EXPECT_EQ(device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(),
                                                           ++round),
                  device::StoreRecovery::Undone);
        EXPECT_FALSE(Present(mark));
        EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
    }
}

// A journal left in the folder that AdjustmentDataPath named when its store was cut short stays
// in sight when the setting names another folder: the default folder is always looked in,
// every other folder that held a journal or a mark is on the agent's record in its data folder.
// Until the file is moved or the setting names its folder again, the monitor's CAL data counts
// as none and no store begins, with one error naming both folders; then the store is put back.
// The record drops a folder that holds none of the agent's files once it is written again; one
// that others could write holds every monitor back, as a journal would.
TEST_F(CalDataStore, AChangeOfAdjustmentDataPathHidesNoJournal) {
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    auto* config = hg::fleetlink::config::DetailConfig::Inst();
    const std::string home = config->AdjustmentDataPath.value;
    const std::string x = folder.path() + "/x", y = folder.path() + "/y";
    std::filesystem::create_directories(x);
    std::filesystem::create_directories(y);
    const std::string record = root.dataFolder() + "/Adjustmentdata.folders";
    const struct Case {
        const char* name;
        std::string storedIn, then;
        std::function<void(const std::string& journal)> mend;
    } cases[] = {
        {"from the default folder to another", home, y,
         [&](const std::string&) { config->AdjustmentDataPath = home; }},
        {"from another folder to the default one", x, home,
         [&](const std::string& journal) {
             const std::string name = std::filesystem::path(journal).filename();
             ASSERT_EQ(::rename(journal.c_str(), (home + "/" + name).c_str()), 0);
         }},
        {"from one folder to another", x, y,
         [&](const std::string&) { config->AdjustmentDataPath = x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config->AdjustmentDataPath = c.storedIn;
        ASSERT_EQ(cal->setCALDataString(ten), 0u);
        CutShort(*monitor, *cal, four, 3);
        const std::string journal =
            device::CalDataJournalPath(monitor->serial(), monitor->product());
        ASSERT_TRUE(Exists(journal));
        if (c.storedIn != home) {
            EXPECT_NE(ReadFile(record).find(c.storedIn + "\n"), std::string::npos);
            EXPECT_EQ(fleetlink_test::Mode(record), 0600u);
        }
        config->AdjustmentDataPath = c.then;
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        EXPECT_EQ(read(), "");
        EXPECT_EQ(cal->setCALDataString(four), kFailed);
        EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
        EXPECT_EQ(Count(log.text(), "[Error]"), 1) << log.text();
        EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The CAL data journal " + journal +
                                        " stands in " + c.storedIn +
                                        ", where the agent kept CAL "
                                        "data journals before AdjustmentDataPath named " +
                                        c.then +
                                        ". The monitor's CAL data counts as none and nothing "
                                        "writes to it until the file is in " +
                                        c.then + " (sudo mv '" + journal + "' '" + c.then +
                                        "/') or "
                                        "AdjustmentDataPath names " +
                                        c.storedIn + " again."),
                  1)
            << log.text();
        c.mend(journal);
        EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
        EXPECT_FALSE(Exists(journal));
    }

    // Written again for another folder, the record keeps only the folders that hold files.
    config->AdjustmentDataPath = y;
    ASSERT_EQ(cal->setCALDataString(four), 0u);
    EXPECT_EQ(ReadFile(record), y + "\n");
    // A record others could write cannot tell where journals were: the data is held back.
    ASSERT_EQ(::chmod(record.c_str(), 0666), 0);
    {
        fleetlink_test::LogCapture log;
        EXPECT_EQ(read(), "");
        EXPECT_EQ(cal->setCALDataString(ten), kFailed);
        EXPECT_EQ(
            Count(log.text(), "ZA120(CAL00001) The record of CAL data journal folders " + record +
                                  " cannot be used: other users can write it "
                                  "(mode 0666)."),
            1)
            << log.text();
    }
    ASSERT_EQ(::chmod(record.c_str(), 0644), 0);
    EXPECT_EQ(RecordsOf(read()), RecordsOf(four));
    EXPECT_EQ(fleetlink_test::Mode(record), 0600u);
}

// A record of journal folders that cannot be read now (no descriptor left) cannot tell where
// the agent kept journals before: the monitor's store counts as pending, with one warning a
// round naming the record and why, even with nothing in the folder AdjustmentDataPath names now.
// Once the record can be read, the journal that it leads to holds the data back again.
TEST_F(CalDataStore, ARecordOfJournalFoldersThatCannotBeReadNowHoldsTheDataBack) {
    const std::string ten = TenModeMonitorInfo(), four = ModesMonitorInfo(4, "Desk 9", " new");
    auto* config = hg::fleetlink::config::DetailConfig::Inst();
    const std::string home = config->AdjustmentDataPath.value;
    const std::string x = folder.path() + "/x";
    std::filesystem::create_directories(x);
    config->AdjustmentDataPath = x;
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    CutShort(*monitor, *cal, four, 3);
    const std::string journal = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string record = root.dataFolder() + "/Adjustmentdata.folders";
    ASSERT_TRUE(Exists(journal));
    ASSERT_NE(ReadFile(record).find(x + "\n"), std::string::npos);
    config->AdjustmentDataPath = home;

    fleetlink_test::LogCapture log;
    // The log opens its file with its first line: before the descriptors run out.
    hg::fleetlink::GetLogStream().information() << "Every descriptor is taken." << std::endl;
    device::StoreRecovery recovery = device::StoreRecovery::None;
    {
        DescriptorsTaken taken;
        recovery =
            device::RecoverCalDataStoreInReportRound(monitor->serial(), monitor->product(), 1);
        ASSERT_EQ(taken.giveBack(), EMFILE);
    }
    EXPECT_EQ(recovery, device::StoreRecovery::Pending);
    EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) The record of CAL data journal folders " + record +
                                    " cannot be read now ("),
              1)
        << log.text();
    EXPECT_NE(log.text().find("Too many open files"), std::string::npos) << log.text();
    // Read again, it leads to the journal, which still holds the data back.
    EXPECT_EQ(read(), "");
    EXPECT_TRUE(Exists(journal));
}

// Both forms on one bus, for the stores that fail while the monitor answers.
class FailingStores : public SimulatedMonitors {
protected:
    void SetUp() override {
        SimulatedMonitors::SetUp();
        find({"agent-caldata", "agent-caldata-blob"});
    }
};

// A page that the monitor never takes (every retry fails) inside a slot: the store fails and
// is undone at once, the slot being written included (its earlier pages were taken), and
// without writing the page that is not taken. The monitor then holds what it held.
TEST_F(FailingStores, APageNeverTakenLeavesEverySlotAsItWas) {
    struct Case {
        size_t monitor;
        int page;
    } cases[] = {{0, 1}, {1, 2}};
    for (const Case& c : cases) {
        oxsim::Monitor& m = bus.monitor(c.monitor);
        SCOPED_TRACE(m.product() + " page " + std::to_string(c.page));
        device::MonitorControl::Ptr cal = control(c.monitor);
        const std::string ten = TenModeMonitorInfo();
        ASSERT_EQ(cal->setCALDataString(ten), 0u);
        std::vector<Bytes> before;
        for (size_t i = 0; i < (c.monitor == 0 ? 11u : 1u); ++i)
            before.push_back(m.fileRecord("AIC652", i));

        m.clearTranscript();
        m.inject({kFilePage, oxsim::Outcome::TransferFailure, -1, c.page, oxsim::Direction::Set});
        EXPECT_NE(cal->setCALDataString(ModesMonitorInfo(4, "Desk 9")), 0u);
        m.clearInjections();
        std::vector<Bytes> after;
        for (size_t i = 0; i < before.size(); ++i)
            after.push_back(m.fileRecord("AIC652", i));
        EXPECT_EQ(after, before);
        EXPECT_EQ(m.value(kKeyLock), 1u);
        EXPECT_FALSE(Exists(device::CalDataJournalPath(m.serial(), m.product())));
        std::string text;
        EXPECT_EQ(cal->getCALDataString(text), 0u);
        EXPECT_EQ(RecordsOf(text), RecordsOf(ten));
    }
}

}  // namespace
}  // namespace monitordata_test
