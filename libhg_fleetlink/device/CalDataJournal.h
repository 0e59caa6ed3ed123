// The undo journal of a CAL data store. Before its first write to a monitor's calibration-data
// file, a store saves on the host what it will overwrite (the bytes of every slot it writes)
// and the monitor's key-lock state, in one file per monitor beside the external CAL files.
// The file goes away once the new data has been read back. A file still there when the monitor
// is next seen means a store that was cut short (the monitor unplugged, the power lost, the
// agent killed): the saved bytes go back over the torn store, unless the monitor has been
// stored again since (on another PC), in which case it keeps what it holds.
//
// The journal file "<product><serial>Adjustmentdata.journal" (mode 0600), all numbers
// little-endian:
//     "HGCJ", version 1 (1 byte), form (1 byte: 0 one blob, 1 records), key-lock state (4),
//     slot size (4), slot count (4), serial and product (each a 1-byte length and the
//     characters), slot entries (2: count), then per entry: slot index (2), length n (4), the
//     n saved bytes, and one CRC-32 (4) for every 128 bytes of what the store writes there
//     (zero-padded to n bytes); last, the SHA-256 of everything before it (32).
// A file whose SHA-256 does not match was cut while it was written, before any monitor write:
// it is ignored.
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

struct JournalSlot {
    unsigned index = 0;
    std::vector<unsigned char> saved;  // the slot's first bytes before the store
    std::vector<uint32_t> given;       // CRC-32 per chunk of the bytes the store writes there
};

struct CalDataJournal {
    std::string serial;
    std::string model;
    bool oneBlob = false;
    OxCtrlKeyLockState keyLock = 0;
    unsigned slotSize = 0;
    unsigned slotCount = 0;
    std::vector<JournalSlot> slots;

    // A slot the store writes: the bytes there before it, and what it writes (no longer than
    // them; what it leaves of the stretch counts as zeros, as the library pads a last page).
    void add(unsigned index, std::vector<unsigned char> saved,
             const std::vector<unsigned char>& writes);
};

// Raises Poco::InvalidArgumentException for a serial or product name of more than 255 bytes.
std::string EncodeCalDataJournal(const CalDataJournal& journal);
// False for bytes that are not one whole journal: cut short, damaged, of another version, or
// with slots that do not fit the slot size and count it names.
bool DecodeCalDataJournal(const std::string& bytes, CalDataJournal& journal);

// The journal file of a monitor. Raises Poco::InvalidArgumentException when no
// AdjustmentDataPath is set.
std::string CalDataJournalPath(const std::string& serial, const std::string& model);
// Writes the journal whole (temporary file, fsync, rename). Raises a Poco::Exception when it
// cannot be written; the store must then not begin.
void SaveCalDataJournal(const CalDataJournal& journal);
// Removes the journal and syncs its folder, so that a later power loss cannot bring it back
// over a store that completed. False (logged) when it is still there.
bool RemoveCalDataJournal(const std::string& serial, const std::string& model);

// Writes the saved bytes back wherever a slot differs from them (the shortest run of whole
// pages from the slot's start that covers the difference), then the saved key-lock state; true
// when every slot then reads back as saved and the key lock was written.
bool UndoCalDataStore(const CalDataJournal& journal);

enum class StoreRecovery {
    None,     // no journal (or one that was cut while it was written: ignored and removed)
    Undone,   // the torn store was undone and the journal removed
    Kept,     // the monitor was stored again since: it keeps its data, the journal is dropped
    Pending,  // the monitor could not take the saved bytes back: the journal stays
};
// What a journal left for the monitor means, carried out; one warning line for each outcome
// but None. Runs before the monitor's CAL data is read or stored, so that a torn store is
// never read as CAL data.
StoreRecovery RecoverCalDataStore(const std::string& serial, const std::string& model);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
