// The torn state of a monitor on disk: the mark that a torn store the monitor did not take
// back leaves beside its journal (CalDataTornMarkPath in CalDataJournal.h), so that the torn
// slots never count as CAL data, also after a restart, until a store completes or the saved
// data is put back.
#pragma once

#include <string>

#include "device/CalDataJournalMemory.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

struct TornState {
    enum Kind {
        None,        // no mark, or one that this run no longer heeds
        Stands,      // the agent's mark, naming the journal whose put-back was refused
        Unreadable,  // a file of the agent's at its name that cannot be read now: torn all the same
    } kind = None;
    std::string journalDigest;  // Stands: JournalDigest of that journal
    std::string reason;         // Unreadable: why
    FileId id;
};

// What stands at the mark's name, judged by the journal's rules (owner, modes, links, folder,
// content naming the monitor). Any other file there is moved aside with one warning; a folder
// or other non-regular file is told once and not heeded.
TornState LookAtTornMark(const std::string& path, const JournalFolder& folder,
                         JournalMemory& memory, const std::string& serial,
                         const std::string& model);
// Writes the mark whole (temporary file, fsync, rename, folder synced), naming the journal.
// Raises Poco::Exception naming the file and the reason.
void MarkTorn(const std::string& path, const std::string& serial, const std::string& model,
              const std::string& journalDigest);
// The monitor is torn no longer: the mark goes, with one information line. One that cannot be
// removed is not heeded again in this run, with one error naming it.
void EndTornMark(const std::string& path, JournalMemory& memory, const std::string& named);

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
