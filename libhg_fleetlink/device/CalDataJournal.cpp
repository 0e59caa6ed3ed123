#include "device/CalDataJournal.h"

#include <Poco/Checksum.h>
#include <Poco/Error.h>
#include <Poco/Exception.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>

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
constexpr unsigned char kVersion = 2;
constexpr unsigned char kFirstVersion = 1;
constexpr size_t kMaxSlotSize = 0x10000;
// The monitor writes its file store in pages of 128 or 512 bytes, padding the last page of a
// write with zeros; a write that ends on a 512-byte boundary is whole on either.
constexpr size_t kWholePages = 512;
// Far above the largest journal the agent writes (eleven slots of 64 KiB); a larger file is
// not one of its journals.
constexpr off_t kMaxJournalSize = 1 << 20;
// Rounds in a row in which the monitor answers but does not take its saved data back, after
// which the journal is moved aside and the monitor may be written again.
constexpr unsigned kRefusedRoundsBeforeAside = 3;
constexpr mode_t kFolderMode = 0755;
const char kUntrusted[] = "untrusted";
const char kUnrestored[] = "unrestored";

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

std::string SystemReason(int error) {
    return Poco::Error::getMessage(error);
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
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

bool HasWholeDigest(const std::string& bytes) {
    if (bytes.size() < SHA256::kDigestLength)
        return false;
    const size_t body = bytes.size() - SHA256::kDigestLength;
    const std::vector<unsigned char> digest = SHA256::Of(bytes.substr(0, body));
    return std::equal(digest.begin(), digest.end(),
                      reinterpret_cast<const unsigned char*>(bytes.data()) + body);
}

// Every byte but letters, digits and '-' as '_' and two lowercase hexadecimal digits: the
// result holds no '.', so that "<product>.<serial>" names one pair only.
std::string Escaped(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z') || byte == '-') {
            out += c;
        } else {
            out += '_';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::string AdjustmentFolder() {
    const std::string folder = config::DetailConfig::Inst()->AdjustmentDataPath.value;
    if (folder.empty())
        throw Poco::InvalidArgumentException("No AdjustmentDataPath is set");
    return folder;
}

// Where an agent before the journal's second version kept it.
std::string FirstVersionPath(const std::string& serial, const std::string& model) {
    return AdjustmentFolder() + "/" + SafeFileName(model + serial + "Adjustmentdata.journal");
}

std::string Named(const std::string& serial, const std::string& model) {
    return model + "(" + serial + ") ";
}

// ---- what this run knows of each journal file -----------------------------------------------

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

FileId IdOf(const struct stat& st) {
    return FileId{st.st_dev, st.st_ino};
}

struct JournalMemory {
    unsigned round = 0;
    std::set<std::string> toldThisRound;  // the warnings given in this round
    unsigned refusedRounds = 0;           // rounds running in which the monitor refused
    unsigned lastRefusedRound = 0;
    std::optional<FileId> retired;     // dealt with, but its file could not be removed
    std::optional<FileId> leftAlone;   // not used, and it could not be moved aside
    bool nonRegularTold = false;
    bool torn = false;  // its store could not be put back: no CAL data until a store completes
};

std::mutex& MemoryGuard() {
    static std::mutex guard;
    return guard;
}

std::map<std::string, JournalMemory>& Memories() {
    static std::map<std::string, JournalMemory> memories;
    return memories;
}

// A new journal (or none) at the path: what was known of the earlier one no longer holds.
void ForgetFile(JournalMemory& memory) {
    memory.toldThisRound.clear();
    memory.refusedRounds = 0;
    memory.retired.reset();
    memory.leftAlone.reset();
}

void WarnOncePerRound(JournalMemory& memory, const std::string& line) {
    if (memory.toldThisRound.insert(line).second)
        GetLogStream().warning() << line << std::endl;
}

// ---- the folder and the file ----------------------------------------------------------------

// Why a journal in the folder cannot be trusted; empty when it can.
std::string FolderDistrust(const std::string& folder, const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "its folder " + folder + " belongs to user " + std::to_string(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "its folder " + folder + " can be written by other users (mode " +
               Octal(st.st_mode) + ")";
    return std::string();
}

// A folder of the agent's own that others can write is brought back to 0755.
void TightenFolder(const std::string& folder, const struct stat& st, const std::string& named) {
    if (!(st.st_mode & (S_IWGRP | S_IWOTH)) || st.st_uid != ::geteuid())
        return;
    if (::chmod(folder.c_str(), kFolderMode) == 0)
        GetLogStream().information() << named << "The folder " << folder << " could be written "
                                     << "by other users; its mode is now 0755." << std::endl;
}

// Why the file cannot be a journal of the agent's; empty when it can.
std::string FileDistrust(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (st.st_uid != ::geteuid())
        return "it belongs to user " + std::to_string(st.st_uid) + ", not to the agent's user " +
               std::to_string(::geteuid());
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return "other users have rights on it (mode " + Octal(st.st_mode) + ")";
    if (st.st_nlink != 1)
        return "it has " + std::to_string(st.st_nlink) + " links";
    if (st.st_size > kMaxJournalSize)
        return "it is larger than any journal the agent writes";
    return std::string();
}

struct JournalFile {
    enum Kind { Absent, NotRegular, Untrusted, Unreadable, Read } kind = Absent;
    std::string reason;  // why it is not used or cannot be read
    std::string bytes;
    FileId id;
};

// The rest of OpenJournal, on the file opened as fd.
void ReadOpened(int fd, JournalFile& file) {
    const auto refuse = [&](const std::string& reason) {
        file.kind = JournalFile::Untrusted;
        file.reason = reason;
        file.bytes.clear();
    };
    const auto unreadable = [&](const std::string& reason) {
        file.kind = JournalFile::Unreadable;
        file.reason = reason;
        file.bytes.clear();
    };
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return unreadable(SystemReason(errno));
    if (!(IdOf(opened) == file.id))
        return unreadable("it was replaced while it was opened");
    if (const std::string distrust = FileDistrust(opened); !distrust.empty())
        return refuse(distrust);
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(SystemReason(errno));
        }
        if (n == 0)
            break;
        file.bytes.append(buffer, static_cast<size_t>(n));
        if (file.bytes.size() > static_cast<size_t>(kMaxJournalSize))
            return refuse("it is larger than any journal the agent writes");
    }
    file.kind = JournalFile::Read;
}

// The file at the path and whether the agent can take it for one of its journals. The folder's
// own state is told by folderDistrust (empty for a folder the agent can trust).
JournalFile OpenJournal(const std::string& path, const std::string& folderDistrust) {
    JournalFile file;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // No folder (or a file in its place): no store could keep a journal there either.
        if (errno != ENOENT && errno != ENOTDIR) {
            file.kind = JournalFile::Unreadable;
            file.reason = SystemReason(errno);
        }
        return file;
    }
    file.id = IdOf(st);
    file.kind = JournalFile::Untrusted;
    if (S_ISLNK(st.st_mode)) {
        file.reason = "it is a symbolic link";
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.kind = JournalFile::NotRegular;
        return file;
    }
    file.reason = FileDistrust(st);
    if (file.reason.empty())
        file.reason = folderDistrust;
    if (!file.reason.empty())
        return file;
    // Not followed out of the folder, a named pipe put in its place never stalls the agent, a
    // terminal never becomes its controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        file.reason = error == ELOOP ? "it is a symbolic link" : SystemReason(error);
        if (error != ELOOP)
            file.kind = JournalFile::Unreadable;
        return file;
    }
    ReadOpened(fd, file);
    ::close(fd);
    return file;
}

// Renames the file to the first free name of the path, "." and the tag (then "-2", "-3", ...),
// never over another file: a name that the agent never reads again. Empty (with the reason)
// when it cannot.
std::string MoveAside(const std::string& path, const std::string& tag, std::string* error) {
    for (int n = 1; n <= 100; ++n) {
        const std::string target = path + "." + tag + (n > 1 ? "-" + std::to_string(n) : "");
        int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the exclusive rename: a second link, then the first goes.
            moved = ::link(path.c_str(), target.c_str());
            if (moved == 0 && ::unlink(path.c_str()) != 0) {
                *error = SystemReason(errno);
                ::unlink(target.c_str());
                return std::string();
            }
        }
        if (moved == 0) {
            try {
                config::SyncFolder(config::FolderOf(path));
            } catch (const Poco::Exception&) {
                // The name may come back after a power loss; it is then refused again.
            }
            return target;
        }
        if (errno != EEXIST) {
            *error = SystemReason(errno);
            return std::string();
        }
    }
    *error = "a hundred files have been moved aside there already";
    return std::string();
}

// A file at the journal's name that no store of this agent wrote: never written to the
// monitor, moved aside with one warning.
void SetAside(const std::string& path, const JournalFile& file, JournalMemory& memory,
              const std::string& named) {
    if (memory.leftAlone && *memory.leftAlone == file.id)
        return;
    std::string error;
    const std::string target = MoveAside(path, kUntrusted, &error);
    const std::string line = named + "The CAL data journal " + path + " is not used: " + file.reason;
    if (target.empty()) {
        memory.leftAlone = file.id;
        GetLogStream().warning() << line << "; it cannot be moved aside (" << error
                                 << ") and stays where it is." << std::endl;
        return;
    }
    ForgetFile(memory);
    GetLogStream().warning() << line << "; it is kept as " << target << " and never read again."
                             << std::endl;
}

// Removes a journal that has been dealt with. One that cannot be removed is not used again in
// this run, with one error naming it.
void Retire(const std::string& path, JournalMemory& memory, const std::string& named,
            bool quiet = false) {
    struct stat st;
    const bool there = ::lstat(path.c_str(), &st) == 0;
    if (!there || ::unlink(path.c_str()) == 0) {
        ForgetFile(memory);
        // A removal that a power cut could undo brings back a journal over a store whose fate
        // is known; it is then judged again and dropped without a write, so a sync that fails
        // costs nothing but the line.
        try {
            if (there)
                config::SyncFolder(config::FolderOf(path));
        } catch (const Poco::Exception& e) {
            GetLogStream().warning() << named << e.message() << std::endl;
        }
        return;
    }
    const std::string reason = SystemReason(errno);
    const bool told = memory.retired && *memory.retired == IdOf(st);
    memory.retired = IdOf(st);
    if (!told && !quiet)
        GetLogStream().error() << named << "The CAL data journal " << path << " has been dealt "
                               << "with but cannot be removed (" << reason
                               << "); it is not used again." << std::endl;
}

// ---- the monitor ----------------------------------------------------------------------------

bool ReadSlotStart(const std::string& serial, const std::string& model, unsigned index,
                   size_t length, std::vector<unsigned char>& bytes) {
    bytes.assign(length, 0);
    return IsOxDone(OxCtrlFSGetCalDataData(serial.c_str(), model.c_str(), index, bytes.data(),
                                           static_cast<unsigned>(length)));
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

// What the slots of a store's area hold now.
struct Holding {
    bool allNew = true;      // every chunk that the store writes holds what it wrote
    bool allSaved = true;    // every chunk holds what it held before
    bool eachKnown = true;   // every chunk holds one of the two
    bool restSame = true;    // the slots that the store does not write are unchanged
};

void Judge(const std::vector<unsigned char>& current, const JournalSlot& slot, Holding& h) {
    // Chunks past the pages the store writes hold zeros on a monitor of 512-byte pages (the
    // padding of its last page) and their earlier bytes on one of 128-byte pages.
    const size_t reached = ChunkCount(slot.written);
    for (size_t c = 0; c < slot.given.size(); ++c) {
        const size_t start = c * kJournalChunk;
        const size_t length = std::min(kJournalChunk, slot.saved.size() - start);
        const auto from = static_cast<long>(start), to = static_cast<long>(start + length);
        const bool saved =
            std::equal(slot.saved.begin() + from, slot.saved.begin() + to, current.begin() + from);
        const bool given = Crc32(current.data() + start, length) == slot.given[c] ||
                           (c >= reached && saved);
        h.allNew = h.allNew && given;
        h.allSaved = h.allSaved && saved;
        h.eachKnown = h.eachKnown && (given || saved);
    }
}

// The values of the journal checked against the monitor's file store; empty when they fit.
std::string Misfit(const CalDataJournal& journal, unsigned size, unsigned count) {
    if (journal.keyLock > kMaxKeyLockState)
        return "its key lock " + std::to_string(journal.keyLock) + " is outside 0 to " +
               std::to_string(kMaxKeyLockState);
    // A store writes record 0 to 10 of the record form, or slot 0 of the one blob.
    const unsigned area = journal.oneBlob ? 1u : std::min(GetRecordCount(), count);
    const auto slotMisfit = [&](unsigned index, size_t length) -> std::string {
        const std::string slot = "its slot " + std::to_string(index);
        if (index >= count)
            return slot + " lies beyond the monitor's " + std::to_string(count) + " slots";
        if (index >= area)
            return slot + " is not one of the CAL data slots";
        if (length > size)
            return slot + " covers " + std::to_string(length) + " bytes, more than the " +
                   "monitor's slots of " + std::to_string(size);
        return std::string();
    };
    for (const JournalSlot& slot : journal.slots)
        if (std::string misfit = slotMisfit(slot.index, slot.saved.size()); !misfit.empty())
            return misfit;
    for (const JournalUnwrittenSlot& slot : journal.unwritten)
        if (std::string misfit = slotMisfit(slot.index, slot.length); !misfit.empty())
            return misfit;
    if (journal.slotSize != size || journal.slotCount != count)
        return "it was written for " + std::to_string(journal.slotCount) + " slots of " +
               std::to_string(journal.slotSize) + " bytes, the monitor has " +
               std::to_string(count) + " of " + std::to_string(size);
    return std::string();
}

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
    unwritten.push_back({index, static_cast<unsigned>(bytes.size()),
                         Crc32(bytes.data(), bytes.size())});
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
        if (version == kVersion && length != std::min<uint64_t>(RoundUp(written, kWholePages), size))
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

std::string CalDataJournalPath(const std::string& serial, const std::string& model) {
    // Beside the external files, named after them with "journal" in place of the record.
    return AdjustmentFolder() + "/" + Escaped(model) + "." + Escaped(serial) +
           "Adjustmentdata.journal";
}

namespace {

// The folder of the journal made ready for a store: raises with the folder's name and the
// reason when the agent cannot keep a journal there that it would trust later.
void CheckStoreFolder(const std::string& folder, const std::string& named) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        throw Poco::FileException("the folder " + folder + " cannot be used: " +
                                  SystemReason(errno));
    if (!S_ISDIR(st.st_mode))
        throw Poco::FileException("the folder " + folder + " is not a folder");
    TightenFolder(folder, st, named);
    if (::stat(folder.c_str(), &st) != 0)
        throw Poco::FileException("the folder " + folder + " cannot be used: " +
                                  SystemReason(errno));
    const std::string distrust = FolderDistrust(folder, st);
    if (!distrust.empty())
        throw Poco::FileException("the " + distrust.substr(std::string("its ").size()) +
                                  ", and the agent would not trust a journal kept there");
}

}  // namespace

void SaveCalDataJournal(const CalDataJournal& journal) {
    const std::string path = CalDataJournalPath(journal.serial, journal.model);
    const std::string text = EncodeCalDataJournal(journal);
    CheckStoreFolder(config::FolderOf(path), Named(journal.serial, journal.model));
    std::lock_guard<std::mutex> guard(MemoryGuard());
    // Written whole and its folder synced: the journal is the only copy of what the store
    // overwrites.
    config::WriteConfigurationFile(path, text);
    ForgetFile(Memories()[path]);
}

void CheckCalDataStoreCanBegin(const std::string& serial, const std::string& model,
                               size_t journalSize) {
    const std::string path = CalDataJournalPath(serial, model);
    CheckStoreFolder(config::FolderOf(path), Named(serial, model));
    std::lock_guard<std::mutex> guard(MemoryGuard());
    // A file of the journal's size in the journal's place, removed again: room in the folder
    // and the rights to write it there. Left by a kill, it reads as a journal cut while it was
    // written, which is removed.
    config::WriteConfigurationFile(path, std::string(journalSize, '\0'));
    config::RemoveFile(path);
    config::SyncFolder(config::FolderOf(path));
    ForgetFile(Memories()[path]);
}

void FinishCalDataStore(const std::string& serial, const std::string& model, bool completed) {
    std::string path;
    try {
        path = CalDataJournalPath(serial, model);
    } catch (const Poco::Exception&) {
        return;
    }
    std::lock_guard<std::mutex> guard(MemoryGuard());
    JournalMemory& memory = Memories()[path];
    if (completed)
        memory.torn = false;
    Retire(path, memory, Named(serial, model));
}

UndoResult UndoCalDataStore(const CalDataJournal& journal) {
    for (auto slot = journal.slots.rbegin(); slot != journal.slots.rend(); ++slot) {
        std::vector<unsigned char> current;
        if (!ReadSlotStart(journal.serial, journal.model, slot->index, slot->saved.size(),
                           current))
            return UndoResult::NoAnswer;
        const size_t end = DifferenceEnd(current, *slot);
        if (end == 0)
            continue;
        // Whole 512-byte pages of the saved bytes: no page the library pads with zeros covers
        // bytes that must keep theirs. A write that fails part-way may still have put back
        // every page that differed (a page the monitor never takes lies past them, the store
        // could not change it either): what the slot reads back decides.
        WriteSlotStart(journal, *slot, std::min(RoundUp(end, kWholePages), slot->saved.size()));
        std::vector<unsigned char> back;
        if (!ReadSlotStart(journal.serial, journal.model, slot->index, slot->saved.size(), back))
            return UndoResult::NoAnswer;
        if (back != slot->saved)
            return UndoResult::Refused;
    }
    return IsOxDone(OxCtrlSetKeyLockState(journal.serial.c_str(), journal.model.c_str(),
                                          journal.keyLock))
               ? UndoResult::Done
               : UndoResult::Refused;
}

namespace {

// One recovery of one journal file (the current one or that of the first version).
class Recovery {
public:
    // `torn` is the monitor's: whether its slots hold a torn store that could not be put back.
    Recovery(const std::string& serial, const std::string& model, const std::string& path,
             JournalMemory& memory, bool firstVersionName, bool& torn)
        : serial_(serial),
          model_(model),
          path_(path),
          memory_(memory),
          firstVersionName_(firstVersionName),
          torn_(torn),
          named_(Named(serial, model)) {}

    StoreRecovery run(const JournalFile& file) {
        switch (file.kind) {
            case JournalFile::Absent:
                return StoreRecovery::None;
            case JournalFile::NotRegular:
                if (!memory_.nonRegularTold)
                    GetLogStream().warning()
                        << named_ << path_ << " is not a regular file: it is not used as the "
                        << "monitor's CAL data journal, and no store can keep its journal "
                           "there."
                        << std::endl;
                memory_.nonRegularTold = true;
                return StoreRecovery::None;
            case JournalFile::Untrusted:
                SetAside(path_, file, memory_, named_);
                return StoreRecovery::None;
            case JournalFile::Unreadable:
                WarnOncePerRound(memory_, named_ + "The CAL data journal " + path_ +
                                              " cannot be read now (" + file.reason +
                                              "); it is kept and read again next round. Until "
                                              "then the monitor counts as holding no CAL data "
                                              "and is not written.");
                return StoreRecovery::Pending;
            case JournalFile::Read:
                break;
        }
        if (memory_.retired && *memory_.retired == file.id) {
            Retire(path_, memory_, named_, true);
            return StoreRecovery::None;
        }
        if (!HasWholeDigest(file.bytes)) {
            // Cut while it was written: no monitor write came after it.
            GetLogStream().warning() << named_ << "The CAL data journal " << path_
                                     << " is incomplete (cut while it was written, before any "
                                     << "monitor write); it is removed." << std::endl;
            Retire(path_, memory_, named_);
            return StoreRecovery::None;
        }
        CalDataJournal journal;
        JournalFile refused = file;
        if (!DecodeCalDataJournal(file.bytes, journal)) {
            refused.reason = "its content is not a CAL data journal of this agent";
            SetAside(path_, refused, memory_, named_);
            return StoreRecovery::None;
        }
        if (journal.serial != serial_ || journal.model != model_) {
            // Under the earlier, shared name it is the other monitor's, which finds it there.
            if (firstVersionName_)
                return StoreRecovery::None;
            refused.reason = "it names the monitor " + journal.model + "(" + journal.serial + ")";
            SetAside(path_, refused, memory_, named_);
            return StoreRecovery::None;
        }
        if (journal.oneBlob == SupportsMultiRecord(model_)) {
            refused.reason = "it holds the other form of CAL data than this model keeps";
            SetAside(path_, refused, memory_, named_);
            return StoreRecovery::None;
        }
        unsigned size = 0, count = 0;
        if (!IsOxDone(OxCtrlFSGetCalDataSize(serial_.c_str(), model_.c_str(), &size, &count)))
            return pending("the monitor does not answer");
        const std::string misfit = Misfit(journal, size, count);
        if (!misfit.empty()) {
            refused.reason = misfit;
            SetAside(path_, refused, memory_, named_);
            return StoreRecovery::None;
        }
        return judge(journal);
    }

private:
    StoreRecovery judge(const CalDataJournal& journal) {
        Holding h;
        for (const JournalSlot& slot : journal.slots) {
            std::vector<unsigned char> current;
            if (!ReadSlotStart(serial_, model_, slot.index, slot.saved.size(), current))
                return pending("the monitor does not answer");
            Judge(current, slot, h);
        }
        for (const JournalUnwrittenSlot& slot : journal.unwritten) {
            std::vector<unsigned char> current;
            if (!ReadSlotStart(serial_, model_, slot.index, slot.length, current))
                return pending("the monitor does not answer");
            h.restSame = h.restSame && Crc32(current.data(), current.size()) == slot.crc;
        }
        if (!h.eachKnown || !h.restSame) {
            GetLogStream().warning() << named_ << "A CAL data store was cut short, but the "
                                     << "monitor's CAL data has been stored again since; the "
                                     << "monitor keeps it." << std::endl;
            Retire(path_, memory_, named_);
            torn_ = false;
            return StoreRecovery::Kept;
        }
        if (h.allNew || h.allSaved)
            return leave(journal, h.allNew);
        switch (UndoCalDataStore(journal)) {
            case UndoResult::Done:
                GetLogStream().warning() << named_ << "A CAL data store was cut short; the "
                                         << "monitor holds its earlier CAL data and key lock "
                                         << "again." << std::endl;
                Retire(path_, memory_, named_);
                return StoreRecovery::Undone;
            case UndoResult::NoAnswer:
                return pending("the monitor does not answer");
            case UndoResult::Refused:
                break;
        }
        return refusedRound();
    }

    // A store that completed, or that changed no slot: the slots stay as they are; the saved
    // key lock goes back only while the keys are still held in the store's lock state.
    StoreRecovery leave(const CalDataJournal& journal, bool whole) {
        OxCtrlKeyLockState now = 0;
        if (!IsOxDone(OxCtrlGetKeyLockState(serial_.c_str(), model_.c_str(), &now)))
            return pending("the monitor does not answer");
        const bool relock = now == kKeysLockedForStore && journal.keyLock != kKeysLockedForStore;
        if (relock &&
            !IsOxDone(OxCtrlSetKeyLockState(serial_.c_str(), model_.c_str(), journal.keyLock)))
            return refusedRound();
        const std::string keys =
            relock ? " The keys that it held locked are back in their earlier state." : "";
        if (whole)
            GetLogStream().information() << named_ << "A CAL data store that was cut short had "
                                         << "written all its CAL data; the monitor keeps it."
                                         << keys << std::endl;
        else
            GetLogStream().information() << named_ << "A CAL data store was cut short before it "
                                         << "changed the monitor's CAL data; the monitor keeps "
                                         << "it." << keys << std::endl;
        Retire(path_, memory_, named_);
        if (whole)
            torn_ = false;
        return StoreRecovery::Whole;
    }

    StoreRecovery pending(const std::string& why) {
        WarnOncePerRound(memory_, named_ + "A CAL data store was cut short and the monitor "
                                           "cannot take its earlier CAL data back yet (" +
                                      why + "); its CAL data counts as none and its keys stay "
                                            "locked until it is put back from " +
                                      path_ + ".");
        return StoreRecovery::Pending;
    }

    // The monitor answers but does not take its saved data back: counted once per round; on
    // the third round running the journal is moved aside, so that the monitor is not shut out
    // for good.
    StoreRecovery refusedRound() {
        if (memory_.refusedRounds == 0 || memory_.lastRefusedRound != memory_.round) {
            ++memory_.refusedRounds;
            memory_.lastRefusedRound = memory_.round;
        }
        if (memory_.refusedRounds < kRefusedRoundsBeforeAside)
            return pending("the monitor refuses the saved data, " +
                           std::to_string(memory_.refusedRounds) + " of " +
                           std::to_string(kRefusedRoundsBeforeAside) + " rounds");
        std::string error;
        const std::string target = MoveAside(path_, kUnrestored, &error);
        Poco::LogStream& log = GetLogStream();
        if (target.empty()) {
            log.error() << named_ << "The monitor refuses to take back the CAL data saved in "
                        << path_ << ", and the journal cannot be moved aside (" << error
                        << "); it is tried again next round." << std::endl;
            return StoreRecovery::Pending;
        }
        ForgetFile(memory_);
        torn_ = true;
        log.error() << named_ << "The monitor refused to take back the CAL data saved in "
                    << path_ << " for " << kRefusedRoundsBeforeAside << " rounds; the journal "
                    << "is kept as " << target << " and the monitor may be written again. Its "
                    << "CAL data counts as none until a store completes. To have the saved "
                    << "data put back, make the monitor take writes again and move " << target
                    << " back to " << path_ << "; otherwise let the server store the monitor's "
                    << "calibration again." << std::endl;
        return StoreRecovery::Torn;
    }

    const std::string& serial_;
    const std::string& model_;
    const std::string path_;
    JournalMemory& memory_;
    const bool firstVersionName_;
    bool& torn_;
    const std::string named_;
};

}  // namespace

StoreRecovery RecoverCalDataStore(const std::string& serial, const std::string& model,
                                  bool newRound, std::string* journalPath) {
    std::string path, earlier;
    try {
        path = CalDataJournalPath(serial, model);
        earlier = FirstVersionPath(serial, model);
    } catch (const Poco::Exception&) {
        return StoreRecovery::None;  // no folder: no store was made either
    }
    std::lock_guard<std::mutex> guard(MemoryGuard());
    JournalMemory& memory = Memories()[path];
    if (newRound) {
        ++memory.round;
        memory.toldThisRound.clear();
    }
    // A journal found in a folder that others could write may be theirs; the folder is the
    // agent's to mend only once that has been judged.
    const std::string folder = config::FolderOf(path);
    std::string folderDistrust;
    struct stat st;
    const bool folderThere = ::stat(folder.c_str(), &st) == 0;
    if (folderThere)
        folderDistrust = FolderDistrust(folder, st);

    JournalFile file = OpenJournal(path, folderDistrust);
    std::string at = path;
    JournalMemory* about = &memory;
    bool firstVersionName = false;
    if (file.kind == JournalFile::Absent && earlier != path) {
        JournalFile old = OpenJournal(earlier, folderDistrust);
        if (old.kind == JournalFile::Read || old.kind == JournalFile::Unreadable) {
            file = std::move(old);
            at = earlier;
            about = &Memories()[earlier];
            about->round = memory.round;
            if (newRound)
                about->toldThisRound.clear();
            firstVersionName = true;
        }
    }
    if (journalPath != nullptr)
        *journalPath = file.kind == JournalFile::Absent ? std::string() : at;
    StoreRecovery result =
        Recovery(serial, model, at, *about, firstVersionName, memory.torn).run(file);
    if (folderThere && file.kind != JournalFile::Absent)
        TightenFolder(folder, st, Named(serial, model));
    // Slots put back, or left, as a torn store had left them still hold no CAL data.
    if (memory.torn && result != StoreRecovery::Pending)
        result = StoreRecovery::Torn;
    return result;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
