#include "device/CalDataJournal.h"

#include <Poco/Checksum.h>
#include <Poco/Error.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "device/ModelLists.h"
#include "device/OxErrorException.h"
#include "utils/MonitorUtils.h"
#include "utils/SHA256.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

const char kMagic[] = "HGCJ";
constexpr unsigned char kVersion = 1;
constexpr size_t kMaxSlotSize = 0x10000;
// The monitor writes its file store in pages of 128 or 512 bytes, padding the last page of a
// write with zeros; a write that ends on a 512-byte boundary is whole on either.
constexpr size_t kWholePages = 512;

uint32_t Crc32(const unsigned char* data, size_t length) {
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(reinterpret_cast<const char*>(data), static_cast<unsigned>(length));
    return crc.checksum();
}

size_t ChunkCount(size_t length) {
    return (length + kJournalChunk - 1) / kJournalChunk;
}

size_t RoundUp(size_t length, size_t unit) {
    return (length + unit - 1) / unit * unit;
}

class Writer {
public:
    void bytes(const void* data, size_t length) {
        const char* p = static_cast<const char*>(data);
        out_.append(p, length);
    }
    void number(uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i)
            out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void text(const std::string& t) {
        number(t.size(), 1);
        out_ += t;
    }
    std::string& out() { return out_; }

private:
    std::string out_;
};

// Reads a journal's fields; every length is checked against the bytes left.
class Reader {
public:
    Reader(const std::string& bytes, size_t end) : bytes_(bytes), end_(end) {}
    bool take(size_t length, const char** at) {
        if (length > end_ - pos_)
            return false;
        *at = bytes_.data() + pos_;
        pos_ += length;
        return true;
    }
    bool number(size_t width, uint64_t* value) {
        const char* at = nullptr;
        if (!take(width, &at))
            return false;
        *value = 0;
        for (size_t i = width; i-- > 0;)
            *value = *value << 8 | static_cast<unsigned char>(at[i]);
        return true;
    }
    bool text(std::string* t) {
        uint64_t length = 0;
        const char* at = nullptr;
        if (!number(1, &length) || !take(static_cast<size_t>(length), &at))
            return false;
        t->assign(at, static_cast<size_t>(length));
        return true;
    }
    bool atEnd() const { return pos_ == end_; }

private:
    const std::string& bytes_;
    size_t end_;
    size_t pos_ = 0;
};

std::vector<unsigned char> ReadSlotStart(const std::string& serial, const std::string& model,
                                         unsigned index, size_t length, bool* read) {
    std::vector<unsigned char> bytes(length, 0);
    *read = IsOxDone(OxCtrlFSGetCalDataData(serial.c_str(), model.c_str(), index, bytes.data(),
                                            static_cast<unsigned>(length)));
    return bytes;
}

bool WriteSlotStart(const CalDataJournal& journal, const JournalSlot& slot, size_t length) {
    return IsOxDone(OxCtrlFSSetCalDataData(journal.serial.c_str(), journal.model.c_str(),
                                           slot.index, slot.saved.data(),
                                           static_cast<unsigned>(length)));
}

// The end of the last chunk in which the bytes differ from the saved ones; 0 when none does.
size_t DifferenceEnd(const std::vector<unsigned char>& current, const JournalSlot& slot) {
    for (size_t end = slot.saved.size(); end > 0;) {
        const size_t start = (end - 1) / kJournalChunk * kJournalChunk;
        if (!std::equal(slot.saved.begin() + static_cast<long>(start),
                        slot.saved.begin() + static_cast<long>(end),
                        current.begin() + static_cast<long>(start)))
            return end;
        end = start;
    }
    return 0;
}

// Whether every chunk holds what it held before the store or what the store was writing
// there: a store cut short, not one made since.
bool HoldsSavedOrGiven(const std::vector<unsigned char>& current, const JournalSlot& slot) {
    for (size_t c = 0; c < slot.given.size(); ++c) {
        const size_t start = c * kJournalChunk;
        const size_t length = std::min(kJournalChunk, slot.saved.size() - start);
        const auto from = static_cast<long>(start), to = static_cast<long>(start + length);
        if (std::equal(slot.saved.begin() + from, slot.saved.begin() + to,
                       current.begin() + from))
            continue;
        if (Crc32(current.data() + start, length) != slot.given[c])
            return false;
    }
    return true;
}

std::string Named(const std::string& serial, const std::string& model) {
    return model + "(" + serial + ")";
}

// Makes a removal or rename in the folder durable.
}  // namespace

void CalDataJournal::add(unsigned index, std::vector<unsigned char> saved,
                         const std::vector<unsigned char>& writes) {
    JournalSlot slot;
    slot.index = index;
    std::vector<unsigned char> given(saved.size(), 0);
    std::copy_n(writes.begin(), std::min(writes.size(), given.size()), given.begin());
    for (size_t c = 0; c < ChunkCount(given.size()); ++c) {
        const size_t start = c * kJournalChunk;
        slot.given.push_back(
            Crc32(given.data() + start, std::min(kJournalChunk, given.size() - start)));
    }
    slot.saved = std::move(saved);
    slots.push_back(std::move(slot));
}

std::string EncodeCalDataJournal(const CalDataJournal& journal) {
    // Names of more than 255 bytes do not fit their length byte: such a journal could not be
    // read back, so it is not written (and the store does not begin).
    if (journal.serial.size() > 0xFF || journal.model.size() > 0xFF)
        throw Poco::InvalidArgumentException("serial or product name too long for the journal");
    Writer w;
    w.bytes(kMagic, 4);
    w.number(kVersion, 1);
    w.number(journal.oneBlob ? 0 : 1, 1);
    w.number(static_cast<uint32_t>(journal.keyLock), 4);
    w.number(journal.slotSize, 4);
    w.number(journal.slotCount, 4);
    w.text(journal.serial);
    w.text(journal.model);
    w.number(journal.slots.size(), 2);
    for (const JournalSlot& slot : journal.slots) {
        w.number(slot.index, 2);
        w.number(slot.saved.size(), 4);
        w.bytes(slot.saved.data(), slot.saved.size());
        for (const uint32_t crc : slot.given)
            w.number(crc, 4);
    }
    const std::vector<unsigned char> digest = SHA256::Of(w.out());
    w.bytes(digest.data(), digest.size());
    return w.out();
}

bool DecodeCalDataJournal(const std::string& bytes, CalDataJournal& journal) {
    if (bytes.size() < SHA256::kDigestLength)
        return false;
    const size_t body = bytes.size() - SHA256::kDigestLength;
    const std::vector<unsigned char> digest = SHA256::Of(bytes.substr(0, body));
    if (!std::equal(digest.begin(), digest.end(),
                    reinterpret_cast<const unsigned char*>(bytes.data()) + body))
        return false;
    Reader r(bytes, body);
    CalDataJournal j;
    const char* magic = nullptr;
    uint64_t version = 0, form = 0, keyLock = 0, size = 0, count = 0, entries = 0;
    if (!r.take(4, &magic) || std::string(magic, 4) != kMagic || !r.number(1, &version) ||
        version != kVersion || !r.number(1, &form) || form > 1 || !r.number(4, &keyLock) ||
        !r.number(4, &size) || !r.number(4, &count) || !r.text(&j.serial) || !r.text(&j.model) ||
        !r.number(2, &entries))
        return false;
    if (size == 0 || size > kMaxSlotSize || count == 0 || count > 0xFFFF || entries > count)
        return false;
    j.oneBlob = form == 0;
    j.keyLock = static_cast<OxCtrlKeyLockState>(static_cast<uint32_t>(keyLock));
    j.slotSize = static_cast<unsigned>(size);
    j.slotCount = static_cast<unsigned>(count);
    for (uint64_t e = 0; e < entries; ++e) {
        JournalSlot slot;
        uint64_t index = 0, length = 0;
        const char* saved = nullptr;
        if (!r.number(2, &index) || index >= count || !r.number(4, &length) || length == 0 ||
            length > size || !r.take(static_cast<size_t>(length), &saved))
            return false;
        // The store writes its slots in ascending order, each once.
        if (!j.slots.empty() && index <= j.slots.back().index)
            return false;
        slot.index = static_cast<unsigned>(index);
        slot.saved.assign(saved, saved + length);
        for (size_t c = 0; c < ChunkCount(static_cast<size_t>(length)); ++c) {
            uint64_t crc = 0;
            if (!r.number(4, &crc))
                return false;
            slot.given.push_back(static_cast<uint32_t>(crc));
        }
        j.slots.push_back(std::move(slot));
    }
    if (!r.atEnd())
        return false;
    journal = std::move(j);
    return true;
}

std::string CalDataJournalPath(const std::string& serial, const std::string& model) {
    // Beside the external files, named as they are with "journal" in place of the record.
    const std::string folder = config::DetailConfig::Inst()->AdjustmentDataPath.value;
    if (folder.empty())
        throw Poco::InvalidArgumentException("No AdjustmentDataPath is set");
    return folder + "/" + SafeFileName(model + serial + "Adjustmentdata.journal");
}

void SaveCalDataJournal(const CalDataJournal& journal) {
    const std::string path = CalDataJournalPath(journal.serial, journal.model);
    // Written whole and its folder synced: the journal is the only copy of what the store
    // overwrites.
    config::WriteConfigurationFile(path, EncodeCalDataJournal(journal));
}

bool RemoveCalDataJournal(const std::string& serial, const std::string& model) {
    std::string path;
    try {
        path = CalDataJournalPath(serial, model);
    } catch (const Poco::Exception&) {
        return true;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        GetLogStream().error() << Named(serial, model) << " The CAL data journal " << path
                               << " cannot be removed: " << Poco::Error::getMessage(errno)
                               << std::endl;
        return false;
    }
    // A removal that a power cut could undo would bring the journal back over a store that
    // completed, and the store would then be undone.
    try {
        config::SyncFolder(config::FolderOf(path));
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << Named(serial, model) << " " << e.message() << std::endl;
        return false;
    }
    return true;
}

bool UndoCalDataStore(const CalDataJournal& journal) {
    for (auto slot = journal.slots.rbegin(); slot != journal.slots.rend(); ++slot) {
        bool read = false;
        const std::vector<unsigned char> current =
            ReadSlotStart(journal.serial, journal.model, slot->index, slot->saved.size(), &read);
        if (!read)
            return false;
        const size_t end = DifferenceEnd(current, *slot);
        if (end == 0)
            continue;
        // Whole 512-byte pages first; a monitor that refuses one of them (a page it does not
        // take) gets only the 128-byte pages that differ, so that the page it refuses, which
        // the store could not change either, is not written.
        const size_t whole = std::min(RoundUp(end, kWholePages), slot->saved.size());
        if (!WriteSlotStart(journal, *slot, whole) &&
            (whole == end || !WriteSlotStart(journal, *slot, end)))
            return false;
        const std::vector<unsigned char> back =
            ReadSlotStart(journal.serial, journal.model, slot->index, slot->saved.size(), &read);
        if (!read || back != slot->saved)
            return false;
    }
    return IsOxDone(
        OxCtrlSetKeyLockState(journal.serial.c_str(), journal.model.c_str(), journal.keyLock));
}

StoreRecovery RecoverCalDataStore(const std::string& serial, const std::string& model) {
    std::string path;
    std::string bytes;
    try {
        path = CalDataJournalPath(serial, model);
        bytes = config::ReadConfigurationFile(path);
    } catch (const Poco::FileNotFoundException&) {
        return StoreRecovery::None;
    } catch (const Poco::InvalidArgumentException&) {
        return StoreRecovery::None;  // no folder: no store was made either
    } catch (const Poco::Exception&) {
        bytes.clear();  // unreadable: as damaged
    }
    Poco::LogStream& log = GetLogStream();
    const std::string named = Named(serial, model);
    CalDataJournal journal;
    if (!DecodeCalDataJournal(bytes, journal) || journal.serial != serial ||
        journal.model != model || journal.oneBlob == SupportsMultiRecord(model)) {
        // Cut while it was written: no monitor write came after it.
        log.warning() << named << " The CAL data journal " << path
                      << " is incomplete or not this monitor's; it is ignored." << std::endl;
        RemoveCalDataJournal(serial, model);
        return StoreRecovery::None;
    }

    const auto pending = [&] {
        log.warning() << named << " A CAL data store was cut short and the monitor cannot take "
                      << "its earlier CAL data back yet; its CAL data counts as none until then."
                      << std::endl;
        return StoreRecovery::Pending;
    };
    const auto kept = [&] {
        log.warning() << named << " A CAL data store was cut short, but the monitor's CAL data "
                      << "has been stored again since; the monitor keeps it." << std::endl;
        RemoveCalDataJournal(serial, model);
        return StoreRecovery::Kept;
    };
    unsigned size = 0, count = 0;
    if (!IsOxDone(OxCtrlFSGetCalDataSize(serial.c_str(), model.c_str(), &size, &count)))
        return pending();
    if (size != journal.slotSize || count != journal.slotCount)
        return kept();
    for (const JournalSlot& slot : journal.slots) {
        bool read = false;
        const std::vector<unsigned char> current =
            ReadSlotStart(serial, model, slot.index, slot.saved.size(), &read);
        if (!read)
            return pending();
        if (!HoldsSavedOrGiven(current, slot))
            return kept();
    }
    if (!UndoCalDataStore(journal))
        return pending();
    RemoveCalDataJournal(serial, model);
    log.warning() << named << " A CAL data store was cut short; the monitor holds its earlier "
                  << "CAL data and key lock again." << std::endl;
    return StoreRecovery::Undone;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
