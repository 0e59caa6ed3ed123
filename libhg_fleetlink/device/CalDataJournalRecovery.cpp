// What a journal left for a monitor means, judged by what the monitor holds, and carried out;
// the put-back of a store.
#include "device/CalDataJournal.h"

#include <Poco/Exception.h>

#include <sys/stat.h>

#include <algorithm>

#include "app/Logger.h"
#include "config/FileAccess.h"
#include "config/PathTrust.h"
#include "device/CalDataJournalFolders.h"
#include "device/CalDataJournalFormat.h"
#include "device/CalDataJournalMemory.h"
#include "device/CalDataJournalTornMark.h"
#include "device/ModelLists.h"
#include "device/OxErrorException.h"
#include "utils/MonitorUtils.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

using namespace journal;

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
    bool allNew = true;     // every chunk that the store writes holds what it wrote
    bool allSaved = true;   // every chunk holds what it held before
    bool eachKnown = true;  // every chunk holds one of the two
    bool restSame = true;   // the slots that the store does not write are unchanged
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
        const bool given =
            Crc32(current.data() + start, length) == slot.given[c] || (c >= reached && saved);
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

UndoResult UndoCalDataStore(const CalDataJournal& journal) {
    for (auto slot = journal.slots.rbegin(); slot != journal.slots.rend(); ++slot) {
        std::vector<unsigned char> current;
        if (!ReadSlotStart(journal.serial, journal.model, slot->index, slot->saved.size(), current))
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
               : UndoResult::KeyLockRefused;
}

namespace {

// One recovery of one journal file (the current one or that of the first version).
class Recovery {
public:
    // `round` is the report round of the look (0: a look outside the report rounds); `mark`
    // the monitor's torn mark at `markPath`, as it stands before the look.
    Recovery(const std::string& serial, const std::string& model, const std::string& path,
             JournalMemory& memory, bool firstVersionName, uint64_t round,
             const std::string& markPath, TornState& mark)
        : serial_(serial),
          model_(model),
          path_(path),
          memory_(memory),
          firstVersionName_(firstVersionName),
          round_(round),
          markPath_(markPath),
          mark_(mark),
          named_(Named(serial, model)) {}

    StoreRecovery run(const JournalFile& file) {
        switch (file.kind) {
            case JournalFile::Absent:
                return StoreRecovery::None;
            case JournalFile::Untrusted:
                return doubt(file.doubt);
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
            // A journal is written whole under a temporary name and renamed into place, so the
            // only file a cut can leave at its name before any monitor write is the all-zero
            // placeholder a store writes there to make sure it has room. Anything else that
            // fails its checksum was damaged since it was written whole (the disk, a cut copy,
            // a partial restore): it may stand for a store cut short whose saved data is lost,
            // so it stays and holds the monitor back like any content the agent cannot use.
            if (!firstVersionName_ && IsStorePlaceholder(file.bytes)) {
                GetLogStream().warning() << named_ << "The CAL data journal " << path_
                                         << " is incomplete (cut while it was written, before "
                                         << "any monitor write); it is removed." << std::endl;
                Retire(path_, memory_, named_);
                return StoreRecovery::None;
            }
            damaged(file.bytes);
            return doubt(
                {"its checksum does not match (the file was cut short or changed after "
                 "the agent wrote it)",
                 "put a whole copy of it (a backup) in its place, or move it aside: sudo mv " +
                     config::ShellQuoted(path_) + " " + config::ShellQuoted(path_ + ".damaged") +
                     "; the monitor is marked torn and its CAL data counts as none until the "
                     "server stores it again"});
        }
        TellTightened(named_, "The CAL data journal", path_, file);
        // A journal of the agent's whose content it cannot use may still stand for a store cut
        // short (one of a later version, one copied over from another monitor): the slots it
        // names are not read as good while it stands.
        CalDataJournal journal;
        if (!DecodeCalDataJournal(file.bytes, journal))
            return doubt(
                {"its content is not a CAL data journal of this agent", MoveAsideMend(path_)});
        if (journal.serial != serial_ || journal.model != model_) {
            // Under the earlier, shared name it is the other monitor's, which finds it there.
            if (firstVersionName_)
                return StoreRecovery::None;
            return doubt({"it names the monitor " + journal.model + "(" + journal.serial + ")",
                          MoveAsideMend(path_)});
        }
        if (journal.oneBlob == SupportsMultiRecord(model_))
            return doubt({"it holds the other form of CAL data than this model keeps",
                          MoveAsideMend(path_)});
        unsigned size = 0, count = 0;
        if (!IsOxDone(OxCtrlFSGetCalDataSize(serial_.c_str(), model_.c_str(), &size, &count)))
            return pending("the monitor does not answer");
        if (const std::string misfit = Misfit(journal, size, count); !misfit.empty())
            return doubt({misfit, MoveAsideMend(path_)});
        digest_ = JournalDigest(file.bytes);
        return judge(journal);
    }

    // Whether what the monitor was found to hold ends its torn state: a store found whole
    // does; the slots found holding (or put back to) the saved data of the very journal that
    // the mark names do. A put-back of any other journal brings back the slots as that store
    // found them, which may be the torn ones.
    bool endsTornState() const {
        if (untorn_ == Untorn::Whole)
            return true;
        return untorn_ == Untorn::Saved && mark_.kind == TornState::Stands &&
               mark_.journalDigest == digest_;
    }

private:
    enum class Untorn { No, Whole, Saved };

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
            return StoreRecovery::Kept;
        }
        if (h.allNew || h.allSaved)
            return leave(journal, h.allNew);
        switch (UndoCalDataStore(journal)) {
            case UndoResult::Done:
                untorn_ = Untorn::Saved;
                GetLogStream().warning()
                    << named_ << "A CAL data store was cut short; the monitor holds again the "
                    << "CAL data and the key lock (" << journal.keyLock << ") that it had "
                    << "before the store." << std::endl;
                Retire(path_, memory_, named_);
                return StoreRecovery::Undone;
            case UndoResult::KeyLockRefused:
                // The data is back: the refusals before no longer run.
                untorn_ = Untorn::Saved;
                memory_.refused = RoundRun();
                return keyLockPending(journal);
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
        untorn_ = whole ? Untorn::Whole : Untorn::Saved;
        OxCtrlKeyLockState now = 0;
        if (!IsOxDone(OxCtrlGetKeyLockState(serial_.c_str(), model_.c_str(), &now)))
            return pending("the monitor does not answer");
        const bool relock = now == kKeysLockedForStore && journal.keyLock != kKeysLockedForStore;
        if (relock &&
            !IsOxDone(OxCtrlSetKeyLockState(serial_.c_str(), model_.c_str(), journal.keyLock)))
            return keyLockPending(journal);
        const std::string keys =
            relock ? " The keys that it held locked are back in their earlier state." : "";
        if (whole)
            GetLogStream().information()
                << named_ << "A CAL data store that was cut short had "
                << "written all its CAL data; the monitor keeps it." << keys << std::endl;
        else
            GetLogStream().information() << named_ << "A CAL data store was cut short before it "
                                         << "changed the monitor's CAL data; the monitor keeps "
                                         << "it." << keys << std::endl;
        Retire(path_, memory_, named_);
        return StoreRecovery::Whole;
    }

    StoreRecovery pending(const std::string& why) {
        WarnOncePerRound(memory_, named_ +
                                      "A CAL data store was cut short and the monitor "
                                      "cannot take its earlier CAL data back yet (" +
                                      why +
                                      "); its CAL data counts as none and its keys stay "
                                      "locked until it is put back from " +
                                      path_ + ".");
        return StoreRecovery::Pending;
    }

    // A damaged journal cannot tell whether the store it stood for tore the monitor, and the
    // data it saved is lost: the monitor is marked torn as well, so that once the file is moved
    // aside its slots still count as none until a store makes them whole. Whatever is left of
    // the file, even nothing, the mark names it by the SHA-256 of the damaged bytes. A mark
    // that stands already stays. A mark that cannot be written now is named and tried again
    // each round; the file holds the monitor back meanwhile.
    void damaged(const std::string& bytes) {
        if (mark_.kind != TornState::None)
            return;
        const std::string digest = JournalDigest(bytes);
        try {
            MarkTorn(markPath_, serial_, model_, digest);
            mark_.kind = TornState::Stands;
            mark_.journalDigest = digest;
        } catch (const Poco::Exception& e) {
            WarnOncePerRound(memory_, named_ + "The CAL data journal " + path_ +
                                          " is damaged, and the monitor's torn state cannot be "
                                          "kept (" +
                                          e.message() + "); it is tried again next round.");
        }
    }

    // A file at the journal's name that the agent cannot trust or use: it stays where it is,
    // the monitor's CAL data counts as none and nothing writes to it.
    StoreRecovery doubt(const Doubt& why) {
        HoldBack(memory_, named_, "The CAL data journal", path_, why);
        return StoreRecovery::Pending;
    }

    // The CAL data is as the store left it (or put back); only the saved key lock is not
    // taken. Not a refusal of the data: the journal stays for the key lock alone, and nothing
    // else writes to the monitor meanwhile, since a store would save the store's lock state
    // as the key lock to go back to. Counted once per report round, in a row: on the third the
    // journal is moved aside (the CAL data is whole, nothing is torn), so that the monitor is
    // not shut out for good; the key lock is then the administrator's to set.
    StoreRecovery keyLockPending(const CalDataJournal& journal) {
        const std::string keyLock = std::to_string(journal.keyLock);
        const unsigned rounds = memory_.keyLockRefused.count(round_);
        if (rounds < kRefusedRoundsBeforeAside) {
            WarnOncePerRound(memory_, named_ +
                                          "A CAL data store was cut short; the monitor keeps "
                                          "its CAL data, but refuses the key lock (" +
                                          keyLock + ") saved in " + path_ +
                                          ": only the key lock was refused. Its keys stay locked "
                                          "and no command writes to it until it takes the key "
                                          "lock back.");
            return StoreRecovery::KeyLockPending;
        }
        std::string error;
        const std::string target = MoveAside(path_, kKeyLockRefused, &error);
        Poco::LogStream& log = GetLogStream();
        if (target.empty()) {
            log.error() << named_ << "The monitor refuses the key lock (" << keyLock
                        << ") saved in " << path_ << ", and the journal cannot be moved aside ("
                        << error << "); it is tried again next round." << std::endl;
            return StoreRecovery::KeyLockPending;
        }
        ForgetFile(memory_);
        log.error() << named_ << "The monitor refused the key lock (" << keyLock << ") saved in "
                    << path_ << " for " << kRefusedRoundsBeforeAside << " rounds; its CAL data "
                    << "is whole, so the journal is kept as " << target << " and the monitor may "
                    << "be written again. Set its key lock to " << keyLock << " on the monitor "
                    << "itself: the store left its keys locked." << std::endl;
        return StoreRecovery::None;
    }

    // The monitor answers but does not take its saved data back: counted once per report
    // round, in a row; on the third report round in a row the monitor is marked torn and the
    // journal is moved aside, so that the monitor is not shut out for good. A look outside
    // the report rounds counts nothing.
    StoreRecovery refusedRound() {
        if (round_ == 0)
            return memory_.refused.rounds > 0 && memory_.refused.last == memory_.round
                       ? pending(refusedCount())
                       : pending("the monitor refuses the saved data");
        if (memory_.refused.count(round_) < kRefusedRoundsBeforeAside)
            return pending(refusedCount());
        Poco::LogStream& log = GetLogStream();
        // The mark first: a journal moved aside without it would leave the torn slots to be
        // read as CAL data after a restart. A mark that stands already stays: it names the
        // store that tore the monitor first, whose put-back alone makes it whole again.
        if (mark_.kind == TornState::None) {
            try {
                MarkTorn(markPath_, serial_, model_, digest_);
            } catch (const Poco::Exception& e) {
                log.error() << named_ << "The monitor refuses to take back the CAL data saved in "
                            << path_ << ", and its torn state cannot be kept (" << e.message()
                            << "); the journal stays and is tried again next round." << std::endl;
                return StoreRecovery::Pending;
            }
            mark_.kind = TornState::Stands;
            mark_.journalDigest = digest_;
        }
        std::string error;
        const std::string target = MoveAside(path_, kUnrestored, &error);
        if (target.empty()) {
            log.error() << named_ << "The monitor refuses to take back the CAL data saved in "
                        << path_ << ", and the journal cannot be moved aside (" << error
                        << "); it is tried again next round." << std::endl;
            return StoreRecovery::Pending;
        }
        ForgetFile(memory_);
        log.error() << named_ << "The monitor refused to take back the CAL data saved in " << path_
                    << " for " << kRefusedRoundsBeforeAside << " rounds; the journal "
                    << "is kept as " << target << " and the monitor may be written again. Its "
                    << "CAL data counts as none until a store completes (" << markPath_
                    << " keeps that state, also across restarts). To have the saved data put "
                    << "back, make the monitor take writes again and move " << target << " back to "
                    << path_ << "; otherwise let the server store the monitor's "
                    << "calibration again." << std::endl;
        return StoreRecovery::Torn;
    }

    std::string refusedCount() const {
        return "the monitor refuses the saved data, " + std::to_string(memory_.refused.rounds) +
               " of " + std::to_string(kRefusedRoundsBeforeAside) + " rounds";
    }

    const std::string& serial_;
    const std::string& model_;
    const std::string path_;
    JournalMemory& memory_;
    const bool firstVersionName_;
    const uint64_t round_;
    const std::string& markPath_;
    TornState& mark_;
    const std::string named_;
    std::string digest_;  // JournalDigest of the journal judged
    Untorn untorn_ = Untorn::No;
};

// The line that a monitor marked torn gets once a round.
std::string TornLine(const std::string& named, const std::string& markPath) {
    return named +
           "The monitor holds a torn CAL data store that it did not take back (marked "
           "in " +
           markPath +
           "); its CAL data counts as none until a store completes "
           "or the saved data is put back.";
}

StoreRecovery Recover(const std::string& serial, const std::string& model, uint64_t round,
                      std::string* journalPath) {
    std::string path, earlier, markPath;
    try {
        path = CalDataJournalPath(serial, model);
        earlier = FirstVersionPath(serial, model);
        markPath = CalDataTornMarkPath(serial, model);
    } catch (const Poco::Exception&) {
        return StoreRecovery::None;  // no folder: no store was made either
    }
    const std::string named = Named(serial, model);
    const auto tell = [&](const std::string& at) {
        if (journalPath != nullptr)
            *journalPath = at;
    };
    tell(std::string());
    std::lock_guard<std::mutex> guard(MemoryGuard());
    JournalMemory& memory = Memories()[path];
    if (round != 0 && round != memory.round) {
        memory.round = round;
        memory.toldThisRound.clear();
    }
    // The folder of the agent's own is closed to others before anything in it is judged: a
    // file that nobody else could write since is the agent's, however open the folder was.
    // Judged and mended on one descriptor; another folder is only judged.
    const std::string folderPath = config::FolderOf(path);
    JournalFolder folder(folderPath);
    folder.tighten(named);
    const Doubt folderDistrust = folder.distrust();
    const std::string folderUnreadable = folder.unreadable();

    // A journal or a mark in a folder that AdjustmentDataPath named before stays in sight.
    std::string elsewhere;
    if (HeldInEarlierFolder(serial, model, folderPath, memory, &elsewhere)) {
        tell(elsewhere);
        return StoreRecovery::Pending;
    }

    // A mark that cannot be read or trusted may stand for torn slots: nothing else is judged
    // (no journal steers a write) until it can be.
    TornState mark =
        LookAtTornMark(markPath, folderDistrust, folderUnreadable, memory, serial, model);
    if (mark.kind == TornState::Doubtful || mark.kind == TornState::Unreadable) {
        tell(markPath);
        if (mark.kind == TornState::Doubtful)
            HoldBack(memory, named, "The torn CAL data mark", markPath, mark.doubt);
        else
            WarnOncePerRound(memory, named + "The torn CAL data mark " + markPath +
                                         " cannot be read now (" + mark.reason +
                                         "); until it can, the monitor's CAL data counts as "
                                         "none and nothing writes to it.");
        return StoreRecovery::Pending;
    }

    JournalFile file = OpenJournal(path, folderDistrust, folderUnreadable);
    std::string at = path;
    JournalMemory* about = &memory;
    bool firstVersionName = false;
    if (file.kind == JournalFile::Absent && earlier != path) {
        JournalFile old = OpenJournal(earlier, folderDistrust, folderUnreadable);
        if (old.kind != JournalFile::Absent) {
            file = std::move(old);
            at = earlier;
            about = &Memories()[earlier];
            if (about->round != memory.round) {
                about->round = memory.round;
                about->toldThisRound.clear();
            }
            firstVersionName = true;
        }
    }
    if (file.kind != JournalFile::Absent)
        tell(at);
    Recovery recovery(serial, model, at, *about, firstVersionName, round, markPath, mark);
    StoreRecovery result = recovery.run(file);
    if (mark.kind != TornState::None && recovery.endsTornState()) {
        EndTornMark(markPath, memory, named);
        mark.kind = TornState::None;
    }
    if (mark.kind == TornState::None)
        return result;
    // Slots left as a torn store had left them hold no CAL data, whatever the journal found.
    if (result == StoreRecovery::Pending || result == StoreRecovery::KeyLockPending)
        return StoreRecovery::Pending;
    if (result == StoreRecovery::Torn)
        memory.toldThisRound.insert(TornLine(named, markPath));  // the error has just said so
    else
        WarnOncePerRound(memory, TornLine(named, markPath));
    return StoreRecovery::Torn;
}

}  // namespace

StoreRecovery RecoverCalDataStore(const std::string& serial, const std::string& model,
                                  std::string* journalPath) {
    return Recover(serial, model, 0, journalPath);
}

StoreRecovery RecoverCalDataStoreInReportRound(const std::string& serial, const std::string& model,
                                               uint64_t round) {
    return Recover(serial, model, round, nullptr);
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
