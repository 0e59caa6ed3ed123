// The journal's bytes: encoding and decoding (the form is described in CalDataJournal.h).
#include "device/CalDataJournal.h"

#include <Poco/Checksum.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <set>

#include "device/CalDataJournalFormat.h"
#include "utils/SHA256.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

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

bool HasWholeDigest(const std::string& bytes) {
    if (bytes.size() < SHA256::kDigestLength)
        return false;
    const size_t body = bytes.size() - SHA256::kDigestLength;
    const std::vector<unsigned char> digest = SHA256::Of(bytes.substr(0, body));
    return std::equal(digest.begin(), digest.end(),
                      reinterpret_cast<const unsigned char*>(bytes.data()) + body);
}

std::string JournalDigest(const std::string& bytes) {
    if (HasWholeDigest(bytes))
        return bytes.substr(bytes.size() - SHA256::kDigestLength);
    const std::vector<unsigned char> digest = SHA256::Of(bytes);
    return std::string(digest.begin(), digest.end());
}

bool IsStorePlaceholder(const std::string& bytes) {
    return !bytes.empty() && bytes.find_first_not_of('\0') == std::string::npos;
}

}  // namespace journal

namespace {

using namespace journal;

const char kMagic[] = "HGCJ";
const char kMarkMagic[] = "HGCT";
constexpr unsigned char kMarkVersion = 1;
constexpr unsigned char kVersion = 2;
constexpr unsigned char kFirstVersion = 1;
constexpr size_t kMaxSlotSize = 0x10000;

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

}  // namespace

void CalDataJournal::add(unsigned index, std::vector<unsigned char> saved,
                         const std::vector<unsigned char>& writes) {
    JournalSlot slot;
    slot.index = index;
    slot.written = static_cast<unsigned>(std::min(writes.size(), saved.size()));
    std::vector<unsigned char> given(saved.size(), 0);
    std::copy_n(writes.begin(), slot.written, given.begin());
    for (size_t c = 0; c < ChunkCount(given.size()); ++c) {
        const size_t start = c * kJournalChunk;
        slot.given.push_back(
            Crc32(given.data() + start, std::min(kJournalChunk, given.size() - start)));
    }
    slot.saved = std::move(saved);
    slots.push_back(std::move(slot));
}

void CalDataJournal::addUnwritten(unsigned index, const std::vector<unsigned char>& bytes) {
    unwritten.push_back(
        {index, static_cast<unsigned>(bytes.size()), Crc32(bytes.data(), bytes.size())});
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
        w.number(slot.written, 4);
        w.number(slot.saved.size(), 4);
        w.bytes(slot.saved.data(), slot.saved.size());
        for (const uint32_t crc : slot.given)
            w.number(crc, 4);
    }
    w.number(journal.unwritten.size(), 2);
    for (const JournalUnwrittenSlot& slot : journal.unwritten) {
        w.number(slot.index, 2);
        w.number(slot.length, 4);
        w.number(slot.crc, 4);
    }
    const std::vector<unsigned char> digest = SHA256::Of(w.out());
    w.bytes(digest.data(), digest.size());
    return w.out();
}

bool DecodeCalDataJournal(const std::string& bytes, CalDataJournal& journal) {
    if (!HasWholeDigest(bytes))
        return false;
    Reader r(bytes, bytes.size() - SHA256::kDigestLength);
    CalDataJournal j;
    const char* magic = nullptr;
    uint64_t version = 0, form = 0, keyLock = 0, size = 0, count = 0, entries = 0;
    if (!r.take(4, &magic) || std::string(magic, 4) != kMagic || !r.number(1, &version) ||
        (version != kVersion && version != kFirstVersion) || !r.number(1, &form) || form > 1 ||
        !r.number(4, &keyLock) || !r.number(4, &size) || !r.number(4, &count) ||
        !r.text(&j.serial) || !r.text(&j.model) || !r.number(2, &entries))
        return false;
    if (size == 0 || size > kMaxSlotSize || count == 0 || count > 0xFFFF || entries > count)
        return false;
    j.oneBlob = form == 0;
    j.keyLock = static_cast<OxCtrlKeyLockState>(static_cast<uint32_t>(keyLock));
    j.slotSize = static_cast<unsigned>(size);
    j.slotCount = static_cast<unsigned>(count);
    std::set<uint64_t> named;  // every slot is named once
    for (uint64_t e = 0; e < entries; ++e) {
        JournalSlot slot;
        uint64_t index = 0, written = 0, length = 0;
        const char* saved = nullptr;
        if (!r.number(2, &index) || index >= count || !named.insert(index).second)
            return false;
        if (version == kVersion && (!r.number(4, &written) || written == 0 || written > size))
            return false;
        if (!r.number(4, &length) || length == 0 || length > size)
            return false;
        // What the store saves: what it writes, to the next multiple of 512 within the slot.
        if (version == kVersion &&
            length != std::min<uint64_t>(RoundUp(written, kWholePages), size))
            return false;
        if (!r.take(static_cast<size_t>(length), &saved))
            return false;
        slot.index = static_cast<unsigned>(index);
        slot.written = static_cast<unsigned>(version == kVersion ? written : length);
        slot.saved.assign(saved, saved + length);
        for (size_t c = 0; c < ChunkCount(static_cast<size_t>(length)); ++c) {
            uint64_t crc = 0;
            if (!r.number(4, &crc))
                return false;
            slot.given.push_back(static_cast<uint32_t>(crc));
        }
        j.slots.push_back(std::move(slot));
    }
    if (version == kVersion) {
        uint64_t others = 0;
        if (!r.number(2, &others) || others > count)
            return false;
        for (uint64_t e = 0; e < others; ++e) {
            uint64_t index = 0, length = 0, crc = 0;
            if (!r.number(2, &index) || index >= count || !named.insert(index).second ||
                !r.number(4, &length) || length == 0 || length > size || !r.number(4, &crc))
                return false;
            j.unwritten.push_back({static_cast<unsigned>(index), static_cast<unsigned>(length),
                                   static_cast<uint32_t>(crc)});
        }
    }
    if (!r.atEnd())
        return false;
    journal = std::move(j);
    return true;
}

namespace journal {

std::string EncodeTornMark(const TornMarkContent& mark) {
    if (mark.serial.size() > 0xFF || mark.model.size() > 0xFF ||
        mark.journalDigest.size() != SHA256::kDigestLength)
        throw Poco::InvalidArgumentException("serial, product name or digest unfit for the mark");
    Writer w;
    w.bytes(kMarkMagic, 4);
    w.number(kMarkVersion, 1);
    w.text(mark.serial);
    w.text(mark.model);
    w.bytes(mark.journalDigest.data(), mark.journalDigest.size());
    const std::vector<unsigned char> digest = SHA256::Of(w.out());
    w.bytes(digest.data(), digest.size());
    return w.out();
}

bool DecodeTornMark(const std::string& bytes, TornMarkContent& mark) {
    if (!HasWholeDigest(bytes))
        return false;
    Reader r(bytes, bytes.size() - SHA256::kDigestLength);
    TornMarkContent m;
    const char* magic = nullptr;
    const char* digest = nullptr;
    uint64_t version = 0;
    if (!r.take(4, &magic) || std::string(magic, 4) != kMarkMagic || !r.number(1, &version) ||
        version != kMarkVersion || !r.text(&m.serial) || !r.text(&m.model) ||
        !r.take(SHA256::kDigestLength, &digest) || !r.atEnd())
        return false;
    m.journalDigest.assign(digest, SHA256::kDigestLength);
    mark = std::move(m);
    return true;
}

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
