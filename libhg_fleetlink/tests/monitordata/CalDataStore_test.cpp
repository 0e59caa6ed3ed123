// CAL data in the monitor's calibration-data file and in the external files, over the real
// monitor control library and a simulated ZA120 (record form) and ZB105 (one blob).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include <hg/testing/FileHooks.h>

#include <fleetlink/ConfigurationFiles.h>

#include "SimulatedMonitors.h"
#include "config/Config.h"
#include "device/CalDataJournal.h"
#include "device/CalDataStore.h"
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
                    nameTail + "</Name><Availability>1</Availability><ParameterSetting><Brightness>" +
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

class CalDataStore : public OneMonitor {
protected:
    CalDataStore() : OneMonitor("agent-caldata") {}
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
};

TEST_F(CalDataStore, FirstUseReadsEmptyThenTenModesRoundTripThroughBothCopies) {
    EXPECT_EQ(read(), "");

    const std::string text = TenModeMonitorInfo();
    const std::vector<std::string> records = RecordsOf(text);
    ASSERT_EQ(cal->setCALDataString(text), 0u);
    // Every slot was written, and the keys are back in the state the user had.
    for (unsigned i = 0; i < records.size(); ++i)
        EXPECT_EQ(device::DecodeMonitorRecord(monitor->fileRecord("AIC652", i).data(), 4096),
                  records[i]) << "slot " << i;
    EXPECT_EQ(monitor->value(kKeyLock), 1u);

    // The external files, judged by python3 and openssl: the record text, its SHA-256 in
    // bytes 8 to 39, owner-only permissions.
    const std::string key = hg::fleetlink::config::DetailConfig::Inst()->DataEncryptionKey.value;
    for (unsigned i = 0; i < records.size(); ++i) {
        EXPECT_EQ(DecodeIndependently(externalFile(static_cast<int>(i)), key),
                  "hash-ok\n" + records[i]) << "record " << i;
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
        {"valid header with the monitor's hash, other text", std::string(forged.begin(), forged.end())},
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
    auto repeat = [](const std::string& item, size_t count) {
        std::string text;
        text.reserve(item.size() * count);
        for (size_t i = 0; i < count; ++i)
            text += item;
        return text;
    };
    auto mode = [](const std::string& inner, const std::string& doctype = "") {
        return doctype + "<MonitorInfoModeData Version=\"3\" MinorVersion=\"1\"><ColorMode><Index>4" +
               "</Index>" + inner + "</ColorMode></MonitorInfoModeData>";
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
         "more than 1048576 bytes of text"},
        {"damaged", device::BuildRecordBlob(device::RecordByteOrder::Monitor,
                                            hg::fleetlink::SHA256::Of("x"), "not a zlib stream"),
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
        {"hash", [&] {
             std::vector<unsigned char> h = hash;
             const OxError r = device::GetCALDataHashByRecordIndexFromMonitor(s, m, 11, h);
             EXPECT_EQ(h, hash);
             return r;
         }},
        {"text", [&] {
             std::string text = "kept";
             const OxError r = device::GetCALDataXMLStringByRecordIndexFromMonitor(s, m, 11, text);
             EXPECT_EQ(text, "kept");
             return r;
         }},
        {"save", [&] { return device::SaveCALDataToMonitor(s, m, 11, hash, "<a/>"); }},
        {"negative", [&] {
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
        EXPECT_NE(text.find("ZA120(CAL00001) CAL data cannot be stored: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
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
        monitor->inject({kFilePage, oxsim::Outcome::TransferFailure, 51, -1,
                         oxsim::Direction::Set});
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
    std::filesystem::remove_all(hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value);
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
    monitor->setFileRecord("AIC652", 0,
                           device::PackCALDataSlot(Bytes(flood.begin(), flood.end()), before.size()));
    EXPECT_EQ(cal->getCALDataString(text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(cal->calDataUndecodable());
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

// The monitor leaves in the middle of a store of four modes over ten, at each slot: nothing
// can be put back then. Until it is back its CAL data reads as none and no store begins; back,
// it holds its earlier slots byte for byte and its key lock, and the journal is gone.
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
        EXPECT_EQ(RecordsOf(read()), RecordsOf(ten));
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(Exists(journal));
        EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) A CAL data store was cut short; the monitor "
                                    "holds its earlier CAL data and key lock again."),
                  1)
            << log.text();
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
    EXPECT_EQ(Count(log.text(), "ZA120(CAL00001) A CAL data store was cut short, but the "
                                "monitor's CAL data has been stored again since; the monitor "
                                "keeps it."),
              1)
        << log.text();
}

// A journal file that is not whole was cut while it was written, before any monitor write: it
// is ignored and removed, and nothing is written. The whole one beside them puts its saved
// bytes back, which shows what the others would have done.
TEST_F(CalDataStore, AJournalThatIsNotWholeIsIgnored) {
    const std::string ten = TenModeMonitorInfo();
    ASSERT_EQ(cal->setCALDataString(ten), 0u);
    const Bytes slot1 = monitor->fileRecord("AIC652", 1);
    Bytes earlier(slot1.begin(), slot1.begin() + 512);
    earlier[100] ^= 0x5A;
    device::CalDataJournal whole;
    whole.serial = monitor->serial();
    whole.model = monitor->product();
    whole.keyLock = 1;
    whole.slotSize = 4096;
    whole.slotCount = 11;
    whole.add(1, earlier, Bytes(slot1.begin(), slot1.begin() + 512));
    const std::string good = device::EncodeCalDataJournal(whole);
    device::CalDataJournal foreign = whole;
    foreign.serial = "CAL00002";
    std::string flipped = good;
    flipped[good.size() / 2] ^= 1;

    const std::string path = device::CalDataJournalPath(monitor->serial(), monitor->product());
    struct Case {
        const char* name;
        std::string file;
        bool restores;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 1), false},
        {"one bit flipped", flipped, false},
        {"empty", "", false},
        {"another monitor's", device::EncodeCalDataJournal(foreign), false},
        {"whole", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.file);
        fleetlink_test::LogCapture log;
        monitor->clearTranscript();
        std::string text;
        EXPECT_EQ(cal->getCALDataString(text), 0u);
        EXPECT_FALSE(Exists(path));
        const Bytes now = monitor->fileRecord("AIC652", 1);
        if (c.restores) {
            EXPECT_EQ(Bytes(now.begin(), now.begin() + 512), earlier);
        } else {
            EXPECT_EQ(RecordsOf(text), RecordsOf(ten));
            EXPECT_EQ(now, slot1);
            EXPECT_EQ(monitor->sets(kFilePage) + monitor->sets(kKeyLock), 0);
            EXPECT_NE(log.text().find("ZA120(CAL00001) The CAL data journal " + path +
                                      " is incomplete or not this monitor's; it is ignored."),
                      std::string::npos)
                << log.text();
        }
    }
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
