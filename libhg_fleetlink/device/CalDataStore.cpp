// The CAL data of a monitor in its calibration-data file and in the external files.
#include "device/CalDataStore.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>

#include <oxctrl.h>

#include "app/Logger.h"
#include "config/FileAccess.h"
#include "device/CalDataJournal.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

constexpr OxError kFailed = 0x80000000u;
constexpr OxError kBadArgument = 0x80000001u;
// The hash and the lengths of a record lie in its first 512 bytes.
constexpr unsigned kHeaderReadLength = 512;
// The slot lengths are 16-bit numbers; anything larger is not a slot the agent can use.
constexpr unsigned kMaxSlotSize = 0x10000;

struct Slots {
    unsigned size = 0;   // bytes of one slot
    unsigned count = 0;  // slots of the file
};

// The file's slot size and count, with `index` checked against them.
Slots SlotsFor(const std::string& serial, const std::string& model, int index) {
    Slots slots;
    HG_OX_CHECK(OxCtrlFSGetCalDataSize(serial.c_str(), model.c_str(), &slots.size, &slots.count));
    if (index < 0 || static_cast<unsigned>(index) >= slots.count)
        HG_OX_CHECK(kBadArgument);
    if (slots.size > kMaxSlotSize)
        HG_OX_CHECK(kFailed);
    return slots;
}

std::vector<unsigned char> ReadSlot(const std::string& serial, const std::string& model, int index,
                                    unsigned length) {
    std::vector<unsigned char> bytes(length, 0);
    if (length > 0)
        HG_OX_CHECK(OxCtrlFSGetCalDataData(serial.c_str(), model.c_str(),
                                           static_cast<unsigned>(index), bytes.data(), length));
    return bytes;
}

// Writes the bytes at the start of slot `index`.
OxError WriteSlot(const std::string& serial, const std::string& model, int index,
                  const std::vector<unsigned char>& bytes) {
    return OxCtrlFSSetCalDataData(serial.c_str(), model.c_str(), static_cast<unsigned>(index),
                                  bytes.data(), static_cast<unsigned>(bytes.size()));
}

// The header of the slot's first bytes; false when they cannot hold one.
bool HeaderOf(const std::vector<unsigned char>& bytes, RecordHeader& header) {
    if (bytes.size() < kRecordHeaderLength)
        return false;
    header = ReadRecordHeader(bytes.data(), bytes.size(), RecordByteOrder::Monitor);
    return true;
}

bool HoldsWholeRecord(const RecordHeader& header, size_t slotSize) {
    try {
        CheckRecordLengths(header, slotSize);
        return true;
    } catch (const OxErrorException&) {
        return false;
    }
}

// The record hash that a slot's first bytes carry; empty when they hold no record (header
// length 0 or 0xFFFF, version other than 1, or lengths beyond the slot).
std::vector<unsigned char> RecordHashIn(const std::vector<unsigned char>& first, size_t slotSize) {
    RecordHeader header;
    if (HeaderOf(first, header) && !IsEmptyMonitorRecord(header) &&
        header.version == kRecordFormatVersion && HoldsWholeRecord(header, slotSize))
        return header.hash;
    return {};
}

// The slot of the one-blob form: the monitor's result, or 0x80000000 for a file without
// slots.
OxError BlobSlot(const std::string& serial, const std::string& model, Slots& slots) {
    const OxError sized =
        OxCtrlFSGetCalDataSize(serial.c_str(), model.c_str(), &slots.size, &slots.count);
    if (IsOxDone(sized) && slots.count == 0)
        return kFailed;
    return sized;
}

// The bytes of the record in slot `index` as the monitor holds them, header first; empty when
// the slot holds no record. A record that claims more than its slot is read as far as its
// header, which the decoder then refuses, rather than read short. Raises OxErrorException
// when the monitor does not answer.
std::vector<unsigned char> ReadMonitorRecord(const std::string& serial, const std::string& model,
                                             int index) {
    const Slots slots = SlotsFor(serial, model, index);
    std::vector<unsigned char> first =
        ReadSlot(serial, model, index, std::min(kHeaderReadLength, slots.size));
    RecordHeader header;
    if (!HeaderOf(first, header) || IsEmptyMonitorRecord(header))
        return {};
    if (!HoldsWholeRecord(header, slots.size)) {
        first.resize(kRecordHeaderLength);
        return first;
    }
    const size_t length = header.headerLength + size_t{header.payloadLength};
    return ReadSlot(serial, model, index, static_cast<unsigned>(length));
}

}  // namespace

OxError GetCALDataHashByRecordIndexFromMonitor(const std::string& serial, const std::string& model,
                                               int index, std::vector<unsigned char>& hash) {
    try {
        const Slots slots = SlotsFor(serial, model, index);
        const std::vector<unsigned char> found = RecordHashIn(
            ReadSlot(serial, model, index, std::min(kHeaderReadLength, slots.size)), slots.size);
        if (!found.empty())
            hash = found;
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxError GetCALDataXMLStringByRecordIndexFromMonitor(const std::string& serial,
                                                    const std::string& model, int index,
                                                    std::string& recordXml) {
    try {
        const std::vector<unsigned char> record = ReadMonitorRecord(serial, model, index);
        if (record.empty())
            return 0;
        std::string text = DecodeMonitorRecord(record.data(), record.size());
        recordXml.swap(text);
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxError SaveCALDataToMonitor(const std::string& serial, const std::string& model, int index,
                             const std::vector<unsigned char>& hash, const std::string& recordXml) {
    try {
        const Slots slots = SlotsFor(serial, model, index);
        const std::vector<unsigned char> blob = EncodeMonitorRecord(hash, recordXml);
        if (blob.size() > slots.size) {
            GetLogStream().warning()
                << serial << "(" << model << ") CAL data record " << index << " of " << blob.size()
                << " bytes exceeds its slot of " << slots.size << " bytes" << std::endl;
            HG_OX_CHECK(kFailed);
        }
        HG_OX_CHECK(WriteSlot(serial, model, index, blob));
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxError MonitorControl::getCALData(std::vector<unsigned char>& data) {
    Slots slots;
    const OxError sized = BlobSlot(serial.value, model.value, slots);
    if (!IsOxDone(sized))
        return sized;
    if (slots.size < 3 || slots.size > kMaxSlotSize)
        return kFailed;
    std::vector<unsigned char> slot(slots.size, 0);
    const OxError read = OxCtrlFSGetCalDataData(serial.value.c_str(), model.value.c_str(), 0,
                                                slot.data(), slots.size);
    if (!IsOxDone(read))
        return read;
    data = UnpackCALDataSlot(slot);
    return read;
}

OxError MonitorControl::setCALData(const std::vector<unsigned char>& data) {
    Slots slots;
    const OxError sized = BlobSlot(serial.value, model.value, slots);
    if (!IsOxDone(sized))
        return sized;
    std::vector<unsigned char> slot;
    try {
        slot = PackCALDataSlot(data, slots.size);
    } catch (const OxErrorException& e) {
        return e.result();
    }
    return OxCtrlFSSetCalDataData(serial.value.c_str(), model.value.c_str(), 0, slot.data(),
                                  static_cast<unsigned>(slot.size()));
}

OxError MonitorControl::getCALDataString(std::string& calDataXml) {
    const std::string& s = serial.value;
    const std::string& m = model.value;
    calDataUndecodable_ = false;
    calDataHeldBack_ = CalDataHeldBack::No;
    // A store cut short is undone before anything is read; while it cannot be (or after the
    // monitor refused it, as its torn mark tells across restarts), the monitor's slots are torn
    // and hold no CAL data to report, to upload or to make profiles from. A store whose key
    // lock alone is pending left its CAL data whole: that is read.
    const StoreRecovery recovery = RecoverCalDataStore(s, m);
    if (recovery == StoreRecovery::Pending || recovery == StoreRecovery::Torn) {
        calDataHeldBack_ =
            recovery == StoreRecovery::Pending ? CalDataHeldBack::Pending : CalDataHeldBack::Torn;
        calDataXml.clear();
        setMonitorInfoCache(calDataXml);
        return 0;
    }
    // Stored data that the monitor gave but that cannot be decoded: one warning with the
    // reason. Data beyond the bounds of anything the agent writes reads as none; damaged data
    // fails the read.
    auto undecodable = [&](const Poco::Exception& e) -> OxError {
        calDataUndecodable_ = true;
        calDataXml.clear();
        const bool refused = dynamic_cast<const CALDataRefused*>(&e) != nullptr;
        GetLogStream().warning() << m << "(" << s << ") The stored CAL data cannot be decoded ("
                                 << e.message() << "); the monitor counts as holding none."
                                 << std::endl;
        if (!refused)
            return kFailed;
        setMonitorInfoCache(calDataXml);
        return 0;
    };
    if (!SupportsMultiRecord(m)) {
        std::vector<unsigned char> bytes;
        const OxError r = getCALData(bytes);
        if (!IsOxDone(r))
            return r;
        if (!bytes.empty()) {
            try {
                calDataXml = InflateRecord(bytes.data(), bytes.size(), kMaxCALDataTextLength);
                // Kept as text, but read as a document later: measured as a record is.
                CheckCALDataBounds(calDataXml);
            } catch (const Poco::Exception& e) {
                return undecodable(e);
            }
        }
        setMonitorInfoCache(calDataXml);
        return r;
    }

    // The monitor's copies are read first, every one of them, and decoded after: a monitor
    // that does not answer fails the read, while data it gave that cannot be decoded is told
    // apart.
    std::vector<std::string> records;
    std::vector<std::vector<unsigned char>> slots;
    try {
        Slots sizes;
        HG_OX_CHECK(OxCtrlFSGetCalDataSize(s.c_str(), m.c_str(), &sizes.size, &sizes.count));
        records.resize(std::min<unsigned>(GetRecordCount(), sizes.count));
        slots.resize(records.size());
        for (unsigned i = 0; i < records.size(); ++i) {
            const int index = static_cast<int>(i);
            std::vector<unsigned char> monitorHash;
            HG_OX_CHECK(GetCALDataHashByRecordIndexFromMonitor(s, m, index, monitorHash));
            std::vector<unsigned char> fileHash;
            std::string text;
            // The external copy stands in for the monitor's only when it carries the
            // monitor's hash and its decrypted text really is the text of that hash: a file
            // with a copied header and other text is not trusted.
            if (!monitorHash.empty() &&
                GetCALDataHashByRecordIndexFromExternalFile(s, m, index, fileHash) &&
                fileHash == monitorHash &&
                GetCALDataXMLStringByRecordIndexFromExternalFile(s, m, index, text) &&
                SHA256::Of(text) == monitorHash) {
                records[i].swap(text);
                continue;
            }
            slots[i] = ReadMonitorRecord(s, m, index);
        }
    } catch (...) {
        calDataXml.clear();
        return kFailed;
    }
    try {
        for (unsigned i = 0; i < records.size(); ++i) {
            if (!slots[i].empty())
                records[i] = DecodeMonitorRecord(slots[i].data(), slots[i].size());
        }
        // A monitor keeps record 0 and one record per colour mode, the slots after them empty;
        // a record after an empty slot belongs to no stored text.
        const auto firstEmpty = std::find_if(records.begin(), records.end(),
                                             [](const std::string& r) { return r.empty(); });
        const bool whole =
            std::all_of(firstEmpty, records.end(), [](const std::string& r) { return r.empty(); });
        const unsigned count = static_cast<unsigned>(firstEmpty - records.begin());
        calDataXml = whole && count > 0 ? CreateCALDataXMLStringByRecordsXMLString(records, count)
                                        : std::string();
    } catch (const Poco::Exception& e) {
        return undecodable(e);
    } catch (...) {
        calDataXml.clear();
        return kFailed;
    }
    setMonitorInfoCache(calDataXml);
    return 0;
}

namespace {

// What a store writes, worked out and checked before the first monitor write.
struct StorePlan {
    // One-blob form: the zlib stream of the text, known to fit slot 0.
    std::vector<unsigned char> payload;
    // Record form: record 0 and one record per colour mode, their hashes and the monitor's
    // copies, each known to fit its slot.
    Slots slots;
    std::vector<std::string> texts;
    std::vector<std::vector<unsigned char>> hashes;
    std::vector<std::vector<unsigned char>> blobs;
};

// Refuses the store: one warning line with the reason, then the exception of the result
// check carrying the code.
[[noreturn]] void RefuseStore(const std::string& serial, const std::string& model,
                              const std::string& reason, OxError code) {
    // The record functions' reasons begin with "CAL data: ", which the line says already.
    const std::string said = "CAL data: ";
    const std::string why = reason.rfind(said, 0) == 0 ? reason.substr(said.size()) : reason;
    GetLogStream().warning() << model << "(" << serial << ") CAL data cannot be stored: " << why
                             << std::endl;
    throw OxErrorException(reason, code);
}

StorePlan PlanStore(const std::string& serial, const std::string& model,
                    const std::string& calDataXml) {
    StorePlan plan;
    if (!SupportsMultiRecord(model)) {
        const OxError sized = BlobSlot(serial, model, plan.slots);
        if (!IsOxDone(sized))
            RefuseStore(serial, model, "the slot size cannot be read", sized);
        // A text that the agent could not read back is not stored.
        if (calDataXml.size() > kMaxCALDataTextLength)
            RefuseStore(serial, model,
                        std::to_string(calDataXml.size()) + " bytes of text, more than the " +
                            std::to_string(kMaxCALDataTextLength) + " a read takes",
                        kFailed);
        // Nor one that its read would refuse (not XML to its end, beyond the bounds).
        try {
            CheckCALDataBounds(calDataXml);
        } catch (const CALDataRefused& e) {
            RefuseStore(serial, model, e.message(), kFailed);
        }
        const std::string compressed = DeflateRecord(calDataXml);
        plan.payload.assign(compressed.begin(), compressed.end());
        try {
            PackCALDataSlot(plan.payload, plan.slots.size);
        } catch (const OxErrorException& e) {
            RefuseStore(serial, model, e.message(), kFailed);
        }
        return plan;
    }

    // The empty text keeps no record: storing it clears the slots.
    if (!calDataXml.empty()) {
        try {
            plan.texts = CreateRecordsXMLStringsByCALDataXMLString(calDataXml);
        } catch (const OxErrorException& e) {
            RefuseStore(serial, model, e.message(), kFailed);
        } catch (const Poco::Exception& e) {
            RefuseStore(serial, model, e.displayText(), kFailed);
        }
    }
    const OxError sized =
        OxCtrlFSGetCalDataSize(serial.c_str(), model.c_str(), &plan.slots.size, &plan.slots.count);
    if (!IsOxDone(sized))
        RefuseStore(serial, model, "the slot size cannot be read", sized);
    if (plan.slots.size > kMaxSlotSize)
        RefuseStore(serial, model, std::to_string(plan.slots.size) + "-byte slots", kFailed);
    if (plan.texts.size() > plan.slots.count)
        RefuseStore(serial, model,
                    std::to_string(plan.texts.size()) + " records, " +
                        std::to_string(plan.slots.count) + " slots",
                    kFailed);
    for (size_t i = 0; i < plan.texts.size(); ++i) {
        plan.hashes.push_back(SHA256::Of(plan.texts[i]));
        plan.blobs.push_back(EncodeMonitorRecord(plan.hashes.back(), plan.texts[i]));
        if (plan.blobs.back().size() > plan.slots.size)
            RefuseStore(
                serial, model,
                "record " + std::to_string(i) + " of " + std::to_string(plan.blobs.back().size()) +
                    " bytes exceeds its slot of " + std::to_string(plan.slots.size) + " bytes",
                kFailed);
    }
    return plan;
}

// A slot's write and the bytes it covers before it, saved in the store's journal to put back
// when the store does not complete. The file store writes whole pages (of 128 or 512 bytes),
// so the copy reaches to the next multiple of 512 bytes, within the slot.
struct SlotWrite {
    int index = 0;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> before;
};

// What a store writes, and the first bytes of the slots of its area that it leaves as they
// are: a later look at the monitor tells from them whether it was stored again since.
struct StoreWrites {
    std::vector<SlotWrite> writes;
    std::vector<std::pair<unsigned, std::vector<unsigned char>>> unwritten;
};

constexpr size_t kPageMultiple = 512;
// What an emptied slot holds at its start: the header of no record (version and header length
// 0xFF, as an erased slot reads).
const std::vector<unsigned char> kNoRecord(kRecordHeaderLength, 0xFF);

size_t SavedLength(size_t writeLength, size_t slotSize) {
    return std::min((writeLength + kPageMultiple - 1) / kPageMultiple * kPageMultiple, slotSize);
}

// The slots of the record form that a store may write: record 0 to 10, within the file.
unsigned RecordSlots(const StorePlan& plan) {
    return std::min<unsigned>(GetRecordCount(), plan.slots.count);
}

// Whether the reader takes the slot for one without a record (its header length 0 or 0xFFFF).
bool ReadsAsNoRecord(const std::vector<unsigned char>& first) {
    RecordHeader header;
    return HeaderOf(first, header) && IsEmptyMonitorRecord(header);
}

StoreWrites PlanSlotWrites(const std::string& serial, const std::string& model,
                           const StorePlan& plan) {
    StoreWrites store;
    const size_t firstLength = std::min<size_t>(kHeaderReadLength, plan.slots.size);
    for (unsigned i = 0; i < RecordSlots(plan); ++i) {
        const int index = static_cast<int>(i);
        const bool planned = i < plan.texts.size();
        SlotWrite write;
        write.index = index;
        write.bytes = planned ? plan.blobs[i] : kNoRecord;
        // One read of each slot: as far as the plan's record reaches, in whole pages, which is
        // what the journal saves should the slot be written, and at least the first page with
        // the header. A slot is kept only when its whole record reads back equal to the plan's:
        // a first page that carries the plan's hash says nothing of the rest, which a store cut
        // short may have left as it was before.
        const size_t covered = SavedLength(write.bytes.size(), plan.slots.size);
        std::vector<unsigned char> read =
            ReadSlot(serial, model, index, static_cast<unsigned>(std::max(covered, firstLength)));
        const bool keep = planned
                              ? RecordHashIn(read, plan.slots.size) == plan.hashes[i] &&
                                    std::equal(write.bytes.begin(), write.bytes.end(), read.begin())
                              : ReadsAsNoRecord(read);
        if (keep) {
            // A record that reads back whole as the plan's is not written again; a slot that
            // reads as holding none stays so. The journal notes its first page.
            read.resize(firstLength);
            store.unwritten.emplace_back(i, std::move(read));
            continue;
        }
        read.resize(covered);
        write.before = std::move(read);
        store.writes.push_back(std::move(write));
    }
    return store;
}

// The one-blob form writes the whole of slot 0.
StoreWrites PlanBlobWrite(const std::string& serial, const std::string& model,
                          const StorePlan& plan) {
    SlotWrite write;
    write.bytes = PackCALDataSlot(plan.payload, plan.slots.size);
    write.before = ReadSlot(serial, model, 0, plan.slots.size);
    StoreWrites store;
    store.writes.push_back(std::move(write));
    return store;
}

// The most a store of the plan can put in its journal: every slot of its area written, each
// as long as the plan's record there, with its check values.
size_t JournalSizeBound(const std::string& serial, const std::string& model,
                        const StorePlan& plan) {
    constexpr size_t kFixed = 4 + 1 + 1 + 4 + 4 + 4 + 1 + 1 + 2 + 2 + 32;
    constexpr size_t kPerSlot = 2 + 4 + 4;
    size_t bound = kFixed + serial.size() + model.size();
    const unsigned area = SupportsMultiRecord(model) ? RecordSlots(plan) : 1u;
    for (unsigned i = 0; i < area; ++i) {
        const size_t length = !SupportsMultiRecord(model) ? plan.slots.size
                              : i < plan.blobs.size()     ? plan.blobs[i].size()
                                                          : kNoRecord.size();
        const size_t saved = SavedLength(length, plan.slots.size);
        bound += kPerSlot + saved + 4 * ((saved + kJournalChunk - 1) / kJournalChunk);
    }
    return bound;
}

CalDataJournal MakeJournal(const std::string& serial, const std::string& model,
                           const StorePlan& plan, const StoreWrites& store,
                           OxCtrlKeyLockState keyLock) {
    CalDataJournal journal;
    journal.serial = serial;
    journal.model = model;
    journal.oneBlob = !SupportsMultiRecord(model);
    journal.keyLock = keyLock;
    journal.slotSize = plan.slots.size;
    journal.slotCount = plan.slots.count;
    for (const SlotWrite& write : store.writes)
        journal.add(static_cast<unsigned>(write.index), write.before, write.bytes);
    for (const auto& [index, bytes] : store.unwritten)
        journal.addUnwritten(index, bytes);
    return journal;
}

// Writes the slots in order, then reads every one back: the result of the write that failed,
// 0x80000000 for a slot that does not read back as written, else 0.
OxError WriteSlots(const std::string& serial, const std::string& model,
                   const std::vector<SlotWrite>& writes) {
    for (const SlotWrite& write : writes) {
        const OxError r = WriteSlot(serial, model, write.index, write.bytes);
        if (!IsOxDone(r))
            return r;
    }
    for (const SlotWrite& write : writes) {
        std::vector<unsigned char> back(write.bytes.size(), 0);
        if (!IsOxDone(OxCtrlFSGetCalDataData(serial.c_str(), model.c_str(),
                                             static_cast<unsigned>(write.index), back.data(),
                                             static_cast<unsigned>(back.size()))) ||
            back != write.bytes)
            return kFailed;
    }
    return 0;
}

// The external copies after the monitor's: one file per record, none for the slots the store
// emptied. They only save monitor traffic on later reads, so a file that cannot be written
// costs a read from the monitor, not the store.
void SaveExternalCopies(const std::string& serial, const std::string& model,
                        const StorePlan& plan) {
    for (unsigned i = 0; i < GetRecordCount(); ++i) {
        const int index = static_cast<int>(i);
        // A copy that cannot be written is logged by the writer.
        if (i < plan.texts.size()) {
            SaveCALDataToExternalFile(serial, model, index, plan.hashes[i], plan.texts[i]);
            continue;
        }
        try {
            config::RemoveFile(CreateExternalFilePath(serial, model, index));
        } catch (const Poco::FileNotFoundException&) {
        } catch (const Poco::Exception& e) {
            GetLogStream().warning()
                << model << "(" << serial << ") Failed to write the external CAL data file "
                << index << ": " << e.message() << std::endl;
        }
    }
}

// A store cut short before this one is put back first: its journal holds the only copy of the
// data that this store would otherwise save as the monitor's earlier data. While it cannot be,
// nothing is written: the warning names the journal.
void RefuseWhilePending(const std::string& serial, const std::string& model) {
    std::string journal;
    switch (RecoverCalDataStore(serial, model, &journal)) {
        case StoreRecovery::Pending:
            RefuseStore(serial, model,
                        "a store cut short before it is not put back yet (" + journal + ")",
                        kFailed);
        case StoreRecovery::KeyLockPending:
            // The store would save the keys' lock state as the key lock to go back to.
            RefuseStore(
                serial, model,
                "the key lock of a store cut short before it is not put back yet (" + journal + ")",
                kFailed);
        default:
            break;
    }
}

}  // namespace

OxError MonitorControl::checkCALDataString(const std::string& calDataXml) {
    const std::string& s = serial.value;
    const std::string& m = model.value;
    return CatchOxError([&]() -> OxError {
        const StorePlan plan = PlanStore(s, m, calDataXml);
        RefuseWhilePending(s, m);
        // The journal must be possible before the caller's first monitor write, not only
        // before the store's own.
        try {
            CheckCalDataStoreCanBegin(s, m, JournalSizeBound(s, m, plan));
        } catch (const Poco::Exception& e) {
            GetLogStream().error() << m << "(" << s << ") CAL data cannot be stored: its journal "
                                   << "cannot be written: " << e.message() << std::endl;
            return kFailed;
        }
        return 0;
    });
}

OxError MonitorControl::setCALDataString(const std::string& calDataXml) {
    const std::string& s = serial.value;
    const std::string& m = model.value;
    // Everything the store writes is made and checked first: a text that cannot be stored
    // whole leaves the monitor as it was, its keys included.
    StorePlan plan;
    try {
        plan = PlanStore(s, m, calDataXml);
        RefuseWhilePending(s, m);
    } catch (const OxErrorException& e) {
        return SupportsMultiRecord(m) ? kFailed : e.result();
    } catch (...) {
        return kFailed;
    }

    // What the store overwrites and the key-lock state go to the journal before the first
    // write; nothing is written to the monitor when either cannot be read or saved.
    StoreWrites store;
    CalDataJournal journal;
    try {
        store = SupportsMultiRecord(m) ? PlanSlotWrites(s, m, plan) : PlanBlobWrite(s, m, plan);
        OxCtrlKeyLockState saved = 0;
        HG_OX_CHECK(OxCtrlGetKeyLockState(s.c_str(), m.c_str(), &saved));
        journal = MakeJournal(s, m, plan, store, saved);
        SaveCalDataJournal(journal);
    } catch (const OxErrorException& e) {
        return SupportsMultiRecord(m) ? kFailed : e.result();
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << m << "(" << s << ") CAL data cannot be stored: its journal "
                               << "cannot be written: " << e.message() << std::endl;
        return kFailed;
    } catch (...) {
        return kFailed;
    }

    // The keys stay locked while the data is written; the store counts once every slot reads
    // back as written and the user's key-lock state is back. A journal that cannot be removed
    // then does not undo it: the store is whole, and the journal would be found so.
    OxError r = OxCtrlSetKeyLockState(s.c_str(), m.c_str(), kKeysLockedForStore);
    if (IsOxDone(r))
        r = WriteSlots(s, m, store.writes);
    if (IsOxDone(r))
        r = OxCtrlSetKeyLockState(s.c_str(), m.c_str(), journal.keyLock);
    if (!IsOxDone(r)) {
        // Undone at once while the monitor answers; otherwise when it is next seen.
        switch (UndoCalDataStore(journal)) {
            case UndoResult::Done:
                FinishCalDataStore(s, m, false);
                break;
            case UndoResult::KeyLockRefused:
                GetLogStream().error() << m << "(" << s << ") The CAL data store failed; the "
                                       << "monitor holds its earlier CAL data again, but not "
                                       << "yet its earlier key lock, which is put back when the "
                                       << "monitor is next seen." << std::endl;
                break;
            default:
                GetLogStream().error()
                    << m << "(" << s << ") The CAL data store failed and the "
                    << "monitor's earlier CAL data could not be put back "
                    << "yet; it is put back when the monitor is next seen." << std::endl;
        }
        return SupportsMultiRecord(m) ? kFailed : r;
    }
    FinishCalDataStore(s, m, true);
    if (SupportsMultiRecord(m))
        SaveExternalCopies(s, m, plan);
    setMonitorInfoCache(calDataXml);
    return 0;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
