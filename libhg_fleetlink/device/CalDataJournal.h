// The undo journal of a CAL data store. Before its first write to a monitor's calibration-data
// file, a store saves on the host what it will overwrite (the first bytes of every slot it
// writes), a check value of every other slot of its area (record 0 to 10, or the one blob) and
// the monitor's key-lock state, in one file per monitor beside the external CAL files. The file
// goes away once the new data has been read back. A file still there when the monitor is next
// seen means a store that was cut short (the monitor unplugged, the power lost, the agent
// killed), and what the monitor holds then decides what happens:
//   - every slot the store writes holds its new bytes and the rest is unchanged: the store is
//     whole; nothing is written but the saved key lock, and that only while the keys are still
//     held in the store's lock state;
//   - every slot holds its saved bytes: nothing was changed; the same holds for the key lock;
//   - the slots hold some saved and some new bytes and the rest is unchanged: the store is torn
//     and the saved bytes and key lock go back;
//   - anything else (a slot holding neither, a slot outside the store changed): the monitor was
//     stored again since, on another PC; it keeps what it holds.
// The journal then goes. Only a file that this agent made steers a monitor write: a regular
// file with one link, owned by the agent's effective user, that group and others cannot write
// (one they may read is given mode 0600 first), in a folder owned by that user (or root) that
// group and others cannot write, below folders that only root or that user can change, whose
// values fit the monitor. A folder of the agent's own is closed to others before anything in it
// is judged. Anything else at its name (another user's file, a link, a folder, content that is
// not a journal of this monitor) may stand for a store cut short all the same: it stays where it
// is, and the monitor's CAL data counts as none and nothing writes to it until an administrator
// mends it (one error a round names the file, why, and the mend); a file that cannot be read now
// stays and the store counts as pending, too.
//
// The journal file "<product>.<serial>Adjustmentdata.journal", the product name and the serial
// with every byte but letters, digits and '-' written as '_' and two lowercase hexadecimal
// digits (so that two monitors never share one), mode 0600. All numbers little-endian:
//     "HGCJ", version 2 (1 byte), form (1 byte: 0 one blob, 1 records), key-lock state (4),
//     slot size (4), slot count (4), serial and product (each a 1-byte length and the
//     characters), slot entries (2: count), then per entry: slot index (2), length w of what
//     the store writes there (4), length n of the saved bytes (4: w rounded up to 512, within
//     the slot), the n saved bytes, and one CRC-32 (4) for every 128 bytes of what the store
//     writes there (zero-padded to n bytes); unwritten slots (2: count), then per slot: index
//     (2), length (4) and the CRC-32 of that many first bytes (4); last, the SHA-256 of
//     everything before it (32).
// Version 1 had no w (the store counted as writing all n bytes) and no unwritten slots; such a
// journal (of an earlier agent, under the earlier name "<product><serial>Adjustmentdata.journal")
// is still put back over a torn store, its other slots taken as unchanged.
// A journal is written whole under a temporary name and renamed into place: the only file a
// cut leaves at its name before any monitor write is the all-zero placeholder of
// CheckCalDataStoreCanBegin, which is removed. Any other file whose SHA-256 does not match was
// damaged after it was written (the disk, a cut copy, a partial restore) and may stand for a
// store cut short: it holds the monitor back and stays, as content that is not a journal of
// this monitor does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <oxctrl.h>

namespace hg {
namespace fleetlink {
namespace device {

// The stretch of check values: every 128 bytes of a slot hold either what they held before the
// store or what it was writing there.
constexpr size_t kJournalChunk = 128;
// The key-lock state that holds the monitor's keys while its CAL data is written.
constexpr OxCtrlKeyLockState kKeysLockedForStore = 2;
// The largest key-lock state the monitor's key-lock item takes.
constexpr OxCtrlKeyLockState kMaxKeyLockState = 3;

struct JournalSlot {
    unsigned index = 0;
    unsigned written = 0;              // bytes the store writes from the slot's start
    std::vector<unsigned char> saved;  // the slot's first bytes before the store
    std::vector<uint32_t> given;       // CRC-32 per chunk of the bytes the store writes there
};

// A slot of the store's area that the store leaves as it is.
struct JournalUnwrittenSlot {
    unsigned index = 0;
    unsigned length = 0;  // the first bytes that the check value covers
    uint32_t crc = 0;
};

struct CalDataJournal {
    std::string serial;
    std::string model;
    bool oneBlob = false;
    OxCtrlKeyLockState keyLock = 0;
    unsigned slotSize = 0;
    unsigned slotCount = 0;
    std::vector<JournalSlot> slots;
    std::vector<JournalUnwrittenSlot> unwritten;  // none in a journal of version 1

    // A slot the store writes: the bytes there before it, and what it writes (no longer than
    // them; what it leaves of the stretch counts as zeros, as the library pads a last page).
    void add(unsigned index, std::vector<unsigned char> saved,
             const std::vector<unsigned char>& writes);
    // A slot of the store's area that it does not write: its first bytes as they are.
    void addUnwritten(unsigned index, const std::vector<unsigned char>& bytes);
};

// Raises Poco::InvalidArgumentException for a serial or product name of more than 255 bytes.
std::string EncodeCalDataJournal(const CalDataJournal& journal);
// False for bytes that are not one whole journal of version 1 or 2: cut short, damaged, of
// another version, or with slots that do not fit the slot size and count it names, a slot
// named twice, or lengths that the agent never writes.
bool DecodeCalDataJournal(const std::string& bytes, CalDataJournal& journal);

// The journal file of a monitor (one file name per serial and product). Raises
// Poco::InvalidArgumentException when no AdjustmentDataPath is set.
std::string CalDataJournalPath(const std::string& serial, const std::string& model);
// Writes the journal whole (temporary file, fsync, rename) after checking its folder (see
// CheckCalDataStoreCanBegin). Raises a Poco::Exception whose message names the file or folder
// and the reason when it cannot be written; the store must then not begin.
void SaveCalDataJournal(const CalDataJournal& journal);
// Makes sure a store of the monitor can save its journal of at most `journalSize` bytes, before
// anything is written to the monitor: the folder is the agent's (owned by its user or root,
// not writable by group or others; a folder of the agent's own that others can write is
// brought back to mode 0755), and a file of that size can be written there (written and
// removed again). Raises a Poco::Exception whose message names the folder or file and why.
void CheckCalDataStoreCanBegin(const std::string& serial, const std::string& model,
                               size_t journalSize);
// After a store that completed, or that was put back at once: removes the journal and syncs
// its folder. A journal that cannot be removed gives one error naming it and is not used again
// in this run. A completed store (every slot it wrote read back as written) also ends the
// monitor's torn state: its mark goes (CalDataTornMarkPath).
void FinishCalDataStore(const std::string& serial, const std::string& model, bool completed);

// The mark of a monitor whose slots hold a torn store that could not be put back, beside its
// journal: "<product>.<serial>Adjustmentdata.torn" (the names escaped as in the journal's),
// mode 0600. While it stands the monitor's CAL data counts as none, across restarts, until a
// store of the monitor completes, the saved data of that store is put back, or a journal found
// whole shows the monitor holding one store's data whole. It holds "HGCT", version 1 (1
// byte), the serial and the product name (each a 1-byte length and the characters), the
// SHA-256 of the journal that could not be put back (32), and the SHA-256 of everything before
// it (32). It is trusted by the journal's rules; anything else at its name (or a mark that
// cannot be read) holds the monitor's CAL data back and keeps writes off it, as a doubtful
// journal does: it is never set aside so that the slots read as good.
std::string CalDataTornMarkPath(const std::string& serial, const std::string& model);

enum class UndoResult {
    Done,            // every slot read back as saved and the key lock was written
    NoAnswer,        // the monitor did not answer a read
    Refused,         // the monitor answered but did not take the saved bytes
    KeyLockRefused,  // every slot read back as saved, but the monitor did not take the key lock
};
// Writes the saved bytes back wherever a slot differs from them (the shortest run of whole
// 512-byte pages from the slot's start that covers the difference), reads every slot back,
// then writes the saved key-lock state.
UndoResult UndoCalDataStore(const CalDataJournal& journal);

enum class StoreRecovery {
    None,     // no journal; or one that was dealt with, refused or cut while written
    Undone,   // a torn store was put back
    Whole,    // the store had completed (or changed nothing): nothing was put back
    Kept,     // the monitor was stored again since: it keeps its data
    Pending,  // the journal stays: the monitor cannot take it back yet, or it cannot be read;
              // or a file at the journal's or the mark's name (here or in a folder that
              // AdjustmentDataPath named before) cannot be trusted or read: its CAL data counts
              // as none and nothing writes to it
    KeyLockPending,  // the store left the CAL data whole or untouched (or it was put back),
                     // and it reads as it is; but the monitor does not take back the key lock
                     // saved yet: the journal stays and nothing else writes to the monitor, until
                     // the third report round in a row of refusals moves the journal aside
    Torn,     // the monitor holds a torn store that it refused to take back (its journal moved
              // aside, its mark on disk): its CAL data counts as none until a store completes
              // or the saved data is put back
};
// What a journal left for the monitor means, carried out; one log line for each outcome but
// None, Pending warnings (and the errors of files that hold the data back) at most once per
// round. Runs before the monitor's CAL data is read or stored, so that a torn store is never
// read as CAL data. The path of the file that decides is given back when asked for (the
// journal, or the file that holds the data back; empty without one).
StoreRecovery RecoverCalDataStore(const std::string& serial, const std::string& model,
                                  std::string* journalPath = nullptr);
// The same as the look of report round `round` (counted from 1 by the caller, one number per
// round of all monitors): the pending and torn lines are told again; a monitor that answers but
// refuses to take its saved data back in three rounds in a row has its journal moved aside
// (".unrestored") with one error and is marked torn, and one that refuses the saved key lock
// alone in three rounds in a row has its journal moved aside (".keylock") with one error that
// names the key lock to set on the monitor, and may be written again. Only these looks count
// refusals; a round in which the monitor does not answer (or is not looked at) ends a run of
// refusals, and a round in which it takes its data back starts the count anew.
StoreRecovery RecoverCalDataStoreInReportRound(const std::string& serial,
                                               const std::string& model, uint64_t round);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
