// The monitor's file store: named files of equal-size records, reached through a select item
// (name, record, page), an information item that echoes the selected name with the record size
// and count, page items of 128 or 512 bytes whose position advances by itself after every page,
// and atomic items that carry the select block with each 512-byte page.
//
// Parameters: "page" (128 or 512: which page item the monitor has), "atomic" (the atomic read
// and write items too), "files": {"NAME": {"size": bytes, "count": records, "fill": byte,
// "records": {"<index>": bytes or {"bytes": ..., "text": ...}}}}.
// An absent file answers the information item with a name that does not echo the select.
// Per-page injections name the page of the transfer.
#include <algorithm>
#include <cstring>

#include "behaviour.h"
#include "select_transfer.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kSelect = 0xff0200c2;
constexpr ItemCode kInfo = 0xff0200c3;
constexpr ItemCode kPage128 = 0xff0200c4;
constexpr ItemCode kPage512 = 0xff0200c7;
constexpr ItemCode kAtomicRead = 0xff0200fd;
constexpr ItemCode kAtomicWrite = 0xff0200fe;
// Six bytes of name, then two each for the record and page numbers, low byte first.
constexpr size_t kSelectSize = 10;
constexpr size_t kAtomicSize = kSelectSize + 512;

// Every record holds exactly recordSize bytes: the constructor resizes each one, and later writes
// change bytes but never the length. The size is kept apart from the records so that a file with a
// count of 0 can still report it.
struct File {
    size_t recordSize = 0;
    std::vector<Bytes> records;
};

struct Position {
    std::string name;
    size_t record = 0;
    size_t page = 0;
};

// Reads the first ten bytes without checking the length, so the block must hold at least that
// many; anything after them, such as the page data of an atomic write, is ignored. Record bytes 02
// 01 give 0x0102, record 258.
Position parseSelect(const Bytes& block) {
    Position p;
    p.name.assign(block.begin(), block.begin() + 6);
    p.name = p.name.c_str();  // a shorter name is padded with zeros
    p.record = block[6] | (block[7] << 8);
    p.page = block[8] | (block[9] << 8);
    return p;
}

// Two independent ways lead to the records. The select item sets position_, which the information
// item reports on and the page items use and advance. The atomic items work from their own select
// block and leave position_ alone, so both kinds of transfer can be interleaved. Both find their
// record through recordAt and move bytes with copyIn and copyOut.
class FileStore : public Behaviour {
public:
    explicit FileStore(const ModuleDef& def) {
        const json::Object::Ptr& p = def.params;
        page_ = static_cast<size_t>(json::number(p, "page", 128));
        if (page_ != 128 && page_ != 512)
            throw ModelError(def.name + ": \"page\" is 128 or 512");
        atomic_ = json::flag(p, "atomic", false);
        if (json::Object::Ptr files = json::object(p, "files")) {
            for (const auto& [name, value] : *files) {
                // The select block has exactly six bytes for the name, and the information item
                // puts the size straight after them at byte 6.
                if (name.size() != 6)
                    throw ModelError(def.name + ": file names have six characters: " + name);
                const json::Object::Ptr f = value.extract<json::Object::Ptr>();
                File file;
                file.recordSize = static_cast<size_t>(json::number(f, "size", 0));
                const int64_t count = json::number(f, "count", 1);
                // The information item has two bytes for each of these values. A negative size has
                // wrapped to a huge one in the cast and is refused here too. A count of 0 is
                // allowed: the file is then known by name but has no record to transfer.
                if (file.recordSize < 1 || file.recordSize > 0xFFFF || count < 0 || count > 0xFFFF)
                    throw ModelError(def.name + ": " + name + " needs a size and a count of 16 bits");
                const auto fill = static_cast<uint8_t>(json::number(f, "fill", 0));
                file.records.assign(static_cast<size_t>(count), Bytes(file.recordSize, fill));
                if (json::Object::Ptr records = json::object(f, "records")) {
                    for (const auto& [index, content] : *records) {
                        // The index is a JSON key and so arrives as text. A negative one wraps to
                        // a huge value and fails the range check below.
                        const size_t r = static_cast<size_t>(json::number(json::Var(index), name));
                        if (r >= file.records.size())
                            throw ModelError(def.name + ": " + name + " has no record " + index);
                        Bytes bytes;
                        // In the object form the text is appended to the bytes, so a record can
                        // have a binary head followed by characters.
                        if (content.type() == typeid(json::Object::Ptr)) {
                            const json::Object::Ptr c = content.extract<json::Object::Ptr>();
                            if (json::has(c, "bytes"))
                                bytes = json::bytes(c->get("bytes"), name);
                            const std::string text = json::text(c, "text", "");
                            bytes.insert(bytes.end(), text.begin(), text.end());
                        } else {
                            bytes = json::bytes(content, name);
                        }
                        // Content longer than the record is cut off, and shorter content is padded
                        // with zeros, not with "fill", which shows only in records that are not
                        // listed.
                        bytes.resize(file.recordSize, 0);
                        file.records[r] = bytes;
                    }
                }
                files_[name] = std::move(file);
            }
        }
    }

    // Only the page item of the configured size is offered, which is why read and write can handle
    // both page codes alike with page_ as the length.
    std::vector<ItemDef> items() const override {
        std::vector<ItemDef> out = {byteItem(kSelect, kSelectSize), byteItem(kInfo, 16),
                                     byteItem(page_ == 512 ? kPage512 : kPage128, page_)};
        if (atomic_) {
            out.push_back(byteItem(kAtomicRead, kAtomicSize));
            out.push_back(byteItem(kAtomicWrite, kAtomicSize));
        }
        return out;
    }

    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        switch (code) {
            case kSelect:
                // An unknown file or record is accepted here; it shows later in the information
                // item's answer or in a refused page write.
                position_ = parseSelect(data);
                return usbsim::status::kDone;
            case kPage128:
            case kPage512: {
                Bytes* record = recordAt(position_);
                if (record == nullptr)
                    return usbsim::status::kRefused;
                copyIn(*record, position_.page, data.data(), page_);
                // Reached only after an accepted write, so a refused one leaves the position where
                // it was. A page wholly beyond the record's end still counts as accepted and
                // advances.
                ++position_.page;
                return usbsim::status::kDone;
            }
            case kAtomicRead:
                // Writing this item only stores the select block; the data comes with the next
                // read of the same item.
                atomicRead_ = Bytes(data.begin(), data.begin() + kSelectSize);
                return usbsim::status::kDone;
            case kAtomicWrite: {
                const Position p = parseSelect(data);
                Bytes* record = recordAt(p);
                if (record == nullptr)
                    return usbsim::status::kRefused;
                copyIn(*record, p.page, data.data() + kSelectSize, 512);
                return usbsim::status::kDone;
            }
            default:
                return Behaviour::write(store, code, data);
        }
    }

    Bytes read(Store& store, ItemCode code) override {
        switch (code) {
            case kInfo: {
                Bytes out(16, 0);
                const auto found = files_.find(position_.name);
                if (found == files_.end()) {
                    std::memcpy(out.data(), "??????", 6);  // no echo of an unknown name
                    return out;
                }
                std::copy(position_.name.begin(), position_.name.end(), out.begin());
                // Low byte first: a record size of 300 (0x012C) goes out as 2C 01.
                out[6] = static_cast<uint8_t>(found->second.recordSize);
                out[7] = static_cast<uint8_t>(found->second.recordSize >> 8);
                out[8] = static_cast<uint8_t>(found->second.records.size());
                out[9] = static_cast<uint8_t>(found->second.records.size() >> 8);
                return out;
            }
            case kPage128:
            case kPage512: {
                Bytes out(page_, 0);
                if (const Bytes* record = recordAt(position_))
                    copyOut(*record, position_.page, out.data(), page_);
                // Unlike a write, a read advances even when there is no such file or record, and
                // answers zeros.
                ++position_.page;
                return out;
            }
            case kAtomicRead: {
                Bytes out(kAtomicSize, 0);
                // Before the first select the whole answer is zeros, so it echoes no name.
                // Afterwards, repeated reads give the same page, since nothing advances here.
                if (atomicRead_.size() != kSelectSize)
                    return out;
                std::copy(atomicRead_.begin(), atomicRead_.end(), out.begin());
                const Position p = parseSelect(atomicRead_);
                if (const Bytes* record = recordAt(p))
                    copyOut(*record, p.page, out.data() + kSelectSize, 512);
                return out;
            }
            default:
                return Behaviour::read(store, code);
        }
    }

    // The atomic read answered for another file: the same record and page of the first other
    // file of the store (the next record of the same file when it is the only one), its select
    // block echoed as the monitor would for that file.
    Bytes readOther(Store& store, ItemCode code) override {
        if (code != kAtomicRead || atomicRead_.size() != kSelectSize)
            return Behaviour::readOther(store, code);
        Position p = parseSelect(atomicRead_);
        // The map is sorted by name, so the first other file is the lowest name that differs: with
        // AAAAAA and BBBBBB in the store, a select of BBBBBB is answered as AAAAAA.
        const auto other = std::find_if(files_.begin(), files_.end(),
                                        [&](const auto& f) { return f.first != p.name; });
        if (other != files_.end())
            p.name = other->first;
        else
            ++p.record;
        Bytes out(kAtomicSize, 0);
        std::copy(p.name.begin(), p.name.end(), out.begin());
        out[6] = static_cast<uint8_t>(p.record);
        out[7] = static_cast<uint8_t>(p.record >> 8);
        out[8] = static_cast<uint8_t>(p.page);
        out[9] = static_cast<uint8_t>(p.page >> 8);
        // When the changed record number lies past the last record, the block still names it but
        // the data stays zero.
        if (const Bytes* record = recordAt(p))
            copyOut(*record, p.page, out.data() + kSelectSize, 512);
        return out;
    }

    // Gives the page number of a transfer, or -1 when there is none to name. A written block takes
    // precedence over the stored atomic select.
    int selector(const Store&, ItemCode code, const Bytes* written) const override {
        switch (code) {
            case kSelect:
            case kAtomicWrite:
                return written ? static_cast<int>(parseSelect(*written).page) : -1;
            case kAtomicRead:
                if (written)
                    return static_cast<int>(parseSelect(*written).page);
                return atomicRead_.size() == kSelectSize
                           ? static_cast<int>(parseSelect(atomicRead_).page) : -1;
            case kPage128:
            case kPage512:
                // Page data carries no address, so the page comes from position_, which names the
                // coming transfer until read or write moves it on.
                return static_cast<int>(position_.page);
            default:
                return -1;
        }
    }

    // Copies a whole record without touching position_; on failure *out is left unchanged.
    bool fileRecord(const std::string& name, size_t record, Bytes* out) const override {
        const auto found = files_.find(name);
        if (found == files_.end() || record >= found->second.records.size())
            return false;
        *out = found->second.records[record];
        return true;
    }

    bool setFileRecord(const std::string& name, size_t record, const Bytes& bytes) override {
        const auto found = files_.find(name);
        if (found == files_.end() || record >= found->second.records.size())
            return false;
        Bytes& target = found->second.records[record];
        // Cleared first so that shorter content leaves no old bytes behind: 3 bytes put into an
        // 8-byte record leave 5 zeros. Longer content is cut at the record's size.
        std::fill(target.begin(), target.end(), 0);
        std::copy_n(bytes.begin(), std::min(bytes.size(), target.size()), target.begin());
        return true;
    }

    std::vector<std::string> fileNames() const override {
        std::vector<std::string> names;
        for (const auto& f : files_)
            names.push_back(f.first);
        return names;
    }

    // For the page items this reports position_ as it stands, so it names the written page only
    // until write() has advanced it. The file and record are not checked for existence, and on
    // false the outputs are untouched.
    bool filePageWritten(ItemCode code, const Bytes& written, std::string* name, size_t* record,
                         size_t* page) const override {
        Position p;
        if (code == kPage128 || code == kPage512)
            p = position_;
        else if (code == kAtomicWrite && written.size() >= kSelectSize)
            p = parseSelect(written);
        else
            return false;
        *name = p.name;
        *record = p.record;
        *page = p.page;
        return true;
    }

private:
    // Null means an unknown file or a record number past the count. The pointer goes into files_
    // itself, so copyIn through it changes the stored record.
    Bytes* recordAt(const Position& p) {
        const auto found = files_.find(p.name);
        if (found == files_.end() || p.record >= found->second.records.size())
            return nullptr;
        return &found->second.records[p.record];
    }
    const Bytes* recordAt(const Position& p) const {
        // The lookup changes nothing, and the result becomes const again on return.
        return const_cast<FileStore*>(this)->recordAt(p);
    }
    // Bytes of a page beyond the record's end are dropped on writes and read as zeros.
    static void copyIn(Bytes& record, size_t page, const uint8_t* data, size_t length) {
        // With 128-byte pages and a 300-byte record, page 2 starts at 256 and stores 44 bytes,
        // while page 3 starts at 384 and stores none. The data must hold the full length whenever
        // the record reaches that far.
        const size_t start = page * length;
        for (size_t n = 0; n < length && start + n < record.size(); ++n)
            record[start + n] = data[n];
    }
    // Bytes past the record's end are not set here, so the caller must pass a zeroed buffer for
    // them to read as zeros.
    static void copyOut(const Bytes& record, size_t page, uint8_t* out, size_t length) {
        const size_t start = page * length;
        for (size_t n = 0; n < length && start + n < record.size(); ++n)
            out[n] = record[start + n];
    }

    size_t page_ = 128;
    bool atomic_ = false;
    std::map<std::string, File> files_;
    // Starts with an empty name, which matches no file, so page writes are refused until a select.
    Position position_;
    // Empty until the first atomic select; its size is what tells read, readOther and selector
    // whether one has arrived.
    Bytes atomicRead_;
};

}  // namespace

std::unique_ptr<Behaviour> makeFileStore(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<FileStore>(def);
}

}  // namespace oxsim
