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
        Unreadable,  // a file of the agent's at its name that cannot be read now
        Doubtful,    // anything else at its name: what it stands for cannot be known
    } kind = None;
    std::string journalDigest;  // Stands: JournalDigest of that journal
    std::string reason;         // Unreadable: why
    Doubt doubt;                // Doubtful: why, and the mend
    FileId id;
};

// What stands at the mark's name, judged by the journal's rules (owner, modes, links, folder,
// content naming the monitor). A mark that cannot be read or trusted is not set aside: while
// it stands, the monitor's CAL data counts as none and nothing writes to it.
TornState LookAtTornMark(const std::string& path, const Doubt& folderDistrust,
                         const std::string& folderUnreadable, JournalMemory& memory,
                         const std::string& serial, const std::string& model);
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
